// The transfer function wants a join's conditions first. Before the first
// replay of a statement on the transfer path, the first search condition is
// rewritten: its join predicates (X.A = Y.B with two different qualifiers)
// move to the front and the other predicates follow them in brackets.
//
// The rewrite must never change what the condition means. It therefore works
// on the condition's top level only: a bracketed group (and a subquery's own
// condition) is one atom, and predicates are reordered only when the top level
// is a flat chain of a single connective (all AND or all OR), where order does
// not matter. A chain that mixes AND and OR is left in its order. GROUP BY,
// HAVING, ORDER BY and FOR UPDATE OF follow the rewritten condition, outside
// its brackets.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver/translate/action_stream.h"
#include "driver/translate/translation_target.h"

namespace qx::translate {
namespace {

struct Record {
  std::size_t pos = 0;
  std::size_t len = 0;
  std::uint32_t code = 0;
  std::string text;  // text operand, when the record has one
};

bool ParseRecords(const CActionStream& stream, std::vector<Record>& out) {
  const auto& bytes = stream.bytes();
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t len = stream.RecordLength(at);
    if (len == 0) return false;
    Record r;
    r.pos = at;
    r.len = len;
    std::memcpy(&r.code, bytes.data() + at, sizeof r.code);
    if (OperandKindOf(r.code) == OperandKind::kText) {
      r.text.assign(reinterpret_cast<const char*>(bytes.data() + at + 6), len - 6);
    }
    out.push_back(std::move(r));
    at += len;
  }
  return true;
}

// A run of records [first, last) of the condition.
struct Span {
  std::size_t first = 0;
  std::size_t last = 0;
  bool empty() const { return first >= last; }
};

// Whether the record begins a clause that follows the search condition
// (GROUP BY, HAVING, ORDER BY, FOR UPDATE OF): the grammar keeps those inside
// the condition's markers, but they are no part of what is reordered.
bool BeginsTrailingClause(const Record& r) {
  if (r.code != HostTextAction) return false;
  return r.text == " GROUP BY " || r.text == " HAVING " || r.text == " ORDER BY " ||
         r.text == " FOR UPDATE OF ";
}

// Index of the first record of [first, last) that begins a trailing clause at
// the condition's own level (outside brackets and nested conditions), else
// `last`.
std::size_t TrailingClauseStart(const std::vector<Record>& records, std::size_t first,
                                std::size_t last) {
  int brackets = 0, conditions = 0;
  for (std::size_t i = first; i < last; ++i) {
    switch (records[i].code) {
      case OpenBracketAction:
        ++brackets;
        break;
      case CloseBracketAction:
        --brackets;
        break;
      case ConditionStartAction:
        ++conditions;
        break;
      case ConditionEndAction:
        --conditions;
        break;
      default:
        if (brackets == 0 && conditions == 0 && BeginsTrailingClause(records[i])) return i;
        break;
    }
  }
  return last;
}

// Index of the bracket that closes the one at `open`, within [open, limit);
// brackets of nested conditions count like any other.
std::size_t PartnerOf(const std::vector<Record>& records, std::size_t open, std::size_t limit) {
  int depth = 0;
  for (std::size_t i = open; i < limit; ++i) {
    if (records[i].code == OpenBracketAction) ++depth;
    if (records[i].code == CloseBracketAction && --depth == 0) return i;
  }
  return limit;
}

// Removes bracket pairs that enclose the whole span.
Span StripEnclosingBrackets(const std::vector<Record>& records, Span span) {
  while (span.last - span.first >= 2 && records[span.first].code == OpenBracketAction &&
         PartnerOf(records, span.first, span.last) == span.last - 1) {
    ++span.first;
    --span.last;
  }
  return span;
}

bool IsJoinPredicate(const std::vector<Record>& records, Span span) {
  if (span.last - span.first != 5) return false;
  const Record* r = &records[span.first];
  return r[0].code == CorrelationQualifierAction && r[1].code == ColumnNameAction &&
         r[2].code == EqualsAction && r[3].code == CorrelationQualifierAction &&
         r[4].code == ColumnNameAction && r[0].text != r[3].text;
}

// Splits the span at its top-level AND and OR records. False when the
// condition is malformed (unbalanced, or a predicate is empty).
bool SplitTopLevel(const std::vector<Record>& records, Span span, std::vector<Span>& predicates,
                   std::vector<std::uint32_t>& connectives) {
  int brackets = 0, conditions = 0;
  std::size_t start = span.first;
  for (std::size_t i = span.first; i < span.last; ++i) {
    switch (records[i].code) {
      case OpenBracketAction:
        ++brackets;
        break;
      case CloseBracketAction:
        if (--brackets < 0) return false;
        break;
      case ConditionStartAction:
        ++conditions;
        break;
      case ConditionEndAction:
        if (--conditions < 0) return false;
        break;
      case AndAction:
      case OrAction:
        if (brackets == 0 && conditions == 0) {
          if (i == start) return false;
          predicates.push_back({start, i});
          connectives.push_back(records[i].code);
          start = i + 1;
        }
        break;
      default:
        break;
    }
  }
  if (brackets != 0 || conditions != 0 || start >= span.last) return false;
  predicates.push_back({start, span.last});
  return true;
}

// The new condition is assembled from pieces of the old stream and a few new
// records; each piece remembers where it came from, so that positions held
// elsewhere (the select-list items) can follow their records.
struct Piece {
  bool from_stream = true;
  std::size_t old_pos = 0;
  std::size_t len = 0;
  std::vector<std::uint8_t> bytes;  // new records
};

std::vector<std::uint8_t> MakeRecord(ActionCode code, const std::uint16_t* flag) {
  std::vector<std::uint8_t> out(4 + (flag ? 2 : 0));
  std::uint32_t identity = code;
  std::memcpy(out.data(), &identity, 4);
  if (flag) std::memcpy(out.data() + 4, flag, 2);
  return out;
}

}  // namespace

void OptimizeSelect(TranslationTarget& target, Translation& translation) {
  CActionStream* stream = translation.stream.get();
  if (stream == nullptr) return;
  ConnectionFacts facts;
  if (!target.GetConnectionFacts(facts)) return;
  std::string setting = target.OptSelectFlagValue();
  if (!setting.empty()) {
    long value = 0;
    std::size_t i = 0;
    while (i < setting.size() && setting[i] >= '0' && setting[i] <= '9' && value < 100000) {
      value = value * 10 + (setting[i++] - '0');
    }
    if (value == 0) return;
  }
  if (EffectiveQueryPath(translation) != kPathTransfer) return;

  std::vector<Record> records;
  if (!ParseRecords(*stream, records)) return;
  auto start = std::find_if(records.begin(), records.end(),
                            [](const Record& r) { return r.code == ConditionStartAction; });
  if (start == records.end()) return;
  const std::size_t s = static_cast<std::size_t>(start - records.begin());
  std::size_t e = s;
  for (int depth = 0; e < records.size(); ++e) {
    if (records[e].code == ConditionStartAction) ++depth;
    if (records[e].code == ConditionEndAction && --depth == 0) break;
  }
  if (e >= records.size()) return;
  // The search condition ends where GROUP BY, HAVING, ORDER BY or FOR UPDATE
  // OF begins; the bracket around the other predicates closes before it.
  e = TrailingClauseStart(records, s + 1, e);

  Span whole = StripEnclosingBrackets(records, {s + 1, e});
  std::vector<Span> predicates;
  std::vector<std::uint32_t> connectives;
  if (whole.empty() || !SplitTopLevel(records, whole, predicates, connectives)) return;

  const bool one_connective =
      !connectives.empty() &&
      std::all_of(connectives.begin(), connectives.end(),
                  [&](std::uint32_t c) { return c == connectives.front(); });
  std::vector<Span> joins, others;
  if (one_connective) {
    for (Span p : predicates) {
      Span inner = StripEnclosingBrackets(records, p);
      if (IsJoinPredicate(records, inner)) {
        joins.push_back(inner);
      } else {
        others.push_back(p);
      }
    }
  }

  std::vector<Piece> pieces;
  auto add_span = [&](Span span) {
    for (std::size_t i = span.first; i < span.last; ++i) {
      pieces.push_back({true, records[i].pos, records[i].len, {}});
    }
  };
  auto add_new = [&](std::vector<std::uint8_t> bytes) {
    Piece piece;
    piece.from_stream = false;
    piece.len = bytes.size();
    piece.bytes = std::move(bytes);
    pieces.push_back(std::move(piece));
  };
  const std::uint16_t bracket_flag = 1;
  if (!joins.empty()) {
    const auto connective = static_cast<ActionCode>(connectives.front());
    for (std::size_t i = 0; i < joins.size(); ++i) {
      if (i > 0) add_new(MakeRecord(connective, nullptr));
      add_span(joins[i]);
    }
    if (!others.empty()) {
      add_new(MakeRecord(connective, nullptr));
      add_new(MakeRecord(OpenBracketAction, &bracket_flag));
      for (std::size_t i = 0; i < others.size(); ++i) {
        if (i > 0) add_new(MakeRecord(connective, nullptr));
        add_span(others[i]);
      }
      add_new(MakeRecord(CloseBracketAction, &bracket_flag));
    }
  } else {
    add_span(whole);
  }

  // Replace the condition's records and carry the column items along.
  const std::size_t region_begin = records[s].pos + records[s].len;
  const std::size_t region_end = records[e].pos;
  std::vector<std::uint8_t> rebuilt;
  std::vector<std::size_t> new_pos;
  const auto& bytes = stream->bytes();
  for (const Piece& piece : pieces) {
    new_pos.push_back(region_begin + rebuilt.size());
    if (piece.from_stream) {
      rebuilt.insert(rebuilt.end(), bytes.begin() + static_cast<std::ptrdiff_t>(piece.old_pos),
                     bytes.begin() + static_cast<std::ptrdiff_t>(piece.old_pos + piece.len));
    } else {
      rebuilt.insert(rebuilt.end(), piece.bytes.begin(), piece.bytes.end());
    }
  }
  const std::size_t new_region_end = region_begin + rebuilt.size();
  auto map_position = [&](std::int32_t p) -> std::int32_t {
    if (p < 0) return p;
    auto up = static_cast<std::size_t>(p);
    if (up < region_begin) return p;
    if (up >= region_end) return static_cast<std::int32_t>(up - region_end + new_region_end);
    // Inside the condition: follow the record it lies in; a position on a
    // record that went away follows the next record kept after it.
    std::size_t best = new_region_end, best_old = SIZE_MAX;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& piece = pieces[i];
      if (!piece.from_stream) continue;
      if (up >= piece.old_pos && up < piece.old_pos + piece.len) {
        return static_cast<std::int32_t>(new_pos[i] + (up - piece.old_pos));
      }
      if (piece.old_pos > up && piece.old_pos < best_old) {
        best_old = piece.old_pos;
        best = new_pos[i];
      }
    }
    return static_cast<std::int32_t>(best);
  };
  for (CColumnItem& item : stream->mutable_column_items()) {
    item.start = map_position(item.start);
    item.end = map_position(item.end);
  }
  stream->DeleteRange(region_begin, region_end - region_begin);
  stream->InsertGap(region_begin, rebuilt.data(), rebuilt.size());
  stream->SeekToBegin();
}

}  // namespace qx::translate

// Host SQL made to answer as the host does: comparisons, IN, BETWEEN, quantified
// predicates, NULL order, SUBSTR and numbered parameter markers.
#include "hostsim/host_rewrite.h"

#include <map>
#include <optional>
#include <set>
#include <string>

#include "hostsim/host_decimal.h"
#include "hostsim/host_forms.h"
#include "hostsim/host_functions.h"

namespace qx::hostsim {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr size_t kMaxDepth = 100;

bool IsComparison(const Token& t) {
  if (t.kind != TokenKind::kSymbol) return false;
  return t.text == "=" || t.text == "<>" || t.text == "<" || t.text == ">" || t.text == "<=" ||
         t.text == ">=" || t.text == "!=" || t.text == "^=" || t.text == kNotEqualSign;
}

// Words that end an operand and begin what follows it: conditions' joining
// words, the clauses of a query, the parts of CASE. NOT ends one only where
// it begins a condition (NOT IN, NOT LIKE and IS NOT belong to theirs).
bool IsBoundaryWord(const Token& t) {
  static const std::set<std::string> kWords = {
      "AND",    "OR",    "WHEN",  "THEN",   "ELSE",      "END",      "SELECT", "FROM",
      "WHERE",  "GROUP", "BY",    "HAVING", "ORDER",     "UNION",    "EXCEPT", "INTERSECT",
      "FETCH",  "FOR",   "LIMIT", "ON",     "JOIN",      "INNER",    "LEFT",   "RIGHT",
      "FULL",   "CROSS", "OUTER", "AS",     "EXCEPTION", "OPTIMIZE", "WITH",   "RECURSIVE",
      "VALUES", "INTO",  "SET",   "ASC",    "DESC",      "USING",    "NATURAL"};
  return t.kind == TokenKind::kIdent && kWords.count(t.upper) != 0;
}

// A number's text as a blob (X'2D3132' for "-12"): the comparison function
// then reads every digit of a decimal longer than a double holds.
std::string TextBlob(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char c : text) {
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out + "'";
}

Token Make(TokenKind kind, const std::string& text) {
  Token t;
  t.kind = kind;
  t.text = text;
  t.upper = text;
  t.space_before = true;
  return t;
}
Token Raw(const std::string& text) { return Make(TokenKind::kRaw, text); }
Token Symbol(const std::string& text) { return Make(TokenKind::kSymbol, text); }
Token Word(const std::string& text) { return Make(TokenKind::kIdent, text); }
Token Number(const std::string& text) { return Make(TokenKind::kNumber, text); }

// What the statement says about one operand.
struct Operand {
  size_t begin = 0, end = 0;
  CompareAs as = CompareAs::kValue;
  bool integer = false;  // kept as SQLite integers: SQLite compares those as the host does
  bool floating = false;
  size_t marker = 0;     // its marker's number when it is one marker alone
  bool literal = false;  // one string constant
  std::string text;      // the constant's characters
  std::string raw;       // SQLite text that stands for it (a subquery's column)
};

class Rewriter {
 public:
  Rewriter(const std::vector<Token>& tokens, size_t begin, size_t end,
           const std::vector<TableRef>& tables, const ColumnsOfFile& columns, bool transfer)
      : t_(tokens),
        begin_(begin),
        end_(end),
        tables_(tables),
        columns_(columns),
        transfer_(transfer) {}

  bool Run(HostRewrite& out, HostSqlError& error) {
    if (!Structure()) {
      // Brackets or CASE that do not pair, or nest deeper than SQLite reads:
      // the statement as written, for SQLite's refusal.
      out.tokens.assign(t_.begin() + static_cast<long>(begin_),
                        t_.begin() + static_cast<long>(end_));
      out.tokens.push_back(Token{});
      out.markers.assign(NumberMarkers(out.tokens), CompareAs::kValue);
      return true;
    }
    markers_.assign(markerCount_, CompareAs::kValue);
    if (!BareMarkerItems()) {
      error = error_;
      return false;
    }
    Level(begin_, end_);
    if (failed_) {
      error = error_;
      return false;
    }
    out.tokens = std::move(out_);
    out.tokens.push_back(Token{});
    out.markers = markers_;
    return true;
  }

 private:
  // ---- the statement's shape: pairs, depths, markers, the scopes of its queries.
  bool Structure() {
    match_.assign(end_, kNone);
    depth_.assign(end_, 0);
    marker_.assign(end_, 0);
    std::vector<size_t> open;
    size_t depth = 0;
    for (size_t i = begin_; i < end_; ++i) {
      const Token& t = t_[i];
      depth_[i] = depth;
      if (t.kind == TokenKind::kParam) marker_[i] = ++markerCount_;
      if (t.IsSymbol("(") || t.Is("CASE")) {
        open.push_back(i);
        if (t.IsSymbol("(")) ++depth;
      } else if (t.IsSymbol(")") || t.Is("END")) {
        if (open.empty() || t_[open.back()].IsSymbol("(") != t.IsSymbol(")")) return false;
        match_[open.back()] = i;
        match_[i] = open.back();
        open.pop_back();
        if (t.IsSymbol(")")) --depth;
      }
    }
    if (!open.empty()) return false;
    // Deeper brackets than SQLite reads are left to its refusal (and the
    // rewrite's reading of them would go as deep).
    for (size_t i = begin_; i < end_; ++i)
      if (depth_[i] > kMaxDepth) return false;
    // Each SELECT's scope runs to the end of its brackets or to a set
    // operator at its depth.
    for (size_t i = begin_; i < end_; ++i) {
      if (!t_[i].Is("SELECT")) continue;
      size_t stop = i + 1;
      while (stop < end_ && depth_[stop] >= depth_[i] &&
             !(depth_[stop] == depth_[i] &&
               (t_[stop].Is("UNION") || t_[stop].Is("EXCEPT") || t_[stop].Is("INTERSECT"))))
        ++stop;
      scopes_.emplace_back(i, stop);
    }
    return true;
  }

  // A select list's item that is a parameter marker alone has no type for
  // the host to give it: -418 when the statement is prepared.
  bool BareMarkerItems() {
    for (const auto& [select, stop] : scopes_) {
      size_t item = select + 1;
      if (item < stop && (t_[item].Is("DISTINCT") || t_[item].Is("ALL"))) ++item;
      const size_t from = Find(item, stop, [](const Token& w) { return w.Is("FROM"); });
      const size_t end = from == kNone ? stop : from;
      while (item < end) {
        size_t comma = Find(item, end, [](const Token& w) { return w.IsSymbol(","); });
        if (comma == kNone) comma = end;
        size_t last = comma;
        const size_t as = Find(item, comma, [](const Token& w) { return w.Is("AS"); });
        if (as != kNone) last = as;
        if (last == item + 1 && t_[item].kind == TokenKind::kParam)
          return Fail(kBareMarker, "");
        item = comma + 1;
      }
    }
    return true;
  }

  static size_t NumberMarkers(std::vector<Token>& tokens) {
    size_t n = 0;
    for (Token& t : tokens)
      if (t.kind == TokenKind::kParam) t.text = "?" + std::to_string(++n);
    return n;
  }

  // The innermost query whose scope holds position p; kNone outside every query.
  size_t Owner(size_t p) const {
    size_t owner = kNone;
    for (const auto& [select, stop] : scopes_)
      if (select < p && p < stop && (owner == kNone || select > owner)) owner = select;
    return owner;
  }

  const std::vector<HostColumn>& ColumnsOf(const TableRef& table) {
    const std::string key = table.lib + "." + table.name;
    auto found = cache_.find(key);
    if (found == cache_.end())
      found =
          cache_
              .emplace(key, columns_ ? columns_(table.lib, table.name) : std::vector<HostColumn>{})
              .first;
    return found->second;
  }

  // A column named at position p, looked for in p's query, then in the
  // queries around it.
  std::optional<HostColumn> Resolve(size_t p, const std::string& qualifier,
                                    const std::string& name) {
    for (size_t scope = Owner(p); scope != kNone; scope = Owner(scope)) {
      for (const TableRef& table : tables_) {
        if (Owner(table.position) != scope) continue;
        if (!qualifier.empty() && table.alias != qualifier && table.name != qualifier) continue;
        for (const HostColumn& c : ColumnsOf(table)) {
          if (c.name != name) continue;
          HostColumn found = c;
          if (table.optional) found.nullable = true;
          return found;
        }
      }
    }
    return std::nullopt;
  }

  Operand Classify(size_t a, size_t b) {
    Operand o;
    o.begin = a;
    o.end = b;
    if (b == a + 1 && t_[a].kind == TokenKind::kParam) {
      o.marker = marker_[a];
      return o;
    }
    if (b == a + 1 && t_[a].kind == TokenKind::kString) {
      o.literal = true;
      o.text = t_[a].upper;
    }
    std::optional<HostColumn> type =
        ExpressionType(t_, a, b, [this, a](const std::string& qualifier, const std::string& name) {
          return Resolve(a, qualifier, name);
        });
    if (!type) return o;
    o.as = CompareAsOf(type->type);
    // Whole numbers of up to 18 digits are SQLite integers.
    o.integer = type->type == HostType::kSmallint || type->type == HostType::kInteger ||
                (o.as == CompareAs::kExact && type->scale == 0 && type->precision <= 18);
    o.floating = o.as == CompareAs::kFloat;
    return o;
  }

  bool IsDateTime(CompareAs as) {
    return as == CompareAs::kDate || as == CompareAs::kTime || as == CompareAs::kTimestamp;
  }

  // The comparison of two operands: its kind, or -401 for operands the host
  // does not compare (a number with a date, a date with a time, ...).
  bool Kind(const Operand& x, const Operand& y, const Token& op, CompareAs& kind) {
    CompareAs a = x.as, b = y.as;
    if (a == CompareAs::kValue || b == CompareAs::kValue || a == b) {
      kind = a == CompareAs::kValue ? b : a;
    } else if ((a == CompareAs::kExact && b == CompareAs::kFloat) ||
               (a == CompareAs::kFloat && b == CompareAs::kExact)) {
      kind = CompareAs::kFloat;
    } else if (a == CompareAs::kText || b == CompareAs::kText) {
      // A string is read as the other operand's kind of value.
      const CompareAs other = a == CompareAs::kText ? b : a;
      kind = other;
    } else {
      return Fail(kNotComparable, op.text);
    }
    // Markers take the kind of what they are compared with; constants must
    // convert to it.
    if (x.marker != 0) markers_[x.marker - 1] = y.as;
    if (y.marker != 0) markers_[y.marker - 1] = x.as;
    return CheckConstant(x, kind) && CheckConstant(y, kind);
  }

  bool CheckConstant(const Operand& o, CompareAs kind) {
    if (!o.literal) return true;
    if (kind == CompareAs::kExact || kind == CompareAs::kFloat) {
      std::string exact;
      double value = 0;
      if (!ReadNumberText(o.text, exact, value)) return Fail(kCastArgument, o.text);
    } else if (IsDateTime(kind)) {
      std::string form;
      int sqlcode = 0;
      if (!ReadHostDateTime(kind, o.text, form, sqlcode)) return Fail(sqlcode, o.text);
    }
    return true;
  }

  // Whole numbers SQLite keeps as integers, and FLOAT values, compare in SQLite as on
  // the host.
  static bool Native(const Operand& x, const Operand& y) {
    return (x.integer || x.floating) && (y.integer || y.floating);
  }

  bool Fail(int sqlcode, const std::string& token) {
    if (!failed_) {
      failed_ = true;
      error_ = MakeError(sqlcode, token);
    }
    return false;
  }

  // ---- writing.
  void Put(const Token& t) { out_.push_back(t); }

  // The end of the segment that begins at i: the next word or comma at this
  // level that ends an operand (BETWEEN's AND does not), a bracket or a
  // CASE taken whole.
  size_t SegmentEnd(size_t i, size_t b) const {
    bool between = false;
    size_t k = i;
    while (k < b) {
      const Token& t = t_[k];
      if (t.IsSymbol("(") || t.Is("CASE")) {
        k = match_[k] + 1;
        continue;
      }
      if (t.Is("BETWEEN")) between = true;
      if (t.Is("AND") && between) {
        between = false;
        ++k;
        continue;
      }
      if (k > i && (t.IsSymbol(",") || IsBoundaryWord(t))) break;
      ++k;
    }
    return k;
  }

  // A run of conditions, clauses or list members.
  void Level(size_t a, size_t b) {
    bool orderBy = false;
    size_t i = a;
    bool segmentStart = true;
    while (i < b && !failed_) {
      const Token& t = t_[i];
      if (t.Is("ORDER") && i + 1 < b && t_[i + 1].Is("BY")) {
        Put(t);
        Put(t_[i + 1]);
        i += 2;
        orderBy = true;
        segmentStart = true;
        continue;
      }
      if (t.IsSymbol(",") || IsBoundaryWord(t) || t.IsSymbol(";") ||
          (segmentStart && t.Is("NOT"))) {
        if (orderBy && !t.IsSymbol(",")) orderBy = false;
        Put(t);
        ++i;
        segmentStart = true;
        continue;
      }
      size_t j = SegmentEnd(i, b);
      if (orderBy) {
        SortKey(a, i, j);
        // The host sorts NULL high: last when ascending, first when descending.
        if (j < b && t_[j].Is("DESC")) {
          Put(t_[j++]);
          Put(Word("NULLS"));
          Put(Word("FIRST"));
        } else {
          if (j < b && t_[j].Is("ASC")) Put(t_[j++]);
          Put(Word("NULLS"));
          Put(Word("LAST"));
        }
      } else {
        Segment(i, j);
      }
      i = j;
      segmentStart = false;
    }
  }

  // A key of ORDER BY: sorted as the host sorts its values. A decimal (which
  // SQLite may keep as its text, too long for a double) sorts by a key that
  // orders as the number does; a key that may be a character string (one of
  // a type not worked out here too: the collation orders only strings
  // among themselves, and a date or time in host form sorts alike in either
  // order) takes the host's collation, which orders the host's bytes and
  // pads with blanks. A key that names a select-list item by its position
  // stands for that item (in a query of one SELECT, where the item has no
  // name of its own; a compound query's keys name its result columns and
  // stay as written, as do the positions of named items).
  void SortKey(size_t level, size_t a, size_t b) {
    const bool compound = Compound(level, a);
    size_t from = a, to = b;
    bool named = false, known = true;
    if (b == a + 1 && t_[a].kind == TokenKind::kNumber &&
        t_[a].text.find_first_not_of("0123456789") == std::string::npos)
      known = SelectItem(level, a, std::stoul(t_[a].text.substr(0, 6)), from, to, named);
    const Operand key = known ? Classify(from, to) : Operand{};
    if (!compound && !named && key.as == CompareAs::kExact && !key.integer) {
      Put(Word("HS_SORT_KEY"));
      Put(Symbol("("));
      Plain(from, to);
      Put(Symbol(")"));
      return;
    }
    if (key.as != CompareAs::kText && key.as != CompareAs::kValue) return Plain(a, b);
    // A position stays bare (in brackets it would be a constant).
    const bool bracketed = b > a + 1;
    if (bracketed) Put(Symbol("("));
    Plain(a, b);
    if (bracketed) Put(Symbol(")"));
    Put(Word("COLLATE"));
    Put(Word(kHostCollation));
  }

  // Whether the query at this level before `at` is a compound one (UNION,
  // EXCEPT, INTERSECT); the tokens of the n-th item of its select list
  // (without the name AS gives it, `named` then), false when there is no
  // such item or it is a star.
  bool Compound(size_t level, size_t at) const {
    return Find(level, at, [](const Token& w) {
             return w.Is("UNION") || w.Is("EXCEPT") || w.Is("INTERSECT");
           }) != kNone;
  }

  bool SelectItem(size_t level, size_t at, size_t n, size_t& from, size_t& to, bool& named) const {
    size_t select = kNone;
    for (size_t k = level; k < at;) {
      if (t_[k].Is("SELECT")) select = k;
      k = t_[k].IsSymbol("(") || t_[k].Is("CASE") ? match_[k] + 1 : k + 1;
    }
    if (select == kNone || n == 0) return false;
    size_t stop = Find(select + 1, at, [](const Token& w) { return w.Is("FROM"); });
    if (stop == kNone) return false;
    size_t item = select + 1;
    if (t_[item].Is("DISTINCT") || t_[item].Is("ALL")) ++item;
    for (size_t i = 1;; ++i) {
      size_t comma = Find(item, stop, [](const Token& w) { return w.IsSymbol(","); });
      size_t end = comma == kNone ? stop : comma;
      if (i == n) {
        size_t as = Find(item, end, [](const Token& w) { return w.Is("AS"); });
        named = as != kNone;
        if (named) end = as;
        if (end == item || (end == item + 1 && t_[item].IsSymbol("*"))) return false;
        from = item;
        to = end;
        return true;
      }
      if (comma == kNone) return false;
      item = comma + 1;
    }
  }

  // The first token at this level of [a, b) for which `is` holds; kNone.
  template <typename Predicate>
  size_t Find(size_t a, size_t b, Predicate is) const {
    for (size_t k = a; k < b;) {
      if (is(t_[k])) return k;
      if (t_[k].IsSymbol("(") || t_[k].Is("CASE"))
        k = match_[k] + 1;
      else
        ++k;
    }
    return kNone;
  }

  // One condition or operand between the words that end operands.
  void Segment(size_t a, size_t b) {
    size_t op = Find(a, b, [](const Token& t) {
      return IsComparison(t) || t.Is("IN") || t.Is("BETWEEN") || t.Is("LIKE") || t.Is("IS") ||
             t.Is("ISNOT");
    });
    if (op == kNone || op == a) return Plain(a, b);
    const Token& t = t_[op];
    const bool negated = op > a + 1 && t_[op - 1].Is("NOT");
    const size_t left = negated ? op - 1 : op;
    if (IsComparison(t)) {
      const bool quantifier =
          op + 3 < b && (t_[op + 1].Is("ANY") || t_[op + 1].Is("SOME") || t_[op + 1].Is("ALL"));
      if (quantifier && t_[op + 2].IsSymbol("(") && match_[op + 2] == b - 1 &&
          t_[op + 3].Is("SELECT"))
        return Quantified(a, op, t, op + 3, b - 1, t_[op + 1].Is("ALL"), false);
      return Compare(a, op, b);
    }
    if (t.Is("IN") && op + 1 < b && t_[op + 1].IsSymbol("(") && match_[op + 1] == b - 1) {
      if (op + 2 < b && t_[op + 2].Is("SELECT"))
        return Quantified(a, left, Symbol("="), op + 2, b - 1, false, negated);
      return InList(a, left, op + 1, b - 1, negated);
    }
    if (t.Is("LIKE")) return Like(a, left, op, b);
    if (t.Is("BETWEEN")) {
      size_t and_ = Find(op + 1, b, [](const Token& w) { return w.Is("AND"); });
      if (and_ != kNone && and_ > op + 1 && and_ + 1 < b)
        return Between(a, left, op + 1, and_, b, negated);
    }
    Plain(a, b);
  }

  // x [NOT] LIKE pattern [ESCAPE e]: the host matches character strings
  // only; a number, date, time or timestamp operand is refused with -132
  // when the statement is prepared (an operand whose type is not worked out
  // here, a marker say, is left to the match).
  void Like(size_t a, size_t left, size_t op, size_t b) {
    size_t end = Find(op + 1, b, [](const Token& w) { return w.Is("ESCAPE"); });
    if (end == kNone) end = b;
    for (const Operand& o : {Classify(a, left), Classify(op + 1, end)}) {
      if (o.as == CompareAs::kExact || o.as == CompareAs::kFloat || IsDateTime(o.as)) {
        Fail(kLikeOperand, "");
        return;
      }
    }
    Plain(a, b);
  }

  // Tokens as they stand, the brackets' and CASE's insides read as levels of
  // their own, SUBSTR as the host's, markers numbered.
  void Plain(size_t a, size_t b) {
    for (size_t k = a; k < b && !failed_;) {
      const Token& t = t_[k];
      // An arithmetic expression that begins here: the host's arithmetic
      // where its operands' types are known.
      if (const size_t e = ArithmeticEnd(a, k, b); e != kNone) {
        Arithmetic(k, e);
        k = e;
        continue;
      }
      if ((t.Is("SUM") || t.Is("AVG") || t.Is("ABS") || t.Is("ABSVAL") || t.Is("DIGITS")) &&
          k + 1 < b &&
          t_[k + 1].IsSymbol("(") && ExactFunction(k)) {
        k = match_[k + 1] + 1;
        continue;
      }
      if (t.Is("VALUE") && k + 1 < b && t_[k + 1].IsSymbol("(") && Arguments(k + 1).size() > 1) {
        // VALUE is COALESCE: the arguments after the first that is not null
        // are not computed (nor refused).
        Put(Word("COALESCE"));
        ++k;
        continue;
      }
      if (t.kind == TokenKind::kNumber && DecimalStorageOf(t.text) == DecimalStorage::kText) {
        // More digits than a double holds: the number's text, which the
        // host's functions read exactly.
        Put(Raw(TextBlob(t.text)));
        ++k;
        continue;
      }
      if ((t.Is("SUBSTR") || t.Is("SUBSTRING")) && k + 1 < b && t_[k + 1].IsSymbol("(")) {
        Substr(k + 1);
        k = match_[k + 1] + 1;
      } else if ((t.Is("MIN") || t.Is("MAX")) && k + 1 < b && t_[k + 1].IsSymbol("(")) {
        Extreme(k + 1);
        k = match_[k + 1] + 1;
      } else if (t.IsSymbol("(")) {
        Put(t);
        Level(k + 1, match_[k]);
        Put(t_[match_[k]]);
        k = match_[k] + 1;
      } else if (t.Is("CASE")) {
        Put(t);
        Level(k + 1, match_[k]);
        Put(t_[match_[k]]);
        k = match_[k] + 1;
      } else if (t.kind == TokenKind::kParam) {
        Token numbered = t;
        numbered.text = "?" + std::to_string(marker_[k]);
        Put(numbered);
        ++k;
      } else {
        Put(t);
        ++k;
      }
    }
  }


  // ---- arithmetic: + - * / and the sign of exact numbers (and FLOATs) as
  // the host computes them, through HS_ARITH, HS_NEG and HS_ABS
  // (host_functions.h), with the result type that the host's rules give;
  // SUM and AVG of exact numbers through the exact column functions. An
  // operand whose type is not known here (a marker, CASE, NULL) leaves its
  // operator to SQLite.
  struct ArithmeticNode {
    size_t begin = 0, end = 0;
    size_t op = kNone;  // the operator's token; kNone for an operand
    int left = -1, right = -1;  // right alone for a sign
  };

  // The end of the operand that begins at k, or kNone: a bracket, CASE, a
  // function's call, a (qualified) name, a special register, a constant or
  // a marker.
  size_t UnitEnd(size_t k, size_t b) const {
    if (k >= b) return kNone;
    const Token& t = t_[k];
    if (t.IsSymbol("(") || t.Is("CASE")) return match_[k] < b ? match_[k] + 1 : kNone;
    switch (t.kind) {
      case TokenKind::kNumber:
      case TokenKind::kString:
      case TokenKind::kHexString:
      case TokenKind::kParam:
        return k + 1;
      case TokenKind::kIdent:
      case TokenKind::kQuotedIdent:
        break;
      default:
        return kNone;
    }
    if (t.kind == TokenKind::kIdent &&
        (IsBoundaryWord(t) || t.Is("NOT") || t.Is("IS") || t.Is("ISNOT") || t.Is("IN") ||
         t.Is("LIKE") || t.Is("BETWEEN") || t.Is("ESCAPE") || t.Is("DISTINCT") || t.Is("ALL") ||
         t.Is("ANY") || t.Is("SOME") || t.Is("EXISTS") || t.Is("CONCAT")))
      return kNone;
    if (k + 1 < b && t_[k + 1].IsSymbol("("))
      return match_[k + 1] < b ? match_[k + 1] + 1 : kNone;
    if (t.Is("CURRENT") && k + 1 < b && t_[k + 1].kind == TokenKind::kIdent) return k + 2;
    size_t e = k + 1;
    while (e + 1 < b && t_[e].IsSymbol(".") &&
           (t_[e + 1].kind == TokenKind::kIdent || t_[e + 1].kind == TokenKind::kQuotedIdent))
      e += 2;
    return e;
  }

  static bool IsAdditive(const Token& t) { return t.IsSymbol("+") || t.IsSymbol("-"); }
  bool IsMultiplicative(size_t k, size_t b) const {
    if (k >= b) return false;
    const Token& t = t_[k];
    return t.IsSymbol("*") || t.IsSymbol("/") || t.IsSymbol("||") || t.Is("CONCAT");
  }

  // Expression := term {(+|-) term}; term := factor {(*|/|CONCAT) factor};
  // factor := [+|-] factor | operand. -1 when nothing reads.
  int ReadSum(size_t& k, size_t b, std::vector<ArithmeticNode>& nodes) {
    int left = ReadTerm(k, b, nodes);
    while (left >= 0 && k < b && IsAdditive(t_[k])) {
      const size_t op = k++;
      const int right = ReadTerm(k, b, nodes);
      if (right < 0) return -1;
      nodes.push_back({nodes[left].begin, nodes[right].end, op, left, right});
      left = static_cast<int>(nodes.size()) - 1;
    }
    return left;
  }
  int ReadTerm(size_t& k, size_t b, std::vector<ArithmeticNode>& nodes) {
    int left = ReadFactor(k, b, nodes, 0);
    while (left >= 0 && IsMultiplicative(k, b)) {
      const size_t op = k++;
      const int right = ReadFactor(k, b, nodes, 0);
      if (right < 0) return -1;
      nodes.push_back({nodes[left].begin, nodes[right].end, op, left, right});
      left = static_cast<int>(nodes.size()) - 1;
    }
    return left;
  }
  int ReadFactor(size_t& k, size_t b, std::vector<ArithmeticNode>& nodes, int signs) {
    if (k < b && IsAdditive(t_[k]) && signs < 8) {
      const size_t op = k++;
      const int operand = ReadFactor(k, b, nodes, signs + 1);
      if (operand < 0) return -1;
      nodes.push_back({op, nodes[operand].end, op, -1, operand});
      return static_cast<int>(nodes.size()) - 1;
    }
    const size_t e = UnitEnd(k, b);
    if (e == kNone) return -1;
    nodes.push_back({k, e, kNone, -1, -1});
    k = e;
    return static_cast<int>(nodes.size()) - 1;
  }

  // Where the arithmetic expression that begins at k ends, or kNone when
  // none with an operator begins there (a sign begins one only where no
  // operand stands before it).
  size_t ArithmeticEnd(size_t a, size_t k, size_t b) {
    if (IsAdditive(t_[k]) && k > a && !t_[k - 1].IsSymbol("(") && !t_[k - 1].IsSymbol(",") &&
        !IsComparison(t_[k - 1]))
      return kNone;
    std::vector<ArithmeticNode> nodes;
    size_t e = k;
    const int root = ReadSum(e, b, nodes);
    if (root < 0 || nodes[root].op == kNone) return kNone;
    return e;
  }

  std::optional<HostColumn> TypeOf(size_t a, size_t b) {
    return ExpressionType(t_, a, b, [this, a](const std::string& qualifier, const std::string& name) {
      return Resolve(a, qualifier, name);
    });
  }

  static bool IsExactNumber(const std::optional<HostColumn>& c) {
    return c && (c->type == HostType::kSmallint || c->type == HostType::kInteger ||
                 c->type == HostType::kDecimal || c->type == HostType::kNumeric);
  }

  // The kind, precision and scale arguments of the host's functions for a
  // result of type c.
  void PutKind(const HostColumn& c) {
    const char* kind = c.type == HostType::kSmallint  ? "'S'"
                       : c.type == HostType::kInteger ? "'I'"
                       : c.type == HostType::kFloat || c.type == HostType::kReal ? "'F'"
                                                                                 : "'D'";
    Put(Symbol(","));
    Put(Make(TokenKind::kString, kind));
    Put(Symbol(","));
    Put(Number(std::to_string(c.precision)));
    Put(Symbol(","));
    Put(Number(std::to_string(c.scale)));
  }

  void Arithmetic(size_t k, size_t e) {
    std::vector<ArithmeticNode> nodes;
    size_t at = k;
    const int root = ReadSum(at, e, nodes);
    EmitNode(nodes, root);
  }

  void EmitNode(const std::vector<ArithmeticNode>& nodes, int index) {
    const ArithmeticNode& n = nodes[static_cast<size_t>(index)];
    if (n.op == kNone) return Plain(n.begin, n.end);
    const Token& op = t_[n.op];
    const ArithmeticNode& right = nodes[static_cast<size_t>(n.right)];
    if (n.left < 0) {
      if (right.op == kNone && right.end == right.begin + 1 &&
          t_[right.begin].kind == TokenKind::kNumber) {
        // A signed constant stays one (its text where a double would lose
        // digits).
        const std::string sign = op.IsSymbol("-") ? "-" : "";
        if (DecimalStorageOf(t_[right.begin].text) == DecimalStorage::kText)
          return Put(Raw(TextBlob(sign + t_[right.begin].text)));
        Put(op);
        return Put(t_[right.begin]);
      }
      const std::optional<HostColumn> type = TypeOf(right.begin, right.end);
      const bool number = IsExactNumber(type) ||
                          (type && (type->type == HostType::kFloat || type->type == HostType::kReal));
      if (op.IsSymbol("+") || !number) {
        Put(op);
        return EmitNode(nodes, n.right);
      }

      Put(Word("HS_NEG"));
      Put(Symbol("("));
      EmitNode(nodes, n.right);
      PutKind(*type);
      Put(Symbol(")"));
      return;
    }
    const ArithmeticNode& left = nodes[static_cast<size_t>(n.left)];
    std::optional<HostColumn> result;
    if (!op.IsSymbol("||") && !op.Is("CONCAT"))
      result = ArithmeticType(op.text[0], TypeOf(left.begin, left.end),
                              TypeOf(right.begin, right.end));
    if (!result) {
      EmitNode(nodes, n.left);
      Put(op);
      EmitNode(nodes, n.right);
      return;
    }
    Put(Word("HS_ARITH"));
    Put(Symbol("("));
    Put(Make(TokenKind::kString, "'" + op.text.substr(0, 1) + "'"));
    Put(Symbol(","));
    EmitNode(nodes, n.left);
    Put(Symbol(","));
    EmitNode(nodes, n.right);
    PutKind(*result);
    Put(Symbol(")"));
  }

  // SUM, AVG, ABS or ABSVAL at k of one exact number, as the host's exact
  // function; false (nothing written) for another argument.
  bool ExactFunction(size_t k) {
    const size_t open = k + 1;
    const auto args = Arguments(open);
    if (args.size() != 1) return false;
    auto [from, to] = args[0];
    const bool distinct = from < to && t_[from].Is("DISTINCT");
    if (from < to && (t_[from].Is("ALL") || distinct)) ++from;
    const std::optional<HostColumn> type = TypeOf(from, to);
    if (from >= to || !IsExactNumber(type)) return false;
    const bool integer =
        type->type == HostType::kSmallint || type->type == HostType::kInteger;
    const Token& name = t_[k];
    if (name.Is("DIGITS")) {
      // With the precision and scale its digits are shown in.
      if (distinct) return false;
      HostColumn shown = *type;
      if (integer) {
        shown.precision = type->type == HostType::kSmallint ? 5 : 10;
        shown.scale = 0;
      }
      Put(name);
      Put(Symbol("("));
      Level(from, to);
      Put(Symbol(","));
      Put(Number(std::to_string(shown.precision)));
      Put(Symbol(","));
      Put(Number(std::to_string(shown.scale)));
      Put(Symbol(")"));
      return true;
    }
    if (name.Is("ABS") || name.Is("ABSVAL")) {
      if (distinct) return false;
      Put(Word("HS_ABS"));
      Put(Symbol("("));
      Level(from, to);
      PutKind(*type);
      Put(Symbol(")"));
      return true;
    }
    const bool sum = name.Is("SUM");
    // AVG of a decimal takes its scale as a second argument, which SQLite
    // does not allow beside DISTINCT.
    if (!sum && !integer && distinct) return false;
    Put(Word(std::string(sum ? "HS_SUM_" : "HS_AVG_") + (integer ? "I" : "D")));
    Put(Symbol("("));
    if (distinct) Put(Word("DISTINCT"));
    Level(from, to);
    if (!integer && !distinct) {
      Put(Symbol(","));
      Put(Number(std::to_string(sum ? type->scale
                                    : kMaxDecimalDigits - type->precision + type->scale)));
    }
    Put(Symbol(")"));
    return true;
  }

  // An operand of a comparison: a decimal constant longer than a double
  // holds goes to the comparison function as its text.
  void Value(const Operand& o) {
    if (!o.raw.empty()) return Put(Raw(o.raw));
    size_t a = o.begin;
    std::string sign;
    if (o.end == a + 2 && (t_[a].IsSymbol("-") || t_[a].IsSymbol("+"))) {
      sign = t_[a].IsSymbol("-") ? "-" : "";
      ++a;
    }
    if (o.end == a + 1 && t_[a].kind == TokenKind::kNumber &&
        DecimalStorageOf(t_[a].text) == DecimalStorage::kText) {
      Put(Raw(TextBlob(sign + t_[a].text)));
      return;
    }
    Plain(o.begin, o.end);
  }

  // "x op y" as the host compares: SQLite's own comparison for numbers it
  // compares alike, else HS_CMP(x, y, kind) op 0.
  void Comparison(const Operand& x, const Token& op, const Operand& y, CompareAs kind) {
    if (Native(x, y)) {
      Value(x);
      Put(op);
      Value(y);
      return;
    }
    Put(Word("HS_CMP"));
    Put(Symbol("("));
    Value(x);
    Put(Symbol(","));
    Value(y);
    Put(Symbol(","));
    Put(Make(TokenKind::kString, std::string("'") + static_cast<char>(kind) + "'"));
    Put(Symbol(")"));
    Put(op);
    Put(Number("0"));
  }

  void Compare(size_t a, size_t op, size_t b) {
    if (op + 1 >= b) return Plain(a, b);
    Operand x = Classify(a, op), y = Classify(op + 1, b);
    CompareAs kind;
    if (!Kind(x, y, t_[op], kind)) return;
    Comparison(x, t_[op], y, kind);
  }

  // x [NOT] IN (m1, m2, ...): the equalities it stands for, joined by OR.
  void InList(size_t a, size_t left, size_t open, size_t close, bool negated) {
    Operand x = Classify(a, left);
    std::vector<Operand> members;
    size_t start = open + 1;
    for (size_t k = open + 1; k <= close;) {
      const bool comma = k < close && t_[k].IsSymbol(",");
      const bool blank = transfer_ && k > start && k < close && BeginsBlankListMember(t_, k);
      if (k == close || comma || blank) {
        if (k == start) return Plain(a, close + 1);  // an empty member
        members.push_back(Classify(start, k));
        start = comma ? k + 1 : k;
        if (k == close) break;
        if (comma) {
          ++k;
          continue;
        }
      }
      if (t_[k].IsSymbol("(") || t_[k].Is("CASE"))
        k = match_[k] + 1;
      else
        ++k;
    }
    std::vector<CompareAs> kinds;
    bool native = true;
    for (const Operand& m : members) {
      CompareAs kind;
      if (!Kind(x, m, Symbol("="), kind)) return;
      kinds.push_back(kind);
      native = native && Native(x, m);
    }
    if (native) {
      // Member by member: a list whose members the transfer function's
      // reading separated by blanks reads as the members it holds.
      Plain(a, open);
      Put(t_[open]);
      for (size_t i = 0; i < members.size(); ++i) {
        if (i > 0) Put(Symbol(","));
        Plain(members[i].begin, members[i].end);
      }
      Put(t_[close]);
      return;
    }
    if (negated) Put(Word("NOT"));
    Put(Symbol("("));
    // In groups of their own: a list of a thousand members would otherwise
    // be one chain of ORs deeper than SQLite's expressions go.
    constexpr size_t kGroup = 32;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i > 0) Put(Word("OR"));
      if (i % kGroup == 0 && members.size() > kGroup) Put(Symbol("("));
      Comparison(x, Symbol("="), members[i], kinds[i]);
      if ((i % kGroup == kGroup - 1 || i + 1 == members.size()) && members.size() > kGroup)
        Put(Symbol(")"));
    }
    Put(Symbol(")"));
  }

  // x [NOT] BETWEEN low AND high: x >= low AND x <= high.
  void Between(size_t a, size_t left, size_t low, size_t and_, size_t b, bool negated) {
    Operand x = Classify(a, left), lo = Classify(low, and_), hi = Classify(and_ + 1, b);
    CompareAs kindLow, kindHigh;
    if (!Kind(x, lo, t_[low - 1], kindLow) || !Kind(x, hi, t_[low - 1], kindHigh)) return;
    if (negated) Put(Word("NOT"));
    Put(Symbol("("));
    Comparison(x, Symbol(">="), lo, kindLow);
    Put(Word("AND"));
    Comparison(x, Symbol("<="), hi, kindHigh);
    Put(Symbol(")"));
  }

  // The first item of the select list of the query at `select`.
  Operand FirstItem(size_t select, size_t close) {
    size_t item = select + 1;
    if (item < close && (t_[item].Is("DISTINCT") || t_[item].Is("ALL"))) ++item;
    size_t stop = Find(item, close, [](const Token& w) { return w.IsSymbol(",") || w.Is("FROM"); });
    if (stop == kNone) stop = close;
    Operand o = Classify(item, stop);
    if (stop == item + 1 && t_[item].IsSymbol("*")) o.as = CompareAs::kValue;
    return o;
  }

  // x op ANY|SOME|ALL (query), x [NOT] IN (query): a subquery over the
  // query's values that gives 1, 0 or NULL as the host's predicate is true,
  // false or unknown: ANY is true when some comparison is true, unknown
  // when none is but some is unknown, else false (so too for no rows);
  // ALL is false when some comparison is false, unknown when none is but
  // some is unknown, else true.
  void Quantified(size_t a, size_t left, const Token& comparison, size_t select, size_t close,
                  bool all, bool negated) {
    Operand x = Classify(a, left);
    Operand y = FirstItem(select, close);
    CompareAs kind;
    if (!Kind(x, y, comparison, kind)) return;
    Operand column;
    column.as = y.as;
    column.integer = y.integer;
    column.floating = y.floating;
    column.raw = "hs_c";
    const std::string name = "hs_q" + std::to_string(++quantified_);
    auto test = [&](const char* before, const char* after) {
      Put(Raw(std::string("EXISTS (SELECT 1 FROM ") + name + " WHERE " + before));
      Put(Symbol("("));
      Comparison(x, comparison, column, kind);
      Put(Symbol(")"));
      Put(Raw(std::string(after) + ")"));
    };
    if (negated) Put(Word("NOT"));
    Put(Raw("(WITH " + name + "(hs_c) AS"));
    Put(Symbol("("));
    Level(select, close);
    Put(Symbol(")"));
    Put(Raw("SELECT CASE WHEN"));
    test(all ? "NOT " : "", "");
    Put(Raw(all ? "THEN 0 WHEN" : "THEN 1 WHEN"));
    test("", " IS NULL");
    Put(Raw(all ? "THEN NULL ELSE 1 END)" : "THEN NULL ELSE 0 END)"));
  }

  // The arguments of a bracket, split at its commas: [first, last) each.
  std::vector<std::pair<size_t, size_t>> Arguments(size_t open) const {
    const size_t close = match_[open];
    std::vector<std::pair<size_t, size_t>> args;
    size_t start = open + 1;
    for (size_t k = open + 1; k <= close;) {
      if (k == close || t_[k].IsSymbol(",")) {
        args.emplace_back(start, k);
        start = k + 1;
        if (k == close) break;
        ++k;
        continue;
      }
      if (t_[k].IsSymbol("(") || t_[k].Is("CASE"))
        k = match_[k] + 1;
      else
        ++k;
    }
    return args;
  }

  // MIN and MAX, the column functions (after DISTINCT or ALL) and the scalar
  // ones: an argument that may be a character string takes the host's
  // collation, by which SQLite then finds the least or greatest value.
  void Extreme(size_t open) {
    const size_t close = match_[open];
    const auto args = Arguments(open);
    if (args.size() == 1) {
      // The column function over decimals that SQLite keeps as integers,
      // doubles or text: by their numbers.
      auto [from, to] = args[0];
      if (from < to && (t_[from].Is("DISTINCT") || t_[from].Is("ALL"))) ++from;
      const std::optional<HostColumn> type = from < to ? TypeOf(from, to) : std::nullopt;
      if (type && (type->type == HostType::kDecimal || type->type == HostType::kNumeric)) {
        Put(Word(t_[open - 1].Is("MIN") ? "HS_MIN" : "HS_MAX"));
        Put(Symbol("("));
        Level(from, to);
        Put(Symbol(")"));
        return;
      }
    }
    if (args.size() > 1) {
      // The scalar functions over exact numbers (SQLite would order a
      // decimal kept as its text after every number).
      bool exact = true;
      for (auto [from, to] : args) exact = exact && from < to && IsExactNumber(TypeOf(from, to));
      if (exact) {
        Put(Word(t_[open - 1].Is("MIN") ? "HS_LEAST" : "HS_GREATEST"));
        Put(Symbol("("));
        for (size_t i = 0; i < args.size(); ++i) {
          if (i > 0) Put(Symbol(","));
          Level(args[i].first, args[i].second);
        }
        Put(Symbol(")"));
        return;
      }
    }
    Put(t_[open - 1]);
    Put(t_[open]);
    bool first = true;
    for (auto [from, to] : Arguments(open)) {
      if (!first) Put(Symbol(","));
      first = false;
      if (from < to && (t_[from].Is("DISTINCT") || t_[from].Is("ALL"))) Put(t_[from++]);
      const CompareAs as = from < to ? Classify(from, to).as : CompareAs::kExact;
      if (as != CompareAs::kText && as != CompareAs::kValue) {
        Level(from, to);
        continue;
      }
      Put(Symbol("("));
      Level(from, to);
      Put(Symbol(")"));
      Put(Word("COLLATE"));
      Put(Word(kHostCollation));
    }
    Put(t_[close]);
  }

  // SUBSTR(s, start [, length]) as HS_SUBSTR with the length attribute of s
  // (-1 when it is not known).
  void Substr(size_t open) {
    const size_t close = match_[open];
    const std::vector<std::pair<size_t, size_t>> args = Arguments(open);
    if (args.size() < 2 || args.size() > 3) {
      Put(t_[open - 1]);
      Put(t_[open]);
      Level(open + 1, close);
      Put(t_[close]);
      return;
    }
    int attribute = -1;
    std::optional<HostColumn> type =
        ExpressionType(t_, args[0].first, args[0].second,
                       [this, open](const std::string& qualifier, const std::string& name) {
                         return Resolve(open, qualifier, name);
                       });
    if (type && (type->type == HostType::kChar || type->type == HostType::kVarchar))
      attribute = type->length;
    Put(Word("HS_SUBSTR"));
    Put(Symbol("("));
    for (const auto& [first, last] : args) {
      Level(first, last);
      Put(Symbol(","));
    }
    if (attribute < 0) Put(Symbol("-"));
    Put(Number(std::to_string(attribute < 0 ? 1 : attribute)));
    Put(Symbol(")"));
  }

  const std::vector<Token>& t_;
  size_t begin_, end_;
  const std::vector<TableRef>& tables_;
  const ColumnsOfFile& columns_;
  bool transfer_;
  std::vector<size_t> match_, depth_, marker_;
  std::vector<std::pair<size_t, size_t>> scopes_;
  std::map<std::string, std::vector<HostColumn>> cache_;
  size_t markerCount_ = 0;
  std::vector<CompareAs> markers_;
  std::vector<Token> out_;
  int quantified_ = 0;
  bool failed_ = false;
  HostSqlError error_;
};

}  // namespace

bool RewriteForHost(const std::vector<Token>& tokens, size_t begin, size_t end,
                    const std::vector<TableRef>& tables, const ColumnsOfFile& columns,
                    bool transferNaming, HostRewrite& out, HostSqlError& error) {
  return Rewriter(tokens, begin, end, tables, columns, transferNaming).Run(out, error);
}

}  // namespace qx::hostsim

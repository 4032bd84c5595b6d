/*
 * These are the fault-injection helpers. They parse a comma-separated key=value spec into a Fault,
 * decide for each reply whether that fault applies, and rewrite DSS messages and transfer replies
 * byte by byte. Most rewriting goes through ForEachDss, which walks a message one DSS at a time
 * with its continuation pieces folded into one span, and through ForEachObject, which walks the
 * objects inside each span. Rewriters that change sizes build a new vector and append any tail
 * that did not parse unchanged, while in-place editors report whether or where they edited. Row
 * editors need a RowLayout from TransferLayout or DrdaLayout, and FrameRecords cuts a reply into
 * record sizes no larger than kLargestRecord.
 */
#include "tests/hostile/hostile_faults.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/big_endian.h"

namespace qx::hostile {
namespace {

// The DSS header is a 2-byte length, whose high bit announces continuation pieces, followed by 4
// more bytes.
constexpr size_t kDssHeader = 6;
// An object header is a 2-byte length followed by a 2-byte code point.
constexpr size_t kObjectHeader = 4;
// The largest payload of a DATA record.
constexpr unsigned long long kLargestRecord = 65536;

// Each DSS of a message in turn: its start and length (of a segmented DSS,
// every piece with its continuation headers). Stops at the first header that
// does not fit.
template <typename Visit>
void ForEachDss(const std::vector<uint8_t>& message, Visit visit) {
  size_t at = 0;
  // The loop needs room for the first object header too, because the code point handed to visit is
  // read from that header.
  while (at + kDssHeader + kObjectHeader <= message.size()) {
    const uint16_t header = platform::LoadBE16(&message[at]);
    size_t length = header & 0x7FFF;
    // A length under 10, or one that runs past the message, ends the walk; callers that rebuild
    // messages then copy the rest verbatim.
    if (length < kDssHeader + kObjectHeader || at + length > message.size()) return;
    // Each continuation piece starts with a 2-byte length that counts itself, and its high bit
    // says another piece follows. For example, 0x800C then 0x0005 gives a span of 12 + 5 = 17
    // bytes.
    for (bool more = (header & 0x8000) != 0; more;) {
      if (at + length + 2 > message.size()) return;
      const uint16_t piece = platform::LoadBE16(&message[at + length]);
      more = (piece & 0x8000) != 0;
      // A piece shorter than its own 2-byte header, or one that overruns the message, ends the
      // walk.
      if ((piece & 0x7FFF) < 2 || at + length + (piece & 0x7FFF) > message.size()) return;
      length += piece & 0x7FFF;
    }
    // The reported code point is that of the first object in the DSS.
    visit(at, length, platform::LoadBE16(&message[at + kDssHeader + 2]));
    at += length;
  }
}

// The whole text must parse, so "12x", an empty string and values that overflow all fail. Neither
// a sign nor a "0x" prefix is accepted.
bool Number(std::string_view text, int base, unsigned long long& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

// A trailing K, M or G in either case scales by 2^10, 2^20 or 2^30, so "4k" gives 4096. A bare "K"
// leaves empty text, which Number rejects.
bool Bytes(std::string_view text, uint64_t& out) {
  uint64_t scale = 1;
  if (!text.empty()) {
    switch (std::toupper(static_cast<unsigned char>(text.back()))) {
      case 'K':
        scale = uint64_t{1} << 10;
        break;
      case 'M':
        scale = uint64_t{1} << 20;
        break;
      case 'G':
        scale = uint64_t{1} << 30;
        break;
      default:
        break;
    }
    if (scale != 1) text.remove_suffix(1);
  }
  unsigned long long n = 0;
  if (!Number(text, 10, n)) return false;
  out = n * scale;
  return true;
}

struct ActionName {
  const char* name;
  Action action;
};
// Maps the names accepted by action= to their Action values.
constexpr ActionName kActions[] = {
    {"pass", Action::kPass},       {"cut", Action::kCut},           {"close", Action::kClose},
    {"stall", Action::kStall},     {"flip", Action::kFlip},         {"flood", Action::kFlood},
    {"drop", Action::kDrop},       {"repeat", Action::kRepeat},     {"drip", Action::kDrip},
    {"twice", Action::kTwice},     {"describe", Action::kDescribe}, {"mute", Action::kMute},
    {"value", Action::kValue},     {"extend", Action::kExtend},     {"mutate", Action::kMutate},
    {"rename", Action::kRename},   {"empty", Action::kEmpty},       {"refuse", Action::kRefuse},
    {"sqlcode", Action::kSqlcode}, {"frame", Action::kFrame},
};

struct FieldName {
  const char* name;
  DescriptionField field;
};
// Maps the names accepted by field= to their DescriptionField values.
constexpr FieldName kFields[] = {
    {"precision", DescriptionField::kPrecision},
    {"scale", DescriptionField::kScale},
    {"type", DescriptionField::kType},
    {"length", DescriptionField::kLength},
    {"ccsid", DescriptionField::kCcsid},
    {"entry-type", DescriptionField::kEntryType},
    {"entry-length", DescriptionField::kEntryLength},
    {"null", DescriptionField::kNull},
    {"sign", DescriptionField::kSign},
    {"prefix", DescriptionField::kPrefix},
    {"bytes", DescriptionField::kBytes},
    {"handle", DescriptionField::kHandle},
};

// Reads two hex digits per byte in either case, so "0aFF" gives {0x0A, 0xFF}. Empty or odd-length
// text fails, and out may hold a partial result when a later pair is bad.
bool HexBytes(std::string_view text, std::vector<uint8_t>& out) {
  if (text.empty() || text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned long long byte = 0;
    if (!Number(text.substr(i, 2), 16, byte)) return false;
    out.push_back(static_cast<uint8_t>(byte));
  }
  return true;
}

}  // namespace

// The filters are checked in order. Conversation and turn match anything when 0, request matches
// when any DSS of the request carries that code point, and op is compared with byte 1 of the
// request.
bool Fault::Takes(Program p, int conversationIndex, int reply,
                  const std::vector<uint8_t>& requestBytes) {
  if (program != Program::kAny && program != p) return false;
  if (conversation != 0 && conversation != conversationIndex) return false;
  if (turn != 0 && turn != reply) return false;
  if (request) {
    std::vector<uint16_t> points = DssCodePoints(requestBytes);
    if (std::find(points.begin(), points.end(), *request) == points.end()) return false;
  }
  if (op && (requestBytes.size() < 2 || requestBytes[1] != *op)) return false;
  // seen counts only calls that passed every filter, so skip ignores the first matches. For
  // example, skip=2 with times=1 applies on the third match only; times 0 means unlimited.
  if (++seen <= skip) return false;
  if (times != 0 && applied >= times) return false;
  ++applied;
  return true;
}

// name defaults to the whole spec text. A later duplicate key overrides an earlier one, and the
// first bad pair stops parsing with error set.
std::optional<Fault> ParseFault(std::string_view text, std::string& error) {
  Fault f;
  f.name = std::string(text);
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view pair = text.substr(0, comma);
    // Without a comma, the last pair takes the rest of the text, and a trailing comma ends the
    // loop. An empty pair between two commas has no '=' and is an error.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      error = "no value in '" + std::string(pair) + "'";
      return std::nullopt;
    }
    // The value is everything after the first '=', so it may itself contain '='.
    std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
    unsigned long long n = 0;
    bool ok = true;
    if (key == "name") {
      f.name = std::string(value);
    } else if (key == "program") {
      if (value == "any")
        f.program = Program::kAny;
      else if (value == "drda")
        f.program = Program::kDrda;
      else if (value == "transfer")
        f.program = Program::kTransfer;
      else
        ok = false;
    } else if (key == "conversation" || key == "turn" || key == "skip" || key == "times") {
      // The bound below a million keeps the cast to int lossless.
      ok = Number(value, 10, n) && n < 1000000;
      int v = static_cast<int>(n);
      if (key == "conversation")
        f.conversation = v;
      else if (key == "turn")
        f.turn = v;
      else if (key == "skip")
        f.skip = v;
      else
        f.times = v;
    } else if (key == "request" || key == "object") {
      // Code points are plain hex digits such as "1c"; a "0x" prefix fails to parse.
      ok = Number(value, 16, n) && n <= 0xFFFF;
      if (key == "request")
        f.request = static_cast<uint16_t>(n);
      else
        f.object = static_cast<uint16_t>(n);
    } else if (key == "op" || key == "mask") {
      // op is decimal and mask is hex, and each must fit in one byte.
      ok = Number(value, key == "op" ? 10 : 16, n) && n <= 0xFF;
      if (key == "op")
        f.op = static_cast<uint8_t>(n);
      else
        f.mask = static_cast<uint8_t>(n);
    } else if (key == "action") {
      // Only an exact name match sets ok.
      ok = false;
      for (const ActionName& a : kActions) {
        if (value == a.name) {
          f.action = a.action;
          ok = true;
        }
      }
    } else if (key == "at") {
      // "-20" counts from the end, "30%" is a share of the size, and "-5%" is rejected;
      // ResolveOffset turns these into a byte position.
      f.at = Offset{};
      std::string_view digits = value;
      bool negative = !digits.empty() && digits.front() == '-';
      if (negative) digits.remove_prefix(1);
      f.at.percent = !digits.empty() && digits.back() == '%';
      if (f.at.percent) digits.remove_suffix(1);
      ok = Number(digits, 10, n) && n < (1ull << 40) && !(negative && f.at.percent);
      f.at.value = negative ? -static_cast<long long>(n) : static_cast<long long>(n);
    } else if (key == "bytes") {
      ok = Bytes(value, f.bytes);
    } else if (key == "every" || key == "column") {
      // every and column start at 1, so 0 is rejected here.
      ok = Number(value, 10, n) && n >= 1 && n < 1000000;
      (key == "every" ? f.every : f.column) = static_cast<int>(n);
    } else if (key == "value") {
      ok = Number(value, 10, n) && n <= 0xFFFF;
      f.value = static_cast<uint16_t>(n);
    } else if (key == "field") {
      ok = false;
      for (const FieldName& n : kFields) {
        if (value == n.name) {
          f.field = n.field;
          ok = true;
        }
      }
    } else if (key == "row") {
      ok = Number(value, 10, n) && n < 1000000;
      f.row = static_cast<int>(n);
    } else if (key == "data") {
      ok = HexBytes(value, f.data);
    } else if (key == "excess") {
      // excess and plan take any decimal that fits in an unsigned long long.
      ok = Number(value, 10, n);
      f.excess = n;
    } else if (key == "plan") {
      ok = Number(value, 10, n);
      f.plan = static_cast<size_t>(n);
    } else if (key == "segment") {
      // A continuation's 2-byte header counts itself within 15 bits.
      ok = Number(value, 10, n) && n >= 1 && n <= 0x7FFF - 2;
      f.segment = static_cast<size_t>(n);
    } else if (key == "records") {
      // The accepted forms are "unit", "first", "N" cut from the start and "-N" cut from the end,
      // with N from 1 to kLargestRecord.
      if (value == "unit") {
        f.records = {Framing::Kind::kUnits, 0};
      } else if (value == "first") {
        f.records = {Framing::Kind::kFirstUnit, 0};
      } else {
        bool fromEnd = !value.empty() && value.front() == '-';
        ok = Number(fromEnd ? value.substr(1) : value, 10, n) && n >= 1 && n <= kLargestRecord;
        f.records = {fromEnd ? Framing::Kind::kFromEnd : Framing::Kind::kFromStart,
                     static_cast<size_t>(n)};
      }
    } else {
      error = "unknown key '" + std::string(key) + "'";
      return std::nullopt;
    }
    // The error names the whole pair, for example "bad value in 'turn=x'".
    if (!ok) {
      error = "bad value in '" + std::string(pair) + "'";
      return std::nullopt;
    }
  }
  return f;
}

// Compares the name with two fixed byte strings; any other name maps to kAny.
Program ProgramOfTp(const std::string& tpName) {
  if (tpName == std::string("\x07\xF6\xC4\xC2", 4)) return Program::kDrda;
  if (tpName == std::string("\xD8\xE3\xC6\xE7\xC6\xC5\xD9", 7)) return Program::kTransfer;
  return Program::kAny;
}

// kAny, and any value outside the named cases, returns "other".
const char* ProgramName(Program p) {
  switch (p) {
    case Program::kDrda:
      return "drda";
    case Program::kTransfer:
      return "transfer";
    case Program::kAny:
      break;
  }
  return "other";
}

// Returns the first-object code point of each DSS in message order, keeping duplicates and
// stopping where ForEachDss stops.
std::vector<uint16_t> DssCodePoints(const std::vector<uint8_t>& message) {
  std::vector<uint16_t> points;
  ForEachDss(message, [&](size_t, size_t, uint16_t codePoint) { points.push_back(codePoint); });
  return points;
}

// For a size of 200: 30 gives 30, -20 gives 180, 30% gives 60 and 500 is clamped to 200.
// Percentages truncate, so 33% of 10 is 3.
size_t ResolveOffset(const Offset& at, size_t size) {
  long long n = at.percent ? static_cast<long long>(size) * at.value / 100
                           : (at.value < 0 ? static_cast<long long>(size) + at.value : at.value);
  return static_cast<size_t>(std::clamp<long long>(n, 0, static_cast<long long>(size)));
}

// Drops each DSS whose first code point equals object, together with all of its continuation
// pieces, and keeps the others in order.
std::vector<uint8_t> DropDss(const std::vector<uint8_t>& message, uint16_t object) {
  std::vector<uint8_t> out;
  size_t end = 0;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t codePoint) {
    if (codePoint != object)
      out.insert(out.end(), message.begin() + at, message.begin() + at + length);
    end = at + length;
  });
  out.insert(out.end(), message.begin() + end, message.end());  // what did not parse stays
  return out;
}

// Re-cuts each DSS whose first code point matches (object 0 matches every DSS) into a first piece
// and continuations of at most piece body bytes. segmented counts the DSSes that received at least
// one continuation.
std::vector<uint8_t> SegmentDss(const std::vector<uint8_t>& message, uint16_t object, size_t piece,
                                int& segmented) {
  segmented = 0;
  std::vector<uint8_t> out;
  size_t end = 0;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t codePoint) {
    end = at + length;
    if (object != 0 && codePoint != object) {
      out.insert(out.end(), message.begin() + at, message.begin() + at + length);
      return;
    }
    // The body, its continuation headers taken out.
    const size_t first = platform::LoadBE16(&message[at]) & 0x7FFF;
    // The body starts after the 6-byte header of the first piece.
    std::vector<uint8_t> body(message.begin() + at + kDssHeader, message.begin() + at + first);
    // Continuation lengths count their own 2-byte header, hence the copy from next + 2.
    for (size_t next = at + first; next < at + length;) {
      const size_t size = platform::LoadBE16(&message[next]) & 0x7FFF;
      body.insert(body.end(), message.begin() + next + 2, message.begin() + next + size);
      next += size;
    }
    // The first piece holds the first object's header whole, so that the
    // DSS is known by its code point before its continuations.
    size_t taken = std::min(std::max(piece, kObjectHeader), body.size());
    // For a 20-byte body and piece 8, the first piece carries 8 body bytes under header 0x800E,
    // then 8 bytes under 0x800A, then 4 under 0x0006. With piece 2 the first piece still takes 4.
    bool more = taken < body.size();
    segmented += more ? 1 : 0;
    const auto length16 = [](size_t n, bool announces) {
      return static_cast<uint16_t>(n | (announces ? 0x8000 : 0));
    };
    const size_t header = out.size();
    out.resize(header + 2);
    // The new first length counts the 6-byte header, and bytes 2 to 5 of the original header are
    // copied unchanged after it.
    platform::StoreBE16(&out[header], length16(kDssHeader + taken, more));
    out.insert(out.end(), message.begin() + at + 2, message.begin() + at + kDssHeader);
    out.insert(out.end(), body.begin(), body.begin() + static_cast<long>(taken));
    while (more) {
      const size_t n = std::min(piece, body.size() - taken);
      more = taken + n < body.size();
      const size_t continuation = out.size();
      out.resize(continuation + 2);
      platform::StoreBE16(&out[continuation], length16(2 + n, more));
      out.insert(out.end(), body.begin() + static_cast<long>(taken),
                 body.begin() + static_cast<long>(taken + n));
      taken += n;
    }
  });
  out.insert(out.end(), message.begin() + end, message.end());  // what did not parse stays
  return out;
}

// Later matches overwrite earlier ones, so this returns a copy of the last matching DSS, or of the
// last DSS when object is 0. The result is empty when nothing matches.
std::vector<uint8_t> FindDss(const std::vector<uint8_t>& message, uint16_t object) {
  std::vector<uint8_t> found;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t codePoint) {
    if (object == 0 || codePoint == object)
      found.assign(message.begin() + at, message.begin() + at + length);
  });
  return found;
}

}  // namespace qx::hostile

namespace qx::hostile {

// Edits one column description in the first kSqldard DSS that holds that 1-based column, writing
// value big-endian (0x01F4 becomes 01 F4). It returns false when the column is absent, a bound
// fails or the field is not one of the five handled here.
bool EditDescription(std::vector<uint8_t>& message, int column, DescriptionField field,
                     uint16_t value) {
  constexpr uint16_t kSqldard = 0x2411;
  bool edited = false;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t codePoint) {
    if (edited || codePoint != kSqldard) return;
    size_t end = at + length;
    size_t p = at + kDssHeader + kObjectHeader;
    // skip advances p and reports whether it is still inside the DSS; text skips a length-prefixed
    // string.
    auto skip = [&](size_t n) {
      p += n;
      return p <= end;
    };
    auto text = [&] {  // a 2-byte length and that many bytes
      if (p + 2 > end) return false;
      return skip(2 + platform::LoadBE16(&message[p]));
    };
    // The SQLCA: its indicator, then its group and the extension group.
    if (p >= end) return;
    // The indicator byte is consumed either way, and 0xFF means the group is absent. Otherwise 17
    // fixed bytes and a second indicator follow, and when that one is not 0xFF, 53 fixed bytes and
    // two strings.
    if (message[p++] != 0xFF) {
      if (!skip(4 + 5 + 8) || p >= end) return;
      if (message[p++] != 0xFF) {
        if (!skip(18 + 24 + 11) || !text() || !text()) return;
      }
    }
    if (p + 2 > end) return;
    uint16_t count = platform::LoadBE16(&message[p]);
    p += 2;
    // Each column is 12 fixed bytes followed by six length-prefixed strings, so the walk must read
    // every earlier column to find the target.
    for (int i = 1; i <= count; ++i) {
      if (p + 12 > end) return;
      if (i == column) {
        size_t offset = 0;
        // The 2-byte fields sit at these offsets in the 12 fixed bytes: precision 0, scale 2, the
        // low half of the length 6, type 8 and ccsid 10.
        switch (field) {
          case DescriptionField::kPrecision:
            offset = 0;
            break;
          case DescriptionField::kScale:
            offset = 2;
            break;
          case DescriptionField::kLength:
            // The 4-byte SQLLENGTH: its high half 0.
            message[p + 4] = 0;
            message[p + 5] = 0;
            offset = 6;
            break;
          case DescriptionField::kType:
            offset = 8;
            break;
          case DescriptionField::kCcsid:
            offset = 10;
            break;
          // Any other field returns without setting edited.
          default:
            return;
        }
        message[p + offset] = static_cast<uint8_t>(value >> 8);
        message[p + offset + 1] = static_cast<uint8_t>(value);
        edited = true;
        return;
      }
      p += 12;
      for (int t = 0; t < 6; ++t)
        if (!text()) return;
    }
  });
  return edited;
}

}  // namespace qx::hostile

namespace qx::hostile {
namespace {

// Each object at the top of each DSS: where it starts, its length and code
// point. Stops at the first header that does not fit.
template <typename Visit>
void ForEachObject(const std::vector<uint8_t>& message, Visit visit) {
  // Walks from just after the DSS header to the end of the span. A bad object ends only that DSS,
  // and the walk goes on with the next one.
  ForEachDss(message, [&](size_t at, size_t length, uint16_t) {
    size_t p = at + kDssHeader;
    const size_t end = at + length;
    while (p + kObjectHeader <= end) {
      size_t objectLength = platform::LoadBE16(&message[p]);
      // A set high bit marks an extended length, which these walkers do not follow.
      if (objectLength < kObjectHeader || (objectLength & 0x8000) != 0 || p + objectLength > end)
        return;
      visit(p, objectLength, platform::LoadBE16(&message[p + 2]));
      p += objectLength;
    }
  });
}

// The first object `codePoint` of a message: its data's start and length.
bool FindObject(const std::vector<uint8_t>& message, uint16_t codePoint, size_t& data,
                size_t& length) {
  // Finds the first match in message order; data then points past the 4-byte object header.
  bool found = false;
  ForEachObject(message, [&](size_t at, size_t objectLength, uint16_t cp) {
    if (found || cp != codePoint) return;
    data = at + kObjectHeader;
    length = objectLength - kObjectHeader;
    found = true;
  });
  return found;
}

// There is no bounds check, so callers must ensure that at + 1 is inside bytes.
void PutBE16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<uint8_t>(value);
}

constexpr uint16_t kQrydsc = 0x241A;
constexpr uint16_t kQrydta = 0x241B;
constexpr size_t kTransferDescription = 35;
// The start reply is a status byte, a 4-byte field (which the handle edit rewrites as 0 then
// value) and a 2-byte column count at offset 5, followed by one 35-byte description per column.
constexpr size_t kTransferStartHeader = 1 + 4 + 2;

// One value of a row: where its bytes are (after any null indicator and
// length prefix), and where those two are.
struct ValueAt {
  size_t indicator = 0;  // 0: none
  size_t prefix = 0;     // 0: none
  size_t value = 0;
  size_t length = 0;
  bool null = false;
};

// Applies a value edit to one value; false when it does not apply.
bool EditValue(std::vector<uint8_t>& bytes, const ColumnLayout& c, const ValueAt& v,
               const Fault& fault) {
  switch (fault.field) {
    case DescriptionField::kNull:
      if (v.indicator == 0) return false;
      bytes[v.indicator] = static_cast<uint8_t>(fault.value);
      return true;
    case DescriptionField::kPrefix:
      if (v.prefix == 0 || v.null) return false;
      PutBE16(bytes, v.prefix, fault.value);
      return true;
    case DescriptionField::kSign: {
      if (v.null || v.length == 0 || (!c.packed && !c.zoned)) return false;
      uint8_t& last = bytes[v.value + v.length - 1];
      const auto nibble = static_cast<uint8_t>(fault.value & 0x0F);
      last = c.packed ? static_cast<uint8_t>((last & 0xF0) | nibble)
                      : static_cast<uint8_t>((last & 0x0F) | (nibble << 4));
      return true;
    }
    case DescriptionField::kBytes:
      if (v.null || fault.data.empty()) return false;
      for (size_t i = 0; i < fault.data.size() && i < v.length; ++i)
        bytes[v.value + i] = fault.data[i];
      return true;
    default:
      return false;
  }
}

// base is a type byte with its low (nullable) bit cleared. The listed types are read with a 2-byte
// length prefix.
bool IsVaryingDrdaType(uint8_t base) {
  switch (base) {
    case 0x28:
    case 0x2A:
    case 0x32:
    case 0x34:
    case 0x38:
    case 0x3A:
    case 0x3E:
    case 0x40:
      return true;
    default:
      return false;
  }
}

}  // namespace

// QRYDSC is a run of triplets, each a length byte, a type byte and an id byte. In the first
// 0x76/0xD0 triplet every 3 bytes form an entry: a type byte and a 2-byte length. A 9-byte triplet
// holds (9 - 3) / 3 = 2 entries.
bool EditQueryDescriptor(std::vector<uint8_t>& message, int column, DescriptionField field,
                         uint16_t value) {
  size_t data = 0, length = 0;
  if (!FindObject(message, kQrydsc, data, length)) return false;
  size_t p = data;
  const size_t end = data + length;
  while (p + 2 <= end) {
    const size_t triplet = message[p];
    if (triplet < 2 || p + triplet > end) return false;
    if (message[p + 1] == 0x76 && triplet >= 3 && message[p + 2] == 0xD0) {
      const size_t entries = (triplet - 3) / 3;
      if (column < 1 || static_cast<size_t>(column) > entries) return false;
      const size_t entry = p + 3 + 3 * static_cast<size_t>(column - 1);
      if (field == DescriptionField::kEntryType)
        message[entry] = static_cast<uint8_t>(value);
      else if (field == DescriptionField::kEntryLength)
        PutBE16(message, entry + 1, value);
      else
        return false;
      return true;
    }
    p += triplet;
  }
  return false;
}

// The handle edit ignores column. The other edits need a status byte of 0, a 1-based column within
// the count, and a reply long enough to hold every description.
bool EditTransferDescription(std::vector<uint8_t>& reply, int column, DescriptionField field,
                             uint16_t value) {
  if (reply.size() < kTransferStartHeader || reply[0] != 0) return false;
  if (field == DescriptionField::kHandle) {
    PutBE16(reply, 1, 0);
    PutBE16(reply, 3, value);
    return true;
  }
  const size_t count = platform::LoadBE16(&reply[5]);
  if (column < 1 || static_cast<size_t>(column) > count ||
      reply.size() < kTransferStartHeader + count * kTransferDescription)
    return false;
  const size_t d = kTransferStartHeader + static_cast<size_t>(column - 1) * kTransferDescription;
  const uint8_t type = reply[d];
  // For types 1, 3 and 4, the length or precision is a single byte at d + 1; for other types it is
  // 2 bytes.
  const bool byteForms = type == 1 || type == 3 || type == 4;
  switch (field) {
    case DescriptionField::kType:
      reply[d] = static_cast<uint8_t>(value);
      return true;
    case DescriptionField::kLength:
    case DescriptionField::kPrecision:
      if (byteForms)
        reply[d + 1] = static_cast<uint8_t>(value);
      else
        PutBE16(reply, d + 1, value);
      return true;
    case DescriptionField::kScale:
      reply[d + 2] = static_cast<uint8_t>(value);
      return true;
    default:
      return false;
  }
}

// The reply must be exactly the header plus count descriptions, and a count of 0 gives no layout.
// Bit 0x40 of the last description byte marks a varying column, and each column is nullable.
std::optional<RowLayout> TransferLayout(const std::vector<uint8_t>& startReply) {
  if (startReply.size() < kTransferStartHeader || startReply[0] != 0) return std::nullopt;
  const size_t count = platform::LoadBE16(&startReply[5]);
  if (count == 0 || startReply.size() != kTransferStartHeader + count * kTransferDescription)
    return std::nullopt;
  RowLayout layout;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* d = &startReply[kTransferStartHeader + i * kTransferDescription];
    ColumnLayout c;
    const uint8_t type = d[0];
    c.packed = type == 4;
    c.zoned = type == 3;
    c.length = type == 1 || type == 3 || type == 4 ? d[1] : platform::LoadBE16(d + 1);
    c.varying = (d[34] & 0x40) != 0;
    c.nullable = true;  // every field has its null-map byte
    layout.columns.push_back(c);
  }
  return layout;
}

// Columns come in order from each 0x76/0xD0 group triplet and each 0x7F triplet, and the low bit
// of an entry's type byte marks it nullable. A malformed triplet ends the walk but keeps the
// columns found so far; finding none gives no layout.
std::optional<RowLayout> DrdaLayout(const std::vector<uint8_t>& message) {
  size_t data = 0, length = 0;
  if (!FindObject(message, kQrydsc, data, length)) return std::nullopt;
  RowLayout layout;
  size_t p = data;
  const size_t end = data + length;
  while (p + 2 <= end) {
    const size_t triplet = message[p];
    if (triplet < 2 || p + triplet > end) break;
    const uint8_t type = message[p + 1];
    const bool group = type == 0x76 && triplet >= 3 && message[p + 2] == 0xD0;
    if (group || type == 0x7F) {
      for (size_t e = p + 3; e + 3 <= p + triplet; e += 3) {
        const uint8_t byte = message[e];
        const uint16_t entry = platform::LoadBE16(&message[e + 1]);
        const auto base = static_cast<uint8_t>(byte & 0xFE);
        ColumnLayout c;
        c.nullable = (byte & 1) != 0;
        c.varying = IsVaryingDrdaType(base);
        c.packed = base == 0x0E;
        c.zoned = base == 0x10;
        // For a packed column, an entry high byte of 7 gives 7 / 2 + 1 = 4 bytes. For a zoned
        // column the high byte itself is the byte count, and other columns use the whole 2-byte
        // value.
        c.length = c.packed ? (entry >> 8) / 2 + 1 : c.zoned ? entry >> 8 : entry;
        layout.columns.push_back(c);
      }
    } else if (type == 0x71 && triplet >= 4 && message[p + 2] == 0xE0) {
      // sqlca_first tells EditDrdaRows that each row starts with a 2-byte marker.
      layout.sqlca_first = message[p + 3] == 0x54;
    }
    p += triplet;
  }
  if (layout.columns.empty()) return std::nullopt;
  return layout;
}

// Returns the 2-byte count after a status byte of 0, or 0 when the status is nonzero or the reply
// is shorter than 3 bytes.
int TransferRecordCount(const std::vector<uint8_t>& reply) {
  if (reply.size() < 3 || reply[0] != 0) return 0;
  return platform::LoadBE16(&reply[1]);
}

// Each record is a count byte k, then k 2-byte values, then a 2-byte size, then the record bytes.
// The last columns.size() bytes of a record form the null map, one byte per column, with 0xF1
// meaning null. The result is the 1-based number of the first record edited, or 0; row 0 means
// every row.
int EditTransferRecords(std::vector<uint8_t>& reply, const RowLayout& layout, const Fault& fault) {
  const int count = TransferRecordCount(reply);
  const auto column = static_cast<size_t>(fault.column);
  if (column < 1 || column > layout.columns.size()) return 0;
  size_t offset = 0;  // of the field in a record
  // With lengths 4 (fixed) and 10 (varying), column 2 starts at offset 4, with its prefix at
  // record + 4 and its value at record + 6.
  for (size_t i = 0; i + 1 < column; ++i)
    offset += layout.columns[i].length + (layout.columns[i].varying ? 2 : 0);
  const ColumnLayout& c = layout.columns[column - 1];
  int first = 0;
  size_t p = 3;
  for (int r = 1; r <= count; ++r) {
    if (p >= reply.size()) return first;
    p += 1 + 2 * size_t{reply[p]};
    if (p + 2 > reply.size()) return first;
    const size_t size = platform::LoadBE16(&reply[p]);
    const size_t record = p + 2;
    p = record + size;
    if (p > reply.size()) return first;
    if (fault.row != 0 && fault.row != r) continue;
    // A record too short to hold the null map is left alone, as is a field that would overrun its
    // record.
    if (size < layout.columns.size()) continue;
    ValueAt v;
    v.indicator = record + size - layout.columns.size() + (column - 1);
    v.null = reply[v.indicator] == 0xF1;
    v.prefix = c.varying ? record + offset : 0;
    v.value = record + offset + (c.varying ? 2 : 0);
    v.length = c.length;
    if (v.value + v.length > record + size) continue;
    if (EditValue(reply, c, v, fault) && first == 0) first = r;
  }
  return first;
}

// Rows must be read one after another because varying lengths and null indicators decide where the
// next row starts. The result is the 1-based number of the first row edited, or 0.
int EditDrdaRows(std::vector<uint8_t>& message, const RowLayout& layout, const Fault& fault) {
  size_t data = 0, length = 0;
  const auto column = static_cast<size_t>(fault.column);
  if (column < 1 || column > layout.columns.size()) return 0;
  if (!FindObject(message, kQrydta, data, length)) return 0;
  const size_t end = data + length;
  size_t p = data;
  int first = 0;
  for (int r = 1; p < end; ++r) {
    if (layout.sqlca_first) {
      // Only rows without an SQLCA of their own are walked.
      if (p + 2 > end || message[p] != 0xFF) return first;
      p += 2;
    }
    ValueAt target;
    for (size_t i = 0; i < layout.columns.size(); ++i) {
      const ColumnLayout& c = layout.columns[i];
      ValueAt v;
      if (c.nullable) {
        if (p >= end) return first;
        v.indicator = p++;
        // A null value has no bytes after its indicator, so p does not move past any value.
        v.null = message[v.indicator] == 0xFF;
      }
      if (!v.null) {
        size_t n = c.length;
        if (c.varying) {
          if (p + 2 > end) return first;
          v.prefix = p;
          n = platform::LoadBE16(&message[p]);
          p += 2;
        }
        v.value = p;
        v.length = n;
        p += n;
        if (p > end) return first;
      }
      if (i + 1 == column) target = v;
    }
    // Every column of a non-target row has already been walked, so p now sits at the next row.
    if (fault.row != 0 && fault.row != r) continue;
    if (EditValue(message, layout.columns[column - 1], target, fault) && first == 0) first = r;
    // Once the chosen row has been edited, later rows are not read.
    if (fault.row == r) break;
  }
  return first;
}

// Each matching object (object 0 matches all) gets an extended header: the high bit set with
// length 4 + width, its code point, then width bytes holding the data length plus excess
// big-endian, zero-padded above 8 bytes. For a 14-byte object with width 4 and excess 5, the
// header becomes 80 08, the code point, then 00 00 00 0F.
std::vector<uint8_t> ExtendObjects(const std::vector<uint8_t>& message, uint16_t object, int width,
                                   uint64_t excess, int& extended) {
  extended = 0;
  std::vector<uint8_t> out;
  size_t done = 0;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t) {
    std::vector<uint8_t> dss(message.begin() + static_cast<long>(at),
                             message.begin() + static_cast<long>(at + length));
    std::vector<uint8_t> rewritten(dss.begin(), dss.begin() + kDssHeader);
    int here = 0;
    size_t p = kDssHeader;
    while (p + kObjectHeader <= dss.size()) {
      size_t objectLength = platform::LoadBE16(&dss[p]);
      if (objectLength < kObjectHeader || (objectLength & 0x8000) != 0 ||
          p + objectLength > dss.size())
        break;
      const uint16_t cp = platform::LoadBE16(&dss[p + 2]);
      if (object == 0 || cp == object) {
        const uint64_t claimed = objectLength - kObjectHeader + excess;
        rewritten.push_back(static_cast<uint8_t>(0x80 | ((kObjectHeader + width) >> 8)));
        rewritten.push_back(static_cast<uint8_t>(kObjectHeader + width));
        rewritten.push_back(dss[p + 2]);
        rewritten.push_back(dss[p + 3]);
        for (int i = width - 1; i >= 0; --i)
          rewritten.push_back(static_cast<uint8_t>(i < 8 ? claimed >> (8 * i) : 0));
        rewritten.insert(rewritten.end(), dss.begin() + static_cast<long>(p + kObjectHeader),
                         dss.begin() + static_cast<long>(p + objectLength));
        ++here;
      } else {
        rewritten.insert(rewritten.end(), dss.begin() + static_cast<long>(p),
                         dss.begin() + static_cast<long>(p + objectLength));
      }
      p += objectLength;
    }
    rewritten.insert(rewritten.end(), dss.begin() + static_cast<long>(p), dss.end());
    // A DSS with no match, or one that would outgrow a 15-bit length, is copied unchanged and adds
    // nothing to extended.
    if (here == 0 || rewritten.size() > 0x7FFF) {
      out.insert(out.end(), dss.begin(), dss.end());
    } else {
      // Writing the whole 2 bytes also clears the continuation bit of the original header.
      PutBE16(rewritten, 0, static_cast<uint16_t>(rewritten.size()));
      out.insert(out.end(), rewritten.begin(), rewritten.end());
      extended += here;
    }
    done = at + length;
  });
  out.insert(out.end(), message.begin() + static_cast<long>(done), message.end());
  return out;
}

// Object positions are read from message and written into the copy, so lengths and layout stay the
// same and only matching code points change.
std::vector<uint8_t> RenameObjects(const std::vector<uint8_t>& message, uint16_t object,
                                   uint16_t to, int& renamed) {
  renamed = 0;
  std::vector<uint8_t> out = message;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t) {
    for (size_t p = at + kDssHeader; p + kObjectHeader <= at + length;) {
      const size_t objectLength = platform::LoadBE16(&message[p]);
      if (objectLength < kObjectHeader || (objectLength & 0x8000) != 0 ||
          p + objectLength > at + length)
        break;
      if (platform::LoadBE16(&message[p + 2]) == object) {
        PutBE16(out, p + 2, to);
        ++renamed;
      }
      p += objectLength;
    }
  });
  return out;
}

// Each matching top-level object is replaced by an 8-byte object: header 0x8008, its code point,
// then four zero bytes. Every parsed DSS is rebuilt and its 2-byte length rewritten, even one with
// no match.
std::vector<uint8_t> EmptyObjects(const std::vector<uint8_t>& message, uint16_t object,
                                  int& emptied) {
  emptied = 0;
  std::vector<uint8_t> out;
  size_t done = 0;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t) {
    std::vector<uint8_t> rewritten(message.begin() + static_cast<long>(at),
                                   message.begin() + static_cast<long>(at + kDssHeader));
    size_t p = at + kDssHeader;
    while (p + kObjectHeader <= at + length) {
      const size_t objectLength = platform::LoadBE16(&message[p]);
      if (objectLength < kObjectHeader || (objectLength & 0x8000) != 0 ||
          p + objectLength > at + length)
        break;
      if (platform::LoadBE16(&message[p + 2]) == object) {
        // An extended length of four bytes that says no data follows.
        const uint8_t empty[] = {0x80, 0x08, message[p + 2], message[p + 3], 0, 0, 0, 0};
        rewritten.insert(rewritten.end(), std::begin(empty), std::end(empty));
        ++emptied;
      } else {
        rewritten.insert(rewritten.end(), message.begin() + static_cast<long>(p),
                         message.begin() + static_cast<long>(p + objectLength));
      }
      p += objectLength;
    }
    rewritten.insert(rewritten.end(), message.begin() + static_cast<long>(p),
                     message.begin() + static_cast<long>(at + length));
    PutBE16(rewritten, 0, static_cast<uint16_t>(rewritten.size()));
    out.insert(out.end(), rewritten.begin(), rewritten.end());
    done = at + length;
  });
  out.insert(out.end(), message.begin() + static_cast<long>(done), message.end());
  return out;
}

// For each kSqlcard object with at least 5 data bytes whose first data byte equals kPresent, the 4
// given bytes are copied as-is right after that byte. Any other sqlcode size returns an unchanged
// copy with set at 0.
std::vector<uint8_t> SetSqlcodes(const std::vector<uint8_t>& message,
                                 const std::vector<uint8_t>& sqlcode, int& set) {
  constexpr uint16_t kSqlcard = 0x2408;
  constexpr uint8_t kPresent = 0x00;
  set = 0;
  std::vector<uint8_t> out = message;
  // With any size other than 4 the copy goes back unchanged and set stays 0.
  if (sqlcode.size() != 4) return out;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t) {
    for (size_t p = at + kDssHeader; p + kObjectHeader <= at + length;) {
      const size_t objectLength = platform::LoadBE16(&message[p]);
      if (objectLength < kObjectHeader || (objectLength & 0x8000) != 0 ||
          p + objectLength > at + length)
        break;
      if (platform::LoadBE16(&message[p + 2]) == kSqlcard && objectLength >= kObjectHeader + 5 &&
          message[p + kObjectHeader] == kPresent) {
        std::copy(sqlcode.begin(), sqlcode.end(), out.begin() + static_cast<long>(p + 5));
        ++set;
      }
      p += objectLength;
    }
  });
  return out;
}

namespace {

// Where the units of a transfer fetch reply end: its status and count, each
// record (count of lengths, lengths, bytes), its last flag; none when the
// reply is no whole fetch reply of records.
std::vector<size_t> TransferUnitEnds(const std::vector<uint8_t>& reply) {
  if (reply.size() < 4 || reply[0] != 0) return {};
  const size_t count = platform::LoadBE16(&reply[1]);
  std::vector<size_t> ends{3};
  size_t p = 3;
  for (size_t r = 0; r < count; ++r) {
    if (p >= reply.size()) return {};
    p += 1 + 2 * size_t{reply[p]};
    if (p + 2 > reply.size()) return {};
    p += 2 + platform::LoadBE16(&reply[p]);
    if (p > reply.size()) return {};
    ends.push_back(p);
  }
  if (p + 1 != reply.size()) return {};
  ends.push_back(reply.size());
  return ends;
}

// Where the units of a reply end (the last at the reply's end).
std::vector<size_t> UnitEnds(const std::vector<uint8_t>& reply, Program program) {
  std::vector<size_t> ends;
  if (program == Program::kTransfer) {
    ends = TransferUnitEnds(reply);
  } else {
    ForEachDss(reply, [&](size_t at, size_t length, uint16_t) { ends.push_back(at + length); });
  }
  if (ends.empty() || ends.back() != reply.size()) ends.push_back(reply.size());
  return ends;
}

}  // namespace

// Returns record sizes in order, summing to the reply size. kUnits keeps each unit, and kFirstUnit
// keeps the first unit with the rest as one record. With 10 bytes and size 4, kFromStart gives 4,
// 4, 2 and kFromEnd gives 2, 4, 4.
std::vector<size_t> FrameRecords(const std::vector<uint8_t>& reply, Program program,
                                 const Framing& framing) {
  std::vector<size_t> ends;  // where each record ends
  const size_t total = reply.size();
  switch (framing.kind) {
    case Framing::Kind::kUnits:
      ends = UnitEnds(reply, program);
      break;
    case Framing::Kind::kFirstUnit:
      ends = UnitEnds(reply, program);
      // Keeps only the first unit's end and the reply's end.
      if (ends.size() > 2) ends.erase(ends.begin() + 1, ends.end() - 1);
      break;
    case Framing::Kind::kFromStart:
      for (size_t at = framing.size; at < total; at += framing.size) ends.push_back(at);
      ends.push_back(total);
      break;
    case Framing::Kind::kFromEnd:
      for (size_t left = total % framing.size; left < total; left += framing.size)
        if (left != 0) ends.push_back(left);
      ends.push_back(total);
      break;
  }
  std::vector<size_t> sizes;
  size_t from = 0;
  for (size_t end : ends) {
    // A unit larger than a record goes on in the next.
    while (end - from > kLargestRecord) {
      sizes.push_back(kLargestRecord);
      from += kLargestRecord;
    }
    // Zero-length records are dropped, except that an empty reply yields one record of size 0.
    if (end > from || total == 0) sizes.push_back(end - from);
    from = end;
  }
  return sizes;
}

}  // namespace qx::hostile

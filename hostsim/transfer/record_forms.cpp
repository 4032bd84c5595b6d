// Field descriptions and records of the transfer function in host form.
#include "hostsim/transfer/record_forms.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "hostsim/reply_objects.h"
#include "platform/c_number.h"
#include "platform/text_case.h"

namespace qx::hostsim::transfer {
namespace {

using qx::platform::AsciiUpper;

// Pairs a keyword with its enum value stored as an int, so one Lookup template serves both the
// date table and the time table.
struct Named {
  const char* name;
  int value;
};
// DATFMT keywords, matched exactly against the upper-cased clause value; JUL and JULIAN both give
// the Julian format.
constexpr Named kDateFormats[] = {
    {"ISO", static_cast<int>(DateFormat::kIso)},    {"USA", static_cast<int>(DateFormat::kUsa)},
    {"EUR", static_cast<int>(DateFormat::kEur)},    {"JIS", static_cast<int>(DateFormat::kJis)},
    {"MDY", static_cast<int>(DateFormat::kMdy)},    {"DMY", static_cast<int>(DateFormat::kDmy)},
    {"YMD", static_cast<int>(DateFormat::kYmd)},    {"JUL", static_cast<int>(DateFormat::kJul)},
    {"JULIAN", static_cast<int>(DateFormat::kJul)},
};
constexpr Named kTimeFormats[] = {
    {"ISO", static_cast<int>(TimeFormat::kIso)}, {"USA", static_cast<int>(TimeFormat::kUsa)},
    {"EUR", static_cast<int>(TimeFormat::kEur)}, {"JIS", static_cast<int>(TimeFormat::kJis)},
    {"HMS", static_cast<int>(TimeFormat::kHms)},
};

// Linear scan of a fixed table. An unknown keyword gives nullopt, and ParseOptions then leaves the
// format already chosen in place instead of failing.
template <size_t N>
std::optional<int> Lookup(const Named (&table)[N], const std::string& name) {
  for (const Named& n : table)
    if (name == n.name) return n.value;
  return std::nullopt;
}

// A separator value: a quoted character, NUL (none) or a default keyword.
std::optional<char> Separator(const std::string& value, bool& keep) {
  // keep starts false so it turns true only for DFT, DDS or JOB, which tell the caller to leave
  // the current separator alone. Any other value that is not a quoted character from ". / , - :
  // blank" gives nullopt.
  keep = false;
  if (value.size() == 3 && value[0] == '\'' && value[2] == '\'') {
    if (std::strchr("./,-: ", value[1]) == nullptr) return std::nullopt;
    return value[1];
  }
  // NUL asks for no separator, stored as '\0'. Sep and DateLength both read '\0' as "no
  // separator".
  if (value == "NUL") return '\0';
  if (value == "DFT" || value == "DDS" || value == "JOB") {
    keep = true;
    return '\0';
  }
  return std::nullopt;
}

// Gives an empty string for no separator, so the format concatenations drop it, e.g. MDY with none
// gives "MMDDYY".
std::string Sep(char c) { return c == '\0' ? std::string() : std::string(1, c); }

// Day number within the year. Example: 2024-03-01 gives kBefore[2] = 59, plus day 1, plus 1 for a
// leap year past February, so 61. A month outside 1..12 returns the day unchanged.
int DayOfYear(int y, int m, int d) {
  static constexpr int kBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  if (m < 1 || m > 12) return d;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return kBefore[m - 1] + d + (leap && m > 2 ? 1 : 0);
}

// High byte first: the wire carries binary values big-endian, so 0x1234 goes out as 12 34.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Every byte of the value: a NUL is one of a character value's bytes.
std::string ColumnText(sqlite3_stmt* stmt, int i) {
  // A NULL column gives an empty string. The length comes from sqlite3_column_bytes rather than
  // the terminator, so embedded NULs survive.
  const unsigned char* t = sqlite3_column_text(stmt, i);
  if (t == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(t),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
}

std::string DecimalText(sqlite3_stmt* stmt, int i) {
  // Floating values become text with 15 significant digits. Integers and text decimals are read as
  // their stored text, so long decimals kept as text lose no digits.
  if (sqlite3_column_type(stmt, i) == SQLITE_FLOAT) {
    return qx::platform::CGeneralText(sqlite3_column_double(stmt, i), 15);
  }
  return ColumnText(stmt, i);
}

// A binary field's integer: the value times ten to its implied scale.
int64_t BinaryValue(sqlite3_stmt* stmt, int i, int scale) {
  // With no implied scale the integer is read directly. Otherwise, e.g. 12.34 at scale 2, gives
  // llround(1234.0) = 1234; the rounding absorbs the binary error of the double.
  if (scale <= 0) return sqlite3_column_int64(stmt, i);
  return std::llround(sqlite3_column_double(stmt, i) * std::pow(10.0, scale));
}

int TimeLength(const DateTimeOptions& options) {
  // Only HMS with no separator is shorter (HHMMSS, 6 bytes). Every other time form, including USA
  // "HH:MM AM", takes 8.
  if (options.time == TimeFormat::kHms) return options.time_separator == '\0' ? 6 : 8;
  return 8;
}

}  // namespace

// Reads KEY(VALUE) clauses separated by blanks until the text ends, which gives true. A missing
// key, missing parentheses, unknown key or bad separator gives false, but `out` keeps whatever
// earlier clauses already set.
bool ParseOptions(std::string_view clauses, DateTimeOptions& out) {
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < clauses.size() && qx::platform::IsAsciiSpace(clauses[i])) ++i;
  };
  for (;;) {
    skipBlanks();
    if (i == clauses.size()) return true;
    size_t start = i;
    while (i < clauses.size() && qx::platform::IsAsciiLetter(clauses[i])) ++i;
    std::string key = AsciiUpper(clauses.substr(start, i - start));
    skipBlanks();
    if (key.empty() || i == clauses.size() || clauses[i] != '(') return false;
    // The value is the text up to the first ')' found from two characters past '(', upper-cased
    // before matching.
    size_t close = clauses.find(')', i + 2);  // a quoted ')' is not a separator we know
    if (close == std::string_view::npos) return false;
    std::string value = AsciiUpper(clauses.substr(i + 1, close - i - 1));
    i = close + 1;
    bool keep = false;
    if (key == "DATFMT") {
      // An unknown format keyword is ignored rather than refused, unlike an unknown separator.
      if (auto f = Lookup(kDateFormats, value)) out.date = static_cast<DateFormat>(*f);
    } else if (key == "TIMFMT") {
      if (auto f = Lookup(kTimeFormats, value)) out.time = static_cast<TimeFormat>(*f);
    } else if (key == "DATSEP") {
      std::optional<char> s = Separator(value, keep);
      if (!s) return false;
      // A default keyword leaves the separator as it was.
      if (!keep) out.date_separator = *s;
    } else if (key == "TIMSEP") {
      std::optional<char> s = Separator(value, keep);
      if (!s) return false;
      if (!keep) out.time_separator = *s;
    } else {
      return false;
    }
  }
}

// Examples: MDY with '/' gives 6 + 2 = 8 ("MM/DD/YY"); JUL with no separator gives 5 ("YYDDD").
// ISO, USA, EUR and JIS always take 10 with their own fixed separators.
int DateLength(const DateTimeOptions& options) {
  int sep = options.date_separator == '\0' ? 0 : 1;
  switch (options.date) {
    case DateFormat::kMdy:
    case DateFormat::kDmy:
    case DateFormat::kYmd:
      return 6 + 2 * sep;
    case DateFormat::kJul:
      return 5 + sep;
    default:
      return 10;
  }
}

std::string FormatDate(std::string_view iso, const DateTimeOptions& o) {
  // Reads year, month and day by position from "YYYY-MM-DD"; text shorter than 10 comes back
  // unchanged. Only MDY, DMY, YMD and JUL use the chosen separator.
  if (iso.size() < 10) return std::string(iso);
  std::string y(iso.substr(0, 4)), m(iso.substr(5, 2)), d(iso.substr(8, 2)), yy = y.substr(2);
  std::string s = Sep(o.date_separator);
  switch (o.date) {
    case DateFormat::kIso:
    case DateFormat::kJis:
      return y + "-" + m + "-" + d;
    case DateFormat::kUsa:
      return m + "/" + d + "/" + y;
    case DateFormat::kEur:
      return d + "." + m + "." + y;
    case DateFormat::kMdy:
      return m + s + d + s + yy;
    case DateFormat::kDmy:
      return d + s + m + s + yy;
    case DateFormat::kYmd:
      return yy + s + m + s + d;
    case DateFormat::kJul: {
      char day[8];
      // Pads the day number to three digits. Example: 2024-03-01 in JUL with '/' gives "24/061".
      std::snprintf(day, sizeof day, "%03d",
                    DayOfYear(std::atoi(y.c_str()), std::atoi(m.c_str()), std::atoi(d.c_str())));
      return yy + s + day;
    }
  }
  return std::string(iso);
}

std::string FormatTime(std::string_view iso, const DateTimeOptions& o) {
  // Hour, minute and second are taken by position, so the separator character in the input does
  // not matter. USA drops the seconds: 13.05.00 gives "01:05 PM" and 00.30.00 gives "12:30 AM".
  if (iso.size() < 8) return std::string(iso);
  std::string h(iso.substr(0, 2)), m(iso.substr(3, 2)), sec(iso.substr(6, 2));
  switch (o.time) {
    case TimeFormat::kIso:
    case TimeFormat::kEur:
      return h + "." + m + "." + sec;
    case TimeFormat::kJis:
      return h + ":" + m + ":" + sec;
    case TimeFormat::kUsa: {
      int hour = std::atoi(h.c_str());
      char buf[16];
      std::snprintf(buf, sizeof buf, "%02d:%s %s", hour % 12 == 0 ? 12 : hour % 12, m.c_str(),
                    hour < 12 ? "AM" : "PM");
      return buf;
    }
    case TimeFormat::kHms: {
      std::string s = Sep(o.time_separator);
      return h + s + m + s + sec;
    }
  }
  return std::string(iso);
}

std::optional<TransferField> FieldFor(const HostColumn& c, const DateTimeOptions& options) {
  // Works on a completed copy so that precision, length and scale are filled in before the size is
  // worked out, and the caller's column stays untouched.
  HostColumn column = c;
  CompleteColumn(column);
  TransferField f;
  f.column = column;
  switch (column.type) {
    case HostType::kSmallint:
      f.type = wire::kTypeBinary;
      f.size = 2;
      break;
    case HostType::kInteger:
      f.type = wire::kTypeBinary;
      f.size = 4;
      break;
    case HostType::kDecimal:
      f.type = wire::kTypePacked;
      // Packed decimal holds two digits per byte plus a sign nibble: precision 7 gives 7/2 + 1 = 4
      // bytes.
      f.size = column.precision / 2 + 1;
      break;
    case HostType::kNumeric:
      f.type = wire::kTypeZoned;
      f.size = column.precision;
      break;
    case HostType::kChar:
      f.type = wire::kTypeCharacter;
      f.size = column.length;
      break;
    case HostType::kVarchar:
      f.type = wire::kTypeCharacter;
      // The two extra bytes hold the varying field's big-endian length prefix.
      f.size = column.length + 2;
      break;
    case HostType::kDate:
      f.type = wire::kTypeDate;
      f.size = DateLength(options);
      break;
    case HostType::kTime:
      f.type = wire::kTypeTime;
      f.size = TimeLength(options);
      break;
    case HostType::kTimestamp:
      f.type = wire::kTypeTimestamp;
      f.size = 26;
      break;
    default:
      // FLOAT and REAL (and anything else) have no transfer form.
      return std::nullopt;
  }
  // Refuses sizes outside 1..kMaxRecord so that no single field can exceed the wire's record
  // limit.
  if (f.size <= 0 || f.size > static_cast<int>(wire::kMaxRecord)) return std::nullopt;
  return f;
}

wire::Description Describe(const TransferField& f, const EbcdicCodec& codec,
                           bool packedLengthInDigits) {
  wire::Description d{};
  d[wire::kDescType] = f.type;
  // Types with a byte length and scale get each as one signed byte. For example DECIMAL(7,2) gives
  // length 4 in a query's description and 7 in an upload's. Other types get a 16-bit big-endian
  // length without the varying prefix.
  if (wire::HasByteLengthAndScale(f.type)) {
    int length = f.size;
    if (f.type == wire::kTypePacked && packedLengthInDigits) length = f.column.precision;
    d[1] = static_cast<uint8_t>(static_cast<int8_t>(length));
    d[2] = static_cast<uint8_t>(static_cast<int8_t>(f.column.scale));
  } else {
    bool varying = f.column.type == HostType::kVarchar;
    auto length = static_cast<uint16_t>(varying ? f.size - 2 : f.size);
    d[1] = static_cast<uint8_t>(length >> 8);  // big-endian on the wire
    d[2] = static_cast<uint8_t>(length);
  }
  // The column name is encoded to EBCDIC at the description's fixed name width.
  std::vector<uint8_t> name = codec.EncodeFixed(f.column.name, wire::kDescNameWidth);
  std::memcpy(&d[wire::kDescName], name.data(), wire::kDescNameWidth);
  uint8_t flags = 0;
  if (f.column.type == HostType::kVarchar) flags |= wire::kFlagVarying;
  if (f.column.nullable) flags |= wire::kFlagNullable;
  // The same flags go into both flag positions of the description.
  d[wire::kDescFlagsReceived] = flags;
  d[wire::kDescFlags] = flags;
  return d;
}

// Column i of the statement feeds fields[i], so the select list must follow the fields' order. A
// NULL still fills its field: binary 0, decimal zero, or blank text. The null map then marks it.
std::vector<uint8_t> EncodeRecord(sqlite3_stmt* stmt, const std::vector<TransferField>& fields,
                                  const EbcdicCodec& codec, const DateTimeOptions& options,
                                  bool* fits) {
  auto beyond = [fits] {
    if (fits != nullptr) *fits = false;
  };
  std::vector<uint8_t> out;
  std::vector<uint8_t> nullMap;
  for (size_t i = 0; i < fields.size(); ++i) {
    const TransferField& f = fields[i];
    const HostColumn& c = f.column;
    int col = static_cast<int>(i);
    bool isNull = sqlite3_column_type(stmt, col) == SQLITE_NULL;
    nullMap.push_back(isNull ? wire::kNullMapNull : wire::kNullMapValue);
    switch (c.type) {
      case HostType::kSmallint: {
        const int64_t v = isNull ? 0 : BinaryValue(stmt, col, c.scale);
        // A value outside the 16-bit range turns *fits false before it is written.
        if (v < INT16_MIN || v > INT16_MAX) beyond();
        PutU16(out, static_cast<uint16_t>(v));
        break;
      }
      case HostType::kInteger: {
        const int64_t wide = isNull ? 0 : BinaryValue(stmt, col, c.scale);
        if (wide < INT32_MIN || wide > INT32_MAX) beyond();
        // Two's complement through uint32, high half first: -1 goes out as FF FF FF FF.
        auto v = static_cast<uint32_t>(wide);
        PutU16(out, static_cast<uint16_t>(v >> 16));
        PutU16(out, static_cast<uint16_t>(v));
        break;
      }
      case HostType::kDecimal:
      case HostType::kNumeric: {
        std::vector<uint8_t> bytes;
        bool packed = c.type == HostType::kDecimal;
        std::string text = isNull ? "0" : DecimalText(stmt, col);
        bool ok = packed ? EncodePacked(text, c.precision, c.scale, bytes)
                         : EncodeZoned(text, c.precision, c.scale, bytes);
        // If encoding fails, the field is written as an encoded zero of the same precision and
        // scale.
        if (!ok) {
          // A value the field cannot hold goes out as zero, never as bad bytes.
          beyond();
          bytes.clear();
          if (packed)
            EncodePacked("0", c.precision, c.scale, bytes);
          else
            EncodeZoned("0", c.precision, c.scale, bytes);
        }
        // Pads with zero bytes or cuts the encoded bytes so the field takes exactly f.size bytes.
        bytes.resize(static_cast<size_t>(f.size), 0);
        out.insert(out.end(), bytes.begin(), bytes.end());
        break;
      }
      // Example, for a field of size 12 (10 characters): "ABC" goes out as 00 03, three encoded
      // bytes, then seven EBCDIC blanks. Longer text is cut to 10 bytes and the prefix says 10.
      case HostType::kVarchar: {
        std::vector<uint8_t> bytes = codec.Encode(isNull ? "" : ColumnText(stmt, col));
        size_t max = static_cast<size_t>(f.size - 2);
        if (bytes.size() > max) bytes.resize(max);
        PutU16(out, static_cast<uint16_t>(bytes.size()));
        out.insert(out.end(), bytes.begin(), bytes.end());
        out.insert(out.end(), max - bytes.size(), kEbcdicBlank);
        break;
      }
      // CHAR, DATE, TIME and TIMESTAMP are turned into their host display text, then encoded at
      // the field's fixed width.
      default: {
        std::string text = isNull ? "" : ColumnText(stmt, col);
        if (!isNull && c.type == HostType::kDate) text = FormatDate(HostDate(text), options);
        if (!isNull && c.type == HostType::kTime) text = FormatTime(HostTime(text), options);
        if (!isNull && c.type == HostType::kTimestamp) text = HostTimestamp(text);
        std::vector<uint8_t> bytes = codec.EncodeFixed(text, static_cast<size_t>(f.size));
        out.insert(out.end(), bytes.begin(), bytes.end());
        break;
      }
    }
  }
  // The null map follows all the fields: one byte per field, in field order. ReplaceUpload::Add
  // expects the same layout.
  out.insert(out.end(), nullMap.begin(), nullMap.end());
  return out;
}

// Each byte's low nibble is a digit. A point goes before the last `scale` digits, and the last
// byte's zone gives the sign. Example: 5 digits at scale 2, bytes F1 F2 F3 F4 D5, give "-123.45".
bool DecodeZoned(const uint8_t* data, int digits, int scale, std::string& out) {
  if (digits <= 0 || scale < 0 || scale > digits) return false;
  std::string value;
  for (int i = 0; i < digits; ++i) {
    int digit = data[i] & 0x0F;
    if (digit > 9) return false;
    if (i == digits - scale && scale > 0) value += '.';
    value += static_cast<char>('0' + digit);
  }
  // When every digit is a fraction the text starts with the point, so a leading zero is added:
  // ".45" becomes "0.45".
  if (scale == digits) value = "0" + value;
  uint8_t zone = data[digits - 1] >> 4;
  out = (zone == 0xD || zone == 0xB || zone == 0x7 ? "-" : "") + value;
  return true;
}

}  // namespace qx::hostsim::transfer

// Reply objects in the layout the client reads: SQLCARD, SQLDARD, the query descriptors.
#include "hostsim/reply_objects.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "hostsim/ddm_codes.h"
#include "platform/c_number.h"

namespace qx::hostsim {
namespace {

// Byte widths given to EncodeFixed for the SQLSTATE, the error procedure name and the database
// name, so each of these SQLCA fields keeps the same size whatever text the error carries.
constexpr size_t kSqlstateSize = 5;
constexpr size_t kSqlerrprocSize = 8;
constexpr size_t kRdbNameSize = 18;
constexpr size_t kWarningCount = 11;
// The message area is cut to 70 bytes after the tokens are joined, so a long token list loses its
// tail.
constexpr size_t kMaxMessage = 70;
constexpr char kErrorProcedure[] = "QSQHSIM ";
constexpr uint8_t kTokenSeparator = 0xFF;

// The SQLCA fields after the indicator byte (shared by SQLCARD and SQLDARD).
void WriteSqlcaBody(DdmWriter& w, const SqlcaContext& ctx, const HostSqlError& error,
                    int rowCount) {
  // 0x00 marks the SQLCA group as present; WriteNullSqlcard writes 0xFF in this place instead.
  w.U8(0x00);
  // A negative SQLCODE keeps its two's-complement bits: -952 goes out as 0xFFFFFC48.
  w.U32(static_cast<uint32_t>(error.sqlcode));
  w.Bytes(ctx.codec->EncodeFixed(error.sqlstate, kSqlstateSize));
  w.Bytes(ctx.codec->EncodeFixed(kErrorProcedure, kSqlerrprocSize));
  w.U8(0x00);  // the extension group follows
  w.Bytes(ctx.codec->EncodeFixed(ctx.rdb_name, kRdbNameSize));
  // Six 4-byte counters, of which only the third (index 2) carries rowCount: a count of 3 goes out
  // as 0,0,3,0,0,0.
  for (int i = 0; i < 6; ++i) w.U32(i == 2 ? static_cast<uint32_t>(rowCount) : 0);
  for (size_t i = 0; i < kWarningCount; ++i) w.U8(kEbcdicBlank);
  // The tokens go out separated by X'FF', as the host writes them.
  std::vector<uint8_t> message;
  // Tokens "A" and "BC" become the bytes of A, then X'FF', then the bytes of BC, with no separator
  // before the first or after the last.
  for (size_t i = 0; i < error.tokens.size(); ++i) {
    if (i > 0) message.push_back(kTokenSeparator);
    std::vector<uint8_t> token = ctx.codec->Encode(error.tokens[i]);
    message.insert(message.end(), token.begin(), token.end());
  }
  // The cut follows the join, so the 70-byte limit counts the separators too, and the length
  // written next always matches the bytes sent.
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
  w.U16(static_cast<uint16_t>(message.size()));
  w.Bytes(message);
  w.U16(0);
}

// Text longer than 255 encoded bytes is cut to 255 before its 2-byte length is written.
void WriteVarText(DdmWriter& w, const EbcdicCodec& codec, const std::string& text) {
  std::vector<uint8_t> bytes = codec.Encode(text);
  if (bytes.size() > 255) bytes.resize(255);
  w.U16(static_cast<uint16_t>(bytes.size()));
  w.Bytes(bytes);
}

// Integers report their decimal digits, FLOAT and REAL the mantissa bits of a double and a float,
// DECIMAL and NUMERIC their declared precision; every other type reports 0.
uint16_t PrecisionOf(const HostColumn& c) {
  switch (c.type) {
    case HostType::kSmallint:
      return 5;
    case HostType::kInteger:
      return 10;
    case HostType::kFloat:
      return 53;
    case HostType::kReal:
      return 24;
    case HostType::kDecimal:
    case HostType::kNumeric:
      return static_cast<uint16_t>(c.precision);
    default:
      return 0;
  }
}

// Dates, times and timestamps count as text because EncodeValue sends them as fixed-length
// character strings; this decides which SQLDARD columns carry the codec's CCSID.
bool IsText(HostType type) {
  return type == HostType::kChar || type == HostType::kVarchar || type == HostType::kDate ||
         type == HostType::kTime || type == HostType::kTimestamp;
}

// Every byte of the value: a NUL is one of a character value's bytes.
std::string ColumnText(sqlite3_stmt* stmt, int i) {
  // The length comes from sqlite3_column_bytes after the text call, so embedded NULs are kept; a
  // NULL value gives an empty string.
  const unsigned char* t = sqlite3_column_text(stmt, i);
  if (t == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(t),
                     static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
}

// A value as decimal text for packed and zoned forms.
std::string DecimalText(sqlite3_stmt* stmt, int i) {
  // A REAL value is formatted by CGeneralText with 15 as its precision; integers and text use
  // SQLite's text form of the value.
  if (sqlite3_column_type(stmt, i) == SQLITE_FLOAT) {
    return qx::platform::CGeneralText(sqlite3_column_double(stmt, i), 15);
  }
  return ColumnText(stmt, i);
}

void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  PutU16(out, static_cast<uint16_t>(v >> 16));
  PutU16(out, static_cast<uint16_t>(v));
}

// False for a number beyond the column's type.
bool EncodeValue(sqlite3_stmt* stmt, int i, const HostColumn& c, const EbcdicCodec& codec,
                 bool isNull, std::vector<uint8_t>& out) {
  // The value's bytes are written even when fits turns false, so the row keeps the layout the
  // descriptor promised.
  bool fits = true;
  switch (c.type) {
    case HostType::kSmallint: {
      const sqlite3_int64 v = isNull ? 0 : sqlite3_column_int64(stmt, i);
      // The range is checked before narrowing: 40000 fails for SMALLINT yet still goes out as its
      // low 16 bits, 0x9C40.
      fits = v >= INT16_MIN && v <= INT16_MAX;
      PutU16(out, static_cast<uint16_t>(v));
      break;
    }
    case HostType::kInteger: {
      const sqlite3_int64 v = isNull ? 0 : sqlite3_column_int64(stmt, i);
      fits = v >= INT32_MIN && v <= INT32_MAX;
      PutU32(out, static_cast<uint32_t>(v));
      break;
    }
    case HostType::kFloat: {
      double d = isNull ? 0.0 : sqlite3_column_double(stmt, i);
      uint64_t bits;
      // The double's bit pattern is sent high word first; REAL below first narrows the value to a
      // float.
      std::memcpy(&bits, &d, sizeof bits);
      PutU32(out, static_cast<uint32_t>(bits >> 32));
      PutU32(out, static_cast<uint32_t>(bits));
      break;
    }
    case HostType::kReal: {
      float f = isNull ? 0.0f : static_cast<float>(sqlite3_column_double(stmt, i));
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      PutU32(out, bits);
      break;
    }
    case HostType::kDecimal:
    case HostType::kNumeric: {
      // isNull only reaches here for a non-nullable column (EncodeRow skips nullable NULLs), so
      // such a NULL is encoded as zero.
      std::string text = isNull ? "0" : DecimalText(stmt, i);
      std::vector<uint8_t> bytes;
      bool ok = c.type == HostType::kDecimal ? EncodePacked(text, c.precision, c.scale, bytes)
                                             : EncodeZoned(text, c.precision, c.scale, bytes);
      if (!ok) {
        // A value the column cannot hold (never stored by the script
        // runner's typed columns) goes out as zero rather than as bad bytes.
        fits = false;
        bytes.clear();
        if (c.type == HostType::kDecimal)
          EncodePacked("0", c.precision, c.scale, bytes);
        else
          EncodeZoned("0", c.precision, c.scale, bytes);
      }
      out.insert(out.end(), bytes.begin(), bytes.end());
      break;
    }
    case HostType::kChar:
    case HostType::kDate:
    case HostType::kTime:
    case HostType::kTimestamp: {
      std::string text = isNull ? "" : ColumnText(stmt, i);
      // SQLite's date and time texts are recast to host form before being fitted to the column's
      // length.
      if (c.type == HostType::kDate) text = HostDate(text);
      if (c.type == HostType::kTime) text = HostTime(text);
      if (c.type == HostType::kTimestamp) text = HostTimestamp(text);
      std::vector<uint8_t> bytes = codec.EncodeFixed(text, static_cast<size_t>(c.length));
      out.insert(out.end(), bytes.begin(), bytes.end());
      break;
    }
    case HostType::kVarchar: {
      std::vector<uint8_t> bytes = codec.Encode(isNull ? "" : ColumnText(stmt, i));
      // VARCHAR is cut by encoded bytes, not characters: 12 bytes in a VARCHAR(10) go out with
      // length 10.
      if (bytes.size() > static_cast<size_t>(c.length)) bytes.resize(c.length);
      PutU16(out, static_cast<uint16_t>(bytes.size()));
      out.insert(out.end(), bytes.begin(), bytes.end());
      break;
    }
  }
  return fits;
}

}  // namespace

std::string HostDate(const std::string& text) { return text.substr(0, 10); }

std::string HostTime(const std::string& text) {
  std::string t = text;
  // A text of 19 or more characters with '-' at index 4 is a full timestamp, so its time part
  // starts at index 11; "12:30:00.123" becomes "12.30.00".
  if (t.size() >= 19 && t[4] == '-') t = t.substr(11);
  for (char& c : t)
    if (c == ':') c = '.';
  return t.substr(0, 8);
}

std::string HostTimestamp(const std::string& text) {
  std::string t = text;
  // A 19-character text with a blank at index 10 gets '-' there, dots for the colons at 13 and 16,
  // a '.' appended, then six zeros to reach 26 characters; a fraction ".5" is padded to ".500000".
  if (t.size() >= 11 && (t[10] == ' ' || t[10] == 'T')) t[10] = '-';
  for (size_t i = 11; i < t.size() && i < 19; ++i)
    if (t[i] == ':') t[i] = '.';
  if (t.size() == 19) t += ".";
  if (t.size() < 26) t.append(26 - t.size(), '0');
  return t.substr(0, 26);
}

void WriteNullSqlcard(DdmWriter& w) {
  w.BeginObject(ddm::SQLCARD);
  w.U8(0xFF);
  w.End();
}

void WriteSqlcard(DdmWriter& w, const SqlcaContext& ctx, const HostSqlError& error, int rowCount) {
  w.BeginObject(ddm::SQLCARD);
  WriteSqlcaBody(w, ctx, error, rowCount);
  w.End();
}

void WriteSqldard(DdmWriter& w, const SqlcaContext& ctx, const HostSqlError* error,
                  const std::vector<HostColumn>& columns) {
  w.BeginObject(ddm::SQLDARD);
  // With no error the SQLCA is the single null indicator 0xFF; otherwise it is the full body with
  // a row count of 0.
  if (error != nullptr)
    WriteSqlcaBody(w, ctx, *error, 0);
  else
    w.U8(0xFF);
  w.U16(static_cast<uint16_t>(columns.size()));
  for (const HostColumn& c : columns) {
    WireType wire = WireTypeOf(c);
    w.U16(PrecisionOf(c));
    w.U16(static_cast<uint16_t>(c.scale));
    w.U32(wire.sqlda_length);
    w.U16(wire.sql_type);
    // Only text columns carry the codec's CCSID; numbers send 0.
    w.U16(IsText(c.type) ? ctx.codec->ccsid() : 0);
    // The column name goes out as both name and label, each followed by an empty second form.
    WriteVarText(w, *ctx.codec, c.name);  // SQLNAME_m
    w.U16(0);                             // SQLNAME_s
    WriteVarText(w, *ctx.codec, c.name);  // SQLLABEL_m
    w.U16(0);
    w.U16(0);  // SQLCOMMENTS_m
    w.U16(0);
  }
  w.End();
}

void WriteQrydsc(DdmWriter& w, const std::vector<HostColumn>& columns) {
  constexpr size_t kPerTriplet = 84;
  w.BeginObject(ddm::QRYDSC);
  // The first pass runs even with no columns, so the group descriptor is always sent. A triplet
  // holds at most 84 columns because its length byte, 3 + 3*84, reaches 255. For example, 100
  // columns give triplets of 84 and 16 columns with lengths 255 and 51.
  for (size_t first = 0; first < columns.size() || first == 0; first += kPerTriplet) {
    size_t count = std::min(kPerTriplet, columns.size() - first);
    w.U8(static_cast<uint8_t>(3 + 3 * count));
    if (first == 0) {
      w.U8(0x76);  // group descriptor of the data group
      w.U8(0xD0);
    } else {
      w.U8(0x7F);  // continuation of the same group
      w.U8(0x00);
    }
    // Three bytes per column (type, then a 2-byte length), matching the 3 * count in the length
    // byte.
    for (size_t i = first; i < first + count; ++i) {
      WireType wire = WireTypeOf(columns[i]);
      w.U8(wire.fdoca_type);
      w.U16(wire.descriptor_length);
    }
    if (columns.empty()) break;
  }
  // Row layout: an SQLCA group (0x54), then the data group; then the answer
  // set of such rows.
  const uint8_t kRow[] = {0x09, 0x71, 0xE0, 0x54, 0x00, 0x01, 0xD0, 0x00, 0x01};
  const uint8_t kAnswerSet[] = {0x06, 0x71, 0xF0, 0xE0, 0x00, 0x00};
  w.Bytes(kRow, sizeof kRow);
  w.Bytes(kAnswerSet, sizeof kAnswerSet);
  w.End();
}

bool EncodeRow(sqlite3_stmt* stmt, const std::vector<HostColumn>& columns, const EbcdicCodec& codec,
               std::vector<uint8_t>& out) {
  bool fits = true;
  out.push_back(0xFF);  // no SQLCA for this row
  out.push_back(0x00);  // the data group is present
  for (size_t i = 0; i < columns.size(); ++i) {
    const HostColumn& c = columns[i];
    int column = static_cast<int>(i);
    // A nullable column gets an indicator and no value bytes when NULL; a non-nullable column has
    // no indicator, and a NULL there is encoded as zero or blanks.
    bool isNull = sqlite3_column_type(stmt, column) == SQLITE_NULL;
    if (c.nullable) {
      out.push_back(isNull ? 0xFF : 0x00);
      if (isNull) continue;
    }
    // The call comes before && fits so every column is still encoded after an earlier one
    // overflows.
    fits = EncodeValue(stmt, column, c, codec, isNull, out) && fits;
  }
  return fits;
}

}  // namespace qx::hostsim

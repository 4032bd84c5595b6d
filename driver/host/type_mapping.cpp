// The type vocabulary of result columns and the readers of host values.
#include "driver/host/type_mapping.h"

#include "platform/big_endian.h"
#include "shared/numbers.h"
#include "shared/packed_zoned.h"
#include "shared/text.h"

#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace qx::driver {

namespace {

using qx::shared::DecimalStatus;

// One row of the lookup that SqlTypeName searches: an SQL type code and the name it is reported
// by.
struct TypeNameEntry {
  SQLSMALLINT type;
  const char* name;
};

// Searched front to back by SqlTypeName, so a code that has no row here yields an empty name.
constexpr TypeNameEntry kTypeNames[] = {
    {SQL_CHAR, "CHAR"},
    {SQL_NUMERIC, "NUMERIC"},
    {SQL_DECIMAL, "DECIMAL"},
    {SQL_INTEGER, "INTEGER"},
    {SQL_SMALLINT, "SMALLINT"},
    {SQL_FLOAT, "FLOAT"},
    {SQL_REAL, "REAL"},
    {SQL_DOUBLE, "DOUBLE PRECISION"},
    {SQL_DATE, "DATE"},
    {SQL_TIME, "TIME"},
    {SQL_TIMESTAMP, "TIMESTAMP"},
    {SQL_VARCHAR, "VARCHAR"},
    {SQL_LONGVARCHAR, "LONG VARCHAR"},
    {SQL_BINARY, "BINARY"},
    {SQL_VARBINARY, "VARBINARY"},
    {SQL_LONGVARBINARY, "LONG VARBINARY"},
    {SQL_BIGINT, "BIGINT"},
    {SQL_TINYINT, "TINYINT"},
    {SQL_BIT, "BIT"},
};

// Maps the decimal converters' status to the reader status. kUnsupportedType leaves the switch and
// becomes kNotNumeric, as does any value outside the enum, so a caller cannot tell those two
// apart.
ReadStatus FromDecimal(DecimalStatus status) {
  switch (status) {
    case DecimalStatus::kOk:
      return ReadStatus::kRead;
    case DecimalStatus::kOutOfRange:
      return ReadStatus::kOutOfRange;
    case DecimalStatus::kInvalidCharacter:
      return ReadStatus::kInvalidCharacter;
    case DecimalStatus::kUnsupportedType:
      break;
  }
  return ReadStatus::kNotNumeric;
}

// Transfer binary fields are read in the machine's own byte order, and memcpy copies the bytes so
// an unaligned record offset does not matter. The DRDA readers below use the big-endian loaders
// instead.
std::int16_t MachineInt16(const std::uint8_t* value) {
  std::int16_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}
std::int32_t MachineInt32(const std::uint8_t* value) {
  std::int32_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}
// DRDA INTEGER and SMALLINT values arrive big-endian, and the signed loaders keep the sign.
std::int16_t BigEndianInt16(const std::uint8_t* value) {
  return qx::platform::LoadBE16Signed(value);
}
std::int32_t BigEndianInt32(const std::uint8_t* value) {
  return qx::platform::LoadBE32Signed(value);
}
// Reinterprets the four big-endian bytes as the bits of a float. BigEndianDouble does the same
// with eight bytes.
float BigEndianFloat(const std::uint8_t* value) {
  return std::bit_cast<float>(qx::platform::LoadBE32(value));
}
double BigEndianDouble(const std::uint8_t* value) {
  return std::bit_cast<double>(qx::platform::LoadBE64(value));
}

// Builds the divisor for a binary field's implied decimal places by repeated multiplication. Scale
// 2 gives 100.0, and zero or a negative scale gives 1.0 because the loop never runs.
double PowerOfTen(int scale) {
  double divisor = 1.0;
  for (int i = 0; i < scale; ++i) divisor *= 10.0;
  return divisor;
}

// Copies exactly length bytes, so the value needs no terminator, and trims blanks with TrimBlanks
// before the numeric parse.
std::string TrimmedText(const std::uint8_t* value, std::size_t length) {
  std::string text(reinterpret_cast<const char*>(value), length);
  qx::shared::TrimBlanks(text);
  return text;
}

// A double toward zero into the 32-bit range.
ReadStatus TruncateToLong(double value, std::int32_t* result) {
  // NaN and the infinities are rejected first: trunc passes them through unchanged, and NaN would
  // slip past the range test below because its comparisons are false.
  if (!std::isfinite(value)) return ReadStatus::kOutOfRange;
  const double whole = std::trunc(value);
  // The range is tested after truncation, so 2147483647.9 becomes 2147483647 and is accepted,
  // while 2147483648.0 is out of range. On failure *result is left as it was.
  if (whole < static_cast<double>(INT32_MIN) || whole > static_cast<double>(INT32_MAX)) {
    return ReadStatus::kOutOfRange;
  }
  *result = static_cast<std::int32_t>(whole);
  return ReadStatus::kRead;
}

// Range-checks an already parsed 32-bit value against a narrower integer type. For std::int8_t,
// 127 is stored, while 128 gives kOutOfRange and leaves *result untouched.
template <typename Narrow>
ReadStatus Narrowed(std::int32_t value, Narrow* result) {
  if (value < std::numeric_limits<Narrow>::min() || value > std::numeric_limits<Narrow>::max()) {
    return ReadStatus::kOutOfRange;
  }
  *result = static_cast<Narrow>(value);
  return ReadStatus::kRead;
}

// The value of a binary field without scale, when its length has a form.
bool BinaryInteger(const std::uint8_t* value, std::size_t length, std::int32_t* out) {
  // Only the 2- and 4-byte forms are integers. Any other length returns false, and HostValueToReal
  // and HostValueToLong then report kNotNumeric.
  if (length == 2) {
    *out = MachineInt16(value);
    return true;
  }
  if (length == 4) {
    *out = MachineInt32(value);
    return true;
  }
  return false;
}

// Shared body of HostValueToDouble and HostValueToFloat; as_float only switches the zoned and
// packed converters to their float versions. A binary field is scaled by division, so the integer
// 12345 with scale 2 gives 123.45.
ReadStatus HostValueToReal(const std::uint8_t* value, std::size_t length, int scale,
                           std::uint8_t type, double* result, bool as_float) {
  const int count = static_cast<int>(length);
  DecimalStatus status = DecimalStatus::kOk;
  switch (type) {
    case kTransferBinary: {
      std::int32_t integer = 0;
      if (!BinaryInteger(value, length, &integer)) return ReadStatus::kNotNumeric;
      *result = scale == 0 ? static_cast<double>(integer)
                           : static_cast<double>(integer) / PowerOfTen(scale);
      return ReadStatus::kRead;
    }
    // Text always counts as read: strtod takes the leading number, and text without one gives 0.0
    // rather than an error.
    case kTransferChar:
      *result = LeadingDouble(TrimmedText(value, length));
      return ReadStatus::kRead;
    case kTransferZoned:
      *result = as_float ? qx::shared::ZonedToFloat(value, count, scale, &status)
                         : qx::shared::ZonedToDouble(value, count, scale, &status);
      return FromDecimal(status);
    case kTransferPacked:
      *result = as_float ? qx::shared::PackedToFloat(value, count, scale, &status)
                         : qx::shared::PackedToDouble(value, count, scale, &status);
      return FromDecimal(status);
    // Date, time, timestamp and byte types carry no number.
    default:
      return ReadStatus::kNotNumeric;
  }
}

// Treats every base code from kSqldaVarchar to kSqldaLongVarchar inclusive as text, so the numeric
// order of those constants decides which column types are parsed as text.
bool IsDrdaText(std::uint16_t base) { return base >= kSqldaVarchar && base <= kSqldaLongVarchar; }

// Converts the host text to ANSI in place, with source and target in the same buffer, and only
// then trims blanks. An empty value never reaches the converter.
std::string DrdaText(HostTextConverter& text, const std::uint8_t* value, std::size_t length) {
  std::string out(reinterpret_cast<const char*>(value), length);
  if (!out.empty()) text.HostTextToAnsi(out.data(), out.data(), out.size());
  qx::shared::TrimBlanks(out);
  return out;
}

// The integer forms that DECIMAL and NUMERIC columns without scale give.
enum class DrdaIntegerForm { kShort, kLong, kNone };

// Packed decimal holds 2n - 1 digits in n bytes. Up to 2 bytes gives at most 3 digits, which fit a
// short, and up to 5 bytes gives 9 digits, which fit a 32-bit long. A scaled column or a longer
// value has no integer form.
DrdaIntegerForm DecimalIntegerForm(const DRDAColumnDescription& column, std::size_t length) {
  if (column.scale != 0) return DrdaIntegerForm::kNone;
  if (length <= 2) return DrdaIntegerForm::kShort;
  if (length <= 5) return DrdaIntegerForm::kLong;
  return DrdaIntegerForm::kNone;
}
// Zoned decimal holds one digit per byte, so up to 4 bytes fits a short and up to 9 fits a long. A
// scaled column again has no integer form.
DrdaIntegerForm NumericIntegerForm(const DRDAColumnDescription& column, std::size_t length) {
  if (column.scale != 0) return DrdaIntegerForm::kNone;
  if (length <= 4) return DrdaIntegerForm::kShort;
  if (length <= 9) return DrdaIntegerForm::kLong;
  return DrdaIntegerForm::kNone;
}

// packed chooses between the packed and zoned converters, and scale 0 is passed because only
// unscaled columns have an integer form. kNone yields kNotNumeric without reading the value.
ReadStatus DecimalInteger(bool packed, DrdaIntegerForm form, const std::uint8_t* value,
                          std::size_t length, std::int32_t* result) {
  const int count = static_cast<int>(length);
  DecimalStatus status = DecimalStatus::kOk;
  switch (form) {
    case DrdaIntegerForm::kShort:
      *result = packed ? qx::shared::PackedToShort(value, count, 0, &status)
                       : qx::shared::ZonedToShort(value, count, 0, &status);
      return FromDecimal(status);
    case DrdaIntegerForm::kLong:
      *result = packed ? qx::shared::PackedToLong(value, count, 0, &status)
                       : qx::shared::ZonedToLong(value, count, 0, &status);
      return FromDecimal(status);
    case DrdaIntegerForm::kNone:
      break;
  }
  return ReadStatus::kNotNumeric;
}

}  // namespace

// Fills out only when it returns true; an unknown transfer type returns false and leaves out
// unchanged. The binary rule matches DefaultCTypeOfField, so a 2-byte unscaled field is SMALLINT
// with C type SHORT.
bool DescribeTransferType(const TransferField& field, SqlDescription& out) {
  // A negative length is reported as 0 instead of wrapping to a huge unsigned size.
  const SQLULEN length = field.length < 0 ? 0 : static_cast<SQLULEN>(field.length);
  switch (field.type) {
    case kTransferBytes:
      out = {static_cast<SQLSMALLINT>(field.HasLengthPrefix() ? SQL_VARBINARY : SQL_BINARY),
             length, 0};
      return true;
    case kTransferBinary:
      // A scaled binary field, or one that is neither 2 nor 4 bytes long, is reported as DOUBLE
      // with 15 digits, matching the double the readers produce for it.
      if (field.scale != 0) {
        out = {SQL_DOUBLE, 15, 0};
      } else if (field.length == 2) {
        out = {SQL_SMALLINT, 5, 0};
      } else if (field.length == 4) {
        out = {SQL_INTEGER, 10, 0};
      } else {
        out = {SQL_DOUBLE, 15, 0};
      }
      return true;
    case kTransferChar:
      out = {static_cast<SQLSMALLINT>(field.HasLengthPrefix() ? SQL_VARCHAR : SQL_CHAR), length,
             0};
      return true;
    case kTransferZoned:
      // Zoned holds one digit per byte, so a 7-byte zoned field with scale 2 is NUMERIC(7,2).
      out = {SQL_NUMERIC, length, field.scale};
      return true;
    case kTransferPacked:
      // n bytes of packed decimal hold 2n - 1 digits.
      out = {SQL_DECIMAL, PackedDigits(field.length), field.scale};
      return true;
    case kTransferBytes5:
    case kTransferBytes6:
    case kTransferBytes7:
    case kTransferBytes8:
      out = {SQL_BINARY, length, 0};
      return true;
    case kTransferDate:
      // Column sizes are the character lengths of the ISO forms: 10 for a date, 8 for a time, and
      // 26 with 6 fraction digits for a timestamp.
      out = {SQL_DATE, 10, 0};
      return true;
    case kTransferTime:
      out = {SQL_TIME, 8, 0};
      return true;
    case kTransferTimestamp:
      out = {SQL_TIMESTAMP, 26, 6};
      return true;
    case kTransferLongBytes:
      out = {SQL_LONGVARBINARY, length, 0};
      return true;
    default:
      return false;
  }
}

// Maps a DRDA column by its base SQLDA type, and graphic columns are described as binary. Float
// columns need a length of exactly 4 (REAL) or 8 (DOUBLE). Other lengths and unknown types return
// false and leave out unchanged.
bool DescribeSqldaType(const DRDAColumnDescription& column, SqlDescription& out) {
  switch (BaseSqldaType(column.sqlType)) {
    case kSqldaDate:
      out = {SQL_DATE, 10, 0};
      return true;
    case kSqldaTime:
      out = {SQL_TIME, 8, 0};
      return true;
    case kSqldaTimestamp:
      out = {SQL_TIMESTAMP, 26, 6};
      return true;
    case kSqldaVarchar:
      out = {SQL_VARCHAR, column.length, 0};
      return true;
    case kSqldaChar:
      out = {SQL_CHAR, column.length, 0};
      return true;
    case kSqldaLongVarchar:
      out = {SQL_LONGVARCHAR, column.length, 0};
      return true;
    case kSqldaVargraphic:
    case kSqldaGraphic:
      out = {SQL_VARBINARY, column.length, 0};
      return true;
    case kSqldaLongVargraphic:
      out = {SQL_LONGVARBINARY, column.length, 0};
      return true;
    case kSqldaFloat:
      if (column.length == 4) {
        out = {SQL_REAL, 7, 0};
        return true;
      }
      if (column.length == 8) {
        out = {SQL_DOUBLE, 15, 0};
        return true;
      }
      return false;
    case kSqldaDecimal:
      // Precision and scale come from the column description, not from the byte length as on the
      // transfer path.
      out = {SQL_DECIMAL, column.precision, static_cast<SQLSMALLINT>(column.scale)};
      return true;
    case kSqldaNumeric:
      out = {SQL_NUMERIC, column.precision, static_cast<SQLSMALLINT>(column.scale)};
      return true;
    case kSqldaInteger:
      out = {SQL_INTEGER, 10, 0};
      return true;
    case kSqldaSmallint:
      out = {SQL_SMALLINT, 5, 0};
      return true;
    default:
      return false;
  }
}

// Leaves out empty when the type has no row in kTypeNames.
void SqlTypeName(SQLSMALLINT sql_type, std::string& out) {
  for (const TypeNameEntry& entry : kTypeNames) {
    if (entry.type == sql_type) {
      out = entry.name;
      return;
    }
  }
  out.clear();
}

// Gives the C type a column is fetched as by default. Binary fields follow the integer rule of
// DescribeTransferType, while zoned, packed and byte fields come out as character text. Unknown
// types give kNoDefaultCType.
SQLSMALLINT DefaultCTypeOfField(std::uint8_t type, std::int32_t length, std::int32_t scale) {
  switch (type) {
    case kTransferBinary:
      if (scale != 0) return SQL_C_DOUBLE;
      if (length == 2) return SQL_C_SHORT;
      if (length == 4) return SQL_C_LONG;
      return SQL_C_DOUBLE;
    case kTransferBytes:
    case kTransferChar:
    case kTransferZoned:
    case kTransferPacked:
    case kTransferBytes5:
    case kTransferBytes6:
    case kTransferBytes7:
    case kTransferBytes8:
    case kTransferLongBytes:
      return SQL_C_CHAR;
    case kTransferDate:
      return SQL_C_DATE;
    case kTransferTime:
      return SQL_C_TIME;
    case kTransferTimestamp:
      return SQL_C_TIMESTAMP;
    default:
      return kNoDefaultCType;
  }
}

// Precision and scale do not affect the choice. A float column of 4 bytes or less defaults to
// FLOAT and any longer one to DOUBLE, so a 6-byte float gets SQL_C_DOUBLE although
// DescribeSqldaType refuses that length.
SQLSMALLINT DefaultCTypeOfSqlda(std::uint16_t sqlda_type, std::uint32_t length,
                                std::uint16_t /*precision*/, std::uint16_t /*scale*/) {
  switch (BaseSqldaType(sqlda_type)) {
    case kSqldaDate:
      return SQL_C_DATE;
    case kSqldaTime:
      return SQL_C_TIME;
    case kSqldaTimestamp:
      return SQL_C_TIMESTAMP;
    case kSqldaVarchar:
    case kSqldaChar:
    case kSqldaLongVarchar:
    case kSqldaVargraphic:
    case kSqldaGraphic:
    case kSqldaLongVargraphic:
    case kSqldaDecimal:
    case kSqldaNumeric:
      return SQL_C_CHAR;
    case kSqldaFloat:
      return length <= 4 ? SQL_C_FLOAT : SQL_C_DOUBLE;
    case kSqldaInteger:
      return SQL_C_LONG;
    case kSqldaSmallint:
      return SQL_C_SHORT;
    default:
      return kNoDefaultCType;
  }
}

// strtod reads only the leading number and ignores the rest, so "12.5 kg" gives 12.5. Text without
// a number gives 0.0, and no error is reported.
double LeadingDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

ReadStatus LeadingLong(const std::string& text, std::int32_t* result) {
  // errno is cleared first so that an ERANGE left by an earlier call is not taken for this one's.
  errno = 0;
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  // Checks both strtoll's own overflow and the narrower 32-bit range: "3000000000" parses as a
  // long long but is out of range. Text without a number gives 0 and counts as read.
  if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return ReadStatus::kOutOfRange;
  *result = static_cast<std::int32_t>(value);
  return ReadStatus::kRead;
}

ReadStatus HostValueToDouble(const std::uint8_t* value, std::size_t length, int scale,
                             std::uint8_t type, double* result) {
  return HostValueToReal(value, length, scale, type, result, false);
}

// Reads through the float converters, then refuses a finite result beyond the float maximum, such
// as 1e39. NaN and infinities fail isfinite and are passed on as floats. *result is written only
// on kRead.
ReadStatus HostValueToFloat(const std::uint8_t* value, std::size_t length, int scale,
                            std::uint8_t type, float* result) {
  double real = 0;
  const ReadStatus status = HostValueToReal(value, length, scale, type, &real, true);
  if (status != ReadStatus::kRead) return status;
  if (std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max()) {
    return ReadStatus::kOutOfRange;
  }
  *result = static_cast<float>(real);
  return ReadStatus::kRead;
}

namespace {

// The signature shared by the qx::shared zoned and packed integer converters: value bytes, byte
// count, scale and a status out-parameter.
template <typename Int>
using DecimalReader = Int (*)(const std::uint8_t*, int, int, DecimalStatus*);

// The integer of a transfer character, zoned or packed field, in the width the
// caller asks for; binary fields are the callers' own, other types no numbers.
template <typename Int>
ReadStatus TransferInteger(const std::uint8_t* value, std::size_t length, int scale,
                           std::uint8_t type, Int* result, DecimalReader<Int> zoned,
                           DecimalReader<Int> packed) {
  const int count = static_cast<int>(length);
  DecimalStatus status = DecimalStatus::kOk;
  switch (type) {
    // Text is always parsed as a 32-bit integer first and only then narrowed, so "200" read as a
    // tinyint gives kOutOfRange rather than a wrapped value.
    case kTransferChar: {
      std::int32_t wide = 0;
      const ReadStatus read = LeadingLong(TrimmedText(value, length), &wide);
      // For the 32-bit width the parsed value already fits, so no narrowing check is made.
      if constexpr (std::is_same_v<Int, std::int32_t>) {
        if (read == ReadStatus::kRead) *result = wide;
        return read;
      } else {
        return read == ReadStatus::kRead ? Narrowed(wide, result) : read;
      }
    }
    // Zoned and packed values go straight to the width-specific converter with the field's scale,
    // and the converter's status is mapped through FromDecimal.
    case kTransferZoned:
      *result = zoned(value, count, scale, &status);
      return FromDecimal(status);
    case kTransferPacked:
      *result = packed(value, count, scale, &status);
      return FromDecimal(status);
    default:
      return ReadStatus::kNotNumeric;
  }
}

}  // namespace

// Binary fields are handled here rather than in TransferInteger. An unscaled 2- or 4-byte field is
// read in machine byte order, while a scaled one is not numeric even when its value is whole.
ReadStatus HostValueToLong(const std::uint8_t* value, std::size_t length, int scale,
                           std::uint8_t type, std::int32_t* result) {
  if (type == kTransferBinary) {
    if (scale != 0) return ReadStatus::kNotNumeric;
    return BinaryInteger(value, length, result) ? ReadStatus::kRead : ReadStatus::kNotNumeric;
  }
  return TransferInteger<std::int32_t>(value, length, scale, type, result,
                                       &qx::shared::ZonedToLong, &qx::shared::PackedToLong);
}

ReadStatus HostValueToShort(const std::uint8_t* value, std::size_t length, int scale,
                            std::uint8_t type, std::int16_t* result) {
  if (type == kTransferBinary) {
    // Only a 2-byte field without scale gives a short.
    if (scale != 0 || length != 2) return ReadStatus::kNotNumeric;
    *result = MachineInt16(value);
    return ReadStatus::kRead;
  }
  return TransferInteger<std::int16_t>(value, length, scale, type, result,
                                       &qx::shared::ZonedToShort, &qx::shared::PackedToShort);
}

// A binary field never gives a tinyint.
ReadStatus HostValueToTinyint(const std::uint8_t* value, std::size_t length, int scale,
                              std::uint8_t type, std::int8_t* result) {
  // A binary type falls into TransferInteger's default branch and comes back kNotNumeric.
  return TransferInteger<std::int8_t>(value, length, scale, type, result,
                                      &qx::shared::ZonedToTinyint, &qx::shared::PackedToTinyint);
}

namespace {

// A DRDA value read as an integer (the long reader's rules) and handed out as
// a floating value.
template <typename Real>
ReadStatus DrdaIntegerAs(HostTextConverter& text, const DRDAColumnDescription& column,
                         const std::uint8_t* value, std::size_t length, Real* result) {
  // Reads through DrdaValueToLong, so its rules apply: a scaled DECIMAL or NUMERIC, or one too
  // long for the long form, comes back kNotNumeric, and *result is not written.
  std::int32_t integer = 0;
  const ReadStatus read = DrdaValueToLong(text, column, value, length, &integer);
  if (read == ReadStatus::kRead) *result = static_cast<Real>(integer);
  return read;
}

}  // namespace

// Text columns are converted to ANSI and parsed with strtod, and always count as read. Unscaled
// DECIMAL and NUMERIC values short enough for an integer form take the integer path. All other
// DECIMAL and NUMERIC values go through the packed or zoned double converter with the column's
// scale.
ReadStatus DrdaValueToDouble(HostTextConverter& text, const DRDAColumnDescription& column,
                             const std::uint8_t* value, std::size_t length, double* result) {
  const std::uint16_t base = BaseSqldaType(column.sqlType);
  const int count = static_cast<int>(length);
  DecimalStatus status = DecimalStatus::kOk;
  if (IsDrdaText(base)) {
    *result = LeadingDouble(DrdaText(text, value, length));
    return ReadStatus::kRead;
  }
  switch (base) {
    case kSqldaFloat:
      // More than 4 bytes is read as a double and needs at least 8. Exactly 4 bytes is read as a
      // float and rounded by RoundFloatToDecimal. Lengths from 5 to 7, and under 4, are not
      // numeric.
      if (length > 4) {
        if (length < 8) return ReadStatus::kNotNumeric;
        *result = BigEndianDouble(value);
      } else {
        if (length < 4) return ReadStatus::kNotNumeric;
        *result = qx::shared::RoundFloatToDecimal(BigEndianFloat(value));
      }
      return ReadStatus::kRead;
    case kSqldaDecimal:
      if (DecimalIntegerForm(column, length) != DrdaIntegerForm::kNone)
        return DrdaIntegerAs(text, column, value, length, result);
      *result = qx::shared::PackedToDouble(value, count, column.scale, &status);
      return FromDecimal(status);
    case kSqldaNumeric:
      if (NumericIntegerForm(column, length) != DrdaIntegerForm::kNone)
        return DrdaIntegerAs(text, column, value, length, result);
      *result = qx::shared::ZonedToDouble(value, count, column.scale, &status);
      return FromDecimal(status);
    case kSqldaInteger:
    case kSqldaSmallint:
      return DrdaIntegerAs(text, column, value, length, result);
    default:
      return ReadStatus::kNotNumeric;
  }
}

// This is also the integer reader behind the other DRDA readers. DECIMAL is read as packed and
// NUMERIC as zoned, and both give an integer only without scale and within the short or long byte
// limits. INTEGER and SMALLINT read their leading 4 or 2 bytes big-endian and refuse shorter
// values.
ReadStatus DrdaValueToLong(HostTextConverter& text, const DRDAColumnDescription& column,
                           const std::uint8_t* value, std::size_t length, std::int32_t* result) {
  const std::uint16_t base = BaseSqldaType(column.sqlType);
  if (IsDrdaText(base)) return LeadingLong(DrdaText(text, value, length), result);
  switch (base) {
    case kSqldaFloat:
      // A double column gives no integer; a real one toward zero.
      if (length != 4) return ReadStatus::kNotNumeric;
      // Truncates toward zero: 12.9 gives 12, -12.9 gives -12, and 3e9 is out of range.
      return TruncateToLong(BigEndianFloat(value), result);
    case kSqldaDecimal:
      return DecimalInteger(true, DecimalIntegerForm(column, length), value, length, result);
    case kSqldaNumeric:
      return DecimalInteger(false, NumericIntegerForm(column, length), value, length, result);
    case kSqldaInteger:
      if (length < 4) return ReadStatus::kNotNumeric;
      *result = BigEndianInt32(value);
      return ReadStatus::kRead;
    case kSqldaSmallint:
      if (length < 2) return ReadStatus::kNotNumeric;
      *result = BigEndianInt16(value);
      return ReadStatus::kRead;
    default:
      return ReadStatus::kNotNumeric;
  }
}

// Text is parsed as a double and refused beyond the float maximum. A float column must be exactly
// 4 bytes, so an 8-byte column is not numeric here. DECIMAL, NUMERIC, INTEGER and SMALLINT all
// pass through the long reader, so a scaled DECIMAL comes back kNotNumeric.
ReadStatus DrdaValueToFloat(HostTextConverter& text, const DRDAColumnDescription& column,
                            const std::uint8_t* value, std::size_t length, float* result) {
  const std::uint16_t base = BaseSqldaType(column.sqlType);
  if (IsDrdaText(base)) {
    const double real = LeadingDouble(DrdaText(text, value, length));
    if (std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max()) {
      return ReadStatus::kOutOfRange;
    }
    *result = static_cast<float>(real);
    return ReadStatus::kRead;
  }
  switch (base) {
    case kSqldaFloat:
      if (length != 4) return ReadStatus::kNotNumeric;
      *result = BigEndianFloat(value);
      return ReadStatus::kRead;
    case kSqldaDecimal:
    case kSqldaNumeric:
    case kSqldaInteger:
    case kSqldaSmallint:
      return DrdaIntegerAs(text, column, value, length, result);
    default:
      return ReadStatus::kNotNumeric;
  }
}

}  // namespace qx::driver

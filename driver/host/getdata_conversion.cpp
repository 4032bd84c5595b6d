// One column of the current row as the application's C type, the once-per-
// record fixes of transfer values, and the copy routines of text answers.
#include "driver/host/getdata_conversion.h"

#include "driver/common/odbc_exception.h"
#include "platform/big_endian.h"
#include "shared/numbers.h"
#include "shared/packed_zoned.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace qx::driver {

namespace {

// Largest value a SQLSMALLINT holds; CopyOutStringShort caps the reported length at it so a long
// text cannot wrap to a negative count.
constexpr SQLSMALLINT kMaxShortLength = 32767;

// ---- C type families --------------------------------------------------------

// An integer C type: the reader family it uses, its range and its size.
struct IntegerCType {
  // Picks which reader (HostValueToLong, Short or Tinyint) is used; signed and unsigned variants
  // of one size share a family, and min and max then decide the range check in WriteInteger.
  SQLSMALLINT family;  // SQL_C_LONG, SQL_C_SHORT or SQL_C_TINYINT
  long long min;
  long long max;
  std::size_t size;
};

// A present result both marks the C type as an integer and describes it. For example, SQL_C_USHORT
// gives family SQL_C_SHORT with range 0 to 65535 in 2 bytes, and SQL_C_BIT allows only 0 and 1, so
// a value of 2 raises a range error.
std::optional<IntegerCType> IntegerTarget(SQLSMALLINT c_type) {
  switch (c_type) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
      return IntegerCType{SQL_C_LONG, INT32_MIN, INT32_MAX, 4};
    case SQL_C_ULONG:
      return IntegerCType{SQL_C_LONG, 0, UINT32_MAX, 4};
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      return IntegerCType{SQL_C_SHORT, INT16_MIN, INT16_MAX, 2};
    case SQL_C_USHORT:
      return IntegerCType{SQL_C_SHORT, 0, UINT16_MAX, 2};
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      return IntegerCType{SQL_C_TINYINT, INT8_MIN, INT8_MAX, 1};
    case SQL_C_UTINYINT:
      return IntegerCType{SQL_C_TINYINT, 0, UINT8_MAX, 1};
    case SQL_C_BIT:
      return IntegerCType{SQL_C_TINYINT, 0, 1, 1};
    default:
      return std::nullopt;
  }
}

// SQL_C_BINARY goes the text path too: trimmed of trailing blanks, copied with a terminator and
// possibly in pieces.
bool IsTextCType(SQLSMALLINT c_type) { return c_type == SQL_C_CHAR || c_type == SQL_C_BINARY; }
bool IsDateTimeCType(SQLSMALLINT c_type) {
  return c_type == SQL_C_DATE || c_type == SQL_C_TIME || c_type == SQL_C_TIMESTAMP;
}

// A null indicator pointer is allowed and simply gets nothing.
void WriteIndicator(SQLLEN* indicator, SQLLEN value) {
  if (indicator != nullptr) *indicator = value;
}

// Reports a reader's failure.
void CheckRead(ConversionContext& context, ReadStatus status) {
  // RaiseConversion throws, so no failing case falls through into the next one.
  switch (status) {
    case ReadStatus::kRead:
      return;
    case ReadStatus::kNotNumeric:
      RaiseConversion(context, diag::kRestrictedType, SQL_ERROR);
    case ReadStatus::kOutOfRange:
      RaiseConversion(context, diag::kNumericRange, SQL_ERROR);
    case ReadStatus::kInvalidCharacter:
      RaiseConversion(context, diag::kInvalidCharacter, SQL_ERROR);
  }
}

// The range is checked before anything is written, so on overflow the buffer is left untouched.
// For example, 300 into SQL_C_UTINYINT (max 255) or -1 into SQL_C_ULONG (min 0) raises a
// numeric-range error. The indicator gets the size even when the buffer is null.
void WriteInteger(ConversionContext& context, const IntegerCType& type, long long value,
                  const GetDataTarget& target) {
  if (value < type.min || value > type.max) RaiseConversion(context, diag::kNumericRange, SQL_ERROR);
  if (target.buffer != nullptr) {
    // In range, so the low bytes are the value in either signedness.
    if (type.size == 4) {
      // The unsigned cast keeps the low bits: -5 as a 2-byte value becomes 0xFFFB, the same bits
      // as int16 -5, copied in machine order.
      const auto v = static_cast<std::uint32_t>(value);
      std::memcpy(target.buffer, &v, sizeof v);
    } else if (type.size == 2) {
      const auto v = static_cast<std::uint16_t>(value);
      std::memcpy(target.buffer, &v, sizeof v);
    } else {
      const auto v = static_cast<std::uint8_t>(value);
      std::memcpy(target.buffer, &v, sizeof v);
    }
  }
  WriteIndicator(target.indicator, static_cast<SQLLEN>(type.size));
}

// Copies the whole object, so it serves floats, doubles and the date, time and timestamp
// structures alike; the indicator is the object's size.
template <typename T>
void WriteFixed(const T& value, const GetDataTarget& target) {
  if (target.buffer != nullptr) std::memcpy(target.buffer, &value, sizeof value);
  WriteIndicator(target.indicator, static_cast<SQLLEN>(sizeof value));
}

// ---- Text --------------------------------------------------------------------

// The text as the application receives it: trailing blanks dropped (never
// the first character); a text that begins with NUL is empty.
std::string_view FinalText(std::string_view text) {
  // "AB  " becomes "AB". All blanks make find_last_not_of return npos, so "   " keeps one blank.
  // Only a NUL in front empties the text; a NUL later on is kept.
  if (text.empty() || text.front() == '\0') return {};
  const auto last = text.find_last_not_of(' ');
  return text.substr(0, last == std::string_view::npos ? 1 : last + 1);
}

// Copies as much as fits with a terminator; the characters copied. A
// negative size writes nothing; a size of 0 or a null buffer writes no byte.
std::size_t CopyRaw(std::string_view text, void* buffer, SQLLEN size) {
  // One byte is held back for the terminator. For example, size 4 with "HELLO" copies "HEL",
  // writes NUL at index 3 and returns 3. Size 1 writes only the terminator.
  if (size <= 0 || buffer == nullptr) return 0;
  const std::size_t room = static_cast<std::size_t>(size) - 1;
  const std::size_t count = std::min(text.size(), room);
  auto* out = static_cast<char*>(buffer);
  if (count > 0) std::memcpy(out, text.data(), count);
  out[count] = '\0';
  return count;
}

// A text answer of SQLGetData or SQLFetch, continuing a value read in
// pieces when `pieces` is given.
void DeliverText(ConversionContext& context, std::string_view whole, const GetDataTarget& target,
                 SQLUSMALLINT column, GetDataPieces* pieces) {
  // The offset in pieces counts characters of the trimmed text, so it stays valid across calls
  // that re-trim the same value.
  const std::string_view text = FinalText(whole);
  std::size_t start = 0;
  // Continuation applies only to the same column; any other column starts at 0. For an empty
  // value, the first call delivers an empty text and records offset 0, and the next call on that
  // column finds 0 >= 0 and ends with SQL_NO_DATA_FOUND.
  if (pieces != nullptr && pieces->column == column) {
    // Everything was handed out already.
    if (pieces->offset >= text.size()) throw CODBCException(SQL_NO_DATA_FOUND);
    start = pieces->offset;
  }
  // A negative buffer length returns before the indicator and the pieces state are touched.
  if (target.buffer_length < 0) return;
  const std::string_view rest = text.substr(start);
  const std::size_t copied = CopyRaw(rest, target.buffer, target.buffer_length);
  // The indicator is the length still remaining from start, not the count copied. For a
  // 10-character text and buffer length 4, the first call copies 3, reports 10 and records offset
  // 3; the next call reports 7.
  WriteIndicator(target.indicator, static_cast<SQLLEN>(rest.size()));
  // The offset is stored before the truncation warning is thrown, so the next call continues where
  // this one stopped.
  if (pieces != nullptr) {
    pieces->column = column;
    pieces->offset = start + copied;
  }
  // The success-with-info code travels as an exception; the data, indicator and offset are already
  // written.
  if (copied < rest.size()) RaiseConversion(context, diag::kConversionTruncated, SQL_SUCCESS_WITH_INFO);
}

// ---- Date and time from text --------------------------------------------------

// The number at `pos` of at most `count` characters, by the rules of atoi;
// 0 beyond the text.
int NumberAt(const std::string& text, std::size_t pos, std::size_t count) {
  // The count limits the digits read, and anything LeadingLong cannot read gives 0 instead of an
  // error. For example, position 5 with count 2 on a YYYY-MM-DD text reads the two month digits.
  if (pos >= text.size()) return 0;
  std::int32_t value = 0;
  if (LeadingLong(text.substr(pos, count), &value) != ReadStatus::kRead) return 0;
  return value;
}

// The digits after the seconds as billionths of a second: "123456" is
// 123456000 (ODBC's unit for the fraction).
SQLUINTEGER FractionAt(const std::string& text, std::size_t pos) {
  // At most nine digits are read, stopping at the first non-digit; the rest are padded with zeros.
  // For example, "5" gives 500000000.
  if (pos >= text.size()) return 0;
  SQLUINTEGER value = 0;
  std::size_t digits = 0;
  for (std::size_t i = pos; i < text.size() && digits < 9; ++i, ++digits) {
    if (text[i] < '0' || text[i] > '9') break;
    value = value * 10 + static_cast<SQLUINTEGER>(text[i] - '0');
  }
  for (; digits < 9; ++digits) value *= 10;
  return value;
}

// Tells WriteDateTime which parts of a timestamp the text holds.
enum class TextForm { kDate, kTime, kOther };

// Fixed positions 0, 5 and 8 assume a YYYY-MM-DD layout; the separator characters are never
// checked.
DATE_STRUCT DateAt(const std::string& text) {
  DATE_STRUCT date{};
  date.year = static_cast<SQLSMALLINT>(NumberAt(text, 0, 4));
  date.month = static_cast<SQLUSMALLINT>(NumberAt(text, 5, 2));
  date.day = static_cast<SQLUSMALLINT>(NumberAt(text, 8, 2));
  return date;
}

// Reads at first, first+3 and first+6, so first is 0 for an HH:MM:SS text and 11 for the time
// inside a timestamp text.
TIME_STRUCT TimeAt(const std::string& text, std::size_t first) {
  TIME_STRUCT time{};
  time.hour = static_cast<SQLUSMALLINT>(NumberAt(text, first, 2));
  time.minute = static_cast<SQLUSMALLINT>(NumberAt(text, first + 3, 2));
  time.second = static_cast<SQLUSMALLINT>(NumberAt(text, first + 6, 2));
  return time;
}

// Fills a DATE, TIME or TIMESTAMP structure from a host date, time or
// timestamp text (or a character value in one of those forms).
void WriteDateTime(const std::string& text, TextForm form, bool timestamp_value,
                   const GetDataTarget& target) {
  // For SQL_C_TIME the time is read at position 11 only when the value is a timestamp. Every other
  // C type reaching here is filled as a timestamp.
  switch (target.c_type) {
    case SQL_C_DATE:
      WriteFixed(DateAt(text), target);
      return;
    case SQL_C_TIME:
      WriteFixed(TimeAt(text, timestamp_value ? 11 : 0), target);
      return;
    default:
      break;
  }
  TIMESTAMP_STRUCT stamp{};
  // For a date alone, the hour, minute, second and fraction stay zero from the value-initialised
  // structure.
  if (form == TextForm::kDate) {
    const DATE_STRUCT date = DateAt(text);
    stamp.year = date.year;
    stamp.month = date.month;
    stamp.day = date.day;
  } else if (form == TextForm::kTime) {
    // A time of day alone stands on the driver's fixed date.
    const TIME_STRUCT time = TimeAt(text, 0);
    stamp.year = 1994;
    stamp.month = 1;
    stamp.day = 1;
    stamp.hour = time.hour;
    stamp.minute = time.minute;
    stamp.second = time.second;
  } else {
    // A full timestamp text: date at 0, time at 11, and the fraction after the dot at 20
    // (YYYY-MM-DD HH:MM:SS.ffffff).
    const DATE_STRUCT date = DateAt(text);
    const TIME_STRUCT time = TimeAt(text, 11);
    stamp.year = date.year;
    stamp.month = date.month;
    stamp.day = date.day;
    stamp.hour = time.hour;
    stamp.minute = time.minute;
    stamp.second = time.second;
    stamp.fraction = FractionAt(text, 20);
  }
  WriteFixed(stamp, target);
}

// HH.MM.SS reads HH:MM:SS; YYYY-MM-DD-HH.MM.SS.ffffff reads
// YYYY-MM-DD HH:MM:SS.ffffff.
void TimeSeparators(std::string& text) {
  // The size checks keep a short text from being written past its end. For example, "12.30.45"
  // becomes "12:30:45".
  if (text.size() > 2) text[2] = ':';
  if (text.size() > 5) text[5] = ':';
}
void TimestampSeparators(std::string& text) {
  // Replaces the characters at 10, 13 and 16, so the host's dash and dots before the fraction
  // become a space and colons, while the dot at 19 stays.
  if (text.size() > 10) text[10] = ' ';
  if (text.size() > 13) text[13] = ':';
  if (text.size() > 16) text[16] = ':';
}

// Plain decimal digits with a leading '-' when negative.
void IntegerText(long long value, std::string& out) { out = std::to_string(value); }

// ---- Transfer record ------------------------------------------------------------

// The field's value in the record, after any length prefix; throws when
// the record cannot hold it.
struct TransferValue {
  // Not const, because the FixTransfer routines rewrite these record bytes in place.
  std::uint8_t* bytes;
  std::size_t length;
};

std::uint16_t BigEndian16(const std::uint8_t* bytes) { return qx::platform::LoadBE16(bytes); }

// Applies the once-per-record fix a numeric reader needs first. A binary value of any length other
// than 2 or 4, and any other field type, are left as they are.
void FixTransferNumber(HostTextConverter& text, TransferField& field, const TransferValue& value) {
  switch (field.type) {
    case kTransferChar:
      FixTransferText(text, field, value.bytes, value.length);
      break;
    case kTransferBinary:
      if (value.length == 2) FixTransferInt16(field, value.bytes);
      if (value.length == 4) FixTransferInt32(field, value.bytes);
      break;
    case kTransferZoned:
      FixTransferZoned(field, value.bytes, value.length);
      break;
    case kTransferPacked:
      FixTransferPacked(field, value.bytes, value.length);
      break;
    default:
      break;
  }
}

// Fixes the field, then reads with the reader of the C type's family, passing the field's scale.
// The result goes through WriteInteger, so unsigned and bit targets get their own range check
// after the read.
void TransferNumber(ConversionContext& context, TransferField& field, const TransferValue& value,
                    const GetDataTarget& target) {
  FixTransferNumber(context, field, value);
  const int scale = field.scale;
  if (const auto integer = IntegerTarget(target.c_type)) {
    long long read = 0;
    if (integer->family == SQL_C_LONG) {
      std::int32_t v = 0;
      CheckRead(context, HostValueToLong(value.bytes, value.length, scale, field.type, &v));
      read = v;
    } else if (integer->family == SQL_C_SHORT) {
      std::int16_t v = 0;
      CheckRead(context, HostValueToShort(value.bytes, value.length, scale, field.type, &v));
      read = v;
    } else {
      std::int8_t v = 0;
      CheckRead(context, HostValueToTinyint(value.bytes, value.length, scale, field.type, &v));
      read = v;
    }
    WriteInteger(context, *integer, read, target);
  } else if (target.c_type == SQL_C_FLOAT) {
    float v = 0;
    CheckRead(context, HostValueToFloat(value.bytes, value.length, scale, field.type, &v));
    WriteFixed(v, target);
  } else {
    double v = 0;
    CheckRead(context, HostValueToDouble(value.bytes, value.length, scale, field.type, &v));
    WriteFixed(v, target);
  }
}

// Copies the record bytes, so later edits such as the separator changes leave the record as it is.
std::string AsText(const TransferValue& value) {
  return std::string(reinterpret_cast<const char*>(value.bytes), value.length);
}

// Builds the value's text by field type, then hands it to DeliverText. The Fix calls repeat on
// every piece, but the converted flag limits them to one run per record.
void TransferText(ConversionContext& context, TransferField& field, const TransferValue& value,
                  const GetDataTarget& target, SQLUSMALLINT column, GetDataPieces* pieces) {
  std::string text;
  switch (field.type) {
    case kTransferBytes:
    case kTransferChar:
    case kTransferBytes5:
    case kTransferBytes6:
    case kTransferBytes7:
    case kTransferBytes8:
    case kTransferLongBytes:
    case kTransferDate:
    case kTransferTime:
      FixTransferText(context, field, value.bytes, value.length);
      text = AsText(value);
      break;
    case kTransferTimestamp:
      FixTransferText(context, field, value.bytes, value.length);
      text = AsText(value);
      // The separators change only in the copy; the record keeps the host's form.
      TimestampSeparators(text);
      break;
    case kTransferBinary: {
      std::int32_t integer = 0;
      if (value.length == 2) {
        FixTransferInt16(field, value.bytes);
        std::int16_t v;
        // Runs after FixTransferInt16, so the bytes are already in machine order.
        std::memcpy(&v, value.bytes, sizeof v);
        integer = v;
      } else if (value.length == 4) {
        FixTransferInt32(field, value.bytes);
        std::memcpy(&integer, value.bytes, sizeof integer);
      } else {
        // The host gives no other binary layout.
        RaiseConversion(context, diag::kRestrictedType, SQL_ERROR);
      }
      // A nonzero scale divides the integer by ten once per digit. For example, 12345 with scale 2
      // becomes 123.45, printed with 2 fraction digits.
      if (field.scale == 0) {
        IntegerText(integer, text);
      } else {
        double real = integer;
        for (int i = 0; i < field.scale; ++i) real /= 10.0;
        qx::shared::DoubleToDecimalText(real, field.scale, text);
      }
      break;
    }
    case kTransferZoned:
      FixTransferZoned(field, value.bytes, value.length);
      // A failed decode raises the matching diagnostic through CheckRead before any text is
      // delivered.
      CheckRead(context, ZonedToText(value.bytes, value.length, field.scale, text));
      break;
    case kTransferPacked:
      FixTransferPacked(field, value.bytes, value.length);
      CheckRead(context, PackedToText(value.bytes, value.length, field.scale, text));
      break;
    default:
      RaiseConversion(context, diag::kRestrictedType, SQL_ERROR);
  }
  DeliverText(context, text, target, column, pieces);
}

// ---- DRDA row -----------------------------------------------------------------------

std::string DrdaAnsi(HostTextConverter& converter, const std::uint8_t* bytes, std::size_t length) {
  // Converts a copy in place, leaving the row's bytes unchanged; an empty value skips the
  // converter.
  std::string text(reinterpret_cast<const char*>(bytes), length);
  if (!text.empty()) converter.HostTextToAnsi(text.data(), text.data(), text.size());
  return text;
}

bool IsDrdaCharacter(std::uint16_t base) {
  return base == kSqldaVarchar || base == kSqldaChar || base == kSqldaLongVarchar;
}
bool IsDrdaGraphic(std::uint16_t base) {
  return base == kSqldaVargraphic || base == kSqldaGraphic || base == kSqldaLongVargraphic;
}

// Every integer family is read through DrdaValueToLong and then range-checked by WriteInteger. For
// example, 200 from a SMALLINT column into SQL_C_TINYINT raises a numeric-range error.
void DrdaNumber(ConversionContext& context, const DRDAColumnDescription& column,
                const std::uint8_t* value, std::size_t length, const GetDataTarget& target) {
  if (const auto integer = IntegerTarget(target.c_type)) {
    std::int32_t v = 0;
    CheckRead(context, DrdaValueToLong(context, column, value, length, &v));
    WriteInteger(context, *integer, v, target);
  } else if (target.c_type == SQL_C_FLOAT) {
    float v = 0;
    CheckRead(context, DrdaValueToFloat(context, column, value, length, &v));
    WriteFixed(v, target);
  } else {
    double v = 0;
    CheckRead(context, DrdaValueToDouble(context, column, value, length, &v));
    WriteFixed(v, target);
  }
}


void DrdaText(ConversionContext& context, const DRDAColumnDescription& column,
              const std::uint8_t* value, std::size_t length, const GetDataTarget& target,
              SQLUSMALLINT column_number, GetDataPieces* pieces) {
  // The base SQLDA type, not the raw one, picks the decoding below.
  const std::uint16_t base = BaseSqldaType(column.sqlType);
  std::string text;
  if (base == kSqldaDate || IsDrdaCharacter(base) || IsDrdaGraphic(base)) {
    text = DrdaAnsi(context, value, length);
  } else if (base == kSqldaTime) {
    text = DrdaAnsi(context, value, length);
    TimeSeparators(text);
  } else if (base == kSqldaTimestamp) {
    text = DrdaAnsi(context, value, length);
    TimestampSeparators(text);
  } else if (base == kSqldaFloat) {
    // Only 4- and 8-byte floats are read; the big-endian bits are loaded and reinterpreted as
    // float or double, with 10 or 20 as the digit argument.
    if (length == 4) {
      qx::shared::DoubleToDecimalText(std::bit_cast<float>(qx::platform::LoadBE32(value)), 10,
                                      text);
    } else if (length == 8) {
      qx::shared::DoubleToDecimalText(std::bit_cast<double>(qx::platform::LoadBE64(value)), 20,
                                      text);
    } else {
      RaiseConversion(context, diag::kRestrictedType, SQL_ERROR);
    }
  } else if (base == kSqldaDecimal) {
    // DECIMAL columns are packed and NUMERIC columns zoned, each using the column's scale.
    CheckRead(context, PackedToText(value, length, column.scale, text));
  } else if (base == kSqldaNumeric) {
    CheckRead(context, ZonedToText(value, length, column.scale, text));
  } else if (base == kSqldaInteger || base == kSqldaSmallint) {
    std::int32_t integer = 0;
    // INTEGER and SMALLINT both go through the 32-bit reader before being printed.
    CheckRead(context, DrdaValueToLong(context, column, value, length, &integer));
    IntegerText(integer, text);
  } else {
    RaiseConversion(context, diag::kRestrictedType, SQL_ERROR);
  }
  DeliverText(context, text, target, column_number, pieces);
}

// ---- Decimal text ------------------------------------------------------------------

ReadStatus DigitsToText(const std::string& digits, bool negative, int scale, std::string& out) {
  // A negative scale counts as 0. Digits "0012345" with scale 2 split into "00123" and "45",
  // giving "123.45". Digits "5" with scale 3 pad to "005", giving "0.005". Digits "1200" with
  // scale 2 lose their zero fraction and give "12".
  const std::size_t fraction_digits = scale > 0 ? static_cast<std::size_t>(scale) : 0;
  std::string padded = digits;
  if (padded.size() < fraction_digits) padded.insert(0, fraction_digits - padded.size(), '0');
  std::string integer = padded.substr(0, padded.size() - fraction_digits);
  std::string fraction = padded.substr(padded.size() - fraction_digits);
  // The min covers npos when the integer part is all zeros, so the whole part is erased.
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
  const auto last = fraction.find_last_not_of('0');
  fraction.erase(last == std::string::npos ? 0 : last + 1);
  out.clear();
  // A zero value is always "0" with no sign, so "-0" never appears.
  if (integer.empty() && fraction.empty()) {
    out.assign(1, '0');
    return ReadStatus::kRead;
  }
  if (negative) out += '-';
  if (integer.empty()) {
    out += '0';
  } else {
    out += integer;
  }
  if (!fraction.empty()) {
    out += '.';
    out += fraction;
  }
  return ReadStatus::kRead;
}

}  // namespace

// ---- Public -----------------------------------------------------------------------------

void RaiseConversion(ConversionContext& context, DiagnosticPair pair, SQLRETURN code) {
  // Never returns: the diagnostic is posted, then the code is thrown, and callers rely on that to
  // stop after a failed check.
  context.PostDiagnostic(pair);
  throw CODBCException(code);
}

// Clears every field's converted flag so the next record's bytes get their in-place fixes. Without
// it a new record would stay unfixed, and a fix run twice would swap the integer bytes back.
// Returns the field count.
std::size_t ResetRowConversion(std::span<TransferField> fields) {
  for (TransferField& field : fields) field.ResetConverted();
  return fields.size();
}

void FixTransferText(HostTextConverter& text, TransferField& field, std::uint8_t* value,
                     std::size_t length) {
  // This guard makes the rewrite happen only once per record, however many times the column is
  // read.
  if (field.IsConverted()) return;
  if (length > 0) {
    auto* chars = reinterpret_cast<char*>(value);
    // Source and destination are the same buffer; the text is converted in place.
    text.HostTextToAnsi(chars, chars, length);
  }
  field.SetConverted();
}

void FixTransferInt16(TransferField& field, std::uint8_t* value) {
  if (field.IsConverted()) return;
  // The host's big-endian integer becomes one in machine order, in place.
  const std::uint16_t machine = qx::platform::LoadBE16(value);
  std::memcpy(value, &machine, sizeof machine);
  field.SetConverted();
}

void FixTransferInt32(TransferField& field, std::uint8_t* value) {
  if (field.IsConverted()) return;
  const std::uint32_t machine = qx::platform::LoadBE32(value);
  std::memcpy(value, &machine, sizeof machine);
  field.SetConverted();
}

void FixTransferZoned(TransferField& field, std::uint8_t* value, std::size_t length) {
  if (field.IsConverted()) return;
  // Sign normalisation happens once per record, in place, before any zoned reader sees the bytes.
  if (length > 0) qx::shared::NormalizeZonedSign(value, length);
  field.SetConverted();
}

void FixTransferPacked(TransferField& field, std::uint8_t* value, std::size_t length) {
  if (field.IsConverted()) return;
  if (length > 0) qx::shared::NormalizePackedSign(value, length);
  field.SetConverted();
}

// Each byte holds two digits, except the last byte, whose low nibble is the sign. For example,
// 0x12 0x3C gives digits "123" and is positive; 0x12 0x3D is negative. A digit nibble above 9 is
// an invalid character. An empty value gives an empty text, not "0".
ReadStatus PackedToText(const std::uint8_t* value, std::size_t length, int scale,
                        std::string& out) {
  out.clear();
  if (length == 0) return ReadStatus::kRead;
  std::string digits;
  digits.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    const int high = value[i] >> 4;
    const int low = value[i] & 0x0F;
    if (high > 9) return ReadStatus::kInvalidCharacter;
    digits += static_cast<char>('0' + high);
    if (i + 1 < length) {
      if (low > 9) return ReadStatus::kInvalidCharacter;
      digits += static_cast<char>('0' + low);
    }
  }
  // Only sign nibbles B and D mean negative; any other sign reads as positive.
  const int sign = value[length - 1] & 0x0F;
  return DigitsToText(digits, sign == 0xB || sign == 0xD, scale, out);
}

// Each byte's low nibble is a digit, and the last byte's high nibble is the sign zone. For
// example, a last byte of 0xD5 gives a final digit 5 and a negative value.
ReadStatus ZonedToText(const std::uint8_t* value, std::size_t length, int scale,
                       std::string& out) {
  out.clear();
  if (length == 0) return ReadStatus::kRead;
  std::string digits;
  digits.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const int digit = value[i] & 0x0F;
    if (digit > 9) return ReadStatus::kInvalidCharacter;
    digits += static_cast<char>('0' + digit);
  }
  const int zone = value[length - 1] >> 4;
  return DigitsToText(digits, zone == 0x7 || zone == 0xB || zone == 0xD, scale, out);
}

// The reported length is the trimmed text's full length, even when less is copied, so the
// application can size a second buffer.
void CopyOutString(ConversionContext& context, std::string_view text, SQLPOINTER buffer,
                   SQLLEN buffer_length, SQLLEN* length) {
  if (buffer_length < 0) return;
  const std::string_view final_text = FinalText(text);
  const std::size_t copied = CopyRaw(final_text, buffer, buffer_length);
  WriteIndicator(length, static_cast<SQLLEN>(final_text.size()));
  if (copied < final_text.size()) {
    RaiseConversion(context, diag::kConversionTruncated, SQL_SUCCESS_WITH_INFO);
  }
}

// Same as CopyOutString but with SQLSMALLINT sizes; the length is capped at kMaxShortLength, while
// the copy itself follows the buffer length.
void CopyOutStringShort(ConversionContext& context, std::string_view text, SQLPOINTER buffer,
                        SQLSMALLINT buffer_length, SQLSMALLINT* length) {
  if (buffer_length < 0) return;
  const std::string_view final_text = FinalText(text);
  const std::size_t copied = CopyRaw(final_text, buffer, buffer_length);
  if (length != nullptr) {
    *length = static_cast<SQLSMALLINT>(
        std::min<std::size_t>(final_text.size(), static_cast<std::size_t>(kMaxShortLength)));
  }
  if (copied < final_text.size()) {
    RaiseConversion(context, diag::kConversionTruncated, SQL_SUCCESS_WITH_INFO);
  }
}

void DeliverTextValue(ConversionContext& context, std::string_view text,
                      const GetDataTarget& target, SQLUSMALLINT column, GetDataPieces* pieces) {
  DeliverText(context, text, target, column, pieces);
}

// A null text copies as an empty string, so a usable buffer gets just a terminator.
void CopyDrdaText(ConversionContext& context, const std::uint8_t* text, std::size_t text_length,
                  SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length) {
  const std::string ansi = text == nullptr ? std::string() : DrdaAnsi(context, text, text_length);
  CopyOutString(context, ansi, buffer, buffer_length, length);
}

// Columns are 1-based. The record holds the field values, then a null map of one byte per field at
// its end.
void ConvertTransferColumn(ConversionContext& context, TransferRecord& record,
                           SQLUSMALLINT column, const GetDataTarget& target,
                           GetDataPieces* pieces) {
  if (column == 0 || column > record.fields.size()) {
    RaiseConversion(context, diag::kInvalidColumn, SQL_ERROR);
  }
  const std::size_t index = column - 1u;
  TransferField& field = record.fields[index];
  // The record must hold the values and the null map; a short one is the
  // host's fault and is not read past its end.
  if (record.data == nullptr || record.length < record.fields.size()) {
    RaiseConversion(context, diag::kGeneralError, SQL_ERROR);
  }
  // For example, a 50-byte record with 5 fields has its null map at 45, and each field must end at
  // or before 45.
  const std::size_t null_map = record.length - record.fields.size();
  if (static_cast<std::size_t>(field.offset) + field.RecordSize() > null_map) {
    RaiseConversion(context, diag::kGeneralError, SQL_ERROR);
  }
  // A null writes SQL_NULL_DATA and leaves the buffer and the pieces state untouched.
  if (record.data[null_map + index] == kTransferNullByte) {
    WriteIndicator(target.indicator, SQL_NULL_DATA);
    return;
  }

  // A negative field length counts as 0 bytes.
  TransferValue value{record.data + field.offset, static_cast<std::size_t>(std::max<std::int16_t>(field.length, 0))};
  if (field.HasLengthPrefix()) {
    // The record keeps its prefix; a length beyond the field is the field's.
    value.length = std::min<std::size_t>(BigEndian16(value.bytes), value.length);
    value.bytes += 2;
  }

  SQLSMALLINT c_type = target.c_type;
  // SQL_C_DEFAULT is replaced by the field's own default C type before any choice is made.
  if (c_type == SQL_C_DEFAULT) c_type = DefaultCTypeOfField(field.type, field.length, field.scale);
  GetDataTarget resolved = target;
  resolved.c_type = c_type;
  const bool text_type = IsTextCType(c_type);
  // A non-text read clears the pieces state, so a later text read of any column starts from its
  // beginning.
  if (!text_type && pieces != nullptr) pieces->Reset();

  if (IntegerTarget(c_type) || c_type == SQL_C_FLOAT || c_type == SQL_C_DOUBLE) {
    TransferNumber(context, field, value, resolved);
  } else if (IsDateTimeCType(c_type)) {
    // Only values that are date, time or character text have these forms.
    if (field.type != kTransferChar && field.type != kTransferDate &&
        field.type != kTransferTime && field.type != kTransferTimestamp) {
      RaiseConversion(context, diag::kRestrictedType, SQL_ERROR);
    }
    // Date and time reads need the ANSI form of the text, and this also marks the field converted
    // for later reads.
    FixTransferText(context, field, value.bytes, value.length);
    const TextForm form = field.type == kTransferDate   ? TextForm::kDate
                          : field.type == kTransferTime ? TextForm::kTime
                                                        : TextForm::kOther;
    // The text goes in untrimmed; the positions read lie inside the fixed layout.
    WriteDateTime(AsText(value), form, field.type == kTransferTimestamp, resolved);
  } else if (text_type) {
    TransferText(context, field, value, resolved, column, pieces);
  } else {
    RaiseConversion(context, diag::kRestrictedType, SQL_ERROR);
  }
}

// The offsets give each column's start in the row. A nullable column has one indicator byte first,
// and a varying one has a 2-byte big-endian length before its bytes.
void ConvertDrdaColumn(ConversionContext& context, const DrdaRow& row, SQLUSMALLINT column,
                       const GetDataTarget& target, GetDataPieces* pieces) {
  if (column == 0 || column > row.columns.size()) {
    RaiseConversion(context, diag::kInvalidColumn, SQL_ERROR);
  }
  // Data or offsets missing means no row is positioned, reported as a function-sequence error.
  if (row.data == nullptr || row.offsets == nullptr) {
    RaiseConversion(context, diag::kFunctionSequence, SQL_ERROR);
  }
  const DRDAColumnDescription& description = row.columns[column - 1u];
  const std::uint8_t* value = row.data + row.offsets[column - 1u];
  if (description.nullable != 0) {
    if (*value == kDrdaNullIndicator) {
      WriteIndicator(target.indicator, SQL_NULL_DATA);
      return;
    }
    ++value;
  }
  std::size_t length = description.length;
  if (description.varying != 0) {
    // A length beyond the described length is cut to it, so the read never passes the column.
    length = std::min<std::size_t>(BigEndian16(value), length);
    value += 2;
  }

  SQLSMALLINT c_type = target.c_type;
  if (c_type == SQL_C_DEFAULT) {
    c_type = DefaultCTypeOfSqlda(description.sqlType, description.length, description.precision,
                                 description.scale);
  }
  GetDataTarget resolved = target;
  resolved.c_type = c_type;
  const bool text_type = IsTextCType(c_type);
  if (!text_type && pieces != nullptr) pieces->Reset();
  const std::uint16_t base = BaseSqldaType(description.sqlType);

  if (IntegerTarget(c_type) || c_type == SQL_C_FLOAT || c_type == SQL_C_DOUBLE) {
    DrdaNumber(context, description, value, length, resolved);
  } else if (IsDateTimeCType(c_type)) {
    if (base != kSqldaDate && base != kSqldaTime && base != kSqldaTimestamp &&
        !IsDrdaCharacter(base)) {
      RaiseConversion(context, diag::kRestrictedType, SQL_ERROR);
    }
    std::string text = DrdaAnsi(context, value, length);
    // The trimmed text goes on to WriteDateTime, the same text an application would receive.
    text = std::string(FinalText(text));
    const TextForm form = base == kSqldaDate   ? TextForm::kDate
                          : base == kSqldaTime ? TextForm::kTime
                                               : TextForm::kOther;
    WriteDateTime(text, form, base == kSqldaTimestamp, resolved);
  } else if (text_type) {
    DrdaText(context, description, value, length, resolved, column, pieces);
  } else {
    RaiseConversion(context, diag::kRestrictedType, SQL_ERROR);
  }
}

}  // namespace qx::driver

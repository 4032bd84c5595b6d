// Conversion of a value already held as one ODBC C type into another.
#include "driver/convert/c_value_conversion.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "shared/c_types.h"
#include "shared/numbers.h"
#include "shared/text.h"

namespace qx::driver {

namespace {

// Conversion rules are chosen by family. Integer C types split by size (kLong, kShort, kByte), so
// signed and unsigned variants of one size share a family. kNone covers every type the rules
// cannot handle.
enum class Family { kText, kLong, kShort, kByte, kFloat, kDouble, kDate, kTime, kTimestamp, kNone };

// A type not flagged odbc2 is kNone whatever its family. Character and binary both become kText.
// An integer of size 4 is kLong and size 2 is kShort; every other size (SQL_C_BIT and the tinyints
// among them) falls to kByte.
constexpr Family FamilyOfFacts(const qx::shared::CTypeFacts& facts) {
  using qx::shared::CTypeFamily;
  if (!facts.odbc2) return Family::kNone;
  switch (facts.family) {
    case CTypeFamily::kCharacter:
    case CTypeFamily::kBinary:
      return Family::kText;
    case CTypeFamily::kInteger:
      return facts.size == 4 ? Family::kLong : facts.size == 2 ? Family::kShort : Family::kByte;
    case CTypeFamily::kFloat:
      return Family::kFloat;
    case CTypeFamily::kDouble:
      return Family::kDouble;
    case CTypeFamily::kDate:
      return Family::kDate;
    case CTypeFamily::kTime:
      return Family::kTime;
    case CTypeFamily::kTimestamp:
      return Family::kTimestamp;
  }
  return Family::kNone;
}

// Every value converted asks for its family: one look into a table made
// from the C types' facts when the library is built.
constexpr int kLowestCType = qx::shared::c_types_detail::kLowest;
constexpr int kHighestCType = qx::shared::c_types_detail::kHighest;
// The table is built at compile time, indexed by c_type - kLowestCType. Slots that no kCTypes
// entry fills stay kNone; if two entries share a c_type, the later one wins.
constexpr auto kFamilies = [] {
  std::array<Family, kHighestCType - kLowestCType + 1> families{};
  families.fill(Family::kNone);
  for (const qx::shared::CTypeFacts& facts : qx::shared::kCTypes)
    families[static_cast<std::size_t>(facts.c_type - kLowestCType)] = FamilyOfFacts(facts);
  return families;
}();

Family FamilyOf(SQLSMALLINT c_type) {
  // Codes outside the table's span are answered kNone without indexing, so any SQLSMALLINT is a
  // valid argument.
  if (c_type < kLowestCType || c_type > kHighestCType) return Family::kNone;
  return kFamilies[static_cast<std::size_t>(c_type - kLowestCType)];
}

// The range of an integer C type.
struct Range {
  long long min;
  long long max;
};
// For a type that is not an ODBC 2 integer, this falls back to the 32-bit signed range.
// StoreInteger and StoreTruncated only reach it with integer targets.
Range RangeOf(SQLSMALLINT c_type) {
  const qx::shared::CTypeFacts* facts = qx::shared::CTypeFactsOf(c_type);
  if (facts == nullptr || !facts->odbc2 || facts->family != qx::shared::CTypeFamily::kInteger)
    return {INT32_MIN, INT32_MAX};
  return {facts->min, static_cast<long long>(facts->max)};
}

// The whole source value, read before anything is written.
struct SourceValue {
  // Only the member matching the source type is filled; the others keep their zero values.
  Family family = Family::kNone;
  long long integer = 0;
  double real = 0;
  float single = 0;
  std::string text;
  DATE_STRUCT date{};
  TIME_STRUCT time{};
  TIMESTAMP_STRUCT stamp{};
};

SourceValue ReadSource(SQLSMALLINT type, const void* source, const SQLLEN* length) {
  SourceValue value;
  value.family = FamilyOf(type);
  // The switch is on the exact type rather than the family, so signedness is kept when widening to
  // long long. For example, SQL_C_ULONG 4294967295 stays positive, and SQL_C_BIT reads as an
  // unsigned byte. A type with no case here leaves every value member zero.
  switch (type) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
      qx::shared::AssignOdbcText(value.text, static_cast<const char*>(source), length);
      break;
    case SQL_C_LONG:
    case SQL_C_SLONG:
      value.integer = qx::shared::LoadCValue<std::int32_t>(source);
      break;
    case SQL_C_ULONG:
      value.integer = qx::shared::LoadCValue<std::uint32_t>(source);
      break;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      value.integer = qx::shared::LoadCValue<std::int16_t>(source);
      break;
    case SQL_C_USHORT:
      value.integer = qx::shared::LoadCValue<std::uint16_t>(source);
      break;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      value.integer = qx::shared::LoadCValue<std::int8_t>(source);
      break;
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
      value.integer = qx::shared::LoadCValue<std::uint8_t>(source);
      break;
    case SQL_C_FLOAT:
      value.single = qx::shared::LoadCValue<float>(source);
      break;
    case SQL_C_DOUBLE:
      value.real = qx::shared::LoadCValue<double>(source);
      break;
    case SQL_C_DATE:
      value.date = qx::shared::LoadCValue<DATE_STRUCT>(source);
      break;
    case SQL_C_TIME:
      value.time = qx::shared::LoadCValue<TIME_STRUCT>(source);
      break;
    case SQL_C_TIMESTAMP:
      value.stamp = qx::shared::LoadCValue<TIMESTAMP_STRUCT>(source);
      break;
    default:
      break;
  }
  return value;
}

template <typename T>
void Store(void* target, const T& value) {
  std::memcpy(target, &value, sizeof value);
}

// The range test comes before the store, so a refused value writes nothing. For example, -1 into
// SQL_C_USHORT (0..65535) is out of range, while 40000 is stored as the low 16 bits 0x9C40. The
// default case writes one byte for kByte targets.
CValueStatus StoreInteger(SQLSMALLINT target_type, long long value, void* target) {
  const Range range = RangeOf(target_type);
  if (value < range.min || value > range.max) return CValueStatus::kOutOfRange;
  switch (FamilyOf(target_type)) {
    case Family::kLong:
      Store(target, static_cast<std::uint32_t>(value));
      break;
    case Family::kShort:
      Store(target, static_cast<std::uint16_t>(value));
      break;
    default:
      Store(target, static_cast<std::uint8_t>(value));
      break;
  }
  return CValueStatus::kConverted;
}

// A floating value toward zero as an integer of the target type.
CValueStatus StoreTruncated(SQLSMALLINT target_type, double value, void* target) {
  // Infinity and NaN are refused first. Checking the truncated value against the range while still
  // a double keeps the later cast to long long defined. For example, -3.7 truncates to -3, which
  // is then stored.
  if (!std::isfinite(value)) return CValueStatus::kOutOfRange;
  const double whole = std::trunc(value);
  const Range range = RangeOf(target_type);
  if (whole < static_cast<double>(range.min) || whole > static_cast<double>(range.max)) {
    return CValueStatus::kOutOfRange;
  }
  return StoreInteger(target_type, static_cast<long long>(whole), target);
}

CValueStatus ToText(ConversionContext& context, const SourceValue& value, const void* source,
                    void* target, SQLLEN target_length, SQLLEN* length) {
  std::string text;
  switch (value.family) {
    case Family::kText:
      // The same storage already holds the text.
      if (source == target) return CValueStatus::kConverted;
      text = value.text;
      break;
    case Family::kLong:
    case Family::kShort:
      // A kLong or kShort value is written in decimal, for example -42 becomes "-42".
      text = std::to_string(value.integer);
      break;
    default:
      return CValueStatus::kNoRule;
  }
  // CopyOutString drops trailing blanks and writes nothing when target_length is negative. If the
  // text is cut, it throws SQL_SUCCESS_WITH_INFO after writing the length.
  CopyOutString(context, text, target, target_length, length);
  return CValueStatus::kConverted;
}

// Text sources and targets of the integer rules beyond SQL_C_LONG and
// SQL_C_SHORT have none.
bool HasTextRule(SQLSMALLINT source_type) {
  // Only these four exact codes qualify. SQL_C_SLONG, SQL_C_SSHORT, the unsigned types, the
  // tinyints, the floats and the dates and times all get kNoRule for a text target.
  return source_type == SQL_C_CHAR || source_type == SQL_C_BINARY || source_type == SQL_C_LONG ||
         source_type == SQL_C_SHORT;
}

}  // namespace

CValueStatus ConvertCValue(ConversionContext& context, SQLSMALLINT source_type,
                           SQLSMALLINT target_type, const void* source, void* target,
                           SQLLEN target_length, SQLLEN* length) {
  // A null pointer on either side is answered kNoRule before the source is read.
  if (source == nullptr || target == nullptr) return CValueStatus::kNoRule;
  const Family target_family = FamilyOf(target_type);
  // The source is copied out in full here, before any store, which is what lets source and target
  // alias.
  const SourceValue value = ReadSource(source_type, source, length);
  const Family from = value.family;

  switch (target_family) {
    case Family::kText:
      if (!HasTextRule(source_type)) return CValueStatus::kNoRule;
      return ToText(context, value, source, target, target_length, length);

    case Family::kDouble:
      switch (from) {
        case Family::kText:
          // Text goes through LeadingDouble. A double target has no range test on any path.
          Store(target, LeadingDouble(value.text));
          return CValueStatus::kConverted;
        case Family::kFloat:
          // A float source goes through RoundFloatToDecimal rather than a plain widening.
          Store(target, qx::shared::RoundFloatToDecimal(value.single));
          return CValueStatus::kConverted;
        case Family::kDouble:
          Store(target, value.real);
          return CValueStatus::kConverted;
        case Family::kLong:
        case Family::kShort:
          Store(target, static_cast<double>(value.integer));
          return CValueStatus::kConverted;
        default:
          return CValueStatus::kNoRule;
      }

    case Family::kFloat: {
      double real = 0;
      switch (from) {
        case Family::kText:
          real = LeadingDouble(value.text);
          break;
        case Family::kFloat:
          real = value.single;
          break;
        case Family::kDouble:
          real = value.real;
          break;
        case Family::kLong:
        case Family::kShort:
          real = static_cast<double>(value.integer);
          break;
        default:
          return CValueStatus::kNoRule;
      }
      // Only finite values beyond float's range are refused, for example 1e39. Infinity and NaN
      // pass through and are stored as the float infinity or NaN.
      if (std::isfinite(real) && std::fabs(real) > std::numeric_limits<float>::max()) {
        return CValueStatus::kOutOfRange;
      }
      Store(target, static_cast<float>(real));
      return CValueStatus::kConverted;
    }

    case Family::kLong:
    case Family::kShort:
    case Family::kByte:
      switch (from) {
        case Family::kText: {
          std::int32_t parsed = 0;
          // Text must read as a 32-bit integer; any other read status is reported as out of range.
          // StoreInteger then checks the target's own range, so "70000" into SQL_C_SHORT is
          // refused there.
          if (LeadingLong(value.text, &parsed) != ReadStatus::kRead) {
            return CValueStatus::kOutOfRange;
          }
          return StoreInteger(target_type, parsed, target);
        }
        case Family::kFloat:
        case Family::kDouble:
          // Floating sources have no rule into byte-sized targets (bit and tinyint).
          if (target_family == Family::kByte) return CValueStatus::kNoRule;
          return StoreTruncated(target_type, from == Family::kFloat ? value.single : value.real,
                                target);
        case Family::kLong:
        case Family::kShort:
          // 32- and 16-bit integer sources also have no rule into byte-sized targets.
          if (target_family == Family::kByte) return CValueStatus::kNoRule;
          return StoreInteger(target_type, value.integer, target);
        case Family::kByte:
          // A byte-sized source converts into a short or byte target, but not into a 32-bit one.
          if (target_family == Family::kLong) return CValueStatus::kNoRule;
          return StoreInteger(target_type, value.integer, target);
        default:
          return CValueStatus::kNoRule;
      }

    case Family::kDate:
      if (from == Family::kDate) {
        Store(target, value.date);
      } else if (from == Family::kTimestamp) {
        // The time fields are dropped; unlike the rest of the conversion code, no warning is
        // raised for them.
        Store(target, DATE_STRUCT{value.stamp.year, value.stamp.month, value.stamp.day});
      } else {
        return CValueStatus::kNoRule;
      }
      return CValueStatus::kConverted;

    case Family::kTime:
      if (from == Family::kTime) {
        Store(target, value.time);
      } else if (from == Family::kTimestamp) {
        // The date and the fraction are dropped without a warning.
        Store(target, TIME_STRUCT{value.stamp.hour, value.stamp.minute, value.stamp.second});
      } else {
        return CValueStatus::kNoRule;
      }
      return CValueStatus::kConverted;

    case Family::kTimestamp: {
      // Zero-initialized, so a date source yields midnight and every source leaves the fraction at
      // zero.
      TIMESTAMP_STRUCT stamp{};
      if (from == Family::kTimestamp) {
        stamp = value.stamp;
      } else if (from == Family::kDate) {
        stamp.year = value.date.year;
        stamp.month = value.date.month;
        stamp.day = value.date.day;
      } else if (from == Family::kTime) {
        // A time of day alone stands on the driver's fixed date.
        stamp.year = 1994;
        stamp.month = 1;
        stamp.day = 1;
        stamp.hour = value.time.hour;
        stamp.minute = value.time.minute;
        stamp.second = value.time.second;
      } else {
        return CValueStatus::kNoRule;
      }
      Store(target, stamp);
      return CValueStatus::kConverted;
    }

    // A target family of kText is handled above; kNone, or any other unmatched target, gets
    // kNoRule.
    default:
      return CValueStatus::kNoRule;
  }
}

}  // namespace qx::driver

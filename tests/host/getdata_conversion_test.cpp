// One column of the current row to the application's C type, on both query
// paths: values of every host type, NULLs, truncation and reading in pieces,
// out-of-range and invalid values, the decimal text forms; the ODBC rules of
// each conversion, and both paths giving the same answer for the same value.
#include "driver/convert/getdata_conversion.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/conversion_fixture.h"
#include "tests/host/host_forms.h"

namespace qx::driver::testing {
namespace {

// Column numbers of the sample row in both forms.
enum Col : SQLUSMALLINT {
  // Numbering starts at 1 because both converters take one-based column numbers, a one-field row
  // being read as column 1; the rest follow in the order the Add calls below append fields, so
  // kStamp is 9.
  kSmall = 1,
  kInt4,
  kPacked,
  kZoned,
  kFixed,
  kVarying,
  kDay,
  kClock,
  kStamp
};

// The first row of the sample's ALLTYPES table in transfer form.
TransferRow SampleTransferRow(bool all_null = false) {
  TransferRow row;
  // Each Add takes the transfer type, the field length, the scale, the host bytes, whether the
  // field is varying and whether it is NULL. With all_null set, every field is flagged NULL yet
  // still carries its bytes, so a NULL row has the same layout as the value row.
  // Packed("123456789") fills its 5 bytes with nine digits and a sign nibble, and scale 2 makes it
  // 1234567.89; the 7 zoned bytes with scale 3 read 1234.567.
  row.Add(kTransferBinary, 2, 0, BigEndian16(12), false, all_null)
      .Add(kTransferBinary, 4, 0, BigEndian32(123456), false, all_null)
      .Add(kTransferPacked, 5, 2, Packed("123456789"), false, all_null)
      .Add(kTransferZoned, 7, 3, Zoned("1234567"), false, all_null)
      .Add(kTransferChar, 10, 0, Ebcdic("alpha"), false, all_null)
      .Add(kTransferChar, 40, 0, Ebcdic("first row"), true, all_null)
      .Add(kTransferDate, 10, 0, Ebcdic("2024-01-31"), false, all_null)
      .Add(kTransferTime, 8, 0, Ebcdic("08.15.00"), false, all_null)
      .Add(kTransferTimestamp, 26, 0, Ebcdic("2024-01-31-08.15.00.123456"), false, all_null);
  return row;
}

// The same row in DRDA form (every column nullable).
DrdaRowBuilder SampleDrdaRow(bool all_null = false) {
  DrdaRowBuilder row;
  // Each Add takes the type code, length, precision, scale, host bytes and NULL flag. Unlike the
  // transfer row, the CHAR value is given already padded to its 10 bytes. Two more columns follow
  // kStamp, a double 3.25 and a float 1.5, which the transfer row has no form for.
  row.Add(501, 2, 5, 0, BigEndian16(12), all_null)
      .Add(497, 4, 10, 0, BigEndian32(123456), all_null)
      .Add(485, 5, 9, 2, Packed("123456789"), all_null)
      .Add(489, 7, 7, 3, Zoned("1234567"), all_null)
      .Add(453, 10, 0, 0, Ebcdic("alpha     "), all_null)
      .Add(449, 40, 0, 0, Ebcdic("first row"), all_null)
      .Add(385, 10, 0, 0, Ebcdic("2024-01-31"), all_null)
      .Add(389, 8, 0, 0, Ebcdic("08.15.00"), all_null)
      .Add(393, 26, 0, 0, Ebcdic("2024-01-31-08.15.00.123456"), all_null)
      .Add(481, 8, 0, 0, BigEndianDouble(3.25), all_null)
      .Add(481, 4, 0, 0, BigEndianFloat(1.5f), all_null);
  return row;
}
// These carry on the Col numbering for the two columns only the DRDA row has. A loop over DRDA
// columns therefore runs to kReal, while one over transfer columns stops at kStamp.
constexpr SQLUSMALLINT kDouble = 10, kReal = 11;

// The application's side of one call.
struct Answer {
  SQLRETURN rc = SQL_SUCCESS;
  // A sentinel no conversion writes: -99 is neither a length nor SQL_NULL_DATA (-1), so a test can
  // tell that a refused read left the indicator alone.
  SQLLEN indicator = -99;
  // Filled from FakeStatement::LastState, so 0 means no diagnostic was posted, and only the last
  // one posted is kept.
  unsigned state = 0;
  // Aligned to 8 so that doubles and the date structures can be written straight into it; its 64
  // bytes are the default buffer_length given to every conversion.
  alignas(8) unsigned char buffer[64];
  // Stops at the first NUL, so it sees only what comes before the terminator; values with a NUL
  // inside are compared byte by byte instead.
  std::string Text() const { return reinterpret_cast<const char*>(buffer); }
  // Reads back the width and signedness the C type writes, so the same four bytes FF FF FF FF come
  // back as 4294967295 for SQL_C_ULONG and as -1 for SQL_C_LONG. memcpy copies out of the byte
  // array into a typed local.
  long long Integer(SQLSMALLINT c_type) const {
    switch (c_type) {
      case SQL_C_LONG:
      case SQL_C_SLONG: {
        std::int32_t v;
        std::memcpy(&v, buffer, 4);
        return v;
      }
      case SQL_C_ULONG: {
        std::uint32_t v;
        std::memcpy(&v, buffer, 4);
        return v;
      }
      case SQL_C_SHORT:
      case SQL_C_SSHORT: {
        std::int16_t v;
        std::memcpy(&v, buffer, 2);
        return v;
      }
      case SQL_C_USHORT: {
        std::uint16_t v;
        std::memcpy(&v, buffer, 2);
        return v;
      }
      case SQL_C_TINYINT:
      case SQL_C_STINYINT:
        // The cast to std::int8_t makes a stored 0x80 read as -128, not 128.
        return static_cast<std::int8_t>(buffer[0]);
      default:
        // Left for SQL_C_UTINYINT and SQL_C_BIT, both read as one unsigned byte.
        return buffer[0];
    }
  }
  // A float is widened to double, which keeps its value exactly, so comparisons against float
  // inputs still hold.
  double Real(SQLSMALLINT c_type) const {
    if (c_type == SQL_C_FLOAT) {
      float v;
      std::memcpy(&v, buffer, 4);
      return v;
    }
    double v;
    std::memcpy(&v, buffer, 8);
    return v;
  }
};

// Runs one conversion the way an application call would see it. The buffer is filled with 0xAA so
// any byte left unwritten shows. Each call gets its own FakeStatement, so diagnostics, host forms
// and the conversion count start empty. The state recorded is the last diagnostic posted.
template <typename Convert>
Answer Call(SQLSMALLINT c_type, SQLLEN buffer_length, Convert&& convert) {
  Answer a;
  std::memset(a.buffer, 0xAA, sizeof a.buffer);
  FakeStatement statement;
  GetDataTarget target{c_type, a.buffer, buffer_length, &a.indicator};
  // ReturnOf answers SQL_SUCCESS whenever nothing is thrown. So every other code these tests
  // expect, SQL_SUCCESS_WITH_INFO and SQL_NO_DATA_FOUND included, has to reach them as a thrown
  // CODBCException carrying that code.
  a.rc = ReturnOf([&] { convert(statement, target); });
  a.state = statement.LastState();
  return a;
}

// Reads column `column` of a transfer record into `c_type`. The default length of 64 is the whole
// Answer buffer. A null `pieces` stands for a bound column, which keeps no piece state between
// reads.
Answer Transfer(TransferRecord record, SQLUSMALLINT column, SQLSMALLINT c_type,
                SQLLEN buffer_length = 64, GetDataPieces* pieces = nullptr) {
  return Call(c_type, buffer_length, [&](FakeStatement& s, const GetDataTarget& t) {
    ConvertTransferColumn(s, record, column, t, pieces);
  });
}
// The DRDA counterpart of Transfer, with the same defaults and the same meaning for a null
// `pieces`.
Answer Drda(const DrdaRow& row, SQLUSMALLINT column, SQLSMALLINT c_type, SQLLEN buffer_length = 64,
            GetDataPieces* pieces = nullptr) {
  return Call(c_type, buffer_length, [&](FakeStatement& s, const GetDataTarget& t) {
    ConvertDrdaColumn(s, row, column, t, pieces);
  });
}

// ---- Values of every host type --------------------------------------------------

struct TextCase {
  SQLUSMALLINT column;
  SQLSMALLINT c_type;
  const char* text;
};

// The same value reads the same text on both paths, except where the paths'
// forms differ (a transfer time keeps its dots).
TEST(GetDataText, EveryHostTypeAsCharacterOnBothPaths) {
  // Every case reads the whole value on both paths. kClock is left out here and checked below with
  // its own buffer sizes. The SQL_C_DEFAULT case shows a decimal column's default C type gives the
  // same text as SQL_C_CHAR.
  const TextCase both[] = {
      {kSmall, SQL_C_CHAR, "12"},
      {kInt4, SQL_C_CHAR, "123456"},
      {kPacked, SQL_C_CHAR, "1234567.89"},
      {kZoned, SQL_C_CHAR, "1234.567"},
      {kFixed, SQL_C_CHAR, "alpha"},
      {kVarying, SQL_C_CHAR, "first row"},
      {kDay, SQL_C_CHAR, "2024-01-31"},
      {kStamp, SQL_C_CHAR, "2024-01-31 08:15:00.123456"},
      {kPacked, SQL_C_DEFAULT, "1234567.89"},
  };
  for (const TextCase& c : both) {
    SCOPED_TRACE(c.text);
    // A fresh transfer row for each case, since a transfer record's text is converted where it
    // lies; this way every case starts from host bytes.
    auto t = SampleTransferRow();
    const Answer transfer = Transfer(t.Record(), c.column, c.c_type);
    EXPECT_EQ(transfer.rc, SQL_SUCCESS);
    EXPECT_EQ(transfer.Text(), c.text);
    // The indicator is the data's length without the terminator: 10 for "1234567.89", 26 for the
    // timestamp.
    EXPECT_EQ(transfer.indicator, static_cast<SQLLEN>(std::strlen(c.text)));
    const Answer drda = Drda(SampleDrdaRow().Row(), c.column, c.c_type);
    EXPECT_EQ(drda.rc, SQL_SUCCESS);
    EXPECT_EQ(drda.Text(), c.text);
    EXPECT_EQ(drda.indicator, static_cast<SQLLEN>(std::strlen(c.text)));
  }
  // SQL_C_BINARY of character data: its bytes, without a terminator.
  for (int path = 0; path < 2; ++path) {
    auto t = SampleTransferRow();
    const Answer a = path == 0 ? Transfer(t.Record(), kFixed, SQL_C_BINARY)
                               : Drda(SampleDrdaRow().Row(), kFixed, SQL_C_BINARY);
    // The field is 10 bytes wide on both paths, yet the length is 5: trailing blanks are dropped
    // for SQL_C_BINARY as for text.
    EXPECT_EQ(a.indicator, 5);
    // Six bytes are compared so the one after the data must still be the 0xAA fill, proving no
    // terminator was written.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.buffer), 6), "alpha\xAA");
  }
  // A time reads hh:mm:ss on both paths.
  auto t = SampleTransferRow();
  EXPECT_EQ(Transfer(t.Record(), kClock, SQL_C_CHAR).Text(), "08:15:00");
  // A buffer of 9 is the least that holds the eight characters and the terminator;
  // WholeDigitsThatDoNotFitAreOutOfRange shows 8 is refused.
  EXPECT_EQ(Drda(SampleDrdaRow().Row(), kClock, SQL_C_CHAR, 9).Text(), "08:15:00");
  // Only the DRDA row has floating columns. Each reads as its shortest text, "3.25" and "1.5",
  // with no trailing zeros.
  EXPECT_EQ(Drda(SampleDrdaRow().Row(), kDouble, SQL_C_CHAR).Text(), "3.25");
  EXPECT_EQ(Drda(SampleDrdaRow().Row(), kReal, SQL_C_CHAR).Text(), "1.5");
}

struct NumberCase {
  SQLUSMALLINT column;
  SQLSMALLINT c_type;
  double value;
};

TEST(GetDataNumbers, EveryNumericHostTypeAsEachCType) {
  // SQL_C_DEFAULT appears only with kSmall and kInt4. The loop below maps these to SQL_C_SHORT and
  // SQL_C_LONG when it reads the result back.
  const NumberCase both[] = {
      {kSmall, SQL_C_SHORT, 12},           {kSmall, SQL_C_LONG, 12},
      {kSmall, SQL_C_DOUBLE, 12},          {kSmall, SQL_C_FLOAT, 12},
      {kSmall, SQL_C_SSHORT, 12},          {kSmall, SQL_C_USHORT, 12},
      {kSmall, SQL_C_SLONG, 12},           {kSmall, SQL_C_ULONG, 12},
      {kSmall, SQL_C_DEFAULT, 12},         {kInt4, SQL_C_LONG, 123456},
      {kInt4, SQL_C_DOUBLE, 123456},       {kInt4, SQL_C_DEFAULT, 123456},
      {kPacked, SQL_C_DOUBLE, 1234567.89}, {kZoned, SQL_C_DOUBLE, 1234.567},
  };
  for (const NumberCase& c : both) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << " C type " << c.c_type);
    auto t = SampleTransferRow();
    const Answer transfer = Transfer(t.Record(), c.column, c.c_type);
    ASSERT_EQ(transfer.rc, SQL_SUCCESS);
    const Answer drda = Drda(SampleDrdaRow().Row(), c.column, c.c_type);
    ASSERT_EQ(drda.rc, SQL_SUCCESS);
    SQLSMALLINT c_type = c.c_type;
    // Answer needs the real width to read the buffer: the default of the 2-byte column is
    // SQL_C_SHORT and of the 4-byte one SQL_C_LONG.
    if (c_type == SQL_C_DEFAULT) c_type = c.column == kSmall ? SQL_C_SHORT : SQL_C_LONG;
    if (c_type == SQL_C_DOUBLE || c_type == SQL_C_FLOAT) {
      // EXPECT_FLOAT_EQ compares at float precision, so 1234567.89 converted from packed digits
      // need not match the double literal to its last bit.
      EXPECT_FLOAT_EQ(transfer.Real(c_type), c.value);
      EXPECT_FLOAT_EQ(drda.Real(c_type), c.value);
    } else {
      // The cast truncates c.value toward zero, the same whole part the conversion is expected to
      // give.
      EXPECT_EQ(transfer.Integer(c_type), static_cast<long long>(c.value));
      EXPECT_EQ(drda.Integer(c_type), static_cast<long long>(c.value));
    }
  }
  // A packed or zoned value with scale gives its integer part on both paths,
  // with the fraction's truncation reported.
  for (int path = 0; path < 2; ++path) {
    SCOPED_TRACE(path == 0 ? "transfer" : "DRDA");
    auto t = SampleTransferRow();
    const auto record = t.Record();
    // Built once outside the lambda so `row` outlives every read the lambda makes.
    const auto row = SampleDrdaRow();
    const auto read = [&](SQLUSMALLINT column, SQLSMALLINT c_type) {
      return path == 0 ? Transfer(record, column, c_type) : Drda(row.Row(), column, c_type);
    };
    // 1234567.89 as SQL_C_LONG keeps 1234567. The lost .89 makes it SQL_SUCCESS_WITH_INFO with the
    // truncation state.
    const Answer packed = read(kPacked, SQL_C_LONG);
    EXPECT_EQ(packed.rc, SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(packed.state, diag::kConversionTruncated.state_id);
    EXPECT_EQ(packed.Integer(SQL_C_LONG), 1234567);
    // 1234.567 becomes 1234, which fits 16 bits; only the value is checked here, not the code.
    EXPECT_EQ(read(kZoned, SQL_C_SHORT).Integer(SQL_C_SHORT), 1234);
  }
  // Floating columns (DRDA only).
  const auto row = SampleDrdaRow();
  // The double column defaults to SQL_C_DOUBLE and the float one to SQL_C_FLOAT. 3.25 and 1.5 are
  // exact in binary, so EXPECT_EQ is used.
  EXPECT_EQ(Drda(row.Row(), kDouble, SQL_C_DEFAULT).Real(SQL_C_DOUBLE), 3.25);
  EXPECT_EQ(Drda(row.Row(), kReal, SQL_C_DEFAULT).Real(SQL_C_FLOAT), 1.5);
  EXPECT_EQ(Drda(row.Row(), kReal, SQL_C_DOUBLE).Real(SQL_C_DOUBLE), 1.5);
  // 1.5 as SQL_C_LONG gives 1, with its .5 reported lost; 3.25 as SQL_C_SHORT below gives 3
  // likewise.
  const Answer real_as_long = Drda(row.Row(), kReal, SQL_C_LONG);
  EXPECT_EQ(real_as_long.Integer(SQL_C_LONG), 1);
  EXPECT_EQ(real_as_long.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(Drda(row.Row(), kDouble, SQL_C_SHORT).Integer(SQL_C_SHORT), 3);
}

TEST(GetDataDates, DateTimeAndTimestampStructures) {
  struct Case {
    SQLUSMALLINT column;
    SQLSMALLINT c_type;
    TIMESTAMP_STRUCT expected;  // date or time fields used as the C type has them
    SQLRETURN rc;               // a time or a fraction dropped: "01004"
  };
  // Each row names the expected structure fields. The default C type of a timestamp is
  // SQL_C_TIMESTAMP. Narrowing a timestamp to a date or a time drops parts of it, hence
  // SQL_SUCCESS_WITH_INFO there.
  const Case cases[] = {
      {kDay, SQL_C_DATE, {2024, 1, 31, 0, 0, 0, 0}, SQL_SUCCESS},
      {kDay, SQL_C_TIMESTAMP, {2024, 1, 31, 0, 0, 0, 0}, SQL_SUCCESS},
      {kClock, SQL_C_TIME, {0, 0, 0, 8, 15, 0, 0}, SQL_SUCCESS},
      // A time of day alone stands on today's date (FakeStatement's).
      {kClock, SQL_C_TIMESTAMP, {2030, 6, 15, 8, 15, 0, 0}, SQL_SUCCESS},
      {kStamp, SQL_C_TIMESTAMP, {2024, 1, 31, 8, 15, 0, 123456000}, SQL_SUCCESS},
      {kStamp, SQL_C_DEFAULT, {2024, 1, 31, 8, 15, 0, 123456000}, SQL_SUCCESS},
      {kStamp, SQL_C_DATE, {2024, 1, 31, 0, 0, 0, 0}, SQL_SUCCESS_WITH_INFO},
      {kStamp, SQL_C_TIME, {0, 0, 0, 8, 15, 0, 0}, SQL_SUCCESS_WITH_INFO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << " C type " << c.c_type);
    auto t = SampleTransferRow();
    // Both answers must match the same expectation, so a difference between the paths fails here
    // as well.
    const Answer answers[] = {Transfer(t.Record(), c.column, c.c_type),
                              Drda(SampleDrdaRow().Row(), c.column, c.c_type)};
    for (const Answer& a : answers) {
      // ASSERT stops the case on a wrong code, since the fields of a buffer that was not written
      // would only add noise.
      ASSERT_EQ(a.rc, c.rc);
      const SQLSMALLINT c_type = c.c_type == SQL_C_DEFAULT ? SQL_C_TIMESTAMP : c.c_type;
      if (c_type == SQL_C_DATE) {
        DATE_STRUCT d;
        std::memcpy(&d, a.buffer, sizeof d);
        // 6 is sizeof DATE_STRUCT, three 2-byte fields. TIME_STRUCT is also 6. TIMESTAMP_STRUCT is
        // 16: six 2-byte fields and a 4-byte fraction.
        EXPECT_EQ(a.indicator, 6);
        EXPECT_EQ(d.year, c.expected.year);
        EXPECT_EQ(d.month, c.expected.month);
        EXPECT_EQ(d.day, c.expected.day);
      } else if (c_type == SQL_C_TIME) {
        TIME_STRUCT tm;
        std::memcpy(&tm, a.buffer, sizeof tm);
        EXPECT_EQ(a.indicator, 6);
        EXPECT_EQ(tm.hour, c.expected.hour);
        EXPECT_EQ(tm.minute, c.expected.minute);
        EXPECT_EQ(tm.second, c.expected.second);
      } else {
        TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, a.buffer, sizeof ts);
        EXPECT_EQ(a.indicator, 16);
        EXPECT_EQ(ts.year, c.expected.year);
        EXPECT_EQ(ts.month, c.expected.month);
        EXPECT_EQ(ts.day, c.expected.day);
        EXPECT_EQ(ts.hour, c.expected.hour);
        EXPECT_EQ(ts.minute, c.expected.minute);
        EXPECT_EQ(ts.second, c.expected.second);
        // The fraction is in nanoseconds, so the host's .123456 microseconds becomes 123456000.
        EXPECT_EQ(ts.fraction, c.expected.fraction);
      }
    }
  }
}

// ---- NULL ----------------------------------------------------------------------------

// A DATE, TIME or TIMESTAMP value is read in the ISO form both paths ask
// the host for, exactly: any other text is the host's fault, refused as such
// on every C type and reported with what was found, never handed out as
// text, never read by the looser rules of character data. A NULL's bytes are
// not looked at.
TEST(GetDataDates, HostValuesOutsideTheIsoFormAreRefusedOnEveryCType) {
  using K = HostValueKind;
  struct Case {
    K kind;
    std::string text;  // as the host sent it (the column's length)
    bool valid;
  };
  // 2024-02-29 is valid in a leap year, while 2023-02-29 and 2020-04-31 are days the month lacks;
  // 24.00.00 is the only hour-24 time accepted. The NUL case is built from two literals so that
  // "\0" cannot swallow the following 0 as an octal digit. The explicit length 10 stops the string
  // from ending at the NUL.
  const Case cases[] = {
      {K::kDate, "2024-02-29", true},
      {K::kDate, "0001-01-01", true},
      {K::kDate, "9999-12-31", true},
      {K::kDate, "2020-00-01", false},
      {K::kDate, "2020-13-01", false},
      {K::kDate, "2023-02-29", false},
      {K::kDate, "2020-04-31", false},
      {K::kDate, "0000-01-01", false},
      {K::kDate, "2020/01-01", false},
      {K::kDate, "2020-01/01", false},
      {K::kDate, " 020-01-01", false},
      {K::kDate, "2020-01-1 ", false},
      {K::kDate, "01/31/2024", false},
      {K::kDate, "31.01.2024", false},
      {K::kDate,
       std::string("20\0"
                   "0-01-01",
                   10),
       false},
      {K::kDate, "12.00.00  ", false},  // a time under a date's description
      {K::kTime, "00.00.00", true},
      {K::kTime, "23.59.59", true},
      {K::kTime, "24.00.00", true},
      {K::kTime, "24.00.01", false},
      {K::kTime, "25.00.00", false},
      {K::kTime, "12.60.00", false},
      {K::kTime, "12:00:00", false},
      {K::kTime, "12.00:00", false},
      {K::kTime, "12 00 00", false},
      {K::kTime, " 8.15.00", false},
      {K::kTime, "08.15 AM", false},
      {K::kTimestamp, "2024-01-31-08.15.00.123456", true},
      {K::kTimestamp, "2024-01-31-24.00.00.000000", true},
      {K::kTimestamp, "2024-01-31 08.15.00.123456", false},
      {K::kTimestamp, "2024-01-31-08:15:00.123456", false},
      {K::kTimestamp, "2024-01-31-08.15.00,123456", false},
      {K::kTimestamp, "2024-01-31-08.15.00.12345A", false},
      {K::kTimestamp, "2024-01-31-24.00.00.000001", false},
      {K::kTimestamp, "2024-02-30-08.15.00.123456", false},
      {K::kTimestamp, "2024-01-31-08.15.00.      ", false},
  };
  // SQL_C_LONG and SQL_C_DOUBLE are included to show that a malformed value is reported as a host
  // form even where a well-formed one would be refused as restricted.
  const SQLSMALLINT c_types[] = {SQL_C_DEFAULT, SQL_C_CHAR,      SQL_C_BINARY, SQL_C_DATE,
                                 SQL_C_TIME,    SQL_C_TIMESTAMP, SQL_C_LONG,   SQL_C_DOUBLE};
  for (const Case& c : cases) {
    // The kind picks the transfer field type here and, below, the DRDA type code for the same
    // value.
    const std::uint8_t transfer_type = c.kind == K::kDate   ? kTransferDate
                                       : c.kind == K::kTime ? kTransferTime
                                                            : kTransferTimestamp;
    const std::uint16_t sqlda_type = c.kind == K::kDate ? 384 : c.kind == K::kTime ? 388 : 392;
    // The length is the text's own size, so each malformed value reaches the converter whole,
    // including the trailing blank in "2020-01-1 ".
    const auto length = static_cast<std::int16_t>(c.text.size());
    for (bool drda : {false, true}) {
      for (const SQLSMALLINT c_type : c_types) {
        SCOPED_TRACE(::testing::Message()
                     << (drda ? "DRDA" : "transfer") << " '" << c.text << "' as " << c_type);
        // A fresh statement, buffer and indicator for each path and C type, so host_forms and the
        // conversion count hold only this read.
        FakeStatement statement;
        alignas(8) unsigned char buffer[64];
        std::memset(buffer, 0xAA, sizeof buffer);
        SQLLEN indicator = -99;
        const GetDataTarget target{c_type, buffer, sizeof buffer, &indicator};
        // The value is the second column, after an INTEGER.
        TransferRow transfer;
        // An INTEGER first makes the value column 2, so the converter must find it past another
        // field rather than at the record's start.
        transfer.Add(kTransferBinary, 4, 0, BigEndian32(7))
            .Add(transfer_type, length, 0, Ebcdic(c.text));
        DrdaRowBuilder row;
        row.Add(496, 4, 10, 0, BigEndian32(7))
            .Add(sqlda_type, static_cast<std::uint32_t>(length), 0, 0, Ebcdic(c.text));
        const SQLRETURN rc = ReturnOf([&] {
          if (drda) {
            ConvertDrdaColumn(statement, row.Row(), 2, target, nullptr);
          } else {
            // The record is taken inside the lambda, new for each read.
            TransferRecord record = transfer.Record();
            ConvertTransferColumn(statement, record, 2, target, nullptr);
          }
        });
        if (!c.valid) {
          EXPECT_EQ(rc, SQL_ERROR);
          // ASSERT so that host_forms[0] below is read only when exactly one report was posted,
          // one per refused value.
          ASSERT_EQ(statement.host_forms.size(), 1u);
          EXPECT_EQ(statement.host_forms[0].kind, c.kind);
          // The text as read (the fake's table has no character for NUL).
          if (c.text.find('\0') == std::string::npos) {
            EXPECT_EQ(statement.host_forms[0].text, c.text);
          }
          // The size is checked even where the text is not, so the report must carry the column's
          // whole length: 10 for the date with a NUL inside.
          EXPECT_EQ(statement.host_forms[0].text.size(), c.text.size());
          EXPECT_EQ(statement.host_forms[0].column, 2);
          // A refused host form leaves both the buffer and the indicator as they were.
          EXPECT_EQ(buffer[0], 0xAA);
          EXPECT_EQ(indicator, -99);
          continue;
        }
        // A value of the form reads by the rules of its kind, from the host's
        // bytes (digits, '-' and '.' are alike in every page served): no text
        // table is asked.
        EXPECT_TRUE(statement.host_forms.empty());
        EXPECT_EQ(statement.conversions, 0);
        // These are the only refusals expected for a well-formed value. A date or time never
        // becomes a number, and a date and a time of day never become each other. A timestamp may
        // become either.
        const bool restricted = c_type == SQL_C_LONG || c_type == SQL_C_DOUBLE ||
                                (c.kind == K::kDate && c_type == SQL_C_TIME) ||
                                (c.kind == K::kTime && c_type == SQL_C_DATE);
        if (restricted) {
          EXPECT_EQ(rc, SQL_ERROR);
          EXPECT_EQ(statement.LastState(), diag::kRestrictedType.state_id);
        } else {
          // Anything but SQL_ERROR passes, since narrowing a timestamp to a date or time may
          // return SQL_SUCCESS_WITH_INFO. The last state is printed to explain a failure.
          EXPECT_NE(rc, SQL_ERROR) << statement.LastState();
        }
      }
    }
  }
  // A NULL's bytes are not looked at.
  for (bool drda : {false, true}) {
    FakeStatement statement;
    SQLLEN indicator = -99;
    char buffer[16];
    const GetDataTarget target{SQL_C_CHAR, buffer, sizeof buffer, &indicator};
    TransferRow transfer;
    transfer.Add(kTransferDate, 10, 0, Ebcdic("9999-99-99"), false, true);
    DrdaRowBuilder row;
    row.Add(385, 10, 0, 0, Ebcdic("9999-99-99"), true);
    TransferRecord record = transfer.Record();
    EXPECT_EQ(ReturnOf([&] {
                drda ? ConvertDrdaColumn(statement, row.Row(), 1, target, nullptr)
                     : ConvertTransferColumn(statement, record, 1, target, nullptr);
              }),
              SQL_SUCCESS);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
  }
}

// Whether ODBC 2.x converts a sample column's SQL type to a C type: numbers
// to no date or time, dates and times to no number, a date and a time of
// day not into each other, character data into everything; and no column to
// a C type ODBC 2.x does not have.
bool SampleColumnConverts(SQLUSMALLINT column, SQLSMALLINT c_type) {
  // kDay, kClock and kStamp are neither number nor text, so they are decided by the date cases
  // below. For example, kClock as SQL_C_DATE is neither text nor kDay nor kStamp, so the answer is
  // false and callers expect a restricted refusal.
  const bool number = column == kSmall || column == kInt4 || column == kPacked ||
                      column == kZoned || column == kDouble || column == kReal;
  const bool text = column == kFixed || column == kVarying;
  // Only the C types named here count. SQL_C_SSHORT, SQL_C_USHORT, SQL_C_SLONG and SQL_C_STINYINT
  // reach default and answer false. A caller that adds one of them to its list would therefore
  // expect every column to be refused.
  switch (c_type) {
    case SQL_C_CHAR:
    case SQL_C_BINARY:
    case SQL_C_DEFAULT:
      return true;
    case SQL_C_DATE:
      return text || column == kDay || column == kStamp;
    case SQL_C_TIME:
      return text || column == kClock || column == kStamp;
    case SQL_C_TIMESTAMP:
      // A timestamp can be had from a date, from a time of day (set on today's date) or from
      // character data, but from no number.
      return !number;
    case SQL_C_LONG:
    case SQL_C_SHORT:
    case SQL_C_TINYINT:
    case SQL_C_ULONG:
    case SQL_C_UTINYINT:
    case SQL_C_BIT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
      return number || text;
    default:
      return false;
  }
}

// A NULL is SQL_NULL_DATA, the buffer untouched, as every C type that the
// column's values convert to; as one they never convert to it is refused as
// they are ("07006"): one answer for the column whatever the row holds,
// through SQLGetData (with piece state, read twice) and a bound column alike,
// with or without a length/indicator.
TEST(GetDataNull, EveryColumnGivesNullDataAsEachCTypeItsValuesConvertTo) {
  // Besides the ODBC 2.x types, the list holds SQL_C_SBIGINT, SQL_C_NUMERIC and 1234, for which
  // SampleColumnConverts answers false on every column.
  const SQLSMALLINT c_types[] = {
      SQL_C_CHAR,     SQL_C_BINARY, SQL_C_LONG,    SQL_C_SHORT,     SQL_C_FLOAT,   SQL_C_DOUBLE,
      SQL_C_TINYINT,  SQL_C_DATE,   SQL_C_TIME,    SQL_C_TIMESTAMP, SQL_C_DEFAULT, SQL_C_ULONG,
      SQL_C_UTINYINT, SQL_C_BIT,    SQL_C_SBIGINT, SQL_C_NUMERIC,   1234};
  const auto restricted = diag::kRestrictedType.state_id;
  for (int path = 0; path < 2; ++path) {
    // The transfer row ends at kStamp, the DRDA row at kReal, its two floating columns.
    const SQLUSMALLINT last = path == 0 ? SQLUSMALLINT{kStamp} : kReal;
    for (SQLUSMALLINT column = kSmall; column <= last; ++column) {
      for (SQLSMALLINT c_type : c_types) {
        SCOPED_TRACE(::testing::Message() << (path == 0 ? "transfer" : "DRDA") << " column "
                                          << column << " C type " << c_type);
        const bool converts = SampleColumnConverts(column, c_type);
        // Both rows are built once per column and C type, and read takes a new record of one of
        // them for each call.
        auto null_row = SampleTransferRow(true);
        auto value_row = SampleTransferRow();
        const auto read = [&](bool null, bool indicator, GetDataPieces* pieces) {
          Answer a;
          std::memset(a.buffer, 0xAA, sizeof a.buffer);
          FakeStatement statement;
          // The indicator pointer is left null when `indicator` is false, which the fourth read
          // below relies on.
          const GetDataTarget target{c_type, a.buffer, 64, indicator ? &a.indicator : nullptr};
          a.rc = ReturnOf([&] {
            if (path == 0) {
              TransferRecord record = (null ? null_row : value_row).Record();
              ConvertTransferColumn(statement, record, column, target, pieces);
            } else {
              ConvertDrdaColumn(statement, SampleDrdaRow(null).Row(), column, target, pieces);
            }
          });
          a.state = statement.LastState();
          return a;
        };
        // The column's value: refused by its type exactly where the rules
        // have no conversion.
        const Answer value = read(false, true, nullptr);
        EXPECT_EQ(value.rc == SQL_ERROR && value.state == restricted, !converts);
        // A text of another column half read: a refused value and a refused
        // NULL leave it alike.
        GetDataPieces after_value{kReal + 1, 3, false};  // no column of either row
        GetDataPieces after_null = after_value;
        read(false, true, &after_value);
        read(true, true, &after_null);
        // Compared only for refused C types. Whether the row holds a NULL or a value must not
        // change the piece state a refusal leaves behind.
        if (!converts) {
          EXPECT_EQ(after_null.column, after_value.column);
          EXPECT_EQ(after_null.offset, after_value.offset);
        }
        GetDataPieces pieces;
        // A braced list evaluates its elements left to right, so the reads run in order: twice
        // with one piece state, once with none, once with no indicator.
        const Answer answers[] = {read(true, true, &pieces), read(true, true, &pieces),
                                  read(true, true, nullptr), read(true, false, nullptr)};
        for (std::size_t i = 0; i < std::size(answers); ++i) {
          SCOPED_TRACE(i);
          const Answer& a = answers[i];
          // No read, refused or not, touches the buffer: a NULL is told by the indicator alone.
          EXPECT_EQ(a.buffer[0], 0xAA);
          if (!converts) {
            EXPECT_EQ(a.rc, SQL_ERROR);
            EXPECT_EQ(a.state, restricted);
            // A refusal leaves the indicator at its sentinel too.
            EXPECT_EQ(a.indicator, -99);
          } else if (i == 3) {
            EXPECT_EQ(a.rc, SQL_ERROR);  // no length/indicator to say NULL in
            EXPECT_EQ(a.state, diag::kIndicatorRequired.state_id);
          } else if (i == 1) {
            EXPECT_EQ(a.rc, SQL_NO_DATA_FOUND);  // given once
          } else {
            EXPECT_EQ(a.rc, SQL_SUCCESS);
            EXPECT_EQ(a.indicator, SQL_NULL_DATA);
          }
        }
      }
    }
  }
}

// A NULL is told by the length/indicator alone: without one it cannot be
// told from the buffer's old contents ("22002", the buffer untouched). Like
// any value that is not character data it is given once: a second read of
// the column in the same row finds no data. Every column on both paths, and
// an SQLFetch-style read (no piece state) gives it every time.
TEST(GetDataNull, NoIndicatorIsRefusedAndASecondReadFindsNoData) {
  // `calls` lists the code each read in turn must answer. When with_pieces is set, all reads of
  // one case share one piece state.
  struct Case {
    const char* what;
    bool indicator;
    bool with_pieces;
    std::vector<SQLRETURN> calls;  // what each read in turn answers
  };
  const Case cases[] = {
      {"no indicator", false, true, {SQL_ERROR, SQL_ERROR}},
      {"no indicator, bound", false, false, {SQL_ERROR, SQL_ERROR}},
      {"read twice", true, true, {SQL_SUCCESS, SQL_NO_DATA_FOUND, SQL_NO_DATA_FOUND}},
      {"bound, read twice", true, false, {SQL_SUCCESS, SQL_SUCCESS}},
  };
  // Built once; every read here is of a NULL, so the same record and row serve them all.
  auto t = SampleTransferRow(true);
  auto record = t.Record();
  const auto drda = SampleDrdaRow(true);
  for (const Case& c : cases) {
    // Stops at kStamp on both paths, so the DRDA row's floating columns are covered only by
    // EveryColumnGivesNullDataAsEachCTypeItsValuesConvertTo.
    for (SQLUSMALLINT column = kSmall; column <= kStamp; ++column) {
      for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_LONG, SQL_C_DATE, SQL_C_DEFAULT}) {
        // (A C type the column's values never convert to: the test above.)
        if (!SampleColumnConverts(column, c_type)) continue;
        for (int path = 0; path < 2; ++path) {
          SCOPED_TRACE(::testing::Message() << c.what << ", column " << column << " C type "
                                            << c_type << (path == 0 ? ", transfer" : ", DRDA"));
          // A new piece state for each case, column, C type and path, so the SQL_NO_DATA_FOUND of
          // one read sequence does not carry into the next.
          GetDataPieces pieces;
          for (const SQLRETURN want : c.calls) {
            Answer a;
            std::memset(a.buffer, 0xAA, sizeof a.buffer);
            // A new statement per read, so LastState reports this read's diagnostic alone.
            FakeStatement statement;
            const GetDataTarget target{c_type, a.buffer, 64, c.indicator ? &a.indicator : nullptr};
            GetDataPieces* p = c.with_pieces ? &pieces : nullptr;
            a.rc = ReturnOf([&] {
              if (path == 0) {
                ConvertTransferColumn(statement, record, column, target, p);
              } else {
                ConvertDrdaColumn(statement, drda.Row(), column, target, p);
              }
            });
            EXPECT_EQ(a.rc, want);
            EXPECT_EQ(a.buffer[0], 0xAA);
            // Only a successful read writes the indicator; SQL_NO_DATA_FOUND and the refusal leave
            // -99.
            EXPECT_EQ(a.indicator, want == SQL_SUCCESS ? SQL_NULL_DATA : -99);
            if (want == SQL_ERROR) {
              EXPECT_EQ(statement.LastState(), diag::kIndicatorRequired.state_id);
            }
          }
        }
      }
    }
  }
}

TEST(GetDataNull, DrdaValueAfterAZeroIndicatorIsReadFromTheNextByte) {
  // Added without a NULL flag, the column is not NULL. Reading -7 both as a number and as the text
  // "-7" shows the value's two bytes are taken right after the indicator; a read one byte off
  // would give another number.
  DrdaRowBuilder row;
  row.Add(501, 2, 5, 0, BigEndian16(-7));
  EXPECT_EQ(Drda(row.Row(), 1, SQL_C_SHORT).Integer(SQL_C_SHORT), -7);
  EXPECT_EQ(Drda(row.Row(), 1, SQL_C_CHAR).Text(), "-7");
}

// ---- Truncation and pieces ---------------------------------------------------------------

// A NUL is one of a character value's bytes wherever it stands, the first
// included: SQL_C_BINARY gets the value's bytes and their length, SQL_C_CHAR
// the bytes, a terminator and the data's length (trailing blanks dropped, as
// from every value), never an empty value. In pieces alike. Both paths, CHAR
// and VARCHAR.
TEST(GetDataText, ANulIsOneOfTheValuesBytesWhereverItStands) {
  struct Case {
    std::string value;  // the host's bytes (NUL, then EBCDIC letters and blanks)
    std::string data;   // what the application gets
  };
  const std::string nul(1, '\0');
  // In nul + "   " the three trailing blanks go but the NUL stays, so the data is one byte long
  // rather than empty. In "AB" + nul the value ends in a NUL, which is not a blank, so it stays.
  const Case cases[] = {
      {nul + "XY ", nul + "XY"}, {"X" + nul + "YZ", "X" + nul + "YZ"}, {nul, nul},
      {nul + "   ", nul},        {nul + nul + "A", nul + nul + "A"},   {"AB" + nul, "AB" + nul},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.value));
    std::vector<std::uint8_t> host;
    // The NUL goes in as byte 0x00 and every other character through ToEbcdic, so the host bytes
    // are the value's own.
    for (char ch : c.value) host.push_back(ch == '\0' ? 0x00 : ToEbcdic(ch));
    // The field is exactly as wide as the value, so nothing but the blanks the case itself writes
    // pads it.
    const auto width = static_cast<std::int16_t>(c.value.size());
    for (bool varying : {false, true}) {
      for (int path = 0; path < 2; ++path) {
        SCOPED_TRACE(::testing::Message()
                     << (varying ? "VARCHAR " : "CHAR ") << (path == 0 ? "transfer" : "DRDA"));
        const auto read = [&](SQLSMALLINT c_type, SQLLEN length, GetDataPieces* pieces) {
          // Each read of a new record, in host form (a transfer record is
          // converted in place).
          TransferRow t;
          t.Add(kTransferChar, width, 0, host, varying);
          DrdaRowBuilder d;
          d.Add(varying ? 449 : 453, static_cast<std::uint32_t>(width), 0, 0, host);
          return path == 0 ? Transfer(t.Record(), 1, c_type, length, pieces)
                           : Drda(d.Row(), 1, c_type, length, pieces);
        };
        // The expected length is the same for both C types; the C type decides only whether a
        // terminator follows.
        const auto size = static_cast<SQLLEN>(c.data.size());
        const Answer binary = read(SQL_C_BINARY, 64, nullptr);
        EXPECT_EQ(binary.rc, SQL_SUCCESS);
        EXPECT_EQ(binary.indicator, size);
        // One byte past the data must still be 0xAA, since SQL_C_BINARY writes no terminator.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(binary.buffer), c.data.size() + 1),
                  c.data + "\xAA");
        const Answer text = read(SQL_C_CHAR, 64, nullptr);
        EXPECT_EQ(text.rc, SQL_SUCCESS);
        EXPECT_EQ(text.indicator, size);
        // For SQL_C_CHAR the data is followed by a NUL terminator and then the untouched fill, two
        // bytes past the data.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.buffer), c.data.size() + 2),
                  c.data + '\0' + "\xAA");
        // In pieces of one byte: every byte comes, then no data.
        GetDataPieces pieces;
        std::string got;
        for (std::size_t i = 0; i < c.data.size(); ++i) {
          // A buffer of 2 holds one byte and its terminator. For "X", NUL, "YZ" the indicators run
          // 4, 3, 2, 1, and only the fourth read is SQL_SUCCESS.
          const Answer piece = read(SQL_C_CHAR, 2, &pieces);
          EXPECT_EQ(piece.indicator, size - static_cast<SQLLEN>(i));
          EXPECT_EQ(piece.rc, i + 1 < c.data.size() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
          // buffer[0] is taken rather than Text(), which would read a NUL byte as an empty string.
          got += static_cast<char>(piece.buffer[0]);
        }
        EXPECT_EQ(got, c.data);
        // Once every byte has come, the same piece state finds no more data.
        EXPECT_EQ(read(SQL_C_CHAR, 2, &pieces).rc, SQL_NO_DATA_FOUND);
      }
    }
  }
}

TEST(GetDataTruncation, ShortBufferKeepsTheStartAndReportsTheWholeLength) {
  struct Case {
    const char* what;
    SQLUSMALLINT column;
    SQLLEN buffer_length;
    const char* text;
    SQLLEN indicator;
  };
  // Character data is cut anywhere; a number only behind its whole part, a
  // timestamp only in its fraction.
  const Case cases[] = {
      {"character", kFixed, 4, "alp", 5},
      {"varying", kVarying, 6, "first", 9},
      {"packed, fraction cut", kPacked, 10, "1234567.8", 10},
      {"packed, no point left dangling", kPacked, 9, "1234567", 10},
      {"zoned, fraction cut", kZoned, 8, "1234.56", 8},
      {"timestamp, fraction cut", kStamp, 24, "2024-01-31 08:15:00.123", 26},
      {"timestamp, no point left dangling", kStamp, 21, "2024-01-31 08:15:00", 26},
      {"one-byte buffer", kFixed, 1, "", 5},
  };
  // In "packed, no point left dangling", 9 bytes would hold "1234567." and its terminator. A point
  // with no digit after it is dropped, leaving "1234567", while the indicator stays 10, the length
  // of the whole "1234567.89". The same holds for the timestamp in 21.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = SampleTransferRow();
    const Answer answers[] = {Transfer(t.Record(), c.column, SQL_C_CHAR, c.buffer_length),
                              Drda(SampleDrdaRow().Row(), c.column, SQL_C_CHAR, c.buffer_length)};
    for (const Answer& a : answers) {
      EXPECT_EQ(a.rc, SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(a.state, diag::kConversionTruncated.state_id);
      EXPECT_EQ(a.Text(), c.text);
      EXPECT_EQ(a.indicator, c.indicator);
      // The byte at buffer_length, just past the buffer the converter was given, must still hold
      // the fill.
      EXPECT_EQ(a.buffer[c.buffer_length], 0xAA) << "written past the buffer";
    }
  }
}

// A number, date, time or timestamp whose whole part does not fit is refused
// and nothing is written: its first digits would read as another value.
TEST(GetDataTruncation, WholeDigitsThatDoNotFitAreOutOfRange) {
  struct Case {
    const char* what;
    SQLUSMALLINT column;
    SQLLEN buffer_length;
  };
  // "12" needs three bytes with its terminator, so two are refused. "2024-01-31 08:15:00" is 19
  // characters, so a timestamp needs at least 20 before only its fraction can be cut. A zero
  // buffer refuses a number, while a character value in one is only truncated
  // (ZeroBufferWritesOnlyTheLength).
  const Case cases[] = {
      {"smallint 12 in 2", kSmall, 2},
      {"integer 123456 in 6", kInt4, 6},
      {"packed 1234567.89 in 7", kPacked, 7},
      {"packed in 2", kPacked, 2},
      {"zoned 1234.567 in 4", kZoned, 4},
      {"date in 10", kDay, 10},
      {"time in 8", kClock, 8},
      {"timestamp in 19", kStamp, 19},
      {"timestamp in 11", kStamp, 11},
      {"number in 0", kInt4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto t = SampleTransferRow();
    const Answer answers[] = {Transfer(t.Record(), c.column, SQL_C_CHAR, c.buffer_length),
                              Drda(SampleDrdaRow().Row(), c.column, SQL_C_CHAR, c.buffer_length)};
    for (const Answer& a : answers) {
      EXPECT_EQ(a.rc, SQL_ERROR);
      EXPECT_EQ(a.state, diag::kNumericRange.state_id);
      EXPECT_EQ(a.buffer[0], 0xAA);
      EXPECT_EQ(a.indicator, -99);
    }
  }
}

TEST(GetDataTruncation, ZeroBufferWritesOnlyTheLength) {
  auto t = SampleTransferRow();
  // With no room even for a terminator, the buffer keeps its fill and only the length, 5, is
  // reported, with SQL_SUCCESS_WITH_INFO.
  const Answer a = Transfer(t.Record(), kFixed, SQL_C_CHAR, 0);
  EXPECT_EQ(a.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(a.indicator, 5);
  EXPECT_EQ(a.buffer[0], 0xAA);
}

// A long value read in pieces comes back whole, then the column has no more
// data; on both paths, with the length still to come reported each time.
TEST(GetDataPiecesTest, LongValueReadInPiecesThenNoData) {
  // 38 characters in a VARCHAR field 40 wide, so the value is shorter than its column.
  const std::string value = "a longer varying value of forty chars!";
  TransferRow t;
  t.Add(kTransferChar, 40, 0, Ebcdic(value), true);
  DrdaRowBuilder d;
  d.Add(449, 40, 0, 0, Ebcdic(value));
  // Made once, so the transfer reads share one record while the piece state walks through it.
  auto record = t.Record();
  for (int path = 0; path < 2; ++path) {
    SCOPED_TRACE(path == 0 ? "transfer" : "DRDA");
    GetDataPieces pieces;
    std::string whole;
    std::vector<SQLLEN> indicators;
    SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
    int calls = 0;
    // Each 16-byte call takes 15 characters and a terminator. The remaining length goes 38, then
    // 38 - 15 = 23, then 23 - 15 = 8, which fits and ends with SQL_SUCCESS. The bound of 20 calls
    // only stops a run that never ends.
    while (rc == SQL_SUCCESS_WITH_INFO && calls++ < 20) {
      const Answer a = path == 0 ? Transfer(record, 1, SQL_C_CHAR, 16, &pieces)
                                 : Drda(d.Row(), 1, SQL_C_CHAR, 16, &pieces);
      rc = a.rc;
      // Each piece's Text() holds its characters up to that piece's terminator, so concatenating
      // them rebuilds the value.
      whole += a.Text();
      indicators.push_back(a.indicator);
    }
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(whole, value);
    EXPECT_EQ(indicators, (std::vector<SQLLEN>{38, 23, 8}));
    // A further call on the finished column finds no data and writes nothing.
    const Answer after = path == 0 ? Transfer(record, 1, SQL_C_CHAR, 16, &pieces)
                                   : Drda(d.Row(), 1, SQL_C_CHAR, 16, &pieces);
    EXPECT_EQ(after.rc, SQL_NO_DATA_FOUND);
    EXPECT_EQ(after.buffer[0], 0xAA);
  }
}

// Only character data comes in pieces: a number, date or timestamp is given
// whole by the first call, and a second call on the same column finds no data
// left (as ODBC has it for fixed-length data), on both paths.
TEST(GetDataPiecesTest, NumbersAndDatesAreNotHandedOutInPieces) {
  for (int path = 0; path < 2; ++path) {
    SCOPED_TRACE(path == 0 ? "transfer" : "DRDA");
    auto t = SampleTransferRow();
    const auto record = t.Record();
    const auto row = SampleDrdaRow();
    // One piece state serves all three columns. Moving to the next column starts it over, so each
    // column's first call succeeds.
    GetDataPieces pieces;
    for (const SQLUSMALLINT column : {kPacked, kDay, kStamp}) {
      for (int call = 0; call < 2; ++call) {
        // The 64-byte buffer holds each whole value, so the first call is SQL_SUCCESS and the
        // second, on the same column, SQL_NO_DATA_FOUND.
        const Answer a = path == 0 ? Transfer(record, column, SQL_C_CHAR, 64, &pieces)
                                   : Drda(row.Row(), column, SQL_C_CHAR, 64, &pieces);
        EXPECT_EQ(a.rc, call == 0 ? SQL_SUCCESS : SQL_NO_DATA_FOUND)
            << "column " << column << " call " << call;
      }
    }
  }
}

TEST(GetDataPiecesTest, AnotherColumnOrANewRowStartsOver) {
  auto t = SampleTransferRow();
  auto record = t.Record();
  GetDataPieces pieces;
  // A 64-byte read gives all of "alpha". The second read of kFixed then finds no data, while
  // switching to kVarying starts afresh.
  EXPECT_EQ(Transfer(record, kFixed, SQL_C_CHAR, 64, &pieces).Text(), "alpha");
  EXPECT_EQ(Transfer(record, kFixed, SQL_C_CHAR, 64, &pieces).rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(Transfer(record, kVarying, SQL_C_CHAR, 64, &pieces).Text(), "first row");
  pieces.Reset();  // the next row
  EXPECT_EQ(Transfer(record, kVarying, SQL_C_CHAR, 64, &pieces).Text(), "first row");
  // Without a piece state (bound columns) every read gives the whole value.
  EXPECT_EQ(Transfer(record, kVarying, SQL_C_CHAR).Text(), "first row");
  EXPECT_EQ(Transfer(record, kVarying, SQL_C_CHAR).Text(), "first row");
}

TEST(GetDataText, TrailingBlanksDroppedButNeverTheFirstCharacter) {
  TransferRow t;
  // Column 2 is four blanks. Trimming keeps the first, so it reads " " with length 1 rather than
  // an empty value.
  t.Add(kTransferChar, 6, 0, Ebcdic("ab    ")).Add(kTransferChar, 4, 0, Ebcdic("    "));
  auto record = t.Record();
  EXPECT_EQ(Transfer(record, 1, SQL_C_CHAR).Text(), "ab");
  const Answer blank = Transfer(record, 2, SQL_C_CHAR);
  EXPECT_EQ(blank.Text(), " ");
  EXPECT_EQ(blank.indicator, 1);
  // A value whose blanks fit after trimming is not truncated.
  DrdaRowBuilder d;
  d.Add(452, 10, 0, 0, Ebcdic("AB        "));
  // Ten bytes, "AB" and eight blanks, trim to "AB", which fits a 5-byte buffer with its
  // terminator, so no truncation is reported.
  const Answer a = Drda(d.Row(), 1, SQL_C_CHAR, 5);
  EXPECT_EQ(a.rc, SQL_SUCCESS);
  EXPECT_EQ(a.Text(), "AB");
}

// ---- Once-per-row conversion ----------------------------------------------------------------

TEST(GetDataRowConversion, AnySequenceOfReadsInOneRowSeesTheSameValue) {
  TransferRow t;
  // The one zoned byte reads -5. The packed bytes 12 34 5D hold the digits 12345 with scale 2 and
  // a negative sign: -123.45. The 4-byte binary 12345 with scale 2 is 123.45. The CHAR " 42 "
  // reads " 42".
  t.Add(kTransferZoned, 1, 0, {0xD5})
      .Add(kTransferPacked, 3, 2, {0x12, 0x34, 0x5D})
      .Add(kTransferBinary, 2, 0, BigEndian16(-7))
      .Add(kTransferBinary, 4, 2, BigEndian32(12345))
      .Add(kTransferChar, 4, 0, Ebcdic(" 42 "));
  auto record = t.Record();
  // Reads each column seven times, SQL_C_CHAR and SQL_C_LONG twice each, to show that a read in
  // one C type does not change what a later read in another sees.
  const SQLSMALLINT sequence[] = {SQL_C_LONG,  SQL_C_CHAR, SQL_C_DOUBLE, SQL_C_SHORT,
                                  SQL_C_FLOAT, SQL_C_CHAR, SQL_C_LONG};
  struct Expect {
    SQLUSMALLINT column;
    double number;
    const char* text;
  };
  const Expect expects[] = {{1, -5, "-5"},
                            {2, -123.45, "-123.45"},
                            {3, -7, "-7"},
                            {4, 123.45, "123.45"},
                            {5, 42, " 42"}};  // leading blanks stay
  for (const Expect& e : expects) {
    for (SQLSMALLINT c_type : sequence) {
      SCOPED_TRACE(::testing::Message() << "column " << e.column << " C type " << c_type);
      const Answer a = Transfer(record, e.column, c_type);
      if (c_type == SQL_C_CHAR) {
        EXPECT_EQ(a.Text(), e.text);
      } else if (c_type == SQL_C_DOUBLE || c_type == SQL_C_FLOAT) {
        EXPECT_FLOAT_EQ(a.Real(c_type), e.number);
      } else {
        // A value with a fraction gives its whole part, the fraction's loss
        // reported.
        const bool fraction = e.number != static_cast<long long>(e.number);
        EXPECT_EQ(a.rc, fraction ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        // The cast truncates toward zero, so -123.45 is expected as -123, not -124.
        EXPECT_EQ(a.Integer(c_type), static_cast<long long>(e.number));
      }
    }
  }
}

TEST(GetDataRowConversion, TextConvertedOncePerRowAndAgainAfterTheNextRecord) {
  TransferRow t;
  t.Add(kTransferChar, 5, 0, Ebcdic("hello"));
  auto record = t.Record();
  FakeStatement statement;
  char buffer[16];
  SQLLEN indicator = 0;
  const GetDataTarget target{SQL_C_CHAR, buffer, sizeof buffer, &indicator};
  // Two reads of one row with no piece state; the fake's conversion count shows the text went
  // through HostTextToAnsi only once.
  ConvertTransferColumn(statement, record, 1, target, nullptr);
  ConvertTransferColumn(statement, record, 1, target, nullptr);
  EXPECT_EQ(statement.conversions, 1);
  EXPECT_STREQ(buffer, "hello");
  // The next record arrives in the same buffer, in host form again.
  const auto host = Ebcdic("world");
  // New host bytes are written over the record's data, as when the next record arrives in the same
  // buffer.
  std::memcpy(record.data, host.data(), host.size());
  // Marks the fields unconverted, so the new bytes go through HostTextToAnsi again, bringing the
  // count to 2; the result "world" shows they did.
  ResetRowConversion(record.fields);
  ConvertTransferColumn(statement, record, 1, target, nullptr);
  EXPECT_EQ(statement.conversions, 2);
  EXPECT_STREQ(buffer, "world");
}

// ---- Failures -----------------------------------------------------------------------------------

TEST(GetDataFailures, RestrictedOutOfRangeAndInvalid) {
  // state holds the expected diagnostic, or SQL_SUCCESS (0) for a case expected to convert.
  struct Case {
    const char* what;
    std::function<Answer()> call;
    unsigned state;
  };
  // Returns a lambda that copies the column and C type, since the Case's std::function runs after
  // this factory has returned.
  auto transfer = [](SQLUSMALLINT column, SQLSMALLINT c_type) {
    return [=] {
      auto t = SampleTransferRow();
      return Transfer(t.Record(), column, c_type);
    };
  };
  auto drda = [](SQLUSMALLINT column, SQLSMALLINT c_type) {
    return [=] { return Drda(SampleDrdaRow().Row(), column, c_type); };
  };
  // A packed field whose bytes hold no valid digit, expected to be refused as an invalid
  // character.
  auto bad_packed = [] {
    TransferRow t;
    t.Add(kTransferPacked, 2, 0, {0x1A, 0x3F});
    return Transfer(t.Record(), 1, SQL_C_CHAR);
  };
  auto bad_zoned = [] {
    DrdaRowBuilder d;
    d.Add(488, 2, 2, 0, {0xF1, 0xFC});
    return Drda(d.Row(), 1, SQL_C_LONG);
  };
  // Field type 14 is expected to have no default C type, so SQL_C_DEFAULT is refused as
  // restricted.
  auto no_default = [] {
    TransferRow t;
    t.Add(14, 4, 0, {1, 2, 3, 4});
    return Transfer(t.Record(), 1, SQL_C_DEFAULT);
  };
  auto bad_zone = [](int path) {
    return [path] {
      // 11690 with its first digit's zone turned: F0 became 07.
      const std::vector<std::uint8_t> bytes{0x07, 0xF1, 0xF1, 0xF6, 0xF9, 0xF0};
      TransferRow t;
      t.Add(kTransferZoned, 6, 0, bytes);
      DrdaRowBuilder d;
      d.Add(488, 6, 6, 0, bytes);
      return path == 0 ? Transfer(t.Record(), 1, SQL_C_CHAR) : Drda(d.Row(), 1, SQL_C_CHAR);
    };
  };
  // DRDA only, read as SQL_C_LONG: a digit of another zone is refused on the number path as well
  // as the text path.
  auto bad_zone_as_long = [] {
    DrdaRowBuilder d;
    d.Add(488, 3, 3, 0, {0xF1, 0x32, 0xF3});
    return Drda(d.Row(), 1, SQL_C_LONG);
  };
  // 123456 and 1234567 exceed SQL_C_SHORT's 32767, 1234 exceeds SQL_C_TINYINT's 127, and 12
  // exceeds SQL_C_BIT's 1. 12 still fits both tinyint types.
  const Case cases[] = {
      {"transfer integer as short", transfer(kInt4, SQL_C_SHORT), diag::kNumericRange.state_id},
      {"transfer smallint as tinyint", transfer(kSmall, SQL_C_TINYINT), SQL_SUCCESS},
      {"date of a number", transfer(kInt4, SQL_C_DATE), diag::kRestrictedType.state_id},
      {"DRDA date of a number", drda(kInt4, SQL_C_TIMESTAMP), diag::kRestrictedType.state_id},
      {"number of a date", drda(kDay, SQL_C_DOUBLE), diag::kRestrictedType.state_id},
      {"unknown C type", transfer(kFixed, 1234), diag::kRestrictedType.state_id},
      {"no default C type", no_default, diag::kRestrictedType.state_id},
      {"packed too large for short", transfer(kPacked, SQL_C_SHORT), diag::kNumericRange.state_id},
      {"DRDA integer as short", drda(kInt4, SQL_C_SHORT), diag::kNumericRange.state_id},
      {"DRDA smallint as tinyint", drda(kSmall, SQL_C_UTINYINT), SQL_SUCCESS},
      {"smallint as bit", drda(kSmall, SQL_C_BIT), diag::kNumericRange.state_id},
      {"zoned too large for tinyint", transfer(kZoned, SQL_C_TINYINT),
       diag::kNumericRange.state_id},
      {"packed digit that is no digit", bad_packed, diag::kInvalidCharacter.state_id},
      {"zoned digit that is no digit", bad_zoned, diag::kInvalidCharacter.state_id},
      {"transfer zoned digit of another zone", bad_zone(0), diag::kInvalidCharacter.state_id},
      {"DRDA zoned digit of another zone", bad_zone(1), diag::kInvalidCharacter.state_id},
      {"zoned digit of another zone as long", bad_zone_as_long, diag::kInvalidCharacter.state_id},
      {"DRDA time as date", drda(kClock, SQL_C_DATE), diag::kRestrictedType.state_id},
      {"transfer date as time", transfer(kDay, SQL_C_TIME), diag::kRestrictedType.state_id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = c.call();
    // Cases expected to convert check only the return code.
    if (c.state == SQL_SUCCESS) {
      EXPECT_EQ(a.rc, SQL_SUCCESS);
      continue;
    }
    EXPECT_EQ(a.rc, SQL_ERROR);
    EXPECT_EQ(a.state, c.state);
    // Every refusal leaves the buffer and the indicator as they were.
    EXPECT_EQ(a.buffer[0], 0xAA);
    EXPECT_EQ(a.indicator, -99);
  }
}

TEST(GetDataFailures, RecordTooShortForItsFieldsIsNotReadPastItsEnd) {
  auto t = SampleTransferRow();
  TransferRecord record = t.Record();
  // Twelve bytes are far short of the sample's nine fields, so kStamp lies past the record's end.
  // A general error is expected instead of a read.
  record.length = 12;  // a record cut short by the host
  const Answer a = Transfer(record, kStamp, SQL_C_CHAR);
  EXPECT_EQ(a.rc, SQL_ERROR);
  EXPECT_EQ(a.state, diag::kGeneralError.state_id);
}

TEST(GetDataFailures, VaryingLengthBeyondTheFieldIsCut) {
  TransferRow t;
  t.Add(kTransferChar, 4, 0, Ebcdic("abcd"), true);
  auto record = t.Record();
  record.data[0] = 0x7F;  // prefix claims 32767 bytes
  record.data[1] = 0xFF;
  // The value is cut to the 4 bytes the field holds, so the read gives "abcd" and nothing after
  // it.
  EXPECT_EQ(Transfer(record, 1, SQL_C_CHAR).Text(), "abcd");
}

// ---- Decimal text
// ---------------------------------------------------------------------------------

TEST(DecimalText, PackedAndZonedForms) {
  struct Case {
    bool packed;
    std::vector<std::uint8_t> bytes;
    int scale;
    const char* text;
  };
  // 00 10 0C with scale 2 holds 00100, that is 1.00, and reads "1": trailing fraction zeros, then
  // the point, are dropped. 00 00 0D is a negative zero and reads "0" with no sign. 05 0D with
  // scale 5 holds the digits 050, so the value is 0.00050, read as "-0.0005".
  const Case cases[] = {
      {true, {0x12, 0x34, 0x5D}, 2, "-123.45"},
      {true, {0x00, 0x00, 0x5F}, 2, "0.05"},
      {true, {0x00, 0x05, 0x0C}, 2, "0.5"},
      {true, {0x00, 0x10, 0x0C}, 2, "1"},
      {true, {0x00, 0x00, 0x0C}, 2, "0"},
      {true, {0x00, 0x00, 0x0D}, 2, "0"},
      {true, {0x12, 0x34, 0x5F}, 0, "12345"},
      {false, {0xF1, 0xF2, 0xD5}, 1, "-12.5"},
      {false, {0xF0, 0xF0, 0xF0}, 0, "0"},
      {false, {0xF0, 0xF1, 0x75}, 0, "-15"},
      {false, {0xF1, 0xF0, 0xB0}, 3, "-0.1"},
      {true, {0x05, 0x0D}, 5, "-0.0005"},  // fraction places beyond the digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    const ReadStatus status = c.packed ? PackedToText(c.bytes.data(), c.bytes.size(), c.scale, out)
                                       : ZonedToText(c.bytes.data(), c.bytes.size(), c.scale, out);
    // Every case here reads; the failing forms are in GetDataFailures.
    EXPECT_EQ(status, ReadStatus::kRead);
    EXPECT_EQ(out, c.text);
  }
}

// ---- Copy routines
// ---------------------------------------------------------------------------------

TEST(CopyOut, ShortLengthsNeverWrapAndReportTheWholeName) {
  FakeStatement statement;
  // 40000 does not fit SQLSMALLINT: taken mod 2^16 it would be 40000 - 65536 = -25536. The
  // reported length is instead held at 32767.
  const std::string name(40000, 'N');
  char buffer[8];
  SQLSMALLINT length = 0;
  const SQLRETURN rc =
      ReturnOf([&] { CopyOutStringShort(statement, name, buffer, sizeof buffer, &length); });
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 32767);
  // Eight bytes take seven characters and the terminator.
  EXPECT_STREQ(buffer, "NNNNNNN");
}

// ---- Both paths, every C type ---------------------------------------------------

// One value in the forms of both paths: the transfer field and the DRDA
// column that carry it, and its host bytes (the same on both).
struct BothForms {
  // The transfer_* fields and sqlda, drda_length and precision describe one column in each path's
  // terms; scale and the value bytes are shared.
  const char* name;
  std::uint8_t transfer_type;
  std::int16_t transfer_length;
  std::int16_t scale;
  bool varying;
  std::uint16_t sqlda;
  std::uint32_t drda_length;
  std::uint16_t precision;
  std::vector<std::uint8_t> value;
};

// Resizes with 0x40 bytes up to length, so a CHAR value reaches both paths at its full fixed
// width.
std::vector<std::uint8_t> Padded(const std::string& text, std::size_t length) {
  auto bytes = Ebcdic(text);
  bytes.resize(length, 0x40);
  return bytes;
}

// The same value reads the same on both paths as every C type into buffers of
// every size: the answer, the diagnostic, the length and every byte written.
TEST(GetDataBothPaths, EveryValueReadsTheSameAsEveryCTypeAndBufferSize) {
  // 200 and 65535 lie outside the signed tinyint and short ranges but inside the unsigned ones.
  // 4294967295 is the largest SQL_C_ULONG, and "-129" is one below SQL_C_TINYINT's range. A
  // 31-digit decimal fits no integer C type.
  const BothForms values[] = {
      {"SMALLINT 12", kTransferBinary, 2, 0, false, 501, 2, 5, BigEndian16(12)},
      {"SMALLINT -32768", kTransferBinary, 2, 0, false, 501, 2, 5, BigEndian16(-32768)},
      {"SMALLINT 200", kTransferBinary, 2, 0, false, 501, 2, 5, BigEndian16(200)},
      {"SMALLINT 1", kTransferBinary, 2, 0, false, 501, 2, 5, BigEndian16(1)},
      {"INTEGER 2147483647", kTransferBinary, 4, 0, false, 497, 4, 10, BigEndian32(2147483647)},
      {"INTEGER -42", kTransferBinary, 4, 0, false, 497, 4, 10, BigEndian32(-42)},
      {"INTEGER 65535", kTransferBinary, 4, 0, false, 497, 4, 10, BigEndian32(65535)},
      {"DECIMAL(9,2) 1234567.89", kTransferPacked, 5, 2, false, 485, 5, 9, Packed("123456789")},
      {"DECIMAL(9,2) -0.05", kTransferPacked, 5, 2, false, 485, 5, 9, Packed("000000005", true)},
      {"DECIMAL(9,2) 1.50", kTransferPacked, 5, 2, false, 485, 5, 9, Packed("000000150")},
      {"DECIMAL(11,0) 4294967295", kTransferPacked, 6, 0, false, 485, 6, 11, Packed("04294967295")},
      {"DECIMAL(31,2)", kTransferPacked, 16, 2, false, 485, 16, 31,
       Packed("1234567890123456789012345678901", true)},
      {"NUMERIC(7,3) 1234.567", kTransferZoned, 7, 3, false, 489, 7, 7, Zoned("1234567")},
      {"NUMERIC(7,3) -0.001", kTransferZoned, 7, 3, false, 489, 7, 7, Zoned("0000001", true)},
      {"CHAR(10) alpha", kTransferChar, 10, 0, false, 453, 10, 0, Padded("alpha", 10)},
      {"CHAR(10) 12.5", kTransferChar, 10, 0, false, 453, 10, 0, Padded("  12.5", 10)},
      {"CHAR(10) 1e3", kTransferChar, 10, 0, false, 453, 10, 0, Padded("1e3", 10)},
      {"CHAR(10) -129", kTransferChar, 10, 0, false, 453, 10, 0, Padded("-129", 10)},
      {"CHAR(10) a date", kTransferChar, 10, 0, false, 453, 10, 0, Padded("2024-02-03", 10)},
      {"CHAR(10) blank", kTransferChar, 10, 0, false, 453, 10, 0, Padded("", 10)},
      {"CHAR(10) 4294967295", kTransferChar, 10, 0, false, 453, 10, 0, Padded("4294967295", 10)},
      {"VARCHAR(40) empty", kTransferChar, 40, 0, true, 449, 40, 0, {}},
      {"VARCHAR(40) a time", kTransferChar, 40, 0, true, 449, 40, 0, Ebcdic("08:15:00")},
      {"DATE", kTransferDate, 10, 0, false, 385, 10, 0, Ebcdic("2024-01-31")},
      {"TIME", kTransferTime, 8, 0, false, 389, 8, 0, Ebcdic("08.15.00")},
      {"TIME 24.00.00", kTransferTime, 8, 0, false, 389, 8, 0, Ebcdic("24.00.00")},
      {"TIMESTAMP", kTransferTimestamp, 26, 0, false, 393, 26, 0,
       Ebcdic("2024-01-31-08.15.00.123456")},
      {"TIMESTAMP at midnight", kTransferTimestamp, 26, 0, false, 393, 26, 0,
       Ebcdic("2024-01-31-00.00.00.000000")},
  };
  const SQLSMALLINT c_types[] = {
      SQL_C_CHAR,   SQL_C_BINARY, SQL_C_LONG,    SQL_C_SLONG,    SQL_C_ULONG,     SQL_C_SHORT,
      SQL_C_SSHORT, SQL_C_USHORT, SQL_C_TINYINT, SQL_C_STINYINT, SQL_C_UTINYINT,  SQL_C_BIT,
      SQL_C_FLOAT,  SQL_C_DOUBLE, SQL_C_DATE,    SQL_C_TIME,     SQL_C_TIMESTAMP, SQL_C_DEFAULT};
  // Sizes straddle the text lengths. 11 holds "2024-01-31" and its terminator, and 27 the
  // 26-character timestamp. 20 and 21 are the edges where only its fraction is cut.
  const SQLLEN sizes[] = {0, 1, 2, 3, 5, 6, 9, 10, 11, 20, 21, 27, 64};
  // Counts the reads both paths finish with SQL_SUCCESS. The final check then fails if every read
  // were refused alike.
  int converted = 0;
  for (const BothForms& v : values) {
    TransferRow t;
    t.Add(v.transfer_type, v.transfer_length, v.scale, v.value, v.varying);
    DrdaRowBuilder d;
    d.Add(v.sqlda, v.drda_length, v.precision, static_cast<std::uint16_t>(v.scale), v.value);
    for (SQLSMALLINT c_type : c_types) {
      for (SQLLEN size : sizes) {
        SCOPED_TRACE(::testing::Message()
                     << v.name << ", C type " << c_type << ", buffer " << size);
        // A new record, marked unconverted, for each read, so every read starts from host bytes
        // whatever the one before did.
        auto record = t.Record();
        ResetRowConversion(record.fields);
        const Answer transfer = Transfer(record, 1, c_type, size);
        const Answer drda = Drda(d.Row(), 1, c_type, size);
        EXPECT_EQ(transfer.rc, drda.rc);
        EXPECT_EQ(transfer.state, drda.state);
        EXPECT_EQ(transfer.indicator, drda.indicator);
        // The whole 64 bytes are compared, the untouched 0xAA fill included, so both paths must
        // write the same bytes and no others.
        EXPECT_EQ(0, std::memcmp(transfer.buffer, drda.buffer, sizeof transfer.buffer));
        if (transfer.rc == SQL_SUCCESS) ++converted;
      }
    }
  }
  EXPECT_GT(converted, 0);
}

// ---- The rules, value by value -------------------------------------------------------

HostValue FloatValue(float f) {
  HostValue v;
  v.kind = HostValueKind::kReal;
  v.sql_type = SQL_REAL;
  // The float is stored widened in the double `real`, without loss.
  v.real = f;
  return v;
}
HostValue DoubleValue(double d) {
  HostValue v;
  v.kind = HostValueKind::kDouble;
  v.sql_type = SQL_DOUBLE;
  v.real = d;
  return v;
}
// A binary value with a scale; given SQL_DOUBLE as its SQL type, it is read as a double, so 12345
// at scale 2 is 123.45.
HostValue IntegerValue(std::int64_t i, SQLSMALLINT sql_type = SQL_INTEGER, std::int16_t scale = 0) {
  HostValue v;
  v.kind = HostValueKind::kInteger;
  v.sql_type = sql_type;
  v.integer = i;
  v.scale = scale;
  return v;
}
// Text kinds hold ANSI characters; the value keeps pointing at `text`.
HostValue TextValue(const std::string& text, HostValueKind kind = HostValueKind::kCharacter,
                    SQLSMALLINT sql_type = SQL_CHAR) {
  HostValue v;
  v.kind = kind;
  v.sql_type = sql_type;
  // Callers copy their literal into a named std::string first, so these bytes stay valid through
  // Convert.
  v.bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  v.length = text.size();
  return v;
}
HostValue DecimalValue(const std::vector<std::uint8_t>& bytes, std::int16_t scale, bool packed) {
  HostValue v;
  v.kind = HostValueKind::kDecimal;
  v.sql_type = packed ? SQL_DECIMAL : SQL_NUMERIC;
  v.packed = packed;
  v.scale = scale;
  // The vector must outlive every use of the value in the same way.
  v.bytes = bytes.data();
  v.length = bytes.size();
  return v;
}

// Converts one HostValue directly, without a row. today defaults to the fake's own date; a test
// passes another to move a time of day across a year end.
Answer Convert(const HostValue& v, SQLSMALLINT c_type, SQLLEN buffer_length = 64,
               DATE_STRUCT today = {2030, 6, 15}) {
  return Call(c_type, buffer_length, [&](FakeStatement& s, const GetDataTarget& t) {
    // Set before the conversion, since a time read as a timestamp takes its date from Today().
    s.today = today;
    // Column 1 is the number the conversion is given, and the null pieces make it a whole-value
    // read.
    ConvertHostValue(s, v, t, 1, nullptr);
  });
}

// A floating value reads as the shortest text that gives the same value
// back, and as SQL_C_DOUBLE exactly.
TEST(GetDataRules, FloatingValuesReadExactly) {
  struct Case {
    HostValue value;
    const char* text;
  };
  // 1.0E10 reads "1E+10" and 1.797E308 "1.797E+308", the exponent always signed, while 100.0f
  // stays plain "100". 2.2250738585072014E-308, the least normal double, needs all 17 digits.
  const Case cases[] = {
      {DoubleValue(2.2250738585072014E-308), "2.2250738585072014E-308"},
      {DoubleValue(1E-300), "1E-300"},
      {DoubleValue(1.797E308), "1.797E+308"},
      {DoubleValue(1.0E10), "1E+10"},
      {DoubleValue(-0.125), "-0.125"},
      {DoubleValue(3.25), "3.25"},
      {DoubleValue(0.0), "0"},
      {FloatValue(-1.17549435E-38f), "-1.1754944E-38"},
      {FloatValue(123456.7f), "123456.7"},
      {FloatValue(100.0f), "100"},
      {FloatValue(-2.75f), "-2.75"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Answer text = Convert(c.value, SQL_C_CHAR);
    EXPECT_EQ(text.rc, SQL_SUCCESS);
    EXPECT_EQ(text.Text(), c.text);
    // The text reads back as the very value.
    if (c.value.kind == HostValueKind::kReal) {
      // A REAL's shortest text is shortest for a float, so it is read back with strtof; strtod
      // could give a different double.
      EXPECT_EQ(std::strtof(text.Text().c_str(), nullptr), static_cast<float>(c.value.real));
    } else {
      EXPECT_EQ(std::strtod(text.Text().c_str(), nullptr), c.value.real);
    }
    const Answer as_double = Convert(c.value, SQL_C_DOUBLE);
    EXPECT_EQ(as_double.rc, SQL_SUCCESS);
    // SQL_C_DOUBLE gets the stored value bit for bit.
    EXPECT_EQ(as_double.Real(SQL_C_DOUBLE), c.value.real);
  }
  // REAL's double is the float's own value, not a rounded decimal.
  EXPECT_EQ(Convert(FloatValue(123456.7f), SQL_C_DOUBLE).Real(SQL_C_DOUBLE), 123456.703125);
  // A double beyond every float is out of range as SQL_C_FLOAT.
  EXPECT_EQ(Convert(DoubleValue(1.797E308), SQL_C_FLOAT).state, diag::kNumericRange.state_id);
}

// Floating values in a short buffer: a plain text keeps its whole digits and
// loses fraction digits while a significant digit stays; otherwise the
// exponent stays whole and mantissa digits are cut. A non-zero value never
// reads as zero or as a number of another size.
TEST(GetDataRules, FloatingTextInShortBuffers) {
  struct Case {
    HostValue value;
    SQLLEN buffer_length;
    SQLRETURN rc;
    const char* text;
  };
  // 3.25 in 3 would hold "3." but the point is dropped, leaving "3"; in 4 it is "3.2". 1.797E308
  // in 7 keeps the exponent "E+308" and one mantissa digit, "1E+308", and in 6 nothing that keeps
  // the exponent fits. 0.000123 in 5 could hold only "0.00", which reads as zero, so it is
  // refused, as is -0.5 in 3.
  const Case cases[] = {
      {DoubleValue(3.25), 3, SQL_SUCCESS_WITH_INFO, "3"},
      {DoubleValue(3.25), 4, SQL_SUCCESS_WITH_INFO, "3.2"},
      {DoubleValue(-3.25), 2, SQL_ERROR, nullptr},
      {DoubleValue(1E-300), 4, SQL_ERROR, nullptr},
      {DoubleValue(1E-300), 6, SQL_ERROR, nullptr},
      {DoubleValue(1E-300), 7, SQL_SUCCESS, "1E-300"},
      {DoubleValue(1.797E308), 10, SQL_SUCCESS_WITH_INFO, "1.79E+308"},
      {DoubleValue(1.797E308), 7, SQL_SUCCESS_WITH_INFO, "1E+308"},
      {DoubleValue(1.797E308), 6, SQL_ERROR, nullptr},
      {DoubleValue(-1.2345678901234567E-100), 22, SQL_SUCCESS_WITH_INFO, "-1.2345678901234E-100"},
      {DoubleValue(-1.2345678901234567E-100), 8, SQL_SUCCESS_WITH_INFO, "-1E-100"},
      {DoubleValue(-1.2345678901234567E-100), 7, SQL_ERROR, nullptr},
      {DoubleValue(1.0E10), 5, SQL_ERROR, nullptr},
      {DoubleValue(1.0E10), 6, SQL_SUCCESS, "1E+10"},
      // A plain text cut to its whole zeros would read as zero.
      {DoubleValue(0.000123), 7, SQL_SUCCESS_WITH_INFO, "0.0001"},
      {DoubleValue(0.000123), 5, SQL_ERROR, nullptr},
      {DoubleValue(-0.5), 3, SQL_ERROR, nullptr},
      {DoubleValue(0.0), 2, SQL_SUCCESS, "0"},
      {FloatValue(123456.7f), 8, SQL_SUCCESS_WITH_INFO, "123456"},
      {FloatValue(-1.17549435E-38f), 9, SQL_SUCCESS_WITH_INFO, "-1.1E-38"},
      {FloatValue(-1.17549435E-38f), 8, SQL_SUCCESS_WITH_INFO, "-1E-38"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.value.real << " in " << c.buffer_length);
    const Answer a = Convert(c.value, SQL_C_CHAR, c.buffer_length);
    EXPECT_EQ(a.rc, c.rc);
    if (c.text != nullptr) {
      EXPECT_EQ(a.Text(), c.text);
    } else {
      // Every refusal here is out of range and writes nothing.
      EXPECT_EQ(a.state, diag::kNumericRange.state_id);
      EXPECT_EQ(a.buffer[0], 0xAA);
    }
  }
}

// Random floating values (every bit pattern that is a number) in buffers of
// every size: a text handed out whole is the shortest text; a cut one keeps
// the value's sign and decade (never zero, never another size of number),
// with "01004" and the whole text's length; otherwise "22003" and nothing
// written.
TEST(GetDataRules, FloatingTextNeverReadsAsAnotherSizeOfNumber) {
  // A fixed seed, so every run draws the same values and a failure repeats.
  std::mt19937_64 random(4901);
  for (int i = 0; i < 4000; ++i) {
    // Odd draws are floats and even ones doubles, each made from raw bits so subnormals and
    // extreme exponents come up; infinities and NaNs are skipped.
    const bool single = i % 2 == 1;
    const std::uint64_t bits = random();
    HostValue value;
    if (single) {
      const float f = std::bit_cast<float>(static_cast<std::uint32_t>(bits));
      if (!std::isfinite(f)) continue;
      value = FloatValue(f);
    } else {
      const double d = std::bit_cast<double>(bits);
      if (!std::isfinite(d)) continue;
      value = DoubleValue(d);
    }
    // The 64-byte read gives the shortest text against which the smaller buffers are judged.
    const Answer whole = Convert(value, SQL_C_CHAR, 64);
    ASSERT_EQ(whole.rc, SQL_SUCCESS);
    const std::string shortest = whole.Text();
    for (SQLLEN size = 1; size <= 26; ++size) {
      SCOPED_TRACE(::testing::Message() << shortest << " in " << size);
      const Answer a = Convert(value, SQL_C_CHAR, size);
      if (a.rc == SQL_ERROR) {
        EXPECT_EQ(a.state, diag::kNumericRange.state_id);
        EXPECT_EQ(a.buffer[0], 0xAA);
        continue;
      }
      const std::string text = a.Text();
      // The text plus its terminator must fit the buffer size.
      ASSERT_LT(text.size(), static_cast<std::size_t>(size));
      // The indicator gives the whole text's length whether or not it was cut.
      EXPECT_EQ(a.indicator, static_cast<SQLLEN>(shortest.size()));
      if (a.rc == SQL_SUCCESS) {
        EXPECT_EQ(text, shortest);
        continue;
      }
      ASSERT_EQ(a.rc, SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(a.state, diag::kConversionTruncated.state_id);
      // Against the whole text read the same way, since reading rounds both
      // alike: digits cut toward zero, the first one kept, the same decade.
      const double read = std::strtod(text.c_str(), nullptr);
      const double full = std::strtod(shortest.c_str(), nullptr);
      // Together these bound a cut value: not zero, the same sign, no larger than the whole and at
      // least a tenth of it. For 1.797E+308 cut to 1E+308: 1E+308 is at most 1.797E+308, which is
      // at most 1E+309.
      EXPECT_NE(read, 0.0);
      EXPECT_EQ(std::signbit(read), std::signbit(full));
      EXPECT_LE(std::fabs(read), std::fabs(full));
      EXPECT_GE(std::fabs(read) * 10, std::fabs(full));
    }
  }
}

// Character data read as a number: an ODBC numeric literal or "22005".
TEST(GetDataRules, CharacterDataAsNumbers) {
  struct Case {
    const char* text;
    SQLSMALLINT c_type;
    SQLRETURN rc;
    unsigned state;
    double value;
  };
  constexpr unsigned kNone = 0;
  const unsigned invalid = diag::kInvalidCharacter.state_id;
  const unsigned range = diag::kNumericRange.state_id;
  const unsigned cut = diag::kConversionTruncated.state_id;
  // "1e3" has an exponent and reads 1000 as either type. "  12.5" as SQL_C_LONG keeps 12 with
  // truncation. "1e-400" underflows to 0 as SQL_C_DOUBLE with no diagnostic, but as SQL_C_LONG it
  // reports the fraction lost. The long zero string times 1e34 is exactly 10. For SQL_C_BIT, 1.9
  // and 0.5 keep their whole part with truncation, while 2 and -0.5 are out of range.
  const Case cases[] = {
      {"ABCDEFGHIJ", SQL_C_LONG, SQL_ERROR, invalid, 0},
      {"ABCDEFGHIJ", SQL_C_DOUBLE, SQL_ERROR, invalid, 0},
      {" ", SQL_C_LONG, SQL_ERROR, invalid, 0},
      {"", SQL_C_SHORT, SQL_ERROR, invalid, 0},
      {"", SQL_C_FLOAT, SQL_ERROR, invalid, 0},
      {"2024-02-03", SQL_C_LONG, SQL_ERROR, invalid, 0},
      {"12abc", SQL_C_LONG, SQL_ERROR, invalid, 0},
      {"0x10", SQL_C_LONG, SQL_ERROR, invalid, 0},
      {"inf", SQL_C_DOUBLE, SQL_ERROR, invalid, 0},
      {"1e", SQL_C_DOUBLE, SQL_ERROR, invalid, 0},
      {"1e3", SQL_C_LONG, SQL_SUCCESS, kNone, 1000},
      {"1e3", SQL_C_DOUBLE, SQL_SUCCESS, kNone, 1000},
      {"  12.5", SQL_C_LONG, SQL_SUCCESS_WITH_INFO, cut, 12},
      {"  12.5 ", SQL_C_DOUBLE, SQL_SUCCESS, kNone, 12.5},
      {"-129", SQL_C_SHORT, SQL_SUCCESS, kNone, -129},
      {"-129", SQL_C_TINYINT, SQL_ERROR, range, 0},
      {"+7", SQL_C_UTINYINT, SQL_SUCCESS, kNone, 7},
      {".5", SQL_C_LONG, SQL_SUCCESS_WITH_INFO, cut, 0},
      {"5.", SQL_C_LONG, SQL_SUCCESS, kNone, 5},
      {"4294967295", SQL_C_ULONG, SQL_SUCCESS, kNone, 4294967295.0},
      {"4294967295", SQL_C_LONG, SQL_ERROR, range, 0},
      {"4294967296", SQL_C_ULONG, SQL_ERROR, range, 0},
      {"-1", SQL_C_ULONG, SQL_ERROR, range, 0},
      {"1e400", SQL_C_DOUBLE, SQL_ERROR, range, 0},
      {"1e400", SQL_C_LONG, SQL_ERROR, range, 0},
      {"1e-400", SQL_C_DOUBLE, SQL_SUCCESS, kNone, 0},
      {"1e-400", SQL_C_LONG, SQL_SUCCESS_WITH_INFO, cut, 0},
      {"123456789012345678901234567890", SQL_C_LONG, SQL_ERROR, range, 0},
      {"0.000000000000000000000000000000001e34", SQL_C_LONG, SQL_SUCCESS, kNone, 10},
      {"1.9", SQL_C_BIT, SQL_SUCCESS_WITH_INFO, cut, 1},
      {"0.5", SQL_C_BIT, SQL_SUCCESS_WITH_INFO, cut, 0},
      {"2", SQL_C_BIT, SQL_ERROR, range, 0},
      {"-0.5", SQL_C_BIT, SQL_ERROR, range, 0},
      {"3.5e38", SQL_C_FLOAT, SQL_ERROR, range, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "'" << c.text << "' as " << c.c_type);
    // A named string, since TextValue keeps pointing at its bytes.
    const std::string text = c.text;
    const Answer a = Convert(TextValue(text), c.c_type);
    EXPECT_EQ(a.rc, c.rc);
    // The state is 0 when nothing was posted, which is what kNone stands for.
    EXPECT_EQ(a.state, c.state);
    if (c.rc == SQL_ERROR) {
      EXPECT_EQ(a.buffer[0], 0xAA);
    } else if (c.c_type == SQL_C_DOUBLE || c.c_type == SQL_C_FLOAT) {
      EXPECT_EQ(a.Real(c.c_type), c.value);
    } else {
      EXPECT_EQ(a.Integer(c.c_type), static_cast<long long>(c.value));
    }
  }
}

// The integer C types take the whole part of any number, checked against
// their own range: the unsigned types whole, the fraction's loss reported.
TEST(GetDataRules, IntegerTypesTakeTheWholePartInTheirRange) {
  struct Case {
    const char* what;
    HostValue value;
    SQLSMALLINT c_type;
    SQLRETURN rc;
    long long expected;
  };
  // Eleven digits with a leading zero give room for values past 32 bits; 4294967296 is one past
  // SQL_C_ULONG's top.
  const auto decimal_3e9 = Packed("03000000000");
  const auto decimal_max = Packed("04294967295");
  const auto decimal_over = Packed("04294967296");
  const auto decimal_150 = Packed("00150");
  const auto decimal_neg = Packed("00150", true);
  // 31 digits. With scale 30 the value is 1.234..., so SQL_C_TINYINT takes 1 with truncation.
  const auto zoned_wide = Zoned("1234567890123456789012345678901");
  // 32768 fits SQL_C_USHORT but not SQL_C_SHORT, and -1 fits no unsigned type. DOUBLE -0.5 as
  // SQL_C_ULONG is expected to give 0 with truncation, its whole part being zero. 12300 at scale 2
  // is exactly 123.00 and converts with no info, while 12345 loses .45.
  const Case cases[] = {
      {"255 as UTINYINT", IntegerValue(255), SQL_C_UTINYINT, SQL_SUCCESS, 255},
      {"256 as UTINYINT", IntegerValue(256), SQL_C_UTINYINT, SQL_ERROR, 0},
      {"128 as STINYINT", IntegerValue(128), SQL_C_STINYINT, SQL_ERROR, 0},
      {"-128 as TINYINT", IntegerValue(-128), SQL_C_TINYINT, SQL_SUCCESS, -128},
      {"-1 as UTINYINT", IntegerValue(-1), SQL_C_UTINYINT, SQL_ERROR, 0},
      {"32768 as USHORT", IntegerValue(32768), SQL_C_USHORT, SQL_SUCCESS, 32768},
      {"65535 as USHORT", IntegerValue(65535), SQL_C_USHORT, SQL_SUCCESS, 65535},
      {"65536 as USHORT", IntegerValue(65536), SQL_C_USHORT, SQL_ERROR, 0},
      {"32768 as SHORT", IntegerValue(32768), SQL_C_SHORT, SQL_ERROR, 0},
      {"-2147483648 as LONG", IntegerValue(-2147483648LL), SQL_C_LONG, SQL_SUCCESS, -2147483648LL},
      {"-1 as ULONG", IntegerValue(-1), SQL_C_ULONG, SQL_ERROR, 0},
      {"3000000000 as ULONG", DecimalValue(decimal_3e9, 0, true), SQL_C_ULONG, SQL_SUCCESS,
       3000000000LL},
      {"4294967295 as ULONG", DecimalValue(decimal_max, 0, true), SQL_C_ULONG, SQL_SUCCESS,
       4294967295LL},
      {"4294967296 as ULONG", DecimalValue(decimal_over, 0, true), SQL_C_ULONG, SQL_ERROR, 0},
      {"4294967295 as SLONG", DecimalValue(decimal_max, 0, true), SQL_C_SLONG, SQL_ERROR, 0},
      {"1.50 as LONG", DecimalValue(decimal_150, 2, true), SQL_C_LONG, SQL_SUCCESS_WITH_INFO, 1},
      {"-1.50 as SHORT", DecimalValue(decimal_neg, 2, true), SQL_C_SHORT, SQL_SUCCESS_WITH_INFO,
       -1},
      {"31 digits as LONG", DecimalValue(zoned_wide, 0, false), SQL_C_LONG, SQL_ERROR, 0},
      {"31 digits, 30 of them fraction", DecimalValue(zoned_wide, 30, false), SQL_C_TINYINT,
       SQL_SUCCESS_WITH_INFO, 1},
      {"DOUBLE 4294967295 as ULONG", DoubleValue(4294967295.0), SQL_C_ULONG, SQL_SUCCESS,
       4294967295LL},
      {"DOUBLE -0.5 as ULONG", DoubleValue(-0.5), SQL_C_ULONG, SQL_SUCCESS_WITH_INFO, 0},
      {"REAL -2.75 as LONG", FloatValue(-2.75f), SQL_C_LONG, SQL_SUCCESS_WITH_INFO, -2},
      {"DOUBLE 1E300 as LONG", DoubleValue(1E300), SQL_C_LONG, SQL_ERROR, 0},
      {"scaled 12345 (2) as LONG", IntegerValue(12345, SQL_DOUBLE, 2), SQL_C_LONG,
       SQL_SUCCESS_WITH_INFO, 123},
      {"scaled 12300 (2) as LONG", IntegerValue(12300, SQL_DOUBLE, 2), SQL_C_LONG, SQL_SUCCESS,
       123},
      {"1 as BIT", IntegerValue(1, SQL_SMALLINT), SQL_C_BIT, SQL_SUCCESS, 1},
      {"DOUBLE 1.5 as BIT", DoubleValue(1.5), SQL_C_BIT, SQL_SUCCESS_WITH_INFO, 1},
      {"2 as BIT", IntegerValue(2, SQL_SMALLINT), SQL_C_BIT, SQL_ERROR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = Convert(c.value, c.c_type);
    EXPECT_EQ(a.rc, c.rc);
    if (c.rc == SQL_ERROR) {
      EXPECT_EQ(a.state, diag::kNumericRange.state_id);
      EXPECT_EQ(a.buffer[0], 0xAA);
      continue;
    }
    EXPECT_EQ(a.Integer(c.c_type), c.expected);
    if (c.rc == SQL_SUCCESS_WITH_INFO) {
      // A partial conversion reports the truncation state.
      EXPECT_EQ(a.state, diag::kConversionTruncated.state_id);
    }
  }
}

// SQL_C_BINARY: character data is its bytes, without a terminator, in
// pieces; any other value the binary form of its default C type, whole.
TEST(GetDataRules, BinaryFormOfEachValue) {
  const std::string alpha = "alpha";
  const std::string day = "2024-01-31";
  const std::string stamp = "2024-01-31-08.15.00.123456";
  const auto decimal = Packed("123456789");
  const std::int16_t minus_seven = -7;
  const std::int32_t integer = 123456;
  const float real = 1.5f;
  const double dbl = 3.25;
  const double scaled = 123.45;
  const DATE_STRUCT date{2024, 1, 31};
  const TIMESTAMP_STRUCT timestamp{2024, 1, 31, 8, 15, 0, 123456000};
  struct Case {
    const char* what;
    HostValue value;
    const void* bytes;
    SQLLEN length;
  };
  // A DECIMAL's binary form is its text, ten bytes of "1234567.89". A scaled binary field's is the
  // 8-byte double 123.45. A DATE's is the 6-byte DATE_STRUCT, and a TIMESTAMP's the 16-byte
  // TIMESTAMP_STRUCT.
  const Case cases[] = {
      {"SMALLINT", IntegerValue(-7, SQL_SMALLINT), &minus_seven, 2},
      {"INTEGER", IntegerValue(123456), &integer, 4},
      {"a scaled binary field (a double)", IntegerValue(12345, SQL_DOUBLE, 2), &scaled, 8},
      {"REAL", FloatValue(1.5f), &real, 4},
      {"DOUBLE", DoubleValue(3.25), &dbl, 8},
      {"DECIMAL", DecimalValue(decimal, 2, true), "1234567.89", 10},
      {"CHAR", TextValue(alpha), "alpha", 5},
      {"DATE", TextValue(day, HostValueKind::kDate, SQL_DATE), &date, 6},
      {"TIMESTAMP", TextValue(stamp, HostValueKind::kTimestamp, SQL_TIMESTAMP), &timestamp, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer whole = Convert(c.value, SQL_C_BINARY);
    EXPECT_EQ(whole.rc, SQL_SUCCESS);
    EXPECT_EQ(whole.indicator, c.length);
    EXPECT_EQ(0, std::memcmp(whole.buffer, c.bytes, static_cast<std::size_t>(c.length)));
    EXPECT_EQ(whole.buffer[c.length], 0xAA) << "no terminator";
    // A buffer of exactly the value's length is enough, since no terminator is added.
    const Answer exact = Convert(c.value, SQL_C_BINARY, c.length);
    EXPECT_EQ(exact.rc, SQL_SUCCESS);
    // With one byte short, only character data is cut; every other value is refused whole.
    const Answer short_buffer = Convert(c.value, SQL_C_BINARY, c.length - 1);
    if (c.value.kind == HostValueKind::kCharacter) {
      // Character data is cut, its whole length reported.
      EXPECT_EQ(short_buffer.rc, SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(short_buffer.indicator, c.length);
      EXPECT_EQ(0,
                std::memcmp(short_buffer.buffer, c.bytes, static_cast<std::size_t>(c.length - 1)));
    } else {
      EXPECT_EQ(short_buffer.rc, SQL_ERROR);
      EXPECT_EQ(short_buffer.state, diag::kNumericRange.state_id);
      EXPECT_EQ(short_buffer.buffer[0], 0xAA);
    }
  }
}

// Dates, times and timestamps from host values and from character data.
TEST(GetDataRules, DatesTimesAndTimestamps) {
  struct Case {
    const char* text;
    HostValueKind kind;
    SQLSMALLINT c_type;
    SQLRETURN rc;
    unsigned state;
    TIMESTAMP_STRUCT expected;  // the fields the C type has
  };
  using K = HostValueKind;
  const unsigned restricted = diag::kRestrictedType.state_id;
  const unsigned invalid = diag::kDateTimeOverflow.state_id;
  const unsigned cut = diag::kConversionTruncated.state_id;
  // "2024-01-31 00:00:00.000" as SQL_C_DATE drops only zeros, so it is SQL_SUCCESS, while dropping
  // 08:15:00 reports truncation. Ten fraction digits keep nine, 123456789 nanoseconds, with
  // truncation. 24.00.00 as a time is 00:00:00. As a timestamp it moves to the next day:
  // 2030-06-16 from the fake's 2030-06-15, or from 2024-02-28 to the leap day.
  const Case cases[] = {
      // No conversion between a date and a time of day.
      {"2024-01-31", K::kDate, SQL_C_TIME, SQL_ERROR, restricted, {}},
      {"08.15.00", K::kTime, SQL_C_DATE, SQL_ERROR, restricted, {}},
      // Character data that is no date, time or timestamp.
      {"-129", K::kCharacter, SQL_C_DATE, SQL_ERROR, invalid, {}},
      {"-129", K::kCharacter, SQL_C_TIME, SQL_ERROR, invalid, {}},
      {"-129", K::kCharacter, SQL_C_TIMESTAMP, SQL_ERROR, invalid, {}},
      {"2024-02-30", K::kCharacter, SQL_C_DATE, SQL_ERROR, invalid, {}},
      {"2023-02-29", K::kCharacter, SQL_C_DATE, SQL_ERROR, invalid, {}},
      {"25:00:00", K::kCharacter, SQL_C_TIME, SQL_ERROR, invalid, {}},
      {"08:15:00", K::kCharacter, SQL_C_DATE, SQL_ERROR, invalid, {}},
      {"2024-01-31", K::kCharacter, SQL_C_TIME, SQL_ERROR, invalid, {}},
      {"2024-1-31", K::kCharacter, SQL_C_DATE, SQL_ERROR, invalid, {}},
      // Character data that is one.
      {"2024-02-29", K::kCharacter, SQL_C_DATE, SQL_SUCCESS, 0, {2024, 2, 29, 0, 0, 0, 0}},
      {" 08:15:00 ", K::kCharacter, SQL_C_TIME, SQL_SUCCESS, 0, {0, 0, 0, 8, 15, 0, 0}},
      {"08:15:00", K::kCharacter, SQL_C_TIMESTAMP, SQL_SUCCESS, 0, {2030, 6, 15, 8, 15, 0, 0}},
      {"2024-01-31", K::kCharacter, SQL_C_TIMESTAMP, SQL_SUCCESS, 0, {2024, 1, 31, 0, 0, 0, 0}},
      {"2024-01-31 08:15:00",
       K::kCharacter,
       SQL_C_DATE,
       SQL_SUCCESS_WITH_INFO,
       cut,
       {2024, 1, 31, 0, 0, 0, 0}},
      {"2024-01-31 00:00:00.000",
       K::kCharacter,
       SQL_C_DATE,
       SQL_SUCCESS,
       0,
       {2024, 1, 31, 0, 0, 0, 0}},
      {"2024-01-31 08:15:00", K::kCharacter, SQL_C_TIME, SQL_SUCCESS, 0, {0, 0, 0, 8, 15, 0, 0}},
      {"2024-01-31 08:15:00.5",
       K::kCharacter,
       SQL_C_TIME,
       SQL_SUCCESS_WITH_INFO,
       cut,
       {0, 0, 0, 8, 15, 0, 0}},
      {"2024-01-31 08:15:00.1234567891",
       K::kCharacter,
       SQL_C_TIMESTAMP,
       SQL_SUCCESS_WITH_INFO,
       cut,
       {2024, 1, 31, 8, 15, 0, 123456789}},
      // The host's 24.00.00: midnight at the end of the day.
      {"24.00.00", K::kTime, SQL_C_TIME, SQL_SUCCESS, 0, {0, 0, 0, 0, 0, 0, 0}},
      {"24.00.00", K::kTime, SQL_C_TIMESTAMP, SQL_SUCCESS, 0, {2030, 6, 16, 0, 0, 0, 0}},
      {"2024-02-28-24.00.00.000000",
       K::kTimestamp,
       SQL_C_TIMESTAMP,
       SQL_SUCCESS,
       0,
       {2024, 2, 29, 0, 0, 0, 0}},
      {"2024-02-28-24.00.00.000000",
       K::kTimestamp,
       SQL_C_DATE,
       SQL_SUCCESS,
       0,
       {2024, 2, 29, 0, 0, 0, 0}},
      {"24.00.01", K::kTime, SQL_C_TIME, SQL_ERROR, invalid, {}},
      {"2024-01-31-24.00.00.000001", K::kTimestamp, SQL_C_TIMESTAMP, SQL_ERROR, invalid, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "'" << c.text << "' as " << c.c_type);
    const std::string text = c.text;
    // The kind decides whether the same text is read as a host value or as character data.
    const Answer a = Convert(TextValue(text, c.kind), c.c_type);
    EXPECT_EQ(a.rc, c.rc);
    EXPECT_EQ(a.state, c.state);
    if (c.rc == SQL_ERROR) {
      EXPECT_EQ(a.buffer[0], 0xAA);
      continue;
    }
    // DATE and TIME results are copied into a zeroed TIMESTAMP_STRUCT with their missing fields
    // left 0, so one set of comparisons serves all three C types.
    TIMESTAMP_STRUCT got{};
    if (c.c_type == SQL_C_DATE) {
      DATE_STRUCT d;
      std::memcpy(&d, a.buffer, sizeof d);
      got = {d.year, d.month, d.day, 0, 0, 0, 0};
    } else if (c.c_type == SQL_C_TIME) {
      TIME_STRUCT t;
      std::memcpy(&t, a.buffer, sizeof t);
      got = {0, 0, 0, t.hour, t.minute, t.second, 0};
    } else {
      std::memcpy(&got, a.buffer, sizeof got);
    }
    EXPECT_EQ(got.year, c.expected.year);
    EXPECT_EQ(got.month, c.expected.month);
    EXPECT_EQ(got.day, c.expected.day);
    EXPECT_EQ(got.hour, c.expected.hour);
    EXPECT_EQ(got.minute, c.expected.minute);
    EXPECT_EQ(got.second, c.expected.second);
    EXPECT_EQ(got.fraction, c.expected.fraction);
  }
  // 24.00.00 on the last day of a year reaches the next year; as text it
  // stays what the host holds.
  const std::string midnight = "24.00.00";
  TIMESTAMP_STRUCT ts{};
  // With today set to 2030-12-31, the day after is 2031-01-01.
  const Answer year_end =
      Convert(TextValue(midnight, HostValueKind::kTime), SQL_C_TIMESTAMP, 64, {2030, 12, 31});
  std::memcpy(&ts, year_end.buffer, sizeof ts);
  EXPECT_EQ(ts.year, 2031);
  EXPECT_EQ(ts.month, 1);
  EXPECT_EQ(ts.day, 1);
  // As SQL_C_CHAR the host's hour 24 is kept, and only the dots become colons.
  EXPECT_EQ(Convert(TextValue(midnight, HostValueKind::kTime), SQL_C_CHAR).Text(), "24:00:00");
}

}  // namespace
}  // namespace qx::driver::testing

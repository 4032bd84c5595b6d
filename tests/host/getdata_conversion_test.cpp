// One column of the current row to the application's C type, on both query
// paths: values of every host type, NULLs, truncation and reading in pieces,
// out-of-range and invalid values, the decimal text forms.
#include "driver/host/getdata_conversion.h"

#include "tests/host/conversion_fixture.h"
#include "tests/host/host_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qx::driver::testing {
namespace {

// Column numbers of the sample row in both forms.
enum Col : SQLUSMALLINT {
  kSmall = 1, kInt4, kPacked, kZoned, kFixed, kVarying, kDay, kClock, kStamp
};

// The first row of the sample's ALLTYPES table in transfer form.
TransferRow SampleTransferRow(bool all_null = false) {
  TransferRow row;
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
constexpr SQLUSMALLINT kDouble = 10, kReal = 11;

// The application's side of one call.
struct Answer {
  SQLRETURN rc = SQL_SUCCESS;
  SQLLEN indicator = -99;
  unsigned state = 0;
  alignas(8) unsigned char buffer[64];
  std::string Text() const { return reinterpret_cast<const char*>(buffer); }
  long long Integer(SQLSMALLINT c_type) const {
    switch (c_type) {
      case SQL_C_LONG: case SQL_C_SLONG: { std::int32_t v; std::memcpy(&v, buffer, 4); return v; }
      case SQL_C_ULONG: { std::uint32_t v; std::memcpy(&v, buffer, 4); return v; }
      case SQL_C_SHORT: case SQL_C_SSHORT: { std::int16_t v; std::memcpy(&v, buffer, 2); return v; }
      case SQL_C_USHORT: { std::uint16_t v; std::memcpy(&v, buffer, 2); return v; }
      case SQL_C_TINYINT: case SQL_C_STINYINT: return static_cast<std::int8_t>(buffer[0]);
      default: return buffer[0];
    }
  }
  double Real(SQLSMALLINT c_type) const {
    if (c_type == SQL_C_FLOAT) { float v; std::memcpy(&v, buffer, 4); return v; }
    double v; std::memcpy(&v, buffer, 8); return v;
  }
};

template <typename Convert>
Answer Call(SQLSMALLINT c_type, SQLLEN buffer_length, Convert&& convert) {
  Answer a;
  std::memset(a.buffer, 0xAA, sizeof a.buffer);
  FakeStatement statement;
  GetDataTarget target{c_type, a.buffer, buffer_length, &a.indicator};
  a.rc = ReturnOf([&] { convert(statement, target); });
  a.state = statement.LastState();
  return a;
}

Answer Transfer(TransferRecord record, SQLUSMALLINT column, SQLSMALLINT c_type,
                SQLLEN buffer_length = 64, GetDataPieces* pieces = nullptr) {
  return Call(c_type, buffer_length, [&](FakeStatement& s, const GetDataTarget& t) {
    ConvertTransferColumn(s, record, column, t, pieces);
  });
}
Answer Drda(const DrdaRow& row, SQLUSMALLINT column, SQLSMALLINT c_type,
            SQLLEN buffer_length = 64, GetDataPieces* pieces = nullptr) {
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
  const TextCase both[] = {
      {kSmall, SQL_C_CHAR, "12"},         {kInt4, SQL_C_CHAR, "123456"},
      {kPacked, SQL_C_CHAR, "1234567.89"}, {kZoned, SQL_C_CHAR, "1234.567"},
      {kFixed, SQL_C_CHAR, "alpha"},       {kVarying, SQL_C_CHAR, "first row"},
      {kDay, SQL_C_CHAR, "2024-01-31"},    {kStamp, SQL_C_CHAR, "2024-01-31 08:15:00.123456"},
      {kPacked, SQL_C_DEFAULT, "1234567.89"}, {kFixed, SQL_C_BINARY, "alpha"},
  };
  for (const TextCase& c : both) {
    SCOPED_TRACE(c.text);
    auto t = SampleTransferRow();
    const Answer transfer = Transfer(t.Record(), c.column, c.c_type);
    EXPECT_EQ(transfer.rc, SQL_SUCCESS);
    EXPECT_EQ(transfer.Text(), c.text);
    EXPECT_EQ(transfer.indicator, static_cast<SQLLEN>(std::strlen(c.text)));
    const Answer drda = Drda(SampleDrdaRow().Row(), c.column, c.c_type);
    EXPECT_EQ(drda.rc, SQL_SUCCESS);
    EXPECT_EQ(drda.Text(), c.text);
    EXPECT_EQ(drda.indicator, static_cast<SQLLEN>(std::strlen(c.text)));
  }
  auto t = SampleTransferRow();
  EXPECT_EQ(Transfer(t.Record(), kClock, SQL_C_CHAR).Text(), "08.15.00");
  EXPECT_EQ(Drda(SampleDrdaRow().Row(), kClock, SQL_C_CHAR, 9).Text(), "08:15:00");
  EXPECT_EQ(Drda(SampleDrdaRow().Row(), kDouble, SQL_C_CHAR).Text(), "3.25");
  EXPECT_EQ(Drda(SampleDrdaRow().Row(), kReal, SQL_C_CHAR).Text(), "1.5");
}

struct NumberCase {
  SQLUSMALLINT column;
  SQLSMALLINT c_type;
  double value;
};

TEST(GetDataNumbers, EveryNumericHostTypeAsEachCType) {
  const NumberCase both[] = {
      {kSmall, SQL_C_SHORT, 12},      {kSmall, SQL_C_LONG, 12},        {kSmall, SQL_C_DOUBLE, 12},
      {kSmall, SQL_C_FLOAT, 12},      {kSmall, SQL_C_SSHORT, 12},      {kSmall, SQL_C_USHORT, 12},
      {kSmall, SQL_C_SLONG, 12},      {kSmall, SQL_C_ULONG, 12},       {kSmall, SQL_C_DEFAULT, 12},
      {kInt4, SQL_C_LONG, 123456},    {kInt4, SQL_C_DOUBLE, 123456},   {kInt4, SQL_C_DEFAULT, 123456},
      {kPacked, SQL_C_DOUBLE, 1234567.89},
      {kZoned, SQL_C_DOUBLE, 1234.567},
  };
  for (const NumberCase& c : both) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << " C type " << c.c_type);
    auto t = SampleTransferRow();
    const Answer transfer = Transfer(t.Record(), c.column, c.c_type);
    ASSERT_EQ(transfer.rc, SQL_SUCCESS);
    const Answer drda = Drda(SampleDrdaRow().Row(), c.column, c.c_type);
    ASSERT_EQ(drda.rc, SQL_SUCCESS);
    SQLSMALLINT c_type = c.c_type;
    if (c_type == SQL_C_DEFAULT) c_type = c.column == kSmall ? SQL_C_SHORT : SQL_C_LONG;
    if (c_type == SQL_C_DOUBLE || c_type == SQL_C_FLOAT) {
      EXPECT_FLOAT_EQ(transfer.Real(c_type), c.value);
      EXPECT_FLOAT_EQ(drda.Real(c_type), c.value);
    } else {
      EXPECT_EQ(transfer.Integer(c_type), static_cast<long long>(c.value));
      EXPECT_EQ(drda.Integer(c_type), static_cast<long long>(c.value));
    }
  }
  // A packed or zoned value with scale gives its integer part on the
  // transfer path.
  auto t = SampleTransferRow();
  EXPECT_EQ(Transfer(t.Record(), kPacked, SQL_C_LONG).Integer(SQL_C_LONG), 1234567);
  EXPECT_EQ(Transfer(t.Record(), kZoned, SQL_C_SHORT).Integer(SQL_C_SHORT), 1234);
  // Floating columns (DRDA only).
  const auto row = SampleDrdaRow();
  EXPECT_EQ(Drda(row.Row(), kDouble, SQL_C_DEFAULT).Real(SQL_C_DOUBLE), 3.25);
  EXPECT_EQ(Drda(row.Row(), kReal, SQL_C_DEFAULT).Real(SQL_C_FLOAT), 1.5);
  EXPECT_EQ(Drda(row.Row(), kReal, SQL_C_DOUBLE).Real(SQL_C_DOUBLE), 1.5);
  EXPECT_EQ(Drda(row.Row(), kReal, SQL_C_LONG).Integer(SQL_C_LONG), 1);
}

TEST(GetDataDates, DateTimeAndTimestampStructures) {
  struct Case {
    SQLUSMALLINT column;
    SQLSMALLINT c_type;
    TIMESTAMP_STRUCT expected;  // date or time fields used as the C type has them
  };
  const Case cases[] = {
      {kDay, SQL_C_DATE, {2024, 1, 31, 0, 0, 0, 0}},
      {kDay, SQL_C_TIMESTAMP, {2024, 1, 31, 0, 0, 0, 0}},
      {kClock, SQL_C_TIME, {0, 0, 0, 8, 15, 0, 0}},
      {kClock, SQL_C_TIMESTAMP, {1994, 1, 1, 8, 15, 0, 0}},
      {kStamp, SQL_C_TIMESTAMP, {2024, 1, 31, 8, 15, 0, 123456000}},
      {kStamp, SQL_C_DEFAULT, {2024, 1, 31, 8, 15, 0, 123456000}},
      {kStamp, SQL_C_DATE, {2024, 1, 31, 0, 0, 0, 0}},
      {kStamp, SQL_C_TIME, {0, 0, 0, 8, 15, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << " C type " << c.c_type);
    auto t = SampleTransferRow();
    const Answer answers[] = {Transfer(t.Record(), c.column, c.c_type),
                              Drda(SampleDrdaRow().Row(), c.column, c.c_type)};
    for (const Answer& a : answers) {
      ASSERT_EQ(a.rc, SQL_SUCCESS);
      const SQLSMALLINT c_type = c.c_type == SQL_C_DEFAULT ? SQL_C_TIMESTAMP : c.c_type;
      if (c_type == SQL_C_DATE) {
        DATE_STRUCT d;
        std::memcpy(&d, a.buffer, sizeof d);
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
        EXPECT_EQ(ts.fraction, c.expected.fraction);
      }
    }
  }
}

// ---- NULL ----------------------------------------------------------------------------

TEST(GetDataNull, EveryColumnAndCTypeGivesNullDataAndLeavesTheBuffer) {
  const SQLSMALLINT c_types[] = {SQL_C_CHAR,  SQL_C_BINARY, SQL_C_LONG,      SQL_C_SHORT,
                                 SQL_C_FLOAT, SQL_C_DOUBLE, SQL_C_TINYINT,   SQL_C_DATE,
                                 SQL_C_TIME,  SQL_C_TIMESTAMP, SQL_C_DEFAULT, SQL_C_ULONG};
  for (SQLUSMALLINT column = kSmall; column <= kStamp; ++column) {
    for (SQLSMALLINT c_type : c_types) {
      SCOPED_TRACE(::testing::Message() << "column " << column << " C type " << c_type);
      auto t = SampleTransferRow(true);
      const Answer answers[] = {Transfer(t.Record(), column, c_type),
                                Drda(SampleDrdaRow(true).Row(), column, c_type)};
      for (const Answer& a : answers) {
        EXPECT_EQ(a.rc, SQL_SUCCESS);
        EXPECT_EQ(a.indicator, SQL_NULL_DATA);
        EXPECT_EQ(a.buffer[0], 0xAA);
      }
    }
  }
}

TEST(GetDataNull, DrdaValueAfterAZeroIndicatorIsReadFromTheNextByte) {
  DrdaRowBuilder row;
  row.Add(501, 2, 5, 0, BigEndian16(-7));
  EXPECT_EQ(Drda(row.Row(), 1, SQL_C_SHORT).Integer(SQL_C_SHORT), -7);
  EXPECT_EQ(Drda(row.Row(), 1, SQL_C_CHAR).Text(), "-7");
}

// ---- Truncation and pieces ---------------------------------------------------------------

TEST(GetDataTruncation, ShortBufferKeepsTheStartAndReportsTheWholeLength) {
  struct Case {
    const char* what;
    SQLUSMALLINT column;
    SQLLEN buffer_length;
    const char* text;
    SQLLEN indicator;
  };
  const Case cases[] = {
      {"character", kFixed, 4, "alp", 5},
      {"varying", kVarying, 6, "first", 9},
      {"packed", kPacked, 4, "123", 10},
      {"zoned", kZoned, 2, "1", 8},
      {"integer", kInt4, 3, "12", 6},
      {"timestamp", kStamp, 11, "2024-01-31", 26},
      {"one-byte buffer", kFixed, 1, "", 5},
  };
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
      EXPECT_EQ(a.buffer[c.buffer_length], 0xAA) << "written past the buffer";
    }
  }
}

TEST(GetDataTruncation, ZeroBufferWritesOnlyTheLength) {
  auto t = SampleTransferRow();
  const Answer a = Transfer(t.Record(), kFixed, SQL_C_CHAR, 0);
  EXPECT_EQ(a.rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(a.indicator, 5);
  EXPECT_EQ(a.buffer[0], 0xAA);
}

// A long value read in pieces comes back whole, then the column has no more
// data; on both paths, with the length still to come reported each time.
TEST(GetDataPiecesTest, LongValueReadInPiecesThenNoData) {
  const std::string value = "a longer varying value of forty chars!";
  TransferRow t;
  t.Add(kTransferChar, 40, 0, Ebcdic(value), true);
  DrdaRowBuilder d;
  d.Add(449, 40, 0, 0, Ebcdic(value));
  auto record = t.Record();
  for (int path = 0; path < 2; ++path) {
    SCOPED_TRACE(path == 0 ? "transfer" : "DRDA");
    GetDataPieces pieces;
    std::string whole;
    std::vector<SQLLEN> indicators;
    SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
    int calls = 0;
    while (rc == SQL_SUCCESS_WITH_INFO && calls++ < 20) {
      const Answer a = path == 0 ? Transfer(record, 1, SQL_C_CHAR, 16, &pieces)
                                 : Drda(d.Row(), 1, SQL_C_CHAR, 16, &pieces);
      rc = a.rc;
      whole += a.Text();
      indicators.push_back(a.indicator);
    }
    EXPECT_EQ(rc, SQL_SUCCESS);
    EXPECT_EQ(whole, value);
    EXPECT_EQ(indicators, (std::vector<SQLLEN>{38, 23, 8}));
    const Answer after = path == 0 ? Transfer(record, 1, SQL_C_CHAR, 16, &pieces)
                                   : Drda(d.Row(), 1, SQL_C_CHAR, 16, &pieces);
    EXPECT_EQ(after.rc, SQL_NO_DATA_FOUND);
    EXPECT_EQ(after.buffer[0], 0xAA);
  }
}

TEST(GetDataPiecesTest, AnotherColumnOrANewRowStartsOver) {
  auto t = SampleTransferRow();
  auto record = t.Record();
  GetDataPieces pieces;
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
  t.Add(kTransferChar, 6, 0, Ebcdic("ab    ")).Add(kTransferChar, 4, 0, Ebcdic("    "));
  auto record = t.Record();
  EXPECT_EQ(Transfer(record, 1, SQL_C_CHAR).Text(), "ab");
  const Answer blank = Transfer(record, 2, SQL_C_CHAR);
  EXPECT_EQ(blank.Text(), " ");
  EXPECT_EQ(blank.indicator, 1);
  // A value whose blanks fit after trimming is not truncated.
  DrdaRowBuilder d;
  d.Add(452, 10, 0, 0, Ebcdic("AB        "));
  const Answer a = Drda(d.Row(), 1, SQL_C_CHAR, 5);
  EXPECT_EQ(a.rc, SQL_SUCCESS);
  EXPECT_EQ(a.Text(), "AB");
}

// ---- Once-per-row conversion ----------------------------------------------------------------

TEST(GetDataRowConversion, AnySequenceOfReadsInOneRowSeesTheSameValue) {
  TransferRow t;
  t.Add(kTransferZoned, 1, 0, {0xD5})
      .Add(kTransferPacked, 3, 2, {0x12, 0x34, 0x5D})
      .Add(kTransferBinary, 2, 0, BigEndian16(-7))
      .Add(kTransferBinary, 4, 2, BigEndian32(12345))
      .Add(kTransferChar, 4, 0, Ebcdic(" 42 "));
  auto record = t.Record();
  const SQLSMALLINT sequence[] = {SQL_C_LONG, SQL_C_CHAR, SQL_C_DOUBLE, SQL_C_SHORT,
                                  SQL_C_FLOAT, SQL_C_CHAR, SQL_C_LONG};
  struct Expect { SQLUSMALLINT column; double number; const char* text; };
  const Expect expects[] = {{1, -5, "-5"}, {2, -123.45, "-123.45"}, {3, -7, "-7"},
                            {4, 123.45, "123.45"}, {5, 42, " 42"}};  // leading blanks stay
  for (const Expect& e : expects) {
    for (SQLSMALLINT c_type : sequence) {
      SCOPED_TRACE(::testing::Message() << "column " << e.column << " C type " << c_type);
      const Answer a = Transfer(record, e.column, c_type);
      if (c_type == SQL_C_CHAR) {
        EXPECT_EQ(a.Text(), e.text);
      } else if (c_type == SQL_C_DOUBLE || c_type == SQL_C_FLOAT) {
        EXPECT_FLOAT_EQ(a.Real(c_type), e.number);
      } else if (e.column == 4) {
        EXPECT_EQ(a.rc, SQL_ERROR);  // a scaled binary gives no integer
        EXPECT_EQ(a.state, diag::kRestrictedType.state_id);
      } else {
        EXPECT_EQ(a.rc, SQL_SUCCESS);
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
  ConvertTransferColumn(statement, record, 1, target, nullptr);
  ConvertTransferColumn(statement, record, 1, target, nullptr);
  EXPECT_EQ(statement.conversions, 1);
  EXPECT_STREQ(buffer, "hello");
  // The next record arrives in the same buffer, in host form again.
  const auto host = Ebcdic("world");
  std::memcpy(record.data, host.data(), host.size());
  ResetRowConversion(record.fields);
  ConvertTransferColumn(statement, record, 1, target, nullptr);
  EXPECT_EQ(statement.conversions, 2);
  EXPECT_STREQ(buffer, "world");
}

// ---- Failures -----------------------------------------------------------------------------------

TEST(GetDataFailures, RestrictedOutOfRangeAndInvalid) {
  struct Case {
    const char* what;
    std::function<Answer()> call;
    unsigned state;
  };
  auto transfer = [](SQLUSMALLINT column, SQLSMALLINT c_type) {
    return [=] {
      auto t = SampleTransferRow();
      return Transfer(t.Record(), column, c_type);
    };
  };
  auto drda = [](SQLUSMALLINT column, SQLSMALLINT c_type) {
    return [=] { return Drda(SampleDrdaRow().Row(), column, c_type); };
  };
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
  auto no_default = [] {
    TransferRow t;
    t.Add(14, 4, 0, {1, 2, 3, 4});
    return Transfer(t.Record(), 1, SQL_C_DEFAULT);
  };
  const Case cases[] = {
      {"DRDA decimal with scale as long", drda(kPacked, SQL_C_LONG), diag::kRestrictedType.state_id},
      {"DRDA double as long", drda(kDouble, SQL_C_LONG), diag::kRestrictedType.state_id},
      {"transfer integer as short", transfer(kInt4, SQL_C_SHORT), diag::kRestrictedType.state_id},
      {"transfer smallint as tinyint", transfer(kSmall, SQL_C_TINYINT), diag::kRestrictedType.state_id},
      {"date of a number", transfer(kInt4, SQL_C_DATE), diag::kRestrictedType.state_id},
      {"DRDA date of a number", drda(kInt4, SQL_C_TIMESTAMP), diag::kRestrictedType.state_id},
      {"number of a date", drda(kDay, SQL_C_DOUBLE), diag::kRestrictedType.state_id},
      {"unknown C type", transfer(kFixed, 1234), diag::kRestrictedType.state_id},
      {"no default C type", no_default, diag::kRestrictedType.state_id},
      {"packed too large for short", transfer(kPacked, SQL_C_SHORT), diag::kNumericRange.state_id},
      {"DRDA integer as short", drda(kInt4, SQL_C_SHORT), diag::kNumericRange.state_id},
      {"DRDA smallint as tinyint", drda(kSmall, SQL_C_UTINYINT), SQL_SUCCESS},
      {"smallint as bit", drda(kSmall, SQL_C_BIT), diag::kNumericRange.state_id},
      {"zoned too large for tinyint", transfer(kZoned, SQL_C_TINYINT), diag::kNumericRange.state_id},
      {"packed digit that is no digit", bad_packed, diag::kInvalidCharacter.state_id},
      {"zoned digit that is no digit", bad_zoned, diag::kInvalidCharacter.state_id},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Answer a = c.call();
    if (c.state == SQL_SUCCESS) {
      EXPECT_EQ(a.rc, SQL_SUCCESS);
      continue;
    }
    EXPECT_EQ(a.rc, SQL_ERROR);
    EXPECT_EQ(a.state, c.state);
    EXPECT_EQ(a.buffer[0], 0xAA);
    EXPECT_EQ(a.indicator, -99);
  }
}

TEST(GetDataFailures, RecordTooShortForItsFieldsIsNotReadPastItsEnd) {
  auto t = SampleTransferRow();
  TransferRecord record = t.Record();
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
  EXPECT_EQ(Transfer(record, 1, SQL_C_CHAR).Text(), "abcd");
}

// ---- Decimal text ---------------------------------------------------------------------------------

TEST(DecimalText, PackedAndZonedForms) {
  struct Case {
    bool packed;
    std::vector<std::uint8_t> bytes;
    int scale;
    const char* text;
  };
  const Case cases[] = {
      {true, {0x12, 0x34, 0x5D}, 2, "-123.45"}, {true, {0x00, 0x00, 0x5F}, 2, "0.05"},
      {true, {0x00, 0x05, 0x0C}, 2, "0.5"},     {true, {0x00, 0x10, 0x0C}, 2, "1"},
      {true, {0x00, 0x00, 0x0C}, 2, "0"},       {true, {0x00, 0x00, 0x0D}, 2, "0"},
      {true, {0x12, 0x34, 0x5F}, 0, "12345"},   {false, {0xF1, 0xF2, 0xD5}, 1, "-12.5"},
      {false, {0xF0, 0xF0, 0xF0}, 0, "0"},      {false, {0xF0, 0xF1, 0x75}, 0, "-15"},
      {false, {0xF1, 0xF0, 0xB0}, 3, "-0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    const ReadStatus status = c.packed ? PackedToText(c.bytes.data(), c.bytes.size(), c.scale, out)
                                       : ZonedToText(c.bytes.data(), c.bytes.size(), c.scale, out);
    EXPECT_EQ(status, ReadStatus::kRead);
    EXPECT_EQ(out, c.text);
  }
}

// ---- Copy routines ---------------------------------------------------------------------------------

TEST(CopyOut, ShortLengthsNeverWrapAndReportTheWholeName) {
  FakeStatement statement;
  const std::string name(40000, 'N');
  char buffer[8];
  SQLSMALLINT length = 0;
  const SQLRETURN rc = ReturnOf([&] {
    CopyOutStringShort(statement, name, buffer, sizeof buffer, &length);
  });
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 32767);
  EXPECT_STREQ(buffer, "NNNNNNN");
}

}  // namespace
}  // namespace qx::driver::testing

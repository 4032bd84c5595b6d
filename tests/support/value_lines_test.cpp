// The trace's renderings of option values, info answers, column attributes
// and parameter and column values, byte for byte, and the limits that keep
// every read inside the application's buffers.
#include "support/value_lines.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/trace_format.h"
#include "tests/support/line_cases.h"

namespace qx::support {
namespace {

using namespace line_cases;

// Each option case pairs one call with the exact lines it must yield. Named options print their
// name under fOption, and any other option prints its number. The value is printed as a listed
// name, as decimal, or as text read through the value taken as an address. A listed option whose
// value is not in its list gets an empty name rather than the number.
TEST(ValueLines, ConnectionAndStatementOptions) {
  // The text options carry their text by address, so the array's address is cast to SQLULEN and
  // passed where a number would go.
  const char qualifier[] = "QGPL";
  // The string is terminated, but its 300 characters exceed the limit. The expected vParam holds
  // only SQL_MAX_OPTION_STRING_LENGTH of them, so the read stops at that count before it reaches
  // the terminator.
  std::string long_path(300, 'p');  // longer than any option text may be
  // Under SQL_BIND_TYPE, 0 is named SQL_BIND_BY_COLUMN, while 16 is a row size shown as a number.
  // SQL_CONCURRENCY 9 is outside its list and prints empty. Values of 4294967298 and above must
  // appear whole, which shows the 64-bit argument is never narrowed to 32 bits.
  Check({
      {"named value", ConnectOptionLines(SQL_AUTOCOMMIT, 1),
       L("fOption", "SQL_AUTOCOMMIT") + L("vParam", "SQL_AUTOCOMMIT_ON")},
      {"isolation", ConnectOptionLines(SQL_TXN_ISOLATION, 8),
       L("fOption", "SQL_TXN_ISOLATION") + L("vParam", "SQL_TXN_SERIALIZABLE")},
      {"unlisted value has an empty name", ConnectOptionLines(SQL_ACCESS_MODE, 7),
       L("fOption", "SQL_ACCESS_MODE") + L("vParam", "")},
      {"number", ConnectOptionLines(SQL_LOGIN_TIMEOUT, 30),
       L("fOption", "SQL_LOGIN_TIMEOUT") + L("vParam", "30")},
      {"text option",
       ConnectOptionLines(SQL_CURRENT_QUALIFIER, reinterpret_cast<SQLULEN>(qualifier)),
       L("fOption", "SQL_CURRENT_QUALIFIER") + L("vParam", "QGPL")},
      {"null text option", ConnectOptionLines(SQL_OPT_TRACEFILE, 0),
       L("fOption", "SQL_OPT_TRACEFILE") + L("vParam", "NULL")},
      {"text read no further than an option text can be",
       ConnectOptionLines(SQL_TRANSLATE_DLL, reinterpret_cast<SQLULEN>(long_path.c_str())),
       L("fOption", "SQL_TRANSLATE_DLL") +
           L("vParam", std::string(SQL_MAX_OPTION_STRING_LENGTH, 'p'))},
      {"unknown connection option", ConnectOptionLines(1041, 5),
       L("fOption", "1041") + L("vParam", "5")},
      {"bind type by column", StmtOptionLines(SQL_BIND_TYPE, 0),
       L("fOption", "SQL_BIND_TYPE") + L("vParam", "SQL_BIND_BY_COLUMN")},
      {"bind type by row size", StmtOptionLines(SQL_BIND_TYPE, 16),
       L("fOption", "SQL_BIND_TYPE") + L("vParam", "16")},
      {"cursor type", StmtOptionLines(SQL_CURSOR_TYPE, 3),
       L("fOption", "SQL_CURSOR_TYPE") + L("vParam", "SQL_CURSOR_STATIC")},
      {"concurrency outside its list", StmtOptionLines(SQL_CONCURRENCY, 9),
       L("fOption", "SQL_CONCURRENCY") + L("vParam", "")},
      {"max rows", StmtOptionLines(SQL_MAX_ROWS, 4000000000u),
       L("fOption", "SQL_MAX_ROWS") + L("vParam", "4000000000")},
      {"max rows beyond 32 bits", StmtOptionLines(SQL_MAX_ROWS, 4294967298u),
       L("fOption", "SQL_MAX_ROWS") + L("vParam", "4294967298")},
      {"row-wise binding beyond 32 bits", StmtOptionLines(SQL_BIND_TYPE, 4294967312u),
       L("fOption", "SQL_BIND_TYPE") + L("vParam", "4294967312")},
      {"window handle beyond 32 bits", ConnectOptionLines(SQL_QUIET_MODE, 0x7f0012345678u),
       L("fOption", "SQL_QUIET_MODE") + L("vParam", std::to_string(0x7f0012345678u))},
      {"unknown statement option", StmtOptionLines(13, 4), L("fOption", "13") + L("vParam", "4")},
  });
  // The bare name lookups return an empty string for unknown numbers (100, 13), whereas the line
  // renderers above fall back to printing the number itself.
  EXPECT_EQ(ConnectOptionName(SQL_PACKET_SIZE), "SQL_PACKET_SIZE");
  EXPECT_EQ(ConnectOptionName(100), "");
  EXPECT_EQ(StmtOptionName(SQL_USE_BOOKMARKS), "SQL_USE_BOOKMARKS");
  EXPECT_EQ(StmtOptionName(13), "");
}

// The table of names against the numbers of the platform's ODBC header.
#define INFO(name) \
  { name, #name }
// INFO stringizes each constant, so every row pairs the header's number with the exact spelling of
// its macro. The table of names must then match the platform header rather than a copied list of
// numbers.
TEST(ValueLines, InfoTypeNamesFollowTheirNumbers) {
  // The pairs are kept in a local array so that one loop can check every entry and report the
  // failing number.
  const struct {
    unsigned type;
    const char* name;
  } named[] = {INFO(SQL_ACTIVE_CONNECTIONS),
               INFO(SQL_DATA_SOURCE_NAME),
               INFO(SQL_DRIVER_NAME),
               INFO(SQL_ODBC_SAG_CLI_CONFORMANCE),
               INFO(SQL_SEARCH_PATTERN_ESCAPE),
               INFO(SQL_ACCESSIBLE_PROCEDURES),
               INFO(SQL_IDENTIFIER_QUOTE_CHAR),
               INFO(SQL_MAX_QUALIFIER_NAME_LEN),
               INFO(SQL_QUALIFIER_NAME_SEPARATOR),
               INFO(SQL_USER_NAME),
               INFO(SQL_TIMEDATE_FUNCTIONS),
               INFO(SQL_CONVERT_LONGVARBINARY),
               INFO(SQL_TXN_ISOLATION_OPTION),
               INFO(SQL_ODBC_SQL_OPT_IEF),
               INFO(SQL_DRIVER_ODBC_VER),
               INFO(SQL_STATIC_SENSITIVITY),
               INFO(SQL_KEYWORDS),
               INFO(SQL_QUOTED_IDENTIFIER_CASE),
               INFO(SQL_MAX_COLUMNS_IN_TABLE),
               INFO(SQL_MAX_ROW_SIZE_INCLUDES_LONG),
               INFO(SQL_TIMEDATE_DIFF_INTERVALS),
               INFO(SQL_LIKE_ESCAPE_CLAUSE),
               INFO(SQL_QUALIFIER_LOCATION)};
  // On a mismatch the number is streamed into the failure message, so a wrong entry is easy to
  // find.
  for (const auto& n : named) EXPECT_EQ(InfoTypeName(n.type), n.name) << n.type;
  // These numbers must map to an empty name. 65002 sits among named neighbours, so a gap inside a
  // range is covered too.
  for (unsigned unnamed : {3u, 4u, 5u, 76u, 115u, 1000u, 65002u})
    EXPECT_EQ(InfoTypeName(unnamed), "") << unnamed;
  // The three names around 65002 are checked by literal text, as the lookup has to know numbers in
  // this range as well.
  EXPECT_EQ(InfoTypeName(65000), "SQL_CORRELATION_NAME");
  EXPECT_EQ(InfoTypeName(65001), "SQL_NON_NULLABLE_COLUMNS");
  EXPECT_EQ(InfoTypeName(65003), "SQL_OJ_CAPABILITIES");
}
#undef INFO

// Info answers are read in the form their info type implies: a 16-bit word, a 32-bit word or text.
// The length line follows, and some types show only that length line.
TEST(ValueLines, InfoAnswersByTheirForm) {
  const std::int16_t word = 3;
  // The high bit is set, and the expected text 2147483649 proves the 32-bit answer is read as
  // unsigned.
  const std::uint32_t dword = 0x80000001u;
  const char text[] = "AS/400";
  // There is no terminator, and the declared length of 4 bounds the read, so "ABCD" is shown and
  // nothing after it.
  const char unterminated[4] = {'A', 'B', 'C', 'D'};
  SQLSMALLINT length = 6;
  SQLSMALLINT nts = SQL_NTS;
  SQLSMALLINT null_data = SQL_NULL_DATA;
  // Most cases end with the same length line, holding the length pointer and its value 6.
  const std::string pcb = L("pcbInfoValue", At(&length) + " 6");
  // The server-name and user-name answers print only the length line, even though their text is
  // valid. Under SQL_NULL_DATA, pcbInfoValue appears twice: first as "NULL", then as the name.
  // Null value and length pointers each print "NULL" in place of a read.
  Check({
      {"16-bit value", InfoValueLines(SQL_TXN_CAPABLE, &word, &length, 2),
       L("rgbInfoValue", "3") + pcb},
      {"32-bit value", InfoValueLines(SQL_SCROLL_OPTIONS, &dword, &length, 4),
       L("rgbInfoValue", "2147483649") + pcb},
      {"text", InfoValueLines(SQL_DBMS_NAME, text, &length, 32), L("rgbInfoValue", "AS/400") + pcb},
      {"text read within its buffer", InfoValueLines(SQL_DBMS_NAME, unterminated, &length, 4),
       L("rgbInfoValue", "ABCD") + pcb},
      {"server name shows only its length", InfoValueLines(SQL_SERVER_NAME, text, &length, 32),
       pcb},
      {"user name shows only its length", InfoValueLines(SQL_USER_NAME, text, &length, 32), pcb},
      {"unnamed type shows only its length", InfoValueLines(SQL_DRIVER_HDBC, &dword, &length, 4),
       pcb},
      {"length SQL_NTS", InfoValueLines(SQL_DBMS_NAME, text, &nts, 32),
       L("rgbInfoValue", "AS/400") + L("pcbInfoValue", "SQL_NTS")},
      {"length SQL_NULL_DATA", InfoValueLines(SQL_DBMS_NAME, text, &null_data, 32),
       L("rgbInfoValue", "AS/400") + L("pcbInfoValue", "NULL") +
           L("pcbInfoValue", "SQL_NULL_DATA")},
      {"null value and length", InfoValueLines(SQL_TXN_CAPABLE, nullptr, nullptr, 2),
       L("rgbInfoValue", "NULL") + L("pcbInfoValue", "NULL")},
      {"null text", InfoValueLines(SQL_DBMS_NAME, nullptr, nullptr, 32),
       L("rgbInfoValue", "NULL") + L("pcbInfoValue", "NULL")},
  });
}

// Text attributes print rgbDesc with a count and text, then the length. Numeric attributes mark
// both text fields UNUSED and print the number. Nullability prints a name, or the address and
// value for other numbers.
TEST(ValueLines, ColumnAttributesAndNullability) {
  const char name[] = "CUSNUM";
  // The three bytes have no terminator, and the buffer length of 3 keeps the read to "XYZ".
  const char unterminated[3] = {'X', 'Y', 'Z'};
  SQLSMALLINT name_length = 6;
  SQLLEN type = SQL_DECIMAL;
  SQLLEN display = 9;
  // SQL_NO_TOTAL is negative, and the expected "-4" shows the signed SQLLEN is printed as it is.
  SQLLEN no_total = SQL_NO_TOTAL;
  // Five billion needs more than 32 bits, so a truncated read would show a different number.
  SQLLEN wide = 5000000000;
  const SQLSMALLINT no_nulls = SQL_NO_NULLS;
  const SQLSMALLINT unknown = SQL_NULLABLE_UNKNOWN;
  // The value 7 is neither listed nullability, so the line shows the pointer's address followed by
  // 7.
  const SQLSMALLINT odd = 7;
  // Shared prefix for every numeric attribute: both text outputs print UNUSED.
  const std::string unused = L("rgbDesc", "UNUSED") + L("pcbDesc", "UNUSED");
  // SQL_COLUMN_TYPE prints its value under the caption fSqlType as a type name, not under pfDesc,
  // and the literal spacing of that line is part of the expected output. Attribute 15 and a null
  // nullability pointer each produce no lines at all.
  Check({
      {"name", ColumnAttributeLines(SQL_COLUMN_NAME, name, &name_length, nullptr, 32),
       L("rgbDesc", At(name) + " [6]CUSNUM") + L("pcbDesc", "6") + L("pfDesc", "UNUSED")},
      {"name read within its buffer",
       ColumnAttributeLines(SQL_COLUMN_TYPE_NAME, unterminated, nullptr, nullptr, 3),
       L("rgbDesc", At(unterminated) + " [3]XYZ") + L("pcbDesc", "NULL") + L("pfDesc", "UNUSED")},
      {"type", ColumnAttributeLines(SQL_COLUMN_TYPE, nullptr, nullptr, &type, 0),
       unused + "  fSqlType         SQL_DECIMAL\r\n"},
      {"type without its pointer",
       ColumnAttributeLines(SQL_COLUMN_TYPE, nullptr, nullptr, nullptr, 0),
       unused + L("pfDesc", "NULL")},
      {"number", ColumnAttributeLines(SQL_COLUMN_DISPLAY_SIZE, nullptr, nullptr, &display, 0),
       unused + L("pfDesc", "9")},
      {"count", ColumnAttributeLines(SQL_COLUMN_COUNT, nullptr, nullptr, &display, 0),
       unused + L("pfDesc", "9")},
      // The SQLLEN answer is read whole, a negative one too.
      {"no total", ColumnAttributeLines(SQL_COLUMN_LENGTH, nullptr, nullptr, &no_total, 0),
       unused + L("pfDesc", "-4")},
      {"beyond 32 bits", ColumnAttributeLines(SQL_COLUMN_LENGTH, nullptr, nullptr, &wide, 0),
       unused + L("pfDesc", "5000000000")},
      {"other attribute: no line", ColumnAttributeLines(15, name, &name_length, &display, 32), ""},
      {"not nullable", NullableLine(&no_nulls), L("pfNullable", "SQL_NO_NULLS")},
      {"unknown nullability", NullableLine(&unknown), L("pfNullable", "SQL_NULLABLE_UNKNOWN")},
      {"other nullability", NullableLine(&odd), L("pfNullable", At(&odd) + " 7")},
      {"no nullability pointer", NullableLine(nullptr), ""},
  });
  // The bare name lookup reports "OUT OF RANGE" for 15, while the line renderer prints nothing for
  // it.
  EXPECT_EQ(ColumnAttributeName(SQL_COLUMN_TYPE_NAME), "SQL_COLUMN_TYPE_NAME");
  EXPECT_EQ(ColumnAttributeName(15), "OUT OF RANGE");
}

// Each C type is rendered as text from the buffer's bytes, and each case checks the exact text.
TEST(ValueLines, CValuesAsText) {
  const std::int32_t slong = -42;
  const std::uint32_t ulong = 4000000000u;
  const std::int16_t sshort = -7;
  const std::uint16_t ushort = 65535;
  const std::int8_t tiny = -5;
  const std::uint8_t utiny = 250;
  const float single = 1.5f;
  const double dbl = 0.1;
  const double big = 1e10;
  // Fields are year, month, day, and the expected text orders them month/day/year: 12/31/1999.
  const DATE_STRUCT date{1999, 12, 31};
  // Fields are hour, minute, second, with each one zero-padded to two digits.
  const TIME_STRUCT time{8, 15, 0};
  // Fractions are nanoseconds: 123456 ns, one microsecond, a whole
  // 123456 microseconds, the largest fraction.
  const TIMESTAMP_STRUCT stamp{2024, 1, 31, 8, 15, 0, 123456};
  // 1000 ns is one microsecond and prints as 000001000. The fraction is padded to nine digits, not
  // scaled to six.
  const TIMESTAMP_STRUCT one_micro{2024, 1, 31, 8, 15, 0, 1000};
  const TIMESTAMP_STRUCT micros{2024, 1, 31, 8, 15, 0, 123456000};
  // 999999999 is the largest fraction and fills all nine digits.
  const TIMESTAMP_STRUCT last{1999, 12, 31, 23, 59, 59, 999999999};
  // A zero fraction still prints nine zeros, so every timestamp has the same width.
  const TIMESTAMP_STRUCT whole{1999, 12, 31, 23, 59, 59, 0};
  // A table-driven case: the C type chooses how the bytes at value are read.
  struct ValueCase {
    const char* what;
    SQLSMALLINT c_type;
    const void* value;
    const char* expected;
  };
  // SQL_C_BIT reads the same byte as SQL_C_UTINYINT and prints 250 unchanged. A double of 0.1
  // prints in its shortest exact form, and 1e10 prints without an exponent. Binary and a null
  // value both give an empty string.
  const ValueCase cases[] = {
      {"long", SQL_C_LONG, &slong, "-42"},
      {"signed long", SQL_C_SLONG, &slong, "-42"},
      {"unsigned long", SQL_C_ULONG, &ulong, "4000000000"},
      {"short", SQL_C_SHORT, &sshort, "-7"},
      {"unsigned short", SQL_C_USHORT, &ushort, "65535"},
      {"tinyint", SQL_C_TINYINT, &tiny, "-5"},
      {"signed tinyint", SQL_C_STINYINT, &tiny, "-5"},
      {"unsigned tinyint", SQL_C_UTINYINT, &utiny, "250"},
      {"bit", SQL_C_BIT, &utiny, "250"},
      {"float", SQL_C_FLOAT, &single, "1.5"},
      {"double: the shortest decimal that is the value", SQL_C_DOUBLE, &dbl, "0.1"},
      {"large double without an exponent", SQL_C_DOUBLE, &big, "10000000000"},
      {"date: month, day, year", SQL_C_DATE, &date, "12/31/1999"},
      {"time", SQL_C_TIME, &time, "08:15:00"},
      {"timestamp: nanoseconds in nine digits", SQL_C_TIMESTAMP, &stamp,
       "2024-01-31-08.15.00.000123456"},
      {"timestamp: one microsecond", SQL_C_TIMESTAMP, &one_micro, "2024-01-31-08.15.00.000001000"},
      {"timestamp: whole microseconds", SQL_C_TIMESTAMP, &micros, "2024-01-31-08.15.00.123456000"},
      {"timestamp: the last nanosecond", SQL_C_TIMESTAMP, &last, "1999-12-31-23.59.59.999999999"},
      {"timestamp: no fraction", SQL_C_TIMESTAMP, &whole, "1999-12-31-23.59.59.000000000"},
      {"other C type", SQL_C_BINARY, &slong, ""},
      {"null value", SQL_C_LONG, nullptr, ""},
  };
  // Every case uses the colons form, which only affects how times are printed.
  for (const ValueCase& c : cases) {
    EXPECT_EQ(CValueText(c.c_type, c.value, TimeForm::kColons), c.expected) << c.what;
  }
  // The colon-and-point form sets off the seconds with a point, so 8:15:00 prints as "08:15.00".
  // Fetched times use this form.
  EXPECT_EQ(CValueText(SQL_C_TIME, &time, TimeForm::kColonAndPoint), "08:15.00");
}

// Parameter values print an rgbValue line from the buffer, then a pcbValue line from the length
// indicator. Special indicator values replace or skip the read.
TEST(ValueLines, ParameterValues) {
  char text[] = "Marlowe";
  // A zero sits at index 1. With length 7 in a declared buffer of 6, the length is cut to 6 and
  // the count stops at that zero: [1]a.
  const char bytes[6] = {'a', '\0', 'b', 'c', 'd', 'e'};
  const std::int32_t number = 123456;
  const DATE_STRUCT date{2024, 1, 31};
  SQLLEN three = 3;
  SQLLEN seven = 7;
  // 1000000 exceeds the declared 8 bytes. min(1000000, 8) = 8, and strnlen stops at 7, so the line
  // shows [7]Marlowe.
  SQLLEN huge = 1000000;
  SQLLEN null_data = SQL_NULL_DATA;
  SQLLEN default_param = SQL_DEFAULT_PARAM;
  SQLLEN nts = SQL_NTS;
  SQLLEN at_exec = SQL_DATA_AT_EXEC;
  // This is a length below the at-execution offset, and the test expects the same lines as for
  // SQL_DATA_AT_EXEC.
  SQLLEN at_exec_length = SQL_LEN_DATA_AT_EXEC(5);
  // A negative length that is not a special value is printed as INVALID LENGTH, and the buffer is
  // not read.
  SQLLEN minus_four = -4;
  // The application's token of a value sent at execution: never read.
  const void* token = reinterpret_cast<const void*>(std::uintptr_t{0x2a});
  // Only the caption prefix is compared, because the address printed before the library's "NULL"
  // is not known to the test.
  const std::string rgb_null_text = Caption("rgbValue");  // followed by the library's "NULL"
  // The lambda checks that the lines start with the rgbValue caption and that they contain the
  // four-character "NULL" text.
  const auto own_null = [&](const std::string& lines) {
    // The library's own "NULL" text: its address, the count 4 and the text.
    return lines.substr(0, rgb_null_text.size()) == rgb_null_text &&
           lines.find(" [4]NULL\r\n") != std::string::npos;
  };
  // Under SQL_NULL_DATA the application's text is not read. The library's own NULL is shown in its
  // place.
  const std::string null_data_lines =
      ParameterValueLines(SQL_C_CHAR, SQL_CHAR, text, &null_data, 0);
  EXPECT_TRUE(own_null(null_data_lines)) << null_data_lines;
  EXPECT_TRUE(null_data_lines.ends_with(" [4]NULL\r\n" + L("pcbValue", "SQL_NULL_DATA")))
      << null_data_lines;
  // SQL_DEFAULT_PARAM also shows the library's NULL, even though a valid number is passed.
  const std::string default_lines =
      ParameterValueLines(SQL_C_LONG, SQL_INTEGER, &number, &default_param, 0);
  EXPECT_TRUE(default_lines.ends_with(" [4]NULL\r\n" + L("pcbValue", "SQL_DEFAULT_PARAM")))
      << default_lines;
  // The token 0x2a is printed as a pointer, "0x0000:002a", which is 11 characters. That proves it
  // is never read as an integer.
  const std::string at_exec_lines =
      ParameterValueLines(SQL_C_LONG, SQL_INTEGER, token, &at_exec, 0);
  EXPECT_TRUE(at_exec_lines.ends_with(" [11]0x0000:002a\r\n" + L("pcbValue", "SQL_DATA_AT_EXEC")))
      << at_exec_lines;
  // A length made with SQL_LEN_DATA_AT_EXEC is a value sent at execution as
  // well: the token is not read as a number.
  EXPECT_EQ(ParameterValueLines(SQL_C_LONG, SQL_INTEGER, token, &at_exec_length, 0), at_exec_lines);

  // With no length pointer, the text runs to its terminator and pcbValue reads SQL_NTS. With no
  // declared length, binary prints only the address. A number prints pcbValue as the address
  // alone. SQL_C_DEFAULT follows the SQL type, so SQL_INTEGER prints as a number. An unknown C
  // type prints an empty rgbValue.
  Check({
      {"text up to its terminator", ParameterValueLines(SQL_C_CHAR, SQL_CHAR, text, &nts, 8),
       L("rgbValue", At(text) + " [7]Marlowe") + L("pcbValue", "SQL_NTS")},
      {"text of a given length", ParameterValueLines(SQL_C_CHAR, SQL_CHAR, text, &three, 8),
       L("rgbValue", At(text) + " [3]Mar") + L("pcbValue", At(&three) + " 3")},
      {"length beyond the buffer is cut to it",
       ParameterValueLines(SQL_C_CHAR, SQL_CHAR, text, &huge, 8),
       L("rgbValue", At(text) + " [7]Marlowe") + L("pcbValue", At(&huge) + " 1000000")},
      {"no length pointer: up to the terminator",
       ParameterValueLines(SQL_C_CHAR, SQL_CHAR, text, nullptr, 8),
       L("rgbValue", At(text) + " [7]Marlowe") + L("pcbValue", "SQL_NTS")},
      {"binary of a given length", ParameterValueLines(SQL_C_BINARY, SQL_BINARY, bytes, &seven, 6),
       L("rgbValue", At(bytes) + " [1]a") + L("pcbValue", At(&seven) + " 7")},
      {"binary without lengths reads nothing",
       ParameterValueLines(SQL_C_BINARY, SQL_BINARY, bytes, nullptr, 0),
       L("rgbValue", At(bytes)) + L("pcbValue", "SQL_NTS")},
      {"another negative length reads nothing",
       ParameterValueLines(SQL_C_CHAR, SQL_CHAR, text, &minus_four, 8),
       L("rgbValue", At(text) + " INVALID LENGTH -4") + L("pcbValue", At(&minus_four) + " -4")},
      {"null text", ParameterValueLines(SQL_C_CHAR, SQL_CHAR, nullptr, &three, 0),
       L("rgbValue", "NULL") + L("pcbValue", At(&three) + " 3")},
      {"number", ParameterValueLines(SQL_C_LONG, SQL_INTEGER, &number, &three, 0),
       L("rgbValue", "123456") + L("pcbValue", At(&three))},
      {"default C type of the SQL type",
       ParameterValueLines(SQL_C_DEFAULT, SQL_INTEGER, &number, nullptr, 0),
       L("rgbValue", "123456") + L("pcbValue", "NULL")},
      {"date", ParameterValueLines(SQL_C_DATE, SQL_DATE, &date, nullptr, 0),
       L("rgbValue", "01/31/2024") + L("pcbValue", "NULL")},
      {"null number", ParameterValueLines(SQL_C_LONG, SQL_INTEGER, nullptr, nullptr, 0),
       L("rgbValue", "NULL") + L("pcbValue", "NULL")},
      {"unknown C type", ParameterValueLines(-99, SQL_INTEGER, &number, nullptr, 0),
       L("rgbValue", "") + L("pcbValue", "NULL")},
  });
}

// ODBC reads a bound parameter's buffer and indicator at execution, so at
// binding the indicator may hold any old length. The bind-time lines read
// no more than the buffer length the application declared, and nothing
// without one. The buffer here is exactly as long as declared (8 bytes, on
// the heap), so a read past it is a read past the application's memory.
TEST(ValueLines, BindTimeValuesStayInsideTheDeclaredBuffer) {
  // The declared buffer length, which is also the exact heap size, so any read beyond 8 bytes
  // leaves the allocation.
  constexpr SQLLEN kBuffer = 8;
  const auto buffer = std::make_unique<char[]>(kBuffer);
  // The literal holds 9 bytes including its terminator. Copying only 8 leaves a zero at index 2
  // and none at the end.
  std::memcpy(buffer.get(), "ab\0defgh", kBuffer);  // a zero byte inside, none at the end
  const char* value = buffer.get();
  // The indicators cover zero, lengths below, at and above the buffer, far beyond it, and SQL_NTS.
  const SQLLEN indicators[] = {0, 1, 3, 7, 8, 9, 300, 20000, SQL_NTS};
  // Character and binary parameters must follow the same bound.
  for (const SQLSMALLINT c_type : {SQL_C_CHAR, SQL_C_BINARY}) {
    // Lengths of 0 and -1 declare no usable buffer, so no value text is expected for either.
    for (const SQLLEN capacity : {SQLLEN{0}, kBuffer, SQLLEN{-1}}) {
      for (const SQLLEN indicator : indicators) {
        // A local copy gives the indicator an address for the expected pcbValue line.
        SQLLEN length = indicator;
        const std::string lines = ParameterValueLines(c_type, SQL_CHAR, value, &length, capacity);
        // The rule: a length within the declared buffer, a text up to its
        // zero within it; no buffer length, no value.
        std::string shown_value;
        // For example, with indicator 9 and capacity 8, shown is min(9, 8) = 8 and count is
        // strnlen = 2, giving " [2]ab". Indicator 1 gives [1]a. Indicator 0 gives " EMPTY STRING".
        // SQL_NTS scans at most 8 bytes and stops at 2.
        if (capacity > 0) {
          const std::size_t shown = indicator == SQL_NTS
                                        ? ::strnlen(value, static_cast<std::size_t>(capacity))
                                        : static_cast<std::size_t>(std::min(indicator, capacity));
          // The count stops at the zero byte even for binary, so "defgh" is never shown.
          const std::size_t count = ::strnlen(value, shown);
          shown_value = shown == 0 ? " EMPTY STRING"
                                   : " [" + std::to_string(count) + "]" + std::string(value, count);
        }
        // SQL_NTS prints by name. Any other indicator prints with its address and its value.
        const std::string length_line =
            indicator == SQL_NTS ? L("pcbValue", "SQL_NTS")
                                 : L("pcbValue", At(&length) + " " + std::to_string(indicator));
        // The failure message names the C type, capacity and indicator, so the one failing
        // combination can be found.
        EXPECT_EQ(lines, L("rgbValue", At(value) + shown_value) + length_line)
            << "C type " << c_type << ", buffer length " << capacity << ", indicator " << indicator;
      }
    }
  }
  // Without an indicator the value is a text up to its zero, within the
  // declared buffer as well.
  EXPECT_EQ(ParameterValueLines(SQL_C_CHAR, SQL_CHAR, value, nullptr, 0),
            L("rgbValue", At(value)) + L("pcbValue", "SQL_NTS"));
  // With a declared length of 8 and no indicator, the scan stops at the zero at index 2 and prints
  // [2]ab.
  EXPECT_EQ(ParameterValueLines(SQL_C_CHAR, SQL_CHAR, value, nullptr, kBuffer),
            L("rgbValue", At(value) + " [2]ab") + L("pcbValue", "SQL_NTS"));
}

// Fetched values are printed after a fetch. Text and binary are bounded by the returned length and
// the buffer. Other C types print their converted text with a count, at the buffer's address.
TEST(ValueLines, FetchedValues) {
  // The array is 8 bytes and its unused tail is zero-filled, so a text read finds a terminator
  // after "alpha".
  char text[8] = "alpha";
  const char unterminated[4] = {'w', 'x', 'y', 'z'};
  // There is no zero among these bytes, so only the length or the buffer size can end the read.
  const char bytes[6] = {'\x01', '\x02', '\x03', '\x04', '\x05', '\x06'};
  const std::int16_t small = -7;
  const TIME_STRUCT time{23, 59, 59};
  SQLLEN five = 5;
  SQLLEN four = 4;
  SQLLEN two = 2;
  SQLLEN null_data = SQL_NULL_DATA;
  SQLLEN no_total = SQL_NO_TOTAL;
  // Under SQL_NULL_DATA, "NULL" is printed and pcbValue shows the name with its count,
  // [13]SQL_NULL_DATA.
  const std::string null_lines = DataValueLines(SQL_INTEGER, SQL_C_LONG, text, &null_data, 4);
  EXPECT_NE(null_lines.find(" [4]NULL\r\n" + Caption("pcbValue")), std::string::npos) << null_lines;
  EXPECT_TRUE(null_lines.ends_with(" [13]SQL_NULL_DATA\r\n")) << null_lines;
  // The short is converted to text, and its count, 2, is the length of "-7", not the size of the
  // type.
  const std::string small_lines = DataValueLines(SQL_SMALLINT, SQL_C_SHORT, &small, &two, 2);
  EXPECT_TRUE(small_lines.starts_with(Caption("rgbValue"))) << small_lines;
  EXPECT_TRUE(small_lines.ends_with(" [2]-7\r\n" + L("pcbValue", At(&two) + " 2"))) << small_lines;
  // With no length pointer, the text runs to its terminator and pcbValue prints SQL_NTS with a
  // count of 7.
  const std::string no_length = DataValueLines(SQL_CHAR, SQL_C_CHAR, text, nullptr, 8);
  EXPECT_TRUE(no_length.starts_with(L("rgbValue", At(text) + " [5]alpha") + Caption("pcbValue")))
      << no_length;
  EXPECT_TRUE(no_length.ends_with(" [7]SQL_NTS\r\n")) << no_length;
  // Fetched times use the colon-and-point form, "23:59.59", which is 8 characters.
  const std::string time_lines = DataValueLines(SQL_TIME, SQL_C_TIME, &time, nullptr, 6);
  EXPECT_TRUE(time_lines.ends_with(" [8]23:59.59\r\n" + L("pcbValue", "NULL"))) << time_lines;
  // Values of other C types show the address of the application's buffer
  // that holds them: two values read into two variables show two addresses.
  const double real = 2.5;
  const DATE_STRUCT date{2024, 1, 31};
  SQLLEN eight = 8;
  SQLLEN six = 6;

  // A binary length of 4 in a 6-byte buffer shows 4 bytes, and SQL_NO_TOTAL shows the whole
  // buffer. SQL_C_DEFAULT follows the column type: an unknown type gives the address only, and
  // VARCHAR gives text. An unknown C type drops the rgbValue line entirely. The date prints as
  // [10]01/31/2024.
  Check({
      {"text", DataValueLines(SQL_CHAR, SQL_C_CHAR, text, &five, 8),
       L("rgbValue", At(text) + " [5]alpha") + L("pcbValue", At(&five) + " 5")},
      {"text never read past its buffer",
       DataValueLines(SQL_CHAR, SQL_C_CHAR, unterminated, &four, 4),
       L("rgbValue", At(unterminated) + " [4]wxyz") + L("pcbValue", At(&four) + " 4")},
      {"binary read no further than its length",
       DataValueLines(SQL_BINARY, SQL_C_BINARY, bytes, &four, 6),
       L("rgbValue", At(bytes) + " [4]\x01\x02\x03\x04") + L("pcbValue", At(&four) + " 4")},
      {"binary of unknown total read within its buffer",
       DataValueLines(SQL_BINARY, SQL_C_BINARY, bytes, &no_total, 6),
       L("rgbValue", At(bytes) + " [6]\x01\x02\x03\x04\x05\x06") +
           L("pcbValue", At(&no_total) + " -4")},
      {"default C type of a column of unknown type",
       DataValueLines(0, SQL_C_DEFAULT, text, &five, 8),
       L("rgbValue", At(text)) + L("pcbValue", At(&five) + " 5")},
      {"default C type of a character column",
       DataValueLines(SQL_VARCHAR, SQL_C_DEFAULT, text, &five, 8),
       L("rgbValue", At(text) + " [5]alpha") + L("pcbValue", At(&five) + " 5")},
      {"unknown C type: the length alone", DataValueLines(SQL_CHAR, -99, text, &five, 8),
       L("pcbValue", At(&five) + " 5")},
      {"null buffer", DataValueLines(SQL_CHAR, SQL_C_CHAR, nullptr, &five, 8),
       L("rgbValue", "NULL") + L("pcbValue", At(&five) + " 5")},
      {"number at its own buffer", DataValueLines(SQL_SMALLINT, SQL_C_SHORT, &small, &two, 2),
       L("rgbValue", At(&small) + " [2]-7") + L("pcbValue", At(&two) + " 2")},
      {"double at its own buffer", DataValueLines(SQL_DOUBLE, SQL_C_DOUBLE, &real, &eight, 8),
       L("rgbValue", At(&real) + " [3]2.5") + L("pcbValue", At(&eight) + " 8")},
      {"date at its own buffer", DataValueLines(SQL_DATE, SQL_C_DATE, &date, &six, 6),
       L("rgbValue", At(&date) + " [10]01/31/2024") + L("pcbValue", At(&six) + " 6")},
      {"default C type of a number column",
       DataValueLines(SQL_SMALLINT, SQL_C_DEFAULT, &small, &two, 2),
       L("rgbValue", At(&small) + " [2]-7") + L("pcbValue", At(&two) + " 2")},
      {"number into a null buffer", DataValueLines(SQL_SMALLINT, SQL_C_SHORT, nullptr, &two, 2),
       L("rgbValue", "NULL") + L("pcbValue", At(&two) + " 2")},
  });
}

}  // namespace
}  // namespace qx::support

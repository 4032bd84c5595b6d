// The lines of the API trace, byte for byte.
#include "support/trace_format.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace qx::support {
namespace {

// Addresses are shown as colon-separated groups of four hex digits: two groups when the high 32
// bits are zero, four otherwise. So 0xABCD1234 gives two groups, while 0x00007f3a12340010 keeps
// its leading 0000 group.
TEST(TraceFormat, AddressesKeepAllSixtyFourBits) {
  EXPECT_EQ(AddressText(std::uint64_t{1}), "0x0000:0001");
  EXPECT_EQ(AddressText(std::uint64_t{0xABCD1234}), "0xabcd:1234");
  EXPECT_EQ(AddressText(std::uint64_t{0x00007f3a12340010}), "0x0000:7f3a:1234:0010");
  EXPECT_EQ(AddressText(std::uint64_t{0xFFFFFFFFFFFFFFFF}), "0xffff:ffff:ffff:ffff");
  EXPECT_EQ(AddressText(static_cast<const void*>(nullptr)), "0x0000:0000");
}

TEST(TraceFormat, CallHandleAndReturnLines) {
  // The high half is nonzero but its top group is zero, so the expected text shows all four
  // groups, including 0000.
  const void* handle = reinterpret_cast<const void*>(std::uintptr_t{0x00007f3a12340010});
  struct Case {
    const char* what;
    std::string line;
    std::string expected;
  };
  // Function names are padded to 20 columns ("SQLAllocStmt", 12 letters, plus 8 spaces). A number
  // with no name drops the name and its padding. SQL_STILL_EXECUTING and SQL_NEED_DATA are
  // indented one space, the other named codes two, and an unknown code prints bare.
  const Case cases[] = {
      {"call line", ApiLine(3, 4711, 12), "SQLAllocStmt        PID   4711  THRD   12\r\n"},
      {"call line of the last named number", ApiLine(72, 1, 2),
       "SQLBindParameter    PID   1  THRD   2\r\n"},
      {"number without a name", ApiLine(30, 1, 2), "PID   1  THRD   2\r\n"},
      {"environment", HandleLine(Caption("henv"), handle),
       "  henv             0x0000:7f3a:1234:0010\r\n"},
      {"statement", HandleLine(Caption("hstmt"), handle),
       "  hstmt            0x0000:7f3a:1234:0010\r\n"},
      {"success", ReturnLine(0), "  SQL_SUCCESS\r\n"},
      {"info", ReturnLine(1), "  SQL_SUCCESS_WITH_INFO\r\n"},
      {"still executing", ReturnLine(2), " SQL_STILL_EXECUTING\r\n"},
      {"need data", ReturnLine(99), " SQL_NEED_DATA\r\n"},
      {"no data", ReturnLine(100), "  SQL_NO_DATA_FOUND\r\n"},
      {"invalid handle", ReturnLine(-2), "  SQL_INVALID_HANDLE\r\n"},
      {"error", ReturnLine(-1), "  SQL_ERROR\r\n"},
      {"other code", ReturnLine(5), "5\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.line, c.expected) << c.what;
}

TEST(TraceFormat, Captions) {
  // Captions are kCaptionWidth (19) wide: "hstmt" gets two leading spaces and 12 trailing ones,
  // while the 18-letter "szPkTableQualifier" gets a single leading space and no padding.
  EXPECT_EQ(Caption("hstmt"), "  hstmt            ");
  EXPECT_EQ(Caption("szPkTableQualifier"), " szPkTableQualifier");
  EXPECT_EQ(Caption("hstmt").size(), kCaptionWidth);
}

TEST(TraceFormat, ArgumentLines) {
  // Eight bytes: "abc", a zero byte, "def" and the terminator, so lengths of 5 reach past the
  // inner zero.
  const char text[] = "abc\0def";
  // 4000000000 is above INT32_MAX, so the dword lines must print it unsigned.
  const std::uint32_t dword = 4000000000u;
  const std::uint16_t word = 65535;
  const std::string at = AddressText(static_cast<const void*>(text));
  const std::string c = Caption("szSqlStr");
  struct Case {
    const char* what;
    std::string line;
    std::string expected;
  };
  // Text lines give the address and then the bracketed count. A length of -3 reads up to the
  // terminator, 0 prints EMPTY STRING, and any other negative length prints INVALID LENGTH and
  // reads nothing. WordLine prints -3 as SQL_NTS and -1 as the unsigned 65535. A null pointer
  // prints NULL right after the caption, with no address. SqlTypeLine and CTypeLine use fixed
  // captions and print unknown codes as numbers.
  const Case cases[] = {
      {"text up to its terminator", StringLine(c, text, -3), c + at + " [3]abc\r\n"},
      {"empty length shows no text", StringLine(c, text, 0), c + at + " EMPTY STRING\r\n"},
      // A zero byte inside the given length ends what is shown: the count
      // and the bytes agree, and no zero byte reaches the trace.
      {"given length counts to the first zero and shows as much", StringLine(c, text, 5),
       c + at + " [3]abc\r\n"},
      {"given length within the text", StringLine(c, text, 2), c + at + " [2]ab\r\n"},
      {"null text", StringLine(c, nullptr, 3), c + "NULL\r\n"},
      {"other negative length reads nothing", StringLine(c, text, -1),
       c + at + " INVALID LENGTH -1\r\n"},
      {"pointer", LpcstrLine(c, text), c + at + "\r\n"},
      {"null pointer", LpcstrLine(c, nullptr), c + "NULL\r\n"},
      {"dword", DwordLine(c, dword), c + "4000000000\r\n"},
      {"dword pointer", DwordPtrLine(c, &dword),
       c + AddressText(static_cast<const void*>(&dword)) + " 4000000000\r\n"},
      {"null dword pointer", DwordPtrLine(c, nullptr), c + "NULL\r\n"},
      {"word SQL_NTS", WordLine(c, -3), c + "SQL_NTS\r\n"},
      {"word -1 as unsigned", WordLine(c, -1), c + "65535\r\n"},
      {"word pointer", WordPtrLine(c, &word),
       c + AddressText(static_cast<const void*>(&word)) + " 65535\r\n"},
      {"named", NamedLine(c, "SQL_CLOSE"), c + "SQL_CLOSE\r\n"},
      {"sql type", SqlTypeLine(-5), "  fSqlType         SQL_BIGINT\r\n"},
      {"unknown sql type", SqlTypeLine(0), "  fSqlType         0\r\n"},
      {"c type", CTypeLine(-28), "  fCType           SQL_C_UTINY\r\n"},
      {"unknown c type", CTypeLine(3), "  fCType           3\r\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.line, k.expected) << k.what;
}

}  // namespace
}  // namespace qx::support

// SQLGetInfo: the value table, the answers taken from the connection, and the
// buffer rules for texts and numbers.
#include "driver/api/info_store.h"

#include <cstring>

#include "tests/driver/driver_fixture.h"

namespace qx::driver::testing {
namespace {

// Each test starts with its own environment and a connection that is already connected, so
// SQLGetInfo can answer both the fixed table values and those taken from the connection.
class GetInfoTest : public DriverTest {
 protected:
  // The base SetUp runs first, then the environment is made and the connection opened on it; both
  // handles are kept for the tests.
  void SetUp() override {
    DriverTest::SetUp();
    henv_ = NewEnv();
    hdbc_ = NewConnected(henv_);
  }
  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
};

TEST_F(GetInfoTest, TextsFromTheTableAndTheConnection) {
  struct Case {
    SQLUSMALLINT type;
    const char* text;
  };
  const Case cases[] = {
      {SQL_DRIVER_NAME, "MORVEN32.DLL"},
      {SQL_DRIVER_VER, "3.00.0010"},
      {SQL_DRIVER_ODBC_VER, "02.50"},
      {SQL_DBMS_NAME, "AS/400"},
      {SQL_DBMS_VER, "03.10.0000"},
      {SQL_PROCEDURE_TERM, "Stored Procedure"},
      {SQL_PROCEDURES, "N"},
      {SQL_SEARCH_PATTERN_ESCAPE, "\\"},
      {SQL_IDENTIFIER_QUOTE_CHAR, " "},
      {SQL_KEYWORDS, ""},
      {SQL_SPECIAL_CHARACTERS, "#@$%&*{}<>|?//="},
      {SQL_ODBC_VER, ""},
      {SQL_DATA_SOURCE_READ_ONLY, "Y"},
      {SQL_DATA_SOURCE_NAME, "DSN"},
      {SQL_USER_NAME, "USER"},  // upper-cased at connect
      {SQL_OUTER_JOINS, "Y"},
      {SQL_QUALIFIER_TERM, "Database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    char out[64];
    // The buffer is filled with 'x' first, so EXPECT_STREQ passes only if the driver wrote a
    // terminator; without one the comparison would run into the x bytes.
    std::memset(out, 'x', sizeof out);
    // Length starts at -1 so an untouched length fails, including for the empty answers where 0 is
    // expected.
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetInfo(hdbc_, c.type, out, sizeof out, &length), SQL_SUCCESS);
    EXPECT_STREQ(out, c.text);
    // The length counts the text without its terminator, e.g. "MORVEN32.DLL" gives 12.
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(c.text)));
  }
}

TEST_F(GetInfoTest, NumbersOfTheirOwnSize) {
  struct Case {
    SQLUSMALLINT type;
    std::uint32_t value;
    SQLSMALLINT size;
  };
  const Case cases[] = {
      {SQL_ACTIVE_CONNECTIONS, 10, 2},
      {SQL_MAX_CURSOR_NAME_LEN, 32, 2},
      {SQL_TXN_CAPABLE, SQL_TC_NONE, 2},
      {SQL_ODBC_API_CONFORMANCE, SQL_OAC_LEVEL1, 2},
      {SQL_FETCH_DIRECTION, 0x3F, 4},
      {SQL_NUMERIC_FUNCTIONS, 0x1EDCF, 4},
      // The functions that give their ODBC values; not CHAR, which is refused.
      {SQL_STRING_FUNCTIONS,
       SQL_FN_STR_CONCAT | SQL_FN_STR_INSERT | SQL_FN_STR_LEFT | SQL_FN_STR_LTRIM |
           SQL_FN_STR_LENGTH | SQL_FN_STR_REPEAT | SQL_FN_STR_RIGHT | SQL_FN_STR_RTRIM |
           SQL_FN_STR_SUBSTRING | SQL_FN_STR_UCASE,
       4},
      {SQL_TIMEDATE_FUNCTIONS, 0x1FFF, 4},
      {SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY, 4},
      {SQL_CONVERT_VARCHAR, 0, 4},
      {SQL_MAX_ROW_SIZE, 0, 4},
      {SQL_MAX_STATEMENT_LEN, 0, 4},
      {65003, 111, 2},
      {65000, SQL_CN_ANY, 2},
      {65001, SQL_NNC_NON_NULL, 2},
      {SQL_QUALIFIER_LOCATION, SQL_QL_START, 2},
      // A SELECT names LIB.FILE; no qualifier names anything.
      {SQL_OWNER_USAGE, SQL_OU_DML_STATEMENTS, 4},
      {SQL_QUALIFIER_USAGE, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // A buffer length of 4 is always passed, and the buffer is seeded with 0xAAAAAAAA so bytes the
    // driver leaves alone stay visible.
    std::uint32_t out = 0xAAAAAAAA;
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetInfo(hdbc_, c.type, &out, 4, &length), SQL_SUCCESS);
    // A two-byte answer fills only the first two bytes, which are the low half on a little-endian
    // host; the upper half still holds 0xAAAA and is masked off.
    const std::uint32_t got = c.size == 2 ? (out & 0xFFFF) : out;
    EXPECT_EQ(got, c.value);
    // The reported length is the size of the value itself (2 or 4), not the buffer length of 4.
    EXPECT_EQ(length, c.size);
  }
}

TEST_F(GetInfoTest, TruncationAndRefusals) {
  char text[8];
  SQLSMALLINT length = 0;
  // Four bytes hold three characters and a terminator, so "AS/400" comes back as "AS/", the length
  // still gives the full 6, and S1004 is posted on the connection.
  EXPECT_EQ(SQLGetInfo(hdbc_, SQL_DBMS_NAME, text, 4, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_STREQ(text, "AS/");
  EXPECT_EQ(length, 6);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "S1004");

  // A number is written whole even into a buffer stated as too small.
  std::uint16_t number = 0;
  // A stated size of 0 does not stop a number being written: 32 arrives whole, the call returns
  // SQL_SUCCESS_WITH_INFO, and the length comes back 0.
  EXPECT_EQ(SQLGetInfo(hdbc_, SQL_MAX_CURSOR_NAME_LEN, &number, 0, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(number, 32);
  EXPECT_EQ(length, 0);

  // Each of these types is refused with S1096; 65002 lies between the answered 65000, 65001 and
  // 65003.
  for (SQLUSMALLINT refused :
       {SQLUSMALLINT{3}, SQLUSMALLINT{76}, SQLUSMALLINT{200}, SQLUSMALLINT{65002}}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(SQLGetInfo(hdbc_, refused, text, sizeof text, &length), SQL_ERROR);
    EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "S1096");
  }
  // A negative buffer length is refused with S1090, even for an info type that is otherwise
  // answered.
  EXPECT_EQ(SQLGetInfo(hdbc_, SQL_DRIVER_NAME, text, -1, &length), SQL_ERROR);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).state, "S1090");
  // A zero-sized text buffer is not written at all.
  text[0] = 'q';
  EXPECT_EQ(SQLGetInfo(hdbc_, SQL_DRIVER_NAME, text, 0, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(text[0], 'q');
  // The length still gives the whole text's 12 bytes, so the caller can size a buffer from it.
  EXPECT_EQ(length, 12);
}

TEST(DriverInfoStore, WithoutAConnectionNothingIsPostedOrRefused) {
  CDriverInfoStore store;
  // Only the 16-bit entries of the driver's table are loaded into this store.
  for (const InfoValue& v : DriverInfoValues()) {
    if (v.kind == InfoKind::kInt16) store.SetInfo16(v.type, static_cast<std::uint16_t>(v.number));
  }
  std::uint16_t out = 7;
  // With no connection there is nothing to post a diagnostic on; the stored SQL_TC_ALL is
  // returned, where the connected test sees SQL_TC_NONE.
  store.GetInfo(nullptr, SQL_TXN_CAPABLE, &out, 2, nullptr);
  EXPECT_EQ(out, SQL_TC_ALL);  // no profile to say otherwise
  out = 7;
  // An unknown type leaves the output as it was.
  store.GetInfo(nullptr, 200, &out, 2, nullptr);
  EXPECT_EQ(out, 7);
  // A setter of the wrong kind leaves the field alone.
  store.SetInfo32(SQL_ACTIVE_CONNECTIONS, 99);
  store.SetInfoString(SQL_ACTIVE_CONNECTIONS, "x");
  // The value 10 comes from the table load above and survives both setters of the wrong kind.
  EXPECT_EQ(store.GetNumber(SQL_ACTIVE_CONNECTIONS), 10u);
  // The table's entry count is pinned here, so adding or removing an entry makes this check fail.
  EXPECT_EQ(DriverInfoValues().size(), 104u);
}

}  // namespace
}  // namespace qx::driver::testing

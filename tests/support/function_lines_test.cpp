// The lines of each ODBC function's writer, byte for byte: captions, order,
// names of enumerated values, masked passwords, and reads that stay inside
// the lengths given.
#include "support/function_lines.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/trace_format.h"
#include "tests/support/line_cases.h"

namespace qx::support::lines {
namespace {

using namespace line_cases;
// Reinterprets char text as SQLCHAR so that literals and plain char arrays can be passed to the
// writers, which take ODBC's unsigned text type.
const SQLCHAR* U(const char* text) { return reinterpret_cast<const SQLCHAR*>(text); }

// Handles as the driver's are: addresses above 4 GB.
void* const kHdbc = reinterpret_cast<void*>(std::uintptr_t{0x00007f3a12340010});
// Both handles have bits set above 32, so a writer that kept only the low half would print another
// address; the expected hdbc text 0x0000:7f3a:1234:0010 shows all 64 bits as four colon-separated
// groups of four hex digits.
void* const kHstmt = reinterpret_cast<void*>(std::uintptr_t{0x00007f3a12350020});

// The first line of each call holds the function name padded to 20 characters, then PID and THRD
// with the two trailing arguments, 4711 and 4712 here; each argument line after it is built with L
// from its caption and value.
TEST(FunctionLines, ConnectCallsMaskThePassword) {
  const char dsn[] = "QXHOST";
  const char uid[] = "QUSER";
  const char password[] = "s3cret";
  // A "PWD=" ending another keyword is masked as well; other values stay.
  const char conn[] = "DSN=QXHOST;pwd=s3cret;XPWD=kept;PwD={a;b}";
  // The user name is given with length 5 and the password with SQL_NTS, so the password's length,
  // 6, must come from its terminator before each of its characters is replaced by an asterisk.
  const std::string connect =
      Connect(kHdbc, U(dsn), SQL_NTS, U(uid), 5, U(password), SQL_NTS, 4711, 4712);
  EXPECT_EQ(connect, "SQLConnect          PID   4711  THRD   4712\r\n" +
                         L("hdbc", "0x0000:7f3a:1234:0010") + L("szDSN", At(dsn) + " [6]QXHOST") +
                         L("cbDSN", "SQL_NTS") + L("szUID", At(uid) + " [5]QUSER") +
                         L("cbUID", "5") + L("szAuthStr", At(password) + " [6]******") +
                         L("cbAuthStr", "SQL_NTS"));
  // A password with a length: its characters, never more, as asterisks.
  EXPECT_NE(Connect(kHdbc, U(dsn), SQL_NTS, U(uid), SQL_NTS, U(password), 2, 1, 1)
                .find(L("szAuthStr", At(password) + " [2]**") + L("cbAuthStr", "2")),
            std::string::npos);
  // A null password writes NULL in place of its address, length and text.
  EXPECT_NE(Connect(kHdbc, U(dsn), SQL_NTS, U(uid), SQL_NTS, nullptr, SQL_NTS, 1, 1)
                .find(L("szAuthStr", "NULL")),
            std::string::npos);

  // Masking keeps the count of the value's characters: s3cret gives six asterisks, kept gives four
  // because XPWD= ends in PWD=, and {a;b} gives five because a braced value runs past its inner
  // semicolon to the closing brace; matching ignores letter case, as pwd and PwD show.
  const std::string masked = "DSN=QXHOST;pwd=******;XPWD=****;PwD=*****";
  // The connection string is 41 characters (11 + 11 + 10 + 9 by its semicolons), and the window
  // handle 0x12345678 is written as 22136, the decimal value of its low 16 bits, 0x5678. With
  // length 17 the browse text stops at DSN=QXHOST;pwd=s3, so only the two password characters
  // inside it become asterisks.
  Check({
      {"driver connect",
       DriverConnectIn(kHdbc, reinterpret_cast<SQLHWND>(std::uintptr_t{0x12345678}), U(conn),
                       SQL_NTS, 512, SQL_DRIVER_COMPLETE, 1, 2),
       "SQLDriverConnect    PID   1  THRD   2\r\n" + L("hdbc", At(kHdbc)) + L("hwnd", "22136") +
           L("szConnStrIn", At(conn) + " [41]" + masked) + L("cbConnStrIn", "SQL_NTS") +
           L("cbCnnStrOutMx", "512") + L("fDriverCompl.", "SQL_DRIVER_COMPLETE")},
      {"browse connect with a length that ends inside the password",
       BrowseConnectIn(kHdbc, U(conn), 17, 256, 1, 2),
       "SQLBrowseConnect    PID   1  THRD   2\r\n" + L("hdbc", At(kHdbc)) +
           L("szConnStrIn", At(conn) + " [17]DSN=QXHOST;pwd=**") + L("cbConnStrIn", "17") +
           L("cbCnnStrOutMx", "256")},
      {"completed string", DriverConnectOut(U(conn), nullptr),
       L("szConnStrOut", At(conn) + " [41]" + masked) + L("pcbConnStrOut", "NULL")},
  });
}

// Enumerated arguments are written by name where the writer knows one and as a decimal number
// otherwise, as option 7 shows; SQL_NTS cast to an unsigned option still maps to its name.
TEST(FunctionLines, CallWritersOfStatements) {
  const char cursor[] = "C1";
  // Serves only as an address for rgbValue and pcbValue; the bind writer prints the pointers, not
  // what they point to, so its value does not matter.
  SQLLEN length = 0;
  const std::string free_head =
      "SQLFreeStmt         PID   1  THRD   2\r\n" + L("hstmt", At(kHstmt));
  // In the error call the statement handle is null and is written as 0x0000:0000, two groups
  // rather than the four of a set handle, and the first handle argument appears under the henv
  // caption.
  Check({
      {"close", FreeStmt(kHstmt, SQL_CLOSE, 1, 2), free_head + L("fOption", "SQL_CLOSE")},
      {"reset parameters", FreeStmt(kHstmt, SQL_RESET_PARAMS, 1, 2),
       free_head + L("fOption", "SQL_RESET_PARAMS")},
      {"the NTS value", FreeStmt(kHstmt, static_cast<SQLUSMALLINT>(SQL_NTS), 1, 2),
       free_head + L("fOption", "SQL_NTS")},
      {"other option", FreeStmt(kHstmt, 7, 1, 2), free_head + L("fOption", "7")},
      {"cursor name up to its terminator", SetCursor(kHstmt, U(cursor), SQL_NTS, 1, 2),
       "SQLSetCursorName    PID   1  THRD   2\r\n" + L("hstmt", At(kHstmt)) +
           L("szCursor", At(cursor) + " [2]C1") + L("cbCursor", "SQL_NTS")},
      {"cursor name buffer", GetCursorIn(kHstmt, 33, 1, 2),
       "SQLGetCursorName    PID   1  THRD   2\r\n" + L("hstmt", At(kHstmt)) +
           L("cbCursorMax", "33")},
      {"bound column", BindCol(kHstmt, 2, SQL_C_LONG, &length, 4, &length, 1, 2),
       "SQLBindCol          PID   1  THRD   2\r\n" + L("hstmt", At(kHstmt)) + L("iCol", "2") +
           L("fCType", "SQL_C_LONG") + L("rgbValue", At(&length)) + L("cbValueMax", "4") +
           L("pcbValue", At(&length))},
      {"error call", ErrorIn(kHstmt, kHdbc, nullptr, 512, 1, 2),
       "SQLError            PID   1  THRD   2\r\n" + L("henv", At(kHstmt)) + L("hdbc", At(kHdbc)) +
           L("hstmt", "0x0000:0000") + L("cbErrorMsgMax", "512")},
  });
}

TEST(FunctionLines, ResultsReadOnlyWhatTheBuffersHold) {
  // Four bytes with no terminator and a buffer length of 4: the column name must be read as CUSN
  // and no further, even though name_length claims 6, which is written unchanged on its own line.
  const char name[4] = {'C', 'U', 'S', 'N'};  // a buffer of 4 without a terminator
  const char state[6] = "S1002";
  const char message[] = "[Vorlane][VL/VLODBC] Invalid column number";
  SQLSMALLINT name_length = 6;
  SQLSMALLINT sql_type = SQL_NUMERIC;
  SQLULEN size = 6;
  // Above 32 bits, so the SQLULEN column size must be read and printed at full width, 5000000000,
  // not cut to 32 bits.
  SQLULEN wide_size = 5000000000;
  SQLSMALLINT scale = 0;
  SQLSMALLINT nullable = SQL_NO_NULLS;
  // The native error is printed as an unsigned 32-bit number: -204 becomes 4294967296 - 204 =
  // 4294967092.
  SQLINTEGER native = -204;
  // The message claims 42 characters but its buffer is given as 9, so only the first nine
  // characters are written; a buffer of 0 writes EMPTY STRING and reads none of the message.
  SQLSMALLINT message_length = 42;
  SQLINTEGER text_length = 3;
  // Where the type and nullability pointers are null their lines are left out altogether, while
  // the name, length, size and scale lines still appear with NULL.
  Check({
      {"column description",
       DescribeColOut(U(name), &name_length, &sql_type, &size, &scale, &nullable, 4),
       L("szColName", At(name) + " [4]CUSN") + L("pcbColName", At(&name_length) + " 6") +
           "  fSqlType         SQL_NUMERIC\r\n" + L("pcbColDef", At(&size) + " 6") +
           L("pibScale", At(&scale) + " 0") + L("pfNullable", "SQL_NO_NULLS")},
      {"column description without type and nullability pointers",
       DescribeColOut(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0),
       L("szColName", "NULL") + L("pcbColName", "NULL") + L("pcbColDef", "NULL") +
           L("pibScale", "NULL")},
      {"parameter description", DescribeParamOut(&sql_type, &size, &scale, nullptr),
       "  fSqlType         SQL_NUMERIC\r\n" + L("pcbColDef", At(&size) + " 6") +
           L("pibScale", At(&scale) + " 0")},
      {"a column size beyond 32 bits is read whole",
       DescribeParamOut(nullptr, &wide_size, nullptr, nullptr),
       L("pcbColDef", At(&wide_size) + " 5000000000") + L("pibScale", "NULL")},
      {"error answer: the message as far as the buffer holds it",
       ErrorOut(U(state), &native, &message_length, U(message), 9),
       L("szSqlState", At(state) + " [5]S1002") + L("pfNativeError", At(&native) + " 4294967092") +
           L("pcbErrorMsg", At(&message_length) + " 42") +
           L("szErrorMsg", At(message) + " [9][Vorlane]")},
      {"error answer into a buffer of no length",
       ErrorOut(U(state), nullptr, nullptr, U(message), 0),
       L("szSqlState", At(state) + " [5]S1002") + L("pfNativeError", "NULL") +
           L("pcbErrorMsg", "NULL") + L("szErrorMsg", At(message) + " EMPTY STRING")},
      {"cursor name within its buffer", GetCursorOut(U(name), &name_length, 3),
       L("szCursor", At(name) + " [3]CUS") + L("pcbCursor", At(&name_length) + " 6")},
      {"translated text within its buffer", NativeSqlOut(U(name), &text_length, 2),
       L("szSqlStr", At(name) + " [2]CU") + L("pcbSqlStr", At(&text_length) + " 3")},
  });
}

TEST(FunctionLines, ArgumentWriters) {
  // Fifteen characters: Prepare with length 8 writes SELECT 1, with SQL_NTS the whole text.
  const char sql[] = "SELECT 1 FROM T";
  SQLULEN row_index = 2;
  // SQL_ROW_SUCCESS is 0; a single answered function is written as its 20-character name, the
  // flag's address and its value, with no leading blanks.
  SQLUSMALLINT status = SQL_ROW_SUCCESS;
  SQLSMALLINT count = 12;
  // An unknown row count of -1 is printed signed, while many_rows checks that the SQLLEN is not
  // cut to 16 or 32 bits.
  SQLLEN row_count = -1;
  SQLLEN many_rows = 5000000000;
  // ParamData receives the address of token and writes the pointer stored in it, the address of
  // count, not the address of token itself; a null pointer writes NULL.
  void* token = &count;
  // In native SQL, SQL_NTS (-3) and 70000 appear as 65533 and 4464, their values as unsigned
  // 16-bit numbers (65536 - 3 and 70000 - 65536), whereas the get-data, put-data, set-position,
  // fetch-row and parameter-set writers keep 70000 and values beyond 32 bits whole. Values outside
  // a writer's named set print OUT OF RANGE, an unknown statement option prints an empty value,
  // and a next-row fetch prints UNUSED for its row because that fetch type takes none.
  Check({
      {"prepare with a length", Prepare(U(sql), 8), L("szSqlStr", At(sql) + " [8]SELECT 1")},
      {"prepare with SQL_NTS", Prepare(U(sql), SQL_NTS),
       L("szSqlStr", At(sql) + " [15]SELECT 1 FROM T")},
      {"native SQL in", NativeSqlIn(U(sql), SQL_NTS, 70000),
       L("szSqlStrIn", At(sql) + " [15]SELECT 1 FROM T") + L("cbSqlStrIn", "65533") +
           L("cbSqlStrMax", "4464")},
      {"native SQL in with a length", NativeSqlIn(U(sql), 6, 100),
       L("szSqlStrIn", At(sql) + " [6]SELECT") + L("cbSqlStrIn", "6") + L("cbSqlStrMax", "100")},
      {"parameter sets", ParamOptions(3, &row_index),
       L("crow", "3") + L("pdwCurParamIndex", At(&row_index) + " 2")},
      {"scroll options by name", SetScrollOptions(SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 10),
       L("fConcurrency", "SQL_CONCUR_READ_ONLY") + L("crowKeyset", "SQL_SCROLL_STATIC") +
           L("crowRowset", "10")},
      {"scroll options by number", SetScrollOptions(9, 100, 1),
       L("fConcurrency", "9") + L("crowKeyset", "100") + L("crowRowset", "1")},
      {"all types", GetTypeInfo(SQL_ALL_TYPES), L("fSqlType", "SQL_ALL_TYPES")},
      {"one type", GetTypeInfo(SQL_VARCHAR), L("fSqlType", "SQL_VARCHAR")},
      {"all functions asked", GetFunctionsIn(SQL_API_ALL_FUNCTIONS),
       L("fFunction", "SQL_API_ALL_FUNCTIONS")},
      {"one function asked", GetFunctionsIn(SQL_API_SQLGETDATA),
       L("fFunction", "SQLGetData          ")},
      {"one function answered", GetFunctionsOut(SQL_API_SQLGETDATA, &status),
       "SQLGetData          " + At(&status) + " 0\r\n"},
      {"row count unknown, read whole under its own name", RowCount(&row_count),
       L("pcrow", At(&row_count) + " -1")},
      {"row count beyond 16 and 32 bits", RowCount(&many_rows),
       L("pcrow", At(&many_rows) + " 5000000000")},
      {"column count", NumResultCols(&count), L("pccol", At(&count) + " 12")},
      {"parameter count", NumParams(&count), L("pcPar", At(&count) + " 12")},
      {"describe column", DescribeColIn(3, 128), L("iCol", "3") + L("cbColNameMax", "128")},
      {"attribute asked", ColAttributesIn(1, SQL_COLUMN_LABEL, 64),
       L("iCol", "1") + L("fDescType", "OUT OF RANGE") + L("cbDescMax", "64")},
      {"get data", GetDataIn(2, SQL_C_DEFAULT, 70000),
       L("iCol", "2") + L("fCType", "SQL_C_DEFAULT") + L("cbValueMax", "70000")},
      {"data at execution token", ParamData(&token), L("prgbValue", At(token))},
      {"no token", ParamData(nullptr), L("prgbValue", "NULL")},
      {"put data", PutData(sql, 70000), L("rgbValue", At(sql)) + L("cbValue", "70000")},
      {"put data beyond 32 bits", PutData(sql, 5000000000),
       L("rgbValue", At(sql)) + L("cbValue", "5000000000")},
      {"row before the start", ExtendedFetchIn(SQL_FETCH_RELATIVE, -1),
       L("fFetchType", "SQL_FETCH_RELATIVE") + L("irow", "-1")},
      {"row beyond 32 bits", ExtendedFetchIn(SQL_FETCH_ABSOLUTE, 4294967298),
       L("fFetchType", "SQL_FETCH_ABSOLUTE") + L("irow", "4294967298")},
      {"parameter sets beyond 32 bits", ParamOptions(4294967297, nullptr),
       L("crow", "4294967297") + L("pdwCurParamIndex", "NULL")},
      {"position beyond 16 bits", SetPos(70000, SQL_POSITION, 0),
       L("irow", "70000") + L("fOption", "SQL_POSITION") + L("fLock", "SQL_LOCK_NO_CHANGE")},
      {"next row", ExtendedFetchIn(SQL_FETCH_NEXT, 7),
       L("fFetchType", "SQL_FETCH_NEXT") + L("irow", "UNUSED")},
      {"absolute row", ExtendedFetchIn(SQL_FETCH_ABSOLUTE, 7),
       L("fFetchType", "SQL_FETCH_ABSOLUTE") + L("irow", "7")},
      {"unknown fetch type", ExtendedFetchIn(7, 7),
       L("fFetchType", "OUT OF RANGE") + L("irow", "UNUSED")},
      {"fetched rows", ExtendedFetchOut(&row_index, &status),
       L("pcrow", At(&row_index) + " 2") + L("rgfRowStatus", At(&status) + " 0")},
      {"set position", SetPos(1, SQL_REFRESH, 3),
       L("irow", "1") + L("fOption", "SQL_REFRESH") + L("fLock", "OUT OF RANGE")},
      {"commit", Transact(SQL_COMMIT), L("fType", "SQL_COMMIT")},
      {"unknown transaction end", Transact(2), L("fType", "OUT OF RANGE")},
      {"statistics", Statistics(SQL_INDEX_ALL, SQL_QUICK),
       L("fUnique", "SQL_INDEX_ALL") + L("fAccuracy", "SQL_QUICK")},
      {"special columns", SpecialColumnsType(SQL_ROWVER) + SpecialColumnsScope(SQL_SCOPE_CURROW, 2),
       L("fColType", "SQL_ROWVER") + L("fScope", "SQL_SCOPE_CORROW") +
           L("fNullable", "OUT OF RANGE")},
      {"completion", DriverCompletion(SQL_DRIVER_COMPLETE_REQUIRED),
       L("fDriverCompl.", "SQL_DRIVER_COMPLETE_REQUIRED")},
      {"connection option asked", GetConnectOption(SQL_ACCESS_MODE),
       L("fOption", "SQL_ACCESS_MODE")},
      {"unknown statement option asked", GetStmtOption(99), L("fOption", "")},
      {"info type asked", GetInfoIn(SQL_DBMS_NAME, 256),
       L("fInfoType", "SQL_DBMS_NAME") + L("cbInfoValueMax", "256")},
  });
}

TEST(FunctionLines, CatalogNamesReadWithinTheirLengths) {
  const char owner[] = "QIWS";
  // Captions come in pairs, text then length, for qualifier, owner and table name, in the order
  // the writer prints them.
  const char* const captions[6] = {"szTableQualifier", "cbTableQualifier", "szTableOwner",
                                   "cbTableOwner",     "szTableName",      "cbTableName"};
  // Three bytes with no terminator, passed with length 3, so the writer must stop after QGP.
  const char qualifier[3] = {'Q', 'G', 'P'};
  // A null name with length 0 writes NULL and 0, and an SQL_NTS length is written by name.
  EXPECT_EQ(CatalogNames(captions, U(qualifier), 3, U(owner), SQL_NTS, nullptr, 0),
            L("szTableQualifier", At(qualifier) + " [3]QGP") + L("cbTableQualifier", "3") +
                L("szTableOwner", At(owner) + " [4]QIWS") + L("cbTableOwner", "SQL_NTS") +
                L("szTableName", "NULL") + L("cbTableName", "0"));
  // A non-null name with length 0 writes EMPTY STRING and reads none of its characters.
  EXPECT_EQ(NameAndLength("szColumnName", "cbColumnName", U(owner), 0),
            L("szColumnName", At(owner) + " EMPTY STRING") + L("cbColumnName", "0"));
  // A negative length other than SQL_NTS writes INVALID LENGTH with the signed value, while the
  // length line shows it as unsigned 16 bits: 65536 - 7 = 65529.
  EXPECT_EQ(NameAndLength("szColumnName", "cbColumnName", U(owner), -7),
            L("szColumnName", At(owner) + " INVALID LENGTH -7") + L("cbColumnName", "65529"));
  // The four 18-character names begin one blank early.
  const char* const primary[6] = {"szPkTableQualifier", "cbPkTableQualifier", "szPkTableOwner",
                                  "cbPkTableOwner",     "szPkTableName",      "cbPkTableName"};
  // An 18-character caption leaves room for only one leading blank and none after it, so the value
  // follows the caption directly.
  EXPECT_TRUE(CatalogNames(primary, nullptr, SQL_NTS, nullptr, SQL_NTS, nullptr, SQL_NTS)
                  .starts_with(" szPkTableQualifierNULL\r\n cbPkTableQualifierSQL_NTS\r\n"));
}

TEST(FunctionLines, BoundParameters) {
  // Six characters in a seven-byte buffer; with pcbValue at SQL_NTS the text is read up to its
  // terminator and written as [6]Tamura.
  char text[] = "Tamura";
  const double value = 3.25;
  SQLLEN nts = SQL_NTS;
  // The double parameter is printed by value, 3.25, not by address, and its lines carry no
  // cbValueMax, unlike the text parameter's.
  SQLLEN eight = 8;
  Check({
      {"text parameter with its buffer length",
       BindParam(kHstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 70008, 0, text, 7, &nts),
       L("hstmt", At(kHstmt)) + L("iPar", "1") + L("fCType", "SQL_C_CHAR") +
           L("fSqlType", "SQL_CHAR") + L("cbColDef", "70008") + L("ibScale", "0") +
           L("rgbValue", At(text) + " [6]Tamura") + L("pcbValue", "SQL_NTS") +
           L("cbValueMax", "7") + L("fParamType", "SQL_PARAM_INPUT")},
      {"number parameter, output",
       BindParam(kHstmt, 2, SQL_PARAM_OUTPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 2, &value, 8, &eight),
       L("hstmt", At(kHstmt)) + L("iPar", "2") + L("fCType", "SQL_C_DOUBLE") +
           L("fSqlType", "SQL_DOUBLE") + L("cbColDef", "15") + L("ibScale", "2") +
           L("rgbValue", "3.25") + L("pcbValue", At(&eight)) + L("fParamType", "SQL_PARAM_OUTPUT")},
  });
  // Null value and length pointers write NULL, and parameter type 3 is outside the writer's named
  // types, so it writes OUT OF RANGE.
  EXPECT_TRUE(BindParam(kHstmt, 3, 3, SQL_C_LONG, SQL_INTEGER, 10, 0, nullptr, 0, nullptr)
                  .ends_with(L("rgbValue", "NULL") + L("pcbValue", "NULL") +
                             L("fParamType", "OUT OF RANGE")));
  // SQLSetParam declares no buffer length: the value is not read at binding.
  EXPECT_EQ(SetParam(kHstmt, 1, SQL_C_CHAR, SQL_CHAR, 6, 0, text, &nts, 0),
            L("hstmt", At(kHstmt)) + L("iPar", "1") + L("fCType", "SQL_C_CHAR") +
                L("fSqlType", "SQL_CHAR") + L("cbColDef", "6") + L("ibScale", "0") +
                L("rgbValue", At(text)) + L("pcbValue", "SQL_NTS"));
}

TEST(FunctionLines, AllFunctionsAnswerOneLinePerNamedNumber) {
  SQLUSMALLINT exists[100] = {};
  // Flags 1 through 72 are set except 58, which is 0; its row must still appear, so rows follow
  // the named function numbers, not the flags.
  for (int n = 1; n <= 72; ++n) exists[n] = n == 58 ? 0 : 1;
  const std::string text = GetFunctionsOut(SQL_API_ALL_FUNCTIONS, exists);
  std::vector<std::string> rows;
  // Splits the text at each CRLF; the loop relies on every row, the last included, ending with
  // \r\n.
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    rows.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // Caption: two blanks, the name in 20 characters, one blank.
  const auto row = [&](const char* name, int n) {
    // Two blanks plus the name, padded to 22 characters, form the 20-character name field; one
    // more blank separates it from the flag's address and value.
    std::string caption = "  " + std::string(name);
    caption.resize(22, ' ');
    return caption + " " + At(&exists[n]) + " " + std::to_string(exists[n]);
  };
  // 56 rows: numbers 1 to 23 and 40 to 72 have names (23 + 33) and 24 to 39 have none, so row 22
  // is number 23, row 23 jumps to 40, and row 41 is 40 + 18 = 58.
  ASSERT_EQ(rows.size(), 56u);
  EXPECT_EQ(rows.front(), row("SQLAllocConnect", 1));
  EXPECT_EQ(rows[21], row("SQLSetParam", 22));
  EXPECT_EQ(rows[22], row("SQLTransact", 23));
  EXPECT_EQ(rows[23], row("SQLColumns", 40));
  EXPECT_EQ(rows[41], row("SQLDescribeParam", 58));
  EXPECT_EQ(rows.back(), row("SQLBindParameter", 72));
}

}  // namespace
}  // namespace qx::support::lines

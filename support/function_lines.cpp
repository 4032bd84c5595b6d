// The per-function trace lines.
#include "support/function_lines.h"

#include <initializer_list>

#include "support/trace_format.h"
#include "support/value_lines.h"

namespace qx::support::lines {

namespace {

// Views the unsigned SQLCHAR text as char for the line builders; nothing is copied and a null
// pointer stays null.
const char* Chars(const SQLCHAR* text) { return reinterpret_cast<const char*>(text); }

// A text with the length the application gave: SQL_NTS up to its zero,
// a length of 0 or more no further than that; another negative length is
// shown as it is and nothing of the text is read.
std::string GivenTextLine(const std::string& caption, const SQLCHAR* text, std::int64_t length) {
  if (length == SQL_NTS) return TextStringLine(caption, Chars(text), kTerminated);
  if (length >= 0) return TextStringLine(caption, Chars(text), length);
  // Here the length is below 0 and not SQL_NTS (for example -1); only StringLine sees it, and the
  // text is not measured here.
  return StringLine(caption, Chars(text), length);
}

// A buffer the driver filled, read no further than its capacity.
std::int64_t Capacity(std::int64_t buffer_max) { return buffer_max > 0 ? buffer_max : 0; }

std::string Word(const char* name, std::int64_t value) {
  // Narrows to int16 before WordLine: an SQLUSMALLINT column of 40000 arrives as -25536, and a
  // value of 70000 keeps only its low 16 bits, 4464.
  return WordLine(Caption(name), static_cast<std::int16_t>(value));
}
std::string Dword(const char* name, std::uint64_t value) {
  // Keeps the low 32 bits; every caller in this file passes a value already masked to 16 bits, so
  // the cast changes nothing for them.
  return DwordLine(Caption(name), static_cast<std::uint32_t>(value));
}
// An SQLULEN or SQLLEN argument: shown whole.
std::string ULen(const char* name, SQLULEN value) { return ULenLine(Caption(name), value); }
std::string Len(const char* name, SQLLEN value) { return LenLine(Caption(name), value); }
// The 16- and 32-bit pointer lines read a value of their own width only; an
// SQLLEN or SQLULEN is read and shown whole (an SQLRowCount of -1 is -1,
// never the 65535 of its low 16 bits).
template <class T>
std::string WordPtr(const char* name, const T* pointer) {
  // Any pointee not 2 bytes wide fails to compile, so an SQLLEN can never be read through this
  // line. An unreadable pointer is still shown, with value 0; an SQLSMALLINT of -1 passes as
  // 65535.
  static_assert(sizeof(T) == 2, "a WORDPTR line reads 16 bits");
  return PointerValueLine(Caption(name), pointer,
                          PointerReadable(pointer) ? static_cast<std::uint16_t>(*pointer) : 0);
}
template <class T>
std::string DwordPtr(const char* name, const T* pointer) {
  // Same rule at 4 bytes: an SQLINTEGER native error of -1 passes as 4294967295, and an unreadable
  // pointer contributes 0.
  static_assert(sizeof(T) == 4, "a DWORDPTR line reads 32 bits");
  return PointerValueLine(Caption(name), pointer,
                          PointerReadable(pointer) ? static_cast<std::uint32_t>(*pointer) : 0);
}
std::string LenPtr(const char* name, const SQLLEN* pointer) {
  // The signed pointer line keeps an SQLLEN's sign, which RowCount relies on.
  return SignedPointerValueLine(Caption(name), pointer, PointerReadable(pointer) ? *pointer : 0);
}
std::string ULenPtr(const char* name, const SQLULEN* pointer) {
  // Unsigned and full width, for SQLULEN outputs such as row counts and parameter indexes.
  return PointerValueLine(Caption(name), pointer, PointerReadable(pointer) ? *pointer : 0);
}
std::string Named(const char* name, std::string_view value) {
  // A caption followed by text the caller has already chosen, usually a constant's name.
  return NamedLine(Caption(name), value);
}

// One value and its display name; int64 holds every SQLUSMALLINT, SQLSMALLINT and SQLLEN compared
// here, the negative scroll constants included.
struct Enumerated {
  std::int64_t value;
  const char* name;
};
// The name of `value`, or `other` for a value outside the list.
std::string NameOf(std::initializer_list<Enumerated> names, std::int64_t value,
                   const char* other = "OUT OF RANGE") {
  // Linear search in list order, so with duplicate values the first entry's name wins.
  for (const Enumerated& entry : names) {
    if (entry.value == value) return entry.name;
  }
  return other;
}
// Same search as NameOf, used where an unlisted value must be shown as a number rather than as OUT
// OF RANGE.
bool Listed(std::initializer_list<Enumerated> names, std::int64_t value) {
  for (const Enumerated& entry : names) {
    if (entry.value == value) return true;
  }
  return false;
}

// The heading line of a call, from its function number and the calling process and thread; the
// builders here that take pid and tid begin with it, the rest give argument lines only.
std::string CallLine(unsigned function, Pid pid, Tid tid) { return ApiLine(function, pid, tid); }

}  // namespace

std::string Connect(SQLHDBC hdbc, const SQLCHAR* dsn, SQLSMALLINT dsn_length, const SQLCHAR* uid,
                    SQLSMALLINT uid_length, const SQLCHAR* password, SQLSMALLINT password_length,
                    Pid pid, Tid tid) {
  // The password takes the whole-text mask while DSN and user id are shown as given; each length
  // is shown after its text as the raw argument.
  return CallLine(SQL_API_SQLCONNECT, pid, tid) + HandleLine(Caption("hdbc"), hdbc) +
         StringLine(Caption("szDSN"), Chars(dsn), dsn_length) + Word("cbDSN", dsn_length) +
         StringLine(Caption("szUID"), Chars(uid), uid_length) + Word("cbUID", uid_length) +
         MaskedStringLine(Caption("szAuthStr"), Chars(password), password_length,
                          TextMask::kWhole) +
         Word("cbAuthStr", password_length);
}

std::string DriverConnectIn(SQLHDBC hdbc, SQLHWND hwnd, const SQLCHAR* in, SQLSMALLINT in_length,
                            SQLSMALLINT out_max, SQLUSMALLINT completion, Pid pid, Tid tid) {
  // A window handle is a token: only its value is shown, its low 16 bits.
  const auto window = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(hwnd));
  // The input connection string takes the connection-string mask rather than the whole-text one
  // used for a password; the completion mode is named through DriverCompletion.
  return CallLine(SQL_API_SQLDRIVERCONNECT, pid, tid) + HandleLine(Caption("hdbc"), hdbc) +
         Word("hwnd", window) +
         MaskedStringLine(Caption("szConnStrIn"), Chars(in), in_length,
                          TextMask::kConnectionString) +
         Word("cbConnStrIn", in_length) + Word("cbCnnStrOutMx", out_max) +
         DriverCompletion(completion);
}

std::string BrowseConnectIn(SQLHDBC hdbc, const SQLCHAR* in, SQLSMALLINT in_length,
                            SQLSMALLINT out_max, Pid pid, Tid tid) {
  // Same lines as DriverConnectIn without the window and the completion mode, which this call does
  // not take.
  return CallLine(SQL_API_SQLBROWSECONNECT, pid, tid) + HandleLine(Caption("hdbc"), hdbc) +
         MaskedStringLine(Caption("szConnStrIn"), Chars(in), in_length,
                          TextMask::kConnectionString) +
         Word("cbConnStrIn", in_length) + Word("cbCnnStrOutMx", out_max);
}

std::string FreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option, Pid pid, Tid tid) {
  // Narrowed to int16 so it can match SQL_NTS: an unsigned 65533 becomes -3 and is named SQL_NTS.
  const auto value = static_cast<std::int16_t>(option);
  // The empty fallback marks no match, so that case prints the number instead of OUT OF RANGE.
  std::string name = NameOf({{SQL_CLOSE, "SQL_CLOSE"},
                             {SQL_DROP, "SQL_DROP"},
                             {SQL_UNBIND, "SQL_UNBIND"},
                             {SQL_RESET_PARAMS, "SQL_RESET_PARAMS"},
                             {SQL_NTS, "SQL_NTS"}},
                            value, "");
  // The unsigned original is printed, so an unknown option 9 shows as "9".
  if (name.empty()) name = std::to_string(option);
  return CallLine(SQL_API_SQLFREESTMT, pid, tid) + HandleLine(Caption("hstmt"), hstmt) +
         Named("fOption", name);
}

std::string SetCursor(SQLHSTMT hstmt, const SQLCHAR* cursor, SQLSMALLINT cursor_length, Pid pid,
                      Tid tid) {
  return CallLine(SQL_API_SQLSETCURSORNAME, pid, tid) + HandleLine(Caption("hstmt"), hstmt) +
         StringLine(Caption("szCursor"), Chars(cursor), cursor_length) +
         Word("cbCursor", cursor_length);
}

std::string GetCursorIn(SQLHSTMT hstmt, SQLSMALLINT cursor_max, Pid pid, Tid tid) {
  // Input side only: the name comes back later through GetCursorOut, bounded by this same
  // cbCursorMax.
  return CallLine(SQL_API_SQLGETCURSORNAME, pid, tid) + HandleLine(Caption("hstmt"), hstmt) +
         Word("cbCursorMax", cursor_max);
}

std::string BindCol(SQLHSTMT hstmt, SQLUSMALLINT column, SQLSMALLINT c_type, const void* value,
                    SQLLEN value_max, const SQLLEN* length, Pid pid, Tid tid) {
  // Only the addresses of the value and length buffers are passed to the lines; no value or length
  // is read from them here.
  return CallLine(SQL_API_SQLBINDCOL, pid, tid) + HandleLine(Caption("hstmt"), hstmt) +
         Word("iCol", column) + CTypeLine(c_type) + LpcstrLine(Caption("rgbValue"), value) +
         Len("cbValueMax", value_max) + LpcstrLine(Caption("pcbValue"), length);
}

std::string ErrorIn(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLSMALLINT message_max, Pid pid,
                    Tid tid) {
  // All three handles are shown whether or not they are null.
  return CallLine(SQL_API_SQLERROR, pid, tid) + HandleLine(Caption("henv"), henv) +
         HandleLine(Caption("hdbc"), hdbc) + HandleLine(Caption("hstmt"), hstmt) +
         Word("cbErrorMsgMax", message_max);
}

std::string DriverCompletion(SQLUSMALLINT completion) {
  // Any other completion value shows as OUT OF RANGE.
  return Named("fDriverCompl.",
               NameOf({{SQL_DRIVER_NOPROMPT, "SQL_DRIVER_NOPROMPT"},
                       {SQL_DRIVER_COMPLETE, "SQL_DRIVER_COMPLETE"},
                       {SQL_DRIVER_PROMPT, "SQL_DRIVER_PROMPT"},
                       {SQL_DRIVER_COMPLETE_REQUIRED, "SQL_DRIVER_COMPLETE_REQUIRED"}},
                      completion));
}

std::string DriverConnectOut(const SQLCHAR* out, const SQLSMALLINT* out_length) {
  // The output string is read up to its terminator rather than by the returned length, and takes
  // the same connection-string mask as the input.
  return MaskedTextStringLine(Caption("szConnStrOut"), Chars(out), kTerminated,
                              TextMask::kConnectionString) +
         WordPtr("pcbConnStrOut", out_length);
}

std::string GetCursorOut(const SQLCHAR* cursor, const SQLSMALLINT* cursor_length,
                         SQLSMALLINT cursor_max) {
  // Reads no more than cbCursorMax bytes of the name; a zero or negative maximum reads nothing.
  return TextStringLine(Caption("szCursor"), Chars(cursor), Capacity(cursor_max)) +
         WordPtr("pcbCursor", cursor_length);
}

std::string ErrorOut(const SQLCHAR* state, const SQLINTEGER* native_error,
                     const SQLSMALLINT* message_length_out, const SQLCHAR* message,
                     SQLSMALLINT message_length) {
  constexpr std::int64_t kSqlStateBuffer = 6;  // five characters and the terminator
  // The message is read with the length passed in, not the one the driver stored through
  // pcbErrorMsg, which has its own line.
  return TextStringLine(Caption("szSqlState"), Chars(state), kSqlStateBuffer) +
         DwordPtr("pfNativeError", native_error) + WordPtr("pcbErrorMsg", message_length_out) +
         StringLine(Caption("szErrorMsg"), Chars(message), message_length);
}

std::string SetParam(SQLHSTMT hstmt, SQLUSMALLINT parameter, SQLSMALLINT c_type,
                     SQLSMALLINT sql_type, SQLULEN column_size, SQLSMALLINT scale,
                     const void* value, const SQLLEN* length, SQLLEN value_max) {
  // No heading line: these are the argument lines shared with BindParam, and the value lines
  // depend on the C and SQL types together.
  return HandleLine(Caption("hstmt"), hstmt) + Word("iPar", parameter) + CTypeLine(c_type) +
         SqlTypeLine(sql_type) + ULen("cbColDef", column_size) + Word("ibScale", scale) +
         ParameterValueLines(c_type, sql_type, value, length, value_max);
}

std::string BindParam(SQLHSTMT hstmt, SQLUSMALLINT parameter, SQLSMALLINT parameter_type,
                      SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN column_size,
                      SQLSMALLINT scale, const void* value, SQLLEN value_max,
                      const SQLLEN* length) {
  std::string text =
      SetParam(hstmt, parameter, c_type, sql_type, column_size, scale, value, length, value_max);
  // Only character and binary buffers add cbValueMax to the lines.
  if (c_type == SQL_C_CHAR || c_type == SQL_C_BINARY) {
    text += Len("cbValueMax", value_max);
  }
  // The parameter direction comes last, after the value lines; an unknown one shows as OUT OF
  // RANGE.
  return text + Named("fParamType", NameOf({{SQL_PARAM_INPUT, "SQL_PARAM_INPUT"},
                                            {SQL_PARAM_INPUT_OUTPUT, "SQL_PARAM_INPUT_OUTPUT"},
                                            {SQL_PARAM_OUTPUT, "SQL_PARAM_OUTPUT"}},
                                           parameter_type));
}

std::string GetConnectOption(SQLUSMALLINT option) {
  return Named("fOption", ConnectOptionName(option));
}

std::string GetStmtOption(SQLUSMALLINT option) { return Named("fOption", StmtOptionName(option)); }

std::string GetInfoIn(SQLUSMALLINT info_type, SQLSMALLINT value_max) {
  // The info type is named; the value itself belongs to the output side.
  return Named("fInfoType", InfoTypeName(info_type)) + Word("cbInfoValueMax", value_max);
}

std::string ParamOptions(SQLULEN rows, const SQLULEN* row_index) {
  // crow whole, and the current-parameter index read through its pointer, unsigned and full width.
  return ULen("crow", rows) + ULenPtr("pdwCurParamIndex", row_index);
}

std::string SetScrollOptions(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset) {
  const std::initializer_list<Enumerated> concurrencies = {
      {SQL_CONCUR_READ_ONLY, "SQL_CONCUR_READ_ONLY"},
      {SQL_CONCUR_LOCK, "SQL_CONCUR_LOCK"},
      {SQL_CONCUR_ROWVER, "SQL_CONCUR_ROWVER"},
      {SQL_CONCUR_VALUES, "SQL_CONCUR_VALUES"}};
  const std::initializer_list<Enumerated> keysets = {
      {SQL_SCROLL_FORWARD_ONLY, "SQL_SCROLL_FORWARD_ONLY"},
      {SQL_SCROLL_KEYSET_DRIVEN, "SQL_SCROLL_KEYSET_DRIVEN"},
      {SQL_SCROLL_DYNAMIC, "SQL_SCROLL_DYNAMIC"},
      {SQL_SCROLL_STATIC, "SQL_SCROLL_STATIC"}};
  // A listed concurrency is shown by name, any other as its 16-bit number rather than OUT OF
  // RANGE.
  std::string text = Listed(concurrencies, concurrency)
                         ? Named("fConcurrency", NameOf(concurrencies, concurrency))
                         : Word("fConcurrency", concurrency);
  // The keyset argument doubles as a size: the scroll constants 0 to -3 are named, while a keyset
  // size such as 50 is not listed and shows as the number 50.
  text += Listed(keysets, keyset) ? Named("crowKeyset", NameOf(keysets, keyset))
                                  : Len("crowKeyset", keyset);
  // The rowset size goes out as a 32-bit line; the mask keeps its low 16 bits, all an SQLUSMALLINT
  // has.
  return text + Dword("crowRowset", rowset & 0xFFFFu);
}

std::string Prepare(const SQLCHAR* text, SQLINTEGER text_length) {
  // The statement text is read with its given length, through StringLine.
  return StringLine(Caption("szSqlStr"), Chars(text), text_length);
}

std::string DescribeParamIn(SQLUSMALLINT parameter) { return Word("iPar", parameter); }

std::string DescribeParamOut(const SQLSMALLINT* sql_type, const SQLULEN* column_size,
                             const SQLSMALLINT* scale, const SQLSMALLINT* nullable) {
  // The SQL type line is left out entirely when the pointer cannot be read, rather than shown with
  // a 0.
  return (PointerReadable(sql_type) ? SqlTypeLine(*sql_type) : std::string()) +
         ULenPtr("pcbColDef", column_size) + WordPtr("pibScale", scale) + NullableLine(nullable);
}

std::string NumParams(const SQLSMALLINT* count) { return WordPtr("pcPar", count); }

std::string GetTypeInfo(SQLSMALLINT sql_type) {
  // SQL_ALL_TYPES is named here before SqlTypeLine sees any value.
  if (sql_type == SQL_ALL_TYPES) return Named("fSqlType", "SQL_ALL_TYPES");
  return SqlTypeLine(sql_type);
}

std::string GetFunctionsIn(SQLUSMALLINT function) {
  // The all-functions request has its own name; any other number goes through FunctionName.
  return Named("fFunction", function == SQL_API_ALL_FUNCTIONS ? "SQL_API_ALL_FUNCTIONS"
                                                              : FunctionName(function));
}

std::string GetFunctionsOut(SQLUSMALLINT function, const SQLUSMALLINT* exists) {
  if (function != SQL_API_ALL_FUNCTIONS) {
    // For one function the caption is its name and the value its single flag.
    return PointerValueLine(FunctionName(function), exists, PointerReadable(exists) ? *exists : 0);
  }
  // One line per named function number, each on its element of the
  // application's array of 100 flags.
  std::string text;
  // Numbers 1 to 23 and 40 to 72 give 23 plus 33, 56 lines; 24 to 39 are skipped, and the highest
  // index, 72, stays inside the 100 flags.
  for (unsigned number = 1; number <= 72; ++number) {
    if (number > 23 && number < 40) continue;
    // An unreadable array still gives every line, each with a null pointer and 0.
    const SQLUSMALLINT* flag = PointerReadable(exists) ? exists + number : nullptr;
    text += PointerValueLine("  " + FunctionName(number) + " ", flag, flag != nullptr ? *flag : 0);
  }
  return text;
}

std::string NativeSqlIn(const SQLCHAR* text, SQLINTEGER text_length, SQLINTEGER out_max) {
  // Both lengths keep their low 16 bits only: SQL_NTS, -3, shows as 65533, and a maximum of 70000
  // as 4464.
  return GivenTextLine(Caption("szSqlStrIn"), text, text_length) +
         Dword("cbSqlStrIn", static_cast<std::uint32_t>(text_length) & 0xFFFFu) +
         Dword("cbSqlStrMax", static_cast<std::uint32_t>(out_max) & 0xFFFFu);
}

std::string NativeSqlOut(const SQLCHAR* out, const SQLINTEGER* out_length, SQLINTEGER out_max) {
  // The output is read no further than cbSqlStrMax; the returned length has its own line.
  return TextStringLine(Caption("szSqlStr"), Chars(out), Capacity(out_max)) +
         DwordPtr("pcbSqlStr", out_length);
}

// SQLRowCount's own argument, read whole: -1 (no count known) shows as -1.
std::string RowCount(const SQLLEN* count) { return LenPtr("pcrow", count); }

std::string NumResultCols(const SQLSMALLINT* count) { return WordPtr("pccol", count); }

std::string DescribeColIn(SQLUSMALLINT column, SQLSMALLINT name_max) {
  return Word("iCol", column) + Word("cbColNameMax", name_max);
}

std::string DescribeColOut(const SQLCHAR* name, const SQLSMALLINT* name_length,
                           const SQLSMALLINT* sql_type, const SQLULEN* column_size,
                           const SQLSMALLINT* scale, const SQLSMALLINT* nullable,
                           SQLSMALLINT name_max) {
  // As in DescribeParamOut, the type line drops out when unreadable; the name is bounded by
  // cbColNameMax.
  return TextStringLine(Caption("szColName"), Chars(name), Capacity(name_max)) +
         WordPtr("pcbColName", name_length) +
         (PointerReadable(sql_type) ? SqlTypeLine(*sql_type) : std::string()) +
         ULenPtr("pcbColDef", column_size) + WordPtr("pibScale", scale) + NullableLine(nullable);
}

std::string ColAttributesIn(SQLUSMALLINT column, SQLUSMALLINT attribute, SQLSMALLINT text_max) {
  // The descriptor type is named through ColumnAttributeName.
  return Word("iCol", column) + Named("fDescType", ColumnAttributeName(attribute)) +
         Word("cbDescMax", text_max);
}

std::string GetDataIn(SQLUSMALLINT column, SQLSMALLINT c_type, SQLLEN value_max) {
  return Word("iCol", column) + CTypeLine(c_type) + Len("cbValueMax", value_max);
}

std::string ParamData(const SQLPOINTER* token) {
  // The token pointer is dereferenced only when readable; otherwise a null address is shown.
  return LpcstrLine(Caption("prgbValue"), PointerReadable(token) ? *token : nullptr);
}

// Only the data's address and length are shown, not the data.
std::string PutData(const void* value, SQLLEN length) {
  return LpcstrLine(Caption("rgbValue"), value) + Len("cbValue", length);
}

std::string ExtendedFetchIn(SQLUSMALLINT fetch_type, SQLLEN row) {
  std::string text = Named("fFetchType", NameOf({{SQL_FETCH_NEXT, "SQL_FETCH_NEXT"},
                                                 {SQL_FETCH_FIRST, "SQL_FETCH_FIRST"},
                                                 {SQL_FETCH_LAST, "SQL_FETCH_LAST"},
                                                 {SQL_FETCH_PRIOR, "SQL_FETCH_PRIOR"},
                                                 {SQL_FETCH_ABSOLUTE, "SQL_FETCH_ABSOLUTE"},
                                                 {SQL_FETCH_RELATIVE, "SQL_FETCH_RELATIVE"},
                                                 {SQL_FETCH_BOOKMARK, "SQL_FETCH_BOOKMARK"}},
                                                fetch_type));
  // Only the absolute and relative fetch types show the row number; the others show UNUSED
  // whatever was passed.
  if (fetch_type == SQL_FETCH_ABSOLUTE || fetch_type == SQL_FETCH_RELATIVE) {
    return text + Len("irow", row);
  }
  return text + Named("irow", "UNUSED");
}

std::string ExtendedFetchOut(const SQLULEN* rows, const SQLUSMALLINT* row_status) {
  // Only the first element of the row-status array is read, as one 16-bit value.
  return ULenPtr("pcrow", rows) + WordPtr("rgfRowStatus", row_status);
}

std::string SetPos(SQLSETPOSIROW row, SQLUSMALLINT option, SQLUSMALLINT lock) {
  // The row number is shown unsigned and whole; option and lock are named, unknown ones as OUT OF
  // RANGE.
  return ULen("irow", row) +
         Named("fOption", NameOf({{SQL_POSITION, "SQL_POSITION"},
                                  {SQL_REFRESH, "SQL_REFRESH"},
                                  {SQL_UPDATE, "SQL_UPDATE"},
                                  {SQL_DELETE, "SQL_DELETE"},
                                  {SQL_ADD, "SQL_ADD"}},
                                 option)) +
         Named("fLock", NameOf({{SQL_LOCK_NO_CHANGE, "SQL_LOCK_NO_CHANGE"},
                                {SQL_LOCK_EXCLUSIVE, "SQL_LOCK_EXCLUSIVE"},
                                {SQL_LOCK_UNLOCK, "SQL_LOCK_UNLOCK"}},
                               lock));
}

std::string Transact(SQLUSMALLINT type) {
  return Named("fType", NameOf({{SQL_COMMIT, "SQL_COMMIT"}, {SQL_ROLLBACK, "SQL_ROLLBACK"}}, type));
}

std::string CatalogNames(const char* const (&captions)[6], const SQLCHAR* qualifier,
                         SQLSMALLINT qualifier_length, const SQLCHAR* owner,
                         SQLSMALLINT owner_length, const SQLCHAR* name, SQLSMALLINT name_length) {
  // The six captions come in pairs, a text caption then its length caption, for qualifier, owner
  // and name in that order.
  return NameAndLength(captions[0], captions[1], qualifier, qualifier_length) +
         NameAndLength(captions[2], captions[3], owner, owner_length) +
         NameAndLength(captions[4], captions[5], name, name_length);
}

std::string NameAndLength(const char* name_caption, const char* length_caption, const SQLCHAR* text,
                          SQLSMALLINT length) {
  // The text honours its given length, SQL_NTS included, while the length line shows the raw
  // value.
  return GivenTextLine(Caption(name_caption), text, length) + Word(length_caption, length);
}

std::string SpecialColumnsType(SQLUSMALLINT column_type) {
  // Only the two column types are named; anything else shows OUT OF RANGE.
  return Named("fColType", NameOf({{SQL_BEST_ROWID, "SQL_BEST_ROWID"}, {SQL_ROWVER, "SQL_ROWVER"}},
                                  column_type));
}

std::string SpecialColumnsScope(SQLUSMALLINT scope, SQLUSMALLINT nullable) {
  // "SQL_SCOPE_CORROW" is the trace's own spelling, kept for its readers.
  return Named("fScope", NameOf({{SQL_SCOPE_CURROW, "SQL_SCOPE_CORROW"},
                                 {SQL_SCOPE_TRANSACTION, "SQL_SCOPE_TRANSACTION"},
                                 {SQL_SCOPE_SESSION, "SQL_SCOPE_SESSION"}},
                                scope)) +
         Named("fNullable",
               NameOf({{SQL_NO_NULLS, "SQL_NO_NULLS"}, {SQL_NULLABLE, "SQL_NULLABLE"}}, nullable));
}

std::string Statistics(SQLUSMALLINT unique, SQLUSMALLINT accuracy) {
  // Each argument is named from its own two-value list.
  return Named("fUnique",
               NameOf({{SQL_INDEX_UNIQUE, "SQL_INDEX_UNIQUE"}, {SQL_INDEX_ALL, "SQL_INDEX_ALL"}},
                      unique)) +
         Named("fAccuracy",
               NameOf({{SQL_QUICK, "SQL_QUICK"}, {SQL_ENSURE, "SQL_ENSURE"}}, accuracy));
}

}  // namespace qx::support::lines

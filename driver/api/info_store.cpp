// The SQLGetInfo value store: one field per information type, filled once at initialisation.
#include "driver/api/info_store.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "driver/api/connection.h"
#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/convert/text_out.h"
#include "driver/host/host_objects.h"
#include "shared/info_types.h"

namespace qx::driver {

namespace {
// Short aliases for the three kinds, so the table rows and the switches in GetInfo stay on one
// line.
constexpr InfoKind kText = InfoKind::kText;
constexpr InfoKind k16 = InfoKind::kInt16;
constexpr InfoKind k32 = InfoKind::kInt32;

using qx::shared::InfoForm;
using qx::shared::InfoFormOf;

// A value row takes the kind of its type's form. A row whose type has no
// numeric form (or, for T, no text form) stops the build: the throw cannot be
// evaluated in the constant table.
constexpr InfoValue N(SQLUSMALLINT type, std::uint32_t number) {
  // The kind comes from the type's registered form, not from the caller. For example, a type whose
  // form is kInt32 gives a 32-bit row, and GetInfo later writes exactly 4 bytes for it.
  switch (InfoFormOf(type)) {
    case InfoForm::kInt16:
      return InfoValue{type, k16, number, nullptr};
    case InfoForm::kInt32:
      return InfoValue{type, k32, number, nullptr};
    case InfoForm::kText:
    case InfoForm::kNone:
      break;
  }
  // Text-form types also fall through to here, so using N for a text type breaks the build just as
  // an unknown type does.
  throw "an information type without a numeric form";
}
constexpr InfoValue T(SQLUSMALLINT type, const char* text) {
  // Text rows carry 0 as their number; only the pointer is meaningful for them.
  if (InfoFormOf(type) != InfoForm::kText) throw "an information type without a text form";
  return InfoValue{type, kText, 0, text};
}

using qx::shared::kInfoOuterJoinCapabilities;
using qx::shared::kInfoOwnCorrelationName;
using qx::shared::kInfoOwnNonNullableColumns;

// The constructor takes only each row's type and kind from this table. The numbers and texts reach
// a field only through the setters, and DriverInfoValues hands the table out for that purpose. A
// type listed twice keeps the kind of its later row.
constexpr std::array kValues = {
    N(SQL_ACTIVE_CONNECTIONS, 10),
    N(SQL_ACTIVE_STATEMENTS, 0),
    T(SQL_DRIVER_NAME, "MORVEN32.DLL"),
    T(SQL_DRIVER_VER, "3.00.0010"),
    N(SQL_FETCH_DIRECTION, 0x3F),
    N(SQL_ODBC_API_CONFORMANCE, SQL_OAC_LEVEL1),
    T(SQL_ROW_UPDATES, "N"),
    N(SQL_ODBC_SAG_CLI_CONFORMANCE, SQL_OSCC_NOT_COMPLIANT),
    T(SQL_SEARCH_PATTERN_ESCAPE, "\\"),
    N(SQL_ODBC_SQL_CONFORMANCE, SQL_OSC_MINIMUM),
    T(SQL_DBMS_NAME, "AS/400"),
    T(SQL_DBMS_VER, "03.10.0000"),
    T(SQL_ACCESSIBLE_TABLES, "N"),
    T(SQL_ACCESSIBLE_PROCEDURES, "N"),
    T(SQL_PROCEDURES, "N"),
    N(SQL_CONCAT_NULL_BEHAVIOR, SQL_CB_NULL),
    // A commit asks nothing of the host and a rollback is refused: open
    // cursors stay where they are, and applications keep reading their rows.
    N(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_PRESERVE),
    N(SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_PRESERVE),
    N(SQL_DEFAULT_TXN_ISOLATION, 0),
    T(SQL_EXPRESSIONS_IN_ORDERBY, "N"),
    N(SQL_IDENTIFIER_CASE, SQL_IC_MIXED),
    T(SQL_IDENTIFIER_QUOTE_CHAR, " "),
    N(SQL_MAX_COLUMN_NAME_LEN, 128),
    N(SQL_MAX_CURSOR_NAME_LEN, 32),
    N(SQL_MAX_OWNER_NAME_LEN, 10),
    N(SQL_MAX_PROCEDURE_NAME_LEN, 10),
    N(SQL_MAX_QUALIFIER_NAME_LEN, 127),
    N(SQL_MAX_TABLE_NAME_LEN, 128),
    T(SQL_MULT_RESULT_SETS, "N"),
    T(SQL_MULTIPLE_ACTIVE_TXN, "N"),
    T(SQL_OUTER_JOINS, "Y"),
    T(SQL_OWNER_TERM, "Owner"),
    T(SQL_PROCEDURE_TERM, "Stored Procedure"),
    T(SQL_QUALIFIER_NAME_SEPARATOR, "."),
    T(SQL_QUALIFIER_TERM, "Database"),
    N(SQL_SCROLL_CONCURRENCY, SQL_SCCO_READ_ONLY),
    N(SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY),
    T(SQL_TABLE_TERM, "Table"),
    N(SQL_TXN_CAPABLE, SQL_TC_ALL),
    N(SQL_CONVERT_FUNCTIONS, 0),
    N(SQL_NUMERIC_FUNCTIONS, 0x1EDCF),
    // CHAR (the character of a code) has no host translation and is refused.
    N(SQL_STRING_FUNCTIONS, SQL_FN_STR_CONCAT | SQL_FN_STR_INSERT | SQL_FN_STR_LEFT |
                                SQL_FN_STR_LTRIM | SQL_FN_STR_LENGTH | SQL_FN_STR_REPEAT |
                                SQL_FN_STR_RIGHT | SQL_FN_STR_RTRIM | SQL_FN_STR_SUBSTRING |
                                SQL_FN_STR_UCASE),
    N(SQL_SYSTEM_FUNCTIONS, SQL_FN_SYS_USERNAME),
    N(SQL_TIMEDATE_FUNCTIONS, 0x1FFF),
    N(SQL_CONVERT_BIGINT, 0),
    N(SQL_CONVERT_BINARY, 0),
    N(SQL_CONVERT_BIT, 0),
    N(SQL_CONVERT_CHAR, 0),
    N(SQL_CONVERT_DATE, 0),
    N(SQL_CONVERT_DECIMAL, 0),
    N(SQL_CONVERT_DOUBLE, 0),
    N(SQL_CONVERT_FLOAT, 0),
    N(SQL_CONVERT_INTEGER, 0),
    N(SQL_CONVERT_LONGVARCHAR, 0),
    N(SQL_CONVERT_NUMERIC, 0),
    N(SQL_CONVERT_REAL, 0),
    N(SQL_CONVERT_SMALLINT, 0),
    N(SQL_CONVERT_TIME, 0),
    N(SQL_CONVERT_TIMESTAMP, 0),
    N(SQL_CONVERT_TINYINT, 0),
    N(SQL_CONVERT_VARBINARY, 0),
    N(SQL_CONVERT_VARCHAR, 0),
    N(SQL_CONVERT_LONGVARBINARY, 0),
    N(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_UNCOMMITTED),
    T(SQL_ODBC_SQL_OPT_IEF, "N"),
    N(SQL_CORRELATION_NAME, SQL_CN_ANY),
    N(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NON_NULL),
    T(SQL_DRIVER_ODBC_VER, "02.50"),
    N(SQL_LOCK_TYPES, SQL_LCK_NO_CHANGE),
    N(SQL_POS_OPERATIONS, SQL_POS_POSITION),
    N(SQL_POSITIONED_STATEMENTS, 0),
    N(SQL_GETDATA_EXTENSIONS, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER),
    N(SQL_BOOKMARK_PERSISTENCE, 0),
    N(SQL_STATIC_SENSITIVITY, 0),
    N(SQL_FILE_USAGE, SQL_FILE_NOT_SUPPORTED),
    N(SQL_NULL_COLLATION, SQL_NC_END),
    N(SQL_ALTER_TABLE, 0),
    T(SQL_COLUMN_ALIAS, "Y"),
    N(SQL_GROUP_BY, SQL_GB_GROUP_BY_EQUALS_SELECT),
    T(SQL_KEYWORDS, ""),
    T(SQL_ORDER_BY_COLUMNS_IN_SELECT, "Y"),
    // A SELECT names a file as LIB.FILE, and the catalog functions take a
    // library pattern: an application that asks (DBD::ODBC) passes the
    // library on instead of dropping it.
    N(SQL_OWNER_USAGE, SQL_OU_DML_STATEMENTS),
    N(SQL_QUALIFIER_USAGE, 0),
    N(SQL_QUOTED_IDENTIFIER_CASE, SQL_IC_SENSITIVE),
    T(SQL_SPECIAL_CHARACTERS, "#@$%&*{}<>|?//="),
    N(SQL_SUBQUERIES, 0x1F),
    N(SQL_UNION, SQL_U_UNION_ALL),
    N(SQL_MAX_COLUMNS_IN_GROUP_BY, 0),
    N(SQL_MAX_COLUMNS_IN_INDEX, 0),
    N(SQL_MAX_COLUMNS_IN_ORDER_BY, 0),
    N(SQL_MAX_COLUMNS_IN_SELECT, 0),
    N(SQL_MAX_COLUMNS_IN_TABLE, 0),
    N(SQL_MAX_INDEX_SIZE, 0),
    T(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "N"),
    N(SQL_MAX_TABLES_IN_SELECT, 0),
    N(SQL_MAX_USER_NAME_LEN, 10),
    N(SQL_MAX_CHAR_LITERAL_LEN, 255),
    N(SQL_TIMEDATE_ADD_INTERVALS, 0),
    N(SQL_TIMEDATE_DIFF_INTERVALS, 0),
    T(SQL_NEED_LONG_DATA_LEN, "N"),
    N(SQL_MAX_BINARY_LITERAL_LEN, 0),
    T(SQL_LIKE_ESCAPE_CLAUSE, "N"),
    N(SQL_QUALIFIER_LOCATION, SQL_QL_START),
    N(kInfoOuterJoinCapabilities, 111),
};

// Fields that no setter fills (answered empty).
constexpr SQLUSMALLINT kEmptyTextFields[] = {SQL_ODBC_VER};

// Posts the truncation diagnostic and throws SQL_SUCCESS_WITH_INFO, so the caller's body ends with
// a warning and GetInfo's final ClearError is skipped, leaving the diagnostic for SQLError.
// Without a connection there is nowhere to post, so it returns and the cut output stands without
// any warning.
void Truncated(CODBCConnection* connection) {
  if (connection == nullptr) return;
  connection->PostError(diag::kDataTruncated);
  throw CODBCException(SQL_SUCCESS_WITH_INFO);
}

// For example, with a 16-bit number and value_max 4, 2 bytes are written and the length is 2. With
// value_max 1, the same 2 bytes are still written, the length becomes 1, and a truncation warning
// is raised.
template <class Number>
void PutNumber(CODBCConnection* connection, Number number, SQLPOINTER value, SQLSMALLINT value_max,
               SQLSMALLINT* value_length) {
  // The value is written in full whatever the stated size, as ODBC 2.x
  // callers pass a buffer of the type's own size.
  if (value != nullptr) std::memcpy(value, &number, sizeof number);
  // 2 for the 16-bit path and 4 for the 32-bit path; this is also the length reported on success.
  constexpr auto kSize = static_cast<SQLSMALLINT>(sizeof number);
  if (value_max >= kSize) {
    if (value_length != nullptr) *value_length = kSize;
    return;
  }
  // On a short buffer the reported length is the stated size, not the number's real size.
  if (value_length != nullptr) *value_length = value_max;
  Truncated(connection);
}
}  // namespace

// The table has static storage, so the span stays valid for the life of the library.
std::span<const InfoValue> DriverInfoValues() { return kValues; }

// Every field starts at 0 or empty text, whatever its table row says. SQL_ODBC_VER gets a text
// field so that it is answered with empty text, rather than refused as out of range, until
// SetInfoString fills it.
CDriverInfoStore::CDriverInfoStore() {
  for (const InfoValue& v : kValues) fields_[v.type] = Field{v.kind, 0, {}};
  for (SQLUSMALLINT type : kEmptyTextFields) fields_[type] = Field{kText, 0, {}};
}

// The alias is applied before the lookup, so the two driver types can never have fields of their
// own. A null result is what makes GetInfo report the information type as out of range.
const CDriverInfoStore::Field* CDriverInfoStore::FieldOf(SQLUSMALLINT type) const {
  if (type == kInfoOwnCorrelationName) type = SQL_CORRELATION_NAME;
  if (type == kInfoOwnNonNullableColumns) type = SQL_NON_NULLABLE_COLUMNS;
  auto it = fields_.find(type);
  return it == fields_.end() ? nullptr : &it->second;
}

// Reuses the const lookup. The const_cast is sound because this overload is only reached through a
// non-const object.
CDriverInfoStore::Field* CDriverInfoStore::FieldOf(SQLUSMALLINT type) {
  return const_cast<Field*>(std::as_const(*this).FieldOf(type));
}

void CDriverInfoStore::SetInfo16(SQLUSMALLINT type, std::uint16_t value) {
  // Because of the alias in FieldOf, a setter given the driver's own correlation-name type writes
  // the SQL_CORRELATION_NAME field.
  if (Field* f = FieldOf(type); f != nullptr && f->kind == k16) f->number = value;
}

void CDriverInfoStore::SetInfo32(SQLUSMALLINT type, std::uint32_t value) {
  if (Field* f = FieldOf(type); f != nullptr && f->kind == k32) f->number = value;
}

void CDriverInfoStore::SetInfoString(SQLUSMALLINT type, std::string text) {
  if (Field* f = FieldOf(type); f != nullptr && f->kind == kText) f->text = std::move(text);
}

std::uint32_t CDriverInfoStore::GetNumber(SQLUSMALLINT type) const {
  const Field* f = FieldOf(type);
  // An unknown type, a text type and a numeric field that was never set all give 0, so the result
  // cannot tell them apart.
  return f == nullptr || f->kind == kText ? 0 : f->number;
}

void CDriverInfoStore::PutString(CODBCConnection* connection, const std::string& text,
                                 SQLPOINTER value, SQLSMALLINT value_max,
                                 SQLSMALLINT* value_length) {
  // The length is capped to fit SQLSMALLINT: a text of 40000 characters reports 32767. It is
  // written before the copy, so a cut answer still tells the caller the full length.
  const auto length = static_cast<SQLSMALLINT>(std::min<std::size_t>(text.size(), 0x7FFF));
  if (value_length != nullptr) *value_length = length;
  // CopyTextOut's true result marks a cut copy, which ends the call with a truncation warning.
  if (CopyTextOut(text, value, value_max)) Truncated(connection);
}

void CDriverInfoStore::PutInt16(CODBCConnection* connection, std::uint16_t number, SQLPOINTER value,
                                SQLSMALLINT value_max, SQLSMALLINT* value_length) {
  // The uint16_t parameter fixes the instantiation, so exactly 2 bytes are written.
  PutNumber(connection, number, value, value_max, value_length);
}

void CDriverInfoStore::PutInt32(CODBCConnection* connection, std::uint32_t number, SQLPOINTER value,
                                SQLSMALLINT value_max, SQLSMALLINT* value_length) {
  // The uint32_t parameter fixes the instantiation, so exactly 4 bytes are written.
  PutNumber(connection, number, value, value_max, value_length);
}

void CDriverInfoStore::GetInfo(CODBCConnection* connection, SQLUSMALLINT type, SQLPOINTER value,
                               SQLSMALLINT value_max, SQLSMALLINT* value_length) const {
  if (connection != nullptr) {
    // Armed first, so that an exception thrown before the end leaves the memory-failure
    // diagnostic. A negative size is then refused before anything is written. Without a
    // connection, neither step happens.
    connection->ArmError();
    if (value_max < 0) connection->Fail(diag::kInvalidLength);
  }
  // Without a connection there is no profile, and the read-only and transaction answers below fall
  // back to their no-profile choices.
  const CDataSourceProfile* profile = connection != nullptr ? connection->profile() : nullptr;
  auto text = [&](const std::string& t) {
    PutString(connection, t, value, value_max, value_length);
  };
  auto needs_connection = [&](auto answer) {
    // Without a connection these four types write nothing and the call returns normally, leaving
    // value and value_length as they were.
    if (connection == nullptr) return;  // nothing to answer from
    answer();
  };
  switch (type) {
    case SQL_DATA_SOURCE_NAME:
      needs_connection([&] { text(connection->dsn()); });
      break;
    case SQL_SERVER_NAME:
      needs_connection([&] { text(connection->server()); });
      break;
    case SQL_DATABASE_NAME:
      needs_connection([&] { text(connection->database()); });
      break;
    case SQL_USER_NAME:
      needs_connection([&] { text(connection->user()); });
      break;
    case SQL_DATA_SOURCE_READ_ONLY:
      // The answer is "N" only when a profile exists and its read_only is 0. Without a profile the
      // source is reported as read-only.
      text(profile != nullptr && profile->read_only == 0 ? "N" : "Y");
      break;
    case SQL_TXN_CAPABLE:
      // A profile with commit_level 0 or below, for example -1, forces SQL_TC_NONE. Otherwise the
      // stored field is reported, narrowed to 16 bits, and it stays 0 until a setter fills it.
      PutInt16(connection,
               profile != nullptr && profile->commit_level <= 0
                   ? static_cast<std::uint16_t>(SQL_TC_NONE)
                   : static_cast<std::uint16_t>(GetNumber(SQL_TXN_CAPABLE)),
               value, value_max, value_length);
      break;
    case SQL_MAX_ROW_SIZE:
    case SQL_MAX_STATEMENT_LEN:
      // These two types have no table rows, so they are answered 0 here instead of falling into
      // the out-of-range branch.
      PutInt32(connection, 0, value, value_max, value_length);
      break;
    default: {
      const Field* f = FieldOf(type);
      if (f == nullptr) {
        // With a connection, Fail throws and the error reaches SQLError. Without one, the call
        // returns with no output and no sign of failure.
        if (connection != nullptr) connection->Fail(diag::kInfoTypeRange);
        return;
      }
      switch (f->kind) {
        case kText:
          text(f->text);
          break;
        case k16:
          // Numbers are kept as 32 bits, so a 16-bit field's value is narrowed here.
          PutInt16(connection, static_cast<std::uint16_t>(f->number), value, value_max,
                   value_length);
          break;
        case k32:
          PutInt32(connection, f->number, value, value_max, value_length);
          break;
      }
    }
  }
  // Reached only when no step threw. A truncation warning thrown by a Put helper skips this, so
  // its diagnostic stays posted.
  if (connection != nullptr) connection->ClearError();
}

}  // namespace qx::driver

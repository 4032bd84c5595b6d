// The SQLGetInfo value store: one field per information type, filled once at initialisation.
#include "driver/api/info_store.h"

#include "driver/api/connection.h"
#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/host/host_objects.h"

#include <sqlext.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace qx::driver {

namespace {
constexpr InfoKind kText = InfoKind::kText;
constexpr InfoKind k16 = InfoKind::kInt16;
constexpr InfoKind k32 = InfoKind::kInt32;

constexpr InfoValue N(SQLUSMALLINT type, InfoKind kind, std::uint32_t number) {
  return InfoValue{type, kind, number, nullptr};
}
constexpr InfoValue T(SQLUSMALLINT type, const char* text) {
  return InfoValue{type, kText, 0, text};
}

// The driver's own information types.
constexpr SQLUSMALLINT kOwnCorrelationName = 65000;     // reads SQL_CORRELATION_NAME
constexpr SQLUSMALLINT kOwnNonNullableColumns = 65001;  // reads SQL_NON_NULLABLE_COLUMNS
constexpr SQLUSMALLINT kOwnLevel = 65003;

constexpr std::array kValues = {
    N(SQL_ACTIVE_CONNECTIONS, k16, 10),
    N(SQL_ACTIVE_STATEMENTS, k16, 0),
    T(SQL_DRIVER_NAME, "MORVEN32.DLL"),
    T(SQL_DRIVER_VER, "3.00.0010"),
    N(SQL_FETCH_DIRECTION, k32, 0x3F),
    N(SQL_ODBC_API_CONFORMANCE, k16, SQL_OAC_LEVEL1),
    T(SQL_ROW_UPDATES, "N"),
    N(SQL_ODBC_SAG_CLI_CONFORMANCE, k16, SQL_OSCC_NOT_COMPLIANT),
    T(SQL_SEARCH_PATTERN_ESCAPE, "\\"),
    N(SQL_ODBC_SQL_CONFORMANCE, k16, SQL_OSC_MINIMUM),
    T(SQL_DBMS_NAME, "AS/400"),
    T(SQL_DBMS_VER, "03.10.0000"),
    T(SQL_ACCESSIBLE_TABLES, "N"),
    T(SQL_ACCESSIBLE_PROCEDURES, "N"),
    T(SQL_PROCEDURES, "N"),
    N(SQL_CONCAT_NULL_BEHAVIOR, k16, SQL_CB_NULL),
    // A commit asks nothing of the host and a rollback is refused: open
    // cursors stay where they are, and applications keep reading their rows.
    N(SQL_CURSOR_COMMIT_BEHAVIOR, k16, SQL_CB_PRESERVE),
    N(SQL_CURSOR_ROLLBACK_BEHAVIOR, k16, SQL_CB_PRESERVE),
    N(SQL_DEFAULT_TXN_ISOLATION, k32, 0),
    T(SQL_EXPRESSIONS_IN_ORDERBY, "N"),
    N(SQL_IDENTIFIER_CASE, k16, SQL_IC_MIXED),
    T(SQL_IDENTIFIER_QUOTE_CHAR, " "),
    N(SQL_MAX_COLUMN_NAME_LEN, k16, 128),
    N(SQL_MAX_CURSOR_NAME_LEN, k16, 32),
    N(SQL_MAX_OWNER_NAME_LEN, k16, 10),
    N(SQL_MAX_PROCEDURE_NAME_LEN, k16, 10),
    N(SQL_MAX_QUALIFIER_NAME_LEN, k16, 127),
    N(SQL_MAX_TABLE_NAME_LEN, k16, 128),
    T(SQL_MULT_RESULT_SETS, "N"),
    T(SQL_MULTIPLE_ACTIVE_TXN, "N"),
    T(SQL_OUTER_JOINS, "Y"),
    T(SQL_OWNER_TERM, "Owner"),
    T(SQL_PROCEDURE_TERM, "Stored Procedure"),
    T(SQL_QUALIFIER_NAME_SEPARATOR, "."),
    T(SQL_QUALIFIER_TERM, "Database"),
    N(SQL_SCROLL_CONCURRENCY, k32, SQL_SCCO_READ_ONLY),
    N(SQL_SCROLL_OPTIONS, k32, SQL_SO_FORWARD_ONLY),
    T(SQL_TABLE_TERM, "Table"),
    N(SQL_TXN_CAPABLE, k16, SQL_TC_ALL),
    N(SQL_CONVERT_FUNCTIONS, k32, 0),
    N(SQL_NUMERIC_FUNCTIONS, k32, 0x1EDCF),
    N(SQL_STRING_FUNCTIONS, k32, 0x5E9F),
    N(SQL_SYSTEM_FUNCTIONS, k32, SQL_FN_SYS_USERNAME),
    N(SQL_TIMEDATE_FUNCTIONS, k32, 0x1FFF),
    N(SQL_CONVERT_BIGINT, k32, 0),
    N(SQL_CONVERT_BINARY, k32, 0),
    N(SQL_CONVERT_BIT, k32, 0),
    N(SQL_CONVERT_CHAR, k32, 0),
    N(SQL_CONVERT_DATE, k32, 0),
    N(SQL_CONVERT_DECIMAL, k32, 0),
    N(SQL_CONVERT_DOUBLE, k32, 0),
    N(SQL_CONVERT_FLOAT, k32, 0),
    N(SQL_CONVERT_INTEGER, k32, 0),
    N(SQL_CONVERT_LONGVARCHAR, k32, 0),
    N(SQL_CONVERT_NUMERIC, k32, 0),
    N(SQL_CONVERT_REAL, k32, 0),
    N(SQL_CONVERT_SMALLINT, k32, 0),
    N(SQL_CONVERT_TIME, k32, 0),
    N(SQL_CONVERT_TIMESTAMP, k32, 0),
    N(SQL_CONVERT_TINYINT, k32, 0),
    N(SQL_CONVERT_VARBINARY, k32, 0),
    N(SQL_CONVERT_VARCHAR, k32, 0),
    N(SQL_CONVERT_LONGVARBINARY, k32, 0),
    N(SQL_TXN_ISOLATION_OPTION, k32, SQL_TXN_READ_UNCOMMITTED),
    T(SQL_ODBC_SQL_OPT_IEF, "N"),
    N(SQL_CORRELATION_NAME, k16, SQL_CN_ANY),
    N(SQL_NON_NULLABLE_COLUMNS, k16, SQL_NNC_NON_NULL),
    T(SQL_DRIVER_ODBC_VER, "02.50"),
    N(SQL_LOCK_TYPES, k32, SQL_LCK_NO_CHANGE),
    N(SQL_POS_OPERATIONS, k32, SQL_POS_POSITION),
    N(SQL_POSITIONED_STATEMENTS, k32, 0),
    N(SQL_GETDATA_EXTENSIONS, k32, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER),
    N(SQL_BOOKMARK_PERSISTENCE, k32, 0),
    N(SQL_STATIC_SENSITIVITY, k32, 0),
    N(SQL_FILE_USAGE, k16, SQL_FILE_NOT_SUPPORTED),
    N(SQL_NULL_COLLATION, k16, SQL_NC_END),
    N(SQL_ALTER_TABLE, k32, 0),
    T(SQL_COLUMN_ALIAS, "Y"),
    N(SQL_GROUP_BY, k16, SQL_GB_GROUP_BY_EQUALS_SELECT),
    T(SQL_KEYWORDS, ""),
    T(SQL_ORDER_BY_COLUMNS_IN_SELECT, "Y"),
    N(SQL_OWNER_USAGE, k32, 0),
    N(SQL_QUALIFIER_USAGE, k32, 0),
    N(SQL_QUOTED_IDENTIFIER_CASE, k16, SQL_IC_SENSITIVE),
    T(SQL_SPECIAL_CHARACTERS, "#@$%&*{}<>|?//="),
    N(SQL_SUBQUERIES, k32, 0x1F),
    N(SQL_UNION, k32, SQL_U_UNION_ALL),
    N(SQL_MAX_COLUMNS_IN_GROUP_BY, k16, 0),
    N(SQL_MAX_COLUMNS_IN_INDEX, k16, 0),
    N(SQL_MAX_COLUMNS_IN_ORDER_BY, k16, 0),
    N(SQL_MAX_COLUMNS_IN_SELECT, k16, 0),
    N(SQL_MAX_COLUMNS_IN_TABLE, k16, 0),
    N(SQL_MAX_INDEX_SIZE, k32, 0),
    T(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "N"),
    N(SQL_MAX_TABLES_IN_SELECT, k16, 0),
    N(SQL_MAX_USER_NAME_LEN, k16, 10),
    N(SQL_MAX_CHAR_LITERAL_LEN, k32, 255),
    N(SQL_TIMEDATE_ADD_INTERVALS, k32, 0),
    N(SQL_TIMEDATE_DIFF_INTERVALS, k32, 0),
    T(SQL_NEED_LONG_DATA_LEN, "N"),
    N(SQL_MAX_BINARY_LITERAL_LEN, k32, 0),
    T(SQL_LIKE_ESCAPE_CLAUSE, "N"),
    N(SQL_QUALIFIER_LOCATION, k16, SQL_QL_START),
    N(kOwnLevel, k16, 111),
};

// Fields that no setter fills (answered empty).
constexpr SQLUSMALLINT kEmptyTextFields[] = {SQL_ODBC_VER};

void Truncated(CODBCConnection* connection) {
  if (connection == nullptr) return;
  connection->PostError(diag::kDataTruncated);
  throw CODBCException(SQL_SUCCESS_WITH_INFO);
}

template <class Number>
void PutNumber(CODBCConnection* connection, Number number, SQLPOINTER value,
               SQLSMALLINT value_max, SQLSMALLINT* value_length) {
  // The value is written in full whatever the stated size, as ODBC 2.x
  // callers pass a buffer of the type's own size.
  if (value != nullptr) std::memcpy(value, &number, sizeof number);
  constexpr auto kSize = static_cast<SQLSMALLINT>(sizeof number);
  if (value_max >= kSize) {
    if (value_length != nullptr) *value_length = kSize;
    return;
  }
  if (value_length != nullptr) *value_length = value_max;
  Truncated(connection);
}
}  // namespace

std::span<const InfoValue> DriverInfoValues() { return kValues; }

CDriverInfoStore::CDriverInfoStore() {
  for (const InfoValue& v : kValues) fields_[v.type] = Field{v.kind, 0, {}};
  for (SQLUSMALLINT type : kEmptyTextFields) fields_[type] = Field{kText, 0, {}};
}

const CDriverInfoStore::Field* CDriverInfoStore::FieldOf(SQLUSMALLINT type) const {
  if (type == kOwnCorrelationName) type = SQL_CORRELATION_NAME;
  if (type == kOwnNonNullableColumns) type = SQL_NON_NULLABLE_COLUMNS;
  auto it = fields_.find(type);
  return it == fields_.end() ? nullptr : &it->second;
}

CDriverInfoStore::Field* CDriverInfoStore::FieldOf(SQLUSMALLINT type) {
  return const_cast<Field*>(std::as_const(*this).FieldOf(type));
}

void CDriverInfoStore::SetInfo16(SQLUSMALLINT type, std::uint16_t value) {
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
  return f == nullptr || f->kind == kText ? 0 : f->number;
}

void CDriverInfoStore::PutString(CODBCConnection* connection, const std::string& text,
                                 SQLPOINTER value, SQLSMALLINT value_max,
                                 SQLSMALLINT* value_length) {
  char* out = static_cast<char*>(value);
  const auto length = static_cast<SQLSMALLINT>(std::min<std::size_t>(text.size(), 0x7FFF));
  if (length < value_max) {
    if (out != nullptr) std::memcpy(out, text.c_str(), text.size() + 1);
    if (value_length != nullptr) *value_length = length;
    return;
  }
  if (out != nullptr && value_max > 0) {
    std::memcpy(out, text.data(), static_cast<std::size_t>(value_max - 1));
    out[value_max - 1] = '\0';
  }
  if (value_length != nullptr) *value_length = length;
  Truncated(connection);
}

void CDriverInfoStore::PutInt16(CODBCConnection* connection, std::uint16_t number,
                                SQLPOINTER value, SQLSMALLINT value_max,
                                SQLSMALLINT* value_length) {
  PutNumber(connection, number, value, value_max, value_length);
}

void CDriverInfoStore::PutInt32(CODBCConnection* connection, std::uint32_t number,
                                SQLPOINTER value, SQLSMALLINT value_max,
                                SQLSMALLINT* value_length) {
  PutNumber(connection, number, value, value_max, value_length);
}

void CDriverInfoStore::GetInfo(CODBCConnection* connection, SQLUSMALLINT type, SQLPOINTER value,
                               SQLSMALLINT value_max, SQLSMALLINT* value_length) const {
  if (connection != nullptr) {
    connection->ArmError();
    if (value_max < 0) connection->Fail(diag::kInvalidLength);
  }
  const CDataSourceProfile* profile = connection != nullptr ? connection->profile() : nullptr;
  auto text = [&](const std::string& t) { PutString(connection, t, value, value_max, value_length); };
  auto needs_connection = [&](auto answer) {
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
      text(profile != nullptr && profile->read_only == 0 ? "N" : "Y");
      break;
    case SQL_TXN_CAPABLE:
      PutInt16(connection,
               profile != nullptr && profile->commit_level <= 0
                   ? static_cast<std::uint16_t>(SQL_TC_NONE)
                   : static_cast<std::uint16_t>(GetNumber(SQL_TXN_CAPABLE)),
               value, value_max, value_length);
      break;
    case SQL_MAX_ROW_SIZE:
    case SQL_MAX_STATEMENT_LEN:
      PutInt32(connection, 0, value, value_max, value_length);
      break;
    default: {
      const Field* f = FieldOf(type);
      if (f == nullptr) {
        if (connection != nullptr) connection->Fail(diag::kInfoTypeRange);
        return;
      }
      switch (f->kind) {
        case kText:
          text(f->text);
          break;
        case k16:
          PutInt16(connection, static_cast<std::uint16_t>(f->number), value, value_max,
                   value_length);
          break;
        case k32:
          PutInt32(connection, f->number, value, value_max, value_length);
          break;
      }
    }
  }
  if (connection != nullptr) connection->ClearError();
}

}  // namespace qx::driver

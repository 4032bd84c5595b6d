// Option, info, attribute and value renderings of the trace.
#include "support/value_lines.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

#include "platform/name_table.h"
#include "shared/c_types.h"
#include "shared/info_types.h"
#include "shared/numbers.h"
#include "support/trace_format.h"

namespace qx::support {

namespace {

// One entry of a value-to-name table that NameIn searches; each table is built inline, per option,
// at the call.
struct ValueName {
  SQLULEN value;
  const char* name;
};

// The name of `value` in `names`, or empty.
std::string NameIn(std::initializer_list<ValueName> names, SQLULEN value) {
  // NameInTable gives null when no entry matches, which becomes an empty string, so an unlisted
  // value yields an empty name.
  const char* name = qx::platform::NameInTable(names, value);
  return name != nullptr ? name : std::string();
}

// Values are read from application memory that need not be aligned for them.
using qx::shared::LoadCValue;

// Both keep only the low bits by a truncating conversion: Low16 turns a SQLSMALLINT length of -3
// into 65533, and Low32 drops the upper half of a pointer-wide SQLULEN before a DWORD line.
std::uint16_t Low16(std::int64_t value) { return static_cast<std::uint16_t>(value); }
std::uint32_t Low32(std::uint64_t value) { return static_cast<std::uint32_t>(value); }

// The library's own texts that the value lines show in place of a value.
constexpr char kNullText[] = "NULL";
constexpr char kDefaultParamText[] = "SQL_DEFAULT_PARAM";
constexpr char kNtsText[] = "SQL_NTS";
constexpr char kDataAtExecText[] = "SQL_DATA_AT_EXEC";
constexpr char kNullDataText[] = "SQL_NULL_DATA";

// Writes one of the texts above as a string line whose length is the text's own strlen (7 for
// SQL_NTS), so these library texts take the same form as application strings.
std::string OwnTextLine(std::string_view caption, const char* text) {
  return StringLine(caption, text, static_cast<std::int64_t>(std::strlen(text)));
}

// ---------------------------------------------------------------- options

std::string ConnectOptionValueName(SQLUSMALLINT option, SQLULEN value) {
  // Only options with enumerated values are listed; the text and numeric options are handled in
  // ConnectOptionLines before it falls through to this, and any other option or unlisted value
  // gives an empty name.
  switch (option) {
    case SQL_ACCESS_MODE:
      return NameIn({{0, "SQL_MODE_READ_WRITE"}, {1, "SQL_MODE_READ_ONLY"}}, value);
    case SQL_AUTOCOMMIT:
      return NameIn({{0, "SQL_AUTOCOMMIT_OFF"}, {1, "SQL_AUTOCOMMIT_ON"}}, value);
    case SQL_OPT_TRACE:
      return NameIn({{0, "SQL_OPT_TRACE_OFF"}, {1, "SQL_OPT_TRACE_ON"}}, value);
    case SQL_TXN_ISOLATION:
      // Isolation levels are single bit values (1, 2, 4, 8, 16), so a value combining several,
      // such as 3, matches no entry and gets an empty name.
      return NameIn({{1, "SQL_TXN_READ_UNCOMMITTED"},
                     {2, "SQL_TXN_READ_COMMITTED"},
                     {4, "SQL_TXN_REPEATABLE_READ"},
                     {8, "SQL_TXN_SERIALIZABLE"},
                     {16, "SQL_TXN_VERSIONING"}},
                    value);
    case SQL_ODBC_CURSORS:
      return NameIn(
          {{0, "SQL_CUR_USE_IF_NEEDED"}, {1, "SQL_CUR_USE_ODBC"}, {2, "SQL_CUR_USE_DRIVER"}},
          value);
    default:
      return {};
  }
}

// Same scheme for statement options: only the enumerated ones have tables here, while
// StmtOptionLines shows the counts, sizes and bind type as numbers itself.
std::string StmtOptionValueName(SQLUSMALLINT option, SQLULEN value) {
  switch (option) {
    case SQL_NOSCAN:
      return NameIn({{0, "SQL_NOSCAN_OFF"}, {1, "SQL_NOSCAN_ON"}}, value);
    case SQL_ASYNC_ENABLE:
      return NameIn({{0, "SQL_ASYNC_ENABLE_OFF"}, {1, "SQL_ASYNC_ENABLE_ON"}}, value);
    case SQL_CURSOR_TYPE:
      return NameIn({{0, "SQL_CURSOR_FORWARD_ONLY"},
                     {1, "SQL_CURSOR_KEYSET_DRIVEN"},
                     {2, "SQL_CURSOR_DYNAMIC"},
                     {3, "SQL_CURSOR_STATIC"}},
                    value);
    case SQL_CONCURRENCY:
      return NameIn({{1, "SQL_CONCUR_READ_ONLY"},
                     {2, "SQL_CONCUR_LOCK"},
                     {3, "SQL_CONCUR_ROWVER"},
                     {4, "SQL_CONCUR_VALUES"}},
                    value);
    case SQL_SIMULATE_CURSOR:
      return NameIn({{0, "SQL_SC_NON_UNIQUE"}, {1, "SQL_SC_TRY_UNIQUE"}, {2, "SQL_SC_UNIQUE"}},
                    value);
    case SQL_RETRIEVE_DATA:
      return NameIn({{0, "SQL_RD_OFF"}, {1, "SQL_RD_ON"}}, value);
    case SQL_USE_BOOKMARKS:
      return NameIn({{0, "SQL_UB_OFF"}, {1, "SQL_UB_ON"}}, value);
    default:
      return {};
  }
}

// ---------------------------------------------------------------- info types

// The ODBC 2.x SQLGetInfo names of types 0 to 114; the driver handles
// (3 to 5) and library handle (76) go unnamed.
constexpr const char* kInfoNames[] = {
    "SQL_ACTIVE_CONNECTIONS", "SQL_ACTIVE_STATEMENTS", "SQL_DATA_SOURCE_NAME", nullptr, nullptr,
    nullptr, "SQL_DRIVER_NAME", "SQL_DRIVER_VER", "SQL_FETCH_DIRECTION", "SQL_ODBC_API_CONFORMANCE",
    // 10
    "SQL_ODBC_VER", "SQL_ROW_UPDATES", "SQL_ODBC_SAG_CLI_CONFORMANCE", "SQL_SERVER_NAME",
    "SQL_SEARCH_PATTERN_ESCAPE", "SQL_ODBC_SQL_CONFORMANCE", "SQL_DATABASE_NAME", "SQL_DBMS_NAME",
    "SQL_DBMS_VER", "SQL_ACCESSIBLE_TABLES",
    // 20
    "SQL_ACCESSIBLE_PROCEDURES", "SQL_PROCEDURES", "SQL_CONCAT_NULL_BEHAVIOR",
    "SQL_CURSOR_COMMIT_BEHAVIOR", "SQL_CURSOR_ROLLBACK_BEHAVIOR", "SQL_DATA_SOURCE_READ_ONLY",
    "SQL_DEFAULT_TXN_ISOLATION", "SQL_EXPRESSIONS_IN_ORDERBY", "SQL_IDENTIFIER_CASE",
    "SQL_IDENTIFIER_QUOTE_CHAR",
    // 30
    "SQL_MAX_COLUMN_NAME_LEN", "SQL_MAX_CURSOR_NAME_LEN", "SQL_MAX_OWNER_NAME_LEN",
    "SQL_MAX_PROCEDURE_NAME_LEN", "SQL_MAX_QUALIFIER_NAME_LEN", "SQL_MAX_TABLE_NAME_LEN",
    "SQL_MULT_RESULT_SETS", "SQL_MULTIPLE_ACTIVE_TXN", "SQL_OUTER_JOINS", "SQL_OWNER_TERM",
    // 40
    "SQL_PROCEDURE_TERM", "SQL_QUALIFIER_NAME_SEPARATOR", "SQL_QUALIFIER_TERM",
    "SQL_SCROLL_CONCURRENCY", "SQL_SCROLL_OPTIONS", "SQL_TABLE_TERM", "SQL_TXN_CAPABLE",
    "SQL_USER_NAME", "SQL_CONVERT_FUNCTIONS", "SQL_NUMERIC_FUNCTIONS",
    // 50
    "SQL_STRING_FUNCTIONS", "SQL_SYSTEM_FUNCTIONS", "SQL_TIMEDATE_FUNCTIONS", "SQL_CONVERT_BIGINT",
    "SQL_CONVERT_BINARY", "SQL_CONVERT_BIT", "SQL_CONVERT_CHAR", "SQL_CONVERT_DATE",
    "SQL_CONVERT_DECIMAL", "SQL_CONVERT_DOUBLE",
    // 60
    "SQL_CONVERT_FLOAT", "SQL_CONVERT_INTEGER", "SQL_CONVERT_LONGVARCHAR", "SQL_CONVERT_NUMERIC",
    "SQL_CONVERT_REAL", "SQL_CONVERT_SMALLINT", "SQL_CONVERT_TIME", "SQL_CONVERT_TIMESTAMP",
    "SQL_CONVERT_TINYINT", "SQL_CONVERT_VARBINARY",
    // 70
    "SQL_CONVERT_VARCHAR", "SQL_CONVERT_LONGVARBINARY", "SQL_TXN_ISOLATION_OPTION",
    "SQL_ODBC_SQL_OPT_IEF", "SQL_CORRELATION_NAME", "SQL_NON_NULLABLE_COLUMNS", nullptr,
    "SQL_DRIVER_ODBC_VER", "SQL_LOCK_TYPES", "SQL_POS_OPERATIONS",
    // 80
    "SQL_POSITIONED_STATEMENTS", "SQL_GETDATA_EXTENSIONS", "SQL_BOOKMARK_PERSISTENCE",
    "SQL_STATIC_SENSITIVITY", "SQL_FILE_USAGE", "SQL_NULL_COLLATION", "SQL_ALTER_TABLE",
    "SQL_COLUMN_ALIAS", "SQL_GROUP_BY", "SQL_KEYWORDS",
    // 90
    "SQL_ORDER_BY_COLUMNS_IN_SELECT", "SQL_OWNER_USAGE", "SQL_QUALIFIER_USAGE",
    "SQL_QUOTED_IDENTIFIER_CASE", "SQL_SPECIAL_CHARACTERS", "SQL_SUBQUERIES", "SQL_UNION",
    "SQL_MAX_COLUMNS_IN_GROUP_BY", "SQL_MAX_COLUMNS_IN_INDEX", "SQL_MAX_COLUMNS_IN_ORDER_BY",
    // 100
    "SQL_MAX_COLUMNS_IN_SELECT", "SQL_MAX_COLUMNS_IN_TABLE", "SQL_MAX_INDEX_SIZE",
    "SQL_MAX_ROW_SIZE_INCLUDES_LONG", "SQL_MAX_ROW_SIZE", "SQL_MAX_STATEMENT_LEN",
    "SQL_MAX_TABLES_IN_SELECT", "SQL_MAX_USER_NAME_LEN", "SQL_MAX_CHAR_LITERAL_LEN",
    "SQL_TIMEDATE_ADD_INTERVALS",
    // 110
    "SQL_TIMEDATE_DIFF_INTERVALS", "SQL_NEED_LONG_DATA_LEN", "SQL_MAX_BINARY_LITERAL_LEN",
    "SQL_LIKE_ESCAPE_CLAUSE", "SQL_QUALIFIER_LOCATION"};
// Keeps the table in step with InfoTypeName, which indexes it directly by info type; a missing or
// extra entry would shift every later name.
static_assert(std::size(kInfoNames) == 115, "info types 0 to 114");

using qx::shared::InfoForm;

// Inclusive at both ends: InRange(13, 3, 13) is true.
bool InRange(unsigned value, unsigned first, unsigned last) {
  return value >= first && value <= last;
}

// The form the trace reads an answer in: the value store's form, except that
// the server and user names show only their length.
InfoForm FormOf(unsigned type) {
  // kNone makes InfoValueLines skip the rgbInfoValue line entirely, so only pcbInfoValue is shown
  // for these two types.
  if (type == SQL_SERVER_NAME || type == SQL_USER_NAME) return InfoForm::kNone;
  return qx::shared::InfoFormOf(type);
}

std::string InfoLengthLine(const SQLSMALLINT* length) {
  const std::string caption = Caption("pcbInfoValue");
  // Each special length shows its symbolic name instead of a number; SQL_NULL_DATA writes two
  // lines under the same caption, NULL and then the constant's name.
  if (length == nullptr) return NamedLine(caption, "NULL");
  if (*length == SQL_NTS) return NamedLine(caption, "SQL_NTS");
  if (*length == SQL_NULL_DATA)
    return NamedLine(caption, "NULL") + NamedLine(caption, "SQL_NULL_DATA");
  // An ordinary length is shown with its pointer and its low 16 bits.
  return PointerValueLine(caption, length, Low16(*length));
}

// ---------------------------------------------------------------- values

bool IsCharOrBinary(SQLSMALLINT c_type) { return c_type == SQL_C_CHAR || c_type == SQL_C_BINARY; }

template <class Number>
std::string FloatingText(Number value) {
  char text[400];  // the fixed form of the largest double has 309 digits
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  // to_chars reports an error when the text does not fit the buffer, and the caller then gets an
  // empty text rather than a cut one.
  if (result.ec != std::errc()) return {};
  return std::string(text, result.ptr);
}

// The known C types of the value lines (any other shows no value).
bool HasValueText(SQLSMALLINT c_type) {
  // DataValueLines writes an rgbValue line only for these types; for any other non-text C type it
  // writes just the pcbValue line.
  switch (c_type) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

// What a binary or text value may be read to: its buffer's capacity, and
// for a binary value also its length (the bytes the value really has).
std::int64_t ValueBound(SQLSMALLINT c_type, const SQLLEN* length, SQLLEN capacity) {
  // A zero or negative capacity reads nothing; capacity 100 with a binary length of 10 gives 10,
  // and a text with capacity 100 gives 100 whatever its length says.
  std::int64_t bound = capacity > 0 ? capacity : 0;
  if (c_type == SQL_C_BINARY && length != nullptr && *length >= 0)
    bound = std::min<std::int64_t>(bound, *length);
  return bound;
}

// The lines of the special lengths at pcbValue, shared by parameters and
// fetched data; `name_as_text` writes the name as a string line (data) in
// place of a named line (parameters). Empty when the length is no special one.
std::string SpecialLengthLines(const char* value, SQLLEN length, SQLLEN capacity,
                               bool name_as_text) {
  const std::string rgb = Caption("rgbValue");
  const std::string pcb = Caption("pcbValue");
  // name_as_text chooses only how the special name is written; the rgbValue part is the same for
  // parameters and data.
  const auto name_line = [&](const char* name) {
    return name_as_text ? OwnTextLine(pcb, name) : NamedLine(pcb, name);
  };
  // Default and null values have no bytes to read, so rgbValue shows NULL without touching the
  // buffer.
  if (length == SQL_DEFAULT_PARAM)
    return OwnTextLine(rgb, kNullText) + name_line(kDefaultParamText);
  if (length == SQL_NULL_DATA) return OwnTextLine(rgb, kNullText) + name_line(kNullDataText);
  if (length == SQL_NTS) {
    // Up to the terminator, but never past the buffer the application
    // declared: without a buffer length nothing of the value is read.
    if (capacity <= 0) return LpcstrLine(rgb, value) + name_line(kNtsText);
    return TextStringLine(rgb, value, capacity) + name_line(kNtsText);
  }
  // A value sent at execution: rgbValue is then the application's token,
  // which is shown and never read. Lengths made with SQL_LEN_DATA_AT_EXEC
  // mean the same as SQL_DATA_AT_EXEC itself.
  if (length == SQL_DATA_AT_EXEC || length <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
    // The token is turned into text from the pointer's address and written as a string line of
    // that text's length.
    const std::string token = AddressText(value);
    return StringLine(rgb, token.c_str(), static_cast<std::int64_t>(token.size())) +
           name_line(kDataAtExecText);
  }
  // Empty tells both callers that the length is an ordinary one and the value itself must be
  // rendered.
  return {};
}

}  // namespace

// Named by switch, since these option numbers do not start at zero; any other option, statement
// options included, gives an empty name.
std::string ConnectOptionName(unsigned option) {
  switch (option) {
    case SQL_ACCESS_MODE:
      return "SQL_ACCESS_MODE";
    case SQL_AUTOCOMMIT:
      return "SQL_AUTOCOMMIT";
    case SQL_LOGIN_TIMEOUT:
      return "SQL_LOGIN_TIMEOUT";
    case SQL_OPT_TRACE:
      return "SQL_OPT_TRACE";
    case SQL_OPT_TRACEFILE:
      return "SQL_OPT_TRACEFILE";
    case SQL_TRANSLATE_DLL:
      return "SQL_TRANSLATE_DLL";
    case SQL_TRANSLATE_OPTION:
      return "SQL_TRANSLATE_OPTION";
    case SQL_TXN_ISOLATION:
      return "SQL_TXN_ISOLATION";
    case SQL_CURRENT_QUALIFIER:
      return "SQL_CURRENT_QUALIFIER";
    case SQL_ODBC_CURSORS:
      return "SQL_ODBC_CURSORS";
    case SQL_QUIET_MODE:
      return "SQL_QUIET_MODE";
    case SQL_PACKET_SIZE:
      return "SQL_PACKET_SIZE";
    default:
      return {};
  }
}

std::string StmtOptionName(unsigned option) {
  constexpr const char* kNames[] = {"SQL_QUERY_TIMEOUT", "SQL_MAX_ROWS",        "SQL_NOSCAN",
                                    "SQL_MAX_LENGTH",    "SQL_ASYNC_ENABLE",    "SQL_BIND_TYPE",
                                    "SQL_CURSOR_TYPE",   "SQL_CONCURRENCY",     "SQL_KEYSET_SIZE",
                                    "SQL_ROWSET_SIZE",   "SQL_SIMULATE_CURSOR", "SQL_RETRIEVE_DATA",
                                    "SQL_USE_BOOKMARKS"};
  // The array is indexed by option number, which holds because SQL_QUERY_TIMEOUT is 0 and the rest
  // follow in order up to SQL_USE_BOOKMARKS at 12; larger options give an empty name.
  return option < std::size(kNames) ? kNames[option] : std::string();
}

std::string InfoTypeName(unsigned info_type) {
  // Types 0 to 114 come from the table, where a null slot gives an empty name; beyond it only the
  // three library constants are named, by switch.
  if (info_type < std::size(kInfoNames)) {
    return kInfoNames[info_type] != nullptr ? kInfoNames[info_type] : std::string();
  }
  switch (info_type) {
    case qx::shared::kInfoOwnCorrelationName:
      return "SQL_CORRELATION_NAME";
    case qx::shared::kInfoOwnNonNullableColumns:
      return "SQL_NON_NULLABLE_COLUMNS";
    case qx::shared::kInfoOuterJoinCapabilities:
      return "SQL_OJ_CAPABILITIES";
    default:
      return {};
  }
}

std::string ColumnAttributeName(unsigned attribute) {
  constexpr const char* kNames[] = {
      "SQL_COLUMN_COUNT",          "SQL_COLUMN_NAME",       "SQL_COLUMN_TYPE",
      "SQL_COLUMN_LENGTH",         "SQL_COLUMN_PRECISION",  "SQL_COLUMN_SCALE",
      "SQL_COLUMN_DISPLAY_SIZE",   "SQL_COLUMN_NULLABLE",   "SQL_COLUMN_UNSIGNED",
      "SQL_COLUMN_MONEY",          "SQL_COLUMN_UPDATABLE",  "SQL_COLUMN_AUTO_INCREMENT",
      "SQL_COLUMN_CASE_SENSITIVE", "SQL_COLUMN_SEARCHABLE", "SQL_COLUMN_TYPE_NAME"};
  // Indexed by attribute number from SQL_COLUMN_COUNT at 0 to SQL_COLUMN_TYPE_NAME at 14; unlike
  // the other name functions, an unknown attribute yields a marker text rather than an empty one.
  return attribute < std::size(kNames) ? kNames[attribute] : "OUT OF RANGE";
}

std::string ConnectOptionLines(SQLUSMALLINT option, SQLULEN value) {
  const std::string option_caption = Caption("fOption");
  const std::string value_caption = Caption("vParam");
  // An option outside the ODBC 2.x connect range is shown raw: its number as a word and its value
  // cut to 32 bits.
  if (option < SQL_ACCESS_MODE || option > SQL_PACKET_SIZE) {
    return WordLine(option_caption, static_cast<std::int16_t>(option)) +
           DwordLine(value_caption, Low32(value));
  }
  // Each option inside the range has a case in ConnectOptionName, so the option line is never
  // empty from here on.
  std::string lines = NamedLine(option_caption, ConnectOptionName(option));
  switch (option) {
    case SQL_OPT_TRACEFILE:
    case SQL_TRANSLATE_DLL:
    case SQL_CURRENT_QUALIFIER: {
      // The value is the address of a text; option texts are at most
      // SQL_MAX_OPTION_STRING_LENGTH characters, which bounds the read.
      const char* text = reinterpret_cast<const char*>(value);
      // The value is only treated as an address after PointerReadable accepts it; an unreadable
      // one is shown as NULL and never read.
      if (!PointerReadable(text)) return lines + NamedLine(value_caption, "NULL");
      const auto length = static_cast<std::size_t>(TextLength(text, SQL_MAX_OPTION_STRING_LENGTH));
      return lines + NamedLine(value_caption, std::string_view(text, length));
    }
    case SQL_QUIET_MODE:
      // A window handle: as wide as a pointer.
      return lines + ULenLine(value_caption, value);
    // These options hold plain numbers, shown in 32 bits; the enumerated ones fall to the default
    // case and are named by value.
    case SQL_LOGIN_TIMEOUT:
    case SQL_TRANSLATE_OPTION:
    case SQL_PACKET_SIZE:
      return lines + DwordLine(value_caption, Low32(value));
    default:
      return lines + NamedLine(value_caption, ConnectOptionValueName(option, value));
  }
}

std::string StmtOptionLines(SQLUSMALLINT option, SQLULEN value) {
  const std::string option_caption = Caption("fOption");
  const std::string value_caption = Caption("vParam");
  // Statement options are SQLULENs: shown whole.
  if (option > SQL_USE_BOOKMARKS) {
    // Unknown statement options keep the whole value, whereas ConnectOptionLines cuts its unknown
    // ones to 32 bits.
    return WordLine(option_caption, static_cast<std::int16_t>(option)) +
           ULenLine(value_caption, value);
  }
  std::string lines = NamedLine(option_caption, StmtOptionName(option));
  switch (option) {
    case SQL_QUERY_TIMEOUT:
    case SQL_MAX_ROWS:
    case SQL_MAX_LENGTH:
    case SQL_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
      return lines + ULenLine(value_caption, value);
    case SQL_BIND_TYPE:
      // SQL_BIND_BY_COLUMN is 0; any other value is a row size for row-wise binding and is shown
      // as a number.
      if (value == SQL_BIND_BY_COLUMN)
        return lines + NamedLine(value_caption, "SQL_BIND_BY_COLUMN");
      return lines + ULenLine(value_caption, value);
    default:
      return lines + NamedLine(value_caption, StmtOptionValueName(option, value));
  }
}

std::string InfoValueLines(SQLUSMALLINT info_type, const void* value, const SQLSMALLINT* length,
                           SQLSMALLINT capacity) {
  const std::string caption = Caption("rgbInfoValue");
  // The form decides both lines: which rgbInfoValue line is written and whether pcbInfoValue goes
  // through the special lengths.
  const InfoForm form = FormOf(info_type);
  std::string lines;
  // A null or unreadable buffer shows NULL for every form but kNone, so none of the branches below
  // dereference it.
  if (form != InfoForm::kNone && !PointerReadable(value)) {
    lines = NamedLine(caption, "NULL");
  } else if (form == InfoForm::kInt16) {
    lines = WordLine(caption, LoadCValue<std::int16_t>(value));
  } else if (form == InfoForm::kInt32) {
    // Read as unsigned so that a 32-bit mask keeps all its bits in the DWORD line.
    lines = DwordLine(caption, LoadCValue<std::uint32_t>(value));
  } else if (form == InfoForm::kText) {
    const char* text = static_cast<const char*>(value);
    // A text answer is measured up to its first zero byte within capacity; a capacity of 0 or less
    // reads nothing.
    const auto size = static_cast<std::size_t>(TextLength(text, capacity > 0 ? capacity : 0));
    lines = NamedLine(caption, std::string_view(text, size));
  }
  // Numeric answers always show the length through PointerValueLine, with 0 as the value when the
  // pointer is unreadable; only text and kNone answers get InfoLengthLine's special lengths.
  if (form == InfoForm::kInt16 || form == InfoForm::kInt32) {
    return lines + PointerValueLine(Caption("pcbInfoValue"), length,
                                    PointerReadable(length) ? Low16(*length) : 0);
  }
  return lines + InfoLengthLine(length);
}

std::string ColumnAttributeLines(SQLUSMALLINT attribute, const void* text,
                                 const SQLSMALLINT* text_length, const SQLLEN* number,
                                 SQLSMALLINT capacity) {
  const std::string rgb = Caption("rgbDesc");
  const std::string pcb = Caption("pcbDesc");
  const std::string pf = Caption("pfDesc");
  // Text attributes fill rgbDesc and pcbDesc, while SQL_COLUMN_TYPE and the numeric attributes
  // fill pfDesc; the outputs an attribute does not use are still listed, as UNUSED.
  switch (attribute) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_TYPE_NAME:
      return TextStringLine(rgb, static_cast<const char*>(text), capacity > 0 ? capacity : 0) +
             (PointerReadable(text_length) ? WordLine(pcb, *text_length) : NamedLine(pcb, "NULL")) +
             NamedLine(pf, "UNUSED");
    // The number is cut to 16 bits and written by SqlTypeLine, which receives no caption here.
    case SQL_COLUMN_TYPE:
      return NamedLine(rgb, "UNUSED") + NamedLine(pcb, "UNUSED") +
             (PointerReadable(number) ? SqlTypeLine(static_cast<std::int16_t>(*number))
                                      : NamedLine(pf, "NULL"));
    default:
      break;
  }
  // Covers the count and the attributes SQL_COLUMN_LENGTH through SQL_COLUMN_SEARCHABLE, each
  // shown as the decimal pfDesc number.
  if (attribute == SQL_COLUMN_COUNT ||
      InRange(attribute, SQL_COLUMN_LENGTH, SQL_COLUMN_SEARCHABLE)) {
    return NamedLine(rgb, "UNUSED") + NamedLine(pcb, "UNUSED") +
           (PointerReadable(number) ? NamedLine(pf, std::to_string(*number))
                                    : NamedLine(pf, "NULL"));
  }
  // Attributes past SQL_COLUMN_TYPE_NAME get no lines at all.
  return {};
}

std::string NullableLine(const SQLSMALLINT* nullable) {
  // An unreadable pointer writes nothing, not even a NULL line.
  if (!PointerReadable(nullable)) return {};
  const std::string caption = Caption("pfNullable");
  switch (*nullable) {
    case SQL_NO_NULLS:
      return NamedLine(caption, "SQL_NO_NULLS");
    case SQL_NULLABLE:
      return NamedLine(caption, "SQL_NULLABLE");
    case SQL_NULLABLE_UNKNOWN:
      return NamedLine(caption, "SQL_NULLABLE_UNKNOWN");
    default:
      // A value other than the three ODBC constants is shown as a number along with its pointer.
      return PointerValueLine(caption, nullable, Low16(*nullable));
  }
}

std::string CValueText(SQLSMALLINT c_type, const void* value, TimeForm time_form) {
  // Every case below dereferences value, so this one check covers them all; an unreadable value
  // gives empty text.
  if (!PointerReadable(value)) return {};
  char text[64];
  switch (c_type) {
    case SQL_C_LONG:
    case SQL_C_SLONG:
      return std::to_string(LoadCValue<std::int32_t>(value));
    case SQL_C_ULONG:
      return std::to_string(LoadCValue<std::uint32_t>(value));
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
      return std::to_string(LoadCValue<std::int16_t>(value));
    case SQL_C_USHORT:
      return std::to_string(LoadCValue<std::uint16_t>(value));
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
      // The tiny types are read as one byte, signed or not, and widened before to_string, so they
      // print as numbers rather than as characters.
      return std::to_string(LoadCValue<std::int8_t>(value));
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
      return std::to_string(LoadCValue<std::uint8_t>(value));
    case SQL_C_FLOAT:
      return FloatingText(LoadCValue<float>(value));
    case SQL_C_DOUBLE:
      return FloatingText(LoadCValue<double>(value));
    case SQL_C_DATE: {
      const auto date = LoadCValue<DATE_STRUCT>(value);
      std::snprintf(text, sizeof text, "%02d/%02d/%04d", date.month, date.day, date.year);
      return text;
    }
    case SQL_C_TIME: {
      const auto time = LoadCValue<TIME_STRUCT>(value);
      // Hour 9, minute 5, second 30 gives "09:05:30" with kColons and "09:05.30" with
      // kColonAndPoint.
      std::snprintf(text, sizeof text,
                    time_form == TimeForm::kColons ? "%02d:%02d:%02d" : "%02d:%02d.%02d", time.hour,
                    time.minute, time.second);
      return text;
    }
    case SQL_C_TIMESTAMP: {
      // The fraction holds billionths of a second: all nine digits are
      // shown, so that 1 microsecond (1000) reads .000001000 and never as
      // the six-digit .001000 of a millisecond.
      const auto stamp = LoadCValue<TIMESTAMP_STRUCT>(value);
      std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d.%02d.%02d.%09lu", stamp.year,
                    stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second,
                    static_cast<unsigned long>(stamp.fraction));
      return text;
    }
    default:
      return {};
  }
}

std::string ParameterValueLines(SQLSMALLINT c_type, SQLSMALLINT sql_type, const void* value,
                                const SQLLEN* length, SQLLEN capacity) {
  const char* bytes = static_cast<const char*>(value);
  if (PointerReadable(length)) {
    std::string special = SpecialLengthLines(bytes, *length, capacity, false);
    if (!special.empty()) return special;
  }
  // SQL_C_DEFAULT is resolved from the SQL type only after the special lengths, which need no C
  // type.
  if (c_type == SQL_C_DEFAULT) c_type = qx::shared::DefaultCTypeOfSqlType(sql_type);
  const std::string rgb = Caption("rgbValue");
  const std::string pcb = Caption("pcbValue");
  if (IsCharOrBinary(c_type)) {
    // Without a readable length the value is taken as zero-terminated, so the pcbValue line names
    // SQL_NTS.
    const std::string length_line = PointerReadable(length)
                                        ? SignedPointerValueLine(pcb, length, *length)
                                        : NamedLine(pcb, "SQL_NTS");
    // The buffer and its length are read at execution, not at binding: the
    // indicator may still hold an old length and the buffer old bytes. What
    // the application declared available, its buffer length, is all that may
    // be read now; without one no value is shown (the address only).
    if (capacity <= 0) return LpcstrLine(rgb, value) + length_line;
    // With capacity 20, a length of 5 shows 5 bytes, a length of 50 shows 20, and with no length
    // the count stops at the first zero byte or at 20.
    std::int64_t shown = 0;
    if (PointerReadable(length)) {
      // The application's length within its buffer; another negative
      // length is shown as it is and reads nothing.
      shown = std::min<std::int64_t>(*length, capacity);
    } else {
      // No length: the value's own length up to a zero byte, within its
      // buffer.
      shown = TextLength(bytes, capacity);
    }
    return StringLine(rgb, bytes, shown) + length_line;
  }
  // Other types are rendered by CValueText with hh:mm:ss times, and pcbValue is shown by its
  // address.
  return NamedLine(rgb,
                   PointerReadable(value) ? CValueText(c_type, value, TimeForm::kColons) : "NULL") +
         LpcstrLine(pcb, length);
}

std::string DataValueLines(SQLSMALLINT sql_type, SQLSMALLINT c_type, const void* value,
                           const SQLLEN* length, SQLLEN capacity) {
  const char* bytes = static_cast<const char*>(value);
  const std::string rgb = Caption("rgbValue");
  const std::string pcb = Caption("pcbValue");
  // Special lengths come first, as in ParameterValueLines, but here their names are written as
  // text lines.
  if (PointerReadable(length)) {
    std::string special = SpecialLengthLines(bytes, *length, capacity, true);
    if (!special.empty()) return special;
  }
  // The length at its own width: a value of 70000 bytes, or SQL_NO_TOTAL,
  // is shown as the application received it.
  const std::string length_line =
      SignedPointerValueLine(pcb, length, PointerReadable(length) ? *length : 0);
  std::string lines;
  if (c_type == SQL_C_DEFAULT) {
    // With neither a C type nor an SQL type, the value's form is unknown, so only its address is
    // shown.
    if (sql_type == 0) return LpcstrLine(rgb, value) + length_line;
    c_type = qx::shared::DefaultCTypeOfSqlType(sql_type);
  }
  // ValueBound lets a text be read up to capacity and a binary value no further than its returned
  // length.
  if (IsCharOrBinary(c_type)) {
    return TextStringLine(rgb, bytes, ValueBound(c_type, length, capacity)) +
           (PointerReadable(length) ? length_line : OwnTextLine(pcb, kNtsText));
  }
  if (HasValueText(c_type)) {
    // At the address of the application's buffer that holds the value, not
    // of the text made of it here.
    lines = ValueTextLine(
        rgb, value,
        PointerReadable(value) ? CValueText(c_type, value, TimeForm::kColonAndPoint) : "");
  }
  // For a C type without a text rendering, lines stays empty and only the pcbValue line is
  // written.
  return lines + length_line;
}

}  // namespace qx::support

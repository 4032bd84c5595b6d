// Catalog result columns, column and table records, and the type rows.
#include "driver/host/catalog_values.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/common/statement_kinds.h"
#include "driver/convert/type_mapping.h"
#include "driver/host/record_fields.h"

namespace qx::driver {

namespace {

// ---- Layouts. Each column is named by the string-table entry of its name;
// the entries are named here after the text they hold.
enum ColumnName : unsigned {
  kTableQualifier = 720,
  kTableOwner = 721,
  kTableName = 722,
  kTableType = 723,
  kTableRemarks = 724,
  kIndexQualifier = 725,
  kIndexName = 726,
  kType = 727,
  kSeqInIndex = 728,
  kColumnName = 729,
  kCollation = 730,
  kCardinality = 731,
  kPages = 732,
  kNonUnique = 733,
  kFilterCondition = 734,
  kDataType = 735,
  kTypeName = 736,
  kPrecision = 737,
  kLength = 738,
  kScale = 739,
  kRadix = 740,
  kNullable = 741,
  kRemarks = 742,
  kLiteralPrefix = 743,
  kLiteralSuffix = 744,
  kCreateParams = 745,
  kCaseSensitive = 746,
  kSearchable = 747,
  kUnsignedAttribute = 748,
  kMoney = 749,
  kAutoIncrement = 750,
  kLocalTypeName = 751,
  kMinimumScale = 752,
  kMaximumScale = 753,
  kKeySeq = 754,
  kPkName = 755,
  kScope = 756,
  kPseudoColumn = 757,
  kGrantor = 758,
  kGrantee = 759,
  kPrivilege = 760,
  kIsGrantable = 761,
  kProcedureQualifier = 762,
  kProcedureOwner = 763,
  kProcedureName = 764,
  kNumInputParams = 765,
  kNumOutputParams = 766,
  kNumResultSets = 767,
  kProcedureType = 768,
  kColumnTypeC = 769,
  kPktableQualifier = 829,
  kPktableOwner = 830,
  kPktableName = 831,
  kPkcolumnName = 832,
  kFktableQualifier = 833,
  kFktableOwner = 834,
  kFktableName = 835,
  kFkcolumnName = 836,
  kUpdateRule = 837,
  kDeleteRule = 838,
  kFkname = 839,
};
// One-letter shorthands for the SQL types the layouts below repeat; each layout entry is {name
// entry, SQL type, precision, nullable}, nullable being 1 or 0.
constexpr SQLSMALLINT V = SQL_VARCHAR, S = SQL_SMALLINT, I = SQL_INTEGER, C = SQL_CHAR;

// The table list proper: TABLE_NAME and TABLE_TYPE are described as never NULL, unlike in
// kTableLists.
constexpr CatalogColumn kTables[] = {{kTableQualifier, V, 127, 0},
                                     {kTableOwner, V, 10, 0},
                                     {kTableName, V, 128, 0},
                                     {kTableType, V, 10, 0},
                                     {kTableRemarks, V, 50, 0}};
// The library and owner lists hold NULL in every column after the owner:
// those columns are described as nullable there.
constexpr CatalogColumn kTableLists[] = {{kTableQualifier, V, 127, 0},
                                         {kTableOwner, V, 10, 0},
                                         {kTableName, V, 128, 1},
                                         {kTableType, V, 10, 1},
                                         {kTableRemarks, V, 50, 1}};
// The SQLColumns layout: PRECISION, LENGTH, SCALE and RADIX are nullable because
// DecodeColumnRecord leaves them empty for some types.
constexpr CatalogColumn kColumns[] = {
    {kTableQualifier, V, 10, 1}, {kTableOwner, V, 10, 1}, {kTableName, V, 128, 0},
    {kColumnName, V, 128, 0},    {kDataType, S, 5, 0},    {kTypeName, V, 20, 0},
    {kPrecision, I, 10, 1},      {kLength, I, 10, 1},     {kScale, S, 5, 1},
    {kRadix, S, 5, 1},           {kNullable, S, 5, 0},    {kRemarks, V, 50, 1}};
// FILTER_CONDITION is text as long as a table's name: a column of no length
// would hold none.
constexpr CatalogColumn kStatistics[] = {{kTableQualifier, V, 10, 1},
                                         {kTableOwner, V, 10, 1},
                                         {kTableName, V, 128, 0},
                                         {kNonUnique, S, 5, 1},
                                         {kIndexQualifier, V, 10, 1},
                                         {kIndexName, V, 10, 1},
                                         {kType, S, 5, 0},
                                         {kSeqInIndex, S, 5, 1},
                                         {kColumnName, V, 10, 1},
                                         {kCollation, C, 1, 1},
                                         {kCardinality, I, 10, 1},
                                         {kPages, I, 10, 1},
                                         {kFilterCondition, V, 128, 1}};
// Shared by SQLTablePrivileges; TABLE_NAME here is 10 wide, not 128 as in the table and column
// lists.
constexpr CatalogColumn kTablePrivileges[] = {{kTableQualifier, V, 10, 1}, {kTableOwner, V, 10, 1},
                                              {kTableName, V, 10, 0},      {kGrantor, V, 10, 1},
                                              {kGrantee, V, 10, 0},        {kPrivilege, V, 10, 0},
                                              {kIsGrantable, V, 3, 1}};
// Same as the table-privilege layout with COLUMN_NAME inserted after TABLE_NAME.
constexpr CatalogColumn kColumnPrivileges[] = {
    {kTableQualifier, V, 10, 1}, {kTableOwner, V, 10, 1}, {kTableName, V, 10, 0},
    {kColumnName, V, 128, 0},    {kGrantor, V, 10, 1},    {kGrantee, V, 10, 0},
    {kPrivilege, V, 10, 0},      {kIsGrantable, V, 3, 1}};
// SQLSpecialColumns: SCOPE leads and no qualifier, owner or table column is described.
constexpr CatalogColumn kSpecialColumns[] = {{kScope, S, 5, 1},      {kColumnName, V, 128, 0},
                                             {kDataType, S, 5, 0},   {kTypeName, V, 20, 0},
                                             {kPrecision, I, 10, 1}, {kLength, I, 10, 1},
                                             {kScale, S, 5, 1},      {kPseudoColumn, S, 5, 1}};
// SQLPrimaryKeys: KEY_SEQ is the only non-text column, and it is never NULL.
constexpr CatalogColumn kPrimaryKeys[] = {{kTableQualifier, V, 10, 1}, {kTableOwner, V, 10, 1},
                                          {kTableName, V, 128, 0},     {kColumnName, V, 128, 0},
                                          {kKeySeq, S, 5, 0},          {kPkName, V, 10, 1}};
// SQLNumResultCols reports 11 columns, those of the first ODBC foreign-key
// result (through DELETE_RULE); FK_NAME and PK_NAME, which ODBC 2 added, are
// described all the same for an application that asks for them by number.
// The result never holds a row (the driver reads no foreign keys from the
// host), so no value of the two is ever fetched.
constexpr CatalogColumn kForeignKeys[] = {{kPktableQualifier, V, 10, 1},
                                          {kPktableOwner, V, 10, 1},
                                          {kPktableName, V, 128, 0},
                                          {kPkcolumnName, V, 128, 0},
                                          {kFktableQualifier, V, 10, 1},
                                          {kFktableOwner, V, 10, 1},
                                          {kFktableName, V, 128, 0},
                                          {kFkcolumnName, V, 128, 0},
                                          {kKeySeq, S, 5, 0},
                                          {kUpdateRule, S, 5, 1},
                                          {kDeleteRule, S, 5, 1},
                                          {kFkname, V, 128, 1},
                                          {kPkName, V, 10, 1}};
// CatalogColumnCount returns this rather than the 13 entries of kForeignKeys.
constexpr std::int16_t kForeignKeyColumnsReported = 11;
// SQLProcedures; REMARKS is 254 wide here against 50 in the table and column lists.
constexpr CatalogColumn kProcedures[] = {
    {kProcedureQualifier, V, 10, 1}, {kProcedureOwner, V, 10, 1},  {kProcedureName, V, 80, 0},
    {kNumInputParams, I, 10, 0},     {kNumOutputParams, I, 10, 0}, {kNumResultSets, I, 10, 0},
    {kRemarks, V, 254, 1},           {kProcedureType, S, 5, 1}};
// SQLProcedureColumns: the SQLColumns columns with the procedure's names and COLUMN_TYPE added.
constexpr CatalogColumn kProcedureColumns[] = {{kProcedureQualifier, V, 10, 1},
                                               {kProcedureOwner, V, 10, 1},
                                               {kProcedureName, V, 80, 0},
                                               {kColumnName, V, 128, 0},
                                               {kColumnTypeC, S, 5, 1},
                                               {kDataType, S, 5, 1},
                                               {kTypeName, V, 20, 0},
                                               {kPrecision, I, 10, 1},
                                               {kLength, I, 10, 1},
                                               {kScale, S, 5, 1},
                                               {kRadix, S, 5, 1},
                                               {kNullable, S, 5, 0},
                                               {kRemarks, V, 254, 1}};
// The 15 columns of SQLGetTypeInfo, TYPE_NAME first as in the row set of kTypeRows.
constexpr CatalogColumn kTypeInfo[] = {
    {kTypeName, V, 20, 0},         {kDataType, S, 5, 0},      {kPrecision, I, 10, 1},
    {kLiteralPrefix, V, 1, 1},     {kLiteralSuffix, V, 1, 1}, {kCreateParams, V, 20, 1},
    {kNullable, S, 5, 0},          {kCaseSensitive, S, 5, 0}, {kSearchable, S, 5, 0},
    {kUnsignedAttribute, S, 5, 1}, {kMoney, S, 5, 0},         {kAutoIncrement, S, 5, 1},
    {kLocalTypeName, V, 20, 1},    {kMinimumScale, S, 5, 1},  {kMaximumScale, S, 5, 1}};

// ---- Table rows: the widths of the parts a table list shows.
constexpr std::size_t kTableLibraryWidth = 10;
// Widths MakeTableFacts cuts each part to before trimming; the type part is never cut.
constexpr std::size_t kTableNameWidth = 128;
constexpr std::size_t kTableTextWidth = 50;

// ---- Type information rows.
using O16 = std::optional<std::int16_t>;
using O32 = std::optional<std::int32_t>;
// Shorthand for an absent (NULL) value in the rows below.
constexpr std::nullopt_t N = std::nullopt;
// Fields: type, precision, quoted, CREATE_PARAMS, UNSIGNED_ATTRIBUTE, MINIMUM_SCALE,
// MAXIMUM_SCALE. The order must stay ascending by type: TypeOfCursor maps the walking cursor's
// values onto exactly this sequence, from SQL_BIT (-7) through SQL_VARCHAR (12).
const TypeInfoRow kTypeRows[] = {
    {SQL_BIT, O32{1}, false, nullptr, N, O16{0}, O16{0}},
    {SQL_TINYINT, O32{3}, false, nullptr, O16{0}, O16{0}, O16{0}},
    {SQL_BIGINT, O32{20}, false, nullptr, O16{0}, O16{0}, O16{0}},
    {SQL_LONGVARBINARY, O32{32739}, false, nullptr, N, N, N},
    {SQL_VARBINARY, O32{32739}, false, "length", N, N, N},
    {SQL_BINARY, O32{32766}, false, "length", N, N, N},
    {SQL_LONGVARCHAR, O32{32739}, true, nullptr, N, N, N},
    {SQL_CHAR, O32{32766}, true, "length", N, N, N},
    {SQL_NUMERIC, O32{31}, false, "length,scale", O16{0}, O16{0}, O16{31}},
    {SQL_DECIMAL, O32{31}, false, "length,scale", O16{0}, O16{0}, O16{31}},
    {SQL_INTEGER, O32{10}, false, nullptr, O16{0}, O16{0}, O16{0}},
    {SQL_SMALLINT, O32{5}, false, nullptr, O16{0}, O16{0}, O16{0}},
    {SQL_FLOAT, O32{15}, false, nullptr, O16{0}, N, N},
    {SQL_REAL, O32{7}, false, nullptr, O16{0}, N, N},
    {SQL_DOUBLE, O32{15}, false, nullptr, O16{0}, N, N},
    {SQL_DATE, O32{10}, false, nullptr, N, N, N},
    {SQL_TIME, O32{8}, false, nullptr, N, N, N},
    {SQL_TIMESTAMP, O32{26}, false, nullptr, N, O16{2}, O16{6}},
    {SQL_VARCHAR, O32{32739}, true, "length", N, N, N},
};
// The cursor that walks every type runs from kAllTypesCursor up to the last
// value before kAllTypesEnd; a single type's cursor is its type plus
// kCursorOffset, always positive.
constexpr std::int32_t kAllTypesCursor = -29;
// Nineteen values, -29 to -11, one per row of kTypeRows.
constexpr std::int32_t kAllTypesEnd = -10;
// The lowest type in the table, SQL_BIT (-7), gives cursor 1, so a single-type cursor is never 0
// or negative and cannot be taken for a walking one.
constexpr std::int32_t kCursorOffset = 8;

// ---- Record fields.

std::string TextAt(std::span<const std::uint8_t> record, std::size_t offset, std::size_t width) {
  // Reads the fixed-width field and drops trailing blanks only; leading blanks stay.
  std::string text = RecordText(record, offset, width);
  // An all-blank field gives npos, and erasing from 0 leaves an empty string.
  const std::size_t last = text.find_last_not_of(' ');
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

// Linear search; the lists passed are short literal sets of host type names.
bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), value) != names.end();
}

// Types whose SQLColumns SCALE is NULL; SQL_TIMESTAMP is absent because DecodeColumnRecord gives
// it scale 6 separately.
bool HasNoScale(SQLSMALLINT t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_REAL ||
         t == SQL_FLOAT || t == SQL_DOUBLE || t == SQL_BINARY || t == SQL_VARBINARY ||
         t == SQL_LONGVARBINARY || t == SQL_DATE || t == SQL_TIME;
}

// Types whose NUM_PREC_RADIX is NULL: text, binary, date and time. The numeric types, and
// timestamp, get a radix.
bool HasNoRadix(SQLSMALLINT t) {
  return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR || t == SQL_BINARY ||
         t == SQL_VARBINARY || t == SQL_LONGVARBINARY || t == SQL_DATE || t == SQL_TIME;
}

}  // namespace

// ---------------------------------------------------------------- layouts

std::span<const CatalogColumn> CatalogLayout(std::uint16_t kind) {
  // By kind from the first catalog kind; the table-type list is described
  // as the table list, whose columns it fills (with empty texts).
  static constexpr std::span<const CatalogColumn> kLayouts[] = {
      kTableLists,  kTableLists,      kTables,           kTables,         kColumns,
      kStatistics,  kTablePrivileges, kColumnPrivileges, kSpecialColumns, kPrimaryKeys,
      kForeignKeys, kProcedures,      kProcedureColumns, kTypeInfo};
  // One layout per catalog kind: adding a kind without a layout, or a layout without a kind, fails
  // to compile.
  static_assert(std::size(kLayouts) == kKindLastCatalog - kKindFirstCatalog + 1);
  // Any kind outside the catalog range yields an empty span, so callers see zero columns.
  if (kind < kKindFirstCatalog || kind > kKindLastCatalog) return {};
  return kLayouts[kind - kKindFirstCatalog];
}

std::int16_t CatalogColumnCount(std::uint16_t kind) {
  // Foreign-key results describe 13 columns but report only the first 11.
  if (kind == kKindForeignKeys) return kForeignKeyColumnsReported;
  return static_cast<std::int16_t>(CatalogLayout(kind).size());
}

// ---------------------------------------------------------------- column records

SQLSMALLINT HostColumnTypeToSqlType(std::span<const std::uint8_t> record, bool newer) {
  // The newer form names types in full (INTEGER, TIMESTMP, VARCHAR); the extract form below uses
  // the short host names (BIN, PACK, TSTMP).
  if (newer) {
    using L = NewerColumnRecordLayout;
    const std::string type = TextAt(record, L::kType, L::kTypeWidth);
    // The newer form's length is a 4-byte big-endian integer; the extract form's, below, is 2
    // bytes.
    const std::int32_t length = Int32At(record, L::kLength);
    if (type == "CHAR" || type == "GRAPHIC") return SQL_CHAR;
    if (type == "INTEGER" || type == "INT") return SQL_INTEGER;
    if (type == "SMALLINT") return SQL_SMALLINT;
    if (type == "DEC" || type == "DECIMAL") return SQL_DECIMAL;
    if (type == "NUMERIC") return SQL_NUMERIC;
    if (type == "REAL") return SQL_REAL;
    // A float's storage length picks the type: 4 gives SQL_REAL, 8 SQL_DOUBLE, and any other
    // length SQL_FLOAT.
    if (type == "FLOAT") return length == 4 ? SQL_REAL : length == 8 ? SQL_DOUBLE : SQL_FLOAT;
    if (type == "DATE") return SQL_DATE;
    if (type == "TIME") return SQL_TIME;
    if (type == "TIMESTMP") return SQL_TIMESTAMP;
    if (type == "VARCHAR") return SQL_VARCHAR;
    // An unrecognised type name yields 0, which DecodeColumnRecord passes on as the row's
    // DATA_TYPE.
    return 0;
  }
  using L = ExtractColumnRecordLayout;
  const std::string type = TextAt(record, L::kType, L::kTypeWidth);
  const std::int16_t length = Int16At(record, L::kLength);
  if (type == "CHAR" || type == "HEX") return SQL_CHAR;
  // Binary fields are typed by length: 2 bytes SQL_SMALLINT, 4 bytes SQL_INTEGER, any other length
  // SQL_BINARY.
  if (type == "BIN") return length == 2 ? SQL_SMALLINT : length == 4 ? SQL_INTEGER : SQL_BINARY;
  if (type == "PACK") return SQL_DECIMAL;
  if (type == "ZONED") return SQL_NUMERIC;
  if (type == "FLOAT") return length == 4 ? SQL_REAL : length == 8 ? SQL_DOUBLE : SQL_FLOAT;
  if (type == "DATE") return SQL_DATE;
  if (type == "TIME") return SQL_TIME;
  if (type == "TSTMP") return SQL_TIMESTAMP;
  if (type == "VCHAR" || type == "VHEX") return SQL_VARCHAR;
  // These host types, all listed by name, map to SQL_VARBINARY; the fixed graphic type GRAPH maps
  // to SQL_BINARY next.
  if (IsOneOf(type, {"OPEN", "ONLY", "ETHER", "VOPEN", "VONLY", "VETHR", "VGRPH"}))
    return SQL_VARBINARY;
  if (type == "GRAPH") return SQL_BINARY;
  return 0;
}

ColumnRecordTable TableOfPatternRecord(std::span<const std::uint8_t> record) {
  using L = PatternColumnRecordLayout;
  ColumnRecordTable out;
  out.library = RecordText(record, L::kLibrary, L::kLibraryWidth);
  // Trims trailing blanks; for an all-blank library find_last_not_of gives npos, npos + 1 wraps to
  // 0, and the whole text is erased.
  out.library.erase(out.library.find_last_not_of(' ') + 1);
  // A length beyond the field is ColumnRecordFault's: such a record is
  // refused before it is read.
  out.table = RecordText(record, L::kTable,
                         VaryingLength(record, L::kTableLength, L::kTableWidth).value_or(0));
  return out;
}

std::optional<RecordLengthFault> ColumnRecordFault(std::span<const std::uint8_t> record, bool newer,
                                                   bool named) {
  // The extract form has no varying fields, so it never has a fault.
  if (!newer) return std::nullopt;
  // A field whose length VaryingLength accepts gives no fault; otherwise the fault carries the
  // field's host name, its raw length prefix and its width.
  const auto fault = [&](const char* field, std::size_t prefix,
                         std::size_t width) -> std::optional<RecordLengthFault> {
    if (VaryingLength(record, prefix, width)) return std::nullopt;
    // The prefix is read as 16 bits and cast to unsigned, so a prefix of 0xFFFF is reported as
    // 65535 rather than -1.
    return RecordLengthFault{field, static_cast<std::uint16_t>(Int16At(record, prefix)), width};
  };
  using L = NewerColumnRecordLayout;
  using P = PatternColumnRecordLayout;
  // The name is checked first, so a record with both lengths bad reports only the name's fault.
  if (auto name = fault("DBILFL", L::kNameLength, L::kNameWidth)) return name;
  // The table-name length exists only in a record over patterns, so it is checked only when
  // `named`.
  if (named) return fault("DBILFI", P::kTableLength, P::kTableWidth);
  return std::nullopt;
}

std::string ColumnRecordName(std::span<const std::uint8_t> record, bool newer) {
  if (!newer)
    return TextAt(record, ExtractColumnRecordLayout::kName, ExtractColumnRecordLayout::kNameWidth);
  using L = NewerColumnRecordLayout;
  // A name length past the 128-byte field yields width 0 and thus an empty name.
  return TextAt(record, L::kName, VaryingLength(record, L::kNameLength, L::kNameWidth).value_or(0));
}

ColumnFacts DecodeColumnRecord(std::span<const std::uint8_t> record, bool newer) {
  ColumnFacts f;
  // The SQL type is derived first; its name fills TYPE_NAME whatever branch below runs.
  f.data_type = HostColumnTypeToSqlType(record, newer);
  SqlTypeName(f.data_type, f.type_name);
  // The scale field is kept aside: only types that have a scale receive it, after the type is
  // known.
  std::optional<std::int16_t> field_scale;
  // The extract form has no radix field, so its numeric types get radix 10.
  std::int16_t field_radix = 10;
  if (newer) {
    using L = NewerColumnRecordLayout;
    f.name = ColumnRecordName(record, true);
    const std::string type = TextAt(record, L::kType, L::kTypeWidth);
    // The 4-byte length is kept to its low 16 bits as an unsigned value, so it is never negative.
    const std::int32_t length = static_cast<std::uint16_t>(Int32At(record, L::kLength));
    const std::int16_t digits = Int16At(record, L::kDigits);
    field_scale = Int16At(record, L::kScale);
    field_radix = Int16At(record, L::kRadix);
    const std::string null_capability = TextAt(record, L::kNullCapability, 1);
    f.remarks = TextAt(record, L::kText, L::kTextWidth);
    // Precision by host type: a type not listed here leaves PRECISION NULL.
    if (type == "CHAR" || type == "GRAPHIC")
      f.precision = length;
    else if (type == "INTEGER" || type == "INT")
      f.precision = 10;
    else if (type == "SMALLINT")
      f.precision = 5;
    else if (IsOneOf(type, {"DEC", "DECIMAL", "NUMERIC"}))
      f.precision = digits;
    else if (type == "REAL")
      f.precision = 7;
    else if (type == "FLOAT")
      f.precision = length == 4 ? 7 : 15;
    else if (type == "DATE")
      f.precision = 10;
    else if (type == "TIME")
      f.precision = 8;
    else if (type == "TIMESTMP")
      f.precision = 26;
    else if (type == "VARCHAR")
      f.precision = length - 2;
    // Example: DECIMAL with 9 digits gives precision 9 and length 11; VARCHAR with length 52 gives
    // precision and length 50; types not listed keep the record's length.
    if (type == "DECIMAL" || type == "NUMERIC")
      f.length = digits + 2;
    else if (type == "DATE" || type == "TIME")
      f.length = 6;
    else if (type == "TIMESTMP")
      f.length = 16;
    else if (type == "VARCHAR")
      f.length = length - 2;
    else
      f.length = length;
    // "Y" gives 1, "N" gives 0, anything else 2, the ODBC value for unknown nullability.
    f.nullable = null_capability == "Y" ? 1 : null_capability == "N" ? 0 : 2;
  } else {
    using L = ExtractColumnRecordLayout;
    f.name = ColumnRecordName(record, false);
    const std::string type = TextAt(record, L::kType, L::kTypeWidth);
    const std::int16_t length = Int16At(record, L::kLength);
    const std::int16_t digits = Int16At(record, L::kDigits);
    field_scale = Int16At(record, L::kDecimals);
    f.remarks = TextAt(record, L::kText, L::kTextWidth);
    // A record shorter than the full extract size has no null-capability field; the empty text
    // then makes NULLABLE 2.
    const std::string null_capability =
        record.size() >= L::kSize
            ? std::string(reinterpret_cast<const char*>(record.data() + L::kNullCapability),
                          L::kNullCapabilityWidth)
            : std::string();
    // Example: BIN of length 4 gives precision 10, of length 2 precision 5, of any other length
    // the length itself.
    if (type == "CHAR" || type == "HEX")
      f.precision = length;
    else if (type == "BIN")
      f.precision = length == 2 ? 5 : length == 4 ? 10 : length;
    else if (type == "PACK" || type == "ZONED")
      f.precision = digits;
    else if (type == "FLOAT")
      f.precision = 15;
    else if (type == "DATE")
      f.precision = 10;
    else if (type == "TIME")
      f.precision = 8;
    else if (type == "TSTMP")
      f.precision = 26;
    else if (IsOneOf(type, {"VCHAR", "VHEX", "OPEN", "ONLY", "ETHER", "VOPEN", "VONLY", "VETHR",
                            "GRAPH", "VGRPH"}))
      f.precision = length;
    // Packed and zoned decimals get two more than their digits, as in the newer form; every other
    // type keeps its length.
    f.length = (type == "PACK" || type == "ZONED") ? digits + 2 : length;
    // The 3 bytes are compared untrimmed: only "YES" exactly gives 1, and any text starting "NO"
    // gives 0.
    f.nullable = null_capability == "YES" ? 1 : null_capability.compare(0, 2, "NO") == 0 ? 0 : 2;
  }
  // Timestamps always report scale 6, whatever the record's scale field holds.
  if (f.data_type == SQL_TIMESTAMP) {
    f.scale = 6;
  } else if (!HasNoScale(f.data_type)) {
    // Every other type with a scale, including an unrecognised type 0, takes the record's scale
    // field.
    f.scale = field_scale;
  }
  // Types outside HasNoRadix take the newer form's radix field, or 10 in the extract form.
  if (!HasNoRadix(f.data_type)) f.radix = field_radix;
  return f;
}

// ---------------------------------------------------------------- table rows

TableRowFacts::TableRowFacts(std::string_view qualifier, std::string_view name,
                             std::string_view type, std::string_view remarks)
    : qualifier_(static_cast<std::uint16_t>(qualifier.size())),
      name_(static_cast<std::uint16_t>(name.size())),
      type_(static_cast<std::uint16_t>(type.size())) {
  // One reservation for the four parts, so building the row costs a single allocation.
  text_.reserve(qualifier.size() + name.size() + type.size() + remarks.size());
  // The parts are copied in order; remarks is the rest of the buffer, which is why its length is
  // not stored.
  text_.append(qualifier).append(name).append(type).append(remarks);
}

std::optional<TableRowFacts> MakeTableFacts(std::string_view library, std::string_view name,
                                            std::string_view attribute, std::string_view text) {
  std::string_view type;
  // Physical and logical files and tables all list as TABLE.
  if (attribute == "PF" || attribute == "LF" || attribute == "TB") {
    type = "TABLE";
  } else if (attribute == "VW") {
    type = "VIEW";
  } else if (attribute == "IX") {
    type = "INDEX";
  } else {
    // Any other attribute gives no row, and the caller leaves the record out of the list.
    return std::nullopt;
  }
  // Cuts to the width first, then drops trailing blanks; an all-blank part becomes empty.
  auto part = [](std::string_view value, std::size_t width) {
    value = value.substr(0, width);
    const std::size_t last = value.find_last_not_of(' ');
    return value.substr(0, last == std::string_view::npos ? 0 : last + 1);
  };
  // The type is one of three literals and needs neither cut nor trim.
  return TableRowFacts(part(library, kTableLibraryWidth), part(name, kTableNameWidth), type,
                       part(text, kTableTextWidth));
}

// The type is TABLE for every extract record; qualifier and name stay empty when the head has no
// blank or slash.
TableFacts FromExtractTableRecord(std::string_view record) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(record.data()),
                                            record.size());
  TableFacts f;
  f.type = "TABLE";
  // Only the first 21 characters are searched, so a separator past them is not seen.
  const std::string_view head = record.substr(0, 21);
  const std::size_t p = head.find_first_of(" /");
  if (p != std::string_view::npos) {
    f.qualifier = std::string(head.substr(0, p));
    // The name runs from after the separator through character 20. Example: "QGPL/CUSTOMERS(X)"
    // gives p = 4 and a name read from 5 to 20, then cut at "(" and trimmed to CUSTOMERS.
    std::string name(record.substr(p + 1, 20 - p));
    name.erase(std::min(name.find('('), name.size()));
    const std::size_t last = name.find_last_not_of(' ');
    name.erase(last == std::string::npos ? 0 : last + 1);
    f.name = name;
  }
  // A "(" among the first 23 characters moves the text field from 25 to 33.
  const bool parenthesised = record.substr(0, 23).find('(') != std::string_view::npos;
  f.remarks = TextAt(bytes, parenthesised ? 33 : 25, 50);
  return f;
}

// ---------------------------------------------------------------- type information

std::span<const TypeInfoRow> TypeInfoRows() { return kTypeRows; }

// Linear search over the nineteen rows; a type outside them gives null.
const TypeInfoRow* TypeInfoOf(SQLSMALLINT sql_type) {
  for (const TypeInfoRow& row : kTypeRows)
    if (row.data_type == sql_type) return &row;
  return nullptr;
}

std::int32_t TypeCursorFor(SQLSMALLINT sql_type) {
  // SQL_ALL_TYPES (0) starts the walking cursor at -29, the row of SQL_BIT.
  if (sql_type == SQL_ALL_TYPES) return kAllTypesCursor;
  // The driver manager passes an ODBC 3 application's date and time types
  // through as they are: they ask for the DATE, TIME and TIMESTAMP rows.
  switch (sql_type) {
    case SQL_TYPE_DATE:
      sql_type = SQL_DATE;
      break;
    case SQL_TYPE_TIME:
      sql_type = SQL_TIME;
      break;
    case SQL_TYPE_TIMESTAMP:
      sql_type = SQL_TIMESTAMP;
      break;
    default:
      break;
  }
  // A type without a row gives cursor 0, which yields an empty result.
  if (TypeInfoOf(sql_type) == nullptr) return 0;
  // Example: SQL_INTEGER (4) gives 12, and SQL_VARCHAR (12) gives 20.
  return sql_type + kCursorOffset;
}

SQLSMALLINT TypeOfCursor(std::int32_t value) {
  // A single type's cursor undoes kCursorOffset: 12 gives SQL_INTEGER (4).
  if (value >= 0) return static_cast<SQLSMALLINT>(value - kCursorOffset);
  // Walking values map onto the table's types, skipping 0: -29 gives -7 (SQL_BIT) and -23 gives -1
  // (SQL_LONGVARCHAR).
  std::int32_t t = value + 22;
  // From -22 on the sum would reach 0, so one more is added: -22 gives 1 (SQL_CHAR) and -11 gives
  // 12 (SQL_VARCHAR).
  if (t >= 0) t = value + 23;
  return static_cast<SQLSMALLINT>(t);
}

std::int32_t NextTypeCursor(std::int32_t value) {
  // A single type's cursor has exactly one row, so its next cursor is always 0.
  if (value >= 0) return 0;
  const std::int32_t next = value + 1;
  // After -11, the last row, the next value is kAllTypesEnd and the walk ends with 0.
  return next == kAllTypesEnd ? 0 : next;
}

// Example: -29 gives 0, the first row, and -11 gives 18, the last.
std::int32_t TypeCursorIndex(std::int32_t value) { return value - kAllTypesCursor; }

}  // namespace qx::driver

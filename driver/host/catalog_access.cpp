// The catalog functions' host work: the release index, the SQLTables lists,
// the column request of SQLColumns, the privileges, the special columns and
// primary keys over the index catalog, and the functions that ask nothing.
// Every request runs through the transfer library, also on a connection that
// signed on through DRDA.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/common/statement_kinds.h"
#include "driver/gateway/outside_libraries.h"
#include "driver/host/catalog_names.h"
#include "driver/host/catalog_request.h"
#include "driver/host/host_access.h"
#include "platform/big_endian.h"
#include "platform/process.h"
#include "resources/string_table.h"
#include "shared/text.h"

namespace qx::driver {

namespace {

constexpr std::string_view kTableListCaption = "SQLTables (TABLE List)";
constexpr std::string_view kLibraryListCaption = "SQLTables (DATABASE List)";
constexpr std::string_view kSingleTableCaption = "SQLTables (SINGLE TABLE)";
constexpr std::string_view kColumnsCaption = "SQLColumns";
constexpr std::string_view kPrivilegesCaption = "SQLTablePrivileges (TABLE List)";
constexpr std::string_view kSpecialColumnsCaption = "SQLSpecialColumns";
constexpr std::uint16_t kEndOfData = kStfEndOfData;

// Fields of the answer records the readers here take apart.
// The newer release's table record (the answer of its table SELECT): the
// name's length (2 bytes, big-endian) and the name, then the library, the
// host attribute and the text.
struct TableRecordLayout {
  static constexpr std::size_t kNameLength = 0;
  static constexpr std::size_t kName = 2;
  static constexpr std::size_t kNameWidth = 128;
  static constexpr std::size_t kLibrary = 130;
  static constexpr std::size_t kLibraryWidth = 10;
  static constexpr std::size_t kAttribute = 140;
  static constexpr std::size_t kAttributeWidth = 2;
  static constexpr std::size_t kText = 142;
  static constexpr std::size_t kTextWidth = 50;
  static constexpr std::size_t kSize = 192;
};
static_assert(TableRecordLayout::kName + TableRecordLayout::kNameWidth ==
              TableRecordLayout::kLibrary);
static_assert(TableRecordLayout::kLibrary + TableRecordLayout::kLibraryWidth ==
              TableRecordLayout::kAttribute);
static_assert(TableRecordLayout::kAttribute + TableRecordLayout::kAttributeWidth ==
              TableRecordLayout::kText);
static_assert(TableRecordLayout::kText + TableRecordLayout::kTextWidth == TableRecordLayout::kSize);
constexpr std::size_t kTableRecordSize = TableRecordLayout::kSize;
constexpr std::size_t kExtractTableRecordSize = 21;  // "LIB/NAME" at least
constexpr std::size_t kPrivilegeRecordSize = 82;
constexpr std::size_t kPrivilegeGrantable = 76;
constexpr std::size_t kMaxPrivilegeName = 10;
constexpr std::size_t kMaxSpecialColumnName = 10;
constexpr std::size_t kMaxSpecialTypeName = 127;
struct Privilege {
  const char* name;
  std::size_t offset;
};
constexpr Privilege kPrivileges[] = {
    {"DELETE", 81}, {"INSERT", 79}, {"SELECT", 78}, {"UPDATE", 80}};

struct Arguments {
  CatalogName qualifier;
  CatalogName owner;
  CatalogName table;
};

Arguments Normalised(CatalogArgument q, CatalogArgument o, CatalogArgument t, bool cut) {
  std::string qualifier = ArgumentText(q.text, q.length);
  if (cut) qualifier = CutQualifier(qualifier);
  return {NormaliseName(qualifier), NormaliseName(ArgumentText(o.text, o.length)),
          NormaliseName(ArgumentText(t.text, t.length))};
}

// A text that is no pattern (a connection's Database list).
CatalogName Plain(const std::string& text) { return {text, std::string(text.size(), '\0')}; }

void Remember(CHostStatement& host, const Arguments& args) {
  host.catalog.qualifier = args.qualifier.text;
  host.catalog.owner = args.owner.text;
  host.catalog.table = args.table.text;
}

std::uint16_t BigEndian16(const CatalogRecord& record, std::size_t offset) {
  if (offset + 2 > record.bytes.size()) return 0;
  return qx::platform::LoadBE16(record.bytes.data() + offset);
}

// Splits a list at its commas; `trim` takes the blanks off every item.
template <typename Each>
void ForEachItem(const CatalogName& list, bool trim, Each each) {
  CatalogName rest = list;
  for (;;) {
    const std::size_t comma = rest.text.find(',');
    CatalogName item = comma == std::string::npos ? rest : rest.Substr(0, comma);
    if (trim) {
      const std::size_t first = item.text.find_first_not_of(' ');
      const std::size_t last = item.text.find_last_not_of(' ');
      item = first == std::string::npos ? CatalogName{} : item.Substr(first, last - first + 1);
    }
    if (!item.empty()) each(item);
    if (comma == std::string::npos) return;
    rest = rest.Substr(comma + 1);
    if (rest.empty()) return;
  }
}

// The best row identifier of a table: the unique index with the fewest key
// columns (the first of equals), passing over one with a column that may be
// NULL (or that `rows`, the table's columns, do not hold) when `no_nulls`.
const CIndexEntry* BestUniqueIndex(const CIndexList& list,
                                   const std::vector<CSpecialColumnRow>& rows, bool no_nulls) {
  const CIndexEntry* best = nullptr;
  for (const CIndexEntry& entry : list.entries) {
    if (entry.keys.empty() || !entry.IsUnique()) continue;
    if (best != nullptr && best->keys.size() <= entry.keys.size()) continue;
    if (no_nulls &&
        std::any_of(entry.keys.begin(), entry.keys.end(),
                    [&](const CIndexKeyColumn& k) { return IsColumnNullable(rows, k.field) != 0; }))
      continue;
    best = &entry;
  }
  return best;
}

// The item before its first "/".
std::string BeforeSlash(const std::string& item) { return item.substr(0, item.find('/')); }

// The libraries of a connection's Database list, in its order, each named as
// the list's first is when it stands alone.
std::vector<std::string> DatabaseLibraries(const std::string& database) {
  std::vector<std::string> out;
  ForEachItem(Plain(database), true, [&](const CatalogName& item) {
    if (item.IsAll()) return;
    std::string library;
    qx::shared::FirstNamePart(item.text, library);
    if (!library.empty()) out.push_back(UpperCased(std::move(library)));
  });
  return out;
}

// A table name that names its library before a "." (ResolveCatalogScope's
// split).
bool NamesItsLibrary(const CatalogName& table) {
  const std::size_t stop = table.text.find('.');
  return stop != std::string::npos && stop > 0;
}

}  // namespace

// ---------------------------------------------------------------- shared steps

CServerCatalogCache* CHostAccess::CatalogCache(const HostStatementRecord& statement) {
  const HostConnectionRecord* connection = statement.connection();
  if (connection == nullptr) return nullptr;
  const std::uint32_t process = qx::platform::CurrentProcessId();
  for (CHostEnvironment* environment : environments_) {
    if (environment->process() == process)
      return &environment->catalog_caches().For(connection->server(), connection->user());
  }
  return nullptr;
}

std::int16_t CHostAccess::HostReleaseCache(HostStatementRecord& statement) {
  BringPartnerWait(statement);
  CServerCatalogCache* cache = CatalogCache(statement);
  if (cache == nullptr) return 0;
  const HostConnectionRecord* connection = statement.connection();
  if (cache->release == 0 && connection != nullptr && connection->profile() != nullptr) {
    constexpr std::uint16_t kHighestRelease = 7;
    std::uint16_t release = 0;
    if (libraries_->drda().OSVersion(connection->server().c_str(), &release) == 0 &&
        release <= kHighestRelease)
      cache->release = static_cast<std::int16_t>(release);
  }
  return cache->release;
}

void CHostAccess::EndRequestOf(CHostStatement& host) {
  if (host.transfer_handle == -1) return;
  const HostConnectionRecord* connection = host.connection;
  const CDataSourceProfile* profile = connection != nullptr ? connection->profile() : nullptr;
  if (profile != nullptr && libraries_->transfer().loaded()) {
    const TransferSignOn ending = CatalogSignOn(*connection, *profile, true);
    libraries_->transfer().Request(ending, kStfEndData, "", &host.transfer_handle);
    libraries_->transfer().Request(ending, kStfRelease, "", &host.transfer_handle);
  }
  host.transfer_handle = -1;
}

// ---------------------------------------------------------------- SQLTables

void CHostAccess::Tables(HostStatementRecord& statement, CatalogArgument qualifier,
                         CatalogArgument owner, CatalogArgument table, CatalogArgument type) {
  CHostStatement* host = statement.host_statement();
  HostConnectionRecord* connection = statement.connection();
  if (host == nullptr) return;
  host->catalog.list_kind = 0;
  if (connection == nullptr) return;
  Arguments args = Normalised(qualifier, owner, table, false);
  const std::string table_type = ArgumentText(type.text, type.length);
  ClosePendingRequest(statement);
  host->not_sent = false;
  const std::int16_t release = HostReleaseCache(statement);
  if (!args.qualifier.empty() && args.owner.IsAll() && args.table.IsAll()) {
    args.owner = {};
    args.table = {};
  }
  host->catalog.rows.Clear();
  Remember(*host, args);
  const std::string& database = connection->database();
  // The result reports its rows in the layout of the list they were read
  // as, whatever the arguments' form would suggest.
  std::uint16_t& list_kind = host->catalog.list_kind;

  // The tables of one or more libraries.
  if ((!args.qualifier.empty() && args.owner.empty() && args.table.empty()) ||
      (args.qualifier.empty() && args.owner.empty() && args.table.empty() && table_type != "%")) {
    const CatalogName list = !args.qualifier.empty() ? args.qualifier : Plain(database);
    bool libraries = false;
    bool tables = false;
    ForEachItem(list, true, [&](const CatalogName& item) {
      if (item.IsAll()) {
        libraries = true;
        ReadLibraryList(statement, "EXTRACT TABLES");
      } else if (auto text = TablesOfLibraryText(item.text, release)) {
        tables = true;
        TransferCatalogQuery(statement, *text, kTableListCaption);
      }
    });
    list_kind = libraries && !tables ? kKindLibraryList : kKindTableList;
    return;
  }
  // Owner "%" without a table name lists the owners; with one, it is a
  // pattern of libraries like any other.
  if (args.owner.IsAll() && args.table.empty()) {
    list_kind = kKindOwnerList;
    BuildOwnerList(statement);
    return;
  }
  if (table_type == "%") {
    list_kind = kKindTableTypeList;
    BuildTableTypeList(statement);
    return;
  }
  list_kind = kKindTableList;
  // An owner pattern names the libraries whose tables are listed; a
  // qualifier the application gave must be one of them, and is then the
  // only one.
  if (args.owner.HasWildcard() && args.owner.text != connection->user()) {
    if (args.qualifier.empty()) {
      TablesOfPatterns(statement, args.owner, args.table.empty() ? Plain("%") : args.table,
                       release);
      return;
    }
    std::string library;
    qx::shared::FirstNamePart(args.qualifier.text, library);
    if (!args.owner.Matches(library)) return;
    args.owner = {};
  }
  const CatalogScope scope =
      ResolveCatalogScope(args.qualifier, args.owner, args.table, connection->user(), database);
  if (!scope.name.empty()) {
    // Without a qualifier or owner a name or a pattern is looked for in
    // every library of the data source's list, as the list of their tables
    // shows them: the pattern "%" lists what that list does.
    std::vector<std::string> libraries = DatabaseLibraries(database);
    if (!args.qualifier.empty() || !args.owner.empty() || NamesItsLibrary(args.table) ||
        libraries.size() < 2)
      libraries.assign(1, scope.library);
    const ColumnPatterns match{{}, scope.name};
    for (const std::string& library : libraries) {
      if (auto text = TablesOfNameText(library, scope.name, release))
        TransferCatalogQuery(statement, *text, kSingleTableCaption, &match);
    }
  } else if (scope.library.empty()) {
    list_kind = kKindLibraryList;
    ReadLibraryList(statement, "EXTRACT TABLES ");
  } else if (auto text = TablesOfLibraryText(scope.library, release)) {
    TransferCatalogQuery(statement, *text, kTableListCaption);
  }
}

void CHostAccess::TablesOfPatterns(HostStatementRecord& statement, const CatalogName& library,
                                   const CatalogName& name, std::int16_t release) {
  const ColumnPatterns match{library, name};
  if (release >= 4) {
    TransferCatalogQuery(statement, TablesOfPatternText(library, name), kSingleTableCaption,
                         &match);
    return;
  }
  // The extract request names one library or every one: a name it can
  // carry a part of is asked of every library at once; otherwise the
  // libraries are listed and matched here, and each is asked in turn.
  if (library.IsAll() && !ExtractablePattern(name).IsAll()) {
    if (auto text = TablesOfNameText("", name, release))
      TransferCatalogQuery(statement, *text, kSingleTableCaption, &match);
    return;
  }
  for (const std::string& each : ReadNameList(statement, "EXTRACT TABLES", kLibraryListCaption)) {
    if (!library.Matches(each)) continue;
    if (auto text = TablesOfNameText(each, name, release))
      TransferCatalogQuery(statement, *text, kSingleTableCaption, &match);
  }
}

std::optional<std::string> CHostAccess::LibraryHolding(HostStatementRecord& statement,
                                                       const std::string& table) {
  const std::vector<std::string> libraries = DatabaseLibraries(statement.connection()->database());
  if (libraries.size() < 2 || table.empty()) return std::nullopt;
  // An extract request would read a "/" in the name as a library's end.
  const std::int16_t release = HostReleaseCache(statement);
  if (release < 4 && !IsSystemName(table)) return std::nullopt;
  // The name itself: "_" and "%" in it are no wildcards.
  const CatalogName name{table, std::string(table.size(), '\1')};
  const auto text = TablesOfNameText("", name, release);
  if (!text) return std::nullopt;
  // The tables of that name in every library; the rows are this call's
  // own scratch, and the store is left empty.
  CCatalogRowStore& rows = statement.host_statement()->catalog.rows;
  rows.Clear();
  const ColumnPatterns match{{}, name};
  TransferCatalogQuery(statement, *text, kSingleTableCaption, &match);
  std::vector<std::string> holding;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows.at(i).table) holding.emplace_back(rows.at(i).table->qualifier());
  }
  rows.Clear();
  for (const std::string& library : libraries) {
    if (std::find(holding.begin(), holding.end(), library) != holding.end()) return library;
  }
  return std::nullopt;
}

std::map<std::string, std::string, std::less<>> CHostAccess::FirstHolders(
    HostStatementRecord& statement, const std::vector<std::string>& libraries,
    const CatalogName& name, std::int16_t release) {
  std::map<std::string, std::string, std::less<>> holders;
  // The rows are this call's own scratch, and the store is left empty.
  CCatalogRowStore& rows = statement.host_statement()->catalog.rows;
  const ColumnPatterns match{{}, name};
  for (const std::string& library : libraries) {
    const auto text = TablesOfNameText(library, name, release);
    if (!text) continue;
    rows.Clear();
    TransferCatalogQuery(statement, *text, kSingleTableCaption, &match);
    // An earlier library of the list keeps its name.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows.at(i).table) holders.emplace(std::string(rows.at(i).table->name()), library);
    }
  }
  rows.Clear();
  return holders;
}

void CHostAccess::ReadLibraryList(HostStatementRecord& statement, const std::string& text) {
  CHostStatement& host = *statement.host_statement();
  const std::string& database = statement.connection()->database();
  CatalogRequest request(*this, statement, host.transfer_handle);
  std::uint16_t status = request.Start(text, kLibraryListCaption);
  if (StartFailed(status)) {
    host.catalog.rows.Clear();
    FailCatalogRequest(statement, request, status);
  }
  if (status == 0) {
    CatalogRecord record;
    while ((status = request.Next(record, 1)) == 0) {
      const std::size_t n = record.Length(0);
      request.ToAnsi(record, 0, n);
      host.catalog.rows.Add(TextOf(record, 0, n));
    }
    if (status != kEndOfData) {
      host.catalog.rows.Clear();
      FailCatalogRequest(statement, request, status);
    }
    request.End();
  }
  // The connection's own libraries are listed as well: each one, never the
  // list's whole text as one name.
  ForEachItem(Plain(database), false, [&](const CatalogName& item) {
    if (!item.IsAll()) host.catalog.rows.Add(BeforeSlash(item.text));
  });
}

void CHostAccess::TransferCatalogQuery(HostStatementRecord& statement, const std::string& text,
                                       std::string_view caption, const ColumnPatterns* match) {
  // A row the request let through for the host's sake (a library padded
  // with blanks, a pattern the request could carry only a part of) that
  // the patterns do not match is no answer.
  auto wanted = [match](const std::optional<TableRowFacts>& facts) {
    return match == nullptr || !facts || match->Admits(facts->qualifier(), facts->name());
  };
  CHostStatement& host = *statement.host_statement();
  const bool newer = HostReleaseCache(statement) >= 4;
  CatalogRequest request(*this, statement, host.transfer_handle);
  std::uint16_t status = request.Start(text, caption);
  if (StartFailed(status)) {
    host.catalog.rows.Clear();
    FailCatalogRequest(statement, request, status);
  }
  if (status != 0) return;
  CatalogRecord record;
  while ((status = request.Next(record, newer ? kTableRecordSize : kExtractTableRecordSize)) == 0) {
    if (newer) {
      using L = TableRecordLayout;
      const auto length = VaryingLength(record.bytes, L::kNameLength, L::kNameWidth);
      if (!length) {
        host.catalog.rows.Clear();
        FailCatalogRecord(statement, request,
                          {"DBXLFI", BigEndian16(record, L::kNameLength), L::kNameWidth});
      }
      const std::size_t n = *length;
      // Name, library, attribute and text in one conversion (the name's
      // unused bytes are blanks).
      request.ToAnsi(record, L::kName, L::kSize - L::kName);
      const std::string name = TextOf(record, L::kName, n);
      auto facts = MakeTableFacts(TextOf(record, L::kLibrary, L::kLibraryWidth), name,
                                  TextOf(record, L::kAttribute, L::kAttributeWidth),
                                  TextOf(record, L::kText, L::kTextWidth));
      if (!facts || !wanted(facts)) continue;
      host.catalog.rows.Add(name, std::move(facts));
    } else {
      const std::size_t whole = record.Length(2);
      request.ToAnsi(record, 0, std::max(whole, record.Length(0)));
      std::string name = TextOf(record, 0, record.Length(0));
      const std::size_t slash = name.find('/');
      if (slash != std::string::npos) name.erase(0, slash + 1);
      // The row keeps the record's parts in the same form as a newer
      // release's rows.
      const TableFacts facts = FromExtractTableRecord(TextOf(record, 0, whole));
      auto row = MakeTableFacts(facts.qualifier, facts.name, "TB", facts.remarks);
      if (!wanted(row)) continue;
      host.catalog.rows.Add(name, std::move(row));
    }
  }
  if (status != kEndOfData) {
    host.catalog.rows.Clear();
    FailCatalogRequest(statement, request, status);
  }
  request.End();
}

void CHostAccess::BuildOwnerList(HostStatementRecord& statement) {
  CHostStatement& host = *statement.host_statement();
  const std::string& list =
      !host.catalog.qualifier.empty() ? host.catalog.qualifier : statement.connection()->database();
  ForEachItem(Plain(list), false, [&](const CatalogName& item) {
    if (!item.IsAll()) host.catalog.rows.Add(BeforeSlash(item.text));
  });
}

void CHostAccess::BuildTableTypeList(HostStatementRecord& statement) {
  statement.host_statement()->catalog.rows.Add("TABLE");
}

// ---------------------------------------------------------------- SQLColumns

void CHostAccess::Columns(HostStatementRecord& statement, CatalogArgument qualifier,
                          CatalogArgument owner, CatalogArgument table, CatalogArgument) {
  ReadColumns(statement, qualifier, owner, table, true);
}

void CHostAccess::ReadColumns(HostStatementRecord& statement, CatalogArgument qualifier,
                              CatalogArgument owner, CatalogArgument table, bool patterns) {
  CHostStatement* host = statement.host_statement();
  HostConnectionRecord* connection = statement.connection();
  if (host == nullptr || connection == nullptr) return;
  const std::string& database = connection->database();
  std::string qualifier_text = CutQualifier(ArgumentText(qualifier.text, qualifier.length));
  const std::string owner_text = ArgumentText(owner.text, owner.length);
  // A table name that is no argument at all restricts nothing.
  std::string table_text = patterns && table.text == nullptr
                               ? std::string(1, '%')
                               : ArgumentText(table.text, table.length);
  const bool qualifier_given = !qualifier_text.empty();
  // A table named with its library ("LIB.TABLE", as isql's help passes a
  // qualified name) is that library's, unless a qualifier or owner names
  // the library.
  if (!qualifier_given && owner_text.empty()) {
    const std::size_t stop = table_text.find('.');
    if (stop != std::string::npos && stop > 0) {
      qualifier_text = table_text.substr(0, stop);
      table_text.erase(0, stop + 1);
    }
  }
  const bool unqualified = qualifier_text.empty() && owner_text.empty();
  if (qualifier_text.empty()) qx::shared::FirstNamePart(database, qualifier_text);
  Arguments args{NormaliseName(qualifier_text), NormaliseName(owner_text),
                 NormaliseName(table_text)};
  ClosePendingRequest(statement);
  host->not_sent = false;
  // A table named without a library is the first of the data source's
  // libraries that holds it, as the host resolves such a name.
  if (unqualified && !(patterns && args.table.HasWildcard())) {
    if (auto library = LibraryHolding(statement, args.table.text)) args.qualifier = Plain(*library);
  }
  if (args.owner.empty()) args.owner = args.qualifier;
  const CatalogScope scope =
      ResolveCatalogScope(args.qualifier, args.owner, args.table, connection->user(), database);
  const std::int16_t release = HostReleaseCache(statement);
  Remember(*host, args);
  CatalogResult& c = host->catalog;
  // The rows name the table the columns were read for.
  c.table = scope.name.text;
  c.record.clear();
  c.newer_columns = release >= 4;
  c.column_patterns.reset();
  c.tables_to_read.clear();

  // The owner is a pattern of libraries (a qualifier the application gave
  // must be one of them, and is then the only one), the table name one of
  // tables.
  const bool owner_pattern =
      patterns && args.owner.HasWildcard() && args.owner.text != connection->user();
  if (owner_pattern || (patterns && scope.name.HasWildcard())) {
    if (owner_pattern && qualifier_given && !args.owner.Matches(args.qualifier.text)) {
      host->not_sent = true;
      return;
    }
    // A pattern without a library: the tables along the data source's list.
    const std::vector<std::string> libraries = DatabaseLibraries(database);
    if (unqualified && !owner_pattern && libraries.size() > 1) {
      ColumnsAlongList(statement, libraries, scope.name, release);
      return;
    }
    const bool library_pattern = owner_pattern && !qualifier_given;
    ColumnsOfPatterns(statement, library_pattern ? args.owner : Plain(scope.library),
                      library_pattern, scope.name, release);
    return;
  }

  std::string qualifier_owner;
  const auto text = ColumnsText(scope.library, scope.name, database, release, &qualifier_owner);
  // The columns' qualifier and owner are the library they were read from.
  if (!qualifier_owner.empty()) c.qualifier = c.owner = qualifier_owner;
  if (!text) {
    // A name that can be no host name: nothing is asked, nothing is found.
    host->not_sent = true;
    return;
  }
  CatalogRequest request(*this, statement, host->transfer_handle);
  const std::uint16_t result = request.Start(*text, kColumnsCaption);
  if (StartFailed(result)) FailCatalogRequest(statement, request, result);
}

void CHostAccess::ColumnsOfPatterns(HostStatementRecord& statement, const CatalogName& library,
                                    bool library_pattern, const CatalogName& table,
                                    std::int16_t release) {
  CHostStatement& host = *statement.host_statement();
  CatalogResult& c = host.catalog;
  if (release >= 4) {
    // One request: each record names its library and table.
    c.column_patterns = std::make_shared<const ColumnPatterns>(
        ColumnPatterns{library_pattern ? library : CatalogName{}, table});
    CatalogRequest request(*this, statement, host.transfer_handle);
    const std::uint16_t result =
        request.Start(ColumnsOfPatternText(library, library_pattern, table), kColumnsCaption);
    if (StartFailed(result)) FailCatalogRequest(statement, request, result);
    return;
  }
  // An older release reads the columns of one table at a time: the
  // libraries and tables are listed first, and matched here.
  std::vector<std::string> libraries;
  if (library_pattern) {
    for (std::string& name : ReadNameList(statement, "EXTRACT TABLES", kLibraryListCaption))
      if (library.Matches(name)) libraries.push_back(std::move(name));
  } else {
    libraries.push_back(library.text);
  }
  std::vector<std::pair<std::string, std::string>> tables;
  for (const std::string& name : libraries) {
    const auto text = TablesOfLibraryText(name, release);
    if (!text) continue;
    for (std::string& file : ReadNameList(statement, *text, kTableListCaption))
      if (table.Matches(file)) tables.emplace_back(name, std::move(file));
  }
  std::sort(tables.begin(), tables.end());
  tables.erase(std::unique(tables.begin(), tables.end()), tables.end());
  // Read from the back: the first table last.
  c.tables_to_read.assign(tables.rbegin(), tables.rend());
  if (!StartNextColumnTable(statement)) host.not_sent = true;
}

void CHostAccess::ColumnsAlongList(HostStatementRecord& statement,
                                   const std::vector<std::string>& libraries,
                                   const CatalogName& table, std::int16_t release) {
  CHostStatement& host = *statement.host_statement();
  CatalogResult& c = host.catalog;
  // Each name is read from the first library that holds it, as the host
  // resolves a name without a library; the same name in a later library is
  // hidden by it.
  std::map<std::string, std::string, std::less<>> holders =
      FirstHolders(statement, libraries, table, release);
  if (holders.empty()) {
    host.not_sent = true;
    return;
  }
  if (release >= 4) {
    // One request over the libraries that hold a name; a record of a hidden
    // table is passed over as it is read.
    std::vector<std::string> holding;
    for (const std::string& library : libraries) {
      const bool holds = std::any_of(holders.begin(), holders.end(),
                                     [&](const auto& holder) { return holder.second == library; });
      if (holds) holding.push_back(library);
    }
    c.column_patterns =
        std::make_shared<const ColumnPatterns>(ColumnPatterns{{}, table, std::move(holders)});
    CatalogRequest request(*this, statement, host.transfer_handle);
    const std::uint16_t result =
        request.Start(ColumnsOfLibrariesText(holding, table), kColumnsCaption);
    if (StartFailed(result)) FailCatalogRequest(statement, request, result);
    return;
  }
  std::vector<std::pair<std::string, std::string>> tables;
  for (const auto& [name, library] : holders) tables.emplace_back(library, name);
  std::sort(tables.begin(), tables.end());
  // Read from the back: the first table last.
  c.tables_to_read.assign(tables.rbegin(), tables.rend());
  if (!StartNextColumnTable(statement)) host.not_sent = true;
}

std::vector<std::string> CHostAccess::ReadNameList(HostStatementRecord& statement,
                                                   const std::string& text,
                                                   std::string_view caption) {
  CHostStatement& host = *statement.host_statement();
  std::vector<std::string> names;
  CatalogRequest request(*this, statement, host.transfer_handle);
  std::uint16_t status = request.Start(text, caption);
  if (StartFailed(status)) FailCatalogRequest(statement, request, status);
  if (status != 0) return names;
  CatalogRecord record;
  while ((status = request.Next(record, 1)) == 0) {
    const std::size_t n = record.Length(0);
    request.ToAnsi(record, 0, n);
    std::string name = TextOf(record, 0, n);
    // A table arrives as LIB/NAME, followed by blanks.
    const std::size_t slash = name.find('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t blank = name.find(' ');
    if (blank != std::string::npos) name.erase(blank);
    if (!name.empty()) names.push_back(UpperCased(std::move(name)));
  }
  if (status != kEndOfData) FailCatalogRequest(statement, request, status);
  request.End();
  return names;
}

bool CHostAccess::StartNextColumnTable(HostStatementRecord& statement) {
  CHostStatement& host = *statement.host_statement();
  CatalogResult& c = host.catalog;
  const HostConnectionRecord* connection = statement.connection();
  while (!c.tables_to_read.empty() && connection != nullptr) {
    auto [library, table] = std::move(c.tables_to_read.back());
    c.tables_to_read.pop_back();
    const auto text = ColumnsText(library, Plain(table), connection->database(), 0, nullptr);
    if (!text) continue;
    c.qualifier = c.owner = library;
    c.table = table;
    CatalogRequest request(*this, statement, host.transfer_handle);
    const std::uint16_t result = request.Start(*text, kColumnsCaption);
    if (StartFailed(result)) {
      c.tables_to_read.clear();
      FailCatalogRequest(statement, request, result);
    }
    if (result == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------- SQLStatistics

void CHostAccess::Statistics(HostStatementRecord& statement, CatalogArgument qualifier,
                             CatalogArgument owner, CatalogArgument table, SQLUSMALLINT,
                             SQLUSMALLINT) {
  CHostStatement* host = statement.host_statement();
  if (host == nullptr) return;
  ClosePendingRequest(statement);
  Remember(*host, Normalised(qualifier, owner, table, true));
  // Every session of this driver is read-only: the result has no rows, and
  // nothing is asked of the host.
  host->not_sent = ReadOnlySession(statement);
}

// ---------------------------------------------------------------- privileges

void CHostAccess::TablePrivileges(HostStatementRecord& statement, CatalogArgument qualifier,
                                  CatalogArgument owner, CatalogArgument table) {
  CHostStatement* host = statement.host_statement();
  HostConnectionRecord* connection = statement.connection();
  if (host == nullptr) return;
  // The owner-list form of this call reads the row store: rows an earlier
  // SQLTables left there are no answer to this call.
  host->catalog.rows.Clear();
  host->catalog.privileges.clear();
  if (connection == nullptr || connection->profile() == nullptr) return;
  const Arguments args = Normalised(qualifier, owner, table, true);
  ClosePendingRequest(statement);
  host->not_sent = false;
  if (CatalogCache(statement) == nullptr) return;
  CatalogScope scope = ResolveCatalogScope(args.qualifier, args.owner, args.table,
                                           connection->user(), connection->database());
  Remember(*host, args);
  // Owner "%" alone is the owner-list form, which asks the host nothing and
  // has no rows.
  if (args.qualifier.empty() && args.owner.IsAll() && args.table.empty()) return;
  // A table named without a library: the first of the data source's
  // libraries that holds it, as SQLColumnPrivileges' columns are read. Every
  // table ("%") without a library: the tables along the list, each name from
  // the first library that holds it.
  std::vector<std::string> libraries(1, scope.library);
  const bool every_table = scope.name.empty() || scope.name.IsAll();
  if (args.qualifier.empty() && args.owner.empty() && !NamesItsLibrary(args.table)) {
    if (every_table) {
      std::vector<std::string> list = DatabaseLibraries(connection->database());
      if (list.size() > 1) libraries = std::move(list);
    } else if (auto library = LibraryHolding(statement, scope.name.text)) {
      libraries[0] = *library;
    }
  }
  std::set<std::string> held;  // the names of the libraries read so far
  for (const std::string& library : libraries) {
    std::set<std::string> here;
    ReadPrivileges(statement, library, scope.name, held, here);
    held.merge(here);
  }
  // In the order of their qualifiers, as the rows of one library are.
  std::stable_sort(host->catalog.privileges.begin(), host->catalog.privileges.end(),
                   [](const CTablePrivilegeRow& a, const CTablePrivilegeRow& b) {
                     return a.qualifier < b.qualifier;
                   });
}

void CHostAccess::ReadPrivileges(HostStatementRecord& statement, const std::string& library,
                                 const CatalogName& name, const std::set<std::string>& hidden,
                                 std::set<std::string>& held) {
  CHostStatement* host = statement.host_statement();
  const HostConnectionRecord* connection = statement.connection();
  const auto text = PrivilegesText(library);
  if (!text) return;
  CatalogRequest request(*this, statement, host->transfer_handle);
  std::uint16_t status = request.Start(*text, kPrivilegesCaption);
  if (StartFailed(status)) FailCatalogRequest(statement, request, status);
  if (status != 0) return;
  CatalogRecord record;
  while ((status = request.Next(record, kPrivilegeRecordSize)) == 0) {
    request.ToAnsi(record, 0, record.Length(3));
    const TableFacts facts = FromExtractTableRecord(TextOf(record, 0, record.Length(3)));
    const std::string qualifier_name = facts.qualifier.substr(0, kMaxPrivilegeName);
    const std::string table_name = facts.name.substr(0, kMaxPrivilegeName);
    // A name is compared as it is: "_" and "%" in it are no wildcards here.
    if (!name.empty() && !name.IsAll() && table_name != name.text) continue;
    held.insert(table_name);
    if (hidden.count(table_name) != 0) continue;
    const std::string grantable = record.bytes[kPrivilegeGrantable] == 'Y' ? "YES" : "NO";
    for (const Privilege& p : kPrivileges) {
      if (record.bytes[p.offset] != 'Y') continue;
      host->catalog.privileges.push_back(
          {qualifier_name, table_name, connection->user(), p.name, grantable});
    }
  }
  if (status != kEndOfData) {
    host->catalog.privileges.clear();
    FailCatalogRequest(statement, request, status);
  }
  request.End();
}

void CHostAccess::ColumnPrivileges(HostStatementRecord& statement, CatalogArgument qualifier,
                                   CatalogArgument owner, CatalogArgument table,
                                   CatalogArgument) {
  TablePrivileges(statement, qualifier, owner, table);
  // The table name is a name here, not a pattern.
  ReadColumns(statement, qualifier, owner, table, false);
}

// ---------------------------------------------------------------- index catalog

bool CHostAccess::ReadTableColumnRows(HostStatementRecord& statement, const std::string& library,
                                      const std::string& name,
                                      std::vector<CSpecialColumnRow>& rows) {
  CHostStatement& host = *statement.host_statement();
  rows.clear();
  const auto text = SpecialColumnsText(library, name);
  if (!text) return false;
  CatalogRequest request(*this, statement, host.transfer_handle);
  std::uint16_t status = request.Start(*text, kSpecialColumnsCaption);
  if (StartFailed(status)) FailCatalogRequest(statement, request, status);
  if (status != 0) return false;
  CatalogRecord record;
  while ((status = request.Next(record, kExtractColumnRecordSize)) == 0) {
    using L = ExtractColumnRecordLayout;
    request.ToAnsi(record, L::kName, L::kNameWidth + L::kTypeWidth);
    request.ToAnsi(record, L::kText, L::kSize - L::kText);
    const ColumnFacts facts = DecodeColumnRecord(record.bytes, false);
    rows.push_back({facts.name.substr(0, kMaxSpecialColumnName),
                    facts.type_name.substr(0, kMaxSpecialTypeName), facts.data_type,
                    facts.precision.value_or(0), facts.length.value_or(0), facts.scale.value_or(0),
                    facts.nullable});
  }
  if (status != kEndOfData) {
    rows.clear();
    FailCatalogRequest(statement, request, status);
  }
  request.End();
  return true;
}

void CHostAccess::SpecialColumns(HostStatementRecord& statement, SQLUSMALLINT column_type,
                                 CatalogArgument qualifier, CatalogArgument owner,
                                 CatalogArgument table, SQLUSMALLINT, SQLUSMALLINT nullable) {
  CHostStatement* host = statement.host_statement();
  HostConnectionRecord* connection = statement.connection();
  if (host == nullptr || connection == nullptr || connection->profile() == nullptr) return;
  const Arguments args = Normalised(qualifier, owner, table, true);
  host->catalog.special_columns.clear();
  host->catalog.index_list.reset();
  ClosePendingRequest(statement);
  host->not_sent = false;
  Remember(*host, args);
  if (column_type != SQL_BEST_ROWID) return;
  CatalogScope scope = ResolveCatalogScope(args.qualifier, args.owner, args.table,
                                           connection->user(), connection->database());
  if (args.qualifier.empty() && args.owner.empty() && !NamesItsLibrary(args.table)) {
    if (auto library = LibraryHolding(statement, scope.name.text)) scope.library = *library;
  }
  std::shared_ptr<const CIndexList> list = QueryIndexes(statement, scope.library, scope.name.text);
  host->catalog.index_list = list;
  if (list == nullptr) return;
  std::vector<CSpecialColumnRow>& rows = host->catalog.special_columns;
  const CIndexEntry* best = nullptr;
  if (ReadTableColumnRows(statement, scope.library, scope.name.text, rows))
    best = BestUniqueIndex(*list, rows, nullable == SQL_NO_NULLS);
  if (best != nullptr) {
    std::erase_if(
        rows, [&](const CSpecialColumnRow& row) { return best->FindKeyColumn(row.column) < 0; });
  } else {
    rows.clear();
  }
}

void CHostAccess::PrimaryKeys(HostStatementRecord& statement, CatalogArgument qualifier,
                              CatalogArgument owner, CatalogArgument table) {
  CHostStatement* host = statement.host_statement();
  HostConnectionRecord* connection = statement.connection();
  if (host == nullptr || connection == nullptr) return;
  const Arguments args = Normalised(qualifier, owner, table, true);
  ClosePendingRequest(statement);
  host->not_sent = false;
  Remember(*host, args);
  CatalogResult& c = host->catalog;
  c.primary_key.clear();
  CatalogScope scope = ResolveCatalogScope(args.qualifier, args.owner, args.table,
                                           connection->user(), connection->database());
  // A table named without a library: the first of the data source's
  // libraries that holds it.
  if (args.qualifier.empty() && args.owner.empty() && !NamesItsLibrary(args.table)) {
    if (auto library = LibraryHolding(statement, scope.name.text)) scope.library = *library;
  }
  // The rows name the library the key was read from, as SQLTables does.
  c.qualifier = c.owner = scope.library;
  c.table = scope.name.text;
  const std::shared_ptr<const CIndexList> list =
      QueryIndexes(statement, scope.library, scope.name.text);
  if (list == nullptr || !list->loaded) return;
  // One key: the table's own (a keyed file's unique key is its primary
  // key), else the unique index a row identifier would take that has no
  // column that may be NULL, else none.
  const CIndexEntry* key = nullptr;
  bool unique_index = false;
  for (const CIndexEntry& entry : list->entries) {
    if (!entry.IsUnique() || entry.keys.empty()) continue;
    std::string file = entry.file;
    qx::shared::TrimBlanks(file);
    if (UpperCased(file) == scope.name.text) key = &entry;
    unique_index = true;
  }
  if (key == nullptr && unique_index) {
    std::vector<CSpecialColumnRow> rows;
    if (ReadTableColumnRows(statement, scope.library, scope.name.text, rows))
      key = BestUniqueIndex(*list, rows, true);
  }
  if (key != nullptr) c.primary_key = key->keys;
}

// ---------------------------------------------------------------- no host work

void CHostAccess::ForeignKeys(HostStatementRecord& statement) {
  ClosePendingRequest(statement);
  if (CHostStatement* host = statement.host_statement()) host->not_sent = false;
}

void CHostAccess::Procedures(HostStatementRecord& statement) {
  ClosePendingRequest(statement);
  if (CHostStatement* host = statement.host_statement()) host->not_sent = true;
}

void CHostAccess::ProcedureColumns(HostStatementRecord& statement) {
  ClosePendingRequest(statement);
  if (CHostStatement* host = statement.host_statement()) host->not_sent = true;
}

void CHostAccess::GetTypeInfo(HostStatementRecord& statement, SQLSMALLINT) {
  if (CHostStatement* host = statement.host_statement()) host->not_sent = false;
}

}  // namespace qx::driver

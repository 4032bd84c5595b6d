// The host's system cross-reference files, generated from its catalog per release.
#include "hostsim/cross_reference.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <tuple>

#include "hostsim/host_store.h"
#include "platform/text_case.h"

namespace qx::hostsim {
namespace {

// A product's position in this array is its release index. ReleaseIndexOfProduct and
// ProductOfReleaseIndex map between the two in both directions.
constexpr const char* kProducts[] = {"QSQ02010", "QSQ02020", "QSQ02030", "QSQ03005",
                                     "QSQ03010", "QSQ03020", "QSQ03060", "QSQ03070"};
// From this release on the host has QADBILFI, QADBKATR and the unique-key
// column of QADBXDIC; before it, each library's QIDCTP files.
constexpr int kNewCatalogRelease = 4;

// One column of a generated file. It appears only in files built for a release at or above
// min_release.
struct ColumnDef {
  const char* name;
  HostType type;
  int size;  // length of CHAR and VARCHAR, precision of NUMERIC
  bool nullable;
  int min_release;
};

// A generated file exists only for releases from min_release to max_release, both included. With
// per_library set, one copy is made in each library; otherwise one copy is made in QSYS.
struct FileDef {
  const char* name;
  bool per_library;  // in each library rather than in QSYS
  int min_release, max_release;
  std::vector<ColumnDef> columns;
};

using T = HostType;
// The definitions are built once, on the first call, and shared by every later generation.
const std::vector<FileDef>& Files() {
  static const std::vector<FileDef> kFiles = {
      {"QADBXDIC",
       false,
       0,
       7,
       {{"DBXLIB", T::kChar, 10, false, 0},
        {"DBXFIL", T::kChar, 10, false, 0},
        {"DBXLFI", T::kVarchar, 128, false, 0},
        {"DBXATR", T::kChar, 2, false, 0},
        {"DBXTXT", T::kChar, 50, false, 0},
        {"DBXUNQ", T::kChar, 1, true, kNewCatalogRelease},
        {"DBXIDV", T::kNumeric, 11, false, 0},
        {"DBXNKF", T::kSmallint, 0, false, 0}}},
      {"QADBILFI",
       false,
       kNewCatalogRelease,
       7,
       {{"DBILIB", T::kChar, 10, false, 0},
        {"DBIFIL", T::kChar, 10, false, 0},
        {"DBILFI", T::kVarchar, 128, false, 0},
        {"DBIFLD", T::kChar, 10, false, 0},
        {"DBILFL", T::kVarchar, 128, false, 0},
        {"DBITYP", T::kChar, 8, false, 0},
        {"DBIILN", T::kInteger, 0, false, 0},
        {"DBINLN", T::kSmallint, 0, false, 0},
        {"DBINSC", T::kSmallint, 0, false, 0},
        {"DBIRDX", T::kSmallint, 0, false, 0},
        {"DBINUL", T::kChar, 1, false, 0},
        {"DBITXT", T::kVarchar, 50, false, 0},
        {"DBIPOS", T::kSmallint, 0, false, 0}}},
      {"QADBLDEP",
       false,
       0,
       7,
       {{"DBFLIB", T::kChar, 10, false, 0},
        {"DBFFIL", T::kChar, 10, false, 0},
        {"DBFLDP", T::kChar, 10, false, 0},
        {"DBFFDP", T::kChar, 10, false, 0},
        {"DBFRDP", T::kChar, 10, false, 0}}},
      {"QADBKATR",
       false,
       kNewCatalogRelease,
       7,
       {{"DBKLIB", T::kChar, 10, false, 0},
        {"DBKFIL", T::kChar, 10, false, 0},
        {"DBKFMT", T::kChar, 10, false, 0},
        {"DBKFLD", T::kChar, 10, false, 0},
        {"DBKPOS", T::kSmallint, 0, false, 0},
        {"DBKORD", T::kChar, 1, false, 0}}},
      {"QIDCTP30",
       true,
       0,
       kNewCatalogRelease - 1,
       {{"Q30IFI", T::kNumeric, 11, false, 0}, {"Q30DKA", T::kChar, 1, false, 0}}},
      {"QIDCTP51",
       true,
       0,
       kNewCatalogRelease - 1,
       {{"Q51IFI", T::kNumeric, 11, false, 0},
        {"Q51IDI", T::kNumeric, 11, false, 0},
        {"Q51RSQ", T::kInteger, 0, false, 0},
        {"Q51KVO", T::kChar, 1, false, 0}}},
      {"QIDCTP10",
       true,
       0,
       kNewCatalogRelease - 1,
       {{"Q10IDI", T::kNumeric, 11, false, 0},
        {"Q10IFI", T::kNumeric, 11, false, 0},
        {"Q10DEN", T::kChar, 10, false, 0}}},
  };
  return kFiles;
}

// Columns newer than the release are dropped. QADBXDIC has 7 columns at release 3 (no DBXUNQ) and
// 8 from release 4. The size goes to precision for NUMERIC and DECIMAL and to length otherwise, so
// SMALLINT and INTEGER get length 0.
std::vector<HostColumn> ColumnsOf(const FileDef& file, int release) {
  std::vector<HostColumn> out;
  for (const ColumnDef& d : file.columns) {
    if (release < d.min_release) continue;
    HostColumn c;
    c.name = d.name;
    c.type = d.type;
    if (d.type == T::kNumeric || d.type == T::kDecimal)
      c.precision = d.size;
    else
      c.length = d.size;
    c.nullable = d.nullable;
    CompleteColumn(c);
    out.push_back(c);
  }
  return out;
}

// One value of a generated row: NULL, a number or a text.
struct Value {
  // Kind is compared first, then number, then text. Sorting rows of Values therefore puts NULL
  // before numbers and numbers before texts at each position.
  enum class Kind { kNull, kNumber, kText } kind = Kind::kNull;
  int64_t number = 0;
  std::string text;
  Value() = default;
  // The constructors are not explicit, so a braced list of mixed numbers and strings, such as
  // {next++, f.id, c.name}, builds a Row directly.
  Value(int64_t n) : kind(Kind::kNumber), number(n) {}
  Value(std::string t) : kind(Kind::kText), text(std::move(t)) {}
  Value(const char* t) : kind(Kind::kText), text(t) {}
  bool operator<(const Value& o) const {
    return std::tie(kind, number, text) < std::tie(o.kind, o.number, o.text);
  }
};
using Row = std::vector<Value>;

// A prepared statement on the host's handle, finalised on scope exit.
class Statement {
 public:
  // A failed prepare leaves stmt_ null. ok() reports that, and Row and Run then return false
  // without stepping.
  Statement(sqlite3* db, const std::string& sql) {
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  bool ok() const { return stmt_ != nullptr; }
  // SQLITE_TRANSIENT makes SQLite copy the text, so `v` may be a temporary that dies after the
  // call.
  void BindText(int i, const std::string& v) {
    sqlite3_bind_text(stmt_, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  }
  void Bind(int i, const Value& v) {
    if (v.kind == Value::Kind::kNumber)
      sqlite3_bind_int64(stmt_, i, v.number);
    else if (v.kind == Value::Kind::kText)
      BindText(i, v.text);
    else
      sqlite3_bind_null(stmt_, i);
  }
  // Steps one row per call and is used as a loop condition. The end of the rows and an error both
  // stop the loop alike.
  bool Row() { return stmt_ != nullptr && sqlite3_step(stmt_) == SQLITE_ROW; }
  // Steps a statement that returns no rows, then resets it and clears its bindings. The same
  // prepared insert can then be bound and run again for the next row, and an unbound parameter
  // reads NULL instead of the previous value.
  bool Run() {
    bool done = stmt_ != nullptr && sqlite3_step(stmt_) == SQLITE_DONE;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return done;
  }
  // A NULL column reads as the empty string.
  std::string Text(int i) const {
    const unsigned char* t = sqlite3_column_text(stmt_, i);
    return t != nullptr ? reinterpret_cast<const char*>(t) : "";
  }
  int Int(int i) const { return sqlite3_column_int(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Prefers the message that sqlite3_exec allocated and falls back to the handle's last error. The
// message is freed in both cases.
bool Exec(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// Doubles every embedded quote and wraps the name in quotes: a"b becomes "a""b".
std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// One file, view or index of the catalog, as the cross-reference files
// describe it.
struct CatalogFile {
  std::string lib, name;
  char kind = 'T';  // T table, V view, I index
  std::string text;
  std::vector<HostColumn> columns;
  std::vector<std::string> column_texts;
  // The 1-based position after LoadCatalog sorts by library and name. It serves as the file
  // identifier in QADBXDIC and in the QIDCTP files.
  int64_t id = 0;
  // Indexes: the file they are built over, uniqueness, key fields.
  std::string table_lib, table;
  bool unique = false;
  std::vector<IndexKey> keys;
  // Views: the files they read.
  std::vector<FileName> based_on;
  // The record format: a table's and a view's own name; an index shares
  // the format of its file.
  std::string Format() const { return kind == 'I' ? table : name; }
  // An index, or a table keyed by its primary key.
  bool Keyed() const { return kind == 'I' || (kind == 'T' && !keys.empty()); }
};

// How a field is described in QADBILFI: type name, internal length,
// digits, scale and radix.
struct FieldForm {
  const char* type;
  int length, digits, scale, radix;
};
// Worked values: DECIMAL(7,2) gives length 7/2+1 = 4, with 7 digits and scale 2. VARCHAR(50) gives
// length 52. NUMERIC(11) gives length 11.
FieldForm FieldFormOf(const HostColumn& c) {
  switch (c.type) {
    case T::kSmallint:
      return {"SMALLINT", 2, 5, 0, 10};
    case T::kInteger:
      return {"INTEGER", 4, 10, 0, 10};
    case T::kFloat:
      return {"FLOAT", 8, 15, 0, 10};
    case T::kReal:
      return {"FLOAT", 4, 7, 0, 10};
    case T::kDecimal:
      return {"DECIMAL", c.precision / 2 + 1, c.precision, c.scale, 10};
    case T::kNumeric:
      return {"NUMERIC", c.precision, c.precision, c.scale, 10};
    case T::kChar:
      return {"CHAR", c.length, 0, 0, 0};
    case T::kVarchar:
      return {"VARCHAR", c.length + 2, 0, 0, 0};
    case T::kDate:
      return {"DATE", 10, 0, 0, 0};
    case T::kTime:
      return {"TIME", 8, 0, 0, 0};
    case T::kTimestamp:
      return {"TIMESTMP", 26, 0, 6, 0};
  }
  // Reached only for a type value outside the cases above; it is then described as CHAR.
  return {"CHAR", c.length, 0, 0, 0};
}

// Loads files and indexes first, then sorts them and numbers them. Columns, keys, dependencies and
// texts are attached afterwards by (library, name) through `at`. Index columns are copied before
// the text pass, because that pass walks each file's columns.
bool LoadCatalog(sqlite3* db, std::vector<CatalogFile>& files,
                 std::vector<std::string>& libraries) {
  Statement libs(db, "SELECT name FROM hs_library ORDER BY name");
  while (libs.Row()) libraries.push_back(libs.Text(0));
  Statement objects(db, "SELECT lib, name, kind FROM hs_object");
  while (objects.Row()) {
    CatalogFile f;
    f.lib = objects.Text(0);
    f.name = objects.Text(1);
    // Any kind other than "V" is read as a table.
    f.kind = objects.Text(2) == "V" ? 'V' : 'T';
    files.push_back(std::move(f));
  }
  Statement indexes(db, "SELECT lib, name, tbl_lib, tbl, is_unique FROM hs_index");
  while (indexes.Row()) {
    CatalogFile f;
    f.lib = indexes.Text(0);
    f.name = indexes.Text(1);
    f.kind = 'I';
    f.table_lib = indexes.Text(2);
    f.table = indexes.Text(3);
    f.unique = indexes.Int(4) != 0;
    files.push_back(std::move(f));
  }
  // Checked after the loops: a statement that failed to prepare yielded no rows, and only this
  // check reveals it.
  if (!objects.ok() || !indexes.ok() || !libs.ok()) return false;
  // Sorting by library, then name, fixes the identifiers and the order of every generated row. For
  // example, (A,Z) sorts before (B,A).
  std::sort(files.begin(), files.end(), [](const CatalogFile& a, const CatalogFile& b) {
    return std::tie(a.lib, a.name) < std::tie(b.lib, b.name);
  });
  std::map<FileName, size_t> at;
  for (size_t i = 0; i < files.size(); ++i) {
    files[i].id = static_cast<int64_t>(i + 1);
    at[{files[i].lib, files[i].name}] = i;
  }

  // Columns of files registered in hs_system_file are excluded, so generated files never describe
  // one another.
  Statement columns(
      db,
      "SELECT lib, tbl, name, type, length, precision, scale, nullable FROM hs_column "
      "WHERE NOT EXISTS (SELECT 1 FROM hs_system_file s "
      "WHERE s.lib = hs_column.lib AND s.name = hs_column.tbl) "
      "ORDER BY lib, tbl, ordinal");
  while (columns.Row()) {
    auto found = at.find({columns.Text(0), columns.Text(1)});
    if (found == at.end()) continue;
    HostColumn c;
    c.name = columns.Text(2);
    // A type name that is not recognised is read as VARCHAR.
    c.type = HostTypeFromName(columns.Text(3)).value_or(T::kVarchar);
    c.length = columns.Int(4);
    c.precision = columns.Int(5);
    c.scale = columns.Int(6);
    c.nullable = columns.Int(7) != 0;
    files[found->second].columns.push_back(c);
  }
  Statement keys(
      db, "SELECT lib, name, col, descending FROM hs_index_key ORDER BY lib, name, position");
  while (keys.Row()) {
    auto found = at.find({keys.Text(0), keys.Text(1)});
    // Rows come ordered by position, so each file's keys are in key order, and k+1 later gives the
    // key's position.
    if (found != at.end()) files[found->second].keys.push_back({keys.Text(2), keys.Int(3) != 0});
  }
  // A table with key fields is a keyed file whose keys are its primary key:
  // unique.
  for (CatalogFile& f : files)
    if (f.kind == 'T' && !f.keys.empty()) f.unique = true;
  // Ordering by all four columns makes based_on, and the QADBLDEP rows built from it, come out the
  // same on every build.
  Statement deps(db, "SELECT lib, name, on_lib, on_name FROM hs_dependency ORDER BY 1, 2, 3, 4");
  while (deps.Row()) {
    auto found = at.find({deps.Text(0), deps.Text(1)});
    if (found != at.end()) files[found->second].based_on.emplace_back(deps.Text(2), deps.Text(3));
  }
  // An index has the fields of the file it is built over.
  for (CatalogFile& f : files) {
    if (f.kind != 'I') continue;
    auto table = at.find({f.table_lib, f.table});
    // An index whose file is not in the catalog keeps no columns.
    if (table != at.end()) f.columns = files[table->second].columns;
  }
  // A row with an empty column name carries the file's own text; the other rows carry column
  // texts. When a key repeats, the last row read wins.
  Statement texts(db, "SELECT lib, name, col, text FROM hs_text");
  std::map<std::tuple<std::string, std::string, std::string>, std::string> textOf;
  while (texts.Row()) textOf[{texts.Text(0), texts.Text(1), texts.Text(2)}] = texts.Text(3);
  for (CatalogFile& f : files) {
    auto text = textOf.find({f.lib, f.name, ""});
    if (text != textOf.end()) f.text = text->second;
    // An index's fields carry the texts of its file's columns.
    const std::string& owner = f.kind == 'I' ? f.table : f.name;
    const std::string& ownerLib = f.kind == 'I' ? f.table_lib : f.lib;
    for (const HostColumn& c : f.columns) {
      auto columnText = textOf.find({ownerLib, owner, c.name});
      f.column_texts.push_back(columnText != textOf.end() ? columnText->second : "");
    }
  }
  return columns.ok() && keys.ok() && deps.ok() && texts.ok();
}

const char* Attribute(const CatalogFile& f) {
  return f.kind == 'I' ? "IX" : f.kind == 'V' ? "VW" : "TB";
}

// The rows of one generated file; the last two values of each row are the
// library and name of the file the row describes.
std::vector<Row> RowsOf(const std::string& fileName, const std::string& lib,
                        const std::vector<CatalogFile>& files, int release) {
  std::vector<Row> rows;
  // Appends the described file's library and name, which fill HS_LIB and HS_FILE. SystemFileSource
  // filters on these two values and keeps them out of the selected columns.
  auto hidden = [](Row row, const CatalogFile& f) {
    row.emplace_back(f.lib);
    row.emplace_back(f.name);
    return row;
  };
  // The file name fills both DBXFIL and DBXLFI. DBXUNQ gets a value only from kNewCatalogRelease
  // on, matching ColumnsOf: "U" or "D" for a keyed file, NULL otherwise. The row ends with the
  // identifier and the key count.
  if (fileName == "QADBXDIC") {
    for (const CatalogFile& f : files) {
      Row row = {f.lib, f.name, f.name, std::string(Attribute(f)), f.text};
      if (release >= kNewCatalogRelease)
        row.push_back(f.Keyed() ? Value(f.unique ? "U" : "D") : Value());
      row.emplace_back(f.id);
      row.emplace_back(static_cast<int64_t>(f.keys.size()));
      rows.push_back(hidden(std::move(row), f));
    }
  } else if (fileName == "QADBILFI") {
    // One row per field, numbered from 1. For example, an INTEGER field that allows NULL gives
    // "INTEGER", 4, 10, 0, 10, "Y".
    for (const CatalogFile& f : files) {
      for (size_t i = 0; i < f.columns.size(); ++i) {
        const HostColumn& c = f.columns[i];
        FieldForm form = FieldFormOf(c);
        rows.push_back(hidden(
            {f.lib, f.name, f.name, c.name, c.name, std::string(form.type), int64_t{form.length},
             int64_t{form.digits}, int64_t{form.scale}, int64_t{form.radix},
             std::string(c.nullable ? "Y" : "N"), f.column_texts[i], static_cast<int64_t>(i + 1)},
            f));
      }
    }
  } else if (fileName == "QADBLDEP") {
    // An index gives one row from the file it is built over, with that file's name as the format.
    // A view gives one row per file it reads. The rows are sorted with Value's ordering.
    std::vector<Row> deps;
    for (const CatalogFile& f : files) {
      if (f.kind == 'I')
        deps.push_back(hidden({f.table_lib, f.table, f.lib, f.name, f.Format()}, f));
      for (const auto& [onLib, onName] : f.based_on)
        deps.push_back(hidden({onLib, onName, f.lib, f.name, f.Format()}, f));
    }
    std::sort(deps.begin(), deps.end());
    rows = std::move(deps);
  } else if (fileName == "QADBKATR") {
    // One row per key field: its 1-based position and "D" for descending or "A" for ascending.
    for (const CatalogFile& f : files) {
      for (size_t k = 0; k < f.keys.size(); ++k)
        rows.push_back(
            hidden({f.lib, f.name, f.Format(), f.keys[k].column, static_cast<int64_t>(k + 1),
                    std::string(f.keys[k].descending ? "D" : "A")},
                   f));
    }
  } else {
    // A library's SQL catalog files: field identifiers are numbered over
    // the library's files in order.
    std::map<FileName, int64_t> fieldId;
    // Field identifiers run across the library's files in name order. Files A with 2 columns and B
    // with 3 get 1–2 and 3–5. Keying by (file, column) alone works because only one library is
    // numbered.
    int64_t next = 1;
    std::vector<Row> fields;
    for (const CatalogFile& f : files) {
      if (f.lib != lib) continue;
      for (const HostColumn& c : f.columns) {
        fieldId[{f.name, c.name}] = next;
        fields.push_back(hidden({next++, f.id, c.name}, f));
      }
    }
    // QIDCTP10 lists the fields themselves. The other two files only use the numbers to refer to
    // fields.
    if (fileName == "QIDCTP10") return fields;
    for (const CatalogFile& f : files) {
      if (f.lib != lib || !f.Keyed()) continue;
      if (fileName == "QIDCTP30") {
        // QIDCTP30 has one row per keyed file of the library.
        rows.push_back(hidden({f.id, std::string(f.unique ? "U" : "D")}, f));
        continue;
      }
      for (size_t k = 0; k < f.keys.size(); ++k) {
        auto id = fieldId.find({f.name, f.keys[k].column});
        // A key column with no numbered field is skipped, for example an index over a file that
        // has no columns loaded.
        if (id == fieldId.end()) continue;
        rows.push_back(hidden({f.id, id->second, static_cast<int64_t>(k + 1),
                               std::string(f.keys[k].descending ? "D" : "A")},
                              f));
      }
    }
  }
  return rows;
}

// Lookup indexes of the generated files (a library of a thousand files is
// read by library and file name).
const char* IndexColumnsOf(const std::string& fileName) {
  // Files not named here, the per-library QIDCTP files, get no lookup index.
  if (fileName == "QADBXDIC") return "DBXLIB, DBXFIL";
  if (fileName == "QADBILFI") return "DBILIB, DBILFI";
  if (fileName == "QADBLDEP") return "DBFLIB";
  if (fileName == "QADBKATR") return "DBKLIB";
  return nullptr;
}

// Creates the file's table with two trailing columns, HS_LIB and HS_FILE, and adds the lookup
// index if it has one. It registers the file in hs_system_file, describes its columns in
// hs_column, then inserts its rows. The insert has columns.size()+2 placeholders, matching the two
// values that RowsOf appends to each row.
bool CreateFile(sqlite3* db, const std::string& lib, const FileDef& def, int release,
                const std::vector<CatalogFile>& files, std::string& error) {
  std::vector<HostColumn> columns = ColumnsOf(def, release);
  std::string table = HostStore::SqliteName(lib, def.name);
  std::string ddl = "CREATE TABLE " + table + " (";
  std::string insert = "INSERT INTO " + table + " VALUES (";
  for (const HostColumn& c : columns) {
    ddl += Quoted(c.name) + " " + SqliteTypeFor(c.type) + ", ";
    insert += "?, ";
  }
  ddl += "HS_LIB TEXT, HS_FILE TEXT)";
  insert += "?, ?)";
  if (!Exec(db, ddl, error)) return false;
  if (const char* key = IndexColumnsOf(def.name)) {
    std::string index = HostStore::SqliteName(lib, std::string(def.name) + "#KEY");
    if (!Exec(db, "CREATE INDEX " + index + " ON " + table + " (" + key + ")", error)) return false;
  }
  // This registration is what the next Generate drops. It is also what keeps these columns out of
  // LoadCatalog.
  Statement registry(db, "INSERT INTO hs_system_file(lib, name) VALUES(?1, ?2)");
  registry.BindText(1, lib);
  registry.BindText(2, def.name);
  if (!registry.Run()) {
    error = sqlite3_errmsg(db);
    return false;
  }
  Statement describe(db,
                     "INSERT INTO hs_column(lib, tbl, ordinal, name, type, length, precision, "
                     "scale, nullable) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  for (size_t i = 0; i < columns.size(); ++i) {
    const HostColumn& c = columns[i];
    Row row = {lib,
               std::string(def.name),
               static_cast<int64_t>(i + 1),
               c.name,
               std::string(HostTypeName(c.type)),
               int64_t{c.length},
               int64_t{c.precision},
               int64_t{c.scale},
               int64_t{c.nullable ? 1 : 0}};
    for (size_t k = 0; k < row.size(); ++k) describe.Bind(static_cast<int>(k + 1), row[k]);
    if (!describe.Run()) {
      error = sqlite3_errmsg(db);
      return false;
    }
  }
  Statement add(db, insert);
  if (!add.ok()) {
    error = sqlite3_errmsg(db);
    return false;
  }
  // RowsOf filters by `lib` only for the QIDCTP files. The QSYS files receive rows for every
  // library of the catalog.
  for (const Row& row : RowsOf(def.name, lib, files, release)) {
    for (size_t k = 0; k < row.size(); ++k) add.Bind(static_cast<int>(k + 1), row[k]);
    if (!add.Run()) {
      error = sqlite3_errmsg(db);
      return false;
    }
  }
  return true;
}

// Drops the previous build first: its tables, its hs_column rows and its registry entries. The
// catalog is loaded after that, so it sees only the user's files. Then each file is made for the
// releases in its range. At release 3 that means QADBXDIC, QADBLDEP and three QIDCTP files per
// library; from release 4, the four QSYS files.
bool Generate(sqlite3* db, int release, std::string& error) {
  // The files of the last build go first.
  std::vector<FileName> old;
  {
    // The braces finalise this reading statement before the drops and the registry delete run.
    Statement previous(db, "SELECT lib, name FROM hs_system_file");
    while (previous.Row()) old.emplace_back(previous.Text(0), previous.Text(1));
  }
  for (const auto& [lib, name] : old) {
    // IF EXISTS lets a registered table that is already gone pass without an error.
    if (!Exec(db, "DROP TABLE IF EXISTS " + HostStore::SqliteName(lib, name), error)) return false;
    Statement forget(db, "DELETE FROM hs_column WHERE lib = ?1 AND tbl = ?2");
    forget.BindText(1, lib);
    forget.BindText(2, name);
    if (!forget.Run()) {
      error = sqlite3_errmsg(db);
      return false;
    }
  }
  if (!Exec(db, "DELETE FROM hs_system_file", error)) return false;

  std::vector<CatalogFile> files;
  std::vector<std::string> libraries;
  if (!LoadCatalog(db, files, libraries)) {
    error = sqlite3_errmsg(db);
    return false;
  }
  // A user's file with the same library and name blocks only that one copy, for example
  // QSYS/QADBXDIC. Other libraries still get theirs.
  auto taken = [&files](const std::string& lib, const std::string& name) {
    return std::any_of(files.begin(), files.end(),
                       [&](const CatalogFile& f) { return f.lib == lib && f.name == name; });
  };
  for (const FileDef& def : Files()) {
    if (release < def.min_release || release > def.max_release) continue;
    // Per-library files go to every library in hs_library, in name order.
    std::vector<std::string> owners =
        def.per_library ? libraries : std::vector<std::string>{"QSYS"};
    for (const std::string& lib : owners) {
      // A file of the user's own of that name keeps its place.
      if (taken(lib, def.name)) continue;
      if (!CreateFile(db, lib, def, release, files, error)) return false;
    }
  }
  return true;
}

}  // namespace

// The product comparison ignores ASCII case, so "qsq03005" gives 3. An unknown identifier gives no
// value.
std::optional<int> ReleaseIndexOfProduct(std::string_view productId) {
  for (int i = 0; i < 8; ++i) {
    std::string_view p = kProducts[i];
    if (qx::platform::EqualNoAsciiCase(p, productId)) return i;
  }
  return std::nullopt;
}

// Out-of-range indexes are clamped, so -1 gives the first product.
const char* ProductOfReleaseIndex(int releaseIndex) {
  return kProducts[std::clamp(releaseIndex, 0, kNewestRelease)];
}

// Wraps the whole build in one transaction, so either every file is rebuilt or none is. A failure
// in ROLLBACK is ignored, and `error` keeps the first error.
bool GenerateCrossReference(sqlite3* db, int releaseIndex, std::string& error) {
  releaseIndex = std::clamp(releaseIndex, 0, kNewestRelease);
  if (!Exec(db, "BEGIN", error)) return false;
  if (!Generate(db, releaseIndex, error)) {
    std::string ignored;
    Exec(db, "ROLLBACK", ignored);
    return false;
  }
  return Exec(db, "COMMIT", error);
}

// Lists only the described columns, which hides HS_LIB and HS_FILE. A row passes only where the
// function named by kSeesFunction accepts the library and file that the row describes. For
// example, columns DBXLIB and DBXFIL give (SELECT "DBXLIB", "DBXFIL" FROM table WHERE
// function(HS_LIB, HS_FILE)).
std::string SystemFileSource(const std::string& lib, const std::string& name,
                             const std::vector<HostColumn>& columns) {
  std::string list;
  for (const HostColumn& c : columns) list += (list.empty() ? "" : ", ") + Quoted(c.name);
  return "(SELECT " + list + " FROM " + HostStore::SqliteName(lib, name) + " WHERE " +
         kSeesFunction + "(HS_LIB, HS_FILE))";
}

}  // namespace qx::hostsim

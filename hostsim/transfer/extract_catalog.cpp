// The extract requests of the transfer function over the host's catalog.
#include "hostsim/transfer/extract_catalog.h"

#include <algorithm>

#include "hostsim/host_forms.h"
#include "hostsim/sql_lexer.h"
#include "platform/text_case.h"

namespace qx::hostsim::transfer {
namespace {

// The widest LIB/FILE that ParseExtract accepts: two names of at most kNameWidth (10) characters
// and the slash, 10 + 1 + 10 = 21.
constexpr size_t kQualifiedWidth = 21;
constexpr size_t kTextWidth = 50;
constexpr size_t kNameWidth = 10;

using qx::platform::AsciiUpper;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && qx::platform::IsAsciiSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && qx::platform::IsAsciiSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Trims rest before comparing, so leading blanks are skipped and rest stays trimmed even when the
// word does not match. The match is a plain prefix with no word boundary, so callers check what
// follows.
bool TakeWord(std::string_view& rest, std::string_view word) {
  rest = Trim(rest);
  if (rest.substr(0, word.size()) != word) return false;
  rest.remove_prefix(word.size());
  return true;
}

// Fields are counted in characters: each is one byte in the host's code page.
std::string Pad(const std::string& s, size_t width) { return PadCharacters(s, width); }

// Host form of an extract column: type name, length, digits, decimals.
struct ColumnForm {
  const char* type;
  int length, digits, decimals;
};
// Maps a host column to the type name, byte length, digits and decimals of an extract record. A
// packed decimal stores two digits per byte plus a sign nibble: precision 7 gives 7 / 2 + 1 = 4
// bytes, and precision 6 also gives 4.
ColumnForm FormOf(const HostColumn& c) {
  switch (c.type) {
    case HostType::kSmallint:
      return {"BIN", 2, 5, 0};
    case HostType::kInteger:
      return {"BIN", 4, 10, 0};
    case HostType::kFloat:
      return {"FLOAT", 8, 15, 0};
    case HostType::kReal:
      return {"FLOAT", 4, 7, 0};
    case HostType::kDecimal:
      return {"PACK", c.precision / 2 + 1, c.precision, c.scale};
    case HostType::kNumeric:
      return {"ZONED", c.precision, c.precision, c.scale};
    case HostType::kChar:
      return {"CHAR", c.length, 0, 0};
    case HostType::kVarchar:
      return {"VCHAR", c.length, 0, 0};
    case HostType::kDate:
      return {"DATE", 10, 0, 0};
    case HostType::kTime:
      return {"TIME", 8, 0, 0};
    case HostType::kTimestamp:
      return {"TSTMP", 26, 0, 0};
  }
  // Reached only for a type value outside the cases above; it is described like a CHAR column.
  return {"CHAR", c.length, 0, 0};
}

// Appends v as two big-endian bytes, truncated to 16 bits: 300 becomes 0x01 0x2C.
void PutU16(std::vector<uint8_t>& out, int v) {
  out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

bool Has(const std::vector<std::string>& list, const char* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// Every false return reports a bad name, because refusal is set first. The text is upper-cased as
// a whole, so keywords and names match in any case.
bool ParseExtract(std::string_view text, ExtractRequest& out, Refusal& refusal) {
  refusal = Refusal::kBadName;
  std::string upper = AsciiUpper(Trim(text));
  std::string_view rest = upper;
  if (!TakeWord(rest, "EXTRACT")) return false;
  // A blank must follow EXTRACT, so "EXTRACTTABLES" is refused.
  if (rest.empty() || !qx::platform::IsAsciiSpace(rest.front())) return false;
  if (TakeWord(rest, "COLUMNS")) {
    out.kind = ExtractRequest::Kind::kColumns;
  } else if (TakeWord(rest, "TABLES")) {
    // "(AUT)" may follow TABLES with or without blanks; probe is copied back into rest only when
    // it matches.
    std::string_view probe = rest;
    out.kind = TakeWord(probe, "(AUT)") ? ExtractRequest::Kind::kAuthorities
                                        : ExtractRequest::Kind::kTables;
    if (out.kind == ExtractRequest::Kind::kAuthorities) rest = probe;
  } else {
    return false;
  }
  // The keyword must end at a blank or at the end of the text, so "TABLESX" is refused here.
  if (!rest.empty() && !qx::platform::IsAsciiSpace(rest.front())) return false;
  std::string_view token = Trim(rest);
  // One token: no blanks inside.
  if (std::any_of(token.begin(), token.end(), [](char c) { return qx::platform::IsAsciiSpace(c); }))
    return false;
  // A request with no name: COLUMNS needs one, and a bare TABLES becomes the list of libraries.
  if (token.empty()) {
    if (out.kind == ExtractRequest::Kind::kColumns) return false;
    if (out.kind == ExtractRequest::Kind::kTables) out.kind = ExtractRequest::Kind::kLibraries;
    return true;
  }
  std::string_view name = token;
  // "MYLIB/CUST*" gives lib MYLIB and name "CUST*"; without a slash, out.lib is not set here.
  size_t slash = token.find('/');
  if (slash != std::string_view::npos) {
    out.lib = std::string(token.substr(0, slash));
    name = token.substr(slash + 1);
    if (!IsHostName(out.lib, kNameWidth)) return false;
  }
  out.any_name = name.empty() || name == "%" || name == "*";
  if (!out.any_name) {
    out.name_prefix = name.back() == '*' || name.back() == '%';
    if (out.name_prefix) name.remove_suffix(1);
    if (!IsHostName(name, kNameWidth)) return false;
    out.name = std::string(name);
  }
  // The columns of one file: an exact name.
  if (out.kind == ExtractRequest::Kind::kColumns && (out.any_name || out.name_prefix)) return false;
  return true;
}

ExtractCatalog::~ExtractCatalog() {
  if (db_ != nullptr) sqlite3_close(db_);
}

// Opens the store's database once, read-only, and later calls reuse the handle. If the open fails,
// the handle is still closed and reset so that a later call can try again.
bool ExtractCatalog::Open() {
  if (db_ != nullptr) return true;
  if (sqlite3_open_v2(store_.database_path().c_str(), &db_,
                      SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close(db_);
    db_ = nullptr;
    return false;
  }
  // Waits up to 10 seconds on a locked database before a step fails with busy.
  sqlite3_busy_timeout(db_, 10000);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  return true;
}

namespace {
// A prepared catalog query with bound text values only.
class Query {
 public:
  // If prepare fails, stmt_ stays null: Bind does nothing and Row returns false, so the query
  // yields no rows. Finalizing a null statement is a no-op in SQLite.
  Query(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
  ~Query() { sqlite3_finalize(stmt_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  Query& Bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as AsciiUpper(user) can be
    // bound.
    if (stmt_ != nullptr) sqlite3_bind_text(stmt_, i, v.c_str(), -1, SQLITE_TRANSIENT);
    return *this;
  }
  bool Row() { return stmt_ != nullptr && sqlite3_step(stmt_) == SQLITE_ROW; }
  std::string Text(int i) {
    const unsigned char* t = sqlite3_column_text(stmt_, i);
    // A NULL column reads as an empty string.
    return t != nullptr ? reinterpret_cast<const char*>(t) : "";
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};
}  // namespace

// Uses db_ without opening it, so Open must have succeeded first, as Run ensures.
std::vector<std::string> ExtractCatalog::Libraries() {
  std::vector<std::string> out;
  Query q(db_, "SELECT name FROM hs_library ORDER BY name");
  while (q.Row()) out.push_back(q.Text(0));
  return out;
}

std::vector<ExtractCatalog::Object> ExtractCatalog::Objects(const ExtractRequest& request) {
  std::vector<Object> out;
  // An empty lib ('') matches every library. The name is filtered below in C++, as an exact name
  // or as a prefix.
  Query q(db_,
          "SELECT lib, name, kind FROM hs_object WHERE (?1 = '' OR lib = ?1) "
          "ORDER BY lib, name");
  q.Bind(1, request.lib);
  while (q.Row()) {
    Object o{q.Text(0), q.Text(1), q.Text(2)};
    bool match = request.any_name ||
                 (request.name_prefix ? o.name.compare(0, request.name.size(), request.name) == 0
                                      : o.name == request.name);
    if (match) out.push_back(o);
  }
  return out;
}

std::vector<std::string> ExtractCatalog::Privileges(const std::string& user, const std::string& lib,
                                                    const std::string& name) {
  std::vector<std::string> out;
  if (!Open()) return out;
  // Counts grants to the caller and to PUBLIC. The user is upper-cased to match, and DISTINCT
  // gives each privilege once.
  Query q(db_,
          "SELECT DISTINCT privilege FROM hs_authority WHERE lib = ?1 AND tbl = ?2 "
          "AND grantee IN (?3, 'PUBLIC')");
  q.Bind(1, lib).Bind(2, name).Bind(3, AsciiUpper(user));
  while (q.Row()) out.push_back(q.Text(0));
  return out;
}

bool ExtractCatalog::Run(const ExtractRequest& request, const std::string& user,
                         const EbcdicCodec& codec, std::vector<wire::Record>& out,
                         Refusal& refusal) {
  // Failures report a missing object unless a path below sets a different refusal.
  refusal = Refusal::kObjectNotFound;
  if (!Open()) return false;
  // A library that is named must exist, even when no file in it would match.
  if (!request.lib.empty() && !store_.LibraryExists(request.lib)) return false;
  if (request.kind == ExtractRequest::Kind::kLibraries) {
    for (const std::string& lib : Libraries()) {
      wire::Record r;
      r.bytes = codec.Encode(lib);
      // A library record has a single field that spans all its bytes.
      r.lengths = {static_cast<uint16_t>(r.bytes.size())};
      out.push_back(std::move(r));
    }
    return true;
  }
  if (request.kind == ExtractRequest::Kind::kColumns) {
    // The first library (in name order) that holds the file, when none is named.
    for (const Object& o : Objects(request)) {
      if (Privileges(user, o.lib, o.name).empty()) {
        refusal = Refusal::kNotAuthorised;
        return false;
      }
      for (const HostColumn& c : store_.Columns(o.lib, o.name)) {
        ColumnForm form = FormOf(c);
        wire::Record r;
        r.bytes = codec.EncodeFixed(c.name, kNameWidth);
        std::vector<uint8_t> type = codec.EncodeFixed(form.type, 5);
        r.bytes.insert(r.bytes.end(), type.begin(), type.end());
        PutU16(r.bytes, form.length);
        PutU16(r.bytes, form.digits);
        PutU16(r.bytes, form.decimals);
        // The file's text is padded to 50 characters, then "YES" or "NO " makes the nullable field
        // three characters wide.
        std::vector<uint8_t> tail = codec.EncodeFixed(
            Pad(store_.Text(o.lib, o.name, c.name), kTextWidth) + (c.nullable ? "YES" : "NO "),
            kTextWidth + 3);
        r.bytes.insert(r.bytes.end(), tail.begin(), tail.end());
        // End offsets of the fields: name 10, type +5 = 15, length, digits and decimals +2 each =
        // 17, 19, 21, text +50 = 71, nullable +3 = 74.
        r.lengths = {10, 15, 17, 19, 21, 71, 74};
        out.push_back(std::move(r));
      }
      return true;
    }
    return false;
  }
  bool authorities = request.kind == ExtractRequest::Kind::kAuthorities;
  for (const Object& o : Objects(request)) {
    // Only files the caller holds some authority to are listed.
    std::vector<std::string> privileges = Privileges(user, o.lib, o.name);
    if (privileges.empty()) continue;
    // An object of kind "V" is listed as LF and any other kind as PF.
    std::string text = Pad(o.lib + "/" + o.name, kQualifiedWidth) + " " +
                       (o.kind == "V" ? "LF" : "PF") + " " +
                       Pad(store_.Text(o.lib, o.name, ""), kTextWidth);
    wire::Record r;
    // End offsets: the 21-character name, then " LF " or " PF " to 25, then the 50-character text
    // to 75.
    r.lengths = {21, 25, 75};
    if (authorities) {
      // Y or N for each privilege; the authority form adds a blank, OBJMGT, a blank and four
      // flags, 7 characters, so the record ends at 82.
      auto flag = [&](const char* p) { return Has(privileges, p) ? "Y" : "N"; };
      // Grantable: the caller may pass its authorities on (a grant with
      // the grant option).
      text += std::string(" ") + flag("OBJMGT") + " " + flag("SELECT") + flag("INSERT") +
              flag("UPDATE") + flag("DELETE");
      r.lengths.push_back(82);
    }
    r.bytes = codec.Encode(text);
    out.push_back(std::move(r));
  }
  return true;
}

}  // namespace qx::hostsim::transfer

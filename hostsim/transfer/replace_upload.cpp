// REPLACE ... INTO LIB/FILE: the upload of the transfer function.
#include "hostsim/transfer/replace_upload.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include "hostsim/host_functions.h"
#include "hostsim/sql_lexer.h"
#include "platform/text_case.h"

namespace qx::hostsim::transfer {
namespace {

// True when `count` ASCII digits start at `at`; running past the end of the text gives false.
bool Digits(std::string_view s, size_t at, size_t count) {
  for (size_t i = at; i < at + count; ++i)
    if (i >= s.size() || !qx::platform::IsAsciiDigit(s[i])) return false;
  return true;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Makes an SQL quoted identifier, doubling embedded quotes: A"B becomes "A""B".
std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A date or time text in ISO form as the store keeps it; nullopt otherwise.
std::optional<std::string> IsoValue(HostType type, std::string text) {
  // Trailing blanks are trimmed first. A date must be YYYY-MM-DD. A time may use '.' or ':', the
  // same separator twice, and comes back with '.', so "13:05:00" gives "13.05.00".
  text = TrimRight(text);
  if (type == HostType::kDate && text.size() == 10 && Digits(text, 0, 4) && text[4] == '-' &&
      Digits(text, 5, 2) && text[7] == '-' && Digits(text, 8, 2))
    return text;
  if (type == HostType::kTime && text.size() == 8 && Digits(text, 0, 2) && Digits(text, 3, 2) &&
      Digits(text, 6, 2) && (text[2] == '.' || text[2] == ':') && text[5] == text[2]) {
    text[2] = text[5] = '.';
    return text;
  }
  if (type == HostType::kTimestamp && text.size() == 26 && Digits(text, 0, 4) && text[10] == '-' &&
      Digits(text, 20, 6))
    return text;
  return std::nullopt;
}

}  // namespace

// Accepts REPLACE f1, f2 INTO LIB/FILE, or LIB.FILE. `at` clamps its index to the last token, so
// reading past the end sees that token instead of going out of range.
bool ParseReplace(std::string_view text, ReplaceRequest& out) {
  std::vector<Token> tokens;
  std::string bad;
  if (!Tokenize(text, tokens, bad)) return false;
  size_t i = 0;
  auto at = [&](size_t k) -> const Token& { return tokens[std::min(k, tokens.size() - 1)]; };
  // The empty check must run before at() is called: on an empty vector, size() - 1 would wrap.
  if (tokens.empty() || !at(i++).Is("REPLACE")) return false;
  for (;;) {
    const Token& name = at(i++);
    if (name.kind != TokenKind::kIdent || !IsHostName(name.upper)) return false;
    // Field names are kept upper-cased in request order; repeated names are not refused here.
    out.fields.push_back(name.upper);
    if (at(i).IsSymbol(",")) {
      ++i;
      continue;
    }
    break;
  }
  if (!at(i++).Is("INTO")) return false;
  const Token& lib = at(i++);
  bool separator = at(i).IsSymbol("/") || at(i).IsSymbol(".");
  const Token& file = at(i + 1);
  if (lib.kind != TokenKind::kIdent || !separator || file.kind != TokenKind::kIdent) return false;
  out.lib = lib.upper;
  out.file = file.upper;
  i += 2;
  // Any token after the file name other than the end token makes the text no REPLACE request.
  if (i < tokens.size() && tokens[i].kind != TokenKind::kEnd) return false;
  return IsHostName(out.lib) && IsHostName(out.file);
}

bool ReplaceUpload::Begin(HostStore& store, const ReplaceRequest& request,
                          const std::vector<std::string>& privileges,
                          const DateTimeOptions& options, Refusal& refusal) {
  // Each check sets its refusal before it can fail, so a false return carries the matching reason.
  // Object not found for a missing file or field. Not authorised for a view or missing INSERT or
  // DELETE. Field type when a column has no transfer form.
  refusal = Refusal::kObjectNotFound;
  std::optional<ObjectKind> kind = store.FindObject(request.lib, request.file);
  if (!kind) return false;
  refusal = Refusal::kNotAuthorised;
  // Views cannot take records; replacing needs both insert and delete rights.
  if (*kind != ObjectKind::kTable) return false;
  auto holds = [&](const char* p) {
    for (const std::string& q : privileges)
      if (q == p) return true;
    return false;
  };
  if (!holds("INSERT") || !holds("DELETE")) return false;
  std::vector<HostColumn> columns = store.Columns(request.lib, request.file);
  for (const std::string& name : request.fields) {
    const HostColumn* found = nullptr;
    for (const HostColumn& c : columns)
      if (c.name == name) found = &c;
    refusal = Refusal::kObjectNotFound;
    if (found == nullptr) return false;
    std::optional<TransferField> field = FieldFor(*found, options);
    refusal = Refusal::kFieldType;
    if (!field) return false;
    fields_.push_back(*field);
  }
  lib_ = request.lib;
  file_ = request.file;
  return true;
}

bool ReplaceUpload::Add(const uint8_t* record, size_t size, const EbcdicCodec& codec,
                        std::string& why) {
  // Record numbers count from 1 over the records accepted so far, so the message names the record
  // that failed.
  const std::string where = "Record " + std::to_string(rows_.size() + 1);
  size_t expected = fields_.size();
  // A record is every field's bytes plus one null-map byte per field. Example: SMALLINT and
  // CHAR(10) give 2 + 10 + 2 = 14 bytes.
  for (const TransferField& f : fields_) expected += static_cast<size_t>(f.size);
  if (size != expected) {
    why = where + ": " + std::to_string(size) + " bytes, the fields take " +
          std::to_string(expected) + ".";
    return false;
  }
  // The null map is the record's last fields_.size() bytes.
  const uint8_t* nullMap = record + expected - fields_.size();
  std::vector<std::optional<std::string>> row;
  const uint8_t* p = record;
  for (size_t i = 0; i < fields_.size(); ++i) {
    const TransferField& f = fields_[i];
    const HostColumn& c = f.column;
    const uint8_t* value = p;
    p += f.size;
    // The field and what it holds, as the host shows it in its message.
    const auto refuse = [&](const std::string& what) {
      // The message shows at most 32 of the field's bytes in hex, with "..." when the field is
      // longer.
      constexpr int kShown = 32;
      std::string shown;
      for (int k = 0; k < std::min(f.size, kShown); ++k) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", value[k]);
        shown += hex;
      }
      if (f.size > kShown) shown += "...";
      why = where + " field " + c.name + ": " + what + " (X'" + shown + "').";
      return false;
    };
    if (nullMap[i] == wire::kNullMapNull) {
      if (!c.nullable) return refuse("null value for a field that is not nullable");
      row.emplace_back(std::nullopt);
      continue;
    }
    if (nullMap[i] != wire::kNullMapValue) return refuse("null-map byte not valid");
    std::string text;
    switch (c.type) {
      case HostType::kSmallint:
        // Big-endian signed: FF FE gives -2.
        text = std::to_string(static_cast<int16_t>(value[0] << 8 | value[1]));
        break;
      case HostType::kInteger:
        text = std::to_string(static_cast<int32_t>(
            static_cast<uint32_t>(value[0]) << 24 | static_cast<uint32_t>(value[1]) << 16 |
            static_cast<uint32_t>(value[2]) << 8 | value[3]));
        break;
      case HostType::kDecimal:
        if (!DecodePacked(value, c.precision, c.scale, text)) return refuse("decimal data error");
        break;
      case HostType::kNumeric:
        if (!DecodeZoned(value, c.precision, c.scale, text)) return refuse("decimal data error");
        break;
      case HostType::kVarchar: {
        size_t n = static_cast<size_t>(value[0] << 8 | value[1]);
        // A declared length beyond the field's capacity is refused. Bytes after that length are
        // ignored.
        if (n > static_cast<size_t>(f.size - 2)) return refuse("length beyond the field");
        text = codec.Decode(value + 2, n);
        break;
      }
      case HostType::kChar:
        // CHAR values lose their trailing blanks before storing.
        text = TrimRight(codec.Decode(value, static_cast<size_t>(f.size)));
        break;
      default: {
        // Dates, times and timestamps must arrive in ISO form. The DateTimeOptions used for
        // downloads play no part here.
        std::optional<std::string> iso =
            IsoValue(c.type, codec.Decode(value, static_cast<size_t>(f.size)));
        if (!iso) return refuse(std::string(HostTypeName(c.type)) + " value not in ISO form");
        text = *iso;
        break;
      }
    }
    row.emplace_back(std::move(text));
  }
  rows_.push_back(std::move(row));
  return true;
}

// Nothing is written until Commit. It opens its own read-write connection, then in one transaction
// deletes every row of the file and inserts each buffered row. Any failure rolls back, leaving the
// old contents.
bool ReplaceUpload::Commit(HostStore& store, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(store.database_path().c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    error = "cannot open the database";
    // SQLite can return a handle even when the open fails, so it is closed either way.
    sqlite3_close(db);
    return false;
  }
  // Waits up to ten seconds for another connection's lock before a statement gives up as busy.
  sqlite3_busy_timeout(db, 10000);
  // The file's triggers keep dates and times in host form with the host's
  // functions.
  if (!RegisterHostFunctions(db, store.ccsid())) {
    error = "cannot register host functions";
    sqlite3_close(db);
    return false;
  }
  std::string table = HostStore::SqliteName(lib_, file_);
  std::string insert = "INSERT INTO " + table + " (";
  std::string values;
  for (size_t i = 0; i < fields_.size(); ++i) {
    insert += (i ? ", " : "") + Quoted(fields_[i].column.name);
    values += (i ? ", ?" : "?");
  }
  insert += ") VALUES (" + values + ")";
  // BEGIN IMMEDIATE takes the write lock before the DELETE, so the delete and inserts land
  // together or not at all.
  bool ok =
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
      sqlite3_exec(db, ("DELETE FROM " + table).c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* stmt = nullptr;
  if (ok) ok = sqlite3_prepare_v2(db, insert.c_str(), -1, &stmt, nullptr) == SQLITE_OK;
  for (size_t r = 0; ok && r < rows_.size(); ++r) {
    // Resets the statement before each row; every parameter is rebound, so no value carries over
    // from the previous row.
    sqlite3_reset(stmt);
    for (size_t i = 0; i < rows_[r].size(); ++i) {
      int at = static_cast<int>(i + 1);
      const std::optional<std::string>& value = rows_[r][i];
      HostType type = fields_[i].column.type;
      bool decimal = type == HostType::kDecimal || type == HostType::kNumeric;
      if (!value)
        sqlite3_bind_null(stmt, at);
      else if (decimal && DecimalStorageOf(*value) == DecimalStorage::kText)
        // Too many digits for SQLite's numbers: kept exactly as text.
        sqlite3_bind_blob(stmt, at, value->data(), static_cast<int>(value->size()),
                          SQLITE_TRANSIENT);
      else
        // With its length: a NUL is one of the field's bytes, as the host keeps it.
        sqlite3_bind_text(stmt, at, value->data(), static_cast<int>(value->size()),
                          SQLITE_TRANSIENT);
    }
    // Each row must step to SQLITE_DONE; a constraint or trigger failure ends the loop with ok
    // false.
    ok = sqlite3_step(stmt) == SQLITE_DONE;
  }
  // The message is read before finalize and rollback, which could replace it.
  if (!ok) error = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  // Commits only when every statement succeeded; otherwise rolls back the delete along with any
  // inserts.
  sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ok;
}

}  // namespace qx::hostsim::transfer

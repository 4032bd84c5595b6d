// Host SQL to SQLite: file names in SQL naming (LIB.FILE) and system naming
// (LIB/FILE) become the SQLite tables "LIB.FILE", CONCAT and the special
// registers become SQLite forms, the keyword arguments of STRIP become texts
// its function reads, a closing FOR UPDATE OF is taken off, and every file
// named is resolved (and its authority checked by the caller) before SQLite
// sees the text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/host_store.h"
#include "hostsim/host_values.h"
#include "hostsim/sql_lexer.h"

namespace qx::hostsim {

// An error as the host reports it.
struct HostSqlError {
  int sqlcode = 0;
  std::string sqlstate;
  // The message tokens, in the host's order (for a missing object: name,
  // library, object type).
  std::vector<std::string> tokens;
};

// Host SQLCODEs the simulator answers with, and their SQLSTATEs.
namespace sqlcode {
inline constexpr int kEndOfData = 100;
inline constexpr int kUnacceptableStatement = -84;
inline constexpr int kTooComplex = -101;
inline constexpr int kNameTooLong = -107;
inline constexpr int kSyntax = -104;
inline constexpr int kObjectNotFound = -204;
inline constexpr int kColumnNotFound = -206;
inline constexpr int kNotAuthorised = -551;
inline constexpr int kPackageNotFound = -805;
inline constexpr int kCursorNotOpen = -501;
inline constexpr int kStatementNotPrepared = -514;
inline constexpr int kUpdateProhibited = -817;
inline constexpr int kBadParameters = -804;
inline constexpr int kParameterCount = -313;
inline constexpr int kSetTypesClash = -415;
inline constexpr int kSetColumnCount = -421;
}  // namespace sqlcode
HostSqlError MakeError(int code, std::vector<std::string> tokens);
HostSqlError MakeError(int code, std::string token);

enum class StatementKind {
  kQuery,
  kInsert,
  kUpdate,
  kDelete,
  kCreate,
  kDrop,
  kGrant,
  kRevoke,
  kOther
};

struct TableRef {
  std::string lib;
  std::string name;
  std::string alias;    // the correlation name, else the file's name
  size_t depth = 0;     // parenthesis depth of the table's reference
  size_t position = 0;  // token index of the reference
  // On the side of an outer join that may have no row: its columns are
  // nullable in the result.
  bool optional = false;
};

struct Translation {
  StatementKind kind = StatementKind::kOther;
  std::string sql;               // SQLite text
  std::vector<TableRef> tables;  // every host file named
  // A query's result columns as the host describes them, one per column
  // (stars expanded), empty when not worked out; an expression without a
  // type worked out here is nullopt (see result_types.h).
  std::vector<std::optional<HostColumn>> result_types;
  // A UNION: result_types describe its columns over the first operand's
  // files.
  bool compound_result = false;
  // Per result column, the name of a computed one as the statement wrote
  // it (see result_types.h); empty when the select list was not read.
  std::vector<std::optional<std::string>> result_names;
  // The columns of a closing FOR UPDATE OF clause, which SQLite does not
  // read: the query runs without it, and its columns are checked by name.
  std::vector<std::string> update_columns;
  // Per parameter marker, in order: what it is compared with (see
  // host_rewrite.h); SQLite numbers the markers ?1, ?2, ... as written.
  std::vector<CompareAs> markers;
  // The SQLite text of the statement as written, before the host's rewrite:
  // SQLite names an expression's result column by its text, and the names
  // are those of what the client wrote (SUBSTR, not the host's function).
  std::string plain_sql;
};

struct TranslateContext {
  std::string default_library;  // for unqualified file names
  std::string user;             // the USER special register
  std::string server;           // CURRENT SERVER
  // Whether a host file exists; unknown files fail with -204.
  std::function<bool(const std::string& lib, const std::string& name)> exists;
  // The SQLite text that stands for a file which is not a plain table (the
  // system files); nullopt for a plain one.
  std::function<std::optional<std::string>(const std::string& lib, const std::string& name)> source;
  // The columns of a host file, for the types of a query's computed result
  // columns; without it those stay unknown.
  std::function<std::vector<HostColumn>(const std::string& lib, const std::string& name)> columns;
  // Numbers that SQLite would read with fewer digits than written become
  // their exact text (a blob), so that a script's INSERT stores decimals
  // exactly (the host's rewrite does the same for the statements it reads).
  bool exact_numbers = false;
  // The file-transfer function's reading of a query: the files read are
  // named T1, T2, ... in the order the FROM list names them (columns are
  // qualified by those names, the files themselves carry none), and the
  // members of an IN list are separated by blanks; a sign joined to what
  // follows it after a blank begins a member ("IN (0 -1)" holds 0 and -1).
  bool transfer_naming = false;
};

bool Translate(std::string_view hostSql, const TranslateContext& context, Translation& out,
               HostSqlError& error);
// Same, from tokens already split (the script runner uses parts of a statement).
bool TranslateTokens(const std::vector<Token>& tokens, size_t begin, size_t end,
                     const TranslateContext& context, Translation& out, HostSqlError& error);

// The kind of a statement by its first words, without resolving names.
StatementKind ClassifyStatement(std::string_view hostSql);

// Maps SQLite's complaint about a prepared statement to the host's SQLCODE.
HostSqlError ErrorFromSqlite(const std::string& message);

}  // namespace qx::hostsim

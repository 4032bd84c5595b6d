// The catalog functions' arguments and the request texts built from them:
// normalisation (escapes, upper case, the qualifier cut), the library and
// table a single-table call is about, the host-name rules, and the texts of
// every catalog request. Pure: nothing here talks to a host.
//
// A name that reaches the host outside a quoted literal (the operand of an
// EXTRACT request, a library in a FROM clause) must be a valid host name, or
// a pattern where the request takes one; a builder answers nothing for any
// other name, so that no request is sent. Inside a quoted literal every
// quote is written twice.
#pragma once

#include <sql.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::driver {

// One catalog argument after normalisation: escape characters removed and
// upper-cased. `literal` has one byte per character of `text`, non-zero where
// an escape made the character literal (an escaped "%" or "_" is no
// wildcard).
struct CatalogName {
  std::string text;
  std::string literal;

  bool empty() const { return text.empty(); }
  // The unescaped "%" alone: every name.
  bool IsAll() const { return text == "%" && literal[0] == 0; }
  // The last character is an unescaped "%".
  bool EndsWithWildcard() const {
    return !text.empty() && text.back() == '%' && literal.back() == 0;
  }
  // Some "%" or "_" is literal.
  bool HasLiteralWildcard() const;
  // Some "%" or "_" is a wildcard: the name is a pattern.
  bool HasWildcard() const;
  // Whether `name` is one the pattern stands for: "%" any run of characters,
  // "_" any one, every other character (and an escaped wildcard) itself.
  bool Matches(std::string_view name) const;
  // Characters [pos, pos + n) with their flags.
  CatalogName Substr(std::size_t pos, std::size_t n = std::string::npos) const;
};

// The argument as the application gave it: the C string for SQL_NTS, else
// its first `length` characters (ending at a NUL among them); a null
// argument or another negative length gives an empty text.
std::string ArgumentText(const SQLCHAR* value, SQLSMALLINT length);

// A qualifier cut before its first "," or "." when the earlier of the two
// found is not its first character; otherwise whole.
std::string CutQualifier(const std::string& qualifier);

// Escapes removed (remembering what they made literal), upper-cased.
CatalogName NormaliseName(const std::string& text);

std::string UpperCased(std::string text);

// The library and table name a single-table call is about, from its
// normalised arguments and its connection's user id and Database list.
struct CatalogScope {
  std::string library;
  CatalogName name;
};
CatalogScope ResolveCatalogScope(const CatalogName& qualifier, const CatalogName& owner,
                                 const CatalogName& table, const std::string& user,
                                 const std::string& database);

// Host names: 1 to 10 of A-Z, 0-9, "$", "#", "@", "_".
bool IsHostNameChar(char c);
bool IsSystemName(std::string_view name);
// The operand of an EXTRACT request: empty, NAME, LIB/ or LIB/NAME; with
// `pattern`, NAME may also hold "%" and "*".
bool IsExtractOperand(std::string_view operand, bool pattern);

// The text inside single quotes: every quote written twice.
std::string QuotedLiteral(std::string_view text);

// ---- SQLTables.

// The request of one library item of the library-list form: a SELECT over
// QADBXDIC from release index 4 on, else "EXTRACT TABLES " with the item.
std::optional<std::string> TablesOfLibraryText(const std::string& item, std::int16_t release);
// The request of a single-table call: the table (a pattern when it holds a
// wildcard) in library `library` or, without one, in any library. The
// extract request of an older release knows no pattern but a final "*": it
// is sent for the widest name it can carry (ExtractablePattern), and the
// caller matches the rows itself.
std::optional<std::string> TablesOfNameText(const std::string& library, const CatalogName& pattern,
                                            std::int16_t release);
// The name itself when it has no wildcard or only a final "%"; else its
// characters before the first wildcard, then "%".
CatalogName ExtractablePattern(const CatalogName& name);
// The request of a single-table call over a library pattern (newer
// releases): the table and the library as LIKE patterns ("%" alone: any
// library). The library is a CHAR field padded with blanks on the host: the
// caller matches each row's library itself.
std::string TablesOfPatternText(const CatalogName& library, const CatalogName& name);

// ---- SQLColumns: the column request of one table; `qualifier_owner` is set
// to the library that the result's TABLE_QUALIFIER and TABLE_OWNER then
// show: the library the columns are read from, when the request names one.
std::optional<std::string> ColumnsText(const std::string& library, const CatalogName& name,
                                       const std::string& database, std::int16_t release,
                                       std::string* qualifier_owner);

// ---- SQLColumns over patterns: the columns of every table whose library
// and name match. A newer release answers one request whose records carry
// their library and table after the fields of the one-table request;
// `library` is a pattern only when `library_pattern` is set. (An older
// release lists the tables first and asks for each one's columns.)
std::string ColumnsOfPatternText(const CatalogName& library, bool library_pattern,
                                 const CatalogName& table);
// The same request over the libraries of a data source's list: the columns
// of the tables in any of `libraries` whose names match `table`.
std::string ColumnsOfLibrariesText(const std::vector<std::string>& libraries,
                                   const CatalogName& table);
// What each record of a newer release's request must match: the library
// pattern (empty: the request named one library) and the table pattern.
// `library_of`, when not empty, holds the one library each table name is
// read from (a name without a library resolves to the first library of the
// list that holds it): a record of the same name in another library is no
// answer.
struct ColumnPatterns {
  CatalogName library;
  CatalogName table;
  std::map<std::string, std::string, std::less<>> library_of = {};

  bool Admits(std::string_view library_name, std::string_view table_name) const;
};

// ---- The index catalog of a library (one text per step).
std::string IndexProbeText(const std::string& library);
std::string IndexFilesText(const std::string& library, std::int16_t release);
std::string IndexDependentsText(const std::string& library, std::int16_t release);
std::string IndexKeysText(const std::string& library);
// Older releases read the library's own catalog files: `ids` is the
// parenthesised identifier list. Nothing for a library that is no host name.
std::optional<std::string> IndexUniqueText(const std::string& library, const std::string& ids);
std::optional<std::string> IndexFieldsText(const std::string& library, const std::string& ids);

// ---- SQLTablePrivileges and SQLSpecialColumns.
std::optional<std::string> PrivilegesText(const std::string& library);
std::optional<std::string> SpecialColumnsText(const std::string& library, const std::string& name);

}  // namespace qx::driver

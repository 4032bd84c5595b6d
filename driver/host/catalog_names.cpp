// Catalog arguments and the texts of the catalog requests.
#include "driver/host/catalog_names.h"

#include <algorithm>
#include <cctype>

#include "platform/text_case.h"
#include "shared/text.h"

namespace qx::driver {

namespace {
// The longest host name; IsExtractOperand counts only name characters against it, so pattern
// characters do not use up the ten.
constexpr std::size_t kMaxSystemName = 10;
// The four fields every SQLTables SELECT reads; each builder appends its own FROM and WHERE
// clauses.
constexpr std::string_view kTablesSelect = "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT ";
constexpr std::string_view kExtractTables = "EXTRACT TABLES ";
constexpr std::string_view kExtractColumns = "EXTRACT COLUMNS ";
// LikePattern writes this character before what it escapes, and LikeCondition's ESCAPE clause
// names the same backslash, so the two must agree.
constexpr char kLikeEscape = '\\';

// Whether a "%" or "_" acts as a wildcard also depends on its flag in CatalogName::literal.
bool IsWildcard(char c) { return c == '%' || c == '_'; }

// The name as a LIKE pattern: literal wildcards (and the escape character
// itself) escaped; `escaped` tells whether any was.
std::string LikePattern(const CatalogName& name, bool& escaped) {
  // Walks text and literal together, so literal must be at least as long as text. Example: "A_B%"
  // with only the "_" flagged gives "A\_B%" and sets escaped; the unflagged "%" stays a wildcard.
  // A backslash is always doubled: once escaped is set, the ESCAPE clause makes it the escape
  // character.
  std::string out;
  escaped = false;
  for (std::size_t i = 0; i < name.text.size(); ++i) {
    const char c = name.text[i];
    if ((name.literal[i] != 0 && IsWildcard(c)) || c == kLikeEscape) {
      out += kLikeEscape;
      escaped = true;
    }
    out += c;
  }
  return out;
}

// `field LIKE 'pattern'`, with the escape clause when a literal wildcard was
// escaped. A CHAR field keeps its blanks in a LIKE comparison on the host:
// with `padded`, a final "%" lets the padded value through (the driver then
// matches each record's trimmed value itself).
std::string LikeCondition(std::string_view field, CatalogName pattern, bool padded) {
  // pattern is taken by value, so the caller's name is untouched. Example: library "MYLIB" becomes
  // "MYLIB%", which lets "MYLIB" padded with blanks through but also "MYLIB2", so the caller must
  // filter the records.
  if (padded && !pattern.EndsWithWildcard()) {
    pattern.text += '%';
    pattern.literal += '\0';
  }
  bool escaped = false;
  const std::string text = LikePattern(pattern, escaped);
  // Quotes are doubled after escaping; the backslashes added by LikePattern are not affected by
  // QuotedLiteral.
  return std::string(field) + " LIKE '" + QuotedLiteral(text) + "'" +
         (escaped ? " ESCAPE '\\'" : "");
}
}  // namespace

// ---------------------------------------------------------------- arguments

bool CatalogName::HasLiteralWildcard() const {
  // Only a flagged "%" or "_" counts; any other flagged character is ignored.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (literal[i] != 0 && IsWildcard(text[i])) return true;
  return false;
}

bool CatalogName::HasWildcard() const {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (literal[i] == 0 && IsWildcard(text[i])) return true;
  return false;
}

bool CatalogName::Matches(std::string_view name) const {
  // The classic two-cursor walk: on a mismatch, the last "%" takes one more
  // character.
  std::size_t p = 0;
  std::size_t n = 0;
  // star is the pattern position of the last unescaped "%", and resume is the name position up to
  // which that "%" has absorbed characters. Example: "A%C" against "ABXC": "A" matches, "%" is
  // taken, then "C" fails on "B" and on "X", so the "%" absorbs each one; "C" then matches. An
  // escaped wildcard is compared as itself, and the comparison is case-sensitive.
  std::size_t star = std::string::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < text.size() && literal[p] == 0 && text[p] == '%') {
      star = p++;
      resume = n;
    } else if (p < text.size() && ((literal[p] == 0 && text[p] == '_') || text[p] == name[n])) {
      ++p;
      ++n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < text.size() && literal[p] == 0 && text[p] == '%') ++p;
  // Trailing unescaped "%" match nothing, so "ABC%" admits "ABC". An empty pattern admits only an
  // empty name.
  return p == text.size();
}

CatalogName CatalogName::Substr(std::size_t pos, std::size_t n) const {
  // A start past the end gives an empty name instead of the exception substr throws for pos beyond
  // the size.
  if (pos >= text.size()) return {};
  return {text.substr(pos, n), literal.substr(pos, n)};
}

// The length is widened to SQLLEN because AssignOdbcText is passed a pointer to one; the sign
// extension keeps SQL_NTS and other negative lengths negative.
std::string ArgumentText(const SQLCHAR* value, SQLSMALLINT length) {
  std::string out;
  const SQLLEN wide = length;
  qx::shared::AssignOdbcText(out, reinterpret_cast<const char*>(value), &wide);
  return out;
}

// Examples: "LIB1,LIB2" gives "LIB1"; "A.B,C" cuts at the "." and gives "A". In ".X" the cut falls
// at 0, so the whole text is returned. In ",LIB" the comma at 0 is ignored and, with no ".", the
// whole text is returned.
std::string CutQualifier(const std::string& qualifier) {
  const std::size_t comma = qualifier.find(',');
  const std::size_t stop = qualifier.find('.');
  std::size_t cut = std::string::npos;
  if (comma != std::string::npos && comma > 0) cut = comma;
  if (stop != std::string::npos) cut = std::min(cut, stop);
  if (cut != std::string::npos && cut > 0) return qualifier.substr(0, cut);
  return qualifier;
}

std::string UpperCased(std::string text) {
  qx::platform::UpperInPlace(text);
  return text;
}

// Example: "a\_b" gives text "A_B" with literal {0,1,0}. A doubled backslash leaves one literal
// backslash, and "AB\" drops the final backslash.
CatalogName NormaliseName(const std::string& text) {
  CatalogName out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // The escaped character stays as it is; a final lone escape is dropped.
      if (++i >= text.size()) break;
      out.text += text[i];
      out.literal += '\1';
    } else {
      out.text += text[i];
      out.literal += '\0';
    }
  }
  out.text = UpperCased(std::move(out.text));
  return out;
}

// Library choice: an owner other than "%" that equals the user id selects the qualifier, or the
// database when there is no qualifier. Any other owner is itself the library. With no owner, or
// "%", the qualifier is the library. The comparison with user is exact, on the upper-cased owner.
CatalogScope ResolveCatalogScope(const CatalogName& qualifier, const CatalogName& owner,
                                 const CatalogName& table, const std::string& user,
                                 const std::string& database) {
  CatalogScope scope;
  if (!owner.empty() && !owner.IsAll()) {
    if (owner.text == user) {
      scope.library = !qualifier.empty() ? qualifier.text : database;
    } else {
      scope.library = owner.text;
    }
  } else {
    scope.library = qualifier.text;
  }
  // The table is split at a "." past its first character even when the library already came from
  // the owner or qualifier. Example: owner "X" with table "SALES.ORDERS" gives library "X", name
  // "ORDERS".
  const std::size_t stop = table.text.find('.');
  const bool split = stop != std::string::npos && stop > 0;
  // Example: no qualifier, owner "%", table "SALES.ORDERS", database "DB1" gives library "SALES".
  // The same call with table "ORDERS" gives "DB1".
  if (scope.library.empty()) scope.library = split ? table.text.substr(0, stop) : database;
  if (!scope.library.empty()) {
    std::string first;
    qx::shared::FirstNamePart(scope.library, first);
    scope.library = first;
  }
  scope.name = split ? table.Substr(stop + 1) : table;
  scope.library = UpperCased(std::move(scope.library));
  scope.name.text = UpperCased(std::move(scope.name.text));
  return scope;
}

// ---------------------------------------------------------------- host names

bool IsHostNameChar(char c) {
  // Only upper-case letters pass, so a name must be upper-cased before these checks.
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '#' || c == '@' ||
         c == '_';
}

bool IsSystemName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxSystemName &&
         std::all_of(name.begin(), name.end(), IsHostNameChar);
}

// Accepted forms: empty (no operand at all), "LIB/", "LIB/NAME" or "NAME". The part before "/"
// must itself be a system name, so "/X" fails.
bool IsExtractOperand(std::string_view operand, bool pattern) {
  if (operand.empty()) return true;
  std::string_view name = operand;
  const std::size_t slash = operand.find('/');
  if (slash != std::string_view::npos) {
    if (!IsSystemName(operand.substr(0, slash))) return false;
    name = operand.substr(slash + 1);
    if (name.empty()) return true;
  }
  std::size_t name_chars = 0;
  for (char c : name) {
    if (IsHostNameChar(c)) {
      ++name_chars;
    } else if (!(pattern && (c == '%' || c == '*'))) {
      return false;
    }
  }
  // Example: with pattern set, "AB*" has two name characters and passes, and "*" alone passes
  // because of pattern. Without pattern, the name needs 1 to 10 host-name characters.
  return name_chars <= kMaxSystemName && (name_chars > 0 || pattern);
}

// Example: O'NEIL becomes O''NEIL.
std::string QuotedLiteral(std::string_view text) {
  std::string out(text);
  qx::shared::DoubleSingleQuotes(out);
  return out;
}

// ---------------------------------------------------------------- SQLTables

std::optional<std::string> TablesOfLibraryText(const std::string& item, std::int16_t release) {
  // The library is cut at the earlier of the first "/" and the first "." unless that separator is
  // the first character. Example: "LIB.T/X" gives "LIB", while "/LIB" and ".X" stay whole.
  if (release >= 4) {
    std::size_t cut = item.find('/');
    const std::size_t stop = item.find('.');
    if (stop != std::string::npos && (cut == 0 || cut == std::string::npos || cut > stop))
      cut = stop;
    const std::string library = cut == 0 || cut == std::string::npos ? item : item.substr(0, cut);
    return std::string(kTablesSelect) + "FROM QSYS/QADBXDIC WHERE DBXLIB='" +
           QuotedLiteral(library) + "'";
  }
  // The first "." becomes "/", and an item with neither separator gets "/" appended. Example:
  // "LIB" gives "EXTRACT TABLES LIB/" and "LIB.T" gives "EXTRACT TABLES LIB/T". An operand that
  // fails the check sends nothing.
  std::string operand = item;
  const std::size_t stop = operand.find('.');
  if (stop != std::string::npos) {
    operand[stop] = '/';
  } else if (operand.find('/') == std::string::npos) {
    operand += '/';
  }
  if (!IsExtractOperand(operand, false)) return std::nullopt;
  return std::string(kExtractTables) + operand;
}

// Examples: "AB_C" gives "AB%", "A%B" gives "A%", while "AB%", "%" and "ABC" come back unchanged.
// Flagged wildcards are skipped when looking for the first wildcard.
CatalogName ExtractablePattern(const CatalogName& name) {
  std::size_t first = 0;
  while (first < name.text.size() && !(name.literal[first] == 0 && IsWildcard(name.text[first])))
    ++first;
  if (first == name.text.size()) return name;
  if (first + 1 == name.text.size() && name.text[first] == '%') return name;
  CatalogName out = name.Substr(0, first);
  out.text += '%';
  out.literal += '\0';
  return out;
}

std::optional<std::string> TablesOfNameText(const std::string& library, const CatalogName& pattern,
                                            std::int16_t release) {
  if (release >= 4) {
    std::string text(kTablesSelect);
    // A name without unescaped wildcards is compared with "="; its escapes are already removed, so
    // a literal "%" stands for itself. Without a library, any library answers.
    if (pattern.HasWildcard()) {
      text += "FROM QSYS/QADBXDIC WHERE " + LikeCondition("DBXLFI", pattern, false);
    } else {
      text += "FROM QSYS/QADBXDIC WHERE DBXLFI='" + QuotedLiteral(pattern.text) + "'";
    }
    if (!library.empty()) text += " AND DBXLIB='" + QuotedLiteral(library) + "'";
    return text;
  }
  const CatalogName name = ExtractablePattern(pattern);
  // The extract request knows only a trailing "*" as its pattern; a literal
  // "%" can be no part of a host name.
  for (std::size_t i = 0; i < name.text.size(); ++i)
    if (name.literal[i] != 0 && name.text[i] == '%') return std::nullopt;
  // Example: library "LIB" with name "%" gives "LIB/", and with "AB%" gives "LIB/AB%" before the
  // next step. Without a library the name alone is sent.
  std::string operand;
  if (library.empty()) {
    operand = name.text;
  } else if (name.IsAll()) {
    operand = library + "/";
  } else {
    operand = library + "/" + name.text;
  }
  // Only a final unescaped "%" becomes the extract request's "*", so "LIB/AB%" is sent as
  // "LIB/AB*". A lone "%" without a library stays "%", which IsExtractOperand admits as a pattern.
  if (name.text.size() > 1 && name.EndsWithWildcard() && !operand.empty() && operand.back() == '%')
    operand.back() = '*';
  if (!IsExtractOperand(operand, true)) return std::nullopt;
  return std::string(kExtractTables) + operand;
}

std::string TablesOfPatternText(const CatalogName& library, const CatalogName& name) {
  std::string text(kTablesSelect);
  text += "FROM QSYS/QADBXDIC WHERE ";
  // "%" alone as the library adds no library condition; any other library is a padded LIKE whose
  // extra rows the caller drops.
  text += name.HasWildcard() ? LikeCondition("DBXLFI", name, false)
                             : "DBXLFI='" + QuotedLiteral(name.text) + "'";
  if (!library.IsAll()) text += " AND " + LikeCondition("DBXLIB", library, true);
  return text;
}

// ---------------------------------------------------------------- SQLColumns

std::optional<std::string> ColumnsText(const std::string& library, const CatalogName& name,
                                       const std::string& database, std::int16_t release,
                                       std::string* qualifier_owner) {
  // With no library, a "/" in the name splits it: "LIB/T" reads library "LIB", file "T". Otherwise
  // the database list is the library. When a library is given, a "/" stays part of the file name.
  // qualifier_owner is set only when the library is a system name.
  if (release >= 4) {
    std::string lib = library;
    std::string file = name.text;
    const std::size_t slash = file.find('/');
    if (lib.empty() && slash != std::string::npos) {
      lib = file.substr(0, slash);
      file = file.substr(slash + 1);
    } else if (lib.empty()) {
      lib = database;
    }
    if (qualifier_owner != nullptr && IsSystemName(lib)) *qualifier_owner = lib;
    return "SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS "
           "FROM QSYS/QADBILFI WHERE DBILIB = '" +
           QuotedLiteral(lib) + "' AND DBILFI = '" + QuotedLiteral(file) + "' ORDER BY DBIPOS";
  }
  // With no library the extract request names the table alone, and qualifier_owner is left as it
  // was.
  if (library.empty()) {
    if (!IsSystemName(name.text)) return std::nullopt;
    return std::string(kExtractColumns) + name.text;
  }
  if (!IsSystemName(library) || !IsSystemName(name.text)) return std::nullopt;
  if (qualifier_owner != nullptr) *qualifier_owner = library;
  return std::string(kExtractColumns) + library + "/" + name.text;
}

// ---------------------------------------------------------------- SQLColumns over patterns

std::string ColumnsOfPatternText(const CatalogName& library, bool library_pattern,
                                 const CatalogName& table) {
  // The first nine fields match ColumnsText's SELECT, so records of both share one layout. The
  // added library and file let the caller tell tables apart, and the ordering keeps each table's
  // columns together in position order.
  std::string text(
      "SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS, DBILIB, "
      "DBILFI FROM QSYS/QADBILFI WHERE ");
  text += library_pattern ? LikeCondition("DBILIB", library, true)
                          : "DBILIB = '" + QuotedLiteral(library.text) + "'";
  text += " AND " + LikeCondition("DBILFI", table, false) + " ORDER BY DBILIB, DBILFI, DBIPOS";
  return text;
}

std::string ColumnsOfLibrariesText(const std::vector<std::string>& libraries,
                                   const CatalogName& table) {
  std::string in;
  // Example: {"A", "B'C"} gives 'A', 'B''C'.
  for (const std::string& library : libraries)
    in += (in.empty() ? "'" : ", '") + QuotedLiteral(library) + "'";
  return "SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS, DBILIB, "
         "DBILFI FROM QSYS/QADBILFI WHERE DBILIB IN (" +
         in + ") AND " + LikeCondition("DBILFI", table, false) + " ORDER BY DBILIB, DBILFI, DBIPOS";
}

// Checked in order: the library pattern (skipped when empty), then the table pattern, then
// library_of. When library_of is not empty, a table name missing from it is rejected. Example:
// with {"T": "LIB1"}, a record for T in LIB2 is rejected.
bool ColumnPatterns::Admits(std::string_view library_name, std::string_view table_name) const {
  if (!library.empty() && !library.Matches(library_name)) return false;
  if (!table.Matches(table_name)) return false;
  if (library_of.empty()) return true;
  const auto holder = library_of.find(table_name);
  return holder != library_of.end() && holder->second == library_name;
}

// ---------------------------------------------------------------- index catalog

std::string IndexProbeText(const std::string& library) {
  // QueryIndexes uses only whether the host starts this request: a start is taken as release index
  // 4, a refusal as release index 2.
  return "SELECT DBFFIL, DBXFIL, DBXUNQ FROM   QSYS/QADBXDIC, QSYS/QADBLDEP WHERE  DBFLDP = "
         "DBXLIB  AND DBFFDP = DBXFIL  AND DBXUNQ ISNOT NULL  AND (DBXLIB = '" +
         QuotedLiteral(library) + "') ";
}

std::string IndexFilesText(const std::string& library, std::int16_t release) {
  if (release >= 4) {
    return "SELECT DBXFIL, DBXUNQ FROM QSYS/QADBXDIC WHERE DBXUNQ ISNOT NULL AND (DBXLIB = '" +
           QuotedLiteral(library) + "') ";
  }
  return "SELECT DBXFIL, DBXIDV FROM QSYS/QADBXDIC WHERE (DBXNKF > 0) AND (DBXLIB = '" +
         QuotedLiteral(library) + "') ";
}

std::string IndexDependentsText(const std::string& library, std::int16_t release) {
  if (release >= 4) {
    return "SELECT DBFFIL, DBFFDP, DBFRDP FROM QSYS/QADBLDEP WHERE DBFLIB = '" +
           QuotedLiteral(library) + "'";
  }
  return "SELECT DBFFIL, DBFFDP FROM QSYS/QADBLDEP WHERE DBFLIB = '" + QuotedLiteral(library) + "'";
}

std::string IndexKeysText(const std::string& library) {
  return "SELECT DBKFIL,DBKFMT,DBKFLD,DBKPOS,DBKORD FROM QSYS/QADBKATR WHERE DBKLIB='" +
         QuotedLiteral(library) + "'";
}

// The library goes unquoted into FROM, hence the host-name check. ids is inserted as given, so the
// caller supplies its parentheses and quoting.
std::optional<std::string> IndexUniqueText(const std::string& library, const std::string& ids) {
  if (!IsSystemName(library)) return std::nullopt;
  return "SELECT Q30IFI, Q30DKA FROM " + library + "/QIDCTP30 WHERE Q30IFI IN " + ids;
}

std::optional<std::string> IndexFieldsText(const std::string& library, const std::string& ids) {
  if (!IsSystemName(library)) return std::nullopt;
  return "SELECT Q51IFI, Q10DEN, Q51RSQ, Q51KVO FROM " + library + "/QIDCTP51, " + library +
         "/QIDCTP10 WHERE Q51IDI = Q10IDI AND (Q51IFI IN " + ids + ") ";
}

// ---------------------------------------------------------------- privileges, special columns

std::optional<std::string> PrivilegesText(const std::string& library) {
  // An empty library gives the request with no operand; any other library must be a host name.
  if (library.empty()) return std::string("EXTRACT TABLES(AUT) ");
  if (!IsSystemName(library)) return std::nullopt;
  return "EXTRACT TABLES(AUT) " + library + "/";
}

std::optional<std::string> SpecialColumnsText(const std::string& library, const std::string& name) {
  if (!IsSystemName(library) || !IsSystemName(name)) return std::nullopt;
  return std::string(kExtractColumns) + library + "/" + name;
}

}  // namespace qx::driver

// What a statement passed through whole may carry to the host. The driver
// only reads: a text the grammar did not accept goes to the host as it
// stands, so it is looked at once more for anything that could change data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qx::translate {

// True when `text`, sent to the host as it stands, could change data:
//  - a statement separator (";") with more text after it;
//  - a data-change table reference: FINAL, NEW or OLD TABLE around an
//    INSERT, UPDATE, DELETE or MERGE;
//  - from `gave_up_at` on (where the grammar stopped reading), a word that
//    begins a changing statement (INSERT, UPDATE, DELETE, MERGE, TRUNCATE,
//    CREATE, DROP, ALTER, RENAME, GRANT, REVOKE, COMMENT, LABEL, LOCK, SET,
//    CALL); FOR UPDATE, a read's lock clause, is no such word.
// Quoted literals and delimited names are not looked into, up to the first
// comment opener ("--" or "/*"): the host may end a comment where this
// scanner would not, so from there on every character counts.
bool PassThroughMayChangeData(std::string_view text, std::size_t gave_up_at);

// `text` with each outer join escape written as the joined table it stands
// for, which a host reads: "{oj" and its closing brace as blanks, and an
// escape inside another one as the bracket of a joined table ("(" and
// blanks, ")"). Nothing else changes.
std::string OuterJoinEscapesAsBrackets(std::string_view text);

// `text` with `qualifier` (a library and its separator) written before every
// table name it reads without a library: where a table stands (after FROM,
// JOIN, a comma of a FROM list, the bracket of a joined table, or "{oj") at
// the top of the statement or in a subquery, a name with no library, no
// bracket after it (a table function) and no common table expression of that
// name in scope (from its definition to the end of the bracket that holds its
// WITH). Such a table without a correlation name gets its own name as one:
// the host reads a column's qualifier without a library as the user's own
// library's file, which the table read from the qualifier's library no
// longer is. A statement passed through so resolves its names as the
// translated ones do, by the data source's library, not by the user's own.
// Nothing else changes; an empty qualifier changes nothing.
std::string QualifyUnqualifiedTables(std::string_view text, std::string_view qualifier);

}  // namespace qx::translate

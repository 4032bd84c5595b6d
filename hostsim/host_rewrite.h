// Host SQL made to answer as the host does, before it becomes SQLite text.
// SQLite would compare otherwise than the host: character strings without
// blank padding (unless both are columns) and in the order of their
// characters' code points rather than the host's bytes, dates, times and
// timestamps as text, decimals as doubles, a string with a number by its
// affinities. So every comparison that SQLite cannot be left to make
// becomes a call of the host's comparison function (HS_CMP,
// host_functions.cpp) with the kind of comparison the operands' types give;
// IN lists and BETWEEN become the comparisons they stand for; quantified
// predicates (= ANY, > ALL, SOME, IN with a subquery) become subqueries that
// give the host's true, false or unknown; ORDER BY sorts NULL high (last
// ascending, first descending), and it, MIN and MAX order character strings
// as the host does (the host's collation, host_functions.h); SUBSTR checks
// its arguments against its string's length attribute; and parameter
// markers are numbered, so that an operand may be written twice.
// Constants that cannot convert are refused here, as the host refuses them
// when it prepares the statement.
#pragma once

#include <vector>

#include "hostsim/host_values.h"
#include "hostsim/result_types.h"
#include "hostsim/sql_translate.h"

namespace qx::hostsim {

struct HostRewrite {
  std::vector<Token> tokens;  // ends with the end token
  // Per parameter marker, in order: what it is compared with, so that its
  // value can be converted as the host converts an input value (kValue when
  // it is compared with nothing of a known type).
  std::vector<CompareAs> markers;
};

// Rewrites tokens[begin, end); `tables` are the files the statement reads,
// as the translation found them, and `columns` gives their columns. With
// `transferNaming` the members of an IN list may be separated by blanks.
bool RewriteForHost(const std::vector<Token>& tokens, size_t begin, size_t end,
                    const std::vector<TableRef>& tables, const ColumnsOfFile& columns,
                    bool transferNaming, HostRewrite& out, HostSqlError& error);

}  // namespace qx::hostsim

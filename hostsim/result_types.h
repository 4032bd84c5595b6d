// The host's types of a query's result columns that SQLite cannot tell: SQLite
// keeps no type for an expression, so the types SQL gives them (COUNT an
// INTEGER, SUM of a DECIMAL(p,s) a DECIMAL(31,s), a DECIMAL product the sum
// of the precisions, MIN and MAX their argument's type, ...) are worked out
// from the host SQL of the query's select lists (a UNION's columns from
// every operand's).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/host_types.h"
#include "hostsim/sql_lexer.h"

namespace qx::hostsim {

struct TableRef;

using ColumnsOfFile =
    std::function<std::vector<HostColumn>(const std::string& lib, const std::string& name)>;

// A column of a file read by a query, by its qualifier (a correlation or
// file name; empty when unqualified) and name; nullopt when there is none.
using ResolveColumn =
    std::function<std::optional<HostColumn>(const std::string& qualifier, const std::string& name)>;

// The type of the expression tokens[begin, end), its column references
// found by `resolve`; nullopt when not worked out (a parameter marker, NULL,
// CASE, a subquery, a function not listed).
std::optional<HostColumn> ExpressionType(const std::vector<Token>& tokens, size_t begin, size_t end,
                                         const ResolveColumn& resolve);

// The type of `a op b` for the arithmetic operators + - * /, by the host's
// rules (integers give an INTEGER, decimals the precision and scale of the
// operator, anything with a FLOAT a FLOAT); nullopt when either is no number
// or not known.
std::optional<HostColumn> ArithmeticType(char op, const std::optional<HostColumn>& a,
                                         const std::optional<HostColumn>& b);

// One entry per result column of the query in tokens[begin, end) (stars
// expanded to the columns of their files), nullopt for an expression whose
// type is not worked out here; empty when the select list cannot be matched
// to its columns (a star over a file whose columns are not known, say).
// `tables` are the files the translation found, with their correlation
// names, parenthesis depths and token positions; a column of a file on the
// optional side of an outer join is nullable. A UNION's columns are those of
// all its operands together (QueryResultTypes).
std::vector<std::optional<HostColumn>> SelectListTypes(const std::vector<Token>& tokens,
                                                       size_t begin, size_t end,
                                                       const std::vector<TableRef>& tables,
                                                       const ColumnsOfFile& columns);

struct ResultTypes {
  std::vector<std::optional<HostColumn>> types;  // as SelectListTypes
  // Per column, the name of a computed one as the statement wrote it
  // (`SUBSTR (V, 1, 2)`, `CURRENT DATE`); none where the column is named by
  // its file's column or a correlation name.
  std::vector<std::optional<std::string>> names;
  // The query is a UNION (EXCEPT, INTERSECT): each column's type comes from
  // every operand, not from the first operand's files.
  bool compound = false;
  // The host's refusal of operands that do not fit (-415 types that cannot
  // be combined, in column `clash_column` from 1; -421 column counts); 0
  // when they fit.
  int clash = 0;
  int clash_column = 0;
};
ResultTypes QueryResultTypes(const std::vector<Token>& tokens, size_t begin, size_t end,
                             const std::vector<TableRef>& tables, const ColumnsOfFile& columns);

}  // namespace qx::hostsim

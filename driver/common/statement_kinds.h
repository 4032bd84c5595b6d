// Statement kinds and query paths: the numbers that SQL translation gives a
// statement and that the host side dispatches on.
#pragma once

#include <cstdint>

namespace qx::driver {

// The path a statement's host work takes. Automatic means the run-time path
// (chosen by translation and by the transfer path's fall-back) is in force.
enum QueryPath : std::uint16_t {
  kPathAutomatic = 0,
  kPathDRDA = 1,
  kPathTransfer = 2,
  kPathRemoteSql = 3,
};

// Statement kinds; the first kind the parser sets wins. Kinds 16 to 29 are
// the results that the catalog functions build themselves.
enum StatementKindCode : std::uint16_t {
  kKindNone = 0,
  kKindSelect = 1,
  kKindInsert = 2,
  kKindDelete = 3,
  kKindUpdate = 10,
  kKindBuiltinProcedure = 15,
  kKindFirstCatalog = 16,
  kKindLibraryList = 16,
  kKindOwnerList = 17,
  kKindTableList = 18,
  kKindTableTypeList = 19,
  kKindColumns = 20,
  kKindStatistics = 21,
  kKindTablePrivileges = 22,
  kKindColumnPrivileges = 23,
  kKindSpecialColumns = 24,
  kKindPrimaryKeys = 25,
  kKindForeignKeys = 26,
  kKindProcedures = 27,
  kKindProcedureColumns = 28,
  kKindTypeInfo = 29,
  kKindLastCatalog = 29,
};

// True for the kinds whose results the catalog functions build themselves
// rather than the host's query paths.
constexpr bool IsCatalogKind(std::uint16_t kind) {
  return kind >= kKindFirstCatalog && kind <= kKindLastCatalog;
}

}  // namespace qx::driver

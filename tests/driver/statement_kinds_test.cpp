// Which statement kinds count as catalog results: the kinds the catalog
// functions build (libraries through type information) and nothing around them.
#include "driver/common/statement_kinds.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace qx::driver {
namespace {

struct KindCase {
  std::uint16_t kind;
  bool catalog;
};

TEST(StatementKinds, CatalogKindsAreExactlyTheCatalogFunctionResults) {
  const KindCase cases[] = {
      {kKindNone, false},
      {kKindSelect, false},
      {kKindInsert, false},
      {kKindDelete, false},
      {kKindUpdate, false},
      {kKindBuiltinProcedure, false},
      {kKindLibraryList, true},
      {kKindOwnerList, true},
      {kKindTableList, true},
      {kKindTableTypeList, true},
      {kKindColumns, true},
      {kKindStatistics, true},
      {kKindTablePrivileges, true},
      {kKindColumnPrivileges, true},
      {kKindSpecialColumns, true},
      {kKindPrimaryKeys, true},
      {kKindForeignKeys, true},
      {kKindProcedures, true},
      {kKindProcedureColumns, true},
      {kKindTypeInfo, true},
      // Just past the last catalog kind, and the far end of the range.
      {30, false},
      {0xFFFF, false},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(IsCatalogKind(c.kind), c.catalog) << "kind " << c.kind;
  }
}

}  // namespace
}  // namespace qx::driver

// Statement options, scroll options, parameter sets and cursor closing.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "driver/api/driver_app.h"
#include "driver/api/info_store.h"
#include "driver/api/statement.h"
#include "driver/common/diagnostics.h"
#include "driver/host/host_access.h"

namespace qx::driver {

namespace {
// Options above the ODBC 2.x ones up to this number are out of range; from
// it on they belong to drivers and this one supports none.
constexpr SQLUSMALLINT kFirstDriverOption = 1000;

// What SetStmtOption keeps for an accepted value: unsupported options hold
// a fixed value, without a warning.
struct OptionRule {
  SQLULEN lowest;  // accepted values: lowest..highest
  SQLULEN highest;
  SQLULEN (*stored)(SQLULEN value);
};
constexpr SQLULEN kAny = ~SQLULEN{0};
constexpr SQLULEN Same(SQLULEN v) { return v; }
constexpr SQLULEN Zero(SQLULEN) { return 0; }
constexpr SQLULEN One(SQLULEN) { return 1; }
constexpr SQLULEN StaticUnlessForwardOnly(SQLULEN v) {
  return v == SQL_CURSOR_FORWARD_ONLY ? SQL_CURSOR_FORWARD_ONLY : SQL_CURSOR_STATIC;
}
constexpr SQLULEN ValuesForLocking(SQLULEN v) {
  return v == SQL_CONCUR_LOCK || v == SQL_CONCUR_ROWVER ? SQL_CONCUR_VALUES : v;
}

constexpr OptionRule kOptionRules[CODBCStatement::kOptionCount] = {
    {0, kAny, Zero},                  // SQL_QUERY_TIMEOUT
    {0, kAny, Same},                  // SQL_MAX_ROWS
    {0, 1, Zero},                     // SQL_NOSCAN
    {0, kAny, Zero},                  // SQL_MAX_LENGTH
    {0, 1, Same},                     // SQL_ASYNC_ENABLE
    {0, kAny, Same},                  // SQL_BIND_TYPE
    {0, 3, StaticUnlessForwardOnly},  // SQL_CURSOR_TYPE
    {0, kAny, ValuesForLocking},      // SQL_CONCURRENCY
    {0, kAny, Zero},                  // SQL_KEYSET_SIZE
    {1, kAny, Same},                  // SQL_ROWSET_SIZE
    {0, 2, Zero},                     // SQL_SIMULATE_CURSOR
    {0, 1, One},                      // SQL_RETRIEVE_DATA
    {0, 1, Same},                     // SQL_USE_BOOKMARKS
};
}  // namespace

void CODBCStatement::SetStmtOption(SQLUSMALLINT option, SQLULEN value) {
  ArmError();
  if (option >= kFirstDriverOption) Fail(diag::kNotCapable);
  if (option >= kOptionCount) Fail(diag::kOptionTypeRange);
  // The value is taken whole: on a 64-bit platform an option is an SQLULEN,
  // and a row limit above 2^32 is no small limit.
  const OptionRule& rule = kOptionRules[option];
  if (value < rule.lowest || (rule.highest != kAny && value > rule.highest))
    Fail(diag::kInvalidArgument);
  options_[option] = rule.stored(value);
  if (option == SQL_QUERY_TIMEOUT)
    query_timeout_asked_ = static_cast<std::uint32_t>(std::min<SQLULEN>(value, UINT32_MAX));
  ClearError();
}

void CODBCStatement::GetStmtOption(SQLUSMALLINT option, SQLPOINTER value) {
  ArmError();
  if (option >= kFirstDriverOption) Fail(diag::kNotCapable);
  if (option >= kOptionCount) Fail(diag::kOptionTypeRange);
  // Every statement option is an SQLULEN (the driver manager hands an ODBC 3
  // application's SQLULEN through unchanged): written whole, so that no part
  // of the application's variable keeps what it held before.
  if (value != nullptr) std::memcpy(value, &options_[option], sizeof(SQLULEN));
  ClearError();
}

void CODBCStatement::SetScrollOptions(SQLUSMALLINT concurrency, SQLLEN keyset,
                                      SQLUSMALLINT rowset) {
  SetStmtOption(SQL_CONCURRENCY, concurrency);
  switch (keyset) {
    case SQL_SCROLL_FORWARD_ONLY:
      SetStmtOption(SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
      break;
    case SQL_SCROLL_STATIC:
      SetStmtOption(SQL_CURSOR_TYPE, SQL_CURSOR_STATIC);
      break;
    case SQL_SCROLL_DYNAMIC:
      SetStmtOption(SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC);
      break;
    case SQL_SCROLL_KEYSET_DRIVEN:
      SetStmtOption(SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN);
      break;
    default:
      break;  // a keyset size: the cursor type stays
  }
  SetStmtOption(SQL_ROWSET_SIZE, rowset);
}

void CODBCStatement::ParamOptions(SQLULEN rows, SQLULEN* row_counter) {
  ArmError();
  if (rows == 0) Fail(diag::kRowValueRange);
  parameter_sets_ = rows;
  parameter_set_counter_ = row_counter;
  ClearError();
}

void CODBCStatement::CloseCursor() {
  if (CHostAccess* host = GetHostAccess()) host->CloseCursor(*this);
  result_open_ = false;
  // Closing makes a prepared statement executable again; a statement that
  // was never prepared stays unprepared (it has nothing to execute), and one
  // being destroyed stays in its final state.
  if (state_ >= kStatePrepared) state_ = kStatePrepared;
  rows_ended_ = false;
  // The row counter and the current-row key stay: the host statement has
  // dropped its row, so a read of it finds none.
  scroll_.Reset();
}

void CODBCStatement::EndTransaction(SQLUSMALLINT type) {
  ArmError();
  CHandleRegistry* registry = GetRegistry();
  CDriverInfoStore* store = registry != nullptr ? registry->GetInfoStore() : nullptr;
  if (store == nullptr) Fail(diag::kGenericError);
  if (type == SQL_COMMIT || type == SQL_ROLLBACK) {
    const auto behavior = store->GetNumber(type == SQL_COMMIT ? SQL_CURSOR_COMMIT_BEHAVIOR
                                                              : SQL_CURSOR_ROLLBACK_BEHAVIOR);
    if (behavior == SQL_CB_DELETE) {
      CloseCursor();
      ResetCursorName();
    }
  }
  ClearError();
}

}  // namespace qx::driver

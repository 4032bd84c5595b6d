// The catalog functions' statement bodies: argument checks, the host-access
// object's catalog work, and the statement turned into an open result set of
// the function's catalog kind.
#include <algorithm>
#include <cstring>

#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/api/handle_registry.h"
#include "driver/api/info_store.h"
#include "driver/api/statement.h"
#include "driver/common/diagnostics.h"
#include "driver/common/statement_kinds.h"
#include "driver/host/catalog_names.h"
#include "driver/host/catalog_values.h"
#include "driver/host/host_access.h"

namespace qx::driver {

namespace {

// The characters a name argument counts against its limit: an escaped
// search character counts once.
std::int32_t CountedLength(const SQLCHAR* text, SQLSMALLINT length) {
  // A null name counts zero. SQL_NTS is measured with strlen, and any other length of zero or
  // below counts zero, so the walk never reads past the length the caller gave.
  if (text == nullptr) return 0;
  const char* chars = reinterpret_cast<const char*>(text);
  const std::size_t n = length == SQL_NTS ? std::strlen(chars)
                        : length > 0      ? static_cast<std::size_t>(length)
                                          : 0;
  // Every backslash within the first n characters is subtracted. For example, `A\_B` given with
  // length 4 counts 3.
  const auto escapes = std::count(chars, chars + n, '\\');
  return static_cast<std::int32_t>(n) - static_cast<std::int32_t>(escapes);
}

// Hands the pointer and raw length on unchanged: SQL_NTS is not measured here, so the host side
// sees the arguments as the application wrote them.
CatalogArgument Arg(const SQLCHAR* text, SQLSMALLINT length) { return {text, length}; }

}  // namespace

// ---------------------------------------------------------------- checks

void CODBCStatement::CheckCatalogNameLengths(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                                             const SQLCHAR* owner, SQLSMALLINT owner_length,
                                             const SQLCHAR* table, SQLSMALLINT table_length) {
  // The limits come from the registry's info store. Without a registry or store, the call fails
  // with the generic error before any name is measured.
  CHandleRegistry* registry = GetRegistry();
  const CDriverInfoStore* store = registry != nullptr ? registry->GetInfoStore() : nullptr;
  if (store == nullptr) Fail(diag::kGenericError);
  const auto limit = [&](SQLUSMALLINT type) {
    // The stored number is read as a signed 16-bit value, then widened so it compares with the
    // 32-bit counted lengths.
    return static_cast<std::int32_t>(static_cast<std::int16_t>(store->GetNumber(type)));
  };
  // Any one name over its limit fails the whole call. Only qualifier, owner and table are checked,
  // so a type or column argument is never limited here. For example, with a table limit of 10,
  // `ABCDEFGHIJ\K` (12 characters, one escape) counts 11 and fails.
  if (CountedLength(qualifier, qualifier_length) > limit(SQL_MAX_QUALIFIER_NAME_LEN) ||
      CountedLength(owner, owner_length) > limit(SQL_MAX_OWNER_NAME_LEN) ||
      CountedLength(table, table_length) > limit(SQL_MAX_TABLE_NAME_LEN))
    Fail(diag::kInvalidLength);
}

// Unlike the catalog-name check, this compares the raw lengths: escapes are counted and SQL_NTS is
// not measured, so a negative length such as SQL_NTS never exceeds a non-negative limit.
void CODBCStatement::CheckProcedureNameLengths(SQLSMALLINT qualifier_length,
                                               SQLSMALLINT owner_length,
                                               SQLSMALLINT procedure_length,
                                               SQLSMALLINT procedure_extra) {
  CHandleRegistry* registry = GetRegistry();
  const CDriverInfoStore* store = registry != nullptr ? registry->GetInfoStore() : nullptr;
  if (store == nullptr) Fail(diag::kGenericError);
  const auto limit = [&](SQLUSMALLINT type) {
    return static_cast<std::int16_t>(store->GetNumber(type));
  };
  // procedure_extra widens only the procedure limit. With ProcedureColumns' 5, a procedure limit
  // of 10 lets a length of 15 through.
  if (qualifier_length > limit(SQL_MAX_QUALIFIER_NAME_LEN) ||
      owner_length > limit(SQL_MAX_OWNER_NAME_LEN) ||
      procedure_length > limit(SQL_MAX_PROCEDURE_NAME_LEN) + procedure_extra)
    Fail(diag::kInvalidLength);
}

// A statement without a connection passes; only a connection that reports its link lost stops the
// call.
void CODBCStatement::RequireLink() {
  if (connection_ != nullptr && connection_->LinkLost()) Fail(diag::kLinkFailure);
}

void CODBCStatement::CheckNoOpenResult() {
  if (result_open_) Fail(diag::kInvalidCursorState);
}

// Resets every cursor field, so the first fetch after a catalog call starts at the first row of
// the new result. kind_ becomes the catalog kind, which replaces any kind a body set for the host
// call.
void CODBCStatement::OpenCatalogResult(std::uint16_t kind, std::int16_t columns) {
  kind_ = kind;
  state_ = kStateExecuted;
  result_open_ = true;
  row_counter_ = 0;
  current_row_ = 0;
  result_columns_ = columns;
  rows_ended_ = false;
  // A new result: no rowset of the last one stays.
  scroll_.Reset();
}

template <class Checks, class Work>
void CODBCStatement::RunCatalog(Checks&& checks, Work&& work) {
  // The error slot is armed first, so each Fail below posts into it. The lost-link check comes
  // before the open-result check, so a failed link reports "08S01" even when a result is still
  // open.
  ArmError();
  RequireLink();
  // A catalog result replaces the statement's result: never an open one.
  CheckNoOpenResult();
  // The body's checks run before any host work, so an argument that is too long never reaches the
  // host.
  checks();
  CHostAccess* host = GetHostAccess();
  // Without a host-access object the call returns with nothing opened and the armed error slot
  // left as it is.
  if (host == nullptr) return;
  const CatalogOpening opening = work(*host);
  // The column count follows from the kind alone. The row counter is set after the opening because
  // OpenCatalogResult resets it to 0.
  OpenCatalogResult(opening.kind, CatalogColumnCount(opening.kind));
  row_counter_ = opening.row_counter;
  ClearError();
}

// ---------------------------------------------------------------- bodies

void CODBCStatement::Tables(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                            const SQLCHAR* owner, SQLSMALLINT owner_length, const SQLCHAR* table,
                            SQLSMALLINT table_length, const SQLCHAR* type,
                            SQLSMALLINT type_length) {
  RunCatalog(
      [&] {
        CheckCatalogNameLengths(qualifier, qualifier_length, owner, owner_length, table,
                                table_length);
      },
      [&](CHostAccess& host) -> CatalogOpening {
        // The host call comes first because the host statement's catalog.list_kind, read below, is
        // what it leaves.
        host.Tables(*this, Arg(qualifier, qualifier_length), Arg(owner, owner_length),
                    Arg(table, table_length), Arg(type, type_length));
        // The rows come in the layout of the list the host side read; without
        // one, the list the application asked for, as it wrote its arguments.
        const std::string q = ArgumentText(qualifier, qualifier_length);
        const std::string o = ArgumentText(owner, owner_length);
        const std::string t = ArgumentText(table, table_length);
        const std::string y = ArgumentText(type, type_length);
        std::uint16_t kind = kKindTableList;
        // For example, qualifier "%" with owner and table empty lists libraries. A qualifier "LIB"
        // with owner "%" and table empty stays a table list, which is why that test precedes the
        // general owner test. Owner "%" otherwise lists owners. Type "%" lists table types, and
        // anything else lists tables.
        if (q == "%" && o.empty() && t.empty()) {
          kind = kKindLibraryList;
        } else if (!q.empty() && o == "%" && t.empty()) {
          kind = kKindTableList;
        } else if (o == "%") {
          kind = kKindOwnerList;
        } else if (y == "%") {
          kind = kKindTableTypeList;
        }
        // A list kind set by the host side overrides the kind deduced from the arguments.
        if (host_statement_ != nullptr && host_statement_->catalog.list_kind != 0)
          kind = host_statement_->catalog.list_kind;
        return {kind};
      });
}

// Only the first three names are limit-checked; the column pattern goes to the host unmeasured.
void CODBCStatement::Columns(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                             const SQLCHAR* owner, SQLSMALLINT owner_length, const SQLCHAR* table,
                             SQLSMALLINT table_length, const SQLCHAR* column,
                             SQLSMALLINT column_length) {
  RunCatalog(
      [&] {
        CheckCatalogNameLengths(qualifier, qualifier_length, owner, owner_length, table,
                                table_length);
      },
      [&](CHostAccess& host) -> CatalogOpening {
        host.Columns(*this, Arg(qualifier, qualifier_length), Arg(owner, owner_length),
                     Arg(table, table_length), Arg(column, column_length));
        return {kKindColumns};
      });
}

// Besides the name limits, the checks test for an open result a second time; unique and accuracy
// go to the host as given.
void CODBCStatement::Statistics(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                                const SQLCHAR* owner, SQLSMALLINT owner_length,
                                const SQLCHAR* table, SQLSMALLINT table_length, SQLUSMALLINT unique,
                                SQLUSMALLINT accuracy) {
  RunCatalog(
      [&] {
        CheckCatalogNameLengths(qualifier, qualifier_length, owner, owner_length, table,
                                table_length);
        CheckNoOpenResult();
      },
      [&](CHostAccess& host) -> CatalogOpening {
        host.Statistics(*this, Arg(qualifier, qualifier_length), Arg(owner, owner_length),
                        Arg(table, table_length), unique, accuracy);
        return {kKindStatistics};
      });
}

void CODBCStatement::TablePrivileges(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                                     const SQLCHAR* owner, SQLSMALLINT owner_length,
                                     const SQLCHAR* table, SQLSMALLINT table_length) {
  RunCatalog(
      [&] {
        CheckCatalogNameLengths(qualifier, qualifier_length, owner, owner_length, table,
                                table_length);
      },
      [&](CHostAccess& host) -> CatalogOpening {
        // For example, qualifier empty, owner "%" and table empty asks for the owner list; every
        // other combination asks for table privileges.
        const bool owners = ArgumentText(qualifier, qualifier_length).empty() &&
                            ArgumentText(owner, owner_length) == "%" &&
                            ArgumentText(table, table_length).empty();
        // The host side reads the kind it answers for.
        kind_ = owners ? kKindOwnerList : kKindTablePrivileges;
        host.TablePrivileges(*this, Arg(qualifier, qualifier_length), Arg(owner, owner_length),
                             Arg(table, table_length));
        return {kind_};
      });
}

void CODBCStatement::ColumnPrivileges(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                                      const SQLCHAR* owner, SQLSMALLINT owner_length,
                                      const SQLCHAR* table, SQLSMALLINT table_length,
                                      const SQLCHAR* column, SQLSMALLINT column_length) {
  RunCatalog(
      [&] {
        CheckCatalogNameLengths(qualifier, qualifier_length, owner, owner_length, table,
                                table_length);
      },
      [&](CHostAccess& host) -> CatalogOpening {
        // Set before the host call, as in TablePrivileges, so the host side reads the kind it
        // answers for.
        kind_ = kKindColumnPrivileges;
        host.ColumnPrivileges(*this, Arg(qualifier, qualifier_length), Arg(owner, owner_length),
                              Arg(table, table_length), Arg(column, column_length));
        return {kKindColumnPrivileges};
      });
}

void CODBCStatement::SpecialColumns(SQLUSMALLINT column_type, const SQLCHAR* qualifier,
                                    SQLSMALLINT qualifier_length, const SQLCHAR* owner,
                                    SQLSMALLINT owner_length, const SQLCHAR* table,
                                    SQLSMALLINT table_length, SQLUSMALLINT scope,
                                    SQLUSMALLINT nullable) {
  RunCatalog(
      [&] {
        CheckCatalogNameLengths(qualifier, qualifier_length, owner, owner_length, table,
                                table_length);
      },
      [&](CHostAccess& host) -> CatalogOpening {
        // The kind is set before the host call, like the other privilege and column bodies, and
        // the same kind names the opened result.
        kind_ = kKindSpecialColumns;
        host.SpecialColumns(*this, column_type, Arg(qualifier, qualifier_length),
                            Arg(owner, owner_length), Arg(table, table_length), scope, nullable);
        return {kKindSpecialColumns};
      });
}

void CODBCStatement::PrimaryKeys(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                                 const SQLCHAR* owner, SQLSMALLINT owner_length,
                                 const SQLCHAR* table, SQLSMALLINT table_length) {
  RunCatalog(
      [&] {
        CheckCatalogNameLengths(qualifier, qualifier_length, owner, owner_length, table,
                                table_length);
      },
      [&](CHostAccess& host) -> CatalogOpening {
        host.PrimaryKeys(*this, Arg(qualifier, qualifier_length), Arg(owner, owner_length),
                         Arg(table, table_length));
        return {kKindPrimaryKeys};
      });
}

// Takes no arguments, so only RunCatalog's link and open-result checks apply before the host work.
void CODBCStatement::ForeignKeys() {
  RunCatalog([] {},
             [&](CHostAccess& host) -> CatalogOpening {
               host.ForeignKeys(*this);
               return {kKindForeignKeys};
             });
}

// Only the raw lengths reach this body. The host call is given the statement alone, with no name
// text.
void CODBCStatement::Procedures(SQLSMALLINT qualifier_length, SQLSMALLINT owner_length,
                                SQLSMALLINT procedure_length) {
  RunCatalog(
      [&] { CheckProcedureNameLengths(qualifier_length, owner_length, procedure_length, 0); },
      [&](CHostAccess& host) -> CatalogOpening {
        host.Procedures(*this);
        return {kKindProcedures};
      });
}

void CODBCStatement::ProcedureColumns(SQLSMALLINT qualifier_length, SQLSMALLINT owner_length,
                                      SQLSMALLINT procedure_length) {
  // The procedure-column form allows five more characters of procedure name than SQLProcedures
  // does.
  constexpr SQLSMALLINT kProcedureColumnExtra = 5;
  RunCatalog(
      [&] {
        CheckProcedureNameLengths(qualifier_length, owner_length, procedure_length,
                                  kProcedureColumnExtra);
      },
      [&](CHostAccess& host) -> CatalogOpening {
        host.ProcedureColumns(*this);
        return {kKindProcedureColumns};
      });
}

void CODBCStatement::GetTypeInfo(SQLSMALLINT sql_type) {
  // No names to check: only the open-result test, repeated ahead of the host work.
  RunCatalog([&] { CheckNoOpenResult(); },
             [&](CHostAccess& host) -> CatalogOpening {
               // Unlike the other bodies, the opening carries a row counter from TypeCursorFor,
               // which RunCatalog writes after resetting the cursor to 0.
               host.GetTypeInfo(*this, sql_type);
               // The row counter is the type cursor: a type outside the
               // nineteen gives no row.
               return {kKindTypeInfo, TypeCursorFor(sql_type)};
             });
}

}  // namespace qx::driver

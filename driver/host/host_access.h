// The host-access interface: everything the ODBC layer asks of the host side
// goes through CHostAccessBase. CHostAccess is the product's object: sessions
// sign on through the DRDA client library; queries run on the DRDA path or
// on the transfer path (with the fall-back to DRDA); what does not exist yet
// answers as a host that cannot be reached does: a reported failure, never a
// made-up success.
//
// The object is process-wide, as are the libraries it loads; what belongs
// to one connection stays on the connection. A statement's host work reads
// the identity it works under (data source, user, server, read-only flag)
// from the statement's own connection, never from a copy kept here.
#pragma once

#include <sql.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/convert/result_description.h"
#include "driver/host/host_objects.h"
#include "driver/host/host_records.h"
#include "driver/host/scroll_cursor.h"
#include "exchange/assistant_presence.h"
#include "ui/dialog.h"

namespace qx::platform {
class SharedMemory;
}

namespace qx::driver {

// The longest user id the host takes: an AS/400 user profile's name is at
// most 10 characters, and so is the user id that an APPC conversation's
// security carries. A longer one is refused before anything is sent.
inline constexpr std::size_t kMaxHostUserId = 10;

class OutsideLibraries;

// The report of a DRDA library call that did not succeed (or succeeded with
// a warning): the SQLSTATE id by what ended the call (the library's
// DRDA_FailureKind), the message around the library's explanation, and
// whether the call ended the conversation, so that every later call of the
// connection reports the lost link.
struct DrdaReport {
  unsigned state_id = 0;
  std::string message;
  bool ends_link = false;
};
DrdaReport ComposeDrdaReport(bool warning, std::uint16_t failure_kind,
                             std::string_view explanation);

// One name argument of a catalog function as the application passed it.
struct CatalogArgument {
  const SQLCHAR* text = nullptr;
  SQLSMALLINT length = SQL_NTS;
};

class CHostAccessBase {
 public:
  virtual ~CHostAccessBase() = default;

  // In the order of the host-access object's operations.
  virtual void Connect(HostConnectionRecord& connection) = 0;
  virtual bool Disconnect(HostConnectionRecord& connection) = 0;
  virtual void ExtractTablesList(HostConnectionRecord& connection, const std::string& keyword,
                                 std::string& out) = 0;
  virtual void PreviewStatement(HostStatementRecord& statement) = 0;
  virtual void Prepare(HostStatementRecord& statement) = 0;
  virtual void PrepareTranslated(HostStatementRecord& statement) = 0;
  // Whether the host's transfer function refuses the statement's text (as
  // translated now) in a way that sends it to the DRDA path, asked before
  // anything runs; with `columns_only` only the refusals of what the result's
  // columns are (their types, the record's length) count. Nothing is kept.
  virtual bool TransferRefusesQuery(HostStatementRecord& statement, bool columns_only) {
    (void)statement;
    (void)columns_only;
    return false;
  }
  virtual void Execute(HostStatementRecord& statement) = 0;
  virtual void CloseCursor(HostStatementRecord& statement) = 0;
  virtual void GetResultColumnCount(HostStatementRecord& statement, SQLSMALLINT* count) = 0;
  virtual void DescribeColumnByPath(HostStatementRecord& statement, SQLUSMALLINT column,
                                    const DescribeOutputs& out) = 0;
  virtual void ColumnAttributesByPath(HostStatementRecord& statement, SQLUSMALLINT column,
                                      SQLUSMALLINT descriptor, const AttributeOutputs& out) = 0;
  virtual void FetchByPath(HostStatementRecord& statement) = 0;
  virtual void RestoreCurrentRow(HostStatementRecord& statement) = 0;
  virtual bool SelectCachedRow(HostStatementRecord& statement, std::int32_t index) = 0;
  virtual void ExtendedFetch(HostStatementRecord& statement, SQLUSMALLINT type, SQLLEN irow,
                             SQLULEN* row_count, SQLUSMALLINT* row_status) = 0;
  virtual bool FetchNextRow(HostStatementRecord& statement, SQLULEN* row_count,
                            SQLUSMALLINT* row_status) = 0;
  // A column of the current row, of a query or of a catalog result, as the
  // application's C type.
  virtual void GetResultValue(HostStatementRecord& statement, SQLUSMALLINT column,
                              const GetDataTarget& target, GetDataPieces* pieces) = 0;
  // The catalog functions: each leaves its rows (or its open request) on the
  // statement's host statement for the fetch and the getters.
  virtual void Tables(HostStatementRecord& statement, CatalogArgument qualifier,
                      CatalogArgument owner, CatalogArgument table, CatalogArgument type) = 0;
  virtual void Columns(HostStatementRecord& statement, CatalogArgument qualifier,
                       CatalogArgument owner, CatalogArgument table, CatalogArgument column) = 0;
  virtual void Statistics(HostStatementRecord& statement, CatalogArgument qualifier,
                          CatalogArgument owner, CatalogArgument table, SQLUSMALLINT unique,
                          SQLUSMALLINT accuracy) = 0;
  virtual void TablePrivileges(HostStatementRecord& statement, CatalogArgument qualifier,
                               CatalogArgument owner, CatalogArgument table) = 0;
  virtual void ColumnPrivileges(HostStatementRecord& statement, CatalogArgument qualifier,
                                CatalogArgument owner, CatalogArgument table,
                                CatalogArgument column) = 0;
  virtual void SpecialColumns(HostStatementRecord& statement, SQLUSMALLINT column_type,
                              CatalogArgument qualifier, CatalogArgument owner,
                              CatalogArgument table, SQLUSMALLINT scope, SQLUSMALLINT nullable) = 0;
  virtual void PrimaryKeys(HostStatementRecord& statement, CatalogArgument qualifier,
                           CatalogArgument owner, CatalogArgument table) = 0;
  virtual void ForeignKeys(HostStatementRecord& statement) = 0;
  virtual void Procedures(HostStatementRecord& statement) = 0;
  virtual void ProcedureColumns(HostStatementRecord& statement) = 0;
  virtual void GetTypeInfo(HostStatementRecord& statement, SQLSMALLINT sql_type) = 0;
  virtual void CommitOrRollbackHost(HostConnectionRecord& connection, SQLUSMALLINT type) = 0;
  virtual void SetPos(HostStatementRecord& statement, SQLSETPOSIROW row, SQLUSMALLINT option,
                      SQLUSMALLINT lock) = 0;
  virtual CHostStatement* CreateHostStatement(HostConnectionRecord& connection,
                                              HostStatementRecord& statement) = 0;
  virtual void DeleteHostStatement(CHostStatement* statement) = 0;
  virtual CDataSourceProfile* CreateDataSourceProfile(HostConnectionRecord& connection) = 0;
  virtual void DeleteDataSourceProfile(CDataSourceProfile* profile) = 0;
  virtual CHostEnvironment* CreateHostEnvironment(const void* owner) = 0;
  virtual void DeleteHostEnvironment(CHostEnvironment* environment) = 0;
};

struct CatalogName;  // catalog_names.h

class CHostAccess : public CHostAccessBase {
 public:
  CHostAccess();
  ~CHostAccess() override;

  // The libraries the driver loads by name (WENDOK32, RISPEL32, the IBM
  // router): loaded on first need, kept until the library's exit step frees
  // them (UnloadLibraries: the transfer library first, then the DRDA
  // library, before the records that may hold DRDA cursors are deleted).
  OutsideLibraries& libraries() { return *libraries_; }
  void UnloadLibraries();

  void Connect(HostConnectionRecord& connection) override;
  bool Disconnect(HostConnectionRecord& connection) override;
  void ExtractTablesList(HostConnectionRecord& connection, const std::string& keyword,
                         std::string& out) override;
  void PreviewStatement(HostStatementRecord& statement) override;
  void Prepare(HostStatementRecord& statement) override;
  void PrepareTranslated(HostStatementRecord& statement) override;
  bool TransferRefusesQuery(HostStatementRecord& statement, bool columns_only) override;
  void Execute(HostStatementRecord& statement) override;
  void CloseCursor(HostStatementRecord& statement) override;
  void GetResultColumnCount(HostStatementRecord& statement, SQLSMALLINT* count) override;
  void DescribeColumnByPath(HostStatementRecord& statement, SQLUSMALLINT column,
                            const DescribeOutputs& out) override;
  void ColumnAttributesByPath(HostStatementRecord& statement, SQLUSMALLINT column,
                              SQLUSMALLINT descriptor, const AttributeOutputs& out) override;
  void FetchByPath(HostStatementRecord& statement) override;
  // ---- The scrollable cursor, emulated over the forward fetch (the moves
  // are the scroll emulator's): reading on for a move forward and running
  // the query again for a move backward; the rows of the current rowset are
  // cached by absolute row number, and each is made current in turn while
  // the statement fills the application's bound arrays from it.
  //
  // Puts back the statement's own row after SelectCachedRow.
  void RestoreCurrentRow(HostStatementRecord& statement) override;
  // Makes row `index` of the rowset (from 0) the current row; false when
  // it is not cached.
  bool SelectCachedRow(HostStatementRecord& statement, std::int32_t index) override;
  // Positions the rowset by fetch type and reports its rows (the statement
  // then fills its bound columns); no data ends with CODBCException 100.
  void ExtendedFetch(HostStatementRecord& statement, SQLUSMALLINT type, SQLLEN irow,
                     SQLULEN* row_count, SQLUSMALLINT* row_status) override;
  // SQL_FETCH_NEXT of a rowset of one row from the last row read, the step
  // the driver manager makes of an ODBC 3 application's SQLFetch: false
  // (nothing done) when the cursor is anywhere else; else the row is read
  // and cached, and stays the statement's current row for the caller to
  // fill its bound columns from.
  bool FetchNextRow(HostStatementRecord& statement, SQLULEN* row_count,
                    SQLUSMALLINT* row_status) override;
  // Copies the host statement's current row into a cache entry; false for
  // a statement kind whose rows are not cached.
  bool CacheCurrentRow(HostStatementRecord& statement, CRowBuffer& entry);
  // SQL_POSITION and SQL_REFRESH (the rowset is read again; the statement
  // then fills its bound columns); every other option is refused.
  void SetPos(HostStatementRecord& statement, SQLSETPOSIROW row, SQLUSMALLINT option,
              SQLUSMALLINT lock) override;
  void GetResultValue(HostStatementRecord& statement, SQLUSMALLINT column,
                      const GetDataTarget& target, GetDataPieces* pieces) override;
  void Tables(HostStatementRecord& statement, CatalogArgument qualifier, CatalogArgument owner,
              CatalogArgument table, CatalogArgument type) override;
  void Columns(HostStatementRecord& statement, CatalogArgument qualifier, CatalogArgument owner,
               CatalogArgument table, CatalogArgument column) override;
  void Statistics(HostStatementRecord& statement, CatalogArgument qualifier, CatalogArgument owner,
                  CatalogArgument table, SQLUSMALLINT unique, SQLUSMALLINT accuracy) override;
  void TablePrivileges(HostStatementRecord& statement, CatalogArgument qualifier,
                       CatalogArgument owner, CatalogArgument table) override;
  void ColumnPrivileges(HostStatementRecord& statement, CatalogArgument qualifier,
                        CatalogArgument owner, CatalogArgument table,
                        CatalogArgument column) override;
  void SpecialColumns(HostStatementRecord& statement, SQLUSMALLINT column_type,
                      CatalogArgument qualifier, CatalogArgument owner, CatalogArgument table,
                      SQLUSMALLINT scope, SQLUSMALLINT nullable) override;
  void PrimaryKeys(HostStatementRecord& statement, CatalogArgument qualifier, CatalogArgument owner,
                   CatalogArgument table) override;
  void ForeignKeys(HostStatementRecord& statement) override;
  void Procedures(HostStatementRecord& statement) override;
  void ProcedureColumns(HostStatementRecord& statement) override;
  void GetTypeInfo(HostStatementRecord& statement, SQLSMALLINT sql_type) override;
  // A query column of the current row as the application's C type.
  void ConvertColumnValue(HostStatementRecord& statement, SQLUSMALLINT column,
                          const GetDataTarget& target, GetDataPieces* pieces);
  // The C type that SQL_C_DEFAULT stands for in a column of the statement's
  // result (a query's or a catalog result's), as its conversion takes it;
  // SQL_C_DEFAULT for a column without one. A bound array's elements are as
  // far apart as that type is long when it is of fixed length.
  SQLSMALLINT DefaultCTypeOf(const HostStatementRecord& statement, SQLUSMALLINT column) const;
  void CommitOrRollbackHost(HostConnectionRecord& connection, SQLUSMALLINT type) override;
  CHostStatement* CreateHostStatement(HostConnectionRecord& connection,
                                      HostStatementRecord& statement) override;
  void DeleteHostStatement(CHostStatement* statement) override;
  CDataSourceProfile* CreateDataSourceProfile(HostConnectionRecord& connection) override;
  void DeleteDataSourceProfile(CDataSourceProfile* profile) override;
  CHostEnvironment* CreateHostEnvironment(const void* owner) override;
  void DeleteHostEnvironment(CHostEnvironment* environment) override;

  // ---- Sessions.

  // The connection start of every connect function: a fresh profile, the
  // assistant when the data source asks for it, then the DRDA sign-on.
  void OpenSession(HostConnectionRecord& connection);
  // The DRDA sign-on with the profile's values; on failure posts "S1000"
  // with the result code as native error and an empty message, and throws
  // SQL_ERROR.
  virtual void ConnectDRDA(HostConnectionRecord& connection);
  // DRDA_Disconnect of the profile's conversation; false without a profile.
  virtual bool DisconnectDRDA(HostConnectionRecord& connection);
  // The connect dialog's Cancel while OpenSession runs on another thread
  // (on), and the end of that sign-on (off): while on, the DRDA sign-on does
  // not start, or gives up at its next wait for the host. Called from the
  // dialog's thread while the sign-on's thread works.
  virtual void CancelSignOn(bool on);
  // An application's timeout in seconds as a partner wait: at most a day,
  // as the "PartnerWait" setting; 0 stays 0 (no timeout of its own).
  static std::uint32_t TimeoutMilliseconds(std::uint32_t seconds);
  // The package of the driver's statements, chosen by the commit level.
  static std::string PackageName(std::int16_t commit_level);
  // The integer value of a key in the "ODBC.INI" section of the
  // connection's data source (its leading digits); `def` when the value is
  // empty.
  static int ReadDsnInt(const HostConnectionRecord& connection, const char* key, int def);
  // Whether the statement's data source is read-only: its profile's flag; a
  // connection without a profile counts as read-only.
  static bool ReadOnlySession(const HostStatementRecord& statement);
  // The explanation of the last DRDA call of the process (empty without the
  // DRDA client library), at most `max_length` characters.
  std::string LastDrdaMessage(std::size_t max_length);

  // How the connect dialog's database list ended.
  enum class ListOutcome {
    kListed,    // the whole list came
    kNoAnswer,  // the host did not answer (within the partner wait, or at all)
    kFailed,    // refused, or the conversation failed
  };
  // The connect dialog's database list: the host's libraries, asked through
  // the transfer function with the data source's router, LU alias and code
  // page and the names typed so far. A list that failed is empty, never the
  // part that came before the failure.
  std::vector<std::string> LibraryList(const HostConnectionRecord* connection,
                                       const std::string& user, const std::string& password,
                                       ListOutcome& outcome);

  // An empty operation (the export LoadDebugVariables).
  void LoadDebugSettings() {}

  // ---- Statement inspection (the debug flags of the shared area): the area
  // is looked for once, at the first inspection check of the process. Its
  // switches count only while the assistant that owns it runs.
  void MapExchangeArea();
  void UnmapExchangeArea();
  bool exchange_area_mapped() const { return exchange_area_ != nullptr; }
  // The verb bit of `text` when the statement's data source inspects it and
  // the assistant runs (asked only then).
  std::uint8_t VerbDebugMask(const HostStatementRecord& statement, std::string_view text);
  // Tests stand in their own look for the assistant (and clock).
  void SetAssistantPresenceForTesting(qx::exchange::CAssistantPresence presence) {
    assistant_present_ = std::move(presence);
  }
  void ShowSourceQuery(std::string_view text, std::string_view header,
                       HostStatementRecord& statement);
  // Shows the statement's host text; an edited text replaces it.
  void ShowQueryInspect(std::string_view label, HostStatementRecord& statement);

  // ---- The catalog.

  // The host's release index for the server of the statement's connection,
  // asked of the DRDA client library while it is not known (0).
  std::int16_t HostReleaseCache(HostStatementRecord& statement);
  // The catalog cache of the server and user of the statement's connection,
  // held by the process's first environment; null while the process has none.
  CServerCatalogCache* CatalogCache(const HostStatementRecord& statement);
  // The index list of one table, read from the host once per library and
  // kept in the catalog cache; null when there is none.
  std::shared_ptr<const CIndexList> QueryIndexes(HostStatementRecord& statement,
                                                 const std::string& library,
                                                 const std::string& table);
  // The readers of the SQLTables lists.
  void ReadLibraryList(HostStatementRecord& statement, const std::string& text);
  // With `match`, only the rows whose library (unless its pattern is empty)
  // and name match are kept.
  void TransferCatalogQuery(HostStatementRecord& statement, const std::string& text,
                            std::string_view caption, const ColumnPatterns* match = nullptr);
  // SQLTables over a library pattern: the tables of every library that
  // matches whose names match `name`.
  void TablesOfPatterns(HostStatementRecord& statement, const CatalogName& library,
                        const CatalogName& name, std::int16_t release);
  // The library of the data source's list that holds table `table` (a name,
  // no pattern) first, as the host resolves a name without a library;
  // nothing when the list has one library or none of them holds it (the
  // first library then stands).
  std::optional<std::string> LibraryHolding(HostStatementRecord& statement,
                                            const std::string& table);
  // Each name that matches `name` (a pattern) in one of `libraries`, with
  // the first of them, in the list's order, that holds it.
  std::map<std::string, std::string, std::less<>> FirstHolders(
      HostStatementRecord& statement, const std::vector<std::string>& libraries,
      const CatalogName& name, std::int16_t release);
  // The privileges of `library`'s tables that `name` names (every one for
  // "%" or nothing), added to the statement's rows; the names of the
  // library's tables go into `held`, and those in `hidden` (held by an
  // earlier library of the list) add no rows.
  void ReadPrivileges(HostStatementRecord& statement, const std::string& library,
                      const CatalogName& name, const std::set<std::string>& hidden,
                      std::set<std::string>& held);
  void BuildOwnerList(HostStatementRecord& statement);
  void BuildTableTypeList(HostStatementRecord& statement);
  // SQLColumns (`patterns`: the owner and table name are patterns) and the
  // column request of SQLColumnPrivileges (names only).
  void ReadColumns(HostStatementRecord& statement, CatalogArgument qualifier, CatalogArgument owner,
                   CatalogArgument table, bool patterns);
  // The columns of every table whose library (`library_pattern`: a pattern,
  // else one name) and name match.
  void ColumnsOfPatterns(HostStatementRecord& statement, const CatalogName& library,
                         bool library_pattern, const CatalogName& table, std::int16_t release);
  // The columns of every table whose name matches `table`, each read from
  // the first of `libraries` (the data source's list) that holds it.
  void ColumnsAlongList(HostStatementRecord& statement, const std::vector<std::string>& libraries,
                        const CatalogName& table, std::int16_t release);
  // The names a list request answers (a library's tables without the
  // library), upper-cased; a request that ends other than normally fails
  // the call.
  std::vector<std::string> ReadNameList(HostStatementRecord& statement, const std::string& text,
                                        std::string_view caption);
  // The columns of one table as SQLSpecialColumns shows them (its extract
  // request, on every release); false when nothing could be asked. A
  // request that does not end normally fails the call.
  bool ReadTableColumnRows(HostStatementRecord& statement, const std::string& library,
                           const std::string& name, std::vector<CSpecialColumnRow>& rows);
  // The column request of the next table an older release still has to
  // read for SQLColumns over patterns; false when none is left.
  bool StartNextColumnTable(HostStatementRecord& statement);
  // The catalog kinds of the fetch and the getters.
  void FetchCatalogRow(HostStatementRecord& statement);
  void GetCatalogValue(HostStatementRecord& statement, SQLUSMALLINT column,
                       const GetDataTarget& target, GetDataPieces* pieces);
  void DescribeCatalogColumn(HostStatementRecord& statement, SQLUSMALLINT column,
                             const DescribeOutputs& out);
  void CatalogColumnAttributes(HostStatementRecord& statement, SQLUSMALLINT column,
                               SQLUSMALLINT descriptor, const AttributeOutputs& out);
  // Shows a catalog request's text for inspection; an edited text replaces
  // it.
  void ShowCatalogInspect(std::string_view caption, std::string& text,
                          HostStatementRecord& statement);
  // Ends the open request of a host statement that is going away.
  void EndRequestOf(CHostStatement& host);

  // ---- Queries.

  // The host work of a query's prepare and execution on the statement's
  // path (the kind is checked and the text shown before).
  virtual void PrepareOnHost(HostStatementRecord& statement);
  virtual void ExecuteOnHost(HostStatementRecord& statement);
  // Ends the statement's open request or releases its DRDA cursor.
  void ClosePendingRequest(HostStatementRecord& statement);

  // The DRDA query path: prepare into a cursor and describe its columns,
  // open (with the parameter block when there are markers), fetch, close.
  void PrepareDRDA(HostStatementRecord& statement);
  void OpenDRDA(HostStatementRecord& statement);
  void FetchDRDA(HostStatementRecord& statement);
  void CloseDRDA(HostStatementRecord& statement, std::uint16_t release);
  // Posts the DRDA library's explanation of `result` and throws: 511 is the
  // end of the rows, 1 a warning, anything else a failure.
  [[noreturn]] void ReportDrdaError(std::int32_t result, HostStatementRecord& statement);
  // Posts the same report without throwing (1: as a warning).
  void PostDrdaReport(std::int32_t result, HostStatementRecord& statement);
  // The transfer query path: the describe request (executing: from an
  // execution, which runs the real text), the end of the open request, the
  // next record, and the report of a failed request or fetch.
  void DescribeTransferResult(HostStatementRecord& statement, bool executing);
  // A query the transfer path cannot run, taken on the DRDA path instead:
  // its text written again for it, then prepared or opened there.
  void FallBackToDrda(HostStatementRecord& statement, bool executing);
  // The OPTIONS request that sets the date and time forms a query's values
  // come in: posted and thrown unless the host took it.
  void SetTransferOptions(HostStatementRecord& statement, const std::string& options);
  void EndTransferRequest(HostStatementRecord& statement);
  void FetchTransfer(HostStatementRecord& statement);
  // Stage 1 request, 3 fetch; the end of data at fetch returns, anything
  // else is posted and thrown.
  void ReportTransferError(std::uint16_t stage, std::uint16_t result,
                           HostStatementRecord& statement);

  // The parameter block of the statement's markers; false (with the
  // diagnostic posted) when a value cannot be given to the host.
  bool BuildParamBlock(HostStatementRecord& statement);

 private:
  std::unique_ptr<OutsideLibraries> libraries_;
  // The partner wait last given to a DRDA conversation: the connections of a
  // process share one, so each statement brings it to its own.
  struct PartnerWait {
    std::int32_t handle = -1;
    std::uint32_t milliseconds = 0;
  };
  PartnerWait partner_wait_;
  std::atomic<bool> sign_on_cancelled_{false};
  // Brings the DRDA conversation's partner wait to the statement's query
  // timeout (the setting when it has none). Called at the start of every
  // preview, prepare, execute, close and fetch.
  void BringPartnerWait(HostStatementRecord& statement);
  bool remap_ = true;
  void RemapOnce();
  std::unique_ptr<qx::platform::SharedMemory> exchange_area_;
  // Asked under the API lock, as every inspection check runs.
  qx::exchange::CAssistantPresence assistant_present_;
  std::uint8_t debug_bytes_[2] = {0, 0};
  // Refilled before every transfer describe.
  std::array<std::uint8_t, 14> transfer_options_{};
  // The host environments alive, in the order they were made; the first of
  // the calling process holds its catalog caches.
  std::vector<CHostEnvironment*> environments_;
};

}  // namespace qx::driver

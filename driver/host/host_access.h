// The host-access interface: everything the ODBC layer asks of the host side
// goes through CHostAccessBase. CHostAccess is the product's object: sessions
// sign on through the DRDA client library; queries run on the DRDA path or
// on the transfer path (with the fall-back to DRDA); what does not exist yet
// answers as a host that cannot be reached does: a reported failure, never a
// made-up success.
#pragma once

#include "driver/host/host_objects.h"
#include "driver/host/result_description.h"
#include "ui/dialog.h"

#include <sql.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <string>

namespace qx::platform {
class SharedMemory;
}

namespace qx::driver {

class CODBCConnection;
class CODBCStatement;

class CHostAccessBase {
 public:
  virtual ~CHostAccessBase() = default;

  // In the order of the host-access object's operations.
  virtual void Connect(CODBCConnection& connection) = 0;
  virtual bool Disconnect(CODBCConnection& connection) = 0;
  virtual void DriverConnectPrompt(CODBCConnection& connection, SQLHWND hwnd,
                                   SQLUSMALLINT completion) = 0;
  virtual void ExtractTablesList(CODBCConnection& connection, const std::string& keyword,
                                 std::string& out) = 0;
  virtual void PreviewStatement(CODBCStatement& statement) = 0;
  virtual void Prepare(CODBCStatement& statement) = 0;
  virtual void PrepareTranslated(CODBCStatement& statement) = 0;
  virtual void Execute(CODBCStatement& statement) = 0;
  virtual void CloseCursor(CODBCStatement& statement) = 0;
  virtual void GetResultColumnCount(CODBCStatement& statement, SQLSMALLINT* count) = 0;
  virtual void DescribeColumnByPath(CODBCStatement& statement, SQLUSMALLINT column,
                                    const DescribeOutputs& out) = 0;
  virtual void ColumnAttributesByPath(CODBCStatement& statement, SQLUSMALLINT column,
                                      SQLUSMALLINT descriptor, const AttributeOutputs& out) = 0;
  virtual void FetchByPath(CODBCStatement& statement) = 0;
  virtual void GetCatalogColumn(CODBCStatement& statement, SQLUSMALLINT column,
                                const GetDataTarget& target, GetDataPieces* pieces) = 0;
  virtual void CommitOrRollbackHost(CODBCConnection& connection, SQLUSMALLINT type) = 0;
  virtual CHostStatement* CreateHostStatement(CODBCConnection& connection,
                                              CODBCStatement& statement) = 0;
  virtual void DeleteHostStatement(CHostStatement* statement) = 0;
  virtual CDataSourceProfile* CreateDataSourceProfile(CODBCConnection& connection) = 0;
  virtual void DeleteDataSourceProfile(CDataSourceProfile* profile) = 0;
  virtual CHostEnvironment* CreateHostEnvironment(CODBCEnvironment& environment) = 0;
  virtual void DeleteHostEnvironment(CHostEnvironment* environment) = 0;
};

class CHostAccess : public CHostAccessBase {
 public:
  CHostAccess();
  ~CHostAccess() override;

  void Connect(CODBCConnection& connection) override;
  bool Disconnect(CODBCConnection& connection) override;
  void DriverConnectPrompt(CODBCConnection& connection, SQLHWND hwnd,
                           SQLUSMALLINT completion) override;
  void ExtractTablesList(CODBCConnection& connection, const std::string& keyword,
                         std::string& out) override;
  void PreviewStatement(CODBCStatement& statement) override;
  void Prepare(CODBCStatement& statement) override;
  void PrepareTranslated(CODBCStatement& statement) override;
  void Execute(CODBCStatement& statement) override;
  void CloseCursor(CODBCStatement& statement) override;
  void GetResultColumnCount(CODBCStatement& statement, SQLSMALLINT* count) override;
  void DescribeColumnByPath(CODBCStatement& statement, SQLUSMALLINT column,
                            const DescribeOutputs& out) override;
  void ColumnAttributesByPath(CODBCStatement& statement, SQLUSMALLINT column,
                              SQLUSMALLINT descriptor, const AttributeOutputs& out) override;
  void FetchByPath(CODBCStatement& statement) override;
  void GetCatalogColumn(CODBCStatement& statement, SQLUSMALLINT column,
                        const GetDataTarget& target, GetDataPieces* pieces) override;
  // A query column of the current row as the application's C type.
  void ConvertColumnValue(CODBCStatement& statement, SQLUSMALLINT column,
                          const GetDataTarget& target, GetDataPieces* pieces);
  void CommitOrRollbackHost(CODBCConnection& connection, SQLUSMALLINT type) override;
  CHostStatement* CreateHostStatement(CODBCConnection& connection,
                                      CODBCStatement& statement) override;
  void DeleteHostStatement(CHostStatement* statement) override;
  CDataSourceProfile* CreateDataSourceProfile(CODBCConnection& connection) override;
  void DeleteDataSourceProfile(CDataSourceProfile* profile) override;
  CHostEnvironment* CreateHostEnvironment(CODBCEnvironment& environment) override;
  void DeleteHostEnvironment(CHostEnvironment* environment) override;

  // The connection start of every connect function: a fresh profile, the
  // assistant when the data source asks for it, then the DRDA sign-on.
  void OpenSession(CODBCConnection& connection);
  // The DRDA sign-on with the profile's values: on success records the
  // session identity; otherwise posts "S1000" with the result code as native
  // error and an empty message, and throws SQL_ERROR.
  virtual void ConnectDRDA(CODBCConnection& connection);
  // DRDA_Disconnect of the profile's conversation; false without a profile.
  virtual bool DisconnectDRDA(CODBCConnection& connection);
  // The package of the driver's statements, chosen by the commit level.
  static std::string PackageName(std::int16_t commit_level);
  // The router type DRDA_Connect takes for a router index.
  static std::uint16_t RouterTypeOf(std::uint16_t router_index);

  // Adds the host systems the IBM router knows to combo box 908 of the
  // dialog; the router's error, or the count. No dialog of the driver has
  // that control.
  int FillSystemsComboBox(qx::ui::DialogWindow& window);

  const std::string& session_dsn() const { return dsn_; }
  const std::string& session_user() const { return user_; }
  const std::string& session_server() const { return server_; }
  // An empty operation (the export LoadDebugVariables).
  void LoadDebugSettings() {}

  // Statement inspection (the debug flags of the shared area): the area is
  // looked for once, at the first inspection check of the process.
  void MapExchangeArea();
  void UnmapExchangeArea();
  bool exchange_area_mapped() const { return exchange_area_ != nullptr; }
  std::uint8_t VerbDebugMask(std::string_view text);
  void ShowSourceQuery(std::string_view text, std::string_view header, CODBCStatement& statement);
  // Shows the statement's host text; an edited text replaces it.
  void ShowQueryInspect(std::string_view label, CODBCStatement& statement);

  // The host work of a query's prepare and execution on the statement's
  // path (the kind is checked and the text shown before).
  virtual void PrepareOnHost(CODBCStatement& statement);
  virtual void ExecuteOnHost(CODBCStatement& statement);
  // Ends the statement's open request or releases its DRDA cursor.
  void ClosePendingRequest(CODBCStatement& statement);

  // The DRDA query path: prepare into a cursor and describe its columns,
  // open (with the parameter block when there are markers), fetch, close.
  void PrepareDRDA(CODBCStatement& statement);
  void OpenDRDA(CODBCStatement& statement);
  void FetchDRDA(CODBCStatement& statement);
  void CloseDRDA(CODBCStatement& statement, std::uint16_t release);
  // Posts the DRDA library's explanation of `result` and throws: 511 is the
  // end of the rows, 1 a warning, anything else a failure.
  [[noreturn]] void ReportDrdaError(std::int32_t result, CODBCStatement& statement);
  // The transfer query path: the describe request (executing: from an
  // execution, which runs the real text), the end of the open request, the
  // next record, and the report of a failed request or fetch.
  void DescribeTransferResult(CODBCStatement& statement, bool executing);
  void EndTransferRequest(CODBCStatement& statement);
  void FetchTransfer(CODBCStatement& statement);
  // Stage 1 request, 3 fetch; the end of data at fetch returns, anything
  // else is posted and thrown.
  void ReportTransferError(std::uint16_t stage, std::uint16_t result, CODBCStatement& statement);

  // The parameter block of the statement's markers; false (with the
  // diagnostic posted) when a value cannot be given to the host.
  bool BuildParamBlock(CODBCStatement& statement);

  bool router_library_loaded() const { return router_library_loaded_; }
  void set_router_library_loaded(bool loaded) { router_library_loaded_ = loaded; }

 private:
  // The current session identity, recorded by a successful sign-on.
  std::string dsn_, user_, password_, server_;
  const void* owner_window_ = nullptr;
  std::int32_t read_only_ = 1;
  bool router_library_loaded_ = true;
  bool remap_ = true;
  void RemapOnce();
  std::unique_ptr<qx::platform::SharedMemory> exchange_area_;
  std::uint8_t debug_bytes_[2] = {0, 0};
  // Refilled before every transfer describe.
  std::array<std::uint8_t, 14> transfer_options_{};
};

}  // namespace qx::driver

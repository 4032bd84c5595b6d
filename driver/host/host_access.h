// The host-access interface: everything the ODBC layer asks of the host side
// goes through CHostAccessBase. CHostAccess is the product's object: sessions
// sign on through the DRDA client library; the statement paths that do not
// exist yet answer as a host that cannot be reached does: a reported
// failure, never a made-up success.
#pragma once

#include "driver/host/host_objects.h"
#include "ui/dialog.h"

#include <sql.h>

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

  // The host work of a prepare and of an execution on the statement's path.
  virtual void PrepareOnHost(CODBCStatement& statement);
  virtual void ExecuteOnHost(CODBCStatement& statement);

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
};

}  // namespace qx::driver

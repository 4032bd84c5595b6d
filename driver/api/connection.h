// The connection record: the data source's identity, the host profile, the
// connection options, a translation library, its statements (in allocation
// order) and its error slot.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/api/odbc_record.h"
#include "driver/host/host_records.h"
#include "platform/library.h"

namespace qx::driver {

class CODBCEnvironment;
class CODBCStatement;

// Which connection-string attributes a driver connect was given.
enum AttributeBits : std::uint16_t {
  kAttrDataSource = 1,
  kAttrUser = 2,
  kAttrPassword = 4,
  kAttrDatabase = 8,
};

class CODBCConnection : public CODBCRecord, public HostConnectionRecord {
 public:
  // The driver's own option number that behaves as SQL_CURRENT_QUALIFIER.
  static constexpr SQLUSMALLINT kOwnQualifierOption = 65000;
  // SQL_ATTR_CONNECTION_DEAD of ODBC 3, which unixODBC's pool and PHP ask of
  // an ODBC 2 driver through SQLGetConnectOption.
  static constexpr SQLUSMALLINT kConnectionDeadOption = 1209;

  explicit CODBCConnection(CODBCEnvironment* environment);
  ~CODBCConnection() override;

  CODBCEnvironment* environment() const { return environment_; }
  bool IsConnected() const override { return connected_; }
  std::uint32_t LoginTimeoutAsked() const override { return login_timeout_asked_; }
  void MarkLinkLost() override { link_lost_ = true; }
  bool link_lost() const override { return link_lost_; }
  // The same, without a virtual call: asked before every fetch.
  bool LinkLost() const noexcept { return link_lost_; }
  CODBCStatement* FindStatement(const void* hstmt) const;
  const std::vector<std::unique_ptr<CODBCStatement>>& statements() const { return statements_; }

  // Identity of the data source, filled by the connect functions and the
  // connect dialog.
  const std::string& dsn() const override { return dsn_; }
  const std::string& user() const override { return user_; }
  const std::string& password() const override { return password_; }
  const std::string& server() const override { return server_; }
  const std::string& database() const override { return database_; }
  std::int32_t remote_session() const override { return remote_session_; }
  const std::string& application_name() const { return application_name_; }
  const std::string& connect_qualifier() const { return connect_qualifier_; }
  const void* owner_window() const override { return owner_window_; }
  std::uint16_t attribute_bits() const { return attribute_bits_; }
  void set_user(std::string text) { user_ = std::move(text); }
  // The password held until now is wiped first.
  void set_password(std::string text);
  void set_database(std::string text) { database_ = std::move(text); }
  void set_application_name(std::string text) { application_name_ = std::move(text); }
  CDataSourceProfile* profile() const override { return profile_; }
  void set_profile(CDataSourceProfile* profile) override { profile_ = profile; }
  void PostErrorText(std::string_view state, std::int32_t native_error,
                     std::string_view message) override {
    CODBCRecord::PostErrorText(state, native_error, message);
  }
  const std::string& translation_dll() const { return translation_dll_; }

  // Connect bodies.
  void Connect(SQLCHAR* dsn, SQLSMALLINT dsn_length, SQLCHAR* user, SQLSMALLINT user_length,
               SQLCHAR* password, SQLSMALLINT password_length);
  void DriverConnect(SQLHWND hwnd, SQLCHAR* in, SQLSMALLINT in_length, SQLCHAR* out,
                     SQLSMALLINT out_max, SQLSMALLINT* out_length, SQLUSMALLINT completion);
  void BrowseConnect(SQLCHAR* in, SQLSMALLINT in_length, SQLCHAR* out, SQLSMALLINT out_max,
                     SQLSMALLINT* out_length);
  // The value of the first attribute of the connection string named
  // `keyword` (a string-table text such as "UID="; matched whole, without
  // regard to case), at most max_length - 1 characters; false with `value`
  // untouched when no attribute has that name.
  static bool GetConnectKeyword(std::string_view text, std::string_view keyword, std::string& value,
                                std::size_t max_length = 256);

  // Bodies of SQLDisconnect, SQLAllocStmt, SQLFreeStmt, the options and the
  // connection's part of SQLTransact.
  void Disconnect();
  void AllocStmt(SQLHSTMT* phstmt);
  void FreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option);
  void Transact(SQLUSMALLINT type);
  void SetConnectOption(SQLUSMALLINT option, SQLULEN value);
  void GetConnectOption(SQLUSMALLINT option, SQLPOINTER value);
  void NativeSql(SQLCHAR* in, SQLINTEGER in_length, SQLCHAR* out, SQLINTEGER out_max,
                 SQLINTEGER* out_length);
  // SQLGetFunctions, answered from the export list.
  void GetFunctions(SQLUSMALLINT function, SQLUSMALLINT* exists);

  // The data source's keys in "ODBC.INI" (section: the data-source name).
  std::size_t ReadTranslationDll();
  std::size_t ReadLastUser();
  std::size_t ReadDatabase();
  std::size_t ReadServer();
  // The library list is written into the text of every query that names a
  // table without its library: a list that is not host library names is
  // refused before anything is sent or written back, its source named
  // ("data source's Database", "connection string's DATABASE").
  void RefuseUnreadableDatabase(std::string_view source);
  // The refusal's message for `list` from `source`.
  static std::string DatabaseRefusal(std::string_view source, const std::string& list);
  bool WriteLastUser();
  // `refused`, when given, is set to the file and the reason when the data
  // source's file was to change and was not stored.
  bool WriteDatabase(std::string* refused = nullptr);
  bool WriteServer();
  // What a driver connect leaves behind: LastUser, Database and Server in
  // one write, none when they are unchanged.
  bool WriteConnectKeys(std::string* refused = nullptr);
  // A write-back the data source's file refused (a full disk, a file-size
  // limit, a file the user may not write): the call succeeds with a warning
  // that names the file and the reason, after `posted` (a warning already
  // set, such as a truncated output) when there is one.
  [[noreturn]] void WarnUnstoredKeys(const std::string& refused, bool posted);
  // The application's window: the one it names (SQLDriverConnect's window
  // handle, an X window id) when the display has it, its title (at most 255
  // characters) becoming the application name. X keeps no list of a
  // process's own windows to walk, so without such a handle both fields stay
  // empty. True when the window has a title.
  bool FindOwnerWindow(SQLHWND window);

 private:
  void BeginConnect();
  // Loads the data source's translation library, when it names one.
  void LoadDataSourceTranslation();
  // Upper-cases the identity after a sign-on (the host saw it unchanged).
  void MarkConnected();
  void ResetAfterDisconnect();
  void ReleaseTranslationLibrary();

  CODBCEnvironment* environment_;
  std::vector<std::unique_ptr<CODBCStatement>> statements_;
  std::string dsn_, user_, password_, server_, database_;
  std::int32_t remote_session_ = 0;
  std::string application_name_;
  std::string connect_qualifier_;
  const void* owner_window_ = nullptr;
  std::uint16_t attribute_bits_ = 0;
  CDataSourceProfile* profile_ = nullptr;
  bool browsing_ = false;
  bool connected_ = false;
  // Set when the host link failed; cleared by the disconnect.
  bool link_lost_ = false;

  // Connection options.
  std::uint32_t access_mode_ = SQL_MODE_READ_WRITE;
  std::uint32_t autocommit_ = SQL_AUTOCOMMIT_ON;
  std::uint32_t login_timeout_ = 15;
  // What the application set; the default above bounds nothing.
  std::uint32_t login_timeout_asked_ = 0;
  std::uint32_t trace_ = SQL_OPT_TRACE_OFF;
  std::string trace_file_ = "\\SQL.LOG";
  std::unique_ptr<qx::platform::Library> translation_library_;
  std::string translation_dll_;
  std::uint32_t translation_option_ = 0;
  std::uint32_t isolation_ = SQL_TXN_READ_UNCOMMITTED;
  SQLULEN quiet_mode_ = 0;  // a window handle
  std::uint32_t packet_size_ = 0;
  std::uint32_t odbc_cursors_ = SQL_CUR_USE_DRIVER;
};

}  // namespace qx::driver

#include "driver/host/host_access.h"

#include "driver/api/connection.h"
#include "driver/api/diagnostics.h"
#include "driver/api/statement.h"
#include "driver/api/connect_dialog.h"
#include "driver/api/driver_app.h"
#include "resources/string_table.h"
#include "platform/shared_memory.h"
#include "shared/assistant.h"

#include <algorithm>
#include <new>
#include <iterator>
#include <vector>

namespace qx::driver {

namespace {
constexpr const char* kAssistantTitle = "VL/Rovadu";
constexpr const char* kAssistantProgram = "KAVIRA32.EXE";
constexpr const char* kModeName = "QPCSUPP";
constexpr const char* kTypdefName = "QTDSQL400";
constexpr const char* kPackagePrefix = "ZORPACKG";
constexpr const char* kExtractTables = "EXTRACT TABLES ";
constexpr std::uint16_t kTransferStart = 1;
constexpr std::uint16_t kTransferNextRecord = 3;
}  // namespace

CHostAccess::CHostAccess() = default;
CHostAccess::~CHostAccess() { UnmapExchangeArea(); }

void CHostAccess::Connect(CODBCConnection& connection) { OpenSession(connection); }

void CHostAccess::DriverConnectPrompt(CODBCConnection& connection, SQLHWND hwnd,
                                      SQLUSMALLINT completion) {
  qx::driver::DriverConnectPrompt(*this, connection, hwnd, completion);
}

void CHostAccess::OpenSession(CODBCConnection& connection) {
  DeleteDataSourceProfile(connection.profile());
  connection.set_profile(nullptr);
  CDataSourceProfile* profile = CreateDataSourceProfile(connection);
  connection.set_profile(profile);
  if (profile != nullptr && profile->assistant != 0) {
    pid_t process = 0;
    qx::shared::StartAssistant(kAssistantTitle, kAssistantProgram, process);
    if (process != 0) AssistantProcess() = process;
  }
  ConnectDRDA(connection);
}

std::string CHostAccess::PackageName(std::int16_t commit_level) {
  const int level = commit_level >= 1 && commit_level <= 4 ? commit_level : 0;
  return std::string(kPackagePrefix) + static_cast<char>('0' + level);
}

std::uint16_t CHostAccess::RouterTypeOf(std::uint16_t router_index) {
  constexpr std::uint16_t kRouterTypes[] = {2, 1, 1, 4, 3};
  return router_index < std::size(kRouterTypes) ? kRouterTypes[router_index] : 0;
}

void CHostAccess::ConnectDRDA(CODBCConnection& connection) {
  CDataSourceProfile* profile = connection.profile();
  CDriverApp* app = GetDriverApp();
  std::uint16_t result = CDriverApp::kDrdaMissing;
  if (profile != nullptr && app != nullptr) {
    app->LoadDrdaLibrary();
    result = app->DrdaConnect(
        RouterTypeOf(profile->router_kind), profile->tp_name.c_str(), profile->lu_alias.c_str(),
        profile->rdb_name.c_str(), connection.server().c_str(), kModeName, kTypdefName,
        connection.database(), PackageName(profile->commit_level).c_str(),
        connection.user().c_str(), connection.password().c_str(), &profile->conversation_handle,
        static_cast<std::uint16_t>(profile->code_page),
        static_cast<std::uint16_t>(profile->commit_level),
        static_cast<std::uint16_t>(profile->appc_buffer_length), 1);
  }
  if (result != 0) {
    // The report the user sees is composed by the caller from the library's
    // own explanation; the slot carries the result code alone.
    connection.PostErrorText(qx::resources::kMorven32Strings.Load(diag::kStateGeneral),
                             result == CDriverApp::kDrdaMissing ? -1 : result, "");
    throw CODBCException(SQL_ERROR);
  }
  dsn_ = connection.dsn();
  user_ = connection.user();
  password_ = connection.password();
  server_ = connection.server();
  owner_window_ = connection.owner_window();
  read_only_ = profile->read_only;
}

bool CHostAccess::DisconnectDRDA(CODBCConnection& connection) {
  CDataSourceProfile* profile = connection.profile();
  CDriverApp* app = GetDriverApp();
  if (profile == nullptr || app == nullptr) return false;
  return app->DrdaDisconnect(profile->conversation_handle) == 0;
}

bool CHostAccess::Disconnect(CODBCConnection& connection) {
  if (!connection.IsConnected()) return false;
  return DisconnectDRDA(connection);
}

void CHostAccess::ExtractTablesList(CODBCConnection& connection, const std::string& keyword,
                                    std::string& out) {
  // Without a profile (no earlier connect) there is no host to ask.
  const CDataSourceProfile* profile = connection.profile();
  if (profile == nullptr) return;
  std::vector<std::string> names;
  CDriverApp* app = GetDriverApp();
  std::int32_t handle = -1;
  const std::uint16_t result =
      app == nullptr ? CDriverApp::kTransferMissing
                     : app->TransferRequest(profile->router_kind, profile->lu_alias.c_str(),
                                            connection.server().c_str(), connection.user().c_str(),
                                            connection.password().c_str(), kTransferStart,
                                            kExtractTables, profile->code_page,
                                            static_cast<std::uint16_t>(profile->appc_buffer_length),
                                            &handle);
  if (result == 0) {
    const char* data = nullptr;
    std::uint16_t length = 0;
    while (app->TransferFetch(handle, kTransferNextRecord, &data, &length) == 0 &&
           data != nullptr && length != 0) {
      std::string record(data, length);
      app->TransferEbcdicToAnsi(handle, record.data(), record.data(), length);
      // The name is the record up to its first blank.
      record = record.substr(0, record.find(' '));
      names.push_back(record);
    }
  }
  out = keyword + "{";
  for (std::size_t i = 0; i < names.size(); ++i) out += (i == 0 ? "" : ",") + names[i];
  out += "}";
}

int CHostAccess::FillSystemsComboBox(qx::ui::DialogWindow& window) {
  constexpr int kSystemsCombo = 908;
  constexpr std::size_t kSystemNameLength = 10;
  constexpr std::size_t kMaxSystems = 256;
  CDriverApp* app = GetDriverApp();
  if (app == nullptr) return CDriverApp::kRouterMissing;
  app->LoadRouterLibrary();
  std::uint16_t count = 0;
  std::vector<char> names(kSystemNameLength * kMaxSystems, '\0');
  const int result = app->QuerySystems(0, &count, names.data());
  if (result != 0) return result;
  for (std::size_t i = 0; i < std::min<std::size_t>(count, kMaxSystems); ++i) {
    // A name fills its 10 bytes or ends at a NUL before them.
    const char* first = names.data() + i * kSystemNameLength;
    const char* end = std::find(first, first + kSystemNameLength, '\0');
    window.AddString(kSystemsCombo, std::string(first, end));
  }
  return count;
}

// Every profile of this driver has commit level 0: nothing to do on the host.
void CHostAccess::CommitOrRollbackHost(CODBCConnection&, SQLUSMALLINT) {}

CHostStatement* CHostAccess::CreateHostStatement(CODBCConnection& connection, CODBCStatement&) {
  auto* host = new (std::nothrow) CHostStatement();
  if (host != nullptr) host->connection = &connection;
  return host;
}

void CHostAccess::DeleteHostStatement(CHostStatement* statement) {
  if (statement == nullptr) return;
  // An open DRDA cursor is released before anything else goes.
  const CDataSourceProfile* profile =
      statement->connection != nullptr ? statement->connection->profile() : nullptr;
  if (statement->drda_cursor != 0 && profile != nullptr) {
    if (CDriverApp* app = GetDriverApp())
      app->DrdaClose(profile->conversation_handle, statement->drda_cursor, 1);
  }
  delete statement;
}

CDataSourceProfile* CHostAccess::CreateDataSourceProfile(CODBCConnection& connection) {
  return new CDataSourceProfile(&connection);
}

void CHostAccess::DeleteDataSourceProfile(CDataSourceProfile* profile) { delete profile; }

CHostEnvironment* CHostAccess::CreateHostEnvironment(CODBCEnvironment& environment) {
  return new CHostEnvironment(&environment);
}

void CHostAccess::DeleteHostEnvironment(CHostEnvironment* environment) {
  // The process's transfer conversation ends first; a library never loaded
  // has none and is not loaded for it.
  constexpr std::uint16_t kEndConversation = 5;
  if (CDriverApp* app = GetDriverApp()) {
    std::int32_t no_handle = -1;
    app->TransferRequest(0, "", "", "", "", kEndConversation, "", 0, 0, &no_handle);
  }
  delete environment;
}

}  // namespace qx::driver

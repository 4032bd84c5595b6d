// Host sessions: the connection start with its DRDA sign-on, the sign-off,
// the explanation of a failed DRDA call, and the lists that the connect
// functions and the connect dialog ask the host for.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/gateway/outside_libraries.h"
#include "driver/host/assistant_start.h"
#include "driver/host/host_access.h"
#include "driver/host/odbc_ini.h"
#include "resources/string_table.h"
#include "shared/text.h"

namespace qx::driver {

namespace {
constexpr const char* kAssistantTitle = "VL/Rovadu";
constexpr const char* kAssistantProgram = "KAVIRA32.EXE";
constexpr const char* kModeName = "QPCSUPP";
constexpr const char* kTypdefName = "QTDSQL400";
constexpr const char* kPackagePrefix = "ZORPACKG";
constexpr const char* kExtractTables = "EXTRACT TABLES ";
constexpr std::uint16_t kListBufferLength = 2048;
constexpr std::size_t kMaxLuAlias = 128;
constexpr std::size_t kDsnIntChars = 8;
}  // namespace

void CHostAccess::Connect(HostConnectionRecord& connection) { OpenSession(connection); }

void CHostAccess::OpenSession(HostConnectionRecord& connection) {
  DeleteDataSourceProfile(connection.profile());
  connection.set_profile(nullptr);
  CDataSourceProfile* profile = CreateDataSourceProfile(connection);
  connection.set_profile(profile);
  // A code page the driver cannot convert with is refused before anything
  // starts: the caller's report names the value (SignOnRefusal).
  if (profile != nullptr && !profile->code_page_refused.empty()) {
    connection.PostErrorText(qx::resources::kMorven32Strings.Load(diag::kStateGeneral), 0, "");
    throw CODBCException(SQL_ERROR);
  }
  // So is a user id longer than the host takes: the router would refuse the
  // conversation, which reads as a host that cannot be reached.
  if (profile != nullptr && connection.user().size() > kMaxHostUserId) {
    profile->user_id_refused = true;
    connection.PostErrorText(qx::resources::kMorven32Strings.Load(diag::kStateGeneral), 0, "");
    throw CODBCException(SQL_ERROR);
  }
  if (profile != nullptr && profile->assistant != 0) {
    pid_t process = 0;
    StartAssistant(kAssistantTitle, kAssistantProgram, process);
    if (process != 0) AssistantProcess() = process;
  }
  ConnectDRDA(connection);
}

std::string CHostAccess::PackageName(std::int16_t commit_level) {
  const int level = commit_level >= 1 && commit_level <= 4 ? commit_level : 0;
  return std::string(kPackagePrefix) + static_cast<char>('0' + level);
}

void CHostAccess::ConnectDRDA(HostConnectionRecord& connection) {
  CDataSourceProfile* profile = connection.profile();
  std::uint16_t result = DrdaLibrary::kMissing;
  if (profile != nullptr) {
    DrdaLibrary& drda = libraries_->drda();
    drda.Load();
    // A Cancel that came before the library was there reaches it now.
    if (sign_on_cancelled_.load()) drda.CancelWaits(true);
    const std::string package = PackageName(profile->commit_level);
    DrdaSignOn sign_on;
    sign_on.router_type = RouterTypeOf(profile->router_kind);
    sign_on.tp_name = profile->tp_name.c_str();
    sign_on.lu_alias = profile->lu_alias.c_str();
    sign_on.rdb_name = profile->rdb_name.c_str();
    sign_on.server = connection.server().c_str();
    sign_on.mode_name = kModeName;
    sign_on.typdef_name = kTypdefName;
    // The collection is the list's first library, read as every other user
    // of the list reads it.
    const std::string collection = qx::shared::FirstLibraryOfList(connection.database());
    sign_on.database = collection.c_str();
    sign_on.package = package.c_str();
    sign_on.user = connection.user().c_str();
    sign_on.password = connection.password().c_str();
    sign_on.ccsid = static_cast<std::uint16_t>(profile->code_page);
    sign_on.commit_level = static_cast<std::uint16_t>(profile->commit_level);
    sign_on.buffer_length = static_cast<std::uint16_t>(profile->appc_buffer_length);
    sign_on.allow_update = 1;
    sign_on.partner_wait = TimeoutMilliseconds(connection.LoginTimeoutAsked());
    result = drda.Connect(sign_on, &profile->conversation_handle);
    const std::uint16_t kind = result != 0 ? drda.FailureKind() : std::uint16_t{DRDA_FAILURE_NONE};
    profile->sign_on_timed_out = kind == DRDA_FAILURE_TIMEOUT;
    profile->sign_on_out_of_memory = kind == DRDA_FAILURE_MEMORY;
    // A new conversation waits as the setting says; one shared with another
    // connection keeps the wait it was last given.
    if (result == 0 && profile->conversation_handle != partner_wait_.handle)
      partner_wait_ = PartnerWait{profile->conversation_handle, 0};
  }
  if (result != 0) {
    // The report the user sees is composed by the caller from the library's
    // own explanation; the slot carries the result code alone.
    connection.PostErrorText(qx::resources::kMorven32Strings.Load(diag::kStateGeneral),
                             result == DrdaLibrary::kMissing ? -1 : result, "");
    throw CODBCException(SQL_ERROR);
  }
}

void CHostAccess::CancelSignOn(bool on) {
  sign_on_cancelled_.store(on);
  libraries_->drda().CancelWaits(on);
}

bool CHostAccess::DisconnectDRDA(HostConnectionRecord& connection) {
  CDataSourceProfile* profile = connection.profile();
  if (profile == nullptr) return false;
  return libraries_->drda().Disconnect(profile->conversation_handle) == 0;
}

bool CHostAccess::Disconnect(HostConnectionRecord& connection) {
  if (!connection.IsConnected()) return false;
  return DisconnectDRDA(connection);
}

int CHostAccess::ReadDsnInt(const HostConnectionRecord& connection, const char* key, int def) {
  const std::string value = ReadOdbcIni(connection.dsn(), key, kDsnIntChars);
  return value.empty() ? def : std::atoi(value.c_str());
}

std::string CHostAccess::LastDrdaMessage(std::size_t max_length) {
  std::vector<char> buffer(max_length + 1, '\0');
  auto length = static_cast<std::uint16_t>(std::min<std::size_t>(max_length, 0xFFFF));
  libraries_->drda().ErrorMsg(buffer.data(), &length);
  // Up to a terminator, if the library wrote one.
  std::string message(buffer.data(), std::min<std::size_t>(length, max_length));
  return std::string(message.c_str());
}

// ---------------------------------------------------------------- lists

void CHostAccess::ExtractTablesList(HostConnectionRecord& connection, const std::string& keyword,
                                    std::string& out) {
  // Without a profile (no earlier connect) there is no host to ask.
  const CDataSourceProfile* profile = connection.profile();
  if (profile == nullptr) return;
  out = keyword + "{";
  std::int32_t handle = -1;
  TransferLibrary& transfer = libraries_->transfer();
  TransferSignOn sign_on{profile->router_kind,
                         profile->lu_alias.c_str(),
                         connection.server().c_str(),
                         connection.user().c_str(),
                         connection.password().c_str(),
                         profile->code_page,
                         static_cast<std::uint16_t>(profile->appc_buffer_length)};
  if (transfer.Request(sign_on, kStfStart, kExtractTables, &handle) == 0) {
    const char* data = nullptr;
    TransferLengths lengths{};
    bool first = true;
    while (transfer.FetchRecord(handle, &data, &lengths) == 0 && data != nullptr) {
      // The name is the record's first field, up to a blank after its first
      // character.
      const std::size_t whole = *std::max_element(lengths.begin(), lengths.end());
      std::string name(data, std::min<std::size_t>(lengths[0], whole));
      transfer.EbcdicToAnsi(handle, name.data(), name.data(),
                            static_cast<std::uint16_t>(name.size()));
      const std::size_t blank = name.find(' ');
      if (blank != std::string::npos && blank != 0) name.erase(blank);
      name.erase(name.find_last_not_of(' ') + 1);
      out += (first ? "" : ",") + name;
      first = false;
    }
    sign_on.buffer_length = 0;
    transfer.Request(sign_on, kStfEndData, "", &handle);
    transfer.Request(sign_on, kStfRelease, "", &handle);
  }
  out += "}";
}

std::vector<std::string> CHostAccess::LibraryList(const HostConnectionRecord* connection,
                                                  const std::string& user,
                                                  const std::string& password,
                                                  ListOutcome& outcome) {
  std::vector<std::string> names;
  // A host that stays silent (at the start of the conversation or within
  // the request) is told apart from a refusal.
  const auto failed = [&outcome](std::uint16_t result) {
    const bool silent = result == static_cast<std::uint16_t>(kStfTimedOut) ||
                        result == static_cast<std::uint16_t>(kStfConversationLost);
    outcome = silent ? ListOutcome::kNoAnswer : ListOutcome::kFailed;
  };
  outcome = ListOutcome::kListed;
  const std::string dsn = connection != nullptr ? connection->dsn() : std::string();
  const std::string lu_alias = ReadOdbcIni(dsn, "LUAlias", kMaxLuAlias);
  const int router = ReadProfileInt(dsn.c_str(), "APPCRouter", 1, "ODBC.INI");
  const int ccsid = ReadProfileInt(dsn.c_str(), "CodePage", 280, "ODBC.INI");
  const std::string server = connection != nullptr ? connection->server() : std::string();
  TransferSignOn sign_on{static_cast<std::uint16_t>(router),
                         lu_alias.c_str(),
                         server.c_str(),
                         user.c_str(),
                         password.c_str(),
                         ccsid,
                         kListBufferLength};
  std::int32_t handle = -1;
  TransferLibrary& transfer = libraries_->transfer();
  const std::uint16_t started = transfer.Request(sign_on, kStfStart, kExtractTables, &handle);
  if (started != 0) {
    failed(started);
    return names;
  }
  const char* data = nullptr;
  std::uint16_t length = 0;
  std::uint16_t fetched = 0;
  while ((fetched = transfer.Fetch(handle, kStfNextRecord, &data, &length)) == 0 &&
         data != nullptr && length != 0) {
    std::string entry(data, length);
    transfer.EbcdicToAnsi(handle, entry.data(), entry.data(), length);
    names.push_back(std::move(entry));
  }
  std::int32_t ended = handle;
  sign_on.buffer_length = 0;
  transfer.Request(sign_on, kStfEndConversation, kExtractTables, &ended);
  // A list that stopped other than at its end (a host gone silent or lost
  // half-way) is no list.
  if (fetched != 0 && fetched != static_cast<std::uint16_t>(kStfEndOfData)) {
    failed(fetched);
    names.clear();
  }
  return names;
}

}  // namespace qx::driver

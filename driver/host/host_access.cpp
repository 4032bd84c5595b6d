// The host-access object's factories of per-record host objects, and the
// partner wait that follows the statement worked on.
#include "driver/host/host_access.h"

#include <algorithm>
#include <new>

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/gateway/outside_libraries.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "resources/string_table.h"

namespace qx::driver {

void FailStatement(HostStatementRecord& statement, DiagnosticPair pair) {
  statement.PostError(pair, 0);
  throw CODBCException(SQL_ERROR);
}

void FailStatementWithDetail(HostStatementRecord& statement, DiagnosticPair pair,
                             std::string_view detail) {
  const auto& strings = qx::resources::kMorven32Strings;
  std::string message(strings.Load(pair.message_id));
  message += detail;
  statement.PostErrorText(strings.Load(pair.state_id), 0, message);
  throw CODBCException(SQL_ERROR);
}

void PostHostFailure(HostStatementRecord& statement, unsigned state_id, std::int32_t native_error,
                     std::string message) {
  const auto& strings = qx::resources::kMorven32Strings;
  if (state_id == diag::kStateLinkFailure) {
    if (HostConnectionRecord* connection = statement.connection()) connection->MarkLinkLost();
    const std::string_view hint = strings.Load(diag::kLinkFailureHint);
    constexpr std::string_view kAdvice = "disconnect and connect again";
    if (message.find(kAdvice) == std::string::npos) message.append("\r\n").append(hint);
  }
  statement.PostErrorText(strings.Load(state_id), native_error, message);
}

CHostAccess::CHostAccess() : libraries_(std::make_unique<OutsideLibraries>()) {}
CHostAccess::~CHostAccess() { UnmapExchangeArea(); }

void CHostAccess::UnloadLibraries() { libraries_->UnloadAll(); }

std::uint32_t CHostAccess::TimeoutMilliseconds(std::uint32_t seconds) {
  constexpr std::uint32_t kMostSeconds = 86400;
  return std::min(seconds, kMostSeconds) * 1000;
}

void CHostAccess::BringPartnerWait(HostStatementRecord& statement) {
  DrdaLibrary& drda = libraries_->drda();
  if (!drda.loaded()) return;
  HostConnectionRecord* connection = statement.connection();
  const CDataSourceProfile* profile = connection != nullptr ? connection->profile() : nullptr;
  if (profile == nullptr) return;
  const PartnerWait wanted{profile->conversation_handle,
                           TimeoutMilliseconds(statement.QueryTimeoutAsked())};
  // Nearly every call finds the wait it wants already set.
  if (wanted.handle == partner_wait_.handle && wanted.milliseconds == partner_wait_.milliseconds)
    return;
  if (!connection->IsConnected()) return;
  if (drda.SetPartnerWait(wanted.handle, wanted.milliseconds) == 0) partner_wait_ = wanted;
}

bool CHostAccess::ReadOnlySession(const HostStatementRecord& statement) {
  const HostConnectionRecord* connection = statement.connection();
  const CDataSourceProfile* profile = connection != nullptr ? connection->profile() : nullptr;
  return profile == nullptr || profile->read_only != 0;
}

// ---------------------------------------------------------------- factories

CHostStatement* CHostAccess::CreateHostStatement(HostConnectionRecord& connection,
                                                 HostStatementRecord&) {
  auto* host = new (std::nothrow) CHostStatement();
  if (host != nullptr) host->connection = &connection;
  return host;
}

void CHostAccess::DeleteHostStatement(CHostStatement* statement) {
  if (statement == nullptr) return;
  // A request left open (a catalog result not read to its end) is ended, so
  // that dropped statements never pile up open requests on the conversation.
  EndRequestOf(*statement);
  // An open DRDA cursor is released before anything else goes.
  const CDataSourceProfile* profile =
      statement->connection != nullptr ? statement->connection->profile() : nullptr;
  if (statement->drda_cursor != 0 && profile != nullptr)
    libraries_->drda().Close(profile->conversation_handle, statement->drda_cursor, 1);
  delete statement;
}

CDataSourceProfile* CHostAccess::CreateDataSourceProfile(HostConnectionRecord& connection) {
  return new CDataSourceProfile(&connection);
}

void CHostAccess::DeleteDataSourceProfile(CDataSourceProfile* profile) { delete profile; }

CHostEnvironment* CHostAccess::CreateHostEnvironment(const void* owner) {
  auto* environment = new CHostEnvironment(owner, qx::platform::CurrentProcessId());
  environments_.push_back(environment);
  return environment;
}

void CHostAccess::DeleteHostEnvironment(CHostEnvironment* environment) {
  // The process's transfer conversation ends first; a library never loaded
  // has none and is not loaded for it.
  std::int32_t no_handle = -1;
  libraries_->transfer().Request(TransferSignOn{}, kStfEndConversation, "", &no_handle);
  std::erase(environments_, environment);
  delete environment;
}

// Every profile of this driver has commit level 0: nothing to do on the host.
void CHostAccess::CommitOrRollbackHost(HostConnectionRecord&, SQLUSMALLINT) {}

}  // namespace qx::driver

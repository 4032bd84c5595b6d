#include "driver/host/host_access.h"

#include "driver/api/connection.h"
#include "driver/api/diagnostics.h"
#include "driver/api/statement.h"
#include "resources/string_table.h"

namespace qx::driver {

void CHostAccess::Connect(CODBCConnection& connection) { OpenSession(connection); }

void CHostAccess::DriverConnectPrompt(CODBCConnection& connection, SQLHWND, SQLUSMALLINT) {
  OpenSession(connection);
}

void CHostAccess::OpenSession(CODBCConnection& connection) {
  // The DRDA client library cannot be reached yet, so no conversation can be
  // had: the sign-on fails as a failed DRDA_Connect does, with its result code
  // as native error and an empty message.
  connection.PostErrorText(qx::resources::kMorven32Strings.Load(diag::kStateGeneral),
                           kSignOnUnavailable, "");
  throw CODBCException(SQL_ERROR);
}

bool CHostAccess::Disconnect(CODBCConnection&) { return false; }

void CHostAccess::ExtractTablesList(CODBCConnection& connection, const std::string& keyword,
                                    std::string& out) {
  // Without a profile the output is left unchanged; with one, a refused
  // request gives the keyword and an empty list.
  if (connection.profile() != nullptr) out = keyword + "{}";
}

void CHostAccess::PreviewStatement(CODBCStatement&) {}

void CHostAccess::Prepare(CODBCStatement& statement) { statement.NotAvailable(); }

void CHostAccess::PrepareTranslated(CODBCStatement& statement) { statement.NotAvailable(); }

void CHostAccess::Execute(CODBCStatement& statement) { statement.NotAvailable(); }

// No host cursor or transfer request can be open.
void CHostAccess::CloseCursor(CODBCStatement&) {}

// Every profile of this driver has commit level 0: nothing to do on the host.
void CHostAccess::CommitOrRollbackHost(CODBCConnection&, SQLUSMALLINT) {}

CHostStatement* CHostAccess::CreateHostStatement(CODBCConnection&, CODBCStatement&) {
  return new CHostStatement();
}

void CHostAccess::DeleteHostStatement(CHostStatement* statement) { delete statement; }

CDataSourceProfile* CHostAccess::CreateDataSourceProfile(CODBCConnection&) {
  return new CDataSourceProfile();
}

void CHostAccess::DeleteDataSourceProfile(CDataSourceProfile* profile) { delete profile; }

CHostEnvironment* CHostAccess::CreateHostEnvironment(CODBCEnvironment& environment) {
  return new CHostEnvironment(&environment);
}

void CHostAccess::DeleteHostEnvironment(CHostEnvironment* environment) {
  // The transfer library is never loaded here, so there is no conversation
  // to end first.
  delete environment;
}

}  // namespace qx::driver

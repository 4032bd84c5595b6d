// The connection record: statements, disconnect, transactions, SQLNativeSql
// and SQLGetFunctions.
#include "driver/api/connection.h"

#include <algorithm>
#include <cstring>

#include "driver/api/driver_app.h"
#include "driver/api/environment.h"
#include "driver/api/info_store.h"
#include "driver/api/statement.h"
#include "driver/convert/text_out.h"
#include "driver/host/host_access.h"
#include "driver/translate/action_stream.h"
#include "shared/text.h"

namespace qx::driver {

namespace {
CHostAccess& Host() {
  CHostAccess* host = GetHostAccess();
  if (host == nullptr) throw CODBCException(SQL_ERROR);  // the armed S1001 stays
  return *host;
}
}  // namespace

CODBCConnection::CODBCConnection(CODBCEnvironment* environment)
    : CODBCRecord(RecordKind::kConnection), environment_(environment) {}

CODBCConnection::~CODBCConnection() {
  statements_.clear();
  if (CHostAccess* host = GetHostAccess()) {
    host->DeleteDataSourceProfile(profile_);
    profile_ = nullptr;
  }
  qx::shared::WipeText(password_);
}

void CODBCConnection::set_password(std::string text) {
  qx::shared::WipeText(password_);
  password_ = std::move(text);
}

CODBCStatement* CODBCConnection::FindStatement(const void* hstmt) const {
  for (const auto& statement : statements_) {
    if (statement->handle() == hstmt) return statement.get();
  }
  return nullptr;
}

void CODBCConnection::ResetAfterDisconnect() {
  connected_ = false;
  link_lost_ = false;
  browsing_ = false;
  dsn_.clear();
  user_.clear();
  qx::shared::WipeText(password_);
  database_.clear();
  application_name_.clear();
  ReleaseTranslationLibrary();
  translation_dll_.clear();
  translation_option_ = 0;
  ClearError();
}

void CODBCConnection::ReleaseTranslationLibrary() { translation_library_.reset(); }

void CODBCConnection::Disconnect() {
  ArmError();
  bool ended_cleanly = true;
  if (connected_) {
    ended_cleanly = Host().Disconnect(*this);
    statements_.clear();
  } else if (!browsing_) {
    Fail(diag::kConnectionNotOpen);
  }
  ResetAfterDisconnect();
  // The connection is free either way: the host's conversation is let go
  // even when it could not be ended cleanly (a lost host), and the
  // application is told so.
  if (!ended_cleanly) Fail(diag::kDisconnectError, SQL_SUCCESS_WITH_INFO);
}

void CODBCConnection::AllocStmt(SQLHSTMT* phstmt) {
  ArmError();
  if (!connected_) Fail(diag::kConnectionNotOpen);
  if (phstmt == nullptr) Fail(diag::kInvalidArgument);
  *phstmt = nullptr;
  statements_.push_back(std::make_unique<CODBCStatement>(this));
  CODBCStatement& statement = *statements_.back();
  if (CHostAccess* host = GetHostAccess())
    statement.set_host_statement(host->CreateHostStatement(*this, statement));
  *phstmt = statement.handle();
  ClearError();
}

void CODBCConnection::FreeStmt(SQLHSTMT hstmt, SQLUSMALLINT option) {
  // Only reached for a statement of this connection (the export's test).
  CODBCStatement* statement = FindStatement(hstmt);
  if (statement == nullptr) throw CODBCException(SQL_INVALID_HANDLE);
  statement->ArmError();
  switch (option) {
    case SQL_CLOSE:
      statement->CloseCursor();
      break;
    case SQL_DROP: {
      statement->ClearError();
      auto it = std::find_if(statements_.begin(), statements_.end(),
                             [statement](const auto& s) { return s.get() == statement; });
      statements_.erase(it);
      return;
    }
    case SQL_UNBIND:
      statement->UnbindColumns();
      break;
    case SQL_RESET_PARAMS:
      statement->ResetParams();
      break;
    default:
      statement->Fail(diag::kOptionTypeRange);
  }
  statement->ClearError();
}

void CODBCConnection::Transact(SQLUSMALLINT type) {
  ArmError();
  CHandleRegistry* registry = GetRegistry();
  CDriverInfoStore* store = registry != nullptr ? registry->GetInfoStore() : nullptr;
  if (store == nullptr) Fail(diag::kGenericError);
  // With a connection, transaction capability follows the profile's commit
  // level, which is 0 for every profile of this driver.
  const auto capable = profile_ != nullptr ? SQL_TC_NONE : store->GetNumber(SQL_TXN_CAPABLE);
  if (capable == SQL_TC_NONE) {
    if (type == SQL_COMMIT) {
      ClearError();
      return;
    }
    Fail(diag::kNotCapable);
  }
  if (!connected_) Fail(diag::kConnectionNotOpen);
  if (type != SQL_COMMIT && type != SQL_ROLLBACK) Fail(diag::kInvalidTransactionCode);
  for (const auto& statement : statements_) statement->EndTransaction(type);
  Host().CommitOrRollbackHost(*this, type);
  ClearError();
}

// The text is translated on a statement of its own, dropped afterwards: the
// answer is the text the statement would send, on the path it would take.
void CODBCConnection::NativeSql(SQLCHAR* in, SQLINTEGER in_length, SQLCHAR* out, SQLINTEGER out_max,
                                SQLINTEGER* out_length) {
  if (out == nullptr) Fail(diag::kInvalidArgument);
  if ((in_length <= 0 && in_length != SQL_NTS) || out_max < 0) Fail(diag::kInvalidLength);
  SQLHSTMT hstmt = nullptr;
  AllocStmt(&hstmt);
  // The temporary statement is dropped whatever the outcome; a failure of
  // the translation answers its code, its diagnostic going with it.
  struct DropOnExit {
    CODBCConnection& connection;
    const void* hstmt;
    ~DropOnExit() {
      auto& list = connection.statements_;
      list.erase(std::remove_if(list.begin(), list.end(),
                                [this](const auto& s) { return s.get() == hstmt; }),
                 list.end());
    }
  } drop{*this, hstmt};
  CODBCStatement& statement = *FindStatement(hstmt);
  std::string host_text;
  try {
    statement.SetSqlText(in, in_length);
    host_text = statement.NativeText();
  } catch (const CODBCException&) {
    // The refusal was posted into the temporary statement, which goes: the
    // connection reports it.
    CODBCError& slot = statement.error();
    if (slot.IsSet()) PostErrorText(slot.GetState(), slot.GetNativeError(), slot.GetMessage());
    throw;
  }
  if (host_text.empty()) {
    ClearError();
    return;
  }
  const bool cut = CopyTextOut(host_text, out, out_max);
  if (out_length != nullptr) *out_length = static_cast<SQLINTEGER>(host_text.size());
  ClearError();
  if (cut) Fail(diag::kDataTruncated, SQL_SUCCESS_WITH_INFO);
}

void CODBCConnection::GetFunctions(SQLUSMALLINT function, SQLUSMALLINT* exists) {
  // The functions this driver exports: 1 to 23 and 40 to 72 but 71, with
  // SQLDescribeParam (58) reported absent.
  constexpr SQLUSMALLINT kAllFunctionsSize = 100;
  auto exported = [](SQLUSMALLINT f) {
    return (f >= 1 && f <= 23) || (f >= 40 && f <= 70) || f == 72;
  };
  if (!connected_) Fail(diag::kFunctionSequence);
  if (exists == nullptr) Fail(diag::kInvalidArgument);
  if (function == SQL_API_ALL_FUNCTIONS) {
    std::fill(exists, exists + kAllFunctionsSize, static_cast<SQLUSMALLINT>(SQL_FALSE));
    for (SQLUSMALLINT f = 1; f <= 23; ++f) exists[f] = SQL_TRUE;
    for (SQLUSMALLINT f = 40; f <= 72; ++f) exists[f] = SQL_TRUE;
    exists[SQL_API_SQLDESCRIBEPARAM] = SQL_FALSE;
  } else if (exported(function)) {
    *exists = function == SQL_API_SQLDESCRIBEPARAM ? SQL_FALSE : SQL_TRUE;
  } else {
    *exists = SQL_FALSE;
    Fail(diag::kFunctionTypeRange);
  }
  ClearError();
}

}  // namespace qx::driver

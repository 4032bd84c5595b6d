#include "driver/api/connection.h"

#include "driver/api/driver_app.h"
#include "driver/api/environment.h"
#include "driver/api/info_store.h"
#include "driver/api/statement.h"
#include "driver/host/host_access.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qx::driver {

namespace {
// Longest value the connection-string reader copies.
constexpr std::size_t kMaxKeywordValue = 256;

// The text of an argument given with a length or SQL_NTS (already checked).
std::string TextArgument(const SQLCHAR* text, SQLSMALLINT length) {
  const char* chars = reinterpret_cast<const char*>(text);
  if (length == SQL_NTS) return std::string(chars);
  return std::string(chars, static_cast<std::size_t>(length));
}

bool BadLength(SQLSMALLINT length) { return length < 0 && length != SQL_NTS; }

// The value after the first case-blind occurrence of `keyword`, up to the next
// ';' (blanks after the keyword skipped); false when the keyword is absent.
bool GetConnectKeyword(const std::string& text, std::string_view keyword, std::string& value) {
  auto it = std::search(text.begin(), text.end(), keyword.begin(), keyword.end(),
                        [](char a, char b) {
                          return std::toupper(static_cast<unsigned char>(a)) ==
                                 std::toupper(static_cast<unsigned char>(b));
                        });
  if (it == text.end()) return false;
  std::size_t pos = static_cast<std::size_t>(it - text.begin()) + keyword.size();
  while (pos < text.size() && text[pos] == ' ') ++pos;
  const std::size_t end = std::min(text.find(';', pos), text.size());
  value = text.substr(pos, std::min(end - pos, kMaxKeywordValue - 1));
  return true;
}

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
}

CODBCStatement* CODBCConnection::FindStatement(const void* hstmt) const {
  for (const auto& statement : statements_) {
    if (statement->handle() == hstmt) return statement.get();
  }
  return nullptr;
}

void CODBCConnection::BeginConnect() {
  ArmError();
  if (connected_) Fail(diag::kConnectionInUse);
}

void CODBCConnection::SignOn() {
  connected_ = true;
  ClearError();
}

void CODBCConnection::Connect(SQLCHAR* dsn, SQLSMALLINT dsn_length, SQLCHAR* user,
                              SQLSMALLINT user_length, SQLCHAR* password,
                              SQLSMALLINT password_length) {
  BeginConnect();
  if (dsn == nullptr || user == nullptr || password == nullptr) Fail(diag::kInvalidAuthorization);
  if (BadLength(dsn_length) || BadLength(user_length) || BadLength(password_length))
    Fail(diag::kInvalidLength);
  dsn_ = TextArgument(dsn, dsn_length);
  user_ = TextArgument(user, user_length);
  password_ = TextArgument(password, password_length);
  Host().Connect(*this);
  SignOn();
}

void CODBCConnection::DriverConnect(SQLHWND hwnd, SQLCHAR* in, SQLSMALLINT in_length, SQLCHAR*,
                                    SQLSMALLINT out_max, SQLSMALLINT*, SQLUSMALLINT completion) {
  BeginConnect();
  if (in == nullptr) Fail(diag::kInvalidAuthorization);
  if (BadLength(in_length) || out_max < 0) Fail(diag::kInvalidLength);
  if (completion > SQL_DRIVER_COMPLETE_REQUIRED) Fail(diag::kInvalidCompletion);
  const std::string text = TextArgument(in, in_length);
  GetConnectKeyword(text, "DSN=", dsn_);
  GetConnectKeyword(text, "UID=", user_);
  GetConnectKeyword(text, "PWD=", password_);
  if (!GetConnectKeyword(text, "DSQ=", database_)) GetConnectKeyword(text, "DATABASE=", database_);
  Host().DriverConnectPrompt(*this, hwnd, completion);
  SignOn();
}

void CODBCConnection::BrowseConnect(SQLCHAR* in, SQLSMALLINT in_length, SQLCHAR*,
                                    SQLSMALLINT out_max, SQLSMALLINT*) {
  BeginConnect();
  if (in == nullptr) Fail(diag::kInvalidAuthorization);
  if (BadLength(in_length) || out_max < 0) Fail(diag::kInvalidLength);
  const std::string text = TextArgument(in, in_length);
  GetConnectKeyword(text, "DSN=", dsn_);
  GetConnectKeyword(text, "UID=", user_);
  GetConnectKeyword(text, "PWD=", password_);
  Host().OpenSession(*this);
  SignOn();
}

void CODBCConnection::ResetAfterDisconnect() {
  connected_ = false;
  browsing_ = false;
  dsn_.clear();
  user_.clear();
  password_.clear();
  database_.clear();
  ClearError();
}

void CODBCConnection::Disconnect() {
  ArmError();
  if (connected_) {
    Host().Disconnect(*this);
    statements_.clear();
  } else if (!browsing_) {
    Fail(diag::kConnectionNotOpen);
  }
  ResetAfterDisconnect();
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

// Option storage, native translation and SQLGetInfo answering are not built
// yet: they report that the driver cannot do it, never a made-up value.
void CODBCConnection::SetConnectOption(SQLUSMALLINT, SQLULEN) {
  ArmError();
  Fail(diag::kNotCapable);
}

void CODBCConnection::GetConnectOption(SQLUSMALLINT, SQLPOINTER) {
  ArmError();
  Fail(diag::kNotCapable);
}

void CODBCConnection::NativeSql(SQLCHAR*, SQLINTEGER, SQLCHAR*, SQLINTEGER, SQLINTEGER*) {
  ArmError();
  Fail(diag::kNotCapable);
}

void CODBCConnection::GetInfo(SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*) {
  ArmError();
  Fail(diag::kNotCapable);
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

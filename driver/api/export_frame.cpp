// The common frame of every exported ODBC function but SQLError.
#include "driver/api/export_frame.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "driver/api/info_store.h"
#include "platform/process.h"
#include "platform/text_case.h"
#include "resources/string_table.h"
#include "shared/password_mask.h"
#include "support/telsar32.h"

namespace qx::driver {

bool AskTraceQuestion(const ExportDescriptor& row, void* handle) {
  switch (row.question) {
    case TraceQuestion::kGlobal:
      return IsGlobalTraceOn() != 0;
    case TraceQuestion::kConnection:
      return IsTraceOn(row.number, handle, 1) != 0;
    case TraceQuestion::kStatement:
      return IsTraceOn(row.number, handle, 2) != 0;
  }
  return false;
}

CExportCall::CExportCall(const ExportDescriptor& row, void* handle)
    : row_(row), handle_(handle), traced_(AskTraceQuestion(row, handle)) {}

CExportCall::~CExportCall() {
  if (hold_.process || hold_.named) {
    if (CDriverApp* app = GetDriverApp()) app->LeaveApi(hold_);
  }
}

namespace {
// The lock's holder may be working on the same record: the slot is the one
// part of it that is safe to touch without the lock, and the liveness set
// keeps the record from being destroyed meanwhile.
void PostLockTimeout(void* handle) {
  for (RecordKind kind :
       {RecordKind::kStatement, RecordKind::kConnection, RecordKind::kEnvironment}) {
    const bool live = CRecordLiveness::WithLive(handle, kind, [](CODBCRecord& record) {
      if (record.OwnedByThisProcess()) record.PostError(diag::kLockTimeout);
    });
    if (live) return;
  }
}
}  // namespace

bool CExportCall::Enter() {
  // Without an initialised application object there is no lock to take and
  // no registry: every export answers SQL_ERROR.
  CDriverApp* app = GetDriverApp();
  if (app == nullptr || GetRegistry() == nullptr) return false;
  if (!app->IsApiBusy(traced_, hold_)) return true;
  PostLockTimeout(handle_);
  return false;
}

void CExportCall::WriteCallLine() const {
  if (!row_.call_line) return;
  APINameTrace(row_.number, qx::platform::CurrentProcessId(), qx::platform::CurrentThreadId());
  switch (row_.handle_line) {
    case HandleLine::kEnvironment:
      HENVTrace(handle_);
      break;
    case HandleLine::kConnection:
      HDBCTrace(handle_);
      break;
    case HandleLine::kStatement:
      HSTMTTrace(handle_);
      break;
    case HandleLine::kNone:
      break;
  }
}

void WriteReturnLine(SQLRETURN code) { FunctionReturn(code); }

SQLRETURN CExportCall::Finish(SQLRETURN code) {
  if (traced_) WriteReturnLine(code);
  return Release(code);
}

SQLRETURN CExportCall::Release(SQLRETURN code) {
  if (hold_.process || hold_.named) {
    if (CDriverApp* app = GetDriverApp()) app->LeaveApi(hold_);
  }
  return code;
}

bool CExportCall::HoldForLateRecord() {
  CDriverApp* app = GetDriverApp();
  CApiLock* lock = app != nullptr ? app->GetApiLock() : nullptr;
  return lock != nullptr && lock->AddNamedSemaphore(hold_);
}

void MapConnectionToDataSource(CODBCConnection& connection) {
  DoMapHdbc2DSN(connection.handle(), connection.dsn().c_str());
}

bool AskSecondConnectQuestion(SQLUSMALLINT number, SQLHDBC hdbc) {
  return IsTraceOn(number, hdbc, 1) != 0;
}

CODBCStatement* LiveStatement(void* hstmt) {
  if (!CRecordLiveness::IsLive(hstmt, RecordKind::kStatement)) return nullptr;
  CODBCStatement* statement = RecordFromHandle<CODBCStatement>(hstmt);
  return statement->OwnedByThisProcess() ? statement : nullptr;
}

namespace {
// The caller's text in place: the password is never copied to be masked.
std::string_view TextOf(SQLCHAR* text, SQLSMALLINT length) {
  if (text == nullptr) return {};
  const char* chars = reinterpret_cast<const char*>(text);
  if (length == SQL_NTS) return std::string_view(chars);
  if (length < 0) return {};
  return std::string_view(chars, static_cast<std::size_t>(length));
}
// The keyword text the connect code looks for (string-table entry 803).
constexpr unsigned kPasswordKeywordText = 803;
}  // namespace

std::optional<qx::shared::TextRange> PasswordAsTheDriverReadsIt(std::string_view text) {
  const std::string_view keyword = qx::resources::kMorven32Strings.Load(kPasswordKeywordText);
  const auto it = std::search(text.begin(), text.end(), keyword.begin(), keyword.end(),
                              qx::platform::SameCharNoCase);
  if (it == text.end()) return std::nullopt;
  std::size_t begin = static_cast<std::size_t>(it - text.begin()) + keyword.size();
  while (begin < text.size() && text[begin] == ' ') ++begin;
  const std::size_t end = std::min(text.find(';', begin), text.size());
  if (begin >= end) return std::nullopt;
  return qx::shared::TextRange{begin, end};
}

// The fixed mask also hides the password's length, which the count of a
// trace line would otherwise show.
std::string MaskPassword(SQLCHAR* text, SQLSMALLINT length) {
  return qx::shared::MaskPassword(TextOf(text, length), qx::shared::PasswordMask::kFixedWidth);
}

std::string MaskConnectionString(SQLCHAR* text, SQLSMALLINT length) {
  const std::string_view s = TextOf(text, length);
  std::vector<qx::shared::TextRange> ranges = qx::shared::PasswordValueRanges(s);
  if (const auto read = PasswordAsTheDriverReadsIt(s)) ranges.push_back(*read);
  return qx::shared::MaskRanges(s, std::move(ranges), qx::shared::PasswordMask::kFixedWidth);
}

}  // namespace qx::driver

namespace qx::driver {

namespace {
// SQLFreeStmt as a complete export call; `cancel` also ends the statement's
// pending asynchronous request.
SQLRETURN FreeStmtCall(SQLHSTMT hstmt, SQLUSMALLINT option, bool cancel) {
  return RunExport<SQL_API_SQLFREESTMT>(
      hstmt,
      [&](CODBCConnection& c) {
        // A cancelled request is over: the statement's next SQLExecute or
        // SQLExecDirect starts a request of its own instead of collecting
        // (and running) the cancelled one.
        if (cancel)
          if (CAsyncGate* gate = GetAsyncGate())
            gate->ForgetStatement(RecordFromHandle<CODBCStatement>(hstmt));
        c.FreeStmt(hstmt, option);
      },
      {.before = [&] { FreeStmtTrace(hstmt, option, Pid(), Tid()); },
       .maps =
           [&] {
             if (option == SQL_DROP) UndoMapHstmt2Hdbc(hstmt);
           }});
}
}  // namespace

SQLRETURN FreeStmtExport(SQLHSTMT hstmt, SQLUSMALLINT option) {
  return FreeStmtCall(hstmt, option, false);
}

SQLRETURN CancelExport(SQLHSTMT hstmt) {
  CDriverApp* app = GetDriverApp();
  if (app == nullptr || app->GetApiLock() == nullptr) return SQL_ERROR;
  // A semaphore that cannot be had writes no line: a lone call line would
  // land inside the record of the call that holds it.
  app->GetApiLock()->TouchNamedSemaphore();
  return FreeStmtCall(hstmt, SQL_CLOSE, true);
}

}  // namespace qx::driver

namespace qx::driver {

void TransactBody(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT type) {
  if (henv == nullptr && hdbc == nullptr) throw CODBCException(SQL_INVALID_HANDLE);
  CHandleRegistry* registry = GetRegistry();
  if (hdbc == nullptr) {
    CODBCEnvironment* environment = registry->FindEnvironment(henv);
    if (environment == nullptr) throw CODBCException(SQL_INVALID_HANDLE);
    environment->Transact(type);
    return;
  }
  if (!registry->IsValidConnection(hdbc)) throw CODBCException(SQL_INVALID_HANDLE);
  RecordFromHandle<CODBCConnection>(hdbc)->Transact(type);
}

void GetInfoBody(CODBCConnection& connection, SQLUSMALLINT type, SQLPOINTER value,
                 SQLSMALLINT value_max, SQLSMALLINT* value_length) {
  CDriverInfoStore* store = GetRegistry()->GetInfoStore();
  if (store == nullptr) connection.Fail(diag::kInfoStoreMissing);
  // What describes the host session is no answer once its link is lost: a
  // pool or a persistent connection that asks (PHP asks whether the data
  // source is read-only) would take the connection for a live one.
  constexpr SQLUSMALLINT kSessionInfo[] = {SQL_DATA_SOURCE_NAME,      SQL_SERVER_NAME,
                                           SQL_DATABASE_NAME,         SQL_USER_NAME,
                                           SQL_DATA_SOURCE_READ_ONLY, SQL_TXN_CAPABLE};
  if (connection.LinkLost() &&
      std::find(std::begin(kSessionInfo), std::end(kSessionInfo), type) != std::end(kSessionInfo)) {
    connection.ArmError();
    connection.Fail(diag::kLinkFailure);
  }
  store->GetInfo(&connection, type, value, value_max, value_length);
}

void TraceConnectionOut(SQLCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* out_length) {
  if (out == nullptr) {
    DriverConnectOutTrace(nullptr, out_length);
    return;
  }
  // The completed string as it lies in the application's buffer, read no
  // further than the buffer's length.
  const std::size_t size =
      out_max > 0 ? ::strnlen(reinterpret_cast<const char*>(out), static_cast<std::size_t>(out_max))
                  : 0;
  std::string masked = MaskConnectionString(out, static_cast<SQLSMALLINT>(size));
  SQLSMALLINT length = static_cast<SQLSMALLINT>(masked.size());
  DriverConnectOutTrace(TraceText(masked), out_length != nullptr ? &length : nullptr);
}

void TraceConnectOptionValue(SQLUSMALLINT option, SQLPOINTER value) {
  if (value == nullptr) return;
  switch (option) {
    case SQL_CURRENT_QUALIFIER:
    case SQL_OPT_TRACEFILE:
    case SQL_TRANSLATE_DLL:
      ConnectOptionTrace(option, reinterpret_cast<SQLULEN>(value));
      break;
    case SQL_QUIET_MODE: {
      // A window handle, written as wide as the driver wrote it.
      SQLULEN handle = 0;
      std::memcpy(&handle, value, sizeof handle);
      ConnectOptionTrace(option, handle);
      break;
    }
    default:
      ConnectOptionTrace(option, *static_cast<const std::uint32_t*>(value));
  }
}

}  // namespace qx::driver

// The per-process registry of environments: lookups by handle, the bodies of
// SQLAllocEnv and SQLFreeEnv, and SQLError's choice of record.
#include "driver/api/handle_registry.h"

#include <algorithm>
#include <cctype>

#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/api/environment.h"
#include "driver/api/info_store.h"
#include "driver/api/statement.h"
#include "driver/host/assistant_start.h"
#include "platform/process.h"
#include "platform/text_case.h"

namespace qx::driver {

namespace {
// This is the window name handed to CloseOwnAssistant when the last environment is freed.
constexpr const char* kAssistantWindow = "VL/Rovadu";
// This is the keyword LookupKeyword falls back to when the upper-cased text has no entry.
constexpr const char* kEndOfTextKeyword = "$EOT$";
}  // namespace

CHandleRegistry::CHandleRegistry() = default;

CHandleRegistry::~CHandleRegistry() {
  info_store_.reset();
  // Top-down: each environment deletes its connections and their statements.
  environments_.clear();
  keywords_.clear();
}

CODBCEnvironment* CHandleRegistry::FindEnvironment(const void* henv) const {
  if (environments_.empty()) return nullptr;
  const std::uint32_t pid = qx::platform::CurrentProcessId();
  for (const Entry& e : environments_) {
    // The first entry whose handle matches decides. If that entry was made by another process, the
    // answer is null and the search stops there.
    if (e.environment->handle() == henv) return e.pid == pid ? e.environment.get() : nullptr;
  }
  return nullptr;
}

bool CHandleRegistry::IsValidEnvironment(const void* henv) const {
  return FindEnvironment(henv) != nullptr;
}

CODBCEnvironment* CHandleRegistry::FindConnectionEnvironment(const void* hdbc) const {
  // The liveness test comes before the walk, so a freed or never-issued address is rejected
  // without asking each environment.
  if (environments_.empty() || !CRecordLiveness::IsLive(hdbc, RecordKind::kConnection))
    return nullptr;
  const std::uint32_t pid = qx::platform::CurrentProcessId();
  for (const Entry& e : environments_) {
    // Only this process's environments are asked, and the first one that finds the connection is
    // returned.
    if (e.pid == pid && e.environment->FindConnection(hdbc) != nullptr) return e.environment.get();
  }
  return nullptr;
}

bool CHandleRegistry::IsValidConnection(const void* hdbc) const {
  return FindConnectionEnvironment(hdbc) != nullptr;
}

CODBCConnection* CHandleRegistry::FindStatementConnection(const void* hstmt) const {
  if (environments_.empty() || !CRecordLiveness::IsLive(hstmt, RecordKind::kStatement))
    return nullptr;
  const std::uint32_t pid = qx::platform::CurrentProcessId();
  for (const Entry& e : environments_) {
    if (e.pid != pid) continue;
    // Every connection of every environment of this process is searched, so the cost grows with
    // their total count.
    for (const auto& connection : e.environment->connections()) {
      if (connection->FindStatement(hstmt) != nullptr) return connection.get();
    }
  }
  return nullptr;
}

bool CHandleRegistry::IsValidStatement(const void* hstmt) const {
  return FindStatementConnection(hstmt) != nullptr;
}

CODBCEnvironment* CHandleRegistry::FindProcessEnvironment() const {
  const std::uint32_t pid = qx::platform::CurrentProcessId();
  for (const Entry& e : environments_) {
    if (e.pid == pid) return e.environment.get();
  }
  return nullptr;
}

void CHandleRegistry::SetInfoStore(std::unique_ptr<CDriverInfoStore> store) {
  info_store_ = std::move(store);
}

void CHandleRegistry::AddKeyword(const std::string& text, std::uint16_t token) {
  // The text is stored as given, and a repeated text overwrites its token. LookupKeyword
  // upper-cases its argument, so with AddKeyword("select", 5), LookupKeyword("select") searches
  // "SELECT" and misses.
  keywords_[text] = token;
}

std::int16_t CHandleRegistry::LookupKeyword(const std::string& text) const {
  const std::string upper = qx::platform::Upper(text);
  auto it = keywords_.find(upper);
  // A miss falls back to the end-of-text entry's token; -1 is returned only if that entry is
  // absent too.
  if (it == keywords_.end()) it = keywords_.find(kEndOfTextKeyword);
  if (it == keywords_.end()) return -1;
  return static_cast<std::int16_t>(it->second);
}

void CHandleRegistry::AllocEnv(SQLHENV* phenv) {
  // No record exists yet, so nothing can be posted.
  if (phenv == nullptr) throw CODBCException(SQL_INVALID_HANDLE);
  *phenv = nullptr;
  // *phenv was cleared first, so if creating or storing the environment throws, the caller is left
  // with null.
  auto environment = std::make_unique<CODBCEnvironment>();
  // The handle is read before the unique_ptr is moved into the entry, after which environment is
  // empty.
  void* handle = environment->handle();
  environments_.push_back(Entry{std::move(environment), qx::platform::CurrentProcessId()});
  *phenv = handle;
}

void CHandleRegistry::FreeEnv(SQLHENV henv) {
  // This search ignores the process. A handle made by another process is found and answered with
  // SQL_INVALID_HANDLE, while an unknown one gets SQL_ERROR.
  auto it = std::find_if(environments_.begin(), environments_.end(),
                         [henv](const Entry& e) { return e.environment->handle() == henv; });
  if (it == environments_.end()) throw CODBCException(SQL_ERROR);
  if (it->pid != qx::platform::CurrentProcessId()) throw CODBCException(SQL_INVALID_HANDLE);
  CODBCEnvironment& environment = *it->environment;
  if (environment.HasConnections()) environment.Fail(diag::kFunctionSequence);
  environments_.erase(it);

  // The last environment closes the assistant that this driver started.
  if (environments_.empty()) CloseOwnAssistant(kAssistantWindow);
}

SQLRETURN CHandleRegistry::GetError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt,
                                    CODBCError::Diagnostic& out) {
  // out is reset first, so on SQL_INVALID_HANDLE or SQL_NO_DATA_FOUND the caller sees an empty
  // diagnostic.
  out = CODBCError::Diagnostic{};
  // Only one record is examined: the statement, else the connection, else the
  // environment.
  const void* handle = henv;
  RecordKind kind = RecordKind::kEnvironment;
  // For example, with hstmt and hdbc both non-null only the statement is examined, even if it has
  // no diagnostic and the connection has one.
  if (hstmt != nullptr) {
    handle = hstmt;
    kind = RecordKind::kStatement;
  } else if (hdbc != nullptr) {
    handle = hdbc;
    kind = RecordKind::kConnection;
  }
  bool handed_out = false;
  // A freed, foreign or never-issued address is not read: the liveness test
  // and the hand-out run under the liveness lock, so the record cannot be
  // destroyed in between.
  const bool live = CRecordLiveness::WithLive(
      handle, kind, [&](CODBCRecord& record) { handed_out = record.error().HandOut(out); });
  if (!live) return SQL_INVALID_HANDLE;
  return handed_out ? SQL_SUCCESS : SQL_NO_DATA_FOUND;
}

}  // namespace qx::driver

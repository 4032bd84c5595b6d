// The library's application object: the connections by conversation and the library's exit.
#include "drda/appc/library_app.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "contract/fotrim32.h"
#include "drda/appc/code_page_tables.h"
#include "drda/appc/router_binding.h"
#include "drda/drda_api.h"
#include "drda/trace/trace_state.h"
#include "platform/process.h"
#include "platform/text_case.h"
#include "platform/trace_file.h"
#include "ui/message_box.h"

namespace qx::drda::appc {
namespace {

// The caption of the box that says the DRDA trace could not start.
constexpr char kTraceFailureCaption[] = "WENDOK LIBRARY Error!";

// Sub-steps of creating a conversation, kept in the command error code.
constexpr uint16_t kStepCreateRecord = 8195;
constexpr uint16_t kStepAllocate = 8196;
constexpr uint16_t kStepEnterRecord = 8197;

constexpr uint16_t kDeallocateType = 2;
// How long the exit step waits for a call still running in another thread.
constexpr std::chrono::milliseconds kExitWait{2000};
constexpr size_t kPoolIdentifierLength = 8;

// Router codes that say the conversation no longer exists: IBM allocation
// errors, SNA Server's allocation-error primary code.
bool ConversationGone(uint16_t routerType, uint16_t appcError) {
  switch (routerType) {
    case kRouterIbm:
    case kRouterIbmEhnap:
    case kRouterIbmAlt:
      return appcError >= 50 && appcError <= 59;
    case kRouterSnaServer:
      return appcError == 3;
    default:
      return false;
  }
}

using qx::platform::EqualNoCase;

// Upper case in place: a password passes here, and a temporary copy would
// leave it behind in freed memory.
void KeepUpper(std::string& field, const std::string& text) {
  field.assign(text);
  qx::platform::UpperInPlace(field);
}

}  // namespace

PoolEntries DefaultPoolEntries() {
  return PoolEntries{&FOTRIM_PoolLookup, &FOTRIM_PoolCreate, &FOTRIM_PoolRelease,
                     &FOTRIM_RegisterTracer, &FOTRIM_UnregisterTracer};
}

CDRDALibraryApp::~CDRDALibraryApp() {
  ForgetLogonNames();
  if (registered_) SetConnectionDirectory(nullptr);
}

bool CDRDALibraryApp::InitInstance() {
  platform::AtForkInChild(&StartLibraryFreeInForkedChild);
  SetConnectionDirectory(this);
  registered_ = true;
  return true;
}

int CDRDALibraryApp::ExitInstance() {
  // A call still running in another thread (the process exits under it)
  // keeps the library's lock: then nothing it uses is torn down, and the
  // routers stay loaded under it.
  std::unique_lock<std::mutex> hold = HoldLibraryForExit(kExitWait);
  if (!hold.owns_lock()) {
    // Never deleted, and kept reachable.
    static auto* kept = new std::vector<CDRDAConnection*>;
    for (auto& entry : table_) kept->push_back(entry.second.release());
    table_.clear();
    if (registered_) SetConnectionDirectory(nullptr);
    registered_ = false;
    return 0;
  }
  EndTrace();
  const uint32_t self = platform::CurrentProcessId();
  try {
    for (auto& [handle, record] : table_) {
      // A child forked after its parent's connect inherited the parent's
      // records and sockets: the conversations and their pool entries stay
      // the parent's, and nothing goes out on the parent's stream. The
      // router's copy of the socket is this process's own to close.
      if (record->process_id != self) {
        WipeSecret(record->password);
        record.reset();
        continue;
      }
      if (record->usage_count > 0) {
        --record->usage_count;
        continue;
      }
      // A lost conversation has nothing left to end.
      if (!record->lost) record->Deallocate(kDeallocateType);
      PoolRelease(*record);
      WipeSecret(record->password);
      record.reset();
    }
  } catch (const CDrdaFailure&) {
    // A failed deallocation ends the walk; the rest is let go below.
  }
  for (auto& entry : table_) {
    if (entry.second) WipeSecret(entry.second->password);
  }
  table_.clear();
  ClearCodePageTables();
  DeleteEngine();
  ForgetLogonNames();
  if (registered_) SetConnectionDirectory(nullptr);
  registered_ = false;
  UnloadRouters();
  return 0;
}

bool CDRDALibraryApp::LookupConnection(int32_t handle, CDRDAConnection*& record) {
  auto it = table_.find(handle);
  if (it == table_.end()) return false;
  record = it->second.get();
  return true;
}

CDRDAConnection* CDRDALibraryApp::LookupConnection(int32_t handle) {
  CDRDAConnection* record = nullptr;
  return LookupConnection(handle, record) ? record : nullptr;
}

void CDRDALibraryApp::AddConnection(int32_t handle, std::unique_ptr<CDRDAConnection> record) {
  RemoveConnection(handle);
  table_[handle] = std::move(record);
}

bool CDRDALibraryApp::RemoveConnection(int32_t handle) {
  auto it = table_.find(handle);
  if (it == table_.end()) return false;
  WipeSecret(it->second->password);
  table_.erase(it);
  return true;
}

void CDRDALibraryApp::KeepLogonNames(const std::string& location, const std::string& userId,
                                     const std::string& password) {
  ForgetLogonNames();
  KeepUpper(last_location_, location);
  KeepUpper(last_user_id_, userId);
  KeepUpper(last_password_, password);
}

bool CDRDALibraryApp::HoldsLogonNames() const {
  return !last_location_.empty() || !last_user_id_.empty() || !last_password_.empty();
}

void CDRDALibraryApp::ForgetLogonNames() {
  WipeSecret(last_location_);
  WipeSecret(last_user_id_);
  WipeSecret(last_password_);
}

CDRDAConnection* CDRDALibraryApp::FindSharedConnection(
    uint16_t routerType, const std::string& location, const std::string& collection,
    const std::string& package, const std::string& userId, const std::string& password,
    uint32_t processId, uint16_t ccsid) {
  for (auto& [handle, record] : table_) {
    const CDRDAConnection& r = *record;
    // A conversation that failed is never handed to another connect.
    if (r.lost) continue;
    // A conversation speaks the code page it signed on with: it serves only
    // a connection that asks for the same one.
    if (r.router_type == routerType && EqualNoCase(r.location, location) &&
        EqualNoCase(r.collection, collection) && EqualNoCase(r.package, package) &&
        EqualNoCase(r.user_id, userId) && EqualNoCase(r.password, password) &&
        r.process_id == processId && r.host_ccsid == ccsid) {
      return record.get();
    }
  }
  return nullptr;
}

CDRDAConnection* CDRDALibraryApp::CreateConnection(uint16_t routerType, const std::string& tpName,
                                                   uint16_t bufferLength,
                                                   const std::string& modeName,
                                                   const std::string& tpId,
                                                   const std::string& luAlias, uint16_t ccsid) {
  CDRDAEngine& engine = Engine();
  engine.State().command_error = kStepCreateRecord;
  auto record = std::make_unique<CDRDAConnection>(routerType);
  engine.State().command_error = kStepAllocate;
  AllocateRequest request;
  // The names served this allocation only; the record keeps its own copy.
  const CSecretWiper wiper(request.password);
  request.buffer_length = bufferLength;
  request.conversation_type = 0;
  request.sync_level = 0;
  request.location = last_location_;
  request.tp_name = tpName;
  request.mode_name = modeName;
  request.security = 2;
  request.user_id = last_user_id_;
  request.password = last_password_;
  request.pip_length = 0;
  request.pip = nullptr;
  request.tp_id = tpId;
  request.lu_alias = luAlias;
  request.ccsid = ccsid;
  bool allocated = false;
  try {
    record->Allocate(request);
    allocated = true;
  } catch (const std::bad_alloc&) {
    // The allocation step is reported, and what stopped it.
    engine.State().failure_kind = DRDA_FAILURE_MEMORY;
  } catch (const std::exception&) {
    // Swallowed: the connect reports the allocation step itself.
  }
  ForgetLogonNames();
  if (!allocated) {
    // The router's words for it go into the explanation of the step.
    engine.State().allocate_failure = record->allocate_failure;
    WipeSecret(record->password);
    return nullptr;
  }
  engine.State().command_error = kStepEnterRecord;
  // The process that made the conversation: only it ends it.
  record->process_id = platform::CurrentProcessId();
  int32_t handle = record->conversation_id;
  CDRDAConnection* result = record.get();
  AddConnection(handle, std::move(record));
  return result;
}

uint16_t CDRDALibraryApp::PoolLookup(uint16_t routerType, uint32_t processId,
                                     const std::string& luAlias, std::string& id) {
  char buffer[kPoolIdentifierLength] = {};
  uint16_t found = pool_.lookup(routerType, processId, luAlias.c_str(), buffer);
  if (found != 0) id.assign(buffer, kPoolIdentifierLength);
  return found;
}

void CDRDALibraryApp::PoolCreate(uint16_t routerType, uint32_t processId,
                                 const std::string& luAlias, std::string& id) {
  char buffer[kPoolIdentifierLength] = {};
  uint16_t rc = pool_.create(routerType, processId, luAlias.c_str(), buffer);
  Engine().State().command_error = rc;
  if (rc != 0) throw CDRDAException(rc);
  id.assign(buffer, kPoolIdentifierLength);
}

void CDRDALibraryApp::PoolRelease(const CDRDAConnection& record) {
  pool_.release(record.router_type, record.process_id, record.lu_alias.c_str());
}

void CDRDALibraryApp::ReleasePoolEntry(uint16_t routerType, uint32_t processId,
                                       const std::string& luAlias) {
  pool_.release(routerType, processId, luAlias.c_str());
}

CDRDAConnection* CDRDALibraryApp::FindConnectionByServer(const std::string& name) {
  for (auto& [handle, record] : table_) {
    if (EqualNoCase(record->location, name)) return record.get();
  }
  return nullptr;
}

ConversationOutcome CDRDALibraryApp::OpenConversation(const ConnectRequest& request,
                                                      CDRDAEngine& engine) {
  uint32_t processId = platform::CurrentProcessId();
  std::string id;
  engine.SetPhase(kPhasePoolLookup);
  if (PoolLookup(request.router_type, processId, request.lu_alias, id) == 0) {
    engine.SetPhase(kPhasePoolCreate);
    PoolCreate(request.router_type, processId, request.lu_alias, id);
  } else {
    engine.SetPhase(kPhasePoolShare);
    CDRDAConnection* shared = FindSharedConnection(
        request.router_type, request.remote_location, request.collection, request.package,
        request.user_id, request.password, processId, request.ccsid);
    if (shared != nullptr) {
      ++shared->usage_count;
      return ConversationOutcome{shared, true};
    }
  }
  engine.SetPhase(kPhaseKeepNames);
  KeepLogonNames(request.remote_location, request.user_id, request.password);
  engine.SetPhase(kPhaseAllocate);
  CDRDAConnection* created =
      CreateConnection(request.router_type, request.tp_name, request.appc_buffer_length,
                       request.mode_name, id, request.lu_alias, request.ccsid);
  return ConversationOutcome{created, false};
}

void CDRDALibraryApp::DisconnectConnection(int32_t handle) {
  CDRDAConnection* record = nullptr;
  if (!LookupConnection(handle, record)) return;
  if (record->usage_count > 0) {
    PoolRelease(*record);
    --record->usage_count;
    return;
  }
  // The record goes whatever the deallocation answers: a conversation that
  // failed must not stay in the table for later connects to share. A failed
  // deallocation is still reported to the caller.
  std::exception_ptr failure;
  try {
    record->Deallocate(kDeallocateType);
  } catch (const CDrdaFailure&) {
    failure = std::current_exception();
  }
  PoolRelease(*record);
  RemoveConnection(handle);
  if (failure) std::rethrow_exception(failure);
}

void CDRDALibraryApp::Drop(int32_t handle) {
  CDRDAConnection* record = nullptr;
  if (!LookupConnection(handle, record)) return;
  PoolRelease(*record);
  RemoveConnection(handle);
}

void CDRDALibraryApp::ReleaseFailedConnection(uint16_t routerType, int32_t handle) {
  CDRDAConnection* record = nullptr;
  if (!LookupConnection(handle, record)) return;
  if (record->usage_count > 0) {
    PoolRelease(*record);
    --record->usage_count;
    return;
  }
  // A conversation already ended (lost, or given up after a failure in the
  // middle of an exchange) has nothing left to deallocate.
  if (!record->lost && !ConversationGone(routerType, Engine().State().appc_error)) {
    try {
      record->Deallocate(kDeallocateType);
    } catch (const std::exception&) {
      // The conversation is let go whatever the router says.
    }
  }
  Drop(handle);
}

void CDRDALibraryApp::StartTraces(uint16_t appcTrace, uint16_t drdaTrace, const char* file) {
  InitTrace(appcTrace, drdaTrace, file);
}

void CDRDALibraryApp::InitTrace(uint16_t appcTrace, uint16_t drdaTrace, const char* file) {
  if (!qx::drda::StartTraces(appcTrace, drdaTrace, file)) {
    // Said as the driver's API trace says it: the trace asked for is off.
    const std::string name = file != nullptr ? file : "";
    ui::MessageBox(nullptr,
                   platform::TraceFileRefusalText(name.empty() ? std::filesystem::path()
                                                               : platform::TraceFilePath(name)),
                   kTraceFailureCaption, ui::kOk);
  }
  CAPPCVerbTracer* tracer = AppcVerbTracer();
  if (tracer != nullptr && pool_.register_tracer != nullptr) pool_.register_tracer(tracer);
}

void CDRDALibraryApp::EndTrace() {
  if (EndTraces() && pool_.unregister_tracer != nullptr) pool_.unregister_tracer();
}

}  // namespace qx::drda::appc

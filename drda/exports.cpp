// The 20 exported functions and the frame they run in: take the library's
// lock, reset the engine, look the handle and cursor up, run the steps under
// their phases, record a failure, clean up, and return the result of the
// phase.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "drda/connection_directory.h"
#include "drda/ddm/conversation_transport.h"
#include "drda/drda_api.h"
#include "drda/engine.h"
#include "drda/result_codes.h"
#include "platform/profile.h"
#include "platform/text_case.h"

namespace qx::drda {

namespace {

CConnectionDirectory* g_directory = nullptr;

// The one engine holds the state of the running call, and the connection
// table is the process's: every export holds this lock for its whole run, so
// that a call from a second thread waits until the first has left the
// library (the driver already calls under its own API lock).
// Constant-initialised and never destroyed (its destructor does nothing),
// so that the library's exit step can still take it while the library is
// unloaded, whatever order the other objects go in.
constinit std::mutex g_library_lock;
static_assert(std::is_trivially_destructible_v<std::mutex>);

std::mutex& LibraryLock() { return g_library_lock; }
using ExportGuard = std::lock_guard<std::mutex>;

// A caller's text into a field, without a temporary copy (the password
// passes here).
void Assign(std::string& field, const char* text) {
  if (text != nullptr) field.assign(text);
}

// Records a caught failure in the engine; the phase stays.
void Record(CDRDAEngine& engine, const std::exception& e) {
  if (const auto* a = dynamic_cast<const CAPPCException*>(&e)) {
    engine.State().appc_error = a->Code();
    engine.State().appc_second = a->Value();
    if (a->Code() == kAppcReplyTimedOut)
      engine.State().failure_kind = DRDA_FAILURE_TIMEOUT;
    else if (ConversationLost(engine.State().router_type, a->Code(), a->Value()))
      engine.State().failure_kind = DRDA_FAILURE_LINK;
    if (a->Code() == kAppcNoCodePageTable) {
      engine.State().code_page_failed = true;
      engine.State().code_page_asked = static_cast<uint16_t>(a->Value());
    }
  } else if (const auto* d = dynamic_cast<const CDRDAException*>(&e)) {
    engine.State().command_error = static_cast<uint16_t>(d->Code());
    if (IsProtocolError(d->Code())) engine.State().protocol_error = d->Code();
  }
}

// Memory ran out in the middle of the call. The engine's reads, the cursor's
// place in its rows and the request being built are not made to stand still
// at every allocation: after one fails, what the conversation carries next
// can no longer be matched with what the call sent or read (the rest of a
// half-read reply would be taken for the next answer). So the conversation
// is ended as for a lost link, and every later call on it fails at once.
void RecordMemoryFailure(CDRDAEngine& engine, CDRDAConnection* c) noexcept {
  engine.State().failure_kind = DRDA_FAILURE_MEMORY;
  if (c == nullptr) return;
  try {
    c->Abandon();
  } catch (...) {
  }
  c->lost = true;
}

// Step 2 and 3 of the frame: the handle, then the cursor number.
CDRDAConnection* LookUp(CDRDAEngine& engine, int32_t handle) {
  engine.SetPhase(kPhaseHandleLookup);
  CConnectionDirectory* dir = g_directory;
  CDRDAConnection* c = dir != nullptr ? dir->LookupConnection(handle) : nullptr;
  if (c != nullptr) engine.State().router_type = c->router_type;
  return c;
}

bool CursorUsable(CDRDAEngine& engine, CDRDAConnection& c, uint16_t number) {
  if (number == 0 || number > c.SlotCount()) {
    engine.SetPhase(kPhaseCursorNumber);
    return false;
  }
  if (c.Cursor(number) == nullptr) {
    engine.SetPhase(kPhaseCursorFree);
    return false;
  }
  return true;
}

// Step 5 for the statement exports: a reply counts as success unless it
// carried a negative SQLCODE or an error reply message; a success whose
// reply carried a warning (a positive SQLCODE) says so with result 1.
void Judge(CDRDAEngine& engine) {
  if (engine.ReplySucceeded()) engine.SetPhase(engine.SucceededPhase());
}

// The step ended well, with a warning or without.
bool Succeeded(const CDRDAEngine& engine) {
  return engine.Phase() == kPhaseOk || engine.Phase() == kPhaseWarning;
}

// Only a family of the library's own exceptions and the memory exception
// are recorded; nothing escapes to the caller either way. `connection` is
// the conversation the call was on (null before the lookup found one).
#define FRAME_CATCH(engine, connection)      \
  catch (const CDrdaFailure& e) {            \
    Record(engine, e);                       \
  }                                          \
  catch (const std::bad_alloc&) {            \
    RecordMemoryFailure(engine, connection); \
  }                                          \
  catch (...) {                              \
  }

// Runs an open or execute; kind 0 opens, 1 executes.
uint16_t OpenOrExecute(int32_t handle, uint16_t number, uint16_t sendPhase, uint16_t replyPhase,
                       int kind, bool commit, int32_t* rowCount, const DRDAParameter* parameters,
                       uint16_t count, bool withData) {
  CDRDAEngine& engine = Engine();
  engine.Reset();
  if (rowCount != nullptr) *rowCount = 0;
  CDRDAConnection* c = nullptr;
  try {
    c = LookUp(engine, handle);
    if (c == nullptr || !CursorUsable(engine, *c, number)) return ComputeResultCode(engine.Phase());
    engine.SetPhase(sendPhase);
    if (withData) {
      if (parameters == nullptr && count != 0) throw CDRDAException(kDrdaUnsupportedParameter);
      engine.SendOpenOrExecuteWithData(*c, number, commit, kind, parameters, count);
    } else {
      engine.SendOpenOrExecute(*c, number, commit, kind);
    }
    DropReplyMessage(*c);
    DropSqlca(*c);
    engine.SetPhase(replyPhase);
    engine.ReceiveQueryReply(*c, number, kind == 0 ? QueryReply::kOpen : QueryReply::kExecute);
    Judge(engine);
    if (Succeeded(engine) && rowCount != nullptr) *rowCount = engine.State().sqlca.sqlerrd[2];
  }
  FRAME_CATCH(engine, c)
  return ComputeResultCode(engine.Phase());
}

uint16_t ExecDirect(int32_t handle, const char* statement, uint16_t commit, int32_t* rowCount) {
  CDRDAEngine& engine = Engine();
  engine.Reset();
  if (rowCount != nullptr) *rowCount = 0;
  CDRDAConnection* c = nullptr;
  uint16_t number = 0;
  try {
    c = LookUp(engine, handle);
    if (c == nullptr) return ComputeResultCode(engine.Phase());
    engine.SetPhase(kPhaseExecDirectSend);
    if (statement == nullptr) throw CDRDAException(kDrdaNoStatement);
    number = engine.SendExecuteImmediate(*c, statement, commit != 0);
    DropReplyMessage(*c);
    DropSqlca(*c);
    engine.SetPhase(kPhaseExecDirectReply);
    engine.ReceiveExecDirectReply(*c, number);
    Judge(engine);
    if (Succeeded(engine) && rowCount != nullptr) *rowCount = engine.State().sqlca.sqlerrd[2];
  } catch (const CAPPCException& e) {
    // Let the engine read what the partner sent about the failure.
    bool memory = false;
    try {
      if (c != nullptr) engine.ReceiveErrorReply(*c, e.Code());
    } catch (const std::bad_alloc&) {
      memory = true;
    } catch (...) {
    }
    Record(engine, e);
    if (memory) RecordMemoryFailure(engine, c);
  }
  FRAME_CATCH(engine, c)
  // Execute immediate keeps no statement.
  if (c != nullptr && number != 0) c->FreeCursor(number);
  return ComputeResultCode(engine.Phase());
}

// Letters, digits, $ # @ _; at most 10 characters; not beginning with a digit
// or _. Only such names are put into the text of the grant.
bool IsHostName(const std::string& name) {
  if (name.empty() || name.size() > 10) return false;
  if ((name[0] >= '0' && name[0] <= '9') || name[0] == '_') return false;
  for (char ch : name) {
    bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
              ch == '$' || ch == '#' || ch == '@' || ch == '_';
    if (!ok) return false;
  }
  return true;
}

std::string ComputerName() {
  std::string name =
      qx::platform::GetProfileString("SYSTEM.INI", "Network", "ComputerName", "ODBC_Client");
  if (name.size() > 79) name.resize(79);
  return name.empty() ? std::string("ODBC_Client") : name;
}

// Release index of a server product identifier, or -1.
int ReleaseIndex(const std::string& product) {
  static const char* const kReleases[] = {"QSQ02010", "QSQ02020", "QSQ02030", "QSQ03005",
                                          "QSQ03010", "QSQ03020", "QSQ03060", "QSQ03070"};
  for (int i = 0; i < 8; ++i)
    if (qx::platform::EqualNoCase(product, kReleases[i])) return i;
  return -1;
}

// --- the steps of a connect ---

// The arguments of DRDA_Connect as the directory and the steps take them.
void MarshalConnect(ConnectRequest& r, uint16_t routerType, const char* tpName, const char* luAlias,
                    const char* rdbName, const char* remoteLocation, const char* modeName,
                    const char* typdefName, const char* collection, const char* package,
                    const char* userId, const char* password, uint16_t ccsid, uint16_t commitLevel,
                    uint16_t appcBufferLength, uint16_t allowUpdate) {
  r.router_type = routerType;
  Assign(r.tp_name, tpName);
  Assign(r.lu_alias, luAlias);
  Assign(r.rdb_name, rdbName);
  Assign(r.remote_location, remoteLocation);
  Assign(r.mode_name, modeName);
  Assign(r.typdef_name, typdefName);
  Assign(r.collection, collection);
  Assign(r.package, package);
  Assign(r.user_id, userId);
  Assign(r.password, password);
  r.ccsid = ccsid;
  r.commit_level = commitLevel;
  r.appc_buffer_length = appcBufferLength;
  r.allow_update = allowUpdate;
}

// What the package probe of the connect reply says.
enum class Probe { kPackageExists, kPackageMissing, kRefused };

// Phases 4101 and 4102: EXCSAT, ACCRDB and the probe of the package, in one
// request chain.
Probe ExchangeAttributes(CDRDAEngine& engine, CDRDAConnection& c, const ConnectRequest& r) {
  engine.SetPhase(kPhaseConnectSend);
  CDRDAEngine::ConnectSettings s;
  s.rdb_name = r.rdb_name;
  s.collection = r.collection;
  s.package = r.package;
  s.typdef_name = r.typdef_name;
  s.ccsid = r.ccsid;
  s.commit_level = r.commit_level;
  s.allow_update = r.allow_update;
  engine.SendConnect(c, s, ComputerName());
  DropReplyMessage(c);
  DropSqlca(c);
  engine.SetPhase(kPhaseConnectReply);
  engine.ReceiveConnectReply(c);
  // The texts are converted with the page the connection asked for; a host
  // that answers in another would be misread from now on.
  if (c.host_ccsid != 0 && c.server_sbcs_ccsid != 0 && c.server_sbcs_ccsid != c.host_ccsid) {
    engine.State().code_page_failed = true;
    engine.State().code_page_asked = c.host_ccsid;
    engine.State().code_page_answered = c.server_sbcs_ccsid;
    throw CDRDAException(kDrdaCodePageMismatch);
  }
  if (!engine.HasSqlca()) {
    // No SQLCA: the probe went through, unless the host answered with an
    // error reply message instead.
    return engine.State().worst_severity >= 8 ? Probe::kRefused : Probe::kPackageExists;
  }
  switch (engine.State().sqlca.sqlcode) {
    case -805:
      return Probe::kPackageMissing;
    // The probe's statement is refused as expected: the package exists.
    case -84:
    case -104:
      return Probe::kPackageExists;
    default:
      return Probe::kRefused;
  }
}

// Phases 4103 and 4104: binds the package; true when the host took it.
bool BindPackage(CDRDAEngine& engine, CDRDAConnection& c) {
  engine.Reset();
  engine.State().router_type = c.router_type;
  DropReplyMessage(c);
  DropSqlca(c);
  engine.SetPhase(kPhaseBindSend);
  engine.SendBind(c);
  engine.SetPhase(kPhaseBindReply);
  engine.ReceiveBindReply(c);
  return engine.ReplySucceeded() && (!engine.HasSqlca() || engine.State().sqlca.sqlcode == 0);
}

// Phase 4131: grants the package's use to everyone through execute
// immediate, whose outcome the connect then reports.
void GrantPackage(CDRDAEngine& engine, int32_t id, const ConnectRequest& r) {
  engine.SetPhase(kPhaseGrant);
  // The names go into the text of a statement: only host names do.
  if (!IsHostName(r.collection) || !IsHostName(r.package)) return;
  std::string grant = "GRANT EXECUTE ON PACKAGE " + r.collection + "." + r.package + " TO PUBLIC";
  if (ExecDirect(id, grant.c_str(), 1, nullptr) == 0 && !engine.HasSqlca())
    engine.SetPhase(kPhaseOk);
  // A grant that went through with a warning still ends the sign-on well.
  if (engine.Phase() == kPhaseWarning) engine.SetPhase(kPhaseOk);
}

// The exchanges on a new conversation: attributes and probe, then the bind
// and grant when the package is missing. The phase says how it ended.
void SignOn(CDRDAEngine& engine, CDRDAConnection& c, const ConnectRequest& r) {
  switch (ExchangeAttributes(engine, c, r)) {
    case Probe::kPackageExists:
      engine.SetPhase(kPhaseOk);
      break;
    case Probe::kPackageMissing:
      if (BindPackage(engine, c)) GrantPackage(engine, c.conversation_id, r);
      break;
    case Probe::kRefused:
      break;  // the reply step stands
  }
}

// After a failed connect nothing of the attempt is left: the record goes
// (with the engine's state kept, so DRDA_ErrorMsg explains the connect), or
// the pool use of an attempt that got no record is released.
void ReleaseFailedConnect(CDRDAEngine& engine, CConnectionDirectory& dir, const ConnectRequest& r,
                          CDRDAConnection* c, int32_t id) {
  uint16_t phase = engine.Phase();
  if (phase == kPhaseOk || phase == kPhaseWarning) return;
  if (c == nullptr) {
    try {
      dir.ReleasePoolEntry(r.router_type, static_cast<uint32_t>(getpid()), r.lu_alias);
    } catch (...) {
    }
    return;
  }
  if (id == -1) return;
  engine.State().router_type = c->router_type;
  // Without memory for the copy, the record still goes, and the step and
  // the kind of failure are put back by hand: a connect that failed never
  // reads as one that succeeded.
  const uint16_t kind = engine.State().failure_kind;
  bool saved = false;
  try {
    engine.SaveState();
    saved = true;
  } catch (...) {
  }
  try {
    dir.ReleaseFailedConnection(r.router_type, id);
  } catch (...) {
  }
  if (saved) {
    engine.RestoreState();
  } else {
    engine.SetPhase(phase);
    engine.State().failure_kind = kind;
  }
}

// A connect's own deadline on its new conversation: the whole sign-on (its
// exchanges, the wait for the attach's answer, a bind and its grant) is over
// within the wait; no deadline again when the scope ends, however it ends.
class ConnectWait {
 public:
  ConnectWait(CDRDAConnection& c, uint32_t milliseconds)
      : transport_(milliseconds != 0 ? c.Transport() : nullptr) {
    if (transport_ != nullptr)
      transport_->SetDeadline(std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(milliseconds));
  }
  ~ConnectWait() {
    if (transport_ != nullptr) transport_->SetDeadline({});
  }
  ConnectWait(const ConnectWait&) = delete;
  ConnectWait& operator=(const ConnectWait&) = delete;

 private:
  CConversationTransport* transport_;
};

}  // namespace

void SetConnectionDirectory(CConnectionDirectory* directory) { g_directory = directory; }

std::unique_lock<std::mutex> HoldLibraryForExit(std::chrono::milliseconds wait) {
  // Tried again and again rather than waited for with a clock: the exit
  // step is rare, and a plain try is what every thread checker follows.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    std::unique_lock<std::mutex> hold(LibraryLock(), std::try_to_lock);
    if (hold.owns_lock() || std::chrono::steady_clock::now() >= deadline) return hold;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
CConnectionDirectory* ConnectionDirectory() { return g_directory; }

void StartLibraryFreeInForkedChild() {
  // Made anew over the parent's, never unlocked or destroyed: the thread
  // that held it is not in the child.
  new (&g_library_lock) std::mutex;
}

}  // namespace qx::drda

using namespace qx::drda;

extern "C" {

uint16_t DRDA_EbcdicToAnsi(int32_t handle, char* destination, const char* source, uint16_t length) {
  const ExportGuard guard(LibraryLock());
  try {
    CConnectionDirectory* dir = ConnectionDirectory();
    CDRDAConnection* c = dir != nullptr ? dir->LookupConnection(handle) : nullptr;
    if (c == nullptr || destination == nullptr || source == nullptr) return 0;
    c->EbcdicToAnsi(reinterpret_cast<uint8_t*>(destination),
                    reinterpret_cast<const uint8_t*>(source), length);
  } catch (...) {
  }
  return 0;
}

uint16_t DRDA_Connect(uint16_t routerType, const char* tpName, const char* luAlias,
                      const char* rdbName, const char* remoteLocation, const char* modeName,
                      const char* typdefName, const char* collection, const char* package,
                      const char* userId, const char* password, int32_t* handle, uint16_t ccsid,
                      uint16_t commitLevel, uint16_t appcBufferLength, uint16_t allowUpdate) {
  return DRDA_ConnectWithWait(routerType, tpName, luAlias, rdbName, remoteLocation, modeName,
                              typdefName, collection, package, userId, password, handle, ccsid,
                              commitLevel, appcBufferLength, allowUpdate, 0);
}

uint16_t DRDA_ConnectWithWait(uint16_t routerType, const char* tpName, const char* luAlias,
                              const char* rdbName, const char* remoteLocation, const char* modeName,
                              const char* typdefName, const char* collection, const char* package,
                              const char* userId, const char* password, int32_t* handle,
                              uint16_t ccsid, uint16_t commitLevel, uint16_t appcBufferLength,
                              uint16_t allowUpdate, uint32_t partnerWait) {
  const ExportGuard guard(LibraryLock());
  CDRDAEngine& engine = Engine();
  engine.Reset();
  ConnectRequest request;
  const CSecretWiper wiper(request.password);
  CConnectionDirectory* dir = ConnectionDirectory();
  CDRDAConnection* c = nullptr;
  int32_t id = -1;
  // The sign-on's waits, its error reply's included; later calls wait as the
  // setting says unless their caller asks otherwise.
  std::optional<ConnectWait> connectWait;
  try {
    engine.State().router_type = routerType;
    engine.SetPhase(kPhasePoolLookup);
    if (dir == nullptr) return ComputeResultCode(engine.Phase());
    // The copies of the caller's texts are made under the step, so that
    // memory that runs out for them fails the connect as any other does.
    MarshalConnect(request, routerType, tpName, luAlias, rdbName, remoteLocation, modeName,
                   typdefName, collection, package, userId, password, ccsid, commitLevel,
                   appcBufferLength, allowUpdate);
    ConversationOutcome outcome = dir->OpenConversation(request, engine);
    c = outcome.connection;
    if (c != nullptr) {
      id = c->conversation_id;
      if (handle != nullptr) *handle = id;
      if (outcome.shared) {
        engine.SetPhase(kPhaseOk);
        return 0;
      }
      connectWait.emplace(*c, partnerWait);
      SignOn(engine, *c, request);
    }
  } catch (const CAPPCException& e) {
    bool memory = false;
    try {
      if (c != nullptr) engine.ReceiveErrorReply(*c, e.Code());
    } catch (const std::bad_alloc&) {
      memory = true;
    } catch (...) {
    }
    Record(engine, e);
    if (memory) RecordMemoryFailure(engine, c);
  }
  FRAME_CATCH(engine, c)
  connectWait.reset();  // before a failed connect's record goes
  if (dir != nullptr) ReleaseFailedConnect(engine, *dir, request, c, id);
  return ComputeResultCode(engine.Phase());
}

void DRDA_CancelWaits(uint16_t on) { CancelWaits(on != 0); }

uint16_t DRDA_SetPartnerWait(int32_t handle, uint32_t milliseconds) {
  const ExportGuard guard(LibraryLock());
  try {
    CConnectionDirectory* dir = ConnectionDirectory();
    CDRDAConnection* c = dir != nullptr ? dir->LookupConnection(handle) : nullptr;
    if (c == nullptr || c->Transport() == nullptr) return ComputeResultCode(kPhaseHandleLookup);
    c->Transport()->SetPartnerWait(std::chrono::milliseconds(milliseconds));
    return 0;
  } catch (...) {
    return ComputeResultCode(kPhaseHandleLookup);
  }
}

uint16_t DRDA_Disconnect(int32_t handle) {
  const ExportGuard guard(LibraryLock());
  CDRDAEngine& engine = Engine();
  engine.Reset();
  try {
    CConnectionDirectory* dir = ConnectionDirectory();
    CDRDAConnection* c = dir != nullptr ? dir->LookupConnection(handle) : nullptr;
    if (c == nullptr) return 0;
    engine.State().router_type = c->router_type;
    engine.SetPhase(kPhaseDisconnect);
    dir->DisconnectConnection(handle);
    engine.SetPhase(kPhaseOk);
  }
  // The record may be gone by now: the conversation is not touched again.
  FRAME_CATCH(engine, nullptr)
  return ComputeResultCode(engine.Phase());
}

static uint16_t Prepare(int32_t handle, const char* statement, uint16_t* cursorNumber,
                        uint16_t* columnCount) {
  CDRDAEngine& engine = Engine();
  if (cursorNumber != nullptr) *cursorNumber = 0;
  engine.Reset();
  CDRDAConnection* c = nullptr;
  uint16_t taken = 0;
  try {
    c = LookUp(engine, handle);
    if (c == nullptr) return ComputeResultCode(engine.Phase());
    engine.SetPhase(kPhasePrepareSend);
    if (statement == nullptr || cursorNumber == nullptr) throw CDRDAException(kDrdaNoStatement);
    taken = engine.SendPrepare(*c, statement, cursorNumber);
    DropReplyMessage(*c);
    DropSqlca(*c);
    engine.SetPhase(kPhasePrepareReply);
    engine.ReceivePrepareReply(*c);
    Judge(engine);
    if (Succeeded(engine) && columnCount != nullptr) *columnCount = c->column_count;
  }
  FRAME_CATCH(engine, c)
  if (!Succeeded(engine) && c != nullptr && taken != 0) {
    c->FreeCursor(taken);
    if (cursorNumber != nullptr) *cursorNumber = 0;
  }
  return ComputeResultCode(engine.Phase());
}

uint16_t DRDA_PrepareSelect(int32_t handle, const char* statement, uint16_t* cursorNumber,
                            uint16_t* columnCount) {
  const ExportGuard guard(LibraryLock());
  return Prepare(handle, statement, cursorNumber, columnCount);
}

uint16_t DRDA_PrepareExecute(int32_t handle, const char* statement, uint16_t* cursorNumber) {
  const ExportGuard guard(LibraryLock());
  return Prepare(handle, statement, cursorNumber, nullptr);
}

uint16_t DRDA_Select(int32_t handle, uint16_t cursorNumber) {
  const ExportGuard guard(LibraryLock());
  return OpenOrExecute(handle, cursorNumber, kPhaseSelectSend, kPhaseSelectReply, 0, false, nullptr,
                       nullptr, 0, false);
}

uint16_t DRDA_SelectWithParams(int32_t handle, uint16_t cursorNumber,
                               const DRDAParameter* parameters, uint16_t count) {
  const ExportGuard guard(LibraryLock());
  return OpenOrExecute(handle, cursorNumber, kPhaseSelectParamsSend, kPhaseSelectParamsReply, 0,
                       false, nullptr, parameters, count, true);
}

uint16_t DRDA_Execute(int32_t handle, uint16_t cursorNumber, uint16_t commit, int32_t* rowCount) {
  const ExportGuard guard(LibraryLock());
  return OpenOrExecute(handle, cursorNumber, kPhaseExecuteSend, kPhaseExecuteReply, 1, commit != 0,
                       rowCount, nullptr, 0, false);
}

uint16_t DRDA_ExecuteWithParams(int32_t handle, uint16_t cursorNumber, uint16_t commit,
                                int32_t* rowCount, const DRDAParameter* parameters,
                                uint16_t count) {
  const ExportGuard guard(LibraryLock());
  return OpenOrExecute(handle, cursorNumber, kPhaseExecuteParamsSend, kPhaseExecuteParamsReply, 1,
                       commit != 0, rowCount, parameters, count, true);
}

uint16_t DRDA_ExecDirect(int32_t handle, const char* statement, uint16_t commit,
                         int32_t* rowCount) {
  const ExportGuard guard(LibraryLock());
  return ExecDirect(handle, statement, commit, rowCount);
}

uint16_t DRDA_DescribeColumn(int32_t handle, uint16_t cursorNumber, uint16_t columnNumber,
                             DRDAColumnDescription* description) {
  const ExportGuard guard(LibraryLock());
  CDRDAEngine& engine = Engine();
  engine.Reset();
  CDRDAConnection* c = nullptr;
  try {
    c = LookUp(engine, handle);
    if (c == nullptr || !CursorUsable(engine, *c, cursorNumber))
      return ComputeResultCode(engine.Phase());
    CDRDACursor& cursor = *c->Cursor(cursorNumber);
    engine.SetPhase(kPhaseColumnNumber);
    if (columnNumber == 0 || columnNumber > cursor.columns.size() || description == nullptr)
      return ComputeResultCode(engine.Phase());
    const CColumnDescriptor& d = cursor.columns[columnNumber - 1];
    std::memset(description, 0, sizeof *description);
    description->precision = d.precision;
    description->scale = d.scale;
    description->length = d.length;
    description->sqlType = d.sql_type;
    description->ccsid = d.ccsid;
    description->nullable = d.nullable;
    description->varying = d.varying;
    std::strncpy(description->name, d.name.c_str(), sizeof description->name - 1);
    std::strncpy(description->label, d.label.c_str(), sizeof description->label - 1);
    engine.SetPhase(kPhaseOk);
  }
  FRAME_CATCH(engine, c)
  return ComputeResultCode(engine.Phase());
}

uint16_t DRDA_Fetch(int32_t handle, uint16_t cursorNumber, const uint8_t** row,
                    const uint16_t** offsets) {
  const ExportGuard guard(LibraryLock());
  // No engine reset: the per-row call stays short, and the previous call's
  // error state stays readable; only a protocol error is this call's own.
  CDRDAEngine& engine = Engine();
  engine.State().protocol_error = 0;
  engine.State().failure_kind = DRDA_FAILURE_NONE;
  engine.State().warning_seen = false;
  CDRDAConnection* c = nullptr;
  try {
    c = LookUp(engine, handle);
    if (c == nullptr || !CursorUsable(engine, *c, cursorNumber))
      return ComputeResultCode(engine.Phase());
    engine.SetPhase(kPhaseFetch);
    // The rows still held from a conversation that failed are not handed
    // out: after a failure in the middle of a reply, where one row ends and
    // the next begins is not known.
    c->FailWhenLost();
    engine.FetchRow(*c, cursorNumber, row, offsets);
    // A query block asked for by this fetch may have ended with a warning:
    // the row is handed out with result 1.
    engine.SetPhase(engine.SucceededPhase());
  } catch (const CDRDAException& e) {
    Record(engine, e);
    if (e.Code() == kDrdaEndOfData) engine.SetPhase(kPhaseFetchEnd);
  }
  FRAME_CATCH(engine, c)
  return ComputeResultCode(engine.Phase());
}

static uint16_t CommitOrRollback(int32_t handle, bool commit) {
  CDRDAEngine& engine = Engine();
  engine.Reset();
  CDRDAConnection* c = nullptr;
  try {
    c = LookUp(engine, handle);
    if (c == nullptr) return ComputeResultCode(engine.Phase());
    engine.SetPhase(commit ? kPhaseCommitSend : kPhaseRollbackSend);
    commit ? engine.SendCommit(*c) : engine.SendRollback(*c);
    DropReplyMessage(*c);
    DropSqlca(*c);
    engine.SetPhase(commit ? kPhaseCommitReply : kPhaseRollbackReply);
    commit ? engine.ReceiveCommitReply(*c) : engine.ReceiveRollbackReply(*c);
    // A refused commit or rollback is reported, not taken for success.
    Judge(engine);
  }
  FRAME_CATCH(engine, c)
  return ComputeResultCode(engine.Phase());
}

uint16_t DRDA_Commit(int32_t handle) {
  const ExportGuard guard(LibraryLock());
  return CommitOrRollback(handle, true);
}

uint16_t DRDA_Rollback(int32_t handle) {
  const ExportGuard guard(LibraryLock());
  return CommitOrRollback(handle, false);
}

uint16_t DRDA_Close(int32_t handle, uint16_t cursorNumber, uint16_t drop) {
  const ExportGuard guard(LibraryLock());
  CDRDAEngine& engine = Engine();
  engine.Reset();
  CDRDAConnection* c = nullptr;
  try {
    c = LookUp(engine, handle);
    if (c == nullptr || !CursorUsable(engine, *c, cursorNumber))
      return ComputeResultCode(engine.Phase());
    CDRDACursor& cursor = *c->Cursor(cursorNumber);
    if (cursor.query_open != 0) {
      // The send runs under the lookup step.
      engine.SendCloseQuery(*c, cursorNumber);
      DropReplyMessage(*c);
      DropSqlca(*c);
      engine.SetPhase(kPhaseClose);
      engine.ReceiveCloseReply(*c, cursorNumber);
      cursor.query_open = 0;
    }
    // A closed cursor has no query whose end a later fetch could report.
    cursor.ending_error.reset();
    if (drop != 0) c->FreeCursor(cursorNumber);
    engine.SetPhase(kPhaseOk);
  }
  FRAME_CATCH(engine, c)
  return ComputeResultCode(engine.Phase());
}

uint16_t DRDA_FailureKind(void) {
  const ExportGuard guard(LibraryLock());
  return Engine().State().failure_kind;
}

void DRDA_ErrorMsg(char* buffer, uint16_t* length) {
  const ExportGuard guard(LibraryLock());
  if (buffer == nullptr || length == nullptr) return;
  try {
    CopyErrorText(BuildErrorText(Engine()), buffer, length);
  } catch (...) {
    // Memory still short: a memory failure is explained all the same, from
    // the table itself, without the step's line.
    if (Engine().State().failure_kind == DRDA_FAILURE_MEMORY)
      CopyErrorText(OutOfMemoryText(), buffer, length);
  }
}

uint16_t DRDA_OSVersion(const char* serverName, uint16_t* releaseIndex) {
  const ExportGuard guard(LibraryLock());
  try {
    CConnectionDirectory* dir = ConnectionDirectory();
    CDRDAConnection* c =
        dir != nullptr && serverName != nullptr ? dir->FindConnectionByServer(serverName) : nullptr;
    if (c == nullptr) return 510;
    int index = ReleaseIndex(c->server_product_id);
    if (index < 0) return 510;
    if (releaseIndex != nullptr) *releaseIndex = static_cast<uint16_t>(index);
    return 0;
  } catch (...) {
    return 510;
  }
}

void DRDA_Init(uint16_t appcTrace, uint16_t drdaTrace, const char* traceFile) {
  const ExportGuard guard(LibraryLock());
  try {
    if (CConnectionDirectory* dir = ConnectionDirectory())
      dir->StartTraces(appcTrace, drdaTrace, traceFile);
  } catch (...) {
  }
}

}  // extern "C"

// The 18 exported functions and the frame they run in: reset the engine, look
// the handle and cursor up, run the steps under their phases, record a
// failure, clean up, and return the result of the phase.
#include <strings.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>

#include "drda/connection_directory.h"
#include "drda/drda_api.h"
#include "drda/engine.h"
#include "drda/result_codes.h"
#include "platform/profile.h"

namespace qx::drda {

namespace {

CConnectionDirectory* g_directory = nullptr;

std::string Str(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// Records a caught failure in the engine; the phase stays.
void Record(CDRDAEngine& engine, const std::exception& e) {
  if (const auto* a = dynamic_cast<const CAPPCException*>(&e)) {
    engine.State().appc_error = a->Code();
    engine.State().appc_second = a->Value();
  } else if (const auto* d = dynamic_cast<const CDRDAException*>(&e)) {
    engine.State().command_error = static_cast<uint16_t>(d->Code());
  }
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
// carried a negative SQLCODE or an error reply message.
void Judge(CDRDAEngine& engine) {
  if (engine.ReplySucceeded()) engine.SetPhase(kPhaseOk);
}

// Only a family of the library's own exceptions and the memory exception
// are recorded; nothing escapes to the caller either way.
#define FRAME_CATCH(engine)                      \
  catch (const CDrdaFailure& e) {                \
    Record(engine, e);                           \
  }                                              \
  catch (const std::bad_alloc&) {                \
  }                                              \
  catch (...) {                                  \
  }

// Runs an open or execute; kind 0 opens, 1 executes.
uint16_t OpenOrExecute(int32_t handle, uint16_t number, uint16_t sendPhase, uint16_t replyPhase,
                       int kind, bool commit, int32_t* rowCount, const DRDAParameter* parameters,
                       uint16_t count, bool withData) {
  CDRDAEngine& engine = Engine();
  engine.Reset();
  if (rowCount != nullptr) *rowCount = 0;
  try {
    CDRDAConnection* c = LookUp(engine, handle);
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
    engine.ReceiveQueryReply(*c, number);
    Judge(engine);
    if (engine.Phase() == kPhaseOk && rowCount != nullptr) *rowCount = engine.State().sqlca.sqlerrd[2];
  }
  FRAME_CATCH(engine)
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
    if (statement == nullptr) throw CDRDAException(kDrdaObjectTooLong);
    number = engine.SendExecuteImmediate(*c, statement, commit != 0);
    DropReplyMessage(*c);
    DropSqlca(*c);
    engine.SetPhase(kPhaseExecDirectReply);
    engine.ReceiveExecDirectReply(*c, number);
    Judge(engine);
    if (engine.Phase() == kPhaseOk && rowCount != nullptr) *rowCount = engine.State().sqlca.sqlerrd[2];
  } catch (const CAPPCException& e) {
    // Let the engine read what the partner sent about the failure.
    try {
      if (c != nullptr) engine.ReceiveErrorReply(*c, e.Code());
    } catch (...) {
    }
    Record(engine, e);
  }
  FRAME_CATCH(engine)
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
  std::string name = qx::platform::GetProfileString("SYSTEM.INI", "Network", "ComputerName", "ODBC_Client");
  if (name.size() > 79) name.resize(79);
  return name.empty() ? std::string("ODBC_Client") : name;
}

// Release index of a server product identifier, or -1.
int ReleaseIndex(const std::string& product) {
  static const char* const kReleases[] = {"QSQ02010", "QSQ02020", "QSQ02030", "QSQ03005",
                                          "QSQ03010", "QSQ03020", "QSQ03060", "QSQ03070"};
  for (int i = 0; i < 8; ++i)
    if (strcasecmp(product.c_str(), kReleases[i]) == 0) return i;
  return -1;
}

}  // namespace

void SetConnectionDirectory(CConnectionDirectory* directory) { g_directory = directory; }
CConnectionDirectory* ConnectionDirectory() { return g_directory; }

}  // namespace qx::drda

using namespace qx::drda;

extern "C" {

uint16_t DRDA_EbcdicToAnsi(int32_t handle, char* destination, const char* source, uint16_t length) {
  try {
    CConnectionDirectory* dir = ConnectionDirectory();
    CDRDAConnection* c = dir != nullptr ? dir->LookupConnection(handle) : nullptr;
    if (c == nullptr || destination == nullptr || source == nullptr) return 0;
    c->EbcdicToAnsi(reinterpret_cast<uint8_t*>(destination), reinterpret_cast<const uint8_t*>(source), length);
  } catch (...) {
  }
  return 0;
}

uint16_t DRDA_Connect(uint16_t routerType, const char* tpName, const char* luAlias, const char* rdbName,
                      const char* remoteLocation, const char* modeName, const char* typdefName,
                      const char* collection, const char* package, const char* userId,
                      const char* password, int32_t* handle, uint16_t ccsid, uint16_t commitLevel,
                      uint16_t appcBufferLength, uint16_t allowUpdate) {
  CDRDAEngine& engine = Engine();
  engine.Reset();
  ConnectRequest request;
  request.router_type = routerType;
  request.tp_name = Str(tpName);
  request.lu_alias = Str(luAlias);
  request.rdb_name = Str(rdbName);
  request.remote_location = Str(remoteLocation);
  request.mode_name = Str(modeName);
  request.typdef_name = Str(typdefName);
  request.collection = Str(collection);
  request.package = Str(package);
  request.user_id = Str(userId);
  request.password = Str(password);
  request.ccsid = ccsid;
  request.commit_level = commitLevel;
  request.appc_buffer_length = appcBufferLength;
  request.allow_update = allowUpdate;

  CConnectionDirectory* dir = ConnectionDirectory();
  CDRDAConnection* c = nullptr;
  int32_t id = -1;
  try {
    engine.State().router_type = routerType;
    engine.SetPhase(kPhasePoolLookup);
    if (dir == nullptr) return ComputeResultCode(engine.Phase());
    ConversationOutcome outcome = dir->OpenConversation(request, engine);
    c = outcome.connection;
    if (c != nullptr) id = c->conversation_id;
    if (outcome.shared && c != nullptr) {
      if (handle != nullptr) *handle = id;
      engine.SetPhase(kPhaseOk);
      return 0;
    }
    if (c != nullptr) {
      if (handle != nullptr) *handle = id;
      engine.SetPhase(kPhaseConnectSend);
      CDRDAEngine::ConnectSettings s;
      s.rdb_name = request.rdb_name;
      s.collection = request.collection;
      s.package = request.package;
      s.typdef_name = request.typdef_name;
      s.ccsid = ccsid;
      s.commit_level = commitLevel;
      s.allow_update = allowUpdate;
      engine.SendConnect(*c, s, ComputerName());
      DropReplyMessage(*c);
      DropSqlca(*c);
      engine.SetPhase(kPhaseConnectReply);
      engine.ReceiveConnectReply(*c);

      bool errorMessage = engine.State().worst_severity >= 8;
      if (!engine.HasSqlca()) {
        // No SQLCA: the package probe went through, unless the host answered
        // with an error reply message instead.
        if (!errorMessage) engine.SetPhase(kPhaseOk);
      } else if (engine.State().sqlca.sqlcode == -805) {
        engine.Reset();
        engine.State().router_type = c->router_type;
        DropReplyMessage(*c);
        DropSqlca(*c);
        engine.SetPhase(kPhaseBindSend);
        engine.SendBind(*c);
        engine.SetPhase(kPhaseBindReply);
        engine.ReceiveBindReply(*c);
        if (engine.ReplySucceeded() && (!engine.HasSqlca() || engine.State().sqlca.sqlcode == 0)) {
          engine.SetPhase(kPhaseGrant);
          // The names go into the text of a statement: only host names do.
          if (IsHostName(request.collection) && IsHostName(request.package)) {
            std::string grant = "GRANT EXECUTE ON PACKAGE " + request.collection + "." +
                                request.package + " TO PUBLIC";
            if (ExecDirect(id, grant.c_str(), 1, nullptr) == 0 && !engine.HasSqlca())
              engine.SetPhase(kPhaseOk);
          }
        }
      } else if (engine.State().sqlca.sqlcode == -84 || engine.State().sqlca.sqlcode == -104) {
        // The probe's statement is refused as expected: the package exists.
        engine.SetPhase(kPhaseOk);
      }
    }
  } catch (const CAPPCException& e) {
    try {
      if (c != nullptr) engine.ReceiveErrorReply(*c, e.Code());
    } catch (...) {
    }
    Record(engine, e);
  }
  FRAME_CATCH(engine)

  uint16_t phase = engine.Phase();
  if (phase != 0 && phase != 1 && dir != nullptr) {
    try {
      if (c != nullptr && id != -1) {
        engine.State().router_type = c->router_type;
        engine.SaveState();
        dir->ReleaseFailedConnection(routerType, id);
        engine.RestoreState();
      } else if (c == nullptr) {
        dir->ReleasePoolEntry(routerType, static_cast<uint32_t>(getpid()), request.lu_alias);
      }
    } catch (...) {
      engine.RestoreState();
    }
  }
  return ComputeResultCode(engine.Phase());
}

uint16_t DRDA_Disconnect(int32_t handle) {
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
  FRAME_CATCH(engine)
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
    if (statement == nullptr || cursorNumber == nullptr) throw CDRDAException(kDrdaObjectTooLong);
    taken = engine.SendPrepare(*c, statement, cursorNumber);
    DropReplyMessage(*c);
    DropSqlca(*c);
    engine.SetPhase(kPhasePrepareReply);
    engine.ReceivePrepareReply(*c);
    Judge(engine);
    if (engine.Phase() == kPhaseOk && columnCount != nullptr) *columnCount = c->column_count;
  }
  FRAME_CATCH(engine)
  if (engine.Phase() != kPhaseOk && c != nullptr && taken != 0) {
    c->FreeCursor(taken);
    if (cursorNumber != nullptr) *cursorNumber = 0;
  }
  return ComputeResultCode(engine.Phase());
}

uint16_t DRDA_PrepareSelect(int32_t handle, const char* statement, uint16_t* cursorNumber,
                            uint16_t* columnCount) {
  return Prepare(handle, statement, cursorNumber, columnCount);
}

uint16_t DRDA_PrepareExecute(int32_t handle, const char* statement, uint16_t* cursorNumber) {
  return Prepare(handle, statement, cursorNumber, nullptr);
}

uint16_t DRDA_Select(int32_t handle, uint16_t cursorNumber) {
  return OpenOrExecute(handle, cursorNumber, kPhaseSelectSend, kPhaseSelectReply, 0, false, nullptr,
                       nullptr, 0, false);
}

uint16_t DRDA_SelectWithParams(int32_t handle, uint16_t cursorNumber, const DRDAParameter* parameters,
                               uint16_t count) {
  return OpenOrExecute(handle, cursorNumber, kPhaseSelectParamsSend, kPhaseSelectParamsReply, 0, false,
                       nullptr, parameters, count, true);
}

uint16_t DRDA_Execute(int32_t handle, uint16_t cursorNumber, uint16_t commit, int32_t* rowCount) {
  return OpenOrExecute(handle, cursorNumber, kPhaseExecuteSend, kPhaseExecuteReply, 1, commit != 0,
                       rowCount, nullptr, 0, false);
}

uint16_t DRDA_ExecuteWithParams(int32_t handle, uint16_t cursorNumber, uint16_t commit,
                                int32_t* rowCount, const DRDAParameter* parameters, uint16_t count) {
  return OpenOrExecute(handle, cursorNumber, kPhaseExecuteParamsSend, kPhaseExecuteParamsReply, 1,
                       commit != 0, rowCount, parameters, count, true);
}

uint16_t DRDA_ExecDirect(int32_t handle, const char* statement, uint16_t commit, int32_t* rowCount) {
  return ExecDirect(handle, statement, commit, rowCount);
}

uint16_t DRDA_DescribeColumn(int32_t handle, uint16_t cursorNumber, uint16_t columnNumber,
                             DRDAColumnDescription* description) {
  CDRDAEngine& engine = Engine();
  engine.Reset();
  try {
    CDRDAConnection* c = LookUp(engine, handle);
    if (c == nullptr || !CursorUsable(engine, *c, cursorNumber)) return ComputeResultCode(engine.Phase());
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
  FRAME_CATCH(engine)
  return ComputeResultCode(engine.Phase());
}

uint16_t DRDA_Fetch(int32_t handle, uint16_t cursorNumber, const uint8_t** row, const uint16_t** offsets) {
  // No engine reset: the per-row call stays short, and the previous call's
  // error state stays readable.
  CDRDAEngine& engine = Engine();
  try {
    CDRDAConnection* c = LookUp(engine, handle);
    if (c == nullptr || !CursorUsable(engine, *c, cursorNumber)) return ComputeResultCode(engine.Phase());
    engine.SetPhase(kPhaseFetch);
    engine.FetchRow(*c, cursorNumber, row, offsets);
    engine.SetPhase(kPhaseOk);
  } catch (const CDRDAException& e) {
    Record(engine, e);
    if (e.Code() == kDrdaEndOfData) engine.SetPhase(kPhaseFetchEnd);
  }
  FRAME_CATCH(engine)
  return ComputeResultCode(engine.Phase());
}

static uint16_t CommitOrRollback(int32_t handle, bool commit) {
  CDRDAEngine& engine = Engine();
  engine.Reset();
  try {
    CDRDAConnection* c = LookUp(engine, handle);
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
  FRAME_CATCH(engine)
  return ComputeResultCode(engine.Phase());
}

uint16_t DRDA_Commit(int32_t handle) { return CommitOrRollback(handle, true); }

uint16_t DRDA_Rollback(int32_t handle) { return CommitOrRollback(handle, false); }

uint16_t DRDA_Close(int32_t handle, uint16_t cursorNumber, uint16_t drop) {
  CDRDAEngine& engine = Engine();
  engine.Reset();
  try {
    CDRDAConnection* c = LookUp(engine, handle);
    if (c == nullptr || !CursorUsable(engine, *c, cursorNumber)) return ComputeResultCode(engine.Phase());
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
    if (drop != 0) c->FreeCursor(cursorNumber);
    engine.SetPhase(kPhaseOk);
  }
  FRAME_CATCH(engine)
  return ComputeResultCode(engine.Phase());
}

void DRDA_ErrorMsg(char* buffer, uint16_t* length) {
  if (buffer == nullptr || length == nullptr) return;
  try {
    CopyErrorText(BuildErrorText(Engine()), buffer, length);
  } catch (...) {
  }
}

uint16_t DRDA_OSVersion(const char* serverName, uint16_t* releaseIndex) {
  try {
    CConnectionDirectory* dir = ConnectionDirectory();
    CDRDAConnection* c = dir != nullptr && serverName != nullptr ? dir->FindConnectionByServer(serverName) : nullptr;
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
  try {
    if (CConnectionDirectory* dir = ConnectionDirectory()) dir->StartTraces(appcTrace, drdaTrace, traceFile);
  } catch (...) {
  }
}

}  // extern "C"

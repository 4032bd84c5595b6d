// What the exports need of the library's application object: the table of
// connections by handle, the conversation pool steps of a connect, the
// disconnect and the release after a failed connect, and the traces. The
// application object implements this interface and registers itself with
// SetConnectionDirectory when the library initialises (and clears it at
// exit); while none is registered, every export that needs a connection fails
// at its first step.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "drda/ddm/records.h"
#include "drda/engine.h"

namespace qx::drda {

// The arguments of DRDA_Connect.
struct ConnectRequest {
  uint16_t router_type = 1;
  std::string tp_name, lu_alias, rdb_name, remote_location, mode_name, typdef_name, collection,
      package, user_id, password;
  uint16_t ccsid = 0;
  uint16_t commit_level = 0;
  uint16_t appc_buffer_length = 0;
  uint16_t allow_update = 0;
};

// How the conversation steps of a connect ended.
struct ConversationOutcome {
  CDRDAConnection* connection = nullptr;  // null: the pool, naming or creation step failed
  bool shared = false;                    // an existing conversation was reused
};

class CConnectionDirectory {
 public:
  virtual ~CConnectionDirectory() = default;

  // The connection of a handle, or null.
  virtual CDRDAConnection* LookupConnection(int32_t handle) = 0;
  // The first connection whose remote location equals the name, ignoring case.
  virtual CDRDAConnection* FindConnectionByServer(const std::string& name) = 0;
  // The pool lookup, pool creation or sharing, the keeping of the logon names
  // and the creation of the conversation, each under its phase (set in the
  // engine). May throw the library's exceptions.
  virtual ConversationOutcome OpenConversation(const ConnectRequest& request,
                                               CDRDAEngine& engine) = 0;
  // The disconnect of a handle (nothing for an unknown one); throws when the
  // deallocation fails.
  virtual void DisconnectConnection(int32_t handle) = 0;
  // The release after a failed connect that holds a record.
  virtual void ReleaseFailedConnection(uint16_t routerType, int32_t handle) = 0;
  // The pool release of a failed connect that holds no record.
  virtual void ReleasePoolEntry(uint16_t routerType, uint32_t processId,
                                const std::string& luAlias) = 0;
  // Opens the traces that DRDA_Init asks for.
  virtual void StartTraces(uint16_t appcTrace, uint16_t drdaTrace, const char* file) = 0;
};

void SetConnectionDirectory(CConnectionDirectory* directory);
CConnectionDirectory* ConnectionDirectory();

// The exports' library-wide lock for the library's exit step, when it can be
// had within `wait`: a call still running keeps it, and then nothing it uses
// may be torn down.
std::unique_lock<std::mutex> HoldLibraryForExit(std::chrono::milliseconds wait);

// A forked child's step: no call runs in the child at its start, so the
// exports' lock starts free there, whatever thread of the parent held it.
void StartLibraryFreeInForkedChild();

}  // namespace qx::drda

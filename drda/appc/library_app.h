// The library's application object: the table of connections by conversation
// handle, the sharing of one conversation between connects of a process with
// the same names, and the conversation-pool entries kept for each of them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "drda/connection_directory.h"

namespace qx::drda::appc {

// The conversation-pool library's entries (FOTRIM32); tests substitute their own.
struct PoolEntries {
  uint16_t (*lookup)(uint16_t routerType, uint32_t processId, const char* luAlias, char* id);
  uint16_t (*create)(uint16_t routerType, uint32_t processId, const char* luAlias, char* id);
  uint16_t (*release)(uint16_t routerType, uint32_t processId, const char* luAlias);
  uint16_t (*register_tracer)(void* tracer) = nullptr;
  uint16_t (*unregister_tracer)() = nullptr;
};
PoolEntries DefaultPoolEntries();

class CDRDALibraryApp : public CConnectionDirectory {
 public:
  static constexpr char kAppName[] = "wendok32.dll";

  explicit CDRDALibraryApp(PoolEntries pool = DefaultPoolEntries()) : pool_(pool) {}
  ~CDRDALibraryApp() override;

  // Registers the object as the exports' connection directory.
  bool InitInstance();
  // Ends or lets go of every conversation, forgets the logon names, frees the
  // routers and unregisters the object.
  int ExitInstance();

  // The table.
  bool LookupConnection(int32_t handle, CDRDAConnection*& record);
  void AddConnection(int32_t handle, std::unique_ptr<CDRDAConnection> record);
  bool RemoveConnection(int32_t handle);
  size_t ConnectionCount() const { return table_.size(); }

  void KeepLogonNames(const std::string& location, const std::string& userId,
                      const std::string& password);
  bool HoldsLogonNames() const;
  CDRDAConnection* FindSharedConnection(uint16_t routerType, const std::string& location,
                                        const std::string& collection, const std::string& package,
                                        const std::string& userId, const std::string& password,
                                        uint32_t processId, uint16_t ccsid);
  CDRDAConnection* CreateConnection(uint16_t routerType, const std::string& tpName,
                                    uint16_t bufferLength, const std::string& modeName,
                                    const std::string& tpId, const std::string& luAlias,
                                    uint16_t ccsid);

  uint16_t PoolLookup(uint16_t routerType, uint32_t processId, const std::string& luAlias,
                      std::string& id);
  void PoolCreate(uint16_t routerType, uint32_t processId, const std::string& luAlias,
                  std::string& id);
  void PoolRelease(const CDRDAConnection& record);

  // CConnectionDirectory.
  CDRDAConnection* LookupConnection(int32_t handle) override;
  CDRDAConnection* FindConnectionByServer(const std::string& name) override;
  ConversationOutcome OpenConversation(const ConnectRequest& request, CDRDAEngine& engine) override;
  void DisconnectConnection(int32_t handle) override;
  void ReleaseFailedConnection(uint16_t routerType, int32_t handle) override;
  void ReleasePoolEntry(uint16_t routerType, uint32_t processId,
                        const std::string& luAlias) override;
  void StartTraces(uint16_t appcTrace, uint16_t drdaTrace, const char* file) override;
  // Opens the traces DRDA_Init asks for and hands a new APPC verb tracer to
  // the pool library; EndTrace, the first step of the exit, ends both.
  void InitTrace(uint16_t appcTrace, uint16_t drdaTrace, const char* file);
  void EndTrace();

 private:
  void ForgetLogonNames();
  // Removes a record after its pool entry went (no deallocation).
  void Drop(int32_t handle);

  PoolEntries pool_;
  std::string last_location_, last_user_id_, last_password_;
  std::map<int32_t, std::unique_ptr<CDRDAConnection>> table_;
  bool registered_ = false;
};

}  // namespace qx::drda::appc

// The application object's connection table and conversation sharing, against
// the scripted router and a counting conversation pool.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "drda/appc/library_app.h"
#include "drda/engine.h"
#include "tests/drda/appc_scripted_router.h"
#include "ui/backend.h"

namespace qx::drda::appc {
namespace {

using testing::Script;
using testing::ScriptedLoader;

// A pool that counts entries and calls per key.
struct CountingPool {
  using Key = std::tuple<uint16_t, uint32_t, std::string>;
  // Live uses per key. A key whose count has fallen to zero counts as absent for Lookup.
  std::map<Key, int> uses;
  // Call counters that tests read, or reset, to count the pool steps of a connect, disconnect or
  // exit.
  int lookups = 0, creates = 0, releases = 0;
  // When nonzero, Create returns this code and records nothing.
  uint16_t create_result = 0;
};
// The pool functions are plain function pointers and carry no state, so they reach the fixture's
// pool through this pointer. The fixture sets it on construction and clears it on destruction.
CountingPool* g_pool = nullptr;

// On a live entry it adds one use, writes the id "POOLID01" and returns 1. Otherwise it returns 0,
// and the entry is left to Create.
uint16_t Lookup(uint16_t t, uint32_t p, const char* a, char* id) {
  ++g_pool->lookups;
  auto it = g_pool->uses.find({t, p, a});
  if (it == g_pool->uses.end() || it->second == 0) return 0;
  ++it->second;
  std::memcpy(id, "POOLID01", 8);
  return 1;
}
// Registers the key with one use and returns 0, unless create_result forces a failure code.
uint16_t Create(uint16_t t, uint32_t p, const char* a, char* id) {
  ++g_pool->creates;
  if (g_pool->create_result != 0) return g_pool->create_result;
  g_pool->uses[{t, p, a}] = 1;
  std::memcpy(id, "POOLID01", 8);
  return 0;
}
// The count never drops below zero, and the return is always 0, so a release never reports
// failure.
uint16_t Release(uint16_t t, uint32_t p, const char* a) {
  ++g_pool->releases;
  auto it = g_pool->uses.find({t, p, a});
  if (it != g_pool->uses.end() && it->second > 0) --it->second;
  return 0;
}

class AppcLibraryApp : public ::testing::Test {
 protected:
  // The app gets the counting functions; g_pool is set before any test can reach them.
  AppcLibraryApp() : app(PoolEntries{&Lookup, &Create, &Release}) { g_pool = &pool; }
  ~AppcLibraryApp() override { g_pool = nullptr; }

  // The defaults give one fixed set of names. Tests change the user, password or RDB to make
  // connects share or not.
  ConnectRequest Request(const std::string& user = "user", const std::string& password = "pw",
                         const std::string& rdb = "RDB1") {
    ConnectRequest r;
    r.router_type = 1;
    r.tp_name = "QXTP";
    r.lu_alias = "LU1";
    r.rdb_name = rdb;
    // Lower case on purpose: the first test checks that the record keeps the location in upper
    // case.
    r.remote_location = "hostsys";
    r.mode_name = "QPCSUPP";
    r.collection = "QXCOLL";
    r.package = "QXPKG";
    r.user_id = user;
    r.password = password;
    r.appc_buffer_length = 4096;
    return r;
  }

  // The pool steps of a connect, then the names a connect stores on success.
  ConversationOutcome Connect(const ConnectRequest& r) {
    // Resetting the engine first means a test reads only this connect's error and phase.
    Engine().Reset();
    ConversationOutcome o = app.OpenConversation(r, Engine());
    // A shared outcome keeps the creator's names, so only a newly created record gets them.
    if (o.connection != nullptr && !o.shared) {
      o.connection->collection = r.collection;
      o.connection->package = r.package;
      o.connection->rdb_name = r.rdb_name;
    }
    return o;
  }

  ScriptedLoader loader;
  CountingPool pool;
  CDRDALibraryApp app;
};

TEST_F(AppcLibraryApp, SameNamesInAnyCaseShareOneConversationUntilTheLastDisconnect) {
  ConversationOutcome first = Connect(Request("user", "pw", "RDB1"));
  ASSERT_NE(first.connection, nullptr);
  EXPECT_FALSE(first.shared);
  int32_t handle = first.connection->conversation_id;
  EXPECT_EQ(first.connection->location, "HOSTSYS");  // kept in upper case
  // The user and password differ only in case, so both later connects share the first. That gives
  // one allocate and a usage_count of 2, and the RDB stays RDB1 from the creator, not RDB2 or
  // RDB3.
  ConversationOutcome second = Connect(Request("USER", "PW", "RDB2"));
  ConversationOutcome third = Connect(Request("User", "Pw", "RDB3"));
  ASSERT_TRUE(second.shared);
  ASSERT_TRUE(third.shared);
  EXPECT_EQ(second.connection, first.connection);
  EXPECT_EQ(first.connection->usage_count, 2);
  EXPECT_EQ(first.connection->rdb_name, "RDB1");  // the creator's settings stay
  EXPECT_EQ(Script().allocate_calls, 1);

  // Two disconnects drop the two sharers, taking the count from 2 to 0. Each releases a pool use,
  // but neither deallocates. The third ends the conversation and removes the record. A fourth
  // finds no record, so the release count stays at 3.
  app.DisconnectConnection(handle);
  app.DisconnectConnection(handle);
  EXPECT_EQ(first.connection->usage_count, 0);
  EXPECT_EQ(Script().deallocate_calls, 0);
  EXPECT_EQ(pool.releases, 2);
  app.DisconnectConnection(handle);
  EXPECT_EQ(Script().deallocate_calls, 1);
  EXPECT_EQ(pool.releases, 3);
  EXPECT_EQ(app.ConnectionCount(), 0u);
  app.DisconnectConnection(handle);  // unknown now: nothing happens
  EXPECT_EQ(pool.releases, 3);
}

TEST_F(AppcLibraryApp, DifferentNamesGetTheirOwnConversation) {
  ConversationOutcome a = Connect(Request("user", "pw"));
  // A different password makes a different pool key, so this connect allocates a second
  // conversation with its own id.
  ConversationOutcome b = Connect(Request("user", "other"));
  ASSERT_NE(a.connection, nullptr);
  ASSERT_NE(b.connection, nullptr);
  EXPECT_FALSE(b.shared);
  EXPECT_NE(a.connection->conversation_id, b.connection->conversation_id);
  EXPECT_EQ(Script().allocate_calls, 2);
}

TEST_F(AppcLibraryApp, FailedConnectReleasesWithoutDeallocatingOnlyWhenTheConversationIsGone) {
  struct Case {
    uint16_t appc_error;
    int deallocates;
  };
  // Each case gives the appc_error the engine holds at the release and the deallocates expected:
  // none for 50, 52, 55 and 59, one for 7, 60 and 0. Every case still releases its pool use once
  // and removes the record.
  for (const Case& c :
       {Case{50, 0}, Case{52, 0}, Case{55, 0}, Case{59, 0}, Case{7, 1}, Case{60, 1}, Case{0, 1}}) {
    // The script and the pool persist across iterations, so their counters are reset for each
    // case.
    Script().deallocate_calls = 0;
    pool.releases = 0;
    ConversationOutcome o = Connect(Request());
    ASSERT_NE(o.connection, nullptr);
    int32_t handle = o.connection->conversation_id;
    Engine().State().appc_error = c.appc_error;
    app.ReleaseFailedConnection(1, handle);
    EXPECT_EQ(Script().deallocate_calls, c.deallocates) << "code " << c.appc_error;
    EXPECT_EQ(pool.releases, 1) << "code " << c.appc_error;
    EXPECT_EQ(app.LookupConnection(handle), nullptr) << "code " << c.appc_error;
  }
}

// A disconnect whose deallocation fails still removes the record and its
// pool use (a record left behind would be shared with later connects), and
// reports the failure; the release after a failed connect ignores it.
TEST_F(AppcLibraryApp, FailedDeallocationIsReportedOnDisconnectYetTheRecordGoes) {
  ConversationOutcome o = Connect(Request());
  int32_t handle = o.connection->conversation_id;
  // The scripted router fails the deallocate with 21. The disconnect throws, yet the record and
  // its one pool use are gone.
  Script().deallocate_result = 21;
  pool.releases = 0;
  EXPECT_THROW(app.DisconnectConnection(handle), CAPPCException);
  EXPECT_EQ(app.LookupConnection(handle), nullptr);
  EXPECT_EQ(pool.releases, 1);
  // The next connect with the same names allocates a conversation of its own.
  ConversationOutcome next = Connect(Request());
  ASSERT_NE(next.connection, nullptr);
  EXPECT_FALSE(next.shared);
  EXPECT_EQ(Script().allocate_calls, 2);

  int32_t failed = next.connection->conversation_id;
  // Code 7 makes the release deallocate, and that deallocate still meets the scripted 21. No
  // exception escapes, and the record is removed.
  Engine().State().appc_error = 7;
  app.ReleaseFailedConnection(1, failed);
  EXPECT_EQ(app.LookupConnection(failed), nullptr);
}

// A conversation that failed under connections that share it is never
// handed to a later connect: that one allocates and signs on anew, while the
// sharers keep the dead handle until each has disconnected.
TEST_F(AppcLibraryApp, ALostConversationIsNeverSharedAndGoesWithItsLastDisconnect) {
  // The first connect creates the record and the second shares it. NoteFailure with code 6 on
  // router type 1 marks it lost, matching ConversationLost(1, 6, 0) in the table below.
  ConversationOutcome first = Connect(Request());
  ASSERT_TRUE(Connect(Request()).shared);
  int32_t dead = first.connection->conversation_id;
  first.connection->NoteFailure(CAPPCException(6, 0));  // the host went away
  ASSERT_TRUE(first.connection->lost);
  // Sharing skips the lost record, so this connect makes a second allocate with a new id.
  ConversationOutcome fresh = Connect(Request());
  ASSERT_NE(fresh.connection, nullptr);
  EXPECT_FALSE(fresh.shared);
  EXPECT_NE(fresh.connection->conversation_id, dead);
  EXPECT_EQ(Script().allocate_calls, 2);
  // Another connect shares the fresh one, not the dead one.
  ConversationOutcome another = Connect(Request());
  EXPECT_TRUE(another.shared);
  EXPECT_EQ(another.connection, fresh.connection);

  // The dead record has its creator and one sharer. The first disconnect only releases the
  // sharer's pool use. The second deallocates, meets the scripted 21 and throws, but still removes
  // the record, for two releases in all, and the fresh record stays in the table.
  pool.releases = 0;
  Script().deallocate_result = 21;  // the router no longer knows the conversation
  app.DisconnectConnection(dead);   // a sharer: only its pool use
  EXPECT_NE(app.LookupConnection(dead), nullptr);
  EXPECT_THROW(app.DisconnectConnection(dead), CAPPCException);
  EXPECT_EQ(app.LookupConnection(dead), nullptr);
  EXPECT_EQ(pool.releases, 2);
  EXPECT_EQ(app.LookupConnection(fresh.connection->conversation_id), fresh.connection);
}

// The router failures that end a conversation, by router type.
TEST(AppcConversationLost, ByRouterTypeCodeAndSecondCode) {
  // Each case gives the router type, the code, the second value and whether the conversation
  // counts as lost. For router 2, code 0x0001 is lost with value 2 but not with 4. Code 6 is lost
  // for router 1 but not for routers 2 or 7.
  struct Case {
    uint16_t router_type;
    uint16_t code;
    uint32_t value;
    bool lost;
  };
  const Case cases[] = {
      {1, 1, 0, true},       {1, 5, 0, true},       {1, 6, 0, true},      {3, 21, 0, true},
      {4, 50, 0, true},      {1, 55, 0, true},      {1, 59, 0, true},     {1, 2, 0, false},
      {1, 7, 0, false},      {1, 41, 0, false},     {1, 60, 0, false},    {1, 2048, 0, false},
      {1, 2049, 0, false},   {1, 2051, 0, true},    {2, 2052, 0, true},   {2, 0x0003, 0, true},
      {2, 0x0009, 0, true},  {2, 0x000F, 0, true},  {2, 0x0010, 0, true}, {2, 0x0001, 2, true},
      {2, 0x0001, 4, false}, {2, 0x000C, 0, false}, {2, 6, 0, false},     {7, 6, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConversationLost(c.router_type, c.code, c.value), c.lost)
        << "router " << c.router_type << " code " << c.code << " value " << c.value;
  }
}

TEST_F(AppcLibraryApp, FailedAllocationLeavesNoRecordAndNoLogonNames) {
  // The allocate is scripted to fail with 55. No record is made, the engine's phase stays at the
  // allocate step, and the app keeps no user or password afterwards.
  Script().allocate_results = {55};
  ConversationOutcome o = Connect(Request());
  EXPECT_EQ(o.connection, nullptr);
  EXPECT_EQ(Engine().Phase(), kPhaseAllocate);
  EXPECT_EQ(app.ConnectionCount(), 0u);
  EXPECT_FALSE(app.HoldsLogonNames());
  // A successful one forgets them too once the conversation holds its copy.
  ConversationOutcome ok = Connect(Request());
  ASSERT_NE(ok.connection, nullptr);
  EXPECT_FALSE(app.HoldsLogonNames());
  // The record's copy of the password is upper case: "pw" is stored as "PW".
  EXPECT_EQ(ok.connection->password, "PW");
}

TEST_F(AppcLibraryApp, PoolCreationFailureIsThrownWithItsCode) {
  // Pool creation fails with 9. The connect throws CDRDAException with that code, puts it in
  // command_error, and stops at the pool-create phase before any allocate.
  pool.create_result = 9;
  Engine().Reset();
  try {
    app.OpenConversation(Request(), Engine());
    FAIL() << "no exception";
  } catch (const CDRDAException& e) {
    EXPECT_EQ(e.Code(), 9);
  }
  EXPECT_EQ(Engine().State().command_error, 9);
  EXPECT_EQ(Engine().Phase(), kPhasePoolCreate);
  EXPECT_EQ(Script().allocate_calls, 0);
}

TEST_F(AppcLibraryApp, ExitLetsSharedRecordsGoWithoutDeallocatingThem) {
  // The three connects with a/b make a creator and two sharers. ExitInstance deallocates only the
  // unshared c/d conversation and releases one pool use, yet it empties the whole table.
  ConversationOutcome shared = Connect(Request("a", "b"));
  Connect(Request("a", "b"));
  Connect(Request("a", "b"));
  ConversationOutcome single = Connect(Request("c", "d"));
  ASSERT_EQ(shared.connection->usage_count, 2);
  ASSERT_NE(single.connection, nullptr);
  pool.releases = 0;
  app.ExitInstance();
  EXPECT_EQ(Script().deallocate_calls, 1);  // the unshared one only
  EXPECT_EQ(pool.releases, 1);
  EXPECT_EQ(app.ConnectionCount(), 0u);
}

TEST_F(AppcLibraryApp, ServerLookupIgnoresCaseAndAddReplacesARecord) {
  ConversationOutcome o = Connect(Request());
  // The server match ignores case, so "HostSys" finds the record whose location is "HOSTSYS".
  EXPECT_EQ(app.FindConnectionByServer("HostSys"), o.connection);
  EXPECT_EQ(app.FindConnectionByServer("other"), nullptr);
  int32_t handle = o.connection->conversation_id;
  // Adding under a handle already in use replaces that record. The count stays at 1, and the new
  // record has an empty location.
  app.AddConnection(handle, std::make_unique<CDRDAConnection>(1));
  EXPECT_EQ(app.ConnectionCount(), 1u);
  EXPECT_EQ(app.LookupConnection(handle)->location, "");
}

// A DRDA trace whose file is refused is off, and says so as the API trace
// does: which file, and what stands at its name.
TEST_F(AppcLibraryApp, ARefusedTraceFileIsSaid) {
  namespace fs = std::filesystem;
  // mkdtemp fills the pattern in place. The two variables send the UI's output to a transcript
  // file in this directory, and ResetBackend makes the backend pick them up.
  char pattern[] = "/tmp/qx-drda-refused-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  ::setenv("QX400_UI", "headless", 1);
  ::setenv("QX400_UI_TRANSCRIPT", (dir / "transcript").c_str(), 1);
  qx::ui::ResetBackend();
  // Reads the whole transcript. Each case compares only the text appended after its own start.
  const auto transcript = [&dir] {
    std::ifstream in(dir / "transcript");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Links point at this file, and its content is checked at the end, so the test shows that no
  // trace wrote through a link.
  std::ofstream(dir / "elsewhere") << "keep";
  struct Case {
    const char* what;
    const char* why;  // empty: the trace starts and nothing is said
    void (*plant)(const fs::path& at, const fs::path& elsewhere);
  };
  // Each case plants something at the trace path and gives the reason expected in the message.
  // Planting nothing lets the trace start, and nothing is said.
  const Case cases[] = {
      {"a hard link", "(a file with another name (a hard link))",
       [](const fs::path& at, const fs::path& elsewhere) { fs::create_hard_link(elsewhere, at); }},
      {"a symbolic link", "(a symbolic link)",
       [](const fs::path& at, const fs::path& elsewhere) { fs::create_symlink(elsewhere, at); }},
      {"a directory", "(a directory)",
       [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
      {"a FIFO", "(a FIFO)", [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0600); }},
      {"a file of our own", "", [](const fs::path&, const fs::path&) {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own name, DRDA0.TRC, DRDA1.TRC and so on, so planted objects do not
    // collide.
    const fs::path at = dir / ("DRDA" + std::to_string(n++) + ".TRC");
    c.plant(at, dir / "elsewhere");
    const std::size_t before = transcript().size();
    app.StartTraces(1, 1, at.c_str());
    const std::string said = transcript().substr(before);
    if (*c.why == '\0') {
      EXPECT_EQ(said, "");
    } else {
      // The transcript shows CR LF as the escaped text \r\n, so the file name and the reason each
      // sit on their own line of the message.
      EXPECT_NE(said.find("caption=\"WENDOK LIBRARY Error!\""), std::string::npos) << said;
      EXPECT_NE(said.find("text=\"Could not open Trace File:\\r\\n" + at.string() + "\\r\\n" +
                          c.why + "\""),
                std::string::npos)
          << said;
    }
    // Ends any trace the case started, so the next case begins with none.
    app.EndTrace();
  }
  std::ifstream in(dir / "elsewhere");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  ::unsetenv("QX400_UI_TRANSCRIPT");
  // The transcript variable is unset and the backend reset, so later tests get the default UI
  // backend.
  qx::ui::ResetBackend();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace qx::drda::appc

// The application object over the TCP router stand-in and the test partner:
// sharing, the last disconnect, and a refused attach.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "contract/ehnappc_api.h"
#include "drda/appc/library_app.h"
#include "drda/appc/router_binding.h"
#include "drda/engine.h"
#include "outside/testing/appc_test_partner.h"

extern "C" {
// The router entry points are linked into this test with C linkage. Their addresses are handed out
// by name below, so no router library is loaded from disk.
uint16_t EHNAPPC_ExtendedAllocate();
uint16_t EHNAPPC_SendData();
uint16_t EHNAPPC_ReceiveAndWait();
uint16_t EHNAPPC_ReceiveImmediate();
uint16_t EHNAPPC_PrepareToReceive();
uint16_t EHNAPPC_QueryConvState();
uint16_t EHNAPPC_Deallocate();
uint16_t EHNDT_GetEBCDICToASCIITable();
uint16_t EHNDT_GetASCIIToEBCDICTable();
}

namespace qx::drda::appc {
namespace {

namespace fs = std::filesystem;
using outside::testing::AppcTestPartner;

// Hands out the entries of the router stand-in linked into this test.
class LinkedRouterLoader : public CRouterLoader {
  // Every Load returns a new Module, but all modules look names up in one static map, so each load
  // resolves to the same linked functions.
  class Module : public CRouterModule {
   public:
    void* Symbol(const char* name) override {
      // The map is built on the first lookup. A name that is not in it yields nullptr, which the
      // binding takes as an entry that is not bound.
      static const std::map<std::string, void*> entries = {
          {"EHNAPPC_ExtendedAllocate", reinterpret_cast<void*>(&EHNAPPC_ExtendedAllocate)},
          {"EHNAPPC_SendData", reinterpret_cast<void*>(&EHNAPPC_SendData)},
          {"EHNAPPC_ReceiveAndWait", reinterpret_cast<void*>(&EHNAPPC_ReceiveAndWait)},
          {"EHNAPPC_ReceiveImmediate", reinterpret_cast<void*>(&EHNAPPC_ReceiveImmediate)},
          {"EHNAPPC_PrepareToReceive", reinterpret_cast<void*>(&EHNAPPC_PrepareToReceive)},
          {"EHNAPPC_QueryConvState", reinterpret_cast<void*>(&EHNAPPC_QueryConvState)},
          {"EHNAPPC_Deallocate", reinterpret_cast<void*>(&EHNAPPC_Deallocate)},
          {"EHNDT_GetEBCDICToASCIITable", reinterpret_cast<void*>(&EHNDT_GetEBCDICToASCIITable)},
          {"EHNDT_GetASCIIToEBCDICTable", reinterpret_cast<void*>(&EHNDT_GetASCIIToEBCDICTable)},
      };
      auto it = entries.find(name);
      return it == entries.end() ? nullptr : it->second;
    }
  };

 public:
  // The library name is ignored, so whichever router library the binding asks for, it gets the
  // linked entries.
  std::unique_ptr<CRouterModule> Load(std::string_view) override {
    return std::make_unique<Module>();
  }
  // Left empty, so nothing is reported for a failed IBM library load.
  void ReportIbmLoadFailure() override {}
};

class AppcConversationOverTcp : public ::testing::Test {
 protected:
  // The order matters. The temporary directory and ROUTER.INI, with the partner's port, must exist
  // before a connect reads the location. The routers are unloaded before this loader is installed,
  // so the next load goes through it and keeps no entries from an earlier test.
  void SetUp() override {
    char pattern[] = "/tmp/qx-appc-XXXXXX";
    // mkdtemp fills in the XXXXXX of the pattern in place and returns the directory name.
    // QX400_WINDIR then points the router configuration at that directory.
    dir = ::mkdtemp(pattern);
    ::setenv("QX400_WINDIR", dir.c_str(), 1);
    // Start returns the port the partner listens on. Zero means it did not start, and the test
    // stops here.
    uint16_t port = partner.Start();
    ASSERT_NE(port, 0);
    // Maps the location HOSTSYS, which Request names, to the partner on the local address.
    std::ofstream(dir / "ROUTER.INI") << "[Locations]\nHOSTSYS=127.0.0.1:" << port << "\n";
    UnloadRouters();
    SetRouterLoader(&loader);
  }
  // ExitInstance runs first, so any conversation still open ends while the loader and partner
  // still exist. Then the loader is taken away, the partner stopped, and the directory removed
  // with errors ignored.
  void TearDown() override {
    app.ExitInstance();
    SetRouterLoader(nullptr);
    partner.Stop();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Every connect goes through router type 1 to HOSTSYS with the same names. Only the password
  // varies, and the tests steer sharing and the partner's sign-on answer through it.
  ConnectRequest Request(const std::string& password) {
    ConnectRequest r;
    r.router_type = 1;
    r.tp_name = "QXTEST";
    r.lu_alias = "LU1";
    r.remote_location = "HOSTSYS";
    r.mode_name = "QPCSUPP";
    r.collection = "QXCOLL";
    r.package = "QXPKG";
    r.user_id = "testuser";
    r.password = password;
    r.appc_buffer_length = 4096;
    return r;
  }

  fs::path dir;
  LinkedRouterLoader loader;
  AppcTestPartner partner{AppcTestPartner::Settings{}};
  CDRDALibraryApp app;
};

TEST_F(AppcConversationOverTcp, SameNamesShareOneConversationAndTheLastDisconnectEndsIt) {
  Engine().Reset();
  ConversationOutcome first = app.OpenConversation(Request("secret"), Engine());
  ASSERT_NE(first.connection, nullptr);
  // These are set as a successful connect stores them, so the next connect with matching names can
  // find this record and share it.
  first.connection->collection = "QXCOLL";
  first.connection->package = "QXPKG";
  int32_t handle = first.connection->conversation_id;
  // This password differs only in case, yet the connect shares the first conversation. The single
  // attach checked at the end confirms that no second allocate reached the partner.
  ConversationOutcome second = app.OpenConversation(Request("SECRET"), Engine());
  ASSERT_TRUE(second.shared);
  EXPECT_EQ(second.connection->conversation_id, handle);
  // usage_count counts sharers beyond the creator, so one sharer gives 1.
  EXPECT_EQ(first.connection->usage_count, 1);

  // The conversation carries data for both users.
  const char request[] = "ping";
  // The buffer is cleared, four bytes written and sent in pieces of at most 512. ReceiveAndWait
  // then reads the partner's answer into the same buffer, which the test expects to be "ping"
  // again.
  first.connection->Clear();
  first.connection->WriteBytes(request, 4);
  first.connection->SendData(512);
  first.connection->ReceiveAndWait(1, 512, 1, nullptr, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(first.connection->GetData()),
                        first.connection->DataEnd()),
            "ping");

  // The first disconnect only drops the sharer's use, taking the count from 1 to 0. No deallocate
  // reaches the partner within 200 ms.
  app.DisconnectConnection(handle);
  EXPECT_EQ(first.connection->usage_count, 0);
  EXPECT_FALSE(partner.WaitForDeallocates(1, 200));  // still in use
  // With no sharers left, this disconnect deallocates. The test waits up to 5 s for the partner to
  // see it, then expects an empty connection table.
  app.DisconnectConnection(handle);
  EXPECT_TRUE(partner.WaitForDeallocates(1, 5000));
  EXPECT_EQ(app.ConnectionCount(), 0u);
  EXPECT_EQ(partner.Attaches().size(), 1u);
}

TEST_F(AppcConversationOverTcp, RefusedAttachIsReleasedWithoutADeallocate) {
  Engine().Reset();
  // The partner refuses this password. The connect still returns a record, because the refusal
  // arrives only later.
  ConversationOutcome o = app.OpenConversation(Request("wrong"), Engine());
  ASSERT_NE(o.connection, nullptr);  // the router takes the allocate
  int32_t handle = o.connection->conversation_id;
  // A send finds the refusal once it has come (until then the router keeps
  // the data, and the receive would find it): wait for the partner's answer.
  ASSERT_TRUE(partner.WaitForAttachAnswers(1, 30000));
  o.connection->Clear();
  o.connection->WriteBytes("x", 1);
  // The refusal surfaces as a CAPPCException from SendData carrying the security code. The test
  // copies that code into the engine's appc_error, where the release below finds it.
  try {
    o.connection->SendData(512);
    FAIL() << "the refusal was not reported";
  } catch (const CAPPCException& e) {
    EXPECT_EQ(e.Code(), outside::ehnappc::kAllocErrorSecurityNotValid);
    Engine().State().appc_error = e.Code();
  }
  // With that code in appc_error, the release drops the record without deallocating. The partner
  // saw one attach, not accepted, and no deallocate.
  app.ReleaseFailedConnection(1, handle);
  EXPECT_EQ(app.LookupConnection(handle), nullptr);
  ASSERT_EQ(partner.Attaches().size(), 1u);
  EXPECT_FALSE(partner.Attaches()[0].accepted);
  EXPECT_EQ(partner.Deallocates(), 0);
}

}  // namespace
}  // namespace qx::drda::appc

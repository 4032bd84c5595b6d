// Test support for the DRDA client: a scripted in-process transport that
// records what is sent and replays canned host replies, a builder for those
// replies, EBCDIC helpers and a small connection directory.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drda/connection_directory.h"
#include "drda/ddm/conversation_transport.h"

namespace qx::drda::testing {

using Bytes = std::vector<uint8_t>;

// Code page 037 tables built from iconv.
const uint8_t* AsciiToEbcdic037();
const uint8_t* EbcdicToAscii037();
// The same towards ISO-8859-1 for host CCSIDs 37, 273 and 500; null for any
// other (what the scripted transport offers for a column's own CCSID).
const uint8_t* EbcdicToAsciiOf(uint16_t ccsid);
Bytes E(const std::string& text);  // text in EBCDIC
Bytes H(const std::string& hex);   // "00 0B 24 14" -> bytes
Bytes Cat(std::initializer_list<Bytes> parts);
std::string Hex(const Bytes& bytes);

// One scripted step of the host: what a receive returns, or a router failure.
struct HostReply {
  Bytes data;
  uint16_t fail_code = 0;  // nonzero: the receive raises CAPPCException(code, 0)
};

class ScriptedTransport : public CConversationTransport {
 public:
  struct Script {
    std::deque<HostReply> replies;
    std::vector<Bytes> sent;            // one entry per SendData
    uint16_t fail_send_code = 0;        // nonzero: SendData raises it
    uint16_t fail_allocate_code = 0;    // nonzero: Allocate raises it
    uint16_t fail_deallocate_code = 0;  // nonzero: Deallocate raises it
    // Answers every receive once the queued replies have run out (a host
    // that never stops sending); none: an empty reply.
    std::function<Bytes()> endless;
    // Called as a send or a receive begins (tests that watch threads).
    std::function<void()> on_send, on_receive;
    int receive_calls = 0;
    int deallocations = 0;
    int32_t next_id = 100;
  };
  explicit ScriptedTransport(std::shared_ptr<Script> script) : script_(std::move(script)) {}

  void Allocate(CDRDAConnection& c, const AllocateRequest& r) override;
  void SendData(CDRDAConnection& c, uint16_t largestChunk) override;
  void ReceiveAndWait(CDRDAConnection& c, uint8_t fill, uint16_t largestLength, uint8_t stopAtSend,
                      CDDMBuffer& target, uint32_t startOffset) override;
  uint16_t QueryConvState(CDRDAConnection&) override { return 2; }
  void Deallocate(CDRDAConnection& c, uint16_t type) override;
  const uint8_t* EbcdicToAsciiTable(CDRDAConnection&) override { return EbcdicToAscii037(); }
  const uint8_t* AsciiToEbcdicTable(CDRDAConnection&) override { return AsciiToEbcdic037(); }
  const uint8_t* EbcdicToAsciiTableOf(uint16_t ccsid) override { return EbcdicToAsciiOf(ccsid); }

 private:
  std::shared_ptr<Script> script_;
};

// A connection on a scripted transport, with the connect settings stored.
std::unique_ptr<CDRDAConnection> MakeConnection(std::shared_ptr<ScriptedTransport::Script> script,
                                                const std::string& rdb = "HOSTSIM",
                                                uint16_t commitLevel = 0);

// Sets the connection up as if a request chain of these commands (DDM code
// points, with correlators 1, 2, ...) had just gone out, for tests that hand
// a reply to a receive flow directly.
void AwaitReply(CDRDAConnection& connection, const std::vector<uint16_t>& commands);

// Builds host replies: DSSs holding DDM objects.
class ReplyBuilder {
 public:
  ReplyBuilder& Dss(uint8_t format = 0x02, uint16_t correlator = 1);
  ReplyBuilder& Begin(uint16_t codePoint);
  ReplyBuilder& End();
  ReplyBuilder& EndDss();
  ReplyBuilder& Raw(const Bytes& bytes);
  ReplyBuilder& U8(uint8_t v);
  ReplyBuilder& U16(uint16_t v);
  ReplyBuilder& U32(uint32_t v);
  ReplyBuilder& Text(const std::string& text);  // EBCDIC
  ReplyBuilder& Object(uint16_t codePoint, const Bytes& data);
  Bytes Build() const { return bytes_; }

 private:
  void Patch(size_t at);
  Bytes bytes_;
  std::vector<size_t> starts_;
};

// Message tokens as the host writes them, delimited by X'FF' (the character
// of the tests' Latin-1 text that E() makes X'FF').
std::string Tokens(std::initializer_list<std::string> tokens);
// SQLCARD data: null SQLCA, or SQLCA group with or without its extension.
Bytes NullSqlca();
Bytes Sqlca(int32_t sqlcode, const std::string& sqlstate, bool extension = true,
            const std::string& tokens = "", int32_t rowCount = 0);
// A whole DSS holding one SQLCARD.
// The reply to a whole package bind on a connection without commitment
// control: an SQLCA for each of BGNBND, the ten BNDSQLSTT and ENDBND, then
// the end of the unit of work and the SQLCA of the commit that follows.
Bytes BindReply();
Bytes SqlcardDss(const Bytes& sqlca, uint16_t correlator = 1);

// A directory over scripted transports, installed for the life of the object.
class TestDirectory : public CConnectionDirectory {
 public:
  explicit TestDirectory(std::shared_ptr<ScriptedTransport::Script> script);
  ~TestDirectory() override;
  CDRDAConnection* LookupConnection(int32_t handle) override;
  CDRDAConnection* FindConnectionByServer(const std::string& name) override;
  ConversationOutcome OpenConversation(const ConnectRequest& request, CDRDAEngine& engine) override;
  void DisconnectConnection(int32_t handle) override;
  void ReleaseFailedConnection(uint16_t routerType, int32_t handle) override;
  void ReleasePoolEntry(uint16_t, uint32_t, const std::string&) override { ++pool_releases; }
  void StartTraces(uint16_t, uint16_t, const char*) override {}

  // Adds a ready connection (as after a successful connect); returns its handle.
  int32_t AddReady(const std::string& rdb = "HOSTSIM", uint16_t commitLevel = 0);

  std::map<int32_t, std::unique_ptr<CDRDAConnection>> table;
  int pool_releases = 0;
  int failed_releases = 0;

 private:
  std::shared_ptr<ScriptedTransport::Script> script_;
};

}  // namespace qx::drda::testing

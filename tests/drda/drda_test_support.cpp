/*
 * Builds EBCDIC translation tables through iconv, byte helpers for tests, and a transport that
 * takes its failures, replies and hooks from a shared Script and records every send that passes.
 * ReplyBuilder writes big-endian DSS and DDM frames. Each Dss or Begin pushes the frame's start,
 * and the matching End patches that frame's two-byte length, so opens and closes must nest in
 * pairs. Sqlca, BindReply and SqlcardDss compose canned host answers with it. TestDirectory
 * installs itself as the connection directory for its lifetime and owns connections in a
 * handle-keyed table over transports that share its Script.
 */
#include "tests/drda/drda_test_support.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "drda/engine.h"

namespace qx::drda::testing {

namespace {

// to_ebcdic maps each Latin-1 byte into the code page named to iconv, and to_ascii is filled as
// its inverse. If two Latin-1 bytes ever map to one EBCDIC byte, the higher one wins, because the
// inverse loop runs upward.
struct Tables {
  uint8_t to_ebcdic[256];
  uint8_t to_ascii[256];
  explicit Tables(const char* name = "IBM037") {
    iconv_t cd = iconv_open(name, "ISO-8859-1");
    if (cd == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("no ") + name + " in iconv");
    for (int i = 0; i < 256; ++i) {
      char in = static_cast<char>(i);
      char out = 0;
      char* ip = &in;
      char* op = &out;
      size_t il = 1, ol = 1;
      // One byte in, one byte out per call. A byte that yields no output leaves to_ebcdic at the 0
      // that out starts with.
      iconv(cd, &ip, &il, &op, &ol);
      to_ebcdic[i] = static_cast<uint8_t>(out);
    }
    iconv_close(cd);
    for (int i = 0; i < 256; ++i) to_ascii[to_ebcdic[i]] = static_cast<uint8_t>(i);
  }
};

const Tables& T() {
  static Tables t;
  return t;
}

}  // namespace

const uint8_t* AsciiToEbcdic037() { return T().to_ebcdic; }
const uint8_t* EbcdicToAscii037() { return T().to_ascii; }

// Both statics come before the switch, so the first call builds the 273 and 500 tables whatever
// CCSID it asks for. 37 reuses the tables from T(), and any other CCSID gets nullptr.
const uint8_t* EbcdicToAsciiOf(uint16_t ccsid) {
  static const Tables t273("IBM273");
  static const Tables t500("IBM500");
  switch (ccsid) {
    case 37:
      return EbcdicToAscii037();
    case 273:
      return t273.to_ascii;
    case 500:
      return t500.to_ascii;
    default:
      return nullptr;
  }
}

Bytes E(const std::string& text) {
  Bytes b;
  for (unsigned char c : text) b.push_back(AsciiToEbcdic037()[c]);
  return b;
}

// Takes two characters at a time as one hex byte and skips single blanks between pairs, so "00 0B"
// gives {0x00, 0x0B}. A lone last digit becomes a byte of its own, and a pair with no hex digit
// makes std::stoul throw.
Bytes H(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string Hex(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (i != 0) s += ' ';
    s += buf;
  }
  return s;
}

// A nonzero fail_allocate_code stores the code on the connection and throws before any other field
// is set. Otherwise ids come from the shared next_id, so connections over one Script get 100, 101,
// ... in allocation order.
void ScriptedTransport::Allocate(CDRDAConnection& c, const AllocateRequest& r) {
  if (script_->fail_allocate_code != 0) {
    c.router_return_code = script_->fail_allocate_code;
    throw CAPPCException(script_->fail_allocate_code, 0);
  }
  c.conversation_id = script_->next_id++;
  c.buffer_length = r.buffer_length;
  c.location = r.location;
  c.tp_name = r.tp_name;
  c.mode_name = r.mode_name;
  c.user_id = r.user_id;
  c.password = r.password;
}

// on_send runs before the failure check, so a hook also sees sends that then fail. Only sends that
// pass are recorded, each as a copy of the buffer from its start to DataEnd().
void ScriptedTransport::SendData(CDRDAConnection& c, uint16_t) {
  if (script_->on_send) script_->on_send();
  if (script_->fail_send_code != 0) {
    c.router_return_code = script_->fail_send_code;
    throw CAPPCException(script_->fail_send_code, 0);
  }
  script_->sent.emplace_back(c.GetData(), c.GetData() + c.DataEnd());
}

// The reply comes from the queue first, then from endless; with neither, it is an empty reply with
// no failure. A failing reply throws before the target is touched.
void ScriptedTransport::ReceiveAndWait(CDRDAConnection& c, uint8_t, uint16_t largestLength, uint8_t,
                                       CDDMBuffer& target, uint32_t startOffset) {
  ++script_->receive_calls;
  if (script_->on_receive) script_->on_receive();
  HostReply reply;
  if (!script_->replies.empty()) {
    reply = std::move(script_->replies.front());
    script_->replies.pop_front();
  } else if (script_->endless) {
    reply.data = script_->endless();
  }
  if (reply.fail_code != 0) {
    c.router_return_code = reply.fail_code;
    throw CAPPCException(reply.fail_code, 0);
  }
  // The area as the router adapters leave it: grown a piece of the largest
  // length at a time, so that a last piece of that length fills it to its
  // last byte.
  const auto size = static_cast<uint32_t>(reply.data.size());
  // The floor of 1 keeps a largestLength of 0 from dividing by zero below.
  const uint32_t piece = std::max<uint32_t>(largestLength, 1);
  const uint32_t last = size == 0 ? 0 : (size % piece == 0 ? piece : size % piece);
  // With largestLength 4 and 10 bytes, last is 2 and the capacity is startOffset + 12. With 8
  // bytes, last is 4 and it is exactly startOffset + 8. With no data, it is one whole piece.
  target.EnsureCapacity(startOffset + size - last + piece);
  if (!reply.data.empty())
    std::memcpy(target.GetData() + startOffset, reply.data.data(), reply.data.size());
  target.SetDataEnd(startOffset + static_cast<uint32_t>(reply.data.size()));
}

void ScriptedTransport::Deallocate(CDRDAConnection& c, uint16_t) {
  if (script_->fail_deallocate_code != 0) {
    c.router_return_code = script_->fail_deallocate_code;
    throw CAPPCException(script_->fail_deallocate_code, 0);
  }
  ++script_->deallocations;
  c.conversation_id = -1;
}

std::unique_ptr<CDRDAConnection> MakeConnection(std::shared_ptr<ScriptedTransport::Script> script,
                                                const std::string& rdb, uint16_t commitLevel) {
  auto c = std::make_unique<CDRDAConnection>(1);
  c->SetTransport(std::make_unique<ScriptedTransport>(script));
  AllocateRequest r;
  r.buffer_length = 4096;
  r.location = "SYSTEM1";
  c->Allocate(r);
  CDRDAEngine::ConnectSettings s;
  s.rdb_name = rdb;
  s.collection = "QXLIB";
  s.package = "QXPKG";
  s.ccsid = 37;
  s.commit_level = commitLevel;
  CDRDAEngine::StoreConnectSettings(*c, s);
  return c;
}

// Correlators 1 to n match those ReplyBuilder::Dss writes. Because chain_commands is indexed by
// correlator, slot 0 stays 0, the fill clears any earlier chain, and n must stay below the array's
// size.
void AwaitReply(CDRDAConnection& connection, const std::vector<uint16_t>& commands) {
  connection.chain_first_correlator = 1;
  connection.chain_last_correlator = static_cast<uint16_t>(commands.size());
  connection.chain_open = false;
  connection.chain_commands.fill(0);
  uint16_t correlator = 1;
  for (uint16_t command : commands) connection.chain_commands[correlator++] = command;
}

// Six header bytes: a length placeholder, 0xD0, the format and the correlator. EndDss later
// patches a length that covers the whole DSS, header included.
ReplyBuilder& ReplyBuilder::Dss(uint8_t format, uint16_t correlator) {
  starts_.push_back(bytes_.size());
  U16(0).U8(0xD0).U8(format).U16(correlator);
  return *this;
}

ReplyBuilder& ReplyBuilder::Begin(uint16_t codePoint) {
  starts_.push_back(bytes_.size());
  return U16(0).U16(codePoint);
}

// The length runs from the frame's first byte to the current end, written big-endian. For example,
// Object(0x1149, H("00 04")) is 4 header bytes plus 2 data bytes, written 00 06. Only the low 16
// bits of a larger length survive.
void ReplyBuilder::Patch(size_t at) {
  size_t length = bytes_.size() - at;
  bytes_[at] = static_cast<uint8_t>(length >> 8);
  bytes_[at + 1] = static_cast<uint8_t>(length);
}

ReplyBuilder& ReplyBuilder::End() {
  Patch(starts_.back());
  starts_.pop_back();
  return *this;
}

// DSSs and objects share one stack of starts, so EndDss closes whatever opened last and belongs
// after every End inside that DSS.
ReplyBuilder& ReplyBuilder::EndDss() { return End(); }

ReplyBuilder& ReplyBuilder::Raw(const Bytes& b) {
  bytes_.insert(bytes_.end(), b.begin(), b.end());
  return *this;
}
ReplyBuilder& ReplyBuilder::U8(uint8_t v) { return Raw({v}); }
ReplyBuilder& ReplyBuilder::U16(uint16_t v) {
  return Raw({static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}
ReplyBuilder& ReplyBuilder::U32(uint32_t v) {
  return Raw({static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
              static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}
ReplyBuilder& ReplyBuilder::Text(const std::string& t) { return Raw(E(t)); }
ReplyBuilder& ReplyBuilder::Object(uint16_t codePoint, const Bytes& data) {
  return Begin(codePoint).Raw(data).End();
}

Bytes NullSqlca() { return {0xFF}; }

std::string Tokens(std::initializer_list<std::string> tokens) {
  const std::string delimiter(1, static_cast<char>(EbcdicToAscii037()[0xFF]));
  std::string text;
  bool first = true;
  for (const std::string& t : tokens) {
    if (!first) text += delimiter;
    text += t;
    first = false;
  }
  return text;
}

// The SQLCA starts with a 0x00 byte, then the SQLCODE as a 32-bit two's-complement value (-204
// gives FF FF FF 34), up to five SQLSTATE characters and a fixed eight-character name. The
// extension adds a 0x00, an 18-character name, six 32-bit fields with rowCount third, eleven
// blanks, a 16-bit zero, and the tokens after their 16-bit byte count.
Bytes Sqlca(int32_t sqlcode, const std::string& sqlstate, bool extension, const std::string& tokens,
            int32_t rowCount) {
  ReplyBuilder b;
  b.U8(0x00).U32(static_cast<uint32_t>(sqlcode)).Text(sqlstate.substr(0, 5)).Text("QSQPROC1");
  if (!extension) return b.U8(0xFF).Build();
  b.U8(0x00).Text("HOSTSIM           ");
  b.U32(0).U32(0).U32(static_cast<uint32_t>(rowCount)).U32(0).U32(0).U32(0);
  b.Raw(E("           "));
  b.U16(0);
  b.U16(static_cast<uint16_t>(tokens.size())).Text(tokens);
  return b.Build();
}

// Correlators 1 to 12 use format 0x42, chained to what follows. The 13th, in format 0x02, ends the
// reply with a 0x220C object holding two objects, then one more null SQLCA.
Bytes BindReply() {
  ReplyBuilder b;
  for (uint16_t correlator = 1; correlator <= 12; ++correlator)
    b.Dss(0x42, correlator).Object(0x2408, NullSqlca()).EndDss();
  b.Dss(0x02, 13)
      .Begin(0x220C)
      .Object(0x1149, H("00 04"))
      .Object(0x2115, H("01"))
      .End()
      .Object(0x2408, NullSqlca())
      .EndDss();
  return b.Build();
}

Bytes SqlcardDss(const Bytes& sqlca, uint16_t correlator) {
  return ReplyBuilder().Dss(0x02, correlator).Object(0x2408, sqlca).EndDss().Build();
}

namespace {
TestDirectory* g_current = nullptr;
}

// Installing the directory and resetting the shared engine gives each owner a fresh engine and an
// empty table. A later TestDirectory replaces this one as the installed directory.
TestDirectory::TestDirectory(std::shared_ptr<ScriptedTransport::Script> script)
    : script_(std::move(script)) {
  g_current = this;
  SetConnectionDirectory(this);
  Engine().Reset();
}

TestDirectory::~TestDirectory() {
  SetConnectionDirectory(nullptr);
  g_current = nullptr;
}

CDRDAConnection* TestDirectory::LookupConnection(int32_t handle) {
  auto it = table.find(handle);
  return it == table.end() ? nullptr : it->second.get();
}

CDRDAConnection* TestDirectory::FindConnectionByServer(const std::string& name) {
  for (auto& [h, c] : table)
    if (strcasecmp(c->location.c_str(), name.c_str()) == 0) return c.get();
  return nullptr;
}

// The allocate phase is set first, so a failed allocation is reported under it. A CDrdaFailure
// from Allocate yields an empty outcome and drops the connection, leaving the table unchanged.
ConversationOutcome TestDirectory::OpenConversation(const ConnectRequest& request,
                                                    CDRDAEngine& engine) {
  engine.SetPhase(kPhaseAllocate);
  auto c = std::make_unique<CDRDAConnection>(request.router_type);
  c->SetTransport(std::make_unique<ScriptedTransport>(script_));
  AllocateRequest r;
  r.buffer_length = request.appc_buffer_length;
  r.location = request.remote_location;
  r.user_id = request.user_id;
  r.password = request.password;
  try {
    c->Allocate(r);
  } catch (const CDrdaFailure&) {
    return {};
  }
  CDRDAConnection* raw = c.get();
  table[c->conversation_id] = std::move(c);
  return {raw, false};
}

// Unknown handles are ignored. Deallocate runs before the erase, so if it throws, the connection
// stays in the table.
void TestDirectory::DisconnectConnection(int32_t handle) {
  auto it = table.find(handle);
  if (it == table.end()) return;
  it->second->Deallocate(2);
  table.erase(it);
}

void TestDirectory::ReleaseFailedConnection(uint16_t, int32_t handle) {
  ++failed_releases;
  table.erase(handle);
}

int32_t TestDirectory::AddReady(const std::string& rdb, uint16_t commitLevel) {
  auto c = MakeConnection(script_, rdb, commitLevel);
  int32_t id = c->conversation_id;
  table[id] = std::move(c);
  return id;
}

}  // namespace qx::drda::testing

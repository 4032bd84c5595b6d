// The APPC verb trace of both router interfaces: the IBM adapter against the
// scripted router and the SNA Server adapter against a scripted verb runner,
// each compared with its golden file; the traced operations end the same way
// untraced, and no trace line holds the password.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "contract/winappc_blocks.h"
#include "drda/appc/code_page_tables.h"
#include "drda/appc/ibm_router_transport.h"
#include "drda/appc/router_binding.h"
#include "drda/appc/sna_server_transport.h"
#include "drda/trace/appc_verb_tracer.h"
#include "drda/trace/trace_state.h"
#include "tests/drda/appc_scripted_router.h"
#include "tests/drda/drda_test_support.h"

namespace qx::drda::appc {
namespace {

namespace fs = std::filesystem;
namespace wa = qx::outside::winappc;
using drda::testing::AsciiToEbcdic037;
using drda::testing::Bytes;
using drda::testing::E;
using drda::testing::EbcdicToAscii037;
using testing::RouterScript;
using testing::Script;
using testing::ScriptedLoader;
using testing::Transmission;

constexpr char kPassword[] = "Vq7Zebra";

// Reads the whole file in binary mode, so the CR LF line ends the golden comparison depends on are
// kept. A file that cannot be opened yields an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares with the golden file (rewritten when QX_UPDATE_GOLDEN is set).
void ExpectGolden(const std::string& text, const char* name) {
  // With QX_UPDATE_GOLDEN set, the temporary stream writes the golden file and closes it before
  // ReadFile runs, so the comparison that follows always passes and only rewrites the file.
  fs::path golden = fs::path(QX_TRACE_GOLDEN_DIR) / name;
  if (std::getenv("QX_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << text;
  EXPECT_EQ(text, ReadFile(golden)) << name;
}

// The password is searched for both as typed and in its EBCDIC form from E(), since a trace can
// show either.
void ExpectNoPassword(const std::string& text) {
  Bytes ebcdic = E(kPassword);
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find(std::string(ebcdic.begin(), ebcdic.end())), std::string::npos);
}

// The first code of the CAPPCException the operation raises (0 for none).
uint16_t CodeOf(const std::function<void()>& operation, uint32_t* value = nullptr) {
  // Only CAPPCException is caught; any other exception escapes and fails the test. The value is
  // written only when something is thrown, so callers start it at 0.
  try {
    operation();
  } catch (const CAPPCException& e) {
    if (value != nullptr) *value = e.Value();
    return e.Code();
  }
  return 0;
}

class AppcTrace : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of the local array, and dir takes a copy. The code page tables are
  // cleared so that none built in an earlier test carries over.
  void SetUp() override {
    char pattern[] = "/tmp/qx-appc-trace-XXXXXX";
    dir = ::mkdtemp(pattern);
    file = dir / "appc.trc";
    ClearCodePageTables();
  }
  // The trace is ended before its directory is removed. The verb runner is reset so that no later
  // test reaches ScriptedRunner.
  void TearDown() override {
    EndTraces();
    ClearCodePageTables();
    SetSnaVerbRunnerForTesting(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir, file;
};

// ---- IBM router interface ---------------------------------------------------

AllocateRequest IbmRequest(const std::string& tpName) {
  AllocateRequest r;
  r.buffer_length = 4096;
  r.location = "HOSTSYS";
  r.tp_name = tpName;
  r.mode_name = "QPCSUPP";
  r.user_id = "USER1";
  // The same password is given to both runs, and the trace of the allocate must show it empty (see
  // the lpPassword check).
  r.password = kPassword;
  return r;
}

struct IbmOutcome {
  std::vector<uint16_t> codes;
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<uint8_t> received;
  std::string converted;
};

// Both runs use the same shared Script, set up the same way. The table_e2a copy of the 037 table
// is what turns E("Host1 ") back into "Host1 ". Twenty immediate "not yet" answers come before the
// replies.
IbmOutcome RunIbmSession() {
  ScriptedLoader loader;
  RouterScript& s = Script();
  for (int i = 0; i < 256; ++i) s.table_e2a[i] = EbcdicToAscii037()[i];
  s.immediate_not_yet = 20;
  s.replies = {Transmission{{0x00, 0x0A, 0xD0, 0x02}, 2},
               Transmission{{0x00, 0x01, 0x24, 0x08, 0x00, 0x05}, 6}};
  IbmOutcome o;
  CDRDAConnection c(1);
  // The codes come in call order: allocate, send, receive, the two deallocates, then the second
  // connection's allocate. This gives {0, 0, 0, 9, 0, 0}.
  o.codes.push_back(CodeOf([&] { c.Allocate(IbmRequest("QXTP")); }));
  c.Clear();
  // Twenty bytes, 0 to 19, are sent with SendData(512).
  for (uint8_t b = 0; b < 20; ++b) c.WriteByte(b);
  o.codes.push_back(CodeOf([&] { c.SendData(512); }));
  o.codes.push_back(CodeOf([&] { c.ReceiveAndWait(1, 512, 1, nullptr, 0); }));
  o.received.assign(c.GetData(), c.GetData() + c.DataEnd());
  Bytes text = E("Host1 ");
  c.EbcdicToAnsiInPlace(text.data(), static_cast<uint16_t>(text.size()));
  c.EbcdicToAnsiInPlace(text.data(), 0);  // the table is kept: no router call
  o.converted.assign(text.begin(), text.end());
  // A deallocate result of 9 makes the first deallocate raise code 9, which the trace shows as
  // "Error number: 9". It is set back to 0 so the second deallocate succeeds.
  s.deallocate_result = 9;
  o.codes.push_back(CodeOf([&] { c.Deallocate(7); }));
  s.deallocate_result = 0;
  o.codes.push_back(CodeOf([&] { c.Deallocate(2); }));
  // A TP name that begins with the digit 0 is shown in hex.
  CDRDAConnection other(1);
  o.codes.push_back(CodeOf([&] { other.Allocate(IbmRequest("0QXTP")); }));
  // The chunks are read only after both connections have run, so they hold what both sent.
  o.chunks = s.sent_chunks;
  return o;
}

TEST_F(AppcTrace, IbmVerbsMatchTheGoldenFileAndRunAsUntraced) {
  IbmOutcome untraced = RunIbmSession();
  // The first argument turns on the APPC verb trace and the second leaves the data-stream trace
  // off.
  StartTraces(1, 0, file.c_str());
  IbmOutcome traced = RunIbmSession();
  EndTraces();
  EXPECT_EQ(traced.codes, (std::vector<uint16_t>{0, 0, 0, 9, 0, 0}));
  EXPECT_EQ(traced.codes, untraced.codes);
  EXPECT_EQ(traced.chunks, untraced.chunks);
  EXPECT_EQ(traced.received, untraced.received);
  EXPECT_EQ(traced.converted, "Host1 ");
  std::string text = ReadFile(file);
  ExpectGolden(text, "ibm_verbs.trc");
  ExpectNoPassword(text);
  // Twenty "not yet" answers make one receive group, not twenty-one.
  size_t groups = 0;
  // Each search restarts one character past the previous hit, so every occurrence of the group
  // heading is counted exactly once.
  for (size_t at = text.find("RECEIVE_AND_WAIT    EHNAPPC"); at != std::string::npos;
       at = text.find("RECEIVE_AND_WAIT    EHNAPPC", at + 1))
    ++groups;
  EXPECT_EQ(groups, 2u);
  EXPECT_NE(text.find("    return:         Error number: 9\r\n"), std::string::npos);
  EXPECT_NE(text.find("    lpPassword:     \r\n"), std::string::npos);
}

// ---- SNA Server -------------------------------------------------------------

// One scripted outcome of a verb the pool library runs.
struct VerbStep {
  // The primary and secondary codes go big-endian into the block's return code fields and also
  // into the record. A default step is a verb that ran and succeeded.
  uint16_t primary = 0;
  uint32_t secondary = 0;
  std::vector<uint8_t> data;  // RECEIVE_AND_WAIT: what arrives
  uint16_t what = 0;          // RECEIVE_AND_WAIT: what_rcvd
  // A value of 0 makes the runner return 0 and leave both the block and the record untouched.
  uint16_t ran = 1;
};

struct SnaScript {
  // Steps are consumed from the front, one for each verb run. The blocks keep every block in run
  // order, so the traced and untraced runs can be compared.
  std::deque<VerbStep> steps;
  std::vector<std::vector<uint8_t>> blocks;  // each block as it was run
  int32_t next_conversation = 0x00050006;
};

// The runner is a plain function with no captures, so it reaches its script through this static.
// RunSnaSession resets the script before each run.
SnaScript& Sna() {
  static SnaScript script;
  return script;
}

// Fills the block as SNA Server does and the record as the pool library does.
uint16_t ScriptedRunner(FotrimVerbRecord* record, void* verbBlock) {
  auto* block = static_cast<uint8_t*>(verbBlock);
  SnaScript& s = Sna();
  // Kept without the addresses, which differ from run to run.
  std::vector<uint8_t> kept(block, block + wa::kMaxBlockSize);
  // The opcode is read little-endian, while the return codes below are written big-endian.
  switch (wa::GetLe16(block, wa::kOpcode)) {
    case wa::kOpSendData:
      wa::PutPointer<uint8_t>(kept.data(), wa::send::kDptr, nullptr);
      break;
    case wa::kOpReceiveAndWait:
      wa::PutPointer<uint8_t>(kept.data(), wa::receive::kDptr, nullptr);
      break;
    default:
      break;
  }
  s.blocks.push_back(kept);
  VerbStep step;
  // Once the script runs out, each further verb gets a default step and succeeds.
  if (!s.steps.empty()) {
    step = s.steps.front();
    s.steps.pop_front();
  }
  if (step.ran == 0) return 0;
  wa::PutBe16(block, wa::kPrimaryRc, step.primary);
  wa::PutBe32(block, wa::kSecondaryRc, step.secondary);
  record->router_return_code = step.primary;
  record->second_return_code = step.secondary;
  switch (wa::GetLe16(block, wa::kOpcode)) {
    case wa::kOpAllocate:
      // Only a successful allocate is given the scripted conversation id. The record reads the id
      // back from the block either way.
      if (step.primary == 0)
        wa::PutLe32(block, wa::kConvId, static_cast<uint32_t>(s.next_conversation));
      record->conversation_id = static_cast<int32_t>(wa::GetLe32(block, wa::kConvId));
      break;
    case wa::kOpReceiveAndWait: {
      // The arriving data is cut to the block's maximum length. For example, 4 scripted bytes
      // against a maximum of 512 copy 4 bytes into the buffer that the block's data pointer names.
      uint16_t n = static_cast<uint16_t>(
          std::min<size_t>(step.data.size(), wa::GetLe16(block, wa::receive::kMaxLen)));
      std::memcpy(wa::GetPointer<uint8_t>(block, wa::receive::kDptr), step.data.data(), n);
      wa::PutLe16(block, wa::receive::kDlen, n);
      wa::PutBe16(block, wa::receive::kWhatRcvd, step.what);
      record->received_length = n;
      record->what_received = step.what;
      break;
    }
    default:
      break;
  }
  return 1;
}

// Code page 037 tables, as the common-service verb would build them.
uint16_t WinCsv037(uint8_t* block) {
  // The direction byte picks either the ASCII-to-EBCDIC table or the EBCDIC-to-ASCII table. All
  // 256 bytes are copied into the table the block points to.
  auto* table = wa::GetPointer<uint8_t>(block, wa::csv::kTable);
  const uint8_t* source =
      block[wa::csv::kDirection] == wa::csv::kToEbcdic ? AsciiToEbcdic037() : EbcdicToAscii037();
  std::memcpy(table, source, 256);
  return 0;
}

// The deallocate without an owner window goes to APPC itself.
uint16_t g_direct_primary = 0;
// RunSnaSession resets this counter, so after both runs it counts only the traced run, and the
// test expects exactly the one deallocate.
int g_direct_calls = 0;
void DirectAppc(uint8_t* block) {
  ++g_direct_calls;
  wa::PutBe16(block, wa::kPrimaryRc, g_direct_primary);
}

AllocateRequest SnaRequest() {
  AllocateRequest r;
  r.buffer_length = 4096;
  r.location = "HOSTSY";
  r.tp_name = std::string("\x07\xF6\xC4\xC2", 4);
  r.mode_name = "QPCSUPP";
  r.user_id = "USERNAME1234";  // twelve characters: cut to ten
  r.password = kPassword;
  r.tp_id = "QX000001";
  r.lu_alias = "LU1";
  r.ccsid = 37;
  return r;
}

struct SnaOutcome {
  std::vector<uint16_t> codes;
  std::vector<uint32_t> values;
  std::vector<std::vector<uint8_t>> blocks;
  std::vector<uint8_t> received;
};

// The csv and appc entries are replaced with the test's own functions, and the verb runner is set,
// before the connection is made. The script is reset so both runs consume the same steps.
SnaOutcome RunSnaSession() {
  ScriptedLoader loader;
  LoadRouter(2);
  Routers().csv[kWinCsv] = reinterpret_cast<void*>(&WinCsv037);
  Routers().appc[kAppc] = reinterpret_cast<void*>(&DirectAppc);
  SetSnaVerbRunnerForTesting(&ScriptedRunner);
  ClearCodePageTables();
  Sna() = SnaScript{};
  // The scripted steps map to the operations in order: allocate, two send chunks for the 600
  // bytes, two receive steps for one ReceiveAndWait, a refused send, and a send with a nameless
  // primary code. The deallocate then goes to DirectAppc.
  Sna().steps = {VerbStep{},  // allocate
                 VerbStep{},
                 VerbStep{},  // two send chunks
                 VerbStep{0, 0, {0x00, 0x0A, 0xD0, 0x02}, 0x0002},
                 VerbStep{0, 0, {0x00, 0x01, 0x24, 0x08}, 0x0102},
                 VerbStep{0xF002, 0x11223344, {}, 0, 1},  // a send refused: AP_TP_BUSY
                 VerbStep{0x0004, 0, {}, 0, 1}};          // a primary code without a name
  // A primary code of 1 from the direct APPC call is what makes the deallocate raise code 1.
  g_direct_primary = 0x0001;
  g_direct_calls = 0;
  SnaOutcome o;
  auto record = [&](const std::function<void()>& op) {
    uint32_t value = 0;
    o.codes.push_back(CodeOf(op, &value));
    o.values.push_back(value);
  };
  CDRDAConnection c(2);
  record([&] { c.Allocate(SnaRequest()); });
  c.Clear();
  // The cast makes the byte values wrap every 256 bytes.
  for (int i = 0; i < 600; ++i) c.WriteByte(static_cast<uint8_t>(i));
  record([&] { c.SendData(512); });
  record([&] { c.ReceiveAndWait(1, 512, 1, nullptr, 0); });
  o.received.assign(c.GetData(), c.GetData() + c.DataEnd());
  // The buffer is cleared to a single byte, so each of the next two sends is one chunk. That one
  // chunk meets the refusal and then the nameless code.
  c.Clear();
  c.WriteByte(1);
  record([&] { c.SendData(512); });
  record([&] { c.SendData(512); });
  record([&] { c.Deallocate(2); });
  o.blocks = Sna().blocks;
  return o;
}

TEST_F(AppcTrace, SnaServerBlocksMatchTheGoldenFileAndRunAsUntraced) {
  SnaOutcome untraced = RunSnaSession();
  StartTraces(1, 0, file.c_str());
  SnaOutcome traced = RunSnaSession();
  EndTraces();
  EXPECT_EQ(traced.codes, (std::vector<uint16_t>{0, 0, 0, 0xF002, 0x0004, 1}));
  EXPECT_EQ(traced.values, (std::vector<uint32_t>{0, 0, 0, 0x11223344, 0, 0}));
  EXPECT_EQ(traced.codes, untraced.codes);
  // Equal blocks show that tracing changes nothing in what SNA Server is handed.
  EXPECT_EQ(traced.blocks, untraced.blocks);
  EXPECT_EQ(traced.received, untraced.received);
  EXPECT_EQ(g_direct_calls, 1);
  std::string text = ReadFile(file);
  ExpectGolden(text, "sna_verbs.trc");
  ExpectNoPassword(text);
  // The name of a known primary code is padded to a fixed width. The nameless 0x0004 leaves the
  // field blank.
  EXPECT_NE(text.find("    primary_rc:     AP_TP_BUSY                          \r\n"),
            std::string::npos);
  EXPECT_NE(text.find("    primary_rc:     \r\n"), std::string::npos);
  EXPECT_NE(text.find("    pwd:            \r\n"), std::string::npos);
}

}  // namespace
}  // namespace qx::drda::appc

/*
 * Support for the DRDA flow tests. SetUp starts a host simulator as a child process, guarded by a
 * watchdog thread, and writes a router file pointing at it. Connect records each handle so that
 * TearDown can disconnect it. Fetched rows are decoded into text by each column's description, and
 * the host's wire log is parsed into per-client conversations of turns and DSS frames. Tests call
 * StopHost before reading the log.
 */
#include "tests/drda/flows_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

extern char** environ;

namespace qx::drda::flows {

namespace ht = qx::hostsim::testing;

namespace {

// The DRDA transaction program's name as the router passes it.
constexpr char kDrdaTpName[] = "\x07\xF6\xC4\xC2";
// The DRDA server port; ReadWireLog treats packets sent to this port as the client's and uses the
// other port to tell connections apart.
constexpr uint16_t kDrdaPort = 446;
// Time limit for the watchdog that StartHost arms.
constexpr int kTestSeconds = 240;

// Returns precision digits and sets *negative from the sign. When packed, p must hold precision /
// 2 + 1 bytes; when zoned, it must hold precision bytes. Precision 6 gives 4 packed bytes, 7 digit
// nibbles, and one leading nibble is dropped.
std::string Digits(const uint8_t* p, int precision, bool packed, bool* negative) {
  std::string digits;
  if (packed) {
    // precision / 2 + 1 bytes: two digits a byte, the sign in the last nibble.
    int bytes = precision / 2 + 1;
    for (int i = 0; i < bytes; ++i) {
      digits.push_back(static_cast<char>('0' + (p[i] >> 4)));
      if (i + 1 < bytes) digits.push_back(static_cast<char>('0' + (p[i] & 0x0F)));
    }
    uint8_t sign = p[bytes - 1] & 0x0F;
    *negative = sign == 0x0B || sign == 0x0D;
    // An even precision carries a leading zero nibble.
    if (static_cast<int>(digits.size()) > precision) digits.erase(0, digits.size() - precision);
  } else {
    // Zoned form: one digit per byte in the low nibble, with the sign in the high nibble of the
    // last byte.
    for (int i = 0; i < precision; ++i) digits.push_back(static_cast<char>('0' + (p[i] & 0x0F)));
    uint8_t zone = p[precision - 1] >> 4;
    *negative = zone == 0x7 || zone == 0xB || zone == 0xD;
  }
  return digits;
}

std::string Decimal(const uint8_t* p, int precision, int scale, bool packed) {
  bool negative = false;
  std::string digits = Digits(p, precision, packed, &negative);
  // scale must not exceed precision, or these substr calls would go out of range.
  std::string whole = digits.substr(0, digits.size() - scale);
  std::string fraction = digits.substr(digits.size() - scale);
  size_t first = whole.find_first_not_of('0');
  // Leading zeros are stripped from the whole part, and an all-zero whole part becomes one 0:
  // digits 000000005 at scale 2 with sign D give whole part 0 and "-0.05".
  whole = first == std::string::npos ? "0" : whole.substr(first);
  std::string text = whole + (scale > 0 ? "." + fraction : "");
  return negative ? "-" + text : text;
}

// Twelve significant digits in the default notation print 1.0e10 as 10000000000 and 3.25 as 3.25,
// which is how kAllTypes spells them.
std::string Number(double v) {
  std::ostringstream out;
  out.precision(12);
  out << v;
  return out.str();
}

}  // namespace

// Stop joins the watchdog thread; destroying a std::thread that is still joinable would call
// std::terminate.
HostChild::~HostChild() { Stop(); }

bool HostChild::Start(const std::string& dataDir, const std::vector<std::string>& extra) {
  return process_.Start(dataDir, extra);
}

// Any earlier watchdog is stopped and joined first, so at most one thread watches. The thread
// waits on wake_ until StopWatchdog clears watching_ or the time runs out, and only on a timeout
// does it send SIGKILL to the pid taken here.
void HostChild::KillAfter(int seconds) {
  StopWatchdog();
  std::lock_guard<std::mutex> lock(mutex_);
  watching_ = true;
  pid_t pid = process_.pid();
  watchdog_ = std::thread([this, pid, seconds] {
    std::unique_lock<std::mutex> wait(mutex_);
    // wait_for with a predicate returns false only when the time ran out with watching_ still
    // true.
    if (!wake_.wait_for(wait, std::chrono::seconds(seconds), [this] { return !watching_; })) {
      std::fprintf(stderr, "test ran past %d s: the host is killed\n", seconds);
      if (pid > 0) kill(pid, SIGKILL);
    }
  });
}

void HostChild::StopWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Cleared under the mutex before the notify, so a waiting thread sees it on waking, and a
    // thread not yet waiting sees it in its predicate.
    watching_ = false;
  }
  wake_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
}

void HostChild::Stop() {
  StopWatchdog();
  process_.Stop();
}

// Each test gets fresh temporary directories. QX400_WINDIR names the directory where StartHost
// writes ROUTER.INI, and the pid keeps this process's IPC namespace apart from other test
// processes.
void FlowsTest::SetUp() {
  win_dir_ = std::make_unique<ht::TempDir>();
  data_root_ = std::make_unique<ht::TempDir>();
  ASSERT_FALSE(win_dir_->path().empty());
  ASSERT_FALSE(data_root_->path().empty());
  data_dir_ = data_root_->path() + "/host";
  ::setenv("QX400_WINDIR", win_dir_->path().c_str(), 1);
  std::string ns = "qxflows" + std::to_string(::getpid());
  ::setenv("QX400_IPC_NAMESPACE", ns.c_str(), 1);
  ASSERT_TRUE(StartHost()) << host_.ErrorOutput();
}

// Disconnects every handle Connect recorded, then stops the host; tests that disconnect a handle
// themselves clear open_handles_ first.
void FlowsTest::TearDown() {
  for (int32_t handle : open_handles_) DRDA_Disconnect(handle);
  open_handles_.clear();
  StopHost();
}

bool FlowsTest::StartHost(const std::vector<std::string>& extra) {
  std::vector<std::string> args = {"--sample",
                                   "--user",
                                   std::string(kUser) + ":" + kPassword,
                                   "--user",
                                   std::string(kOtherUser) + ":" + kOtherPassword,
                                   "--wire-log",
                                   WireLogPath()};
  args.insert(args.end(), extra.begin(), extra.end());
  // ROUTER.INI is written only after the start, because it needs the port the host reports.
  if (!host_.Start(data_dir_, args)) return false;
  // Generous for the sanitizer builds; a whole test takes seconds.
  host_.KillAfter(kTestSeconds);
  std::ofstream ini(win_dir_->path() + "/ROUTER.INI");
  // Maps the location HOSTSYS to the host's local port and sets the host CCSID 37 and PC code page
  // 1252 that the text conversions in the tests depend on.
  ini << "[Locations]\nHOSTSYS=127.0.0.1:" << host_.port() << "\n"
      << "[CodePage]\nHostCCSID=37\nPCCodePage=1252\n";
  return ini.good();
}

void FlowsTest::StopHost() { host_.Stop(); }

uint16_t FlowsTest::Connect(const ConnectNames& n, int32_t* handle) {
  uint16_t rc =
      DRDA_Connect(RouterType(), kDrdaTpName, "LU1", n.rdb.c_str(), n.location.c_str(), "QPCSUPP",
                   "QTDSQL400", n.collection.c_str(), n.package.c_str(), n.user.c_str(),
                   n.password.c_str(), handle, n.ccsid, n.commit_level, n.buffer_length, 0);
  // Only successful connects are recorded for TearDown.
  if (rc == 0) open_handles_.push_back(*handle);
  return rc;
}

int32_t FlowsTest::ConnectOrFail(const ConnectNames& names) {
  // The handle starts at -1, so a failed connect that writes no handle returns -1 after the
  // nonfatal EXPECT.
  int32_t handle = -1;
  uint16_t rc = Connect(names, &handle);
  EXPECT_EQ(rc, 0) << ErrorText();
  return handle;
}

std::string FlowsTest::ErrorText() {
  // Zero-filled so that the returned string ends at the first zero byte left in the buffer.
  char text[512] = {};
  uint16_t length = sizeof text;
  DRDA_ErrorMsg(text, &length);
  return text;
}

std::string RouterName(const ::testing::TestParamInfo<uint16_t>& info) {
  return info.param == kSnaServer ? "SnaServer" : "IbmRouter";
}

// Reads size bytes, most significant first, and sign-extends from the first byte's top bit: {0xFF,
// 0xF9} with size 2 gives 0xFFF9, then -7, the SMALL value of row 2.
int64_t BigEndian(const uint8_t* p, size_t size) {
  uint64_t v = 0;
  for (size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
  // Sign-extend from the field's width.
  if (size < 8 && (p[0] & 0x80) != 0) v |= ~uint64_t{0} << (8 * size);
  return static_cast<int64_t>(v);
}

double DoubleOf(const uint8_t* p) {
  uint64_t bits = static_cast<uint64_t>(BigEndian(p, 8));
  double d;
  // memcpy moves the bits into the double without reading an integer through a double pointer.
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

float FloatOf(const uint8_t* p) {
  uint32_t bits = static_cast<uint32_t>(BigEndian(p, 4));
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::string PackedText(const uint8_t* p, int precision, int scale) {
  return Decimal(p, precision, scale, true);
}

std::string ZonedText(const uint8_t* p, int precision, int scale) {
  return Decimal(p, precision, scale, false);
}

std::string Text(int32_t handle, const uint8_t* p, size_t size) {
  std::string out(size, '\0');
  DRDA_EbcdicToAnsi(handle, out.data(), reinterpret_cast<const char*>(p),
                    static_cast<uint16_t>(size));
  return out;
}

// offsets[column] and offsets[column + 1] bound the column within row, so offsets needs one more
// entry than the column index. A mismatch returns descriptive text instead of failing, so the
// comparing assertion shows what was wrong.
std::string ColumnText(int32_t handle, const DRDAColumnDescription& d, const uint8_t* row,
                       const uint16_t* offsets, int column) {
  const uint8_t* p = row + offsets[column];
  const uint8_t* end = row + offsets[column + 1];
  if (d.nullable != 0) {
    // A nullable column starts with an indicator byte, and 0xFF there means NULL.
    if (*p == 0xFF) return end - p == 1 ? "NULL" : "NULL with trailing bytes";
    ++p;
  }
  size_t size = static_cast<size_t>(end - p);
  if (d.varying != 0) {
    // Masked to 16 bits so that a length with its top bit set is not sign-extended.
    size_t length = static_cast<size_t>(BigEndian(p, 2) & 0xFFFF);
    if (length + 2 != size) return "bad varying length";
    return Text(handle, p + 2, length);
  }
  if (size != d.length) return "bad length " + std::to_string(size);
  // Clearing bit 0 maps each nullable odd type code onto its even code, so 497 and 496 both decode
  // as INTEGER.
  switch (d.sqlType & ~1) {
    case 496:
      return std::to_string(BigEndian(p, 4));  // INTEGER
    case 500:
      return std::to_string(BigEndian(p, 2));  // SMALLINT
    case 480:
      // Both REAL and DOUBLE use type 480 or 481, so the description's length (4 for SGL, 8 for
      // DBL) chooses between them.
      return d.length == 4 ? Number(FloatOf(p)) : Number(DoubleOf(p));
    case 484:
      return PackedText(p, d.precision, d.scale);  // DECIMAL
    case 488:
      return ZonedText(p, d.precision, d.scale);  // NUMERIC
    default:
      return Text(handle, p, size);  // CHAR, DATE, TIME, TIMESTAMP
  }
}

// Column numbers passed to DRDA_DescribeColumn start at 1.
std::vector<DRDAColumnDescription> Describe(int32_t handle, uint16_t cursor, uint16_t count) {
  std::vector<DRDAColumnDescription> cols(count);
  for (uint16_t i = 0; i < count; ++i)
    EXPECT_EQ(DRDA_DescribeColumn(handle, cursor, static_cast<uint16_t>(i + 1), &cols[i]), 0);
  return cols;
}

// Fetches until the first non-zero code and decodes each row through ColumnText; if last is given,
// it receives that code, which is 511 at a normal end.
std::vector<std::vector<std::string>> FetchAll(int32_t handle, uint16_t cursor,
                                               const std::vector<DRDAColumnDescription>& cols,
                                               uint16_t* last) {
  std::vector<std::vector<std::string>> rows;
  for (;;) {
    const uint8_t* row = nullptr;
    const uint16_t* offsets = nullptr;
    uint16_t rc = DRDA_Fetch(handle, cursor, &row, &offsets);
    if (rc != 0) {
      if (last != nullptr) *last = rc;
      break;
    }
    std::vector<std::string> values;
    for (size_t c = 0; c < cols.size(); ++c)
      values.push_back(ColumnText(handle, cols[c], row, offsets, static_cast<int>(c)));
    rows.push_back(std::move(values));
  }
  return rows;
}

// The file has a 24-byte header, then records, each with a 16-byte header whose little-endian
// length sits 8 bytes in. Conversations are keyed by client port and ordered by each port's first
// packet.
std::vector<std::vector<Turn>> ReadWireLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::vector<Turn>> conversations;
  std::map<uint16_t, size_t> byPort;  // client port -> conversation
  auto le32 = [&](size_t at) {
    return uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 |
           uint32_t{file[at + 3]} << 24;
  };
  size_t at = 24;  // the global header
  while (at + 16 <= file.size()) {
    uint32_t size = le32(at + 8);
    at += 16;
    // Parsing stops at a truncated record, or at one shorter than 40 bytes, the minimum for
    // 20-byte IPv4 and TCP headers.
    if (at + size > file.size() || size < 40) break;
    const uint8_t* ip = file.data() + at;
    // Both header lengths come from fields counted in 32-bit words.
    size_t ipHeader = (ip[0] & 0x0F) * 4u;
    const uint8_t* tcp = ip + ipHeader;
    size_t tcpHeader = (tcp[12] >> 4) * 4u;
    uint16_t source = static_cast<uint16_t>(tcp[0] << 8 | tcp[1]);
    uint16_t dest = static_cast<uint16_t>(tcp[2] << 8 | tcp[3]);
    bool fromClient = dest == kDrdaPort;
    uint16_t clientPort = fromClient ? source : dest;
    size_t payload = size - ipHeader - tcpHeader;
    const uint8_t* data = tcp + tcpHeader;
    at += size;
    auto found = byPort.find(clientPort);
    // A conversation is created even for packets without payload, so a connection counts even when
    // its first packets carry no data.
    if (found == byPort.end()) {
      found = byPort.emplace(clientPort, conversations.size()).first;
      conversations.emplace_back();
    }
    if (payload == 0) continue;
    std::vector<Turn>& turns = conversations[found->second];
    // Consecutive payloads in one direction join into a single turn, so a message split over
    // several TCP segments stays whole.
    if (turns.empty() || turns.back().from_client != fromClient)
      turns.push_back(Turn{fromClient, {}});
    turns.back().bytes.insert(turns.back().bytes.end(), data, data + payload);
  }
  return conversations;
}

// Each DSS has a 6-byte header: a 2-byte length that includes the header, the byte 0xD0, a format
// byte and a 2-byte correlator. Any malformed frame empties the whole result and sets *wellFormed
// to false.
std::vector<Dss> SplitDss(const Bytes& turn, bool* wellFormed) {
  std::vector<Dss> out;
  size_t at = 0;
  bool ok = true;
  while (at < turn.size()) {
    if (at + 6 > turn.size()) {
      ok = false;
      break;
    }
    size_t length = static_cast<size_t>(turn[at] << 8 | turn[at + 1]);
    // A length below 6 would stop the loop from advancing; the other checks keep each frame inside
    // the turn.
    if (length < 6 || at + length > turn.size() || turn[at + 2] != 0xD0) {
      ok = false;
      break;
    }
    Dss d;
    d.format = turn[at + 3];
    d.correlator = static_cast<uint16_t>(turn[at + 4] << 8 | turn[at + 5]);
    d.body.assign(turn.begin() + static_cast<long>(at + 6),
                  turn.begin() + static_cast<long>(at + length));
    // The body begins with the first object's 2-byte length and then its code point; a body
    // shorter than 4 bytes gives 0.
    d.first_code_point = d.body.size() >= 4 ? static_cast<uint16_t>(d.body[2] << 8 | d.body[3]) : 0;
    out.push_back(std::move(d));
    at += length;
  }
  if (wellFormed != nullptr) *wellFormed = ok;
  if (!ok) out.clear();
  return out;
}

// Collects the SQLCODE of each reply object with either of the two code points, in reply order.
std::vector<int32_t> ReplySqlcodes(const Bytes& turn) {
  std::vector<int32_t> codes;
  for (const ht::ReplyObject& o : ht::ParseReply(turn)) {
    if (o.code_point == 0x2408 || o.code_point == 0x2411) codes.push_back(ht::SqlcodeOf(o));
  }
  return codes;
}

}  // namespace qx::drda::flows

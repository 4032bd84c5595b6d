/*
 * Client helpers for tests of the host simulator: a temporary directory, a launcher for the
 * hostsim binary, a TCP conversation framed with the router's APPC frames, and builders and
 * parsers for DRDA byte streams. A Conversation must Connect to the loopback port before Attach
 * sends credentials and a TP name; Turn then sends one request and gathers reply frames until the
 * turn comes back or the conversation is deallocated. Requests nest length-prefixed objects (Obj)
 * inside DSS headers (Dss), with text converted to code page 037 through iconv. ParseReply undoes
 * that nesting into a flat list of objects, which Find, SqlcodeOf and LastSqlcode search.
 */
#include "tests/hostsim/host_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <iconv.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "outside/router/appc_frame.h"
#include "testing/host_process.h"

namespace qx::hostsim::testing {
namespace appc = qx::outside::appc;
using std::chrono::milliseconds;

// mkdtemp fills in the X's in place; on failure path_ stays empty, and the destructor then removes
// nothing.
TempDir::TempDir() {
  char pattern[] = "/tmp/hostsim-test-XXXXXX";
  const char* made = mkdtemp(pattern);
  path_ = made != nullptr ? made : "";
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

// The binary comes from QX_BIN_DIR or the current directory; port 0 lets the process choose its
// port, and its stderr goes to dataDir + ".stderr", which ErrorOutput later reads.
bool HostProcess::Start(const std::string& dataDir, const std::vector<std::string>& extra) {
  const char* binDir = std::getenv("QX_BIN_DIR");
  std::string program = std::string(binDir != nullptr ? binDir : ".") + "/hostsim";
  std::vector<std::string> args = {program, "--port", "0", "--data", dataDir};
  args.insert(args.end(), extra.begin(), extra.end());
  stderr_path_ = dataDir + ".stderr";
  // Wait for the port a bounded time.
  const qx::testing::StartedHost host = qx::testing::StartHostProcess(
      program, std::move(args), std::chrono::seconds(20), stderr_path_);
  pid_ = host.pid;
  if (pid_ <= 0) return false;
  // The process started but never named a port, so it is stopped here rather than left running
  // while Start reports failure.
  if (!host.named_port) {
    Stop();
    return false;
  }
  port_ = host.port;
  return port_ != 0;
}

// Resetting pid_ to -1 makes a second Stop, such as one after a failed Start, return at once.
void HostProcess::Stop() {
  if (pid_ <= 0) return;
  exit_status_ = qx::testing::StopHostProcess(pid_);
  pid_ = -1;
}

std::string HostProcess::ErrorOutput() const {
  std::ifstream in(stderr_path_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Bytes DrdaTpName() { return {0x07, 0xF6, 0xC4, 0xC2}; }

Conversation::~Conversation() { Close(); }

// Resetting fd_ makes Close safe to call again from the destructor.
void Conversation::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Only the loopback address is dialled; TCP_NODELAY sends each small frame at once instead of
// holding it for coalescing.
bool Conversation::Connect(uint16_t port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// The location and mode names are fixed; the result is the sense decoded from the first frame read
// back, or nullopt if the attach cannot be written or no frame arrives in time.
std::optional<uint32_t> Conversation::Attach(const Bytes& tpName, const std::string& user,
                                             const std::string& password, uint8_t security) {
  appc::AttachRequest attach;
  attach.security = security;
  attach.location = "HOSTSYS";
  attach.tp_name.assign(tpName.begin(), tpName.end());
  attach.mode_name = "QPCSUPP";
  attach.user_id = user;
  attach.password = password;
  if (appc::WriteAll(fd_, appc::EncodeAttach(attach), milliseconds(5000)) != appc::IoStatus::kOk)
    return std::nullopt;
  appc::Frame frame;
  if (appc::ReadFrame(fd_, frame, milliseconds(10000), milliseconds(5000)) != appc::IoStatus::kOk)
    return std::nullopt;
  return appc::DecodeSense(frame);
}

// The request goes out in data frames of at most piece bytes, e.g. 10 bytes with piece 4 give
// frames of 4, 4 and 2, followed by an empty frame carrying the send indication that hands the
// turn to the host.
std::optional<Bytes> Conversation::Turn(const Bytes& request, size_t piece) {
  for (size_t at = 0; at < request.size(); at += piece) {
    size_t n = std::min(piece, request.size() - at);
    if (appc::WriteAll(fd_, appc::EncodeData(request.data() + at, n, 0), milliseconds(5000)) !=
        appc::IoStatus::kOk)
      return std::nullopt;
  }
  if (appc::WriteAll(fd_, appc::EncodeData(nullptr, 0, appc::kFlagSendIndication),
                     milliseconds(5000)) != appc::IoStatus::kOk)
    return std::nullopt;
  Bytes reply;
  // Reply payloads are joined across at most 10000 frames; a deallocate ends the turn with what
  // has arrived and sets deallocated_, any frame other than data fails the turn, and running past
  // the bound gives nullopt.
  for (int records = 0; records < 10000; ++records) {
    appc::Frame frame;
    if (appc::ReadFrame(fd_, frame, milliseconds(20000), milliseconds(5000)) != appc::IoStatus::kOk)
      return std::nullopt;
    if (frame.type == appc::FrameType::kDeallocate) {
      deallocated_ = true;
      return reply;
    }
    if (frame.type != appc::FrameType::kData) return std::nullopt;
    reply.insert(reply.end(), frame.payload.begin(), frame.payload.end());
    if (frame.flags & appc::kFlagSendIndication) return reply;
  }
  return std::nullopt;
}

namespace {

Bytes Convert(const char* to, const char* from, const std::string& text) {
  iconv_t cd = iconv_open(to, from);
  // Four output bytes per input byte plus four leave room for any UTF-8 expansion of single-byte
  // text; the buffer is then cut to what iconv wrote.
  Bytes out(text.size() * 4 + 4);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* o = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size();
  iconv(cd, &in, &inLeft, &o, &outLeft);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

Bytes Ebcdic(const std::string& text, size_t padTo) {
  Bytes out = Convert("IBM037", "UTF-8", text);
  // Shorter text is padded with 0x40, the EBCDIC blank, up to padTo; longer text is kept whole.
  if (out.size() < padTo) out.resize(padTo, 0x40);
  return out;
}

std::string FromEbcdic(const uint8_t* data, size_t size) {
  Bytes b = Convert("UTF-8", "IBM037", std::string(reinterpret_cast<const char*>(data), size));
  return std::string(b.begin(), b.end());
}

// U16 and U32 write big-endian, the byte order every length and code point here uses.
Bytes U16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// The 2-byte length counts the 4-byte header too, e.g. 3 data bytes give a length of 7.
Bytes Obj(uint16_t codePoint, const Bytes& data) {
  return Cat({U16(static_cast<uint16_t>(data.size() + 4)), U16(codePoint), data});
}
// The 6-byte DSS header holds the total length, 0xD0, the format byte and the correlator.
Bytes Dss(uint8_t format, uint16_t correlator, const Bytes& body) {
  return Cat({U16(static_cast<uint16_t>(body.size() + 6)), {0xD0, format}, U16(correlator), body});
}

Bytes PackageNameCt(const DrdaNames& n) {
  // Each name is padded to 18 bytes and followed by a fixed token; PackageNameCsn adds the section
  // number after it.
  return Obj(0x2112, Cat({Ebcdic(n.rdb, 18), Ebcdic(n.collection, 18), Ebcdic(n.package, 18),
                          Ebcdic("QXTOKEN1")}));
}
Bytes PackageNameCsn(const DrdaNames& n, uint16_t section) {
  return Obj(0x2113, Cat({Ebcdic(n.rdb, 18), Ebcdic(n.collection, 18), Ebcdic(n.package, 18),
                          Ebcdic("QXTOKEN1"), U16(section)}));
}
Bytes SqlStatement(const std::string& text) {
  Bytes e = Ebcdic(text);
  // The statement's EBCDIC text is preceded by its 4-byte length.
  return Obj(0x2414, Cat({U32(static_cast<uint32_t>(e.size())), e}));
}

Bytes ConnectChain(const DrdaNames& n) {
  Bytes excsat =
      Obj(0x1041, Cat({Obj(0x115E, Ebcdic("QXSENBREL.")),
                       Obj(0x1404, Cat({U16(0x1403), U16(3), U16(0x1444), U16(3), U16(0x240F),
                                        U16(3), U16(0x2407), U16(3)})),
                       Obj(0x1147, Ebcdic("Windows3.X")), Obj(0x116D, Ebcdic("ODBC_Client"))}));
  Bytes accrdb =
      Obj(0x2001, Cat({Obj(0x2110, Ebcdic(n.rdb, 18)), Obj(0x210F, U16(0x2407)),
                       Obj(0x002F, Ebcdic("QTDSQL400")), Obj(0x0035, Obj(0x119C, U16(37))),
                       Obj(0x211A, {0xF0}), Obj(0x112E, Ebcdic("ZOR01011")),
                       Obj(0x2121, U16(0x243C)), Obj(0x2120, U16(0x2426)), Obj(0x213B, {0xF1})}));
  Bytes prepare = Obj(0x200D, Cat({PackageNameCsn(n, 2), Obj(0x2116, {0xF1})}));
  // The first two DSSes use correlators 1 and 2; the last two share correlator 3.
  return Cat({Dss(0x41, 1, excsat), Dss(0x41, 2, accrdb), Dss(0x51, 3, prepare),
              Dss(0x03, 3, SqlStatement("DECLARE CUR2 CURSOR FOR C2"))});
}

Bytes BindChain(const DrdaNames& n) {
  Bytes bgnbnd = Obj(
      0x2002, Cat({PackageNameCt(n), Obj(0x211D, U16(0x2422)), Obj(0x2128, Ebcdic(n.collection)),
                   Obj(0x211E, U16(0x2425)), Obj(0x119A, Obj(0x119C, U16(37))),
                   Obj(0x2124, U16(0x2445)), Obj(0x211C, U16(0x241F)), Obj(0x2132, U16(0x2417)),
                   Obj(0x2122, U16(0x2429)), Obj(0x2121, U16(0x243C)), Obj(0x2120, U16(0x2426)),
                   Obj(0x2123, U16(0x242E)), Obj(0x0045, Ebcdic("Zor Software Package"))}));
  Bytes chain = Dss(0x41, 1, bgnbnd);
  // Sections 1 to 10 each add two DSSes under correlator s + 1, so they take 2 to 11 and the
  // closing DSSes take 12 and 13.
  for (uint16_t s = 1; s <= 10; ++s) {
    std::string text = "DECLARE CUR" + std::to_string(s) + " CURSOR FOR C" + std::to_string(s);
    chain = Cat({chain, Dss(0x51, static_cast<uint16_t>(s + 1), Obj(0x2004, PackageNameCsn(n, s))),
                 Dss(0x43, static_cast<uint16_t>(s + 1), SqlStatement(text))});
  }
  Bytes endbnd = Obj(0x2009, Cat({PackageNameCt(n), Obj(0x2127, U16(10))}));
  return Cat({chain, Dss(0x41, 12, endbnd), Dss(0x01, 13, Obj(0x200E, {}))});
}

std::vector<ReplyObject> ParseReply(const Bytes& reply, bool* wellFormed) {
  std::vector<ReplyObject> out;
  size_t at = 0;
  bool ok = true;
  while (ok && at < reply.size()) {
    // A DSS needs its full 6-byte header and 0xD0 at offset 2; on any malformed piece parsing
    // stops, ok turns false, and the objects already parsed are still returned.
    if (reply.size() - at < 6 || reply[at + 2] != 0xD0) {
      ok = false;
      break;
    }
    size_t length = (reply[at] << 8) | reply[at + 1];
    // The top bit of the length marks a segmented DSS; the remaining 15 bits give the length of
    // its first segment including the header.
    const bool segmented = (length & 0x8000) != 0;
    length &= 0x7FFF;
    if (length < 6 || at + length > reply.size()) {
      ok = false;
      break;
    }
    // Only the low four bits of the format byte are kept as the object's type.
    uint8_t type = reply[at + 3] & 0x0F;
    // The DSS's body, its continuations (2-byte headers that count
    // themselves, the top bit set while another follows) joined on.
    Bytes body(reply.begin() + at + 6, reply.begin() + at + length);
    at += length;
    for (bool more = segmented; more;) {
      if (reply.size() - at < 2) {
        ok = false;
        break;
      }
      size_t piece = (reply[at] << 8) | reply[at + 1];
      more = (piece & 0x8000) != 0;
      piece &= 0x7FFF;
      if (piece < 2 || at + piece > reply.size()) {
        ok = false;
        break;
      }
      body.insert(body.end(), reply.begin() + at + 2, reply.begin() + at + piece);
      at += piece;
    }
    size_t pos = 0;
    while (ok && pos < body.size()) {
      if (body.size() - pos < 4) {
        ok = false;
        break;
      }
      size_t olen = (body[pos] << 8) | body[pos + 1];
      uint16_t cp = static_cast<uint16_t>((body[pos + 2] << 8) | body[pos + 3]);
      size_t header = 4;
      // An extended length needs all 8 header bytes present, e.g. 300 data bytes give olen 308.
      if (olen == 0x8008 && body.size() - pos >= 8) {
        // An extended length: the data's length in the 4 bytes after the
        // code point.
        header = 8;
        olen = header + ((size_t{body[pos + 4]} << 24) | (size_t{body[pos + 5]} << 16) |
                         (size_t{body[pos + 6]} << 8) | body[pos + 7]);
      }
      // An object shorter than its own header or running past the joined body ends parsing as
      // malformed.
      if (olen < header || olen > body.size() - pos) {
        ok = false;
        break;
      }
      out.push_back(
          ReplyObject{type, cp, Bytes(body.begin() + pos + header, body.begin() + pos + olen)});
      pos += olen;
    }
  }
  if (wellFormed != nullptr) *wellFormed = ok;
  return out;
}

// The first object with the code point wins; nullptr when none has it.
const ReplyObject* Find(const std::vector<ReplyObject>& objects, uint16_t codePoint) {
  for (const auto& o : objects)
    if (o.code_point == codePoint) return &o;
  return nullptr;
}

int32_t SqlcodeOf(const ReplyObject& object) {
  // An empty object, a first byte of 0xFF, or fewer than five bytes gives 0; otherwise bytes 1 to
  // 4 are read as a big-endian signed code.
  if (object.data.empty() || object.data[0] == 0xFF || object.data.size() < 5) return 0;
  return static_cast<int32_t>((uint32_t{object.data[1]} << 24) | (uint32_t{object.data[2]} << 16) |
                              (uint32_t{object.data[3]} << 8) | object.data[4]);
}

int32_t LastSqlcode(const std::vector<ReplyObject>& objects) {
  // Each qualifying object of either code point overrides the one before, so the result is the
  // last one's code, even if that is 0, and 0 when none qualifies.
  int32_t code = 0;
  for (const auto& o : objects)
    if ((o.code_point == 0x2408 || o.code_point == 0x2411) && !o.data.empty() && o.data[0] != 0xFF)
      code = SqlcodeOf(o);
  return code;
}

}  // namespace qx::hostsim::testing

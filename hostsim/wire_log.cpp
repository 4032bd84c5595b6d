// Writes each conversation's DRDA bytes to a pcap file, for protocol analysers.
#include "hostsim/wire_log.h"

#include <sys/time.h>

#include <algorithm>

#include "hostsim/private_log.h"

namespace qx::hostsim {
namespace {

constexpr uint32_t kPcapMagic = 0xA1B2C3D4;
constexpr uint32_t kLinkTypeRawIpv4 = 228;
constexpr uint16_t kDrdaPort = 446;
constexpr uint32_t kClientAddress = 0x7F000002;  // 127.0.0.2: the requester
constexpr uint32_t kServerAddress = 0x7F000001;  // 127.0.0.1: this host
// Payload bytes per packet; together with the 40 header bytes this stays within the 16-bit IPv4
// total length and the 65535 snap length.
constexpr size_t kSegment = 16384;
constexpr uint8_t kFin = 0x01, kSyn = 0x02, kPsh = 0x08, kAck = 0x10;

void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v >> 16));
  Put16(b, static_cast<uint16_t>(v));
}

// Adds the data onto `sum` as big-endian 16-bit words, treating an odd last byte as a high byte
// padded with zero. Fold then turns the 32-bit sum into the ones'-complement Internet checksum by
// adding the carries back in and inverting.
uint32_t Sum(const uint8_t* data, size_t size, uint32_t sum = 0) {
  for (size_t i = 0; i + 1 < size; i += 2) sum += (uint32_t{data[i]} << 8) | data[i + 1];
  if (size % 2 != 0) sum += uint32_t{data[size - 1]} << 8;
  return sum;
}
uint16_t Fold(uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// The pcap headers are written little-endian, the byte order their magic number announces, while
// packet fields go out big-endian through Put16 and Put32.
void Little32(FILE* f, uint32_t v) {
  uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                  static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
  fwrite(b, 1, 4, f);
}
void Little16(FILE* f, uint16_t v) {
  uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  fwrite(b, 1, 2, f);
}

}  // namespace

WireLog::~WireLog() {
  if (file_ != nullptr) fclose(file_);
}

bool WireLog::Open(const std::string& path, std::string& error) {
  file_ = OpenPrivateLog(path);
  if (file_ == nullptr) {
    error = "cannot write the wire log " + path;
    return false;
  }
  // Writes the pcap global header: magic, version 2.4, zone and accuracy 0, snap length 65535 and
  // the raw IPv4 link type.
  Little32(file_, kPcapMagic);
  Little16(file_, 2);
  Little16(file_, 4);
  Little32(file_, 0);
  Little32(file_, 0);
  Little32(file_, 65535);
  Little32(file_, kLinkTypeRawIpv4);
  fflush(file_);
  return true;
}

// Builds one IPv4 and TCP packet around `data` and appends it as a pcap record; each caller holds
// mutex_.
void WireLog::Packet(Stream& s, bool fromClient, uint8_t flags, const uint8_t* data, size_t size) {
  std::vector<uint8_t> p;
  uint16_t total = static_cast<uint16_t>(20 + 20 + size);
  // IPv4 header
  p.push_back(0x45);
  p.push_back(0);
  Put16(p, total);
  Put16(p, 0);
  Put16(p, 0x4000);  // don't fragment
  p.push_back(64);
  p.push_back(6);  // TCP
  // The header checksum is left zero and filled in at bytes 10 and 11 once the 20-byte header has
  // been summed.
  Put16(p, 0);
  Put32(p, fromClient ? kClientAddress : kServerAddress);
  Put32(p, fromClient ? kServerAddress : kClientAddress);
  uint16_t ipSum = Fold(Sum(p.data(), 20));
  p[10] = static_cast<uint8_t>(ipSum >> 8);
  p[11] = static_cast<uint8_t>(ipSum);
  // TCP header
  uint32_t& seq = fromClient ? s.client_seq : s.server_seq;
  uint32_t ack = fromClient ? s.server_seq : s.client_seq;
  Put16(p, fromClient ? s.client_port : kDrdaPort);
  Put16(p, fromClient ? kDrdaPort : s.client_port);
  Put32(p, seq);
  // The acknowledgement is the other side's next sequence number and is sent only with the ACK
  // flag.
  Put32(p, (flags & kAck) ? ack : 0);
  p.push_back(0x50);
  p.push_back(flags);
  Put16(p, 65535);
  Put16(p, 0);
  Put16(p, 0);
  p.insert(p.end(), data, data + size);
  // The TCP checksum covers the pseudo-header (addresses, protocol 6 and TCP length) and the whole
  // segment; bytes 36 and 37 hold it in the TCP header.
  std::vector<uint8_t> pseudo;
  Put32(pseudo, fromClient ? kClientAddress : kServerAddress);
  Put32(pseudo, fromClient ? kServerAddress : kClientAddress);
  Put16(pseudo, 6);
  Put16(pseudo, static_cast<uint16_t>(20 + size));
  uint16_t tcpSum = Fold(Sum(p.data() + 20, 20 + size, Sum(pseudo.data(), pseudo.size())));
  p[36] = static_cast<uint8_t>(tcpSum >> 8);
  p[37] = static_cast<uint8_t>(tcpSum);
  // SYN and FIN each use up one sequence number: the client's SYN at 1000 leaves client_seq at
  // 1001.
  seq += static_cast<uint32_t>(size) + ((flags & (kSyn | kFin)) ? 1 : 0);

  timeval now{};
  gettimeofday(&now, nullptr);
  Little32(file_, static_cast<uint32_t>(now.tv_sec));
  Little32(file_, static_cast<uint32_t>(now.tv_usec));
  Little32(file_, static_cast<uint32_t>(p.size()));
  Little32(file_, static_cast<uint32_t>(p.size()));
  fwrite(p.data(), 1, p.size(), file_);
}

uint32_t WireLog::BeginConversation() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr) return 0;
  // Client ports start at 40000 and wrap after 20000 conversations; sequence numbers start at 1000
  // for the client and 5000 for the server. The returned id is the stream's index plus one, so 0
  // means logging is off.
  Stream s{static_cast<uint16_t>(40000 + streams_.size() % 20000), 1000, 5000};
  streams_.push_back(s);
  Stream& st = streams_.back();
  Packet(st, true, kSyn, nullptr, 0);
  Packet(st, false, kSyn | kAck, nullptr, 0);
  Packet(st, true, kAck, nullptr, 0);
  fflush(file_);
  return static_cast<uint32_t>(streams_.size());
}

void WireLog::Write(uint32_t conversation, bool fromClient, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Ids from a disabled log, and ids out of range, are ignored.
  if (file_ == nullptr || conversation == 0 || conversation > streams_.size()) return;
  Stream& s = streams_[conversation - 1];
  // Bytes are sent in kSegment pieces, so 40000 bytes become 16384, 16384 and 7232.
  for (size_t at = 0; at < bytes.size(); at += kSegment) {
    size_t n = std::min(kSegment, bytes.size() - at);
    Packet(s, fromClient, kPsh | kAck, bytes.data() + at, n);
  }
  fflush(file_);
}

void WireLog::EndConversation(uint32_t conversation) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr || conversation == 0 || conversation > streams_.size()) return;
  Stream& s = streams_[conversation - 1];
  // A FIN from each side and a final ACK close the stream for analysers.
  Packet(s, true, kFin | kAck, nullptr, 0);
  Packet(s, false, kFin | kAck, nullptr, 0);
  Packet(s, true, kAck, nullptr, 0);
  fflush(file_);
}

}  // namespace qx::hostsim

// Writes each conversation's DRDA bytes, both directions, to a pcap file as
// a TCP stream on port 446, so that protocol analysers can read them. Only
// DATA payloads are written: the APPC attach (with its password) never is.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace qx::hostsim {

class WireLog {
 public:
  ~WireLog();
  bool Open(const std::string& path, std::string& error);
  bool enabled() const { return file_ != nullptr; }
  // A new conversation: a TCP handshake with its own client port.
  uint32_t BeginConversation();
  void Write(uint32_t conversation, bool fromClient, const std::vector<uint8_t>& bytes);
  void EndConversation(uint32_t conversation);

 private:
  struct Stream {
    uint16_t client_port;
    uint32_t client_seq;
    uint32_t server_seq;
  };
  void Packet(Stream& s, bool fromClient, uint8_t flags, const uint8_t* data, size_t size);
  std::mutex mutex_;
  FILE* file_ = nullptr;
  std::vector<Stream> streams_;
};

}  // namespace qx::hostsim

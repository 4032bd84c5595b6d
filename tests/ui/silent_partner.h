// A host that takes the connection and never answers: a listening loopback
// socket that nobody reads from. The system's own TCP accepts the
// connection, the request goes into its buffer, and no reply ever comes, so
// every wait for the host lasts its whole partner wait.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace qx::test {

class SilentPartner {
 public:
  SilentPartner() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::listen(listener_, 16) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n) == 0) {
      port_ = ntohs(a.sin_port);
    }
  }
  ~SilentPartner() {
    if (listener_ >= 0) ::close(listener_);
  }
  SilentPartner(const SilentPartner&) = delete;
  SilentPartner& operator=(const SilentPartner&) = delete;

  bool ok() const { return port_ != 0; }
  // Ends every conversation it holds, at once: the connections it never
  // took are reset, and no new one is taken (a wait for it ends now).
  void HangUp() {
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
  }
  // "ROUTER.INI" naming this partner as `system`, with a short partner wait.
  std::string RouterIni(const std::string& system, int partner_wait_seconds) const {
    return "[Locations]\n" + system + "=127.0.0.1:" + std::to_string(port_) +
           "\n[Conversation]\nPartnerWait=" + std::to_string(partner_wait_seconds) + "\n";
  }

 private:
  int listener_ = -1;
  unsigned short port_ = 0;
};

}  // namespace qx::test

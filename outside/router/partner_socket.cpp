// The TCP stream to an APPC partner, shared by every stand-in that carries conversations.
#include "outside/router/partner_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/deadline.h"
#include "platform/descriptor.h"

namespace qx::outside::router {

namespace {

PartnerMiss MissOf(int error) {
  switch (error) {
    case ECONNREFUSED:
      return PartnerMiss::kRefused;
    case ETIMEDOUT:
      return PartnerMiss::kNoAnswer;
    default:
      return PartnerMiss::kFailed;
  }
}

// Connects one address within the deadline: 0, or the reason it did not.
PartnerMiss ConnectOne(int fd, const addrinfo& a, const platform::Deadline& deadline) {
  // A connect that a signal interrupts goes on by itself, as one in progress.
  if (::connect(fd, a.ai_addr, a.ai_addrlen) == 0) return PartnerMiss::kNone;
  if (errno != EINPROGRESS && errno != EINTR) return MissOf(errno);
  pollfd p{fd, POLLOUT, 0};
  const int n = platform::PollUntil(&p, 1, deadline);
  if (n == 0) return PartnerMiss::kNoAnswer;
  if (n < 0) return PartnerMiss::kFailed;
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return PartnerMiss::kFailed;
  return error == 0 ? PartnerMiss::kNone : MissOf(error);
}

}  // namespace

int ConnectToPartner(const Endpoint& endpoint, std::chrono::milliseconds timeout,
                     PartnerMiss* miss) {
  PartnerMiss why = PartnerMiss::kNoAddress;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  int fd = -1;
  if (::getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) == 0) {
    // One wait for every address of the name.
    const platform::Deadline deadline(timeout);
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
      fd = platform::AboveStandardDescriptors(
          ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
      if (fd < 0) {
        why = PartnerMiss::kFailed;
        continue;
      }
      why = ConnectOne(fd, *a, deadline);
      if (why != PartnerMiss::kNone) {
        ::close(fd);
        fd = -1;
      }
    }
    ::freeaddrinfo(found);
  }
  if (fd >= 0) KeepPartnerSocket(fd);
  if (miss != nullptr) *miss = why;
  return fd;
}

std::string PartnerMissText(std::string_view location, const Endpoint& endpoint, PartnerMiss miss,
                            std::chrono::milliseconds timeout) {
  // A literal IPv6 address keeps its brackets, as ROUTER.INI writes it.
  const bool v6 = endpoint.host.find(':') != std::string::npos;
  std::string text = "the host at " + (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" +
                     endpoint.port + " (" + std::string(location) + " in " + kRouterIni + " [" +
                     kLocationsSection + "]) ";
  switch (miss) {
    case PartnerMiss::kNone:
      return text + "answered";
    case PartnerMiss::kNoAddress:
      return text + "has no address: the name is not known";
    case PartnerMiss::kRefused:
      return text + "refused the connection: nothing listens there";
    case PartnerMiss::kNoAnswer: {
      const auto ms = timeout.count();
      return text + "did not answer within " +
             (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
    }
    case PartnerMiss::kFailed:
      break;
  }
  return text + "could not be reached";
}

std::string UnknownLocationText(std::string_view location) {
  if (location.empty()) return "no system was named";
  return std::string(kRouterIni) + " [" + kLocationsSection + "] does not list " +
         std::string(location) + " with an address";
}

void KeepPartnerSocket(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A host that vanishes without closing (a cut cable, a crashed machine) is
  // noticed by the probes instead of leaving the stream open for ever.
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  int idle = kKeepAliveIdleSeconds, interval = kKeepAliveIntervalSeconds, count = kKeepAliveProbes;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

}  // namespace qx::outside::router

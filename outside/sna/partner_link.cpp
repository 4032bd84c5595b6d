// Opening a conversation with the partner that "ROUTER.INI" names for a location.
#include "outside/sna/partner_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "outside/router/partner_socket.h"

namespace qx::outside::sna {
int OpenPartnerStream(const router::Endpoint& endpoint, const appc::AttachRequest& attach,
                      std::chrono::milliseconds connectTimeout,
                      std::chrono::milliseconds writeTimeout, bool& connected) {
  // Cleared first, so a failed connect reports false whatever the caller's variable held.
  connected = false;
  int fd = router::ConnectToPartner(endpoint, connectTimeout);
  if (fd < 0) return -1;
  // Set before the attach is written: a failed write still returns -1 but leaves this true.
  connected = true;
  std::vector<uint8_t> record = appc::EncodeAttach(attach);
  appc::IoStatus sent = appc::WriteAll(fd, record, writeTimeout);
  // Wiped before the write status is checked, so both paths clear it.
  explicit_bzero(record.data(), record.size());
  if (sent != appc::IoStatus::kOk) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace qx::outside::sna

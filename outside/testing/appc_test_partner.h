// A small APPC responder on a loopback TCP port, for tests only. It accepts
// an attach with the configured TP name, user id and password and refuses
// any other (as a host does, with the SNA sense code), then answers each turn
// of the client: by default it echoes the turn's bytes back in one
// transmission; with scripted replies it sends each reply's transmissions in
// order, the last one with the send indication, or misbehaves after them
// (hangs up, stalls, or sends empty records) as a broken host would.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qx::outside::testing {

class AppcTestPartner {
 public:
  struct Settings {
    std::string tp_name = "QXTEST";
    std::string user_id = "TESTUSER";
    std::string password = "SECRET";
    // Bytes per transmission of an echo (0 = all in one).
    size_t echo_split = 0;
    // When set, a turn without a scripted reply is answered with what this
    // gives for the turn's bytes (in one transmission) instead of an echo.
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>& turn)> answer;
  };
  using Transmission = std::vector<uint8_t>;
  using Reply = std::vector<Transmission>;

  // What the partner saw; the password is never kept, only whether it matched.
  struct Attach {
    std::string location, tp_name, mode_name, user_id;
    uint8_t security = 0;
    bool accepted = false;
  };

  explicit AppcTestPartner(Settings settings);
  ~AppcTestPartner();
  AppcTestPartner(const AppcTestPartner&) = delete;
  AppcTestPartner& operator=(const AppcTestPartner&) = delete;

  // Listens on 127.0.0.1 at a free port; returns the port (0 on failure).
  uint16_t Start();
  void Stop();

  // What the partner does after a scripted reply's transmissions.
  enum class Then {
    kPassTurn,      // the last transmission carries the send indication
    kHangUp,        // none does; the stream is closed after the last
    kStall,         // none does; then nothing more is sent until Stop
    kEmptyRecords,  // none does; then empty records that keep the turn, until
                    // the client hangs up or Stop
    kDrip,          // none does; then one byte of data a record every 100 ms,
                    // never passing the turn, until the client hangs up or Stop
    kTwice,         // the reply passes the turn, then the same reply again,
                    // unasked (out of turn)
  };

  // Replies used in order for the next turns, before echoing resumes.
  void QueueReply(Reply reply, Then then = Then::kPassTurn);

  std::vector<Attach> Attaches();
  std::vector<std::vector<uint8_t>> Turns();  // each turn's bytes as received
  int Deallocates();
  // Waits (bounded) until `count` deallocates arrived; false on timeout.
  bool WaitForDeallocates(int count, int timeoutMs);
  // Waits (bounded) until the partner has written its answer to `count`
  // attaches; false on timeout. Once written on loopback, the answer waits in
  // the client's stream, so the client's next verb finds it without relying
  // on how soon this partner's thread got to run.
  bool WaitForAttachAnswers(int count, int timeoutMs);

 private:
  void AcceptLoop();
  void Serve(int fd);

  Settings settings_;
  int listener_ = -1;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> servers_;
  struct Scripted {
    Reply reply;
    Then then = Then::kPassTurn;
  };
  std::deque<Scripted> replies_;
  std::vector<Attach> attaches_;
  std::vector<std::vector<uint8_t>> turns_;
  int deallocates_ = 0;
  int attach_answers_ = 0;
};

}  // namespace qx::outside::testing

// A host-access object for unit tests: sign-on succeeds or fails as the test
// says, and a sign-on can be held until the test releases it.
#pragma once

#include "driver/api/connection.h"
#include "driver/host/host_access.h"

#include <condition_variable>
#include <mutex>

namespace qx::driver::testing {

class FakeHostAccess : public CHostAccess {
 public:
  void Connect(CODBCConnection& connection) override {
    {
      std::unique_lock lock(mutex_);
      in_connect_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !hold_connect_; });
      in_connect_ = false;
    }
    ++connects_;
    if (fail_sign_on_) OpenSession(connection);  // the product's failure
  }
  bool Disconnect(CODBCConnection&) override {
    ++disconnects_;
    return true;
  }

  void set_fail_sign_on(bool fail) { fail_sign_on_ = fail; }
  int connects() const { return connects_; }
  int disconnects() const { return disconnects_; }

  // Holding: the next Connect waits inside the API lock until Release.
  void Hold() {
    std::lock_guard lock(mutex_);
    hold_connect_ = true;
  }
  void WaitUntilInside() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return in_connect_; });
  }
  void Release() {
    std::lock_guard lock(mutex_);
    hold_connect_ = false;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool hold_connect_ = false;
  bool in_connect_ = false;
  bool fail_sign_on_ = false;
  int connects_ = 0;
  int disconnects_ = 0;
};

}  // namespace qx::driver::testing

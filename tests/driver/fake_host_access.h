// A host-access object for unit tests: sign-on succeeds or fails as the test
// says, and a sign-on can be held until the test releases it.
#pragma once

#include "driver/api/connection.h"
#include "driver/host/host_access.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace qx::driver::testing {

class FakeHostAccess : public CHostAccess {
 public:
  // The product's connection start (fresh profile) ends here instead of
  // at the DRDA client library.
  void ConnectDRDA(CODBCConnection& connection) override {
    {
      std::unique_lock lock(mutex_);
      in_connect_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !hold_connect_; });
      in_connect_ = false;
    }
    ++connects_;
    last_user_ = connection.user();
    last_password_ = connection.password();
    last_database_ = connection.database();
    if (fail_sign_on_ || (!valid_password_.empty() && connection.password() != valid_password_)) {
      connection.PostErrorText("S1000", kRefusedResult, "");
      throw CODBCException(SQL_ERROR);
    }
  }
  bool DisconnectDRDA(CODBCConnection&) override {
    ++disconnects_;
    return true;
  }

  // The result code of a refused sign-on.
  static constexpr std::int32_t kRefusedResult = 259;

  void set_fail_sign_on(bool fail) { fail_sign_on_ = fail; }
  // Only this password signs on (any, while empty).
  void set_valid_password(std::string password) { valid_password_ = std::move(password); }
  const std::string& last_user() const { return last_user_; }
  const std::string& last_password() const { return last_password_; }
  const std::string& last_database() const { return last_database_; }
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
  std::string valid_password_;
  std::string last_user_, last_password_, last_database_;
};

}  // namespace qx::driver::testing

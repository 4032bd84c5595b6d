// A host-access object for unit tests: sign-on succeeds or fails as the test
// says, and a sign-on can be held until the test releases it.
#pragma once

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "driver/common/odbc_exception.h"
#include "driver/host/host_access.h"

namespace qx::driver::testing {

class FakeHostAccess : public CHostAccess {
 public:
  // The product's connection start (fresh profile) ends here instead of
  // at the DRDA client library.
  void ConnectDRDA(HostConnectionRecord& connection) override {
    {
      std::unique_lock lock(mutex_);
      in_connect_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !hold_connect_ || cancelled_; });
      in_connect_ = false;
      if (cancelled_) {
        // As the DRDA library gives up a wait it was told to cancel.
        hold_connect_ = false;
        connection.PostErrorText("S1000", kRefusedResult, "");
        throw CODBCException(SQL_ERROR);
      }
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
  // The connect dialog's Cancel during a sign-on: a held sign-on gives up.
  void CancelSignOn(bool on) override {
    std::lock_guard lock(mutex_);
    cancelled_ = on;
    if (on) ++cancels_;
    changed_.notify_all();
  }
  int cancels() {
    std::lock_guard lock(mutex_);
    return cancels_;
  }
  bool DisconnectDRDA(HostConnectionRecord&) override {
    ++disconnects_;
    return !fail_disconnect_;
  }
  // The deallocation of the host's conversation fails (a lost host).
  void set_fail_disconnect(bool fail) { fail_disconnect_ = fail; }

  // Statements reach this host: each prepare and execution records the host
  // text as it was sent; a failure can be asked for.
  void PrepareOnHost(HostStatementRecord& statement) override {
    prepared_.push_back(HostText(statement));
    if (fail_prepare_) FailStatement(statement, diag::kNotCapable);
  }
  void ExecuteOnHost(HostStatementRecord& statement) override {
    executed_.push_back(HostText(statement));
    // The values a parameter block would carry, as text.
    std::vector<std::string> values;
    for (std::uint16_t i = 0; i < statement.ParameterCount(); ++i) {
      ParameterValue b;
      if (!statement.GetParameter(i, b)) {
        values.push_back("<missing>");
      } else if (b.length_indicator != nullptr && *b.length_indicator == SQL_NULL_DATA) {
        values.push_back("NULL");
      } else if (b.c_type == SQL_C_LONG) {
        values.push_back(std::to_string(*static_cast<const SQLINTEGER*>(b.value)));
      } else if (b.c_type == SQL_C_SHORT) {
        values.push_back(std::to_string(*static_cast<const SQLSMALLINT*>(b.value)));
      } else {
        const char* text = static_cast<const char*>(b.value);
        const SQLLEN n = b.length_indicator == nullptr || *b.length_indicator == SQL_NTS
                             ? static_cast<SQLLEN>(std::strlen(text))
                             : *b.length_indicator;
        values.emplace_back(text, static_cast<std::size_t>(n));
      }
    }
    executed_values_.push_back(values);
    if (fail_execute_) FailStatement(statement, diag::kNotCapable);
  }
  static std::string HostText(HostStatementRecord& statement) {
    const char* text = statement.HostText();
    return text != nullptr ? text : "";
  }
  const std::vector<std::string>& prepared() const { return prepared_; }
  const std::vector<std::string>& executed() const { return executed_; }
  const std::vector<std::vector<std::string>>& executed_values() const { return executed_values_; }
  void set_fail_prepare(bool fail) { fail_prepare_ = fail; }
  void set_fail_execute(bool fail) { fail_execute_ = fail; }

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
  bool Inside() {
    std::lock_guard lock(mutex_);
    return in_connect_;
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
  bool cancelled_ = false;
  int cancels_ = 0;
  bool fail_sign_on_ = false;
  bool fail_prepare_ = false;
  bool fail_execute_ = false;
  bool fail_disconnect_ = false;
  std::vector<std::string> prepared_, executed_;
  std::vector<std::vector<std::string>> executed_values_;
  int connects_ = 0;
  int disconnects_ = 0;
  std::string valid_password_;
  std::string last_user_, last_password_, last_database_;
};

}  // namespace qx::driver::testing

#include "driver/api/error_slot.h"

#include "resources/string_table.h"

namespace qx::driver {

namespace {
constexpr std::size_t kTableTextLimit = 255;
constexpr std::size_t kUnsetFill = 100;

std::string TableText(unsigned id) {
  std::string_view text = qx::resources::kMorven32Strings.Load(id);
  return std::string(text.substr(0, kTableTextLimit));
}
}  // namespace

CODBCError::CODBCError()
    : state_(kUnsetFill, '*'), native_error_(0), message_(kUnsetFill, '*') {}

void CODBCError::Set(unsigned state_id, std::int32_t native_error, unsigned message_id) {
  // Load outside the lock: the lock guards the slot only.
  std::string state = TableText(state_id);
  std::string message = TableText(message_id);
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
  native_error_ = native_error;
  message_ = std::move(message);
}

void CODBCError::SetText(std::string_view state, std::int32_t native_error,
                         std::string_view message) {
  std::string s(state);
  std::string m(message.substr(0, kMaxComposedText));
  std::lock_guard lock(mutex_);
  state_ = std::move(s);
  native_error_ = native_error;
  message_ = std::move(m);
}

bool CODBCError::IsSetLocked() {
  if (state_.empty()) ClearLocked();
  return state_.front() != '*';
}

void CODBCError::ClearLocked() {
  state_ = "*";
  native_error_ = 0;
  message_ = "*";
}

bool CODBCError::IsSet() {
  std::lock_guard lock(mutex_);
  return IsSetLocked();
}

void CODBCError::Clear() {
  std::lock_guard lock(mutex_);
  ClearLocked();
}

std::string CODBCError::GetState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::int32_t CODBCError::GetNativeError() const {
  std::lock_guard lock(mutex_);
  return native_error_;
}

std::string CODBCError::GetMessage() const {
  std::lock_guard lock(mutex_);
  return message_;
}

bool CODBCError::HandOut(Diagnostic& out) {
  std::lock_guard lock(mutex_);
  if (!IsSetLocked()) {
    // The empty pair has no string-table texts: an empty SQLSTATE and message.
    state_.clear();
    native_error_ = 0;
    message_.clear();
    out = Diagnostic{};
    return false;
  }
  out.state = state_;
  out.native_error = native_error_;
  out.message = message_;
  ClearLocked();
  return true;
}

}  // namespace qx::driver

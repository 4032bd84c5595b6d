// The diagnostic of an environment, connection or statement record.
#include "driver/api/error_slot.h"

#include "resources/string_table.h"

namespace qx::driver {

namespace {
// Every string-table text a slot takes is cut to this many characters.
constexpr std::size_t kTableTextLimit = 255;
// A new slot's SQLSTATE and message are this many '*', so IsSet reads it as not set.
constexpr std::size_t kUnsetFill = 100;

std::string_view TableText(unsigned id) {
  return qx::resources::kMorven32Strings.Load(id).substr(0, kTableTextLimit);
}
// What an armed slot reads as: the memory failure, looked up once.
std::string_view ArmedState() {
  // Looked up on first use only; the view refers to the table's own text, which lives as long as
  // the module.
  static const std::string_view text = TableText(diag::kMemoryFailure.state_id);
  return text;
}
std::string_view ArmedMessage() {
  static const std::string_view text = TableText(diag::kMemoryFailure.message_id);
  return text;
}
// The leading '*' is what IsSet tests, so a cleared slot reads as not set.
constexpr std::string_view kClearedText = "*";
}  // namespace

CODBCError::CODBCError() : state_(kUnsetFill, '*'), native_error_(0), message_(kUnsetFill, '*') {}

// The memory-failure pair only marks the slot as armed, copying no text, so arming on every call
// costs no string copy. state_ and message_ keep their old texts, which are not read while armed.
void CODBCError::Set(unsigned state_id, std::int32_t native_error, unsigned message_id) {
  if (state_id == diag::kMemoryFailure.state_id && message_id == diag::kMemoryFailure.message_id) {
    std::lock_guard lock(mutex_);
    form_ = Form::kArmed;
    native_error_ = native_error;
    has_follow_ = false;
    return;
  }
  // The table's texts live as long as the module: looked up outside the
  // lock, which guards the slot only.
  const std::string_view state = TableText(state_id);
  const std::string_view message = TableText(message_id);
  std::lock_guard lock(mutex_);
  form_ = Form::kTexts;
  state_.assign(state);
  native_error_ = native_error;
  message_.assign(message);
  has_follow_ = false;
}

// Both copies are made before taking the lock. The message is cut to kMaxComposedText; the state
// is not cut.
void CODBCError::SetText(std::string_view state, std::int32_t native_error,
                         std::string_view message) {
  std::string s(state);
  std::string m(message.substr(0, kMaxComposedText));
  std::lock_guard lock(mutex_);
  form_ = Form::kTexts;
  state_ = std::move(s);
  native_error_ = native_error;
  message_ = std::move(m);
  has_follow_ = false;
}

void CODBCError::Follow(std::string_view state, std::int32_t native_error,
                        std::string_view message) {
  Diagnostic next{std::string(state), native_error,
                  std::string(message.substr(0, kMaxComposedText))};
  std::lock_guard lock(mutex_);
  follow_ = std::move(next);
  has_follow_ = true;
}

std::string_view CODBCError::FormText(std::string_view armed, const std::string& text) const {
  switch (form_) {
    case Form::kArmed:
      return armed;
    case Form::kCleared:
      return kClearedText;
    case Form::kTexts:
      break;
  }
  return text;
}

std::string_view CODBCError::StateLocked() const { return FormText(ArmedState(), state_); }

std::string_view CODBCError::MessageLocked() const { return FormText(ArmedMessage(), message_); }

// Set with an id that has no entry leaves an empty SQLSTATE. It is turned into the cleared form
// here, which reads "*", so front() below never runs on an empty view.
bool CODBCError::IsSetLocked() {
  if (StateLocked().empty()) ClearLocked();
  return StateLocked().front() != '*';
}

void CODBCError::ClearLocked() {
  form_ = Form::kCleared;
  native_error_ = 0;
  has_follow_ = false;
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
  return std::string(StateLocked());
}

std::int32_t CODBCError::GetNativeError() const {
  std::lock_guard lock(mutex_);
  return native_error_;
}

std::string CODBCError::GetMessage() const {
  std::lock_guard lock(mutex_);
  return std::string(MessageLocked());
}

// When nothing is set, the slot is left with empty texts; the next IsSet finds that empty SQLSTATE
// and turns it into the cleared form.
bool CODBCError::HandOut(Diagnostic& out) {
  std::lock_guard lock(mutex_);
  if (!IsSetLocked()) {
    // The empty pair has no string-table texts: an empty SQLSTATE and message.
    form_ = Form::kTexts;
    state_.clear();
    native_error_ = 0;
    message_.clear();
    out = Diagnostic{};
    return false;
  }
  out.state = StateLocked();
  out.native_error = native_error_;
  out.message = MessageLocked();
  // The follow-on moves into the slot so that the next SQLError call hands it out. The swap leaves
  // the old texts in follow_, but with has_follow_ false they are never read.
  if (has_follow_) {
    form_ = Form::kTexts;
    state_.swap(follow_.state);
    native_error_ = follow_.native_error;
    message_.swap(follow_.message);
    has_follow_ = false;
  } else {
    ClearLocked();
  }
  return true;
}

}  // namespace qx::driver

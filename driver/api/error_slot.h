// The diagnostic of an environment, connection or statement record (and at
// most one that follows it).
// SQLError reads slots without the API lock, so every operation on a slot
// (post, test, read, clear, hand-out) is atomic with respect to the others:
// each takes the slot's own mutex and calls nothing else while holding it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "driver/common/diagnostics.h"

namespace qx::driver {

class CODBCError {
 public:
  // A composed text is kept to this many characters, so that the full
  // length SQLError reports through its 16-bit output never wraps.
  static constexpr std::size_t kMaxComposedText = 32767;

  struct Diagnostic {
    std::string state;
    std::int32_t native_error = 0;
    std::string message;
  };

  CODBCError();  // not set: 100 '*' in SQLSTATE and message, native 0
  CODBCError(const CODBCError&) = delete;
  CODBCError& operator=(const CODBCError&) = delete;

  // Both texts from the driver's string table (at most 255 characters each);
  // an id without an entry gives empty text.
  void Set(unsigned state_id, std::int32_t native_error, unsigned message_id);
  void Set(DiagnosticPair pair, std::int32_t native_error = 0) {
    Set(pair.state_id, native_error, pair.message_id);
  }
  void SetText(std::string_view state, std::int32_t native_error, std::string_view message);
  // A second diagnostic after the one set, handed out after it; any later
  // Set, SetText or Clear drops it.
  void Follow(std::string_view state, std::int32_t native_error, std::string_view message);

  // True unless the SQLSTATE begins with '*'; an empty SQLSTATE is first
  // turned into the cleared form.
  bool IsSet();
  void Clear();

  std::string GetState() const;
  std::int32_t GetNativeError() const;
  std::string GetMessage() const;

  // SQLError's read in one step: when set, copies the diagnostic out, clears
  // the slot (or puts the follow-on in its place) and answers true; when not set, posts the empty pair, hands out
  // its empty values and answers false.
  bool HandOut(Diagnostic& out);

 private:
  bool IsSetLocked();
  void ClearLocked();
  std::string_view StateLocked() const;
  std::string_view MessageLocked() const;
  // One of the slot's texts as its form reads: `armed` or `text`.
  std::string_view FormText(std::string_view armed, const std::string& text) const;

  // Every call arms the slot and most clear it again: those two forms are
  // kept as a mark, without copying their texts, and read as texts.
  enum class Form : std::uint8_t { kTexts, kArmed, kCleared };

  mutable std::mutex mutex_;
  Form form_ = Form::kTexts;
  std::string state_;  // the texts of Form::kTexts
  std::int32_t native_error_ = 0;
  std::string message_;
  bool has_follow_ = false;
  Diagnostic follow_;
};

}  // namespace qx::driver

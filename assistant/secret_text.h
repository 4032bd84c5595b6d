// Text that must leave no copy behind (a user id and a password typed into
// the environment test): its bytes are overwritten before the memory is let
// go, and it is never copied.
#pragma once

#include <string.h>

#include <string>
#include <string_view>

namespace qx::assistant {

class SecretText {
 public:
  SecretText() = default;
  ~SecretText() { Wipe(); }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;

  // Takes the text over; the caller's copy is wiped.
  void Assign(std::string& text) {
    Wipe();
    // Reserved first, so that the copy never reallocates and leaves an
    // unwiped block behind.
    text_.reserve(text.size());
    text_.assign(text);
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
  }
  void Wipe() {
    if (!text_.empty()) explicit_bzero(text_.data(), text_.size());
    text_.clear();
  }
  const char* c_str() const { return text_.c_str(); }
  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }
  char* data() { return text_.data(); }
  std::size_t size() const { return text_.size(); }

 private:
  std::string text_;
};

}  // namespace qx::assistant

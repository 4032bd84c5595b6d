// The named semaphore "QX400Semaphore" shared by every process that loads the
// driver and by the assistant: a process-shared robust mutex in a per-user
// object file of the private runtime directory (created 0600; owner, mode,
// type and single link checked before use). A holder that dies does not
// leave it locked: the next waiter takes it over.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace qx::platform {

class NamedSemaphore {
 public:
  // Creates the object, or opens it when another process created it first.
  // nullptr when it can be neither created nor opened (or is owned by another
  // user).
  static std::unique_ptr<NamedSemaphore> CreateOrOpen(std::string_view name);
  // The same; on failure `why` says which object file (or runtime directory)
  // could not be had and why.
  static std::unique_ptr<NamedSemaphore> CreateOrOpen(std::string_view name, std::string* why);

  virtual ~NamedSemaphore() = default;

  // Waits at most `timeout` for the semaphore; true when this thread now holds it.
  virtual bool Wait(std::chrono::milliseconds timeout) = 0;

  // Releases it; called by the thread that holds it.
  virtual void Release() = 0;
};

}  // namespace qx::platform

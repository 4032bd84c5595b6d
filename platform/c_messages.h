// The C library's texts of system errors and of the dynamic loader, as the
// "C" locale words them, whatever locale the process or the calling thread
// has chosen: strerror and dlerror translate by LC_MESSAGES (German or
// French under de_DE or fr_FR, in that locale's character set), and their
// texts go into diagnostics, message boxes, traces and the odbc.ini writer's
// refusals, which must read the same in every application. Nothing outside
// this file asks the C library for such a text.
#pragma once

#include <dlfcn.h>
#include <string.h>

#include <string>

#include "platform/c_locale.h"

namespace qx::platform {

// The text of the error number `error` ("No such file or directory");
// "Unknown error N" for a number the C library has no text for. Safe from
// any thread.
inline std::string SystemErrorText(int error) {
  const char* text = strerror_l(error, CLocale());
  return text != nullptr ? std::string(text) : "Unknown error " + std::to_string(error);
}

// The dynamic loader's text of this thread's last failure (dlopen, dlsym,
// dlclose), which it then forgets; empty when there was none.
inline std::string LoaderErrorText() {
  // The loader words the text when it is asked for it, by the thread's locale.
  const CLocaleScope c_locale;
  const char* text = ::dlerror();
  return text != nullptr ? std::string(text) : std::string();
}

}  // namespace qx::platform

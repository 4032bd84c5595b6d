// The one rule by which the driver hands a text to an application's buffer.
#pragma once

#include <sql.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace qx::driver {

// Copies `text` into an application buffer of `buffer_length` bytes: with a
// buffer and a length above 0, as much as fits before a terminator and the
// terminator; with a null buffer or a length of 0 nothing is written, and a
// byte past the buffer length never is. True when the text is cut: a buffer
// was given and the text does not fit in it with its terminator. A null
// buffer asks for the length alone and loses nothing (an application that
// wants a column's type and not its name passes no name buffer), and an
// empty text is never cut. The caller writes the whole length, posts its own
// warning, and refuses a negative length where ODBC asks it to.
inline bool CopyTextOut(std::string_view text, void* buffer, SQLLEN buffer_length) {
  if (buffer != nullptr && buffer_length > 0) {
    const std::size_t count = std::min(text.size(), static_cast<std::size_t>(buffer_length - 1));
    auto* out = static_cast<char*>(buffer);
    if (count > 0) std::memcpy(out, text.data(), count);
    out[count] = '\0';
  }
  return buffer != nullptr && !text.empty() && static_cast<SQLLEN>(text.size()) >= buffer_length;
}

}  // namespace qx::driver

// The "C" locale, for the calls whose answers follow the calling thread's
// locale: the application owns the process's locale (setlocale) and may give
// a thread one of its own (uselocale), while what the system reads, matches
// and says must answer as under "C".
#pragma once

#include <locale.h>

namespace qx::platform {

// Every category of the "C" locale; the C library's own object, never freed.
inline locale_t CLocale() {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c_locale;
}

// For its lifetime the calling thread runs under the "C" locale, then under
// whatever it had before (the process's, or its own): for a call into a
// library that compares names with strcasecmp or formats text through the
// locale (unixODBC's installer library, the dynamic loader's messages).
// Other threads keep theirs throughout.
class CLocaleScope {
 public:
  CLocaleScope()
      : old_(CLocale() != static_cast<locale_t>(nullptr) ? uselocale(CLocale())
                                                         : static_cast<locale_t>(nullptr)) {}
  ~CLocaleScope() {
    if (old_ != static_cast<locale_t>(nullptr)) uselocale(old_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t old_;
};

}  // namespace qx::platform

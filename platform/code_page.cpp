// The OEM code page from the locale's character set.
#include "platform/code_page.h"

#include <langinfo.h>
#include <locale.h>

#include <string>

#include "platform/text_case.h"

namespace qx::platform {

namespace {
// The DOS code pages that Windows uses as OEM code pages, reached on Linux
// through the charsets IBMnnn or CPnnn.
constexpr int kDosCodePages[] = {437, 720, 737, 775, 850, 852, 855, 857, 858,
                                 860, 861, 862, 863, 864, 865, 866, 869};

// Sets that are their country's OEM code page as well as its ANSI
// one, by their Linux names (normalised as below).
struct NamedCodePage {
  std::string_view name;
  int code_page;
};
constexpr NamedCodePage kNamedCodePages[] = {
    {"SHIFTJIS", 932}, {"SJIS", 932},   {"WINDOWS31J", 932}, {"CP932", 932}, {"GBK", 936},
    {"CP936", 936},    {"EUCKR", 949},  {"UHC", 949},        {"CP949", 949}, {"BIG5", 950},
    {"CP950", 950},    {"TIS620", 874}, {"CP874", 874},
};

// Upper case without the separators that spellings of one name differ in.
std::string Normalised(std::string_view charset) {
  std::string out;
  for (char c : charset) {
    if (c == '-' || c == '_' || c == ' ') continue;
    out.push_back(AsciiUpper(c));
  }
  return out;
}

// The number after one of the prefixes, or -1 when the rest is no number of
// at most four digits.
int NumberAfter(std::string_view name, std::string_view prefix) {
  if (name.substr(0, prefix.size()) != prefix) return -1;
  const std::string_view digits = name.substr(prefix.size());
  if (digits.empty() || digits.size() > 4) return -1;
  int value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}
}  // namespace

int OemCodePageOfCharset(std::string_view charset) {
  const std::string name = Normalised(charset);
  for (const NamedCodePage& entry : kNamedCodePages)
    if (name == entry.name) return entry.code_page;
  for (std::string_view prefix : {"IBM", "CP"}) {
    const int number = NumberAfter(name, prefix);
    for (int dos : kDosCodePages)
      if (number == dos) return dos;
  }
  return kDefaultOemCodePage;
}

int OemCodePage() {
  // A locale object of our own: setlocale would change the application's
  // locale, and the process locale of a program that never called it is "C"
  // whatever the user chose.
  locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (locale == static_cast<locale_t>(nullptr)) return kDefaultOemCodePage;
  const char* codeset = nl_langinfo_l(CODESET, locale);
  const int code_page = OemCodePageOfCharset(codeset != nullptr ? codeset : "");
  freelocale(locale);
  return code_page;
}

}  // namespace qx::platform

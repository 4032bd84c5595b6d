// The transcript of what the headless back end showed: one line per event.
#include "ui/transcript.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/name_table.h"
#include "platform/trace_file.h"

namespace qx::ui {

namespace {

struct KindName {
  ControlKind value;
  const char* name;
};

// The kind table that NameOf searches; a kind without an entry is printed as "control".
constexpr KindName kKindNames[] = {
    {ControlKind::kStatic, "static"},  {ControlKind::kEdit, "edit"},
    {ControlKind::kButton, "button"},  {ControlKind::kCheckBox, "check"},
    {ControlKind::kComboBox, "combo"}, {ControlKind::kListBox, "list"},
    {ControlKind::kGroupBox, "group"},
};

const char* NameOf(ControlKind kind) {
  const char* name = qx::platform::NameInTable(kKindNames, kind);
  return name != nullptr ? name : "control";
}

std::string Items(const DialogWindow::Control& c) {
  std::string out = "[";
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    if (i != 0) out += ',';
    out += QuoteForTranscript(c.items[i]);
  }
  return out + "]";
}

}  // namespace

std::string QuoteForTranscript(std::string_view text) {
  std::string out = "\"";
  // Reading bytes as unsigned char lets the c < 0x20 test hold for bytes 0x80 and above, which are
  // copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        // Other control bytes and DEL become \x escapes, e.g. byte 0x01 becomes \x01, so each
        // event stays on one line.
        if (c < 0x20 || c == 0x7f) {
          char hex[8];
          // The buffer of 8 holds the four characters of \xNN and the terminator.
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string DescribeControls(const DialogWindow& window) {
  std::string out;
  for (const DialogWindow::Control& c : window.controls()) {
    out += "  ";
    out += NameOf(c.layout.kind);
    out += ' ' + std::to_string(c.layout.id);
    // Edit and combo controls show their field as text=...; other kinds show their text quoted
    // without a key.
    const bool has_text_field =
        c.layout.kind == ControlKind::kEdit || c.layout.kind == ControlKind::kComboBox;
    if (!has_text_field) {
      out += ' ' + QuoteForTranscript(c.text);
    } else if ((c.layout.style & kStylePassword) != 0) {
      // For a password field only whether it is empty is written, never its text.
      out += c.text.empty() ? " password=empty" : " password=set";
    } else {
      out += " text=" + QuoteForTranscript(c.text);
    }
    if (c.layout.kind == ControlKind::kComboBox || c.layout.kind == ControlKind::kListBox) {
      out += " items=" + Items(c);
      const std::vector<int> sel = window.GetSelItems(c.layout.id);
      // sel appears only when something is selected, with its indexes joined by commas.
      if (!sel.empty()) {
        out += " sel=";
        for (std::size_t i = 0; i < sel.size(); ++i) out += (i ? "," : "") + std::to_string(sel[i]);
      }
    }
    if (c.layout.kind == ControlKind::kCheckBox) {
      out += c.check == kChecked         ? " checked"
             : c.check == kIndeterminate ? " indeterminate"
                                         : " unchecked";
    }
    if ((c.layout.style & kStyleReadOnly) != 0) out += " readonly";
    // A limit of 0 writes nothing.
    if (c.limit != 0) out += " limit=" + std::to_string(c.limit);
    if (!c.enabled) out += " disabled";
    if (!c.visible) out += " hidden";
    if (window.default_button() == c.layout.id) out += " default";
    if (window.focus() == c.layout.id) out += " focus";
    out += '\n';
  }
  return out;
}

void AppendTranscript(std::string_view lines) {
  const char* path = std::getenv("QX400_UI_TRANSCRIPT");
  // The variable is read on every call; when it is unset or empty, or there is nothing to write,
  // nothing is recorded.
  if (path == nullptr || *path == '\0' || lines.empty()) return;
  // One event's lines are one record: one write under the file's append
  // lock (several processes of a test write into one transcript), whole or
  // taken back when a full disk stops it part way.
  if (qx::platform::AppendToTraceFile(path, lines, qx::platform::TraceAppend::kCreating))
    return;
  // The transcript is the record of what the dialogs showed: a name it
  // refuses is said once, where the person who asked for it reads.
  static std::atomic<bool> said{false};
  // Only a refused name is reported, and the atomic exchange lets just the first call across all
  // threads print it; other write failures stay silent.
  if (qx::platform::TraceFileNameRefused(path) && !said.exchange(true)) {
    std::string text = qx::platform::TraceFileRefusalText(path);
    // Each CRLF pair becomes one space so the refusal stays on one stderr line; the search resumes
    // at the space just written.
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
      text.replace(at, 2, " ");
    std::fprintf(stderr, "QX400_UI_TRANSCRIPT: %s\n", text.c_str());
  }
}

}  // namespace qx::ui

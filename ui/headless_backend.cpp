// The headless back end never waits for a person. Message boxes are logged to
// stderr and answer their default button; a dialog is shown only when the
// script has steps for it, and otherwise counts as not shown (cancelled).
// Everything shown goes to the transcript.
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "ui/backend.h"
#include "ui/message_box_buttons.h"
#include "ui/transcript.h"
#include "ui/ui_script.h"

namespace qx::ui {

namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend() {
    const char* path = std::getenv("QX400_UI_SCRIPT");
    if (path == nullptr || *path == '\0') return;
    std::vector<std::string> errors;
    steps_ = ParseUiScript(ReadFile(path), errors);
    for (const std::string& e : errors) {
      std::fprintf(stderr, "qx400 ui script %s: %s\n", path, e.c_str());
      AppendTranscript("script error " + e + "\n");
    }
  }

  const char* name() const override { return "headless"; }

  int MessageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                 unsigned style) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::vector<MessageBoxButton> buttons = MessageBoxButtons(style);
    MessageBoxButton answer = DefaultMessageBoxButton(style);
    std::string how = "default";
    if (!steps_.empty() && steps_.front().kind == ScriptStep::kMessageBox) {
      const ScriptStep step = steps_.front();
      steps_.pop_front();
      how = "scripted";
      bool offered = step.text == "default";
      for (const MessageBoxButton& b : buttons) {
        if (b.name == step.text) {
          answer = b;
          offered = true;
        }
      }
      if (!offered) how = "default (scripted \"" + step.text + "\" not offered)";
    }
    std::string names;
    for (const MessageBoxButton& b : buttons) names += (names.empty() ? "" : "|") + std::string(b.name);
    std::fprintf(stderr, "qx400 message box %s: %s -> %s\n", QuoteForTranscript(caption).c_str(),
                 QuoteForTranscript(text).c_str(), std::string(answer.name).c_str());
    AppendTranscript("msgbox caption=" + QuoteForTranscript(caption) + " text=" + QuoteForTranscript(text) +
                     " buttons=" + names + " icon=" + std::string(MessageBoxIconName(style)) +
                     " owner=" + DescribeOwner(owner) + " answer=" + std::string(answer.name) + " " + how +
                     "\n");
    return answer.result;
  }

  int RunModal(const DialogTemplate& tmpl, Dialog& logic, WindowHandle owner) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string title = Title(tmpl);
    if (steps_.empty() || steps_.front().kind != ScriptStep::kDialog || !Matches(steps_.front(), tmpl)) {
      std::fprintf(stderr, "qx400 dialog %s needs a person: not shown\n", title.c_str());
      AppendTranscript("dialog " + title + " not shown (needs a person)\n");
      return kDialogNotShown;
    }
    steps_.pop_front();
    DialogWindow window(tmpl, logic, owner);
    running_.push_back(&window);
    window.Initialise();
    AppendTranscript("dialog " + title + " shown owner=" + DescribeOwner(owner) + "\n" +
                     DescribeControls(window));
    while (!window.ended() && !steps_.empty() && steps_.front().kind != ScriptStep::kDialog) {
      const ScriptStep step = steps_.front();
      steps_.pop_front();
      RunStep(window, step);
    }
    if (!window.ended()) {
      // The person walked away: Escape, as the close box would.
      AppendTranscript("script ends for dialog " + title + ": escape\n");
      window.UserEscape();
    }
    if (!window.ended()) window.EndDialog(kDialogNotShown);
    running_.pop_back();
    AppendTranscript("dialog " + title + " closed result=" + std::to_string(window.result()) + "\n" +
                     DescribeControls(window));
    return window.result();
  }

 private:
  static std::string Title(const DialogTemplate& tmpl) {
    return std::to_string(tmpl.id) + " " + QuoteForTranscript(tmpl.caption);
  }

  static bool Matches(const ScriptStep& step, const DialogTemplate& tmpl) {
    return step.number >= 0 ? step.number == tmpl.id : step.text == tmpl.caption;
  }

  std::string DescribeOwner(WindowHandle owner) const {
    if (owner == nullptr) return "none";
    for (const DialogWindow* w : running_) {
      if (w->handle() == owner) return "dialog " + std::to_string(w->dialog_template().id);
    }
    return "window";
  }

  static int EntryIndex(const DialogWindow& window, const ScriptStep& step) {
    return step.number >= 0 ? step.number : window.FindStringExact(step.id, step.text);
  }

  void RunStep(DialogWindow& window, const ScriptStep& step) {
    std::string line = "step ";
    bool done = true;
    switch (step.kind) {
      case ScriptStep::kSet: {
        const bool secret = (window.Style(step.id) & kStylePassword) != 0;
        line += "set " + std::to_string(step.id) + " " + (secret ? "<hidden>" : QuoteForTranscript(step.text));
        AppendTranscript(line + "\n");
        done = window.UserSetText(step.id, step.text);
        break;
      }
      case ScriptStep::kClick:
        AppendTranscript(line + "click " + std::to_string(step.id) + "\n");
        done = window.UserClick(step.id);
        break;
      case ScriptStep::kCheck:
        AppendTranscript(line + "check " + std::to_string(step.id) + " " + std::to_string(step.number) + "\n");
        // A person can only click: click when the state differs.
        if (window.GetCheck(step.id) != step.number || !window.HasControl(step.id)) {
          done = window.UserClick(step.id) && window.GetCheck(step.id) == step.number;
        }
        break;
      case ScriptStep::kSelect:
      case ScriptStep::kDoubleClick: {
        const bool dbl = step.kind == ScriptStep::kDoubleClick;
        AppendTranscript(line + (dbl ? "dblclick " : "select ") + std::to_string(step.id) + " " +
                         (step.number >= 0 ? std::to_string(step.number) : QuoteForTranscript(step.text)) + "\n");
        const int index = EntryIndex(window, step);
        done = dbl ? window.UserDoubleClick(step.id, index) : window.UserSelect(step.id, index);
        break;
      }
      case ScriptStep::kDropDown:
        AppendTranscript(line + "dropdown " + std::to_string(step.id) + "\n");
        done = window.UserDropDown(step.id);
        break;
      case ScriptStep::kEscape:
        AppendTranscript(line + "escape\n");
        window.UserEscape();
        break;
      case ScriptStep::kEnter:
        AppendTranscript(line + "enter\n");
        done = window.UserEnter();
        break;
      case ScriptStep::kSnapshot:
        AppendTranscript("snapshot dialog " + Title(window.dialog_template()) + "\n" + DescribeControls(window));
        break;
      case ScriptStep::kMessageBox:
        AppendTranscript("script line " + std::to_string(step.line) +
                         ": msgbox step while no message box is shown (skipped)\n");
        break;
      case ScriptStep::kDialog:
        break;
    }
    if (!done) {
      AppendTranscript("refused: a person could not do that (control missing, hidden, disabled or read-only)\n");
    }
  }

  std::recursive_mutex mutex_;
  std::deque<ScriptStep> steps_;
  std::vector<const DialogWindow*> running_;
};

}  // namespace

std::unique_ptr<Backend> CreateHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace qx::ui

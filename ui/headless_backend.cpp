// The headless back end never waits for a person. Message boxes are logged to
// stderr and answer their default button; a dialog is shown only when the
// script has steps for it, and otherwise counts as not shown (cancelled).
// Everything shown goes to the transcript. A frame runs the frame steps of the
// script (commands, pointer moves, closing) and then waits for its watched
// descriptors.
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/descriptor.h"
#include "ui/backend.h"
#include "ui/message_box_buttons.h"
#include "ui/transcript.h"
#include "ui/ui_script.h"

namespace qx::ui {

namespace {

// A line for the person watching standard error; nothing when the
// application runs without one (a daemon closes descriptor 2, and the
// system's own descriptors never take its place).
template <class... Args>
void SayOnStandardError(const char* format, Args... args) {
  if (!qx::platform::StandardErrorOpen()) return;
  std::fprintf(stderr, format, args...);
}

// A file that cannot be opened gives an empty string rather than an error.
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
    // With the variable unset or empty there are no steps: every box answers its default and every
    // dialog counts as not shown.
    if (path == nullptr || *path == '\0') return;
    std::vector<std::string> errors;
    steps_ = ParseUiScript(ReadFile(path), errors);
    // Each parse error is said on standard error and also recorded, so a transcript shows why
    // later steps may not match.
    for (const std::string& e : errors) {
      SayOnStandardError("qx400 ui script %s: %s\n", path, e.c_str());
      AppendTranscript("script error " + e + "\n");
    }
  }

  const char* name() const override { return "headless"; }
  bool ShowsWindows() const override { return false; }

  int MessageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                 unsigned style) override {
    // The mutex is recursive, so dialog logic run by RunModal on this thread can open a box or a
    // nested dialog and lock it again.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::vector<MessageBoxButton> buttons = MessageBoxButtons(style);
    MessageBoxButton answer = DefaultMessageBoxButton(style);
    std::string how = "default";
    // A scripted answer is taken only when the next step is a msgbox step; any other step stays
    // queued for its dialog or frame.
    if (!steps_.empty() && steps_.front().kind == ScriptStep::kMessageBox) {
      const ScriptStep step = steps_.front();
      steps_.pop_front();
      how = "scripted";
      // The word "default" counts as offered and keeps the style's default. Example: kYesNo with
      // "cancel" scripted finds no such button, so "yes" is answered and the transcript notes the
      // refusal.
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
    // Button words are joined with '|', e.g. "yes|no|cancel".
    for (const MessageBoxButton& b : buttons)
      names += (names.empty() ? "" : "|") + std::string(b.name);
    SayOnStandardError("qx400 message box %s: %s -> %s\n", QuoteForTranscript(caption).c_str(),
                       QuoteForTranscript(text).c_str(), std::string(answer.name).c_str());
    AppendTranscript("msgbox caption=" + QuoteForTranscript(caption) +
                     " text=" + QuoteForTranscript(text) + " buttons=" + names + " icon=" +
                     std::string(MessageBoxIconName(style)) + " owner=" + DescribeOwner(owner) +
                     " answer=" + std::string(answer.name) + " " + how + "\n");
    // The result is the chosen button's id from the button table, e.g. 7 for "no".
    return answer.result;
  }

  int RunModal(const DialogTemplate& tmpl, Dialog& logic, WindowHandle owner) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const std::string title = Title(tmpl);
    // A dialog step that does not match this dialog is left queued, so a later dialog can still
    // take it.
    if (steps_.empty() || steps_.front().kind != ScriptStep::kDialog ||
        !Matches(steps_.front(), tmpl)) {
      SayOnStandardError("qx400 dialog %s needs a person: not shown\n", title.c_str());
      AppendTranscript("dialog " + title + " not shown (needs a person)\n");
      return kDialogNotShown;
    }
    steps_.pop_front();
    DialogWindow window(tmpl, logic, owner);
    // running_ is a stack of open dialogs, so DescribeOwner can name a dialog that owns a nested
    // box or dialog; the entry is popped before the window leaves scope.
    running_.push_back(&window);
    window.Initialise();
    AppendTranscript("dialog " + title + " shown owner=" + DescribeOwner(owner) + "\n" +
                     DescribeControls(window));
    // Steps run until the dialog ends or the steps run out; a dialog step here was opened by no
    // step and waits for a later dialog, and a frame step belongs to the frame once this dialog
    // returns.
    while (!window.ended() && !steps_.empty() && steps_.front().kind != ScriptStep::kDialog &&
           !IsFrameStep(steps_.front())) {
      const ScriptStep step = steps_.front();
      steps_.pop_front();
      RunStep(window, step);
    }
    if (!window.ended()) {
      // The person walked away: Escape, as the close box would.
      AppendTranscript("script ends for dialog " + title + ": escape\n");
      window.UserEscape();
    }
    // If the logic ignored Escape, the dialog is ended anyway so the caller sees it as not shown.
    if (!window.ended()) window.EndDialog(kDialogNotShown);
    running_.pop_back();
    AppendTranscript("dialog " + title + " closed result=" + std::to_string(window.result()) +
                     "\n" + DescribeControls(window));
    return window.result();
  }

  void RunFrame(FrameWindow& frame) override {
    const std::string title = QuoteForTranscript(frame.frame_template().title);
    AppendTranscript("frame " + title + " shown headless\n");
    // Raise count and top-most state are compared after each step or wait, so each change is
    // recorded once; two raises between checks give one line.
    unsigned raised = frame.raise_count();
    bool on_top = frame.top_most();
    while (!frame.closed()) {
      if (std::optional<ScriptStep> step = TakeFrameStep()) {
        RunFrameStep(frame, *step);
      } else if (!WaitForWatches(frame)) {
        AppendTranscript("frame " + title + " has nothing to wait for: closed\n");
        frame.Close();
      }
      if (frame.raise_count() != raised) {
        raised = frame.raise_count();
        AppendTranscript("frame " + title + " brought to the front\n");
      }
      if (frame.top_most() != on_top) {
        on_top = frame.top_most();
        AppendTranscript("frame " + title + (on_top ? " stays on top\n" : " no longer on top\n"));
      }
    }
    AppendTranscript("frame " + title + " closed\n");
  }

 private:
  static bool IsFrameStep(const ScriptStep& step) {
    return step.kind == ScriptStep::kCommand || step.kind == ScriptStep::kHover ||
           step.kind == ScriptStep::kClose;
  }

  // The next frame step; steps meant for a dialog that no command opened are
  // passed over.
  std::optional<ScriptStep> TakeFrameStep() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    while (!steps_.empty()) {
      const ScriptStep step = steps_.front();
      steps_.pop_front();
      if (IsFrameStep(step)) return step;
      AppendTranscript("script line " + std::to_string(step.line) +
                       ": not a frame step (skipped)\n");
    }
    return std::nullopt;
  }

  static void RunFrameStep(FrameWindow& frame, const ScriptStep& step) {
    switch (step.kind) {
      case ScriptStep::kCommand:
        AppendTranscript("step command " + std::to_string(step.id) + "\n");
        if (!frame.UserCommand(step.id))
          AppendTranscript("refused: the frame has no such button\n");
        break;
      case ScriptStep::kHover:
        AppendTranscript("step hover " + std::to_string(step.id) + "\n");
        frame.UserHover(step.id);
        AppendTranscript("status " + QuoteForTranscript(frame.status_text()) + "\n");
        break;
      default:
        AppendTranscript("step close\n");
        frame.UserClose();
        break;
    }
  }

  // Waits until a watched descriptor is readable and runs its handler; false
  // when there is nothing to watch.
  static bool WaitForWatches(FrameWindow& frame) {
    // The copy keeps fds[i] and watches[i] aligned even if a handler adds watches; new ones are
    // polled on the next wait.
    const std::vector<FrameWindow::Watch> watches = frame.watches();  // handlers may add more
    if (watches.empty()) return false;
    std::vector<pollfd> fds;
    for (const FrameWindow::Watch& w : watches) fds.push_back(pollfd{w.fd, POLLIN, 0});
    // A timeout of -1 waits without limit for some descriptor to be readable.
    const int ready = ::poll(fds.data(), fds.size(), -1);
    // A signal's interruption returns true so the run polls again; any other failure returns false
    // and the frame closes.
    if (ready < 0) return errno == EINTR;
    // Handlers stop running as soon as one of them closes the frame.
    for (std::size_t i = 0; i < fds.size() && !frame.closed(); ++i) {
      // POLLNVAL means a watched descriptor is not open; false closes the frame as having nothing
      // to wait for.
      if ((fds[i].revents & POLLNVAL) != 0) return false;
      // Any returned event, hang-up and error included, runs the handler so it can read the end of
      // input.
      if (fds[i].revents != 0) watches[i].ready();
    }
    return true;
  }

  static std::string Title(const DialogTemplate& tmpl) {
    return std::to_string(tmpl.id) + " " + QuoteForTranscript(tmpl.caption);
  }

  static bool Matches(const ScriptStep& step, const DialogTemplate& tmpl) {
    // A step number of zero or more matches the template id; otherwise the caption must match
    // exactly.
    return step.number >= 0 ? step.number == tmpl.id : step.text == tmpl.caption;
  }

  std::string DescribeOwner(WindowHandle owner) const {
    if (owner == nullptr) return "none";
    for (const DialogWindow* w : running_) {
      // An owner that is one of the running dialogs is named by its template id.
      if (w->handle() == owner) return "dialog " + std::to_string(w->dialog_template().id);
    }
    // Any other non-null handle is only called a window.
    return "window";
  }

  static int EntryIndex(const DialogWindow& window, const ScriptStep& step) {
    // A number of zero or more is the entry's index; otherwise the entry is looked up by its exact
    // text in control step.id.
    return step.number >= 0 ? step.number : window.FindStringExact(step.id, step.text);
  }

  void RunStep(DialogWindow& window, const ScriptStep& step) {
    std::string line = "step ";
    bool done = true;
    switch (step.kind) {
      case ScriptStep::kSet: {
        // Password-style controls are logged as <hidden>, so the typed secret never reaches the
        // transcript.
        const bool secret = (window.Style(step.id) & kStylePassword) != 0;
        line += "set " + std::to_string(step.id) + " " +
                (secret ? "<hidden>" : QuoteForTranscript(step.text));
        AppendTranscript(line + "\n");
        done = window.UserSetText(step.id, step.text);
        break;
      }
      case ScriptStep::kClick:
        AppendTranscript(line + "click " + std::to_string(step.id) + "\n");
        done = window.UserClick(step.id);
        break;
      case ScriptStep::kCheck:
        AppendTranscript(line + "check " + std::to_string(step.id) + " " +
                         std::to_string(step.number) + "\n");
        // A person can only click: click when the state differs.
        if (window.GetCheck(step.id) != step.number || !window.HasControl(step.id)) {
          // Counts as done only if the click succeeded and left the wanted state; a missing
          // control still goes through UserClick, which gives the refusal.
          done = window.UserClick(step.id) && window.GetCheck(step.id) == step.number;
        }
        break;
      case ScriptStep::kSelect:
      case ScriptStep::kDoubleClick: {
        const bool dbl = step.kind == ScriptStep::kDoubleClick;
        AppendTranscript(
            line + (dbl ? "dblclick " : "select ") + std::to_string(step.id) + " " +
            (step.number >= 0 ? std::to_string(step.number) : QuoteForTranscript(step.text)) +
            "\n");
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
        // Escape always counts as done, whatever the logic makes of it.
        window.UserEscape();
        break;
      case ScriptStep::kEnter:
        AppendTranscript(line + "enter\n");
        done = window.UserEnter();
        break;
      case ScriptStep::kSnapshot:
        AppendTranscript("snapshot dialog " + Title(window.dialog_template()) + "\n" +
                         DescribeControls(window));
        break;
      case ScriptStep::kMessageBox:
        // A msgbox step is taken only by MessageBox while it heads the queue; here no box is open,
        // so the step is dropped.
        AppendTranscript("script line " + std::to_string(step.line) +
                         ": msgbox step while no message box is shown (skipped)\n");
        break;
      case ScriptStep::kDialog:
      case ScriptStep::kCommand:  // frame steps end a dialog's steps before they get here
      case ScriptStep::kHover:
      case ScriptStep::kClose:
        break;
    }
    // A refused step leaves one refusal line right after its own step line.
    if (!done) {
      AppendTranscript(
          "refused: a person could not do that (control missing, hidden, disabled or read-only)\n");
    }
  }

  std::recursive_mutex mutex_;
  // Steps are consumed from the front by boxes, dialogs and the frame alike, in script order.
  std::deque<ScriptStep> steps_;
  std::vector<const DialogWindow*> running_;
};

}  // namespace

std::unique_ptr<Backend> CreateHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace qx::ui

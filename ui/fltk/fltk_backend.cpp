// The drawing back end: dialogs and message boxes as FLTK windows on the X
// display. Built as a plug-in of its own (the only code that links FLTK) and
// loaded by the dialog layer when a display is present.
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <FL/Fl.H>
#include <FL/x.H>

#include "ui/backend.h"
#include "ui/fltk/dialog_view.h"
#include "ui/fltk/frame_view.h"
#include "ui/fltk/message_box_view.h"

namespace qx::ui {

namespace {

// FLTK keeps one display, one event queue and one modal stack for the
// process, so every back end instance shares this lock (recursive: a
// dialog's logic opens message boxes and dialogs from inside its handlers).
std::recursive_mutex& FltkLock() {
  static std::recursive_mutex lock;
  return lock;
}

// Opens the display once. FLTK's own opening ends the process when the
// display cannot be reached, so it is opened here first.
bool OpenDisplay() {
  if (fl_display != nullptr) return true;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  fl_open_display(display);
  return true;
}

class FltkBackend final : public Backend {
 public:
  const char* name() const override { return "fltk"; }
  bool ShowsWindows() const override { return true; }

  int MessageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                 unsigned style) override {
    std::lock_guard<std::recursive_mutex> lock(FltkLock());
    SyncAll();
    return RunMessageBox(WindowOf(owner), text, caption, style, [this] { SyncAll(); });
  }

  int RunModal(const DialogTemplate& tmpl, Dialog& logic, WindowHandle owner) override {
    std::lock_guard<std::recursive_mutex> lock(FltkLock());
    DialogWindow model(tmpl, logic, owner);
    model.Initialise();
    // The logic may end the dialog while it starts; it is then never drawn.
    if (model.ended()) return model.result();
    DialogView view(model, WindowOf(owner));
    running_.push_back(&view);
    view.Show();
    while (!model.ended()) {
      if (!view.window()->shown()) {
        // Taken down from outside: as Escape, else not answered.
        model.UserEscape();
        if (!model.ended()) model.EndDialog(kDialogNotShown);
        break;
      }
      Fl::wait();
      SyncAll();
    }
    running_.pop_back();
    return model.result();
  }

  void RunFrame(FrameWindow& frame) override {
    std::lock_guard<std::recursive_mutex> lock(FltkLock());
    FrameView view(frame);
    view.Show();
    while (!frame.closed()) {
      Fl::wait();
      view.Sync();
      SyncAll();
    }
  }

 private:
  void SyncAll() {
    for (DialogView* view : running_) view->Sync();
  }

  Fl_Window* WindowOf(WindowHandle owner) const {
    for (DialogView* view : running_) {
      if (view->model().handle() == owner) return view->window();
    }
    return nullptr;
  }

  std::vector<DialogView*> running_;
};

}  // namespace

}  // namespace qx::ui

// The plug-in's one entry: a back end drawing on the display named by
// $DISPLAY, or null when that display cannot be opened.
extern "C" __attribute__((visibility("default"))) qx::ui::Backend* qx_ui_fltk_create_backend() {
  std::lock_guard<std::recursive_mutex> lock(qx::ui::FltkLock());
  if (!qx::ui::OpenDisplay()) return nullptr;
  return new (std::nothrow) qx::ui::FltkBackend();
}

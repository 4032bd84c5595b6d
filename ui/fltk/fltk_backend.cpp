// The drawing back end: dialogs and message boxes as FLTK windows on the X
// display. Built as a plug-in of its own (the only code that links FLTK) and
// loaded by the dialog layer when a display is present. Every module that
// links the dialog layer (the driver, the setup library, a program) makes a
// back end of its own from this one plug-in; what FLTK keeps once per
// process (the display, the event queue, the dialogs shown) is kept here once
// as well, so that a dialog of one module opens over a dialog of another.
#include <X11/Xft/Xft.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <FL/Fl.H>
#include <FL/x.H>

#include "ui/backend.h"
#include "ui/fltk/dialog_view.h"
#include "ui/fltk/frame_view.h"
#include "ui/fltk/message_box_view.h"
#include "ui/fltk/x_window.h"

namespace qx::ui {

namespace {

// FLTK keeps one display, one event queue and one modal stack for the
// process, so every back end instance shares this lock (recursive: a
// dialog's logic opens message boxes and dialogs from inside its handlers).
std::recursive_mutex& FltkLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The dialogs shown, innermost last (under FltkLock).
std::vector<DialogView*>& Running() {
  static std::vector<DialogView*> running;
  return running;
}

// FLTK draws every text with Xft and, when Xft opens no font at all (a
// font configuration without fonts, as on a server reached over ssh -X),
// prints a line and ends the process: the process of an application whose
// driver shows a dialog. So the display is handed to FLTK only once Xft has
// opened a font on it as FLTK would open its last resort, "sans".
bool FontsFound(Display* display) {
  XftFont* font = XftFontOpen(display, DefaultScreen(display), XFT_FAMILY, XftTypeString, "sans",
                              XFT_PIXEL_SIZE, XftTypeDouble, 14.0, nullptr);
  if (font == nullptr) return false;
  XftFontClose(display, font);
  return true;
}

// Opens the display once. FLTK's own opening ends the process when the
// display cannot be reached, so it is opened here first; a display without
// fonts is closed again, never handed to FLTK, and not tried again. Xlib
// serves the dialogs of several threads in turn (an application shows them
// from whichever thread calls the driver): its locks are asked for before
// its first connection of this plug-in.
std::atomic<bool> display_open{false};
bool fonts_missing = false;  // under FltkLock
const char* OpenDisplay() {
  if (fl_display != nullptr) return nullptr;
  if (fonts_missing) return "no font can be opened (check the FontConfig configuration)";
  XInitThreads();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return "the display cannot be opened";
  if (!FontsFound(display)) {
    XCloseDisplay(display);
    fonts_missing = true;
    return "no font can be opened (check the FontConfig configuration)";
  }
  fl_open_display(display);
  WatchHeldOverKeys();
  display_open.store(true);
  return nullptr;
}

// A message box asked for by a dialog's work while the dialog is busy: it is
// shown by the thread that draws, which the work's thread waits for.
struct BoxRequest {
  WindowHandle owner;
  std::string text;
  std::string caption;
  unsigned style;
  int answer = 0;
  bool done = false;
};

// The busy dialog (at most one: it is modal), the thread its work runs on
// and the boxes that work asked for. Only that work is served by the drawing
// thread meanwhile; any other thread's dialog or box waits for its turn, as
// it does while a dialog is idle.
struct BusyState {
  std::mutex mutex;
  std::condition_variable answered;
  std::thread::id work_thread;
  bool active = false;
  std::deque<BoxRequest*> boxes;
};

// Whether the calling thread is the work of the busy dialog.
bool IsBusyWork(const BusyState& busy) {
  return busy.active && std::this_thread::get_id() == busy.work_thread;
}
BusyState& Busy() {
  static BusyState state;
  return state;
}

DialogView* ViewOf(WindowHandle owner) {
  for (DialogView* view : Running()) {
    if (view->model().handle() == owner) return view;
  }
  return nullptr;
}

void SyncAll() {
  for (DialogView* view : Running()) view->Sync();
}

// The program's frame while it runs (under FltkLock). A close that comes
// while a dialog is open (a signal, a driver's close request, the end of the
// program that started it: all heard by the frame's watches while the
// dialog runs) cancels the dialogs and boxes, so that the program ends now,
// not after a person answers them.
FrameWindow* running_frame = nullptr;
bool EndRequested() { return running_frame != nullptr && running_frame->closed(); }

// Where a window owned by `owner` opens, and what it stands for.
OwnerPlace PlaceOf(WindowHandle owner) {
  OwnerPlace place;
  if (owner == nullptr) return place;
  if (DialogView* view = ViewOf(owner)) {
    Fl_Window* w = view->window();
    if (w->shown()) {
      place = {true, w->x(), w->y(), w->w(), w->h(), fl_xid(w)};
    }
    return place;
  }
  ForeignWindow foreign;
  if (FindForeignWindow(owner, foreign))
    place = {true, foreign.x, foreign.y, foreign.w, foreign.h, foreign.xid};
  return place;
}

int ShowMessageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                   unsigned style) {
  SyncAll();
  DialogView* owner_view = ViewOf(owner);
  // The keyboard goes back to the dialog the box stood over (before the box
  // goes), then the focus to the control that dialog names (as the logic may
  // have chosen meanwhile).
  DialogView* back =
      owner_view != nullptr ? owner_view : (Running().empty() ? nullptr : Running().back());
  const int answer = RunMessageBox(
      PlaceOf(owner), text, caption, style, [] { SyncAll(); },
      [back] {
        if (back != nullptr) back->GiveBackKeyboard();
      },
      [] { return EndRequested(); });
  if (back != nullptr) back->TakeBackFocus();
  return answer;
}

class FltkBackend final : public Backend {
 public:
  const char* name() const override { return "fltk"; }
  bool ShowsWindows() const override { return true; }

  int MessageBox(WindowHandle owner, std::string_view text, std::string_view caption,
                 unsigned style) override {
    {
      // The work of a busy dialog asks: the drawing thread shows the box.
      BusyState& busy = Busy();
      std::unique_lock<std::mutex> lock(busy.mutex);
      if (IsBusyWork(busy)) {
        BoxRequest request{owner, std::string(text), std::string(caption), style};
        busy.boxes.push_back(&request);
        busy.answered.wait(lock, [&] { return request.done; });
        return request.answer;
      }
    }
    std::lock_guard<std::recursive_mutex> lock(FltkLock());
    return ShowMessageBox(owner, text, caption, style);
  }

  int RunModal(const DialogTemplate& tmpl, Dialog& logic, WindowHandle owner) override {
    {
      BusyState& busy = Busy();
      std::lock_guard<std::mutex> lock(busy.mutex);
      // A busy dialog's work cannot show a dialog of its own: the drawing
      // thread waits for it. Another thread waits below for its turn.
      if (IsBusyWork(busy)) return kDialogNotShown;
    }
    std::lock_guard<std::recursive_mutex> lock(FltkLock());
    DialogWindow model(tmpl, logic, owner);
    model.Initialise();
    // The logic may end the dialog while it starts; it is then never drawn.
    if (model.ended()) return model.result();
    // Nor is a dialog that a program asked to end would open.
    if (EndRequested()) return kDialogNotShown;
    DialogView view(model, PlaceOf(owner));
    Running().push_back(&view);
    view.Show();
    while (!model.ended()) {
      if (EndRequested()) {
        // Cancelled as Escape cancels it; a dialog that stays open for
        // Escape ends all the same.
        model.UserEscape();
        if (!model.ended()) model.EndDialog(kIdCancel);
        break;
      }
      if (!view.window()->shown()) {
        // Taken down from outside: as Escape, else not answered.
        model.UserEscape();
        if (!model.ended()) model.EndDialog(kDialogNotShown);
        break;
      }
      Fl::wait();
      SyncAll();
      view.Settle();
    }
    Running().pop_back();
    return model.result();
  }

  void RunBusy(DialogWindow& window, const std::function<void()>& work) override {
    std::lock_guard<std::recursive_mutex> lock(FltkLock());
    DialogView* view = ViewOf(window.handle());
    if (view == nullptr) {
      work();
      return;
    }
    BusyState& busy = Busy();
    {
      std::lock_guard<std::mutex> state(busy.mutex);
      busy.active = true;
    }
    view->Sync();
    view->ShowBusy(true);
    bool finished = false;
    std::thread worker;
    {
      // The work is known by its thread before it can ask for anything
      // (each ask takes this lock first).
      std::lock_guard<std::mutex> state(busy.mutex);
      worker = std::thread([&] {
        work();
        std::lock_guard<std::mutex> done(busy.mutex);
        finished = true;
      });
      busy.work_thread = worker.get_id();
    }
    // The dialog is drawn and answers (Cancel) while the work runs; boxes
    // the work asks for are shown here. FLTK is not told of the work's end
    // (that needs its thread support): the loop looks every tenth of a second.
    // A program asked to end cancels the work, as Cancel does.
    bool end_passed_on = false;
    for (;;) {
      if (!end_passed_on && EndRequested()) {
        end_passed_on = true;
        window.UserEscape();
      }
      BoxRequest* request = nullptr;
      {
        std::lock_guard<std::mutex> state(busy.mutex);
        if (finished) break;
        if (!busy.boxes.empty()) {
          request = busy.boxes.front();
          busy.boxes.pop_front();
        }
      }
      if (request != nullptr) {
        const int answer =
            ShowMessageBox(request->owner, request->text, request->caption, request->style);
        std::lock_guard<std::mutex> state(busy.mutex);
        request->answer = answer;
        request->done = true;
        busy.answered.notify_all();
        continue;
      }
      Fl::wait(0.1);
      SyncAll();
      view->Settle();
    }
    worker.join();
    {
      std::lock_guard<std::mutex> state(busy.mutex);
      busy.active = false;
      busy.work_thread = std::thread::id();
    }
    // What the person typed or clicked while it ran goes nowhere: the next
    // thing the dialog shows (a report) must be seen, not answered at once.
    view->DropQueuedInput();
    HoldOverPressedKeys();
    view->ShowBusy(false);
    SyncAll();
  }

  bool DescribeOwner(WindowHandle owner, std::string& title) override {
    std::lock_guard<std::recursive_mutex> lock(FltkLock());
    if (DialogView* view = ViewOf(owner)) {
      title = view->model().dialog_template().caption;
      return true;
    }
    ForeignWindow foreign;
    if (!FindForeignWindow(owner, foreign)) return false;
    title = foreign.title;
    return true;
  }

  void RunFrame(FrameWindow& frame) override {
    std::lock_guard<std::recursive_mutex> lock(FltkLock());
    FrameView view(frame);
    running_frame = &frame;
    view.Show();
    while (!frame.closed()) {
      Fl::wait();
      view.Sync();
      SyncAll();
    }
    running_frame = nullptr;
  }
};

}  // namespace

}  // namespace qx::ui

// The plug-in's one entry: a back end drawing on the display named by
// $DISPLAY, or null when it cannot draw there, with `why` saying so.
// Once the display is open no lock is needed: a module whose first box comes
// from a busy dialog's work must not wait for the drawing thread.
extern "C" __attribute__((visibility("default"))) qx::ui::Backend* qx_ui_fltk_create_backend(
    const char** why) {
  if (!qx::ui::display_open.load()) {
    std::lock_guard<std::recursive_mutex> lock(qx::ui::FltkLock());
    if (const char* refused = qx::ui::OpenDisplay()) {
      if (why != nullptr) *why = refused;
      return nullptr;
    }
  }
  return new (std::nothrow) qx::ui::FltkBackend();
}

// One dialog drawn with FLTK widgets. The widgets only mirror the dialog's
// state (`DialogWindow`): what a person does goes to the dialog as that
// person's action (UserSetText, UserClick, ...), which notifies the logic, and
// Sync() then brings the widgets up to date with whatever the logic changed.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <FL/Fl_Menu_Item.H>

#include "ui/dialog.h"
#include "ui/fltk/layout.h"
#include "ui/fltk/widgets.h"

class Fl_Browser;
class Fl_Check_Button;
class Fl_Input;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Widget;
class Fl_Window;

namespace qx::ui {

// Where a window opens: centred on its owner when it has one (a dialog shown
// here, or a window of the display an application named), else on the
// screen; inside the screen either way.
struct OwnerPlace {
  bool known = false;
  int x = 0, y = 0, w = 0, h = 0;  // the owner's rectangle on the screen
  unsigned long x_window = 0;      // the owner's X window, for WM_TRANSIENT_FOR (0: none)
};

class DialogView {
 public:
  DialogView(DialogWindow& model, const OwnerPlace& owner);
  ~DialogView();
  DialogView(const DialogView&) = delete;
  DialogView& operator=(const DialogView&) = delete;

  void Show();
  // Brings every widget up to the dialog's state; cheap when nothing changed.
  void Sync();
  // Called between events: once the window is on the screen it gets the
  // keyboard, as a newly opened dialog does.
  void Settle();
  // As a message box over the dialog closes: the keyboard comes back to the
  // dialog's window.
  void GiveBackKeyboard();
  // After a message box over the dialog: the keyboard and the focus come back
  // to the control the dialog names.
  void TakeBackFocus();
  // The person's input queued for the dialog and not yet handled is dropped.
  void DropQueuedInput();
  // Shows that the dialog is busy (the pointer), or no longer.
  void ShowBusy(bool busy);

  DialogWindow& model() { return model_; }
  Fl_Window* window() const;

 private:
  // One control's widgets and the state they were last synced to.
  struct Bound {
    DialogView* view = nullptr;
    std::size_t index = 0;  // in the template; ids repeat (-1 for plain labels)
    int id = 0;
    ControlKind kind = ControlKind::kStatic;
    unsigned style = 0;
    Fl_Widget* outer = nullptr;  // shown/hidden and (de)activated as a whole
    Fl_Box* text = nullptr;
    PushButton* button = nullptr;
    Fl_Check_Button* check = nullptr;
    Fl_Input* input = nullptr;
    Fl_Text_Display* area = nullptr;  // a multi-line edit
    std::unique_ptr<Fl_Text_Buffer> buffer;
    bool filling = false;   // the buffer is being set from the dialog
    bool changing = false;  // the buffer's change is being handed to the dialog
    bool stale = false;     // the buffer shows what the dialog did not keep
    bool area_shown = false;
    DropButton* drop = nullptr;
    Fl_Browser* list = nullptr;
    std::string label;
    std::string synced_text;  // the dialog's text the edit was last set to
    unsigned select_count = 0;
    bool select_pending = false;  // SelectText waits for the edit to have the focus
    std::vector<std::string> items;
    std::vector<std::string> menu_labels;
    std::vector<Fl_Menu_Item> menu;
  };

  void Build(const DialogLayout& layout);
  void BuildCombo(Bound& b, const LayoutRect& r);
  void BuildArea(Bound& b, const ControlTemplate& c, const LayoutRect& r);
  void SyncControl(Bound& b);
  void SyncInput(Bound& b, const DialogWindow::Control& c);
  void SyncArea(Bound& b, const DialogWindow::Control& c);
  void SyncEntries(Bound& b, const DialogWindow::Control& c);
  void SyncFocus();
  void FocusOn(Bound& b);
  void ApplySelection(Bound& b);
  // What the edit of control `id` asks before it inserts a person's text.
  std::function<bool(std::string_view)> AcceptText(int id);
  bool Mnemonic(char letter);
  Bound* FindBound(int id);

  static void OnInput(Fl_Widget* w, void* data);
  static void OnAreaChanged(int pos, int inserted, int deleted, int restyled,
                            const char* deleted_text, void* data);
  static void OnClick(Fl_Widget* w, void* data);
  static void OnCheck(Fl_Widget* w, void* data);
  static void OnMenuPick(Fl_Widget* w, void* data);
  static void OnList(Fl_Widget* w, void* data);
  static void OnClose(Fl_Widget* w, void* data);

  DialogWindow& model_;
  std::unique_ptr<DialogShell> window_;
  std::vector<std::unique_ptr<Bound>> bound_;
  OwnerPlace owner_;
  int synced_focus_ = 0;
  bool keyboard_given_ = false;
};

// The work area of the screen a window owned by `owner` opens on (the
// owner's screen, else the first).
LayoutRect ScreenOf(const OwnerPlace& owner);

// Centres `window` on its owner, or on the screen, and keeps it inside the
// screen with room for a window manager's frame (kFrameRoom).
void PlaceWindow(Fl_Window& window, const OwnerPlace& owner);

}  // namespace qx::ui

// One dialog drawn with FLTK widgets. The widgets only mirror the dialog's
// state (`DialogWindow`): what a person does goes to the dialog as that
// person's action (UserSetText, UserClick, ...), which notifies the logic, and
// Sync() then brings the widgets up to date with whatever the logic changed.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <FL/Fl_Menu_Item.H>

#include "ui/dialog.h"
#include "ui/fltk/layout.h"
#include "ui/fltk/widgets.h"

class Fl_Browser;
class Fl_Check_Button;
class Fl_Input;
class Fl_Widget;
class Fl_Window;

namespace qx::ui {

class DialogView {
 public:
  // `over` is the window to centre on (the owner dialog), or null for the
  // middle of the screen.
  DialogView(DialogWindow& model, Fl_Window* over);
  ~DialogView();
  DialogView(const DialogView&) = delete;
  DialogView& operator=(const DialogView&) = delete;

  void Show();
  // Brings every widget up to the dialog's state; cheap when nothing changed.
  void Sync();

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
    StaticText* text = nullptr;
    PushButton* button = nullptr;
    Fl_Check_Button* check = nullptr;
    Fl_Input* input = nullptr;
    DropButton* drop = nullptr;
    Fl_Browser* list = nullptr;
    std::string label;
    std::size_t limit = 0;
    std::vector<std::string> items;
    std::vector<std::string> menu_labels;
    std::vector<Fl_Menu_Item> menu;
  };

  void Build(const DialogLayout& layout);
  void BuildCombo(Bound& b, const LayoutRect& r);
  void SyncControl(Bound& b);
  void SyncEntries(Bound& b, const DialogWindow::Control& c);
  void SyncFocus();
  Bound* FindBound(int id);

  static void OnInput(Fl_Widget* w, void* data);
  static void OnClick(Fl_Widget* w, void* data);
  static void OnMenuPick(Fl_Widget* w, void* data);
  static void OnList(Fl_Widget* w, void* data);
  static void OnClose(Fl_Widget* w, void* data);

  DialogWindow& model_;
  std::unique_ptr<DialogShell> window_;
  std::vector<std::unique_ptr<Bound>> bound_;
  Fl_Window* over_;
  int synced_focus_ = 0;
};

// Centres `window` on `over`, or on the screen when there is none.
void PlaceWindow(Fl_Window& window, Fl_Window* over);

}  // namespace qx::ui

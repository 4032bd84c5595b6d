// The dialog layer. A dialog is described by a template (its controls by the
// system's control ids) and driven by a logic class with init and command
// handlers; the logic reads and changes the controls only through
// `DialogWindow`, so it is written once and runs under any back end.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/message_box.h"

namespace qx::ui {

enum class ControlKind { kStatic, kEdit, kButton, kCheckBox, kComboBox, kListBox, kGroupBox };

// Styles of a control in its template.
enum ControlStyle : unsigned {
  kStyleNone = 0,
  kStylePassword = 0x1,      // edit: the text is never shown (nor recorded)
  kStyleMultiLine = 0x2,     // edit: line breaks allowed
  kStyleReadOnly = 0x4,      // edit: the person cannot type into it
  kStyleDefault = 0x8,       // button: the default push button
  kStyleSorted = 0x10,       // list or combo box: entries kept sorted
  kStyleMultiSelect = 0x20,  // list box: several entries selectable
  kStyleDropList = 0x40,     // combo box without an edit field
  kStyleDisabled = 0x80,     // starts disabled
  kStyleHidden = 0x100,      // starts hidden
  kStyleBold = 0x200,        // static: drawn in a bold font
};

// Where a drawing back end puts a control. Templates carry no coordinates:
// controls go down a column in template order, a static before a field is
// that field's label, and push buttons stand in a row along the bottom.
enum ControlPlacement : unsigned {
  kPlaceFlow = 0,
  kPlaceRow = 0x1,        // static: a row of its own across the whole width, never a label
  kPlaceNewColumn = 0x2,  // begins the next column, to the right of the ones before
  kPlaceInGroup = 0x4,    // group box: inside the group box before it, not after it
};

struct ControlTemplate {
  int id;
  ControlKind kind;
  std::string text;  // label or initial text
  unsigned style = kStyleNone;
  // A multi-line edit's width in average characters: longer lines wrap there,
  // as the control shows them (0: no wrapping).
  std::size_t columns = 0;
  // The lines a multi-line edit or a list box shows at once (0: a few).
  int rows = 0;
  // ControlPlacement bits. A group box holds the controls after it up to the
  // next group box that is not inside it, or the end of its column.
  unsigned place = kPlaceFlow;
};

struct DialogTemplate {
  int id;  // the system's dialog (template) number
  std::string caption;
  std::vector<ControlTemplate> controls;
};

// Notification codes of WM_COMMAND, with the Windows values.
enum Notification : int {
  kButtonClicked = 0,     // BN_CLICKED
  kListSelChange = 1,     // LBN_SELCHANGE
  kListDoubleClick = 2,   // LBN_DBLCLK
  kComboSelChange = 1,    // CBN_SELCHANGE
  kComboDoubleClick = 2,  // CBN_DBLCLK
  kComboEditChange = 5,   // CBN_EDITCHANGE
  kComboDropDown = 7,     // CBN_DROPDOWN
  kEditChange = 0x300,    // EN_CHANGE
};

// The result of a dialog that could not be shown (no person to answer it, or
// no back end able to show it): callers treat it as cancelled.
constexpr int kDialogNotShown = -1;

// Check box states.
enum CheckState : int { kUnchecked = 0, kChecked = 1, kIndeterminate = 2 };

class Dialog;

// The state of one running dialog: every control's text, enabled and visible
// state, check state, entries and selection, plus focus and result. Calls
// naming an id the dialog does not have do nothing and answer empty/false/-1,
// as the window functions do for a missing control.
class DialogWindow {
 public:
  DialogWindow(const DialogTemplate& tmpl, Dialog& logic, WindowHandle owner);
  DialogWindow(const DialogWindow&) = delete;
  DialogWindow& operator=(const DialogWindow&) = delete;

  const DialogTemplate& dialog_template() const { return template_; }
  WindowHandle owner() const { return owner_; }
  // The opaque handle of this dialog (owner of its message boxes).
  WindowHandle handle() const { return this; }

  bool HasControl(int id) const;
  ControlKind Kind(int id) const;
  unsigned Style(int id) const;

  // Text of a control (a combo box's edit text). Setting the text of a
  // single-line edit notifies the logic with kEditChange, as Windows does.
  std::string GetText(int id) const;
  void SetText(int id, std::string_view text);
  // Overwrites the text's bytes before it is emptied (a password read from
  // an edit leaves no copy behind in the dialog).
  void WipeText(int id);
  // A multi-line edit's lines as the control holds them: its own line breaks,
  // and its wrapped lines each a line of its own (EM_GETLINE).
  std::vector<std::string> GetLines(int id) const;
  // The most characters a person can type into an edit or combo (0 = no
  // limit). Texts are kept in the system's code page (Windows-1252), one
  // byte a character, so the limit counts both.
  void LimitText(int id, std::size_t limit);
  std::size_t TextLimit(int id) const;

  void Enable(int id, bool enabled);
  bool IsEnabled(int id) const;
  void Show(int id, bool visible);
  bool IsVisible(int id) const;

  void SetCheck(int id, int state);
  int GetCheck(int id) const;

  // List and combo box entries. AddString keeps a sorted control sorted
  // (without regard to case) and returns the entry's index, or -1.
  int AddString(int id, std::string_view text);
  int InsertString(int id, int index, std::string_view text);
  bool DeleteString(int id, int index);
  void ResetContent(int id);
  int GetCount(int id) const;
  std::string GetItemText(int id, int index) const;
  // Index of the entry equal to `text` without regard to case, or -1.
  int FindStringExact(int id, std::string_view text) const;

  // Single selection (list box or combo box); -1 clears. A combo box's edit
  // text follows its selection.
  bool SetCurSel(int id, int index);
  int GetCurSel(int id) const;
  // Multiple-selection list boxes.
  bool SetSel(int id, int index, bool selected);
  bool GetSel(int id, int index) const;
  std::vector<int> GetSelItems(int id) const;

  void SetFocus(int id);
  int focus() const { return focus_; }
  // Selects the whole text of an edit (EM_SETSEL 0, -1), as a dialog does
  // when it moves to a field: what the person types next replaces it.
  void SelectText(int id);
  void SetDefaultButton(int id);
  int default_button() const { return default_button_; }

  void EndDialog(int result);
  bool ended() const { return ended_; }
  int result() const { return result_; }

  // A message box owned by this dialog.
  int MessageBox(std::string_view text, std::string_view caption, unsigned style);

  // For back ends: the person's own actions, which notify the logic as the
  // controls would. Each returns false when a person could not do it (the
  // control is missing, hidden, disabled or read-only).
  // The text a person gave an edit or combo box, as a keyboard gives it
  // (UTF-8). It is kept in the system's code page: a character without a
  // form there leaves the text as it was and a box says so; a text longer
  // than the control's limit keeps of what was typed only what fits.
  bool UserSetText(int id, std::string_view typed);
  // Whether text a person is about to type or paste (UTF-8) can be kept;
  // when it cannot, a box over the dialog says so and false comes back.
  bool UserCanType(std::string_view typed);
  bool UserClick(int id);
  bool UserSelect(int id, int index);
  bool UserDoubleClick(int id, int index);
  bool UserDropDown(int id);
  void UserEscape();
  // Enter: presses the push button that has the focus; in a list box of
  // single selection that has the focus it opens the selected entry (as its
  // double-click does); else it presses the default button (IDOK when there
  // is none).
  bool UserEnter();
  // A check box the person clicked, with the state the person gave it:
  // the dialog takes that state (whatever it held meanwhile) and notifies.
  bool UserSetCheck(int id, int state);

  // Runs `work` while the dialog stays up and answers the person: every
  // control but the cancelling button (`cancel_id`, IDCANCEL unless the
  // dialog closes by another) is disabled meanwhile; that button, Escape and
  // the close box call `cancel` once instead of reaching the logic; what the
  // person typed or clicked into the dialog meanwhile is dropped, so that
  // whatever the logic shows next is seen. A drawing back end runs `work` on
  // a thread of its own and keeps drawing; the headless one runs it at once.
  // An exception of `work` comes out here. True when the person asked to
  // cancel.
  bool RunBusy(const std::function<void()>& work, const std::function<void()>& cancel,
               int cancel_id = kIdCancel);
  bool busy() const { return busy_; }

  // Runs the logic's initialisation; true when it sets the focus itself.
  bool Initialise();

  struct Control {
    ControlTemplate layout;
    std::string text;
    bool enabled = true;
    bool visible = true;
    int check = kUnchecked;
    std::size_t limit = 0;
    unsigned select_count = 0;  // SelectText calls so far
    std::vector<std::string> items;
    std::vector<bool> selected;  // multiple selection
    int cur_sel = -1;            // single selection
  };
  const std::vector<Control>& controls() const { return controls_; }

 private:
  Control* Find(int id);
  const Control* Find(int id) const;
  bool Usable(const Control* c) const;
  void Notify(int id, int code);

  DialogTemplate template_;
  Dialog& logic_;
  WindowHandle owner_;
  std::vector<Control> controls_;
  int focus_ = 0;
  int default_button_ = 0;
  bool ended_ = false;
  int result_ = kDialogNotShown;
  bool busy_ = false;
  int busy_cancel_id_ = kIdCancel;
  bool cancel_asked_ = false;
  std::function<void()> busy_cancel_;
};

// Dialog logic (enabling, validation, results), free of any toolkit.
class Dialog {
 public:
  virtual ~Dialog() = default;
  // Returns true to let the back end put the focus on the first field (the
  // first usable edit, combo or list box; else the first usable control).
  virtual bool OnInitDialog(DialogWindow& window);
  // A command from a control (WM_COMMAND). By default OK and Cancel clicks
  // go to OnOK and OnCancel.
  virtual void OnCommand(DialogWindow& window, int id, int code);
  virtual void OnOK(DialogWindow& window);      // ends with IDOK
  virtual void OnCancel(DialogWindow& window);  // ends with IDCANCEL
};

// Shows the dialog modally over `owner` and returns the result it ended with,
// or kDialogNotShown.
int RunModalDialog(const DialogTemplate& tmpl, Dialog& logic, WindowHandle owner);

}  // namespace qx::ui

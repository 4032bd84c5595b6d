// The dialog layer: dialogs described by templates, their controls addressed by id.
#include "ui/dialog.h"

#include <string.h>

#include <algorithm>
#include <exception>

#include "platform/text_case.h"
#include "ui/ansi_text.h"
#include "ui/backend.h"
#include "ui/edit_lines.h"

namespace qx::ui {

namespace {

using qx::platform::AsciiLower;

// Compares byte by byte after AsciiLower, so "apple" sorts before "Banana".
bool LessNoCase(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
}

// Only list boxes and combo boxes hold entries; the entry methods that check this return -1 or
// false for every other kind.
bool HasEntries(ControlKind kind) {
  return kind == ControlKind::kListBox || kind == ControlKind::kComboBox;
}

// What a person's edit leaves in a control that holds at most `limit`
// characters (0: no limit), as an edit control limits typing and pasting:
// of the characters the edit put into `before`, those that do not fit are
// left out, and the text before and after them stays. A text already longer
// than the limit (a stored value shown whole) is cut to the limit.
std::string Limited(const std::string& before, std::string after, std::size_t limit) {
  // Example with limit 5: before "abcd", after "abXYZcd" with XYZ pasted after "ab". The shared
  // prefix is 2 and the shared suffix 2, so the insertion ends at 5; the excess of 2 is cut from
  // the end of the insertion, leaving "abXcd".
  if (limit == 0 || after.size() <= limit) return after;
  // There is no edit to trim here: the text is cut to its first limit bytes.
  if (before.size() > limit) {
    after.resize(limit);
    return after;
  }
  std::size_t prefix = 0;
  while (prefix < before.size() && prefix < after.size() && before[prefix] == after[prefix])
    ++prefix;
  std::size_t suffix = 0;
  // The bounds keep the suffix from overlapping the prefix, so repeated letters are not counted
  // twice.
  while (suffix < before.size() - prefix && suffix < after.size() - prefix &&
         before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
    ++suffix;
  }
  // What was put in lies between the two; it is longer than the excess,
  // since what stayed of `before` fits the limit.
  const std::size_t inserted_end = after.size() - suffix;
  const std::size_t excess = after.size() - limit;
  after.erase(inserted_end - excess, excess);
  return after;
}

}  // namespace

// Controls are copied in template order, which lookups and the default focus search follow; when
// several buttons carry kStyleDefault, the last one wins.
DialogWindow::DialogWindow(const DialogTemplate& tmpl, Dialog& logic, WindowHandle owner)
    : template_(tmpl), logic_(logic), owner_(owner) {
  for (const ControlTemplate& layout : template_.controls) {
    Control control;
    control.layout = layout;
    // Lists show no label; every other control starts with its template text.
    if (!HasEntries(layout.kind)) control.text = layout.text;
    control.enabled = (layout.style & kStyleDisabled) == 0;
    control.visible = (layout.style & kStyleHidden) == 0;
    if (layout.kind == ControlKind::kButton && (layout.style & kStyleDefault) != 0)
      default_button_ = layout.id;
    controls_.push_back(std::move(control));
  }
}

// A linear search; with duplicate ids only the first control is found.
DialogWindow::Control* DialogWindow::Find(int id) {
  for (Control& c : controls_) {
    if (c.layout.id == id) return &c;
  }
  return nullptr;
}

const DialogWindow::Control* DialogWindow::Find(int id) const {
  for (const Control& c : controls_) {
    if (c.layout.id == id) return &c;
  }
  return nullptr;
}

bool DialogWindow::HasControl(int id) const { return Find(id) != nullptr; }
// An unknown id reads as a static control; the other getters likewise answer empty text, no style,
// no limit, unchecked, disabled and hidden.
ControlKind DialogWindow::Kind(int id) const {
  const Control* c = Find(id);
  return c != nullptr ? c->layout.kind : ControlKind::kStatic;
}
unsigned DialogWindow::Style(int id) const {
  const Control* c = Find(id);
  return c != nullptr ? c->layout.style : kStyleNone;
}

std::string DialogWindow::GetText(int id) const {
  const Control* c = Find(id);
  return c != nullptr ? c->text : std::string();
}

// A program change to a single-line edit notifies the logic just as typing does, so OnCommand also
// sees the logic's own SetText calls; the text limit is not applied here.
void DialogWindow::SetText(int id, std::string_view text) {
  Control* c = Find(id);
  if (c == nullptr) return;
  c->text = std::string(text);
  if (c->layout.kind == ControlKind::kEdit && (c->layout.style & kStyleMultiLine) == 0)
    Notify(id, kEditChange);
}

void DialogWindow::WipeText(int id) {
  Control* c = Find(id);
  if (c == nullptr) return;
  // The bytes are overwritten before the string is cleared and its buffer released, so the old
  // text does not remain in freed memory.
  if (!c->text.empty()) explicit_bzero(c->text.data(), c->text.size());
  c->text.clear();
  c->text.shrink_to_fit();
}

std::vector<std::string> DialogWindow::GetLines(int id) const {
  const Control* c = Find(id);
  if (c == nullptr) return {};
  return EditLines(c->text, c->layout.columns);
}

// The limit is only stored here; UserSetText applies it through Limited.
void DialogWindow::LimitText(int id, std::size_t limit) {
  if (Control* c = Find(id)) c->limit = limit;
}

std::size_t DialogWindow::TextLimit(int id) const {
  const Control* c = Find(id);
  return c != nullptr ? c->limit : 0;
}

void DialogWindow::Enable(int id, bool enabled) {
  if (Control* c = Find(id)) c->enabled = enabled;
}
bool DialogWindow::IsEnabled(int id) const {
  const Control* c = Find(id);
  return c != nullptr && c->enabled;
}
void DialogWindow::Show(int id, bool visible) {
  if (Control* c = Find(id)) c->visible = visible;
}
bool DialogWindow::IsVisible(int id) const {
  const Control* c = Find(id);
  return c != nullptr && c->visible;
}

// Any state other than checked or indeterminate becomes unchecked.
void DialogWindow::SetCheck(int id, int state) {
  if (Control* c = Find(id))
    c->check = (state == kChecked || state == kIndeterminate) ? state : kUnchecked;
}
int DialogWindow::GetCheck(int id) const {
  const Control* c = Find(id);
  return c != nullptr ? c->check : kUnchecked;
}

int DialogWindow::AddString(int id, std::string_view text) {
  Control* c = Find(id);
  if (c == nullptr || !HasEntries(c->layout.kind)) return -1;
  std::size_t index = c->items.size();
  // In a sorted list upper_bound places the entry after any that compare equal ignoring case;
  // adding "banana" to "apple", "Cherry" gives index 1.
  if ((c->layout.style & kStyleSorted) != 0) {
    index =
        static_cast<std::size_t>(std::upper_bound(c->items.begin(), c->items.end(), text,
                                                  [](std::string_view t, const std::string& item) {
                                                    return LessNoCase(t, item);
                                                  }) -
                                 c->items.begin());
  }
  return InsertString(id, static_cast<int>(index), text);
}

int DialogWindow::InsertString(int id, int index, std::string_view text) {
  Control* c = Find(id);
  if (c == nullptr || !HasEntries(c->layout.kind)) return -1;
  const int count = static_cast<int>(c->items.size());
  // An index out of range appends the entry.
  if (index < 0 || index > count) index = count;
  c->items.insert(c->items.begin() + index, std::string(text));
  // The selection flags stay parallel to the entries, and the current selection moves down when an
  // entry goes in at or before it; -1 stays -1.
  c->selected.insert(c->selected.begin() + index, false);
  if (c->cur_sel >= index) ++c->cur_sel;
  return index;
}

bool DialogWindow::DeleteString(int id, int index) {
  Control* c = Find(id);
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size())) return false;
  c->items.erase(c->items.begin() + index);
  c->selected.erase(c->selected.begin() + index);
  // Deleting the current entry clears the selection; deleting one before it moves the selection up
  // by one.
  if (c->cur_sel == index) {
    c->cur_sel = -1;
  } else if (c->cur_sel > index) {
    --c->cur_sel;
  }
  return true;
}

void DialogWindow::ResetContent(int id) {
  Control* c = Find(id);
  if (c == nullptr || !HasEntries(c->layout.kind)) return;
  c->items.clear();
  c->selected.clear();
  c->cur_sel = -1;
}

int DialogWindow::GetCount(int id) const {
  const Control* c = Find(id);
  return c != nullptr ? static_cast<int>(c->items.size()) : -1;
}

std::string DialogWindow::GetItemText(int id, int index) const {
  const Control* c = Find(id);
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size())) return {};
  return c->items[static_cast<std::size_t>(index)];
}

int DialogWindow::FindStringExact(int id, std::string_view text) const {
  const Control* c = Find(id);
  if (c == nullptr) return -1;
  for (std::size_t i = 0; i < c->items.size(); ++i) {
    if (qx::platform::EqualNoAsciiCase(c->items[i], text)) return static_cast<int>(i);
  }
  return -1;
}

bool DialogWindow::SetCurSel(int id, int index) {
  Control* c = Find(id);
  if (c == nullptr || !HasEntries(c->layout.kind)) return false;
  // -1 clears the selection and succeeds; any other out-of-range index also clears it but returns
  // false.
  if (index < 0 || index >= static_cast<int>(c->items.size())) {
    c->cur_sel = -1;
    return index == -1;
  }
  c->cur_sel = index;
  // A combo box shows the chosen entry as its text; no notification is sent.
  if (c->layout.kind == ControlKind::kComboBox) c->text = c->items[static_cast<std::size_t>(index)];
  return true;
}

int DialogWindow::GetCurSel(int id) const {
  const Control* c = Find(id);
  return c != nullptr ? c->cur_sel : -1;
}

bool DialogWindow::SetSel(int id, int index, bool selected) {
  Control* c = Find(id);
  // Only multiple-selection lists keep per-entry flags; other controls return false.
  if (c == nullptr || (c->layout.style & kStyleMultiSelect) == 0) return false;
  if (index == -1) {  // all entries, as LB_SETSEL does
    std::fill(c->selected.begin(), c->selected.end(), selected);
    return true;
  }
  if (index < 0 || index >= static_cast<int>(c->items.size())) return false;
  c->selected[static_cast<std::size_t>(index)] = selected;
  return true;
}

bool DialogWindow::GetSel(int id, int index) const {
  const Control* c = Find(id);
  // A single-selection list counts only its current entry as selected.
  if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size())) return false;
  if ((c->layout.style & kStyleMultiSelect) != 0)
    return c->selected[static_cast<std::size_t>(index)];
  return c->cur_sel == index;
}

std::vector<int> DialogWindow::GetSelItems(int id) const {
  std::vector<int> items;
  const Control* c = Find(id);
  if (c == nullptr) return items;
  for (std::size_t i = 0; i < c->items.size(); ++i) {
    if (GetSel(id, static_cast<int>(i))) items.push_back(static_cast<int>(i));
  }
  return items;
}

void DialogWindow::SetFocus(int id) {
  if (Find(id) != nullptr) focus_ = id;
}

// Only edit and combo controls record the request, as a count rather than a range.
void DialogWindow::SelectText(int id) {
  Control* c = Find(id);
  if (c != nullptr &&
      (c->layout.kind == ControlKind::kEdit || c->layout.kind == ControlKind::kComboBox))
    ++c->select_count;
}

void DialogWindow::SetDefaultButton(int id) {
  if (Find(id) != nullptr) default_button_ = id;
}

// After this, Notify drops every further command, so no OnCommand runs for a dialog that is
// ending.
void DialogWindow::EndDialog(int result) {
  ended_ = true;
  result_ = result;
}

int DialogWindow::MessageBox(std::string_view text, std::string_view caption, unsigned style) {
  return ::qx::ui::MessageBox(handle(), text, caption, style);
}

void DialogWindow::Notify(int id, int code) {
  if (!ended_) logic_.OnCommand(*this, id, code);
}

// Person-driven actions work only on controls that exist, are enabled and are visible; the
// program's own calls ignore these states.
bool DialogWindow::Usable(const Control* c) const {
  return c != nullptr && c->enabled && c->visible;
}

// Returns false when the control cannot take typing; returns true once the typing is handled, even
// when it is rejected with a message and the text is left unchanged.
bool DialogWindow::UserSetText(int id, std::string_view typed) {
  Control* c = Find(id);
  if (!Usable(c) || (c->layout.style & kStyleReadOnly) != 0) return false;
  const bool edit = c->layout.kind == ControlKind::kEdit;
  const bool combo =
      c->layout.kind == ControlKind::kComboBox && (c->layout.style & kStyleDropList) == 0;
  if (!edit && !combo) return false;
  focus_ = id;
  std::string text;
  // UserCanType shows the message for an unstorable character; the second conversion produces the
  // Windows-1252 text that is kept.
  if (!UserCanType(typed) || !Utf8ToAnsi(typed, text)) return true;
  // A person cannot type more than the limit allows.
  c->text = Limited(c->text, std::move(text), c->limit);
  // Edits and editable combo boxes send different change codes.
  Notify(id, edit ? kEditChange : kComboEditChange);
  return true;
}

bool DialogWindow::UserCanType(std::string_view typed) {
  std::string kept;
  char32_t unstorable = 0;
  if (Utf8ToAnsi(typed, kept, &unstorable)) return true;
  // Never a byte that stands for another character, nor half a character.
  MessageBox(UnstorableCharacterText(unstorable), template_.caption, kOk | kIconExclamation);
  return false;
}

bool DialogWindow::UserClick(int id) {
  // While work runs, the Cancel control chosen for RunBusy asks the work to end instead of
  // notifying the logic.
  if (busy_ && id == busy_cancel_id_) {
    UserEscape();
    return true;
  }
  Control* c = Find(id);
  if (!Usable(c)) return false;
  if (c->layout.kind == ControlKind::kCheckBox) {
    // A click toggles between checked and unchecked; an indeterminate box becomes checked.
    c->check = c->check == kChecked ? kUnchecked : kChecked;
  } else if (c->layout.kind != ControlKind::kButton) {
    return false;
  }
  focus_ = id;
  Notify(id, kButtonClicked);
  return true;
}

bool DialogWindow::UserSelect(int id, int index) {
  Control* c = Find(id);
  // A selection needs a usable list or combo box and an index inside its entries; otherwise
  // nothing changes and false is returned.
  if (!Usable(c) || !HasEntries(c->layout.kind)) return false;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return false;
  focus_ = id;
  if ((c->layout.style & kStyleMultiSelect) != 0) {
    // A click toggles an entry of a multiple-selection list.
    c->selected[static_cast<std::size_t>(index)] = !c->selected[static_cast<std::size_t>(index)];
    c->cur_sel = index;
  } else {
    // SetCurSel also copies a combo box's entry into its text before the notification.
    SetCurSel(id, index);
  }
  Notify(id, c->layout.kind == ControlKind::kComboBox ? kComboSelChange : kListSelChange);
  return true;
}

bool DialogWindow::UserDoubleClick(int id, int index) {
  Control* c = Find(id);
  if (!Usable(c) || c->layout.kind != ControlKind::kListBox) return false;
  if (index < 0 || index >= static_cast<int>(c->items.size())) return false;
  // Single-selection lists go through SetCurSel; a multiple-selection list only moves its current
  // entry and leaves its flags as they are.
  if ((c->layout.style & kStyleMultiSelect) == 0) SetCurSel(id, index);
  c->cur_sel = index;
  focus_ = id;
  Notify(id, kListDoubleClick);
  return true;
}

bool DialogWindow::UserDropDown(int id) {
  Control* c = Find(id);
  if (!Usable(c) || c->layout.kind != ControlKind::kComboBox) return false;
  focus_ = id;
  Notify(id, kComboDropDown);
  return true;
}

void DialogWindow::UserEscape() {
  if (busy_) {
    // The logic is not asked while the work runs: the work is asked to end.
    if (!cancel_asked_) {
      cancel_asked_ = true;
      // The cancel callback runs at most once per RunBusy, however often Escape is pressed.
      if (busy_cancel_) busy_cancel_();
    }
    return;
  }
  // Escape notifies IDCANCEL whether or not the template has such a control.
  Notify(kIdCancel, kButtonClicked);
}

bool DialogWindow::UserEnter() {
  // Enter does nothing while work runs.
  if (busy_) return false;
  // A push button that has the focus is the one Enter presses.
  const Control* focused = Find(focus_);
  if (focused != nullptr && focused->layout.kind == ControlKind::kButton && Usable(focused)) {
    Notify(focus_, kButtonClicked);
    return true;
  }
  // A list's entry is opened from the keyboard as by a double-click.
  if (focused != nullptr && focused->layout.kind == ControlKind::kListBox && Usable(focused) &&
      (focused->layout.style & kStyleMultiSelect) == 0 && focused->cur_sel >= 0) {
    return UserDoubleClick(focus_, focused->cur_sel);
  }
  // Reached only when neither a focused button nor a focused single-selection list with a current
  // entry took the key.
  const int id = default_button_ != 0 ? default_button_ : static_cast<int>(kIdOk);
  const Control* c = Find(id);
  // When no control has the id, the logic is still notified, so IDOK reaches OnOK in a dialog
  // without an OK button; only a disabled or hidden control stops Enter.
  if (c != nullptr && !Usable(c)) return false;
  // Enter presses the default button, or sends IDOK when there is none.
  Notify(id, kButtonClicked);
  return true;
}

bool DialogWindow::UserSetCheck(int id, int state) {
  Control* c = Find(id);
  if (!Usable(c) || c->layout.kind != ControlKind::kCheckBox) return false;
  // Any state but unchecked sets the box checked, so a person never makes a box indeterminate.
  c->check = state == kUnchecked ? kUnchecked : kChecked;
  focus_ = id;
  Notify(id, kButtonClicked);
  return true;
}

// Disables every control except cancel_id, hands the work to the back end, which by default runs
// it at once, then restores; returns whether Escape or Cancel asked the work to end.
bool DialogWindow::RunBusy(const std::function<void()>& work, const std::function<void()>& cancel,
                           int cancel_id) {
  // Everything but Cancel waits for the work; the states come back after it.
  std::vector<bool> enabled;
  // Enabled states are saved by position and restored the same way, so any enabled state the work
  // sets is replaced by the saved one.
  for (Control& c : controls_) {
    enabled.push_back(c.enabled);
    if (c.layout.id != cancel_id) c.enabled = false;
  }
  busy_ = true;
  busy_cancel_id_ = cancel_id;
  cancel_asked_ = false;
  busy_cancel_ = cancel;
  std::exception_ptr failure;
  // An exception from the work is held until the states are restored, then rethrown, so the
  // controls are enabled again even when the work fails.
  CurrentBackend().RunBusy(*this, [&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
  });
  busy_ = false;
  busy_cancel_ = nullptr;
  for (std::size_t i = 0; i < controls_.size() && i < enabled.size(); ++i)
    controls_[i].enabled = enabled[i];
  if (failure) std::rethrow_exception(failure);
  return cancel_asked_;
}

// The logic's OnInitDialog runs first and may set the focus itself; the default focus is chosen
// only when it asks for one and none was set. Returns the inverse of that request.
bool DialogWindow::Initialise() {
  const bool want_default_focus = logic_.OnInitDialog(*this);
  if (want_default_focus && focus_ == 0) {
    // The first field a person fills in, wherever the buttons stand in the
    // template; a dialog without one starts on its first usable control.
    auto first = [this](bool fields_only) {
      for (const Control& c : controls_) {
        const ControlKind k = c.layout.kind;
        const bool field =
            k == ControlKind::kEdit || k == ControlKind::kComboBox || k == ControlKind::kListBox;
        const bool focusable = k != ControlKind::kStatic && k != ControlKind::kGroupBox;
        if ((fields_only ? field : focusable) && c.enabled && c.visible) return c.layout.id;
      }
      return 0;
    };
    focus_ = first(true);
    // Falls back to the first enabled, visible control that is neither static nor a group box; the
    // focus stays 0 when there is none.
    if (focus_ == 0) focus_ = first(false);
  }
  return !want_default_focus;
}

bool Dialog::OnInitDialog(DialogWindow&) { return true; }

void Dialog::OnCommand(DialogWindow& window, int id, int code) {
  // By default only clicks of IDOK and IDCANCEL end the dialog; every other command is ignored.
  if (code != kButtonClicked) return;
  if (id == kIdOk) OnOK(window);
  if (id == kIdCancel) OnCancel(window);
}

void Dialog::OnOK(DialogWindow& window) { window.EndDialog(kIdOk); }
void Dialog::OnCancel(DialogWindow& window) { window.EndDialog(kIdCancel); }

// The back end in use runs the dialog and returns its result.
int RunModalDialog(const DialogTemplate& tmpl, Dialog& logic, WindowHandle owner) {
  return CurrentBackend().RunModal(tmpl, logic, owner);
}

}  // namespace qx::ui

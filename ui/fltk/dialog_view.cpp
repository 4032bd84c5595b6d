// One dialog drawn with FLTK widgets.
#include "ui/fltk/dialog_view.h"

#include <algorithm>
#include <cstdlib>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Text_Buffer.H>

#include "ui/ansi_text.h"
#include "ui/fltk/x_window.h"

namespace qx::ui {

namespace {

// The bytes FLTK lets an edit hold. The dialog keeps each control's limit
// in characters (FLTK counts bytes of UTF-8, and would cut a character in
// two); this only bounds what a paste can bring.
constexpr int kUnlimitedText = 32767;
constexpr int kDropArrowWidth = 20;

void SetActive(Fl_Widget* w, bool active) {
  if (active && !w->active()) w->activate();
  if (!active && w->active()) w->deactivate();
}

void SetVisible(Fl_Widget* w, bool visible) {
  if (visible && !w->visible()) w->show();
  if (!visible && w->visible()) w->hide();
}

// A multi-line edit shows "\r\n" (and a lone "\r") as one line break; the
// dialog keeps the text as it was given.
std::string DisplayForm(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      shown += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      shown += '\n';
    }
  }
  return shown;
}

bool Focusable(ControlKind kind) {
  return kind != ControlKind::kStatic && kind != ControlKind::kGroupBox;
}

}  // namespace

LayoutRect ScreenOf(const OwnerPlace& owner) {
  int sx = 0, sy = 0, sw = 0, sh = 0;
  Fl::screen_work_area(sx, sy, sw, sh, owner.known ? owner.x + owner.w / 2 : 0,
                       owner.known ? owner.y + owner.h / 2 : 0);
  return {sx, sy, sw, sh};
}

void PlaceWindow(Fl_Window& window, const OwnerPlace& owner) {
  const LayoutRect s = ScreenOf(owner);
  int x = owner.known ? owner.x + (owner.w - window.w()) / 2 : s.x + (s.w - window.w()) / 2;
  int y = owner.known ? owner.y + (owner.h - window.h()) / 2 : s.y + (s.h - window.h()) / 2;
  // Moved up or left when its frame would end outside the screen, then down
  // or right when it would start outside it: the title bar stays on the
  // screen whatever happens to the bottom.
  x = std::max(s.x + kFrameRoom.side, std::min(x, s.x + s.w - kFrameRoom.side - window.w()));
  y = std::max(s.y + kFrameRoom.top, std::min(y, s.y + s.h - kFrameRoom.bottom - window.h()));
  window.position(x, y);
}

DialogView::DialogView(DialogWindow& model, const OwnerPlace& owner)
    : model_(model), owner_(owner) {
  // Fitted to the screen it opens on: a dialog larger than the screen shows
  // less of what scrolls.
  const LayoutRect screen = ScreenOf(owner);
  const DialogLayout layout = LayOutDialog(model, WidestWindow(screen.w), TallestWindow(screen.h));
  window_ = std::make_unique<DialogShell>(layout.width, layout.height, nullptr);
  window_->copy_label(AnsiToUtf8(model.dialog_template().caption).c_str());
  window_->callback(&DialogView::OnClose, this);
  window_->on_enter = [this] {
    model_.UserEnter();
    SyncFocus();
  };
  window_->on_mnemonic = [this](char letter) { return Mnemonic(letter); };
  Build(layout);
  window_->end();
  window_->set_modal();
}

DialogView::~DialogView() {
  window_->hide();
  window_.reset();  // deletes the widgets before the bindings they point to
  // The caller may go on without another look at the event queue: the
  // window must leave the screen now, not at the next dialog.
  Fl::flush();
}

Fl_Window* DialogView::window() const { return window_.get(); }

void DialogView::Build(const DialogLayout& layout) {
  const std::vector<ControlTemplate>& controls = model_.dialog_template().controls;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const ControlTemplate& c = controls[i];
    const LayoutRect& r = layout.rects[i];
    auto b = std::make_unique<Bound>();
    b->view = this;
    b->index = i;
    b->id = c.id;
    b->kind = c.kind;
    b->style = c.style;
    switch (c.kind) {
      case ControlKind::kStatic:
        b->text = new StaticText(r.x, r.y, r.w, r.h);
        b->text->box(FL_NO_BOX);
        b->text->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP |
                       FL_ALIGN_CLIP);
        if ((c.style & kStyleBold) != 0) b->text->labelfont(FL_HELVETICA_BOLD);
        b->outer = b->text;
        break;
      case ControlKind::kGroupBox:
        b->text = new GroupFrame(r.x, r.y, r.w, r.h);
        b->text->box(FL_NO_BOX);
        b->text->labelfont(FL_HELVETICA_BOLD);
        b->outer = b->text;
        break;
      case ControlKind::kButton:
        b->button = new PushButton(r.x, r.y, r.w, r.h);
        b->button->callback(&DialogView::OnClick, b.get());
        b->outer = b->button;
        break;
      case ControlKind::kCheckBox:
        b->check = new Fl_Check_Button(r.x, r.y, r.w, r.h);
        b->check->callback(&DialogView::OnCheck, b.get());
        b->outer = b->check;
        break;
      case ControlKind::kEdit:
        if ((c.style & kStyleMultiLine) != 0) {
          BuildArea(*b, c, r);
          break;
        }
        if ((c.style & kStylePassword) != 0) {
          auto* input = new SecretInput(r.x, r.y, r.w, r.h);
          input->accept_text = AcceptText(c.id);
          b->input = input;
        } else {
          auto* input = new PlainInput(r.x, r.y, r.w, r.h);
          input->accept_text = AcceptText(c.id);
          b->input = input;
        }
        b->input->readonly((c.style & kStyleReadOnly) != 0 ? 1 : 0);
        b->input->maximum_size(kUnlimitedText);
        b->input->when(FL_WHEN_CHANGED);
        b->input->callback(&DialogView::OnInput, b.get());
        b->outer = b->input;
        break;
      case ControlKind::kComboBox:
        BuildCombo(*b, r);
        break;
      case ControlKind::kListBox: {
        const int id = c.id;
        const auto enter = [this, id] {
          model_.SetFocus(id);
          model_.UserEnter();
          SyncFocus();
        };
        Fl_Browser* list = nullptr;
        if ((c.style & kStyleMultiSelect) != 0) {
          auto* multi = new ListBox<Fl_Multi_Browser>(r.x, r.y, r.w, r.h);
          multi->on_enter = enter;
          list = multi;
        } else {
          auto* single = new ListBox<Fl_Hold_Browser>(r.x, r.y, r.w, r.h);
          single->on_enter = enter;
          list = single;
        }
        list->format_char(0);  // entries are shown as written, never as formatting
        list->when(FL_WHEN_CHANGED | FL_WHEN_NOT_CHANGED);
        list->callback(&DialogView::OnList, b.get());
        b->list = list;
        b->outer = list;
        break;
      }
    }
    bound_.push_back(std::move(b));
  }
}

void DialogView::BuildArea(Bound& b, const ControlTemplate& c, const LayoutRect& r) {
  b.buffer = std::make_unique<Fl_Text_Buffer>();
  if ((c.style & kStyleReadOnly) != 0) {
    b.area = new TextViewer(r.x, r.y, r.w, r.h);
  } else {
    auto* editor = new TextEditor(r.x, r.y, r.w, r.h);
    editor->accept_text = AcceptText(c.id);
    b.area = editor;
  }
  b.area->buffer(b.buffer.get());
  b.area->textfont(FL_HELVETICA);
  b.area->textsize(FL_NORMAL_SIZE);
  b.area->scrollbar_width(kLayoutMetrics.scroll_bar);
  if (c.columns != 0) b.area->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  b.buffer->add_modify_callback(&DialogView::OnAreaChanged, &b);
  b.outer = b.area;
}

void DialogView::BuildCombo(Bound& b, const LayoutRect& r) {
  auto* group = new Fl_Group(r.x, r.y, r.w, r.h);
  if ((b.style & kStyleDropList) != 0) {
    // No edit field: the whole box opens the list and shows the selection.
    b.drop = new DropButton(r.x, r.y, r.w, r.h);
    b.drop->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  } else {
    auto* input = new PlainInput(r.x, r.y, r.w - kDropArrowWidth, r.h);
    input->accept_text = AcceptText(b.id);
    input->maximum_size(kUnlimitedText);
    input->when(FL_WHEN_CHANGED);
    input->callback(&DialogView::OnInput, &b);
    b.input = input;
    b.drop = new DropButton(r.x + r.w - kDropArrowWidth, r.y, kDropArrowWidth, r.h);
    input->drop = b.drop;
  }
  // The list opens below the whole box, as wide as it.
  b.drop->area_x = r.x;
  b.drop->area_y = r.y;
  b.drop->area_w = r.w;
  b.drop->area_h = r.h;
  b.drop->when(FL_WHEN_RELEASE | FL_WHEN_NOT_CHANGED);
  b.drop->callback(&DialogView::OnMenuPick, &b);
  Bound* bound = &b;
  b.drop->before_open = [this, bound] {
    if (!model_.UserDropDown(bound->id) || model_.ended()) return false;
    // The logic may have filled the list just now; a list that is still
    // empty (the logic could not fill it) does not open.
    SyncControl(*bound);
    return bound->drop->active_r() && bound->drop->visible_r() && !bound->items.empty();
  };
  group->end();
  group->resizable(nullptr);
  b.outer = group;
}

void DialogView::Show() {
  Sync();  // hidden and disabled controls never flash up as they were built
  PlaceWindow(*window_, owner_);
  // A key still down from whatever came before presses nothing here.
  HoldOverPressedKeys();
  window_->show();
  if (owner_.x_window != 0) SetTransientFor(*window_, owner_.x_window);
  SyncFocus();
  Settle();
}

void DialogView::Settle() {
  if (!keyboard_given_ && window_->shown() && Fl::modal() == window_.get())
    keyboard_given_ = GiveInputFocus(*window_);
}

void DialogView::GiveBackKeyboard() {
  if (window_->shown()) keyboard_given_ = GiveInputFocus(*window_);
}

void DialogView::TakeBackFocus() {
  keyboard_given_ = false;
  synced_focus_ = -1;  // the control is given the focus again, even the same one
  SyncFocus();
  Settle();
}

void DialogView::DropQueuedInput() { ::qx::ui::DropQueuedInput(*window_); }

void DialogView::ShowBusy(bool busy) {
  window_->cursor(busy ? FL_CURSOR_WAIT : FL_CURSOR_DEFAULT);
  if (busy) {
    // No control has the keyboard meanwhile: a key typed in impatience
    // (Enter, Space) must not press Cancel, the one control left usable;
    // Escape and a click on Cancel still cancel.
    Fl::focus(window_.get());
  } else {
    synced_focus_ = -1;  // back to the control the dialog names, once it is no longer busy
  }
  Fl::flush();
}

DialogView::Bound* DialogView::FindBound(int id) {
  for (auto& b : bound_) {
    if (b->id == id) return b.get();
  }
  return nullptr;
}

void DialogView::Sync() {
  for (auto& b : bound_) SyncControl(*b);
  SyncFocus();
}

void DialogView::SyncControl(Bound& b) {
  if (b.index >= model_.controls().size()) return;
  const DialogWindow::Control* c = &model_.controls()[b.index];
  SetVisible(b.outer, c->visible);
  SetActive(b.outer, c->enabled);
  const bool labelled = b.text != nullptr || b.button != nullptr || b.check != nullptr;
  if (labelled && b.label != c->text) {
    b.label = c->text;
    b.outer->copy_label(FltkLabel(c->text, false).c_str());
  }
  if (b.button != nullptr) b.button->set_default(model_.default_button() == b.id);
  // A box the person is pressing right now shows the person's state until
  // the release, when the dialog takes it.
  if (b.check != nullptr && Fl::pushed() != b.check) b.check->value(c->check != kUnchecked ? 1 : 0);
  if (b.input != nullptr) SyncInput(b, *c);
  if (b.area != nullptr) SyncArea(b, *c);
  if (b.drop != nullptr || b.list != nullptr) SyncEntries(b, *c);
}

void DialogView::SyncInput(Bound& b, const DialogWindow::Control& c) {
  const std::string shown = AnsiToUtf8(c.text);
  if (b.synced_text != c.text || shown != b.input->value()) {
    b.synced_text = c.text;
    b.input->value(shown.data(), static_cast<int>(shown.size()));
  }
  if (b.select_count != c.select_count) {
    b.select_count = c.select_count;
    b.select_pending = true;
  }
  if (Fl::focus() == b.input) ApplySelection(b);
}

void DialogView::SyncArea(Bound& b, const DialogWindow::Control& c) {
  // Never from inside the buffer's own change: the editor is not done with it.
  if (b.changing) return;
  if (b.area_shown && b.synced_text == c.text && !b.stale) return;
  const std::string before = b.synced_text;
  const bool appended = b.area_shown && !before.empty() && c.text.size() > before.size() &&
                        c.text.compare(0, before.size(), before) == 0;
  b.synced_text = c.text;
  b.stale = false;
  b.filling = true;
  b.buffer->text(DisplayForm(AnsiToUtf8(c.text)).c_str());
  b.filling = false;
  if (appended) {
    // A text that grows (a log) shows its newest line.
    b.area->insert_position(b.buffer->length());
    b.area->show_insert_position();
  } else {
    // Any other text is read from its start.
    b.area->insert_position(0);
    b.area->scroll(1, 0);
  }
  b.area_shown = true;
}

void DialogView::SyncEntries(Bound& b, const DialogWindow::Control& c) {
  if (b.items != c.items) {
    b.items = c.items;
    if (b.list != nullptr) {
      b.list->clear();
      for (const std::string& item : b.items) b.list->add(AnsiToUtf8(item).c_str());
    } else {
      // FLTK keeps a pointer to the items, so they live in the binding.
      b.drop->menu(nullptr);
      b.menu_labels.clear();
      for (const std::string& item : b.items) b.menu_labels.push_back(FltkLabel(item, true));
      b.menu.assign(b.items.size() + 1, Fl_Menu_Item{});
      for (std::size_t i = 0; i < b.items.size(); ++i) b.menu[i].text = b.menu_labels[i].c_str();
      b.drop->menu(b.menu.data());
    }
  }
  if (b.list != nullptr) {
    const int count = static_cast<int>(b.items.size());
    for (int i = 0; i < count; ++i) {
      const bool on = (c.layout.style & kStyleMultiSelect) != 0
                          ? c.selected[static_cast<std::size_t>(i)]
                          : c.cur_sel == i;
      if ((b.list->selected(i + 1) != 0) != on) b.list->select(i + 1, on ? 1 : 0);
    }
    return;
  }
  if (c.cur_sel >= 0 && c.cur_sel < static_cast<int>(b.items.size())) b.drop->value(c.cur_sel);
  if (b.input == nullptr && b.label != c.text) {
    b.label = c.text;
    b.drop->copy_label(FltkLabel(c.text, true).c_str());
  }
}

void DialogView::FocusOn(Bound& b) {
  Fl_Widget* target = b.input != nullptr  ? static_cast<Fl_Widget*>(b.input)
                      : b.area != nullptr ? static_cast<Fl_Widget*>(b.area)
                      : b.drop != nullptr ? static_cast<Fl_Widget*>(b.drop)
                                          : b.outer;
  target->take_focus();
  if (b.input != nullptr && Fl::focus() == b.input) ApplySelection(b);
}

std::function<bool(std::string_view)> DialogView::AcceptText(int id) {
  return [this, id](std::string_view text) {
    std::string kept;
    if (Utf8ToAnsi(text, kept)) return true;
    // The person is in that control: the focus comes back to it after the
    // box (only then: a key that moves on, Tab, must not pull it back).
    model_.SetFocus(id);
    return model_.UserCanType(text);
  };
}

void DialogView::ApplySelection(Bound& b) {
  if (!b.select_pending) return;
  b.select_pending = false;
  // The caret at the end, the whole text selected: typing replaces it.
  b.input->position(b.input->size(), 0);
}

void DialogView::SyncFocus() {
  // A change made by the logic moves the focus; a person's own moves (Tab,
  // clicks) are left alone. Called right after each action as well, so that
  // keys already queued behind the action reach the control the logic chose.
  // While this dialog is the one a person works in, a focus that went
  // nowhere (a window that had it has gone) comes back to that control.
  // Only the dialog a person works in (the innermost) moves its focus: a
  // dialog under another dialog or a box waits, since taking the focus would
  // also raise it over them.
  if (!window_->shown() || Fl::modal() != window_.get()) return;
  if (model_.busy()) {
    // While the dialog's work runs no control holds the keyboard (also after
    // a box the work asked for): Enter or Space must not press Cancel.
    if (Fl::focus() != window_.get()) Fl::focus(window_.get());
    return;
  }
  // The edits' texts and selections too: a text the logic selected (a
  // refused entry, to be typed over) is selected before the keys behind the
  // action reach it, not after the first of them.
  for (auto& b : bound_) {
    if (b->input != nullptr && b->index < model_.controls().size())
      SyncInput(*b, model_.controls()[b->index]);
  }
  const Fl_Widget* focused = Fl::focus();
  const bool lost = focused == nullptr || focused->top_window() != window_.get();
  if (model_.focus() == synced_focus_ && !lost) return;
  synced_focus_ = model_.focus();
  Bound* b = FindBound(synced_focus_);
  if (b == nullptr || !b->outer->visible_r() || !b->outer->active_r()) {
    if (lost) window_->take_focus();
    return;
  }
  FocusOn(*b);
}

bool DialogView::Mnemonic(char letter) {
  // As a dialog does: a label's letter moves to the first usable control
  // after the label (a disabled field is passed over), a button's presses
  // it, a check box's clicks it.
  for (std::size_t k = 0; k < bound_.size(); ++k) {
    Bound& b = *bound_[k];
    if (MnemonicOf(b.label) != letter || !b.outer->visible_r()) continue;
    if (!Focusable(b.kind)) {
      for (std::size_t n = k + 1; n < bound_.size(); ++n) {
        Bound& next = *bound_[n];
        if (!Focusable(next.kind) || !next.outer->visible_r() || !next.outer->active_r()) continue;
        FocusOn(next);
        return true;
      }
      return true;
    }
    if (!b.outer->active_r()) return true;
    if (b.button != nullptr) {
      FocusOn(b);
      b.button->do_callback();
    } else if (b.check != nullptr) {
      FocusOn(b);
      b.check->value(b.check->value() != 0 ? 0 : 1);
      b.check->do_callback();
    } else {
      FocusOn(b);
    }
    return true;
  }
  return false;
}

void DialogView::OnInput(Fl_Widget*, void* data) {
  auto* b = static_cast<Bound*>(data);
  DialogWindow& model = b->view->model_;
  // A paste cut at the edit's byte limit may end inside a character.
  std::string typed(b->input->value(), static_cast<std::size_t>(b->input->size()));
  typed.resize(typed.size() - IncompleteUtf8Tail(typed));
  const std::size_t caret = std::min(static_cast<std::size_t>(b->input->position()), typed.size());
  model.UserSetText(b->id, typed);
  b->synced_text = model.GetText(b->id);
  const std::string kept = AnsiToUtf8(b->synced_text);
  if (kept != b->input->value()) {
    // The dialog kept less than the edit holds (over its limit, or a
    // character it cannot keep): the edit shows what it kept, with the caret
    // before the text that followed it.
    const std::string_view after = std::string_view(typed).substr(caret);
    std::size_t position = kept.size();
    if (kept.size() >= after.size() &&
        std::string_view(kept).substr(kept.size() - after.size()) == after) {
      position = kept.size() - after.size();
    }
    b->input->value(kept.data(), static_cast<int>(kept.size()));
    b->input->position(static_cast<int>(position));
  }
  b->view->SyncFocus();
}

void DialogView::OnAreaChanged(int, int inserted, int deleted, int, const char*, void* data) {
  auto* b = static_cast<Bound*>(data);
  if (b->filling || (inserted == 0 && deleted == 0)) return;
  char* text = b->buffer->text();
  const std::string typed = text != nullptr ? text : "";
  std::free(text);
  DialogWindow& model = b->view->model_;
  b->changing = true;
  model.UserSetText(b->id, typed);
  b->changing = false;
  b->synced_text = model.GetText(b->id);
  // What the dialog did not keep leaves the buffer once the editor is done
  // with this change.
  if (DisplayForm(AnsiToUtf8(b->synced_text)) != typed) b->stale = true;
  b->view->SyncFocus();
}

void DialogView::OnClick(Fl_Widget*, void* data) {
  auto* b = static_cast<Bound*>(data);
  b->view->model_.UserClick(b->id);
  b->view->SyncFocus();
}

void DialogView::OnCheck(Fl_Widget*, void* data) {
  auto* b = static_cast<Bound*>(data);
  // The state the person gave the box, whatever the dialog held meanwhile.
  b->view->model_.UserSetCheck(b->id, b->check->value() != 0 ? kChecked : kUnchecked);
  b->view->SyncFocus();
}

void DialogView::OnMenuPick(Fl_Widget*, void* data) {
  auto* b = static_cast<Bound*>(data);
  const int index = b->drop->value();
  if (index >= 0) b->view->model_.UserSelect(b->id, index);
  b->view->SyncFocus();
}

void DialogView::OnList(Fl_Widget*, void* data) {
  auto* b = static_cast<Bound*>(data);
  DialogWindow& model = b->view->model_;
  const int current = b->list->value() - 1;
  if ((b->style & kStyleMultiSelect) != 0) {
    // A person's click may change several entries; each change is one
    // toggle for the dialog.
    for (int i = 0; i < b->list->size(); ++i) {
      if ((b->list->selected(i + 1) != 0) != model.GetSel(b->id, i)) model.UserSelect(b->id, i);
    }
  } else if (current >= 0 && current != model.GetCurSel(b->id)) {
    model.UserSelect(b->id, current);
  }
  if (current >= 0 && Fl::event_clicks() > 0) {
    Fl::event_clicks(0);  // one double-click, one notification
    model.UserDoubleClick(b->id, current);
  }
  b->view->SyncFocus();
}

void DialogView::OnClose(Fl_Widget*, void* data) {
  // Escape or the close box: IDCANCEL, as a dialog's close box sends.
  static_cast<DialogView*>(data)->model_.UserEscape();
}

}  // namespace qx::ui

#include "ui/fltk/dialog_view.h"

#include <algorithm>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multi_Browser.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Secret_Input.H>

namespace qx::ui {

namespace {

// What an edit holds when the logic set no limit (FLTK's own default).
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

}  // namespace

void PlaceWindow(Fl_Window& window, Fl_Window* over) {
  int x = 0, y = 0, w = Fl::w(), h = Fl::h();
  if (over != nullptr && over->shown()) {
    x = over->x();
    y = over->y();
    w = over->w();
    h = over->h();
  }
  window.position(std::max(0, x + (w - window.w()) / 2), std::max(0, y + (h - window.h()) / 2));
}

DialogView::DialogView(DialogWindow& model, Fl_Window* over) : model_(model), over_(over) {
  const DialogLayout layout = LayOutDialog(model.dialog_template());
  window_ = std::make_unique<DialogShell>(layout.width, layout.height, nullptr);
  window_->copy_label(model.dialog_template().caption.c_str());
  window_->callback(&DialogView::OnClose, this);
  window_->on_enter = [this] { model_.UserEnter(); };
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
      case ControlKind::kGroupBox:
        b->text = new StaticText(r.x, r.y, r.w, r.h);
        b->text->box(FL_NO_BOX);
        b->text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
        if (c.kind == ControlKind::kGroupBox) b->text->labelfont(FL_HELVETICA_BOLD);
        b->outer = b->text;
        break;
      case ControlKind::kButton:
        b->button = new PushButton(r.x, r.y, r.w, r.h);
        b->button->callback(&DialogView::OnClick, b.get());
        b->outer = b->button;
        break;
      case ControlKind::kCheckBox:
        b->check = new Fl_Check_Button(r.x, r.y, r.w, r.h);
        b->check->callback(&DialogView::OnClick, b.get());
        b->outer = b->check;
        break;
      case ControlKind::kEdit:
        if ((c.style & kStylePassword) != 0) {
          b->input = new Fl_Secret_Input(r.x, r.y, r.w, r.h);
        } else if ((c.style & kStyleMultiLine) != 0) {
          b->input = new Fl_Multiline_Input(r.x, r.y, r.w, r.h);
          if (c.columns != 0) b->input->wrap(1);
        } else {
          b->input = new Fl_Input(r.x, r.y, r.w, r.h);
        }
        b->input->readonly((c.style & kStyleReadOnly) != 0 ? 1 : 0);
        b->input->when(FL_WHEN_CHANGED);
        b->input->callback(&DialogView::OnInput, b.get());
        b->outer = b->input;
        break;
      case ControlKind::kComboBox:
        BuildCombo(*b, r);
        break;
      case ControlKind::kListBox: {
        Fl_Browser* list = (c.style & kStyleMultiSelect) != 0
                               ? static_cast<Fl_Browser*>(new Fl_Multi_Browser(r.x, r.y, r.w, r.h))
                               : static_cast<Fl_Browser*>(new Fl_Hold_Browser(r.x, r.y, r.w, r.h));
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

void DialogView::BuildCombo(Bound& b, const LayoutRect& r) {
  auto* group = new Fl_Group(r.x, r.y, r.w, r.h);
  if ((b.style & kStyleDropList) != 0) {
    // No edit field: the whole box opens the list and shows the selection.
    b.drop = new DropButton(r.x, r.y, r.w, r.h);
    b.drop->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
  } else {
    b.input = new Fl_Input(r.x, r.y, r.w - kDropArrowWidth, r.h);
    b.input->when(FL_WHEN_CHANGED);
    b.input->callback(&DialogView::OnInput, &b);
    b.drop = new DropButton(r.x + r.w - kDropArrowWidth, r.y, kDropArrowWidth, r.h);
  }
  b.drop->callback(&DialogView::OnMenuPick, &b);
  Bound* bound = &b;
  b.drop->before_open = [this, bound] {
    if (!model_.UserDropDown(bound->id) || model_.ended()) return false;
    // The logic may have filled the list just now.
    SyncControl(*bound);
    return bound->drop->active_r() && bound->drop->visible_r();
  };
  group->end();
  group->resizable(nullptr);
  b.outer = group;
}

void DialogView::Show() {
  Sync();  // hidden and disabled controls never flash up as they were built
  PlaceWindow(*window_, over_);
  window_->show();
  SyncFocus();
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
  if (b.check != nullptr) b.check->value(c->check != kUnchecked ? 1 : 0);
  if (b.input != nullptr) {
    if (b.limit != c->limit || b.input->maximum_size() == 0) {
      b.limit = c->limit;
      b.input->maximum_size(c->limit != 0 ? static_cast<int>(c->limit) : kUnlimitedText);
    }
    if (c->text != b.input->value()) b.input->value(c->text.data(), static_cast<int>(c->text.size()));
  }
  if (b.drop != nullptr || b.list != nullptr) SyncEntries(b, *c);
}

void DialogView::SyncEntries(Bound& b, const DialogWindow::Control& c) {
  if (b.items != c.items) {
    b.items = c.items;
    if (b.list != nullptr) {
      b.list->clear();
      for (const std::string& item : b.items) b.list->add(item.c_str());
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
      const bool on = (c.layout.style & kStyleMultiSelect) != 0 ? c.selected[static_cast<std::size_t>(i)]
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

void DialogView::SyncFocus() {
  // Only a change made by the logic moves the focus; a person's own moves
  // (Tab, clicks) are left alone. Called right after each action as well, so
  // that keys already queued behind the action reach the control the logic
  // chose.
  if (!window_->shown() || model_.focus() == synced_focus_) return;
  synced_focus_ = model_.focus();
  Bound* b = FindBound(synced_focus_);
  if (b == nullptr || !b->outer->visible_r() || !b->outer->active_r()) return;
  Fl_Widget* target = b->input != nullptr ? static_cast<Fl_Widget*>(b->input)
                      : b->drop != nullptr ? static_cast<Fl_Widget*>(b->drop)
                                           : b->outer;
  target->take_focus();
}

void DialogView::OnInput(Fl_Widget*, void* data) {
  auto* b = static_cast<Bound*>(data);
  b->view->model_.UserSetText(b->id, b->input->value());
  b->view->SyncFocus();
}

void DialogView::OnClick(Fl_Widget*, void* data) {
  auto* b = static_cast<Bound*>(data);
  b->view->model_.UserClick(b->id);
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

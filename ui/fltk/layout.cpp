#include "ui/fltk/layout.h"

#include <algorithm>

namespace qx::ui {

namespace {

const LayoutMetrics& M() { return kLayoutMetrics; }

bool IsField(ControlKind kind) {
  return kind == ControlKind::kEdit || kind == ControlKind::kComboBox || kind == ControlKind::kListBox;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A static names the control after it when that is a field, or when the
// static reads as a label ("Data Source:") and a static follows to show the
// value.
bool IsLabelFor(const ControlTemplate& label, const ControlTemplate* next) {
  if (label.kind != ControlKind::kStatic || next == nullptr) return false;
  if (IsField(next->kind)) return true;
  const std::string_view text = TrimRight(label.text);
  return next->kind == ControlKind::kStatic && !text.empty() && text.back() == ':';
}

int FieldHeight(const ControlTemplate& c) {
  switch (c.kind) {
    case ControlKind::kListBox:
      return M().list_rows * M().line_height + 4;
    case ControlKind::kEdit:
      return (c.style & kStyleMultiLine) != 0 ? M().multi_line_rows * M().line_height + 6 : M().field_height;
    case ControlKind::kCheckBox:
      return M().check_height;
    default:
      return M().field_height;
  }
}

// A wrapping multi-line edit is as wide as its columns (and a scroll bar).
int FieldWidth(const ControlTemplate& c) {
  if (c.kind == ControlKind::kEdit && c.columns != 0) {
    return std::max(M().field_width, static_cast<int>(c.columns) * M().char_width + 20);
  }
  return M().field_width;
}

int TextWidth(std::string_view text) { return static_cast<int>(VisibleLabelLength(text)) * M().char_width; }

// Lines a static needs at `width`: its own line breaks, each wrapped.
int TextLines(std::string_view text, int width) {
  const int per_line = std::max(1, width / M().char_width);
  int lines = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    const int chars = static_cast<int>(VisibleLabelLength(line));
    lines += std::max(1, (chars + per_line - 1) / per_line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

int ButtonWidth(const ControlTemplate& c) { return std::max(M().button_min_width, TextWidth(c.text) + 24); }

}  // namespace

std::size_t VisibleLabelLength(std::string_view label) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '\r') continue;
    // "&x" shows x underlined and "&&" shows one '&': either way one
    // character for the two.
    if (label[i] == '&' && i + 1 < label.size()) ++i;
    ++n;
  }
  return n;
}

LayoutRect DialogLayout::RectOf(const DialogTemplate& tmpl, int id) const {
  for (std::size_t i = 0; i < tmpl.controls.size() && i < rects.size(); ++i) {
    if (tmpl.controls[i].id == id) return rects[i];
  }
  return {};
}

DialogLayout LayOutDialog(const DialogTemplate& tmpl) {
  const std::vector<ControlTemplate>& controls = tmpl.controls;
  DialogLayout layout;
  layout.rects.resize(controls.size());

  // The body holds everything but push buttons, in template order.
  std::vector<std::size_t> body;
  std::vector<std::size_t> buttons;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    (controls[i].kind == ControlKind::kButton ? buttons : body).push_back(i);
  }
  auto next_in_body = [&](std::size_t k) -> const ControlTemplate* {
    return k + 1 < body.size() ? &controls[body[k + 1]] : nullptr;
  };

  // The label column is as wide as its longest label.
  int label_width = 0;
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (IsLabelFor(controls[body[k]], next_in_body(k))) {
      label_width = std::max(label_width, std::min(M().label_max_width, TextWidth(controls[body[k]].text) + 4));
    }
  }
  const int field_x = M().margin + (label_width > 0 ? label_width + M().gap : 0);
  int content_width = (field_x - M().margin) + M().field_width;
  for (std::size_t i : body) content_width = std::max(content_width, (field_x - M().margin) + FieldWidth(controls[i]));
  int buttons_width = 0;
  for (std::size_t i : buttons) buttons_width += ButtonWidth(controls[i]) + (buttons_width > 0 ? M().gap : 0);
  content_width = std::max(content_width, buttons_width);

  int y = M().margin;
  for (std::size_t k = 0; k < body.size(); ++k) {
    const ControlTemplate& c = controls[body[k]];
    if (IsLabelFor(c, next_in_body(k))) {
      const ControlTemplate& field = controls[body[k + 1]];
      const int h = field.kind == ControlKind::kStatic ? M().field_height : FieldHeight(field);
      const int label_h = std::max(M().field_height, TextLines(c.text, label_width) * M().line_height);
      const int row = std::max(h, label_h);
      layout.rects[body[k]] = {M().margin, y, label_width, label_h};
      layout.rects[body[k + 1]] = {field_x, y, FieldWidth(field), h};
      y += row + M().gap;
      ++k;
      continue;
    }
    switch (c.kind) {
      case ControlKind::kStatic:
      case ControlKind::kGroupBox: {
        const int h = std::max(1, TextLines(c.text, content_width)) * M().line_height + 2;
        layout.rects[body[k]] = {M().margin, y, content_width, h};
        y += h + M().gap;
        break;
      }
      case ControlKind::kCheckBox: {
        const int w = std::max(M().field_width, std::min(content_width - (field_x - M().margin), TextWidth(c.text) + 28));
        layout.rects[body[k]] = {field_x, y, w, M().check_height};
        content_width = std::max(content_width, field_x - M().margin + w);
        y += M().check_height + M().gap;
        break;
      }
      default: {
        const int h = FieldHeight(c);
        layout.rects[body[k]] = {field_x, y, FieldWidth(c), h};
        y += h + M().gap;
        break;
      }
    }
  }

  layout.width = content_width + 2 * M().margin;
  const int button_y = y + (body.empty() ? 0 : M().gap);
  int x = layout.width - M().margin - buttons_width;
  for (std::size_t i : buttons) {
    const int w = ButtonWidth(controls[i]);
    layout.rects[i] = {x, button_y, w, M().button_height};
    x += w + M().gap;
  }
  layout.height = (buttons.empty() ? y - M().gap : button_y + M().button_height) + M().margin;
  return layout;
}

}  // namespace qx::ui

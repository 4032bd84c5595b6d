// Where each control of a dialog goes when it is drawn.
#include "ui/fltk/layout.h"

#include <algorithm>
#include <cstdint>

namespace qx::ui {

namespace {

const LayoutMetrics& M() { return kLayoutMetrics; }

// Advance widths, in whole pixels as drawn, of the characters ' ' to '~' in
// the back end's 14-pixel sans-serif face (DejaVu Sans, which fontconfig
// gives for "sans" here) and its bold face. A narrower face only leaves room.
constexpr std::uint8_t kNormalWidths[95] = {
    4, 6,  6,  12, 9,  13, 11, 4,  5,  5,  7,  12, 4,  5, 4,  5,  9,  9, 9, 9, 9, 9,  9,  9,
    9, 9,  5,  5,  12, 12, 12, 7,  14, 10, 10, 10, 11, 9, 8,  11, 11, 4, 4, 9, 8, 12, 10, 11,
    8, 11, 10, 9,  9,  10, 10, 14, 10, 9,  10, 5,  5,  5, 12, 7,  7,  9, 9, 8, 9, 9,  5,  9,
    9, 4,  4,  8,  4,  14, 9,  9,  9,  9,  6,  7,  5,  9, 8,  11, 8,  8, 7, 9, 5, 9,  12};
constexpr std::uint8_t kBoldWidths[95] = {
    5,  6,  7,  12, 10, 14, 12, 4,  6,  6,  7,  12, 5,  6,  5,  5,  10, 10, 10, 10, 10, 10, 10, 10,
    10, 10, 6,  6,  12, 12, 12, 8,  14, 11, 11, 10, 12, 10, 10, 11, 12, 5,  5,  11, 9,  14, 12, 12,
    10, 12, 11, 10, 10, 11, 11, 15, 11, 10, 10, 6,  5,  6,  12, 7,  7,  9,  10, 8,  10, 10, 6,  10,
    10, 5,  5,  9,  5,  15, 10, 10, 10, 10, 7,  8,  7,  10, 9,  13, 9,  9,  8,  10, 5,  10, 12};
// Any other character: as wide as the widest letters.
constexpr int kWideCharacter = 15;

int CharWidth(unsigned char c, bool bold) {
  if (c >= 32 && c < 127) return (bold ? kBoldWidths : kNormalWidths)[c - 32];
  if ((c & 0xC0) == 0x80) return 0;  // a UTF-8 continuation byte
  if (c >= 0x80) return kWideCharacter;
  return 0;  // line breaks and other control characters draw nothing
}

bool IsField(ControlKind kind) {
  return kind == ControlKind::kEdit || kind == ControlKind::kComboBox ||
         kind == ControlKind::kListBox;
}

bool IsMultiLine(const ControlTemplate& c) {
  return c.kind == ControlKind::kEdit && (c.style & kStyleMultiLine) != 0;
}

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool Bold(const ControlTemplate& c) {
  return c.kind == ControlKind::kGroupBox || (c.style & kStyleBold) != 0;
}

// The widest of a text's own lines.
int LongestLine(std::string_view text, bool bold) {
  int widest = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    widest = std::max(
        widest,
        TextWidth(text.substr(start, end == std::string_view::npos ? end : end - start), bold));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return widest;
}

int FieldHeight(const ControlTemplate& c) {
  switch (c.kind) {
    case ControlKind::kListBox:
      return (c.rows > 0 ? c.rows : M().list_rows) * M().line_height + 4;
    case ControlKind::kEdit:
      return IsMultiLine(c) ? (c.rows > 0 ? c.rows : M().multi_line_rows) * M().line_height + 8
                            : M().field_height;
    case ControlKind::kCheckBox:
      return M().check_height;
    default:
      return M().field_height;
  }
}

// A wrapping multi-line edit is as wide as its columns and a scroll bar; a
// list or combo box as its widest entry (and its scroll bar or arrow), up to
// where a free text wraps.
int FieldWidth(const ControlTemplate& c, int widest_entry = 0) {
  if (IsMultiLine(c) && c.columns != 0) {
    return std::max(M().field_width,
                    static_cast<int>(c.columns) * M().char_width + M().scroll_bar + 8);
  }
  if (widest_entry > 0) {
    const int room = widest_entry + M().scroll_bar + 2 * M().text_inset + 4;
    return std::max(M().field_width, std::min(M().text_max_width, room));
  }
  return M().field_width;
}

int ButtonWidth(const ControlTemplate& c) {
  return std::max(M().button_min_width, TextWidth(c.text) + 24);
}

// A free text's natural width: its longest line, up to where it wraps.
int TextBoxWidth(const ControlTemplate& c, int max_width) {
  return std::min(max_width, LongestLine(c.text, Bold(c)) + 2 * M().text_inset);
}

int TextBoxHeight(const ControlTemplate& c, int width) {
  const int lines = WrappedLines(c.text, width - 2 * M().text_inset, Bold(c));
  return std::max(1, lines) * M().line_height + 4;
}

// The body as a tree: columns of rows; a row is a control, a label with its
// field, or a group box with the rows it holds.
struct Node {
  enum Kind { kControl, kPair, kGroup } kind = kControl;
  std::size_t control = 0;  // the control; the label of a pair; the group box of a group
  std::size_t field = 0;    // the field of a pair
  std::vector<Node> rows;   // a group's rows
};

class Layouter {
 public:
  Layouter(const DialogTemplate& tmpl, const std::vector<int>& entries, DialogLayout& out)
      : c_(tmpl.controls), entries_(entries), out_(out) {}

  void Run() {
    out_.rects.assign(c_.size(), LayoutRect{});
    std::vector<std::size_t> buttons;
    std::vector<std::vector<Node>> columns(1);
    // The open group boxes of the current column: a group, and a group
    // inside it.
    Node* group = nullptr;
    Node* inner = nullptr;
    for (std::size_t i = 0; i < c_.size(); ++i) {
      const ControlTemplate& c = c_[i];
      if (c.kind == ControlKind::kButton) {
        buttons.push_back(i);
        continue;
      }
      if ((c.place & kPlaceNewColumn) != 0 && !columns.back().empty()) {
        columns.emplace_back();
        group = inner = nullptr;
      }
      if (c.kind == ControlKind::kGroupBox) {
        Node node{Node::kGroup, i, 0, {}};
        if ((c.place & kPlaceInGroup) != 0 && group != nullptr) {
          group->rows.push_back(std::move(node));
          inner = &group->rows.back();
        } else {
          columns.back().push_back(std::move(node));
          group = &columns.back().back();
          inner = nullptr;
        }
        continue;
      }
      std::vector<Node>& rows = inner != nullptr   ? inner->rows
                                : group != nullptr ? group->rows
                                                   : columns.back();
      rows.push_back(Node{Node::kControl, i, 0, {}});
    }
    for (std::vector<Node>& column : columns) Pair(column);

    // Columns side by side, each as wide as it needs.
    int x = M().margin;
    int bottom = M().margin;
    bool any_body = false;
    for (std::vector<Node>& column : columns) {
      if (column.empty()) continue;
      any_body = true;
      const int width = RowsWidth(column);
      bottom = std::max(bottom, PlaceRows(column, x, M().margin, width));
      x += width + M().column_gap;
    }
    int content_right = any_body ? x - M().column_gap : M().margin;

    int buttons_width = 0;
    for (std::size_t i : buttons)
      buttons_width += ButtonWidth(c_[i]) + (buttons_width > 0 ? M().gap : 0);
    content_right = std::max(content_right, M().margin + buttons_width);
    out_.width = content_right + M().margin;
    // PlaceRows leaves a gap after the last row.
    const int body_end = any_body ? bottom - M().gap : M().margin;
    const int button_y = body_end + (any_body ? 2 * M().gap : 0);
    int bx = out_.width - M().margin - buttons_width;
    for (std::size_t i : buttons) {
      const int w = ButtonWidth(c_[i]);
      out_.rects[i] = {bx, button_y, w, M().button_height};
      bx += w + M().gap;
    }
    out_.height = (buttons.empty() ? body_end : button_y + M().button_height) + M().margin;
  }

 private:
  // A static names the field after it in its rows; a static that reads as a
  // label ("Data Source:") also names a static after it that shows a value.
  bool IsLabelFor(const ControlTemplate& label, const ControlTemplate& next) const {
    if (label.kind != ControlKind::kStatic || (label.place & kPlaceRow) != 0) return false;
    if (IsField(next.kind)) return true;
    const std::string_view text = TrimRight(label.text);
    return next.kind == ControlKind::kStatic && (next.place & kPlaceRow) == 0 && !text.empty() &&
           text.back() == ':';
  }

  void Pair(std::vector<Node>& rows) {
    std::vector<Node> paired;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      Node& n = rows[k];
      if (n.kind == Node::kGroup) {
        Pair(n.rows);
        paired.push_back(std::move(n));
        continue;
      }
      if (k + 1 < rows.size() && rows[k + 1].kind == Node::kControl &&
          IsLabelFor(c_[n.control], c_[rows[k + 1].control])) {
        paired.push_back(Node{Node::kPair, n.control, rows[k + 1].control, {}});
        ++k;
        continue;
      }
      paired.push_back(std::move(n));
    }
    rows = std::move(paired);
  }

  // The label column of one set of rows: as wide as its widest label.
  int LabelWidth(const std::vector<Node>& rows) const {
    int width = 0;
    for (const Node& n : rows) {
      if (n.kind == Node::kPair)
        width = std::max(width, TextBoxWidth(c_[n.control], M().label_max_width));
    }
    return width;
  }

  int FieldOfPairWidth(std::size_t i) const {
    // A static that shows a value is as wide as its text.
    const ControlTemplate& field = c_[i];
    if (field.kind == ControlKind::kStatic)
      return std::max(M().field_width, TextBoxWidth(field, M().text_max_width));
    return FieldWidthOf(i);
  }

  int NodeWidth(const Node& n, int label_width) const {
    const ControlTemplate& c = c_[n.control];
    switch (n.kind) {
      case Node::kPair:
        return label_width + M().gap + FieldOfPairWidth(n.field);
      case Node::kGroup:
        return std::max(RowsWidth(n.rows), TextWidth(c.text, true) + 2 * M().text_inset) +
               2 * M().group_padding;
      case Node::kControl:
        break;
    }
    switch (c.kind) {
      case ControlKind::kStatic:
        return TextBoxWidth(c, M().text_max_width);
      case ControlKind::kCheckBox:
        return M().check_box + TextWidth(c.text) + 2 * M().text_inset;
      default:
        return FieldWidthOf(n.control);
    }
  }

  int RowsWidth(const std::vector<Node>& rows) const {
    const int label_width = LabelWidth(rows);
    int width = 0;
    for (const Node& n : rows) width = std::max(width, NodeWidth(n, label_width));
    return width;
  }

  // Places the rows from (x, y) across `width`; returns the y after the
  // last row and its gap.
  int PlaceRows(const std::vector<Node>& rows, int x, int y, int width) {
    const int label_width = LabelWidth(rows);
    for (const Node& n : rows) {
      const ControlTemplate& c = c_[n.control];
      switch (n.kind) {
        case Node::kPair: {
          const ControlTemplate& field = c_[n.field];
          const int field_x = x + label_width + M().gap;
          const int field_w =
              field.kind == ControlKind::kStatic ? x + width - field_x : FieldOfPairWidth(n.field);
          const int field_h = field.kind == ControlKind::kStatic
                                  ? std::max(M().field_height, TextBoxHeight(field, field_w))
                                  : FieldHeight(field);
          const int label_h = std::max(M().field_height, TextBoxHeight(c, label_width));
          out_.rects[n.control] = {x, y, label_width, label_h};
          out_.rects[n.field] = {field_x, y, field_w, field_h};
          y += std::max(field_h, label_h) + M().gap;
          break;
        }
        case Node::kGroup: {
          const int inner_x = x + M().group_padding;
          const int inner_w = width - 2 * M().group_padding;
          // An unlabelled group box has no caption line.
          const int top = c.text.empty() ? M().group_padding : M().group_caption;
          const int end =
              n.rows.empty() ? y + top + M().gap : PlaceRows(n.rows, inner_x, y + top, inner_w);
          const int h = end - M().gap + M().group_padding - y;
          out_.rects[n.control] = {x, y, width, h};
          y += h + M().gap;
          break;
        }
        case Node::kControl: {
          int h = FieldHeight(c);
          int w = width;
          if (c.kind == ControlKind::kStatic) {
            h = TextBoxHeight(c, width);
          } else if (c.kind == ControlKind::kCheckBox) {
            h = M().check_height;
          } else if (!IsMultiLine(c) && c.kind != ControlKind::kListBox) {
            w = FieldWidthOf(n.control);  // a lone single-line field keeps its width
          }
          out_.rects[n.control] = {x, y, w, h};
          y += h + M().gap;
          break;
        }
      }
    }
    return y;
  }

  int Entries(std::size_t i) const { return i < entries_.size() ? entries_[i] : 0; }
  int FieldWidthOf(std::size_t i) const { return FieldWidth(c_[i], Entries(i)); }

  const std::vector<ControlTemplate>& c_;
  const std::vector<int>& entries_;  // the widest entry of each list and combo box
  DialogLayout& out_;
};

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

int TextWidth(std::string_view text, bool bold) {
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;  // the mark shows nothing
    width += CharWidth(static_cast<unsigned char>(text[i]), bold);
  }
  return width;
}

int WrappedLines(std::string_view text, int width, bool bold) {
  const int space = CharWidth(' ', bold);
  int lines = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? end : end - start);
    // Greedy, between words; a word wider than the line stands alone.
    int used = -1;
    ++lines;
    std::size_t pos = 0;
    while (pos <= line.size()) {
      std::size_t next = line.find(' ', pos);
      if (next == std::string_view::npos) next = line.size();
      const int word = TextWidth(line.substr(pos, next - pos), bold);
      if (used >= 0 && used + space + word > width) {
        ++lines;
        used = word;
      } else {
        used = used < 0 ? word : used + space + word;
      }
      pos = next + 1;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

LayoutRect DialogLayout::RectOf(const DialogTemplate& tmpl, int id) const {
  for (std::size_t i = 0; i < tmpl.controls.size() && i < rects.size(); ++i) {
    if (tmpl.controls[i].id == id) return rects[i];
  }
  return {};
}

DialogLayout LayOutDialog(const DialogTemplate& tmpl, const std::vector<int>& widest_entries) {
  DialogLayout layout;
  Layouter(tmpl, widest_entries, layout).Run();
  return layout;
}

DialogLayout LayOutDialog(const DialogTemplate& tmpl) { return LayOutDialog(tmpl, {}); }

namespace {

bool Scrolls(const ControlTemplate& c) { return c.kind == ControlKind::kListBox || IsMultiLine(c); }

int RowsOf(const ControlTemplate& c) {
  if (c.rows > 0) return c.rows;
  return c.kind == ControlKind::kListBox ? M().list_rows : M().multi_line_rows;
}

}  // namespace

DialogLayout LayOutDialog(const DialogTemplate& tmpl, const std::vector<int>& entries,
                          int max_width, int max_height) {
  DialogLayout layout = LayOutDialog(tmpl, entries);
  if (layout.height <= max_height && layout.width <= max_width) return layout;
  std::vector<int> widest_entries = entries;
  while (layout.width > max_width) {
    // The list box sized widest by its entries keeps its own width instead.
    std::size_t widest = widest_entries.size();
    for (std::size_t i = 0; i < widest_entries.size() && i < tmpl.controls.size(); ++i) {
      if (tmpl.controls[i].kind != ControlKind::kListBox || widest_entries[i] == 0) continue;
      if (widest == widest_entries.size() || widest_entries[i] > widest_entries[widest]) widest = i;
    }
    if (widest == widest_entries.size()) break;
    widest_entries[widest] = 0;
    layout = LayOutDialog(tmpl, widest_entries);
  }
  DialogTemplate fitted = tmpl;
  while (layout.height > max_height) {
    // The row given back where it shortens the dialog most (a row of a
    // column that is not the tallest gives back nothing).
    std::size_t best = fitted.controls.size();
    DialogLayout best_layout = layout;
    for (std::size_t i = 0; i < fitted.controls.size(); ++i) {
      ControlTemplate& c = fitted.controls[i];
      if (!Scrolls(c) || RowsOf(c) <= kFewestScrollingRows) continue;
      const int rows = RowsOf(c);
      c.rows = rows - 1;
      DialogLayout tried = LayOutDialog(fitted, widest_entries);
      c.rows = rows;
      if (tried.height < best_layout.height) {
        best = i;
        best_layout = std::move(tried);
      }
    }
    if (best == fitted.controls.size()) break;  // as small as it gets
    fitted.controls[best].rows = RowsOf(fitted.controls[best]) - 1;
    layout = std::move(best_layout);
  }
  // A row given early may fit again once later ones are given: each control
  // shows as many of its rows as the screen lets it.
  for (bool grew = layout.height <= max_height; grew;) {
    grew = false;
    for (std::size_t i = 0; i < fitted.controls.size(); ++i) {
      ControlTemplate& c = fitted.controls[i];
      if (!Scrolls(c) || RowsOf(c) >= RowsOf(tmpl.controls[i])) continue;
      c.rows = RowsOf(c) + 1;
      DialogLayout tried = LayOutDialog(fitted, widest_entries);
      if (tried.height <= max_height) {
        layout = std::move(tried);
        grew = true;
      } else {
        c.rows = RowsOf(c) - 1;
      }
    }
  }
  return layout;
}

namespace {

// The template as the dialog shows it: its statics' texts, its lists'
// widest entries.
DialogTemplate ShownTemplate(const DialogWindow& window, std::vector<int>& widest) {
  DialogTemplate shown = window.dialog_template();
  const std::vector<DialogWindow::Control>& controls = window.controls();
  widest.assign(shown.controls.size(), 0);
  for (std::size_t i = 0; i < shown.controls.size() && i < controls.size(); ++i) {
    if (shown.controls[i].kind == ControlKind::kStatic) shown.controls[i].text = controls[i].text;
    for (const std::string& item : controls[i].items)
      widest[i] = std::max(widest[i], TextWidth(item));
  }
  return shown;
}

}  // namespace

DialogLayout LayOutDialog(const DialogWindow& window, int max_width, int max_height) {
  std::vector<int> widest;
  const DialogTemplate shown = ShownTemplate(window, widest);
  return LayOutDialog(shown, widest, max_width, max_height);
}

DialogLayout LayOutDialog(const DialogWindow& window) {
  std::vector<int> widest;
  const DialogTemplate shown = ShownTemplate(window, widest);
  return LayOutDialog(shown, widest);
}

}  // namespace qx::ui

// Where each control of a dialog goes when it is drawn. Templates name their
// controls but carry no coordinates, so the drawing back end lays them out
// from the template's order and placement hints: columns of rows, a label
// static beside the field it names, group boxes framing the controls they
// hold, free texts and check boxes across their column, push buttons in a row
// along the bottom. Every text is measured with the back end's font, so no
// label is cut. The layout depends only on the template (with the texts the
// controls hold when the dialog is shown), so whoever drives a drawn dialog
// can compute where a control is.
#pragma once

#include <string_view>
#include <vector>

#include "ui/dialog.h"

namespace qx::ui {

struct LayoutRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// Sizes in pixels, chosen for the back end's 14-pixel sans-serif font.
struct LayoutMetrics {
  int margin = 12;
  int gap = 8;            // between rows and between label and field
  int char_width = 9;     // average width of one character of a multi-line edit's text
  int line_height = 18;   // one line of static text
  int field_height = 24;  // single-line edit, combo box
  int check_height = 22;
  int check_box = 26;  // a check box's square and the space after it
  int list_rows = 6;   // visible entries of a list box
  int multi_line_rows = 4;
  int field_width = 240;
  int label_max_width = 200;  // a longer label wraps
  int text_max_width = 460;   // a longer free text wraps
  int text_inset = 4;         // a text is drawn a little inside its box
  int scroll_bar = 16;
  int group_caption = 20;  // a group box's caption line above its controls
  int group_padding = 10;  // inside a group box's frame
  int column_gap = 16;
  int button_height = 28;
  int button_min_width = 88;
};

inline constexpr LayoutMetrics kLayoutMetrics{};

struct DialogLayout {
  int width = 0;
  int height = 0;
  // One rectangle per template control, in template order. A group box's
  // rectangle is its frame, which holds the rectangles of its controls.
  std::vector<LayoutRect> rects;

  // The rectangle of control `id` (the first with that id); empty when none.
  LayoutRect RectOf(const DialogTemplate& tmpl, int id) const;
};

DialogLayout LayOutDialog(const DialogTemplate& tmpl);
// The same with the widest entry (in pixels) of each list and combo box, by
// template position: the box is as wide as its entry.
DialogLayout LayOutDialog(const DialogTemplate& tmpl, const std::vector<int>& widest_entries);
// The layout of a dialog as it is about to be shown: its statics sized from
// the texts the logic gave them, its lists from their entries.
DialogLayout LayOutDialog(const DialogWindow& window);

// Characters a label shows: "&&" shows one '&', a single '&' marks the next
// character as the mnemonic and shows nothing.
std::size_t VisibleLabelLength(std::string_view label);

// The width in pixels of a text as the back end draws it on one line (a
// label's "&" marks taken out; "\r" draws nothing).
int TextWidth(std::string_view text, bool bold = false);

// The lines a text fills when it is wrapped at `width` pixels between words,
// as the back end wraps labels: its own line breaks, each wrapped.
int WrappedLines(std::string_view text, int width, bool bold = false);

}  // namespace qx::ui

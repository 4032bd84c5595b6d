// Where each control of a dialog goes when it is drawn. Templates name their
// controls but carry no coordinates, so the drawing back end lays them out in
// one readable column: a label static beside the field it names, check boxes
// and free texts in the body, push buttons in a row along the bottom. The
// layout depends only on the template, so whoever drives a drawn dialog can
// compute where a control is.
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
  int char_width = 9;     // generous average width of one character (DejaVu Sans runs wide)
  int line_height = 18;   // one line of static text
  int field_height = 24;  // single-line edit, combo box
  int check_height = 22;
  int list_rows = 6;      // visible entries of a list box
  int multi_line_rows = 4;
  int field_width = 240;
  int label_max_width = 200;
  int button_height = 28;
  int button_min_width = 88;
};

inline constexpr LayoutMetrics kLayoutMetrics{};

struct DialogLayout {
  int width = 0;
  int height = 0;
  // One rectangle per template control, in template order.
  std::vector<LayoutRect> rects;

  // The rectangle of control `id` (the first with that id); empty when none.
  LayoutRect RectOf(const DialogTemplate& tmpl, int id) const;
};

DialogLayout LayOutDialog(const DialogTemplate& tmpl);

// Characters a label shows: "&&" shows one '&', a single '&' marks the next
// character as the mnemonic and shows nothing.
std::size_t VisibleLabelLength(std::string_view label);

}  // namespace qx::ui

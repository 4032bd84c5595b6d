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

// The room a window manager's frame takes around a window: its title bar
// above (the toolkit leaves the window where it is asked to stand and the
// title bar goes above it) and its edges. A window is kept inside the screen
// with this room around it, so that its title bar, by which it is moved, and
// the buttons along its bottom are on the screen.
struct FrameRoom {
  int top = 32;
  int side = 4;
  int bottom = 8;
};
inline constexpr FrameRoom kFrameRoom{};

// The tallest window that a screen (its work area) of this height shows
// whole with its frame.
constexpr int TallestWindow(int screen_height) {
  return screen_height - kFrameRoom.top - kFrameRoom.bottom;
}
// The widest, likewise.
constexpr int WidestWindow(int screen_width) { return screen_width - 2 * kFrameRoom.side; }

// Rows a list box or multi-line edit keeps at least when a dialog is fitted
// to a small screen.
inline constexpr int kFewestScrollingRows = 3;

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

// The same, fitted to a screen that shows windows of at most `max_width` by
// `max_height` pixels (WidestWindow, TallestWindow): a dialog that would be
// wider makes its list boxes no wider than their own width (their entries
// scroll sideways), the widest first; one that would be taller shows fewer
// rows of its list boxes and multi-line edits, which scroll (never fewer
// than kFewestScrollingRows), the one whose rows give back the most height
// first.
DialogLayout LayOutDialog(const DialogTemplate& tmpl, const std::vector<int>& widest_entries,
                          int max_width, int max_height);
DialogLayout LayOutDialog(const DialogWindow& window, int max_width, int max_height);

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

// A dialog laid out for a screen smaller than it needs: generated templates
// (seeded; QX_LAYOUT_SEED=<n> runs one seed, the seed is printed) against
// screens from 640 x 480 up. The fitted layout is as large as the screen
// lets it be: it fits, or every list box already keeps its own width and
// every scrolling control shows its fewest rows; it never shows fewer rows
// than it must to fit (one row more of any control would not fit), nothing
// but what scrolls changes size, and no two controls overlap.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/fltk/layout.h"

namespace qx::ui {
namespace {

bool Scrolls(const ControlTemplate& c) {
  return c.kind == ControlKind::kListBox ||
         (c.kind == ControlKind::kEdit && (c.style & kStyleMultiLine) != 0);
}

int DefaultRows(const ControlTemplate& c) {
  return c.kind == ControlKind::kListBox ? kLayoutMetrics.list_rows
                                         : kLayoutMetrics.multi_line_rows;
}

bool Overlap(const LayoutRect& a, const LayoutRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// A dialog of labelled fields, lists, logs, check boxes and buttons, some in
// a second column.
struct Generated {
  DialogTemplate tmpl;
  std::vector<int> entries;  // widest entry of each list, in pixels
};

Generated Generate(std::mt19937& random) {
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  Generated g;
  g.tmpl.id = 100;
  g.tmpl.caption = "Generated";
  const int rows = pick(1, 12);
  for (int i = 0; i < rows; ++i) {
    const int id = 1000 + i * 2;
    ControlTemplate c{id, ControlKind::kStatic, "Label " + std::to_string(i)};
    if (i > 0 && pick(0, 5) == 0) c.place = kPlaceNewColumn;
    switch (pick(0, 4)) {
      case 0:
        g.tmpl.controls.push_back(c);
        g.tmpl.controls.push_back({id + 1, ControlKind::kEdit, ""});
        break;
      case 1:
        g.tmpl.controls.push_back(
            {id + 1, ControlKind::kListBox, "", kStyleNone, 0, pick(0, 30), c.place});
        break;
      case 2:
        g.tmpl.controls.push_back({id + 1, ControlKind::kEdit, "", kStyleMultiLine,
                                   static_cast<std::size_t>(pick(0, 70)), pick(0, 40), c.place});
        break;
      case 3:
        g.tmpl.controls.push_back({id + 1, ControlKind::kCheckBox, "Check " + std::to_string(i),
                                   kStyleNone, 0, 0, c.place});
        break;
      default:
        c.text = std::string(static_cast<std::size_t>(pick(1, 120)), 'w');
        g.tmpl.controls.push_back(c);
        break;
    }
  }
  g.tmpl.controls.push_back({kIdOk, ControlKind::kButton, "OK", kStyleDefault});
  g.tmpl.controls.push_back({kIdCancel, ControlKind::kButton, "Cancel"});
  for (const ControlTemplate& c : g.tmpl.controls)
    g.entries.push_back(c.kind == ControlKind::kListBox ? pick(0, 900) : 0);
  return g;
}

// The rows each scrolling control shows in `fitted`, read back from its
// height (lists: rows * line + 4; logs: rows * line + 8).
int RowsShown(const ControlTemplate& c, const LayoutRect& r) {
  const int pad = c.kind == ControlKind::kListBox ? 4 : 8;
  return (r.h - pad) / kLayoutMetrics.line_height;
}

// The generated template with the rows the fitted layout shows, control
// `changed` showing `delta` rows more.
DialogTemplate Shown(const Generated& g, const DialogLayout& fitted, std::size_t changed,
                     int delta) {
  DialogTemplate shown = g.tmpl;
  for (std::size_t k = 0; k < shown.controls.size(); ++k) {
    if (Scrolls(shown.controls[k]))
      shown.controls[k].rows = RowsShown(shown.controls[k], fitted.rects[k]);
  }
  shown.controls[changed].rows += delta;
  return shown;
}

// The lists' entry widths the fitted layout kept (a list made narrower keeps
// its own width).
std::vector<int> Entries(const Generated& g, const DialogLayout& fitted,
                         const DialogLayout& natural) {
  std::vector<int> entries = g.entries;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (fitted.rects[k].w < natural.rects[k].w) entries[k] = 0;
  }
  return entries;
}

TEST(LayoutFitTest, AFittedDialogIsAsLargeAsTheScreenLetsItBe) {
  std::vector<std::uint32_t> seeds;
  if (const char* one = std::getenv("QX_LAYOUT_SEED")) {
    seeds.push_back(static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10)));
  } else {
    for (std::uint32_t s = 1; s <= 300; ++s) seeds.push_back(s);
  }
  const struct { int w, h; } kScreens[] = {{640, 480}, {800, 600}, {1024, 768}};
  for (const std::uint32_t seed : seeds) {
    std::mt19937 random(seed);
    const Generated g = Generate(random);
    for (const auto& screen : kScreens) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " on " + std::to_string(screen.w) + "x" +
                   std::to_string(screen.h) + " (QX_LAYOUT_SEED=" + std::to_string(seed) + ")");
      const int max_w = WidestWindow(screen.w), max_h = TallestWindow(screen.h);
      const DialogLayout natural = LayOutDialog(g.tmpl, g.entries);
      const DialogLayout fitted = LayOutDialog(g.tmpl, g.entries, max_w, max_h);
      ASSERT_EQ(fitted.rects.size(), g.tmpl.controls.size());
      if (natural.width <= max_w && natural.height <= max_h) {
        // Nothing to fit: the same layout.
        EXPECT_EQ(fitted.width, natural.width);
        EXPECT_EQ(fitted.height, natural.height);
        continue;
      }
      EXPECT_LE(fitted.height, natural.height);
      EXPECT_LE(fitted.width, natural.width);
      bool all_fewest = true;
      for (std::size_t i = 0; i < g.tmpl.controls.size(); ++i) {
        const ControlTemplate& c = g.tmpl.controls[i];
        const LayoutRect& r = fitted.rects[i];
        if (Scrolls(c)) {
          const int rows = RowsShown(c, r);
          const int wanted = c.rows > 0 ? c.rows : DefaultRows(c);
          // Never fewer than the fewest, nor fewer than it had when that
          // was already fewer.
          EXPECT_GE(rows, std::min(wanted, kFewestScrollingRows)) << "control " << c.id;
          EXPECT_LE(rows, wanted) << "control " << c.id;
          if (rows > kFewestScrollingRows) all_fewest = false;
        } else if (c.kind != ControlKind::kButton && c.kind != ControlKind::kStatic) {
          // Only what scrolls changes height (a label may wrap anew in a
          // column that a narrower list made narrower).
          EXPECT_EQ(r.h, natural.rects[i].h) << "control " << c.id;
        }
        for (std::size_t j = i + 1; j < g.tmpl.controls.size(); ++j)
          EXPECT_FALSE(Overlap(r, fitted.rects[j])) << c.id << " and " << g.tmpl.controls[j].id;
        EXPECT_LE(r.x + r.w, fitted.width);
        EXPECT_LE(r.y + r.h, fitted.height);
      }
      // Too tall still: then no control that scrolls has a row to give
      // that would shorten it (what stands in its tallest column does not
      // scroll).
      if (fitted.height > max_h && !all_fewest) {
        for (std::size_t i = 0; i < g.tmpl.controls.size(); ++i) {
          const ControlTemplate& c = g.tmpl.controls[i];
          if (!Scrolls(c) || RowsShown(c, fitted.rects[i]) <= kFewestScrollingRows) continue;
          EXPECT_GE(LayOutDialog(Shown(g, fitted, i, -1), Entries(g, fitted, natural)).height,
                    fitted.height)
              << "control " << c.id << " had a row to give";
        }
      }
      // As tall as it may be: one row more of any control that gave rows
      // would not fit.
      if (fitted.height <= max_h) {
        for (std::size_t i = 0; i < g.tmpl.controls.size(); ++i) {
          const ControlTemplate& c = g.tmpl.controls[i];
          if (!Scrolls(c)) continue;
          const int rows = RowsShown(c, fitted.rects[i]);
          if (rows >= (c.rows > 0 ? c.rows : DefaultRows(c))) continue;
          const DialogTemplate more = Shown(g, fitted, i, +1);
          const std::vector<int> entries = Entries(g, fitted, natural);
          EXPECT_GT(LayOutDialog(more, entries).height, max_h)
              << "control " << c.id << " gave a row it could keep";
        }
      }
    }
  }
}

}  // namespace
}  // namespace qx::ui

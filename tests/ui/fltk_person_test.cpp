// The drawn dialogs as a person uses them, with a real mouse and keyboard
// (XTEST input goes where the server sends a person's): Enter on the focused
// button, clicks on check boxes however the toolkit sees press and release,
// the focus back after a message box, Alt and a label's letter, a combo
// box's list from the keyboard and inside the dialog, a multi-line edit's
// lines, a message box as wide as its caption, an application's window as
// owner, and a dialog that stays drawn while its work runs.
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/code_page_model.h"
#include "tests/ui/x_robot.h"
#include "ui/backend.h"
#include "ui/dialog.h"
#include "ui/fltk/layout.h"

// The system's font library keeps its configuration for the life of the
// process; the sanitizer would count that as a leak of this program.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace qx::ui {
namespace {

using qx::test::RgbImage;
using qx::test::WaitUntil;
using qx::test::WindowBox;
using qx::test::XPerson;
using qx::test::XvfbServer;

bool IsInk(std::uint32_t rgb) {
  return (rgb >> 16) < 96 && ((rgb >> 8) & 0xFF) < 96 && (rgb & 0xFF) < 96;
}

// The columns that hold ink in rows [y0, y1) of an image: (first, last), or
// (-1, -1).
std::pair<int, int> InkColumns(const RgbImage& image, int y0, int y1) {
  int first = -1, last = -1;
  for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!IsInk(image.Pixel(x, y))) continue;
      if (first < 0 || x < first) first = x;
      last = std::max(last, x);
    }
  }
  return {first, last};
}

// The bands of rows that hold ink: one per line of text.
int InkBands(const RgbImage& image) {
  int bands = 0;
  bool in_band = false;
  for (int y = 0; y < image.height; ++y) {
    bool ink = false;
    for (int x = 0; x < image.width && !ink; ++x) ink = IsInk(image.Pixel(x, y));
    if (ink && !in_band) ++bands;
    in_band = ink;
  }
  return bands;
}

class FltkPersonTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server_ = new XvfbServer;
    if (!server_->Start(QX_XVFB, error)) start_error_ = error;
  }
  static void TearDownTestSuite() {
    ResetBackend();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!start_error_.empty()) GTEST_SKIP() << start_error_;
    ::unsetenv("QX400_UI");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    ResetBackend();
    ASSERT_STREQ(CurrentBackend().name(), "fltk");
  }

  // Runs the dialog here while `person` acts on its own thread with the
  // dialog's window found; a person that cannot go on stops the server,
  // which ends this process rather than leaving the dialog waiting.
  template <typename Person>
  int Run(const DialogTemplate& tmpl, Dialog& logic, Person person, WindowHandle owner = nullptr) {
    std::thread other([&] {
      XPerson x(server_->display());
      // The pointer stays off the dialog: the keys go where the keyboard
      // is, not to the window under the pointer.
      if (x.ok()) x.PersonPointTo(1, 1);
      WindowBox box;
      const bool shown = x.ok() && x.WaitForWindow(tmpl.caption, box);
      EXPECT_TRUE(shown) << "the dialog was not drawn";
      if (!(shown && person(x, box))) server_->Stop();
    });
    const int result = RunModalDialog(tmpl, logic, owner);
    other.join();
    return result;
  }

  static XvfbServer* server_;
  static std::string start_error_;
};

XvfbServer* FltkPersonTest::server_ = nullptr;
std::string FltkPersonTest::start_error_;

// Records which button ended the dialog and what the edits held.
class Recorder : public Dialog {
 public:
  void OnCommand(DialogWindow& w, int id, int code) override {
    if (code == kButtonClicked && w.Kind(id) == ControlKind::kButton) {
      pressed.push_back(id);
      texts.clear();
      for (const auto& c : w.controls()) {
        if (c.layout.kind == ControlKind::kEdit) texts.push_back(c.text);
      }
      if (id != kHelp) w.EndDialog(id);
      return;
    }
    if (code == kButtonClicked && w.Kind(id) == ControlKind::kCheckBox) {
      ++clicks[id];
      checks[id] = w.GetCheck(id);
    }
  }
  static constexpr int kHelp = 103;
  std::vector<int> pressed;
  std::vector<std::string> texts;
  std::map<int, int> clicks, checks;
};

// Enter presses the button that has the focus; in an edit it presses the
// default button.
TEST_F(FltkPersonTest, EnterPressesTheFocusedButtonElseTheDefault) {
  const DialogTemplate tmpl{200,
                            "Enter",
                            {{-1, ControlKind::kStatic, "&Name:"},
                             {100, ControlKind::kEdit, ""},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"},
                             {300, ControlKind::kButton, "Other"}}};
  // The focus starts in the edit; Tab walks the controls in template order.
  const std::vector<int> stops = {100, kIdOk, kIdCancel, 300};
  for (std::size_t tabs = 0; tabs < stops.size(); ++tabs) {
    SCOPED_TRACE(tabs);
    const int expected = stops[tabs] == 100 ? kIdOk : stops[tabs];
    Recorder logic;
    const int result = Run(tmpl, logic, [&](XPerson& x, const WindowBox&) {
      x.PersonType("ann");
      for (std::size_t i = 0; i < tabs; ++i) x.PersonKey(XK_Tab);
      x.PersonKey(XK_Return);
      return x.WaitGone(tmpl.caption);
    });
    EXPECT_EQ(result, expected);
    EXPECT_EQ(logic.pressed, std::vector<int>{expected});
    EXPECT_EQ(logic.texts, std::vector<std::string>{"ann"});
  }
}

// A key already held down as a dialog opens (the Enter that closed the one
// before, say) presses nothing there, however long it repeats: only a new
// press does. Escape held likewise does not cancel.
TEST_F(FltkPersonTest, AKeyHeldAsADialogOpensPressesNothingUntilPressedAgain) {
  const DialogTemplate tmpl{214,
                            "Held",
                            {{-1, ControlKind::kStatic, "&Name:"},
                             {100, ControlKind::kEdit, ""},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  for (const unsigned long held :
       {static_cast<unsigned long>(XK_Return), static_cast<unsigned long>(XK_Escape)}) {
    SCOPED_TRACE(held);
    XPerson before(server_->display());
    ASSERT_TRUE(before.ok());
    before.PersonKeyDown(held);
    Recorder logic;
    const int result = Run(tmpl, logic, [&](XPerson& x, const WindowBox&) {
      for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        x.PersonKeyRepeat(held);
      }
      x.PersonKeyUp(held);
      // Typed after the repeats: had one of them ended the dialog, the text
      // would not be in it when OK is pressed.
      x.PersonType("ann");
      x.PersonKey(XK_Return);
      return x.WaitGone(tmpl.caption);
    });
    EXPECT_EQ(result, kIdOk);
    EXPECT_EQ(logic.pressed, std::vector<int>{kIdOk});
    EXPECT_EQ(logic.texts, std::vector<std::string>{"ann"});
  }
}

// A click toggles a check box once, also when the toolkit handles the press
// and the release in different turns (and the dialog is brought up to date
// between them).
TEST_F(FltkPersonTest, ClicksToggleCheckBoxesWhateverTheEventOrder) {
  const DialogTemplate tmpl{201,
                            "Checks",
                            {{10, ControlKind::kCheckBox, "Slow one"},
                             {11, ControlKind::kCheckBox, "&Quick one"},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  const DialogLayout layout = LayOutDialog(tmpl);
  const LayoutRect slow = layout.RectOf(tmpl, 10);
  const LayoutRect quick = layout.RectOf(tmpl, 11);
  Recorder logic;
  Run(tmpl, logic, [&](XPerson& x, const WindowBox& box) {
    for (int i = 0; i < 2; ++i) {
      const RgbImage before = x.Grab(box.x + slow.x, box.y + slow.y, slow.w, slow.h);
      // The press is drawn before the button goes up.
      x.PersonClickSlowly(box, slow.x + 8, slow.y + slow.h / 2, [&] {
        WaitUntil(
            [&] {
              return x.Grab(box.x + slow.x, box.y + slow.y, slow.w, slow.h).rgb != before.rgb;
            },
            std::chrono::seconds(5));
      });
    }
    const RgbImage quick_before = x.Grab(box.x + quick.x, box.y + quick.y, quick.w, quick.h);
    x.PersonClick(box, quick.x + 8, quick.y + quick.h / 2);
    WaitUntil(
        [&] {
          return x.Grab(box.x + quick.x, box.y + quick.y, quick.w, quick.h).rgb != quick_before.rgb;
        },
        std::chrono::seconds(5));
    x.PersonKey(XK_Escape);
    return x.WaitGone(tmpl.caption);
  });
  EXPECT_EQ(logic.clicks[10], 2);
  EXPECT_EQ(logic.checks[10], kUnchecked);
  EXPECT_EQ(logic.clicks[11], 1);
  EXPECT_EQ(logic.checks[11], kChecked);
}

// The logic refuses OK with a box and names the control to correct: once
// the box is answered, what the person types lands there, also when it is
// the control that had the focus before.
class Refuser : public Dialog {
 public:
  void OnOK(DialogWindow& w) override {
    const std::string second = w.GetText(101);
    if (second.empty() || second == "x") {
      w.MessageBox("Second Field Missing!", "Refused", kOk | kIconExclamation);
      w.SetFocus(101);
      ++refusals;
      return;
    }
    first = w.GetText(100);
    this->second = second;
    w.EndDialog(kIdOk);
  }
  int refusals = 0;
  std::string first, second;
};

TEST_F(FltkPersonTest, FocusComesBackToTheNamedControlAfterAMessageBox) {
  const DialogTemplate tmpl{202,
                            "Refusing",
                            {{-1, ControlKind::kStatic, "&First:"},
                             {100, ControlKind::kEdit, ""},
                             {-1, ControlKind::kStatic, "&Second:"},
                             {101, ControlKind::kEdit, ""},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  struct Case {
    const char* what;
    bool start_in_second;  // the person was in the control the logic names
    std::string first, second;
  };
  const Case cases[] = {{"another control named", false, "a", "b"},
                        {"the same control named", true, "", "xb"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Refuser logic;
    const int result = Run(tmpl, logic, [&](XPerson& x, const WindowBox& box) {
      if (c.start_in_second) {
        x.PersonKey(XK_Tab);
        x.PersonType("x");
      } else {
        x.PersonType("a");
      }
      x.PersonKey(XK_Return);
      WindowBox report;
      if (!x.WaitForWindow("Refused", report)) {
        ADD_FAILURE() << "no box";
        return false;
      }
      x.PersonKey(XK_Return);  // the box has the keyboard
      if (!x.WaitGone("Refused")) return false;
      x.PersonType("b");
      x.PersonKey(XK_Return);
      (void)box;
      return x.WaitGone(tmpl.caption);
    });
    EXPECT_EQ(result, kIdOk);
    EXPECT_EQ(logic.refusals, 1);
    EXPECT_EQ(logic.first, c.first);
    EXPECT_EQ(logic.second, c.second);
  }
}

// Refuses an entry by selecting it, and holds the refusal until the person
// has typed on: those keys wait behind the action, as a quick typist's do.
class SelectingRefuser : public Dialog {
 public:
  void OnOK(DialogWindow& w) override {
    if (w.GetText(101) == "wrong") {
      w.SetFocus(101);
      w.SelectText(101);
      std::unique_lock<std::mutex> lock(mutex);
      EXPECT_TRUE(typed_on.wait_for(lock, std::chrono::seconds(20), [this] { return typed; }));
      return;
    }
    second = w.GetText(101);
    w.EndDialog(kIdOk);
  }
  void TypedOn() {
    std::lock_guard<std::mutex> lock(mutex);
    typed = true;
    typed_on.notify_all();
  }
  std::mutex mutex;
  std::condition_variable typed_on;
  bool typed = false;
  std::string second;
};

// A text the logic selects in its action is selected before the keys
// queued behind that action arrive: they replace it whole.
TEST_F(FltkPersonTest, KeysQueuedBehindARefusalReplaceTheTextItSelected) {
  const DialogTemplate tmpl{215,
                            "Selecting",
                            {{-1, ControlKind::kStatic, "&First:"},
                             {100, ControlKind::kEdit, ""},
                             {-1, ControlKind::kStatic, "&Second:"},
                             {101, ControlKind::kEdit, ""},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  SelectingRefuser logic;
  const int result = Run(tmpl, logic, [&](XPerson& x, const WindowBox&) {
    x.PersonKey(XK_Tab);
    x.PersonType("wrong");
    x.PersonKey(XK_Return);
    x.PersonType("right");  // sent while the refusal still runs
    logic.TypedOn();
    x.PersonKey(XK_Return);
    return x.WaitGone(tmpl.caption);
  });
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(logic.second, "right");
}

// Alt and a label's letter move to the field the label names; a check box's
// letter clicks it, a button's presses it; the letter is never typed.
TEST_F(FltkPersonTest, AltAndAnUnderlinedLetterReachTheirControl) {
  const DialogTemplate tmpl{203,
                            "Mnemonics",
                            {{-1, ControlKind::kStatic, "&User:"},
                             {100, ControlKind::kEdit, ""},
                             {-1, ControlKind::kStatic, "&Password:"},
                             {101, ControlKind::kEdit, "", kStylePassword},
                             {102, ControlKind::kCheckBox, "&Read only"},
                             {Recorder::kHelp, ControlKind::kButton, "&Help"},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  Recorder logic;
  const int result = Run(tmpl, logic, [&](XPerson& x, const WindowBox&) {
    x.PersonKey('p', true);
    x.PersonType("pw");
    x.PersonKey('r', true);
    x.PersonKey('h', true);
    x.PersonKey('u', true);
    x.PersonType("me");
    x.PersonKey(XK_Return);
    return x.WaitGone(tmpl.caption);
  });
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(logic.pressed, (std::vector<int>{Recorder::kHelp, kIdOk}));
  EXPECT_EQ(logic.texts, (std::vector<std::string>{"me", "pw"}));
  EXPECT_EQ(logic.clicks[102], 1);
  EXPECT_EQ(logic.checks[102], kChecked);
}

// A combo box's list opens from the keyboard (F4, Alt+Down, Space on its
// arrow, which Tab reaches) as well as by the mouse, and stands below the
// box inside the dialog.
class ListLogic : public Dialog {
 public:
  bool OnInitDialog(DialogWindow&) override { return true; }
  void OnCommand(DialogWindow& w, int id, int code) override {
    if (id == kCombo && code == kComboDropDown && w.GetCount(kCombo) == 0) {
      for (const char* name : {"ALIB", "BLIB", "CLIB"}) w.AddString(kCombo, name);
    }
    if (id == kCombo && code == kComboSelChange) {
      chosen = w.GetText(kCombo);
      picked = true;
    }
    Dialog::OnCommand(w, id, code);
  }
  static constexpr int kCombo = 906;
  std::string chosen;
  std::atomic<bool> picked{false};
};

TEST_F(FltkPersonTest, ComboListOpensFromTheKeyboardBelowTheBoxInsideTheDialog) {
  const DialogTemplate tmpl{204,
                            "Libraries",
                            {{-1, ControlKind::kStatic, "&Name:"},
                             {100, ControlKind::kEdit, ""},
                             {-1, ControlKind::kStatic, "&Library"},
                             {ListLogic::kCombo, ControlKind::kComboBox, "", kStyleSorted},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  const DialogLayout layout = LayOutDialog(tmpl);
  const LayoutRect combo = layout.RectOf(tmpl, ListLogic::kCombo);
  struct Case {
    const char* what;
    std::function<void(XPerson&, const WindowBox&)> open;
    int downs;  // to the second entry: the list opens on the first
  };
  const Case cases[] = {
      {"F4",
       [](XPerson& x, const WindowBox&) {
         x.PersonKey('l', true);
         x.PersonKey(XK_F4);
       },
       1},
      {"Alt+Down",
       [](XPerson& x, const WindowBox&) {
         x.PersonKey('l', true);
         x.PersonKey(XK_Down, true);
       },
       1},
      {"Tab to the arrow, Space",
       [](XPerson& x, const WindowBox&) {
         x.PersonKey('l', true);
         x.PersonKey(XK_Tab);
         x.PersonKey(' ');
       },
       1},
      {"a click on the arrow",
       [&](XPerson& x, const WindowBox& box) {
         x.PersonClick(box, combo.x + combo.w - 6, combo.y + combo.h / 2);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ListLogic logic;
    Run(tmpl, logic, [&](XPerson& x, const WindowBox& box) {
      c.open(x, box);
      WindowBox list;
      if (!x.WaitForPopup(list)) {
        ADD_FAILURE() << "the list did not open";
        return false;
      }
      // Below the box (its border aside), from its left edge, and no wider
      // than the dialog.
      EXPECT_GE(list.x, box.x + combo.x - 2);
      EXPECT_LE(list.x + list.width, box.x + box.width + 2);
      EXPECT_GE(list.y, box.y + combo.y - 2);
      for (int i = 0; i < c.downs; ++i) x.PersonKey(XK_Down);
      x.PersonKey(XK_Return);
      if (!x.WaitGone("", true)) {
        ADD_FAILURE() << "the list stayed open";
        return false;
      }
      // The entry reached the dialog: the list has let the keyboard go.
      EXPECT_TRUE(WaitUntil([&] { return logic.picked.load(); }, std::chrono::seconds(10)));
      EXPECT_EQ(x.KeyboardWindow(), box.window);
      x.PersonKey(XK_Escape);
      const bool gone = x.WaitGone(tmpl.caption);
      EXPECT_TRUE(gone) << "Escape left the dialog open (" << c.what << ")";
      return gone;
    });
    EXPECT_EQ(logic.chosen, "BLIB");
  }
}

// A multi-line edit shows each line of its text as a line ("\r\n" is a line
// break, nothing more), opens at the start, wraps long lines and has a
// scroll bar when the text is longer than it.
TEST_F(FltkPersonTest, MultiLineEditShowsItsLinesFromTheStartWithAScrollBar) {
  DialogTemplate tmpl{205,
                      "Lines",
                      {{500, ControlKind::kEdit, "", kStyleMultiLine, 40, 6},
                       {kIdOk, ControlKind::kButton, "OK", kStyleDefault}}};
  std::string text;
  for (int i = 1; i <= 20; ++i) text += "LINE " + std::to_string(i) + "\r\n";
  struct Filler : Dialog {
    bool OnInitDialog(DialogWindow& w) override {
      w.SetText(500, text);
      w.SetFocus(kIdOk);
      return false;
    }
    std::string text;
  } logic;
  logic.text = text;
  const DialogLayout layout = LayOutDialog(tmpl);
  const LayoutRect edit = layout.RectOf(tmpl, 500);
  Run(tmpl, logic, [&](XPerson& x, const WindowBox& box) -> bool {
    const RgbImage area = x.Grab(box.x + edit.x, box.y + edit.y, edit.w, edit.h);
    EXPECT_TRUE(area.WritePng(std::string(QX_SCREENSHOT_DIR) + "/multi_line_edit.png"));
    // Six lines show, the first one first: its ink is as wide as "LINE 1"
    // (no "^M" after it, not a later line with two digits).
    // Inside the edit's frame, left of the scroll bar.
    const int text_w = edit.w - kLayoutMetrics.scroll_bar - 6;
    const RgbImage text_area = x.Grab(box.x + edit.x + 3, box.y + edit.y + 3, text_w, edit.h - 6);
    EXPECT_GE(InkBands(text_area), 5);
    const auto [first, last] = InkColumns(text_area, 0, kLayoutMetrics.line_height);
    EXPECT_GE(first, 0);
    EXPECT_NEAR(last - first + 1, TextWidth("LINE 1"), 3);
    // The scroll bar: more than a plain face at the right edge.
    const RgbImage bar = x.Grab(box.x + edit.x + edit.w - kLayoutMetrics.scroll_bar,
                                box.y + edit.y + 2, kLayoutMetrics.scroll_bar - 2, edit.h - 4);
    EXPECT_GT(qx::test::DistinctColours(bar), 3u);
    x.PersonKey(XK_Return);
    return x.WaitGone(tmpl.caption);
  });
}

// A message box is as wide as its caption needs, with room for the title
// bar's buttons.
TEST_F(FltkPersonTest, MessageBoxIsWideEnoughForItsCaption) {
  const std::string caption =
      "VL/ODBC_32 A caption far longer than the one line of text in this box";
  std::thread person([&] {
    XPerson x(server_->display());
    WindowBox box;
    const bool shown = x.ok() && x.WaitForWindow(caption, box);
    EXPECT_TRUE(shown);
    if (!shown) {
      server_->Stop();
      return;
    }
    EXPECT_GE(box.width, TextWidth(caption, true) + 100);
    x.PersonKey(XK_Return);
    if (!x.WaitGone(caption)) server_->Stop();
  });
  EXPECT_EQ(MessageBox(nullptr, "Short.", caption, kOk), kIdOk);
  person.join();
}

// A handle that names a window of the display is a dialog's owner: the
// dialog stands for it (WM_TRANSIENT_FOR) and opens centred on it; its title
// is what the layer reports. Handles that name no window report nothing.
TEST_F(FltkPersonTest, AWindowOfTheDisplayOwnsTheDialog) {
  XPerson application(server_->display());
  ASSERT_TRUE(application.ok());
  const Window window = application.MakeWindow("Payroll Application", 40, 60, 600, 420);
  const auto handle = reinterpret_cast<WindowHandle>(static_cast<std::uintptr_t>(window));
  std::string title;
  EXPECT_TRUE(DescribeOwnerWindow(handle, title));
  EXPECT_EQ(title, "Payroll Application");
  int local = 0;
  for (WindowHandle bogus : {static_cast<WindowHandle>(&local),
                             reinterpret_cast<WindowHandle>(std::uintptr_t{0x1FFFFF0})}) {
    EXPECT_FALSE(DescribeOwnerWindow(bogus, title));
    EXPECT_TRUE(title.empty());
  }

  const DialogTemplate tmpl{206, "Owned", {{kIdOk, ControlKind::kButton, "OK", kStyleDefault}}};
  Dialog logic;
  Run(
      tmpl, logic,
      [&](XPerson& x, const WindowBox& box) {
        EXPECT_EQ(x.TransientFor(box.window), window);
        EXPECT_NEAR(box.x + box.width / 2, 40 + 600 / 2, 2);
        EXPECT_NEAR(box.y + box.height / 2, 60 + 420 / 2, 2);
        x.PersonKey(XK_Return);
        return x.WaitGone(tmpl.caption);
      },
      handle);
  application.DestroyWindow(window);
}

// A dialog whose work runs stays drawn and answers Cancel, which asks the
// work to end; what the person typed meanwhile goes nowhere, and a box that
// follows the work waits for the person. A box the work itself asks for (a
// library that cannot be loaded, say) is shown and answered meanwhile.
class BusyLogic : public Dialog {
 public:
  void OnOK(DialogWindow& w) override {
    const bool cancelled = w.RunBusy(
        [this] {
          if (box_from_work)
            work_answer = MessageBox(nullptr, "Asked by the work.", "Work box", kOkCancel);
          std::unique_lock<std::mutex> lock(mutex);
          running = true;
          changed.notify_all();
          changed.wait_for(lock, std::chrono::seconds(30),
                           [this] { return released || cancel_asked; });
        },
        [this] {
          std::lock_guard<std::mutex> lock(mutex);
          ++cancels;
          cancel_asked = true;
          changed.notify_all();
        });
    if (cancelled) {
      w.EndDialog(kIdCancel);
      return;
    }
    answer = w.MessageBox("Signed on. Keep it?", "Done", kYesNo);
    text = w.GetText(100);
    w.EndDialog(kIdOk);
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  bool Running() {
    std::lock_guard<std::mutex> lock(mutex);
    return running;
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false, released = false, cancel_asked = false;
  bool box_from_work = false;
  int work_answer = 0;
  int cancels = 0;
  int answer = 0;
  std::string text;
};

TEST_F(FltkPersonTest, ABusyDialogStaysDrawnAndItsCancelEndsTheWork) {
  const DialogTemplate tmpl{207,
                            "Busy",
                            {{-1, ControlKind::kStatic, "&Name:"},
                             {100, ControlKind::kEdit, ""},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  const DialogLayout layout = LayOutDialog(tmpl);
  const LayoutRect cancel = layout.RectOf(tmpl, kIdCancel);
  struct Case {
    const char* what;
    bool cancel;
  };
  for (const Case c : {Case{"done", false}, Case{"cancelled", true}}) {
    SCOPED_TRACE(c.what);
    BusyLogic logic;
    logic.box_from_work = !c.cancel;
    const int result = Run(tmpl, logic, [&](XPerson& x, const WindowBox& box) {
      x.PersonType("ann");
      x.PersonKey(XK_Return);
      if (logic.box_from_work) {
        WindowBox work_box;
        if (!x.WaitForWindow("Work box", work_box)) {
          ADD_FAILURE() << "the work's box was not shown";
          return false;
        }
        x.PersonKey(XK_Escape);  // Cancel of that box
        if (!x.WaitGone("Work box")) return false;
      }
      if (!WaitUntil([&] { return logic.Running(); })) return false;
      // Drawn while it works: a window laid over it and taken away again
      // leaves the dialog as it was. The picture is taken once the dialog
      // has finished drawing what the work's start (and a box that went)
      // changed.
      const RgbImage before = x.GrabSettled(box);
      const Window cover =
          x.MakeWindow("cover", box.x + 10, box.y + 10, box.width - 20, box.height - 20);
      x.DestroyWindow(cover);
      EXPECT_TRUE(
          WaitUntil([&] { return x.Grab(box.x, box.y, box.width, box.height).rgb == before.rgb; },
                    std::chrono::seconds(10)))
          << "not redrawn while busy";
      // Typed meanwhile: goes nowhere (the edit is disabled, and Enter and
      // Space press no button, Cancel either), and answers nothing later.
      x.PersonType("z z");
      x.PersonKey(XK_Return);
      if (c.cancel) {
        x.PersonClick(box, cancel.x + cancel.w / 2, cancel.y + cancel.h / 2);
        return x.WaitGone(tmpl.caption);
      }
      logic.Release();
      WindowBox done;
      if (!x.WaitForWindow("Done", done)) {
        ADD_FAILURE() << "the box after the work was not shown (or answered at once)";
        return false;
      }
      x.PersonKey('n');  // "&No"
      return x.WaitGone("Done") && x.WaitGone(tmpl.caption);
    });
    if (c.cancel) {
      EXPECT_EQ(result, kIdCancel);
      EXPECT_EQ(logic.cancels, 1);
    } else {
      EXPECT_EQ(result, kIdOk);
      EXPECT_EQ(logic.cancels, 0);
      EXPECT_EQ(logic.answer, kIdNo);
      EXPECT_EQ(logic.work_answer, kIdCancel);
      EXPECT_EQ(logic.text, "ann");
    }
  }
}

using qx::test::ToWindows1252;

// Limits one box and fills another with a stored text of the code page.
class Typing : public Recorder {
 public:
  bool OnInitDialog(DialogWindow& w) override {
    w.LimitText(100, 5);
    w.SetText(101, "Caf\xE9");
    return true;
  }
};

// What a person's keyboard gives (UTF-8) is kept in the system's code page,
// as many characters as the box holds (the limit counts characters, not the
// toolkit's bytes); a character the code page has no form for is refused
// with a box and never kept as another byte. The expected bytes are the C
// library's conversion of what was typed.
TEST_F(FltkPersonTest, TypedCharactersAreKeptInTheCodePageUpToTheLimit) {
  const DialogTemplate tmpl{212,
                            "Code page",
                            {{-1, ControlKind::kStatic, "&Short:"},
                             {100, ControlKind::kEdit, ""},
                             {-1, ControlKind::kStatic, "&Long:"},
                             {101, ControlKind::kEdit, ""},
                             {-1, ControlKind::kStatic, "&Text:"},
                             {102, ControlKind::kEdit, "", kStyleMultiLine, 30, 3},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  const std::string short_typed =
      "\xC3\xA9\xE2\x82\xAC\xC3\xBC"
      "abc";  // 6 characters
  const std::string long_typed = " \xC3\xA9";
  const std::string text_typed = "\xC3\xBC\xE2\x82\xAC\xC3\x9F";
  const std::string omega = "\xCE\xA9";
  Typing logic;
  int told = 0;
  const int result = Run(tmpl, logic, [&](XPerson& x, const WindowBox& dialog) {
    // The refusing box carries the dialog's caption and stands over it.
    const auto box_shown = [&](bool shown) {
      return WaitUntil(
          [&] {
            WindowBox top;
            const bool box = x.WaitForWindow(tmpl.caption, top) &&
                             (top.width != dialog.width || top.height != dialog.height);
            return box == shown;
          },
          std::chrono::seconds(10));
    };
    x.PersonTypeText(short_typed);
    x.PersonKey('l', true);
    x.PersonKey(XK_End);
    x.PersonTypeText(long_typed + omega);
    if (box_shown(true)) ++told;
    x.PersonKey(XK_Return);  // the box has the keyboard
    if (!box_shown(false)) return false;
    x.PersonTypeText("x");
    x.PersonKey('t', true);
    x.PersonTypeText(text_typed + omega);
    if (box_shown(true)) ++told;
    x.PersonKey(XK_Return);
    if (!box_shown(false)) return false;
    x.PersonKey(XK_Tab);  // from the text to OK
    x.PersonKey(XK_Return);
    return x.WaitGone(tmpl.caption);
  });
  EXPECT_EQ(told, 2);
  EXPECT_EQ(result, kIdOk);
  ASSERT_EQ(logic.texts.size(), 3u);
  EXPECT_EQ(logic.texts[0], ToWindows1252(short_typed)->substr(0, 5));
  EXPECT_EQ(logic.texts[1], "Caf\xE9" + *ToWindows1252(long_typed) + "x");
  EXPECT_EQ(logic.texts[2], *ToWindows1252(text_typed));
  EXPECT_FALSE(ToWindows1252(omega).has_value());
}

}  // namespace
}  // namespace qx::ui

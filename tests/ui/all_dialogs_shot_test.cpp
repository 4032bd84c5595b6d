// Every dialog of the system on a screen of 1024 x 768 and on the smallest
// screen it must fit (800 x 600, with a window manager's title bars and
// edges), drawn by the plug-in with the texts it shows when it is used: each
// fits the screen with room for a window manager's title bar (on the small
// screen with fewer rows of what scrolls), its frame lies on the screen, no
// two controls overlap (a group box holds its controls), every control lies
// inside the dialog, and no text is cut, in the layout and on the screen. A
// photograph of each is kept beside the test (dialogs/*.png,
// dialogs/small/*.png).
#include <X11/keysym.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/assistant_resources.h"
#include "driver/api/connect_dialog.h"
#include "driver/host/statement_viewer.h"
#include "setup/installer/data_source_admin.h"
#include "setup/installer/installer.h"
#include "setup/setup_dialog.h"
#include "tests/ui/x_robot.h"
#include "ui/backend.h"
#include "ui/dialog.h"
#include "ui/file_dialog.h"
#include "ui/fltk/layout.h"

// The system's font library keeps its configuration for the life of the
// process; the sanitizer would count that as a leak of this program.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace qx::ui {
namespace {

using qx::test::RgbImage;
using qx::test::WindowBox;
using qx::test::XPerson;
using qx::test::XvfbServer;

// Room for a window manager's title bar and frame around a dialog.
constexpr int kTitleBar = 32;
constexpr int kFrame = 4;

// A screen the dialogs are drawn on.
struct Screen {
  int width;
  int height;
  bool window_manager;  // with JWM's title bars and edges
  const char* shots;    // the photographs' folder under dialogs/
};
constexpr Screen kLargeScreen{1024, 768, false, ""};
constexpr Screen kSmallScreen{800, 600, true, "/small"};

void PrintTo(const Screen& s, std::ostream* os) { *os << s.width << "x" << s.height; }

// A typical statement, as the inspection dialog shows it.
constexpr char kStatement[] =
    "SELECT ORDERS.ORDER_NUMBER, ORDERS.CUSTOMER_NUMBER, CUSTOMERS.NAME, ORDERS.ORDER_DATE, "
    "ORDERS.AMOUNT FROM SALESLIB.ORDERS ORDERS, SALESLIB.CUSTOMERS CUSTOMERS WHERE "
    "ORDERS.CUSTOMER_NUMBER = CUSTOMERS.CUSTOMER_NUMBER AND ORDERS.ORDER_DATE >= '1998-01-01' "
    "ORDER BY ORDERS.ORDER_DATE DESC";

// The log of a whole environment test, line by line.
std::string FullTestLog() {
  std::string log = "ROUTER TYPE = VL/Router\r\n\r\nSuccessfully loaded E32APPC.DLL\r\n";
  for (const char* library : {"FOTRIM32.DLL", "WENDOK32.DLL", "RISPEL32.DLL"}) {
    log += std::string("Successfully loaded ") + library + "\r\n\r\n";
  }
  log += "DLL Test completed successfully.\r\n\r\n\r\nTRANSFER TEST\r\n\r\nSystem name: SYS1\r\n";
  log += "- Extract Tables Test\r\n- Select Test\r\nTransfer Test completed successfully.\r\n\r\n";
  log +=
      "\r\nDRDA TEST\r\n\r\nSystem name: SYS1\r\n- Select Test\r\nDRDA Test completed "
      "successfully.\r\n\r\n";
  return log;
}

// One dialog as it is used: its template, and the texts, entries and
// states its logic gives it when it opens.
struct Shown {
  std::string name;
  DialogTemplate tmpl;
  std::function<void(DialogWindow&)> fill;
};

std::vector<Shown> EveryDialog() {
  std::vector<Shown> all;
  all.push_back({"connect_dialog", driver::ConnectDialogTemplate(), [](DialogWindow& w) {
                   w.SetText(driver::kDataSourceStatic, "ORDERS_PRODUCTION_WAREHOUSE_0001");
                   w.SetText(driver::kApplicationNameEdit, "Payroll Application");
                 }});
  all.push_back(
      {"inspect_dialog", driver::CQueryInspectDialog::Template(), [](DialogWindow& w) {
         w.SetText(
             driver::CQueryInspectDialog::kHeader,
             "DataSource:  ORDERS_PRODUCTION_WAREHOUSE_0001\r\nFunction      :  "
             "SQLExecute/SQLExecuteDirect\r\nQuery Type:  Automatic (Remote SQL) - Read/Write");
         w.SetText(driver::CQueryInspectDialog::kStatement, kStatement);
       }});
  all.push_back({"setup_dialog", setup::SetupDialogTemplate(), [](DialogWindow& w) {
                   w.SetText(setup::kDsnEdit, "ORDERS_PRODUCTION_WAREHOUSE_0001");
                   w.SetText(setup::kDescriptionEdit, "Orders of the production warehouse");
                   for (const char* page : setup::HostCodePages())
                     w.AddString(setup::kCodePageCombo, page);
                 }});
  all.push_back({"data_source_admin", setup::DataSourceAdminTemplate(), [](DialogWindow& w) {
                   for (const char* name : {"ORDERS", "PAYROLL", "SALES"})
                     w.AddString(setup::kAdminList, name);
                 }});
  for (int id : {setup::kWelcomeDialog, setup::kConfirmExitDialog, setup::kSucceededDialog,
                 setup::kNotInstalledDialog}) {
    all.push_back({"installer_" + std::to_string(id), setup::InstallerDialogTemplate(id), nullptr});
  }
  all.push_back({"assistant_about", assistant::AboutDialogTemplate(), nullptr});
  all.push_back(
      {"assistant_environment_test", assistant::EnvironmentTestTemplate(), [](DialogWindow& w) {
         w.AddString(assistant::kDataSourceCombo, "ORDERS_PRODUCTION_WAREHOUSE_0001");
         w.SetCurSel(assistant::kDataSourceCombo, 0);
         w.SetText(assistant::kLogEdit, FullTestLog());
       }});
  all.push_back(
      {"assistant_trace_options", assistant::TraceOptionsTemplate(), [](DialogWindow& w) {
         for (const char* name : {"ORDERS_PRODUCTION_WAREHOUSE_0001", "PAYROLL", "SALES"}) {
           w.AddString(assistant::kDataSourceList, name);
         }
         for (const char* f : {"SQLBindCol", "SQLCancel", "SQLColAttributes", "SQLConnect",
                               "SQLDescribeCol", "SQLDisconnect", "SQLError", "SQLExecDirect"}) {
           w.AddString(assistant::kFunctionList, f);
         }
         w.SetText(assistant::kGlobalFileEdit, "\\gtrace.log");
       }});
  return all;
}

// A dialog as shown: the template with the statics' run-time texts, and its
// layout, which also sizes lists and combo boxes from their entries.
DialogTemplate AsShown(const Shown& shown, DialogLayout& layout, int max_width, int max_height) {
  struct Filler : Dialog {
    explicit Filler(const Shown& s) : s(s) {}
    bool OnInitDialog(DialogWindow& w) override {
      if (s.fill) s.fill(w);
      return true;
    }
    const Shown& s;
  } filler(shown);
  DialogWindow window(shown.tmpl, filler, nullptr);
  window.Initialise();
  DialogTemplate tmpl = shown.tmpl;
  for (std::size_t i = 0; i < tmpl.controls.size(); ++i) {
    if (tmpl.controls[i].kind == ControlKind::kStatic)
      tmpl.controls[i].text = window.controls()[i].text;
  }
  layout = LayOutDialog(window, max_width, max_height);
  return tmpl;
}

bool Contains(const LayoutRect& outer, const LayoutRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

bool Overlap(const LayoutRect& a, const LayoutRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool HasText(const ControlTemplate& c) {
  return c.kind == ControlKind::kStatic || c.kind == ControlKind::kCheckBox ||
         c.kind == ControlKind::kButton || c.kind == ControlKind::kGroupBox;
}

// The space a control's text has inside its rectangle: a check box's text
// stands beside its square.
int TextRoom(const ControlTemplate& c, const LayoutRect& r) {
  const int inset = 2 * kLayoutMetrics.text_inset;
  switch (c.kind) {
    case ControlKind::kCheckBox:
      return r.w - kLayoutMetrics.check_box - inset;
    case ControlKind::kButton:
      return r.w - 12;
    case ControlKind::kGroupBox:
      return r.w - 2 * kLayoutMetrics.group_padding;
    default:
      return r.w - inset;
  }
}

// Ink: the dark pixels of text on the grey face.
bool IsInk(std::uint32_t rgb) {
  const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF),
            b = static_cast<int>(rgb & 0xFF);
  return r < 96 && g < 96 && b < 96;
}

// Every dialog's underlined letters are its own: Alt and a letter reaches
// one control only, never a button in place of a field. (The file dialog
// is a dialog of the layer itself, shown by every program.)
TEST(AllDialogsKeyboardTest, NoTwoControlsOfADialogShareTheirUnderlinedLetter) {
  std::vector<Shown> all = EveryDialog();
  for (const Shown& shown : all) {
    SCOPED_TRACE(shown.name);
    std::map<char, std::string> taken;
    for (const ControlTemplate& c : shown.tmpl.controls) {
      const std::string& text = c.text;
      for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {  // "&&" is an ampersand, no letter
          ++i;
          continue;
        }
        const char letter =
            static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
        const auto [at, fresh] = taken.emplace(letter, text);
        EXPECT_TRUE(fresh) << "\"" << text << "\" and \"" << at->second << "\" share Alt+"
                           << letter;
        break;
      }
    }
  }
}

class AllDialogsShotTest : public ::testing::TestWithParam<Screen> {
 protected:
  static void TearDownTestSuite() {
    ResetBackend();
    for (auto& [size, server] : Servers()) delete server;
    Servers().clear();
  }
  void SetUp() override {
    const Screen& screen = GetParam();
    XvfbServer*& server = Servers()[screen.width];
    std::string& error = Errors()[screen.width];
    if (server == nullptr) {
      server = new XvfbServer;
      if (!server->Start(QX_XVFB, error, screen.width, screen.height)) {
        if (error.empty()) error = "no server";
      } else if (screen.window_manager) {
#ifdef QX_JWM
        server->StartWindowManager(QX_JWM, std::string(QX_SCREENSHOT_DIR) + "/jwmrc", error);
#else
        error = "no window manager (JWM) was found when the tests were built";
#endif
      }
    }
    if (!error.empty()) GTEST_SKIP() << error;
    server_ = server;
    ::unsetenv("QX400_UI");
    ::unsetenv("WAYLAND_DISPLAY");
    // FLTK keeps its display for the life of the process: each screen's
    // dialogs are drawn by a test program of their own (see CMakeLists).
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    ResetBackend();
    ASSERT_STREQ(CurrentBackend().name(), "fltk");
    ::mkdir(ShotDirectory().c_str(), 0755);
  }
  std::string ShotDirectory() const {
    return std::string(QX_SCREENSHOT_DIR) + "/dialogs" + GetParam().shots;
  }
  static std::map<int, XvfbServer*>& Servers() {
    static std::map<int, XvfbServer*> servers;
    return servers;
  }
  static std::map<int, std::string>& Errors() {
    static std::map<int, std::string> errors;
    return errors;
  }

  XvfbServer* server_ = nullptr;
};

TEST_P(AllDialogsShotTest, EveryDialogFitsTheScreenWithNothingCutOrOverlapping) {
  const int kScreenWidth = GetParam().width;
  const int kScreenHeight = GetParam().height;
  for (const Shown& shown : EveryDialog()) {
    SCOPED_TRACE(shown.name);
    DialogLayout layout;
    const DialogTemplate tmpl =
        AsShown(shown, layout, WidestWindow(kScreenWidth), TallestWindow(kScreenHeight));
    DialogLayout natural;
    AsShown(shown, natural, kScreenWidth * 10, kScreenHeight * 10);

    // The layout: inside the screen, every control inside the dialog, no
    // two controls on one spot unless a group box holds the other, every
    // text whole.
    EXPECT_LE(layout.width + 2 * kFrame, kScreenWidth);
    EXPECT_LE(layout.height + kTitleBar + kFrame, kScreenHeight);
    const LayoutRect dialog{0, 0, layout.width, layout.height};
    for (std::size_t i = 0; i < tmpl.controls.size(); ++i) {
      const ControlTemplate& c = tmpl.controls[i];
      const LayoutRect& r = layout.rects[i];
      SCOPED_TRACE("control " + std::to_string(c.id) + " \"" + c.text + "\"");
      EXPECT_GT(r.w, 0);
      EXPECT_GT(r.h, 0);
      EXPECT_TRUE(Contains(dialog, r));
      for (std::size_t j = i + 1; j < tmpl.controls.size(); ++j) {
        const LayoutRect& o = layout.rects[j];
        const bool held = (c.kind == ControlKind::kGroupBox && Contains(r, o)) ||
                          (tmpl.controls[j].kind == ControlKind::kGroupBox && Contains(o, r));
        EXPECT_TRUE(held || !Overlap(r, o)) << "overlaps control " << tmpl.controls[j].id;
      }
      if (!HasText(c) || c.text.empty()) continue;
      const bool bold = c.kind == ControlKind::kGroupBox || (c.style & kStyleBold) != 0;
      const int room = TextRoom(c, r);
      if (c.kind == ControlKind::kStatic) {
        const int lines = WrappedLines(c.text, room, bold);
        EXPECT_LE(lines * kLayoutMetrics.line_height, r.h) << lines << " lines";
      } else {
        EXPECT_LE(TextWidth(c.text, bold), room);
      }
    }

    // On the screen: the dialog as laid out, and no text reaching the edge
    // of its control (a cut text runs to the edge).
    struct Filler : Dialog {
      explicit Filler(const Shown& s) : s(s) {}
      bool OnInitDialog(DialogWindow& w) override {
        if (s.fill) s.fill(w);
        return true;
      }
      const Shown& s;
    } filler(shown);
    std::thread person([&] {
      XPerson x(server_->display());
      WindowBox box;
      const bool drawn = x.ok() && x.WaitForWindow(tmpl.caption, layout.width, layout.height, box);
      EXPECT_TRUE(drawn) << "not drawn at its layout's size";
      if (!drawn) {
        server_->Stop();
        return;
      }
      const RgbImage screen = x.GrabScreen();
      EXPECT_TRUE(screen.WritePng(ShotDirectory() + "/" + shown.name + ".png"));
      EXPECT_GE(box.x, 0);
      EXPECT_GE(box.y, 0);
      EXPECT_LE(box.x + box.width, kScreenWidth);
      EXPECT_LE(box.y + box.height, kScreenHeight);
      // The window manager's frame too: its title bar, by which a person
      // moves the dialog, and its edges are on the screen.
      EXPECT_GE(box.frame_x, 0);
      EXPECT_GE(box.frame_y, 0);
      EXPECT_LE(box.frame_x + box.frame_width, kScreenWidth);
      EXPECT_LE(box.frame_y + box.frame_height, kScreenHeight);
      if (GetParam().window_manager) {
        EXPECT_LT(box.frame_y, box.y) << "no title bar above it";
      }
      for (std::size_t i = 0; i < tmpl.controls.size(); ++i) {
        const ControlTemplate& c = tmpl.controls[i];
        if ((c.kind != ControlKind::kStatic && c.kind != ControlKind::kCheckBox) || c.text.empty())
          continue;
        const LayoutRect& r = layout.rects[i];
        SCOPED_TRACE("control " + std::to_string(c.id) + " \"" + c.text + "\"");
        int ink_at_edge = 0;
        for (int y = r.y; y < r.y + r.h; ++y) {
          for (int dx = 1; dx <= 2; ++dx)
            ink_at_edge += IsInk(screen.Pixel(box.x + r.x + r.w - dx, box.y + y)) ? 1 : 0;
        }
        EXPECT_EQ(ink_at_edge, 0) << "text runs to the right edge";
      }
      if (shown.name == "assistant_environment_test" && layout.height == natural.height) {
        // The log shows a whole test's lines, each as written (no "^M" for
        // the CR of its CR LF); a longer log scrolls (its scroll bar:
        // fltk_person_test).
        const LayoutRect log = layout.RectOf(tmpl, assistant::kLogEdit);
        const int bar = kLayoutMetrics.scroll_bar;
        const RgbImage text =
            x.Grab(box.x + log.x + 3, box.y + log.y + 3, log.w - bar - 6, log.h - 6);
        int first = -1, last = -1, bands = 0;
        bool in_band = false;
        for (int y = 0; y < text.height; ++y) {
          bool ink = false;
          for (int xx = 0; xx < text.width; ++xx) {
            if (!IsInk(text.Pixel(xx, y))) continue;
            ink = true;
            if (y < kLayoutMetrics.line_height) {
              if (first < 0) first = xx;
              first = std::min(first, xx);
              last = std::max(last, xx);
            }
          }
          if (ink && !in_band) ++bands;
          in_band = ink;
        }
        EXPECT_NEAR(last - first + 1, TextWidth("ROUTER TYPE = VL/Router"), 3);
        // Every line of a whole test's log at once, without scrolling.
        int written = 0;
        const std::string full = FullTestLog();
        for (std::size_t start = 0; start < full.size();) {
          const std::size_t end = full.find("\r\n", start);
          if (end > start) ++written;
          start = end + 2;
        }
        EXPECT_EQ(bands, written);
      }
      x.PersonKey(XK_Escape);
      if (!x.WaitGone(tmpl.caption, layout.width, layout.height)) server_->Stop();
      // On the small screen the log shows fewer lines and scrolls; the
      // options dialog's lists likewise.
      if (shown.name == "assistant_environment_test" && kScreenHeight < kLargeScreen.height) {
        EXPECT_LT(layout.height, natural.height);
      }
    });
    RunModalDialog(shown.tmpl, filler, nullptr);
    person.join();
  }
}

// The common "Save As" dialog, opened by its own call.
TEST_P(AllDialogsShotTest, SaveDialogFitsAndIsPhotographed) {
  const int kScreenWidth = GetParam().width;
  const int kScreenHeight = GetParam().height;
  std::thread person([&] {
    XPerson x(server_->display());
    WindowBox box;
    const bool drawn = x.ok() && x.WaitForWindow(kSaveFileDialogCaption, box);
    EXPECT_TRUE(drawn);
    if (!drawn) {
      server_->Stop();
      return;
    }
    EXPECT_TRUE(x.GrabScreen().WritePng(ShotDirectory() + "/save_file_dialog.png"));
    EXPECT_LE(box.width + 2 * kFrame, kScreenWidth);
    EXPECT_LE(box.height + kTitleBar + kFrame, kScreenHeight);
    EXPECT_GE(box.frame_y, 0);
    EXPECT_LE(box.frame_y + box.frame_height, kScreenHeight);
    x.PersonKey(XK_Escape);
    if (!x.WaitGone(kSaveFileDialogCaption)) server_->Stop();
  });
  SaveFileRequest request;
  request.initial_name = "TEST.TXT";
  request.filter = "Text (*.TXT)| *.txt | All (*.*)| *.* ||";
  EXPECT_FALSE(RunSaveFileDialog(request, nullptr).has_value());
  person.join();
}

INSTANTIATE_TEST_SUITE_P(Screens, AllDialogsShotTest, ::testing::Values(QX_SHOT_SCREEN),
                         [](const ::testing::TestParamInfo<Screen>& info) {
                           return std::to_string(info.param.width) + "x" +
                                  std::to_string(info.param.height);
                         });

}  // namespace
}  // namespace qx::ui

// The assistant's frame as a person sees it on a display: the program runs
// on a private Xvfb server, its window stands at the top right of the screen
// with the tool bar, and the status bar shows the text of the button under
// the pointer. Screenshots are written beside the test for a person to look
// at.
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/assistant_resources.h"
#include "platform/profile.h"
#include "platform/window_presence.h"
#include "tests/platform/test_environment.h"
#include "tests/ui/silent_partner.h"
#include "tests/ui/x_robot.h"
#include "ui/fltk/layout.h"

extern char** environ;

namespace qx::assistant {
namespace {

using qx::test::RgbImage;
using qx::test::WindowBox;
using qx::test::XPerson;
using qx::test::XvfbServer;

constexpr char kTitle[] = "VL/Rovadu";
constexpr int kScreenWidth = 1024;  // the size the test server is started with
// Where the tool bar's buttons are: a separator of 8 pixels before each
// button of 24 (16 + padding); the status bar lies below the 34-pixel bar.
constexpr int kTestEnvironmentX = 8 + 24 + 8 + 12;
constexpr int kHelpX = 8 + 24 + 8 + 24 + 8 + 12;
constexpr int kTraceOptionsX = 8 + 12;
constexpr int kOnTopX = 5 * 8 + 4 * 24 + 12;
constexpr int kButtonY = 16;
constexpr int kStatusTop = 34;

std::string ShotPath(const char* name) { return std::string(QX_SCREENSHOT_DIR) + "/" + name; }

// The left end of the status bar, where its text begins: a tool tip that
// opens below a button further right never covers it.
constexpr int kStatusProbeWidth = 44;
std::vector<std::uint8_t> StatusPixels(XPerson& x, const WindowBox& box) {
  return x.Grab(box.x + 4, box.y + kStatusTop + 4, kStatusProbeWidth, box.height - kStatusTop - 8)
      .rgb;
}

// Waits until the status bar's text differs from `before`; what it shows then.
std::vector<std::uint8_t> WaitForStatusChange(XPerson& x, const WindowBox& box,
                                              const std::vector<std::uint8_t>& before) {
  std::vector<std::uint8_t> now = before;
  for (int i = 0; i < 60 && now == before; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    now = StatusPixels(x, box);
  }
  return now;
}

bool HasInk(const std::vector<std::uint8_t>& rgb) {
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    if (rgb[i] < 100 && rgb[i + 1] < 100 && rgb[i + 2] < 100) return true;
  }
  return false;
}

class AssistantShotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::filesystem::path sandbox = qx::platform::testing::SandboxDirectory();
    std::string error;
    if (!server_.Start(QX_XVFB, error)) GTEST_SKIP() << error;
    // The data sources the program lists are the test's own: two of the
    // system's driver, whose host is one that takes a conversation and never
    // answers.
    odbc_ = sandbox / "odbc";
    std::filesystem::create_directories(odbc_);
    using qx::platform::testing::WriteWholeFile;
    WriteWholeFile(odbc_ / "odbcinst.ini", "[VL/ODBC R/O]\nDriver=/nonexistent/libmorven32.so\n");
    WriteWholeFile(odbc_ / "odbc.ini", "");
    WriteWholeFile(odbc_ / "user-odbc.ini",
                   "[Sales]\nDriver=VL/ODBC R/O\nServer=SILENT\nAPPCRouter=1 - VL/Router\n"
                   "RDBName=RDB1\nCodePage=037\n[Stock]\nDriver=VL/ODBC R/O\n");
    WriteWholeFile(sandbox / "windows" / "ROUTER.INI", silent_.RouterIni("SILENT", kPartnerWait));
    std::filesystem::remove(sandbox / "windows" / "QX400.INI");
    // The program's environment: the test's sandbox, this display, no
    // headless wish.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QX400_UI=", 0) == 0 ||
          entry.rfind("WAYLAND_DISPLAY=", 0) == 0 || entry.rfind("ODBC", 0) == 0 ||
          entry.rfind("HOME=", 0) == 0) {
        continue;
      }
      env.push_back(entry);
    }
    env.push_back("DISPLAY=" + server_.display());
    env.push_back("ODBCSYSINI=" + odbc_.string());
    env.push_back("ODBCINSTINI=odbcinst.ini");
    env.push_back("ODBCINI=" + (odbc_ / "user-odbc.ini").string());
    env.push_back("HOME=" + sandbox.string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = QX_KAVIRA32;
    char* argv[] = {program, nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, program, nullptr, nullptr, argv, envp.data()), 0);
  }
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  static constexpr int kPartnerWait = 2;
  // A partner wait that no case lives to see end.
  static constexpr int kHostNeverAnswers = 3600;
  XvfbServer server_;
  qx::test::SilentPartner silent_;
  std::filesystem::path odbc_;
  pid_t pid_ = -1;
};

TEST_F(AssistantShotTest, FrameStandsTopRightAndShowsTheStatusOfTheButtonUnderThePointer) {
  XPerson x(server_.display());
  ASSERT_TRUE(x.ok());
  WindowBox box;
  ASSERT_TRUE(x.WaitForWindow(kTitle, box));
  // At the top right, with room for a window manager's frame (its title
  // bar and edges), which this server has not.
  EXPECT_EQ(box.width, 180);
  EXPECT_EQ(box.x + box.width, kScreenWidth - ui::kFrameRoom.side);
  EXPECT_EQ(box.y, ui::kFrameRoom.top);
  EXPECT_EQ(box.height, 34 + 25);
  x.MovePointer(box, box.width - 4, box.height + 100);  // away from the frame
  const std::vector<std::uint8_t> idle = StatusPixels(x, box);
  EXPECT_TRUE(HasInk(idle)) << "the status bar shows no text";
  x.Grab(kScreenWidth - 320, 0, 320, 120).WritePng(ShotPath("assistant_frame_idle.png"));

  // Each button's text while the pointer is over it; the idle text again
  // when it leaves.
  x.MovePointer(box, kTestEnvironmentX, kButtonY);
  const std::vector<std::uint8_t> test_environment = WaitForStatusChange(x, box, idle);
  EXPECT_NE(test_environment, idle);
  x.Grab(kScreenWidth - 320, 0, 320, 120).WritePng(ShotPath("assistant_frame_hover.png"));
  WindowBox tip;
  if (x.WaitForPopup(tip)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x.Grab(kScreenWidth - 320, 0, 320, 120).WritePng(ShotPath("assistant_frame_tool_tip.png"));
  }
  x.MovePointer(box, kHelpX, kButtonY);
  const std::vector<std::uint8_t> help = WaitForStatusChange(x, box, test_environment);
  EXPECT_NE(help, test_environment);
  EXPECT_NE(help, idle);
  x.MovePointer(box, box.width - 4, box.height + 100);
  EXPECT_EQ(WaitForStatusChange(x, box, help), idle);

  // The test environment button opens the test dialog; Escape closes it.
  x.Click(box, kTestEnvironmentX, kButtonY);
  WindowBox dialog;
  ASSERT_TRUE(x.WaitForWindow("VL/Rovadu Test", dialog));
  x.Grab(dialog.x, dialog.y, dialog.width, dialog.height)
      .WritePng(ShotPath("assistant_environment_test.png"));
  x.Key(dialog, XK_Escape);
  EXPECT_TRUE(x.WaitGone("VL/Rovadu Test"));

  // A driver's close request ends the program.
  ASSERT_TRUE(qx::platform::RequestWindowClose(kTitle));
  int status = -1;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(ended) << "the program did not end after the close request";
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(x.WaitGone(kTitle));
}

// The On Top button and the options dialog's check boxes take a click of the
// mouse, however the toolkit sees its press and release: On Top asks the
// window manager to keep the frame above the others, and back; the boxes'
// new states reach "QX400.INI" through OK.
TEST_F(AssistantShotTest, ClicksPressOnTopAndToggleTheOptionsCheckBoxes) {
  XPerson x(server_.display());
  ASSERT_TRUE(x.ok());
  x.ListenToWindowManagerRequests();
  WindowBox frame;
  ASSERT_TRUE(x.WaitForWindow(kTitle, frame));
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    const qx::test::RgbImage before = x.Grab(frame.x, frame.y, frame.width, 34);
    x.PersonClickSlowly(frame, kOnTopX, kButtonY, [&] {
      qx::test::WaitUntil(
          [&] { return x.Grab(frame.x, frame.y, frame.width, 34).rgb != before.rgb; },
          std::chrono::seconds(5));
    });
    EXPECT_TRUE(x.WaitForStateRequest(frame.window, "_NET_WM_STATE_ABOVE", on));
  }

  x.PersonClick(frame, kTraceOptionsX, kButtonY);
  const ui::DialogTemplate& tmpl = TraceOptionsTemplate();
  const ui::DialogLayout layout = ui::LayOutDialog(tmpl);
  WindowBox dialog;
  ASSERT_TRUE(x.WaitForWindow(tmpl.caption, layout.width, layout.height, dialog));
  auto click_box = [&](int id) {
    const ui::LayoutRect r = layout.RectOf(tmpl, id);
    const qx::test::RgbImage before = x.Grab(dialog.x + r.x, dialog.y + r.y, r.w, r.h);
    x.PersonClickSlowly(dialog, r.x + 8, r.y + r.h / 2, [&] {
      qx::test::WaitUntil(
          [&] { return x.Grab(dialog.x + r.x, dialog.y + r.y, r.w, r.h).rgb != before.rgb; },
          std::chrono::seconds(5));
    });
  };
  // The master switch enables "Global Trace": wait until it is drawn so.
  const ui::LayoutRect global = layout.RectOf(tmpl, kGlobalTraceCheck);
  const qx::test::RgbImage disabled =
      x.Grab(dialog.x + global.x, dialog.y + global.y, global.w, global.h);
  click_box(kTraceOnOffCheck);
  EXPECT_TRUE(qx::test::WaitUntil(
      [&] {
        return x.Grab(dialog.x + global.x, dialog.y + global.y, global.w, global.h).rgb !=
               disabled.rgb;
      },
      std::chrono::seconds(5)));
  click_box(kGlobalTraceCheck);
  EXPECT_TRUE(x.GrabScreen().WritePng(ShotPath("assistant_trace_options.png")));
  const ui::LayoutRect ok = layout.RectOf(tmpl, ui::kIdOk);
  x.PersonClick(dialog, ok.x + ok.w / 2, ok.y + ok.h / 2);
  ASSERT_TRUE(x.WaitGone(tmpl.caption));
  const std::string ini = "QX400.INI";
  EXPECT_EQ(qx::platform::GetProfileInt(ini, "GlobalTraceSection", "GlobalTrace", -1), 1);
  EXPECT_EQ(qx::platform::GetProfileString(ini, "GlobalTraceSection", "GlobalTraceFileName", ""),
            "\\gtrace.log");
}

// Where a control of a dialog is drawn, by its template's layout.
struct Drawn {
  explicit Drawn(const ui::DialogTemplate& t) : tmpl(t), layout(ui::LayOutDialog(t)) {}
  bool WaitShown(XPerson& x) {
    return x.WaitForWindow(tmpl.caption, layout.width, layout.height, box);
  }
  qx::test::RgbImage Look(XPerson& x, int id) const {
    const ui::LayoutRect r = layout.RectOf(tmpl, id);
    return x.Grab(box.x + r.x, box.y + r.y, r.w, r.h);
  }
  bool WaitLookChanged(XPerson& x, int id, const qx::test::RgbImage& before,
                       std::chrono::milliseconds limit) const {
    return qx::test::WaitUntil([&] { return Look(x, id).rgb != before.rgb; }, limit);
  }
  void PersonClick(XPerson& x, int id) const {
    const ui::LayoutRect r = layout.RectOf(tmpl, id);
    x.PersonClick(box, r.x + r.w / 2, r.y + r.h / 2);
  }
  const ui::DialogTemplate& tmpl;
  const ui::DialogLayout layout;
  WindowBox box;
};

// The keyboard reaches the tool bar: Tab walks its buttons and Space or
// Enter presses the one that has the focus. In the options dialog the data
// sources' list answers the keyboard too: the arrow keys choose one and
// Enter loads it, as a double-click does (its switches become usable).
TEST_F(AssistantShotTest, TheToolBarAndTheDataSourceListAnswerTheKeyboard) {
  XPerson x(server_.display());
  ASSERT_TRUE(x.ok());
  WindowBox frame;
  ASSERT_TRUE(x.WaitForWindow(kTitle, frame));
  // The keyboard goes to the window under the pointer (no window manager).
  x.PersonPointTo(frame.x + frame.width - 4, frame.y + frame.height - 4);
  const ui::DialogTemplate& options = TraceOptionsTemplate();
  Drawn dialog(options);
  // The focus starts on the first button, "Debug and Trace setting": Space
  // presses it.
  x.PersonKey(XK_space);
  ASSERT_TRUE(dialog.WaitShown(x));
  const qx::test::RgbImage debug_before = dialog.Look(x, kDebugOnOffCheck);
  // The list has the focus: Down chooses its first entry, Enter loads it.
  x.PersonKey(XK_Down);
  x.PersonKey(XK_Return);
  EXPECT_TRUE(dialog.WaitLookChanged(x, kDebugOnOffCheck, debug_before, std::chrono::seconds(5)))
      << "Enter did not load the data source";
  EXPECT_TRUE(x.GrabScreen().WritePng(ShotPath("assistant_options_keyboard.png")));
  x.PersonKey(XK_Escape);
  ASSERT_TRUE(x.WaitGone(options.caption));
  // Back on the frame: Tab to "Test Environment" (past the separator), Enter.
  x.PersonPointTo(frame.x + frame.width - 4, frame.y + frame.height - 4);
  x.PersonKey(XK_Tab);
  x.PersonKey(XK_Return);
  Drawn test(EnvironmentTestTemplate());
  ASSERT_TRUE(test.WaitShown(x)) << "Tab and Enter did not reach the test button";
  x.PersonKey(XK_Escape);
  EXPECT_TRUE(x.WaitGone(test.tmpl.caption));
}

// The environment test against a host that takes the conversation and never
// answers: the dialog stays drawn and busy while the test waits ("Start
// Test" cannot be pressed), and Close, which the transfer library hears only
// when its wait ends, ends the dialog then. Every check waits for the event
// it looks for (the dialog drawn again, the dialog gone) with a bound that
// only a frozen dialog misses: the host's wait here lasts longer than any of
// them, and the test itself ends it (the host hangs up) once it has seen
// what it looks for, so that no check depends on how fast a loaded machine
// draws.
TEST_F(AssistantShotTest, TheEnvironmentTestOfASilentHostStaysDrawnWhileItWaits) {
  constexpr auto kBound = std::chrono::seconds(30);
  qx::test::SilentPartner silent;
  ASSERT_TRUE(silent.ok());
  qx::platform::testing::WriteWholeFile(
      qx::platform::testing::SandboxDirectory() / "windows" / "ROUTER.INI",
      silent.RouterIni("SILENT", kHostNeverAnswers));
  XPerson x(server_.display());
  ASSERT_TRUE(x.ok());
  WindowBox frame;
  ASSERT_TRUE(x.WaitForWindow(kTitle, frame));
  x.PersonClick(frame, kTestEnvironmentX, kButtonY);
  Drawn dialog(EnvironmentTestTemplate());
  ASSERT_TRUE(dialog.WaitShown(x));
  const qx::test::RgbImage start_before = dialog.Look(x, kStartTestButton);
  dialog.PersonClick(x, kUserIdEdit);
  x.PersonType("bob");
  dialog.PersonClick(x, kPasswordEdit);
  x.PersonType("pw");
  dialog.PersonClick(x, kStartTestButton);
  ASSERT_TRUE(dialog.WaitLookChanged(x, kStartTestButton, start_before, kBound))
      << "the dialog did not show that it waits";
  // Drawn: a window laid over it and taken away leaves it as it was (the
  // host's wait outlasts the bound, so nothing else changes it meanwhile).
  const qx::test::RgbImage before = x.GrabSettled(dialog.box);
  const Window cover = x.MakeWindow("cover", dialog.box.x + 5, dialog.box.y + 5,
                                    dialog.box.width - 10, dialog.box.height - 10);
  x.DestroyWindow(cover);
  EXPECT_TRUE(qx::test::WaitUntil(
      [&] {
        return x.Grab(dialog.box.x, dialog.box.y, dialog.box.width, dialog.box.height).rgb ==
               before.rgb;
      },
      kBound))
      << "not redrawn while the test waits";
  dialog.PersonClick(x, ui::kIdOk);  // "Close"
  // The transfer library hears the Close when its wait ends: the host hangs
  // up. A Close that was not heard would go on to the next step instead.
  silent.HangUp();
  EXPECT_TRUE(qx::test::WaitUntil([&] { return x.WaitGone("VL/Rovadu Test"); }, kBound))
      << "Close was not heard";
}

// The same host's waits run out: the log says that the host did not
// answer, not that the error is undefined.
TEST_F(AssistantShotTest, TheEnvironmentTestOfASilentHostSaysSo) {
  ASSERT_TRUE(silent_.ok());
  XPerson x(server_.display());
  ASSERT_TRUE(x.ok());
  WindowBox frame;
  ASSERT_TRUE(x.WaitForWindow(kTitle, frame));
  x.PersonClick(frame, kTestEnvironmentX, kButtonY);
  Drawn dialog(EnvironmentTestTemplate());
  ASSERT_TRUE(dialog.WaitShown(x));
  const qx::test::RgbImage save_before = dialog.Look(x, kSaveOnFileButton);
  dialog.PersonClick(x, kUserIdEdit);
  x.PersonType("bob");
  dialog.PersonClick(x, kPasswordEdit);
  x.PersonType("pw");
  dialog.PersonClick(x, kStartTestButton);
  // The test is over once its log can be saved.
  ASSERT_TRUE(dialog.WaitLookChanged(x, kSaveOnFileButton, save_before,
                                     std::chrono::seconds(4 * kPartnerWait + 30)));
  const std::filesystem::path saved = odbc_ / "silent.txt";
  dialog.PersonClick(x, kSaveOnFileButton);
  WindowBox save;
  ASSERT_TRUE(x.WaitForWindow("Save As", save));
  x.PersonPointTo(save.x + save.width / 2, save.y + save.height / 2);
  x.PersonKey('a', true);  // nothing: the name has the focus
  for (int i = 0; i < 20; ++i) x.PersonKey(XK_BackSpace);
  x.PersonType(saved.string());
  x.PersonKey(XK_Return);
  ASSERT_TRUE(x.WaitGone("Save As"));
  ASSERT_TRUE(qx::test::WaitUntil([&] { return std::filesystem::exists(saved); }));
  const std::string log = qx::platform::testing::ReadWholeFile(saved);
  // (The log is saved as the edit wraps its lines.)
  EXPECT_NE(log.find("Transfer Error : The host could not be reached"), std::string::npos) << log;
  EXPECT_EQ(log.find("Undefined Transfer error"), std::string::npos) << log;
  x.PersonPointTo(dialog.box.x + 5, dialog.box.y + 5);
  x.PersonKey(XK_Escape);
  EXPECT_TRUE(x.WaitGone("VL/Rovadu Test"));
}

}  // namespace
}  // namespace qx::assistant

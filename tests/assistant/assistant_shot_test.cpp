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
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "assistant/assistant_resources.h"
#include "platform/profile.h"
#include "platform/window_presence.h"
#include "tests/platform/test_environment.h"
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
constexpr int kCaptionRoom = 20;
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
    qx::platform::testing::SandboxDirectory();
    std::string error;
    if (!server_.Start(QX_XVFB, error)) GTEST_SKIP() << error;
    // The program's environment: the test's sandbox, this display, no
    // headless wish.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QX400_UI=", 0) == 0 ||
          entry.rfind("WAYLAND_DISPLAY=", 0) == 0) {
        continue;
      }
      env.push_back(entry);
    }
    env.push_back("DISPLAY=" + server_.display());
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

  XvfbServer server_;
  pid_t pid_ = -1;
};

TEST_F(AssistantShotTest, FrameStandsTopRightAndShowsTheStatusOfTheButtonUnderThePointer) {
  XPerson x(server_.display());
  ASSERT_TRUE(x.ok());
  WindowBox box;
  ASSERT_TRUE(x.WaitForWindow(kTitle, box));
  // At the top right: the toolkit keeps room for a window manager's frame
  // (a one-pixel border and a 20-pixel caption), which this server has not.
  EXPECT_EQ(box.width, 180);
  EXPECT_GE(box.x + box.width, kScreenWidth - 1);
  EXPECT_LE(box.x + box.width, kScreenWidth);
  EXPECT_LE(box.y, kCaptionRoom);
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

}  // namespace
}  // namespace qx::assistant

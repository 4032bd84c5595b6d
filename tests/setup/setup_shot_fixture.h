// The setup library's dialogs drawn by the FLTK plug-in on a private Xvfb
// display, one per test program, while a "person" on another thread reads,
// types and clicks; photographs go beside the test program's build.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/setup/setup_fixture.h"
#include "tests/ui/x_robot.h"
#include "ui/backend.h"
#include "ui/fltk/layout.h"

namespace qx::setup::testing {

inline std::string ShotPath(const char* name) {
  return std::string(QX_SCREENSHOT_DIR) + "/" + name;
}

// A dialog as the person finds it: its template's layout gives its size
// (which tells dialogs of one title apart) and where each control is.
struct Drawn {
  explicit Drawn(const ui::DialogTemplate& t) : tmpl(t), layout(ui::LayOutDialog(t)) {}
  bool WaitShown(qx::test::XPerson& x) {
    return x.WaitForWindow(tmpl.caption, layout.width, layout.height, box);
  }
  bool WaitGone(qx::test::XPerson& x) {
    return x.WaitGone(tmpl.caption, layout.width, layout.height);
  }
  void Click(qx::test::XPerson& x, int id) const {
    const ui::LayoutRect r = layout.RectOf(tmpl, id);
    // Left of centre: clear of a combo box's drop-down arrow.
    x.Click(box, r.x + r.w / 4, r.y + r.h / 2);
  }
  void TypeInto(qx::test::XPerson& x, int id, const std::string& text) const {
    Click(x, id);
    x.Type(box, text);
  }
  qx::test::RgbImage Look(qx::test::XPerson& x, int id) const {
    const ui::LayoutRect r = layout.RectOf(tmpl, id);
    return x.Grab(box.x + r.x, box.y + r.y, r.w, r.h);
  }
  // Waits (a few seconds at most) until control `id` looks other than
  // `before`: the dialog's logic enables a button only once it has seen
  // what was typed, and a click before that goes to a disabled button.
  bool WaitChanged(qx::test::XPerson& x, int id, const qx::test::RgbImage& before) const {
    for (int i = 0; i < 100; ++i) {
      if (Look(x, id).rgb != before.rgb) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  const ui::DialogTemplate& tmpl;
  const ui::DialogLayout layout;
  qx::test::WindowBox box;
};

// The hermetic set-up with the plug-in drawing on the suite's display; every
// test is skipped when no display could be started.
class SetupShotTest : public SetupTest {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server_ = new qx::test::XvfbServer;
    if (!server_->Start(QX_XVFB, error)) start_error_ = error;
  }
  static void TearDownTestSuite() {
    ui::ResetBackend();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!start_error_.empty()) GTEST_SKIP() << start_error_;
    SetupTest::SetUp();
    ::unsetenv("QX400_UI");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    ui::ResetBackend();
    ASSERT_STREQ(ui::CurrentBackend().name(), "fltk");
  }
  void TearDown() override {
    if (!start_error_.empty()) return;
    ::setenv("QX400_UI", "headless", 1);
    SetupTest::TearDown();
  }

  // Runs `work` on this thread while `person` acts on its own. A person that
  // cannot go on stops the server, which ends the dialog rather than leaving
  // it waiting for ever.
  template <typename Work, typename Person>
  auto WithPerson(Work work, Person person) {
    std::thread other([&] {
      qx::test::XPerson x(server_->display());
      if (!(x.ok() && person(x))) server_->Stop();
    });
    auto result = work();
    other.join();
    return result;
  }

  static bool Shoot(qx::test::XPerson& x, const char* name) {
    return x.GrabScreen().WritePng(ShotPath(name));
  }

  static inline qx::test::XvfbServer* server_ = nullptr;
  static inline std::string start_error_;
};

}  // namespace qx::setup::testing

// The drawing back end on a private Xvfb display: which back end the dialog
// layer picks, a sign-on dialog drawn, photographed and operated by synthetic
// clicks and keys, and message boxes answered from the keyboard.
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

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

using qx::test::WindowBox;
using qx::test::XPerson;
using qx::test::XvfbServer;

constexpr int kDataSource = 907, kUserId = 900, kPassword = 902, kLibrary = 906, kReadOnly = 930;

DialogTemplate SignOnTemplate() {
  return {101,
          "Sign On",
          {{-1, ControlKind::kStatic, "Data Source:"},
           {kDataSource, ControlKind::kStatic, "Sales"},
           {-1, ControlKind::kStatic, "&User ID:"},
           {kUserId, ControlKind::kEdit, ""},
           {-1, ControlKind::kStatic, "&Password:"},
           {kPassword, ControlKind::kEdit, "", kStylePassword},
           {-1, ControlKind::kStatic, "&Library:"},
           {kLibrary, ControlKind::kComboBox, "", kStyleDropList | kStyleDisabled},
           {kReadOnly, ControlKind::kCheckBox, "&Read only"},
           {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
           {kIdCancel, ControlKind::kButton, "Cancel"}}};
}

// Refuses OK without a user id, as a sign-on dialog does: a message box, and
// the focus back on the user id.
class SignOnLogic : public Dialog {
 public:
  bool OnInitDialog(DialogWindow& w) override {
    w.AddString(kLibrary, "QGPL");
    w.AddString(kLibrary, "SALESLIB");
    w.SetCurSel(kLibrary, 1);
    return true;
  }
  void OnCommand(DialogWindow& w, int id, int code) override {
    if (id == kUserId && code == kEditChange) ++user_id_changes;
    Dialog::OnCommand(w, id, code);
  }
  void OnOK(DialogWindow& w) override {
    if (w.GetText(kUserId).empty()) {
      missing_answer = w.MessageBox("User ID missing", "Sign On Error", kOk | kIconExclamation);
      w.SetFocus(kUserId);
      return;
    }
    user_id = w.GetText(kUserId);
    password = w.GetText(kPassword);
    library = w.GetText(kLibrary);
    w.EndDialog(kIdOk);
  }
  int user_id_changes = 0;
  int missing_answer = 0;
  std::string user_id, password, library;
};

class FltkBackendTest : public ::testing::Test {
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
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    ResetBackend();
  }

  static XvfbServer* server_;
  static std::string start_error_;
};

XvfbServer* FltkBackendTest::server_ = nullptr;
std::string FltkBackendTest::start_error_;

// Defined first: FLTK opens its display once per process, so the case of an
// unreachable display must come before any dialog is drawn.
TEST_F(FltkBackendTest, ChoosesTheDrawingBackEndOnlyWhenADisplayCanBeUsed) {
  struct Case {
    const char* ui;
    std::string display;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, ":4711", "headless"},  // nothing listens there: no exit, no crash
      {nullptr, "", "headless"},
      {"headless", server_->display(), "headless"},
      {nullptr, server_->display(), "fltk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ui ? c.ui : "-") + " " + c.display);
    if (c.ui != nullptr)
      ::setenv("QX400_UI", c.ui, 1);
    else
      ::unsetenv("QX400_UI");
    ::setenv("DISPLAY", c.display.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ResetBackend();
    EXPECT_STREQ(CurrentBackend().name(), c.expected);
  }
}

TEST_F(FltkBackendTest, SignOnDialogIsDrawnAndAnsweredByClicksAndKeys) {
  const DialogTemplate tmpl = SignOnTemplate();
  const DialogLayout layout = LayOutDialog(tmpl);
  auto centre = [&](int id) {
    const LayoutRect r = layout.RectOf(tmpl, id);
    return std::pair<int, int>{r.x + r.w / 2, r.y + r.h / 2};
  };
  ASSERT_STREQ(CurrentBackend().name(), "fltk");

  // The person, on a thread of its own while the dialog runs here. When it
  // cannot go on it stops the server, which ends this process rather than
  // leaving the dialog waiting for ever.
  std::thread person([&] {
    XPerson x(server_->display());
    WindowBox dialog, box;
    bool ok = x.ok() && x.WaitForWindow("Sign On", dialog);
    EXPECT_TRUE(ok) << "the dialog was not drawn";
    if (ok) {
      EXPECT_EQ(dialog.width, layout.width);
      EXPECT_EQ(dialog.height, layout.height);
      const qx::test::RgbImage screen = x.GrabScreen();
      EXPECT_TRUE(screen.WritePng(std::string(QX_SCREENSHOT_DIR) + "/fltk_sign_on.png"));
      // On the black root the dialog is exactly the part that is not black,
      // and it shows more than a background (frames, texts, fields).
      const qx::test::Extent drawn = qx::test::NonBlackExtent(screen);
      EXPECT_EQ(drawn.x, dialog.x);
      EXPECT_EQ(drawn.y, dialog.y);
      EXPECT_EQ(drawn.width, layout.width);
      EXPECT_EQ(drawn.height, layout.height);
      EXPECT_GT(qx::test::DistinctColours(x.Grab(dialog.x, dialog.y, dialog.width, dialog.height)),
                8u);

      // OK without a user id: the logic's message box over the dialog.
      x.Click(dialog, centre(kIdOk).first, centre(kIdOk).second);
      ok = x.WaitForWindow("Sign On Error", box);
      EXPECT_TRUE(ok) << "no message box";
    }
    if (ok) {
      EXPECT_TRUE(
          x.GrabScreen().WritePng(std::string(QX_SCREENSHOT_DIR) + "/fltk_message_box.png"));
      x.Key(box, XK_Return);
      ok = x.WaitGone("Sign On Error");
      EXPECT_TRUE(ok) << "the message box stayed";
    }
    if (ok) {
      // The logic put the focus back on the user id: typing goes there.
      x.Type(dialog, "bob");
      x.Click(dialog, centre(kPassword).first, centre(kPassword).second);
      x.Type(dialog, "pw");
      // The library box is disabled: a click on it changes nothing.
      x.Click(dialog, centre(kLibrary).first, centre(kLibrary).second);
      x.Click(dialog, centre(kIdOk).first, centre(kIdOk).second);
      ok = x.WaitGone("Sign On");
      EXPECT_TRUE(ok) << "the dialog stayed open";
    }
    if (!ok) server_->Stop();
  });

  SignOnLogic logic;
  const int result = RunModalDialog(tmpl, logic, nullptr);
  person.join();
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(logic.missing_answer, kIdOk);
  EXPECT_EQ(logic.user_id, "bob");
  EXPECT_EQ(logic.user_id_changes, 3);  // one EN_CHANGE per typed character
  EXPECT_EQ(logic.password, "pw");
  EXPECT_EQ(logic.library, "SALESLIB");
}

// A combo box filled only when its list is opened, as the connect dialog
// fills its library list, and a list box answered by a double-click.
class ChooseLogic : public Dialog {
 public:
  static constexpr int kLibraries = 906, kTables = 950;
  bool OnInitDialog(DialogWindow& w) override {
    for (const char* t : {"ORDERS", "PARTS", "STOCK"}) w.AddString(kTables, t);
    return true;
  }
  void OnCommand(DialogWindow& w, int id, int code) override {
    if (id == kLibraries && code == kComboDropDown && ++dropdowns == 1) {
      w.AddString(kLibraries, "ALIB");
      w.AddString(kLibraries, "BLIB");
    }
    if (id == kLibraries && code == kComboSelChange) library = w.GetText(kLibraries);
    if (id == kTables && code == kListDoubleClick) {
      table = w.GetItemText(kTables, w.GetCurSel(kTables));
      w.EndDialog(kIdOk);
    }
    Dialog::OnCommand(w, id, code);
  }
  int dropdowns = 0;
  std::string library, table;
};

TEST_F(FltkBackendTest, ComboListIsFilledWhenOpenedAndListAnswersADoubleClick) {
  const DialogTemplate tmpl{102,
                            "Choose",
                            {{-1, ControlKind::kStatic, "Library:"},
                             {ChooseLogic::kLibraries, ControlKind::kComboBox, "", kStyleSorted},
                             {-1, ControlKind::kStatic, "Table:"},
                             {ChooseLogic::kTables, ControlKind::kListBox, ""},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  const DialogLayout layout = LayOutDialog(tmpl);
  const LayoutRect combo = layout.RectOf(tmpl, ChooseLogic::kLibraries);
  const LayoutRect list = layout.RectOf(tmpl, ChooseLogic::kTables);
  ASSERT_STREQ(CurrentBackend().name(), "fltk");

  std::thread person([&] {
    XPerson x(server_->display());
    WindowBox dialog, menu;
    bool ok = x.ok() && x.WaitForWindow("Choose", dialog);
    EXPECT_TRUE(ok) << "the dialog was not drawn";
    if (ok) {
      x.Click(dialog, combo.x + combo.w - 6, combo.y + combo.h / 2);  // the drop-down arrow
      ok = x.WaitForPopup(menu);
      EXPECT_TRUE(ok) << "the list did not open";
    }
    if (ok) {
      x.Key(menu, XK_Down);
      x.Key(menu, XK_Down);
      x.Key(menu, XK_Return);
      ok = x.WaitGone("", true) && x.WaitForWindow("Choose", dialog);
    }
    if (ok) {
      x.Click(dialog, list.x + list.w / 2, list.y + 10);  // the first entry, twice
      x.Click(dialog, list.x + list.w / 2, list.y + 10);
      ok = x.WaitGone("Choose");
      EXPECT_TRUE(ok) << "the dialog stayed open";
    }
    if (!ok) server_->Stop();
  });

  ChooseLogic logic;
  const int result = RunModalDialog(tmpl, logic, nullptr);
  person.join();
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(logic.dropdowns, 1);
  EXPECT_EQ(logic.library, "BLIB");
  EXPECT_EQ(logic.table, "ORDERS");
}

// A dialog whose OK runs work while it stays drawn; the work asks another
// thread for a dialog of its own, as two threads of an application each
// calling the system do.
class FirstOfTwo : public Dialog {
 public:
  void OnOK(DialogWindow& w) override {
    w.RunBusy(
        [this] {
          second = std::thread([this] {
            {
              std::lock_guard<std::mutex> lock(mutex);
              asking = true;
              changed.notify_all();
            }
            const int result = RunModalDialog(SecondTemplate(), second_logic, nullptr);
            std::lock_guard<std::mutex> lock(mutex);
            second_result = result;
            returned = true;
            changed.notify_all();
          });
          std::unique_lock<std::mutex> lock(mutex);
          changed.wait_for(lock, std::chrono::seconds(30), [this] { return asking; });
          // The other thread's call is made while this work runs. Wrongly
          // answered, it returns at once; rightly, it waits for its turn
          // (this wait then only gives it the time to answer wrongly).
          returned_while_busy =
              changed.wait_for(lock, std::chrono::seconds(1), [this] { return returned; });
        },
        [] {});
    busy_over = true;
    w.EndDialog(kIdOk);
  }
  static DialogTemplate SecondTemplate() {
    return {104,
            "Second",
            {{-1, ControlKind::kStatic, "Asked by another thread"},
             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  }
  // Notes whether the first dialog's work had ended when this one opened.
  class SecondLogic : public Dialog {
   public:
    explicit SecondLogic(const std::atomic<bool>& first_over) : first_over_(first_over) {}
    bool OnInitDialog(DialogWindow&) override {
      opened_after_first = first_over_.load();
      opened = true;
      return true;
    }
    bool opened = false, opened_after_first = false;

   private:
    const std::atomic<bool>& first_over_;
  };
  std::atomic<bool> busy_over{false};
  SecondLogic second_logic{busy_over};
  std::thread second;
  std::mutex mutex;
  std::condition_variable changed;
  bool asking = false, returned = false, returned_while_busy = false;
  int second_result = 0;
};

// Another thread's dialog asked for while a dialog's work runs waits for its
// turn, as it does while the dialog is idle, and is shown after it.
TEST_F(FltkBackendTest, AnotherThreadsDialogAskedForDuringABusyRunIsShownAfterIt) {
  const DialogTemplate tmpl{103,
                            "First",
                            {{-1, ControlKind::kStatic, "Signing on"},
                             {kIdOk, ControlKind::kButton, "OK", kStyleDefault},
                             {kIdCancel, ControlKind::kButton, "Cancel"}}};
  ASSERT_STREQ(CurrentBackend().name(), "fltk");
  std::thread person([&] {
    XPerson x(server_->display());
    WindowBox first, second;
    bool ok = x.ok() && x.WaitForWindow("First", first);
    EXPECT_TRUE(ok) << "the first dialog was not drawn";
    if (ok) {
      x.Key(first, XK_Return);
      ok = x.WaitGone("First") && x.WaitForWindow("Second", second);
      EXPECT_TRUE(ok) << "the other thread's dialog was not shown after the first";
    }
    if (ok) {
      x.Key(second, XK_Return);
      ok = x.WaitGone("Second");
    }
    if (!ok) server_->Stop();
  });
  FirstOfTwo logic;
  const int result = RunModalDialog(tmpl, logic, nullptr);
  if (logic.second.joinable()) logic.second.join();
  person.join();
  EXPECT_EQ(result, kIdOk);
  EXPECT_FALSE(logic.returned_while_busy) << "answered while the work ran";
  EXPECT_TRUE(logic.second_logic.opened);
  EXPECT_TRUE(logic.second_logic.opened_after_first);
  EXPECT_EQ(logic.second_result, kIdOk);
}

TEST_F(FltkBackendTest, MessageBoxAnswersFollowTheStyleAndTheKeys) {
  struct Case {
    unsigned style;
    std::vector<unsigned long> keys;
    int expected;
  };
  const Case cases[] = {
      {kOk | kIconInformation, {XK_Return}, kIdOk},
      {kOk | kIconError, {XK_Escape}, kIdOk},
      {kOkCancel, {XK_Escape}, kIdCancel},
      {kYesNo | kDefaultButton2 | kIconQuestion, {XK_Return}, kIdNo},
      {kYesNoCancel | kDefaultButton2, {XK_Escape}, kIdCancel},
      // A Yes/No box has no Cancel: Escape leaves it open.
      {kYesNo, {XK_Escape, XK_Return}, kIdYes},
  };
  ASSERT_STREQ(CurrentBackend().name(), "fltk");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    std::thread person([&] {
      XPerson x(server_->display());
      WindowBox box;
      const bool ok = x.ok() && x.WaitForWindow("Question & answer", box);
      EXPECT_TRUE(ok);
      if (!ok) {
        server_->Stop();
        return;
      }
      for (unsigned long key : c.keys) x.Key(box, key);
      if (!x.WaitGone("Question & answer")) server_->Stop();
    });
    const int answer = MessageBox(nullptr, "Keep the changes to user@host & co?\r\nSecond line.",
                                  "Question & answer", c.style);
    person.join();
    EXPECT_EQ(answer, c.expected);
  }
}

}  // namespace
}  // namespace qx::ui

// The driver's connect dialog as a person meets it: SQLDriverConnect prompts
// through the dialog layer, the drawing back end puts the real template on a
// private Xvfb display, and a "person" on another thread photographs it,
// types into it and answers it with clicks and keys. The host is the test
// fake, so the sign-on's outcome is the test's to choose.
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "driver/api/connect_dialog.h"
#include "tests/driver/driver_fixture.h"
#include "tests/ui/code_page_model.h"
#include "tests/ui/silent_partner.h"
#include "tests/ui/x_robot.h"
#include "ui/backend.h"
#include "ui/fltk/layout.h"

// The system's font library keeps its configuration for the life of the
// process; the sanitizer would count that as a leak of this program.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace qx::driver::testing {
namespace {

using qx::test::WindowBox;
using qx::test::XPerson;
using qx::test::XvfbServer;
using qx::ui::ControlKind;

constexpr char kDialogTitle[] = "VL/ODBC Driver";
constexpr char kReportTitle[] = "VL/ODBC_32 Driver Connection Error!";

std::string ShotPath(const char* name) { return std::string(QX_SCREENSHOT_DIR) + "/" + name; }

class ConnectDialogShotTest : public DriverTest {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server_ = new XvfbServer;
    if (!server_->Start(QX_XVFB, error)) start_error_ = error;
  }
  static void TearDownTestSuite() {
    qx::ui::ResetBackend();
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!start_error_.empty()) GTEST_SKIP() << start_error_;
    DriverTest::SetUp();
    WriteFile("user-odbc.ini", "[Payroll]\nDriver = QX400\nSDK = 0\n");
    ::unsetenv("QX400_UI");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    qx::ui::ResetBackend();
    ASSERT_STREQ(qx::ui::CurrentBackend().name(), "fltk");
    henv_ = NewEnv();
    hdbc_ = NewConnection(henv_);
  }
  void TearDown() override {
    if (!start_error_.empty()) return;
    qx::ui::ResetBackend();
    DriverTest::TearDown();
  }

  // Runs SQLDriverConnect on this thread while `person` answers the dialog
  // on its own. A person that cannot go on stops the server, which ends
  // this process rather than leaving the dialog waiting for ever.
  template <typename Person>
  SQLRETURN Prompt(const char* in, SQLUSMALLINT completion, Person person,
                   SQLHWND window = nullptr) {
    std::thread other([&] {
      XPerson x(server_->display());
      // The pointer stays off the dialog: keys go where the keyboard is.
      if (x.ok()) x.PersonPointTo(1, 1);
      if (!(x.ok() && person(x))) server_->Stop();
    });
    const SQLRETURN rc =
        SQLDriverConnect(hdbc_, window, U(in), SQL_NTS, out_, sizeof out_, &length_, completion);
    other.join();
    return rc;
  }

  std::pair<int, int> Centre(int id) const {
    const qx::ui::LayoutRect r = layout_.RectOf(tmpl_, id);
    return {r.x + r.w / 2, r.y + r.h / 2};
  }
  void ClickOn(XPerson& x, const WindowBox& dialog, int id) const {
    const auto [cx, cy] = Centre(id);
    x.Click(dialog, cx, cy);
  }
  // A combo box's edit field, clear of its drop-down arrow.
  void ClickOnComboText(XPerson& x, const WindowBox& dialog, int id) const {
    const qx::ui::LayoutRect r = layout_.RectOf(tmpl_, id);
    x.Click(dialog, r.x + r.w / 4, r.y + r.h / 2);
  }
  std::string Out() const { return reinterpret_cast<const char*>(out_); }

  const qx::ui::DialogTemplate& tmpl_ = ConnectDialogTemplate();
  const qx::ui::DialogLayout layout_ = qx::ui::LayOutDialog(tmpl_);
  SQLHENV henv_ = nullptr;
  SQLHDBC hdbc_ = nullptr;
  SQLCHAR out_[256] = {};
  SQLSMALLINT length_ = 0;

  static XvfbServer* server_;
  static std::string start_error_;
};

XvfbServer* ConnectDialogShotTest::server_ = nullptr;
std::string ConnectDialogShotTest::start_error_;

// The dialog as drawn: its photograph is exactly the dialog's size, every
// static (each field's label and the data source's name) shows text, and
// the entries typed into the empty fields are what signs on.
TEST_F(ConnectDialogShotTest, DrawnDialogIsLabelledAndSignsOnWithTheTypedEntries) {
  const SQLRETURN rc = Prompt("DSN=Payroll", SQL_DRIVER_PROMPT, [&](XPerson& x) {
    WindowBox dialog;
    const bool shown = x.WaitForWindow(kDialogTitle, dialog);
    EXPECT_TRUE(shown) << "the connect dialog was not drawn";
    if (!shown) return false;
    EXPECT_EQ(dialog.width, layout_.width);
    EXPECT_EQ(dialog.height, layout_.height);
    const qx::test::RgbImage screen = x.GrabScreen();
    EXPECT_TRUE(screen.WritePng(ShotPath("connect_dialog.png")));
    // On the black root the dialog is exactly the part that is not black.
    const qx::test::Extent drawn = qx::test::NonBlackExtent(screen);
    EXPECT_EQ(drawn.x, dialog.x);
    EXPECT_EQ(drawn.y, dialog.y);
    EXPECT_EQ(drawn.width, layout_.width);
    EXPECT_EQ(drawn.height, layout_.height);
    for (std::size_t i = 0; i < tmpl_.controls.size(); ++i) {
      const qx::ui::ControlTemplate& c = tmpl_.controls[i];
      if (c.kind != ControlKind::kStatic) continue;
      SCOPED_TRACE(c.text);
      const qx::ui::LayoutRect& r = layout_.rects[i];
      // Text drawn on the face: more than the one background colour.
      EXPECT_GT(qx::test::DistinctColours(x.Grab(dialog.x + r.x, dialog.y + r.y, r.w, r.h)), 2u);
    }

    ClickOn(x, dialog, kUserIdEdit);
    x.Type(dialog, "bob");
    ClickOn(x, dialog, kPasswordEdit);
    x.Type(dialog, "secret");
    ClickOnComboText(x, dialog, kDatabaseCombo);
    x.Type(dialog, "lib/file");
    ClickOn(x, dialog, qx::ui::kIdOk);
    const bool gone = x.WaitGone(kDialogTitle);
    EXPECT_TRUE(gone) << "the dialog stayed open";
    return gone;
  });
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(host_.connects(), 1);
  EXPECT_EQ(host_.last_user(), "bob");
  EXPECT_EQ(host_.last_password(), "secret");
  EXPECT_EQ(host_.last_database(), "LIB.FILE");
  EXPECT_EQ(Out(), "DSN=Payroll;UID=BOB;PWD=SECRET;DATABASE=LIB.FILE;");
}

// A refused sign-on is reported in a box over the dialog, which stays open
// for another try; Cancel then ends the call with no data and no diagnostic.
TEST_F(ConnectDialogShotTest, RefusedSignOnKeepsTheDialogOpenUntilCancel) {
  host_.set_valid_password("right");
  const SQLRETURN rc = Prompt("DSN=Payroll;UID=clerk", SQL_DRIVER_COMPLETE, [&](XPerson& x) {
    WindowBox dialog, report;
    if (!x.WaitForWindow(kDialogTitle, dialog)) {
      ADD_FAILURE() << "the connect dialog was not drawn";
      return false;
    }
    ClickOn(x, dialog, kPasswordEdit);
    x.Type(dialog, "wrong");
    ClickOnComboText(x, dialog, kDatabaseCombo);
    x.Type(dialog, "qgpl");
    ClickOn(x, dialog, qx::ui::kIdOk);
    if (!x.WaitForWindow(kReportTitle, report)) {
      ADD_FAILURE() << "no report of the refused sign-on";
      return false;
    }
    EXPECT_TRUE(x.GrabScreen().WritePng(ShotPath("connect_dialog_refused.png")));
    x.Key(report, XK_Return);
    if (!x.WaitGone(kReportTitle) || !x.WaitForWindow(kDialogTitle, dialog)) {
      ADD_FAILURE() << "the report stayed or took the dialog with it";
      return false;
    }
    ClickOn(x, dialog, qx::ui::kIdCancel);
    const bool gone = x.WaitGone(kDialogTitle);
    EXPECT_TRUE(gone) << "Cancel left the dialog open";
    return gone;
  });
  EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(host_.connects(), 1);
  EXPECT_EQ(host_.last_password(), "wrong");
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).rc, SQL_NO_DATA_FOUND);
}

// With SQL_DRIVER_COMPLETE_REQUIRED the entries the application gave are
// drawn disabled: the person's clicks and keys there change nothing.
TEST_F(ConnectDialogShotTest, GivenEntriesAreLockedAgainstThePerson) {
  const SQLRETURN rc =
      Prompt("DSN=Payroll;UID=given;DATABASE=QGPL", SQL_DRIVER_COMPLETE_REQUIRED, [&](XPerson& x) {
        WindowBox dialog;
        if (!x.WaitForWindow(kDialogTitle, dialog)) {
          ADD_FAILURE() << "the connect dialog was not drawn";
          return false;
        }
        EXPECT_TRUE(x.GrabScreen().WritePng(ShotPath("connect_dialog_locked.png")));
        ClickOn(x, dialog, kUserIdEdit);
        x.Type(dialog, "x");
        ClickOnComboText(x, dialog, kDatabaseCombo);
        x.Type(dialog, "y");
        ClickOn(x, dialog, qx::ui::kIdOk);
        const bool gone = x.WaitGone(kDialogTitle);
        EXPECT_TRUE(gone) << "the dialog stayed open";
        return gone;
      });
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(host_.last_user(), "given");
  EXPECT_EQ(host_.last_database(), "QGPL");
}

// The controls Tab walks, from the login id on: the database box has two
// stops, its edit and its arrow.
int TabsFromLoginTo(int id) {
  const int stops[] = {kUserIdEdit,          kPasswordEdit, kDatabaseCombo,   kDatabaseCombo,
                       kApplicationNameEdit, qx::ui::kIdOk, qx::ui::kIdCancel};
  int tabs = 0;
  for (int stop : stops) {
    if (stop == id && !(id == kDatabaseCombo && tabs == 2)) break;
    ++tabs;
  }
  return tabs;
}

// Enter on Cancel, reached with Tab, cancels: no sign-on, no data, no
// diagnostic.
TEST_F(ConnectDialogShotTest, EnterOnTheFocusedCancelEndsWithNoData) {
  const SQLRETURN rc = Prompt("DSN=Payroll", SQL_DRIVER_PROMPT, [&](XPerson& x) {
    WindowBox dialog;
    if (!x.WaitForWindow(kDialogTitle, dialog)) {
      ADD_FAILURE() << "the connect dialog was not drawn";
      return false;
    }
    x.PersonType("bob");  // the login id has the focus
    for (int i = 0; i < TabsFromLoginTo(qx::ui::kIdCancel); ++i) x.PersonKey(XK_Tab);
    x.PersonKey(XK_Return);
    return x.WaitGone(kDialogTitle);
  });
  EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(host_.connects(), 0);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).rc, SQL_NO_DATA_FOUND);
}

enum class EnterKey { kPressed, kHeldDown };

// In the drawn dialog, the person moves to the password, types a wrong one
// and signs on with Enter; true once the report of the refusal is up (in
// `report`). An Enter held down is let go when no report comes.
bool SignOnWithAWrongPassword(XPerson& x, EnterKey enter, WindowBox& report) {
  WindowBox dialog;
  if (!x.WaitForWindow(kDialogTitle, dialog)) {
    ADD_FAILURE() << "the connect dialog was not drawn";
    return false;
  }
  x.PersonKey('p', true);
  x.PersonType("wrong");
  if (enter == EnterKey::kHeldDown) {
    x.PersonKeyDown(XK_Return);
  } else {
    x.PersonKey(XK_Return);
  }
  if (!x.WaitForWindow(kReportTitle, report)) {
    ADD_FAILURE() << "no report of the refused sign-on";
    if (enter == EnterKey::kHeldDown) x.PersonKeyUp(XK_Return);
    return false;
  }
  return true;
}

// After the report of a refused sign-on the keyboard is back in the dialog,
// on the password, whose old text is selected: what the person types next
// replaces it and signs on.
TEST_F(ConnectDialogShotTest, AfterTheReportTypingReplacesThePassword) {
  host_.set_valid_password("right");
  const SQLRETURN rc =
      Prompt("DSN=Payroll;UID=clerk;DATABASE=QGPL", SQL_DRIVER_COMPLETE, [&](XPerson& x) {
        WindowBox report;
        if (!SignOnWithAWrongPassword(x, EnterKey::kPressed, report)) return false;
        x.PersonKey(XK_Return);  // the report has the keyboard
        if (!x.WaitGone(kReportTitle)) return false;
        x.PersonType("right");
        x.PersonKey(XK_Return);
        return x.WaitGone(kDialogTitle);
      });
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(host_.connects(), 2);
  EXPECT_EQ(host_.last_password(), "right");
}

// Enter held down over a refused password signs on once: its repeats never
// answer the report of the refusal, and the Enter that does answer it, held
// in turn, presses no OK in the dialog that has the keyboard back. A host
// that disables a profile after a few invalid sign-ons would otherwise lock
// the person out in one long press. Each key's repeats are paced as the
// keyboard's own (20 a second); the Escape pressed after them is handled
// after every one of them, so the count is read when they have all acted.
TEST_F(ConnectDialogShotTest, AHeldEnterSignsOnOnceOverARefusedPassword) {
  host_.set_valid_password("right");
  constexpr int kRepeats = 30;
  const auto hold = [](XPerson& x) {
    for (int i = 0; i < kRepeats; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      x.PersonKeyRepeat(XK_Return);
    }
    x.PersonKeyUp(XK_Return);
  };
  const SQLRETURN rc =
      Prompt("DSN=Payroll;UID=clerk;DATABASE=QGPL", SQL_DRIVER_COMPLETE, [&](XPerson& x) {
        WindowBox report;
        // Signs on, and stays down.
        if (!SignOnWithAWrongPassword(x, EnterKey::kHeldDown, report)) return false;
        hold(x);
        // A new press answers the report; held, it presses nothing more.
        x.PersonKeyDown(XK_Return);
        if (!x.WaitGone(report)) {
          ADD_FAILURE() << "a new press did not answer the report";
          x.PersonKeyUp(XK_Return);
          return false;
        }
        hold(x);
        x.PersonKey(XK_Escape);
        return x.WaitGone(kDialogTitle);
      });
  EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(host_.connects(), 1);
  EXPECT_EQ(host_.last_password(), "wrong");
}

// "Connection Failed: Database Name Missing!" sends the keyboard to the
// Database box.
TEST_F(ConnectDialogShotTest, AMissingDatabaseSendsTheFocusToTheDatabaseBox) {
  const SQLRETURN rc = Prompt("DSN=Payroll;UID=bob;PWD=pw", SQL_DRIVER_PROMPT, [&](XPerson& x) {
    WindowBox dialog, box;
    if (!x.WaitForWindow(kDialogTitle, dialog)) {
      ADD_FAILURE() << "the connect dialog was not drawn";
      return false;
    }
    x.PersonKey(XK_Return);
    if (!x.WaitForWindow("Quorvex Senbrel Error", box)) {
      ADD_FAILURE() << "no box for the missing database";
      return false;
    }
    EXPECT_TRUE(x.GrabScreen().WritePng(ShotPath("connect_dialog_database_missing.png")));
    x.PersonKey(XK_Return);
    if (!x.WaitGone("Quorvex Senbrel Error")) return false;
    x.PersonType("qgpl");
    x.PersonKey(XK_Return);
    return x.WaitGone(kDialogTitle);
  });
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(host_.connects(), 1);
  EXPECT_EQ(host_.last_database(), "QGPL");
}

// A host that never answers: the dialog stays drawn and busy while the
// sign-on waits (OK cannot be pressed), and Cancel ends the sign-on and the
// call, with no data and no diagnostic.
TEST_F(ConnectDialogShotTest, ASilentHostLeavesTheDialogDrawnAndCancelEndsTheSignOn) {
  host_.Hold();
  const SQLRETURN rc =
      Prompt("DSN=Payroll;UID=bob;PWD=pw;DATABASE=QGPL", SQL_DRIVER_PROMPT, [&](XPerson& x) {
        WindowBox dialog;
        if (!x.WaitForWindow(kDialogTitle, dialog)) {
          ADD_FAILURE() << "the connect dialog was not drawn";
          return false;
        }
        const qx::ui::LayoutRect ok = layout_.RectOf(tmpl_, qx::ui::kIdOk);
        const auto ok_look = [&] { return x.Grab(dialog.x + ok.x, dialog.y + ok.y, ok.w, ok.h); };
        const qx::test::RgbImage ok_before = ok_look();
        x.PersonKey(XK_Return);
        if (!qx::test::WaitUntil([&] { return host_.Inside(); })) {
          ADD_FAILURE() << "the sign-on did not start";
          return false;
        }
        // Busy: OK is drawn disabled meanwhile.
        EXPECT_TRUE(qx::test::WaitUntil([&] { return ok_look().rgb != ok_before.rgb; },
                                        std::chrono::seconds(10)));
        // Drawn: a window laid over it and taken away leaves it as it was (the
        // picture is taken once every control is drawn disabled).
        const qx::test::RgbImage before = x.GrabSettled(dialog);
        const Window cover = x.MakeWindow("cover", dialog.x + 5, dialog.y + 5, dialog.width - 10,
                                          dialog.height - 10);
        x.DestroyWindow(cover);
        EXPECT_TRUE(qx::test::WaitUntil(
            [&] {
              return x.Grab(dialog.x, dialog.y, dialog.width, dialog.height).rgb == before.rgb;
            },
            std::chrono::seconds(10)))
            << "not redrawn while the sign-on waits";
        EXPECT_TRUE(before.WritePng(ShotPath("connect_dialog_signing_on.png")));
        ClickOn(x, dialog, qx::ui::kIdCancel);
        const bool gone = x.WaitGone(kDialogTitle);
        return gone;
      });
  EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
  EXPECT_EQ(host_.cancels(), 1);
  EXPECT_EQ(host_.connects(), 0);
  EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).rc, SQL_NO_DATA_FOUND);
}

// F4's library list with a host that takes the request and never answers:
// the dialog stays drawn and busy while the list is asked for (OK cannot be
// pressed), and Cancel is heard; without Cancel the wait ends with a box of
// its own, and the Library text typed before stays for the sign-on.
TEST_F(ConnectDialogShotTest, TheLibraryListOfASilentHostLeavesTheDialogDrawnAndTheTextAlone) {
  qx::test::SilentPartner silent;
  ASSERT_TRUE(silent.ok());
  WriteFile("ROUTER.INI", silent.RouterIni("SILENT", 3));
  WriteFile("user-odbc.ini",
            "[Payroll]\nDriver = QX400\nSDK = 0\nServer = SILENT\nAPPCRouter = 1 - VL/Router\n"
            "CodePage = 037\n");
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "Cancel while the list is asked for" : "the wait runs out");
    const SQLRETURN rc = Prompt("DSN=Payroll;UID=bob;PWD=pw", SQL_DRIVER_PROMPT, [&](XPerson& x) {
      WindowBox dialog;
      if (!x.WaitForWindow(kDialogTitle, dialog)) {
        ADD_FAILURE() << "the connect dialog was not drawn";
        return false;
      }
      const qx::ui::LayoutRect ok = layout_.RectOf(tmpl_, qx::ui::kIdOk);
      const auto ok_look = [&] { return x.Grab(dialog.x + ok.x, dialog.y + ok.y, ok.w, ok.h); };
      const qx::test::RgbImage ok_before = ok_look();
      x.PersonKey('d', true);
      x.PersonType("mylib");
      x.PersonKey(XK_F4);
      // Busy: OK is drawn disabled meanwhile.
      if (!qx::test::WaitUntil([&] { return ok_look().rgb != ok_before.rgb; },
                               std::chrono::seconds(5))) {
        ADD_FAILURE() << "the dialog did not show that it waits";
        return false;
      }
      // Drawn: a window laid over it and taken away leaves it as it was.
      const qx::test::RgbImage before = x.GrabSettled(dialog);
      const Window cover =
          x.MakeWindow("cover", dialog.x + 5, dialog.y + 5, dialog.width - 10, dialog.height - 10);
      x.DestroyWindow(cover);
      EXPECT_TRUE(qx::test::WaitUntil(
          [&] { return x.Grab(dialog.x, dialog.y, dialog.width, dialog.height).rgb == before.rgb; },
          std::chrono::seconds(2)))
          << "not redrawn while the list is asked for";
      if (cancel) {
        ClickOn(x, dialog, qx::ui::kIdCancel);
        return x.WaitGone(kDialogTitle);
      }
      WindowBox box;
      if (!x.WaitForWindow("VL/ODBC_32 Transfer Connection Error!", box)) {
        ADD_FAILURE() << "no box when the wait ran out";
        return false;
      }
      x.PersonKey(XK_Return);
      if (!x.WaitGone("VL/ODBC_32 Transfer Connection Error!")) return false;
      // The dialog answers again, with the Library text as typed.
      x.PersonKey(XK_Return);
      return x.WaitGone(kDialogTitle);
    });
    if (cancel) {
      EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
      EXPECT_EQ(ErrorOf(nullptr, hdbc_, nullptr).rc, SQL_NO_DATA_FOUND);
    } else {
      EXPECT_EQ(rc, SQL_SUCCESS);
      EXPECT_EQ(host_.last_database(), "MYLIB");
    }
  }
}

// Letters beyond ASCII typed into the entries reach the sign-on as the
// bytes of the system's code page (the C library's conversion of what the
// keyboard gave), and a box takes no more than the 255 characters the
// connection keeps.
TEST_F(ConnectDialogShotTest, TypedEntriesReachTheSignOnInTheCodePage) {
  const std::string user = "J\xC3\xBCrgen";
  const std::string password = "p\xC3\xA4ss\xE2\x82\xAC";
  // No host library name holds an accented letter: such a list is refused
  // in the dialog, before any sign-on, and the person types another.
  const std::string refused = qx::test::Repeat("\xC3\xA9", 300);
  std::string database;
  while (database.size() < 300) database += "ABCDEFGHIJ,";
  database.resize(300);
  int connects_at_refusal = -1;
  const SQLRETURN rc = Prompt("DSN=Payroll", SQL_DRIVER_PROMPT, [&](XPerson& x) {
    WindowBox dialog, box;
    if (!x.WaitForWindow(kDialogTitle, dialog)) {
      ADD_FAILURE() << "the connect dialog was not drawn";
      return false;
    }
    x.PersonTypeText(user);  // the login id has the focus
    x.PersonKey('p', true);
    x.PersonTypeText(password);
    x.PersonKey('d', true);
    x.PersonTypeText(refused);
    x.PersonKey(XK_Return);
    if (!x.WaitForWindow("Quorvex Senbrel Error", box)) {
      ADD_FAILURE() << "no box for the refused library list";
      return false;
    }
    connects_at_refusal = host_.connects();
    x.PersonKey(XK_Return);
    if (!x.WaitGone("Quorvex Senbrel Error")) return false;
    // The refused list is selected: what is typed replaces it.
    x.PersonTypeText(database);
    x.PersonKey(XK_Return);
    return x.WaitGone(kDialogTitle);
  });
  EXPECT_EQ(connects_at_refusal, 0);
  // The completed connection string is longer than the application's buffer.
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(host_.last_user(), *qx::test::ToWindows1252(user));
  EXPECT_EQ(host_.last_password(), *qx::test::ToWindows1252(password));
  // Of the 300 typed, the 255 the box holds.
  EXPECT_EQ(host_.last_database(), database.substr(0, 255));
}

// An application that names its window (an X window id as the window
// handle) owns the dialog: the dialog stands for it and opens centred on it,
// and the window's title is the application name, which
// SQL_DRIVER_COMPLETE_REQUIRED locks. Alt and the underlined letters move
// between the fields.
TEST_F(ConnectDialogShotTest, TheApplicationsWindowOwnsTheDialogAndNamesTheApplication) {
  XPerson application(server_->display());
  ASSERT_TRUE(application.ok());
  const Window window = application.MakeWindow("Payroll Application", 30, 40, 640, 480);
  const auto hwnd = reinterpret_cast<SQLHWND>(static_cast<std::uintptr_t>(window));
  const SQLRETURN rc = Prompt(
      "DSN=Payroll;UID=given", SQL_DRIVER_COMPLETE_REQUIRED,
      [&](XPerson& x) {
        WindowBox dialog;
        if (!x.WaitForWindow(kDialogTitle, dialog)) {
          ADD_FAILURE() << "the connect dialog was not drawn";
          return false;
        }
        EXPECT_EQ(x.TransientFor(dialog.window), window);
        EXPECT_NEAR(dialog.x + dialog.width / 2, 30 + 640 / 2, 2);
        EXPECT_NEAR(dialog.y + dialog.height / 2, 40 + 480 / 2, 2);
        EXPECT_TRUE(x.GrabScreen().WritePng(ShotPath("connect_dialog_owned.png")));
        x.PersonKey('p', true);
        x.PersonType("pw");
        x.PersonKey('d', true);
        x.PersonType("qgpl");
        x.PersonKey('n', true);  // the application name is locked
        x.PersonType("xx");
        x.PersonKey(XK_Return);
        return x.WaitGone(kDialogTitle);
      },
      hwnd);
  EXPECT_EQ(rc, SQL_SUCCESS);
  EXPECT_EQ(host_.last_user(), "given");
  EXPECT_EQ(host_.last_password(), "pw");
  EXPECT_EQ(host_.last_database(), "QGPL");
  const CODBCConnection* connection = RecordFromHandle<CODBCConnection>(hdbc_);
  EXPECT_EQ(connection->application_name(), "PAYROLL APPLICATION");
  EXPECT_EQ(connection->owner_window(), hwnd);
  application.DestroyWindow(window);
}

// A data-source name of 32 characters shows whole.
TEST_F(ConnectDialogShotTest, ALongDataSourceNameShowsWhole) {
  const std::string name = "ORDERS_PRODUCTION_WAREHOUSE_0001";
  WriteFile("user-odbc.ini", "[" + name + "]\nDriver = QX400\nSDK = 0\n");
  qx::ui::DialogTemplate shown = tmpl_;
  for (qx::ui::ControlTemplate& c : shown.controls) {
    if (c.id == kDataSourceStatic) c.text = name;
  }
  const qx::ui::DialogLayout layout = qx::ui::LayOutDialog(shown);
  const qx::ui::LayoutRect r = layout.RectOf(shown, kDataSourceStatic);
  EXPECT_GE(r.w, qx::ui::TextWidth(name) + 2 * qx::ui::kLayoutMetrics.text_inset);
  const SQLRETURN rc = Prompt(("DSN=" + name).c_str(), SQL_DRIVER_PROMPT, [&](XPerson& x) {
    WindowBox dialog;
    if (!x.WaitForWindow(kDialogTitle, layout.width, layout.height, dialog)) {
      ADD_FAILURE() << "the dialog was not drawn at its layout's size";
      return false;
    }
    const qx::test::RgbImage value = x.Grab(dialog.x + r.x, dialog.y + r.y, r.w, r.h);
    // Ink from the left, and none at the right edge: the name ends inside.
    bool ink_at_edge = false, ink = false;
    for (int y = 0; y < value.height; ++y) {
      for (int xx = 0; xx < value.width; ++xx) {
        const std::uint32_t p = value.Pixel(xx, y);
        const bool dark = (p >> 16) < 96 && ((p >> 8) & 0xFF) < 96 && (p & 0xFF) < 96;
        ink = ink || dark;
        if (dark && xx >= value.width - 2) ink_at_edge = true;
      }
    }
    EXPECT_TRUE(ink);
    EXPECT_FALSE(ink_at_edge);
    x.PersonKey(XK_Escape);
    return x.WaitGone(kDialogTitle);
  });
  EXPECT_EQ(rc, SQL_NO_DATA_FOUND);
}

}  // namespace
}  // namespace qx::driver::testing

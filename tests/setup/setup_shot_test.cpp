// The setup dialog and the installer's pages as a person meets them: drawn
// by the FLTK plug-in on a private Xvfb display and photographed, while a
// "person" on another thread reads, types and clicks. The installer's
// administrator adds a data source through SQLConfigDataSource, so the setup
// dialog it shows is drawn by the built setup library itself.
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "setup/config_dsn.h"
#include "setup/installer/data_source_admin.h"
#include "setup/installer/installer.h"
#include "setup/setup_dialog.h"
#include "tests/setup/setup_shot_fixture.h"
#include "tests/ui/code_page_model.h"
#include "tests/ui/x_robot.h"
#include "ui/backend.h"
#include "ui/fltk/layout.h"

// The system's font library keeps its configuration for the life of the
// process; the sanitizer would count that as a leak of this program.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace qx::setup::testing {
namespace {

using qx::test::WindowBox;
using qx::test::XPerson;

constexpr char kSetupTitle[] = "VL/ODBC R/O Setup";  // dialog 901 and the installer's pages
constexpr char kAdminTitle[] = "ODBC Data Source Administrator";
constexpr char kBoxTitle[] = "ODBC Data Source Setup";
constexpr char kDriver[] = "VL/ODBC R/O";

class ShotTest : public SetupShotTest {
 protected:
  // ODBC.INF naming the built driver and setup library; the installer's
  // run with `person` answering it. Returns the exit code.
  int RunInstaller(std::function<bool(XPerson&)> person) {
    const char* bin = std::getenv("QX_BIN_DIR");
    if (bin == nullptr) {
      ADD_FAILURE() << "QX_BIN_DIR is not set";
      return -1;
    }
    const std::filesystem::path inf = Dir() / "inf" / "ODBC.INF";
    std::filesystem::create_directories(inf.parent_path());
    std::ofstream(inf, std::ios::trunc)
        << "[ODBC Drivers]\nVL/ODBC R/O=Installed\n[VL/ODBC R/O]\nDriver=" << bin
        << "/libmorven32.so\nSetup=" << bin << "/liblumbra32.so\n";
    return WithPerson(
        [&] {
          CInstallerWindow window(inf);
          return window.Run();
        },
        person);
  }
};

// The setup dialog refuses a name with a parenthesis, or with a backslash
// (which the installer library refuses), in a box over it, stays open for
// the correction, and saves what the person typed.
TEST_F(ShotTest, SetupDialogRefusesABadNameThenSavesTheDataSource) {
  for (const char* bad : {"Pay(", "Pay\\"}) {
    SCOPED_TRACE(bad);
    WriteUserIni("");
    const std::string attributes = std::string("Description=Payroll data\0\0", 27);
    const bool saved = WithPerson(
        [&] {
          return ConfigDsn(reinterpret_cast<const void*>(0x10), kAddDataSource, kDriver,
                           attributes.c_str());
        },
        [&](XPerson& x) {
          Drawn dialog(SetupDialogTemplate());
          if (!dialog.WaitShown(x)) {
            ADD_FAILURE() << "the setup dialog was not drawn";
            return false;
          }
          EXPECT_TRUE(Shoot(x, "setup_dialog.png"));
          // Every label shows text: more than the face's one colour.
          for (std::size_t i = 0; i < dialog.tmpl.controls.size(); ++i) {
            if (dialog.tmpl.controls[i].kind != ui::ControlKind::kStatic) continue;
            const ui::LayoutRect& r = dialog.layout.rects[i];
            EXPECT_GT(
                qx::test::DistinctColours(x.Grab(dialog.box.x + r.x, dialog.box.y + r.y, r.w, r.h)),
                2u)
                << dialog.tmpl.controls[i].text;
          }
          const qx::test::RgbImage disabled_ok = dialog.Look(x, ui::kIdOk);
          dialog.TypeInto(x, kDsnEdit, bad);
          dialog.TypeInto(x, kRdbNameEdit, "RDB1");
          dialog.TypeInto(x, kCodePageCombo, "273");
          EXPECT_TRUE(dialog.WaitChanged(x, ui::kIdOk, disabled_ok)) << "a name did not enable OK";
          dialog.Click(x, ui::kIdOk);
          WindowBox box;
          if (!x.WaitForWindow(kBoxTitle, box)) {
            ADD_FAILURE() << "no box refused the name";
            return false;
          }
          EXPECT_TRUE(Shoot(x, "setup_dialog_refused.png"));
          x.Key(box, XK_Return);
          if (!x.WaitGone(kBoxTitle) || !dialog.WaitShown(x)) {
            ADD_FAILURE() << "the box stayed, or took the dialog with it";
            return false;
          }
          dialog.Click(x, kDsnEdit);
          x.Key(dialog.box, XK_End);
          x.Key(dialog.box, XK_BackSpace);
          x.Type(dialog.box, "roll");
          dialog.Click(x, ui::kIdOk);
          const bool gone = dialog.WaitGone(x);
          EXPECT_TRUE(gone) << "the dialog stayed open";
          return gone;
        });
    EXPECT_TRUE(saved);
    const IniFile after = UserSections();
    ASSERT_EQ(after.count("Payroll"), 1u);
    const IniSection& s = after.at("Payroll");
    EXPECT_EQ(s.at("Description"), "Payroll data");
    EXPECT_EQ(s.at("RDBName"), "RDB1");
    EXPECT_EQ(s.at("CodePage"), "273");
    EXPECT_EQ(s.at("SDK"), "0 - No SDK");
    EXPECT_EQ(after.size(), 1u);
  }
}

// What a person types into the setup dialog is what odbc.ini holds: the
// bytes of the system's code page (the C library's conversion of what the
// keyboard gave, after the text stored before), and no more characters than
// the key takes, however many bytes the toolkit holds for them.
TEST_F(ShotTest, TypedTextIsStoredInTheCodePageWithinEachBoxsLimit) {
  const struct {
    const char* name;
    std::string stored;  // the key's value before (Windows-1252)
    int field;
    const char* key;
    std::string typed;  // UTF-8, as the keyboard gives it
  } kCases[] = {
      {"a blank and an e acute after a stored word", "Caf\xE9", kDescriptionEdit, "Description",
       " \xC3\xA9"},
      {"290 characters into Library", "", kDatabaseEdit, "Database",
       qx::test::Repeat("LIBRARY", 42).substr(0, 290)},
      {"250 e acute into Description", "", kDescriptionEdit, "Description",
       qx::test::Repeat("\xC3\xA9", 250)},
      {"300 u umlaut into Description", "", kDescriptionEdit, "Description",
       qx::test::Repeat("\xC3\xBC", 300)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteUserIni("[Sales]\nDriver=VL/ODBC R/O\nRDBName=R\nCodePage=037\n" + std::string(c.key) +
                 "=" + c.stored + "\n");
    const std::string attributes = std::string("DSN=Sales\0\0", 11);
    const bool saved = WithPerson(
        [&] {
          return ConfigDsn(reinterpret_cast<const void*>(0x10), kConfigDataSource, kDriver,
                           attributes.c_str());
        },
        [&](XPerson& x) {
          Drawn dialog(SetupDialogTemplate());
          if (!dialog.WaitShown(x)) {
            ADD_FAILURE() << "the setup dialog was not drawn";
            return false;
          }
          const ui::LayoutRect r = dialog.layout.RectOf(dialog.tmpl, c.field);
          x.PersonClick(dialog.box, r.x + r.w / 2, r.y + r.h / 2);
          x.PersonKey(XK_End);
          x.PersonTypeText(c.typed);
          const ui::LayoutRect ok = dialog.layout.RectOf(dialog.tmpl, ui::kIdOk);
          x.PersonClick(dialog.box, ok.x + ok.w / 2, ok.y + ok.h / 2);
          return dialog.WaitGone(x);
        });
    EXPECT_TRUE(saved);
    const std::optional<std::string> typed = qx::test::ToWindows1252(c.typed);
    ASSERT_TRUE(typed.has_value());
    const std::string expected = (c.stored + *typed).substr(0, kMaxValueLength);
    const IniFile after = UserSections();
    ASSERT_EQ(after.count("Sales"), 1u);
    EXPECT_EQ(after.at("Sales").at(c.key), expected);
  }
}

// Every field is reached with Alt and its label's letter, the host code page
// too (its letter is no longer Help's), and 871 is a page the box takes.
TEST_F(ShotTest, AltAndEachLabelsLetterReachTheFields) {
  const std::string attributes = std::string("\0", 1);
  const bool saved = WithPerson(
      [&] {
        return ConfigDsn(reinterpret_cast<const void*>(0x10), kAddDataSource, kDriver,
                         attributes.c_str());
      },
      [&](XPerson& x) {
        Drawn dialog(SetupDialogTemplate());
        if (!dialog.WaitShown(x)) {
          ADD_FAILURE() << "the setup dialog was not drawn";
          return false;
        }
        x.PersonPointTo(dialog.box.x + 2, dialog.box.y + 2);
        x.PersonKey('c', true);
        x.PersonType("871");
        x.PersonKey('r', true);
        x.PersonType("RDB1");
        x.PersonKey('l', true);
        x.PersonType("QGPL");
        x.PersonKey('n', true);
        x.PersonType("Iceland");
        x.PersonKey(XK_Return);
        return dialog.WaitGone(x);
      });
  EXPECT_TRUE(saved);
  const IniFile after = UserSections();
  ASSERT_EQ(after.count("Iceland"), 1u);
  EXPECT_EQ(after.at("Iceland").at("CodePage"), "871");
  EXPECT_EQ(after.at("Iceland").at("RDBName"), "RDB1");
  EXPECT_EQ(after.at("Iceland").at("Database"), "QGPL");
}

// The check box takes a mouse click, however the toolkit sees its press and
// release: the data source given as active is saved as not.
TEST_F(ShotTest, TheAssistantBoxTakesAClick) {
  const std::string attributes =
      std::string("DSN=Clicks\0SDK=1 - SDK Active\0RDBName=RDB1\0CodePage=037\0\0", 57);
  const bool saved = WithPerson(
      [&] {
        return ConfigDsn(reinterpret_cast<const void*>(0x10), kAddDataSource, kDriver,
                         attributes.c_str());
      },
      [&](XPerson& x) {
        Drawn dialog(SetupDialogTemplate());
        if (!dialog.WaitShown(x)) {
          ADD_FAILURE() << "the setup dialog was not drawn";
          return false;
        }
        const qx::test::RgbImage checked = dialog.Look(x, kSdkCheck);
        const ui::LayoutRect r = dialog.layout.RectOf(dialog.tmpl, kSdkCheck);
        x.PersonClickSlowly(dialog.box, r.x + 8, r.y + r.h / 2,
                            [&] { dialog.WaitChanged(x, kSdkCheck, checked); });
        const ui::LayoutRect ok = dialog.layout.RectOf(dialog.tmpl, ui::kIdOk);
        x.PersonClick(dialog.box, ok.x + ok.w / 2, ok.y + ok.h / 2);
        return dialog.WaitGone(x);
      });
  EXPECT_TRUE(saved);
  const IniFile after = UserSections();
  ASSERT_EQ(after.count("Clicks"), 1u);
  EXPECT_EQ(after.at("Clicks").at("SDK"), "0 - No SDK");
}

// Next, then the administrator, where Add shows the setup library's dialog
// (drawn by the library loaded through SQLConfigDataSource), then success.
TEST_F(ShotTest, InstallerNextInstallsAndTheAdministratorAddsADataSource) {
  const int exit_code = RunInstaller([&](XPerson& x) {
    Drawn welcome(InstallerDialogTemplate(kWelcomeDialog));
    if (!welcome.WaitShown(x)) {
      ADD_FAILURE() << "the welcome page was not drawn";
      return false;
    }
    EXPECT_TRUE(Shoot(x, "installer_welcome.png"));
    welcome.Click(x, kNextButton);

    Drawn admin(DataSourceAdminTemplate());
    if (!admin.WaitShown(x)) {
      ADD_FAILURE() << "the administrator was not drawn";
      return false;
    }
    EXPECT_TRUE(Shoot(x, "installer_administrator.png"));
    // The person moves the administrator away from the middle of the screen.
    x.MoveWindow(admin.box.window, 560, 400);
    if (!admin.WaitShown(x) || admin.box.x != 560) {
      ADD_FAILURE() << "the administrator did not move";
      return false;
    }
    admin.Click(x, kAdminAdd);

    Drawn setup(SetupDialogTemplate());
    if (!setup.WaitShown(x)) {
      ADD_FAILURE() << "Add did not show the setup dialog";
      return false;
    }
    EXPECT_TRUE(Shoot(x, "installer_add_data_source.png"));
    // Centred on the administrator that opened it (through the ODBC
    // installer library, with its own copy of the dialog layer).
    // Centred on the administrator (in the screen: moved back where it
    // would stick out).
    const auto centred = [](int owner, int owner_size, int size, int screen) {
      return std::clamp(owner + (owner_size - size) / 2, 0, screen - size);
    };
    EXPECT_NEAR(setup.box.x, centred(admin.box.x, admin.box.width, setup.box.width, 1024), 2);
    EXPECT_NEAR(setup.box.y, centred(admin.box.y, admin.box.height, setup.box.height, 768), 2);
    const qx::test::RgbImage disabled_ok = setup.Look(x, ui::kIdOk);
    // The name, the first field, has the keyboard.
    x.PersonType("Sal");
    EXPECT_TRUE(setup.WaitChanged(x, ui::kIdOk, disabled_ok)) << "typing did not reach the name";
    setup.TypeInto(x, kDsnEdit, "es");
    setup.TypeInto(x, kRdbNameEdit, "RDB1");
    setup.TypeInto(x, kCodePageCombo, "037");
    EXPECT_TRUE(setup.WaitChanged(x, ui::kIdOk, disabled_ok)) << "a name did not enable OK";
    setup.Click(x, ui::kIdOk);
    if (!setup.WaitGone(x) || !admin.WaitShown(x)) {
      ADD_FAILURE() << "the setup dialog stayed open";
      return false;
    }
    EXPECT_TRUE(Shoot(x, "installer_administrator_added.png"));
    admin.Click(x, ui::kIdOk);

    Drawn succeeded(InstallerDialogTemplate(kSucceededDialog));
    if (!admin.WaitGone(x) || !succeeded.WaitShown(x)) {
      ADD_FAILURE() << "no success page after the administrator";
      return false;
    }
    EXPECT_TRUE(Shoot(x, "installer_succeeded.png"));
    succeeded.Click(x, ui::kIdOk);
    return succeeded.WaitGone(x);
  });
  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(ReadIniFile(OdbcinstIni()).count(kDriver), 1u);
  const IniFile after = UserSections();
  ASSERT_EQ(after.count("Sales"), 1u) << "typed: the name was \"Sales\"";
  EXPECT_EQ(after.at("Sales").at("Driver"), kDriver);
  EXPECT_EQ(after.at("Sales").at("RDBName"), "RDB1");
  EXPECT_EQ(after.at("Sales").at("CodePage"), "037");
}

// Exit asks first; confirmed, the program ends without installing.
TEST_F(ShotTest, InstallerExitAsksForConfirmationAndEndsNotInstalled) {
  const int exit_code = RunInstaller([&](XPerson& x) {
    Drawn welcome(InstallerDialogTemplate(kWelcomeDialog));
    if (!welcome.WaitShown(x)) {
      ADD_FAILURE() << "the welcome page was not drawn";
      return false;
    }
    welcome.Click(x, kExitButton);
    Drawn confirm(InstallerDialogTemplate(kConfirmExitDialog));
    if (!confirm.WaitShown(x)) {
      ADD_FAILURE() << "Exit asked nothing";
      return false;
    }
    EXPECT_TRUE(Shoot(x, "installer_confirm_exit.png"));
    confirm.Click(x, kConfirmExitButton);
    Drawn not_installed(InstallerDialogTemplate(kNotInstalledDialog));
    if (!confirm.WaitGone(x) || !not_installed.WaitShown(x)) {
      ADD_FAILURE() << "no page said the driver was not installed";
      return false;
    }
    EXPECT_TRUE(Shoot(x, "installer_not_installed.png"));
    not_installed.Click(x, ui::kIdOk);
    return not_installed.WaitGone(x);
  });
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(ReadIniFile(OdbcinstIni()).count(kDriver), 0u);
}

}  // namespace
}  // namespace qx::setup::testing

// The setup dialog's data: drawn by the FLTK plug-in on a private Xvfb
// display while a "person" on another thread clicks and types, the files read
// back afterwards. OK without an edit keeps a stored RDB name longer than the
// box takes; the administrator's Add starts from the empty defaults though
// the file's first section is another driver's; another driver's name is
// refused in a box and its data source keeps every key.
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "setup/config_dsn.h"
#include "setup/installer/data_source_admin.h"
#include "setup/setup_dialog.h"
#include "tests/setup/setup_shot_fixture.h"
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

constexpr char kBoxTitle[] = "ODBC Data Source Setup";
constexpr char kDriver[] = "VL/ODBC R/O";
const void* const kWindow = reinterpret_cast<const void*>(0x10);
const std::string kLongRdbName = "A_STORED_RDB_NAME_OF_25_C";
constexpr char kPgFirst[] =
    "[PgSales]\nDriver=PostgreSQL\nDescription=Pg "
    "data\nDatabase=pgdb\nServername=pghost\nUsername=bob\n";
const IniSection kPgSection{{"Driver", "PostgreSQL"},
                            {"Description", "Pg data"},
                            {"Database", "pgdb"},
                            {"Servername", "pghost"},
                            {"Username", "bob"}};

using SetupNamesShot = SetupShotTest;

TEST_F(SetupNamesShot, OkWithoutAnEditKeepsAStoredRdbNameLongerThanTheBox) {
  WriteUserIni("[Sales]\nDriver=VL/ODBC R/O\nServer=SYS1\nRDBName=" + kLongRdbName +
               "\nCodePage=037\n");
  const std::string attributes = std::string("DSN=Sales\0\0", 11);
  const bool saved =
      WithPerson([&] { return ConfigDsn(kWindow, kConfigDataSource, kDriver, attributes.c_str()); },
                 [&](XPerson& x) {
                   Drawn dialog(SetupDialogTemplate());
                   if (!dialog.WaitShown(x)) {
                     ADD_FAILURE() << "the setup dialog was not drawn";
                     return false;
                   }
                   EXPECT_TRUE(Shoot(x, "setup_dialog_long_rdb_name.png"));
                   dialog.Click(x, ui::kIdOk);
                   const bool gone = dialog.WaitGone(x);
                   EXPECT_TRUE(gone) << "the dialog stayed open";
                   return gone;
                 });
  EXPECT_TRUE(saved);
  EXPECT_EQ(UserSections().at("Sales").at("RDBName"), kLongRdbName);
}

// The administrator's Add, through SQLConfigDataSource and the setup library
// that unixODBC loads, over a file whose first section is another driver's.
TEST_F(SetupNamesShot, TheAdministratorsAddStartsFromTheDefaults) {
  const char* bin = std::getenv("QX_BIN_DIR");
  ASSERT_NE(bin, nullptr);
  WriteUserIni(kPgFirst);
  std::ofstream(OdbcinstIni(), std::ios::trunc)
      << "[VL/ODBC R/O]\nDriver=" << bin << "/libmorven32.so\nSetup=" << bin << "/liblumbra32.so\n";
  WithPerson(
      [&] {
        ManageDataSources(nullptr, kDriver);
        return true;
      },
      [&](XPerson& x) {
        Drawn admin(DataSourceAdminTemplate());
        if (!admin.WaitShown(x)) {
          ADD_FAILURE() << "the administrator was not drawn";
          return false;
        }
        admin.Click(x, kAdminAdd);
        Drawn setup(SetupDialogTemplate());
        if (!setup.WaitShown(x)) {
          ADD_FAILURE() << "Add did not show the setup dialog";
          return false;
        }
        EXPECT_TRUE(Shoot(x, "setup_dialog_add_defaults.png"));
        const qx::test::RgbImage disabled_ok = setup.Look(x, ui::kIdOk);
        setup.TypeInto(x, kDsnEdit, "New");
        setup.TypeInto(x, kRdbNameEdit, "RDB1");
        setup.TypeInto(x, kCodePageCombo, "037");
        EXPECT_TRUE(setup.WaitChanged(x, ui::kIdOk, disabled_ok)) << "a name did not enable OK";
        setup.Click(x, ui::kIdOk);
        if (!setup.WaitGone(x) || !admin.WaitShown(x)) {
          ADD_FAILURE() << "the setup dialog stayed open";
          return false;
        }
        admin.Click(x, ui::kIdOk);
        return admin.WaitGone(x);
      });
  const IniFile after = UserSections();
  EXPECT_EQ(after.at("PgSales"), kPgSection);
  ASSERT_EQ(after.count("New"), 1u);
  EXPECT_EQ(after.at("New").at("Description"), "");
  EXPECT_EQ(after.at("New").at("Database"), "");
  EXPECT_EQ(after.at("New").at("RDBName"), "RDB1");
}

TEST_F(SetupNamesShot, AnotherDriversNameIsRefusedInABoxAndItsDataSourceKeepsItsKeys) {
  WriteUserIni(kPgFirst);
  const bool saved = WithPerson(
      [&] { return ConfigDsn(kWindow, kAddDataSource, kDriver, nullptr); },
      [&](XPerson& x) {
        Drawn dialog(SetupDialogTemplate());
        if (!dialog.WaitShown(x)) {
          ADD_FAILURE() << "the setup dialog was not drawn";
          return false;
        }
        const qx::test::RgbImage disabled_ok = dialog.Look(x, ui::kIdOk);
        dialog.TypeInto(x, kDsnEdit, "PgSales");
        dialog.TypeInto(x, kRdbNameEdit, "RDB1");
        dialog.TypeInto(x, kCodePageCombo, "037");
        EXPECT_TRUE(dialog.WaitChanged(x, ui::kIdOk, disabled_ok)) << "a name did not enable OK";
        dialog.Click(x, ui::kIdOk);
        WindowBox box;
        if (!x.WaitForWindow(kBoxTitle, box)) {
          ADD_FAILURE() << "no box refused the name";
          return false;
        }
        EXPECT_TRUE(Shoot(x, "setup_dialog_another_drivers_name.png"));
        x.Key(box, XK_Return);
        if (!x.WaitGone(kBoxTitle) || !dialog.WaitShown(x)) {
          ADD_FAILURE() << "the box stayed, or took the dialog with it";
          return false;
        }
        dialog.Click(x, ui::kIdCancel);
        const bool gone = dialog.WaitGone(x);
        EXPECT_TRUE(gone) << "Cancel left the dialog open";
        return gone;
      });
  EXPECT_FALSE(saved);
  EXPECT_EQ(UserSections(), (IniFile{{"PgSales", kPgSection}}));
}

}  // namespace
}  // namespace qx::setup::testing

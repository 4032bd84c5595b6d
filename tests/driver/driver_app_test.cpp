// The application object: the wait-cursor setting and the named semaphore it
// shares with the assistant.
#include <fstream>

#include "platform/named_semaphore.h"
#include "platform/profile.h"
#include "tests/driver/driver_fixture.h"

namespace qx::driver::testing {
namespace {

class DriverAppTest : public DriverTest {};

TEST_F(DriverAppTest, CursorSettingOnlyOffForValuesNotStartingWithOne) {
  // No settings file at all: on.
  app_->ReadCursorSetting();
  EXPECT_TRUE(app_->wait_cursor());
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{"0", false}, {"no", false}, {"2", false},
                        {"", true},   {"1", true},   {"10", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::ofstream(dir_ / "QX400.INI") << "[CURSOR SECTION]\nCursor=" << c.value << "\n";
    app_->ReadCursorSetting();
    EXPECT_EQ(app_->wait_cursor(), c.on);
  }
  // A file without the section: on.
  std::ofstream(dir_ / "QX400.INI") << "[Other]\nCursor=0\n";
  app_->ReadCursorSetting();
  EXPECT_TRUE(app_->wait_cursor());
}

TEST_F(DriverAppTest, SecondObjectOpensTheExistingNamedSemaphore) {
  // As when the assistant created "QX400Semaphore" first.
  auto first = qx::platform::NamedSemaphore::CreateOrOpen("QX400Semaphore");
  ASSERT_NE(first, nullptr);
  CDriverApp second;
  EXPECT_TRUE(second.CDriverAppBase::InitInstance());
  second.CDriverAppBase::ExitInstance();
}

}  // namespace
}  // namespace qx::driver::testing

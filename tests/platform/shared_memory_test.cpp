/*
 * Checks that SharedMemory areas come out zeroed, mode 0600 and owned by the effective user, that
 * a second view sees the first view's writes, and that views keep working after Unlink although
 * Open then fails. Also checks that a view is sized to the object that exists, not to the size
 * asked for, and that IpcObjectName folds the user ID and QX400_IPC_NAMESPACE into each name.
 */
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "platform/ipc_name.h"
#include "tests/platform/test_environment.h"

namespace qx::platform {
namespace {

TEST(SharedMemoryTest, CreatedPrivateZeroedAndSharedBetweenViews) {
  testing::SandboxDirectory();
  const mode_t old_mask = ::umask(0);  // the mode must not depend on the umask
  auto area = SharedMemory::CreateOrOpen("QX400_MemoryExchangeArea.FLG", 6000);
  ::umask(old_mask);
  ASSERT_TRUE(area);
  ASSERT_EQ(area->size(), 6000u);
  const auto* bytes = static_cast<const unsigned char*>(area->data());
  for (std::size_t i = 0; i < area->size(); ++i) ASSERT_EQ(bytes[i], 0) << i;

  struct stat st {};
  ASSERT_EQ(::stat(qx::platform::IpcObjectPath("QX400_MemoryExchangeArea.FLG").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // Four bytes are copied so that the terminating NUL goes too, letting EXPECT_STREQ read "DSN"
  // through the other view.
  std::memcpy(area->data(), "DSN", 4);
  auto reader = SharedMemory::Open("QX400_MemoryExchangeArea.FLG", false);
  ASSERT_TRUE(reader);
  EXPECT_STREQ(static_cast<const char*>(reader->data()), "DSN");
  SharedMemory::Unlink("QX400_MemoryExchangeArea.FLG");
  EXPECT_FALSE(SharedMemory::Open("QX400_MemoryExchangeArea.FLG", false));
  // Views stay valid after the name is gone.
  EXPECT_STREQ(static_cast<const char*>(reader->data()), "DSN");
}

TEST(SharedMemoryTest, ViewsAreBoundedByTheRealSize) {
  testing::SandboxDirectory();
  auto small = SharedMemory::CreateOrOpen("Small", 100);
  ASSERT_TRUE(small);
  // Someone expecting a bigger area gets the real one, never a view past its end.
  auto bigger = SharedMemory::CreateOrOpen("Small", 1 << 20);
  ASSERT_TRUE(bigger);
  EXPECT_EQ(bigger->size(), 100u);
  auto opened = SharedMemory::Open("Small", true);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), 100u);
  // A request for zero bytes gives no area rather than an empty mapping.
  EXPECT_FALSE(SharedMemory::CreateOrOpen("Zero", 0));
  SharedMemory::Unlink("Small");
}

TEST(SharedMemoryTest, MissingOrForeignObjectsAreNotOpened) {
  testing::SandboxDirectory();
  EXPECT_FALSE(SharedMemory::Open("NeverMade", false));
  // Names are per user and per namespace: the same system name in another
  // namespace is another object.
  auto here = SharedMemory::CreateOrOpen("Spaced", 16);
  ASSERT_TRUE(here);
  const std::string saved = std::getenv("QX400_IPC_NAMESPACE");
  ::setenv("QX400_IPC_NAMESPACE", (saved + "x").c_str(), 1);
  EXPECT_FALSE(SharedMemory::Open("Spaced", false));
  ::setenv("QX400_IPC_NAMESPACE", saved.c_str(), 1);
  EXPECT_TRUE(SharedMemory::Open("Spaced", false));
  SharedMemory::Unlink("Spaced");
}

TEST(IpcNameTest, NamesCarryUserAndNamespaceAndStayValid) {
  testing::SandboxDirectory();
  // With euid 1000 and namespace "t" the prefix would be "/qx400.1000.t.".
  const std::string prefix =
      "/qx400." + std::to_string(::geteuid()) + "." + std::getenv("QX400_IPC_NAMESPACE") + ".";
  EXPECT_EQ(IpcObjectName("QX400Semaphore"), prefix + "QX400Semaphore");
  // '/', ' ' and '\\' each become '_' while the dots are kept, so "a/b c\\..d" gives "a_b_c_..d".
  EXPECT_EQ(IpcObjectName("a/b c\\..d"), prefix + "a_b_c_..d");
}

}  // namespace
}  // namespace qx::platform

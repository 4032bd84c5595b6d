/*
 * Checks how library names become shared-object file names and where loading looks for those
 * files. The name cases expect only the last path component to count, lowercased, with lib in
 * front and .so in place of a .dll suffix. The load test opens a peer library in probe/ with
 * dlopen and calls its exported helpers: the peer must find its sibling there and report both
 * paths in canonical form. A load anchored in the test program, where the target is absent, must
 * fail and name the file it sought.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/platform/test_environment.h"

namespace qx::platform {
namespace {

TEST(LibraryTest, MapsSystemNamesToSharedObjectNames) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"WENDOK32.DLL", "libwendok32.so"},
      {"rispel32.dll", "librispel32.so"},
      {"E32APPC", "libe32appc.so"},
      {"C:\\WINDOWS\\SYSTEM\\XLATE.DLL", "libxlate.so"},  // only the file name counts
      {"../../evil.DLL", "libevil.so"},
      {"libfoo.so", "libfoo.so"},
  };
  // The streamed input names the failing case, since one loop runs them all.
  for (const auto& c : cases) EXPECT_EQ(SharedObjectName(c.in), c.out) << c.in;
}

TEST(LibraryTest, LoadsFromTheAnchorsDirectoryFirst) {
  const auto probe_dir = testing::TestBinDirectory() / "probe";
  // Not on the search path and not beside the test program.
  static const int here = 0;
  // The anchor is a variable of this test program, so the search starts beside the test binary;
  // the error must then name the mapped file.
  EXPECT_FALSE(Library::Load("QXPROBETARGET.DLL", &here));
  EXPECT_NE(Library::LastLoadError().find("libqxprobetarget.so"), std::string::npos)
      << Library::LastLoadError();

  // The peer library lives in probe/ and finds its sibling there.
  void* peer = ::dlopen((probe_dir / "libqxprobepeer.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(peer, nullptr) << ::dlerror();
  auto load_target =
      reinterpret_cast<int (*)(char*, int)>(::dlsym(peer, "qx_probe_peer_load_target"));
  auto peer_dir = reinterpret_cast<int (*)(char*, int)>(::dlsym(peer, "qx_probe_peer_directory"));
  ASSERT_TRUE(load_target && peer_dir);
  char path[4096] = {};
  // The helper writes where the target was found into path and returns the value this test expects
  // from it.
  EXPECT_EQ(load_target(path, sizeof path), 4711);
  EXPECT_EQ(std::filesystem::path(path),
            std::filesystem::canonical(probe_dir / "libqxprobetarget.so"));
  // Zero means success; path is overwritten with the peer's own directory.
  ASSERT_EQ(peer_dir(path, sizeof path), 0);
  EXPECT_EQ(std::filesystem::path(path), std::filesystem::canonical(probe_dir));
  ::dlclose(peer);
}

TEST(LibraryTest, NothingIsFoundThatWasNotLoaded) {
  static const int here = 0;
  EXPECT_FALSE(Library::FindLoaded("QXPROBETARGET.DLL", &here));
  // A null anchor must find nothing either.
  EXPECT_FALSE(Library::FindLoaded("QXPROBETARGET.DLL", nullptr));
}

TEST(LibraryTest, ModuleDirectoryOfTheProgram) {
  static const int here = 0;
  EXPECT_EQ(ModuleDirectory(&here), std::filesystem::canonical(testing::TestBinDirectory()));
  // A null address yields an empty path rather than a directory.
  EXPECT_TRUE(ModuleDirectory(nullptr).empty());
}

}  // namespace
}  // namespace qx::platform

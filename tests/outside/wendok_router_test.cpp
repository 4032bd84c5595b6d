// WENDOK32 signing on through the router stand-in it loads by name.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "drda/drda_api.h"
#include "outside/testing/appc_test_partner.h"

namespace {

namespace fs = std::filesystem;
using qx::outside::testing::AppcTestPartner;

// A partner with default settings refuses the sign-on; the library must report 259 with the
// partner's refusal text and never echo the password.
TEST(WendokOverRouter, RefusedPasswordGives259WithTheRouterText) {
  char pattern[] = "/tmp/qx-wendok-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  ::setenv("QX400_WINDIR", dir.c_str(), 1);
  AppcTestPartner partner{AppcTestPartner::Settings{}};
  uint16_t port = partner.Start();
  ASSERT_NE(port, 0);
  // Written after Start because the port is known only then; it lands in the directory
  // QX400_WINDIR names.
  std::ofstream(dir / "ROUTER.INI") << "[Locations]\nHOSTSYS=127.0.0.1:" << port << "\n";

  int32_t handle = -1;
  uint16_t rc = DRDA_Connect(1, "QXTEST", "LU1", "HOSTSIM", "HOSTSYS", "QPCSUPP", "QTDSQL370",
                             "QXCOLL", "QXPKG", "TESTUSER", "WRONG", &handle, 37, 0, 4096, 0);
  EXPECT_EQ(rc, 259);
  char text[512];
  // Goes in as the buffer's size.
  uint16_t length = sizeof text;
  DRDA_ErrorMsg(text, &length);
  EXPECT_NE(std::string(text).find("User ID or Password Invalid"), std::string::npos) << text;
  // The refused password must not appear in the message.
  EXPECT_EQ(std::string(text).find("WRONG"), std::string::npos);
  ASSERT_EQ(partner.Attaches().size(), 1u);
  EXPECT_FALSE(partner.Attaches()[0].accepted);
  // A refused attach must not be followed by a deallocate.
  EXPECT_EQ(partner.Deallocates(), 0);
  partner.Stop();
  // Keeps cleanup failures from throwing.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

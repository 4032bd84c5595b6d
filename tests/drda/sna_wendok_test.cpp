// WENDOK32 signing on over SNA Server (router type 2): the library as built
// binds the SNA Server stand-ins by name, the pool library runs the verb
// blocks, and the conversation goes over loopback TCP to the test partner.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "drda/drda_api.h"
#include "outside/testing/appc_test_partner.h"

namespace {

namespace fs = std::filesystem;
using qx::outside::testing::AppcTestPartner;

constexpr char kPassword[] = "ZQ7WRONG";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(WendokOverSnaServer, RefusedSignOnGives259WithTheSenseCodeTextAndNoPassword) {
  char pattern[] = "/tmp/qx-wendok-sna-XXXXXX";
  fs::path dir = ::mkdtemp(pattern);
  ::setenv("QX400_WINDIR", dir.c_str(), 1);
  AppcTestPartner partner{AppcTestPartner::Settings{}};
  uint16_t port = partner.Start();
  ASSERT_NE(port, 0);
  std::ofstream(dir / "ROUTER.INI") << "[Locations]\nHOSTSYS=127.0.0.1:" << port << "\n";
  fs::path trace = dir / "drda.trc";
  DRDA_Init(1, 1, trace.c_str());

  int32_t handle = -1;
  uint16_t rc = DRDA_Connect(2, "QXTEST", "LU1", "HOSTSIM", "HOSTSYS", "QPCSUPP", "QTDSQL370",
                             "QXCOLL", "QXPKG", "TESTUSER", kPassword, &handle, 37, 0, 4096, 0);
  EXPECT_EQ(rc, 259);
  char text[512];
  uint16_t length = sizeof text;
  DRDA_ErrorMsg(text, &length);
  EXPECT_NE(std::string(text).find("User ID or Password Invalid"), std::string::npos) << text;
  EXPECT_EQ(std::string(text).find(kPassword), std::string::npos);
  ASSERT_EQ(partner.Attaches().size(), 1u);
  EXPECT_FALSE(partner.Attaches()[0].accepted);
  EXPECT_EQ(partner.Attaches()[0].user_id, "TESTUSER");
  EXPECT_EQ(partner.Deallocates(), 0);  // the refused conversation is gone

  // The verbs are traced with their codes; the password nowhere, as typed or
  // in the host's EBCDIC (code page 037: Z=E9 Q=D8 7=F7 W=E6 R=D9 O=D6 N=D5 G=C7).
  std::string lines = ReadFile(trace);
  EXPECT_NE(lines.find("ALLOCATE          - WINAPPC\r\n"), std::string::npos);
  EXPECT_NE(lines.find("    primary_rc:     AP_ALLOCATION_ERROR"), std::string::npos);
  EXPECT_NE(lines.find("    pwd:            \r\n"), std::string::npos);
  EXPECT_EQ(lines.find(kPassword), std::string::npos);
  EXPECT_EQ(lines.find("\xE9\xD8\xF7\xE6\xD9\xD6\xD5\xC7"), std::string::npos);
  partner.Stop();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace

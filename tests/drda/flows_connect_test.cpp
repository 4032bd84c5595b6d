// Sign-on end to end: the first connect binds and grants the package, later
// ones find it; refused sign-ons explain themselves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drda/ddm/code_points.h"
#include "tests/drda/flows_support.h"

namespace qx::drda::flows {
namespace {

namespace ht = qx::hostsim::testing;

class Connects : public FlowsTest {};

// The statement text of the SQLSTT in a DSS body, or "".
std::string StatementIn(const Dss& d) {
  size_t at = 0;
  while (at + 4 <= d.body.size()) {
    size_t length = static_cast<size_t>(d.body[at] << 8 | d.body[at + 1]);
    uint16_t codePoint = static_cast<uint16_t>(d.body[at + 2] << 8 | d.body[at + 3]);
    if (length < 4 || at + length > d.body.size()) break;
    if (codePoint == cp::SQLSTT && length >= 8)
      return ht::FromEbcdic(d.body.data() + at + 8, length - 8);
    at += length;
  }
  return "";
}

// The client's turns of a conversation that carry a DSS with this command.
int TurnsWith(const std::vector<Turn>& turns, uint16_t codePoint) {
  int n = 0;
  for (const Turn& t : turns) {
    if (!t.from_client) continue;
    for (const Dss& d : SplitDss(t.bytes))
      if (d.first_code_point == codePoint) {
        ++n;
        break;
      }
  }
  return n;
}

TEST_P(Connects, FirstConnectBindsAndGrantsLaterConnectsFindThePackage) {
  // Per commit level: the bind chain's length and how ENDBND is chained.
  const struct {
    uint16_t commit_level;
    const char* package;
    size_t bind_dss;
    uint8_t endbnd_format;
  } kCases[] = {
      {0, "QXPKG0", 23, 0x41},  // no commitment control: RDBCMM closes the chain
      {2, "QXPKG2", 22, 0x01},  // the grant's commit carries the bind
  };
  for (const auto& c : kCases) {
    ConnectNames names;
    names.package = c.package;
    names.commit_level = c.commit_level;
    int32_t first = ConnectOrFail(names);
    EXPECT_EQ(DRDA_Disconnect(first), 0);
    open_handles_.clear();
    int32_t again = ConnectOrFail(names);
    EXPECT_EQ(DRDA_Disconnect(again), 0);
    open_handles_.clear();
    // Another user may use the package: it was granted to everyone.
    names.user = kOtherUser;
    names.password = kOtherPassword;
    int32_t other = ConnectOrFail(names);
    uint16_t cursor = 0, count = 0;
    EXPECT_EQ(DRDA_PrepareSelect(other, "SELECT CUSNUM FROM QIWS.QCUSTCDT", &cursor, &count), 0)
        << ErrorText();
    EXPECT_EQ(DRDA_Disconnect(other), 0);
    open_handles_.clear();
  }
  StopHost();

  std::vector<std::vector<Turn>> conversations = ReadWireLog(WireLogPath());
  ASSERT_EQ(conversations.size(), 3 * std::size(kCases));
  for (size_t k = 0; k < std::size(kCases); ++k) {
    SCOPED_TRACE(kCases[k].package);
    const std::vector<Turn>& binding = conversations[3 * k];
    ASSERT_GE(binding.size(), 6u);
    // The connect chain, answered with -805 by the probe.
    EXPECT_EQ(SplitDss(binding[0].bytes).size(), 4u);
    EXPECT_EQ(ReplySqlcodes(binding[1].bytes).back(), -805);
    // The bind: one chain of BGNBND, ten BNDSQLSTT with their texts, ENDBND.
    std::vector<Dss> bind = SplitDss(binding[2].bytes);
    ASSERT_EQ(bind.size(), kCases[k].bind_dss);
    EXPECT_EQ(bind[0].first_code_point, cp::BGNBND);
    for (int n = 1; n <= 10; ++n) {
      EXPECT_EQ(bind[2 * n - 1].first_code_point, cp::BNDSQLSTT);
      EXPECT_EQ(bind[2 * n - 1].correlator, n + 1);
      EXPECT_EQ(StatementIn(bind[2 * n]),
                "DECLARE CUR" + std::to_string(n) + " CURSOR FOR C" + std::to_string(n));
    }
    EXPECT_EQ(bind[21].first_code_point, cp::ENDBND);
    EXPECT_EQ(bind[21].format, kCases[k].endbnd_format);
    if (kCases[k].bind_dss == 23) {
      EXPECT_EQ(bind[22].first_code_point, cp::RDBCMM);
    }
    for (int32_t code : ReplySqlcodes(binding[3].bytes)) EXPECT_EQ(code, 0);
    // The grant, through execute immediate.
    std::vector<Dss> grant = SplitDss(binding[4].bytes);
    ASSERT_GE(grant.size(), 2u);
    EXPECT_EQ(grant[0].first_code_point, cp::EXCSQLIMM);
    EXPECT_EQ(StatementIn(grant[1]),
              std::string("GRANT EXECUTE ON PACKAGE TESTLIB.") + kCases[k].package + " TO PUBLIC");
    for (int32_t code : ReplySqlcodes(binding[5].bytes)) EXPECT_EQ(code, 0);

    // Later connects: the probe is refused with -84 and nothing is bound.
    for (size_t later = 1; later <= 2; ++later) {
      const std::vector<Turn>& turns = conversations[3 * k + later];
      ASSERT_GE(turns.size(), 2u);
      EXPECT_EQ(SplitDss(turns[0].bytes).size(), 4u);
      EXPECT_EQ(ReplySqlcodes(turns[1].bytes).back(), -84);
      EXPECT_EQ(TurnsWith(turns, cp::BGNBND), 0);
      EXPECT_EQ(TurnsWith(turns, cp::EXCSQLIMM), 0);
    }
  }
}

// The texts are the same over either router: a refused sign-on arrives as the
// IBM router's return code or as SNA Server's allocation error with the
// host's sense code, and an allocation that fails is reported by its step.
TEST_P(Connects, RefusedSignOnsExplainThemselves) {
  const struct {
    const char* what;
    ConnectNames names;
    uint16_t result;
    const char* text;
  } kCases[] = {
      {"bad password",
       [] {
         ConnectNames n;
         n.password = "WRONGPW";
         return n;
       }(),
       259, "User ID or Password Invalid\r\n(259) DRDA Connect Error"},
      {"unknown user",
       [] {
         ConnectNames n;
         n.user = "NOBODY";
         n.password = "WRONGPW";
         return n;
       }(),
       259, "User ID or Password Invalid\r\n(259) DRDA Connect Error"},
      {"another database",
       [] {
         ConnectNames n;
         n.rdb = "OTHERDB";
         return n;
       }(),
       259, "(259) DRDA Connect Error"},
      {"location the router does not know",
       [] {
         ConnectNames n;
         n.location = "NOWHERE";
         return n;
       }(),
       258, "\r\n(258) DRDA Conversation Allocate Error"},
      {"package library missing",
       [] {
         ConnectNames n;
         n.collection = "NOSUCHLIB";
         return n;
       }(),
       260, "(260)Database (library) not found."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    int32_t handle = -1;
    EXPECT_EQ(Connect(c.names, &handle), c.result);
    std::string text = ErrorText();
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(text.find(c.names.password), std::string::npos) << text;
  }
  // Nothing of a refused attempt is left: a good sign-on still works.
  int32_t handle = ConnectOrFail();
  uint16_t cursor = 0;
  EXPECT_EQ(DRDA_PrepareSelect(handle, "SELECT ID FROM TESTLIB.ALLTYPES", &cursor, nullptr), 0)
      << ErrorText();
}

// The bundled IBM router says where it looked for the partner and what it
// found there, and the explanation of a failed allocation passes that on; SNA
// Server's verbs have no words for it.
TEST_P(Connects, AFailedAllocationSaysWhereThePartnerWasLookedFor) {
  // A port held without listening: a connect there is refused.
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(held, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));
  {
    const std::string path = win_dir_->path() + "/ROUTER.INI";
    std::stringstream was;
    was << std::ifstream(path).rdbuf();
    std::string text = was.str();
    const std::string section = "[Locations]\n";
    ASSERT_NE(text.find(section), std::string::npos) << text;
    text.insert(text.find(section) + section.size(), "CLOSED=127.0.0.1:" + port + "\n");
    std::ofstream(path) << text;
  }
  const std::string result = "\r\n(258) DRDA Conversation Allocate Error";
  const struct {
    const char* location;
    std::string cause;
  } kCases[] = {
      {"CLOSED", "the host at 127.0.0.1:" + port +
                     " (CLOSED in ROUTER.INI [Locations]) refused the connection: nothing listens "
                     "there"},
      {"NOWHERE", "ROUTER.INI [Locations] does not list NOWHERE with an address"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.location);
    ConnectNames names;
    names.location = c.location;
    int32_t handle = -1;
    EXPECT_EQ(Connect(names, &handle), 258);
    EXPECT_EQ(ErrorText(), RouterType() == kIbmRouter ? "Connection error: " + c.cause + result
                                                      : "Connection error" + result);
  }
  ::close(held);
  // The next explanation is its call's own.
  int32_t handle = ConnectOrFail();
  uint16_t cursor = 0;
  EXPECT_EQ(DRDA_PrepareSelect(handle, "SELECT ID FROM TESTLIB.ALLTYPES", &cursor, nullptr), 0);
  EXPECT_EQ(ErrorText(), "DRDA API Call Return OK");
}

TEST_P(Connects, SameNamesShareOneConversation) {
  int32_t first = ConnectOrFail();
  ConnectNames lower;
  lower.user = "flowuser";
  lower.password = "s3cret";
  int32_t second = ConnectOrFail(lower);
  EXPECT_EQ(second, first);
  open_handles_.clear();
  EXPECT_EQ(DRDA_Disconnect(first), 0);
  // The conversation stays for its other user.
  uint16_t cursor = 0;
  EXPECT_EQ(DRDA_PrepareSelect(second, "SELECT ID FROM TESTLIB.ALLTYPES", &cursor, nullptr), 0)
      << ErrorText();
  EXPECT_EQ(DRDA_Disconnect(second), 0);
  EXPECT_EQ(DRDA_PrepareSelect(second, "SELECT ID FROM TESTLIB.ALLTYPES", &cursor, nullptr), 4106);
  StopHost();
  EXPECT_EQ(ReadWireLog(WireLogPath()).size(), 1u);
}

// Texts travel in the code page the connection signs on with, whatever page
// "ROUTER.INI" names (37): national characters written by the host's script
// come back as the PC code page (1252) writes them, and a literal holding
// them selects the row that holds them. Connections asking for different
// pages do not share a conversation.
TEST_P(Connects, TextsTravelInTheCodePageSignedOnWith) {
  // Every Latin-1 letter and sign that the EBCDIC pages place differently.
  const std::string text =
      "\xC3\x84\xC3\x96\xC3\x9C\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F"
      "\xC3\x86\xC3\x98\xC3\x85\xC3\xA6\xC3\xB8\xC3\xA5\xC3\x91\xC3\xB1"
      "\xC3\xA7\xC3\xA9\xC3\xA0\xC2\xA3\xC2\xA2\xC2\xAC\xC2\xAF[]{}\\|!^~#@$`";
  // The same characters in Windows-1252: each code point below 256 is its byte.
  std::string ansi;
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ansi += static_cast<char>(b);
    } else {
      ansi += static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
    }
  }
  ht::TempDir scripts;
  const std::string script = scripts.path() + "/natl.sql";
  {
    std::ofstream f(script);
    f << "CREATE COLLECTION NATL;\n"
      << "CREATE TABLE NATL.T (ID INTEGER NOT NULL, V VARCHAR(60));\n"
      << "INSERT INTO NATL.T VALUES (1, '" << text << "'), (2, 'plain');\n"
      << "GRANT SELECT ON NATL.T TO PUBLIC;\n";
  }
  StopHost();
  ASSERT_TRUE(StartHost({"--script", script})) << host_.ErrorOutput();
  std::vector<int32_t> handles;
  for (uint16_t ccsid : {37, 273, 277, 278, 280, 284, 285, 297, 500, 871}) {
    SCOPED_TRACE(ccsid);
    ConnectNames names;
    names.ccsid = ccsid;
    int32_t handle = ConnectOrFail(names);
    handles.push_back(handle);
    for (const std::string& sql : {std::string("SELECT ID, V FROM NATL.T WHERE ID = 1"),
                                   "SELECT ID, V FROM NATL.T WHERE V = '" + ansi + "'"}) {
      uint16_t cursor = 0, count = 0;
      ASSERT_EQ(DRDA_PrepareSelect(handle, sql.c_str(), &cursor, &count), 0) << ErrorText();
      std::vector<DRDAColumnDescription> cols = Describe(handle, cursor, count);
      ASSERT_EQ(DRDA_Select(handle, cursor), 0) << ErrorText();
      std::vector<std::vector<std::string>> rows = FetchAll(handle, cursor, cols);
      EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{"1", ansi}})) << sql;
      EXPECT_EQ(DRDA_Close(handle, cursor, 1), 0);
    }
  }
  // One conversation per page.
  std::sort(handles.begin(), handles.end());
  EXPECT_EQ(std::unique(handles.begin(), handles.end()), handles.end());
}

// The value of a 2-byte parameter of the command in a DSS body, or -1.
int ParameterOf(const Dss& d, uint16_t codePoint) {
  size_t at = 4;  // inside the command object
  while (at + 4 <= d.body.size()) {
    size_t length = static_cast<size_t>(d.body[at] << 8 | d.body[at + 1]);
    uint16_t cp = static_cast<uint16_t>(d.body[at + 2] << 8 | d.body[at + 3]);
    if (length < 4 || at + length > d.body.size()) break;
    if (cp == codePoint && length == 6) return d.body[at + 4] << 8 | d.body[at + 5];
    at += length;
  }
  return -1;
}

TEST_P(Connects, ServerReleaseDecidesVersionAndBindIsolation) {
  const struct {
    const char* release;
    const char* package;
    uint16_t result;
    uint16_t index;
    int isolation;  // PKGISOLVL of the bind at commit level 0
  } kCases[] = {
      {"QSQ03070", "QXPKGA", 0, 7, cp::ISOLVLNC},
      {"QSQ02020", "QXPKGB", 0, 1, cp::ISOLVLCHG},  // the old release binds with ISOLVLCHG
      {"QSQ09999", "QXPKGC", 510, 99, cp::ISOLVLNC},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.release);
    StopHost();
    ASSERT_TRUE(StartHost({"--release", c.release})) << host_.ErrorOutput();
    ConnectNames names;
    names.package = c.package;
    int32_t h = ConnectOrFail(names);
    uint16_t index = 99;
    EXPECT_EQ(DRDA_OSVersion("hostsys", &index), c.result);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(DRDA_OSVersion("OTHERSYS", &index), 510);
    EXPECT_EQ(DRDA_Disconnect(h), 0);
    open_handles_.clear();
    StopHost();
    std::vector<std::vector<Turn>> conversations = ReadWireLog(WireLogPath());
    ASSERT_EQ(conversations.size(), 1u);
    ASSERT_GE(conversations[0].size(), 3u);
    std::vector<Dss> bind = SplitDss(conversations[0][2].bytes);
    ASSERT_FALSE(bind.empty());
    ASSERT_EQ(bind[0].first_code_point, cp::BGNBND);
    EXPECT_EQ(ParameterOf(bind[0], cp::PKGISOLVL), c.isolation);
  }
}

QX_FLOWS_OVER_EVERY_ROUTER(Connects);

}  // namespace
}  // namespace qx::drda::flows

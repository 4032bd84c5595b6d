// A whole traced session through the scripted host: connect (with the package
// bound and granted), prepare, open, fetch and close. The trace matches its
// golden file byte for byte, the session runs the same with the traces off,
// and the password shows nowhere.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "drda/ddm/code_points.h"
#include "drda/drda_api.h"
#include "drda/engine.h"
#include "drda/trace/trace_state.h"
#include "tests/drda/drda_test_support.h"

namespace qx::drda {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// This password is passed to DRDA_Connect and then searched for in the trace and in every error
// text.
constexpr char kPassword[] = "Vq7Zebra";

// Reads in binary mode, so the CR LF line ends stay for the byte-for-byte comparison with the
// golden file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The scripted host's directory, with the traces DRDA_Init asks for.
class TracingDirectory : public TestDirectory {
 public:
  using TestDirectory::TestDirectory;
  // The directory forwards the trace request to the library, so DRDA_Init really opens the trace
  // file.
  void StartTraces(uint16_t appc, uint16_t drda, const char* file) override {
    qx::drda::StartTraces(appc, drda, file);
  }
};

Bytes ConnectReply() {
  // Three DSSes with correlation numbers 1 to 3: the server attributes, the access reply, and an
  // SQLCARD. The session answers that SQLCARD with the bind and grant replies queued after it.
  return Cat({ReplyBuilder()
                  .Dss(0x42, 1)
                  .Begin(cp::EXCSATRD)
                  .Object(cp::EXTNAM, E("QRWTSRVR"))
                  .Object(cp::MGRLVLLS, H("14 03 00 03 24 07 00 03"))
                  .Object(cp::SRVCLSNM, E("QAS"))
                  .End()
                  .EndDss()
                  .Build(),
              ReplyBuilder()
                  .Dss(0x42, 2)
                  .Begin(cp::ACCRDBRM)
                  .Object(cp::SVRCOD, H("00 00"))
                  .Object(cp::PRDID, E("QSQ03070"))
                  .Object(cp::TYPDEFNAM, E("QTDSQL370"))
                  .End()
                  .EndDss()
                  .Build(),
              SqlcardDss(Sqlca(-805, "51002", true, "QXPKG QXLIB"), 3)});
}

// Two columns: CHAR(3) named CODE, nullable INTEGER named QTY.
Bytes DescribeReply() {
  return ReplyBuilder()
      .Dss(0x02, 1)
      .Begin(cp::SQLDARD)
      .Raw(NullSqlca())
      .U16(2)
      .U16(3)
      .U16(0)
      .U32(3)
      .U16(452)
      .U16(37)
      .U16(0)
      .U16(4)
      .Text("CODE")
      .U16(0)
      .U16(9)
      .Text("Item code")
      .U16(0)
      .U16(0)
      .U16(10)
      .U16(0)
      .U32(4)
      .U16(497)
      .U16(0)
      .U16(0)
      .U16(3)
      .Text("QTY")
      .U16(0)
      .U16(0)
      .U16(0)
      .U16(0)
      .End()
      .EndDss()
      .Build();
}

Bytes OpenReply() {
  // The second row ends with FF, which leaves its QTY without data. So that row is 4 bytes, as its
  // fetched hex shows.
  Bytes rows = Cat({E("AB1"), H("00 00 00 00 2A"), E("CD2"), H("FF")});
  // The final SQLCARD (100, 02000) comes after the rows. The fetch that follows the second row
  // therefore returns 511, which ends the fetch loop.
  return ReplyBuilder()
      .Dss(0x52, 1)
      .Object(
          cp::OPNQRYRM,
          ReplyBuilder().Object(cp::SVRCOD, H("00 00")).Object(cp::QRYPRCTYP, H("24 1B")).Build())
      .EndDss()
      .Dss(0x53, 1)
      .Object(cp::QRYDSC, H("09 76 D0 30 00 03 03 00 04"))
      .EndDss()
      .Dss(0x52, 1)
      .Object(cp::QRYDTA, rows)
      .EndDss()
      .Dss(0x52, 1)
      .Object(cp::ENDQRYRM, ReplyBuilder().Object(cp::SVRCOD, H("00 04")).Build())
      .EndDss()
      .Raw(SqlcardDss(Sqlca(100, "02000", false)))
      .Build();
}

struct Outcome {
  std::vector<uint16_t> results;
  std::vector<std::string> texts;
  std::vector<std::string> rows;
  std::vector<Bytes> sent;
};

class TracedSession : public ::testing::Test {
 protected:
  // The Windows directory with its SYSTEM.INI and the process id are both fixed. Anything the
  // trace takes from them is then the same on every run, as the golden comparison needs.
  void SetUp() override {
    char pattern[] = "/tmp/qx-trace-session-XXXXXX";
    dir = ::mkdtemp(pattern);
    ::setenv("QX400_WINDIR", dir.c_str(), 1);
    std::ofstream(dir / "SYSTEM.INI") << "[Network]\nComputerName=QXTESTPC\n";
    SetProcessIdSourceForTesting([] { return 0x00012345u; });
  }
  void TearDown() override {
    SetProcessIdSourceForTesting(nullptr);
    EndTraces();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Runs the session; `traceFile` empty runs it untraced.
  Outcome Run(const std::string& traceFile) {
    // Each run builds a fresh script and directory. The traced and untraced runs therefore consume
    // identical replies and record their own sent data.
    auto script = std::make_shared<ScriptedTransport::Script>();
    TracingDirectory directory(script);
    // Ending the traces first keeps the untraced run free of any trace left open by an earlier
    // run.
    EndTraces();
    if (!traceFile.empty()) DRDA_Init(1, 1, traceFile.c_str());
    // Replies are consumed in queue order: connect, bind, grant, describe, open.
    auto queue = [&](const Bytes& b) { script->replies.push_back({b, 0}); };
    queue(ConnectReply());
    queue(BindReply());
    queue(SqlcardDss(NullSqlca()));  // the grant
    queue(DescribeReply());
    queue(OpenReply());

    Outcome o;
    // The length goes in as the buffer size. c_str() cuts the text at its first NUL, so unused
    // buffer bytes are not compared.
    auto note = [&](uint16_t result) {
      o.results.push_back(result);
      std::string text(512, '\0');
      uint16_t length = static_cast<uint16_t>(text.size());
      DRDA_ErrorMsg(text.data(), &length);
      o.texts.push_back(text.c_str());
    };
    int32_t handle = -1;
    note(DRDA_Connect(1, "QXTP", "LU1", "HOSTSIM", "SYSTEM1", "QPCSUPP", "QTDSQL370", "QXLIB",
                      "QXPKG", "USER1", kPassword, &handle, 37, 0, 4096, 0));
    uint16_t cursor = 0, columns = 0;
    note(DRDA_PrepareSelect(handle, "SELECT CODE, QTY FROM QXLIB.ITEMS", &cursor, &columns));
    note(DRDA_Select(handle, cursor));
    for (;;) {
      const uint8_t* row = nullptr;
      const uint16_t* offsets = nullptr;
      uint16_t rc = DRDA_Fetch(handle, cursor, &row, &offsets);
      note(rc);
      if (rc != 0) break;
      // offsets[columns] is the end offset after the last column, so the hex covers the whole row.
      o.rows.push_back(Hex(Bytes(row, row + offsets[columns])));
    }
    note(DRDA_Close(handle, cursor, 1));
    note(DRDA_Disconnect(handle));
    // The sent data is taken before EndTraces. Run ends the traces itself, so the traced and
    // untraced runs can be called in either order.
    o.sent = script->sent;
    EndTraces();
    return o;
  }

  fs::path dir;
};

TEST_F(TracedSession, MatchesTheGoldenFileAndRunsAsUntraced) {
  fs::path trace = dir / "session.trc";
  Outcome traced = Run(trace.string());
  Outcome untraced = Run("");
  // The sixth result, 511, is the fetch after the last row. The close and disconnect that follow
  // both return 0.
  EXPECT_EQ(traced.results, (std::vector<uint16_t>{0, 0, 0, 0, 0, 511, 0, 0}));
  EXPECT_EQ(traced.results, untraced.results);
  EXPECT_EQ(traced.texts, untraced.texts);
  EXPECT_EQ(traced.rows, untraced.rows);
  EXPECT_EQ(traced.rows, (std::vector<std::string>{"C1 C2 F1 00 00 00 00 2A", "C3 C4 F2 FF"}));
  EXPECT_EQ(traced.sent, untraced.sent);

  std::string text = ReadFile(trace);
  fs::path golden = fs::path(QX_TRACE_GOLDEN_DIR) / "scripted_session.trc";
  if (std::getenv("QX_UPDATE_GOLDEN") != nullptr) std::ofstream(golden, std::ios::binary) << text;
  EXPECT_EQ(text, ReadFile(golden)) << "regenerate with QX_UPDATE_GOLDEN=1 after checking the diff";

  // The password appears in no trace line and no error text, as typed or in
  // EBCDIC.
  Bytes ebcdic = E(kPassword);
  std::string hostForm(ebcdic.begin(), ebcdic.end());
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  EXPECT_EQ(text.find(hostForm), std::string::npos);
  // Only the plain password is searched for in the error texts. The EBCDIC form is checked in the
  // trace alone.
  for (const std::string& t : traced.texts) EXPECT_EQ(t.find(kPassword), std::string::npos) << t;
}

TEST_F(TracedSession, AFailedWriteChangesNothing) {
  // The trace file is taken away before the session: every group is lost,
  // the session itself runs as it does untraced.
  fs::path trace = dir / "gone.trc";
  auto script = std::make_shared<ScriptedTransport::Script>();
  TracingDirectory directory(script);
  // Only the data-stream trace is on. Removing the file right after the start means each group
  // later fails to open it, so its lines are dropped.
  DRDA_Init(0, 1, trace.c_str());
  fs::remove(trace);
  script->replies.push_back({ConnectReply(), 0});
  script->replies.push_back({BindReply(), 0});
  script->replies.push_back({SqlcardDss(NullSqlca()), 0});
  int32_t handle = -1;
  EXPECT_EQ(DRDA_Connect(1, "QXTP", "LU1", "HOSTSIM", "SYSTEM1", "QPCSUPP", "QTDSQL370", "QXLIB",
                         "QXPKG", "USER1", kPassword, &handle, 37, 0, 4096, 0),
            0);
  // A lost group never creates the file again.
  EXPECT_FALSE(fs::exists(trace));
  EXPECT_EQ(DRDA_Disconnect(handle), 0);
}

}  // namespace
}  // namespace qx::drda

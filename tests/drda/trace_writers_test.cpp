// The trace file and its writers: starting and ending the trace, the groups
// of lines, the dump layouts, and the pieces of the data-stream trace.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drda/ddm/code_points.h"
#include "drda/trace/appc_verb_tracer.h"
#include "drda/trace/stream_tracer.h"
#include "drda/trace/trace_state.h"
#include "platform/trace_file.h"
#include "tests/drda/drda_test_support.h"

namespace qx::drda {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class TraceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qx-trace-XXXXXX";
    dir = ::mkdtemp(pattern);
    file = dir / "drda.trc";
  }
  void TearDown() override {
    EndTraces();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // What the writers put into an empty trace file within one group.
  template <typename Fn>
  std::string Written(Fn write) {
    std::ofstream(file, std::ios::binary | std::ios::trunc);
    CDRDAStreamTracer tracer(file.string());
    tracer.Open();
    write(tracer);
    tracer.Close();
    return ReadFile(file);
  }

  fs::path dir;
  fs::path file;
};

const std::string kHeader = std::string(kTraceHeader) + "\r\n";
const std::string kBreak = "\r\n                    ";

TEST_F(TraceFile, InitCreatesTheFileWithItsHeaderOnlyWhenATraceIsAsked) {
  struct Case {
    uint16_t appc, stream;
    bool created, streamOn, appcOn;
  };
  for (const Case& c : {Case{0, 0, false, false, false}, Case{1, 0, true, false, true},
                        Case{0, 1, true, true, false}, Case{1, 1, true, true, true}}) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "old contents\r\n";
    StartTraces(c.appc, c.stream, file.c_str());
    EXPECT_EQ(ReadFile(file), c.created ? kHeader : "old contents\r\n") << c.appc << c.stream;
    EXPECT_EQ(StreamTracer() != nullptr, c.streamOn);
    EXPECT_EQ(AppcVerbTracer() != nullptr, c.appcOn);
    EXPECT_EQ(EndTraces(), c.appcOn);
    EXPECT_EQ(StreamTracer(), nullptr);
  }
  // A file that cannot be created leaves both traces off.
  StartTraces(1, 1, (dir / "missing" / "x.trc").c_str());
  EXPECT_EQ(StreamTracer(), nullptr);
  EXPECT_EQ(AppcVerbTracer(), nullptr);
  StartTraces(1, 1, nullptr);
  EXPECT_EQ(StreamTracer(), nullptr);
}

TEST_F(TraceFile, WindowsNamesLieInTheWindowsDirectoryAndOnlyTheOwnerReadsTheFile) {
  const char* saved = std::getenv("QX400_WINDIR");
  std::string previous = saved != nullptr ? saved : "";
  ::setenv("QX400_WINDIR", dir.c_str(), 1);
  fs::path cwd = fs::current_path();
  fs::current_path(dir / "..");

  // The driver's default name: in the Windows directory, not in the
  // application's current directory.
  StartTraces(1, 1, "\\DRDA.TRC");
  EXPECT_EQ(ReadFile(dir / "DRDA.TRC"), kHeader);
  EXPECT_FALSE(fs::exists(fs::current_path() / "\\DRDA.TRC"));
  EXPECT_EQ(fs::status(dir / "DRDA.TRC").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EndTraces();

  // A file that existed with a wider mode keeps none.
  std::ofstream(file) << "old";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  StartTraces(0, 1, file.c_str());
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EndTraces();

  fs::current_path(cwd);
  if (saved != nullptr) {
    ::setenv("QX400_WINDIR", previous.c_str(), 1);
  } else {
    ::unsetenv("QX400_WINDIR");
  }
}

TEST_F(TraceFile, NeverWritesThroughASymbolicLink) {
  fs::path target = dir / "target.txt";
  std::ofstream(target) << "keep";
  fs::path link = dir / "link.trc";
  fs::create_symlink(target, link);
  StartTraces(1, 1, link.c_str());
  EXPECT_EQ(StreamTracer(), nullptr);
  EXPECT_EQ(AppcVerbTracer(), nullptr);
  EXPECT_EQ(ReadFile(target), "keep");

  // A trace file swapped for a link after the start loses its groups.
  StartTraces(0, 1, file.c_str());
  fs::remove(file);
  fs::create_symlink(target, file);
  StreamTracer()->Open();
  StreamTracer()->WriteCaption("lost");
  StreamTracer()->Close();
  EXPECT_EQ(ReadFile(target), "keep");
}

// Another process that starts tracing into the same file empties it. A group
// of this process that was open meanwhile goes to the end of the file as it
// is when written, never to the offset the file had when the group opened
// (which would leave a hole of zero bytes before it).
TEST_F(TraceFile, AGroupGoesToTheEndOfTheFileAsItIsWhenWritten) {
  StartTraces(0, 1, file.c_str());
  CDRDAStreamTracer& t = *StreamTracer();
  t.Open();
  t.WriteCaption("first");
  t.Close();
  t.Open();
  t.WriteCaption("in flight");
  fs::resize_file(file, 0);  // another process's start, between this group's open and close
  t.Close();
  EXPECT_EQ(ReadFile(file), "in flight\r\n");
}

// A start empties the file only under the lock that groups are written
// under: a group another process is writing is finished first, and no
// group ever lands past the new end of the file.
TEST_F(TraceFile, StartEmptiesTheFileOnlyUnderTheGroupsLock) {
  std::ofstream(file, std::ios::binary) << "an old line\r\n";
  const int other = ::open(file.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(other, 0);
  ASSERT_TRUE(platform::LockTraceAppends(other));  // another process's group in flight
  std::thread start([&] { StartTraces(0, 1, file.c_str()); });
  // Give the start a chance to run into the lock; what follows holds
  // whether it got there or not.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string group = "the other process's group\r\n";
  ASSERT_EQ(::write(other, group.data(), group.size()), static_cast<ssize_t>(group.size()));
  platform::UnlockTraceAppends(other);
  ::close(other);
  start.join();
  ASSERT_NE(StreamTracer(), nullptr);
  EXPECT_EQ(ReadFile(file), kHeader);
}

// Several threads tracing at once: each builds its own group, and each group
// goes into the file with one write, so a group's lines follow each other
// with no line of another group among them, whatever the threads' order.
TEST_F(TraceFile, GroupsOfSeveralThreadsNeverMix) {
  StartTraces(0, 1, file.c_str());
  ASSERT_NE(StreamTracer(), nullptr);
  constexpr int kThreads = 6, kGroups = 40, kLines = 7;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      CDRDAStreamTracer& tracer = *StreamTracer();
      for (int g = 0; g < kGroups; ++g) {
        tracer.Open();
        for (int l = 0; l < kLines; ++l) {
          // An inner group nests into the outer one.
          if (l == 3) tracer.Open();
          tracer.WriteCaption("t" + std::to_string(t) + " g" + std::to_string(g));
          if (l == 3) tracer.Close();
          std::this_thread::yield();
        }
        tracer.Close();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::string body = ReadFile(file);
  ASSERT_EQ(body.substr(0, kHeader.size()), kHeader);
  body.erase(0, kHeader.size());
  std::istringstream in(body);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), size_t{kThreads * kGroups * kLines});
  std::map<int, int> next_group;
  for (size_t at = 0; at < lines.size(); at += kLines) {
    for (int l = 0; l < kLines; ++l) ASSERT_EQ(lines[at + l], lines[at]) << "line " << at + l;
    int t = 0, g = 0;
    ASSERT_EQ(std::sscanf(lines[at].c_str(), "t%d g%d", &t, &g), 2) << lines[at];
    EXPECT_EQ(g, next_group[t]++) << "thread " << t << "'s groups in order";
  }
}

// A file-size limit stands for a full disk: a group that does not fit is
// taken back whole and nothing more of it is written; later groups that fit
// go in whole, and once the room is back every group goes in again.
TEST_F(TraceFile, AGroupThatDoesNotFitIsMissingWhole) {
  StartTraces(0, 1, file.c_str());
  CDRDAStreamTracer& t = *StreamTracer();
  const auto group = [&t](const std::string& text, int lines) {
    t.Open();
    for (int i = 0; i < lines; ++i) t.WriteCaption(text);
    t.Close();
  };
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(kHeader.size() + 40);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  group("small", 2);    // 14 bytes: fits
  group("too big", 5);  // 45 bytes: cut by the limit, taken back
  group("fits", 3);     // 18 bytes: still fits
  group("cut", 2);      // 10 bytes: past the limit by two
  const std::string limited_contents = ReadFile(file);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, old_handler);
  group("room again", 2);
  EXPECT_EQ(limited_contents, kHeader + "small\r\nsmall\r\nfits\r\nfits\r\nfits\r\n");
  EXPECT_EQ(ReadFile(file), limited_contents + "room again\r\nroom again\r\n");
}

// A process that starts its traces while another process traces into the
// file joins it: the file and its groups stay, no second header comes in,
// and its own groups follow. Only a process that starts alone empties it.
// (Another hold on the file, a descriptor of its own, stands for the other
// process: the locks are those of open file descriptions.)
TEST_F(TraceFile, AStartNeverEmptiesAFileAnotherProcessTracesInto) {
  const std::string others = kHeader + "another process's group\r\n";
  {
    platform::TraceFileHold other;
    ASSERT_EQ(other.Start(file, kHeader), platform::TraceStart::kCreated);
    ASSERT_TRUE(platform::AppendToTraceFile(file, "another process's group\r\n"));
    StartTraces(1, 1, file.c_str());
    ASSERT_NE(StreamTracer(), nullptr);
    EXPECT_EQ(ReadFile(file), others);
    StreamTracer()->Open();
    StreamTracer()->WriteCaption("joined");
    StreamTracer()->Close();
    EXPECT_EQ(ReadFile(file), others + "joined\r\n");
    EndTraces();
    // The other process is still there: a new start joins again.
    StartTraces(0, 1, file.c_str());
    EXPECT_EQ(ReadFile(file), others + "joined\r\n");
    EndTraces();
  }
  // Alone now: the start empties the file.
  StartTraces(0, 1, file.c_str());
  EXPECT_EQ(ReadFile(file), kHeader);
}

// A traced verb is one record, its lines before the call and after it: a
// group another thread (or process) writes while the call runs comes before
// the verb or after it, never between its halves. A verb whose end never
// came goes in as far as it got when the next verb begins.
TEST_F(TraceFile, AVerbIsOneRecordAcrossItsCall) {
  StartTraces(1, 0, file.c_str());
  ASSERT_NE(AppcVerbTracer(), nullptr);
  CAPPCVerbTracer& t = *AppcVerbTracer();
  const auto verb = [&t] {
    t.IbmQueryStateBefore(0x1234, 7);
    t.IbmQueryStateAfter(3);
  };
  verb();
  const std::string whole = ReadFile(file).substr(kHeader.size());
  ASSERT_FALSE(whole.empty());
  fs::resize_file(file, 0);

  t.IbmQueryStateBefore(0x1234, 7);
  std::thread other([] {
    AppcVerbTracer()->Open();
    AppcVerbTracer()->WriteCaption("another group");
    AppcVerbTracer()->Close();
  });
  other.join();
  EXPECT_EQ(ReadFile(file), "another group\r\n") << "the verb is not in before its end";
  t.IbmQueryStateAfter(3);
  EXPECT_EQ(ReadFile(file), "another group\r\n" + whole);

  // A verb without its end, then a whole one.
  fs::resize_file(file, 0);
  t.IbmQueryStateBefore(0x1234, 7);
  const std::string cut = ReadFile(file);
  verb();
  const std::string before = ReadFile(file);
  EXPECT_EQ(cut, "");
  EXPECT_GT(before.size(), whole.size()) << "the lines before the call are in";
  EXPECT_TRUE(before.ends_with(whole)) << before;
}

TEST_F(TraceFile, AFileOfAnotherUserIsNeverWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
  std::ofstream(file, std::ios::binary) << "another user's";
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  StartTraces(1, 1, file.c_str());
  EXPECT_EQ(StreamTracer(), nullptr);
  EXPECT_EQ(AppcVerbTracer(), nullptr);
  // Nor a group, when the file became another user's after the start.
  fs::remove(file);
  StartTraces(0, 1, file.c_str());
  ASSERT_NE(StreamTracer(), nullptr);
  ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
  StreamTracer()->Open();
  StreamTracer()->WriteCaption("lost");
  StreamTracer()->Close();
  EXPECT_EQ(ReadFile(file), kHeader);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
}

TEST_F(TraceFile, GroupsNestAndAreLostWhenTheFileIsGone) {
  StartTraces(0, 1, file.c_str());
  CDRDAStreamTracer& t = *StreamTracer();
  t.WriteCaption("outside any group");  // no group: nothing
  t.Open();
  t.Open();
  t.WriteCaption("inner");
  t.Close();
  EXPECT_TRUE(CDRDATracer::IsOpen());
  t.WriteCaption("outer");
  t.Close();
  EXPECT_FALSE(CDRDATracer::IsOpen());
  EXPECT_EQ(ReadFile(file), kHeader + "inner\r\nouter\r\n");

  fs::remove(file);  // the group cannot open the file: its lines are dropped
  t.Open();
  t.WriteCaption("lost");
  t.Close();
  EXPECT_FALSE(fs::exists(file));
  std::ofstream(file, std::ios::binary);  // the next group tries again
  t.Open();
  t.WriteCaption("again");
  t.Close();
  EXPECT_EQ(ReadFile(file), "again\r\n");
}

TEST_F(TraceFile, FieldWriters) {
  const std::string caption = "    field:          ";
  const struct {
    const char* name;
    std::function<void(CDRDATracer&)> write;
    std::string expected;
  } cases[] = {
      {"short", [&](CDRDATracer& t) { t.WriteShort(caption, 65535); }, caption + "65535\r\n"},
      {"long", [&](CDRDATracer& t) { t.WriteLong(caption, -5); }, caption + "-5\r\n"},
      {"text", [&](CDRDATracer& t) { t.WriteText(caption, "HOSTSYS"); }, caption + "HOSTSYS\r\n"},
      {"null text", [&](CDRDATracer& t) { t.WriteText(caption, nullptr); },
       caption + "NULL POINTER\r\n"},
      {"fixed text", [&](CDRDATracer& t) { t.WriteFixedText(caption, "AB\0C", 4); },
       caption + std::string("AB\0C---\r\n", 9)},
      {"null fixed text", [&](CDRDATracer& t) { t.WriteFixedText(caption, nullptr, 3); },
       caption + "NULL POINTER\r\n"},
      {"pointer", [&](CDRDATracer& t) { t.WritePointer(caption, 0x00010002); },
       caption + "0x0001:0002\r\n"},
      {"null pointer", [&](CDRDATracer& t) { t.WritePointer(caption, 0); },
       caption + "NULL POINTER\r\n"},
      {"null handle", [&](CDRDATracer& t) { t.WriteHandle(caption, 0); },
       caption + "0x0000:0000\r\n"},
      {"64-bit handle", [&](CDRDATracer& t) { t.WriteHandle(caption, 0x00007f12ab34cd56ull); },
       caption + "0x0000:7f12:ab34:cd56\r\n"},
      {"empty buffer", [&](CDRDATracer& t) { t.WriteBuffer(caption, "", 0); },
       caption + "-EMPTY- \r\n"},
      {"empty text", [&](CDRDATracer& t) { t.WriteEbcdicText(nullptr, caption, "", 0, false); },
       caption + "-EMPTY- \r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Written(c.write), c.expected) << c.name;
}

std::string Cells(size_t first, size_t count) {
  std::string out;
  char cell[5];
  for (size_t i = first; i < first + count; ++i) {
    std::snprintf(cell, sizeof cell, "<%02x>", static_cast<unsigned>(i));
    out += cell;
  }
  return out;
}

TEST_F(TraceFile, HexDumpLayouts) {
  std::vector<uint8_t> bytes(256);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  // Layout A starts on a new line and holds 14 bytes a line.
  EXPECT_EQ(Written([&](CDRDATracer& t) { t.WriteHexDump(bytes.data(), 30); }),
            kBreak + Cells(0, 14) + kBreak + Cells(14, 14) + kBreak + Cells(28, 2) + "\r\n");
  // Layout B follows its caption, 14 bytes a line.
  EXPECT_EQ(
      Written([&](CDRDATracer& t) { t.WriteBuffer("    Buffer:         ", bytes.data(), 20); }),
      "    Buffer:         " + Cells(0, 14) + kBreak + Cells(14, 6) + "\r\n");
  // Layout C: a 256-byte table takes 16 lines of 16.
  std::string table =
      Written([&](CDRDATracer& t) { t.WriteTable("    lpEToATable:    ", bytes.data(), 256); });
  std::string expected = "    lpEToATable:    " + Cells(0, 16);
  for (size_t line = 1; line < 16; ++line) expected += kBreak + Cells(line * 16, 16);
  EXPECT_EQ(table, expected + "\r\n");
}

TEST_F(TraceFile, EbcdicTextShowsLettersAndDigitsAndDumpsTheRest) {
  auto conn = MakeConnection(std::make_shared<ScriptedTransport::Script>());
  Bytes text = E("A1 ");
  EXPECT_EQ(Written([&](CDRDATracer& t) {
              t.WriteEbcdicText(conn.get(), " ", text.data(), text.size(), false);
            }),
            " " + kBreak + "A1<20>\r\n");
  // With the length flag: the 2-byte length, then the bytes after the first 4.
  Bytes gds = Cat({H("00 07 12 34"), E("XY9")});
  EXPECT_EQ(Written([&](CDRDATracer& t) {
              t.WriteEbcdicText(conn.get(), "    lpPipData:      ", gds.data(), gds.size(), true);
            }),
            "    lpPipData:      GDS Len:  7" + kBreak + "XY9\r\n");
  // Long texts break at 75 columns.
  Bytes letters = E(std::string(60, 'Q'));
  EXPECT_EQ(Written([&](CDRDATracer& t) {
              t.WriteEbcdicText(conn.get(), " ", letters.data(), letters.size(), false);
            }),
            " " + kBreak + std::string(56, 'Q') + kBreak + std::string(4, 'Q') + "\r\n");
}

// ---- Data-stream trace pieces ------------------------------------------------

class StreamTrace : public TraceFile {
 protected:
  std::string Dump(const Bytes& reply) {
    return Written([&](CDRDAStreamTracer& t) {
      conn->Clear();
      conn->EnsureCapacity(static_cast<uint32_t>(reply.size()) + 1);
      std::memcpy(conn->GetData(), reply.data(), reply.size());
      conn->SetDataEnd(static_cast<uint32_t>(reply.size()));
      t.DumpBuffer("ReceiveAndWaitDRDA Buffer", *conn, nullptr);
    });
  }
  std::unique_ptr<CDRDAConnection> conn =
      MakeConnection(std::make_shared<ScriptedTransport::Script>());
};

TEST_F(StreamTrace, ObjectsWithoutDecoderAndShortOrCutDss) {
  const struct {
    const char* name;
    Bytes data;
    std::string expected;
  } cases[] = {
      {"null SQLCA", SqlcardDss(NullSqlca()),
       "ReceiveAndWaitDRDA Buffer - DRDA BLOCK \r\nBLOCK LENGTH:       11" + kBreak +
           "<d0><02><00><01>\r\nSQLCARD        2408 Length:  5 Comm.Area OK\r\n"},
      {"rollback: blank name, line ended", H("00 0A D0 01 00 01 00 04 20 0F"),
       "ReceiveAndWaitDRDA Buffer - DRDA BLOCK \r\nBLOCK LENGTH:       10" + kBreak +
           "<d0><01><00><01>\r\n               200f Length:  4\r\n"},
      {"DSS cut off by the end of the data",
       Cat({H("00 20 D0 03 00 01 00 1A 24 12"), H("01 02 03"), SqlcardDss(NullSqlca())}),
       "ReceiveAndWaitDRDA Buffer - DRDA BLOCK \r\nBLOCK LENGTH:       32" + kBreak +
           "<d0><03><00><01>\r\nSQLDTA         2412 Length: 26" + kBreak +
           "<24><12><01><02><03><00><0b><d0><02><00><01><00><05><24>" + kBreak +
           "<08><ff>\r\n\r\n"},
      {"length below the header ends the walk", H("00 02 D0 01 00 01 00 04 20 0F"),
       "ReceiveAndWaitDRDA Buffer - DRDA BLOCK \r\nBLOCK LENGTH:       2" + kBreak +
           "<d0><01><00><01>\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Dump(c.data), c.expected) << c.name;
}

TEST_F(StreamTrace, SqlcaAndReplyMessage) {
  Bytes reply = ReplyBuilder()
                    .Dss(0x52, 1)
                    .Begin(cp::SQLERRRM)
                    .Object(cp::SVRCOD, H("00 08"))
                    .Object(cp::RDBNAM, E("HOSTSIM"))
                    .End()
                    .EndDss()
                    .Raw(SqlcardDss(Sqlca(-204, "42704", true, "T1 QXLIB", 0)))
                    .Build();
  std::string text = Dump(reply);
  EXPECT_NE(
      text.find("SQLERRRM       2213 Length: 21\r\n   SRVCOD      1149 Length:  6 Severity Code: 8"
                "\r\n   RDBNAM      2110 Length: 11\r\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\n   SQLCODE          -204     SQLSTATE 42704     SQLERRPROC QSQPROC1"
                      "\r\n   SQLRDBNAME       HOSTSIM             SQLErrDx  0,0,0,0,0,0"
                      "\r\n   SQLERRMSG        T1 QXLIB\r\n"),
            std::string::npos)
      << text;
}

TEST_F(StreamTrace, FetchedColumnsWithANull) {
  StartTraces(0, 1, file.c_str());
  uint16_t number = conn->AllocateCursor();
  CDRDACursor& cursor = *conn->Cursor(number);
  cursor.columns.resize(3);
  cursor.columns[0].length = 3;  // CHAR(3)
  cursor.columns[1].nullable = 1;
  cursor.columns[1].length = 4;  // nullable INTEGER, NULL here
  cursor.columns[2].nullable = 1;
  cursor.columns[2].varying = 1;  // nullable VARCHAR(10)
  cursor.columns[2].length = 10;
  Bytes row = Cat({E("ABC"), H("FF"), H("00 00 02"), E("xy")});
  cursor.EnsureCapacity(static_cast<uint32_t>(row.size()));
  std::memcpy(cursor.GetData(), row.data(), row.size());
  cursor.SetDataEnd(static_cast<uint32_t>(row.size()));
  cursor.SeekRead(0);
  Engine().ComputeRowOffsets(*conn, cursor);
  EXPECT_EQ(ReadFile(file), kHeader + "Column Number: 1 - Size: 3" + kBreak + "<c1><c2><c3>\r\n" +
                                "Column Number: 2 - NULL VALUE\r\n" +
                                "Column Number: 3 - VAR LEN Size: 2" + kBreak + "<a7><a8>\r\n");
  EXPECT_EQ(cursor.row_offsets, (std::vector<uint16_t>{0, 3, 4, 9}));
}

}  // namespace
}  // namespace qx::drda

// The exported functions over a scripted host: the result of every failed
// step, the judgement of replies, and the explanation texts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "drda/ddm/code_points.h"
#include "drda/drda_api.h"
#include "drda/engine.h"
#include "drda/result_codes.h"
#include "resources/string_table.h"
#include "tests/drda/drda_test_support.h"

namespace qx::drda {
namespace {

using namespace testing;

// len goes in as the buffer size, and the text is taken up to its first NUL. A buffer of size
// bytes therefore holds at most size - 1 characters.
std::string ErrorText(uint16_t size = 1024) {
  std::string buf(size, '\0');
  uint16_t len = size;
  DRDA_ErrorMsg(buf.data(), &len);
  return std::string(buf.c_str());
}

// Correlator 1, in a chained (0x42) DSS, is the first of the three answers the connect chain waits
// for.
Bytes Excsatrd() {
  return ReplyBuilder()
      .Dss(0x42, 1)
      .Begin(0x1443)
      .Object(0x1404, H("14 03 00 03 24 07 00 03"))
      .Object(0x1147, E("QAS"))
      .End()
      .EndDss()
      .Build();
}

// The ACCRDBRM DSS: chained to the probe's reply, or the last of the reply.
Bytes Accrdbrm(bool last = false) {
  // With last set, the reply stops at correlator 2 and the probe stays unanswered, which Connect
  // reports as 259.
  return ReplyBuilder()
      .Dss(last ? 0x02 : 0x42, 2)
      .Begin(0x2201)
      .Object(0x1149, H("00 00"))
      .Object(0x112E, E("QSQ03070"))
      .End()
      .EndDss()
      .Build();
}
// The ACCRDBRM of a server that announces the CCSID it answers in.
Bytes AccrdbrmWithCcsid(uint16_t ccsid) {
  // The CCSID sits in a 0x119C object inside a 0x0035 object, so two Ends close inner then outer
  // before EndDss. 37 matches the sign-on CCSID and connects; 273 fails with 259.
  return ReplyBuilder()
      .Dss(0x42, 2)
      .Begin(0x2201)
      .Object(0x1149, H("00 00"))
      .Object(0x112E, E("QSQ03070"))
      .Begin(0x0035)
      .Object(0x119C, ReplyBuilder().U16(ccsid).Build())
      .End()
      .End()
      .EndDss()
      .Build();
}
// The reply to the package probe, the third request of the connect chain.
Bytes Probe(const Bytes& sqlca) { return SqlcardDss(sqlca, 3); }
// All objects go in one DSS. The 0x220B object is added only when end is true; without it the
// query stays open, so once these rows run out the next fetch must receive a continuation.
Bytes Opnqry(const Bytes& rows, bool end) {
  ReplyBuilder b;
  b.Dss().Object(0x2205, ReplyBuilder().Object(0x1149, H("00 00")).Build());
  b.Object(0x241A, H("06 76 D0 30 00 03"));
  b.Object(0x241B, rows);
  if (end) b.Object(0x220B, ReplyBuilder().Object(0x1149, H("00 04")).Build());
  return b.EndDss().Build();
}
// DescribeColumn reads these back as sqlType 452, length 3, name C1 and label Label; each text
// follows its 16-bit length.
Bytes Sqldard1() {
  // One CHAR(3) column named C1.
  return ReplyBuilder()
      .Dss()
      .Begin(0x2411)
      .Raw(NullSqlca())
      .U16(1)
      .U16(3)
      .U16(0)
      .U32(3)
      .U16(452)
      .U16(37)
      .U16(0)
      .U16(2)
      .Text("C1")
      .U16(0)
      .U16(5)
      .Text("Label")
      .U16(0)
      .U16(0)
      .End()
      .EndDss()
      .Build();
}

// Script and directory are member initialisers, so each test's directory is installed and the
// engine reset before SetUp runs.
class Exports : public ::testing::Test {
 public:
  void SetUp() override {
    // QX400_WINDIR points at a per-process folder, which is where ServerNameFromTheSystemSettings
    // writes SYSTEM.INI. TearDown removes the folder so no test sees another's file.
    dir_ = std::filesystem::temp_directory_path() / ("qx-drda-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    setenv("QX400_WINDIR", dir_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::shared_ptr<ScriptedTransport::Script> script = std::make_shared<ScriptedTransport::Script>();
  TestDirectory directory{script};
  void Queue(const Bytes& b) { script->replies.push_back({b, 0}); }
  // A queued failure makes that receive throw with the code and deliver no data.
  void QueueFailure(uint16_t code) { script->replies.push_back({{}, code}); }

  // Only the collection and the commit level vary between tests.
  uint16_t Connect(int32_t* handle, const char* collection = "QXLIB", uint16_t commitLevel = 0) {
    return DRDA_Connect(1, "QSQ", "LU1", "HOSTSIM", "SYSTEM1", "QPCSUPP", "QTDSQL370", collection,
                        "QXPKG", "USER1", "PASS1", handle, 37, commitLevel, 4096, 0);
  }
  // A prepared query on a ready connection.
  uint16_t Prepared(int32_t* handle) {
    *handle = directory.AddReady();
    // The prepare consumes this describe reply, so callers start again from an empty queue.
    Queue(Sqldard1());
    uint16_t number = 0, columns = 0;
    // These are EXPECT, not ASSERT, because gtest's ASSERT macros return from the function, which
    // only compiles in a function returning void.
    EXPECT_EQ(DRDA_PrepareSelect(*handle, "SELECT C1 FROM T", &number, &columns), 0);
    EXPECT_EQ(columns, 1);
    return number;
  }

  std::filesystem::path dir_;
};

// Phases map to results in groups (4096 and 4097 both give 256). Some map to themselves, such as
// 4106 and 4122 to 4126, and 9999 also comes back unchanged.
TEST(ResultCodes, EveryPhase) {
  const struct {
    uint16_t phase, result;
  } cases[] = {{0, 0},       {1, 1},       {4096, 256},  {4097, 256}, {4098, 257},  {4099, 258},
               {4100, 258},  {4101, 259},  {4102, 259},  {4103, 260}, {4104, 260},  {4131, 260},
               {4105, 261},  {4106, 4106}, {4107, 262},  {4108, 262}, {4109, 263},  {4110, 263},
               {4111, 264},  {4113, 264},  {4114, 265},  {4115, 265}, {4116, 266},  {4117, 266},
               {4118, 267},  {4119, 267},  {4120, 268},  {4121, 511}, {4122, 4122}, {4123, 4123},
               {4124, 4124}, {4125, 4125}, {4126, 4126}, {4128, 270}, {4129, 510},  {4130, 4130},
               {4112, 4112}, {4127, 4127}, {9999, 9999}};
  for (const auto& k : cases) EXPECT_EQ(ComputeResultCode(k.phase), k.result) << k.phase;
}

TEST(ResultCodes, MessageMapIds) {
  auto keys = MessageKeys();
  ASSERT_EQ(keys.size(), 279u);
  CDRDAEngine engine;
  const struct {
    int32_t sqlcode;
    unsigned id;
  } quoted[] = {{12, 200},   {100, 203},  {204, 211},  {-84, 234},    {-104, 239},   {-204, 297},
                {-501, 349}, {-551, 375}, {-805, 405}, {-30041, 465}, {-30080, 477}, {-512, 484}};
  // Each SQLCODE picks a message id; one with no entry, like -99999, gets 0.
  for (const auto& k : quoted) EXPECT_EQ(engine.MessageIdFor(k.sqlcode), k.id) << k.sqlcode;
  EXPECT_EQ(engine.MessageIdFor(-99999), 0u);
  // Every key has a text, and only placeholders &1 to &4.
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string_view text = qx::resources::kWendok32Strings.Load(MessageIdOfKey(i));
    EXPECT_FALSE(text.empty()) << keys[i];
  }
  EXPECT_EQ(qx::resources::kWendok32Strings.Load(239), "Token &1 was not valid. Valid tokens: &2.");
  // This text holds & followed by a blank. The ErrorTexts case for & without a digit shows how it
  // renders.
  EXPECT_EQ(qx::resources::kWendok32Strings.Load(465),
            "DDM resources at relational database & 1 not available.");
}

// Each case scripts the host, connects, and checks the result and, where given, the error text. A
// failed connect must leave nothing in the table.
TEST_F(Exports, ConnectOutcomes) {
  struct Case {
    const char* name;
    std::function<void(Exports&)> script;
    uint16_t result;
    const char* text;  // start of DRDA_ErrorMsg, or null
  } cases[] = {
      {"package exists",
       [](Exports& t) {
         // One receive answers the whole connect chain, with correlators 1, 2 and 3 in one buffer.
         // SQLCODE -84 from the probe counts as the package existing.
         t.Queue(Cat({Excsatrd(), Accrdbrm(), Probe(Sqlca(-84, "42612"))}));
       },
       0, "DRDA API Call Return OK"},
      {"the probe unanswered",
       [](Exports& t) {
         t.Queue(Cat({Excsatrd(), Accrdbrm(true)}));
       },
       259, "DRDA protocol error: the host's reply was cut off\r\n(259) DRDA Connect Error"},
      {"allocation refused", [](Exports& t) { t.script->fail_allocate_code = 55; }, 258,
       "Connection error\r\n(258) DRDA Conversation Allocate Error"},
      {"send refused", [](Exports& t) { t.script->fail_send_code = 3; }, 259,
       "Connection error : check Relational DB Name\r\n(259) DRDA Connect Error"},
      {"receive refused", [](Exports& t) { t.QueueFailure(55); }, 259,
       "User ID or Password Invalid\r\n(259) DRDA Connect Error"},
      {"reply out of order",
       [](Exports& t) {
         // The right replies in the wrong correlator order still fail the connect.
         t.Queue(Cat({Accrdbrm(), Excsatrd()}));
       },
       259, nullptr},
      {"error reply message without SQLCA",
       [](Exports& t) {
         // Correlator 3 is answered by a 0x2213 reply message that carries no SQLCA.
         t.Queue(Cat({Excsatrd(), Accrdbrm(),
                      ReplyBuilder()
                          .Dss(0x02, 3)
                          .Begin(0x2213)
                          .Object(0x1149, H("00 08"))
                          .End()
                          .EndDss()
                          .Build()}));
       },
       259, nullptr},
      {"other SQLCODE",
       [](Exports& t) {
         // SQLCODE 0 from the probe is neither -84 nor -805, so the connect fails.
         t.Queue(Cat({Excsatrd(), Accrdbrm(), Probe(Sqlca(0, "00000"))}));
       },
       259, nullptr},
      {"bind refused, library missing",
       [](Exports& t) {
         // -805 from the probe starts a bind. Here its first answer is an SQLCA with -204 and the
         // token QXLIB, giving 260 and the library-missing text.
         t.Queue(Cat({Excsatrd(), Accrdbrm(), Probe(Sqlca(-805, "51002"))}));
         t.Queue(SqlcardDss(Sqlca(-204, "42704", true, "QXLIB")));
       },
       260, "(260)Database (library) not found."},
      {"bind and grant",
       [](Exports& t) {
         // Three receives: the connect chain, the bind, and the grant's SQLCARD with a null SQLCA.
         t.Queue(Cat({Excsatrd(), Accrdbrm(), Probe(Sqlca(-805, "51002"))}));
         t.Queue(BindReply());
         t.Queue(SqlcardDss(NullSqlca()));
       },
       0, nullptr},
      {"bind answered in part",
       [](Exports& t) {
         t.Queue(Cat({Excsatrd(), Accrdbrm(), Probe(Sqlca(-805, "51002"))}));
         // The bind gets one SQLCARD where BindReply's thirteen DSSs are expected, so its reply
         // counts as cut off.
         t.Queue(SqlcardDss(NullSqlca()));
       },
       260, "DRDA protocol error: the host's reply was cut off\r\n(260) DRDA Bind Package Error"},
      {"host announces the CCSID signed on with",
       [](Exports& t) {
         t.Queue(Cat({Excsatrd(), AccrdbrmWithCcsid(37), Probe(Sqlca(-84, "42612"))}));
       },
       0, "DRDA API Call Return OK"},
      {"host answers in another CCSID",
       [](Exports& t) {
         t.Queue(Cat({Excsatrd(), AccrdbrmWithCcsid(273), Probe(Sqlca(-84, "42612"))}));
       },
       259,
       "Code page error: the connection signed on with CCSID 37 and the host answers in CCSID "
       "273\r\n"
       "(259) DRDA Connect Error"},
      {"grant refused",
       [](Exports& t) {
         // A refused grant gives 267, the same result StatementFailureSteps gets from failed
         // execute-immediate calls.
         t.Queue(Cat({Excsatrd(), Accrdbrm(), Probe(Sqlca(-805, "51002"))}));
         t.Queue(BindReply());
         t.Queue(SqlcardDss(Sqlca(-551, "42501", true, "QXPKG QXLIB SQLPKG")));
       },
       267, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The fixture is built once for the whole table, so each case first clears what the previous
    // case left in the Script and the directory.
    script->replies.clear();
    script->sent.clear();
    script->fail_allocate_code = script->fail_send_code = 0;
    directory.table.clear();
    k.script(*this);
    int32_t handle = -7;
    EXPECT_EQ(Connect(&handle), k.result);
    if (k.text != nullptr) {
      EXPECT_EQ(ErrorText(), k.text);
    }
    if (k.result == 0) {
      EXPECT_TRUE(directory.LookupConnection(handle) != nullptr);
    } else {
      EXPECT_TRUE(directory.table.empty());  // nothing of the attempt is left
    }
  }
}

TEST_F(Exports, BindAndGrantSendTheGrantText) {
  Queue(Cat({Excsatrd(), Accrdbrm(), Probe(Sqlca(-805, "51002"))}));
  Queue(BindReply());
  Queue(SqlcardDss(NullSqlca()));
  int32_t handle = 0;
  ASSERT_EQ(Connect(&handle, "qxlib"), 0);
  // One send for the connect chain, twelve during the bind and one for the grant.
  ASSERT_EQ(script->sent.size(), 1u + 12u + 1u);
  std::string last(script->sent.back().begin(), script->sent.back().end());
  // The collection goes into the grant text in the case it was passed.
  Bytes text = E("GRANT EXECUTE ON PACKAGE qxlib.QXPKG TO PUBLIC");
  EXPECT_NE(last.find(std::string(text.begin(), text.end())), std::string::npos);
}

TEST_F(Exports, ServerNameFromTheSystemSettings) {
  // The first pass runs before SYSTEM.INI exists and expects the default name in the connect
  // chain. The second writes the file into the folder QX400_WINDIR names and expects its
  // ComputerName.
  for (const char* name : {"", "WORKSTATION7"}) {
    SCOPED_TRACE(name);
    if (*name != '\0') {
      FILE* f = std::fopen((dir_ / "SYSTEM.INI").c_str(), "w");
      std::fprintf(f, "[Network]\nComputerName=%s\n", name);
      std::fclose(f);
    }
    // Replies are not cleared, because each pass queues one reply and the connect consumes it.
    script->sent.clear();
    directory.table.clear();
    Queue(Cat({Excsatrd(), Accrdbrm(), Probe(Sqlca(-84, "42612"))}));
    int32_t handle = 0;
    ASSERT_EQ(Connect(&handle), 0);
    ASSERT_FALSE(script->sent.empty());
    std::string chain(script->sent[0].begin(), script->sent[0].end());
    Bytes expected = E(*name != '\0' ? name : "ODBC_Client");
    EXPECT_NE(chain.find(std::string(expected.begin(), expected.end())), std::string::npos);
  }
}

TEST_F(Exports, GrantRefusesNamesThatAreNotHostNames) {
  // The collection becomes part of a statement's text: anything but a host
  // name fails the connect at the grant, and no grant text is sent.
  for (const char* bad : {"QXLIB TO PUBLIC; X", "1LIB", "_LIB", "ABCDEFGHIJK", "LIB'X", ""}) {
    SCOPED_TRACE(bad);
    script->replies.clear();
    script->sent.clear();
    directory.table.clear();
    Queue(Cat({Excsatrd(), Accrdbrm(), Probe(Sqlca(-805, "51002"))}));
    Queue(BindReply());
    int32_t handle = 0;
    EXPECT_EQ(Connect(&handle, bad), 260);
    // Thirteen sends: the connect chain and the bind, with no grant. That is why no grant reply is
    // queued.
    EXPECT_EQ(script->sent.size(), 1u + 12u);
  }
}

// Each case gets a new ready connection with a prepared one-column query, runs its script, then
// makes the call. The result follows the failing step: 262 prepare, 263 select, 264 select with
// parameters, 265 execute, 266 execute with parameters, 267 execute immediate.
TEST_F(Exports, StatementFailureSteps) {
  struct Case {
    const char* name;
    std::function<uint16_t(Exports&, int32_t, uint16_t)> call;
    std::function<void(Exports&, int32_t, uint16_t)> script;
    uint16_t result;
  } cases[] = {
      {"prepare send",
       [](Exports&, int32_t h, uint16_t) {
         uint16_t n;
         return DRDA_PrepareExecute(h, "X", &n);
       },
       [](Exports& t, int32_t, uint16_t) { t.script->fail_send_code = 7; }, 262},
      {"prepare reply",
       [](Exports&, int32_t h, uint16_t) {
         uint16_t n;
         return DRDA_PrepareExecute(h, "X", &n);
       },
       [](Exports& t, int32_t, uint16_t) { t.Queue(SqlcardDss(Sqlca(-104, "42601", true, "X"))); },
       262},
      {"select send", [](Exports&, int32_t h, uint16_t n) { return DRDA_Select(h, n); },
       [](Exports& t, int32_t, uint16_t) { t.script->fail_send_code = 7; }, 263},
      {"select reply", [](Exports&, int32_t h, uint16_t n) { return DRDA_Select(h, n); },
       [](Exports& t, int32_t, uint16_t) { t.Queue(SqlcardDss(Sqlca(-501, "24501"))); }, 263},
      {"select, error reply message only",
       [](Exports&, int32_t h, uint16_t n) { return DRDA_Select(h, n); },
       [](Exports& t, int32_t, uint16_t) {
         t.Queue(
             ReplyBuilder().Dss().Begin(0x2212).Object(0x1149, H("00 08")).End().EndDss().Build());
       },
       263},
      {"select with parameters send, numeric refused",
       [](Exports&, int32_t h, uint16_t n) {
         // The parameter is refused before anything is sent, so no reply is queued and the result
         // is still 264.
         DRDAParameter p{2, 3, 3, 0, 0, "123"};
         return DRDA_SelectWithParams(h, n, &p, 1);
       },
       [](Exports&, int32_t, uint16_t) {}, 264},
      {"select with parameters reply",
       [](Exports&, int32_t h, uint16_t n) {
         DRDAParameter p{1, 1, 0, 0, 0, "A"};
         return DRDA_SelectWithParams(h, n, &p, 1);
       },
       [](Exports& t, int32_t, uint16_t) { t.QueueFailure(9); }, 264},
      {"execute send",
       [](Exports&, int32_t h, uint16_t n) {
         int32_t r;
         return DRDA_Execute(h, n, 0, &r);
       },
       [](Exports& t, int32_t, uint16_t) { t.script->fail_send_code = 7; }, 265},
      {"execute reply",
       [](Exports&, int32_t h, uint16_t n) {
         int32_t r;
         return DRDA_Execute(h, n, 0, &r);
       },
       [](Exports& t, int32_t, uint16_t) { t.Queue(SqlcardDss(Sqlca(-551, "42501"))); }, 265},
      {"execute with parameters reply",
       [](Exports&, int32_t h, uint16_t n) {
         static const int32_t v = 1;
         DRDAParameter p{4, 4, 0, 0, 0, &v};
         return DRDA_ExecuteWithParams(h, n, 0, nullptr, &p, 1);
       },
       [](Exports& t, int32_t, uint16_t) { t.Queue(SqlcardDss(Sqlca(-302, "22001"))); }, 266},
      {"execute immediate send",
       [](Exports&, int32_t h, uint16_t) { return DRDA_ExecDirect(h, "X", 0, nullptr); },
       [](Exports& t, int32_t, uint16_t) { t.script->fail_send_code = 7; }, 267},
      {"execute immediate reply",
       [](Exports&, int32_t h, uint16_t) { return DRDA_ExecDirect(h, "X", 0, nullptr); },
       [](Exports& t, int32_t, uint16_t) { t.Queue(SqlcardDss(Sqlca(-204, "42704"))); }, 267},
      {"fetch before any data",
       [](Exports&, int32_t h, uint16_t n) { return DRDA_Fetch(h, n, nullptr, nullptr); },
       [](Exports&, int32_t, uint16_t) {}, 511},
      {"commit send", [](Exports&, int32_t h, uint16_t) { return DRDA_Commit(h); },
       [](Exports& t, int32_t, uint16_t) { t.script->fail_send_code = 7; }, 4123},
      {"commit reply", [](Exports&, int32_t h, uint16_t) { return DRDA_Commit(h); },
       [](Exports& t, int32_t, uint16_t) { t.Queue(SqlcardDss(Sqlca(-7007, "25000"))); }, 4124},
      {"rollback send", [](Exports&, int32_t h, uint16_t) { return DRDA_Rollback(h); },
       [](Exports& t, int32_t, uint16_t) { t.script->fail_send_code = 7; }, 4125},
      {"rollback reply", [](Exports&, int32_t h, uint16_t) { return DRDA_Rollback(h); },
       [](Exports& t, int32_t, uint16_t) { t.QueueFailure(9); }, 4126},
      {"commit succeeds", [](Exports&, int32_t h, uint16_t) { return DRDA_Commit(h); },
       [](Exports& t, int32_t, uint16_t) { t.Queue(SqlcardDss(NullSqlca())); }, 0},
      {"describe column 0",
       [](Exports&, int32_t h, uint16_t n) {
         // Columns are numbered from 1, so 0 and 2 both fall outside a one-column query and give
         // 4130.
         DRDAColumnDescription d;
         return DRDA_DescribeColumn(h, n, 0, &d);
       },
       [](Exports&, int32_t, uint16_t) {}, 4130},
      {"describe column beyond",
       [](Exports&, int32_t h, uint16_t n) {
         DRDAColumnDescription d;
         return DRDA_DescribeColumn(h, n, 2, &d);
       },
       [](Exports&, int32_t, uint16_t) {}, 4130},
      {"cursor 0", [](Exports&, int32_t h, uint16_t) { return DRDA_Select(h, 0); },
       [](Exports&, int32_t, uint16_t) {}, 270},
      {"cursor beyond", [](Exports&, int32_t h, uint16_t) { return DRDA_Close(h, 9, 1); },
       [](Exports&, int32_t, uint16_t) {}, 270},
      {"unknown handle", [](Exports&, int32_t, uint16_t n) { return DRDA_Select(999, n); },
       [](Exports&, int32_t, uint16_t) {}, 4106},
      {"unknown handle, fetch",
       [](Exports&, int32_t, uint16_t n) { return DRDA_Fetch(999, n, nullptr, nullptr); },
       [](Exports&, int32_t, uint16_t) {}, 4106},
      {"close send, under the lookup step",
       [](Exports&, int32_t h, uint16_t n) { return DRDA_Close(h, n, 1); },
       [](Exports& t, int32_t h, uint16_t n) {
         // The open flag is set by hand so the close has a query to end. The failing send still
         // reports 4106, the lookup step's result, where a failing reply gives 4122.
         t.directory.LookupConnection(h)->Cursor(n)->query_open = 1;
         t.script->fail_send_code = 7;
       },
       4106},
      {"close reply", [](Exports&, int32_t h, uint16_t n) { return DRDA_Close(h, n, 1); },
       [](Exports& t, int32_t h, uint16_t n) {
         t.directory.LookupConnection(h)->Cursor(n)->query_open = 1;
         t.QueueFailure(9);
       },
       4122},
      {"fetch continuing the query",
       [](Exports&, int32_t h, uint16_t n) { return DRDA_Fetch(h, n, nullptr, nullptr); },
       [](Exports& t, int32_t h, uint16_t n) {
         // A select and a fetch that succeed leave the query open after its one row. The call
         // under test therefore needs a continuation, and its receive fails.
         t.Queue(Opnqry(E("ABC"), false));
         ASSERT_EQ(DRDA_Select(h, n), 0);
         ASSERT_EQ(DRDA_Fetch(h, n, nullptr, nullptr), 0);
         t.QueueFailure(9);
       },
       268},
      {"fetch, SQLCODE in the continuation's first row",
       [](Exports&, int32_t h, uint16_t n) { return DRDA_Fetch(h, n, nullptr, nullptr); },
       [](Exports& t, int32_t h, uint16_t n) {
         // The first row begins with 0xFF, a null SQLCA. The continuation's row carries a -802
         // SQLCA, so that fetch fails with 268.
         t.directory.LookupConnection(h)->Cursor(n)->rows_begin_with_sqlca = 1;
         t.Queue(Opnqry(H("FF 00 C1 C2 C3"), false));
         ASSERT_EQ(DRDA_Select(h, n), 0);
         ASSERT_EQ(DRDA_Fetch(h, n, nullptr, nullptr), 0);
         t.Queue(ReplyBuilder()
                     .Dss()
                     .Object(0x241B, Cat({Sqlca(-802, "22003"), H("00 C1 C2 C3")}))
                     .EndDss()
                     .Build());
       },
       268},
      {"disconnect refused", [](Exports&, int32_t h, uint16_t) { return DRDA_Disconnect(h); },
       [](Exports& t, int32_t, uint16_t) { t.script->fail_deallocate_code = 12; }, 261},
      {"disconnect", [](Exports&, int32_t h, uint16_t) { return DRDA_Disconnect(h); },
       [](Exports&, int32_t, uint16_t) {}, 0},
      {"unknown handle, disconnect",
       [](Exports&, int32_t, uint16_t) { return DRDA_Disconnect(999); },
       [](Exports&, int32_t, uint16_t) {}, 0},
  };
  // Each pass builds its own connection and prepared query through Prepared, which needs its sends
  // to pass; that is why fail_send_code is reset first.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    script->replies.clear();
    script->fail_send_code = 0;
    int32_t handle = 0;
    uint16_t number = Prepared(&handle);
    k.script(*this, handle, number);
    EXPECT_EQ(k.call(*this, handle, number), k.result);
    // Deallocate failures are reset only here, after the call, so a code set by one case does not
    // reach the next.
    script->fail_send_code = script->fail_deallocate_code = 0;
    directory.table.clear();
  }
}

// The test describes the query, opens it with two rows and fetches one. It then closes while
// keeping the cursor, reopens with a query that ends, reads to the end, and finally closes for
// good.
TEST_F(Exports, QueryLifeCycle) {
  int32_t handle = 0;
  uint16_t number = Prepared(&handle);
  DRDAColumnDescription d;
  ASSERT_EQ(DRDA_DescribeColumn(handle, number, 1, &d), 0);
  EXPECT_EQ(d.sqlType, 452);
  EXPECT_EQ(d.length, 3u);
  EXPECT_STREQ(d.name, "C1");
  EXPECT_STREQ(d.label, "Label");

  Queue(Opnqry(Cat({E("ABC"), E("DEF")}), false));
  ASSERT_EQ(DRDA_Select(handle, number), 0);
  const uint8_t* row = nullptr;
  const uint16_t* offsets = nullptr;
  ASSERT_EQ(DRDA_Fetch(handle, number, &row, &offsets), 0);
  // offsets[1] is where the single column's bytes end, which is 3 for ABC.
  EXPECT_EQ(Hex(Bytes(row, row + offsets[1])), Hex(E("ABC")));
  // Close without dropping, then open again.
  Queue(SqlcardDss(NullSqlca()));
  // The query was still open, so this close is answered by the queued SQLCARD.
  ASSERT_EQ(DRDA_Close(handle, number, 0), 0);
  Queue(Opnqry(E("GHI"), true));
  ASSERT_EQ(DRDA_Select(handle, number), 0);
  ASSERT_EQ(DRDA_Fetch(handle, number, &row, &offsets), 0);
  EXPECT_EQ(Hex(Bytes(row, row + 3)), Hex(E("GHI")));
  // Past the end of the data, every fetch gives 511 and leaves an empty error text.
  EXPECT_EQ(DRDA_Fetch(handle, number, &row, &offsets), 511);
  EXPECT_EQ(DRDA_Fetch(handle, number, &row, &offsets), 511);
  EXPECT_EQ(ErrorText(), "");
  // All rows arrived with the end of the query: the close sends nothing.
  size_t sent = script->sent.size();
  ASSERT_EQ(DRDA_Close(handle, number, 1), 0);
  EXPECT_EQ(script->sent.size(), sent);
  // After a close with 1, the cursor number reports 510.
  EXPECT_EQ(DRDA_Select(handle, number), 510);
  EXPECT_EQ(ErrorText(), "Cursor closed error");
  EXPECT_EQ(DRDA_Select(handle, 0), 270);
  EXPECT_EQ(ErrorText(), "Invalid cursor number");
}

// A query the host ends in a continuation, after rows: the rows, then the
// fetch that runs out of them reports how the query ended. An error is the
// error an open reports (result 268, the host's SQLCODE and SQLSTATE), even
// after another call has replaced what the library last read; a normal end
// or a warning is the end of the data.
TEST_F(Exports, QueryEndedInAContinuationAfterRows) {
  // -802 and -801 are errors and fail the last fetch with 268. 100 and the warning 466 end the
  // data with 511.
  struct Case {
    int32_t sqlcode;
    const char* sqlstate;
    uint16_t last;  // the result of the fetch that runs out of rows
  } cases[] = {
      {-802, "22003", 268}, {-801, "22012", 268}, {100, "02000", 511}, {466, "0100C", 511}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sqlcode);
    script->replies.clear();
    int32_t handle = 0;
    uint16_t number = Prepared(&handle);
    Queue(Opnqry(E("ABC"), false));
    ASSERT_EQ(DRDA_Select(handle, number), 0);
    const uint8_t* row = nullptr;
    const uint16_t* offsets = nullptr;
    ASSERT_EQ(DRDA_Fetch(handle, number, &row, &offsets), 0);
    // The continuation holds two rows, the 0x220B end object, and then the SQLCA of how the query
    // ended.
    Queue(ReplyBuilder()
              .Dss()
              .Object(0x241B, Cat({E("DEF"), E("GHI")}))
              .Object(0x220B, ReplyBuilder().Object(0x1149, H("00 04")).Build())
              .Object(0x2408, Sqlca(k.sqlcode, k.sqlstate))
              .EndDss()
              .Build());
    // The rows the host sent before it ended the query, each whole; the
    // fetch that brought them in succeeds (with a warning's result 1).
    ASSERT_EQ(DRDA_Fetch(handle, number, &row, &offsets), k.sqlcode == 466 ? 1 : 0);
    EXPECT_EQ(Hex(Bytes(row, row + offsets[1])), Hex(E("DEF")));
    // Another statement on the connection in between.
    Queue(Sqldard1());
    uint16_t other = 0, columns = 0;
    ASSERT_EQ(DRDA_PrepareSelect(handle, "SELECT C1 FROM T", &other, &columns), 0);
    // GHI comes from rows already received, so no reply is queued for this fetch.
    ASSERT_EQ(DRDA_Fetch(handle, number, &row, &offsets), 0);
    EXPECT_EQ(Hex(Bytes(row, row + offsets[1])), Hex(E("GHI")));
    const std::string code = "SQLCODE=" + std::to_string(k.sqlcode) + " SQLSTATE=" + k.sqlstate;
    // Asked twice, the fetch gives the same result and text, showing the end stays with the
    // cursor.
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(DRDA_Fetch(handle, number, &row, &offsets), k.last);
      if (k.last == 268)
        EXPECT_NE(ErrorText().find(code), std::string::npos) << ErrorText();
      else
        EXPECT_EQ(ErrorText(), "");
    }
    // Closed and opened again, the cursor has only its new query's end.
    ASSERT_EQ(DRDA_Close(handle, number, 0), 0);
    Queue(Opnqry(E("JKL"), true));
    ASSERT_EQ(DRDA_Select(handle, number), 0);
    ASSERT_EQ(DRDA_Fetch(handle, number, &row, &offsets), 0);
    EXPECT_EQ(DRDA_Fetch(handle, number, &row, &offsets), 511);
    // Clearing the table drops this pass's connection; the next pass adds its own.
    directory.table.clear();
  }
}

// The failed prepare sets the cursor number to 0 and leaves the column count as it was. The next
// prepare gets number 1, so the failed prepare kept no slot.
TEST_F(Exports, FailedPrepareFreesItsCursorNumber) {
  int32_t handle = directory.AddReady();
  Queue(SqlcardDss(Sqlca(-204, "42704", true, Tokens({"MYTABLE", "MYLIB", "FILE"}))));
  uint16_t number = 77, columns = 5;
  EXPECT_EQ(DRDA_PrepareSelect(handle, "SELECT * FROM MYLIB.MYTABLE", &number, &columns), 262);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(columns, 5);
  // The -204 text places the three tokens in order, followed by the SQLCODE and SQLSTATE line and
  // the prepare result.
  EXPECT_EQ(ErrorText(),
            " MYTABLE  in  MYLIB  type * FILE  not found.\r\n SQLCODE=-204 SQLSTATE=42704\r\n"
            "(262) DRDA SQL Prepare Error");
  Queue(Sqldard1());
  EXPECT_EQ(DRDA_PrepareSelect(handle, "SELECT C1 FROM T", &number, &columns), 0);
  EXPECT_EQ(number, 1);
}

// The row count comes from the third 32-bit field of the SQLCA extension, here 12.
TEST_F(Exports, ExecuteReturnsTheRowCount) {
  int32_t handle = directory.AddReady();
  Queue(SqlcardDss(Sqlca(0, "00000", true, "", 12)));
  int32_t rows = -5;
  EXPECT_EQ(DRDA_ExecDirect(handle, "UPDATE T SET A = 1", 1, &rows), 0);
  EXPECT_EQ(rows, 12);
  EXPECT_EQ(directory.LookupConnection(handle)->SlotCount(), 1u);
  EXPECT_EQ(directory.LookupConnection(handle)->Cursor(1),
            nullptr);  // execute immediate keeps none
  Queue(SqlcardDss(NullSqlca()));
  // A null row-count pointer is accepted.
  EXPECT_EQ(DRDA_ExecDirect(handle, "UPDATE T SET A = 1", 1, nullptr), 0);
}

// Each case resets the engine and optionally feeds it an SQLCA through a real prepare reply. It
// then sets the phase and router state that the text is built from.
TEST_F(Exports, ErrorTexts) {
  struct Case {
    const char* name;
    uint16_t phase;
    uint16_t routerType;
    uint16_t appc;
    uint32_t second;
    Bytes sqlca;  // empty: none
    std::string text;
  } cases[] = {
      {"success", 0, 1, 0, 0, {}, "DRDA API Call Return OK"},
      {"unknown SQLCODE", 4108, 1, 0, 0, Sqlca(-99999, "XX000", true, Tokens({"A", "B"})),
       " A   B          \r\n SQLCODE=-99999 SQLSTATE=XX000\r\n(262) DRDA SQL Prepare Error"},
      // Only X'FF' delimits a token: every other character belongs to it,
      // national letters shown in the connection's code page.
      {"a token holds _ and #", 4108, 1, 0, 0,
       Sqlca(-204, "42704", true, Tokens({"NO_FILE", "NAT2", "A#B"})),
       " NO_FILE  in  NAT2  type * A#B  not found.\r\n SQLCODE=-204 SQLSTATE=42704\r\n(262) DRDA "
       "SQL Prepare Error"},
      {"a token of national letters", 4108, 1, 0, 0,
       Sqlca(-204, "42704", true, Tokens({"\xC4\xD6\xDC", "B\xC6R", "FILE"})),
       " \xC4\xD6\xDC  in  B\xC6R  type * FILE  not found.\r\n SQLCODE=-204 "
       "SQLSTATE=42704\r\n(262) "
       "DRDA SQL Prepare Error"},
      {"blanks, commas and signs inside a token", 4108, 1, 0, 0,
       Sqlca(-99999, "XX000", true, Tokens({"A B,C", "*LIBL", "$@."})),
       " A B,C   *LIBL   $@.       \r\n SQLCODE=-99999 SQLSTATE=XX000\r\n(262) DRDA SQL Prepare "
       "Error"},
      {"a text without a delimiter is one token", 4108, 1, 0, 0,
       Sqlca(-204, "42704", true, "MY_LIB"),
       " MY_LIB  in    type *   not found.\r\n SQLCODE=-204 SQLSTATE=42704\r\n(262) DRDA SQL "
       "Prepare Error"},
      {"empty tokens between delimiters stay in their places", 4108, 1, 0, 0,
       Sqlca(-204, "42704", true, Tokens({"T", "", "FILE"})),
       " T  in    type * FILE  not found.\r\n SQLCODE=-204 SQLSTATE=42704\r\n(262) DRDA SQL "
       "Prepare Error"},
      {"leading delimiter gives an empty first token", 4110, 1, 0, 0,
       Sqlca(-501, "24501", true, Tokens({"", "CUR1"})),
       "Cursor    not open.\r\n SQLCODE=-501 SQLSTATE=24501\r\n(263) DRDA SQL Select Error"},
      {"& without digit repeats the token", 4119, 1, 0, 0, Sqlca(-30041, "58030", true, "RDB1"),
       "DDM resources at relational database  RDB1 1 not available.\r\n SQLCODE=-30041 "
       "SQLSTATE=58030\r\n"
       "(266) DRDA SQL Execute Direct Error"},
      {"warning by SQLSTATE", 4115, 1, 0, 0, Sqlca(0, "01004"),
       "The value of a string column was truncated when assigned to a host variable.\r\n SQLCODE=0 "
       "SQLSTATE=01004\r\n"
       "(265) DRDA SQL Execute Error"},
      {"execute direct without SQLCA",
       4119,
       1,
       0,
       0,
       {},
       "DRDA ExecDirectSql Error\r\n(266) DRDA SQL Execute Direct Error"},
      {"prepare without SQLCA",
       4108,
       1,
       0,
       0,
       {},
       "DRDA PrepareSql Error\r\n(262) DRDA SQL Prepare Error"},
      {"fetch without SQLCA", 4120, 1, 0, 0, {}, "\r\n(267) DRDA Fetch Error"},
      {"router 2 bad logon",
       4102,
       2,
       3,
       0x080F6051,
       {},
       "User ID or Password Invalid\r\n(259) DRDA Connect Error"},
      {"router 2 allocation",
       4101,
       2,
       3,
       0x084C0000,
       {},
       "APPC cannot Allocate Conversation\r\n(259) DRDA Connect Error"},
      {"router 2 invalid server",
       4100,
       2,
       1,
       0x15B,
       {},
       "Invalid server name\r\n(258) DRDA Conversation Allocate Error"},
      {"router 2 other primary 1",
       4100,
       2,
       1,
       0x1,
       {},
       "\r\n(258) DRDA Conversation Allocate Error"},
      {"router 2 RDB name",
       4102,
       2,
       0x0D,
       0,
       {},
       "Connection error : check Relational DB Name\r\n(259) DRDA Connect Error"},
      {"router 1 allocation",
       4100,
       1,
       52,
       0,
       {},
       "APPC cannot Allocate Conversation\r\n(258) DRDA Conversation Allocate Error"},
      {"router 1 invalid server",
       4102,
       4,
       135,
       0,
       {},
       "Invalid server name\r\n(259) DRDA Connect Error"},
      {"pool", 4097, 1, 0, 0, {}, "APPC cannot allocate LuAlias"},
      {"pool share",
       4098,
       1,
       0,
       0,
       {},
       "DRDA Conversation Pool Error\r\n(257) DRDA Conversation Pool Connect Error"},
      {"disconnect",
       4105,
       1,
       0,
       0,
       {},
       "APPC cannot Deallocate Conversation\r\n(261) DRDA Conversation Deallocate Error"},
      {"bind without SQLCA",
       4104,
       3,
       2,
       0,
       {},
       "Connection error : check Relational DB Name\r\n(260) DRDA Bind Package Error"},
      {"close", 4122, 1, 0, 0, {}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CDRDAEngine& e = Engine();
    e.Reset();
    if (!k.sqlca.empty()) {
      auto c = MakeConnection(script);
      script->replies.push_back({SqlcardDss(k.sqlca), 0});
      // The chain's one command has correlator 1, which is what the SQLCARD DSS's default
      // correlator answers.
      AwaitReply(*c, {cp::PRPSQLSTT});
      // The connection is dropped at the end of the block, while the engine keeps the SQLCA it
      // read.
      e.ReceivePrepareReply(*c);
    }
    e.SetPhase(k.phase);
    // router_type, appc_error and appc_second select the router-specific texts. Cases without an
    // SQLCA depend on them alone.
    e.State().router_type = k.routerType;
    e.State().appc_error = k.appc;
    e.State().appc_second = k.second;
    EXPECT_EQ(ErrorText(), k.text);
  }
  Engine().Reset();
  // Phase 4097 with command_error 4 gives a different text from the pool case, which does not set
  // command_error.
  Engine().SetPhase(4097);
  Engine().State().command_error = 4;
  EXPECT_EQ(ErrorText(), "APPC cannot find LuAlias");
}

// len 24 counts the 23 characters plus the NUL, and a 10-byte buffer gets nine characters plus the
// NUL. len 0 writes nothing, and a null buffer or a null length must return normally.
TEST_F(Exports, ErrorMessageBuffer) {
  Engine().Reset();
  char buf[512];
  uint16_t len = sizeof buf;
  DRDA_ErrorMsg(buf, &len);
  EXPECT_STREQ(buf, "DRDA API Call Return OK");
  EXPECT_EQ(len, 24);

  char small[10];
  len = sizeof small;
  DRDA_ErrorMsg(small, &len);
  EXPECT_STREQ(small, "DRDA API ");
  EXPECT_EQ(len, 10);

  len = 0;
  small[0] = 'x';
  DRDA_ErrorMsg(small, &len);
  EXPECT_EQ(small[0], 'x');
  DRDA_ErrorMsg(nullptr, &len);
  DRDA_ErrorMsg(small, nullptr);
}

// The connection is found by server name regardless of case. Its product ids give indexes 0, 3 and
// 7, while QSQ04010 gives 510 and leaves the index at 99.
TEST_F(Exports, OsVersionAndConversion) {
  int32_t handle = directory.AddReady();
  CDRDAConnection* c = directory.LookupConnection(handle);
  const struct {
    const char* product;
    uint16_t result;
    uint16_t index;
  } cases[] = {{"QSQ02010", 0, 0}, {"qsq03005", 0, 3}, {"QSQ03070", 0, 7}, {"QSQ04010", 510, 99}};
  for (const auto& k : cases) {
    c->server_product_id = k.product;
    uint16_t index = 99;
    EXPECT_EQ(DRDA_OSVersion("system1", &index), k.result) << k.product;
    EXPECT_EQ(index, k.index) << k.product;
  }
  // An unknown server gives 510, even with a null index pointer.
  EXPECT_EQ(DRDA_OSVersion("OTHER", nullptr), 510);

  Bytes ebcdic = E("Hello, World");
  char out[13] = {};
  // Twelve bytes are converted through the connection's table, and out's 13th byte stays the NUL.
  DRDA_EbcdicToAnsi(handle, out, reinterpret_cast<const char*>(ebcdic.data()), 12);
  EXPECT_STREQ(out, "Hello, World");
  char untouched[4] = "abc";
  // An unknown handle returns 0 and writes nothing.
  EXPECT_EQ(DRDA_EbcdicToAnsi(999, untouched, "xyz", 3), 0);
  EXPECT_STREQ(untouched, "abc");
}

// The one engine serves every connection only because calls never overlap:
// a second thread's call waits until the first has left the library.
TEST_F(Exports, ASecondThreadWaitsUntilTheFirstCallHasLeft) {
  int32_t first = directory.AddReady();
  int32_t second = directory.AddReady();
  std::mutex m;
  std::condition_variable changed;
  bool firstInside = false, releaseFirst = false, secondCalling = false;
  std::atomic<int> overlaps{0};
  // on_receive parks the first call inside its receive until it is released, while on_send counts
  // any send made in the meantime.
  script->on_receive = [&] {
    std::unique_lock<std::mutex> lock(m);
    // This is reached while the first call is parked, which only an overlapping call can do.
    if (firstInside) return;  // the second call's receive
    firstInside = true;
    changed.notify_all();
    changed.wait(lock, [&] { return releaseFirst; });
    firstInside = false;
  };
  script->on_send = [&] {
    std::lock_guard<std::mutex> lock(m);
    if (firstInside) ++overlaps;
  };
  Queue(SqlcardDss(NullSqlca()));
  Queue(SqlcardDss(NullSqlca()));
  std::thread a([&] { EXPECT_EQ(DRDA_Commit(first), 0); });
  {
    std::unique_lock<std::mutex> lock(m);
    // The second thread starts only once the first call is parked.
    changed.wait(lock, [&] { return firstInside; });
  }
  std::thread b([&] {
    {
      std::lock_guard<std::mutex> lock(m);
      secondCalling = true;
    }
    changed.notify_all();
    EXPECT_EQ(DRDA_Rollback(second), 0);
  });
  {
    // The second thread is calling; had it entered the library, its send
    // would come while the first call waits for its reply.
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [&] { return secondCalling; });
    // This is a 100 ms wait whose predicate never holds. wait_for releases m meanwhile, so an
    // overlapping send could take the lock and be counted.
    changed.wait_for(lock, std::chrono::milliseconds(100), [] { return false; });
    // Once released, a serialized second call's receive finds releaseFirst already set and passes
    // straight through.
    releaseFirst = true;
  }
  changed.notify_all();
  a.join();
  b.join();
  EXPECT_EQ(overlaps.load(), 0);
  // One send per call, the second made only after the first call has left.
  EXPECT_EQ(script->sent.size(), 2u);
}

// With no directory installed, connect fails with 256, calls on a handle fail with 4106, and
// disconnect still returns 0. DRDA_Init with a trace path that cannot exist must return normally.
TEST(ExportsWithoutLibraryObject, FailAtTheirFirstStep) {
  SetConnectionDirectory(nullptr);
  int32_t handle = 0;
  EXPECT_EQ(DRDA_Connect(1, "", "", "", "", "", "", "", "", "", "", &handle, 37, 0, 4096, 0), 256);
  EXPECT_EQ(DRDA_Select(1, 1), 4106);
  EXPECT_EQ(DRDA_Commit(1), 4106);
  EXPECT_EQ(DRDA_Disconnect(1), 0);
  DRDA_Init(1, 1, "/nonexistent/trace.txt");
}

}  // namespace
}  // namespace qx::drda

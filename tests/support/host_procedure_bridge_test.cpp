// The host-procedure bridge: binding of markers, the error text, and the
// dispatch by procedure number with the host-library tables unbound, as they
// are in this system: every number either answers as its handler says or
// fails, and none runs for ever.
#include "support/host_procedure_bridge.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/test_environment.h"
#include "tests/support/scripted_transfer.h"

namespace qx::support {
namespace {

using testing::ScriptedTransfer;

// Error text that each procedure number without a handler leaves behind.
constexpr const char* kNotSupported = "[Vorlane][VL/VLODBC] Procedure not supported";

class BridgeTest : public ::testing::Test {
 protected:
  // The bridge is given the addresses of both tables and the scripted transfer; they are declared
  // before bridge_, so they are built before it and destroyed after it.
  BridgeTest() : bridge_(BridgeServices{&table_a_, &table_b_, &transfer_}) {}

  // Every test call uses the same connection arguments; only the procedure number and the call
  // text vary, and a new Init also clears what the previous call left.
  void Init(std::uint16_t type, const char* call_text) {
    bridge_.InitProcExt(type, call_text, 77, "HOSTSYS", 1, "LUALIAS", "QUSER", "secret", 37, 4096);
  }
  // Binds with SQL type SQL_CHAR and zero column size and scale; tests that need another SQL type
  // call SetParamProcExt directly.
  void Bind(SQLSMALLINT parameter_type, SQLSMALLINT c_type, void* value, SQLLEN buffer_length,
            SQLLEN* indicator) {
    bridge_.SetParamProcExt(parameter_type, c_type, SQL_CHAR, 0, 0, value, buffer_length,
                            indicator);
  }

  HostLibraryTable table_a_{kDataQueueTableEntries, kDataQueueTableMissing};
  HostLibraryTable table_b_{kMessageTableEntries, kMessageTableMissing};
  ScriptedTransfer transfer_;
  CHostProcedureBridge bridge_;
};

TEST_F(BridgeTest, MarkersAreBoundInOrderAndSurplusBindingsIgnored) {
  // Three arguments: two markers around a literal. The literal takes slot 1 with its own value, so
  // the first binding fills slot 0, the second slot 2, and the third finds no marker left and
  // leaves the count at 3.
  Init(7, "DQ_Put (?, 'fixed', ?)");
  char first[4] = "q1", second[8] = "data", third[4] = "xx";
  Bind(SQL_PARAM_INPUT, SQL_C_CHAR, first, 4, nullptr);
  Bind(SQL_PARAM_INPUT_OUTPUT, SQL_C_BINARY, second, 8, nullptr);
  Bind(SQL_PARAM_INPUT, SQL_C_CHAR, third, 4, nullptr);
  const ProcedureParameters& p = bridge_.parameters();
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0]->value, first);
  EXPECT_FALSE(p[0]->owns_value);
  EXPECT_TRUE(p[1]->owns_value) << "the literal keeps its own value";
  EXPECT_EQ(p[2]->value, second);
  EXPECT_EQ(p[2]->parameter_type, SQL_PARAM_INPUT_OUTPUT);
  EXPECT_EQ(p[2]->c_type, SQL_C_BINARY);
}

TEST_F(BridgeTest, DefaultCTypeFollowsTheSqlType) {
  Init(4, "DQ_Create (?, ?)");
  std::int32_t number = 1;
  char text[4] = "ab";
  // With SQL_C_DEFAULT the C type is taken from the SQL type: SQL_INTEGER gives SQL_C_LONG and
  // SQL_VARCHAR gives SQL_C_CHAR.
  bridge_.SetParamProcExt(SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 10, 0, &number, 0, nullptr);
  bridge_.SetParamProcExt(SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_VARCHAR, 3, 0, text, 4, nullptr);
  EXPECT_EQ(bridge_.parameters()[0]->c_type, SQL_C_LONG);
  EXPECT_EQ(bridge_.parameters()[1]->c_type, SQL_C_CHAR);
}

TEST_F(BridgeTest, ErrorTextCopiesAtMostSizeLessOne) {
  Init(99, "X()");
  // Number 99 has no handler, so the call fails and leaves kNotSupported as the error text.
  ASSERT_NE(bridge_.ExecProcExt(), 0);
  const std::string text = kNotSupported;
  EXPECT_EQ(bridge_.GetErrorLength(), static_cast<std::int32_t>(text.size()));
  struct Case {
    std::int32_t size;
    std::int32_t copied;
  } const cases[] = {
      {0, 0},
      {-5, 0},
      {1, 0},
      {9, 8},
      {static_cast<std::int32_t>(text.size()) + 1, static_cast<std::int32_t>(text.size())}};
  // Each buffer starts as '#' so untouched bytes show: a size below 1 writes nothing, a size of 1
  // writes only the terminator, and a size of 9 copies eight characters and a terminator; the byte
  // after the terminator must still be '#'.
  for (const Case& c : cases) {
    char buffer[80];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(bridge_.GetError(buffer, c.size), c.copied) << c.size;
    if (c.size < 1) {
      EXPECT_EQ(buffer[0], '#') << c.size;
    } else {
      EXPECT_EQ(std::string(buffer), text.substr(0, static_cast<std::size_t>(c.copied))) << c.size;
      EXPECT_EQ(buffer[c.copied + 1], '#') << c.size;
    }
  }
  // A null buffer copies nothing even when the size would allow ten bytes.
  EXPECT_EQ(bridge_.GetError(nullptr, 10), 0);
}

TEST_F(BridgeTest, DispatchWithTheHostLibrariesUnbound) {
  struct Case {
    const char* what;
    std::uint16_t type;
    const char* call_text;
    std::int32_t result;
    const char* error_text;
  } const cases[] = {
      {"cancel request", 1, " DQ_CancelRequest ( MYQ ) ", 0, ""},
      {"create", 4, " DQ_Create ( MYQ , 100, 1, 0, 0, 0, 'text') ", 0, ""},
      {"put", 7, " DQ_Put ( MYQ , 'data') ", 0, ""},
      {"query", 9, " DQ_Query ( MYQ ) ", 0, ""},
      {"set mode", 18, " DQ_SetMode ( , 1) ", 0, ""},
      {"stop", 19, " DQ_Stop ( ) ", 0, ""},
      // The message call's library answers 20; its message loop ends.
      {"messages", 21, "SUBMIT ( 'CALL PGM' )", 20, "[Vorlane][VL/VLODBC][SQL/400] "},
      // Numbers without a handler did nothing: they fail.
      {"no number", 0, "X()", -1, kNotSupported},
      {"invoke", 20, "INVOKE ( PGM )", -1, kNotSupported},
      {"download", 23, "DOWNLOAD ( FILE ( 'q' ) )", -1, kNotSupported},
      {"beyond", 300, "X()", -1, kNotSupported},
  };
  // The same bridge runs every case in turn, so each Init must reset the previous case's result
  // and error text.
  for (const Case& c : cases) {
    Init(c.type, c.call_text);
    EXPECT_EQ(bridge_.ExecProcExt(), c.result) << c.what;
    EXPECT_EQ(bridge_.error_text(), c.error_text) << c.what;
  }
  // None of these numbers sends a request through the scripted transfer.
  EXPECT_TRUE(transfer_.requests.empty()) << "only the upload reaches the transfer library";
}

TEST_F(BridgeTest, ReceiveRequestChecksItsParametersFirst) {
  char data[10], sender[40], small_sender[35];
  SQLLEN data_length = 0;
  struct Case {
    const char* what;
    const char* call_text;
    bool bind_data;
    char* sender_area;
    SQLLEN sender_length;
    std::int32_t result;
  } const cases[] = {
      {"waiting without a sender area of more than 35 bytes", "DQ_ReceiveRequest (Q, 5, 1, ?, ?)",
       true, small_sender, sizeof small_sender, 4},
      {"no data area", "DQ_ReceiveRequest (Q, 5, 1, ?, ?)", false, sender, sizeof sender, 4},
      {"waiting with a sender area", "DQ_ReceiveRequest (Q, 5, 1, ?, ?)", true, sender,
       sizeof sender, 0},
      {"not waiting, small sender area", "DQ_ReceiveRequest (Q, 5, 0, ?, ?)", true, small_sender,
       sizeof small_sender, 0},
  };
  // Both areas and the indicator are reset before each case so that each case checks only its own
  // writes.
  for (const Case& c : cases) {
    std::memset(data, '#', sizeof data);
    std::memset(sender, '#', sizeof sender);
    std::memset(small_sender, '#', sizeof small_sender);
    data_length = 0;
    Init(14, c.call_text);
    // Binding the data area as input rather than output is what the no-data-area case rests on; it
    // fails with 4.
    if (c.bind_data) {
      Bind(SQL_PARAM_OUTPUT, SQL_C_CHAR, data, sizeof data, &data_length);
    } else {
      Bind(SQL_PARAM_INPUT, SQL_C_CHAR, data, sizeof data, &data_length);
    }
    Bind(SQL_PARAM_OUTPUT, SQL_C_CHAR, c.sender_area, c.sender_length, nullptr);
    EXPECT_EQ(bridge_.ExecProcExt(), c.result) << c.what;
    EXPECT_EQ(bridge_.error_text(), c.result == 4 ? "Error on parameters" : "") << c.what;
    // In every case, result 4 included, the data indicator ends at 9, the data area's size less
    // one.
    EXPECT_EQ(data_length, static_cast<SQLLEN>(sizeof data - 1)) << c.what;
    // On success the data area is cleared to zero bytes and the sender area starts with a
    // terminator.
    if (c.result == 0) {
      EXPECT_EQ(std::string(data, sizeof data), std::string(sizeof data, '\0')) << c.what;
      EXPECT_EQ(c.sender_area[0], '\0') << c.what;
    }
  }
}

TEST_F(BridgeTest, ReceiveWritesItsAreasWithinTheParameters) {
  char receive[8], sender[16];
  std::memset(receive, '#', sizeof receive);
  std::memset(sender, '#', sizeof sender);
  Init(10, "DQ_Receive (Q, 5, 0, ?, ?)");
  Bind(SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, receive, sizeof receive, nullptr);
  // The sender is bound with 12 of its 16 bytes; the last four stay '#' and show that nothing is
  // written past the bound length.
  Bind(SQL_PARAM_OUTPUT, SQL_C_CHAR, sender, 12, nullptr);
  EXPECT_EQ(bridge_.ExecProcExt(), 0);
  // The received text ends at the receive length, inside the area.
  EXPECT_EQ(std::string(receive, sizeof receive), std::string(7, '#') + '\0');
  // The 100-byte sender area reaches the caller cut to its 12 bytes.
  EXPECT_EQ(std::string(sender, sizeof sender), std::string(12, '\0') + "####");
}

TEST_F(BridgeTest, EachCallStartsAfresh) {
  // A failing call with three arguments still leaves three parameters; the next Init replaces them
  // with the new call's one and clears the error text and its length.
  Init(99, "X(1, 2, ?)");
  bridge_.ExecProcExt();
  EXPECT_EQ(bridge_.parameters().size(), 3u);
  Init(1, "DQ_Clear (Q)");
  EXPECT_EQ(bridge_.parameters().size(), 1u);
  EXPECT_EQ(bridge_.error_text(), "");
  EXPECT_EQ(bridge_.GetErrorLength(), 0);
}

TEST_F(BridgeTest, UploadKeepsTheLetterCaseOfFileNames) {
  // A directory with a blank and mixed-case names, so a path changed to upper case would not find
  // the files.
  const auto dir = qx::platform::testing::SandboxDirectory() / "Bridge Case";
  std::filesystem::create_directories(dir);
  const auto fdf = dir / "Cust.FDF";
  // The description file gives file type 1 and one field, NAME, checked below through pc_file_type
  // and upload_fields.
  qx::platform::testing::WriteWholeFile(fdf, "PCFDF\nPCFT 1\nPCFO 1\nPCFL NAME 1 10\n");
  const auto data = dir / "Data.Txt";
  qx::platform::testing::WriteWholeFile(data, "Marlowe\n");
  // Upper-casing the names would miss the files and fail with 514 or 522;
  // both are read, and the request is refused by the partner.
  transfer_.start_results = {0, 5};
  transfer_.message = "CPF9801 Object not found.";
  Init(22,
       ("UPLOAD ( FILE ( '" + data.string() + "' ) , FILE ( '" + fdf.string() + "' ) , qgpl.cust )")
           .c_str());
  EXPECT_EQ(bridge_.ExecProcExt(), -1);
  EXPECT_EQ(bridge_.error_text(),
            "[Vorlane][VL/VLODBC] Error sending data records to AS/400. Upload aborted: "
            "CPF9801 Object not found.");
  ASSERT_GE(transfer_.requests.size(), 2u);
  // The second request names the field and the target, with qgpl.cust upper-cased and its dot
  // turned into a slash.
  EXPECT_EQ(transfer_.requests[1].text, "REPLACE NAME INTO QGPL/CUST");
  EXPECT_EQ(bridge_.pc_file_type(), 1);
  ASSERT_EQ(bridge_.upload_fields().size(), 1u);

  // With fewer than two arguments there is no description file to open.
  for (const char* call : {"UPLOAD ( FILE ( 'data.txt' ) )", "UPLOAD ( )"}) {
    // Without a second argument there is no description file to open, so the call fails with the
    // open error.
    Init(22, call);
    EXPECT_EQ(bridge_.ExecProcExt(), -1) << call;
    EXPECT_EQ(bridge_.error_text(), "[Vorlane][VL/VLODBC] Error opening FDF file") << call;
  }
}

}  // namespace
}  // namespace qx::support

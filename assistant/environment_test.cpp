// The environment test itself: the data source's keys, the router kind, the
// library probes, the transfer requests and the DRDA select, each step
// written into the dialog's log. Neither the user id nor the password is
// ever written there.
#include <odbcinst.h>

#include <cctype>
#include <string>

#include "assistant/assistant_resources.h"
#include "assistant/environment_test_dialog.h"
#include "platform/c_locale.h"
#include "platform/library.h"
#include "platform/text_case.h"

namespace qx::assistant {

namespace {

// The longest user id the host takes (a user profile's name, and the user
// id an APPC conversation carries).
constexpr std::size_t kMaxHostUserId = 10;

// The data sources' settings file: each data source is a section of it, named by the data source,
// and ReadKey reads its keys from there.
constexpr char kOdbcIni[] = "ODBC.INI";
// Data-source values are read into buffers of 128 bytes.
constexpr int kKeyBuffer = 128;

// The DRDA test's fixed values.
constexpr char kTransactionProgram[] = "\x07\xF6\xC4\xC2";
// The fixed names the DRDA connect passes for the package, mode and type definition. They are used
// only by RunDrdaSelect.
constexpr char kPackage[] = "ZORPACKG0";
constexpr char kMode[] = "QPCSUPP";
constexpr char kTypeDefinition[] = "QTDSQL400";
constexpr std::uint16_t kCommitLevel = 0;
constexpr std::uint16_t kAllowUpdate = 1;
// The largest signed 16-bit value. Both the transfer start and the DRDA connect ask for it as
// their buffer length; the end request passes 0 instead.
constexpr std::uint16_t kBufferLength = 32767;
constexpr std::size_t kMessageBuffer = 512;

// Transfer request and fetch kinds.
constexpr std::uint16_t kRequestStart = 1;
// A request opened with kRequestStart is ended with this kind, on the handle that the start
// returned.
constexpr std::uint16_t kRequestEndConversation = 5;
constexpr std::uint16_t kFetchNextRecord = 3;
// The fetch result that means no more records. RunTransferRequest counts it as success and not as
// an error.
constexpr std::int16_t kEndOfData = 9;

// The host code page of a data source without one: the driver takes 37 for
// the OEM code page of this system (437).
constexpr std::uint16_t kDefaultHostCodePage = 37;

// The two selects name the same table: the transfer form joins library and file with '/', the DRDA
// form with '.'.
constexpr char kExtractTables[] = "EXTRACT TABLES";
constexpr char kTransferSelect[] = "SELECT * FROM QIWS/QCUSTCDT";
constexpr char kDrdaSelect[] = "SELECT * FROM QIWS.QCUSTCDT";

// A text looked for inside the APPCRouter value, and the router index that a match gives.
struct RouterChoice {
  std::string_view value;
  int index;
};
// Matches are checked in this order and a later match overwrites an earlier one, so a value
// holding both "0 - MS SNA Server" and "4 - RUMBA Router" gives 4.
constexpr RouterChoice kRouterChoices[] = {
    {"0 - MS SNA Server", 0}, {"1 - VL/Router", 1},    {"2 - Client Access", 2},
    {"3 - PC Support", 3},    {"4 - RUMBA Router", 4},
};

// A missing key reads as the empty default. A value longer than 127 characters is cut to fit the
// 128-byte buffer, and the last byte is forced to a terminator in any case.
std::string ReadKey(const std::string& section, const char* key) {
  char value[kKeyBuffer] = {};
  const platform::CLocaleScope c_locale;  // unixODBC's names compared as ASCII
  SQLGetPrivateProfileString(section.c_str(), key, "", value, kKeyBuffer, kOdbcIni);
  value[kKeyBuffer - 1] = '\0';
  return value;
}

}  // namespace

// For example, "1 - VL/Router" gives 1 and a value with no known text gives -1. A SelectQueryType
// containing "3 - Remote SQL" forces 1 whatever the router value says. The matching is
// case-sensitive, which is why ReadDataSource leaves both values as read.
int RouterIndexOf(std::string_view appc_router, std::string_view select_query_type) {
  int index = -1;
  for (const RouterChoice& choice : kRouterChoices) {
    if (appc_router.find(choice.value) != std::string_view::npos) index = choice.index;
  }
  if (select_query_type.find("3 - Remote SQL") != std::string_view::npos) index = 1;
  return index;
}

// Index 0 gives kind 2, index 1 gives 1, and index 4 gives 3. Every other index, including -1, 2
// and 3, gives 0, which RunEnvironmentTest logs as an unknown router before it stops.
std::uint16_t RouterKindOf(int router_index) {
  switch (router_index) {
    case 0:
      return 2;
    case 1:
      return 1;
    case 4:
      return 3;
    default:
      return 0;
  }
}

// Kind 0 has an empty name, so the log then reads just "ROUTER TYPE = ".
std::string_view RouterNameOf(std::uint16_t router_kind) {
  switch (router_kind) {
    case 1:
      return "Vorlane Router";
    case 2:
      return "SNA Server";
    case 3:
      return "RUMBA Router";
    default:
      return "";
  }
}

// Leading spaces are skipped, then leading decimal digits are read up to the first other
// character. For example, "  285abc" gives 285. An empty value, a value that does not start with a
// digit, 0, or anything above 65535 gives 37. The loop stops once the number passes 0xFFFF, so
// "99999999" stops at 99999 and also falls back to 37.
std::uint16_t HostCodePageOf(std::string_view value) {
  std::size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  unsigned long number = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && number <= 0xFFFF; ++i) {
    number = number * 10 + static_cast<unsigned long>(value[i] - '0');
  }
  if (number == 0 || number > 0xFFFF) return kDefaultHostCodePage;
  return static_cast<std::uint16_t>(number);
}

// Server, LU alias, database and RDB name are upper-cased, while the router and query-type values
// stay as read for RouterIndexOf. The collection is cut from the upper-cased database, and the
// index must be found before the kind is derived from it.
TestDataSource CEnvironmentTestDialog::ReadDataSource(const std::string& name) {
  TestDataSource s;
  s.server = ReadKey(name, "Server");
  s.lu_alias = ReadKey(name, "LUAlias");
  s.router = ReadKey(name, "APPCRouter");
  s.select_query_type = ReadKey(name, "SelectQueryType");
  s.database = ReadKey(name, "Database");
  s.rdb_name = ReadKey(name, "RDBName");
  qx::platform::UpperInPlace(s.server);
  qx::platform::UpperInPlace(s.lu_alias);
  qx::platform::UpperInPlace(s.database);
  qx::platform::UpperInPlace(s.rdb_name);
  s.collection = CutDatabaseName(s.database);
  s.router_index = RouterIndexOf(s.router, s.select_query_type);
  s.router_kind = RouterKindOf(s.router_index);
  // The test speaks the host code page that the driver would speak for this
  // data source, so that it tests the same conversation.
  s.ccsid = HostCodePageOf(ReadKey(name, "CodePage"));
  return s;
}

// ProbeLibrary fills into, together with mark and the error text; into is null on failure. Because
// into is a member, a library that loaded stays loaded for the later steps, which bind the DRDA
// and transfer libraries. A false result tells the caller to stop the test.
bool CEnvironmentTestDialog::LoadLibraryStep(ui::DialogWindow& window, unsigned library_id,
                                             unsigned module_id, unsigned entry_id,
                                             std::unique_ptr<platform::Library>& into, int& mark) {
  std::string error;
  into = ProbeLibrary(library_id, module_id, entry_id, mark, error);
  if (!into) {
    Log(window,
        "Error on load " + LoadString(library_id) + "\r\n" + "System Error: " + error + "\r\n");
    return false;
  }
  return true;
}

// The steps run in this order: the router's libraries for its kind, then the pool, DRDA and
// transfer libraries, the user id check, the two transfer requests, and the DRDA select. Any
// library that fails to load ends the test there, and closing the dialog during a host step ends
// it too.
void CEnvironmentTestDialog::RunEnvironmentTest(ui::DialogWindow& window) {
  const TestDataSource source = ReadDataSource(data_source_);
  Log(window, "ROUTER TYPE = " + std::string(RouterNameOf(source.router_kind)) + "\r\n\r\n");

  switch (source.router_kind) {
    case 1:
      if (!LoadLibraryStep(window, kIdsRouterLibrary, kIdsRouterModule, kIdsRouterSupplierEntry,
                           router_, supplier_mark_)) {
        return;
      }
      Log(window, "Successfully loaded " + LoadString(kIdsRouterLibrary) + "\r\n");
      // ProbeLibrary sets supplier_mark_; the value 1 selects the first supplier text, and any
      // other value selects the second.
      Log(window, std::string(supplier_mark_ == 1 ? "Vorlane Tamber/400 Library"
                                                  : "IBM PC Support Library") +
                      ".\r\n\r\n");
      break;
    case 2: {
      // Both SNA Server libraries are tried; each failure is reported.
      std::string appc_error, csv_error;
      // The mark given back for these libraries is not looked at; scratch_mark_ only receives it.
      sna_appc_ = ProbeLibrary(kIdsSnaAppcLibrary, 0, 0, scratch_mark_, appc_error);
      sna_csv_ = ProbeLibrary(kIdsSnaCsvLibrary, 0, 0, scratch_mark_, csv_error);
      if (sna_appc_ && sna_csv_) {
        Log(window, "Successfully loaded " + LoadString(kIdsSnaAppcLibrary) + "\r\n\r\n");
        Log(window, "Successfully loaded " + LoadString(kIdsSnaCsvLibrary) + "\r\n\r\n");
        break;
      }
      if (!sna_appc_) {
        Log(window, "Error on load " + LoadString(kIdsSnaAppcLibrary) +
                        "\r\nSystem Error: " + appc_error + "\r\n");
      }
      if (!sna_csv_) {
        Log(window, "Error on load " + LoadString(kIdsSnaCsvLibrary) +
                        "\r\nSystem Error: " + csv_error + "\r\n");
      }
      return;
    }
    case 3:
      if (!LoadLibraryStep(window, kIdsRumbaLibrary, 0, 0, router_, scratch_mark_)) return;
      Log(window, "Successfully loaded " + LoadString(kIdsRumbaLibrary) + "\r\n\r\n");
      break;
    default:
      Log(window, "Router unknown \r\n");
      return;
  }

  // The first of these libraries that fails ends the test, and the ones after it are not tried.
  const struct {
    unsigned id;
    std::unique_ptr<platform::Library>* into;
  } kLibraries[] = {
      {kIdsPoolLibrary, &pool_}, {kIdsDrdaLibrary, &drda_}, {kIdsTransferLibrary, &transfer_}};
  for (const auto& library : kLibraries) {
    if (!LoadLibraryStep(window, library.id, 0, 0, *library.into, scratch_mark_)) return;
    Log(window, "Successfully loaded " + LoadString(library.id) + "\r\n\r\n");
  }
  Log(window, "DLL Test completed successfully.\r\n\r\n");
  // A user id longer than the host takes is never sent: the router would
  // refuse the conversation, which reads as a host that cannot be reached.
  if (user_id_.size() > kMaxHostUserId) {
    Log(window, "User ID exceeds maximum length of 10 characters: the host was not asked.\r\n");
    return;
  }

  // Every library that Bind takes has loaded by this point, since each failed load above returns
  // early.
  TestLibraryTable table;
  table.Bind(transfer_.get(), drda_.get());

  Log(window, "\r\nTRANSFER TEST\r\n");
  Log(window, "\r\nSystem name: " + source.server + "\r\n");
  Log(window, "- Extract Tables Test\r\n");
  table.SetUpTransferTrace();
  std::string text;
  std::int16_t result = 0;
  // A nonzero result from Extract Tables is logged but does not stop the test, so the Select still
  // runs. Only closing the dialog stops the test here.
  if (!RunHostStep(window, table,
                   [&] { result = RunTransferRequest(table, source, kExtractTables); })) {
    return;
  }
  if (result != 0) {
    TransferErrorText(result, text);
    Log(window, "Transfer Error : " + text + "\r\n");
  }
  Log(window, "- Select Test\r\n");
  if (!RunHostStep(window, table,
                   [&] { result = RunTransferRequest(table, source, kTransferSelect); })) {
    return;
  }
  // A failed Select ends the transfer test, and the DRDA test is skipped.
  if (result != 0) {
    TransferErrorText(result, text);
    Log(window, "Transfer Error : " + text + "\r\n\r\n");
    Log(window, "Transfer Test has not been completed.\r\n\r\n");
    table.Clear();
    return;
  }
  Log(window, "Transfer Test completed successfully.\r\n\r\n");

  Log(window, "\r\nDRDA TEST\r\n");
  Log(window, "\r\nSystem name: " + source.server + "\r\n");
  Log(window, "- Select Test\r\n");
  // The DRDA trace is set up before the connect, just as the transfer trace was set up before the
  // first request.
  table.SetUpDrdaTrace();
  std::string message;
  if (!RunHostStep(window, table,
                   [&] { result = RunDrdaSelect(table, source, kDrdaSelect, message); })) {
    return;
  }
  if (result != 0) {
    Log(window, "Error : " + message + "\r\n\r\n");
    Log(window, "DRDA Test has not been completed.\r\n\r\n");
  } else {
    Log(window, "DRDA Test completed successfully.\r\n\r\n");
  }
  table.Clear();
}

// RunBusy returns whether Close (kIdOk) was used while the step ran; meanwhile its callback turns
// on the DRDA wait cancel. The cancel is turned off again whatever happened, so later steps wait
// normally. A close also ends the dialog, and false tells the caller to stop.
bool CEnvironmentTestDialog::RunHostStep(ui::DialogWindow& window, const TestLibraryTable& table,
                                         const std::function<void()>& step) {
  // The step touches no control: the dialog is drawn meanwhile by this
  // thread, and the log is written once the step is back.
  const bool closed = window.RunBusy(
      step, [&table] { table.DrdaCancelWaits(true); }, ui::kIdOk);
  table.DrdaCancelWaits(false);
  if (!closed) return true;
  window.EndDialog(ui::kIdOk);
  return false;
}

// A start that fails returns its code at once, without an end request. Otherwise records are
// fetched and thrown away until a nonzero result, and the conversation is then ended. A fetch
// error wins over the end's result: fetches of 0, 0, 9 with an end of 0 give 0, while a fetch of 4
// gives 4 even if the end fails.
std::int16_t CEnvironmentTestDialog::RunTransferRequest(const TestLibraryTable& table,
                                                        const TestDataSource& source,
                                                        const char* text) {
  std::int32_t handle = -1;
  const std::int16_t started = table.StfRequest(
      source.router_kind, source.lu_alias.c_str(), source.server.c_str(), user_id_.c_str(),
      password_.c_str(), kRequestStart, text, source.ccsid, kBufferLength, &handle);
  if (started != 0) return started;
  std::int16_t fetched = 0;
  do {
    void* data = nullptr;
    std::uint16_t* length = nullptr;
    fetched = table.StfFetch(handle, kFetchNextRecord, &data, &length);
  } while (fetched == 0);
  if (fetched == kEndOfData) fetched = 0;
  const std::int16_t ended = table.StfRequest(
      source.router_kind, source.lu_alias.c_str(), source.server.c_str(), user_id_.c_str(),
      password_.c_str(), kRequestEndConversation, text, source.ccsid, 0, &handle);
  return fetched != 0 ? fetched : ended;
}

// Prepare, select and a single fetch each run only while the step before them succeeded, and the
// first nonzero result becomes the result. After a good connect the cursor is closed and the
// handle disconnected in every case. A disconnect error counts only when all else succeeded, and
// explanation is filled only for a nonzero result.
std::int16_t CEnvironmentTestDialog::RunDrdaSelect(const TestLibraryTable& table,
                                                   const TestDataSource& source, const char* text,
                                                   std::string& explanation) {
  char message[kMessageBuffer] = {};
  // The message is cleared first, so nothing stale remains if DrdaErrorMsg writes nothing. The
  // length goes in as the buffer's size, and the last byte is forced to a terminator.
  const auto explain = [&] {
    std::uint16_t length = kMessageBuffer;
    message[0] = '\0';
    table.DrdaErrorMsg(message, &length);
    message[kMessageBuffer - 1] = '\0';
  };

  std::int32_t handle = 0;
  std::int16_t result =
      table.DrdaConnect(source.router_kind, kTransactionProgram, source.lu_alias.c_str(),
                        source.rdb_name.c_str(), source.server.c_str(), kMode, kTypeDefinition,
                        source.collection.c_str(), kPackage, user_id_.c_str(), password_.c_str(),
                        &handle, source.ccsid, kCommitLevel, kBufferLength, kAllowUpdate);
  if (result != 0) {
    explain();  // a connect that failed leaves nothing to close
  } else {
    std::uint16_t cursor = 0;
    std::uint16_t columns = 0;
    std::int16_t step = table.DrdaPrepareSelect(handle, text, &cursor, &columns);
    if (step == 0) step = table.DrdaSelect(handle, cursor);
    if (step == 0) {
      const std::uint8_t* row = nullptr;
      const std::uint16_t* offsets = nullptr;
      // A single row is fetched and its data is unused: the test only needs the host to answer the
      // select.
      step = table.DrdaFetch(handle, cursor, &row, &offsets);
    }
    if (step != 0) {
      result = step;
      explain();
    }
    table.DrdaClose(handle, cursor, 1);
    const std::int16_t disconnected = table.DrdaDisconnect(handle);
    if (result == 0 && disconnected != 0) {
      result = disconnected;
      explain();
    }
  }
  explanation = result != 0 ? std::string(message) : std::string();
  return result;
}

}  // namespace qx::assistant

// The connect dialog, its database list and the connection error report.
#include "driver/api/connect_dialog.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/common/diagnostics.h"
#include "driver/host/host_access.h"
#include "driver/host/odbc_ini.h"
#include "platform/text_case.h"
#include "resources/string_table.h"
#include "shared/text.h"
#include "ui/driver_message_box.h"

namespace qx::driver {

namespace {
using qx::shared::ReplaceMark;
// String-table ids of the dialog's boxes and the report.
constexpr unsigned kCheckCaption = 688;     // "Quorvex Senbrel Error"
constexpr unsigned kUserMissing = 689;      // "Connection Failed: User ID Missing!"
constexpr unsigned kUserIdTooLong = 696;    // "User ID exceeds maximum length \r\nof 10 characters"
constexpr unsigned kDatabaseMissing = 690;  // "Connection Failed: Database Name Missing!"
constexpr unsigned kRemoteSqlTexts = 693;   // first of the native-error texts 693 to 699
constexpr std::size_t kMaxEntry = 255;
// The DRDA library's explanation is reported whole (a bind failure's SQLCODE
// text runs long); this only bounds the buffer.
constexpr std::uint16_t kErrorMessageBuffer = 4096;
// A CodePage the driver serves no page for: SQLSTATE and message (the value
// takes the place of "&1").
constexpr unsigned kStateUnableToConnect = 850;  // "08001"
constexpr unsigned kCodePageRefused = 851;
// The DRDA library explains a missing first library in fixed words that name
// none; a second diagnostic names it (takes the place of "&1").
constexpr std::string_view kLibraryNotFound = "(260)Database (library) not found.";
constexpr std::int32_t kLibraryNotFoundNative = 260;
constexpr unsigned kLibraryNotFoundNamed = 870;
// unixODBC passes over a user odbc.ini it cannot open and reads the data
// source's keys as empty; a second diagnostic names the file and the reason
// (they take the places of "&1" and "&2").
constexpr unsigned kUserOdbcIniUnread = 877;

// The report's variants, by the data source's query type.
constexpr const char* kTransferBox =
    "Zor Software Transfer \r\n\nNative Error Number: %lu\r\n\nError Message:\r\n";
constexpr const char* kTransferPrefix = "Zor Software Transfer - Error Message: ";
constexpr const char* kRemoteSqlBox =
    "PC Support/400 Remote SQL Library\r\n\nNative Error Number: %lu\r\n\nError Message:\r\n";
constexpr const char* kDrdaBox =
    "Zor Software DRDA Library\r\n\nNative Error Number: %lu\r\n\nError Message:\r\n";
constexpr const char* kDrdaPrefix = "Zor Software DRDA Library - Error Message: ";
constexpr const char* kReportCaption = "Driver Connection Error!";
// The library list's box when the host cannot be reached or stays silent.
constexpr char kListNoAnswerText[] =
    "The host did not answer the request for the library list: it could not be reached, or it "
    "stayed silent. Check that the host system is running, or type the library.";
// Native errors of the Remote SQL library with a text of their own.
struct NativeText {
  std::int32_t native_error;
  unsigned id;
};
constexpr NativeText kRemoteSqlNativeTexts[] = {
    {6, kRemoteSqlTexts},      {32, kRemoteSqlTexts + 1}, {64, kRemoteSqlTexts + 2},
    {65, kRemoteSqlTexts + 3}, {66, kRemoteSqlTexts + 4}, {67, kRemoteSqlTexts + 5},
    {68, kRemoteSqlTexts + 6}};

std::string_view Text(unsigned id) { return qx::resources::kMorven32Strings.Load(id); }

// The first library of a Database value (`LIB`, `LIB.FILE`, `LIB/FILE`,
// `LIB1,LIB2`), blanks removed and in upper case, as the package's
// library is sent.
std::string FirstLibrary(std::string_view database) {
  std::string name;
  for (const char c : database) {
    if (c == ',' || c == '.' || c == '/') break;
    if (c != ' ') name += qx::platform::UpperChar(c);
  }
  return name;
}


std::string Trimmed(std::string text) {
  qx::shared::TrimBlanks(text);
  return text;
}

std::string Entry(const qx::ui::DialogWindow& window, int id) {
  return Trimmed(window.GetText(id).substr(0, kMaxEntry));
}

std::string Formatted(const char* format, std::int32_t native_error) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, format,
                static_cast<unsigned long>(static_cast<std::uint32_t>(native_error)));
  return buffer;
}
}  // namespace

const qx::ui::DialogTemplate& ConnectDialogTemplate() {
  using qx::ui::ControlKind;
  static const qx::ui::DialogTemplate kTemplate{
      kConnectDialogTemplate,
      "VL/ODBC Driver",
      {
          // Each field is named by a static of its own before it: a field
          // starts empty, so that nothing but what the person types is
          // taken as a user id, password or application name.
          {-1, ControlKind::kStatic, "Data Source:"},
          {kDataSourceStatic, ControlKind::kStatic, "Data Source"},
          {-1, ControlKind::kStatic, "&Login ID:"},
          {kUserIdEdit, ControlKind::kEdit, ""},
          {-1, ControlKind::kStatic, "&Password"},
          {kPasswordEdit, ControlKind::kEdit, "", qx::ui::kStylePassword},
          {-1, ControlKind::kStatic, "&Database"},
          {kDatabaseCombo, ControlKind::kComboBox, "", qx::ui::kStyleSorted},
          {-1, ControlKind::kStatic, "Application &Name"},
          {kApplicationNameEdit, ControlKind::kEdit, ""},
          {qx::ui::kIdOk, ControlKind::kButton, "OK", qx::ui::kStyleDefault},
          {qx::ui::kIdCancel, ControlKind::kButton, "Cancel"},
      }};
  return kTemplate;
}

bool CConnectDialog::OnInitDialog(qx::ui::DialogWindow& window) {
  CODBCConnection* connection = &connection_;
  // Each box takes what the connection keeps of it, counted in characters.
  for (const int id : {static_cast<int>(kUserIdEdit), static_cast<int>(kPasswordEdit),
                       static_cast<int>(kDatabaseCombo), static_cast<int>(kApplicationNameEdit)}) {
    window.LimitText(id, kMaxEntry);
  }
  window.SetText(kDataSourceStatic, connection->dsn());
  const std::string user = Trimmed(connection->user());
  if (!user.empty()) window.SetText(kUserIdEdit, user);
  const bool shows_name = !connection->application_name().empty();
  if (shows_name) window.SetText(kApplicationNameEdit, connection->application_name());
  if (!connection->database().empty()) window.SetText(kDatabaseCombo, connection->database());
  // The password is never put into the dialog.
  if (complete_required_) {
    const std::uint16_t bits = connection->attribute_bits();
    if (bits & kAttrUser) window.Enable(kUserIdEdit, false);
    if (bits & kAttrPassword) window.Enable(kPasswordEdit, false);
    if (bits & kAttrDatabase) window.Enable(kDatabaseCombo, false);
    if (shows_name) window.Enable(kApplicationNameEdit, false);
  }
  return true;
}

void CConnectDialog::OnCommand(qx::ui::DialogWindow& window, int id, int code) {
  if (id == kDatabaseCombo && code == qx::ui::kComboDropDown) {
    if (list_guard_) return;
    list_guard_ = true;
    FillLibraryComboBox(window);
    list_guard_ = false;
    return;
  }
  qx::ui::Dialog::OnCommand(window, id, code);
}

void CConnectDialog::OnOK(qx::ui::DialogWindow& window) { Accept(window, qx::ui::kIdOk); }

void CConnectDialog::OnCancel(qx::ui::DialogWindow& window) { window.EndDialog(0); }

void CConnectDialog::Accept(qx::ui::DialogWindow& window, int button) {
  CODBCConnection* connection = &connection_;
  connection->set_user(Entry(window, kUserIdEdit));
  connection->set_password(Entry(window, kPasswordEdit));
  connection->set_application_name(Entry(window, kApplicationNameEdit));
  // A library entered as lib/file names LIB.FILE on the host.
  std::string database = Entry(window, kDatabaseCombo);
  std::transform(database.begin(), database.end(), database.begin(),
                 [](char c) { return c == '/' ? '.' : qx::platform::UpperChar(c); });
  connection->set_database(database);

  if (connection->user().empty()) {
    window.MessageBox(Text(kUserMissing), Text(kCheckCaption), qx::ui::kOk);
    window.SetFocus(kUserIdEdit);
    return;
  }
  if (connection->database().empty()) {
    window.MessageBox(Text(kDatabaseMissing), Text(kCheckCaption), qx::ui::kOk);
    window.SetFocus(kDatabaseCombo);
    return;
  }
  // The list goes into the text of queries: only host library names do.
  if (!qx::shared::IsHostLibraryList(connection->database())) {
    window.MessageBox(CODBCConnection::DatabaseRefusal("Database", connection->database()),
                      Text(kCheckCaption), qx::ui::kOk);
    window.SetFocus(kDatabaseCombo);
    window.SelectText(kDatabaseCombo);
    return;
  }
  // A user id longer than the host takes is never sent: the person corrects
  // it here (sent, it reads as a host that cannot be reached).
  if (connection->user().size() > kMaxHostUserId) {
    window.MessageBox(Text(kUserIdTooLong), Text(kCheckCaption), qx::ui::kOk);
    window.SetFocus(kUserIdEdit);
    window.SelectText(kUserIdEdit);
    return;
  }
  // The sign-on runs while the dialog stays drawn: the person sees that it
  // is busy and can cancel it (a host that never answers holds it for
  // minutes otherwise).
  CHostAccess* host = &host_;
  bool failed = false;
  bool cancelled = false;  // the sign-on fails when it gives up for the Cancel
  try {
    window.RunBusy([host, connection] { host->OpenSession(*connection); },
                   [host, &cancelled] {
                     cancelled = true;
                     host->CancelSignOn(true);
                   });
  } catch (const std::exception&) {
    failed = true;
  }
  host->CancelSignOn(false);
  if (cancelled) {
    // A sign-on that got through just as the person cancelled is ended.
    if (!failed) host->DisconnectDRDA(*connection);
    window.EndDialog(0);
    return;
  }
  if (failed) {
    // Back to the entries, so that what the person types next corrects them:
    // it replaces the entry's text rather than going after it. Named before
    // the report, so that the text is selected as the report closes, before
    // any key typed after it is read.
    for (const int id : {static_cast<int>(kPasswordEdit), static_cast<int>(kUserIdEdit),
                         static_cast<int>(kDatabaseCombo)}) {
      if (window.IsEnabled(id)) {
        window.SetFocus(id);
        window.SelectText(id);
        break;
      }
    }
    ReportConnectError(window.handle(), *connection);
    return;
  }
  if (button == qx::ui::kIdOk) window.EndDialog(1);
}

void CConnectDialog::FillLibraryComboBox(qx::ui::DialogWindow& window) {
  if (window.GetCount(kDatabaseCombo) > 0) return;
  const std::string user = Entry(window, kUserIdEdit);
  const std::string password = window.GetText(kPasswordEdit).substr(0, kMaxEntry);
  // The host is asked while the dialog stays drawn (a silent host holds the
  // request for the partner wait). The transfer library has no way to end
  // its wait early: a Cancel meanwhile is taken at once and ends the dialog
  // as soon as the request returns.
  CHostAccess* host = &host_;
  const CODBCConnection* connection = &connection_;
  std::vector<std::string> names;
  CHostAccess::ListOutcome outcome = CHostAccess::ListOutcome::kFailed;
  bool cancelled = false;
  try {
    window.RunBusy([&] { names = host->LibraryList(connection, user, password, outcome); },
                   [&cancelled] { cancelled = true; });
  } catch (const std::exception&) {
    names.clear();
    outcome = CHostAccess::ListOutcome::kFailed;
  }
  if (cancelled) {
    window.EndDialog(0);
    return;
  }
  if (outcome != CHostAccess::ListOutcome::kListed) {
    // What the person typed into the box stays as it was.
    const bool silent = outcome == CHostAccess::ListOutcome::kNoAnswer;
    qx::ui::DriverMessageBox(window.handle(),
                             silent ? kListNoAnswerText : "Check User ID and/or Password",
                             "Transfer Connection Error!", qx::ui::kOk | qx::ui::kIconExclamation);
    return;
  }
  for (const std::string& name : names) window.AddString(kDatabaseCombo, name);
}

void ReportConnectError(qx::ui::WindowHandle owner, CODBCConnection& connection) {
  const CDataSourceProfile* profile = connection.profile();
  if (profile != nullptr && profile->user_id_refused) {
    // The system's own text, on one line in the diagnostic after the
    // driver's mark, as its other diagnostics are.
    const std::string_view text = Text(kUserIdTooLong);
    std::string message = "[Vorlane][VL/VLODBC] ";
    for (const char c : text) {
      if (c == '\r' || c == '\n') {
        if (message.back() != ' ') message += ' ';
      } else if (c != ' ' || message.back() != ' ') {
        message += c;
      }
    }
    connection.PostErrorText(Text(diag::kInvalidAuthorization.state_id), 0, message);
    if (owner != nullptr)
      qx::ui::DriverMessageBox(owner, text, kReportCaption, qx::ui::kOk | qx::ui::kIconExclamation);
    return;
  }
  if (profile != nullptr && !profile->code_page_refused.empty()) {
    std::string message(Text(kCodePageRefused));
    ReplaceMark(message, "&1", profile->code_page_refused);
    connection.PostErrorText(Text(kStateUnableToConnect), 0, message);
    if (owner != nullptr)
      qx::ui::DriverMessageBox(owner, message, kReportCaption,
                               qx::ui::kOk | qx::ui::kIconExclamation);
    return;
  }
  const char* dsn = connection.dsn().c_str();
  const int query_type = ReadProfileInt(dsn, "SelectQueryType", 0, "ODBC.INI");
  const int read_only = ReadProfileInt(dsn, "ReadOnly", 0, "ODBC.INI");
  const std::int32_t native_error = connection.error().GetNativeError();
  const std::string_view connect_failed = Text(diag::kStateConnectFailed);
  std::string message;
  std::string box;
  bool followed = false;  // the slot keeps one diagnostic after the first
  if (query_type == 2 && read_only != 0) {
    message = connection.error().GetMessage();
    connection.PostErrorText(connect_failed, native_error, kTransferPrefix + message);
    box = Formatted(kTransferBox, native_error);
  } else if (query_type == 3) {
    for (const NativeText& row : kRemoteSqlNativeTexts)
      if (row.native_error == native_error) message = Text(row.id);
    box = Formatted(kRemoteSqlBox, native_error);
  } else {
    if (CHostAccess* host = GetHostAccess()) message = host->LastDrdaMessage(kErrorMessageBuffer);
    // A host that did not answer in time is a timeout, as for every other
    // call, not a refusal; memory that ran out is the memory failure.
    const bool timed_out = profile != nullptr && profile->sign_on_timed_out;
    const bool out_of_memory = profile != nullptr && profile->sign_on_out_of_memory;
    const std::string_view state = timed_out       ? Text(diag::kStateTimeout)
                                   : out_of_memory ? Text(diag::kStateMemory)
                                                   : connect_failed;
    connection.PostErrorText(state, native_error, kDrdaPrefix + message);
    box = Formatted(kDrdaBox, native_error);
    if (native_error == kLibraryNotFoundNative && message == kLibraryNotFound) {
      std::string named(Text(kLibraryNotFoundNamed));
      ReplaceMark(named, "&1", FirstLibrary(connection.database()));
      connection.error().Follow(connect_failed, native_error, named);
      followed = true;
      message += "\r\n";
      message += named;
    }
  }
  // A data source without a Server is most often one whose file unixODBC did
  // not read: the fixed text above cannot say so.
  const std::optional<UnopenedOdbcIni> unopened =
      connection.server().empty() && !followed ? UnopenedUserOdbcIni() : std::nullopt;
  if (unopened) {
    std::string named(Text(kUserOdbcIniUnread));
    // The reason first: a path may hold a mark of its own.
    ReplaceMark(named, "&2", unopened->reason);
    ReplaceMark(named, "&1", unopened->path);
    connection.error().Follow(connection.error().GetState(), native_error, named);
    message += "\r\n";
    message += named;
  }
  box += message;
  if (owner != nullptr)
    qx::ui::DriverMessageBox(owner, box, kReportCaption, qx::ui::kOk | qx::ui::kIconExclamation);
}

void DriverConnectPrompt(CHostAccess& host, CODBCConnection& connection, SQLHWND hwnd,
                         SQLUSMALLINT completion) {
  const bool incomplete = connection.dsn().empty() || connection.user().empty() ||
                          connection.password().empty() || connection.database().empty();
  bool prompt = false;
  switch (completion) {
    case SQL_DRIVER_PROMPT:
      prompt = true;
      break;
    case SQL_DRIVER_COMPLETE:
    case SQL_DRIVER_COMPLETE_REQUIRED:
      prompt = incomplete;
      break;
    default:
      break;
  }
  if (prompt) {
    CConnectDialog logic(host, connection, completion == SQL_DRIVER_COMPLETE_REQUIRED);
    const int result = qx::ui::RunModalDialog(ConnectDialogTemplate(), logic, hwnd);
    if (result != 0 && result != qx::ui::kDialogNotShown) return;
    connection.ClearError();
    throw CODBCException(SQL_NO_DATA_FOUND);
  }
  // A sign-on without a prompt refuses the administrator's name with no
  // password, as the prompt's caller would have asked for one.
  if (connection.user() == "Admin" && connection.password().empty()) {
    connection.ClearError();
    throw CODBCException(SQL_NO_DATA_FOUND);
  }
  try {
    host.OpenSession(connection);
  } catch (const CODBCException&) {
    ReportConnectError(nullptr, connection);
    throw;
  }
}

}  // namespace qx::driver

// The connect dialog's database list: the host's libraries, asked once per
// dialog through the transfer function with the names typed so far.
#include "driver/api/connect_dialog.h"

#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "shared/driver_message_box.h"
#include "shared/profile_value.h"
#include "shared/text.h"

#include <odbcinst.h>

#include <string>
#include <vector>

namespace qx::driver {

namespace {
constexpr const char* kExtractTables = "EXTRACT TABLES ";
// These are request codes for TransferRequest and TransferFetch: start opens the extract, next
// reads one record and end closes it.
constexpr std::uint16_t kStartRequest = 1;
constexpr std::uint16_t kNextRecord = 3;
constexpr std::uint16_t kEndRequest = 5;
// This buffer length goes with the start request; the end request passes 0.
constexpr std::uint16_t kListBufferLength = 2048;
constexpr std::size_t kMaxLuAlias = 128;
constexpr std::size_t kMaxEntry = 255;
}  // namespace

void FillLibraryComboBox(qx::ui::DialogWindow& window) {
  // The list is filled once per dialog. A combo that already has entries, even the lone blank
  // added at the end, is left alone.
  if (window.GetCount(kDatabaseCombo) > 0) return;
  CDriverApp* app = GetDriverApp();
  const CODBCConnection* connection = PromptedConnection();
  const std::string dsn = connection != nullptr ? connection->dsn() : std::string();
  // One byte more than the longest alias leaves room for the terminating null.
  std::vector<char> lu(kMaxLuAlias + 1, '\0');
  SQLGetPrivateProfileString(dsn.c_str(), "LUAlias", "", lu.data(), static_cast<int>(lu.size()),
                             "ODBC.INI");
  // Both reads pass 1 and 280 as their defaults.
  const int router = qx::shared::ReadProfileInt(dsn.c_str(), "APPCRouter", 1, "ODBC.INI");
  const int ccsid = qx::shared::ReadProfileInt(dsn.c_str(), "CodePage", 280, "ODBC.INI");
  // Both entries are cut to 255 characters, but only the user id is trimmed; the password goes as
  // typed.
  std::string user = window.GetText(kUserIdEdit).substr(0, kMaxEntry);
  qx::shared::TrimBlanks(user);
  const std::string password = window.GetText(kPasswordEdit).substr(0, kMaxEntry);
  const std::string server = connection != nullptr ? connection->server() : std::string();
  // TransferRequest writes the request's handle here, and the fetch and end calls use it.
  std::int32_t handle = -1;
  const std::uint16_t result =
      app == nullptr ? CDriverApp::kTransferMissing
                     : app->TransferRequest(static_cast<std::uint16_t>(router), lu.data(),
                                            server.c_str(), user.c_str(), password.c_str(),
                                            kStartRequest, kExtractTables, ccsid,
                                            kListBufferLength, &handle);
  if (result != 0) {
    qx::shared::DriverMessageBox(window.handle(), "Check User ID and/or Password",
                                 "Transfer Connection Error!", qx::ui::kOk | qx::ui::kIconExclamation);
  } else {
    const char* data = nullptr;
    std::uint16_t length = 0;
    // Reading stops at the first nonzero status, null data or zero length. Each record is copied
    // and then converted from EBCDIC to ANSI in place in that copy.
    while (app->TransferFetch(handle, kNextRecord, &data, &length) == 0 && data != nullptr &&
           length != 0) {
      std::string entry(data, length);
      app->TransferEbcdicToAnsi(handle, entry.data(), entry.data(), length);
      window.AddString(kDatabaseCombo, entry);
    }
    // The end request gets its own copy of the handle to write into.
    std::int32_t ended = handle;
    app->TransferRequest(static_cast<std::uint16_t>(router), lu.data(), server.c_str(),
                         user.c_str(), password.c_str(), kEndRequest, kExtractTables, ccsid, 0,
                         &ended);
  }
  // An empty list gets one blank entry, which also makes the guard at the top skip later calls in
  // the same dialog.
  if (window.GetCount(kDatabaseCombo) == 0) window.AddString(kDatabaseCombo, " ");
}

}  // namespace qx::driver

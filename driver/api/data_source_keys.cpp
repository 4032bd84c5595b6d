// The connection's keys in "ODBC.INI": the readers that fill the identity
// at connect and the writers of what a driver connect leaves behind.
#include <algorithm>

#include "driver/api/connection.h"
#include "driver/common/diagnostics.h"
#include "driver/host/odbc_ini.h"
#include "resources/string_table.h"
#include "shared/text.h"
#include "ui/message_box.h"

namespace qx::driver {

namespace {
using qx::shared::ReplaceMark;
// The largest value each reader below asks ReadOdbcIni for, one key at a time.
constexpr std::size_t kMaxKeyValue = 256;
// FindOwnerWindow keeps at most this many characters of the owner window's title as the
// application name.
constexpr std::size_t kMaxTitle = 255;
constexpr unsigned kStateUnableToConnect = 850;  // "08001"
constexpr unsigned kDatabaseRefused = 874;
constexpr unsigned kKeysNotStored = 875;
// A refused list is shown up to this many characters.
constexpr std::size_t kMaxShownDatabase = 100;

}  // namespace

// Answers the length of the text stored, so a caller can test for zero to see that the key gave
// nothing.
std::size_t CODBCConnection::ReadTranslationDll() {
  translation_dll_ = ReadOdbcIni(dsn_, "TranslationDLL", kMaxKeyValue);
  return translation_dll_.size();
}

std::size_t CODBCConnection::ReadLastUser() {
  user_ = ReadOdbcIni(dsn_, "LastUser", kMaxKeyValue);
  return user_.size();
}

// Answers the length before the spaces are removed: for " A B" it answers 4 while database_
// becomes "AB", and a value of spaces only answers non-zero with database_ left empty.
std::size_t CODBCConnection::ReadDatabase() {
  database_ = ReadOdbcIni(dsn_, "Database", kMaxKeyValue);
  const std::size_t read = database_.size();
  std::erase(database_, ' ');
  return read;
}

// A list of 120 characters is shown as its first 100 followed by "..."; one of 100 or fewer is
// shown whole. "&1" takes the source and "&2" the shown list.
std::string CODBCConnection::DatabaseRefusal(std::string_view source, const std::string& list) {
  std::string shown = list.substr(0, kMaxShownDatabase);
  if (shown.size() < list.size()) shown += "...";
  std::string message(qx::resources::kMorven32Strings.Load(kDatabaseRefused));
  ReplaceMark(message, "&1", source);
  ReplaceMark(message, "&2", shown);
  return message;
}

// Tests database_ as it stands, so it belongs after ReadDatabase or after the connection string
// set it. A list that is not a host library list posts the refusal and throws SQL_ERROR, which
// ends the connect at this point.
void CODBCConnection::RefuseUnreadableDatabase(std::string_view source) {
  if (qx::shared::IsHostLibraryList(database_)) return;
  PostErrorText(qx::resources::kMorven32Strings.Load(kStateUnableToConnect), 0,
                DatabaseRefusal(source, database_));
  throw CODBCException(SQL_ERROR);
}

std::size_t CODBCConnection::ReadServer() {
  server_ = ReadOdbcIni(dsn_, "Server", kMaxKeyValue);
  return server_.size();
}

bool CODBCConnection::WriteLastUser() { return WriteOdbcIni(dsn_, "LastUser", user_); }
bool CODBCConnection::WriteDatabase(std::string* refused) {
  return WriteOdbcIni(dsn_, "Database", database_, refused);
}
bool CODBCConnection::WriteServer() { return WriteOdbcIni(dsn_, "Server", server_); }

// All three keys go in one call, in the order LastUser, Database, Server; what WriteBackOdbcIni
// could not store is left in `refused`.
bool CODBCConnection::WriteConnectKeys(std::string* refused) {
  const OdbcIniKey keys[] = {{"LastUser", user_}, {"Database", database_}, {"Server", server_}};
  return WriteBackOdbcIni(dsn_, keys, refused);
}

// Always ends by throwing SQL_SUCCESS_WITH_INFO. When `posted` is true, a diagnostic is already in
// the slot, so the warning is added after it as the follow-on instead of replacing it.
void CODBCConnection::WarnUnstoredKeys(const std::string& refused, bool posted) {
  std::string message(qx::resources::kMorven32Strings.Load(kKeysNotStored));
  ReplaceMark(message, "&1", refused);
  const std::string state(qx::resources::kMorven32Strings.Load(diag::kStateWarning));
  if (posted) {
    error().Follow(state, 0, message);
  } else {
    PostErrorText(state, 0, message);
  }
  throw CODBCException(SQL_SUCCESS_WITH_INFO);
}

// Both fields are reset first, so any failure leaves no owner and no name. A window whose title is
// empty is still kept as the owner, but the call answers false.
bool CODBCConnection::FindOwnerWindow(SQLHWND window) {
  owner_window_ = nullptr;
  application_name_.clear();
  std::string title;
  if (window == nullptr || !qx::ui::DescribeOwnerWindow(window, title)) return false;
  owner_window_ = window;
  application_name_ = title.substr(0, kMaxTitle);
  return !application_name_.empty();
}

}  // namespace qx::driver

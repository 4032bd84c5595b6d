// The connection's keys in "ODBC.INI": the readers that fill the identity
// at connect and the writers of what a driver connect leaves behind.
#include <algorithm>

#include "driver/api/connection.h"
#include "driver/host/odbc_ini.h"
#include "ui/message_box.h"

namespace qx::driver {

namespace {
constexpr std::size_t kMaxKeyValue = 256;
constexpr std::size_t kMaxTitle = 255;
}  // namespace

std::size_t CODBCConnection::ReadTranslationDll() {
  translation_dll_ = ReadOdbcIni(dsn_, "TranslationDLL", kMaxKeyValue);
  return translation_dll_.size();
}

std::size_t CODBCConnection::ReadLastUser() {
  user_ = ReadOdbcIni(dsn_, "LastUser", kMaxKeyValue);
  return user_.size();
}

std::size_t CODBCConnection::ReadDatabase() {
  database_ = ReadOdbcIni(dsn_, "Database", kMaxKeyValue);
  const std::size_t read = database_.size();
  std::erase(database_, ' ');
  return read;
}

std::size_t CODBCConnection::ReadServer() {
  server_ = ReadOdbcIni(dsn_, "Server", kMaxKeyValue);
  return server_.size();
}

bool CODBCConnection::WriteLastUser() { return WriteOdbcIni(dsn_, "LastUser", user_); }
bool CODBCConnection::WriteDatabase() { return WriteOdbcIni(dsn_, "Database", database_); }
bool CODBCConnection::WriteServer() { return WriteOdbcIni(dsn_, "Server", server_); }

bool CODBCConnection::WriteConnectKeys() {
  const OdbcIniKey keys[] = {{"LastUser", user_}, {"Database", database_}, {"Server", server_}};
  return WriteBackOdbcIni(dsn_, keys);
}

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

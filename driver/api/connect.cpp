// SQLConnect, SQLDriverConnect and SQLBrowseConnect: the connection string,
// the data source's keys, the sign-on through the host-access object, the
// completed string and the browse requests.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "driver/api/connect_dialog.h"
#include "driver/api/connection.h"
#include "driver/api/connection_string.h"
#include "driver/api/driver_app.h"
#include "driver/common/diagnostics.h"
#include "driver/convert/text_out.h"
#include "driver/host/host_access.h"
#include "platform/text_case.h"
#include "resources/string_table.h"
#include "shared/text.h"

namespace qx::driver {

namespace {
// String-table ids of the connection-string texts.
constexpr unsigned kValueMarker = 800;  // "?;"
constexpr unsigned kKeyDsn = 801;
constexpr unsigned kKeyUid = 802;
constexpr unsigned kKeyPwd = 803;
constexpr unsigned kKeyDsq = 804;
constexpr unsigned kKeyDatabase = 805;
constexpr unsigned kRequestDsn = 806;
constexpr unsigned kRequestUid = 807;
constexpr unsigned kRequestPwd = 808;
// Where a connection's library list came from, as its refusal names it.
constexpr std::string_view kDatabaseFromKey = "data source's Database";
constexpr std::string_view kDatabaseFromDsq = "connection string's DSQ";
constexpr std::string_view kDatabaseFromString = "connection string's DATABASE";

std::string_view Text(unsigned id) { return qx::resources::kMorven32Strings.Load(id); }

// The text of an argument given with a length or SQL_NTS (already checked).
std::string TextArgument(const SQLCHAR* text, SQLSMALLINT length) {
  const char* chars = reinterpret_cast<const char*>(text);
  if (length == SQL_NTS) return std::string(chars);
  return std::string(chars, static_cast<std::size_t>(length));
}

bool BadLength(SQLSMALLINT length) { return length < 0 && length != SQL_NTS; }

// A NUL inside the given length: every C reader after this one (the sign-on,
// the data source's keys) would stop at it, so the connection would sign on
// with less than it reports.
bool HoldsNul(const SQLCHAR* text, SQLSMALLINT length) {
  return length > 0 && std::memchr(text, '\0', static_cast<std::size_t>(length)) != nullptr;
}

CHostAccess& Host() {
  CHostAccess* host = GetHostAccess();
  if (host == nullptr) throw CODBCException(SQL_ERROR);  // the armed S1001 stays
  return *host;
}

SQLSMALLINT Length16(std::size_t n) {
  return static_cast<SQLSMALLINT>(std::min<std::size_t>(n, 0x7FFF));
}

// A text that may hold the password (a connection string, the completed
// string, a value taken from one) is wiped when its scope ends, however it
// ends, so that its block goes back to the heap empty.
class WipedAtExit {
 public:
  explicit WipedAtExit(std::string& text) : text_(text) {}
  ~WipedAtExit() { qx::shared::WipeText(text_); }
  WipedAtExit(const WipedAtExit&) = delete;
  WipedAtExit& operator=(const WipedAtExit&) = delete;

 private:
  std::string& text_;
};
}  // namespace

bool CODBCConnection::GetConnectKeyword(std::string_view text, std::string_view keyword,
                                        std::string& value, std::size_t max_length) {
  // The table's texts end in '='; an attribute is named without it.
  if (keyword.ends_with('=')) keyword.remove_suffix(1);
  std::vector<ConnectionAttribute> attributes = ParseConnectionString(text);
  std::optional<std::string> found = FindConnectionAttribute(attributes, keyword);
  // The copies may hold the password: none is freed unwiped.
  for (ConnectionAttribute& attribute : attributes) qx::shared::WipeText(attribute.value);
  if (!found) return false;
  qx::shared::WipeText(value);
  value = found->substr(0, max_length - 1);
  qx::shared::WipeText(*found);
  return true;
}

void CODBCConnection::BeginConnect() {
  ArmError();
  if (connected_) Fail(diag::kConnectionInUse);
}

void CODBCConnection::LoadDataSourceTranslation() {
  if (ReadTranslationDll() == 0) return;
  ReleaseTranslationLibrary();
  translation_library_ = qx::platform::Library::Load(translation_dll_, ModuleAnchor());
  if (!translation_library_) Fail(diag::kTranslationDll);
}

void CODBCConnection::MarkConnected() {
  connected_ = true;
  for (std::string* text :
       {&user_, &password_, &server_, &database_, &application_name_, &connect_qualifier_})
    qx::platform::UpperInPlace(*text);
}

void CODBCConnection::Connect(SQLCHAR* dsn, SQLSMALLINT dsn_length, SQLCHAR* user,
                              SQLSMALLINT user_length, SQLCHAR* password,
                              SQLSMALLINT password_length) {
  BeginConnect();
  if (dsn == nullptr || user == nullptr || password == nullptr) Fail(diag::kInvalidAuthorization);
  if (BadLength(dsn_length) || BadLength(user_length) || BadLength(password_length))
    Fail(diag::kInvalidLength);
  if (HoldsNul(dsn, dsn_length) || HoldsNul(user, user_length) ||
      HoldsNul(password, password_length))
    Fail(diag::kInvalidLength);
  dsn_ = TextArgument(dsn, dsn_length);
  user_ = TextArgument(user, user_length);
  set_password(TextArgument(password, password_length));
  LoadDataSourceTranslation();
  if (user_.empty()) ReadLastUser();
  ReadDatabase();
  RefuseUnreadableDatabase(kDatabaseFromKey);
  ReadServer();
  FindOwnerWindow(nullptr);
  try {
    Host().Connect(*this);
  } catch (const CODBCException&) {
    // The sign-on leaves only a result code in the slot; an application needs
    // the host's reason (a wrong password is not a network failure), so the
    // refusal is reported as SQLDriverConnect reports it without a dialog.
    ReportConnectError(nullptr, *this);
    throw;
  }
  connect_qualifier_ = database_;
  MarkConnected();
  ClearError();
}

void CODBCConnection::DriverConnect(SQLHWND hwnd, SQLCHAR* in, SQLSMALLINT in_length, SQLCHAR* out,
                                    SQLSMALLINT out_max, SQLSMALLINT* out_length,
                                    SQLUSMALLINT completion) {
  BeginConnect();
  if (in == nullptr) Fail(diag::kInvalidAuthorization);
  if (BadLength(in_length) || out_max < 0) Fail(diag::kInvalidLength);
  if (completion > SQL_DRIVER_COMPLETE_REQUIRED) Fail(diag::kInvalidCompletion);
  std::string text = TextArgument(in, in_length);
  const WipedAtExit wipe_text(text);
  if (!ConnectionStringIsWhole(text)) Fail(diag::kMalformedConnectionString);

  // Only a string that names a data source starts the attribute bits anew.
  if (std::string dsn; GetConnectKeyword(text, Text(kKeyDsn), dsn)) {
    dsn_ = dsn;
    if (!dsn_.empty()) attribute_bits_ = kAttrDataSource;
  }
  GetConnectKeyword(text, Text(kKeyUid), user_);
  if (!user_.empty()) {
    attribute_bits_ |= kAttrUser;
  } else {
    ReadLastUser();
  }
  GetConnectKeyword(text, Text(kKeyPwd), password_);
  if (!password_.empty()) attribute_bits_ |= kAttrPassword;
  std::string_view database_source = kDatabaseFromDsq;
  GetConnectKeyword(text, Text(kKeyDsq), database_);
  if (database_.empty()) {
    database_source = kDatabaseFromString;
    GetConnectKeyword(text, Text(kKeyDatabase), database_);
  }
  if (!database_.empty()) {
    attribute_bits_ |= kAttrDatabase;
  } else {
    database_source = kDatabaseFromKey;
    ReadDatabase();
  }
  RefuseUnreadableDatabase(database_source);
  FindOwnerWindow(hwnd);
  ReadServer();
  LoadDataSourceTranslation();

  DriverConnectPrompt(Host(), *this, hwnd, completion);

  MarkConnected();
  std::string unstored;
  WriteConnectKeys(&unstored);
  connect_qualifier_ = database_;
  ClearError();

  // Without a buffer the length alone is handed out; without either output
  // nothing is asked for.
  if (out == nullptr && out_length == nullptr) {
    if (!unstored.empty()) WarnUnstoredKeys(unstored, false);
    return;
  }
  const std::array<std::pair<unsigned, const std::string*>, 4> parts{
      {{kKeyDsn, &dsn_}, {kKeyUid, &user_}, {kKeyPwd, &password_}, {kKeyDatabase, &database_}}};
  std::string completed;
  const WipedAtExit wipe_completed(completed);
  // One block for the whole string (a value may come back in braces, each
  // brace doubled): growing it would give back a block that held the password.
  std::size_t size = 0;
  for (auto [key, value] : parts) size += Text(key).size() + 2 * value->size() + 3;
  completed.reserve(size);
  for (auto [key, value] : parts) {
    std::string_view keyword = Text(key);
    if (keyword.ends_with('=')) keyword.remove_suffix(1);
    AppendConnectionAttribute(completed, keyword, *value);
  }
  if (out_length != nullptr) *out_length = Length16(completed.size());
  const bool truncated = CopyTextOut(completed, out, out_max);
  if (truncated) PostError(diag::kDataTruncated);
  if (!unstored.empty()) WarnUnstoredKeys(unstored, truncated);
  if (truncated) throw CODBCException(SQL_SUCCESS_WITH_INFO);
}

void CODBCConnection::BrowseConnect(SQLCHAR* in, SQLSMALLINT in_length, SQLCHAR* out,
                                    SQLSMALLINT out_max, SQLSMALLINT* out_length) {
  ArmError();
  if (out != nullptr && in != nullptr && out_max > 0 && !BadLength(in_length)) {
    std::string echo = TextArgument(in, in_length);
    const WipedAtExit wipe_echo(echo);
    CopyTextOut(echo, out, out_max);
    const std::size_t copied = std::min(echo.size(), static_cast<std::size_t>(out_max - 1));
    if (out_length != nullptr) *out_length = Length16(copied);
  }
  if (connected_) Fail(diag::kConnectionInUse);
  if (in == nullptr) Fail(diag::kInvalidAuthorization);
  if (BadLength(in_length) || out_max < 0) Fail(diag::kInvalidLength);
  std::string text = TextArgument(in, in_length);
  const WipedAtExit wipe_text(text);
  if (!ConnectionStringIsWhole(text)) Fail(diag::kMalformedConnectionString);
  LoadDataSourceTranslation();

  std::string request;
  bool supplied = false;
  // A value fills an empty field; a field that already holds one refuses it.
  auto take = [&](std::string& field, const std::string& value) {
    supplied = true;
    if (!field.empty()) Fail(diag::kInvalidConnectAttribute, SQL_NEED_DATA);
    field = value;
  };
  struct Attribute {
    unsigned key, request;
    std::string* field;
  };
  for (const Attribute& a :
       {Attribute{kKeyDsn, kRequestDsn, &dsn_}, Attribute{kKeyUid, kRequestUid, &user_},
        Attribute{kKeyPwd, kRequestPwd, &password_}}) {
    std::string value;
    const WipedAtExit wipe_value(value);
    GetConnectKeyword(text, Text(a.key), value);
    if (!value.empty()) {
      take(*a.field, value);
      if (a.field == &dsn_) {
        user_.clear();
        qx::shared::WipeText(password_);
        database_.clear();
      }
    } else if (a.field->empty()) {
      request.append(Text(a.request)).append(Text(kValueMarker));
    }
  }
  std::string database;
  GetConnectKeyword(text, Text(kKeyDsq), database);
  if (database.empty()) GetConnectKeyword(text, Text(kKeyDatabase), database);
  if (!database.empty()) {
    take(database_, database);
  } else if (database_.empty()) {
    std::string list;
    Host().ExtractTablesList(*this, std::string(Text(kKeyDatabase)), list);
    request += list;
  }
  if (!supplied) Fail(diag::kInvalidConnectAttribute, SQL_NEED_DATA);

  if (!request.empty()) {
    browsing_ = true;
    // A null buffer is told the request's length too: 0 would say that no
    // attribute is asked for.
    const bool cut = CopyTextOut(request, out, out_max);
    if (out_length != nullptr) *out_length = Length16(request.size());
    if (cut) Fail(diag::kDataTruncated, SQL_NEED_DATA);
    // A request for more attributes is no failure: the memory error armed on
    // entry must not be what SQLError reports after it.
    ClearError();
    throw CODBCException(SQL_NEED_DATA);
  }
  browsing_ = false;
  DriverConnect(nullptr, in, in_length, out, out_max, out_length, SQL_DRIVER_NOPROMPT);
}

}  // namespace qx::driver

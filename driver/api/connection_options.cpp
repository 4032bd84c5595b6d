// SQLSetConnectOption and SQLGetConnectOption: the ODBC 2.x connection
// options, stored and answered; the trace options do not switch tracing and
// no function of a translation library is ever called.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/common/diagnostics.h"
#include "driver/convert/text_out.h"
#include "driver/host/odbc_ini.h"
#include "shared/text.h"

namespace qx::driver {

namespace {
// The ODBC 2.x isolation level that later headers dropped.
constexpr SQLULEN kTxnVersioning = 0x10;
// Text options are handed out into buffers of the ODBC-defined size.
constexpr std::size_t kMaxOptionString = SQL_MAX_OPTION_STRING_LENGTH;

bool OneOf(SQLULEN value, std::initializer_list<SQLULEN> accepted) {
  return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

const char* TextValue(SQLULEN value) { return reinterpret_cast<const char*>(value); }

// The option's text has no buffer length of its own: ODBC gives it a buffer
// of this size.
void CopyOptionText(const std::string& text, SQLPOINTER out) {
  CopyTextOut(text, out, static_cast<SQLLEN>(kMaxOptionString));
}

bool IsQualifier(SQLUSMALLINT option) {
  return option == SQL_CURRENT_QUALIFIER || option == CODBCConnection::kOwnQualifierOption;
}
}  // namespace

void CODBCConnection::SetConnectOption(SQLUSMALLINT option, SQLULEN value) {
  ArmError();
  if (!connected_ && (option == SQL_TRANSLATE_DLL || option == SQL_TRANSLATE_OPTION))
    Fail(diag::kConnectionNotOpen);
  // A 32-bit option is read back as 32 bits: a value beyond them would come
  // back as another one, so it is refused rather than cut.
  auto store = [&](std::uint32_t& field, std::initializer_list<SQLULEN> accepted) {
    if (accepted.size() != 0 && !OneOf(value, accepted)) Fail(diag::kInvalidArgument);
    if (value > UINT32_MAX) Fail(diag::kInvalidArgument);
    field = static_cast<std::uint32_t>(value);
  };
  switch (option) {
    case SQL_ACCESS_MODE:
      store(access_mode_, {0, 1});
      break;
    case SQL_AUTOCOMMIT:
      store(autocommit_, {0, 1});
      break;
    case SQL_LOGIN_TIMEOUT:
      store(login_timeout_, {});
      login_timeout_asked_ = login_timeout_;
      break;
    case SQL_OPT_TRACE:
      store(trace_, {0, 1});
      break;
    case SQL_OPT_TRACEFILE:
      if (TextValue(value) == nullptr) Fail(diag::kInvalidArgument);
      trace_file_ = TextValue(value);
      break;
    case SQL_TRANSLATE_DLL: {
      if (TextValue(value) == nullptr) Fail(diag::kInvalidArgument);
      const std::string name = TextValue(value);
      ReleaseTranslationLibrary();
      translation_library_ = qx::platform::Library::Load(name, ModuleAnchor());
      if (!translation_library_) Fail(diag::kTranslationDll);
      translation_dll_ = name;
      break;
    }
    case SQL_TRANSLATE_OPTION:
      store(translation_option_, {});
      break;
    case SQL_TXN_ISOLATION:
      store(isolation_, {SQL_TXN_READ_UNCOMMITTED, SQL_TXN_READ_COMMITTED, SQL_TXN_REPEATABLE_READ,
                         SQL_TXN_SERIALIZABLE, kTxnVersioning});
      break;
    case SQL_CURRENT_QUALIFIER:
    case kOwnQualifierOption: {
      // The qualifier names one library on the host, is read by every user of
      // the library list and is written back to the data source's "Database"
      // key: nothing but a host library name may pass.
      if (TextValue(value) == nullptr || !qx::shared::IsHostLibraryName(TextValue(value)))
        Fail(diag::kInvalidArgument);
      database_ = TextValue(value);
      if (std::string unstored; !WriteDatabase(&unstored) && !unstored.empty())
        WarnUnstoredKeys(unstored, false);
      break;
    }
    case SQL_ODBC_CURSORS:
      store(odbc_cursors_, {SQL_CUR_USE_IF_NEEDED, SQL_CUR_USE_ODBC, SQL_CUR_USE_DRIVER});
      break;
    case SQL_QUIET_MODE:
      // A window handle: as wide as a pointer.
      quiet_mode_ = value;
      break;
    case SQL_PACKET_SIZE:
      store(packet_size_, {});
      break;
    default:
      Fail(option < 1000 ? diag::kOptionTypeRange : diag::kNotCapable);
  }
  ClearError();
}

void CODBCConnection::GetConnectOption(SQLUSMALLINT option, SQLPOINTER value) {
  ArmError();
  // Whether the connection is gone: never connected, disconnected, or its
  // host link lost (what a connection pool asks before it hands a pooled
  // connection out again).
  if (option == kConnectionDeadOption) {
    if (value == nullptr) Fail(diag::kGeneralError);
    const std::uint32_t dead = connected_ && !link_lost_ ? SQL_CD_FALSE : SQL_CD_TRUE;
    std::memcpy(value, &dead, sizeof dead);
    ClearError();
    return;
  }
  if (!connected_) {
    if (option == SQL_TRANSLATE_DLL || option == SQL_TRANSLATE_OPTION)
      Fail(diag::kConnectionNotOpen);
    ClearError();
    return;
  }
  const bool known =
      (option >= SQL_ACCESS_MODE && option <= SQL_PACKET_SIZE) || IsQualifier(option);
  if (!known) Fail(option < 1000 ? diag::kOptionTypeRange : diag::kNotCapable);
  // "Points to accessible memory" is a null test here.
  if (value == nullptr) Fail(diag::kGeneralError);
  auto number = [&](std::uint32_t field) { std::memcpy(value, &field, sizeof field); };
  switch (option) {
    case SQL_ACCESS_MODE:
      number(access_mode_);
      break;
    case SQL_AUTOCOMMIT:
      number(autocommit_);
      break;
    case SQL_LOGIN_TIMEOUT:
      number(login_timeout_);
      break;
    case SQL_OPT_TRACE:
      number(trace_);
      break;
    case SQL_OPT_TRACEFILE:
      CopyOptionText(trace_file_, value);
      break;
    case SQL_TRANSLATE_DLL:
      if (!translation_library_) Fail(diag::kGeneralError);
      CopyOptionText(translation_dll_, value);
      break;
    case SQL_TRANSLATE_OPTION:
      number(translation_option_);
      break;
    case SQL_TXN_ISOLATION:
      number(isolation_);
      break;
    case SQL_ODBC_CURSORS:
      number(odbc_cursors_);
      break;
    case SQL_QUIET_MODE:
      std::memcpy(value, &quiet_mode_, sizeof quiet_mode_);
      break;
    case SQL_PACKET_SIZE:
      number(packet_size_);
      break;
    default:
      CopyOptionText(database_, value);
      break;  // the current qualifier
  }
  ClearError();
}

}  // namespace qx::driver

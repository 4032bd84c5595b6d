// The statement record: its connection, host statement, text, bindings and execution state.
#include "driver/api/statement.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "driver/api/async_gate.h"
#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/api/info_store.h"
#include "driver/common/diagnostics.h"
#include "driver/convert/getdata_conversion.h"
#include "driver/convert/parameter_rules.h"
#include "driver/convert/text_out.h"
#include "driver/host/host_access.h"
#include "driver/translate/action_stream.h"
#include "platform/text_case.h"
#include "shared/numbers.h"

namespace qx::driver {

namespace {
// Generated names are this prefix followed by a decimal number. AssignDefaultCursorName reads that
// number back from the sibling statements.
constexpr std::string_view kDefaultCursorPrefix = "SQL_CUR";

// Names are stored uppercased, so every later comparison is case-insensitive.
std::string UpperCased(std::string text) {
  qx::platform::UpperInPlace(text);
  return text;
}

// The option defaults, by option number.
constexpr std::array<SQLULEN, CODBCStatement::kOptionCount> kOptionDefaults = {
    0, 0, 0, 0, 0, 0, 0, SQL_CONCUR_READ_ONLY, 0, 1, 0, SQL_RD_ON, 0};
}  // namespace

CODBCStatement::CODBCStatement(CODBCConnection* connection)
    : CODBCRecord(RecordKind::kStatement), connection_(connection), options_(kOptionDefaults) {}

CODBCStatement::~CODBCStatement() {
  // Bindings and the state are dropped before CloseCursor runs. The host statement is deleted only
  // when host access is available, and the async gate is then told to forget this statement before
  // the record goes away.
  cursor_name_.clear();
  stream_.reset();
  ResetParams();
  UnbindColumns();
  state_ = kStateNone;
  CloseCursor();
  if (CHostAccess* host = GetHostAccess()) host->DeleteHostStatement(host_statement_);
  host_statement_ = nullptr;
  if (CAsyncGate* gate = GetAsyncGate()) gate->ForgetStatement(this);
  connection_ = nullptr;
}

// ---------------------------------------------------------------- cursor names

void CODBCStatement::SetCursorName(const SQLCHAR* name, SQLSMALLINT length) {
  ArmError();
  // Renaming is refused while a result set is open.
  if (result_open_) Fail(diag::kInvalidCursorState);
  // The name ends at its terminator; a given length also bounds it, so the
  // application's buffer is never read past its end.
  const char* chars = reinterpret_cast<const char*>(name);
  std::string given;
  if (chars != nullptr) {
    given = length > 0 ? std::string(chars, strnlen(chars, static_cast<std::size_t>(length)))
                       : std::string(chars);
  }
  const std::string upper = UpperCased(std::move(given));
  bool same;
  // A length of 0 always counts as a duplicate. A negative length compares whole names, and a
  // positive length compares only that many characters. For example, with "ABC" current, the name
  // "abcd" with length 3 compares "ABC" with "ABC" and is refused.
  if (length == 0) {
    same = true;
  } else if (length < 0) {
    same = upper == cursor_name_;
  } else {
    const auto n = static_cast<std::size_t>(length);
    same = upper.substr(0, n) == cursor_name_.substr(0, n);
  }
  if (same) Fail(diag::kDuplicateCursorName);
  if (connection_ != nullptr) {
    // Any statement of the connection already holding the name refuses it too.
    for (const auto& other : connection_->statements())
      if (other->cursor_name_ == upper) Fail(diag::kDuplicateCursorName);
  }
  // The length limit is checked after the duplicate tests, so a name that is both too long and a
  // duplicate is reported as a duplicate.
  if (upper.size() > kMaxCursorName) Fail(diag::kInvalidCursorName);
  cursor_name_ = upper;
  ClearError();
}

void CODBCStatement::GetCursorName(SQLCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* out_length) {
  ArmError();
  // Having no name is reported before a bad buffer size is.
  if (cursor_name_.empty()) Fail(diag::kNoCursorName);
  if (out_max < 0) Fail(diag::kInvalidLength);
  // Never more than 30 characters, whatever the buffer: the 31st character
  // of the longest name is not copied, but the length output tells the
  // application that it exists. A buffer of 31 bytes is too short for that
  // name, whose first 30 characters it holds.
  const std::string_view name(cursor_name_);
  const bool cut =
      CopyTextOut(name.substr(0, std::min(name.size(), kMaxCursorNameCopy)), out, out_max) ||
      (out != nullptr && static_cast<SQLLEN>(name.size()) >= out_max);
  if (out_length != nullptr) *out_length = static_cast<SQLSMALLINT>(cursor_name_.size());
  // The name and length are already written when the warning is raised.
  if (cut) Fail(diag::kDataTruncated, SQL_SUCCESS_WITH_INFO);
  ClearError();
}

// For example, siblings named SQL_CUR1 and SQL_CUR4 make this statement SQL_CUR5. A sibling named
// SQL_CURX parses as 0. A statement that the registry does not link to a connection keeps its
// current name.
void CODBCStatement::AssignDefaultCursorName() {
  CHandleRegistry* registry = GetRegistry();
  CODBCConnection* owner = registry != nullptr ? registry->FindStatementConnection(this) : nullptr;
  if (owner == nullptr) return;
  std::uint32_t largest = 0;
  for (const auto& other : owner->statements()) {
    if (other.get() == this) continue;
    const std::string& name = other->cursor_name_;
    if (name.compare(0, kDefaultCursorPrefix.size(), kDefaultCursorPrefix) != 0) continue;
    const auto number = static_cast<std::uint32_t>(
        std::strtol(name.c_str() + kDefaultCursorPrefix.size(), nullptr, 10));
    largest = std::max(largest, number);
  }
  cursor_name_ = std::string(kDefaultCursorPrefix) + std::to_string(largest + 1);
}

CODBCStatement* CODBCStatement::FindCursorStatement(std::string_view name) const {
  if (connection_ == nullptr) return nullptr;
  const std::string upper = UpperCased(std::string(name));
  // Only another statement whose kind_ is 1 and whose stored name equals the uppercased argument
  // is returned. The first such statement in the connection's order wins.
  for (const auto& other : connection_->statements())
    if (other.get() != this && other->cursor_name_ == upper && other->kind_ == 1)
      return other.get();
  return nullptr;
}

// ---------------------------------------------------------------- bindings

void CODBCStatement::BindCol(SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER value,
                             SQLLEN buffer_length, SQLLEN* indicator) {
  ArmError();
  // Valid columns run from 1 to result_columns_, so column 0 is always refused here.
  if (column == 0 || column > static_cast<std::uint16_t>(result_columns_))
    Fail(diag::kInvalidColumn);
  if (buffer_length < 0) Fail(diag::kInvalidLength);
  const std::size_t index = column - 1u;
  if (value == nullptr) {
    // Unbinding a column that was never bound is accepted and changes nothing.
    if (index < columns_.size()) columns_[index].reset();
    ClearError();
    return;
  }
  // A type no value converts to is refused here, not row by row at the
  // fetch, where a loose reading of the row statuses takes the untouched
  // buffers for data. An unbinding (above) takes any type.
  if (!IsResultCType(c_type)) Fail(diag::kProgramTypeRange);
  // The vector grows to reach the column. The slots it skips stay null, meaning unbound.
  if (index >= columns_.size()) columns_.resize(index + 1);
  if (columns_[index] == nullptr) {
    columns_[index] = std::make_unique<CBoundColumn>(c_type, value, buffer_length, indicator);
  } else {
    columns_[index]->Set(c_type, value, buffer_length, indicator);
  }
  ClearError();
}

void CODBCStatement::BindParameter(SQLUSMALLINT number, SQLSMALLINT param_type, SQLSMALLINT c_type,
                                   SQLSMALLINT sql_type, SQLULEN precision, SQLSMALLINT scale,
                                   SQLPOINTER value, SQLLEN buffer_length, SQLLEN* indicator) {
  ArmError();
  // The order of the checks decides which diagnostic is reported: C type, SQL type, the pair's
  // rule, both pointers null, then the number, and finally the scale.
  if (!IsParameterCType(c_type)) Fail(diag::kProgramTypeRange);
  if (!IsParameterSqlType(sql_type)) Fail(diag::kSqlTypeRange);
  if (!ParameterRuleFor(c_type, sql_type).bindable) Fail(diag::kRestrictedType);
  if (value == nullptr && indicator == nullptr) Fail(diag::kInvalidArgument);
  if (number == 0 || number > kMaxParameters) Fail(diag::kInvalidParameterNumber);
  if (scale < 0) Fail(diag::kInvalidScale);
  // SQL_C_DEFAULT is resolved only after the checks, so the stored binding always holds a concrete
  // C type.
  if (c_type == SQL_C_DEFAULT) c_type = qx::shared::DefaultCTypeOfSqlType(sql_type);
  const CBoundParameter::Binding binding{param_type, c_type, sql_type,      precision,
                                         scale,      value,  buffer_length, indicator};
  const std::size_t index = number - 1u;
  if (index >= parameters_.size()) parameters_.resize(index + 1);
  // Rebinding a number reuses its existing object. A new number grows the vector, leaving any
  // skipped numbers null.
  if (parameters_[index] == nullptr) {
    parameters_[index] = std::make_unique<CBoundParameter>(binding);
  } else {
    parameters_[index]->Set(binding);
  }
  ClearError();
}

// Clearing destroys every bound column object, so no binding survives into a later fetch.
void CODBCStatement::UnbindColumns() { columns_.clear(); }

// Clearing destroys every bound parameter object; the numbers must be bound again before they are
// used.
void CODBCStatement::ResetParams() { parameters_.clear(); }

void CODBCStatement::NotAvailable() {
  // Always ends with the not-capable diagnostic; the arming step only matters if posting it fails.
  ArmError();
  Fail(diag::kNotCapable);
}

}  // namespace qx::driver

// Preparing and executing statements: translation, parameter checks,
// parameter sets and data at execution. Also the translation's view of the
// statement record.
#include <cstring>
#include <string>
#include <vector>

#include "driver/api/connection.h"
#include "driver/api/driver_app.h"
#include "driver/api/statement.h"
#include "driver/common/diagnostics.h"
#include "driver/convert/parameter_rules.h"
#include "driver/host/host_access.h"
#include "driver/host/odbc_ini.h"
#include "driver/translate/action_stream.h"
#include "driver/translate/sql_parser.h"
#include "support/telsar32.h"

namespace qx::driver {

namespace {
// The capacity that the support library's DOWNLOAD conversion writes into.
constexpr int kDownloadCapacity = 4096;
constexpr std::size_t kOptSelectFlagChars = 80;

CHostAccess& HostOf(CODBCStatement& statement) {
  CHostAccess* host = GetHostAccess();
  if (host == nullptr) statement.NotAvailable();
  return *host;
}
}  // namespace

// ---------------------------------------------------------------- preparing

void CODBCStatement::SetSqlText(const SQLCHAR* text, SQLINTEGER length) {
  if (text == nullptr) Fail(diag::kInvalidArgument);
  if (length <= 0 && length != SQL_NTS) Fail(diag::kInvalidLength);
  // An explicit length is the whole text: nothing past it is read. A NUL
  // inside it would end the text for everything that reads it as a C
  // string, and a shorter statement than the one given would run.
  const char* chars = reinterpret_cast<const char*>(text);
  if (length != SQL_NTS && std::memchr(chars, '\0', static_cast<std::size_t>(length)) != nullptr)
    Fail(diag::kSyntaxError);
  sql_text_ =
      length == SQL_NTS ? std::string(chars) : std::string(chars, static_cast<std::size_t>(length));
  marker_count_ = 0;
}

namespace {
// The support library's conversion of a DOWNLOAD request into a SELECT. A
// line of the definition file that it could not read is named: the user
// mends that line.
bool ConvertDownload(const std::string& request, std::string& select_text, std::string& failure) {
  std::vector<char> buffer(kDownloadCapacity, '\0');
  const int result = DownloadFile(request.c_str(), buffer.data(), kDownloadCapacity);
  if (result < 0) {
    failure = "line " + std::to_string(-static_cast<long long>(result)) +
              " of the query definition file is not understood: each line begins with its "
              "keyword padded to 12 characters";
    return false;
  }
  if (result != 1) return false;
  select_text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return true;
}

// Gives the translation back to its statement however the work ends, so a
// failed translation leaves what it built, as the statement's own.
struct KeepOnExit {
  CODBCStatement& statement;
  qx::translate::Translation& translation;
  void (CODBCStatement::*keep)(qx::translate::Translation&);
  ~KeepOnExit() { (statement.*keep)(translation); }
};
}  // namespace

std::string_view CODBCStatement::NoStatementToken() const {
  return stream_ != nullptr ? std::string_view(stream_->no_statement_token) : std::string_view();
}

qx::translate::Translation CODBCStatement::LendTranslation() {
  qx::translate::Translation t;
  t.stream = std::move(stream_);
  t.kind = kind_;
  t.parameter_count = marker_count_;
  t.marker_form = marker_form_;
  t.has_host_statement = host_statement_ != nullptr;
  if (host_statement_ != nullptr) {
    t.configured_path = host_statement_->configured_path;
    t.runtime_path = host_statement_->runtime_path;
    t.drda_preference = host_statement_->drda_preference;
    t.builtin_procedure = host_statement_->builtin_procedure;
  }
  return t;
}

void CODBCStatement::KeepTranslation(qx::translate::Translation& t) {
  stream_ = std::move(t.stream);
  kind_ = t.kind;
  marker_count_ = t.parameter_count;
  if (host_statement_ != nullptr) {
    host_statement_->configured_path = t.configured_path;
    host_statement_->runtime_path = t.runtime_path;
    host_statement_->drda_preference = t.drda_preference;
    host_statement_->builtin_procedure = t.builtin_procedure;
  }
}

void CODBCStatement::TranslateSQL() {
  qx::translate::Translation t = LendTranslation();
  KeepOnExit keep{*this, t, &CODBCStatement::KeepTranslation};
  qx::translate::ParseAndTranslate(*this, t);
  qx::translate::ResolveDownload(*this, t, ConvertDownload);
}

std::string CODBCStatement::NativeText() {
  using qx::translate::MarkerForm;
  struct FormOnExit {
    MarkerForm& form;
    ~FormOnExit() { form = MarkerForm::kValues; }
  } restore{marker_form_};
  marker_form_ = MarkerForm::kMarkers;
  TranslateSQL();
  std::uint16_t path = 0;
  const bool transfer = kind_ == kKindSelect && host_statement_ != nullptr &&
                        host_statement_->configured_path == kPathAutomatic &&
                        host_statement_->GetQueryPath(&path) != 0 && path == kPathTransfer;
  CHostAccess* host = GetHostAccess();
  if (transfer && host != nullptr && connection() != nullptr && connection()->IsConnected()) {
    // The path is decided as the execution decides it: by the transfer
    // function's answer. Markers have no values yet; the result's columns,
    // which alone decide then, do not depend on them.
    const bool markers = marker_count_ > 0;
    if (markers) {
      marker_form_ = MarkerForm::kNulls;
      Respell(true);
    }
    if (host->TransferRefusesQuery(*this, markers)) host_statement_->runtime_path = kPathDRDA;
    marker_form_ = MarkerForm::kMarkers;
    Respell(true);
  }
  const char* text = HostText();
  return text != nullptr ? std::string(text) : std::string();
}

void CODBCStatement::Respell(bool from_first_parameter) {
  const std::uint16_t path_before =
      host_statement_ != nullptr ? host_statement_->runtime_path : std::uint16_t{0};
  {
    qx::translate::Translation t = LendTranslation();
    KeepOnExit keep{*this, t, &CODBCStatement::KeepTranslation};
    if (from_first_parameter) qx::translate::SetParameterIndex(t, 0);
    qx::translate::Run(*this, t);
    qx::translate::ResolveDownload(*this, t, ConvertDownload);
  }
  // The values of this execution took the statement to the DRDA path (a
  // NULL parameter): what its prepare left open on the transfer path ends.
  if (host_statement_ != nullptr && path_before == kPathTransfer &&
      host_statement_->runtime_path == kPathDRDA)
    HostOf(*this).ClosePendingRequest(*this);
}

void CODBCStatement::TranslateAndPrepare(bool direct) {
  RequireLink();
  CHostAccess& host = HostOf(*this);
  host.PreviewStatement(*this);
  TranslateSQL();
  // A warning of the host's still prepared the statement: it is given once
  // the statement stands prepared.
  bool warned = false;
  if (direct) {
    host.PrepareTranslated(*this);
  } else {
    try {
      host.Prepare(*this);
    } catch (const CODBCException& e) {
      if (e.GetReturnCode() != SQL_SUCCESS_WITH_INFO) throw;
      warned = true;
    }
  }
  state_ = kStatePrepared;
  if (cursor_name_.empty()) AssignDefaultCursorName();
  if (warned) throw CODBCException(SQL_SUCCESS_WITH_INFO);
  ClearError();
}

void CODBCStatement::Prepare(const SQLCHAR* text, SQLINTEGER length) {
  ArmError();
  // An open result keeps its column descriptions: nothing is translated or
  // prepared over it.
  if (result_open_) Fail(diag::kInvalidCursorState);
  SetSqlText(text, length);
  TranslateAndPrepare(false);
}

void CODBCStatement::ExecDirect(const SQLCHAR* text, SQLINTEGER length) {
  ArmError();
  if (result_open_) Fail(diag::kInvalidCursorState);
  SetSqlText(text, length);
  TranslateAndPrepare(true);
  ExecuteParamSets();
}

void CODBCStatement::StartExecDirect(const SQLCHAR* text, SQLINTEGER length) {
  ArmError();
  if (parameters_.size() < marker_count_) Fail(diag::kWrongParameterCount);
  if (result_open_) Fail(diag::kInvalidCursorState);
  SetSqlText(text, length);
}

void CODBCStatement::CollectExecDirect() {
  if (result_open_) Fail(diag::kInvalidCursorState);
  TranslateAndPrepare(true);
  ExecuteParamSets();
}

// ---------------------------------------------------------------- executing

void CODBCStatement::CheckBeforeExecution(std::uint16_t lowest_state) {
  if (parameters_.size() < marker_count_) Fail(diag::kWrongParameterCount);
  if (state_ < lowest_state) Fail(diag::kFunctionSequence);
  if (result_open_) Fail(diag::kInvalidCursorState);
}

void CODBCStatement::CheckOneSetPerResult() {
  // Each set of a query would have a result of its own, and the statement
  // holds one: a query with a parameter array is refused before anything
  // runs, rather than running every set and leaving the last set's rows.
  if (parameter_sets_ > 1 && (kind_ == kKindSelect || kind_ == kKindBuiltinProcedure))
    Fail(diag::kNotCapable);
}

bool CODBCStatement::CheckParameters(bool ask_for_data) {
  for (const auto& record : parameters_) {
    if (record == nullptr) Fail(diag::kInvalidLength);
    if (ask_for_data && record->NeedsData()) {
      // Every value sent at execution time is asked for anew: nothing of an
      // earlier execution is kept or appended to.
      for (const auto& other : parameters_)
        if (other != nullptr && other->NeedsData()) other->BeginDataAtExecution();
      state_ = kStateNeedsData;
      data_at_exec_parameter_ = -1;
      ClearError();
      throw CODBCException(SQL_NEED_DATA);
    }
    if (!ask_for_data && record->NeedsData() && record->AwaitingValue())
      Fail(diag::kInvalidLength);  // no value was put
    const bool has_indicator = record->HasEffectiveIndicator();
    const SQLLEN indicator = record->EffectiveIndicator();
    if (record->EffectiveValue() == nullptr && has_indicator && indicator != 0 &&
        indicator != SQL_NULL_DATA)
      Fail(diag::kInvalidLength);
    if (has_indicator && indicator < 0 && indicator != SQL_NTS && indicator != SQL_NULL_DATA)
      Fail(diag::kInvalidLength);
  }
  return false;
}

void CODBCStatement::CheckParameterSets() {
  // The first set's values were checked with the data at execution; every
  // further set's length/indicators are checked before any set runs, so a
  // bad one in a later set runs nothing.
  for (SQLULEN set = 1; set < parameter_sets_; ++set) {
    for (const auto& record : parameters_) {
      // A value sent at execution time serves every set.
      if (record == nullptr || record->has_collected()) continue;
      const CBoundParameter::Binding& binding = record->GetBinding();
      if (binding.indicator == nullptr) continue;
      const SQLLEN indicator = binding.indicator[set];
      if (binding.value == nullptr && indicator != 0 && indicator != SQL_NULL_DATA)
        Fail(diag::kInvalidLength);
      if (indicator < 0 && indicator != SQL_NTS && indicator != SQL_NULL_DATA)
        Fail(diag::kInvalidLength);
    }
  }
}

void CODBCStatement::RunParameterSets() {
  RequireLink();
  CheckOneSetPerResult();
  CheckParameterSets();
  execution_warning_ = false;
  try {
    for (SQLULEN set = 0; set < parameter_sets_; ++set) {
      if (parameter_set_counter_ != nullptr) *parameter_set_counter_ = set;
      current_set_ = set;
      // Each set: its host text, the host's execution, the text freed.
      if (stream_ != nullptr) {
        Respell(true);
        try {
          HostOf(*this).Execute(*this);
        } catch (const CODBCException& e) {
          // A warning of the host's still ran the set.
          if (e.GetReturnCode() != SQL_SUCCESS_WITH_INFO) throw;
          execution_warning_ = true;
        }
        if (stream_ != nullptr) stream_->FreeOutput();
      }
      state_ = kStateExecuted;
      result_open_ = kind_ == kKindSelect || kind_ == kKindBuiltinProcedure;
      row_counter_ = 0;
      current_row_ = 0;
      rows_ended_ = false;
      // A new result: no rowset of the last one stays.
      scroll_.Reset();
    }
  } catch (...) {
    // A set that fails ends the execution: no result of an earlier set stays
    // open for the application to find.
    current_set_ = 0;
    if (result_open_) CloseCursor();
    throw;
  }
  current_set_ = 0;
}

void CODBCStatement::EndExecution() {
  // The diagnostic a warning posted stays for SQLError.
  if (execution_warning_) throw CODBCException(SQL_SUCCESS_WITH_INFO);
  ClearError();
}

void CODBCStatement::ExecuteParamSets() {
  CheckBeforeExecution(kStatePrepared);
  CheckOneSetPerResult();
  CheckParameters(true);
  RunParameterSets();
  EndExecution();
}

void CODBCStatement::StartExecute() {
  ArmError();
  CheckBeforeExecution(kStatePrepared);
}

void CODBCStatement::CollectExecute() {
  CheckOneSetPerResult();
  CheckParameters(true);
  RunParameterSets();
  EndExecution();
}

bool CODBCStatement::AnyParameterNeedsData() const {
  for (const auto& record : parameters_) {
    if (record == nullptr) return false;
    if (record->NeedsData()) return true;
  }
  return false;
}

// ---------------------------------------------------------------- data at execution

void CODBCStatement::ParamData(SQLPOINTER* token) {
  ArmError();
  if (token == nullptr) Fail(diag::kInvalidArgument);
  if (state_ != kStateNeedsData) Fail(diag::kFunctionSequence);
  if (!AnyParameterNeedsData()) Fail(diag::kNoDataPending);
  for (std::size_t i = static_cast<std::size_t>(data_at_exec_parameter_ + 1);
       i < parameters_.size(); ++i) {
    const auto& record = parameters_[i];
    if (record == nullptr || !record->NeedsData()) continue;
    data_at_exec_parameter_ = static_cast<std::int32_t>(i);
    // The application's own bound pointer identifies the parameter; the
    // driver's buffer is never handed out.
    *token = record->GetBinding().value;
    ClearError();
    throw CODBCException(SQL_NEED_DATA);
  }
  CheckParameters(false);
  data_at_exec_parameter_ = -1;
  RunParameterSets();
  EndExecution();
}

void CODBCStatement::PutData(SQLPOINTER value, SQLLEN length) {
  ArmError();
  if (state_ != kStateNeedsData) Fail(diag::kFunctionSequence);
  if (data_at_exec_parameter_ < 0 ||
      static_cast<std::size_t>(data_at_exec_parameter_) >= parameters_.size() ||
      parameters_[static_cast<std::size_t>(data_at_exec_parameter_)] == nullptr)
    Fail(diag::kNoDataPending);
  if (length < 0 && length != SQL_NTS && length != SQL_NULL_DATA) Fail(diag::kInvalidLength);
  // A value of some bytes needs somewhere to read them from.
  if (value == nullptr && (length > 0 || length == SQL_NTS)) Fail(diag::kInvalidArgument);
  CBoundParameter& record = *parameters_[static_cast<std::size_t>(data_at_exec_parameter_)];
  const SQLSMALLINT c_type = record.GetBinding().c_type;
  PutResult result = PutResult::kStored;
  if (c_type == SQL_C_CHAR || c_type == SQL_C_BINARY) {
    result = record.PutVariableData(value, length);
  } else if (const std::size_t size = FixedCTypeSize(c_type); size != 0) {
    result = record.PutFixedData(value, length, size);
  }
  if (result == PutResult::kSecondFixedValue) Fail(diag::kNumericRange);
  if (result == PutResult::kTooLong) Fail(diag::kStringTruncation);
  ClearError();
}

// ---------------------------------------------------------------- parameter questions

void CODBCStatement::DescribeParam(SQLUSMALLINT number, SQLSMALLINT* sql_type, SQLULEN* precision,
                                   SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  ArmError();
  if (number == 0 || number > parameters_.size() || parameters_[number - 1u] == nullptr)
    Fail(diag::kInvalidParameterNumber);
  const CBoundParameter::Binding& binding = parameters_[number - 1u]->GetBinding();
  if (sql_type != nullptr) *sql_type = binding.sql_type;
  if (precision != nullptr) *precision = binding.precision;
  if (scale != nullptr) *scale = binding.scale;
  if (nullable != nullptr) *nullable = SQL_NO_NULLS;
  ClearError();
}

void CODBCStatement::NumParams(SQLSMALLINT* count) {
  ArmError();
  if (count != nullptr) *count = static_cast<SQLSMALLINT>(marker_count_);
  ClearError();
}

// ---------------------------------------------------------------- the translation's view

bool CODBCStatement::GetConnectionFacts(qx::translate::ConnectionFacts& out) const {
  if (connection_ == nullptr) return false;
  out.database = connection_->database();
  out.user_id = connection_->user();
  if (const CDataSourceProfile* profile = connection_->profile()) {
    out.profile_query_type = static_cast<std::uint16_t>(profile->query_type);
  } else {
    out.profile_query_type.reset();
  }
  return true;
}

std::string CODBCStatement::OptSelectFlagValue() const {
  if (connection_ == nullptr) return {};
  return ReadOdbcIni(connection_->dsn(), "OptSelectFlag", kOptSelectFlagChars);
}

std::uint16_t CODBCStatement::CursorNumberOf(std::string_view name) const {
  const CODBCStatement* other = FindCursorStatement(name);
  if (other == nullptr || other->host_statement_ == nullptr) return 0;
  return other->host_statement_->cursor_number;
}

bool CODBCStatement::GetParameter(std::uint16_t index, qx::translate::ParameterBinding& out) const {
  if (index >= parameters_.size() || parameters_[index] == nullptr) return false;
  const CBoundParameter& record = *parameters_[index];
  const CBoundParameter::Binding& binding = record.GetBinding();
  out.c_type = binding.c_type;
  out.sql_type = binding.sql_type;
  out.precision = binding.precision;
  out.scale = binding.scale;
  out.buffer_length = binding.buffer_length;
  if (record.has_collected()) {
    out.value = record.EffectiveValue();
    out.length_indicator = record.collected_length_ptr();
    return true;
  }
  if (record.NeedsData()) {
    // Its value comes at execution: until then the bound buffer holds only
    // the application's token, which is no value (a text written from it
    // before the execution has no value there: NULL).
    out.value = nullptr;
    out.length_indicator = nullptr;
    out.awaited = true;
    return true;
  }
  // Parameter arrays are column-wise: set j takes the j-th element of the
  // value array (elements of the C type's size, or of the buffer length for
  // character and binary values) and the j-th length/indicator.
  const std::size_t fixed = FixedCTypeSize(binding.c_type);
  const std::size_t element =
      fixed != 0 ? fixed
                 : static_cast<std::size_t>(binding.buffer_length > 0 ? binding.buffer_length : 0);
  out.value = binding.value == nullptr
                  ? nullptr
                  : static_cast<const char*>(binding.value) + current_set_ * element;
  out.length_indicator = binding.indicator == nullptr ? nullptr : binding.indicator + current_set_;
  out.element_bounded = parameter_sets_ > 1;
  return true;
}

void CODBCStatement::Fail(qx::translate::MessagePair pair) {
  CODBCRecord::Fail(DiagnosticPair{pair.state_id, pair.message_id});
}

void CODBCStatement::FailWithDetail(qx::translate::MessagePair pair, std::string_view detail) {
  FailStatementWithDetail(*this, DiagnosticPair{pair.state_id, pair.message_id}, detail);
}

// ---------------------------------------------------------------- the host side's view

const char* CODBCStatement::HostText() const {
  return stream_ != nullptr ? stream_->GetHostText() : nullptr;
}

void CODBCStatement::ReplaceHostText(std::string_view text) {
  if (stream_ != nullptr) stream_->SetOutputText(text);
}

void CODBCStatement::RebuildHostText() { Respell(false); }

std::size_t CODBCStatement::BoundParameterCount() const {
  std::size_t bound = 0;
  for (const auto& record : parameters_) bound += record != nullptr ? 1 : 0;
  return bound;
}

}  // namespace qx::driver

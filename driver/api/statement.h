// The statement record: its connection, its host statement, its text and
// translated action stream, its options, bindings, cursor name, execution
// state and error slot. It is also what the translation works on.
// The catalog bodies answer as a host that cannot be reached does until
// they exist: "S1C00" and SQL_ERROR.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/api/bound_records.h"
#include "driver/api/connection.h"
#include "driver/api/odbc_record.h"
#include "driver/host/host_records.h"
#include "driver/host/scroll_cursor.h"
#include "driver/translate/translation_target.h"

namespace qx::translate {
class CActionStream;
}

namespace qx::driver {

class CHostAccess;
class CHostStatement;
struct GetDataPieces;

// Execution states of a statement.
enum StatementState : std::uint16_t {
  kStateNone = 0,
  kStateAllocated = 1,
  kStatePrepared = 2,
  kStateNeedsData = 3,
  kStateExecuted = 4,
};

class CODBCStatement : public CODBCRecord,
                       public qx::translate::TranslationTarget,
                       public HostStatementRecord {
 public:
  static constexpr std::size_t kMaxCursorName = 31;
  // SQLGetCursorName copies at most this many characters, whatever the
  // buffer; the length output still carries the whole name's length.
  static constexpr std::size_t kMaxCursorNameCopy = 30;
  static constexpr SQLUSMALLINT kMaxParameters = 256;
  static constexpr SQLUSMALLINT kOptionCount = 13;  // SQL_QUERY_TIMEOUT .. SQL_USE_BOOKMARKS

  explicit CODBCStatement(CODBCConnection* connection);
  ~CODBCStatement() override;

  CODBCConnection* connection() const override { return connection_; }
  CHostStatement* host_statement() const override { return host_statement_; }
  std::uint32_t QueryTimeoutAsked() const override { return query_timeout_asked_; }
  void set_host_statement(CHostStatement* host) { host_statement_ = host; }

  // ---- Cursor names.
  void SetCursorName(const SQLCHAR* name, SQLSMALLINT length);
  // Copies into `out` (when given) and answers SQL_SUCCESS_WITH_INFO by
  // exception when the name was cut.
  void GetCursorName(SQLCHAR* out, SQLSMALLINT out_max, SQLSMALLINT* out_length);
  void ResetCursorName() { cursor_name_.clear(); }
  void AssignDefaultCursorName();
  const std::string& cursor_name() const { return cursor_name_; }
  CODBCStatement* FindCursorStatement(std::string_view name) const;

  // ---- Bindings.
  void BindCol(SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER value, SQLLEN buffer_length,
               SQLLEN* indicator);
  void BindParameter(SQLUSMALLINT number, SQLSMALLINT param_type, SQLSMALLINT c_type,
                     SQLSMALLINT sql_type, SQLULEN precision, SQLSMALLINT scale, SQLPOINTER value,
                     SQLLEN buffer_length, SQLLEN* indicator);
  void UnbindColumns();
  void ResetParams();
  const std::vector<std::unique_ptr<CBoundColumn>>& bound_columns() const { return columns_; }
  const std::vector<std::unique_ptr<CBoundParameter>>& parameters() const { return parameters_; }

  // ---- Options, parameter sets and cursor closing.
  void SetStmtOption(SQLUSMALLINT option, SQLULEN value);
  void GetStmtOption(SQLUSMALLINT option, SQLPOINTER value);
  // The stored value of options 0 to 12 without touching the error slot.
  SQLULEN OptionValue(SQLUSMALLINT option) const override { return options_.at(option); }
  void SetScrollOptions(SQLUSMALLINT concurrency, SQLLEN keyset, SQLUSMALLINT rowset);
  void ParamOptions(SQLULEN rows, SQLULEN* row_counter);
  void CloseCursor();
  void EndTransaction(SQLUSMALLINT type);

  // ---- Preparing and executing.
  void Prepare(const SQLCHAR* text, SQLINTEGER length);
  void ExecuteParamSets();
  void StartExecute();
  void CollectExecute();
  void ExecDirect(const SQLCHAR* text, SQLINTEGER length);
  void StartExecDirect(const SQLCHAR* text, SQLINTEGER length);
  void CollectExecDirect();
  void ParamData(SQLPOINTER* token);
  void PutData(SQLPOINTER value, SQLLEN length);
  void DescribeParam(SQLUSMALLINT number, SQLSMALLINT* sql_type, SQLULEN* precision,
                     SQLSMALLINT* scale, SQLSMALLINT* nullable);
  void NumParams(SQLSMALLINT* count);
  // Translates the statement's text into a new action stream.
  void TranslateSQL();
  // SQLNativeSql's answer for the statement's text: its translation with
  // its markers as written, spelled for the path it will take (a query the
  // transfer function would refuse for its columns is spelled for the DRDA
  // path, as its execution would be).
  std::string NativeText();
  // Keeps `text` as the statement's SQL text.
  void SetSqlText(const SQLCHAR* text, SQLINTEGER length);
  bool AnyParameterNeedsData() const;

  std::uint16_t state() const override { return state_; }
  bool result_open() const { return result_open_; }
  void set_result_open(bool open) { result_open_ = open; }
  std::int32_t data_at_exec_parameter() const { return data_at_exec_parameter_; }
  // The parameter set that runs now (0 outside an execution).
  SQLULEN current_parameter_set() const { return current_set_; }
  const std::string& sql_text() const { return sql_text_; }
  qx::translate::CActionStream* action_stream() const { return stream_.get(); }

  // ---- Results.
  void RowCount(SQLLEN* count);
  void NumResultCols(SQLSMALLINT* count);
  void DescribeCol(SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT name_max,
                   SQLSMALLINT* name_length, SQLSMALLINT* sql_type, SQLULEN* precision,
                   SQLSMALLINT* scale, SQLSMALLINT* nullable);
  void ColAttributes(SQLUSMALLINT column, SQLUSMALLINT descriptor, SQLPOINTER text,
                     SQLSMALLINT text_max, SQLSMALLINT* text_length, SQLLEN* number);
  void Fetch();
  // SQLExtendedFetch and SQLSetPos: the statement's checks, then the
  // host-access object's scrollable cursor. A rowset of one row read on
  // (the driver manager's form of an ODBC 3 SQLFetch) is filled as SQLFetch
  // fills its row.
  void ExtendedFetch(SQLUSMALLINT type, SQLLEN irow, SQLULEN* row_count, SQLUSMALLINT* row_status);
  void SetPos(SQLSETPOSIROW row, SQLUSMALLINT option, SQLUSMALLINT lock);
  void GetData(SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER value, SQLLEN buffer_length,
               SQLLEN* indicator);
  std::int16_t result_columns() const override { return result_columns_; }
  void set_result_columns(std::int16_t count) override { result_columns_ = count; }
  // Rows read since the execution (-1 once the end was reached) and the key
  // of the current row (0: none).
  std::int32_t row_counter() const override { return row_counter_; }
  void set_row_counter(std::int32_t value) override { row_counter_ = value; }
  std::int32_t current_row() const override { return current_row_; }
  void set_current_row(std::int32_t value) override { current_row_ = value; }
  ScrollCursor& scroll() override { return scroll_; }

  // ---- The host side's view of the statement.
  bool IsTranslated() const override { return stream_ != nullptr; }
  const char* HostText() const override;
  void ReplaceHostText(std::string_view text) override;
  void RebuildHostText() override;
  std::size_t BoundParameterCount() const override;
  void PostError(DiagnosticPair pair, std::int32_t native_error = 0) override {
    CODBCRecord::PostError(pair, native_error);
  }
  void PostErrorText(std::string_view state, std::int32_t native_error,
                     std::string_view message) override {
    CODBCRecord::PostErrorText(state, native_error, message);
  }
  void PostWarning(DiagnosticPair pair) override {
    CODBCRecord::PostError(pair);
    execution_warning_ = true;
  }

  // ---- Catalog functions: each checks its arguments, hands the work to the
  // host-access object and leaves the statement with an open result set of
  // its catalog kind.
  void Tables(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length, const SQLCHAR* owner,
              SQLSMALLINT owner_length, const SQLCHAR* table, SQLSMALLINT table_length,
              const SQLCHAR* type, SQLSMALLINT type_length);
  void Columns(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length, const SQLCHAR* owner,
               SQLSMALLINT owner_length, const SQLCHAR* table, SQLSMALLINT table_length,
               const SQLCHAR* column, SQLSMALLINT column_length);
  void Statistics(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length, const SQLCHAR* owner,
                  SQLSMALLINT owner_length, const SQLCHAR* table, SQLSMALLINT table_length,
                  SQLUSMALLINT unique, SQLUSMALLINT accuracy);
  void TablePrivileges(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length, const SQLCHAR* owner,
                       SQLSMALLINT owner_length, const SQLCHAR* table, SQLSMALLINT table_length);
  void ColumnPrivileges(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                        const SQLCHAR* owner, SQLSMALLINT owner_length, const SQLCHAR* table,
                        SQLSMALLINT table_length, const SQLCHAR* column, SQLSMALLINT column_length);
  void SpecialColumns(SQLUSMALLINT column_type, const SQLCHAR* qualifier,
                      SQLSMALLINT qualifier_length, const SQLCHAR* owner, SQLSMALLINT owner_length,
                      const SQLCHAR* table, SQLSMALLINT table_length, SQLUSMALLINT scope,
                      SQLUSMALLINT nullable);
  void PrimaryKeys(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length, const SQLCHAR* owner,
                   SQLSMALLINT owner_length, const SQLCHAR* table, SQLSMALLINT table_length);
  void ForeignKeys();
  void Procedures(SQLSMALLINT qualifier_length, SQLSMALLINT owner_length,
                  SQLSMALLINT procedure_length);
  void ProcedureColumns(SQLSMALLINT qualifier_length, SQLSMALLINT owner_length,
                        SQLSMALLINT procedure_length);
  void GetTypeInfo(SQLSMALLINT sql_type);

  // Bodies not available yet: each posts "S1C00" and throws SQL_ERROR.
  [[noreturn]] void NotAvailable();

  // ---- The translation's view of the statement.
  std::string_view SqlText() const override { return sql_text_; }
  std::uint16_t StatementKind() const override { return kind_; }
  std::string_view NoStatementToken() const override;
  std::uint16_t ParameterCount() const override { return marker_count_; }
  bool GetConnectionFacts(qx::translate::ConnectionFacts& out) const override;
  std::string OptSelectFlagValue() const override;
  std::uint16_t CursorNumberOf(std::string_view name) const override;
  bool GetParameter(std::uint16_t index, qx::translate::ParameterBinding& out) const override;
  // Parameter dates and times become literals in the ISO forms that every
  // transfer request asks the host for (its OPTIONS).
  const qx::translate::DateTimeSettings* DateTimeFormats() const override {
    static constexpr qx::translate::DateTimeSettings kIsoForms{};
    return &kIsoForms;
  }
  [[noreturn]] void Fail(qx::translate::MessagePair pair) override;
  [[noreturn]] void FailWithDetail(qx::translate::MessagePair pair,
                                   std::string_view detail) override;
  void Warn(qx::translate::MessagePair pair) override {
    PostWarning(DiagnosticPair{pair.state_id, pair.message_id});
  }

  using CODBCRecord::Fail;

 private:
  // Steps of the execution shared by the at-once, start and collect bodies.
  void CheckBeforeExecution(std::uint16_t lowest_state);
  // "S1C00" for a statement with a result and more than one parameter set.
  void CheckOneSetPerResult();
  // True when a record needs data (the statement then waits for it).
  bool CheckParameters(bool ask_for_data);
  // Every parameter set's length/indicators, before any set runs.
  void CheckParameterSets();
  void RunParameterSets();
  // The end of an execution that ran: SQL_SUCCESS, or SQL_SUCCESS_WITH_INFO
  // (by exception) when a warning was posted on the way.
  void EndExecution();
  void TranslateAndPrepare(bool direct);
  // The statement's translation, lent to the translation library and taken
  // back: the stream and kind of this record, the marker count, and the
  // query-path fields of its host statement.
  qx::translate::Translation LendTranslation();
  void KeepTranslation(qx::translate::Translation& translation);
  // Replays the translated statement for its current query path (from the
  // first parameter when asked) and resolves a DOWNLOAD statement.
  void Respell(bool from_first_parameter);
  // The catalog bodies' checks: the name limits of the value store (an
  // escape does not count), the procedure functions' raw lengths, and an
  // open result.
  void CheckCatalogNameLengths(const SQLCHAR* qualifier, SQLSMALLINT qualifier_length,
                               const SQLCHAR* owner, SQLSMALLINT owner_length, const SQLCHAR* table,
                               SQLSMALLINT table_length);
  void CheckProcedureNameLengths(SQLSMALLINT qualifier_length, SQLSMALLINT owner_length,
                                 SQLSMALLINT procedure_length, SQLSMALLINT procedure_extra);
  void CheckNoOpenResult();
  // "08S01" when the connection's host link failed earlier: nothing more is
  // asked of the host until the application disconnects.
  void RequireLink();
  // The statement becomes an open result set of `kind` with `columns`.
  void OpenCatalogResult(std::uint16_t kind, std::int16_t columns);
  // What a catalog body's host work leaves open: the result's kind and its
  // first row counter.
  struct CatalogOpening {
    std::uint16_t kind;
    std::int32_t row_counter = 0;
  };
  // One catalog body: the error slot armed, the link required, `checks`, the
  // host side's `work`, and the result it names opened (statement_catalog.cpp).
  template <class Checks, class Work>
  void RunCatalog(Checks&& checks, Work&& work);

  CODBCConnection* connection_;
  CHostStatement* host_statement_ = nullptr;
  std::string cursor_name_;

  std::uint16_t kind_ = 0;
  std::int32_t row_count_ = -1;
  std::int16_t result_columns_ = -1;
  bool result_open_ = false;
  std::int32_t row_counter_ = 0;
  std::int32_t data_at_exec_parameter_ = -1;
  std::vector<std::unique_ptr<CBoundParameter>> parameters_;
  std::unique_ptr<qx::translate::CActionStream> stream_;
  std::int32_t current_row_ = 0;
  std::string sql_text_;
  // Set when SQLFetch reported the end of the rows: later fetches answer no
  // data until the statement runs again or is closed.
  bool rows_ended_ = false;
  // Every bound column of the current row into its buffers, each value
  // traced as SQLGetData. A value that does not convert marks the row
  // SQL_ROW_ERROR in `row_status` (when given) and the call fails with its
  // diagnostic; a truncated value ends in SQL_SUCCESS_WITH_INFO. Either way
  // the other columns are filled.
  void FillBoundColumns(CHostAccess& host, SQLUSMALLINT* row_status);
  // The same for every cached row of the current rowset, each made the
  // current row in turn and filling its own elements of the bound arrays.
  // A row with a value that does not convert is SQL_ROW_ERROR and the others
  // are filled: SQL_SUCCESS_WITH_INFO with that value's diagnostic, or
  // SQL_ERROR when no row of the rowset converted.
  void FillRowset(CHostAccess& host, SQLUSMALLINT* row_status);
  // The one fill loop: every bound column of the current row into the
  // elements of the bound arrays that belong to row `index` of the rowset.
  // What it met, as kFill bits (the filling goes on past either); with
  // `keep_failure`, the first value that did not convert leaves its
  // diagnostic in fill_failure_ (a later value's warning would replace it in
  // the slot).
  static constexpr unsigned kFillCut = 1;
  static constexpr unsigned kFillFailed = 2;
  unsigned FillBoundRow(CHostAccess& host, std::int32_t index, bool keep_failure);
  void KeepFillFailure();
  // The end of a fill of `rows` rows: SQL_SUCCESS_WITH_INFO or SQL_ERROR by
  // exception when a value failed or was cut.
  void EndFill(std::int32_t rows, std::int32_t failed, bool cut);
  CODBCError::Diagnostic fill_failure_;
  // One column of the current row into `target`, traced with the value
  // handed out: also a value handed out cut short (a piece of a long text,
  // a truncated text or fraction), whose SQL_SUCCESS_WITH_INFO then goes on.
  void ReadValue(CHostAccess& host, SQLUSMALLINT column, const GetDataTarget& target,
                 GetDataPieces* pieces);
  // The trace of the values a call delivers: SQLGetData's, and each bound
  // column's in SQLFetch and SQLExtendedFetch, written as SQLGetData of the
  // statement's connection. The question is asked at the call's first value
  // (so a fetch without bound columns asks none: a question can start or
  // end a trace file); the column's SQL type (what SQL_C_DEFAULT stands for)
  // is read from the description without touching the error slot, so a
  // traced call answers exactly as an untraced one.
  struct ValueTrace {
    bool asked = false;
    bool on = false;
    SQLSMALLINT sql_type = 0;  // of the value being traced
  };
  void TraceValueIn(SQLUSMALLINT column, const GetDataTarget& target) {
    if (!value_trace_.asked || value_trace_.on) TraceValue(column, target);
  }
  void TraceValueOut(const GetDataTarget& target) {
    if (value_trace_.on) TraceValueWritten(target);
  }
  void TraceValue(SQLUSMALLINT column, const GetDataTarget& target);
  void TraceValueWritten(const GetDataTarget& target);
  ValueTrace value_trace_;
  ScrollCursor scroll_;
  std::vector<std::unique_ptr<CBoundColumn>> columns_;
  std::uint16_t marker_count_ = 0;
  qx::translate::MarkerForm marker_form_ = qx::translate::MarkerForm::kValues;
  std::array<SQLULEN, kOptionCount> options_{};
  // SQL_QUERY_TIMEOUT as the application set it (the option reads back 0).
  std::uint32_t query_timeout_asked_ = 0;
  SQLULEN parameter_sets_ = 1;
  SQLULEN* parameter_set_counter_ = nullptr;
  SQLULEN current_set_ = 0;
  // A warning was posted during the execution under way.
  bool execution_warning_ = false;
  std::uint16_t state_ = kStateAllocated;
};

}  // namespace qx::driver

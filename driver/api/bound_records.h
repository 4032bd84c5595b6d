// A statement's column and parameter bindings. A parameter record may own
// the buffer that collects a value sent at execution time; the
// application's own variables are never written by these records.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <vector>

namespace qx::driver {

class CBoundColumn {
 public:
  CBoundColumn(SQLSMALLINT c_type, SQLPOINTER value, SQLLEN buffer_length, SQLLEN* indicator) {
    Set(c_type, value, buffer_length, indicator);
  }
  void Set(SQLSMALLINT c_type, SQLPOINTER value, SQLLEN buffer_length, SQLLEN* indicator) {
    c_type_ = c_type;
    value_ = value;
    buffer_length_ = buffer_length;
    indicator_ = indicator;
  }
  void GetBinding(SQLSMALLINT& c_type, SQLPOINTER& value, SQLLEN& buffer_length,
                  SQLLEN*& indicator) const {
    c_type = c_type_;
    value = value_;
    buffer_length = buffer_length_;
    indicator = indicator_;
  }

 private:
  SQLSMALLINT c_type_ = 0;
  SQLPOINTER value_ = nullptr;
  SQLLEN buffer_length_ = 0;
  SQLLEN* indicator_ = nullptr;
};

// What SQLPutData did to a parameter.
enum class PutResult { kStored, kSecondFixedValue, kTooLong };

class CBoundParameter {
 public:
  struct Binding {
    SQLSMALLINT param_type = 0;
    SQLSMALLINT c_type = 0;
    SQLSMALLINT sql_type = 0;
    SQLULEN precision = 0;
    SQLSMALLINT scale = 0;
    SQLPOINTER value = nullptr;
    SQLLEN buffer_length = 0;
    SQLLEN* indicator = nullptr;
  };

  // The largest value collected from pieces.
  static constexpr SQLLEN kMaxPutDataLength = 30000;

  explicit CBoundParameter(const Binding& binding) : binding_(binding) {}
  void Set(const Binding& binding);
  const Binding& GetBinding() const { return binding_; }

  // The application asked for the value at execution time: its indicator
  // holds SQL_DATA_AT_EXEC or SQL_LEN_DATA_AT_EXEC(n), or an earlier
  // execution collected a value that must be sent again.
  bool NeedsData() const;

  // The collected value of this execution, when one was sent in pieces.
  bool has_collected() const { return collecting_; }
  const std::vector<std::uint8_t>& collected() const { return collected_; }
  SQLLEN collected_length() const { return collected_length_; }
  const SQLLEN* collected_length_ptr() const { return &collected_length_; }
  // The value, length/indicator and the fact that matter for this
  // execution: a collected value when there is one, else the bound ones.
  const void* EffectiveValue() const;
  SQLLEN EffectiveIndicator() const;
  bool HasEffectiveIndicator() const;

  // A new execution asks for the value again: what an earlier execution
  // collected is dropped, so pieces of two executions never mix.
  void BeginDataAtExecution();
  // Still waiting for its value (no piece was put in this execution).
  bool AwaitingValue() const { return awaiting_; }

  PutResult PutFixedData(const void* value, SQLLEN length, std::size_t size);
  PutResult PutVariableData(const void* value, SQLLEN length);

 private:
  Binding binding_;
  // Data at execution: the value collected in the driver's own buffer, with
  // its length (or SQL_NULL_DATA). The application's variables stay as they
  // are, so that the next execution sees SQL_DATA_AT_EXEC again.
  bool collecting_ = false;  // a value was collected in some execution
  bool awaiting_ = false;    // this execution has not received a piece yet
  std::vector<std::uint8_t> collected_;
  SQLLEN collected_length_ = 0;
};

}  // namespace qx::driver

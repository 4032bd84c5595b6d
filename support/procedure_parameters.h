// The parameters of a host-procedure call: the literal arguments and "?"
// markers of the call text (a procedure name followed by its arguments
// between "(" and ")"), the caller's bindings of the markers, and the rules by
// which the procedure handlers read them and write results into them.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qx::support {

// One argument of the call. A literal owns its value and length indicator; a
// marker has no value until the caller binds one, which stays the caller's.
class CProcedureParameter {
 public:
  CProcedureParameter() = default;
  virtual ~CProcedureParameter() = default;
  // The value and indicator may point into the record itself.
  CProcedureParameter(const CProcedureParameter&) = delete;
  CProcedureParameter& operator=(const CProcedureParameter&) = delete;

  static std::unique_ptr<CProcedureParameter> Text(std::string_view text);
  static std::unique_ptr<CProcedureParameter> Integer(std::int32_t value);
  static std::unique_ptr<CProcedureParameter> Marker();

  // Binds a marker to the caller's value (C type already resolved).
  void Bind(SQLSMALLINT parameter_type, SQLSMALLINT c_type, SQLPOINTER value, SQLLEN buffer_length,
            SQLLEN* length_indicator);

  bool owns_value = false;
  SQLSMALLINT parameter_type = SQL_PARAM_INPUT;
  SQLSMALLINT c_type = 0;
  void* value = nullptr;
  SQLLEN buffer_length = 0;
  SQLLEN* length_indicator = nullptr;

 private:
  std::string owned_text_;
  std::int32_t owned_integer_ = 0;
  SQLLEN owned_indicator_ = 0;
};

using ProcedureParameters = std::vector<std::unique_ptr<CProcedureParameter>>;

// The call text's arguments in order: after the first "(", each argument runs
// to the next "," (a quoted start runs to its closing quote first, a doubled
// quote standing for one), the last one to the last ")" behind it, or to the
// end of the text when there is none. No "(" gives no parameters. Blank-
// trimmed, each becomes: empty text; a marker ("?" first); an integer (an
// optional sign and digits that fit 32 bits); or text, unquoted when quoted.
ProcedureParameters ParseCallText(std::string_view call_text);

// Bytes of a value of a fixed-size C type; 0 for text, binary and unknown
// types.
std::size_t SizeOfCType(SQLSMALLINT c_type);

// Readers by position; a position beyond the list reads as empty text, 0 or
// none.
class ParameterReader {
 public:
  explicit ParameterReader(const ProcedureParameters& parameters) : parameters_(parameters) {}

  // The value's bytes as the length indicator gives them (SQL_NTS: up to the
  // terminator; a positive count: its low 16 bits), never beyond a known
  // buffer length; upper-cased unless `upper` is false. An integer literal
  // (no indicator) reads as empty text.
  std::string Text(std::size_t position, bool upper = true) const;
  // The value as an integer, reading no more bytes than the parameter's C
  // type holds; 0 without a value.
  std::int32_t Int32(std::size_t position) const;
  std::uint16_t Int16(std::size_t position) const;
  // The value pointer (may be null) and the length of the value by C type.
  void* Value(std::size_t position) const;
  SQLLEN Length(std::size_t position) const;
  // The buffer length field for text and binary, the fixed size otherwise.
  SQLLEN BufferLength(std::size_t position) const;
  // The value of a parameter that is not an input; none for inputs.
  void* OutputArea(std::size_t position) const;
  SQLLEN* LengthIndicator(std::size_t position) const;

  // Writes at most `count` bytes of a host result into an output parameter,
  // no more than it holds (text keeps room for, and gets, a terminator).
  void WriteOutput(std::size_t position, const void* bytes, std::size_t count) const;
  // Zeroes an output parameter's value over its buffer length.
  void ClearOutput(std::size_t position) const;

 private:
  const CProcedureParameter* At(std::size_t position) const;
  const ProcedureParameters& parameters_;
};

}  // namespace qx::support

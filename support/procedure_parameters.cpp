// Parsing a host-procedure call text into parameters, and reading and writing
// their values for the procedure handlers.
#include "support/procedure_parameters.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "shared/c_types.h"
#include "shared/text.h"

namespace qx::support {
namespace {

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// An optional sign and one or more digits, nothing else, within 32 bits.
std::optional<std::int32_t> IntegerLiteral(std::string_view text) {
  std::string_view digits = text;
  // The sign is dropped only for the digit check; `text` keeps it, so a bare "+" or "-" leaves no
  // digits and is refused.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // from_chars takes "-" but not "+".
  if (text.front() == '+') text.remove_prefix(1);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond 32 bits, such as 2147483648, makes from_chars report result_out_of_range, so
  // Classify takes that argument as text.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::unique_ptr<CProcedureParameter> Classify(std::string text) {
  qx::shared::TrimBlanks(text);
  // The checks run in order: marker, integer, then quoted or plain text. Any trimmed argument
  // starting with "?", such as "?abc", is a marker, whatever follows.
  if (!text.empty() && text.front() == '?') return CProcedureParameter::Marker();
  if (const auto integer = IntegerLiteral(text)) return CProcedureParameter::Integer(*integer);
  // Doubled quotes are undone first, then the first and last characters are cut off: "'it''s'"
  // becomes "it's".
  if (text.size() >= 2 && IsQuote(text.front())) {
    qx::shared::UndoubleQuotes(text);
    text = text.substr(1, text.size() - 2);
  }
  // An empty or all-blank argument arrives here as empty text.
  return CProcedureParameter::Text(text);
}

// The integer C types of ODBC 2.x, which a procedure's parameters may be.
const qx::shared::CTypeFacts* IntegerTypeFacts(SQLSMALLINT c_type) {
  const qx::shared::CTypeFacts* facts = qx::shared::CTypeFactsOf(c_type);
  // Only facts marked ODBC 2.x in the integer family count, so the signed and unsigned tests below
  // are both false for every other type.
  return facts != nullptr && facts->odbc2 && facts->family == qx::shared::CTypeFamily::kInteger
             ? facts
             : nullptr;
}

bool IsSignedIntegerType(SQLSMALLINT c_type) {
  const qx::shared::CTypeFacts* facts = IntegerTypeFacts(c_type);
  return facts != nullptr && facts->min < 0;
}

bool IsUnsignedIntegerType(SQLSMALLINT c_type) {
  const qx::shared::CTypeFacts* facts = IntegerTypeFacts(c_type);
  return facts != nullptr && facts->min == 0;
}

// The value of an integer C type, read at its own width.
std::int64_t IntegerValue(const CProcedureParameter& p) {
  using qx::shared::LoadCValue;
  // The width picks the load, and signedness picks the extension: a 2-byte value 0xFFFF reads as
  // 65535 when its type's minimum is 0, and as -1 when its minimum is negative.
  switch (SizeOfCType(p.c_type)) {
    case 4:
      return IsSignedIntegerType(p.c_type) ? LoadCValue<std::int32_t>(p.value)
                                           : LoadCValue<std::uint32_t>(p.value);
    case 2:
      return IsSignedIntegerType(p.c_type) ? LoadCValue<std::int16_t>(p.value)
                                           : LoadCValue<std::uint16_t>(p.value);
    case 1:
      return IsSignedIntegerType(p.c_type) ? LoadCValue<std::int8_t>(p.value)
                                           : LoadCValue<std::uint8_t>(p.value);
    // Any other width reads as 0.
    default:
      return 0;
  }
}

}  // namespace

std::unique_ptr<CProcedureParameter> CProcedureParameter::Text(std::string_view text) {
  auto p = std::make_unique<CProcedureParameter>();
  p->owns_value = true;
  p->c_type = SQL_C_CHAR;
  p->owned_text_ = std::string(text);
  // `value` points into the record's own string, and the record stays put behind its unique_ptr,
  // so the pointer lives exactly as long as the record.
  p->value = p->owned_text_.data();
  p->buffer_length = static_cast<SQLLEN>(text.size());
  // The buffer length and indicator both give the size, so Text reads exactly these bytes and
  // needs no terminator.
  p->owned_indicator_ = static_cast<SQLLEN>(text.size());
  p->length_indicator = &p->owned_indicator_;
  return p;
}

std::unique_ptr<CProcedureParameter> CProcedureParameter::Integer(std::int32_t value) {
  auto p = std::make_unique<CProcedureParameter>();
  p->owns_value = true;
  p->c_type = SQL_C_LONG;
  p->owned_integer_ = value;
  // No length indicator is set, so Text reads an integer literal as empty text.
  p->value = &p->owned_integer_;
  return p;
}

std::unique_ptr<CProcedureParameter> CProcedureParameter::Marker() {
  // The defaults (input, C type 0, no value) make every reader give 0 or empty text until Bind
  // runs.
  return std::make_unique<CProcedureParameter>();
}

void CProcedureParameter::Bind(SQLSMALLINT parameter_type_in, SQLSMALLINT c_type_in,
                               SQLPOINTER value_in, SQLLEN buffer_length_in,
                               SQLLEN* length_indicator_in) {
  // From here the value and indicator are the caller's; the record's own storage is no longer
  // referenced.
  owns_value = false;
  parameter_type = parameter_type_in;
  c_type = c_type_in;
  value = value_in;
  buffer_length = buffer_length_in;
  length_indicator = length_indicator_in;
}

// "CALL P(1, '?a,b', ?)" gives Integer 1, then Text "?a,b" (the quote comes before the "?" after
// trimming, and its comma is skipped), then a marker.
ProcedureParameters ParseCallText(std::string_view text) {
  ProcedureParameters parameters;
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return parameters;
  std::size_t start = open + 1;
  for (;;) {
    std::size_t scan = start;
    while (scan < text.size() && text[scan] == ' ') ++scan;
    // A quote shields commas only when it comes first after the leading blanks; a quote later in
    // an argument does not.
    if (scan < text.size() && IsQuote(text[scan])) {
      // A quoted start belongs to the argument up to its closing quote,
      // whatever it holds; a doubled quote stands for one.
      const char quote = text[scan++];
      while (scan < text.size()) {
        if (text[scan] != quote) {
          ++scan;
        } else if (scan + 1 < text.size() && text[scan + 1] == quote) {
          scan += 2;
        } else {
          ++scan;
          break;
        }
      }
    }
    // The search starts after any quoted part, so its commas do not split the argument.
    const std::size_t comma = text.find(',', scan);
    if (comma != std::string_view::npos) {
      parameters.push_back(Classify(std::string(text.substr(start, comma - start))));
      start = comma + 1;  // always moves on: the loop ends
      continue;
    }
    // The last argument ends at the last ")" behind it, else with the text.
    const std::size_t close = text.rfind(')');
    // Requiring close >= scan keeps a ")" inside a quoted last argument from ending it. "P()"
    // gives one empty text parameter.
    const std::size_t end = close != std::string_view::npos && close >= scan ? close : text.size();
    parameters.push_back(Classify(std::string(text.substr(start, end - start))));
    return parameters;
  }
}

std::size_t SizeOfCType(SQLSMALLINT c_type) {
  const qx::shared::CTypeFacts* facts = qx::shared::CTypeFactsOf(c_type);
  return facts != nullptr && facts->odbc2 ? facts->size : 0;
}

const CProcedureParameter* ParameterReader::At(std::size_t position) const {
  // This bounds check lets every reader accept any position.
  return position < parameters_.size() ? parameters_[position].get() : nullptr;
}

std::string ParameterReader::Text(std::size_t position, bool upper) const {
  const CProcedureParameter* p = At(position);
  // Integer literals have no indicator and unbound markers no value; both read as empty text.
  if (p == nullptr || p->value == nullptr || p->length_indicator == nullptr) return {};
  const char* bytes = static_cast<const char*>(p->value);
  const SQLLEN indicator = *p->length_indicator;
  const bool bounded = p->buffer_length > 0;
  const auto limit = static_cast<std::size_t>(p->buffer_length);
  std::size_t count = 0;
  if (indicator == SQL_NTS) {
    // strnlen stops at a known buffer length, so an unterminated buffer is not read past its end.
    count = bounded ? ::strnlen(bytes, limit) : std::strlen(bytes);
  } else if (indicator > 0) {
    // Indicator 70000 keeps 70000 & 0xFFFF = 4464 bytes, before the clamp to the buffer.
    count = static_cast<std::size_t>(indicator) & 0xFFFF;
    if (bounded) count = std::min(count, limit);
  }
  std::string text(bytes, count);
  // Only ASCII letters are raised; other bytes stay as they are.
  if (upper) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

std::int32_t ParameterReader::Int32(std::size_t position) const {
  const CProcedureParameter* p = At(position);
  if (p == nullptr || p->value == nullptr) return 0;
  // Integer types are read at their own width before narrowing.
  if (IsSignedIntegerType(p->c_type) || IsUnsignedIntegerType(p->c_type))
    return static_cast<std::int32_t>(IntegerValue(*p));
  // Any other type: its first bytes, no more than it holds.
  std::int32_t value = 0;
  // Other types are copied raw, not parsed: text "12" does not read as 12. A buffer length of 0 or
  // less copies nothing and gives 0.
  const SQLLEN holds = BufferLength(position);
  std::memcpy(&value, p->value, std::min<std::size_t>(sizeof value, holds > 0 ? holds : 0));
  return value;
}

std::uint16_t ParameterReader::Int16(std::size_t position) const {
  const CProcedureParameter* p = At(position);
  if (p == nullptr || p->value == nullptr) return 0;
  if (IsSignedIntegerType(p->c_type) || IsUnsignedIntegerType(p->c_type))
    return static_cast<std::uint16_t>(IntegerValue(*p));
  std::uint16_t value = 0;
  const SQLLEN holds = BufferLength(position);
  std::memcpy(&value, p->value, std::min<std::size_t>(sizeof value, holds > 0 ? holds : 0));
  return value;
}

void* ParameterReader::Value(std::size_t position) const {
  const CProcedureParameter* p = At(position);
  return p != nullptr ? p->value : nullptr;
}

SQLLEN ParameterReader::Length(std::size_t position) const {
  const CProcedureParameter* p = At(position);
  if (p == nullptr) return 0;
  // Fixed-size types give their size even when no value is bound.
  if (p->c_type != SQL_C_CHAR && p->c_type != SQL_C_BINARY)
    return static_cast<SQLLEN>(SizeOfCType(p->c_type));
  if (p->length_indicator == nullptr || p->value == nullptr) return 0;
  const SQLLEN indicator = *p->length_indicator;
  SQLLEN length = 0;
  if (indicator == SQL_NTS) {
    const char* bytes = static_cast<const char*>(p->value);
    length = static_cast<SQLLEN>(p->buffer_length > 0
                                     ? ::strnlen(bytes, static_cast<std::size_t>(p->buffer_length))
                                     : std::strlen(bytes));
  } else if (indicator > 0) {
    // Unlike Text, the count keeps all its bits: indicator 70000 with no buffer length gives
    // 70000. Negative indicators other than SQL_NTS give 0.
    length = p->buffer_length > 0 ? std::min(indicator, p->buffer_length) : indicator;
  }
  return length;
}

SQLLEN ParameterReader::BufferLength(std::size_t position) const {
  const CProcedureParameter* p = At(position);
  if (p == nullptr) return 0;
  if (p->c_type == SQL_C_CHAR || p->c_type == SQL_C_BINARY)
    return std::max<SQLLEN>(p->buffer_length, 0);
  return static_cast<SQLLEN>(SizeOfCType(p->c_type));
}

void* ParameterReader::OutputArea(std::size_t position) const {
  const CProcedureParameter* p = At(position);
  // Literals and unbound markers are inputs, so only bound non-input markers give an area.
  return p != nullptr && p->parameter_type != SQL_PARAM_INPUT ? p->value : nullptr;
}

SQLLEN* ParameterReader::LengthIndicator(std::size_t position) const {
  const CProcedureParameter* p = At(position);
  return p != nullptr ? p->length_indicator : nullptr;
}

void ParameterReader::WriteOutput(std::size_t position, const void* bytes,
                                  std::size_t count) const {
  const CProcedureParameter* p = At(position);
  if (p == nullptr || p->parameter_type == SQL_PARAM_INPUT || p->value == nullptr) return;
  std::size_t holds = 0;
  if (p->c_type == SQL_C_CHAR) {
    if (p->buffer_length < 1) return;  // no room even for the terminator
    // One byte is kept for the terminator: a buffer length of 10 takes at most 9 bytes, with the
    // terminator at index n.
    holds = static_cast<std::size_t>(p->buffer_length) - 1;
  } else if (p->c_type == SQL_C_BINARY) {
    holds = static_cast<std::size_t>(std::max<SQLLEN>(p->buffer_length, 0));
  } else {
    holds = SizeOfCType(p->c_type);
  }
  const std::size_t n = std::min(count, holds);
  // memmove allows `bytes` to overlap the value. The length indicator is not changed here.
  if (n > 0 && bytes != nullptr) std::memmove(p->value, bytes, n);
  // The terminator is written even when nothing was copied, so a null or empty result leaves empty
  // text.
  if (p->c_type == SQL_C_CHAR) static_cast<char*>(p->value)[n] = '\0';
}

void ParameterReader::ClearOutput(std::size_t position) const {
  void* area = OutputArea(position);
  if (area == nullptr) return;
  // This zeroes the whole text or binary buffer, or the type's fixed size; inputs are left
  // untouched.
  std::memset(area, 0, static_cast<std::size_t>(BufferLength(position)));
}

}  // namespace qx::support

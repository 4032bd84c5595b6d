// The bound column and parameter records and the collection of values sent
// at execution time.
#include "driver/api/bound_records.h"

#include <cstring>

namespace qx::driver {

void CBoundParameter::Set(const Binding& binding) {
  binding_ = binding;
  collecting_ = false;
  awaiting_ = false;
  collected_.clear();
  collected_length_ = 0;
}

bool CBoundParameter::NeedsData() const {
  // SQL_LEN_DATA_AT_EXEC(n) asks for the value at execution as
  // SQL_DATA_AT_EXEC does; n is a hint that this driver does not need
  // (SQL_NEED_LONG_DATA_LEN is "N").
  return binding_.indicator != nullptr && (*binding_.indicator == SQL_DATA_AT_EXEC ||
                                           *binding_.indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET);
}

void CBoundParameter::BeginDataAtExecution() {
  collecting_ = false;
  awaiting_ = true;
  collected_.clear();
  collected_length_ = 0;
}

const void* CBoundParameter::EffectiveValue() const {
  if (collecting_) return collected_.data();
  return binding_.value;
}

SQLLEN CBoundParameter::EffectiveIndicator() const {
  if (collecting_) return collected_length_;
  return binding_.indicator != nullptr ? *binding_.indicator : 0;
}

bool CBoundParameter::HasEffectiveIndicator() const {
  return collecting_ || binding_.indicator != nullptr;
}

PutResult CBoundParameter::PutFixedData(const void* value, SQLLEN length, std::size_t size) {
  if (!awaiting_) return PutResult::kSecondFixedValue;
  awaiting_ = false;
  collecting_ = true;
  if (length == SQL_NULL_DATA) {
    collected_.assign(1, 0);
    collected_length_ = SQL_NULL_DATA;
    return PutResult::kStored;
  }
  collected_.assign(size + 1, 0);
  if (value != nullptr) std::memcpy(collected_.data(), value, size);
  collected_length_ = static_cast<SQLLEN>(size);
  return PutResult::kStored;
}

PutResult CBoundParameter::PutVariableData(const void* value, SQLLEN length) {
  if (length == SQL_NULL_DATA) {
    if (awaiting_) {
      awaiting_ = false;
      collecting_ = true;
      collected_.assign(1, 0);
      collected_length_ = SQL_NULL_DATA;
    }
    return PutResult::kStored;
  }
  if (length == SQL_NTS)
    length =
        value != nullptr ? static_cast<SQLLEN>(std::strlen(static_cast<const char*>(value))) : 0;
  // Lengths are kept at full width: a large piece is refused, never wrapped.
  const SQLLEN held = awaiting_ || collected_length_ < 0 ? 0 : collected_length_;
  if (length > kMaxPutDataLength) return PutResult::kTooLong;
  const SQLLEN total = held + length;
  if (total > kMaxPutDataLength) return PutResult::kTooLong;
  // The precision of character and binary data is its length in bytes; a
  // number's or a date's is no count of the characters of its text ("-32768"
  // is a SMALLINT of precision 5), which the conversion judges as a whole.
  const SQLSMALLINT type = binding_.sql_type;
  const bool counted = type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR ||
                       type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY;
  if (counted && binding_.precision != 0 && static_cast<SQLULEN>(total) > binding_.precision)
    return PutResult::kTooLong;
  if (awaiting_) collected_.clear();
  awaiting_ = false;
  collecting_ = true;
  // One byte more than the value: a character value always ends in a NUL.
  collected_.resize(static_cast<std::size_t>(total) + 1, 0);
  if (length > 0 && value != nullptr)
    std::memcpy(collected_.data() + held, value, static_cast<std::size_t>(length));
  collected_[static_cast<std::size_t>(total)] = 0;
  collected_length_ = total;
  return PutResult::kStored;
}

}  // namespace qx::driver

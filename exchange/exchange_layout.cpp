// Function bits and the bounded text fields of the exchange areas.
#include "exchange/exchange_layout.h"

#include <cstring>

namespace qx::exchange {

bool FunctionBitSet(const std::uint8_t* bits, unsigned number) {
  // The range check keeps the index within the nine bit bytes. For example, 9 gives byte 1, mask
  // 0x01; 72 gives byte 8, mask 0x80; 0 and 73 give false.
  if (number < 1 || number > kMaxFunctionNumber) return false;
  return (bits[FunctionByte(number)] & FunctionMask(number)) != 0;
}

void SetFunctionBit(std::uint8_t* bits, unsigned number) {
  // A number outside 1 to 72 is ignored, so byte 9, the record flags, is never touched.
  if (number < 1 || number > kMaxFunctionNumber) return;
  bits[FunctionByte(number)] =
      static_cast<std::uint8_t>(bits[FunctionByte(number)] | FunctionMask(number));
}

std::string ReadTextField(const std::uint8_t* field) {
  // Only 79 bytes are copied, so strnlen stops at 79 even when the field has no NUL.
  char copy[kTextFieldMaxLength];
  std::memcpy(copy, field, sizeof copy);
  return std::string(copy, ::strnlen(copy, sizeof copy));
}

bool FitsTextField(std::string_view text) {
  // An empty text passes here; Find, FindLocked and AppendDsnTraceRecord reject empty names
  // themselves.
  return text.size() <= kTextFieldMaxLength && text.find('\0') == std::string_view::npos;
}

bool WriteTextField(std::uint8_t* field, std::string_view text) {
  if (!FitsTextField(text)) return false;
  // At most 79 bytes plus the NUL, so the write stays within the 80-byte field.
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = 0;
  return true;
}

}  // namespace qx::exchange

// The memory exchange areas through which the assistant switches tracing and
// statement inspection in running applications: their names, sizes and record
// layouts, and the bounded access to the text fields inside them. Every text
// field is 80 bytes and holds at most 79 characters and a NUL; nothing here
// reads or writes a byte outside its field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::exchange {

// The areas and the semaphore, by their system names (the platform layer
// makes them per user).
inline constexpr std::string_view kDsnTableArea = "QX400_MemoryExchangeArea.FLG";
inline constexpr std::string_view kReservedArea = "QX400_MemoryExchangeArea.SFX";
inline constexpr std::string_view kGlobalBlockArea = "QX400_MemoryExchangeArea.GLB";
inline constexpr std::string_view kExchangeSemaphore = "QX400Semaphore";

inline constexpr std::size_t kDsnTableSize = 6000;
inline constexpr std::size_t kReservedSize = 1000;
inline constexpr std::size_t kGlobalBlockSize = 200;

// The assistant's main window: the areas count only while it exists.
inline constexpr std::string_view kAssistantWindowTitle = "VL/Rovadu";

// Every access of the assistant waits this long for the semaphore at most.
inline constexpr int kSemaphoreWaitMs = 30000;

// A text field: 80 bytes, at most 79 characters before its NUL.
inline constexpr std::size_t kTextFieldSize = 80;
inline constexpr std::size_t kTextFieldMaxLength = kTextFieldSize - 1;

// One data source's record (`DsnTraceRecord`), byte-wise, no byte order.
struct DsnRecordLayout {
  static constexpr std::size_t kSize = 172;
  static constexpr std::size_t kName = 0;
  static constexpr std::size_t kFunctionBits = 80;  // 10 bytes: 9 of bits, then the flags
  static constexpr std::size_t kFunctionBitsSize = 10;
  static constexpr std::size_t kRecordFlags = 89;  // byte 9 of the function bits
  static constexpr std::size_t kDebugBits = 90;    // 2 bytes
  static constexpr std::size_t kDebugBitsSize = 2;
  static constexpr std::size_t kVerbMask = 90;         // debug byte 0
  static constexpr std::size_t kInspectionFlags = 91;  // debug byte 1
  static constexpr std::size_t kTraceFile = 92;
  // 34 records fill 5848 bytes; a 35th would run past the area.
  static constexpr std::size_t kMaxRecords = kDsnTableSize / kSize;
};
static_assert(DsnRecordLayout::kMaxRecords == 34);
static_assert(DsnRecordLayout::kTraceFile + kTextFieldSize == DsnRecordLayout::kSize);

// Record flags (byte 9 of the function bits).
inline constexpr std::uint8_t kRecordTraceOn = 0x01;
inline constexpr std::uint8_t kRecordTraceAll = 0x02;
inline constexpr std::uint8_t kRecordFileOpen = 0x04;  // written by the support library
inline constexpr std::uint8_t kRecordMasterAtSave = 0x10;

// Debug byte 0: the statement kinds to show; byte 1: inspection on.
inline constexpr std::uint8_t kVerbSelect = 0x01;
inline constexpr std::uint8_t kVerbInsert = 0x02;
inline constexpr std::uint8_t kVerbUpdate = 0x04;
inline constexpr std::uint8_t kVerbDelete = 0x08;
inline constexpr std::uint8_t kVerbCreate = 0x10;
inline constexpr std::uint8_t kVerbDrop = 0x20;
inline constexpr std::uint8_t kVerbGeneral = 0x40;
inline constexpr std::uint8_t kInspectionOn = 0x01;

// The global block (`GlobalTraceBlock`).
struct GlobalBlockLayout {
  static constexpr std::size_t kFlags = 0;
  static constexpr std::size_t kFileName = 1;
};

// Global flags.
inline constexpr std::uint8_t kGlobalStart = 0x01;
inline constexpr std::uint8_t kGlobalStop = 0x02;
inline constexpr std::uint8_t kDsnStart = 0x04;
inline constexpr std::uint8_t kDsnRestart = 0x08;
inline constexpr std::uint8_t kMasterSwitch = 0x10;
inline constexpr std::uint8_t kGlobalSelected = 0x20;

// ODBC function numbers that have a bit: 1 to 72.
inline constexpr unsigned kMaxFunctionNumber = 72;

// The byte and bit of function `number` (1 to 72) in the 10 function-bit bytes.
constexpr std::size_t FunctionByte(unsigned number) { return (number - 1) / 8; }
constexpr std::uint8_t FunctionMask(unsigned number) {
  return static_cast<std::uint8_t>(1u << ((number - 1) % 8));
}
// Whether the 10 function-bit bytes select `number`; false outside 1 to 72.
bool FunctionBitSet(const std::uint8_t* bits, unsigned number);
void SetFunctionBit(std::uint8_t* bits, unsigned number);

// The text of a field: up to its NUL, but never more than 79 characters,
// whatever the field holds. The bytes are copied before they are scanned,
// so a writer changing the field meanwhile cannot stretch the read.
std::string ReadTextField(const std::uint8_t* field);

// Writes `text` with its NUL into a field; false (field untouched) when the
// text has more than 79 characters or holds a NUL of its own.
bool WriteTextField(std::uint8_t* field, std::string_view text);

// Whether a name can be a record's name: 1 to 79 characters, no NUL.
bool FitsTextField(std::string_view text);

}  // namespace qx::exchange

// The lines of the API trace, each built whole (with its CR LF) before it is
// written: the call line, argument lines by kind, the return line, and the
// names of functions, return codes, SQL types and C types. The per-function
// writers compose their records from these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qx::support {

inline constexpr std::string_view kLineEnd = "\r\n";
inline constexpr std::string_view kTraceInit = "----QX*Senbrel - TRACE INIT----";
inline constexpr std::string_view kTraceEnd = "----QX*Senbrel - TRACE END ----";
inline constexpr std::string_view kDsnHeading = "DSN = ";

// Captions are 19 characters: two blanks, the argument name and trailing
// blanks; an 18-character name gets one leading blank instead.
inline constexpr std::size_t kCaptionWidth = 19;
std::string Caption(std::string_view argument_name);

// A pointer or handle: "0x" and the 16-bit groups, lower-case and zero-padded,
// joined by ":" - two groups while the value fits in 32 bits ("0x0000:0001"),
// four above ("0x0000:7ffd:1234:5678"), never cut to 32 bits.
std::string AddressText(const void* pointer);
std::string AddressText(std::uint64_t value);

// Whether a writer may read what an application's pointer addresses. On
// Windows the writers asked whether the pointer addressed writable memory of
// the size read; Linux has no such question worth asking (a probe would race
// with the application's own threads), so a null pointer is what counts as
// unreadable, and the lengths the application gave bound every read.
bool PointerReadable(const void* pointer);

// The function's name padded to 20 characters from the string table, or
// empty for a number without a name.
std::string FunctionName(unsigned function_number);

std::string ApiLine(unsigned function_number, std::uint32_t pid, std::uint32_t tid);
std::string HandleLine(std::string_view caption, const void* handle);
// `length`: SQL_NTS (-3), 0, or the number of bytes the text is given with;
// what is shown is the text up to its first zero byte within them, the
// count in brackets and the bytes alike (a zero byte would put a byte into
// the trace that no reader takes for text, and the bytes after it are no
// part of a C text). Another negative length shows the address and
// " INVALID LENGTH" with the value and reads nothing of the text.
std::string StringLine(std::string_view caption, const char* text, std::int64_t length);
// The same line with the bytes it shows passed through `mask` first (the
// address and the count stay as they are).
enum class TextMask : std::uint8_t {
  kWhole,             // every character an asterisk (a password of its own)
  kConnectionString,  // the value of every PWD attribute (see shared/password_mask.h)
};
std::string MaskedStringLine(std::string_view caption, const char* text, std::int64_t length,
                             TextMask mask);
// A text string line: the text up to its terminating zero, but never more
// than `bound` bytes of it (a negative bound: the text is known to be
// terminated). A text of length 0 shows " EMPTY STRING".
inline constexpr std::int64_t kTerminated = -1;
std::int64_t TextLength(const char* text, std::int64_t bound);
std::string TextStringLine(std::string_view caption, const char* text, std::int64_t bound);
std::string MaskedTextStringLine(std::string_view caption, const char* text, std::int64_t bound,
                                 TextMask mask);
// A value handed to the application, shown as text: the address of the
// application's buffer, the text's length in brackets and the text, or
// "NULL" for a null buffer.
std::string ValueTextLine(std::string_view caption, const void* buffer, std::string_view text);
std::string LpcstrLine(std::string_view caption, const void* pointer);
std::string DwordLine(std::string_view caption, std::uint32_t value);
std::string DwordPtrLine(std::string_view caption, const std::uint32_t* pointer);
// The DWORD line of an SQLULEN or SQLLEN argument, shown whole: a value past
// 32 bits is not cut to another one, a negative SQLLEN is shown negative.
std::string ULenLine(std::string_view caption, std::uint64_t value);
std::string LenLine(std::string_view caption, std::int64_t value);
std::string WordLine(std::string_view caption, std::int16_t value);
std::string WordPtrLine(std::string_view caption, const std::uint16_t* pointer);
// A pointer line of a DWORDPTR or WORDPTR kind whose pointed-to value the
// caller has read at its own width: the address, one blank and `value`, or
// "NULL" for a null pointer. The signed form shows a negative value (an
// SQLLEN of -1) as such.
std::string PointerValueLine(std::string_view caption, const void* pointer, std::uint64_t value);
std::string SignedPointerValueLine(std::string_view caption, const void* pointer,
                                   std::int64_t value);
std::string NamedLine(std::string_view caption, std::string_view name);
std::string ReturnLine(std::int16_t code);
std::string SqlTypeLine(std::int16_t sql_type);
std::string CTypeLine(std::int16_t c_type);

// The ODBC 2.x name of an SQL or C type; any other code in signed decimal.
std::string SqlTypeName(std::int16_t sql_type);
std::string CTypeName(std::int16_t c_type);

}  // namespace qx::support

// The trace lines and the names they use.
#include "support/trace_format.h"

#include <cstdio>
#include <cstring>

#include "platform/name_table.h"
#include "shared/password_mask.h"
#include "shared/resource_text.h"

namespace qx::support {

namespace {

// The function names' string-table entries: 3000 plus the function number.
constexpr unsigned kFunctionNameBase = 3000;
// FunctionName resizes every name to this width: a shorter name is padded with blanks and a longer
// one is cut, so the PID column of every call line starts at the same place.
constexpr std::size_t kFunctionNameWidth = 20;

// Reserving the whole size first lets the caption, the rest and the CR LF go in with one
// allocation.
std::string Line(std::string_view caption, std::string_view rest) {
  std::string line;
  line.reserve(caption.size() + rest.size() + kLineEnd.size());
  line.append(caption).append(rest).append(kLineEnd);
  return line;
}

struct CodeName {
  std::int16_t value;
  const char* name;
};

// The ODBC 2.x SQL type codes that have a name in the trace; any other code falls through to a
// number in NameOf.
constexpr CodeName kSqlTypes[] = {
    {1, "SQL_CHAR"},         {2, "SQL_NUMERIC"},  {3, "SQL_DECIMAL"},    {4, "SQL_INTEGER"},
    {5, "SQL_SMALLINT"},     {6, "SQL_FLOAT"},    {7, "SQL_REAL"},       {8, "SQL_DOUBLE"},
    {9, "SQL_DATE"},         {10, "SQL_TIME"},    {11, "SQL_TIMESTAMP"}, {12, "SQL_VARCHAR"},
    {-1, "SQL_LONGVARCHAR"}, {-2, "SQL_BINARY"},  {-3, "SQL_VARBINARY"}, {-4, "SQL_LONGVARBINARY"},
    {-5, "SQL_BIGINT"},      {-6, "SQL_TINYINT"}, {-7, "SQL_BIT"},
};

constexpr CodeName kCTypes[] = {
    {1, "SQL_C_CHAR"},       {4, "SQL_C_LONG"},    {5, "SQL_C_SHORT"},    {7, "SQL_C_FLOAT"},
    {8, "SQL_C_DOUBLE"},     {9, "SQL_C_DATE"},    {10, "SQL_C_TIME"},    {11, "SQL_C_TIMESTAMP"},
    {99, "SQL_C_DEFAULT"},   {-2, "SQL_C_BINARY"}, {-7, "SQL_C_BIT"},     {-6, "SQL_C_TINYINT"},
    {-15, "SQL_C_SSHORT"},   {-16, "SQL_C_SLONG"}, {-17, "SQL_C_USHORT"}, {-18, "SQL_C_ULONG"},
    {-26, "SQL_C_STINYINT"}, {-28, "SQL_C_UTINY"},
};

// The leading blanks are the return line's only indent, because ReturnLine passes an empty
// caption. Most names get two blanks and the two longer ones get one, so 100 gives "
// SQL_NO_DATA_FOUND".
constexpr CodeName kReturnCodes[] = {
    {0, "  SQL_SUCCESS"},   {1, "  SQL_SUCCESS_WITH_INFO"}, {2, " SQL_STILL_EXECUTING"},
    {99, " SQL_NEED_DATA"}, {100, "  SQL_NO_DATA_FOUND"},   {-2, "  SQL_INVALID_HANDLE"},
    {-1, "  SQL_ERROR"},
};

// NameOf treats a null answer from the lookup as "not found" and shows the code in signed decimal.
// For example, SQL type 91 gives "91" and -8 gives "-8".
template <std::size_t N>
std::string NameOf(const CodeName (&table)[N], std::int16_t code) {
  const char* name = qx::platform::NameInTable(table, code);
  return name != nullptr ? name : std::to_string(code);
}

}  // namespace

bool PointerReadable(const void* pointer) { return pointer != nullptr; }

// "hstmt" (5 characters) becomes two blanks, the name and 12 blanks: 19 in all. Any name of 18
// characters or more gets one blank and no padding, so a 20-character name makes a 21-character
// caption.
std::string Caption(std::string_view argument_name) {
  std::string caption = argument_name.size() >= kCaptionWidth - 1 ? " " : "  ";
  caption.append(argument_name);
  if (caption.size() < kCaptionWidth) caption.append(kCaptionWidth - caption.size(), ' ');
  return caption;
}

// Each group is 16 bits shifted down and masked. The longest text, with four groups, is 21
// characters, which fits the 32-byte buffer.
std::string AddressText(std::uint64_t value) {
  char text[32];
  const auto group = [value](int shift) {
    return static_cast<unsigned>((value >> shift) & 0xFFFF);
  };
  if (value >> 32 == 0) {
    std::snprintf(text, sizeof text, "0x%04x:%04x", group(16), group(0));
  } else {
    std::snprintf(text, sizeof text, "0x%04x:%04x:%04x:%04x", group(48), group(32), group(16),
                  group(0));
  }
  return text;
}

std::string AddressText(const void* pointer) {
  return AddressText(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer)));
}

// Zero, any number above 0xFFFF, or a number with no string-table entry gives an empty name. The
// bound keeps 3000 plus the number from overflowing.
std::string FunctionName(unsigned function_number) {
  std::string name;
  if (function_number == 0 || function_number > 0xFFFF ||
      !qx::shared::LoadResString(kFunctionNameBase + function_number, name)) {
    return {};
  }
  name.resize(kFunctionNameWidth, ' ');
  return name;
}

// For a number without a name the caption is empty, so the line begins with "PID". Pid 12 and tid
// 7 give "PID   12  THRD   7".
std::string ApiLine(unsigned function_number, std::uint32_t pid, std::uint32_t tid) {
  return Line(FunctionName(function_number),
              "PID   " + std::to_string(pid) + "  THRD   " + std::to_string(tid));
}

std::string HandleLine(std::string_view caption, const void* handle) {
  return Line(caption, AddressText(handle));
}

namespace {

// Only the shown text goes through `mask`; the address and the bracketed count stay as they are.
// No blank separates the count from the text: a length of 10 over "abc" followed by a zero byte
// shows "[3]abc".
template <class Mask>
std::string StringLineShowing(std::string_view caption, const char* text, std::int64_t length,
                              Mask&& mask) {
  if (!PointerReadable(text)) return Line(caption, "NULL");
  std::string rest = AddressText(text);
  if (length == -3) {
    const std::size_t size = std::strlen(text);
    rest += " [" + std::to_string(size) + "]";
    rest += mask(std::string_view(text, size));
  } else if (length == 0) {
    rest += " EMPTY STRING";
  } else if (length > 0) {
    const std::size_t count = ::strnlen(text, static_cast<std::size_t>(length));
    rest += " [" + std::to_string(count) + "]";
    rest += mask(std::string_view(text, count));
  } else {
    rest += " INVALID LENGTH " + std::to_string(length);
  }
  return Line(caption, rest);
}

std::string Masked(std::string_view shown, TextMask mask) {
  if (mask == TextMask::kWhole)
    return qx::shared::MaskPassword(shown, qx::shared::PasswordMask::kEachCharacter);
  return qx::shared::MaskConnectionPasswords(shown, qx::shared::PasswordMask::kEachCharacter);
}

}  // namespace

std::string StringLine(std::string_view caption, const char* text, std::int64_t length) {
  return StringLineShowing(caption, text, length, [](std::string_view shown) { return shown; });
}

std::string MaskedStringLine(std::string_view caption, const char* text, std::int64_t length,
                             TextMask mask) {
  return StringLineShowing(caption, text, length,
                           [mask](std::string_view shown) { return Masked(shown, mask); });
}

// A null text gives 0, but the line built from it still shows "NULL", because StringLine checks
// the pointer again. A bound of 0 gives 0, which shows " EMPTY STRING" whatever the text holds.
std::int64_t TextLength(const char* text, std::int64_t bound) {
  if (!PointerReadable(text)) return 0;
  if (bound < 0) return static_cast<std::int64_t>(std::strlen(text));
  return static_cast<std::int64_t>(::strnlen(text, static_cast<std::size_t>(bound)));
}

// TextLength never answers with a negative value, so this line shows neither SQL_NTS handling nor
// " INVALID LENGTH".
std::string TextStringLine(std::string_view caption, const char* text, std::int64_t bound) {
  return StringLine(caption, text, TextLength(text, bound));
}

std::string MaskedTextStringLine(std::string_view caption, const char* text, std::int64_t bound,
                                 TextMask mask) {
  return MaskedStringLine(caption, text, TextLength(text, bound), mask);
}

// The caller's text is shown as given, without masking and without a limit on its length.
std::string ValueTextLine(std::string_view caption, const void* buffer, std::string_view text) {
  if (!PointerReadable(buffer)) return Line(caption, "NULL");
  std::string rest = AddressText(buffer);
  if (text.empty()) return Line(caption, rest + " EMPTY STRING");
  rest += " [" + std::to_string(text.size()) + "]";
  rest += text;
  return Line(caption, rest);
}

std::string LpcstrLine(std::string_view caption, const void* pointer) {
  return Line(caption, PointerReadable(pointer) ? AddressText(pointer) : "NULL");
}

std::string DwordLine(std::string_view caption, std::uint32_t value) {
  return Line(caption, std::to_string(value));
}

std::string ULenLine(std::string_view caption, std::uint64_t value) {
  return Line(caption, std::to_string(value));
}

std::string LenLine(std::string_view caption, std::int64_t value) {
  return Line(caption, std::to_string(value));
}

std::string PointerValueLine(std::string_view caption, const void* pointer, std::uint64_t value) {
  if (!PointerReadable(pointer)) return Line(caption, "NULL");
  return Line(caption, AddressText(pointer) + " " + std::to_string(value));
}

std::string SignedPointerValueLine(std::string_view caption, const void* pointer,
                                   std::int64_t value) {
  if (!PointerReadable(pointer)) return Line(caption, "NULL");
  return Line(caption, AddressText(pointer) + " " + std::to_string(value));
}

// The pointer is read only when it is not null. The 0 passed for a null pointer is never shown,
// because PointerValueLine writes "NULL" instead.
std::string DwordPtrLine(std::string_view caption, const std::uint32_t* pointer) {
  return PointerValueLine(caption, pointer, PointerReadable(pointer) ? *pointer : 0);
}

// Only -3 is named. Any other negative value is shown as its unsigned 16-bit value, so -1 appears
// as 65535.
std::string WordLine(std::string_view caption, std::int16_t value) {
  if (value == -3) return Line(caption, "SQL_NTS");
  return Line(caption, std::to_string(static_cast<std::uint16_t>(value)));
}

std::string WordPtrLine(std::string_view caption, const std::uint16_t* pointer) {
  return PointerValueLine(caption, pointer, PointerReadable(pointer) ? *pointer : 0);
}

std::string NamedLine(std::string_view caption, std::string_view name) {
  return Line(caption, name);
}

std::string ReturnLine(std::int16_t code) { return Line("", NameOf(kReturnCodes, code)); }

std::string SqlTypeName(std::int16_t sql_type) { return NameOf(kSqlTypes, sql_type); }
std::string CTypeName(std::int16_t c_type) { return NameOf(kCTypes, c_type); }

// The caption "fSqlType" becomes two blanks, the name and nine blanks.
std::string SqlTypeLine(std::int16_t sql_type) {
  return Line(Caption("fSqlType"), SqlTypeName(sql_type));
}

std::string CTypeLine(std::int16_t c_type) { return Line(Caption("fCType"), CTypeName(c_type)); }

}  // namespace qx::support

// The working record of one ConfigDSN call (`SetupRecord`), the attribute
// keywords that fill its slots, the attribute-list parser and the checks that
// a data-source name and the values must pass before anything is written.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace qx::setup {

// Attribute slots, in the record's order.
enum Slot : int {
  kSlotDsn = 0,
  kSlotDescription = 1,
  kSlotTranslateName = 2,
  kSlotTranslateOption = 3,
  kSlotTranslateDll = 4,
  kSlotDatabase = 5,
  kSlotServer = 6,
  kSlotSelectQueryType = 7,
  kSlotRemoteSqlBufferLen = 8,
  kSlotDebugFlag = 9,  // accepted and kept, never written
  kSlotSelectForUpdate = 10,
  kSlotReadOnly = 11,
  kSlotCommitLevel = 12,
  kSlotRdbName = 13,
  kSlotAppcRouter = 14,
  kSlotLuAlias = 15,
  kSlotCodePage = 16,
  kSlotSdk = 17,
  kSlotCount = 18,
};

inline constexpr std::size_t kMaxValueLength = 255;   // characters of a slot's value
inline constexpr std::size_t kMaxDsnLength = 32;      // characters of a data-source name
inline constexpr std::size_t kMaxKeywordLength = 20;  // longer keywords are never looked up

// The description under which the driver is registered; the settings clean-up
// and the assistant recognise the system's data sources by it.
inline constexpr char kDriverDescription[] = "VL/ODBC R/O";

struct AttributeSlot {
  bool given = false;  // the attribute string supplied the value
  std::string value;   // at most kMaxValueLength characters
};

struct SetupRecord {
  const void* parent_window = nullptr;  // opaque; null when the caller gave none
  std::string driver_description;
  std::array<AttributeSlot, kSlotCount> slots{};
  std::string previous_name;  // the name the attribute string gave, empty when none
  bool add = false;           // the request adds a data source
  bool is_default = false;    // the name is "Default" (any case)
  // Set when WriteDataSource could not write the section, so that ConfigDSN
  // reports failure even though the dialog ended with OK.
  bool write_failed = false;
  // The person agreed in the dialog to replace another data source of this
  // driver that already has the name.
  bool replace_confirmed = false;
  // Why the call failed, for the installer's error queue (an ODBC_ERROR_*
  // code, 0 when none was recorded).
  int error_code = 0;
  std::string error_text;

  const std::string& value(int slot) const { return slots[slot].value; }
  bool given(int slot) const { return slots[slot].given; }
  // Stores a value the dialog chose (cut to kMaxValueLength), leaving "given" alone.
  void Set(int slot, std::string_view text);
};

// One row of the keyword table: a keyword and the slot it fills.
struct AttributeKey {
  const char* keyword;
  int slot;
};

// The keywords in search order (compared without regard to case).
std::span<const AttributeKey> AttributeKeyTable();

// Reads an attribute list (keyword=value items, each ended by a NUL, the list
// by an empty item) into the record's slots. An item without "=" ends the
// parse; unknown keywords and keywords longer than kMaxKeywordLength are
// skipped; values are cut to kMaxValueLength; a keyword given twice keeps the
// later value.
void ParseAttributes(const char* attributes, SetupRecord& record);

// The characters the setup dialog refuses in a data-source name; the
// installer library refuses the backslash too.
inline constexpr std::string_view kForbiddenDsnCharacters = "[]{}(),;?*=!@\\";

bool HasControlCharacter(std::string_view text);

// What is wrong with a data-source name, if anything.
enum class DsnNameFault {
  kNone,
  kTooLong,             // more than kMaxDsnLength characters
  kForbiddenCharacter,  // one of kForbiddenDsnCharacters
  kControlCharacter,
  // A blank at either end: unixODBC registers the trimmed name, and every key
  // written under the name as given then lands in a section of its own.
  kBlankAtEdge,
};

DsnNameFault CheckDsnName(std::string_view name);

// True when `name` can name a section of ODBC.INI (CheckDsnName finds no
// fault).
bool IsAcceptableDsnName(std::string_view name);

// The first slot whose value holds a control character, or -1. Such a value
// would split into further lines (and keys) of ODBC.INI.
int SlotWithControlCharacter(const SetupRecord& record);

bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace qx::setup

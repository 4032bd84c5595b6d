// The setup record, its keyword table, the attribute-list parser and the
// name and value checks.
#include "setup/setup_record.h"

#include <cstring>

namespace qx::setup {

namespace {

// The first case-blind match wins; "DESC" and "Description" both fill the description slot, and
// rows are not in Slot order, so each row carries its own slot.
constexpr AttributeKey kAttributeKeys[] = {
    {"DSN", kSlotDsn},
    {"DESC", kSlotDescription},
    {"Description", kSlotDescription},
    {"TranslateName", kSlotTranslateName},
    {"TranslateDLL", kSlotTranslateDll},
    {"TranslateOption", kSlotTranslateOption},
    {"Database", kSlotDatabase},
    {"Server", kSlotServer},
    {"SelectQueryType", kSlotSelectQueryType},
    {"RemoteSqlBufferLen", kSlotRemoteSqlBufferLen},
    {"DebugFlag", kSlotDebugFlag},
    {"SelectForUpdate", kSlotSelectForUpdate},
    {"ReadOnly", kSlotReadOnly},
    {"CommitLevel", kSlotCommitLevel},
    {"RDBName", kSlotRdbName},
    {"APPCRouter", kSlotAppcRouter},
    {"LUAlias", kSlotLuAlias},
    {"CodePage", kSlotCodePage},
    {"SDK", kSlotSdk},
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int SlotOfKeyword(std::string_view keyword) {
  // Keywords longer than 20 characters are rejected unsearched; an empty keyword (an item "=x")
  // matches no row.
  if (keyword.size() > kMaxKeywordLength) return -1;
  for (const AttributeKey& key : kAttributeKeys) {
    if (EqualsNoCase(keyword, key.keyword)) return key.slot;
  }
  return -1;
}

}  // namespace

void SetupRecord::Set(int slot, std::string_view text) {
  // The slot index is not bounds-checked, so it must lie in 0 to kSlotCount-1; a 300-character
  // value keeps its first 255.
  slots[slot].value.assign(text.substr(0, kMaxValueLength));
}

std::span<const AttributeKey> AttributeKeyTable() { return kAttributeKeys; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

void ParseAttributes(const char* attributes, SetupRecord& record) {
  if (attributes == nullptr) return;
  // Each step skips the item and its NUL, so the empty item ending the list stops the loop.
  for (const char* item = attributes; *item != '\0'; item += std::strlen(item) + 1) {
    const std::string_view text(item);
    // Only the first "=" splits: "Database=a=b" stores "a=b"; a repeated keyword overwrites its
    // earlier value.
    const std::size_t equals = text.find('=');
    // An item without "=" ends the list: what follows is not trusted to be
    // attributes at all.
    if (equals == std::string_view::npos) return;
    const int slot = SlotOfKeyword(text.substr(0, equals));
    // An unknown keyword skips only its own item.
    if (slot < 0) continue;
    record.slots[slot].given = true;
    record.Set(slot, text.substr(equals + 1));
  }
}

bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    // Cast so bytes 0x80 and above do not read as negative and count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

DsnNameFault CheckDsnName(std::string_view name) {
  // The first fault in this order is reported: a 40-character name holding ";" gives kTooLong. An
  // empty name passes every check.
  if (name.size() > kMaxDsnLength) return DsnNameFault::kTooLong;
  if (name.find_first_of(kForbiddenDsnCharacters) != std::string_view::npos)
    return DsnNameFault::kForbiddenCharacter;
  if (HasControlCharacter(name)) return DsnNameFault::kControlCharacter;
  if (!name.empty() && (name.front() == ' ' || name.back() == ' '))
    return DsnNameFault::kBlankAtEdge;
  return DsnNameFault::kNone;
}

bool IsAcceptableDsnName(std::string_view name) {
  return CheckDsnName(name) == DsnNameFault::kNone;
}

int SlotWithControlCharacter(const SetupRecord& record) {
  // The lowest offending slot is the one reported.
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (HasControlCharacter(record.value(slot))) return slot;
  }
  return -1;
}

}  // namespace qx::setup

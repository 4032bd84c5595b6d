// The index catalog's record readers, one per release, and the cache steps
// both share.
#include "driver/host/index_readers.h"

#include "driver/host/record_fields.h"
#include "shared/packed_zoned.h"
#include "shared/text.h"

namespace qx::driver {

namespace {

// Names of files, formats and fields: 10 characters as received.
constexpr std::size_t kNameWidth = 10;
constexpr std::size_t kIdentifierDigits = 11;

// Takes the text by value so that TrimBlanks works on a copy the caller no longer needs.
std::string Trimmed(std::string text) {
  qx::shared::TrimBlanks(text);
  return text;
}

// The digits of a zoned identifier, in the record's copy.
std::string IdentifierAt(std::span<std::uint8_t> record, std::size_t offset) {
  // Reads kIdentifierDigits bytes from `offset`: the older reader's records (21, 12 and 26 bytes)
  // each hold the 11 digits at the offsets it passes.
  std::string digits;
  qx::shared::ZonedDigitsToText(record.data() + offset, kIdentifierDigits, digits);
  return digits;
}

}  // namespace

// ---------------------------------------------------------------- newer releases

IndexFileRow NewerIndexReader::File(std::span<std::uint8_t> record) {
  // The unique flag is the byte right after the 10-character name, at offset 10. The list key and
  // the entry carry the same name, so LoadLibrary files the entry under its own file.
  IndexFileRow row;
  row.file = RecordText(record, 0, kNameWidth);
  row.entry.file = row.file;
  row.entry.unique = static_cast<char>(record[kNameWidth]);
  return row;
}

// The based file is at 0, the dependent file at 10 and its format at 20. The entry's unique flag
// stays unset until JoinOwn copies it from the dependent's own entry.
IndexDependentRow NewerIndexReader::Dependent(std::span<std::uint8_t> record) {
  IndexDependentRow row;
  row.based = RecordText(record, 0, kNameWidth);
  row.entry.file = RecordText(record, kNameWidth, kNameWidth);
  row.entry.format = RecordText(record, 2 * kNameWidth, kNameWidth);
  return row;
}

// Writes both ways before LoadLibrary moves `dependent` into the based file's list. The own entry
// (the front of the dependent file's list) gains the format, and the dependent takes its unique
// flag.
void NewerIndexReader::JoinOwn(CIndexEntry& dependent, CIndexEntry& own) {
  own.format = dependent.format;
  dependent.unique = own.unique;
}

// An entry matches on the same file and either no format or the same format. The loop stops at the
// first match, so a key record adds to one entry at most; a record that matches none is dropped.
// The position is 16 bits at offset 30, and the order byte sits just past it at 32.
void NewerIndexReader::PlaceKey(std::span<std::uint8_t> record, std::vector<CIndexEntry>& entries) {
  const std::string file = RecordText(record, 0, kNameWidth);
  const std::string format = RecordText(record, kNameWidth, kNameWidth);
  for (CIndexEntry& entry : entries) {
    if (entry.file != file || !(entry.format.empty() || entry.format == format)) continue;
    const auto position = Int16At(record, kKeyPosition);
    entry.AddKeyColumn({Trimmed(RecordText(record, 2 * kNameWidth, kNameWidth)),
                        static_cast<char>(record[kKeyPosition + 2]), position});
    break;
  }
}

// ---------------------------------------------------------------- older releases

IndexFileRow OlderIndexReader::File(std::span<std::uint8_t> record) {
  // The identifier follows the name at offset 10. The unique flag is not in this record;
  // PlaceUnique sets it later.
  IndexFileRow row;
  row.file = RecordText(record, 0, kNameWidth);
  row.entry.file = row.file;
  row.entry.identifier = IdentifierAt(record, kNameWidth);
  return row;
}

// Older dependent records carry no format, and the entry's identifier stays empty unless JoinOwn
// finds the file's own entry.
IndexDependentRow OlderIndexReader::Dependent(std::span<std::uint8_t> record) {
  IndexDependentRow row;
  row.based = RecordText(record, 0, kNameWidth);
  row.entry.file = RecordText(record, kNameWidth, kNameWidth);
  return row;
}

void OlderIndexReader::JoinOwn(CIndexEntry& dependent, CIndexEntry& own) {
  dependent.identifier = own.identifier;
}

// Entries with identifiers "12" and "34" build "12, 34, ". The last two characters are cut, giving
// "(12, 34)".
std::string OlderIndexReader::IdentifierList(const std::vector<CIndexEntry>& entries) {
  std::string ids;
  for (const CIndexEntry& entry : entries)
    if (!entry.identifier.empty()) ids += entry.identifier + ", ";
  if (ids.empty()) return ids;
  return "(" + ids.substr(0, ids.size() - 2) + ")";
}

// The search starts at `placed`, so an entry already placed is not matched again. Erasing at i >=
// placed leaves indices below `placed` unchanged. The entry goes in before the first placed entry
// it orders before, or else at the end of the placed group. For example, with placed 2 and entries
// [B, D], C lands at 1 and placed becomes 3.
void OlderIndexReader::PlaceUnique(std::span<std::uint8_t> record,
                                   std::vector<CIndexEntry>& entries, std::size_t& placed) {
  const std::string identifier = IdentifierAt(record, 0);
  for (std::size_t i = placed; i < entries.size(); ++i) {
    if (entries[i].identifier != identifier) continue;
    CIndexEntry entry = std::move(entries[i]);
    entry.unique = static_cast<char>(record[kIdentifierDigits]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
    std::size_t at = placed;
    for (std::size_t k = 0; k < placed; ++k) {
      if (entry.CompareForOrder(entries[k]) < 0) {
        at = k;
        break;
      }
    }
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    ++placed;
    return;
  }
}

// The entry is matched by identifier alone. The field name is at 11, the 32-bit position at 21 and
// the order byte at 25.
void OlderIndexReader::PlaceKey(std::span<std::uint8_t> record, std::vector<CIndexEntry>& entries) {
  const std::string identifier = IdentifierAt(record, 0);
  for (CIndexEntry& entry : entries) {
    if (entry.identifier != identifier) continue;
    const auto position = Int32At(record, kKeyPosition);
    entry.AddKeyColumn({Trimmed(RecordText(record, kIdentifierDigits, kNameWidth)),
                        static_cast<char>(record[kKeyPosition + 4]), position});
    break;
  }
}

// ---------------------------------------------------------------- cache steps

namespace index_steps {

// For a new key, operator[] inserts a null pointer, which is then filled, so the returned
// reference always names a list.
CIndexList& ListOf(CServerCatalogCache& cache, const std::string& library,
                   const std::string& file) {
  std::shared_ptr<CIndexList>& list = cache.lists[IndexListKey(library, file)];
  if (list == nullptr) list = std::make_shared<CIndexList>();
  return *list;
}

// Unlike ListOf, this makes nothing: it returns null for a key that is not cached, and the cache
// keeps ownership.
CIndexList* FindList(CServerCatalogCache& cache, const std::string& library,
                     const std::string& file) {
  auto it = cache.lists.find(IndexListKey(library, file));
  return it == cache.lists.end() ? nullptr : it->second.get();
}

// The entries stay and only their keys go. With loaded false, ReadIndexList runs LoadKeys again.
void DropKeys(CIndexList& list) {
  for (CIndexEntry& entry : list.entries) entry.keys.clear();
  list.loaded = false;
}

}  // namespace index_steps

}  // namespace qx::driver

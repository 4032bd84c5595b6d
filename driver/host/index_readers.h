// The index catalog of a library, read in steps through catalog requests:
// the library's files, then the files based on them (both kept per table in
// the catalog cache of the server and user), then a table's key columns the
// first time that table is asked for. The two releases' readers differ in
// their record widths and in how a key record finds its index entry (the
// older one asks for the unique flags on their own); the steps and their
// failure rules are common (ReadIndexList). Pure: the host
// is seen through the requests object a caller passes, which has
//   Start(text, caption) -> status, Next(record, min_size) -> status,
//   ToAnsi(record, offset, count), End(), Fail(status) (never returns),
//   Refused(status) -> true after a step's start gave `status` (not 0): a
//   refusal asks nothing more of the step; any other failure is failed,
// and whose Record type holds the bytes of one answer record.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driver/host/catalog_names.h"
#include "driver/host/catalog_store.h"

namespace qx::driver {

// The status a request's records end with when all were read.
inline constexpr std::uint16_t kIndexRecordsEnd = 9;

// Bytes of a record converted from host text to ANSI before it is decoded.
struct TextRange {
  std::size_t offset;
  std::size_t count;
};

// The library's files, each one's own entry (first record of a file wins).
struct IndexFileRow {
  std::string file;
  CIndexEntry entry;
};

// A file based on another (`based`), as an entry of the based file's list.
struct IndexDependentRow {
  std::string based;
  CIndexEntry entry;
};

// Release index 4 on: the cross-reference files. Entries are matched to
// their key records by file name and record format.
struct NewerIndexReader {
  static constexpr std::size_t kFileRecordSize = 11;  // file 10, unique flag 1
  static constexpr TextRange kFileText{0, 11};
  static constexpr std::size_t kDependentRecordSize = 30;  // based, dependent, format: 10 each
  static constexpr TextRange kDependentText{0, 30};
  // File 10, format 10, field 10, position (2, big-endian), order 1.
  static constexpr std::size_t kKeyRecordSize = 33;
  static constexpr std::size_t kKeyPosition = 30;
  static constexpr TextRange kKeyText[] = {{0, 30}, {32, 1}};

  static IndexFileRow File(std::span<std::uint8_t> record);
  static IndexDependentRow Dependent(std::span<std::uint8_t> record);
  // The dependent's own entry (when the library lists one) learns the
  // format the dependent is read by and gives it its unique flag.
  static void JoinOwn(CIndexEntry& dependent, CIndexEntry& own);
  // The key column of a key record into the first entry it belongs to.
  static void PlaceKey(std::span<std::uint8_t> record, std::vector<CIndexEntry>& entries);
};

// Below release index 4: the library's own catalog files. Entries carry the
// files' internal identifiers (11 zoned digits), by which the unique flags
// and the key records find them.
struct OlderIndexReader {
  static constexpr std::size_t kFileRecordSize = 21;  // file 10, identifier 11
  static constexpr TextRange kFileText{0, 21};
  static constexpr std::size_t kDependentRecordSize = 20;  // based, dependent: 10 each
  static constexpr TextRange kDependentText{0, 20};
  static constexpr std::size_t kUniqueRecordSize = 12;  // identifier 11, unique flag 1
  static constexpr TextRange kUniqueText{11, 1};
  // Identifier 11, field 10, position (4, big-endian), order 1.
  static constexpr std::size_t kKeyRecordSize = 26;
  static constexpr std::size_t kKeyPosition = 21;
  static constexpr TextRange kKeyText[] = {{11, 10}, {25, 1}};

  static IndexFileRow File(std::span<std::uint8_t> record);
  static IndexDependentRow Dependent(std::span<std::uint8_t> record);
  // The dependent takes the identifier of its own entry (when the library
  // lists one).
  static void JoinOwn(CIndexEntry& dependent, CIndexEntry& own);
  // The "(id, id, ...)" list of the entries' identifiers; empty when none
  // has one (a view over the file has no index of its own, and an empty
  // item would spoil the whole list).
  static std::string IdentifierList(const std::vector<CIndexEntry>& entries);
  // A unique-flag record: its entry takes the flag and moves up among the
  // `placed` entries before it, unique ones first, each group by file name.
  static void PlaceUnique(std::span<std::uint8_t> record, std::vector<CIndexEntry>& entries,
                          std::size_t& placed);
  static void PlaceKey(std::span<std::uint8_t> record, std::vector<CIndexEntry>& entries);
};

// What ReadIndexList asks of the host.
template <class R>
concept IndexRequests = requires(R r, typename R::Record record, std::uint16_t status) {
  { r.Start(std::string(), std::string_view()) } -> std::same_as<std::uint16_t>;
  { r.Next(record, std::size_t{}) } -> std::same_as<std::uint16_t>;
  r.ToAnsi(record, std::size_t{}, std::size_t{});
  r.End();
  r.Fail(status);
  { r.Refused(status) } -> std::same_as<bool>;
  { record.bytes } -> std::convertible_to<std::span<std::uint8_t>>;
};

namespace index_steps {

// The list of a file of the library, made when missing.
CIndexList& ListOf(CServerCatalogCache& cache, const std::string& library, const std::string& file);
CIndexList* FindList(CServerCatalogCache& cache, const std::string& library,
                     const std::string& file);
// The key columns of a list whose key step failed are dropped: the next
// call reads them again.
void DropKeys(CIndexList& list);

template <IndexRequests R>
void Convert(R& requests, typename R::Record& record, TextRange range) {
  requests.ToAnsi(record, range.offset, range.count);
}

// Every record of the open request to `each`; a request that ends other
// than by its end runs `cut` and fails.
template <IndexRequests R, class Each, class Cut>
std::uint16_t ReadRecords(R& requests, std::size_t size, Each&& each, Cut&& cut) {
  typename R::Record record;
  std::uint16_t status;
  while ((status = requests.Next(record, size)) == 0) each(record);
  if (status != kIndexRecordsEnd) {
    cut();
    requests.Fail(status);
  }
  requests.End();
  return status;
}

// The library's files and the files based on them into the cache. A
// library whose requests all read to their end is kept as loaded; one cut
// short is forgotten, so that the next call asks again. False: no index
// list for the table (the host refused the first step).
template <class Reader, IndexRequests R>
bool LoadLibrary(R& requests, CServerCatalogCache& cache, const std::string& library,
                 std::int16_t release) {
  const auto forget = [&] { cache.ForgetLibrary(library); };
  if (const std::uint16_t started =
          requests.Start(IndexFilesText(library, release), "GetIndexes - 1");
      started != 0) {
    forget();
    if (requests.Refused(started)) return false;
  }
  ReadRecords(
      requests, Reader::kFileRecordSize,
      [&](typename R::Record& record) {
        Convert(requests, record, Reader::kFileText);
        IndexFileRow row = Reader::File(record.bytes);
        CIndexList& list = ListOf(cache, library, row.file);
        if (list.entries.empty()) list.entries.push_back(std::move(row.entry));
      },
      forget);
  std::uint16_t status = requests.Start(IndexDependentsText(library, release), "GetIndexes - 2");
  if (status != 0) requests.Refused(status);
  if (status == 0) {
    status = ReadRecords(
        requests, Reader::kDependentRecordSize,
        [&](typename R::Record& record) {
          Convert(requests, record, Reader::kDependentText);
          IndexDependentRow row = Reader::Dependent(record.bytes);
          if (CIndexList* own = FindList(cache, library, row.entry.file);
              own != nullptr && !own->entries.empty())
            Reader::JoinOwn(row.entry, own->entries.front());
          ListOf(cache, library, row.based).entries.push_back(std::move(row.entry));
        },
        forget);
  }
  if (status == kIndexRecordsEnd) {
    cache.loaded_libraries.push_back(library);
  } else {
    forget();
  }
  return true;
}

// The key records of one request into the list's entries. False: no index
// list (the host refused the step).
template <class Reader, IndexRequests R>
bool ReadKeys(R& requests, CIndexList& list, std::string text, std::string_view caption) {
  if (const std::uint16_t started = requests.Start(std::move(text), caption); started != 0) {
    DropKeys(list);
    if (requests.Refused(started)) return false;
  }
  ReadRecords(
      requests, Reader::kKeyRecordSize,
      [&](typename R::Record& record) {
        for (const TextRange& range : Reader::kKeyText) Convert(requests, record, range);
        Reader::PlaceKey(record.bytes, list.entries);
      },
      [&] { DropKeys(list); });
  return true;
}

template <IndexRequests R>
bool LoadKeys(NewerIndexReader*, R& requests, CIndexList& list, const std::string& library) {
  return ReadKeys<NewerIndexReader>(requests, list, IndexKeysText(library), "GetIndexes - 3");
}

template <IndexRequests R>
bool LoadKeys(OlderIndexReader*, R& requests, CIndexList& list, const std::string& library) {
  using Reader = OlderIndexReader;
  const std::string ids = Reader::IdentifierList(list.entries);
  if (ids.empty()) return true;
  const auto unique_text = IndexUniqueText(library, ids);
  const auto fields_text = IndexFieldsText(library, ids);
  if (!unique_text || !fields_text) return false;
  // Which indexes are unique: those first, each group by file name.
  const std::uint16_t status = requests.Start(*unique_text, "GetIndexes - 3");
  if (status != 0) requests.Refused(status);
  if (status == 0) {
    std::size_t placed = 0;
    ReadRecords(
        requests, Reader::kUniqueRecordSize,
        [&](typename R::Record& record) {
          Convert(requests, record, Reader::kUniqueText);
          Reader::PlaceUnique(record.bytes, list.entries, placed);
        },
        [&] { DropKeys(list); });
  }
  return ReadKeys<Reader>(requests, list, *fields_text, "GetIndexes - 4");
}

}  // namespace index_steps

// The index list of `table` in `library`, read through `requests` by the
// reader of the host's release, from the cache where it was read before;
// null when the table has none.
template <class Reader, IndexRequests R>
std::shared_ptr<CIndexList> ReadIndexList(R& requests, CServerCatalogCache& cache,
                                          const std::string& library, const std::string& table,
                                          std::int16_t release) {
  if (!cache.IsLibraryLoaded(library) &&
      !index_steps::LoadLibrary<Reader>(requests, cache, library, release))
    return nullptr;
  const auto found = cache.lists.find(IndexListKey(library, table));
  if (found == cache.lists.end()) return nullptr;
  std::shared_ptr<CIndexList> list = found->second;
  if (list->loaded) return list;
  if (!index_steps::LoadKeys(static_cast<Reader*>(nullptr), requests, *list, library))
    return nullptr;
  list->loaded = true;
  return list;
}

}  // namespace qx::driver

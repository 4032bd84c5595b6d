// The index catalog: the indexes of a whole library are read from the host
// once (the cross-reference files from release index 4 on, the library's
// own catalog files below it), kept per table in the catalog cache of the
// server and user, and a table's key columns are read the first time that
// table is asked for.
#include "driver/gateway/outside_libraries.h"
#include "driver/host/catalog_names.h"
#include "driver/host/catalog_request.h"
#include "driver/host/host_access.h"
#include "driver/host/record_fields.h"
#include "shared/packed_zoned.h"
#include "shared/text.h"

#include <cstring>

namespace qx::driver {

namespace {

constexpr std::uint16_t kEndOfData = kStfEndOfData;
constexpr std::size_t kFileName = 10;
constexpr std::size_t kIdentifierDigits = 11;

std::string Trimmed(std::string text) {
  qx::shared::TrimBlanks(text);
  return text;
}

// The digits of a zoned identifier, in the record's copy.
std::string IdentifierAt(CatalogRecord& record, std::size_t offset) {
  std::string digits;
  qx::shared::ZonedDigitsToText(record.bytes.data() + offset, kIdentifierDigits, digits);
  return digits;
}



// The list of a file of the library, made when missing.
CIndexList& ListOf(CServerCatalogCache& cache, const std::string& library, const std::string& file) {
  std::shared_ptr<CIndexList>& list = cache.lists[IndexListKey(library, file)];
  if (list == nullptr) list = std::make_shared<CIndexList>();
  return *list;
}

CIndexList* FindList(CServerCatalogCache& cache, const std::string& library,
                     const std::string& file) {
  auto it = cache.lists.find(IndexListKey(library, file));
  return it == cache.lists.end() ? nullptr : it->second.get();
}

// A library whose requests all read to their end is kept as loaded; one cut
// short is forgotten, so that the next call asks again.
void KeepOrForgetLibrary(CServerCatalogCache& cache, const std::string& library,
                         std::uint16_t status) {
  if (status == kEndOfData) {
    cache.loaded_libraries.push_back(library);
  } else {
    cache.ForgetLibrary(library);
  }
}

// The list stored under `key`, or null.
std::shared_ptr<CIndexList> ListOfKey(CServerCatalogCache& cache, const std::string& key) {
  auto found = cache.lists.find(key);
  return found == cache.lists.end() ? nullptr : found->second;
}

// The key columns of a list whose key step failed are dropped: the next call
// reads them again.
void DropKeys(CIndexList& list) {
  for (CIndexEntry& entry : list.entries) entry.keys.clear();
  list.loaded = false;
}

// A step the host refused has nothing to tell (no such library or file):
// the table has no index list. Any other failure of a step's start is the
// call's error.
bool StepRefused(HostStatementRecord& statement, CatalogRequest& request, std::uint16_t status) {
  if (status == 0) return false;
  if (status != static_cast<std::uint16_t>(kStfRefused) && StartFailed(status))
    FailCatalogRequest(statement, request, status);
  return true;
}

}  // namespace

std::shared_ptr<const CIndexList> CHostAccess::QueryIndexes(HostStatementRecord& statement,
                                                            const std::string& library,
                                                            const std::string& table) {
  CHostStatement* host = statement.host_statement();
  const HostConnectionRecord* connection = statement.connection();
  if (host == nullptr || connection == nullptr || connection->profile() == nullptr) return nullptr;
  std::int16_t release = HostReleaseCache(statement);
  CServerCatalogCache* cache = CatalogCache();
  if (cache == nullptr) return nullptr;
  const std::string key = IndexListKey(library, table);
  CatalogRequest request(*this, statement, host->transfer_handle);
  CatalogRecord record;

  if (release == 0) {
    // The release is not known: a query that only a newer release answers
    // tells which. Its answer is not needed; the release it shows is kept.
    if (request.Start(IndexProbeText(library), "GetIndexes - 1") == 0) {
      request.End();
      release = 4;
      cache->release = release;
    } else {
      release = 2;
    }
  }

  if (release >= 4) {
    if (!cache->IsLibraryLoaded(library)) {
      const std::uint16_t started =
          request.Start(IndexFilesText(library, release), "GetIndexes - 1");
      if (started != 0) {
        cache->ForgetLibrary(library);
        if (StepRefused(statement, request, started)) return nullptr;
      }
      std::uint16_t status;
      while ((status = request.Next(record, 11)) == 0) {
        request.ToAnsi(record, 0, 11);
        const std::string file = TextOf(record, 0, kFileName);
        CIndexList& list = ListOf(*cache, library, file);
        if (list.entries.empty()) {
          CIndexEntry entry;
          entry.file = file;
          entry.unique = static_cast<char>(record.bytes[10]);
          list.entries.push_back(std::move(entry));
        }
      }
      if (status != kEndOfData) {
        cache->ForgetLibrary(library);
        FailCatalogRequest(statement, request, status);
      }
      request.End();
      status = request.Start(IndexDependentsText(library, release), "GetIndexes - 2");
      if (status != 0) StepRefused(statement, request, status);
      if (status == 0) {
        while ((status = request.Next(record, 30)) == 0) {
          request.ToAnsi(record, 0, 30);
          const std::string based = TextOf(record, 0, kFileName);
          const std::string dependent = TextOf(record, 10, kFileName);
          const std::string format = TextOf(record, 20, kFileName);
          char unique = ' ';
          if (CIndexList* own = FindList(*cache, library, dependent);
              own != nullptr && !own->entries.empty()) {
            own->entries.front().format = format;
            unique = own->entries.front().unique;
          }
          CIndexEntry entry;
          entry.file = dependent;
          entry.unique = unique;
          entry.format = format;
          ListOf(*cache, library, based).entries.push_back(std::move(entry));
        }
        if (status != kEndOfData) {
          cache->ForgetLibrary(library);
          FailCatalogRequest(statement, request, status);
        }
        request.End();
      }
      KeepOrForgetLibrary(*cache, library, status);
    }
    std::shared_ptr<CIndexList> list = ListOfKey(*cache, key);
    if (list == nullptr || list->loaded) return list;
    if (const std::uint16_t started = request.Start(IndexKeysText(library), "GetIndexes - 3");
        started != 0) {
      DropKeys(*list);
      if (StepRefused(statement, request, started)) return nullptr;
    }
    std::uint16_t status;
    while ((status = request.Next(record, 33)) == 0) {
      request.ToAnsi(record, 0, 30);
      request.ToAnsi(record, 32, 1);
      SwapRecord16(record, 30);
      const std::string file = TextOf(record, 0, kFileName);
      const std::string format = TextOf(record, 10, kFileName);
      for (CIndexEntry& entry : list->entries) {
        if (entry.file != file || !(entry.format.empty() || entry.format == format)) continue;
        entry.AddKeyColumn({Trimmed(TextOf(record, 20, kFileName)),
                            static_cast<char>(record.bytes[32]), Int16At(record.bytes, 30)});
        break;
      }
    }
    if (status != kEndOfData) {
      DropKeys(*list);
      FailCatalogRequest(statement, request, status);
    }
    request.End();
    list->loaded = true;
    return list;
  }

  // Older releases: the entries carry the files' internal identifiers.
  if (!cache->IsLibraryLoaded(library)) {
    const std::uint16_t started = request.Start(IndexFilesText(library, release), "GetIndexes - 1");
    if (started != 0) {
      cache->ForgetLibrary(library);
      if (StepRefused(statement, request, started)) return nullptr;
    }
    std::uint16_t status;
    while ((status = request.Next(record, 21)) == 0) {
      request.ToAnsi(record, 0, 21);
      const std::string file = TextOf(record, 0, kFileName);
      CIndexList& list = ListOf(*cache, library, file);
      if (list.entries.empty()) {
        CIndexEntry entry;
        entry.file = file;
        entry.identifier = IdentifierAt(record, 10);
        list.entries.push_back(std::move(entry));
      }
    }
    if (status != kEndOfData) {
      cache->ForgetLibrary(library);
      FailCatalogRequest(statement, request, status);
    }
    request.End();
    status = request.Start(IndexDependentsText(library, release), "GetIndexes - 2");
    if (status != 0) StepRefused(statement, request, status);
    if (status == 0) {
      while ((status = request.Next(record, 20)) == 0) {
        request.ToAnsi(record, 0, 20);
        const std::string based = TextOf(record, 0, kFileName);
        const std::string dependent = TextOf(record, 10, kFileName);
        std::string identifier;
        if (CIndexList* own = FindList(*cache, library, dependent);
            own != nullptr && !own->entries.empty())
          identifier = own->entries.front().identifier;
        CIndexEntry entry;
        entry.file = dependent;
        entry.identifier = identifier;
        ListOf(*cache, library, based).entries.push_back(std::move(entry));
      }
      if (status != kEndOfData) {
        cache->ForgetLibrary(library);
        FailCatalogRequest(statement, request, status);
      }
      request.End();
    }
    KeepOrForgetLibrary(*cache, library, status);
  }
  std::shared_ptr<CIndexList> list = ListOfKey(*cache, key);
  if (list == nullptr || list->loaded) return list;
  // An entry without an identifier (a view over the file, which has no
  // index of its own) has nothing to ask for; an empty item would spoil the
  // whole list.
  std::string ids;
  for (const CIndexEntry& entry : list->entries)
    if (!entry.identifier.empty()) ids += entry.identifier + ", ";
  if (ids.empty()) {
    list->loaded = true;
    return list;
  }
  ids = "(" + ids.substr(0, ids.size() - 2) + ")";

  // Which indexes are unique: those first, each group by file name.
  const auto unique_text = IndexUniqueText(library, ids);
  const auto fields_text = IndexFieldsText(library, ids);
  if (!unique_text || !fields_text) return nullptr;
  std::uint16_t status = request.Start(*unique_text, "GetIndexes - 3");
  if (status != 0) StepRefused(statement, request, status);
  if (status == 0) {
    std::size_t placed = 0;
    std::vector<CIndexEntry>& entries = list->entries;
    while ((status = request.Next(record, 12)) == 0) {
      request.ToAnsi(record, 11, 1);
      const std::string identifier = IdentifierAt(record, 0);
      for (std::size_t i = placed; i < entries.size(); ++i) {
        if (entries[i].identifier != identifier) continue;
        CIndexEntry entry = std::move(entries[i]);
        entry.unique = static_cast<char>(record.bytes[11]);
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
        break;
      }
    }
    if (status != kEndOfData) {
      DropKeys(*list);
      FailCatalogRequest(statement, request, status);
    }
    request.End();
  }
  if (const std::uint16_t started = request.Start(*fields_text, "GetIndexes - 4"); started != 0) {
    DropKeys(*list);
    if (StepRefused(statement, request, started)) return nullptr;
  }
  while ((status = request.Next(record, 26)) == 0) {
    request.ToAnsi(record, 11, 10);
    request.ToAnsi(record, 25, 1);
    SwapRecord32(record, 21);
    const std::string identifier = IdentifierAt(record, 0);
    for (CIndexEntry& entry : list->entries) {
      if (entry.identifier != identifier) continue;
      entry.AddKeyColumn({Trimmed(TextOf(record, 11, kFileName)),
                          static_cast<char>(record.bytes[25]), Int32At(record.bytes, 21)});
      break;
    }
  }
  if (status != kEndOfData) {
    DropKeys(*list);
    FailCatalogRequest(statement, request, status);
  }
  request.End();
  list->loaded = true;
  return list;
}

}  // namespace qx::driver

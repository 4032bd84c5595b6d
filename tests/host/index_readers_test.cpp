// The index catalog's readers, one per release, fed with scripted answer
// records: host text in EBCDIC (so that a field left unconverted shows),
// integers big-endian, and the steps' failure rules.
#include "driver/host/index_readers.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ebcdic_text.h"

namespace qx::driver {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Refused() treats only this status as a refusal; any other nonzero status reaching it goes
// through Fail and comes back from Read as "failed N".
constexpr std::uint16_t kRefused = 5;  // the host refused a step: no index list
constexpr std::uint16_t kCut = 3;      // a request lost half-way
// Next returns this when a record is shorter than the reader's minimum size, so such a case reads
// back as "failed 65534".
constexpr std::uint16_t kShort = 0xFFFE;

// One request as the host answers it.
struct Step {
  // A nonzero start is returned by Start as is, and that request is never counted in `open`.
  std::uint16_t start = 0;
  // Handed out one per Next call, in order. After the last one, Next returns `end`, so a nonzero
  // `end` scripts a request that breaks off after its records.
  std::vector<Bytes> records;
  std::uint16_t end = kIndexRecordsEnd;
};

// Thrown by Fail and caught in Read, which turns the status into the text "failed N" so that each
// case compares one string.
struct Failed {
  std::uint16_t status;
};

// The host as the readers see it: scripted steps, in order; the captions
// started, the requests still open and the bytes converted are recorded.
class ScriptedRequests {
 public:
  struct Record {
    Bytes bytes;
  };

  // Builds the reverse of test_text::ToEbcdic for printable ASCII. Every other byte converts to
  // '?', so a field the reader converts but the host never sent shows up in the summary.
  explicit ScriptedRequests(std::vector<Step> steps) : steps_(std::move(steps)) {
    ansi_.fill('?');
    // Slot 0x6F is written only from '?' itself; any other character that maps there is skipped so
    // it cannot take over that slot.
    for (int c = ' '; c <= '~'; ++c)
      if (c == '?' || test_text::ToEbcdic(static_cast<char>(c)) != 0x6F)
        ansi_[test_text::ToEbcdic(static_cast<char>(c))] = static_cast<char>(c);
  }

  // The caption and text are recorded before the step check, so even a request with no step
  // scripted appears in `captions`. Running out of steps marks the test failed and answers as a
  // refusal.
  std::uint16_t Start(std::string text, std::string_view caption) {
    captions.emplace_back(caption);
    texts.push_back(std::move(text));
    if (next_ >= steps_.size()) {
      ADD_FAILURE() << "no step scripted for " << caption;
      return kRefused;
    }
    current_ = &steps_[next_++];
    record_ = 0;
    if (current_->start != 0) return current_->start;
    ++open;
    return 0;
  }
  // With no current request this answers kRefused; past the last record it answers the step's
  // `end`. A short record is still copied before kShort is returned.
  std::uint16_t Next(Record& record, std::size_t min_size) {
    if (current_ == nullptr || record_ >= current_->records.size())
      return current_ == nullptr ? kRefused : current_->end;
    record.bytes = current_->records[record_++];
    return record.bytes.size() < min_size ? kShort : 0;
  }
  // Converts in place and stops at the record's end, so a range that runs past a short record is
  // cut rather than read out of bounds.
  void ToAnsi(Record& record, std::size_t offset, std::size_t count) {
    for (std::size_t i = offset; i < offset + count && i < record.bytes.size(); ++i)
      record.bytes[i] = static_cast<std::uint8_t>(ansi_[record.bytes[i]]);
  }
  // Only a request that was counted as open is taken off `open`, so ending after a failed start
  // leaves the count alone. Clearing `current_` makes a later Next answer kRefused.
  void End() {
    if (current_ != nullptr && current_->start == 0 && open > 0) --open;
    current_ = nullptr;
  }
  // Ends the request before throwing, so `open` returns to zero even when a reader bails out
  // part-way.
  [[noreturn]] void Fail(std::uint16_t status) {
    End();
    throw Failed{status};
  }
  // Never returns false: a refusal gives true and any other status throws.
  bool Refused(std::uint16_t status) {
    if (status != kRefused) Fail(status);
    return true;
  }

  std::vector<std::string> captions;
  std::vector<std::string> texts;
  int open = 0;
  // Steps not yet started. Each case expects zero, so a reader that skips a scripted step fails
  // the test.
  std::size_t unused() const { return steps_.size() - next_; }

 private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  Step* current_ = nullptr;
  std::size_t record_ = 0;
  std::array<char, 256> ansi_{};
};

// Checked at compile time, so the templated readers can be instantiated with this scripted host.
static_assert(IndexRequests<ScriptedRequests>);

// ---- Record builders.

void Put(Bytes& r, const std::string& text, std::size_t width) {
  // resize pads with blanks to the field width and cuts longer text, so each field takes exactly
  // `width` bytes.
  std::string padded = text;
  padded.resize(width, ' ');
  const Bytes e = test_text::Ebcdic(padded);
  r.insert(r.end(), e.begin(), e.end());
}
void PutBE(Bytes& r, std::uint32_t value, int bytes) {
  // Writes the low `bytes` bytes, most significant first. For example, 0x10001 with 4 bytes gives
  // 00 01 00 01.
  for (int i = bytes - 1; i >= 0; --i) r.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
// An identifier as the host keeps it: 11 zoned digits.
void PutIdentifier(Bytes& r, int id) {
  // Left-pads with zeros to 11 digits, so 42 becomes "00000000042".
  std::string digits = std::to_string(id);
  digits.insert(0, 11 - digits.size(), '0');
  Put(r, digits, 11);
}

// 11 bytes: a 10-byte file name and a one-byte unique flag.
Bytes NewerFile(const std::string& file, char unique) {
  Bytes r;
  Put(r, file, 10);
  Put(r, std::string(1, unique), 1);
  return r;
}
Bytes NewerDependent(const std::string& based, const std::string& dependent,
                     const std::string& format) {
  Bytes r;
  Put(r, based, 10);
  Put(r, dependent, 10);
  Put(r, format, 10);
  return r;
}
// 33 bytes: file, format and field names, a 2-byte position and a one-byte order.
Bytes NewerKey(const std::string& file, const std::string& format, const std::string& field,
               std::uint16_t position, char order) {
  Bytes r;
  Put(r, file, 10);
  Put(r, format, 10);
  Put(r, field, 10);
  PutBE(r, position, 2);
  Put(r, std::string(1, order), 1);
  return r;
}

Bytes OlderFile(const std::string& file, int id) {
  Bytes r;
  Put(r, file, 10);
  PutIdentifier(r, id);
  return r;
}
Bytes OlderDependent(const std::string& based, const std::string& dependent) {
  Bytes r;
  Put(r, based, 10);
  Put(r, dependent, 10);
  return r;
}
Bytes OlderUnique(int id, char unique) {
  Bytes r;
  PutIdentifier(r, id);
  Put(r, std::string(1, unique), 1);
  return r;
}
// 26 bytes. Unlike the newer key record, the position here takes 4 bytes.
Bytes OlderKey(int id, const std::string& field, std::uint32_t position, char order) {
  Bytes r;
  PutIdentifier(r, id);
  Put(r, field, 10);
  PutBE(r, position, 4);
  Put(r, std::string(1, order), 1);
  return r;
}

// "FILE flag [format] [FIELD order position, ...]" per entry, " | " between.
std::string Summary(const CIndexList* list) {
  if (list == nullptr) return "none";
  std::string out;
  for (const CIndexEntry& e : list->entries) {
    if (!out.empty()) out += " | ";
    std::string file = e.file;
    // An all-blank name gives npos, and npos + 1 is 0, so the whole name is erased.
    file.erase(file.find_last_not_of(' ') + 1);
    // The flag is printed raw, so a blank flag leaves three spaces: "ORDERS" with ' ' gives
    // "ORDERS   [".
    out += file + " " + e.unique;
    if (!e.format.empty()) {
      std::string format = e.format;
      format.erase(format.find_last_not_of(' ') + 1);
      out += " " + format;
    }
    out += " [";
    for (std::size_t k = 0; k < e.keys.size(); ++k) {
      if (k > 0) out += ", ";
      // Field, then order, then position with no space between them, e.g. "ID A1".
      out += e.keys[k].field + " " + e.keys[k].order + std::to_string(e.keys[k].position);
    }
    out += "]";
  }
  return out + (list->loaded ? "" : " (keys not loaded)");
}

template <class Reader>
std::string Read(ScriptedRequests& requests, CServerCatalogCache& cache, const char* table,
                 std::int16_t release) {
  try {
    // The library is always "SHOP". A null list prints as "none".
    return Summary(ReadIndexList<Reader>(requests, cache, "SHOP", table, release).get());
  } catch (const Failed& f) {
    return "failed " + std::to_string(f.status);
  }
}

// ---- The newer release: cross-reference files, keys matched by file and
// record format.

struct Case {
  const char* what;
  std::vector<Step> steps;
  const char* table;
  const char* summary;
  // Expected value of cache.IsLibraryLoaded("SHOP") after the read.
  bool library_kept;
};

TEST(NewerIndexReader, ReadsTheLibraryAndTheTablesKeys) {
  const std::vector<Bytes> files = {NewerFile("ORDERS", ' '), NewerFile("ORDIDX", 'U'),
                                    NewerFile("ORDQTY", 'D'), NewerFile("ORDERS", 'U')};
  const std::vector<Bytes> dependents = {NewerDependent("ORDERS", "ORDIDX", "ORDFMT"),
                                         NewerDependent("ORDERS", "ORDQTY", "QTYFMT"),
                                         NewerDependent("ORDERS", "ORDVIEW", "VWFMT")};
  // ORDIDX's keys arrive with position 2 first, yet the expected summary lists them by position:
  // "ORDNO A1, LINE D2".
  const std::vector<Bytes> keys = {
      NewerKey("ORDIDX", "ORDFMT", "LINE", 2, 'D'), NewerKey("ORDIDX", "ORDFMT", "ORDNO", 1, 'A'),
      NewerKey("ORDQTY", "OTHER", "QTY", 1, 'A'),  // another format: not this entry's
      NewerKey("ORDERS", "ANY", "ID", 1, 'A'),     // the own entry takes any format
      NewerKey("ORDVIEW", "VWFMT", "V", 1, 'A')};
  // ORDERS comes twice in `files`, but the expected list holds it once with its blank flag.
  // ORDVIEW has no file record and still appears with a blank flag.
  const char* const all =
      "ORDERS   [ID A1] | ORDIDX U ORDFMT [ORDNO A1, LINE D2] | ORDQTY D QTYFMT [] | "
      "ORDVIEW   VWFMT [V A1]";
  // The library counts as loaded only when both the files and the dependents were read. A failure
  // in a later step leaves it loaded.
  const Case cases[] = {
      {"every step answers", {{0, files}, {0, dependents}, {0, keys}}, "ORDERS", all, true},
      {"a table the library does not hold", {{0, files}, {0, dependents}}, "NONE", "none", true},
      {"a dependent's own list learns its format",
       {{0, files}, {0, dependents}, {0, {NewerKey("ORDIDX", "ORDFMT", "ORDNO", 1, 'A')}}},
       "ORDIDX",
       "ORDIDX U ORDFMT [ORDNO A1]",
       true},
      {"the files refused", {{kRefused, {}}}, "ORDERS", "none", false},
      {"the files cut short", {{0, files, kCut}}, "ORDERS", "failed 3", false},
      {"a file record too short", {{0, {Bytes(5, 0x40)}}}, "ORDERS", "failed 65534", false},
      {"the dependents refused: the library's lists are dropped, asked again next time",
       {{0, files}, {kRefused, {}}},
       "ORDERS",
       "none",
       false},
      {"the dependents' start failed", {{0, files}, {kCut, {}}}, "ORDERS", "failed 3", false},
      {"the keys refused", {{0, files}, {0, dependents}, {kRefused, {}}}, "ORDERS", "none", true},
      {"the keys cut short",
       {{0, files}, {0, dependents}, {0, keys, kCut}},
       "ORDERS",
       "failed 3",
       true},
  };
  // Each case gets a fresh host and cache. Every opened request must be ended, and every scripted
  // step must be used.
  for (const Case& c : cases) {
    ScriptedRequests requests(c.steps);
    CServerCatalogCache cache;
    EXPECT_EQ(Read<NewerIndexReader>(requests, cache, c.table, 4), c.summary) << c.what;
    EXPECT_EQ(cache.IsLibraryLoaded("SHOP"), c.library_kept) << c.what;
    EXPECT_EQ(requests.open, 0) << c.what;
    EXPECT_EQ(requests.unused(), 0u) << c.what;
  }
}

TEST(NewerIndexReader, AsksOnlyWhatTheCacheLacks) {
  // Five steps: three for the first read, an empty key step for ORDIDX, and one key step for the
  // re-read of ORDERS.
  ScriptedRequests requests({{0, {NewerFile("ORDERS", ' '), NewerFile("ORDIDX", 'U')}},
                             {0, {NewerDependent("ORDERS", "ORDIDX", "F")}},
                             {0, {NewerKey("ORDERS", "F", "ID", 1, 'A')}},
                             {0, {}},
                             {0, {NewerKey("ORDERS", "F", "ID", 1, 'A')}}});
  CServerCatalogCache cache;
  EXPECT_EQ(Read<NewerIndexReader>(requests, cache, "ORDERS", 4),
            "ORDERS   [ID A1] | ORDIDX U F []");
  EXPECT_EQ(requests.captions,
            (std::vector<std::string>{"GetIndexes - 1", "GetIndexes - 2", "GetIndexes - 3"}));
  // The table's list is loaded: nothing more is asked.
  EXPECT_EQ(Read<NewerIndexReader>(requests, cache, "ORDERS", 4),
            "ORDERS   [ID A1] | ORDIDX U F []");
  // The second read is served from the cache, so no caption is added.
  EXPECT_EQ(requests.captions.size(), 3u);
  // Another table of the loaded library: only its keys.
  EXPECT_EQ(Read<NewerIndexReader>(requests, cache, "ORDIDX", 4), "ORDIDX U F []");
  EXPECT_EQ(requests.captions.size(), 4u);
  // A list whose key step failed is read again.
  cache.lists.at(IndexListKey("SHOP", "ORDERS"))->loaded = false;
  for (CIndexEntry& e : cache.lists.at(IndexListKey("SHOP", "ORDERS"))->entries) e.keys.clear();
  EXPECT_EQ(Read<NewerIndexReader>(requests, cache, "ORDERS", 4),
            "ORDERS   [ID A1] | ORDIDX U F []");
  // Only one more request is made: the key step. The library's files and dependents stay cached.
  EXPECT_EQ(requests.captions.size(), 5u);
}

// ---- Older releases: the library's own catalog files, entries found by
// their internal identifiers.

TEST(OlderIndexReader, ReadsTheLibraryAndTheTablesKeys) {
  // ORDERS comes twice, with identifiers 40 and 99, but only one ORDERS entry is expected in the
  // summary.
  const std::vector<Bytes> files = {OlderFile("ORDERS", 40), OlderFile("ORDSKU", 42),
                                    OlderFile("ORDQTY", 41), OlderFile("ORDERS", 99)};
  const std::vector<Bytes> dependents = {OlderDependent("ORDERS", "ORDQTY"),
                                         OlderDependent("ORDERS", "ORDSKU"),
                                         OlderDependent("ORDERS", "ORDVIEW")};
  // The unique flags arrive in any order: unique entries move first, each
  // group by file name; entries without a flag stay after them.
  const std::vector<Bytes> unique = {OlderUnique(42, 'U'), OlderUnique(41, 'D'),
                                     OlderUnique(40, 'U')};
  // Identifier 77 matches no entry and is dropped. A position of 0x10001 needs all 4 bytes and
  // prints as A65537.
  const std::vector<Bytes> fields = {OlderKey(42, "SKU", 1, 'A'), OlderKey(41, "QTY", 2, 'D'),
                                     OlderKey(41, "LINE", 1, 'A'), OlderKey(77, "X", 1, 'A'),
                                     OlderKey(40, "ID", 0x10001, 'A')};
  // When the fields are refused, the result is "none" but the library stays loaded. Only the files
  // step decides `library_kept` here.
  const Case cases[] = {
      {"every step answers",
       {{0, files}, {0, dependents}, {0, unique}, {0, fields}},
       "ORDERS",
       "ORDERS U [ID A65537] | ORDSKU U [SKU A1] | ORDQTY D [LINE A1, QTY D2] | ORDVIEW   []",
       true},
      {"the unique flags refused: the list keeps its order",
       {{0, files}, {0, dependents}, {kRefused, {}}, {0, fields}},
       "ORDERS",
       "ORDERS   [ID A65537] | ORDQTY   [LINE A1, QTY D2] | ORDSKU   [SKU A1] | ORDVIEW   []",
       true},
      {"the unique flags cut short",
       {{0, files}, {0, dependents}, {0, unique, kCut}},
       "ORDERS",
       "failed 3",
       true},
      {"the fields refused",
       {{0, files}, {0, dependents}, {0, unique}, {kRefused, {}}},
       "ORDERS",
       "none",
       true},
      {"the fields cut short",
       {{0, files}, {0, dependents}, {0, unique}, {0, fields, kCut}},
       "ORDERS",
       "failed 3",
       true},
      {"no entry with an identifier: nothing more is asked",
       {{0, {OlderFile("ORDERS", 40)}}, {0, {OlderDependent("ORDVIEW", "NOFILE")}}},
       "ORDVIEW",
       "NOFILE   []",
       true},
      {"the files refused", {{kRefused, {}}}, "ORDERS", "none", false},
  };
  for (const Case& c : cases) {
    ScriptedRequests requests(c.steps);
    CServerCatalogCache cache;
    // Release 2 selects the older catalog layout, where the newer cases pass release 4.
    EXPECT_EQ(Read<OlderIndexReader>(requests, cache, c.table, 2), c.summary) << c.what;
    EXPECT_EQ(cache.IsLibraryLoaded("SHOP"), c.library_kept) << c.what;
    EXPECT_EQ(requests.open, 0) << c.what;
    EXPECT_EQ(requests.unused(), 0u) << c.what;
  }
}

TEST(OlderIndexReader, IdentifierListSkipsEntriesWithoutOne) {
  struct IdCase {
    std::vector<std::string> identifiers;
    const char* list;
  };
  // Empty identifiers are left out, and when none remain the result is an empty string rather than
  // "()".
  const IdCase cases[] = {
      {{"00000000007", "", "00000000012"}, "(00000000007, 00000000012)"},
      {{"", "00000000012"}, "(00000000012)"},
      {{"00000000007"}, "(00000000007)"},
      {{"", ""}, ""},
      {{}, ""},
  };
  for (const IdCase& c : cases) {
    std::vector<CIndexEntry> entries;
    for (const std::string& id : c.identifiers) {
      CIndexEntry entry;
      entry.file = "F";
      entry.identifier = id;
      entries.push_back(entry);
    }
    EXPECT_EQ(OlderIndexReader::IdentifierList(entries), c.list);
  }
}

}  // namespace
}  // namespace qx::driver

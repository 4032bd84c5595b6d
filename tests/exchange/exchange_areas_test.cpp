// The memory exchange areas: the assistant's accessors, the readers' walk of
// the data-source table, the bounds of every text field and of the table,
// and the refusal of areas that are not this user's alone.
#include "exchange/exchange_areas.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ios>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/memory_exchange.h"
#include "platform/ipc_name.h"
#include "tests/platform/test_environment.h"

namespace qx::exchange {
namespace {

using L = DsnRecordLayout;

class ExchangeAreasTest : public ::testing::Test {
 protected:
  void SetUp() override { qx::platform::testing::SandboxDirectory(); }
  void TearDown() override {
    for (std::string_view name : {kDsnTableArea, kReservedArea, kGlobalBlockArea}) {
      qx::platform::SharedMemory::Unlink(name);
    }
  }
  static std::vector<std::uint8_t> Bits(std::initializer_list<unsigned> functions,
                                        std::uint8_t flags) {
    std::vector<std::uint8_t> bits(L::kFunctionBitsSize, 0);
    for (unsigned f : functions) SetFunctionBit(bits.data(), f);
    bits[L::kFunctionBitsSize - 1] = flags;
    return bits;
  }
  // The reader's view of the table, as the support library maps it.
  static std::unique_ptr<qx::platform::SharedMemory> ReaderView() {
    return OpenArea(kDsnTableArea, kDsnTableSize, false);
  }
};

TEST_F(ExchangeAreasTest, CreatedZeroedPrivateAndTakenOverByTheNextAssistant) {
  {
    CMemoryExchange first;
    ASSERT_TRUE(first.has_dsn_table() && first.has_global_block() && first.has_reserved_area());
    ASSERT_TRUE(first.has_semaphore());
    ASSERT_TRUE(first.AppendDsnTraceRecord("DSN", nullptr, nullptr, std::nullopt));
  }
  auto reader = ReaderView();  // a running application still maps the old area
  ASSERT_TRUE(reader);
  EXPECT_STREQ(static_cast<const char*>(reader->data()), "DSN");

  CMemoryExchange second;  // takes over the same objects and clears them
  EXPECT_EQ(static_cast<const std::uint8_t*>(reader->data())[0], 0);
  for (auto [name, size] :
       {std::pair{kDsnTableArea, kDsnTableSize}, std::pair{kReservedArea, kReservedSize},
        std::pair{kGlobalBlockArea, kGlobalBlockSize}}) {
    struct stat st {};
    ASSERT_EQ(::stat(qx::platform::IpcObjectPath(name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), size) << name;
  }
}

TEST_F(ExchangeAreasTest, AreasOpenToOthersOrTooSmallAreNotMapped) {
  CMemoryExchange exchange;
  ASSERT_TRUE(OpenArea(kGlobalBlockArea, kGlobalBlockSize, true));
  const std::string path = qx::platform::IpcObjectPath(kGlobalBlockArea);
  // Another local user could write a group- or world-accessible area and so
  // switch tracing on in this user's applications.
  for (mode_t mode : {0640, 0606, 0660}) {
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_FALSE(OpenArea(kGlobalBlockArea, kGlobalBlockSize, true)) << std::oct << mode;
    EXPECT_FALSE(OpenArea(kGlobalBlockArea, kGlobalBlockSize, false)) << std::oct << mode;
  }
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_TRUE(OpenArea(kGlobalBlockArea, kGlobalBlockSize, false));
  // A short object would put the layout's offsets past its end.
  EXPECT_FALSE(OpenArea(kGlobalBlockArea, kGlobalBlockSize + 1, false));
  EXPECT_FALSE(OpenArea("QX400_NeverMade", 10, false));
}

TEST_F(ExchangeAreasTest, TooSmallLeftoverIsReplacedByTheAssistant) {
  auto small = qx::platform::SharedMemory::CreateOrOpen(kDsnTableArea, 100);
  ASSERT_TRUE(small);
  small.reset();
  CMemoryExchange exchange;
  ASSERT_TRUE(exchange.has_dsn_table());
  auto reader = ReaderView();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->size(), kDsnTableSize);
}

TEST_F(ExchangeAreasTest, RecordsAreWrittenAtTheirOffsetsAndFoundByExactName) {
  CMemoryExchange exchange;
  const auto bits = Bits({1, 7, 72}, kRecordTraceOn);
  const std::uint8_t debug[2] = {kVerbSelect | kVerbDrop, kInspectionOn};
  ASSERT_TRUE(exchange.AppendDsnTraceRecord("First", nullptr, nullptr, std::nullopt));
  ASSERT_TRUE(exchange.AppendDsnTraceRecord("Sales", bits.data(), debug, "\\sales.log"));

  auto view = ReaderView();
  ASSERT_TRUE(view);
  const auto* area = static_cast<const std::uint8_t*>(view->data());
  const std::uint8_t* record = area + L::kSize;
  EXPECT_STREQ(reinterpret_cast<const char*>(record), "Sales");
  EXPECT_EQ(record[L::kFunctionBits + 0], 0x41);  // functions 1 and 7
  EXPECT_EQ(record[L::kFunctionBits + 8], 0x80);  // function 72: byte 8, bit 7
  EXPECT_EQ(record[L::kRecordFlags], kRecordTraceOn);
  EXPECT_EQ(record[L::kVerbMask], kVerbSelect | kVerbDrop);
  EXPECT_EQ(record[L::kInspectionFlags], kInspectionOn);
  EXPECT_STREQ(reinterpret_cast<const char*>(record + L::kTraceFile), "\\sales.log");

  std::uint8_t found_bits[10];
  std::uint8_t found_debug[2];
  std::string file;
  ASSERT_TRUE(exchange.FindDsnTraceRecord("Sales", found_bits, found_debug, &file));
  EXPECT_EQ(std::vector<std::uint8_t>(found_bits, found_bits + 10), bits);
  EXPECT_EQ(found_debug[0], debug[0]);
  EXPECT_EQ(file, "\\sales.log");
  // Letter case counts; a miss clears what was asked for.
  EXPECT_FALSE(exchange.FindDsnTraceRecord("SALES", found_bits, found_debug, &file));
  EXPECT_EQ(std::vector<std::uint8_t>(found_bits, found_bits + 10),
            std::vector<std::uint8_t>(10, 0));
  EXPECT_EQ(found_debug[0] | found_debug[1], 0);
  EXPECT_EQ(file, "");

  DsnTableView table(const_cast<std::uint8_t*>(area), view->size());
  EXPECT_EQ(table.Count(), 2u);
  EXPECT_EQ(table.Find("Sales"), table.Record(1));
  EXPECT_EQ(table.Find("sales"), nullptr);
  EXPECT_EQ(table.Find(""), nullptr);
}

TEST_F(ExchangeAreasTest, UpdateChangesOnlyTheGivenPartsOfAnExistingRecord) {
  CMemoryExchange exchange;
  const auto bits = Bits({12}, kRecordTraceOn);
  const std::uint8_t debug[2] = {kVerbSelect, kInspectionOn};
  ASSERT_TRUE(exchange.AppendDsnTraceRecord("DSN", bits.data(), debug, "\\a.log"));
  const auto all = Bits({}, kRecordTraceOn | kRecordTraceAll);
  ASSERT_TRUE(exchange.UpdateDsnTraceRecord("DSN", all.data(), nullptr, std::nullopt));
  EXPECT_FALSE(exchange.UpdateDsnTraceRecord("Missing", all.data(), debug, "\\b.log"));
  std::uint8_t found_bits[10];
  std::uint8_t found_debug[2];
  std::string file;
  ASSERT_TRUE(exchange.FindDsnTraceRecord("DSN", found_bits, found_debug, &file));
  EXPECT_EQ(std::vector<std::uint8_t>(found_bits, found_bits + 10), all);
  EXPECT_EQ(found_debug[0], kVerbSelect);
  EXPECT_EQ(file, "\\a.log");
}

TEST_F(ExchangeAreasTest, TheTableHoldsThirtyFourRecordsAndReadersLookNoFurther) {
  CMemoryExchange exchange;
  for (int i = 0; i < 34; ++i) {
    ASSERT_TRUE(
        exchange.AppendDsnTraceRecord("DSN" + std::to_string(i), nullptr, nullptr, "\\x.log"))
        << i;
  }
  // A 35th record would run past the end of the 6000-byte area.
  EXPECT_FALSE(exchange.AppendDsnTraceRecord("DSN34", nullptr, nullptr, std::nullopt));
  EXPECT_EQ(exchange.record_count(), 34u);
  auto view = OpenArea(kDsnTableArea, kDsnTableSize, true);
  ASSERT_TRUE(view);
  auto* area = static_cast<std::uint8_t*>(view->data());
  // Whatever lies after the 34th record (here a name planted by hand) is
  // not a record.
  std::memcpy(area + 34 * L::kSize, "Planted", 8);
  DsnTableView table(area, view->size());
  EXPECT_EQ(table.Count(), 34u);
  EXPECT_NE(table.Find("DSN33"), nullptr);
  EXPECT_EQ(table.Find("Planted"), nullptr);
  // A view shorter than the area ends the walk at its last whole record.
  DsnTableView shorter(area, 2 * L::kSize + 10);
  EXPECT_EQ(shorter.Count(), 2u);
  EXPECT_EQ(shorter.Find("DSN2"), nullptr);
}

TEST_F(ExchangeAreasTest, TextFieldsAreBoundedToSeventyNineCharacters) {
  CMemoryExchange exchange;
  const std::string longest(79, 'n');
  const std::string too_long(80, 'n');
  struct Case {
    const char* what;
    std::string name;
    std::optional<std::string_view> file;
    bool appended;
  };
  const std::string file79(79, 'f');
  const std::string file80(80, 'f');
  const Case cases[] = {
      {"79-character name", longest, std::nullopt, true},
      {"80-character name is refused", too_long, std::nullopt, false},
      {"empty name would end the table", "", std::nullopt, false},
      {"79-character file name", "F79", std::string_view(file79), true},
      {"80-character file name is refused", "F80", std::string_view(file80), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(exchange.AppendDsnTraceRecord(c.name, nullptr, nullptr, c.file), c.appended);
  }
  std::string file;
  EXPECT_TRUE(exchange.FindDsnTraceRecord(longest, nullptr, nullptr, &file));
  EXPECT_TRUE(exchange.FindDsnTraceRecord("F79", nullptr, nullptr, &file));
  EXPECT_EQ(file, file79);
  EXPECT_FALSE(exchange.FindDsnTraceRecord(too_long, nullptr, nullptr, &file));
  EXPECT_FALSE(exchange.SetGlobalTraceBlock({}, std::string_view(file80)));
  EXPECT_FALSE(exchange.UpdateDsnTraceRecord("F79", nullptr, nullptr, std::string_view(file80)));

  // A field whose writer left no NUL gives at most 79 characters, and a
  // reader never runs into the next field.
  std::uint8_t fields[2 * kTextFieldSize];
  std::memset(fields, 'x', kTextFieldSize);
  std::memset(fields + kTextFieldSize, 'y', kTextFieldSize);
  EXPECT_EQ(ReadTextField(fields), std::string(79, 'x'));
  auto view = OpenArea(kDsnTableArea, kDsnTableSize, true);
  ASSERT_TRUE(view);
  auto* area = static_cast<std::uint8_t*>(view->data());
  std::memset(area + L::kTraceFile, 'z', kTextFieldSize);  // first record's file, unterminated
  EXPECT_EQ(DsnTableView::Read(area).trace_file, std::string(79, 'z'));
}

TEST_F(ExchangeAreasTest, GlobalBlockSwitchesAndName) {
  CMemoryExchange exchange;
  GlobalSwitches on;
  on.master = true;
  on.global = true;
  on.start_global = true;
  ASSERT_TRUE(exchange.SetGlobalTraceBlock(on, "\\gtrace.log"));
  EXPECT_EQ(exchange.GlobalFlags(), kMasterSwitch | kGlobalSelected | kGlobalStart);
  auto view = OpenArea(kGlobalBlockArea, kGlobalBlockSize, false);
  ASSERT_TRUE(view);
  const auto* block = static_cast<const std::uint8_t*>(view->data());
  EXPECT_STREQ(reinterpret_cast<const char*>(block + GlobalBlockLayout::kFileName), "\\gtrace.log");

  // No switch given: only the name changes.
  ASSERT_TRUE(exchange.SetGlobalTraceBlock({}, "\\other.log"));
  EXPECT_EQ(exchange.GlobalFlags(), kMasterSwitch | kGlobalSelected | kGlobalStart);
  EXPECT_STREQ(reinterpret_cast<const char*>(block + GlobalBlockLayout::kFileName), "\\other.log");

  // The global switch off without a name empties the name.
  GlobalSwitches off;
  off.global = false;
  off.restart_dsn = true;
  ASSERT_TRUE(exchange.SetGlobalTraceBlock(off, std::nullopt));
  EXPECT_EQ(exchange.GlobalFlags(), kMasterSwitch | kGlobalStart | kDsnRestart);
  EXPECT_EQ(block[GlobalBlockLayout::kFileName], 0);

  // The reset clears the support library's request bits as well.
  ASSERT_TRUE(exchange.ResetGlobalTraceFlags());
  EXPECT_EQ(exchange.GlobalFlags(), 0);
}

TEST_F(ExchangeAreasTest, AccessorsDoNothingWhileTheSemaphoreIsHeldElsewhere) {
  CMemoryExchange exchange(std::chrono::milliseconds(50));
  ASSERT_TRUE(exchange.AppendDsnTraceRecord("DSN", nullptr, nullptr, "\\a.log"));
  auto other = qx::platform::NamedSemaphore::CreateOrOpen(kExchangeSemaphore);
  ASSERT_TRUE(other);
  // Held by another thread (a traced driver call, say).
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    other->Wait(std::chrono::milliseconds(1000));
    held = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    other->Release();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::uint8_t debug[2] = {kVerbSelect, kInspectionOn};
  EXPECT_FALSE(exchange.UpdateDsnTraceRecord("DSN", nullptr, debug, std::nullopt));
  EXPECT_FALSE(exchange.AppendDsnTraceRecord("Next", nullptr, nullptr, std::nullopt));
  EXPECT_FALSE(exchange.ResetGlobalTraceFlags());
  std::uint8_t found[2] = {9, 9};
  EXPECT_FALSE(exchange.FindDsnTraceRecord("DSN", nullptr, found, nullptr));
  release = true;
  holder.join();
  ASSERT_TRUE(exchange.FindDsnTraceRecord("DSN", nullptr, found, nullptr));
  EXPECT_EQ(found[0] | found[1], 0);  // the update was not made
  EXPECT_EQ(exchange.record_count(), 1u);
}

// The assistant's end: every switch off in every record and in the global
// block, the support library's "file open" bit, the names and the files
// left; also while another process holds the semaphore (an application
// waiting for a person in its statement inspection), after the wait.
TEST_F(ExchangeAreasTest, TheEndTurnsEverySwitchOffAlsoWhileTheSemaphoreIsHeld) {
  for (const bool held_elsewhere : {false, true}) {
    SCOPED_TRACE(held_elsewhere);
    CMemoryExchange exchange(std::chrono::milliseconds(50));
    const std::uint8_t debug[2] = {kVerbSelect | kVerbDrop, kInspectionOn};
    const std::vector<std::uint8_t> on =
        Bits({7, 11, 72}, kRecordTraceOn | kRecordTraceAll | kRecordMasterAtSave);
    for (const char* name : {"Sales", "Stock"})
      ASSERT_TRUE(exchange.AppendDsnTraceRecord(name, on.data(), debug, "\\own.log"));
    GlobalSwitches all;
    all.master = all.global = all.start_global = all.start_dsn = true;
    ASSERT_TRUE(exchange.SetGlobalTraceBlock(all, "\\g.log"));
    // The support library's view, which has opened Stock's file.
    auto support = OpenArea(kDsnTableArea, kDsnTableSize, true);
    ASSERT_TRUE(support);
    DsnTableView view(static_cast<std::uint8_t*>(support->data()), support->size());
    SetFlags(view.Find("Stock") + L::kRecordFlags, kRecordFileOpen);

    auto other = qx::platform::NamedSemaphore::CreateOrOpen(kExchangeSemaphore);
    ASSERT_TRUE(other);
    if (held_elsewhere) {
      ASSERT_TRUE(other->Wait(std::chrono::milliseconds(1000)));
    }
    EXPECT_EQ(exchange.TurnAllSwitchesOff(std::chrono::milliseconds(100)), !held_elsewhere);
    if (held_elsewhere) other->Release();

    const auto global = OpenArea(kGlobalBlockArea, kGlobalBlockSize, false);
    ASSERT_TRUE(global);
    EXPECT_EQ(static_cast<const std::uint8_t*>(global->data())[0], 0);
    ASSERT_EQ(view.Count(), 2u);
    for (const char* name : {"Sales", "Stock"}) {
      SCOPED_TRACE(name);
      const DsnRecord left = DsnTableView::Read(view.Find(name));
      for (std::size_t i = 0; i + 1 < L::kFunctionBitsSize; ++i) {
        EXPECT_EQ(left.function_bits[i], 0) << i;
      }
      const std::uint8_t kept = std::string_view(name) == "Stock" ? kRecordFileOpen : 0;
      EXPECT_EQ(left.function_bits[L::kFunctionBitsSize - 1], kept);
      EXPECT_EQ(left.debug_bits[0] | left.debug_bits[1], 0);
      EXPECT_EQ(left.trace_file, "\\own.log");
    }
  }
}

}  // namespace
}  // namespace qx::exchange

// Conversion tables per host CCSID, kept for the process and shared by its connections.
#include "drda/appc/code_page_tables.h"

#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "drda/appc/router_binding.h"
#include "drda/ddm/exceptions.h"
#include "drda/trace/appc_verb_tracer.h"
#include "drda/trace/trace_state.h"
#include "platform/code_page_tables.h"

namespace qx::drda::appc {
namespace {

using CodePageTableMap = std::map<uint16_t, std::unique_ptr<CCodePageTables>>;

// Holds the verb-built tables per CCSID. The map is heap-allocated so that it outlives static
// destruction, and ClearCodePageTables empties it instead.
CodePageTableMap& TableMap() {
  static CodePageTableMap* map = new CodePageTableMap;  // emptied at exit, never destroyed
  return *map;
}

// The tables the library builds itself, apart from the verb's.
CodePageTableMap& BuiltTableMap() {
  static CodePageTableMap* map = new CodePageTableMap;  // emptied at exit, never destroyed
  return *map;
}

// Writes low byte first, the order the block's integers use.
void PutLittle16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Runs the code-page table verb once; its return code is not examined.
void RunTableVerb(WinCsvFn winCsv, uint8_t direction, uint16_t source, uint16_t target,
                  uint8_t* table) {
  // Zero-filled, so every field not set below, such as bytes 3 to 11, reads as zero to the verb.
  uint8_t block[kCsvBlockSize] = {};
  PutLittle16(block, kCsvConvertTableOpcode);
  block[kCsvDirectionOffset] = direction;
  PutLittle16(block + kCsvSourceOffset, source);
  PutLittle16(block + kCsvTargetOffset, target);
  // The table address is copied byte for byte into the pointer field at offset 16. With an 8-byte
  // pointer, the trailer lands at 24 and 25, which fits the 26-byte block.
  std::memcpy(block + kCsvTableOffset, &table, sizeof table);
  block[kCsvTableOffset + sizeof table] = 0;
  block[kCsvTableOffset + sizeof table + 1] = 40;
  bool toEbcdic = direction == kCsvToEbcdic;
  CAPPCVerbTracer* tracer = AppcVerbTracer();
  if (tracer != nullptr) tracer->CodePageBefore(toEbcdic, source, target);
  winCsv(block);
  if (tracer != nullptr) tracer->CodePageAfter(toEbcdic, table);
}

}  // namespace

// On a miss, both directions are built with two verb runs and kept as a pair. Any later call for
// that CCSID returns the same table storage.
const uint8_t* SnaConversionTable(uint16_t ccsid, bool ebcdicToAscii) {
  CodePageTableMap& map = TableMap();
  auto it = map.find(ccsid);
  if (it == map.end()) {
    auto winCsv = CsvEntryOf<WinCsvFn>(kWinCsv);
    if (winCsv == nullptr) throw CAPPCException(kAppcEntryNotBound, 0);
    auto tables = std::make_unique<CCodePageTables>();
    // Whatever the verb leaves unwritten stays zero.
    std::memset(tables.get(), 0, sizeof *tables);
    RunTableVerb(winCsv, kCsvToEbcdic, kOemCodePage, ccsid, tables->ascii_to_ebcdic);
    RunTableVerb(winCsv, kCsvToAscii, ccsid, kOemCodePage, tables->ebcdic_to_ascii);
    // The tables are inserted only after both runs, so a throw above keeps nothing.
    it = map.emplace(ccsid, std::move(tables)).first;
  }
  return ebcdicToAscii ? it->second->ebcdic_to_ascii : it->second->ascii_to_ebcdic;
}

const uint8_t* BuiltConversionTable(uint16_t ccsid, bool ebcdicToAscii) {
  CodePageTableMap& map = BuiltTableMap();
  auto it = map.find(ccsid);
  if (it == map.end()) {
    std::optional<platform::CodePageTables> built =
        platform::BuildCodePageTables(ccsid, kOemCodePage);
    // A CCSID without a platform table is not cached, so each call tries again.
    if (!built) return nullptr;
    auto tables = std::make_unique<CCodePageTables>();
    std::memcpy(tables->ascii_to_ebcdic, built->pc_to_ebcdic.data(), 256);
    std::memcpy(tables->ebcdic_to_ascii, built->ebcdic_to_pc.data(), 256);
    it = map.emplace(ccsid, std::move(tables)).first;
  }
  return ebcdicToAscii ? it->second->ebcdic_to_ascii : it->second->ascii_to_ebcdic;
}

// A CCSID built both ways counts twice.
size_t CodePageTableCount() { return TableMap().size() + BuiltTableMap().size(); }

// Frees every table, so any pointer returned earlier no longer points to valid storage.
void ClearCodePageTables() {
  TableMap().clear();
  BuiltTableMap().clear();
}

}  // namespace qx::drda::appc

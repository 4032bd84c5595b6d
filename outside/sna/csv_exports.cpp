// The common-service-verb entry of the SNA Server stand-in
// (libwincsv32.so): the code-page table verb fills a 256-byte table between a
// host EBCDIC code page and a PC code page, built from iconv by the router
// stand-in's table code.
#include <cstring>
#include <optional>

#include "contract/winappc_blocks.h"
#include "outside/router/code_page_tables.h"

#define QX_SNA_EXPORT extern "C" __attribute__((visibility("default")))

namespace wa = qx::outside::winappc;
namespace router = qx::outside::router;

namespace {

constexpr uint16_t kCsvOk = 0;
constexpr uint16_t kCsvInvalid = 1;

bool IsEbcdic(uint16_t codePage) { return router::EbcdicCharset(codePage) != nullptr; }

}  // namespace

// Returns 0 when the table was written; a code page pair it cannot serve
// leaves the table untouched.
QX_SNA_EXPORT uint16_t WinCSV(uint8_t* block) {
  if (block == nullptr) return kCsvInvalid;
  uint16_t rc = kCsvInvalid;
  auto* table = wa::GetPointer<uint8_t>(block, wa::csv::kTable);
  if (wa::GetLe16(block, wa::kOpcode) == wa::csv::kConvertTableOpcode && table != nullptr) {
    uint16_t source = wa::GetLe16(block, wa::csv::kSourceCp);
    uint16_t target = wa::GetLe16(block, wa::csv::kTargetCp);
    bool toEbcdic = block[wa::csv::kDirection] == wa::csv::kToEbcdic;
    uint16_t host = toEbcdic ? target : source;
    uint16_t pc = toEbcdic ? source : target;
    std::optional<router::TablePair> tables =
        IsEbcdic(host) ? router::BuildTables(host, pc) : std::nullopt;
    if (tables) {
      const router::Table& t = toEbcdic ? tables->pc_to_ebcdic : tables->ebcdic_to_pc;
      std::memcpy(table, t.data(), t.size());
      rc = kCsvOk;
    }
  }
  wa::PutBe16(block, wa::kPrimaryRc, rc);
  return rc;
}

#define QX_SNA_UNSUPPORTED_ENTRY(name) \
  QX_SNA_EXPORT int name() { return -1; }
QX_SNA_UNSUPPORTED_ENTRY(WinAsyncCSV)
QX_SNA_UNSUPPORTED_ENTRY(WinCSVCleanup)
QX_SNA_UNSUPPORTED_ENTRY(WinCSVStartup)
QX_SNA_UNSUPPORTED_ENTRY(GetCsvReturnCode)

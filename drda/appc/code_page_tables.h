// Conversion tables built per host CCSID, kept for the whole process and
// shared by every connection with that CCSID: with the common-service-verb
// interface for SNA Server routers, by the library itself (from the
// platform's code-page tables) for the IBM routers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/winappc_blocks.h"

namespace qx::drda::appc {

// On this platform the PC's OEM and ANSI code pages are one and the same
// single-byte page, so the OEM-to-ANSI step changes nothing.
inline constexpr uint16_t kOemCodePage = 1252;

struct CCodePageTables {
  uint8_t ascii_to_ebcdic[256];
  uint8_t ebcdic_to_ascii[256];
};

// The code-page table verb block handed to WinCSV (its layout is shared with
// the SNA Server stand-in). The table address is a full pointer here, so the
// two trailing bytes sit after it.
inline constexpr uint16_t kCsvConvertTableOpcode = outside::winappc::csv::kConvertTableOpcode;
inline constexpr int kCsvBlockSize = static_cast<int>(outside::winappc::csv::kSize);
inline constexpr int kCsvDirectionOffset = static_cast<int>(outside::winappc::csv::kDirection);
inline constexpr int kCsvSourceOffset = static_cast<int>(outside::winappc::csv::kSourceCp);
inline constexpr int kCsvTargetOffset = static_cast<int>(outside::winappc::csv::kTargetCp);
inline constexpr int kCsvTableOffset = static_cast<int>(outside::winappc::csv::kTable);
inline constexpr uint8_t kCsvToEbcdic = outside::winappc::csv::kToEbcdic;
inline constexpr uint8_t kCsvToAscii = outside::winappc::csv::kToAscii;
using WinCsvFn = outside::winappc::WinCsvFn;

// The table of `ccsid` for one direction, creating the CCSID's tables on
// first use. CAPPCException 2048 when WinCSV is not bound (nothing is kept).
const uint8_t* SnaConversionTable(uint16_t ccsid, bool ebcdicToAscii);

// The library's own table of `ccsid` for one direction, between the host
// page and kOemCodePage; nullptr for a CCSID it has no table for.
const uint8_t* BuiltConversionTable(uint16_t ccsid, bool ebcdicToAscii);

// How many CCSIDs have tables; emptied by ClearCodePageTables at exit.
size_t CodePageTableCount();
void ClearCodePageTables();

}  // namespace qx::drda::appc

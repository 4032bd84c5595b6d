// Conversion tables built per host CCSID with the common-service-verb
// interface (SNA Server routers), kept for the whole process and shared by
// every connection with that CCSID.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qx::drda::appc {

// On this platform the PC's OEM and ANSI code pages are one and the same
// single-byte page, so the OEM-to-ANSI step changes nothing.
inline constexpr uint16_t kOemCodePage = 1252;

struct CCodePageTables {
  uint8_t ascii_to_ebcdic[256];
  uint8_t ebcdic_to_ascii[256];
};

// The code-page table verb block handed to WinCSV. The table address is a
// full pointer here, so the two trailing bytes sit after it.
inline constexpr uint16_t kCsvConvertTableOpcode = 25;
inline constexpr int kCsvBlockSize = 26;
inline constexpr int kCsvDirectionOffset = 2;
inline constexpr int kCsvSourceOffset = 12;
inline constexpr int kCsvTargetOffset = 14;
inline constexpr int kCsvTableOffset = 16;
inline constexpr uint8_t kCsvToEbcdic = 0;
inline constexpr uint8_t kCsvToAscii = 1;
using WinCsvFn = uint16_t (*)(uint8_t* block);

// The table of `ccsid` for one direction, creating the CCSID's tables on
// first use. CAPPCException 2048 when WinCSV is not bound (nothing is kept).
const uint8_t* SnaConversionTable(uint16_t ccsid, bool ebcdicToAscii);

// How many CCSIDs have tables; emptied by ClearCodePageTables at exit.
size_t CodePageTableCount();
void ClearCodePageTables();

}  // namespace qx::drda::appc

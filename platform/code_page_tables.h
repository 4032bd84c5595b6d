// 256-byte translation tables between a host EBCDIC code page and a
// single-byte PC code page (what Windows builds from its code-page
// conversions), taken from the C library's iconv. One builder for every side
// that converts host text (the router stand-ins, the transfer library and
// the DRDA client library), so that each gives the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qx::platform {

using CodePageTable = std::array<uint8_t, 256>;

struct CodePageTables {
  CodePageTable ebcdic_to_pc;
  CodePageTable pc_to_ebcdic;
};

// The iconv names of the supported code pages; nullptr when unsupported.
// Host: 37, 273, 277, 278, 280, 284, 285, 297, 500, 871. PC: 1252, 819.
const char* EbcdicCharset(uint16_t ccsid);
const char* PcCharset(uint16_t codePage);

// Tables that are inverse permutations of each other, so every byte round
// trips. Characters that both sides share map onto each other; the PC bytes
// that stand for no character of the host page (the 0x80-0x9F block of
// Windows-1252) take the host's C1 control positions, as IBM's round-trip
// tables do. nullopt for an unsupported code page.
std::optional<CodePageTables> BuildCodePageTables(uint16_t hostCcsid, uint16_t pcCodePage);

}  // namespace qx::platform

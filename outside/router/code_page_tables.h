// 256-byte translation tables between a host EBCDIC code page and a
// single-byte PC code page, built from the C library's iconv.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace qx::outside::router {

using Table = std::array<uint8_t, 256>;

struct TablePair {
  Table ebcdic_to_pc;
  Table pc_to_ebcdic;
};

// The iconv names of the supported code pages; nullptr when unsupported.
const char* EbcdicCharset(uint16_t ccsid);
const char* PcCharset(uint16_t codePage);

// Tables that are inverse permutations of each other, so every byte round
// trips. Characters that both sides share map onto each other; the PC bytes
// that stand for no character of the host page (the 0x80-0x9F block of
// Windows-1252) take the host's C1 control positions, as IBM's round-trip
// tables do. nullopt for an unsupported code page.
std::optional<TablePair> BuildTables(uint16_t hostCcsid, uint16_t pcCodePage);

}  // namespace qx::outside::router

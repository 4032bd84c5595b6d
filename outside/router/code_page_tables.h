// The router stand-ins' translation tables between a host EBCDIC code page
// and a single-byte PC code page: the platform's tables
// (platform/code_page_tables.h), which the DRDA client library builds too.
#pragma once

#include <optional>

#include "platform/code_page_tables.h"

namespace qx::outside::router {

using Table = platform::CodePageTable;
using TablePair = platform::CodePageTables;
using platform::EbcdicCharset;
using platform::PcCharset;

inline std::optional<TablePair> BuildTables(uint16_t hostCcsid, uint16_t pcCodePage) {
  return platform::BuildCodePageTables(hostCcsid, pcCodePage);
}

}  // namespace qx::outside::router

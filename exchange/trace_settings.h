// The trace and debug switches of "QX400.INI": their sections, keys and
// defaults, the loader that copies them into the memory exchange areas when
// the assistant starts, and the clean-up that removes the sections of data
// sources that no longer exist.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/exchange_layout.h"

namespace qx::exchange {

class CMemoryExchange;

inline constexpr std::string_view kSettingsFile = "QX400.INI";
inline constexpr std::string_view kGlobalSection = "GlobalTraceSection";
inline constexpr std::string_view kGlobalTraceKey = "GlobalTrace";
inline constexpr std::string_view kGlobalFileKey = "GlobalTraceFileName";
inline constexpr std::string_view kGlobalFileOldKey = "GlobalTraceFileNameOld";
inline constexpr std::string_view kTraceFlagKey = "TraceFlag";
inline constexpr std::string_view kTraceAllKey = "TraceAll";
inline constexpr std::string_view kTraceFileKey = "TraceFileName";
inline constexpr std::string_view kDebugFlagKey = "DebugFlag";
inline constexpr std::string_view kDefaultGlobalFile = "\\gtrace.log";
inline constexpr std::string_view kDefaultDsnFile = "\\dtrace.log";

// The sections that belong to no data source.
inline constexpr std::string_view kFixedSections[] = {"GlobalTraceSection", "DRDA TRACE SECTION",
                                                      "TRANSFER TRACE SECTION", "CURSOR SECTION"};

// The ODBC driver descriptions under which the system's data sources are
// registered, compared exactly.
inline constexpr std::string_view kDriverDescriptions[] = {"VL/ODBC R/O", "VL/ODBC R/W"};
bool IsSystemDriverDescription(std::string_view description);

// A function key of a data-source section and the ODBC function it stands for.
struct FunctionKey {
  unsigned number;
  std::string_view key;
};
// The 56 keys, for the function numbers 1 to 23 and 40 to 72.
std::span<const FunctionKey> FunctionKeys();

// The statement-kind keys, in the order of the bits 0x01 to 0x40 of debug byte 0.
inline constexpr std::string_view kStatementKindKeys[] = {"Select", "Insert", "Update", "Delete",
                                                          "Create", "Drop",   "General"};

// The system's data sources in the order the driver manager lists them;
// `complete` only when the listing ended normally (no data left).
struct DataSourceList {
  std::vector<std::string> names;
  bool complete = false;
  // The sections of every odbc.ini unixODBC reads for this user, whichever
  // ODBCINI this process runs under: the system file, ODBCINI's and the
  // user's usual ~/.odbc.ini. Their settings are kept by the clean-up.
  std::vector<std::string> listed_elsewhere{};
};

// The data sources of the system's driver, through the ODBC driver manager,
// and the names every odbc.ini of this user lists. Not complete when one of
// those files exists but cannot be read.
DataSourceList ListSystemDataSources();

// The assistant's trace and debug option state.
struct OptionState {
  int masterTrace = 0;
  int masterTraceAtLoad = 0;
  int globalTrace = 0;
  int globalTraceRunning = 0;
  int debugOn = 0;
  int dsnTrace = 0;
  int dsnTraceAll = 0;
  std::uint8_t debugBits[DsnRecordLayout::kDebugBitsSize] = {};
  std::uint8_t functionBits[DsnRecordLayout::kFunctionBitsSize] = {};
  std::vector<std::string> dataSources;
  std::string currentDataSource;
  std::string dsnTraceFile;
  std::string globalTraceFile;
  std::string globalTraceFileOld;
};

// One data source's switches as its section holds them, in record form.
struct DsnSettings {
  std::uint8_t function_bits[DsnRecordLayout::kFunctionBitsSize] = {};
  std::uint8_t debug_bits[DsnRecordLayout::kDebugBitsSize] = {};
  std::string trace_file;
};
DsnSettings ReadDsnSettings(std::string_view data_source);

// Fills `state` and the areas from the settings file: the global switches
// into the global block, then (after the clean-up) one record per data source
// of `sources`, in their order. Always true.
bool LoadTraceSettings(CMemoryExchange& exchange, const DataSourceList& sources,
                       OptionState& state);

// Deletes every section of the settings file that is neither a fixed section
// nor named (without regard to case) after a data source of `sources` or a
// section another odbc.ini of this user lists (`listed_elsewhere`). Does
// nothing unless the list is complete and holds at least one data source: a
// configuration that could not be read, or lists none of the system's data
// sources, never costs a section. Returns the number of sections deleted.
std::size_t CleanUpSettingsSections(const DataSourceList& sources);

}  // namespace qx::exchange

// Reading the trace switches of "QX400.INI" into the areas, and the clean-up
// of vanished data sources' sections.
#include "exchange/trace_settings.h"

#include <algorithm>
#include <cstring>

#include "exchange/memory_exchange.h"
#include "platform/profile.h"
#include "platform/text_case.h"

namespace qx::exchange {

namespace {

// Each entry pairs a key read from a data source's section with the function number that
// ReadDsnSettings passes to SetFunctionBit. The numbers run 1 to 23 and then 40 to 72, so a number
// is not the entry's position in the table.
constexpr FunctionKey kFunctionKeys[] = {
    {1, "SQLAllocConnect"},
    {2, "SQLAllocEnv"},
    {3, "SQLAllocStmt"},
    {4, "SQLBindCol"},
    {5, "SQLCancel"},
    {6, "SQLColAttributes"},
    {7, "SQLConnect"},
    {8, "SQLDescribeCol"},
    {9, "SQLDisconnect"},
    {10, "SQLError"},
    {11, "SQLExecDirect"},
    {12, "SQLExecute"},
    {13, "SQLFetch"},
    {14, "SQLFreeConnect"},
    {15, "SQLFreeEnv"},
    {16, "SQLFreeStmt"},
    {17, "SQLGetCursorName"},
    {18, "SQLNumResultCols"},
    {19, "SQLPrepare"},
    {20, "SQLRowCount"},
    {21, "SQLSetCursorName"},
    {22, "SQLSetParam"},
    {23, "SQLTransact"},
    {40, "SQLColumns"},
    {41, "SQLDriverConnect"},
    {42, "SQLGetConnectOption"},
    {43, "SQLGetData"},
    {44, "SQLGetFunctions"},
    {45, "SQLGetInfo"},
    {46, "SQLGetStmtOption"},
    {47, "SQLGetTypeInfo"},
    {48, "SQLParamData"},
    {49, "SQLPutData"},
    {50, "SQLSetConnectOption"},
    {51, "SQLSetStmtOption"},
    {52, "SQLSpecialColumns"},
    {53, "SQLStatistics"},
    {54, "SQLTables"},
    {55, "SQLBrowseConnect"},
    {56, "SQLColumnPriviliges"},
    {57, "SQLDataSources"},
    {58, "SQLDescribeParam"},
    {59, "SQLExtendedFetch"},
    {60, "SQLForeignKeys"},
    {61, "SQLMoreResults"},
    {62, "SQLNativeSQL"},
    {63, "SQLNumParams"},
    {64, "SQLParamOptions"},
    {65, "SQLPrimaryKeys"},
    {66, "SQLProcedureColumns"},
    {67, "SQLProcedures"},
    {68, "SQLSetPos"},
    {69, "SQLSetScrollOptions"},
    {70, "SQLTablePriviliges"},
    {71, "SQLDrivers"},
    {72, "SQLBindParameter"},
};
// Breaks the build when an entry is added or removed without the table still holding the 56 keys
// that FunctionKeys' declaration promises.
static_assert(std::size(kFunctionKeys) == 56);

// Text values are read as into an 80-byte buffer: 79 characters at most.
std::string ReadText(std::string_view section, std::string_view key) {
  // A key that is absent reads as the empty default. A longer value is cut to its first
  // kTextFieldMaxLength characters instead of being refused.
  std::string value = qx::platform::GetProfileString(kSettingsFile, section, key, "");
  if (value.size() > kTextFieldMaxLength) value.resize(kTextFieldMaxLength);
  return value;
}

// Any nonzero number turns a switch on. A key that is absent reads as 0, which is off.
int ReadSwitch(std::string_view section, std::string_view key) {
  return qx::platform::GetProfileInt(kSettingsFile, section, key, 0);
}

}  // namespace

// The match is exact and counts case, so "vl/odbc r/o" is not a system driver description.
bool IsSystemDriverDescription(std::string_view description) {
  return std::find(std::begin(kDriverDescriptions), std::end(kDriverDescriptions), description) !=
         std::end(kDriverDescriptions);
}

std::span<const FunctionKey> FunctionKeys() { return kFunctionKeys; }

// Builds one record's bytes from a data source's section. Each function key sets its numbered bit,
// and the last function byte takes the trace and trace-all flags. Debug byte 0 takes one bit per
// statement kind, and debug byte 1 takes the inspection flag.
DsnSettings ReadDsnSettings(std::string_view data_source) {
  DsnSettings out;
  for (const FunctionKey& f : kFunctionKeys) {
    if (ReadSwitch(data_source, f.key) != 0) SetFunctionBit(out.function_bits, f.number);
  }
  // The last function byte doubles as the record's flag byte, which carries kRecordTraceOn and
  // kRecordTraceAll.
  std::uint8_t& flags = out.function_bits[DsnRecordLayout::kFunctionBitsSize - 1];
  if (ReadSwitch(data_source, kTraceFlagKey) != 0) flags |= kRecordTraceOn;
  if (ReadSwitch(data_source, kTraceAllKey) != 0) flags |= kRecordTraceAll;
  for (std::size_t i = 0; i < std::size(kStatementKindKeys); ++i) {
    if (ReadSwitch(data_source, kStatementKindKeys[i]) != 0) {
      // Key i sets bit 1<<i. With "Select" (i=0) and "Delete" (i=3) on, byte 0 becomes 0x01|0x08 =
      // 0x09.
      out.debug_bits[0] = static_cast<std::uint8_t>(out.debug_bits[0] | (1u << i));
    }
  }
  if (ReadSwitch(data_source, kDebugFlagKey) != 0) out.debug_bits[1] |= kInspectionOn;
  out.trace_file = ReadText(data_source, kTraceFileKey);
  // An empty or absent file key falls back to kDefaultDsnFile, so every record carries a file
  // name.
  if (out.trace_file.empty()) out.trace_file = kDefaultDsnFile;
  return out;
}

bool LoadTraceSettings(CMemoryExchange& exchange, const DataSourceList& sources,
                       OptionState& state) {
  state.dataSources = sources.names;
  state.masterTrace = ReadSwitch(kGlobalSection, kGlobalTraceKey) != 0 ? 1 : 0;
  // Keeps the value that was loaded; later changes to masterTrace leave this copy as it is.
  state.masterTraceAtLoad = state.masterTrace;
  state.globalTraceFile = ReadText(kGlobalSection, kGlobalFileKey);
  // No key of its own: global trace counts as on exactly when a global file name is set.
  state.globalTrace = state.globalTraceFile.empty() ? 0 : 1;
  state.globalTraceFileOld = ReadText(kGlobalSection, kGlobalFileOldKey);
  if (state.globalTraceFileOld.empty()) state.globalTraceFileOld = kDefaultGlobalFile;

  GlobalSwitches switches;
  switches.master = state.masterTrace != 0;
  switches.global = state.globalTrace != 0;
  // The name is always passed, even when empty, so an empty one empties the block's name. The
  // result is ignored.
  exchange.SetGlobalTraceBlock(switches, state.globalTraceFile);

  // The clean-up never deletes a section named after a data source of `sources`, so the reads
  // below still find their switches.
  CleanUpSettingsSections(sources);

  for (const std::string& name : sources.names) {
    // Records are appended in the order of `sources`. Once the table is full, or when the
    // semaphore wait fails, the later appends fail, and their results are ignored.
    const DsnSettings settings = ReadDsnSettings(name);
    // A name that does not fit a record gets none (it could only be stored
    // cut, and a cut name may be another data source's); such a data source
    // is never traced or inspected.
    exchange.AppendDsnTraceRecord(name, settings.function_bits, settings.debug_bits,
                                  settings.trace_file);
  }
  return true;
}

std::size_t CleanUpSettingsSections(const DataSourceList& sources) {
  // An incomplete or empty listing leaves every section in place.
  if (!sources.complete || sources.names.empty()) return 0;
  std::vector<std::string> doomed;
  // Names are compared without regard to ASCII case, so a section "[cursor section]" counts as the
  // fixed "CURSOR SECTION" and stays.
  for (const std::string& section : qx::platform::GetProfileSectionNames(kSettingsFile)) {
    const auto same = [&section](std::string_view other) {
      return qx::platform::EqualNoAsciiCase(section, other);
    };
    if (std::any_of(std::begin(kFixedSections), std::end(kFixedSections), same)) continue;
    if (std::any_of(sources.names.begin(), sources.names.end(), same)) continue;
    if (std::any_of(sources.listed_elsewhere.begin(), sources.listed_elsewhere.end(), same))
      continue;
    doomed.push_back(section);
  }
  std::size_t deleted = 0;
  for (const std::string& section : doomed) {
    // Only deletions that succeed are counted. A section that fails to delete stays and is not
    // retried.
    if (qx::platform::DeleteProfileSection(kSettingsFile, section)) ++deleted;
  }
  return deleted;
}

}  // namespace qx::exchange

// The writer of a data source's keys.
#include "setup/data_source_writer.h"

#include <string>
#include <utility>
#include <vector>

#include "setup/odbc_ini.h"

namespace qx::setup {

namespace {

// Writes and removes keys of one section and remembers whether all of them
// succeeded.
class SectionWriter {
 public:
  explicit SectionWriter(std::string section) : section_(std::move(section)) {}
  void Write(const char* key, const std::string& value) { ok_ = WriteDataSourceKey(section_, key, value) && ok_; }
  void Remove(const char* key) { ok_ = RemoveDataSourceKey(section_, key) && ok_; }
  bool ok() const { return ok_; }

 private:
  std::string section_;
  bool ok_ = true;
};

bool StartsWith(const std::string& value, char c) { return !value.empty() && value.front() == c; }

bool Fail(ui::WindowHandle window, SetupRecord& record) {
  record.write_failed = true;
  if (window != nullptr) {
    ui::MessageBox(window, "The data source \"" + record.value(kSlotDsn) + "\" could not be written to ODBC.INI.",
                   kSetupBoxCaption, ui::kOk | ui::kIconExclamation);
  }
  return false;
}

// True when the section must be (re)created by SQLWriteDSNToIni, which
// empties an existing section down to its Driver key: only for a new data
// source, one that moves to this driver from another, or a rename.
bool NeedsRegistration(const std::string& name, const std::string& driver, bool renamed) {
  if (renamed) return true;
  if (!DataSourceExists(name)) return true;
  return ReadDataSourceKey(name, "Driver") != driver;
}

}  // namespace

bool WriteDataSource(ui::WindowHandle window, SetupRecord& record) {
  const std::string name = record.value(kSlotDsn);
  const bool full = window != nullptr;
  auto wanted = [&](int slot) { return full || record.given(slot); };

  record.write_failed = false;
  if (record.add && name.empty()) {
    record.write_failed = true;
    return false;
  }
  // A refused name or a value that would break into further lines of the
  // file is never written.
  if (name.empty() || !IsAcceptableDsnName(name) || !IsAcceptableDsnName(record.previous_name) ||
      HasControlCharacter(record.driver_description) || SlotWithControlCharacter(record) >= 0) {
    record.write_failed = true;
    return false;
  }

  // A rename re-creates the section under the new spelling (also when only
  // the letter case changes) and carries the old section's keys over.
  const bool renamed = !record.previous_name.empty() && record.previous_name != name &&
                       DataSourceExists(record.previous_name);
  std::vector<std::pair<std::string, std::string>> carried;
  if (renamed) carried = ReadDataSourceSection(record.previous_name);

  if (NeedsRegistration(name, record.driver_description, renamed) &&
      !RegisterDataSource(name, record.driver_description)) {
    return Fail(window, record);
  }

  SectionWriter keys(name);
  for (const auto& [key, value] : carried) {
    if (!EqualsNoCase(key, "Driver")) keys.Write(key.c_str(), value);
  }

  if (wanted(kSlotDescription)) keys.Write("Description", record.value(kSlotDescription));
  if (wanted(kSlotServer)) keys.Write("Server", record.value(kSlotServer));
  if (wanted(kSlotDatabase)) keys.Write("Database", record.value(kSlotDatabase));
  if (wanted(kSlotSelectQueryType)) keys.Write("SelectQueryType", record.value(kSlotSelectQueryType));

  if (wanted(kSlotReadOnly)) {
    keys.Write("ReadOnly", record.value(kSlotReadOnly));
    if (StartsWith(record.value(kSlotReadOnly), '1')) {
      if (full) keys.Remove("CommitLevel");
    } else if (wanted(kSlotCommitLevel)) {
      keys.Write("CommitLevel", record.value(kSlotCommitLevel));
    }
  }

  if (wanted(kSlotSelectQueryType)) {
    if (StartsWith(record.value(kSlotSelectQueryType), '3')) {
      // Remote SQL: its buffer keys, and none of the APPC keys.
      if (wanted(kSlotRemoteSqlBufferLen)) keys.Write("RemoteSqlBufferLen", record.value(kSlotRemoteSqlBufferLen));
      if (wanted(kSlotSelectForUpdate)) keys.Write("SelectForUpdate", record.value(kSlotSelectForUpdate));
      if (full) {
        keys.Remove("RDBName");
        keys.Remove("APPCRouter");
        keys.Remove("LUAlias");
        keys.Remove("CodePage");
      }
    } else {
      if (full) {
        keys.Remove("RemoteSqlBufferLen");
        keys.Remove("SelectForUpdate");
      }
      if (wanted(kSlotRdbName)) keys.Write("RDBName", record.value(kSlotRdbName));
      if (wanted(kSlotAppcRouter)) {
        keys.Write("APPCRouter", record.value(kSlotAppcRouter));
        if (StartsWith(record.value(kSlotAppcRouter), '0')) {
          if (wanted(kSlotLuAlias)) keys.Write("LUAlias", record.value(kSlotLuAlias));
        } else if (full) {
          keys.Remove("LUAlias");
        }
        if (wanted(kSlotCodePage)) keys.Write("CodePage", record.value(kSlotCodePage));
        if (wanted(kSlotSdk)) keys.Write("SDK", record.value(kSlotSdk));
      }
    }
  }

  // Slot 9 (DebugFlag) is kept but never written.

  if (wanted(kSlotTranslateName)) {
    if (!record.value(kSlotTranslateName).empty()) {
      keys.Write("TranslationName", record.value(kSlotTranslateName));
      keys.Write("TranslationDLL", record.value(kSlotTranslateDll));
      keys.Write("TranslationOption", record.value(kSlotTranslateOption));
    } else {
      keys.Remove("TranslationName");
      keys.Remove("TranslationDLL");
      keys.Remove("TranslationOption");
    }
  }

  // The old name goes only once the new section holds everything.
  if (!keys.ok()) return Fail(window, record);
  if (!record.previous_name.empty() && !EqualsNoCase(record.previous_name, name) &&
      !RemoveDataSource(record.previous_name)) {
    return Fail(window, record);
  }
  return true;
}

}  // namespace qx::setup

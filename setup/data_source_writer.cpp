// The writer of a data source's keys.
#include "setup/data_source_writer.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/odbc_ini.h"

namespace qx::setup {

namespace {

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Writes and removes keys of one section, remembers whether all of them
// succeeded, and reads them back: unixODBC answers TRUE for writes that it
// puts somewhere else than asked (a name it trims, say).
class SectionWriter {
 public:
  explicit SectionWriter(std::string section) : section_(std::move(section)) {}
  void Write(const std::string& key, const std::string& value) {
    ok_ = WriteDataSourceKey(section_, key, value) && ok_;
    Expect(key, value);
  }
  void Remove(const char* key) {
    ok_ = RemoveDataSourceKey(section_, key) && ok_;
    Expect(key, std::nullopt);
  }
  // A key written by someone else (the registration's Driver key).
  void Expect(const std::string& key, std::optional<std::string> value) {
    for (auto& [k, v] : expected_) {
      if (EqualsNoCase(k, key)) {
        v = std::move(value);
        return;
      }
    }
    expected_.emplace_back(key, std::move(value));
  }
  bool ok() const { return ok_; }

  // True when every key reads back as it was last written, and every
  // removed key is gone. unixODBC reads values without their outer blanks.
  bool ReadsBack() const {
    if (!ok_) return false;
    const auto keys = ReadDataSourceSection(section_);
    for (const auto& [key, value] : expected_) {
      const std::pair<std::string, std::string>* found = nullptr;
      for (const auto& entry : keys) {
        if (EqualsNoCase(entry.first, key)) {
          found = &entry;
          break;
        }
      }
      if (value.has_value() != (found != nullptr)) return false;
      if (value && TrimBlanks(*value) != TrimBlanks(found->second)) return false;
    }
    return true;
  }

 private:
  std::string section_;
  std::vector<std::pair<std::string, std::optional<std::string>>> expected_;
  bool ok_ = true;
};

bool StartsWith(const std::string& value, char c) { return !value.empty() && value.front() == c; }

// A refusal before anything is written: no box (the dialog has told the
// person already, or there is no one to tell).
bool Refuse(SetupRecord& record, int code, std::string text) {
  record.write_failed = true;
  record.error_code = code;
  record.error_text = std::move(text);
  return false;
}

// A failure the person is told about when there is a window.
bool Fail(ui::WindowHandle window, SetupRecord& record, std::string text) {
  Refuse(record, kInstallerErrorRequestFailed, text);
  if (window != nullptr) ui::MessageBox(window, text, kSetupBoxCaption, ui::kOk | ui::kIconExclamation);
  return false;
}

std::string NotWrittenText(const std::string& name) {
  return "The data source \"" + name + "\" could not be written to ODBC.INI.";
}

std::string NameRefusalText(const std::string& name) {
  return "The data source name \"" + name +
         "\" cannot be used: it is longer than 32 characters, holds one of the characters [ ] { } ( ) , ; ? * = "
         "! @ or a control character, or begins or ends with a blank.";
}

}  // namespace

NameOwner OwnerOfName(std::string_view name, std::string_view driver) {
  if (name.empty() || !DataSourceExists(name)) return NameOwner::kFree;
  return ReadDataSourceKey(name, "Driver") == driver ? NameOwner::kThisDriver : NameOwner::kAnotherDriver;
}

std::string AnotherDriversNameText(std::string_view name) {
  const std::string driver = ReadDataSourceKey(name, "Driver");
  std::string text = "The name \"" + std::string(name) + "\" belongs to a data source of ";
  text += driver.empty() ? std::string("another driver") : "the driver \"" + driver + "\"";
  text += ". Choose another name.";
  return text;
}

bool WouldReplaceAnotherDataSource(const SetupRecord& record) {
  const std::string& name = record.value(kSlotDsn);
  if (OwnerOfName(name, record.driver_description) != NameOwner::kThisDriver) return false;
  if (record.add) return true;
  return record.previous_name.empty() || !EqualsNoCase(record.previous_name, name);
}

bool WriteDataSource(ui::WindowHandle window, SetupRecord& record) {
  const std::string name = record.value(kSlotDsn);
  const std::string& driver = record.driver_description;
  const bool full = window != nullptr;
  auto wanted = [&](int slot) { return full || record.given(slot); };

  record.write_failed = false;
  record.error_code = 0;
  record.error_text.clear();
  if (name.empty()) return Refuse(record, kInstallerErrorInvalidKeywordValue, "A data source needs a name.");
  // A refused name or a value that would break into further lines of the
  // file is never written.
  if (!IsAcceptableDsnName(name)) return Refuse(record, kInstallerErrorInvalidKeywordValue, NameRefusalText(name));
  if (!IsAcceptableDsnName(record.previous_name) || HasControlCharacter(driver) ||
      SlotWithControlCharacter(record) >= 0) {
    return Refuse(record, kInstallerErrorInvalidKeywordValue, "An attribute holds a control character.");
  }
  // Another driver's data source keeps its name and its keys.
  if (OwnerOfName(name, driver) == NameOwner::kAnotherDriver) return Fail(window, record, AnotherDriversNameText(name));

  // A rename re-creates the section under the new spelling (also when only
  // the letter case changes) and carries the old section's keys over. Only
  // a data source of this driver is renamed: a section of another driver
  // that the dialog was opened on stays where it is.
  const bool renamed = !record.previous_name.empty() && record.previous_name != name &&
                       OwnerOfName(record.previous_name, driver) == NameOwner::kThisDriver;
  const bool replacing = WouldReplaceAnotherDataSource(record);
  if (replacing && full && !record.replace_confirmed) {
    return Fail(window, record, "A data source named \"" + name + "\" already exists.");
  }
  std::vector<std::pair<std::string, std::string>> carried;
  if (renamed) carried = ReadDataSourceSection(record.previous_name);

  // SQLWriteDSNToIni empties an existing section down to its Driver key:
  // only for a new data source, a rename, or a replacement the person agreed
  // to. An attribute string adding under a name of this driver overwrites
  // the keys it gives and leaves the others.
  const bool fresh = !DataSourceExists(name) || renamed || (replacing && record.replace_confirmed);
  if (fresh && !RegisterDataSource(name, driver)) return Fail(window, record, NotWrittenText(name));

  SectionWriter keys(name);
  keys.Expect("Driver", driver);
  for (const auto& [key, value] : carried) {
    if (!EqualsNoCase(key, "Driver")) keys.Write(key, value);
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

  // Success only when the section holds what was written; the old name goes
  // only once the new section holds everything.
  if (!keys.ReadsBack()) return Fail(window, record, NotWrittenText(name));
  if (renamed && !EqualsNoCase(record.previous_name, name) && !RemoveDataSource(record.previous_name)) {
    return Fail(window, record, NotWrittenText(name));
  }
  return true;
}

}  // namespace qx::setup

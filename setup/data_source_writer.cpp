// The writer of a data source's keys.
#include "setup/data_source_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/odbc_ini.h"

namespace qx::setup {

namespace {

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
  if (window != nullptr)
    ui::MessageBox(window, text, kSetupBoxCaption, ui::kOk | ui::kIconExclamation);
  return false;
}

std::string NotWrittenText(const std::string& name, const std::string& reason) {
  std::string text = "The data source \"" + name + "\" could not be written to ODBC.INI";
  if (!reason.empty()) text += " (" + reason + ")";
  return text + ".";
}

std::string NameRefusalText(const std::string& name) {
  return "The data source name \"" + name +
         "\" cannot be used: it is longer than 32 characters, holds one of the characters [ ] { } "
         "( ) , ; ? * = ! @ \\ or a control character, or begins or ends with a blank.";
}

// When a key belongs to the data source as configured; a key that does not
// is removed as its rule says.
enum class KeyCondition : std::uint8_t {
  kAlways,
  kReadWrite,  // ReadOnly does not begin with 1
  kRemoteSql,  // SelectQueryType begins with 3
  kNotRemoteSql,
  kLuAliasRouter,  // not Remote SQL, with the router that takes an LU alias (0)
  kTranslation,    // a translation name is set
};

enum class Otherwise : std::uint8_t {
  kLeave,            // the key stays as it is
  kRemoveWhenSaved,  // removed by the dialog's save, left by an attribute string
  kRemove,           // removed either way
};

// One key: the slot its value comes from, the slots that must be set by the
// call (all of them are, on a dialog's save) for the key to be touched at all,
// and when the key belongs to the data source.
struct KeyRule {
  const char* key;
  int slot;
  std::uint32_t needs;  // bits of slots
  KeyCondition condition;
  Otherwise otherwise;
};

constexpr std::uint32_t Bit(int slot) { return std::uint32_t{1} << slot; }

// In the order the keys are written (a new section lists them so). A Remote
// SQL data source takes its buffer keys and none of the APPC keys, but keeps
// its SDK key; the slot of the debug flag is kept but never written. The
// translation's library and option go with its name, whether given or not.
constexpr KeyRule kKeyRules[] = {
    {"Description", kSlotDescription, Bit(kSlotDescription), KeyCondition::kAlways,
     Otherwise::kLeave},
    {"Server", kSlotServer, Bit(kSlotServer), KeyCondition::kAlways, Otherwise::kLeave},
    {"Database", kSlotDatabase, Bit(kSlotDatabase), KeyCondition::kAlways, Otherwise::kLeave},
    {"SelectQueryType", kSlotSelectQueryType, Bit(kSlotSelectQueryType), KeyCondition::kAlways,
     Otherwise::kLeave},
    {"ReadOnly", kSlotReadOnly, Bit(kSlotReadOnly), KeyCondition::kAlways, Otherwise::kLeave},
    {"CommitLevel", kSlotCommitLevel, Bit(kSlotReadOnly) | Bit(kSlotCommitLevel),
     KeyCondition::kReadWrite, Otherwise::kRemoveWhenSaved},
    {"RemoteSqlBufferLen", kSlotRemoteSqlBufferLen,
     Bit(kSlotSelectQueryType) | Bit(kSlotRemoteSqlBufferLen), KeyCondition::kRemoteSql,
     Otherwise::kRemoveWhenSaved},
    {"SelectForUpdate", kSlotSelectForUpdate, Bit(kSlotSelectQueryType) | Bit(kSlotSelectForUpdate),
     KeyCondition::kRemoteSql, Otherwise::kRemoveWhenSaved},
    {"RDBName", kSlotRdbName, Bit(kSlotSelectQueryType) | Bit(kSlotRdbName),
     KeyCondition::kNotRemoteSql, Otherwise::kRemoveWhenSaved},
    {"APPCRouter", kSlotAppcRouter, Bit(kSlotSelectQueryType) | Bit(kSlotAppcRouter),
     KeyCondition::kNotRemoteSql, Otherwise::kRemoveWhenSaved},
    {"LUAlias", kSlotLuAlias, Bit(kSlotSelectQueryType) | Bit(kSlotAppcRouter) | Bit(kSlotLuAlias),
     KeyCondition::kLuAliasRouter, Otherwise::kRemoveWhenSaved},
    {"CodePage", kSlotCodePage,
     Bit(kSlotSelectQueryType) | Bit(kSlotAppcRouter) | Bit(kSlotCodePage),
     KeyCondition::kNotRemoteSql, Otherwise::kRemoveWhenSaved},
    {"SDK", kSlotSdk, Bit(kSlotSelectQueryType) | Bit(kSlotAppcRouter) | Bit(kSlotSdk),
     KeyCondition::kNotRemoteSql, Otherwise::kLeave},
    {"TranslationName", kSlotTranslateName, Bit(kSlotTranslateName), KeyCondition::kTranslation,
     Otherwise::kRemove},
    {"TranslationDLL", kSlotTranslateDll, Bit(kSlotTranslateName), KeyCondition::kTranslation,
     Otherwise::kRemove},
    {"TranslationOption", kSlotTranslateOption, Bit(kSlotTranslateName), KeyCondition::kTranslation,
     Otherwise::kRemove},
};
static_assert(kSlotCount <= 32, "the slots a rule needs are bits of one word");

bool Holds(KeyCondition condition, const SetupRecord& record) {
  const bool remote_sql = StartsWith(record.value(kSlotSelectQueryType), '3');
  switch (condition) {
    case KeyCondition::kAlways:
      return true;
    case KeyCondition::kReadWrite:
      return !StartsWith(record.value(kSlotReadOnly), '1');
    case KeyCondition::kRemoteSql:
      return remote_sql;
    case KeyCondition::kNotRemoteSql:
      return !remote_sql;
    case KeyCondition::kLuAliasRouter:
      return !remote_sql && StartsWith(record.value(kSlotAppcRouter), '0');
    case KeyCondition::kTranslation:
      return !record.value(kSlotTranslateName).empty();
  }
  return false;
}

}  // namespace

NameOwner OwnerOfName(std::string_view name, std::string_view driver) {
  if (name.empty() || !DataSourceExists(name)) return NameOwner::kFree;
  return ReadDataSourceKey(name, "Driver") == driver ? NameOwner::kThisDriver
                                                     : NameOwner::kAnotherDriver;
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

std::vector<KeyStep> KeySteps(const SetupRecord& record, bool saved) {
  std::uint32_t given = 0;
  for (int slot = 0; slot < kSlotCount; ++slot) {
    if (saved || record.given(slot)) given |= Bit(slot);
  }
  std::vector<KeyStep> steps;
  for (const KeyRule& rule : kKeyRules) {
    if ((rule.needs & given) != rule.needs) continue;
    if (Holds(rule.condition, record)) {
      steps.push_back({rule.key, rule.slot, false});
    } else if (rule.otherwise == Otherwise::kRemove ||
               (rule.otherwise == Otherwise::kRemoveWhenSaved && saved)) {
      steps.push_back({rule.key, rule.slot, true});
    }
  }
  return steps;
}

bool WriteDataSource(ui::WindowHandle window, SetupRecord& record) {
  const std::string name = record.value(kSlotDsn);
  const std::string& driver = record.driver_description;
  const bool full = window != nullptr;

  record.write_failed = false;
  record.error_code = 0;
  record.error_text.clear();
  if (name.empty())
    return Refuse(record, kInstallerErrorInvalidKeywordValue, "A data source needs a name.");
  // A refused name or a value that would break into further lines of the
  // file is never written.
  if (!IsAcceptableDsnName(name))
    return Refuse(record, kInstallerErrorInvalidKeywordValue, NameRefusalText(name));
  if (!IsAcceptableDsnName(record.previous_name) || HasControlCharacter(driver) ||
      SlotWithControlCharacter(record) >= 0) {
    return Refuse(record, kInstallerErrorInvalidKeywordValue,
                  "An attribute holds a control character.");
  }
  // Another driver's data source keeps its name and its keys.
  if (OwnerOfName(name, driver) == NameOwner::kAnotherDriver)
    return Fail(window, record, AnotherDriversNameText(name));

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
  // One replacement of the file holds the whole request: a new section (or
  // one made afresh) with the renamed section's keys carried over, the keys
  // set and removed, and the old name gone. SQLWriteDSNToIni would empty an
  // existing section down to its Driver key: only a new data source, a
  // rename, or a replacement the person agreed to is made afresh. An
  // attribute string adding under a name of this driver overwrites the keys
  // it gives and leaves the others.
  DataSourceChange change;
  change.name = name;
  change.driver = driver;
  change.fresh = !DataSourceExists(name) || renamed || (replacing && record.replace_confirmed);
  if (renamed) {
    change.old_name = record.previous_name;
    change.remove_old = !EqualsNoCase(record.previous_name, name);
  }
  for (const KeyStep& step : KeySteps(record, full)) {
    change.keys.push_back({step.key, step.remove ? std::string() : record.value(step.slot),
                           step.remove});
  }
  const DataSourceWriteResult written = WriteDataSourceChange(change);
  if (written.outcome == DataSourceWrite::kAnotherDriver)
    return Fail(window, record, AnotherDriversNameText(name));
  if (written.outcome != DataSourceWrite::kStored) {
    Fail(window, record, NotWrittenText(name, written.reason));
    record.error_code = kInstallerErrorWritingFailed;
    return false;
  }
  return true;
}

}  // namespace qx::setup

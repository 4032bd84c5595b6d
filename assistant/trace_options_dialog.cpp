// The trace and debug options dialog: the master switch, the traces and the functions traced.
#include "assistant/trace_options_dialog.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>

#include "assistant/assistant_resources.h"
#include "exchange/exchange_layout.h"
#include "exchange/memory_exchange.h"
#include "platform/profile.h"
#include "platform/windows_dir.h"

namespace qx::assistant {

namespace {

using exchange::DsnRecordLayout;
using exchange::kSettingsFile;

// The function list offers every function key but these. Allocating and
// freeing the environment and a connection (1, 2, 14, 15) ask only the global
// trace: they run before a connection has a data source or after it is gone,
// so a data source's own set could never select them. SQLDataSources (57) and
// SQLDrivers (71) are answered by the driver manager and never reach the driver.
constexpr unsigned kNotOffered[] = {1, 2, 14, 15, 57, 71};

// The statement-kind boxes in the order of their bits 0x01 to 0x40.
constexpr int kStatementKindBoxes[] = {kSelectCheck, kInsertCheck, kUpdateCheck, kDeleteCheck,
                                       kCreateCheck, kDropCheck,   kGeneralCheck};

constexpr std::size_t kFlagsByte = DsnRecordLayout::kFunctionBitsSize - 1;

// A box with Retry and Cancel (MB_RETRYCANCEL) and its Retry (IDRETRY).
constexpr unsigned kRetryCancel = 0x5;
constexpr int kIdRetry = 4;
constexpr char kNotUpdatedText[] =
    "The running applications could not be updated: another program holds the trace channel "
    "(\"QX400Semaphore\"); an application may be waiting in its statement inspection.\n\n"
    "Retry waits for it again. Cancel saves the settings in QX400.INI only: the running "
    "applications "
    "keep their old settings until the assistant is started again.";

// The longest base name of a data source's trace file.
constexpr std::size_t kMaxBaseName = 6;

bool Offered(unsigned number) {
  return std::find(std::begin(kNotOffered), std::end(kNotOffered), number) == std::end(kNotOffered);
}

int ReadSwitch(std::string_view section, std::string_view key) {
  return platform::GetProfileInt(kSettingsFile, section, key, 0) != 0 ? 1 : 0;
}

// Text values as read into 80-byte buffers: 79 characters at most.
std::string ReadText(std::string_view section, std::string_view key) {
  std::string value = platform::GetProfileString(kSettingsFile, section, key, "");
  if (value.size() > exchange::kTextFieldMaxLength) value.resize(exchange::kTextFieldMaxLength);
  return value;
}

void WriteSwitch(std::string_view section, std::string_view key, bool on) {
  platform::WriteProfileString(kSettingsFile, section, key, on ? "1" : "0");
}

// A function or statement-kind key exists only while it is on.
void WriteKey(std::string_view section, std::string_view key, bool on) {
  platform::WriteProfileString(kSettingsFile, section, key,
                               on ? std::optional<std::string_view>("1") : std::nullopt);
}

void WriteText(std::string_view section, std::string_view key, std::string_view text) {
  platform::WriteProfileString(kSettingsFile, section, key, text);
}

unsigned FunctionNumber(std::string_view key) {
  for (const exchange::FunctionKey& f : exchange::FunctionKeys()) {
    if (f.key == key) return f.number;
  }
  return 0;
}

// The file that a trace file name stands for, so that two spellings of one
// file ("\a.log", "a.log", "\x\..\a.log") compare equal.
std::string TraceFileIdentity(std::string_view name) {
  const std::filesystem::path resolved = platform::ResolveWindowsPath(name);
  if (resolved.empty()) return std::string(name);
  return resolved.lexically_normal().string();
}

// The base name: after the last folder separator, before the last '.'.
std::string_view BaseName(std::string_view name) {
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// The data source's trace file as the edit names it; an empty edit names
// the default file of the data sources without one of their own.
std::string DsnFileText(const ui::DialogWindow& window) {
  std::string text = window.GetText(kDsnFileEdit);
  if (text.empty()) text = exchange::kDefaultDsnFile;
  return text;
}

}  // namespace

CTraceOptionsDialog::CTraceOptionsDialog(exchange::OptionState& state,
                                         exchange::CMemoryExchange* exchange)
    : state_(state), exchange_(exchange) {}

bool CTraceOptionsDialog::OnInitDialog(ui::DialogWindow& window) {
  const exchange::DataSourceList sources = exchange::ListSystemDataSources();
  state_.dataSources = sources.names;

  state_.masterTrace = ReadSwitch(exchange::kGlobalSection, exchange::kGlobalTraceKey);
  state_.masterTraceAtLoad = state_.masterTrace;
  state_.dsnTrace = 0;
  state_.globalTraceFile = ReadText(exchange::kGlobalSection, exchange::kGlobalFileKey);
  state_.globalTraceFileOld = ReadText(exchange::kGlobalSection, exchange::kGlobalFileOldKey);
  if (state_.globalTraceFileOld.empty()) state_.globalTraceFileOld = exchange::kDefaultGlobalFile;

  exchange::CleanUpSettingsSections(sources);

  for (const std::string& name : state_.dataSources) window.AddString(kDataSourceList, name);
  for (const exchange::FunctionKey& f : exchange::FunctionKeys()) {
    if (Offered(f.number)) window.AddString(kFunctionList, f.key);
  }
  first_double_click_ = true;
  state_.currentDataSource.clear();
  // The areas and the file keep 79 characters of a file name.
  window.LimitText(kGlobalFileEdit, exchange::kTextFieldMaxLength);
  window.LimitText(kDsnFileEdit, exchange::kTextFieldMaxLength);

  window.Enable(kDataSourceList, true);
  window.Enable(kTraceOnOffCheck, true);
  for (int id : {kDebugOnOffCheck, kDsnTraceCheck, kDsnTraceAllCheck, kFunctionList, kDsnFileEdit,
                 kDsnFileLabel}) {
    window.Enable(id, false);
  }
  EnableStatementKinds(window, false);
  const bool master = state_.masterTrace != 0;
  window.SetCheck(kTraceOnOffCheck, master ? ui::kChecked : ui::kUnchecked);
  window.Enable(kGlobalFileLabel, master);
  window.Enable(kGlobalFileEdit, master);

  if (!state_.globalTraceFile.empty() && master) {
    state_.globalTrace = 1;
    state_.globalTraceRunning = 1;
    window.SetText(kGlobalFileEdit, state_.globalTraceFile);
    window.Enable(kGlobalFileEdit, true);
  } else {
    state_.globalTrace = 0;
    state_.globalTraceRunning = 0;
    const bool offer_old =
        state_.globalTraceFileOld != exchange::kDefaultGlobalFile && state_.globalTraceFile.empty();
    window.SetText(kGlobalFileEdit, offer_old ? state_.globalTraceFileOld
                                              : std::string(exchange::kDefaultGlobalFile));
    window.Enable(kGlobalFileEdit, false);
  }
  window.SetCheck(kGlobalTraceCheck, state_.globalTrace != 0 ? ui::kChecked : ui::kUnchecked);
  window.Enable(kGlobalTraceCheck, master);

  const bool any_dsn_trace = std::any_of(
      state_.dataSources.begin(), state_.dataSources.end(),
      [](const std::string& dsn) { return ReadSwitch(dsn, exchange::kTraceFlagKey) != 0; });
  if (any_dsn_trace) {
    window.SetCheck(kGlobalTraceCheck, ui::kUnchecked);
    window.Enable(kGlobalFileEdit, false);
    window.Enable(kGlobalFileLabel, false);
  }
  return true;
}

void CTraceOptionsDialog::OnCommand(ui::DialogWindow& window, int id, int code) {
  if (id == kDataSourceList && code == ui::kListDoubleClick) return OnDataSourceDoubleClick(window);
  if (code != ui::kButtonClicked) return;
  switch (id) {
    case kTraceOnOffCheck:
      return OnTraceOnOff(window);
    case kGlobalTraceCheck:
      return OnGlobalTrace(window);
    case kDsnTraceCheck:
      return OnDataSourceTrace(window);
    case kDsnTraceAllCheck:
      return OnDataSourceTraceAll(window);
    case kDebugOnOffCheck:
      return OnDebugOnOff(window);
    default:
      return ui::Dialog::OnCommand(window, id, code);
  }
}

void CTraceOptionsDialog::OnOK(ui::DialogWindow& window) {
  // A refused name keeps the dialog, and everything in it, for the correction.
  if (!SaveSettings(window)) return;
  window.EndDialog(ui::kIdOk);
}

void CTraceOptionsDialog::EnableStatementKinds(ui::DialogWindow& window, bool enabled) {
  for (int id : kStatementKindBoxes) window.Enable(id, enabled);
}

void CTraceOptionsDialog::OnDataSourceDoubleClick(ui::DialogWindow& window) {
  if (first_double_click_) {
    first_double_click_ = false;
    if (window.GetCheck(kGlobalTraceCheck) == ui::kChecked) state_.globalTrace = 1;
  } else if (!SaveSettings(window)) {
    // The loaded data source stays, with its name to correct.
    window.SetCurSel(kDataSourceList,
                     window.FindStringExact(kDataSourceList, state_.currentDataSource));
    return;
  }
  const int selected = window.GetCurSel(kDataSourceList);
  if (selected < 0) return;
  state_.currentDataSource = window.GetItemText(kDataSourceList, selected);
  const std::string& dsn = state_.currentDataSource;

  window.Enable(kDebugOnOffCheck, true);
  state_.debugOn = ReadSwitch(dsn, exchange::kDebugFlagKey);
  state_.debugBits[0] = 0;
  state_.debugBits[1] = 0;
  for (std::size_t i = 0; i < std::size(exchange::kStatementKindKeys); ++i) {
    if (ReadSwitch(dsn, exchange::kStatementKindKeys[i]) != 0) {
      state_.debugBits[0] = static_cast<std::uint8_t>(state_.debugBits[0] | (1u << i));
    }
  }
  window.SetCheck(kDebugOnOffCheck, state_.debugOn != 0 ? ui::kChecked : ui::kUnchecked);
  for (std::size_t i = 0; i < std::size(kStatementKindBoxes); ++i) {
    window.SetCheck(kStatementKindBoxes[i],
                    (state_.debugBits[0] & (1u << i)) != 0 ? ui::kChecked : ui::kUnchecked);
  }

  state_.dsnTrace = ReadSwitch(dsn, exchange::kTraceFlagKey);
  state_.dsnTraceAll = ReadSwitch(dsn, exchange::kTraceAllKey);
  std::fill(std::begin(state_.functionBits), std::end(state_.functionBits), 0);
  for (const exchange::FunctionKey& f : exchange::FunctionKeys()) {
    if (ReadSwitch(dsn, f.key) != 0) exchange::SetFunctionBit(state_.functionBits, f.number);
  }
  if (state_.globalTrace != 0) state_.dsnTrace = 0;
  window.SetCheck(kDsnTraceCheck, state_.dsnTrace != 0 ? ui::kChecked : ui::kUnchecked);
  window.SetCheck(kDsnTraceAllCheck, state_.dsnTraceAll != 0 ? ui::kChecked : ui::kUnchecked);

  // The file the data source's trace goes to: its own, or the default of
  // those without one. Shown as it is, so that OK stores no name that
  // nobody typed.
  const std::string stored = ReadText(dsn, exchange::kTraceFileKey);
  state_.dsnTraceFile = stored.empty() ? std::string(exchange::kDefaultDsnFile) : stored;
  window.SetText(kDsnFileEdit, state_.dsnTraceFile);

  const bool master = state_.masterTrace != 0;
  const bool dsn_trace = state_.dsnTrace != 0;
  const bool file_editable = state_.globalTrace == 0 && master && dsn_trace;
  window.Enable(kDsnFileEdit, file_editable);
  window.Enable(kDsnFileLabel, file_editable);

  for (int i = 0; i < window.GetCount(kFunctionList); ++i) {
    const unsigned number = FunctionNumber(window.GetItemText(kFunctionList, i));
    window.SetSel(kFunctionList, i,
                  Offered(number) && exchange::FunctionBitSet(state_.functionBits, number));
  }

  window.Enable(kDsnTraceCheck, master);
  window.Enable(kDsnTraceAllCheck, dsn_trace && master);
  window.Enable(kFunctionList, dsn_trace && state_.dsnTraceAll == 0 && master);
  EnableStatementKinds(window, state_.debugOn != 0);
}

void CTraceOptionsDialog::OnTraceOnOff(ui::DialogWindow& window) {
  state_.masterTrace = window.GetCheck(kTraceOnOffCheck) == ui::kChecked ? 1 : 0;
  const bool master = state_.masterTrace != 0;
  if (!master) {
    state_.globalTrace = 0;
    window.SetCheck(kGlobalTraceCheck, ui::kUnchecked);
  }
  if (!state_.currentDataSource.empty()) {
    const bool with_dsn = master && state_.dsnTrace != 0;
    window.Enable(kDsnTraceCheck, master);
    for (int id : {kDsnTraceAllCheck, kFunctionList, kDsnFileEdit, kDsnFileLabel})
      window.Enable(id, with_dsn);
  }
  window.Enable(kGlobalTraceCheck, master);
  const bool global = master && state_.globalTrace != 0;
  window.Enable(kGlobalFileLabel, global);
  window.Enable(kGlobalFileEdit, global);
}

void CTraceOptionsDialog::OnGlobalTrace(ui::DialogWindow& window) {
  state_.globalTrace = window.GetCheck(kGlobalTraceCheck) == ui::kChecked ? 1 : 0;
  const bool global = state_.globalTrace != 0;
  window.Enable(kGlobalFileLabel, global);
  window.Enable(kGlobalFileEdit, global);
  if (global) state_.dsnTrace = 0;
  const bool dsn_trace = state_.dsnTrace != 0;
  if (!global && dsn_trace) window.SetCheck(kDsnTraceCheck, ui::kChecked);
  window.Enable(kDsnTraceAllCheck, !global && dsn_trace && state_.dsnTraceAll != 0);
  for (int id : {kFunctionList, kDsnFileEdit, kDsnFileLabel})
    window.Enable(id, !global && dsn_trace);
}

void CTraceOptionsDialog::OnDataSourceTrace(ui::DialogWindow& window) {
  state_.dsnTrace = window.GetCheck(kDsnTraceCheck) == ui::kChecked ? 1 : 0;
  const bool dsn_trace = state_.dsnTrace != 0;
  state_.globalTrace = state_.globalTrace != 0 && !dsn_trace ? 1 : 0;
  window.Enable(kDsnTraceAllCheck, dsn_trace);
  window.Enable(kFunctionList, dsn_trace && state_.dsnTraceAll == 0);
  window.Enable(kDsnFileLabel, dsn_trace);
  window.Enable(kDsnFileEdit, dsn_trace);
  const bool global = state_.globalTrace != 0;
  window.SetCheck(kGlobalTraceCheck, global ? ui::kChecked : ui::kUnchecked);
  window.Enable(kGlobalFileEdit, global);
  window.Enable(kGlobalFileLabel, global);
}

void CTraceOptionsDialog::OnDataSourceTraceAll(ui::DialogWindow& window) {
  state_.dsnTraceAll = window.GetCheck(kDsnTraceAllCheck) == ui::kChecked ? 1 : 0;
  window.Enable(kFunctionList, state_.dsnTrace != 0 && state_.dsnTraceAll == 0);
}

void CTraceOptionsDialog::OnDebugOnOff(ui::DialogWindow& window) {
  EnableStatementKinds(window, window.GetCheck(kDebugOnOffCheck) == ui::kChecked);
}

bool CTraceOptionsDialog::SaveSettings(ui::DialogWindow& window) {
  state_.debugOn = window.GetCheck(kDebugOnOffCheck) == ui::kChecked ? 1 : 0;
  state_.debugBits[0] = 0;
  state_.debugBits[1] = 0;
  for (std::size_t i = 0; i < std::size(kStatementKindBoxes); ++i) {
    if (window.GetCheck(kStatementKindBoxes[i]) == ui::kChecked) {
      state_.debugBits[0] = static_cast<std::uint8_t>(state_.debugBits[0] | (1u << i));
    }
  }
  if (state_.debugOn != 0) state_.debugBits[1] |= exchange::kInspectionOn;
  state_.dsnTrace = window.GetCheck(kDsnTraceCheck) == ui::kChecked ? 1 : 0;
  state_.dsnTraceAll = window.GetCheck(kDsnTraceAllCheck) == ui::kChecked ? 1 : 0;
  std::fill(std::begin(state_.functionBits), std::end(state_.functionBits), 0);
  for (int i : window.GetSelItems(kFunctionList)) {
    const unsigned number = FunctionNumber(window.GetItemText(kFunctionList, i));
    if (number != 0 && Offered(number)) exchange::SetFunctionBit(state_.functionBits, number);
  }
  std::uint8_t& flags = state_.functionBits[kFlagsByte];
  if (state_.dsnTrace != 0) flags |= exchange::kRecordTraceOn;
  if (state_.dsnTraceAll != 0) flags |= exchange::kRecordTraceAll;
  if (state_.masterTrace != 0) flags |= exchange::kRecordMasterAtSave;

  const bool stop_global_only =
      state_.globalTraceRunning != 0 && state_.globalTrace == 0 && state_.dsnTrace == 0;
  // What may ask the person comes first: nothing is written until the name
  // passes, and no box waits for an answer while the areas' semaphore is
  // held, since the traced calls of every application wait for it.
  const bool file_name_step = !stop_global_only && !state_.currentDataSource.empty();
  if (file_name_step && !CheckDsnTraceFileName(window)) return false;

  // One wait for the whole save: the areas change together or not at all,
  // and a wait that gives up is told (the settings file is written either
  // way), rather than each access waiting out its own time.
  std::optional<exchange::CMemoryExchange::CBatch> batch;
  if (exchange_ != nullptr) {
    for (;;) {
      batch.emplace(*exchange_);
      if (batch->held()) break;
      if (window.MessageBox(kNotUpdatedText, kMessageCaption,
                            kRetryCancel | ui::kIconExclamation) != kIdRetry) {
        break;
      }
      batch.reset();
    }
  }

  SaveDsnDebugKeys();
  if (stop_global_only) {
    if (exchange_ != nullptr) exchange_->ResetGlobalTraceFlags();
    SaveGlobalTrace(window);
    return true;
  }
  if (exchange_ != nullptr) exchange_->ResetGlobalTraceFlags();
  if (!state_.currentDataSource.empty()) SaveDsnTraceKeys();
  SaveGlobalTrace(window);
  if (file_name_step) SaveDsnTraceFileName(window);
  return true;
}

void CTraceOptionsDialog::SaveDsnDebugKeys() {
  const std::string& dsn = state_.currentDataSource;
  if (dsn.empty()) return;
  WriteSwitch(dsn, exchange::kDebugFlagKey, state_.debugOn != 0);
  for (std::size_t i = 0; i < std::size(exchange::kStatementKindKeys); ++i) {
    WriteKey(dsn, exchange::kStatementKindKeys[i], (state_.debugBits[0] & (1u << i)) != 0);
  }
  if (exchange_ != nullptr)
    exchange_->UpdateDsnTraceRecord(dsn, nullptr, state_.debugBits, std::nullopt);
}

void CTraceOptionsDialog::SaveDsnTraceKeys() {
  const std::string& dsn = state_.currentDataSource;
  if (state_.dsnTrace != 0) {
    WriteSwitch(dsn, exchange::kTraceFlagKey, true);
    if (state_.dsnTraceAll != 0) {
      WriteSwitch(dsn, exchange::kTraceAllKey, true);
    } else {
      WriteSwitch(dsn, exchange::kTraceAllKey, false);
      for (const exchange::FunctionKey& f : exchange::FunctionKeys()) {
        WriteKey(dsn, f.key, exchange::FunctionBitSet(state_.functionBits, f.number));
      }
    }
  } else {
    WriteSwitch(dsn, exchange::kTraceFlagKey, false);
  }
  if (exchange_ != nullptr)
    exchange_->UpdateDsnTraceRecord(dsn, state_.functionBits, nullptr, std::nullopt);
}

void CTraceOptionsDialog::SaveGlobalTrace(ui::DialogWindow& window) {
  WriteSwitch(exchange::kGlobalSection, exchange::kGlobalTraceKey, state_.masterTrace != 0);
  std::string text = window.GetText(kGlobalFileEdit);
  bool start = false;
  bool stop = false;
  std::string block_name;
  if (state_.globalTrace != 0) {
    if (text.empty()) text = exchange::kDefaultGlobalFile;
    WriteText(exchange::kGlobalSection, exchange::kGlobalFileKey, text);
    WriteText(exchange::kGlobalSection, exchange::kGlobalFileOldKey, text);
    // One file for all: no data source traces into a file of its own.
    for (const std::string& dsn : state_.dataSources) {
      WriteSwitch(dsn, exchange::kTraceFlagKey, false);
      std::uint8_t bits[DsnRecordLayout::kFunctionBitsSize];
      if (exchange_ != nullptr && exchange_->FindDsnTraceRecord(dsn, bits, nullptr, nullptr)) {
        bits[kFlagsByte] = static_cast<std::uint8_t>(bits[kFlagsByte] & ~exchange::kRecordTraceOn);
        exchange_->UpdateDsnTraceRecord(dsn, bits, nullptr, std::nullopt);
      }
    }
    if (state_.globalTraceRunning == 0 && state_.masterTrace != 0) {
      state_.globalTraceRunning = 1;
      start = true;
    }
    block_name = text;
  } else {
    // A single blank: the global trace is not chosen.
    WriteText(exchange::kGlobalSection, exchange::kGlobalFileKey, " ");
    WriteText(exchange::kGlobalSection, exchange::kGlobalFileOldKey, text);
    if (state_.globalTraceRunning != 0) {
      state_.globalTraceRunning = 0;
      stop = true;
    }
  }
  if (exchange_ == nullptr) return;
  exchange::GlobalSwitches switches;
  switches.master = state_.masterTrace != 0;
  switches.global = state_.globalTrace != 0;
  switches.start_global = start;
  switches.stop_global = stop;
  exchange_->SetGlobalTraceBlock(switches, block_name);
}

bool CTraceOptionsDialog::TraceFileTaken(std::string_view name) const {
  // Every start of a data source's trace empties its file: two data sources
  // on one file would wipe each other's trace. A data source has the file it
  // names; one without a name of its own writes into the default file, and
  // has it only while its trace is on.
  const std::string wanted = TraceFileIdentity(name);
  for (const std::string& dsn : state_.dataSources) {
    if (dsn == state_.currentDataSource) continue;
    std::string stored = ReadText(dsn, exchange::kTraceFileKey);
    if (stored.empty()) {
      if (ReadSwitch(dsn, exchange::kTraceFlagKey) == 0) continue;
      stored = exchange::kDefaultDsnFile;
    }
    if (TraceFileIdentity(stored) == wanted) return true;
  }
  return false;
}

bool CTraceOptionsDialog::CheckDsnTraceFileName(ui::DialogWindow& window) {
  const std::string text = DsnFileText(window);
  const bool master = state_.masterTrace != 0;
  // A name is checked when it becomes the data source's file: when it is
  // written (a new name, under the master switch), or when the data
  // source's trace goes into it.
  const bool written = master && text != state_.dsnTraceFile;
  const bool traced = master && state_.globalTrace == 0 && state_.dsnTrace != 0;
  const bool taken = (written || traced) && TraceFileTaken(text);
  const bool too_long = (written || traced) && BaseName(text).size() > kMaxBaseName;
  if (!taken && !too_long) return true;
  // Back to the name, whole: what the person types next replaces it (named
  // before the boxes, so that it is selected as they close).
  window.SetFocus(kDsnFileEdit);
  window.SelectText(kDsnFileEdit);
  if (taken) {
    window.MessageBox("Duplicated Data Source Trace Filename", kMessageCaption,
                      ui::kOk | ui::kIconExclamation);
  }
  if (too_long) {
    window.MessageBox("Data Source Trace Filename too long. Max 6 char", kMessageCaption,
                      ui::kOk | ui::kIconExclamation);
  }
  return false;
}

void CTraceOptionsDialog::SaveDsnTraceFileName(ui::DialogWindow& window) {
  const std::string text = DsnFileText(window);
  const bool master = state_.masterTrace != 0;
  bool renamed = false;
  if (text != state_.dsnTraceFile && master) {
    WriteText(state_.currentDataSource, exchange::kTraceFileKey, text);
    state_.dsnTraceFile = text;
    renamed = true;
  }
  bool start_dsn = false;
  bool restart_dsn = false;
  if (master && state_.globalTrace == 0 && state_.dsnTrace != 0) {
    start_dsn = true;
    restart_dsn = renamed;
  }
  if (state_.masterTraceAtLoad != 0 && !master) {
    restart_dsn = true;
    state_.masterTraceAtLoad = 0;
  }
  if (exchange_ == nullptr) return;
  exchange::GlobalSwitches switches;
  switches.master = master;
  switches.global = state_.globalTrace != 0;
  switches.start_dsn = start_dsn;
  switches.restart_dsn = restart_dsn;
  exchange_->SetGlobalTraceBlock(switches, std::nullopt);
  exchange_->UpdateDsnTraceRecord(state_.currentDataSource, nullptr, nullptr, state_.dsnTraceFile);
}

}  // namespace qx::assistant

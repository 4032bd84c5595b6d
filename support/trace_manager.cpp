// The trace questions, the starting and ending of trace files, and the
// state bits written back into the exchange areas.
#include "support/trace_manager.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <utility>

#include "exchange/assistant_presence.h"
#include "exchange/exchange_areas.h"
#include "exchange/trace_settings.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "support/trace_file.h"
#include "support/trace_format.h"
#include "ui/driver_message_box.h"
#include "ui/message_box.h"

namespace qx::support {

namespace {

using exchange::DsnRecordLayout;
using exchange::GlobalBlockLayout;

constexpr std::string_view kWarningCaption = "Trace Warning";
constexpr std::string_view kOpenFailureCaption = "QX*Senbrel Trace Utility Error";
constexpr std::string_view kOpenFailureText = "Could not open Trace File:\r\n";
constexpr std::string_view kGlobalActive = "Global Trace option is active";
constexpr std::string_view kDsnActive = "Single DSN Trace option is active";

std::string InitLines() { return std::string(kTraceInit) + std::string(kLineEnd); }

// Epochs of the per-thread choices: unique in the process, never 0.
std::atomic<std::uint64_t> next_choice_epoch{1};
std::uint64_t NewChoiceEpoch() { return next_choice_epoch.fetch_add(1, std::memory_order_relaxed); }

// The file the calling thread's last question chose. Trivially
// destructible on purpose: the library may be unloaded before the thread
// ends, and a thread_local with a destructor would register a clean-up that
// runs into unloaded code. Names from the areas have at most 79 characters.
struct ThreadChoice {
  std::uint64_t epoch;  // 0: none
  std::size_t length;
  char name[exchange::kTextFieldMaxLength];
};
thread_local ThreadChoice this_thread_choice{};

}  // namespace

// The manager's lock for one operation; message boxes queued meanwhile are
// shown after it is released, so a box never holds up another thread.
class CTraceManager::Locked {
 public:
  explicit Locked(CTraceManager& manager) : manager_(manager), lock_(manager.mutex_) {}
  ~Locked() {
    std::vector<Box> boxes;
    boxes.swap(manager_.boxes_);
    lock_.unlock();
    for (const Box& box : boxes) {
      if (box.driver_box) {
        qx::ui::DriverMessageBox(nullptr, box.text, box.caption, qx::ui::kOk);
      } else {
        qx::ui::MessageBox(nullptr, box.text, box.caption, qx::ui::kOk);
      }
    }
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CTraceManager& manager_;
  std::unique_lock<std::mutex> lock_;
};

CTraceManager::CTraceManager() : CTraceManager(exchange::CAssistantPresence()) {}

CTraceManager::CTraceManager(PresenceProbe assistant_present)
    : assistant_present_(std::move(assistant_present)), choice_epoch_(NewChoiceEpoch()) {}

CTraceManager::~CTraceManager() {
  // No boxes at unload: the application is going away.
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the process that started the files ends them (a forked child's
  // end would mark its parent's trace as over, or take a short one away).
  if (files_owner_ == qx::platform::CurrentProcessId()) {
    if (trace_flag_ != 0 && dsn_file_open_ != 0 && configured_global_name_.empty()) EndDsnFile();
    if (global_configured_ != 0 && !configured_global_name_.empty()) EndGlobalFile();
  }
  trace_flag_ = trace_flag_companion_ = 0;
  std::memset(flag_block_, 0, sizeof flag_block_);
  flag_blocks_.clear();
  maps_.Clear();
  boxes_.clear();
  open_records_.clear();
}

void CTraceManager::StartFreeInForkedChild() {
  if (mutex_.try_lock()) {
    mutex_.unlock();
    return;
  }
  // Made anew over the parent's, never unlocked or destroyed.
  new (&mutex_) std::mutex;
}

// ---------------------------------------------------------------- the areas

void CTraceManager::MapAreas() {
  areas_unmapped_ = false;
  dsn_view_ = exchange::OpenArea(exchange::kDsnTableArea, exchange::kDsnTableSize, true);
  reserved_view_ = exchange::OpenArea(exchange::kReservedArea, exchange::kReservedSize, false);
  global_view_ = exchange::OpenArea(exchange::kGlobalBlockArea, exchange::kGlobalBlockSize, true);
  quiet_flags_.store(global_view_ != nullptr && dsn_view_ != nullptr
                         ? global_block() + GlobalBlockLayout::kFlags
                         : nullptr,
                     std::memory_order_release);
}

std::uint8_t* CTraceManager::dsn_table() const {
  return dsn_view_ != nullptr ? static_cast<std::uint8_t*>(dsn_view_->data()) : nullptr;
}

std::uint8_t* CTraceManager::global_block() const {
  return global_view_ != nullptr ? static_cast<std::uint8_t*>(global_view_->data()) : nullptr;
}

std::uint8_t CTraceManager::EffectiveGlobalFlags() {
  const std::uint8_t flags = exchange::LoadFlags(global_block() + GlobalBlockLayout::kFlags);
  // Only switches that are on need their owner: with every flag clear there
  // is nothing to ignore, and no question pays for the look.
  if (flags == 0 || assistant_present_()) return flags;
  return 0;
}

bool CTraceManager::areas_mapped() {
  Locked lock(*this);
  return global_view_ != nullptr && dsn_view_ != nullptr;
}

std::string CTraceManager::current_file_name() {
  Locked lock(*this);
  return ThisThreadsFile();
}

void CTraceManager::ChooseFile(std::string name) {
  ThreadChoice& mine = this_thread_choice;
  if (name.size() <= sizeof mine.name) {
    mine.epoch = choice_epoch_;
    mine.length = name.size();
    name.copy(mine.name, name.size());
  } else {
    mine.epoch = 0;  // never from the areas; the manager's name serves
  }
  current_name_ = std::move(name);
}

std::string CTraceManager::ThisThreadsFile() const {
  const ThreadChoice& mine = this_thread_choice;
  if (mine.epoch == choice_epoch_) return std::string(mine.name, mine.length);
  return current_name_;
}

// ---------------------------------------------------------------- questions

int CTraceManager::IsGlobalTraceOn() {
  Locked lock(*this);
  if (areas_unmapped_) MapAreas();
  if (global_block() == nullptr || dsn_table() == nullptr) {
    // Not (all) there yet: the next question looks again.
    areas_unmapped_ = true;
    return 0;
  }
  const std::uint8_t flags = EffectiveGlobalFlags();
  if ((flags & exchange::kMasterSwitch) != 0 && (flags & exchange::kGlobalSelected) != 0) {
    ChooseFile(exchange::ReadTextField(global_block() + GlobalBlockLayout::kFileName));
    if (global_file_open_ == 0) StartGlobalFile(current_name_);
    return 1;
  }
  if ((flags & exchange::kGlobalStop) != 0 && global_file_open_ != 0) EndGlobalFile();
  return 0;
}

int CTraceManager::IsTraceOn(unsigned function_number, const void* handle, unsigned handle_kind) {
  if (handle_kind == 0) return 0;
  // Every ODBC call asks, and most find nothing switched on.
  const std::uint8_t* quiet = quiet_flags_.load(std::memory_order_acquire);
  if (quiet == nullptr || exchange::LoadFlags(quiet) == 0) return 0;
  Locked lock(*this);
  std::uint8_t* block = global_block();
  std::uint8_t* table = dsn_table();
  if (block == nullptr || table == nullptr) return 0;
  const std::uint8_t flags = EffectiveGlobalFlags();
  if ((flags & exchange::kGlobalStop) != 0 && global_file_open_ != 0) EndGlobalFile();
  if ((flags & exchange::kMasterSwitch) == 0) return 0;

  if ((flags & exchange::kGlobalSelected) != 0) {
    ChooseFile(exchange::ReadTextField(block + GlobalBlockLayout::kFileName));
    if ((flags & exchange::kGlobalStart) != 0 && global_file_open_ == 0)
      StartGlobalFile(current_name_);
    return 1;
  }

  if (!maps_.HasDataSources()) return 0;
  const void* connection = nullptr;
  if (handle_kind == 1) {
    connection = handle;
  } else if (handle_kind == 2) {
    connection = maps_.ConnectionOf(handle);
  }
  if (connection == nullptr) return 0;
  const std::string* dsn_entry = maps_.DataSourceOf(connection);
  if (dsn_entry == nullptr) return 0;
  const std::string dsn = *dsn_entry;
  const exchange::DsnTableView view(table, dsn_view_->size());

  if ((flags & exchange::kDsnRestart) != 0) {
    // The closing line goes into this data source's own file, which is not
    // the current one when another data source was asked about last.
    if (const std::uint8_t* record = view.Find(dsn)) {
      ChooseFile(exchange::ReadTextField(record + DsnRecordLayout::kTraceFile));
    }
    EndDsnFile();
    WriteStopped(dsn);
    return 0;
  }

  std::memset(flag_block_, 0, sizeof flag_block_);
  std::uint8_t* record = view.Find(dsn);
  if (record == nullptr) return 0;
  const exchange::DsnRecord copy = exchange::DsnTableView::Read(record);
  std::memcpy(flag_block_, copy.function_bits, sizeof flag_block_);
  const std::uint8_t record_flags = exchange::LoadFlags(record + DsnRecordLayout::kRecordFlags);
  flag_block_[DsnRecordLayout::kFunctionBitsSize - 1] = record_flags;
  if ((record_flags & exchange::kRecordTraceOn) == 0) return 0;
  ChooseFile(copy.trace_file);
  if ((flags & exchange::kDsnStart) != 0 || (record_flags & exchange::kRecordFileOpen) == 0) {
    StartDsnFile(dsn);
    WriteStarted(dsn);
  }
  if ((record_flags & exchange::kRecordTraceAll) != 0) return 1;
  return exchange::FunctionBitSet(flag_block_, function_number) ? 1 : 0;
}

int CTraceManager::IsErrorTraced(const void* henv, const void* hdbc, const void* hstmt) {
  constexpr unsigned kSqlError = 10;
  if (hstmt != nullptr) return IsTraceOn(kSqlError, hstmt, 2);
  if (hdbc != nullptr || henv != nullptr) return IsGlobalTraceOn();
  return 0;
}

int CTraceManager::IsTraceActive() {
  Locked lock(*this);
  return trace_flag_ != 0 && dsn_file_open_ != 0 && global_configured_ != 0 ? 1 : 0;
}

// ---------------------------------------------------------------- files

// The global file is shared by every process that traces globally. The
// first to start empties it and writes the opening line; one that starts
// while another process traces into it joins, appending its records after
// those already there; the last to end writes the closing line (and drops
// a file that recorded no call). So a process that starts tracing never
// takes away what another process traced.
void CTraceManager::StartGlobalFile(const std::string& name) {
  if (name.empty()) return;
  if (global_hold_.Start(TraceFilePath(name), InitLines()) != TraceStart::kFailed) {
    failed_files_.erase(name);
    global_file_open_ = 1;
    files_owner_ = qx::platform::CurrentProcessId();
    ShowWarning(std::string(kGlobalActive));
  } else {
    ShowOpenFailure(name);
    global_configured_ = 0;
  }
}

void CTraceManager::EndGlobalFile() {
  const std::filesystem::path path = TraceFilePath(current_name_);
  // A forked child's copy of its parent's hold shares the parent's locks, so
  // it would seem alone: only the process that started the file ends it.
  if (files_owner_ == qx::platform::CurrentProcessId() && global_hold_.Alone()) {
    const std::optional<long long> size = AppendToTraceFile(path, kTraceEnd);
    // A trace that recorded no call is not kept.
    const long long empty_limit = static_cast<long long>(kTraceInit.size() + kTraceEnd.size() + 10);
    if (size && *size > 0 && *size < empty_limit) ::unlink(path.c_str());
  }
  global_hold_.Release();
  global_file_open_ = 0;
}

void CTraceManager::StartDsnFile(const std::string& dsn) {
  if (current_name_.empty()) return;
  const bool plain = configured_global_name_.empty();
  std::string opening;
  if (plain) {
    opening = InitLines() + std::string(kDsnHeading) + dsn + std::string(kLineEnd) +
              std::string(kLineEnd);
  }
  if (!CreateTraceFile(TraceFilePath(current_name_), opening)) {
    ShowOpenFailure(current_name_);
    return;
  }
  failed_files_.erase(current_name_);
  dsn_file_open_ = 1;
  files_owner_ = qx::platform::CurrentProcessId();
  if (plain) ShowWarning(std::string(kDsnActive));
}

void CTraceManager::EndDsnFile() {
  AppendToTraceFile(TraceFilePath(current_name_),
                    std::string(kTraceEnd) + std::string(kLineEnd) + std::string(kLineEnd));
  dsn_file_open_ = 0;
}

void CTraceManager::WriteStarted(const std::string& dsn) {
  std::uint8_t* block = global_block();
  if (block == nullptr) return;
  exchange::ClearFlags(block + GlobalBlockLayout::kFlags, exchange::kDsnStart);
  const exchange::DsnTableView view(dsn_table(), dsn_view_ != nullptr ? dsn_view_->size() : 0);
  if (std::uint8_t* record = view.Find(dsn)) {
    exchange::SetFlags(record + DsnRecordLayout::kRecordFlags, exchange::kRecordFileOpen);
  }
}

void CTraceManager::WriteStopped(const std::string& dsn) {
  std::uint8_t* block = global_block();
  if (block == nullptr) return;
  exchange::ClearFlags(block + GlobalBlockLayout::kFlags, exchange::kDsnRestart);
  const exchange::DsnTableView view(dsn_table(), dsn_view_ != nullptr ? dsn_view_->size() : 0);
  if (std::uint8_t* record = view.Find(dsn)) {
    exchange::ClearFlags(record + DsnRecordLayout::kRecordFlags, exchange::kRecordFileOpen);
  }
}

void CTraceManager::ShowOpenFailure(const std::string& name) {
  // A global file that cannot be made is tried again at every question; its
  // box comes once, not with every ODBC call of the application.
  if (!failed_files_.insert(name).second) return;
  // What stands in the trace's way (a link, another user's file) is said
  // after the name, so that a person sees why and where.
  std::string text = std::string(kOpenFailureText) + name;
  const std::string why = qx::platform::TraceFileObstacle(TraceFilePath(name));
  if (!why.empty()) text += "\r\n(" + why + ")";
  boxes_.push_back({std::move(text), std::string(kOpenFailureCaption), false});
}

void CTraceManager::ShowWarning(std::string text) {
  boxes_.push_back({std::move(text), std::string(kWarningCaption), true});
}

void CTraceManager::BeginRecord(std::string_view lines) {
  Locked lock(*this);
  std::string& record = open_records_[std::this_thread::get_id()];
  if (!record.empty()) AppendToTraceFile(TraceFilePath(ThisThreadsFile()), record);
  record.assign(lines);
}

void CTraceManager::WriteLine(std::string_view lines) {
  Locked lock(*this);
  const auto open = open_records_.find(std::this_thread::get_id());
  if (open != open_records_.end()) {
    open->second.append(lines);
    return;
  }
  AppendToTraceFile(TraceFilePath(ThisThreadsFile()), lines);
}

void CTraceManager::EndRecord(std::string_view lines) {
  Locked lock(*this);
  const auto open = open_records_.find(std::this_thread::get_id());
  if (open == open_records_.end()) {
    AppendToTraceFile(TraceFilePath(ThisThreadsFile()), lines);
    return;
  }
  std::string record = std::move(open->second);
  open_records_.erase(open);
  record.append(lines);
  AppendToTraceFile(TraceFilePath(ThisThreadsFile()), record);
}

// ---------------------------------------------------------------- switching

void CTraceManager::ResetTraceFlags() {
  Locked lock(*this);
  dsn_file_open_ = 0;
  trace_flag_ = trace_flag_companion_ = 0;
  std::memset(flag_block_, 0, sizeof flag_block_);
}

void CTraceManager::EndTrace() {
  Locked lock(*this);
  EndDsnFile();
}

void CTraceManager::StartGlobalTracePost() {
  Locked lock(*this);
  global_configured_ = qx::platform::GetProfileInt(
      exchange::kSettingsFile, exchange::kGlobalSection, exchange::kGlobalTraceKey, 0);
  if (global_configured_ != 0) {
    std::string name = qx::platform::GetProfileString(
        exchange::kSettingsFile, exchange::kGlobalSection, exchange::kGlobalFileKey, "");
    if (name.size() > exchange::kTextFieldMaxLength) name.resize(exchange::kTextFieldMaxLength);
    configured_global_name_ = name;
    ChooseFile(name);
  }
  // The offer to keep the previous trace under another name needs a file
  // dialog and a person; there is none to ask here, so the previous trace is
  // replaced, as when the offer is declined.
  StartGlobalFile(configured_global_name_);
  dsn_file_open_ = 0;
  trace_flag_ = trace_flag_companion_ = 0;
  std::memset(flag_block_, 0, sizeof flag_block_);
}

void CTraceManager::StopGlobalTrace() {
  Locked lock(*this);
  if (global_file_open_ != 0) {
    EndGlobalFile();
  } else if (dsn_file_open_ != 0) {
    EndDsnFile();
  }
  configured_global_name_.clear();
  current_name_.clear();
  choice_epoch_ = NewChoiceEpoch();  // no thread's earlier choice stays in force
  dsn_file_open_ = global_file_open_ = global_configured_ = 0;
}

void CTraceManager::StopTrace() {
  Locked lock(*this);
  if (dsn_file_open_ != 0) EndDsnFile();
  configured_global_name_.clear();
  current_name_.clear();
  choice_epoch_ = NewChoiceEpoch();
  dsn_file_open_ = global_configured_ = 0;
}

int CTraceManager::UpdatebTraceFlags(int companion, int flag) {
  Locked lock(*this);
  trace_flag_companion_ = companion;
  trace_flag_ = flag;
  return 1;
}

void* CTraceManager::GetFlagsTraceHandle(std::string_view name, int reuse) {
  Locked lock(*this);
  const std::string key(name);
  if (reuse != 0) {
    const auto it = flag_blocks_.find(key);
    if (it != flag_blocks_.end()) return it->second.get();
  }
  auto block = std::make_unique<std::uint8_t[]>(exchange::DsnRecordLayout::kFunctionBitsSize);
  void* handle = block.get();
  flag_blocks_[key] = std::move(block);
  return handle;
}

// ---------------------------------------------------------------- maps

void CTraceManager::MapConnectionToEnvironment(const void* hdbc, const void* henv) {
  Locked lock(*this);
  maps_.MapConnectionToEnvironment(hdbc, henv);
}

int CTraceManager::UnmapConnectionFromEnvironment(const void* hdbc) {
  Locked lock(*this);
  return maps_.UnmapConnectionFromEnvironment(hdbc) ? 1 : 0;
}

void CTraceManager::MapStatementToConnection(const void* hstmt, const void* hdbc) {
  Locked lock(*this);
  maps_.MapStatementToConnection(hstmt, hdbc);
}

int CTraceManager::UnmapStatement(const void* hstmt) {
  Locked lock(*this);
  return maps_.UnmapStatement(hstmt) ? 1 : 0;
}

void CTraceManager::MapConnectionToDataSource(const void* hdbc, std::string_view dsn) {
  Locked lock(*this);
  maps_.MapConnectionToDataSource(hdbc, dsn);
}

int CTraceManager::UnmapConnectionFromDataSource(const void* hdbc) {
  Locked lock(*this);
  return maps_.UnmapConnectionFromDataSource(hdbc) ? 1 : 0;
}

}  // namespace qx::support

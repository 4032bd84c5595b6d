// The trace manager of the support library: it answers the driver's trace
// questions from the memory exchange areas (read afresh at every question),
// starts and ends the trace files as the areas ask, keeps the current trace
// file into which every trace line goes, writes its state bits back into the
// areas, and holds the handle maps.
//
// The areas count only while the assistant that owns them runs: areas left
// behind by an assistant that ended without clearing them read as all off.
// Whether it runs is looked for only while some switch is on, and then at
// most a few times a second (`CAssistantPresence`): every ODBC call asks.
// One lock guards the manager's state, since the questions come from any
// thread before the driver takes its API lock; message boxes are shown after
// that lock is released.
//
// The file a call's lines go into is the one its own question chose, kept
// per thread: two threads on two data sources ask and write in any order,
// and each call's lines still land in the file of its own handle's data
// source.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "exchange/exchange_layout.h"
#include "platform/shared_memory.h"
#include "support/handle_maps.h"
#include "support/trace_file.h"

namespace qx::support {

class CTraceManager {
 public:
  // Whether the assistant that owns the areas is running.
  using PresenceProbe = std::function<bool()>;

  // Looks for the assistant (its window ready, exchange::AssistantRuns), at
  // most once per exchange::CAssistantPresence::kRecheck.
  CTraceManager();
  explicit CTraceManager(PresenceProbe assistant_present);
  ~CTraceManager();
  CTraceManager(const CTraceManager&) = delete;
  CTraceManager& operator=(const CTraceManager&) = delete;

  // A forked child's step: a thread of the parent that was writing a record
  // at the fork is not in the child, so the lock it held starts free there.
  // The files stay their owner's (files_owner_).
  void StartFreeInForkedChild();

  // Trace questions.
  int IsGlobalTraceOn();
  // `handle_kind`: 1 a connection, 2 a statement; 0 answers 0 at once.
  int IsTraceOn(unsigned function_number, const void* handle, unsigned handle_kind);
  int IsTraceActive();
  // SQLError asks no question of its own: it is traced by the statement's
  // question when a statement is named, by the global trace when only a
  // connection or an environment is, and not at all without a handle.
  int IsErrorTraced(const void* henv, const void* hdbc, const void* hstmt);

  // Trace switching.
  void ResetTraceFlags();
  void EndTrace();
  void StartGlobalTracePost();
  void StopGlobalTrace();
  void StopTrace();
  int UpdatebTraceFlags(int companion, int flag);
  void* GetFlagsTraceHandle(std::string_view name, int reuse);

  // Handle maps.
  void MapConnectionToEnvironment(const void* hdbc, const void* henv);
  int UnmapConnectionFromEnvironment(const void* hdbc);
  void MapStatementToConnection(const void* hstmt, const void* hdbc);
  int UnmapStatement(const void* hstmt);
  void MapConnectionToDataSource(const void* hdbc, std::string_view dsn);
  int UnmapConnectionFromDataSource(const void* hdbc);

  // A traced call's record is built whole in memory and appended to its file
  // with one write, under the file's lock, when its return line comes: no
  // line of another call (of this process or another) comes into it, and a
  // write that fails (a full disk) leaves nothing of it, never a piece that
  // other records would continue. The file is the one this thread's last
  // question chose (the last chosen file of any thread when this one has
  // not asked); a record is lost silently when there is none or it cannot
  // be opened.
  //
  // BeginRecord starts this thread's record with its call line (a record
  // this thread left without its return line is appended as it stands);
  // WriteLine adds lines to it, or appends them at once when this thread
  // has no record open; EndRecord adds the last lines and appends the
  // record.
  void BeginRecord(std::string_view lines);
  void WriteLine(std::string_view lines);
  void EndRecord(std::string_view lines);

  bool areas_mapped();
  // The file that this thread's lines go into.
  std::string current_file_name();

 private:
  struct Box {
    std::string text;
    std::string caption;
    bool driver_box;  // the driver's box, whose caption carries its prefix
  };
  class Locked;

  // Makes `name` the current trace file, of this thread and of the manager.
  void ChooseFile(std::string name);
  // The file this thread's last question chose, or the manager's.
  std::string ThisThreadsFile() const;
  void MapAreas();
  std::uint8_t* dsn_table() const;
  std::uint8_t* global_block() const;
  // The global flags, or 0 while no assistant owns the areas.
  std::uint8_t EffectiveGlobalFlags();
  void StartGlobalFile(const std::string& name);
  void EndGlobalFile();
  void StartDsnFile(const std::string& dsn);
  void EndDsnFile();
  void WriteStarted(const std::string& dsn);
  void WriteStopped(const std::string& dsn);
  void ShowOpenFailure(const std::string& name);
  void ShowWarning(std::string text);

  PresenceProbe assistant_present_;
  std::mutex mutex_;
  std::vector<Box> boxes_;  // shown once the lock is released

  int global_configured_ = 0;
  std::string configured_global_name_;
  // The last file any question chose; each thread keeps its own choice too.
  std::string current_name_;
  // Tells this manager's per-thread choices from those of an earlier one,
  // and is renewed when the stop exports clear the current file.
  std::uint64_t choice_epoch_;
  int trace_flag_ = 0;
  int trace_flag_companion_ = 0;
  std::uint8_t flag_block_[exchange::DsnRecordLayout::kFunctionBitsSize] = {};
  int dsn_file_open_ = 0;
  int global_file_open_ = 0;
  // The process that started the open files: a child forked meanwhile holds
  // a copy of this state, and its end leaves the files to their process.
  std::uint32_t files_owner_ = 0;
  // This process's hold on the global file while it traces into it: a
  // process that starts the global trace while another traces into the file
  // joins it instead of emptying it.
  TraceFileHold global_hold_;
  // The records being built, by thread.
  std::map<std::thread::id, std::string> open_records_;
  CHandleMaps maps_;
  std::map<std::string, std::unique_ptr<std::uint8_t[]>> flag_blocks_;
  // Files whose "cannot open" box was shown: once per file, not per call.
  std::set<std::string> failed_files_;
  bool areas_unmapped_ = true;
  // The global block's flags byte once both areas are mapped, else null.
  // Both mapped, the areas are never mapped again, so a question may read
  // the byte without the lock: with every flag clear (or no areas) the
  // answer is no and asking changes nothing.
  std::atomic<const std::uint8_t*> quiet_flags_{nullptr};
  std::unique_ptr<qx::platform::SharedMemory> dsn_view_;
  std::unique_ptr<qx::platform::SharedMemory> reserved_view_;
  std::unique_ptr<qx::platform::SharedMemory> global_view_;
};

}  // namespace qx::support

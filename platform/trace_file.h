// The trace files on disk, for every trace the system writes (the API
// trace, the DRDA data-stream and APPC verb trace, the transfer trace). A file is created (emptied)
// only when a trace starts; every record after that opens the file without creating it, appends and
// closes it again, so that a deleted file stays deleted. A trace file is this user's own regular
// file, mode 0600, and no symbolic link is followed to reach it, at its own name or at any
// directory of its path. It holds whole records only: each
// goes in with one write under the file's append lock, and what a full disk cuts short is taken
// back.
//
// The locks are byte locks of open file descriptions on bytes far beyond
// any trace's end, never on the text itself: one byte for the append lock
// (held for one write), one for the presence of the processes that trace
// into the global file (held while they do).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qx::platform {

// The path of a trace file name as the settings write it ("\dtrace.log" is
// taken inside the Windows directory); empty for an empty name.
std::filesystem::path TraceFilePath(std::string_view name);

// Creates the file, or empties an existing one of this user's, mode 0600,
// and writes `opening` into it. False when it cannot be had.
bool CreateTraceFile(const std::filesystem::path& path, std::string_view opening);

enum class TraceStart { kFailed, kCreated, kJoined };

// This process's hold on a file it traces into, kept from the start of its
// trace to its end (an open descriptor with a shared lock on the presence
// byte): while any process holds the file, a process that starts tracing
// into it does not empty it. The kernel lets go of a crashed process's hold.
class TraceFileHold {
 public:
  TraceFileHold() = default;
  ~TraceFileHold() { Release(); }
  TraceFileHold(const TraceFileHold&) = delete;
  TraceFileHold& operator=(const TraceFileHold&) = delete;

  // Starts this process's trace into `path` (a hold kept from before is let
  // go first). When no other process holds the file, it is created or
  // emptied, made 0600 and `opening` written into it (kCreated); when
  // another process traces into it, the file and its records stay as they
  // are and nothing is written (kJoined). kFailed, and no hold, when the
  // file cannot be had (another user's, or no plain file).
  TraceStart Start(const std::filesystem::path& path, std::string_view opening);
  bool held() const { return fd_ >= 0; }
  // Whether this process is the only one that holds the file; it then holds
  // it alone until Release. True without a hold.
  bool Alone();
  // Lets go of the hold (its locks first, so that no child forked meanwhile
  // keeps them); in a forked child, only the child's copy of the descriptor.
  void Release();

 private:
  int fd_ = -1;
  pid_t owner_ = 0;  // the process whose hold it is
};

// The person's word for a trace that could not start at `path`: "Could not
// open Trace File:", the name, and what stands at it (a symbolic link, a
// file with another name, another user's file, a directory, a FIFO or other
// special file) or the system's reason.
std::string TraceFileRefusalText(const std::filesystem::path& path);

// What stands at the name that no trace goes into, as the text above gives
// it in brackets ("a symbolic link at /tmp/dir" for a directory of the path);
// empty when nothing stands in the way (a missing file included).
std::string TraceFileObstacle(const std::filesystem::path& path);

// True when what stands at the name is something no trace goes into (as
// above); a missing file is not refused.
bool TraceFileNameRefused(const std::filesystem::path& path);

// Appends `bytes` to an existing trace file, under the file's lock, whole
// or not at all (a write that stops part way, as on a full disk, is taken
// back); the file's size afterwards, or nothing when it cannot be opened
// (missing, not a regular file, not this user's) or `bytes` did not go in.
// kCreating makes a missing file (mode 0600) for a trace that is never
// emptied and has no start of its own.
enum class TraceAppend { kExisting, kCreating };
std::optional<long long> AppendToTraceFile(const std::filesystem::path& path,
                                           std::string_view bytes,
                                           TraceAppend how = TraceAppend::kExisting);

// Opens `path` (open(2) flags and mode) with no symbolic link followed at
// any of its names, each directory of the path opened in turn with
// O_NOFOLLOW: what the trace files are opened with where the kernel lacks
// openat2's RESOLVE_NO_SYMLINKS. -1 with errno (ELOOP or ENOTDIR at a link).
int OpenWalkingWithoutLinks(const std::filesystem::path& path, int flags, mode_t mode);

// The append lock of the open file description `fd` (waited for at most
// 2 s), which every append above is made under; for a writer that appends
// through a descriptor of its own, and for tests that stand for another
// process's record in flight.
bool LockTraceAppends(int fd);
bool UnlockTraceAppends(int fd);

}  // namespace qx::platform

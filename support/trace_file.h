// The trace files on disk. A file is created (emptied) only when a trace
// starts; every line after that opens the file without creating it, appends
// and closes it again, so that a deleted file stays deleted. A trace file is
// this user's own regular file, mode 0600, and no symbolic link is followed
// to reach it. It holds whole lines only: what a full disk cuts short is
// taken back.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace qx::support {

// The path of a trace file name as the settings write it ("\dtrace.log" is
// taken inside the Windows directory); empty for an empty name.
std::filesystem::path TraceFilePath(std::string_view name);

// Creates the file, or empties an existing one of this user's, mode 0600,
// and writes `opening` into it. False when it cannot be had.
bool CreateTraceFile(const std::filesystem::path& path, std::string_view opening);

// Appends `bytes` to an existing trace file, under the file's lock, whole
// or not at all (a write that stops part way, as on a full disk, is taken
// back); the file's size afterwards, or nothing when it cannot be opened
// (missing, not a regular file, not this user's) or `bytes` did not go in.
std::optional<long long> AppendToTraceFile(const std::filesystem::path& path,
                                           std::string_view bytes);

}  // namespace qx::support

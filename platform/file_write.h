// Writes of the driver's own files (traces, profiles, odbc.ini, the files
// behind its shared memory) that a file-size limit refuses rather than ends
// the process.
//
// A write past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the
// process. The limit and the action are the application's: its own writes
// keep them as they are. A write made here runs with SIGXFSZ blocked for the
// calling thread only, so that the limit shows as a refused write (EFBIG),
// and the signal that write raised is taken out of the thread's pending set
// before the mask is given back; one that was pending before stays.
#pragma once

#include <sys/types.h>

#include <string_view>

namespace qx::platform {

// Writes all of `bytes` to `fd`, resuming after EINTR and after a short
// write. False when a write fails, when one writes nothing (a write of 0
// bytes never makes progress), or when the file-size limit refuses the rest:
// what went in before stays, for the caller to take back.
bool WriteAllBytes(int fd, std::string_view bytes);

// Gives a new, empty file `size` bytes of zeros with their blocks taken
// (fallocate; where the file system cannot take blocks ahead, the zeros
// are written), under the same rule: false with errno (EFBIG past the
// limit, ENOSPC on a full file system) rather than a signal. A mapping of
// the file then never touches a hole a full file system cannot fill
// (SIGBUS), as it would after ftruncate alone.
bool SetFileSize(int fd, off_t size);

// Takes the blocks of the file's first `size` bytes that it lacks (the
// bytes already there are kept, and the size grows to `size` when
// smaller), for a file other processes may be using. Where the file system
// cannot take blocks ahead, true only when the file has them already.
// False with errno (ENOSPC, EFBIG) otherwise.
bool ReserveFileSpace(int fd, off_t size);

}  // namespace qx::platform

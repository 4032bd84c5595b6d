// A file the application names for the library to read (a DOWNLOAD query
// definition, an upload's description and data): opened only when it is a
// regular file, since a directory reads as empty and a FIFO or device could
// make the open or a read wait for ever; the open itself never waits; and it
// is closed on every way out.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/descriptor.h"

namespace qx::support {

class RegularFile {
 public:
  explicit RegularFile(const std::string& path) {
    fd_ = qx::platform::AboveStandardDescriptors(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (fd_ < 0) return;
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    size_ = info.st_size;
  }
  ~RegularFile() {
    if (stream_ != nullptr) {
      std::fclose(stream_);
    } else if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  // The descriptor, -1 when the file is not open.
  int fd() const { return fd_; }
  // The size the file had when it was opened.
  off_t size() const { return size_; }

  // The file as a stream that reads wait for (the open's non-blocking mode
  // taken off); nullptr when it is not open or the stream cannot be made,
  // which closes it. The stream stays the object's.
  std::FILE* Stream() {
    if (stream_ != nullptr || fd_ < 0) return stream_;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        (stream_ = ::fdopen(fd_, "rb")) == nullptr) {
      ::close(fd_);
      fd_ = -1;
    }
    return stream_;
  }

 private:
  int fd_ = -1;
  off_t size_ = 0;
  std::FILE* stream_ = nullptr;
};

}  // namespace qx::support

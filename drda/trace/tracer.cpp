// The trace file of the data-stream and APPC verb traces, with the line writers both use.
#include "drda/trace/tracer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <vector>

#include "drda/ddm/records.h"
#include "platform/big_endian.h"

namespace qx::drda {
namespace {

// One set for every tracer object of the process.
struct SharedTraceFile {
  std::string name;
  int open_count = 0;
  int fd = -1;
  std::string group;  // the lines of the open group, appended at its end
};

SharedTraceFile& Shared() {
  static SharedTraceFile* shared = new SharedTraceFile;  // used until the library unloads
  return *shared;
}

void CloseFile(SharedTraceFile& f) {
  if (f.fd >= 0) ::close(f.fd);
  f.fd = -1;
  f.open_count = 0;
  f.group.clear();
}

// Appends a group under the lock the caller holds. A write that stops half
// way (a full disk) is taken back, so that the file holds only whole groups:
// lines of another process never continue a line cut short.
void AppendGroup(int fd, const std::string& text) {
  struct stat st {};
  const bool sized = ::fstat(fd, &st) == 0;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (sized && done > 0 && ::ftruncate(fd, st.st_size) != 0) {
        // Nothing more can be done: the group is lost either way.
      }
      return;
    }
    done += static_cast<size_t>(n);
  }
}

constexpr int kCaptionWidth = 20;
constexpr char kLineBreak[] = "\r\n                    ";  // CR LF and 20 blanks
constexpr char kEmpty[] = "-EMPTY- ";
constexpr char kNullPointer[] = "NULL POINTER";

// Hex dump layouts: A breaks before its first byte, B and C follow the
// caption; C keeps 16 bytes on a line.
constexpr int kDumpLimit = 75;
constexpr int kTableLimit = 83;
constexpr int kCaptionColumn = 16;

bool IsLetterOrDigit(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

std::string HexByte(uint8_t value) {
  char cell[5];
  std::snprintf(cell, sizeof cell, "<%02x>", value);
  return cell;
}

}  // namespace

int OpenTraceFile(const std::string& path, int access) {
  // O_NONBLOCK: a FIFO planted under the name is never waited for (the check
  // below refuses it); nothing else is changed by it for a regular file.
  const int fd = ::open(path.c_str(), access | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  // The file holds statements and row data: it must be this user's own
  // plain file, readable by nobody else, whoever made it and with whatever
  // mode it was found.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      ((st.st_mode & 077) != 0 && ::fchmod(fd, 0600) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

CDRDATracer::CDRDATracer(const std::string& fileName) {
  SharedTraceFile& f = Shared();
  f.name = fileName;
  f.open_count = 0;
}

CDRDATracer::~CDRDATracer() {
  SharedTraceFile& f = Shared();
  if (f.open_count > 0) CloseFile(f);
  f.name.clear();
}

bool CDRDATracer::IsOpen() { return Shared().open_count > 0; }

void CDRDATracer::Open() {
  SharedTraceFile& f = Shared();
  try {
    if (f.open_count > 0) {
      ++f.open_count;
      return;
    }
    if (f.name.empty()) return;
    // Every write goes to the end of the file as it is then (O_APPEND): a
    // process that started tracing meanwhile may have emptied it, and an
    // offset taken earlier would leave a hole of zero bytes before the group.
    int fd = OpenTraceFile(f.name, O_WRONLY | O_APPEND);
    if (fd < 0) return;
    // Not shared: a file another process holds loses this group.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      return;
    }
    f.fd = fd;
    f.group.clear();
    f.open_count = 1;
  } catch (const std::exception&) {
    CloseFile(f);
  }
}

void CDRDATracer::Close() {
  SharedTraceFile& f = Shared();
  if (f.open_count <= 0) return;
  if (--f.open_count > 0) return;
  // A group ends its last line, whatever stopped it, so that the next group
  // (of any process) starts a line of its own.
  if (!AtLineStart()) f.group += kTraceLineEnd;
  AppendGroup(f.fd, f.group);
  CloseFile(f);
}

void CDRDATracer::Emit(std::string_view text) {
  SharedTraceFile& f = Shared();
  if (f.open_count > 0) f.group.append(text);
}

bool CDRDATracer::AtLineStart() {
  const std::string& g = Shared().group;
  return g.empty() || (g.size() >= 2 && g.compare(g.size() - 2, 2, kTraceLineEnd) == 0);
}

void CDRDATracer::EmitHex(const uint8_t* bytes, size_t count, int start, int limit,
                          bool breakFirst) {
  std::string out;
  int counter = start;
  for (size_t i = 0; i < count; ++i) {
    if ((breakFirst && counter == 0) || counter + 4 > limit) {
      out += kLineBreak;
      counter = 20;
    } else {
      counter += 4;
    }
    out += HexByte(bytes[i]);
  }
  Emit(out);
}

std::string CDRDATracer::PointerForm(uint64_t value) {
  char text[32];
  if (value >> 32 == 0) {
    std::snprintf(text, sizeof text, "0x%04x:%04x", static_cast<unsigned>(value >> 16 & 0xFFFF),
                  static_cast<unsigned>(value & 0xFFFF));
  } else {
    std::snprintf(
        text, sizeof text, "0x%04x:%04x:%04x:%04x", static_cast<unsigned>(value >> 48 & 0xFFFF),
        static_cast<unsigned>(value >> 32 & 0xFFFF), static_cast<unsigned>(value >> 16 & 0xFFFF),
        static_cast<unsigned>(value & 0xFFFF));
  }
  return text;
}

void CDRDATracer::WriteCaption(std::string_view text) {
  try {
    if (!IsOpen()) return;
    Emit(std::string(text) + kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

void CDRDATracer::WriteShort(std::string_view caption, uint16_t value) {
  try {
    if (!IsOpen()) return;
    Emit(std::string(caption) + std::to_string(value) + kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

void CDRDATracer::WriteLong(std::string_view caption, int32_t value) {
  try {
    if (!IsOpen()) return;
    Emit(std::string(caption) + std::to_string(value) + kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

void CDRDATracer::WriteText(std::string_view caption, const char* text) {
  try {
    if (!IsOpen()) return;
    Emit(std::string(caption) + (text != nullptr ? text : kNullPointer) + kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

void CDRDATracer::WriteFixedText(std::string_view caption, const void* bytes, size_t count) {
  try {
    if (!IsOpen()) return;
    std::string line(caption);
    if (bytes == nullptr) {
      line += kNullPointer;
    } else {
      line.append(static_cast<const char*>(bytes), count);
      line += "---";
    }
    Emit(line + kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

void CDRDATracer::WritePointer(std::string_view caption, uint64_t value) {
  try {
    if (!IsOpen()) return;
    Emit(std::string(caption) + (value == 0 ? std::string(kNullPointer) : PointerForm(value)) +
         kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

void CDRDATracer::WriteHandle(std::string_view caption, uint64_t value) {
  try {
    if (!IsOpen()) return;
    Emit(std::string(caption) + PointerForm(value) + kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

void CDRDATracer::WriteHexDump(const void* bytes, size_t count) {
  try {
    if (!IsOpen()) return;
    if (bytes != nullptr) EmitHex(static_cast<const uint8_t*>(bytes), count, 0, kDumpLimit, true);
    Emit(kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

void CDRDATracer::WriteBuffer(std::string_view caption, const void* bytes, size_t count) {
  try {
    if (!IsOpen()) return;
    Emit(caption);
    if (count == 0 || bytes == nullptr) {
      Emit(kEmpty);
    } else {
      EmitHex(static_cast<const uint8_t*>(bytes), count, kCaptionColumn, kDumpLimit, false);
    }
    Emit(kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

void CDRDATracer::WriteTable(std::string_view caption, const void* bytes, size_t count) {
  try {
    if (!IsOpen()) return;
    Emit(caption);
    if (count == 0 || bytes == nullptr) {
      Emit(kEmpty);
    } else {
      EmitHex(static_cast<const uint8_t*>(bytes), count, kCaptionColumn, kTableLimit, false);
    }
    Emit(kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

void CDRDATracer::WriteEbcdicText(CDRDAConnection* connection, std::string_view caption,
                                  const void* bytes, size_t count, bool lengthFlag) {
  try {
    if (!IsOpen()) return;
    if (count == 0 || bytes == nullptr) {
      Emit(std::string(caption) + kEmpty + kTraceLineEnd);
      return;
    }
    // The connection converts at most a 16-bit count at a time.
    if (count > UINT16_MAX) count = UINT16_MAX;
    const auto* source = static_cast<const uint8_t*>(bytes);
    std::vector<uint8_t> work(count + 2, 0);
    std::string out(caption);
    if (lengthFlag) {
      unsigned gdsLength = count >= 2 ? platform::LoadBE16(source) : 0u;
      out += "GDS Len:  " + std::to_string(gdsLength);
    }
    if (connection != nullptr) {
      connection->EbcdicToAnsi(work.data(), source, static_cast<uint16_t>(count));
    } else {
      std::copy(source, source + count, work.begin());
    }
    size_t first = lengthFlag ? 4 : 0;
    int counter = 0;
    for (size_t i = first; i < count; ++i) {
      uint8_t c = work[i];
      if (IsLetterOrDigit(c)) {
        if (counter % 75 == 0) {
          out += kLineBreak;
          counter = 20;
        } else {
          counter += 1;
        }
        out += static_cast<char>(c);
      } else {
        if (counter + 4 > kDumpLimit || counter % 75 == 0) {
          out += kLineBreak;
          counter = 20;
        } else {
          counter += 4;
        }
        out += HexByte(c);
      }
    }
    Emit(out + kTraceLineEnd);
  } catch (const std::exception&) {
  }
}

}  // namespace qx::drda

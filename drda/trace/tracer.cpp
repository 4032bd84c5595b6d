// The trace file of the data-stream and APPC verb traces, with the line writers both use.
#include "drda/trace/tracer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <list>
#include <mutex>
#include <new>
#include <vector>

#include "drda/ddm/records.h"
#include "platform/big_endian.h"
#include "platform/process.h"
#include "platform/trace_file.h"

namespace qx::drda {
namespace {

// The group a thread is building: its lines stay its own until the group
// ends and goes into the file with one write, so that no line of another
// thread (or process) comes into it.
struct OpenGroup {
  int open_count = 0;
  std::string text;
};

// The file every tracer object of the process writes into, named when the
// traces start, and the groups open in the threads. A group lives here only
// from its outermost Open to its Close: a thread-local object with a
// destructor would be destroyed at the process's exit before the library's
// exit step ends the traces.
struct TraceFileName {
  std::mutex lock;
  std::string name;
  std::list<OpenGroup> groups;
};

TraceFileName& FileName() {
  static TraceFileName* shared = [] {
    // A child forked while a thread of its parent wrote a group starts with
    // the lock free: that thread is not in the child.
    platform::AtForkInChild([] { new (&FileName().lock) std::mutex; });
    return new TraceFileName;  // used until the library unloads
  }();
  return *shared;
}

std::string CurrentName() {
  TraceFileName& f = FileName();
  std::lock_guard hold(f.lock);
  return f.name;
}

// The calling thread's open group; null while it has none.
thread_local OpenGroup* t_group = nullptr;
// Whether the open group holds a verb whose lines after the call are still
// to come (BeginVerb ran, EndVerb not yet).
thread_local bool t_verb_pending = false;

void DropThisThreadsGroup() {
  if (t_group == nullptr) return;
  TraceFileName& f = FileName();
  std::lock_guard hold(f.lock);
  f.groups.remove_if([](const OpenGroup& g) { return &g == t_group; });
  t_group = nullptr;
  t_verb_pending = false;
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

CDRDATracer::CDRDATracer(const std::string& fileName) {
  TraceFileName& f = FileName();
  std::lock_guard hold(f.lock);
  f.name = fileName;
}

CDRDATracer::~CDRDATracer() {
  DropThisThreadsGroup();
  TraceFileName& f = FileName();
  std::lock_guard hold(f.lock);
  f.name.clear();
}

bool CDRDATracer::IsOpen() { return t_group != nullptr; }

void CDRDATracer::Open() {
  if (t_group != nullptr) {
    ++t_group->open_count;
    return;
  }
  try {
    TraceFileName& f = FileName();
    std::lock_guard hold(f.lock);
    if (f.name.empty()) return;
    t_group = &f.groups.emplace_back();
    t_group->open_count = 1;
  } catch (const std::exception&) {
  }
}

void CDRDATracer::Close() {
  if (t_group == nullptr) return;
  if (--t_group->open_count > 0) return;
  try {
    // A group ends its last line, whatever stopped it, so that the next group
    // (of any process) starts a line of its own.
    if (!AtLineStart()) t_group->text += kTraceLineEnd;
    // One write at the end of the file as it is then (another process may
    // have emptied it meanwhile), under the file's append lock, whole or
    // taken back: a group that does not fit (a full disk, a file-size limit)
    // is missing whole. A file that is gone, or is no longer this user's
    // plain file, loses the group.
    platform::AppendToTraceFile(CurrentName(), t_group->text);
  } catch (const std::exception&) {
  }
  DropThisThreadsGroup();
}

void CDRDATracer::BeginVerb() {
  // A verb whose end never came (its call failed in a way that skipped the
  // lines after it) goes into the file as far as it got.
  if (t_verb_pending) EndVerb();
  Open();
  t_verb_pending = IsOpen();
}

void CDRDATracer::EndVerb() {
  if (!t_verb_pending) return;
  t_verb_pending = false;
  Close();
}

void CDRDATracer::Emit(std::string_view text) {
  if (t_group != nullptr) t_group->text.append(text);
}

bool CDRDATracer::AtLineStart() {
  if (t_group == nullptr) return true;
  const std::string& g = t_group->text;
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

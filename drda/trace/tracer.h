// The trace file shared by the data-stream and APPC verb traces, and the line
// writers and dump layouts both of them use. Every line ends in CR LF; a field
// line is a 20-character caption followed by its value.
//
// The file is named once (when tracing starts). Open/Close bracket a group
// (one data-stream block with its header lines, one traced verb), nest
// through an open count, and the outermost Close appends the group to the
// file with one write (platform/trace_file.h): at the end of the file as it
// is then, under the file's append lock, whole or not at all (a write that a
// full disk or a file-size limit stops part way is taken back). Each thread
// builds its own group, so several threads and processes tracing into one
// file leave whole groups of whole lines, never one inside another. A
// writer never throws and never changes what the traced operation does: any
// failure inside it ends that writer quietly, and a file that cannot be
// opened (gone, another user's, no plain file) or whose append lock stays
// taken drops the group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qx::drda {

class CDRDAConnection;

class CDRDATracer {
 public:
  explicit CDRDATracer(const std::string& fileName);
  virtual ~CDRDATracer();
  CDRDATracer(const CDRDATracer&) = delete;
  CDRDATracer& operator=(const CDRDATracer&) = delete;

  void Open();
  void Close();
  // True while the calling thread has a group open (writers write only
  // then).
  static bool IsOpen();

  void WriteCaption(std::string_view text);
  void WriteShort(std::string_view caption, uint16_t value);
  void WriteLong(std::string_view caption, int32_t value);
  void WriteText(std::string_view caption, const char* text);
  void WriteFixedText(std::string_view caption, const void* bytes, size_t count);
  // Addresses and handles are as wide as the platform's; see PointerForm.
  void WritePointer(std::string_view caption, uint64_t value);
  void WriteHandle(std::string_view caption, uint64_t value);
  void WriteHexDump(const void* bytes, size_t count);
  void WriteBuffer(std::string_view caption, const void* bytes, size_t count);
  void WriteTable(std::string_view caption, const void* bytes, size_t count);
  void WriteEbcdicText(CDRDAConnection* connection, std::string_view caption, const void* bytes,
                       size_t count, bool lengthFlag);

  // "0x" and the value in groups of four lower-case hex digits split by ":":
  // two groups (11 characters) for a value that fits 32 bits, four groups
  // for a wider one, so a 64-bit address is shown whole.
  static std::string PointerForm(uint64_t value);

  // A traced verb is one record: its lines before the call and its lines
  // after it. BeginVerb opens a group that the verb's lines before the call
  // go into and leaves it open over the call; EndVerb, after the lines that
  // follow the call, closes it, and the whole verb goes into the file with
  // one write (a process tracing into the same file meanwhile can put no
  // group between the two halves). An EndVerb without its BeginVerb does
  // nothing.
  void BeginVerb();
  void EndVerb();

 protected:
  // Appends text to the calling thread's open group; nothing while it has
  // none.
  static void Emit(std::string_view text);
  // True when the open group is empty or its last line is ended.
  static bool AtLineStart();
  // Layout of a hex dump: where the column counter starts, where a line
  // breaks, and whether the first byte always starts a new line.
  static void EmitHex(const uint8_t* bytes, size_t count, int start, int limit, bool breakFirst);
};

// The CR LF that ends every trace line.
inline constexpr char kTraceLineEnd[] = "\r\n";

}  // namespace qx::drda

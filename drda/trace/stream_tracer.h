// The data-stream trace: every DDM buffer sent and every reply received,
// written DSS by DSS in readable form (object names, code points and
// lengths, command and reply-message parameters, package names, SQLCA,
// column descriptions and statement texts decoded, the rest as hex), and
// each fetched column. The data stream carries no password.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "drda/trace/tracer.h"

namespace qx::drda {

class CDDMBuffer;
class CDRDACursor;
struct CColumnDescriptor;

class CDRDAStreamTracer : public CDRDATracer {
 public:
  using CDRDATracer::CDRDATracer;

  // Dumps the cursor's buffer when a cursor is given, else the connection's.
  void DumpBuffer(const char* caption, CDRDAConnection& connection, CDDMBuffer* cursor);
  // Called before a column (column null: notes where it starts) and after
  // it (its descriptor and 0-based index).
  void TraceColumnValue(CDRDAConnection& connection, CDRDACursor& cursor,
                        const CColumnDescriptor* column, size_t index);

 private:
  // The parts of a dump; each reads only the bytes it is given.
  uint16_t TraceObject(uint16_t objectLength, uint16_t codePoint, const uint8_t* object,
                       size_t remaining);
  void TraceParameters(const uint8_t* data, size_t length);
  void TracePackageName(const uint8_t* value, size_t length, bool withSection);
  void TraceReplyMessage(const uint8_t* data, size_t length);
  size_t TraceSQLCARD(const uint8_t* data, size_t length);
  void TraceSQLDARD(const uint8_t* data, size_t length);
  void TraceSQLSTT(const uint8_t* data, size_t length);
  void TraceQRYDSC(const uint8_t* data, size_t length);
  void DumpObjectPayload(uint16_t codePoint, const uint8_t* bytes, size_t count);

  // EBCDIC bytes converted with the connection of the dump in progress.
  std::string Converted(const uint8_t* bytes, size_t count);

  CDRDAConnection* connection_ = nullptr;  // set while a dump runs
  uint32_t column_start_ = 0;
};

}  // namespace qx::drda

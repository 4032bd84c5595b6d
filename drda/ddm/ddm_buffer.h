// The growable byte block that every request is built in and every reply is
// received into. Writers append big-endian integers and back-patch lengths;
// readers are bounded by the received data and raise CAPPCException 2049
// rather than read past it (which a reply walk reports as a protocol error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qx::drda {

// Converts text between the PC side and the host's EBCDIC. A connection is its
// own buffer's codec; a buffer without one writes text unconverted.
class CTextCodec {
 public:
  virtual ~CTextCodec() = default;
  virtual void AnsiToEbcdicInPlace(uint8_t* text, uint16_t length) = 0;
  virtual void EbcdicToAnsiInPlace(uint8_t* text, uint16_t length) = 0;
};

class CDDMBuffer {
 public:
  static constexpr uint32_t kInitialCapacity = 2048;
  static constexpr uint32_t kGrowthStep = 2048;
  // The most a receive may grow a buffer to: far beyond any reply to this
  // library's requests (a query block is at most 32,767 bytes, a partial row
  // kept in front of the next block at most 64 KiB), and a bound on what a
  // partner that never passes the turn can make the client hold.
  static constexpr uint32_t kMaxReceiveCapacity = 4u << 20;

  CDDMBuffer();
  virtual ~CDDMBuffer();
  CDDMBuffer(const CDDMBuffer&) = delete;
  CDDMBuffer& operator=(const CDDMBuffer&) = delete;

  // Writers: append at the write position, grow as needed, then set the data
  // end to the write position.
  void Clear();
  void WriteByte(uint8_t value);
  void WriteShort(uint16_t value);
  void WriteLong(uint32_t value);
  void WriteLongLong(uint64_t value);
  void WriteBytes(const void* bytes, uint16_t count);
  // Converts the caller's bytes to EBCDIC in place before appending them.
  void WriteText(void* text, uint16_t count);
  void WriteString(const char* text);  // copies first; the caller's text is kept
  uint32_t BeginObject();
  // Back-patches a 2-byte length. A length that does not fit the data
  // stream's plain 2-byte form (above 32767) is refused with
  // CDRDAException kDrdaObjectTooLong instead of being sent cut.
  void EndObject(uint32_t start);
  // The request writers' ends. EndLongObject back-patches an object's length,
  // in the extended form (8 in the length's 15 bits, the data's length in 4
  // bytes after the code point, inserted) when the object passes 32,767
  // bytes. EndDss back-patches a DSS's length, and segments a DSS that passes
  // 32,767 bytes: a first piece of 32,767 bytes whose length has its top bit
  // set, then continuations of at most 32,767 bytes behind 2-byte headers
  // (counting themselves, the top bit set while another follows), inserted.
  void EndLongObject(uint32_t start);
  void EndDss(uint32_t start);
  uint32_t BeginLongLength();
  void EndLongLength(uint32_t start);
  void SetWritePosition(uint32_t position);
  // Grows the block to exactly `size` (the receive operations); a size above
  // kMaxReceiveCapacity raises CDRDAException kDrdaReplyTooLong.
  void EnsureCapacity(uint32_t size);

  // Readers: bounded by the data end.
  void RewindRead() { read_pos_ = 0; }
  void ReadByte(uint8_t& out);
  void UnreadByte();
  void ReadShort(uint16_t& out);
  void ReadLong(uint32_t& out);
  void ReadBytes(void* out, uint16_t count);
  void Skip(uint16_t count);
  void SeekRead(uint32_t position);
  uint32_t GetReadPosition() const { return read_pos_; }
  uint8_t* GetData() { return block_.data(); }
  const uint8_t* GetData() const { return block_.data(); }
  uint8_t* GetReadPointer() { return block_.data() + read_pos_; }
  // End of the DSS or object whose 2-byte length is at the read position of
  // `other` (this buffer when null). At the data end raises 2049 and sets the
  // router return code of `codeOwner` (when given) to 0.
  uint32_t ObjectEnd(CDDMBuffer* other = nullptr, uint16_t* codeOwner = nullptr);
  bool HasRoom(uint32_t end, uint32_t count, const CDDMBuffer* other = nullptr) const;

  uint32_t Capacity() const { return static_cast<uint32_t>(block_.size()); }
  uint32_t DataEnd() const { return data_end_; }
  // Used by the receive operations: the received data ends here.
  void SetDataEnd(uint32_t end);

  void SetCodec(CTextCodec* codec) { codec_ = codec; }

 private:
  void Reserve(uint32_t needed, uint32_t growTo);
  void Append(const void* bytes, uint32_t count, uint32_t growTo);
  void CheckRead(uint32_t count) const;

  uint32_t data_end_ = 0;
  std::vector<uint8_t> block_;
  uint32_t write_pos_ = 0;
  uint32_t read_pos_ = 0;
  CTextCodec* codec_ = nullptr;
};

}  // namespace qx::drda

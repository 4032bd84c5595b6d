// The row fetch: rows are handed out in place in the cursor's buffer; a row
// that the host split across two query blocks is put back together in front
// of the next block.
#include <array>
#include <cstring>
#include <vector>

#include "drda/ddm/code_points.h"
#include "drda/engine.h"
#include "drda/trace/stream_tracer.h"
#include "drda/trace/trace_state.h"
#include "platform/big_endian.h"

namespace qx::drda {

namespace {

// Limits the cursor's readable data to the query data while a row is read, so
// that objects after the QRYDTA are never taken for row bytes.
class RowBound {
 public:
  RowBound(CDRDACursor& cursor, uint32_t end) : cursor_(cursor), saved_(cursor.DataEnd()) {
    if (end < saved_) cursor_.SetDataEnd(end);
  }
  ~RowBound() { cursor_.SetDataEnd(saved_); }
  RowBound(const RowBound&) = delete;
  RowBound& operator=(const RowBound&) = delete;

 private:
  CDRDACursor& cursor_;
  uint32_t saved_;
};

// Bytes a decimal may hold before its last: two packed digits 0 to 9, or a
// zoned digit 0 to 9 in the zone F. A table, as every decimal of every row
// passes through it.
constexpr std::array<bool, 256> DigitBytes(bool zoned) {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b)
    table[b] = zoned ? (b >= 0xF0 && b <= 0xF9) : ((b >> 4) <= 9 && (b & 0x0F) <= 9);
  return table;
}
constexpr std::array<bool, 256> kPackedDigits = DigitBytes(false);
constexpr std::array<bool, 256> kZonedDigits = DigitBytes(true);

// Whether a value has a form its column's type allows: a decimal's digits
// are 0 to 9 (a zoned digit in the zone F) and its sign nibble one of A to F
// (the host writes no other, and a bit turned on the line would read as
// another digit or sign); a floating value is a number, finite and not
// denormal (the host's floating types hold none of those).
bool ValueFits(ValueCheck check, const uint8_t* value, uint32_t length) {
  switch (check) {
    case ValueCheck::kPacked: {
      bool digits = true;
      for (uint32_t i = 0; i + 1 < length; ++i) digits &= kPackedDigits[value[i]];
      return digits && (value[length - 1] >> 4) <= 9 && (value[length - 1] & 0x0F) >= 0x0A;
    }
    case ValueCheck::kZoned: {
      bool digits = true;
      for (uint32_t i = 0; i + 1 < length; ++i) digits &= kZonedDigits[value[i]];
      return digits && (value[length - 1] & 0x0F) <= 9 && (value[length - 1] >> 4) >= 0x0A;
    }
    case ValueCheck::kReal: {
      const uint32_t bits = platform::LoadBE32(value);
      const uint32_t exponent = (bits >> 23) & 0xFF;
      return exponent != 0xFF && (exponent != 0 || (bits & 0x7FFFFF) == 0);
    }
    case ValueCheck::kDouble: {
      const uint64_t bits = platform::LoadBE64(value);
      const uint64_t exponent = (bits >> 52) & 0x7FF;
      return exponent != 0x7FF && (exponent != 0 || (bits & 0xFFFFFFFFFFFFFull) == 0);
    }
    case ValueCheck::kNone:
      break;
  }
  return true;
}

// Text values of columns in another CCSID than the connection's, into the
// connection's page (CColumnDescriptor::recode), once the whole row is read.
void RecodeText(CDRDACursor& cursor, uint8_t* row) {
  for (size_t i = 0; i < cursor.columns.size(); ++i) {
    const CColumnDescriptor& d = cursor.columns[i];
    if (d.recode.empty()) continue;
    uint8_t* value = row + cursor.row_offsets[i];
    uint8_t* end = row + cursor.row_offsets[i + 1];
    if (d.nullable != 0) {
      if (*value == fdoca::kIndicatorNull) continue;
      ++value;
    }
    if (d.varying != 0) value += 2;
    for (; value < end; ++value) *value = d.recode[*value];
  }
}

}  // namespace

void CDRDAEngine::ComputeRowOffsets(CDRDAConnection& connection, CDRDACursor& cursor) {
  uint32_t rowStart = cursor.GetReadPosition();
  if (cursor.row_offsets.size() != cursor.columns.size() + 1)
    cursor.row_offsets.assign(cursor.columns.size() + 1, 0);
  cursor.row_offsets[0] = 0;
  // The offsets are 16-bit: a row whose columns would end beyond them is
  // refused before its bytes are looked for, whether or not they arrived.
  auto room = [&](uint32_t count) {
    if (uint64_t{cursor.GetReadPosition() - rowStart} + count > kMaxRowLength)
      throw CDRDAException(kDrdaRowTooLong);
  };
  // Traces start and end between calls, never inside one.
  CDRDAStreamTracer* tracer = StreamTracer();
  for (size_t i = 0; i < cursor.columns.size(); ++i) {
    const CColumnDescriptor& d = cursor.columns[i];
    if (tracer != nullptr) tracer->TraceColumnValue(connection, cursor, nullptr, i);
    bool isNull = false;
    if (d.nullable != 0) {
      room(1);
      uint8_t indicator = 0;
      cursor.ReadByte(indicator);
      // A value is 00, a NULL FF; any other byte is no indicator, and reading
      // it either way would hand out a value the host never sent.
      if (indicator != fdoca::kIndicatorPresent && indicator != fdoca::kIndicatorNull)
        throw CDRDAException(kDrdaValueNotValid);
      isNull = indicator == fdoca::kIndicatorNull;
    }
    if (!isNull) {
      if (d.varying != 0) {
        room(2);
        uint16_t length = 0;
        cursor.ReadShort(length);
        // A value longer than its column holds is no value of it.
        if (length > d.length) throw CDRDAException(kDrdaValueNotValid);
        room(length);
        cursor.Skip(length);
      } else {
        room(d.length);
        cursor.Skip(static_cast<uint16_t>(d.length));
        // The value's bytes, now known to have arrived, end at the read position.
        if (d.check != ValueCheck::kNone &&
            !ValueFits(d.check, cursor.GetReadPointer() - d.length, d.length))
          throw CDRDAException(kDrdaValueNotValid);
      }
    }
    uint32_t offset = cursor.GetReadPosition() - rowStart;
    cursor.row_offsets[i + 1] = static_cast<uint16_t>(offset);
    if (tracer != nullptr) tracer->TraceColumnValue(connection, cursor, &d, i);
  }
  cursor.next_row = cursor.GetReadPosition();
}

void CDRDAEngine::FetchRow(CDRDAConnection& connection, uint16_t cursorNumber, const uint8_t** row,
                           const uint16_t** offsets) {
  for (;;) {
    CDRDACursor& cursor = RequireCursor(connection, cursorNumber);
    if (cursor.qrydta_end == 0 || (cursor.next_row > cursor.qrydta_end && cursor.query_open == 0)) {
      // A query the host ended with an error after sending rows fails where
      // its rows run out, with the host's SQLCA: stopping there is no end of
      // data. The SQLCA is the cursor's own, not what a later call left.
      if (cursor.ending_error) {
        live_.sqlca = *cursor.ending_error;
        throw CDRDAException(kDrdaContinuationSqlca);
      }
      throw CDRDAException(kDrdaEndOfData);
    }
    if (cursor.next_row > cursor.qrydta_end) {
      // Nothing of the old block is kept: forget it before the next arrives,
      // so that a reply without query data is not read as the old rows.
      cursor.qrydta_end = 0;
      cursor.next_row = 0;
      SendContinueQuery(connection, cursorNumber);
      ReceiveContinuation(connection, cursorNumber, 0);
      if (cursor.qrydta_end == 0) {
        if (cursor.query_open == 0) continue;  // its end, normal or an error, as above
        throw CDRDAException(kDrdaNoQueryData);
      }
      continue;
    }

    // The whole row, its leading indicator bytes and row SQLCA included, lies
    // between its start and the end of the query data; a block boundary
    // anywhere inside it is mended the same way.
    uint32_t rowStart = cursor.next_row;
    uint32_t dataEnd = cursor.qrydta_end + 1;
    try {
      RowBound bound(cursor, dataEnd);
      cursor.SeekRead(rowStart);
      if (cursor.rows_begin_with_sqlca != 0) {
        uint8_t indicator = 0;
        cursor.ReadByte(indicator);
        if (indicator != fdoca::kIndicatorNull) {
          cursor.UnreadByte();
          ReadSqlcard(*this, connection, &cursor, 0);
          if (live_.sqlca.sqlcode != 0) throw CDRDAException(kDrdaRowSqlcaError);
        }
        // The data group of a row is always there.
        uint8_t groupIndicator = 0;
        cursor.ReadByte(groupIndicator);
        if (groupIndicator != fdoca::kIndicatorPresent) throw CDRDAException(kDrdaValueNotValid);
      }
      uint8_t* rowPointer = cursor.GetReadPointer();
      ComputeRowOffsets(connection, cursor);
      if (cursor.recodes_text) RecodeText(cursor, rowPointer);
      if (row != nullptr) *row = rowPointer;
      if (offsets != nullptr) *offsets = cursor.row_offsets.data();
      return;
    } catch (const CAPPCException& e) {
      if (e.Code() != kAppcReadPastData) throw;
    }

    // The row continues in the next query block; a query that has ended
    // inside a row was cut, not completed.
    if (cursor.query_open == 0) throw CDRDAException(kDrdaReplyCut);
    std::vector<uint8_t> partial(cursor.GetData() + rowStart, cursor.GetData() + dataEnd);
    uint32_t length = static_cast<uint32_t>(partial.size());
    cursor.qrydta_end = 0;
    cursor.next_row = 0;
    SendContinueQuery(connection, cursorNumber);
    ReceiveContinuation(connection, cursorNumber, length);
    if (cursor.qrydta_end == 0 || cursor.next_row < length) throw CDRDAException(kDrdaNoQueryData);
    cursor.next_row -= length;
    std::memcpy(cursor.GetData() + cursor.next_row, partial.data(), length);
  }
}

}  // namespace qx::drda

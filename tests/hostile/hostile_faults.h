// The faults that the hostile proxy puts into a host's replies, and how a
// case chooses the reply it spoils: by the conversation's transaction program
// (DRDA or file transfer), its order among those conversations, and the
// client turn that the reply answers (a DDM code point in a DRDA request, the
// op byte of a transfer request, or the turn's number).
//
// A case is written as comma-separated key=value pairs, e.g.
//   program=transfer,op=2,skip=3,action=cut,at=50%
//   program=drda,conversation=1,request=200C,action=stall
// Keys: name, program (any|drda|transfer), conversation (n-th of the
// program, 0 = every), turn (n-th reply of the conversation, 0 = any),
// request (hex DDM code point in the DRDA request), op (transfer op byte),
// skip (matching replies let through first), times (replies spoiled, 0 = all),
// action (pass|cut|close|stall|flip|flood|drop|repeat|drip|twice|describe|mute|
// value|extend|mutate|rename|empty|refuse|sqlcode|frame),
// at (byte offset into the reply: N, -N from the end, or P%), mask (hex, for
// flip), object (hex DDM code point, for drop and repeat), bytes (budget of
// flood and repeat; suffixes K, M, G), every (milliseconds between the bytes
// of a drip), column, field and value (for describe and value), row (for
// value: from 1 among the rows of the reply, 0 = every row), data (hex bytes,
// for value with field=bytes), excess (for extend: bytes the extended length
// claims beyond the object's data), plan (for mutate: which of the reply's
// changes, from 0, in the order tests/hostile/reply_mutator.h lists them),
// records (for frame: unit, first, N or -N; see Framing), segment (bytes of
// a piece: the DSSs `object` (0: every DSS) are first written segmented, each
// piece carrying that many bytes of the DSS's body, and the action then
// works on the reply so framed), data (for flood: the filler, repeated, in
// place of EBCDIC blanks).
//
// describe edits the description of column `column`: in a DRDA prepare
// reply's SQLDARD field precision, scale, type, length or ccsid; in a DRDA
// open reply's query descriptor (QRYDSC) field entry-type or entry-length; in
// a transfer start reply's field descriptions field type, length (byte 1, or
// bytes 1-2 of the 16-bit forms) or scale (byte 2), or the reply's host
// handle (field handle).
// value edits field `column` of row `row` of a reply of rows, laid out as the
// conversation's last descriptions say (a transfer fetch reply after its start
// reply; the first query block of a DRDA open reply, by its own descriptor):
// field null (the null-map byte, or a DRDA null indicator), sign (the sign
// nibble of a packed or zoned value), prefix (the 2-byte length of a varying
// value) to `value`, or bytes (the value's first bytes) to `data`.
// extend writes DDM objects whose code point is `object` (0: every object at
// the top of a DSS) with an extended length of `value` bytes (4 when 0),
// where the DSS stays within its 15-bit length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx::hostile {

enum class Program { kAny, kDrda, kTransfer };

enum class Action {
  kPass,      // the reply as the host sent it
  kCut,       // only the bytes before `at`, and the turn passes (a short reply)
  kClose,     // the bytes before `at`, then both streams close
  kStall,     // the bytes before `at`, then nothing more, ever
  kFlip,      // the byte at `at` xor `mask`
  kFlood,     // the bytes before `at`, then `bytes` of filler (`data` repeated, else
              // blanks) without passing the turn
  kDrop,      // the reply without the DSS whose first object is `object`
  kRepeat,    // the reply without the turn, then the DSS `object` (else the last
              // one) again and again up to `bytes`
  kDrip,      // the bytes before `at`, then one byte of data every `every` ms
              // (the reply's, then filler), never passing the turn
  kTwice,     // the reply, then the same reply again, each passing the turn,
              // both in one write
  kDescribe,  // the reply with field `field` of column `column` (from 1) of
              // its SQLDARD set to `value`
  kMute,      // the attach is never answered, nor anything after it (matched
              // when the attach arrives, by program and conversation)
  kValue,     // the reply with field `field` of column `column` of row `row` edited
  kExtend,    // the reply with objects `object` in extended-length form
  kMutate,    // the reply with the `plan`-th change of the reply mutator made
  kRename,    // the reply with its objects `object` given the code point `value`
  kEmpty,     // the reply with its objects `object` emptied: an extended length of 0
  kRefuse,    // a transfer refusal (status 5 and a message) in the reply's place
  kSqlcode,   // the reply with the SQLCODE of its SQLCAs (SQLCARD) set to `data`
  kFrame,     // the reply's bytes unchanged, in the DATA records `records` says,
              // the last passing the turn: a framing the protocol allows
};

// How a frame case lays a reply into DATA records. A unit is a DSS of a
// DRDA reply; of a transfer fetch reply, its status and count, each record,
// and its last flag; any other reply is one unit.
struct Framing {
  enum class Kind {
    kUnits,      // "unit": a record per unit
    kFirstUnit,  // "first": the first unit, then the rest
    kFromStart,  // "N": records of `size` bytes, the last the shorter
    kFromEnd,    // "-N": records of `size` bytes counted from the end, the
                 // first the shorter; the last is exactly `size` bytes
  };
  Kind kind = Kind::kUnits;
  size_t size = 0;
};

// What a describe or value case edits.
enum class DescriptionField {
  kPrecision,
  kScale,
  kType,
  kLength,
  kCcsid,
  kEntryType,    // of a query descriptor's entry
  kEntryLength,  //
  kNull,         // of a row's value
  kSign,
  kPrefix,
  kBytes,
  kHandle,  // of a transfer start reply: the host handle (0: nothing opened)
};

struct Offset {
  long long value = 0;
  bool percent = false;
};

struct Fault {
  std::string name;
  Program program = Program::kAny;
  int conversation = 0;
  int turn = 0;
  std::optional<uint16_t> request;
  std::optional<uint8_t> op;
  int skip = 0;
  int times = 1;
  Action action = Action::kPass;
  Offset at{50, true};
  uint8_t mask = 0xFF;
  uint16_t object = 0;
  uint64_t bytes = uint64_t{1} << 30;
  int every = 500;
  int column = 1;
  DescriptionField field = DescriptionField::kScale;
  uint16_t value = 0;
  int row = 1;
  std::vector<uint8_t> data;
  uint64_t excess = 0;
  size_t plan = 0;
  Framing records;
  size_t segment = 0;

  // Counters of the running proxy.
  int seen = 0;
  int applied = 0;

  // Whether this fault spoils the reply to `request`, the `reply`-th reply of
  // the `conversation`-th conversation of `program`; counts what it saw.
  bool Takes(Program p, int conversationIndex, int reply, const std::vector<uint8_t>& requestBytes);
};

// Parses a case; nullopt with `error` set when a key or value is unknown.
std::optional<Fault> ParseFault(std::string_view text, std::string& error);

// The program an attach names: DRDA (07 F6 C4 C2) or file transfer ("QTFXFER"
// in EBCDIC); kAny for anything else.
Program ProgramOfTp(const std::string& tpName);
const char* ProgramName(Program p);

// The DDM code points of the first object of each DSS in a DRDA message.
std::vector<uint16_t> DssCodePoints(const std::vector<uint8_t>& message);

// The message with each DSS whose first object is `object` (every DSS when
// 0) written segmented: its first piece and each continuation carry `piece`
// bytes of the DSS's body (the first at least its first object's header),
// the last piece the rest, as a host may frame any DSS. A DSS already
// segmented is joined first; `segmented` counts the DSSs that came out in
// more than one piece.
std::vector<uint8_t> SegmentDss(const std::vector<uint8_t>& message, uint16_t object, size_t piece,
                                int& segmented);

// `at` resolved against a reply of `size` bytes (clamped to 0..size).
size_t ResolveOffset(const Offset& at, size_t size);

// The message without every DSS whose first object is `object`.
std::vector<uint8_t> DropDss(const std::vector<uint8_t>& message, uint16_t object);

// The last DSS whose first object is `object` (any DSS when 0); empty when none.
std::vector<uint8_t> FindDss(const std::vector<uint8_t>& message, uint16_t object);

// The message with `field` of column `column` (from 1) of its first SQLDARD
// set to `value` (precision, scale, type, length, ccsid); false (message
// unchanged) when it has no such column.
bool EditDescription(std::vector<uint8_t>& message, int column, DescriptionField field,
                     uint16_t value);

// The same for the data group entries of the first QRYDSC (entry-type,
// entry-length), among its first 84 columns.
bool EditQueryDescriptor(std::vector<uint8_t>& message, int column, DescriptionField field,
                         uint16_t value);

// The same for the field descriptions of a transfer start reply (type,
// length or precision, scale); handle sets the reply's host handle, whatever
// the column.
bool EditTransferDescription(std::vector<uint8_t>& reply, int column, DescriptionField field,
                             uint16_t value);

// Where each column's value lies in a row, and how to read it.
struct ColumnLayout {
  size_t length = 0;  // bytes of a fixed value (the field's; a varying one's most)
  bool nullable = false;
  bool varying = false;
  bool packed = false;
  bool zoned = false;
};
struct RowLayout {
  std::vector<ColumnLayout> columns;
  bool sqlca_first = false;  // DRDA rows that begin with an SQLCA group
};

// The layout of the records of a transfer start reply (empty when it
// describes none), and of the rows a DRDA message's QRYDSC describes.
std::optional<RowLayout> TransferLayout(const std::vector<uint8_t>& startReply);
std::optional<RowLayout> DrdaLayout(const std::vector<uint8_t>& message);

// The number of records a transfer fetch reply carries (0 for any other).
int TransferRecordCount(const std::vector<uint8_t>& reply);

// A value edit of `fault` (column, row, field, value, data) on a transfer
// fetch reply or on the first query block of a DRDA message: the number of
// the first row edited (from 1 within the reply), 0 when none could be.
int EditTransferRecords(std::vector<uint8_t>& reply, const RowLayout& layout, const Fault& fault);
int EditDrdaRows(std::vector<uint8_t>& message, const RowLayout& layout, const Fault& fault);

// The message with its objects `object` (0: every object at the top of a
// DSS) in extended-length form with a length field of `width` bytes, which
// claims `excess` bytes more than the data; a DSS that would pass its 15-bit
// length is left as it was. `extended` counts the objects written so.
std::vector<uint8_t> ExtendObjects(const std::vector<uint8_t>& message, uint16_t object, int width,
                                   uint64_t excess, int& extended);

// The message with the code point of its objects `object` at the top of a
// DSS made `to`; `renamed` counts them.
std::vector<uint8_t> RenameObjects(const std::vector<uint8_t>& message, uint16_t object,
                                   uint16_t to, int& renamed);

// The message with its objects `object` at the top of a DSS written as an
// extended length of four bytes that says 0, their data left out.
std::vector<uint8_t> EmptyObjects(const std::vector<uint8_t>& message, uint16_t object,
                                  int& emptied);

// The message with the SQLCODE of each SQLCARD at the top of a DSS that
// holds an SQLCA set to the 4 bytes `sqlcode`; `set` counts them.
std::vector<uint8_t> SetSqlcodes(const std::vector<uint8_t>& message,
                                 const std::vector<uint8_t>& sqlcode, int& set);

// The payload sizes of the DATA records `framing` lays `reply` into (a
// program's units as Framing says): never 0 but for an empty reply, each at
// most the largest payload, summing to the reply's size.
std::vector<size_t> FrameRecords(const std::vector<uint8_t>& reply, Program program,
                                 const Framing& framing);

}  // namespace qx::hostile

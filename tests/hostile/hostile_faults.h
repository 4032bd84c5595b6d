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
// action (pass|cut|close|stall|flip|flood|drop|repeat|drip|twice|describe|mute),
// at (byte offset into the reply: N, -N from the end, or P%), mask (hex, for
// flip), object (hex DDM code point, for drop and repeat), bytes (budget of
// flood and repeat; suffixes K, M, G), every (milliseconds between the bytes
// of a drip), column, field (precision|scale|type) and value (for describe).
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
  kFlood,     // the bytes before `at`, then `bytes` of filler without passing the turn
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
};

// A field of a column description in an SQLDARD.
enum class DescriptionField { kPrecision, kScale, kType };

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

// `at` resolved against a reply of `size` bytes (clamped to 0..size).
size_t ResolveOffset(const Offset& at, size_t size);

// The message without every DSS whose first object is `object`.
std::vector<uint8_t> DropDss(const std::vector<uint8_t>& message, uint16_t object);

// The last DSS whose first object is `object` (any DSS when 0); empty when none.
std::vector<uint8_t> FindDss(const std::vector<uint8_t>& message, uint16_t object);

// The message with `field` of column `column` (from 1) of its first SQLDARD
// set to `value`; false (message unchanged) when it has no such column.
bool EditDescription(std::vector<uint8_t>& message, int column, DescriptionField field,
                     uint16_t value);

}  // namespace qx::hostile

// The enumerating mutator of the hostile-host tests: every field of a reply
// that frames or counts (a length, a code point, a count, an indicator, a
// status, a flag) set to each of its boundary values, every object dropped,
// doubled and moved, one change a run. Value bytes of data fields are left
// alone: no format can tell one value from another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::hostile::mutator {

using Bytes = std::vector<uint8_t>;

// One change to one reply.
struct Change {
  enum class Kind : uint8_t { kSet, kDrop, kDouble, kSwap };
  Kind kind = Kind::kSet;
  size_t at = 0;            // kSet: the field; else the object (the first of two for kSwap)
  size_t width = 0;         // kSet: the field's bytes; else the object's
  uint64_t value = 0;       // kSet: the new value, big-endian in `width` bytes
  size_t second_width = 0;  // kSwap: the object that follows the first
  // The 2-byte lengths that enclose the object (a DSS's, an object's): a
  // drop or a double keeps them true, so that only the object's absence or
  // presence is new.
  std::vector<size_t> enclosing;
  std::string what;  // the field or object, for the plan printed
};

// A change to the `turn`-th reply (from 0) of a run.
struct Plan {
  size_t turn = 0;
  Change change;
  std::string Describe() const;
};

// The reply with the change made; empty when it cannot be made (a double
// that would pass a 15-bit length).
Bytes Apply(const Change& change, const Bytes& reply);

// Every change of a DRDA reply chain: the DSS headers; the header of every
// object, and of every parameter of the reply messages and attribute
// collections (manager code points of MGRLVLLS too); the SQLCA's
// indicators, SQLCODE and message lengths; the SQLDARD's count and each
// column's description and text lengths; the query descriptor's triplet
// lengths, types, ids and entries. Objects at the top of a DSS and
// parameters are dropped, doubled and swapped with the next; DSSs too.
std::vector<Change> DrdaChanges(const Bytes& reply);

// Every change of a transfer reply: the status, the handle, the counts, each
// field description's type, length, scale and flags (byte 34, which the
// readers take; byte 33 is read by none), each record's length
// count, lengths and text length, the last flag, a refusal's message length;
// each description and record dropped and doubled (their counts left as
// they were). Records are not moved: the form carries no order a reader
// could check, so two records swapped are two rows in another order.
enum class TransferReply { kStart, kFetch, kStatus };
std::vector<Change> TransferChanges(const Bytes& reply, TransferReply kind);

// The plans of a run of replies: each change of each reply, `every`-th plan
// only (starting at `offset`), or all with `every` of 1.
std::vector<Plan> Sample(const std::vector<std::vector<Change>>& changes, size_t every,
                         size_t offset);

}  // namespace qx::hostile::mutator

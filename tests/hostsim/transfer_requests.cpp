/*
 * Builds request messages for an in-process TransferSession and decodes its replies into a Reply.
 * Each request is one byte message passed to HandleTurn, and the reply's first byte is its status.
 * A non-zero status is followed only by a message text, and decoding stops there. Start signs on
 * and opens a request, which yields a handle. Op then sends fetch, end or send for that handle,
 * and FetchAll repeats fetches until the session refuses one.
 */
#include "tests/hostsim/transfer_requests.h"

#include <cstring>

#include "hostsim/host_forms.h"

namespace qx::hostsim::testing {

TransferRequests::Reply TransferRequests::Start(const std::string& text, const std::string& user,
                                                const std::string& password) {
  wire::MessageWriter w;
  w.U8(wire::kVersion);
  w.U8(static_cast<uint8_t>(wire::Op::kStart));
  // Start has no handle yet, so it sends zero in the handle's place; the handle comes back in the
  // reply.
  w.U32(0);
  w.Text(user);
  w.Text(password);
  w.U16(37);
  w.U16(4096);
  std::vector<uint8_t> ebcdic = EbcdicCodec::ForCcsid(37)->Encode(text);
  w.Bytes16(ebcdic.data(), ebcdic.size());
  std::vector<uint8_t> reply = session_.HandleTurn(w.bytes());
  wire::MessageReader r(reply);
  Reply out;
  r.U8(out.status);
  if (out.status != 0) {
    r.Text(out.message);
    return out;
  }
  uint16_t n = 0;
  r.U32(out.handle);
  r.U16(n);
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* p;
    // A reply cut short ends the loop instead of reading past its end, and the descriptions read
    // so far are kept.
    if (!r.Raw(wire::kDescriptionSize, p)) break;
    wire::Description d;
    std::memcpy(d.data(), p, d.size());
    out.descriptions.push_back(d);
  }
  return out;
}

TransferRequests::Reply TransferRequests::Op(wire::Op op, uint32_t handle,
                                             const std::vector<uint8_t>& extra) {
  wire::MessageWriter w;
  w.U8(wire::kVersion);
  w.U8(static_cast<uint8_t>(op));
  w.U32(handle);
  // The extra bytes go out unframed after the handle, so callers frame them themselves: a Bytes16
  // payload for a send, or a single byte for an end.
  w.Raw(extra.data(), extra.size());
  std::vector<uint8_t> reply = session_.HandleTurn(w.bytes());
  wire::MessageReader r(reply);
  Reply out;
  r.U8(out.status);
  if (out.status != 0) {
    r.Text(out.message);
    return out;
  }
  if (op == wire::Op::kFetch) {
    uint16_t n = 0;
    r.U16(n);
    for (uint16_t i = 0; i < n; ++i) {
      wire::Record record;
      // A record that fails to decode is skipped while the loop goes on, so `records` can hold
      // fewer than n.
      if (r.GetRecord(record)) out.records.push_back(record);
    }
    uint8_t last = 0;
    // A missing flag byte reads as not last.
    out.last = r.U8(last) && last != 0;
  }
  return out;
}

std::vector<wire::Record> TransferRequests::FetchAll(uint32_t handle) {
  std::vector<wire::Record> all;
  // Stops at the first non-zero status and drops that reply's records. The last flag is never
  // looked at, so the loop relies on a refused fetch past the end. The guard caps it at 1000
  // fetches if no refusal comes.
  for (int guard = 0; guard < 1000; ++guard) {
    Reply r = Op(wire::Op::kFetch, handle);
    if (r.status != 0) break;
    all.insert(all.end(), r.records.begin(), r.records.end());
  }
  return all;
}

}  // namespace qx::hostsim::testing

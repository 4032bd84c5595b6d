/*
 * Builds lists of single edits to a host reply and applies them one at a time. A Collector gathers
 * the edits while one of two walkers reads the reply. For DRDA, DrdaWalk follows the chain of
 * DSSs, their objects and parameters, and the SQLCA, column and triplet layouts inside them. For
 * transfer replies, TransferChanges reads the status, the handle, the descriptions or the records.
 * Each fixed field yields one kSet edit per boundary value, and each whole object yields a drop, a
 * double and, when another follows, a swap. Apply turns one edit into a new copy of the reply, and
 * Sample thins the edits of many replies into plans.
 */
#include "tests/hostile/reply_mutator.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace qx::hostile::mutator {

namespace {

// Reads `width` bytes at `at`, most significant first, so bytes 22 05 read as 0x2205; the caller
// keeps `at + width` within `b`.
uint64_t ReadBE(const Bytes& b, size_t at, size_t width) {
  uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = v << 8 | b[at + i];
  return v;
}

// Stores the low `width` bytes of `v`, most significant first, the inverse of ReadBE; higher bits
// of `v` are dropped.
void WriteBE(Bytes& b, size_t at, size_t width, uint64_t v) {
  for (size_t i = 0; i < width; ++i) b[at + width - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
}

// Prints two hex digits per byte, zero-padded, so Hex(0x35, 2) gives "0035" and Hex(0x1FF, 1)
// gives "1FF", since the width is a minimum.
std::string Hex(uint64_t v, size_t width) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llX", static_cast<int>(2 * width),
                static_cast<unsigned long long>(v));
  return text;
}

// The code points a renamed object or parameter takes: every reply object
// and parameter the readers know, and the edges of the range.
const uint16_t kCodePoints[] = {0x0000, 0xFFFF, 0x1443, 0x2201, 0x2205, 0x220B, 0x220C, 0x2211,
                                0x2212, 0x2213, 0x2408, 0x2411, 0x241A, 0x241B, 0x1149, 0x2110,
                                0x2102, 0x2115, 0x1404, 0x002F, 0x0035, 0x119C, 0x112E};

// The boundary values of a field of `width` bytes holding `original`; code
// points take the known ones too.
std::vector<uint64_t> Boundaries(size_t width, uint64_t original, bool codePoint) {
  // `top` is the largest value the field holds and `half` its top bit; for width 1 they are 0xFF
  // and 0x80.
  const uint64_t top = width >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
  const uint64_t half = uint64_t{1} << (8 * width - 1);
  // For width 1 and original 0x05 this gives 0, 1, 0x7F, 0x80, 0xFE, 0xFF, 0x04 and 0x06. The
  // neighbours wrap through `top`, so an original of 0 has 0xFF below it, and the set drops any
  // value listed twice.
  std::set<uint64_t> values = {
      0, 1, half - 1, half, top - 1, top, (original - 1) & top, (original + 1) & top};
  if (codePoint)
    for (uint16_t cp : kCodePoints) values.insert(cp);
  // The original is removed so that every edit changes the reply.
  values.erase(original);
  return {values.begin(), values.end()};
}

// Turns positions found by a walker into Change records, each with a `what` text for the log. It
// holds a reference to the reply, which must outlive it.
class Collector {
 public:
  explicit Collector(const Bytes& reply) : reply_(reply) {}

  // A field that runs past the reply's end gives no edits, so a walker may name fields without
  // checking bounds first. Each boundary value becomes one kSet edit, logged as, for example, "DSS
  // 1 correlator 0001 -> 0000".
  void Field(size_t at, size_t width, const std::string& what, bool codePoint = false) {
    if (at + width > reply_.size()) return;
    const uint64_t original = ReadBE(reply_, at, width);
    for (uint64_t v : Boundaries(width, original, codePoint)) {
      Change c;
      c.at = at;
      c.width = width;
      c.value = v;
      c.what = what + " " + Hex(original, width) + " -> " + Hex(v, width);
      changes_.push_back(std::move(c));
    }
  }

  // Drops and doubles the object; swaps it with the next when one is given.
  void Object(size_t at, size_t width, std::vector<size_t> enclosing, const std::string& what,
              size_t nextWidth = 0) {
    // `enclosing` lists the offsets of the two-byte lengths that contain the object; Apply moves
    // them by the object's width when it drops or doubles it.
    for (Change::Kind kind : {Change::Kind::kDrop, Change::Kind::kDouble}) {
      Change c;
      c.kind = kind;
      c.at = at;
      c.width = width;
      c.enclosing = enclosing;
      c.what = std::string(kind == Change::Kind::kDrop ? "drop " : "double ") + what;
      changes_.push_back(std::move(c));
    }
    // A swap needs the width of the next object, and the last object of a run has none.
    if (nextWidth == 0) return;
    Change c;
    c.kind = Change::Kind::kSwap;
    c.at = at;
    c.width = width;
    c.second_width = nextWidth;
    c.what = "swap " + what + " with the next";
    changes_.push_back(std::move(c));
  }

  // Moves the list out, so a second call returns nothing.
  std::vector<Change> Take() { return std::move(changes_); }

 private:
  const Bytes& reply_;
  std::vector<Change> changes_;
};

// ---- DRDA ----------------------------------------------------------------

constexpr uint16_t kMgrlvlls = 0x1404, kTypdefovr = 0x0035;

// Walks a DRDA reply: DSS headers, then objects and parameters by code point, reporting every
// length, code point and known fixed field to the Collector. It reads only within the reply and
// the lengths it finds, stopping a run at the first length that does not fit.
class DrdaWalk {
 public:
  DrdaWalk(const Bytes& r, Collector& out) : r_(r), out_(out) {}

  void Chain() {
    std::vector<std::pair<size_t, size_t>> dsss;
    // Each DSS starts with a six-byte header and a two-byte length that counts the whole DSS. A
    // length under 6, or one that runs past the reply, ends the chain, so bytes after it give no
    // edits.
    for (size_t p = 0; p + 6 <= r_.size();) {
      const size_t length = ReadBE(r_, p, 2);
      if (length < 6 || p + length > r_.size()) break;
      dsss.emplace_back(p, length);
      p += length;
    }
    for (size_t i = 0; i < dsss.size(); ++i) {
      const auto [p, length] = dsss[i];
      const std::string name = "DSS " + std::to_string(i + 1);
      out_.Field(p, 2, name + " length");
      out_.Field(p + 2, 1, name + " marker");
      out_.Field(p + 3, 1, name + " format");
      out_.Field(p + 4, 2, name + " correlator");
      // Objects start after the header, and the DSS's own length at `p` encloses each of them.
      Objects(p + 6, p + length, {p}, name);
      // The DSS as a whole is named by the code points of its objects.
      std::string held;
      // A zero or tiny object length ends this scan rather than looping on the same spot.
      for (size_t q = p + 6; q + 4 <= p + length && ReadBE(r_, q, 2) >= 4; q += ReadBE(r_, q, 2))
        held += " " + Hex(ReadBE(r_, q + 2, 2), 2);
      // The DSS itself is enclosed by nothing, since DSS lengths are not nested.
      out_.Object(p, length, {}, name + " of" + held, i + 1 < dsss.size() ? dsss[i + 1].second : 0);
    }
  }

 private:
  // The objects (or parameters) from `at` to `end`, within the lengths at
  // `enclosing`.
  void Objects(size_t at, size_t end, const std::vector<size_t>& enclosing,
               const std::string& where) {
    std::vector<std::pair<size_t, size_t>> objects;
    for (size_t q = at; q + 4 <= end;) {
      const size_t length = ReadBE(r_, q, 2);
      // A length with the top bit set, or one that does not fit, ends the run; neither that object
      // nor those after it are listed.
      if ((length & 0x8000) != 0 || length < 4 || q + length > end) break;
      objects.emplace_back(q, length);
      q += length;
    }
    for (size_t i = 0; i < objects.size(); ++i) {
      const auto [q, length] = objects[i];
      const uint16_t cp = static_cast<uint16_t>(ReadBE(r_, q + 2, 2));
      const std::string name = where + " " + Hex(cp, 2);
      out_.Field(q, 2, name + " length");
      out_.Field(q + 2, 2, name + " code point", true);
      // Parameters inside this object lie within both its length and every outer one, so its
      // offset joins the list passed down. A parameter in a DSS at 0 within an object at 6 carries
      // {0, 6}.
      std::vector<size_t> inner = enclosing;
      inner.push_back(q);
      Contents(cp, q + 4, q + length, inner, name);
      out_.Object(q, length, enclosing, name, i + 1 < objects.size() ? objects[i + 1].second : 0);
    }
  }

  void Contents(uint16_t cp, size_t at, size_t end, const std::vector<size_t>& enclosing,
                const std::string& name) {
    // Only the listed code points are walked further. Collections and their override are read as
    // more objects, the manager list as four-byte entries whose first two bytes are code points,
    // and the SQLCA, column list and triplets by their own layouts.
    switch (cp) {
      case 0x1443:  // EXCSATRD
      case 0x2201:  // ACCRDBRM
      case 0x2205:  // OPNQRYRM
      case 0x220B:  // ENDQRYRM
      case 0x220C:  // ENDUOWRM
      case 0x2211:  // RDBNFNRM
      case 0x2212:  // OPNQFLRM
      case 0x2213:  // SQLERRRM
      case kTypdefovr:
        Objects(at, end, enclosing, name);
        return;
      case kMgrlvlls:
        for (size_t e = at; e + 4 <= end; e += 4) out_.Field(e, 2, name + " manager", true);
        return;
      case 0x2408:  // SQLCARD
        Sqlca(at, end, name);
        return;
      case 0x2411:  // SQLDARD
        Sqldard(at, end, name);
        return;
      case 0x241A:  // QRYDSC
        Qrydsc(at, end, name);
        return;
      default:
        return;  // query data and other values: their bytes are values
    }
  }

  // The SQLCA at `at`; where it ends.
  size_t Sqlca(size_t at, size_t end, const std::string& name) {
    // An SQLCA indicator of 0xFF stands for an absent SQLCA that is one byte long.
    if (at >= end) return at;
    out_.Field(at, 1, name + " SQLCA indicator");
    if (r_[at] == 0xFF) return at + 1;
    out_.Field(at + 1, 4, name + " SQLCODE");
    // After the indicator and SQLCODE come 5 and then 8 bytes with no edits, then the extension
    // group's own indicator.
    const size_t extension = at + 1 + 4 + 5 + 8;
    if (extension >= end) return end;
    out_.Field(extension, 1, name + " SQLCAXGRP indicator");
    if (r_[extension] == 0xFF) return extension + 1;
    // The extension group has 18, 24 and 11 bytes with no edits before two messages, each a
    // two-byte length and that many bytes.
    size_t m = extension + 1 + 18 + 24 + 11;
    for (const char* text : {"mixed", "single"}) {
      if (m + 2 > end) return end;
      out_.Field(m, 2, name + " message length (" + text + ")");
      // The message length read from the reply moves `m`, so a large length sends it past `end`
      // and the loop stops there.
      m += 2 + ReadBE(r_, m, 2);
    }
    return m;
  }

  void Sqldard(size_t at, size_t end, const std::string& name) {
    // The column list follows the SQLCA, so its start is wherever Sqlca ended.
    size_t p = Sqlca(at, end, name);
    if (p + 2 > end) return;
    out_.Field(p, 2, name + " SQLNUMROW");
    const size_t count = ReadBE(r_, p, 2);
    p += 2;
    // Each column has 12 fixed bytes followed by six length-prefixed texts. Columns stop at the
    // count given or at the end of the bytes, whichever comes first.
    for (size_t c = 1; c <= count && p + 12 <= end; ++c) {
      const std::string column = name + " column " + std::to_string(c);
      out_.Field(p, 2, column + " precision");
      out_.Field(p + 2, 2, column + " scale");
      out_.Field(p + 4, 4, column + " length");
      out_.Field(p + 8, 2, column + " type");
      out_.Field(p + 10, 2, column + " CCSID");
      p += 12;
      for (int t = 0; t < 6 && p + 2 <= end; ++t) {
        out_.Field(p, 2, column + " text length " + std::to_string(t + 1));
        p += 2 + ReadBE(r_, p, 2);
      }
    }
  }

  void Qrydsc(size_t at, size_t end, const std::string& name) {
    // Triplets have a one-byte length counting the whole triplet and a one-byte type.
    for (size_t t = at; t + 2 <= end;) {
      const size_t length = r_[t];
      const uint8_t type = r_[t + 1];
      const std::string triplet = name + " triplet " + Hex(type, 1);
      // The length and type get edits before the length is checked, so a broken triplet is still
      // mutated.
      out_.Field(t, 1, triplet + " length");
      out_.Field(t + 1, 1, triplet + " type");
      if (length < 3 || t + length > end) break;
      out_.Field(t + 2, 1, triplet + " id");
      // These types carry three-byte entries: one byte of type and a two-byte length, or a group
      // and a two-byte count. A partial entry at the end gets no edits.
      if (type == 0x76 || type == 0x7F) {
        for (size_t e = t + 3; e + 3 <= t + length; e += 3) {
          out_.Field(e, 1, triplet + " entry type");
          out_.Field(e + 1, 2, triplet + " entry length");
        }
      } else if (type == 0x71) {
        for (size_t g = t + 3; g + 3 <= t + length; g += 3) {
          out_.Field(g, 1, triplet + " group");
          out_.Field(g + 1, 2, triplet + " occurrences");
        }
      }
      t += length;
    }
  }

  const Bytes& r_;
  Collector& out_;
};

}  // namespace

// `turn` counts from 0, so the log shows replies from 1.
std::string Plan::Describe() const {
  return "reply " + std::to_string(turn + 1) + ": " + change.what;
}

Bytes Apply(const Change& c, const Bytes& reply) {
  // The edit works on a copy, and the original reply is kept for the bytes that kDouble and kSwap
  // read.
  Bytes out = reply;
  // Moves each enclosing two-byte length by `delta`. A result below 0 or above 0x7FFF makes the
  // whole edit fail with an empty reply. The proxy then logs "none made" and passes the reply
  // unchanged.
  auto adjust = [&](long delta) {
    for (size_t e : c.enclosing) {
      const long length = static_cast<long>(ReadBE(out, e, 2)) + delta;
      if (length < 0 || length > 0x7FFF) return false;
      WriteBE(out, e, 2, static_cast<uint64_t>(length));
    }
    return true;
  };
  switch (c.kind) {
    case Change::Kind::kSet:
      WriteBE(out, c.at, c.width, c.value);
      return out;
    case Change::Kind::kDrop:
      // Dropping a six-byte object inside a DSS of length 0x20 sets that length to 0x1A, then cuts
      // the bytes.
      if (!adjust(-static_cast<long>(c.width))) return {};
      out.erase(out.begin() + static_cast<long>(c.at),
                out.begin() + static_cast<long>(c.at + c.width));
      return out;
    case Change::Kind::kDouble: {
      if (!adjust(static_cast<long>(c.width))) return {};
      const Bytes object(reply.begin() + static_cast<long>(c.at),
                         reply.begin() + static_cast<long>(c.at + c.width));
      // The copy goes right after the original, and the enclosing lengths grow by its width.
      out.insert(out.begin() + static_cast<long>(c.at + c.width), object.begin(), object.end());
      return out;
    }
    case Change::Kind::kSwap: {
      // For objects A of 4 bytes and B of 6 at offset 10, bytes 10 to 19 become B then A. The
      // total size stays the same, so no enclosing length changes.
      const auto first = reply.begin() + static_cast<long>(c.at);
      const auto second = first + static_cast<long>(c.width);
      Bytes swapped(second, second + static_cast<long>(c.second_width));
      swapped.insert(swapped.end(), first, second);
      std::copy(swapped.begin(), swapped.end(), out.begin() + static_cast<long>(c.at));
      return out;
    }
  }
  return out;
}

std::vector<Change> DrdaChanges(const Bytes& reply) {
  Collector out(reply);
  DrdaWalk(reply, out).Chain();
  return out.Take();
}

// `kind` says which request this reply answers, because only the status byte tells the layouts
// apart.
std::vector<Change> TransferChanges(const Bytes& r, TransferReply kind) {
  Collector out(r);
  if (r.empty()) return out.Take();
  out.Field(0, 1, "status");
  const uint8_t status = r[0];
  // These statuses carry a message with a two-byte length at offset 1, the layout the proxy's
  // refusal writes. Any other non-zero status, or a status reply, gives only the status edits.
  if (status == 5 || status == 10 || status == 11) {
    out.Field(1, 2, "message length");
    return out.Take();
  }
  if (status != 0 || kind == TransferReply::kStatus) return out.Take();
  if (kind == TransferReply::kStart) {
    out.Field(1, 4, "handle");
    out.Field(5, 2, "description count");
    // A start reply has a four-byte handle, a two-byte count and fixed 35-byte descriptions from
    // offset 7. Only descriptions that fit whole are listed.
    constexpr size_t kDescription = 35;
    const size_t count = r.size() >= 7 ? ReadBE(r, 5, 2) : 0;
    for (size_t i = 0; i < count && 7 + (i + 1) * kDescription <= r.size(); ++i) {
      const size_t d = 7 + i * kDescription;
      const std::string name = "description " + std::to_string(i + 1);
      out.Field(d, 1, name + " type");
      out.Field(d + 1, 1, name + " byte 1");
      out.Field(d + 2, 1, name + " byte 2");
      out.Field(d + 34, 1, name + " flags");
      out.Object(d, kDescription, {}, name);
    }
    return out.Take();
  }
  // A fetch reply has a two-byte record count, then records made of a one-byte count of two-byte
  // lengths and a two-byte byte count with its bytes. For example, 02 0001 0003 0004 followed by
  // four bytes is an 11-byte record.
  out.Field(1, 2, "record count");
  const size_t count = r.size() >= 3 ? ReadBE(r, 1, 2) : 0;
  size_t p = 3;
  for (size_t i = 0; i < count && p < r.size(); ++i) {
    const size_t start = p;
    const std::string name = "record " + std::to_string(i + 1);
    out.Field(p, 1, name + " length count");
    const size_t lengths = r[p];
    p += 1;
    for (size_t l = 0; l < lengths && p + 2 <= r.size(); ++l, p += 2)
      out.Field(p, 2, name + " length " + std::to_string(l + 1));
    // A record cut off before its byte count ends the walk. A byte count that runs past the end
    // still leaves `p` beyond the reply, so no last flag is listed.
    if (p + 2 > r.size()) break;
    out.Field(p, 2, name + " bytes count");
    p += 2 + ReadBE(r, p, 2);
    out.Object(start, p - start, {}, name);
  }
  if (p < r.size()) out.Field(p, 1, "last flag");
  return out.Take();
}

// Numbers edits across all turns in one series and keeps those whose number matches `offset`
// modulo `every`. With every 3 and offset 1, it keeps edits 1, 4, 7 and so on, whichever reply
// they fall in.
std::vector<Plan> Sample(const std::vector<std::vector<Change>>& changes, size_t every,
                         size_t offset) {
  std::vector<Plan> plans;
  size_t n = 0;
  for (size_t turn = 0; turn < changes.size(); ++turn) {
    for (const Change& c : changes[turn]) {
      if (n++ % every == offset % every) plans.push_back(Plan{turn, c});
    }
  }
  return plans;
}

}  // namespace qx::hostile::mutator

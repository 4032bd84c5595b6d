// Translation tables between a host EBCDIC code page and a single-byte PC code page.
#include "platform/code_page_tables.h"

#include <iconv.h>

#include <cerrno>

#include "platform/big_endian.h"

namespace qx::platform {
namespace {

struct CharsetName {
  uint16_t code;
  const char* name;
};

// Host CCSIDs and the iconv charset names they are converted through.
constexpr CharsetName kEbcdicCharsets[] = {
    {37, "IBM037"},  {273, "IBM273"}, {277, "IBM277"}, {278, "IBM278"}, {280, "IBM280"},
    {284, "IBM284"}, {285, "IBM285"}, {297, "IBM297"}, {500, "IBM500"}, {871, "IBM871"},
};

// Code pages 819 and 28591 both name ISO-8859-1, so either number gives the same tables.
constexpr CharsetName kPcCharsets[] = {
    {1252, "WINDOWS-1252"},
    {819, "ISO-8859-1"},
    {28591, "ISO-8859-1"},
};

// Linear search over the table: the name of the first entry whose code matches, or nullptr when
// none does.
const char* Find(const CharsetName* begin, const CharsetName* end, uint16_t code) {
  for (const CharsetName* p = begin; p != end; ++p) {
    if (p->code == code) return p->name;
  }
  return nullptr;
}

// Owns one iconv descriptor. ok() is false when iconv_open failed and returned (iconv_t)-1, and
// only a valid descriptor is closed.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts `in` completely into `out`; false when any of it cannot be.
  bool Convert(const char* in, size_t inLength, char* out, size_t outCapacity, size_t& outLength) {
    // Resets the shift state, so each one-character conversion starts fresh and is independent of
    // the previous call.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    char* dst = out;
    size_t srcLeft = inLength, dstLeft = outCapacity;
    if (iconv(cd_, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    // The call with null input flushes any pending shift sequence into `out`.
    if (iconv(cd_, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) return false;
    outLength = outCapacity - dstLeft;
    // Anything left unconsumed counts as failure, even though iconv returned without error.
    return srcLeft == 0;
  }

 private:
  iconv_t cd_;
};

}  // namespace

const char* EbcdicCharset(uint16_t ccsid) {
  return Find(std::begin(kEbcdicCharsets), std::end(kEbcdicCharsets), ccsid);
}

const char* PcCharset(uint16_t codePage) {
  return Find(std::begin(kPcCharsets), std::end(kPcCharsets), codePage);
}

std::optional<CodePageTables> BuildCodePageTables(uint16_t hostCcsid, uint16_t pcCodePage) {
  const char* host = EbcdicCharset(hostCcsid);
  const char* pc = PcCharset(pcCodePage);
  if (host == nullptr || pc == nullptr) return std::nullopt;
  // UTF-32BE gives every character exactly four bytes, which LoadBE32 reads back as one code
  // point.
  Converter toUnicode("UTF-32BE", host);
  Converter toPc(pc, "UTF-32BE");
  if (!toUnicode.ok() || !toPc.ok()) return std::nullopt;

  // First pass: each host byte to the PC byte of the same character.
  std::array<int, 256> e2p;
  std::array<int, 256> p2e;
  e2p.fill(-1);
  p2e.fill(-1);
  for (int e = 0; e < 256; ++e) {
    char in = static_cast<char>(e);
    unsigned char ucs[8];
    size_t n = 0;
    // A host byte that does not decode to exactly one code point gets no pair here and is left for
    // the second pass.
    if (!toUnicode.Convert(&in, 1, reinterpret_cast<char*>(ucs), sizeof ucs, n) || n != 4) continue;
    uint32_t code = LoadBE32(ucs);
    unsigned char out[8];
    size_t m = 0;
    int p = -1;
    if (toPc.Convert(reinterpret_cast<char*>(ucs), 4, reinterpret_cast<char*>(out), sizeof out,
                     m) &&
        m == 1) {
      p = out[0];
    } else if (code < 0x100) {
      p = static_cast<int>(code);  // a C1 control the PC page gives another meaning
    }
    // The first host byte to claim a PC byte keeps it. A later host byte mapping to the same PC
    // byte is left unpaired, so p2e never holds two owners.
    if (p >= 0 && p2e[p] < 0) {
      e2p[e] = p;
      p2e[p] = e;
    }
  }
  // Second pass: pair what is left in order, so the tables stay permutations.
  int nextPc = 0;
  // Each pass keeps e2p and p2e holding equal numbers of -1, so the while loop always finds a free
  // PC byte before 256. Example: if host bytes 0x04 and 0x06 are unpaired and only PC bytes 0x81
  // and 0x8D are free, 0x04 gets 0x81 and 0x06 gets 0x8D.
  for (int e = 0; e < 256; ++e) {
    if (e2p[e] >= 0) continue;
    while (p2e[nextPc] >= 0) ++nextPc;
    e2p[e] = nextPc;
    p2e[nextPc] = e;
  }
  CodePageTables tables;
  for (int i = 0; i < 256; ++i) {
    // By now every entry of both arrays is in 0..255, so the narrowing keeps each value.
    tables.ebcdic_to_pc[i] = static_cast<uint8_t>(e2p[i]);
    tables.pc_to_ebcdic[i] = static_cast<uint8_t>(p2e[i]);
  }
  return tables;
}

}  // namespace qx::platform

#include "tests/hostile/hostile_faults.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/big_endian.h"

namespace qx::hostile {
namespace {

constexpr size_t kDssHeader = 6;
constexpr size_t kObjectHeader = 4;

// Each DSS of a message in turn: its start and length. Stops at the first
// header that does not fit.
template <typename Visit>
void ForEachDss(const std::vector<uint8_t>& message, Visit visit) {
  size_t at = 0;
  while (at + kDssHeader + kObjectHeader <= message.size()) {
    size_t length = platform::LoadBE16(&message[at]) & 0x7FFF;
    if (length < kDssHeader + kObjectHeader || at + length > message.size()) return;
    visit(at, length, platform::LoadBE16(&message[at + kDssHeader + 2]));
    at += length;
  }
}

bool Number(std::string_view text, int base, unsigned long long& out) {
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return ec == std::errc() && end == text.data() + text.size();
}

bool Bytes(std::string_view text, uint64_t& out) {
  uint64_t scale = 1;
  if (!text.empty()) {
    switch (std::toupper(static_cast<unsigned char>(text.back()))) {
      case 'K':
        scale = uint64_t{1} << 10;
        break;
      case 'M':
        scale = uint64_t{1} << 20;
        break;
      case 'G':
        scale = uint64_t{1} << 30;
        break;
      default:
        break;
    }
    if (scale != 1) text.remove_suffix(1);
  }
  unsigned long long n = 0;
  if (!Number(text, 10, n)) return false;
  out = n * scale;
  return true;
}

struct ActionName {
  const char* name;
  Action action;
};
constexpr ActionName kActions[] = {
    {"pass", Action::kPass},   {"cut", Action::kCut},           {"close", Action::kClose},
    {"stall", Action::kStall}, {"flip", Action::kFlip},         {"flood", Action::kFlood},
    {"drop", Action::kDrop},   {"repeat", Action::kRepeat},     {"drip", Action::kDrip},
    {"twice", Action::kTwice}, {"describe", Action::kDescribe}, {"mute", Action::kMute},
};

}  // namespace

bool Fault::Takes(Program p, int conversationIndex, int reply,
                  const std::vector<uint8_t>& requestBytes) {
  if (program != Program::kAny && program != p) return false;
  if (conversation != 0 && conversation != conversationIndex) return false;
  if (turn != 0 && turn != reply) return false;
  if (request) {
    std::vector<uint16_t> points = DssCodePoints(requestBytes);
    if (std::find(points.begin(), points.end(), *request) == points.end()) return false;
  }
  if (op && (requestBytes.size() < 2 || requestBytes[1] != *op)) return false;
  if (++seen <= skip) return false;
  if (times != 0 && applied >= times) return false;
  ++applied;
  return true;
}

std::optional<Fault> ParseFault(std::string_view text, std::string& error) {
  Fault f;
  f.name = std::string(text);
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view pair = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      error = "no value in '" + std::string(pair) + "'";
      return std::nullopt;
    }
    std::string_view key = pair.substr(0, eq), value = pair.substr(eq + 1);
    unsigned long long n = 0;
    bool ok = true;
    if (key == "name") {
      f.name = std::string(value);
    } else if (key == "program") {
      if (value == "any")
        f.program = Program::kAny;
      else if (value == "drda")
        f.program = Program::kDrda;
      else if (value == "transfer")
        f.program = Program::kTransfer;
      else
        ok = false;
    } else if (key == "conversation" || key == "turn" || key == "skip" || key == "times") {
      ok = Number(value, 10, n) && n < 1000000;
      int v = static_cast<int>(n);
      if (key == "conversation")
        f.conversation = v;
      else if (key == "turn")
        f.turn = v;
      else if (key == "skip")
        f.skip = v;
      else
        f.times = v;
    } else if (key == "request" || key == "object") {
      ok = Number(value, 16, n) && n <= 0xFFFF;
      if (key == "request")
        f.request = static_cast<uint16_t>(n);
      else
        f.object = static_cast<uint16_t>(n);
    } else if (key == "op" || key == "mask") {
      ok = Number(value, key == "op" ? 10 : 16, n) && n <= 0xFF;
      if (key == "op")
        f.op = static_cast<uint8_t>(n);
      else
        f.mask = static_cast<uint8_t>(n);
    } else if (key == "action") {
      ok = false;
      for (const ActionName& a : kActions) {
        if (value == a.name) {
          f.action = a.action;
          ok = true;
        }
      }
    } else if (key == "at") {
      f.at = Offset{};
      std::string_view digits = value;
      bool negative = !digits.empty() && digits.front() == '-';
      if (negative) digits.remove_prefix(1);
      f.at.percent = !digits.empty() && digits.back() == '%';
      if (f.at.percent) digits.remove_suffix(1);
      ok = Number(digits, 10, n) && n < (1ull << 40) && !(negative && f.at.percent);
      f.at.value = negative ? -static_cast<long long>(n) : static_cast<long long>(n);
    } else if (key == "bytes") {
      ok = Bytes(value, f.bytes);
    } else if (key == "every" || key == "column") {
      ok = Number(value, 10, n) && n >= 1 && n < 1000000;
      (key == "every" ? f.every : f.column) = static_cast<int>(n);
    } else if (key == "value") {
      ok = Number(value, 10, n) && n <= 0xFFFF;
      f.value = static_cast<uint16_t>(n);
    } else if (key == "field") {
      if (value == "precision")
        f.field = DescriptionField::kPrecision;
      else if (value == "scale")
        f.field = DescriptionField::kScale;
      else if (value == "type")
        f.field = DescriptionField::kType;
      else
        ok = false;
    } else {
      error = "unknown key '" + std::string(key) + "'";
      return std::nullopt;
    }
    if (!ok) {
      error = "bad value in '" + std::string(pair) + "'";
      return std::nullopt;
    }
  }
  return f;
}

Program ProgramOfTp(const std::string& tpName) {
  if (tpName == std::string("\x07\xF6\xC4\xC2", 4)) return Program::kDrda;
  if (tpName == std::string("\xD8\xE3\xC6\xE7\xC6\xC5\xD9", 7)) return Program::kTransfer;
  return Program::kAny;
}

const char* ProgramName(Program p) {
  switch (p) {
    case Program::kDrda:
      return "drda";
    case Program::kTransfer:
      return "transfer";
    case Program::kAny:
      break;
  }
  return "other";
}

std::vector<uint16_t> DssCodePoints(const std::vector<uint8_t>& message) {
  std::vector<uint16_t> points;
  ForEachDss(message, [&](size_t, size_t, uint16_t codePoint) { points.push_back(codePoint); });
  return points;
}

size_t ResolveOffset(const Offset& at, size_t size) {
  long long n = at.percent ? static_cast<long long>(size) * at.value / 100
                           : (at.value < 0 ? static_cast<long long>(size) + at.value : at.value);
  return static_cast<size_t>(std::clamp<long long>(n, 0, static_cast<long long>(size)));
}

std::vector<uint8_t> DropDss(const std::vector<uint8_t>& message, uint16_t object) {
  std::vector<uint8_t> out;
  size_t end = 0;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t codePoint) {
    if (codePoint != object)
      out.insert(out.end(), message.begin() + at, message.begin() + at + length);
    end = at + length;
  });
  out.insert(out.end(), message.begin() + end, message.end());  // what did not parse stays
  return out;
}

std::vector<uint8_t> FindDss(const std::vector<uint8_t>& message, uint16_t object) {
  std::vector<uint8_t> found;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t codePoint) {
    if (object == 0 || codePoint == object)
      found.assign(message.begin() + at, message.begin() + at + length);
  });
  return found;
}

}  // namespace qx::hostile

namespace qx::hostile {

bool EditDescription(std::vector<uint8_t>& message, int column, DescriptionField field,
                     uint16_t value) {
  constexpr uint16_t kSqldard = 0x2411;
  bool edited = false;
  ForEachDss(message, [&](size_t at, size_t length, uint16_t codePoint) {
    if (edited || codePoint != kSqldard) return;
    size_t end = at + length;
    size_t p = at + kDssHeader + kObjectHeader;
    auto skip = [&](size_t n) {
      p += n;
      return p <= end;
    };
    auto text = [&] {  // a 2-byte length and that many bytes
      if (p + 2 > end) return false;
      return skip(2 + platform::LoadBE16(&message[p]));
    };
    // The SQLCA: its indicator, then its group and the extension group.
    if (p >= end) return;
    if (message[p++] != 0xFF) {
      if (!skip(4 + 5 + 8) || p >= end) return;
      if (message[p++] != 0xFF) {
        if (!skip(18 + 24 + 11) || !text() || !text()) return;
      }
    }
    if (p + 2 > end) return;
    uint16_t count = platform::LoadBE16(&message[p]);
    p += 2;
    for (int i = 1; i <= count; ++i) {
      if (p + 12 > end) return;
      if (i == column) {
        size_t offset = field == DescriptionField::kPrecision ? 0
                        : field == DescriptionField::kScale   ? 2
                                                              : 8;
        message[p + offset] = static_cast<uint8_t>(value >> 8);
        message[p + offset + 1] = static_cast<uint8_t>(value);
        edited = true;
        return;
      }
      p += 12;
      for (int t = 0; t < 6; ++t)
        if (!text()) return;
    }
  });
  return edited;
}

}  // namespace qx::hostile

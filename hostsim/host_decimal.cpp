// Exact decimal arithmetic in a scaled 128-bit integer, with the host's truncation and overflow.
#include "hostsim/host_decimal.h"

#include <algorithm>

namespace qx::hostsim {
namespace {

constexpr int kMaxUnitDigits = 38;

Int128 Magnitude(Int128 v) { return v < 0 ? -v : v; }

}  // namespace

Int128 PowerOfTen(int n) {
  Int128 p = 1;
  for (int i = 0; i < n && i < kMaxUnitDigits; ++i) p *= 10;
  return p;
}

int DigitCount(Int128 units) {
  Int128 v = Magnitude(units);
  int n = 0;
  while (v != 0) {
    v /= 10;
    ++n;
  }
  return n;
}

bool ReadExactNumber(std::string_view plain, ExactNumber& out) {
  out = ExactNumber{};
  bool negative = false;
  size_t i = 0;
  if (i < plain.size() && (plain[i] == '-' || plain[i] == '+')) negative = plain[i++] == '-';
  bool point = false, any = false;
  int digits = 0;
  for (; i < plain.size(); ++i) {
    const char c = plain[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    any = true;
    if (out.units == 0 && c == '0' && !point) continue;
    if (out.units != 0 || c != '0') ++digits;
    if (digits > kMaxUnitDigits) return false;
    out.units = out.units * 10 + (c - '0');
    if (point) ++out.scale;
  }
  if (!any || out.scale > kMaxUnitDigits) return false;
  if (negative) out.units = -out.units;
  return true;
}

std::string ExactText(const ExactNumber& number) {
  // Digits from the last, into a buffer that holds 38 digits, a point, a
  // leading zero and a sign.
  char buffer[48];
  char* at = buffer + sizeof buffer;
  Int128 v = Magnitude(number.units);
  int written = 0;
  while (v != 0 || written <= number.scale) {
    if (written == number.scale && number.scale > 0) *--at = '.';
    *--at = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
    ++written;
  }
  if (number.units < 0) *--at = '-';
  return std::string(at, static_cast<size_t>(buffer + sizeof buffer - at));
}

bool Rescale(const ExactNumber& in, int scale, ExactNumber& out) {
  if (scale < 0 || scale > kMaxUnitDigits) return false;
  out.scale = scale;
  if (scale <= in.scale) {
    out.units = in.units / PowerOfTen(in.scale - scale);
    return true;
  }
  const int up = scale - in.scale;
  if (DigitCount(in.units) + up > kMaxUnitDigits) return false;
  out.units = in.units * PowerOfTen(up);
  return true;
}

bool FitsPrecision(const ExactNumber& number, int precision) {
  return DigitCount(number.units) <= precision;
}

bool ExactArithmetic(char op, const ExactNumber& a, const ExactNumber& b, int precision, int scale,
                     ExactNumber& out, const char*& errorType) {
  errorType = kOverflowType;
  out = ExactNumber{0, scale};
  switch (op) {
    case '+':
    case '-': {
      // Both at the larger scale, which holds either exactly.
      const int common = std::max(a.scale, b.scale);
      ExactNumber x, y;
      // (Within 37 digits each, the sum stays within the 128 bits.)
      if (!Rescale(a, common, x) || !Rescale(b, common, y) || DigitCount(x.units) > 37 ||
          DigitCount(y.units) > 37)
        return false;
      ExactNumber sum{op == '+' ? x.units + y.units : x.units - y.units, common};
      if (DigitCount(sum.units) > kMaxUnitDigits - 1) return false;
      if (!Rescale(sum, scale, out)) return false;
      break;
    }
    case '*': {
      // The exact product has the scale of both; its digits must fit.
      const int exact = a.scale + b.scale;
      if (DigitCount(a.units) + DigitCount(b.units) > kMaxUnitDigits + 1) return false;
      if (a.units != 0 && Magnitude(b.units) > (PowerOfTen(kMaxUnitDigits) - 1) / Magnitude(a.units))
        return false;
      ExactNumber product{a.units * b.units, exact};
      if (!Rescale(product, scale, out)) return false;
      break;
    }
    case '/': {
      if (b.units == 0) {
        errorType = kDivisionByZeroType;
        return false;
      }
      // a / b at `scale` places: a's units brought to scale + b.scale places,
      // then divided by b's units (truncated towards zero).
      ExactNumber dividend;
      if (!Rescale(a, scale + b.scale, dividend)) return false;
      out.units = dividend.units / b.units;
      break;
    }
    default:
      return false;
  }
  return FitsPrecision(out, precision);
}

}  // namespace qx::hostsim

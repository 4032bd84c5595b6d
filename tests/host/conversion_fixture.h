// A statement stand-in for the conversion tests: it records the diagnostics
// posted and converts host text with a small EBCDIC table, counting calls.
#pragma once

#include "driver/common/odbc_exception.h"
#include "driver/host/getdata_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qx::driver::testing {

// The EBCDIC (code page 37) codes of the characters the tests use.
inline std::uint8_t ToEbcdic(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(0xF0 + (c - '0'));
  if (c >= 'A' && c <= 'I') return static_cast<std::uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<std::uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<std::uint8_t>(0xE2 + (c - 'S'));
  if (c >= 'a' && c <= 'i') return static_cast<std::uint8_t>(0x81 + (c - 'a'));
  if (c >= 'j' && c <= 'r') return static_cast<std::uint8_t>(0x91 + (c - 'j'));
  if (c >= 's' && c <= 'z') return static_cast<std::uint8_t>(0xA2 + (c - 's'));
  switch (c) {
    case ' ': return 0x40;
    case '.': return 0x4B;
    case '-': return 0x60;
    case ':': return 0x7A;
    case ',': return 0x6B;
    case '!': return 0x5A;
    default: return 0x6F;  // '?'
  }
}

inline std::vector<std::uint8_t> Ebcdic(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (char c : text) out.push_back(ToEbcdic(c));
  return out;
}

class FakeStatement : public ConversionContext {
 public:
  FakeStatement() {
    table_.fill('?');
    for (int c = 0; c < 128; ++c) {
      const std::uint8_t e = ToEbcdic(static_cast<char>(c));
      if (e != 0x6F) table_[e] = static_cast<char>(c);
    }
    table_[0x6F] = '?';
  }

  void PostDiagnostic(DiagnosticPair pair) override { posted.push_back(pair); }
  void HostTextToAnsi(char* destination, const char* source, std::size_t length) override {
    ++conversions;
    for (std::size_t i = 0; i < length; ++i) {
      destination[i] = table_[static_cast<std::uint8_t>(source[i])];
    }
  }

  // The state id of the last diagnostic posted; 0 when none.
  unsigned LastState() const { return posted.empty() ? 0 : posted.back().state_id; }

  std::vector<DiagnosticPair> posted;
  int conversions = 0;

 private:
  std::array<char, 256> table_{};
};

// Runs `body` and answers the return code it gave: 0 (SQL_SUCCESS) when it
// threw nothing, else the CODBCException's code.
template <typename Body>
SQLRETURN ReturnOf(Body&& body) {
  try {
    body();
  } catch (const CODBCException& e) {
    return e.GetReturnCode();
  }
  return SQL_SUCCESS;
}

}  // namespace qx::driver::testing

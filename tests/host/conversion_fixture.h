// A statement stand-in for the conversion tests: it records the diagnostics
// posted, converts host text with a small EBCDIC table, counting calls, and
// gives a fixed date as today's.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver/common/odbc_exception.h"
#include "driver/convert/getdata_conversion.h"
#include "tests/ebcdic_text.h"

namespace qx::driver::testing {

using test_text::Ebcdic;
using test_text::ToEbcdic;

class FakeStatement : public ConversionContext {
 public:
  FakeStatement() {
    table_.fill('?');
    for (int c = 0; c < 128; ++c) {
      const std::uint8_t e = ToEbcdic(static_cast<char>(c));
      if (e != 0x6F) table_[e] = static_cast<char>(c);
    }
    table_[0x6F] = '?';
    table_[0x00] = '\0';  // NUL is NUL in every code page
  }

  void PostDiagnostic(DiagnosticPair pair) override { posted.push_back(pair); }
  // A date or time value the host cannot have sent in the form asked for.
  struct HostForm {
    HostValueKind kind;
    std::string text;
    SQLUSMALLINT column;
  };
  void PostHostForm(HostValueKind kind, std::string_view text, SQLUSMALLINT column) override {
    host_forms.push_back({kind, std::string(text), column});
  }
  std::vector<HostForm> host_forms;
  void HostTextToAnsi(char* destination, const char* source, std::size_t length) override {
    ++conversions;
    for (std::size_t i = 0; i < length; ++i) {
      destination[i] = table_[static_cast<std::uint8_t>(source[i])];
    }
  }

  // A fixed "today", so that a time read as a timestamp has a known date.
  DATE_STRUCT Today() override { return today; }

  // The state id of the last diagnostic posted; 0 when none.
  unsigned LastState() const { return posted.empty() ? 0 : posted.back().state_id; }

  std::vector<DiagnosticPair> posted;
  int conversions = 0;
  DATE_STRUCT today{2030, 6, 15};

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

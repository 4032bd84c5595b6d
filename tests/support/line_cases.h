// What the trace-line tests share: a table of cases (the lines a writer gave
// and the lines expected) and the small makers of expected lines.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/trace_format.h"

namespace qx::support::line_cases {

struct Case {
  const char* what;
  std::string lines;
  std::string expected;
};

inline void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(c.lines, c.expected) << c.what;
}

// One line: the caption of `caption`, then `rest`.
inline std::string L(const char* caption, const std::string& rest) {
  return Caption(caption) + rest + "\r\n";
}
inline std::string At(const void* pointer) { return AddressText(pointer); }

}  // namespace qx::support::line_cases

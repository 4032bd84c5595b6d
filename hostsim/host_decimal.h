// Exact decimal numbers as the host computes them: a scaled 128-bit integer
// holds every value of up to 31 digits, and the arithmetic of + - * / and of
// SUM and AVG gives the host's result precision and scale, its truncation
// and its overflow (-802).
#pragma once

#include <string>
#include <string_view>

namespace qx::hostsim {

__extension__ typedef __int128 Int128;

// The host's largest precision.
inline constexpr int kMaxDecimalDigits = 31;

// SQLCODE -802 and the error types its message names: the first token says
// which, and it decides the SQLSTATE (22003 overflow, 22012 division by zero).
inline constexpr int kArithmeticError = -802;
inline constexpr const char* kOverflowType = "1";
inline constexpr const char* kDivisionByZeroType = "8";

struct ExactNumber {
  Int128 units = 0;  // the value times 10^scale
  int scale = 0;
};

// A plain decimal ("-12.50", "7"; as ReadNumberText writes it) as an exact
// number at its own scale. False when it has more digits than 38.
bool ReadExactNumber(std::string_view plain, ExactNumber& out);
// The number as plain decimal text with `scale` places ("-12.50").
std::string ExactText(const ExactNumber& number);
// Significant digits of the units (0 has none).
int DigitCount(Int128 units);
// 10^n for n from 0 to 38.
Int128 PowerOfTen(int n);

// The number brought to `scale` places, extra places cut off (the host
// truncates); false when the result would not fit 38 digits.
bool Rescale(const ExactNumber& in, int scale, ExactNumber& out);
// Whether the number fits DECIMAL(precision, its scale).
bool FitsPrecision(const ExactNumber& number, int precision);

// a op b ('+', '-', '*', '/') at the result's precision and scale; false
// with the -802 error type when the result overflows or b is zero.
bool ExactArithmetic(char op, const ExactNumber& a, const ExactNumber& b, int precision, int scale,
                     ExactNumber& out, const char*& errorType);

}  // namespace qx::hostsim

// Values as the host compares them: numbers exactly, and dates, times and
// timestamps read from the strings the host accepts for them (character
// strings compare in the host's code page: EbcdicCodec). Shared by the
// comparison function that client SQL runs, the statement rewrite that
// checks constants when a statement is prepared, and the DRDA server's
// conversion of parameter values.
#pragma once

#include <string>
#include <string_view>

namespace qx::hostsim {

// How two operands compare, from their types: the letter is what the
// comparison function receives.
enum class CompareAs : char {
  kText = 'C',       // character strings, the shorter padded with blanks, in
                     // the host's code page (EbcdicCodec::ComparePadded)
  kExact = 'N',      // exact numbers (integers, DECIMAL, NUMERIC)
  kFloat = 'F',      // floating point
  kDate = 'D',       // dates (a string is read as a date)
  kTime = 'T',       // times
  kTimestamp = 'S',  // timestamps
  kValue = '?',      // decided by the values themselves
};

// Host SQLCODEs of values that do not convert, with their SQLSTATEs.
inline constexpr int kSubstrArgument = -138;     // 22011
inline constexpr int kDateTimeSyntax = -180;     // 22007
inline constexpr int kDateTimeValue = -181;      // 22008
inline constexpr int kHostVariableValue = -302;  // 22023
inline constexpr int kNotComparable = -401;      // 42818
inline constexpr int kLikeOperand = -132;        // 42824: LIKE of a number, date or time
inline constexpr int kCastArgument = -420;       // 22018
inline constexpr int kInterrupted = -952;        // 57014
inline constexpr int kBareMarker = -418;         // 42610: a marker alone in a select list

// A date, time or timestamp string in host form (YYYY-MM-DD, HH.MM.SS,
// YYYY-MM-DD-HH.MM.SS.NNNNNN). A date is read in the ISO, USA (mm/dd/yyyy)
// and EUR (dd.mm.yyyy) forms, leading zeros of month and day left out or
// not; a time as hh.mm.ss, hh:mm:ss (seconds may be left out) or hh:mm AM;
// a timestamp as yyyy-mm-dd-hh.mm.ss[.nnnnnn], with a blank or a T before
// the time, colons in it, and up to six fraction digits (the rest is
// zeros). Blanks around the value are allowed. False with the SQLCODE:
// kDateTimeSyntax when the string has no such form, kDateTimeValue when a
// part is out of range (month 13, February 30th, 25 o'clock).
bool ReadHostDate(std::string_view text, std::string& out, int& sqlcode);
bool ReadHostTime(std::string_view text, std::string& out, int& sqlcode);
bool ReadHostTimestamp(std::string_view text, std::string& out, int& sqlcode);
// The same by the comparison kind kDate, kTime or kTimestamp.
bool ReadHostDateTime(CompareAs kind, std::string_view text, std::string& out, int& sqlcode);

// A number written as a string ("  -12.50 ", "+3", ".5", "1E3"): blanks
// around it, a sign, digits with at most one point, an exponent. `exact` is
// the value as a plain decimal ("-12.5", "1000"; no exponent, no leading or
// trailing zeros that carry nothing), `value` as a double. False when the
// string is no number.
bool ReadNumberText(std::string_view text, std::string& exact, double& value);

// Exact comparison of two plain decimals as ReadNumberText writes them:
// -1, 0 or 1.
int CompareExact(std::string_view a, std::string_view b);

// The error text a host function gives SQLite for an SQLCODE, and its
// reading back (ErrorFromSqlite): "hostsim SQLCODE -420 22018 token".
std::string HostErrorText(int sqlcode, std::string_view token);
bool ReadHostErrorText(std::string_view message, int& sqlcode, std::string& token);

}  // namespace qx::hostsim

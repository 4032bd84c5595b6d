// The pure steps of the transfer query path: the OPTIONS text of a request,
// a field description turned into a field, and the describe-only cut of a
// statement that asks for no rows.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "driver/convert/type_mapping.h"

namespace qx::driver {

// Seven pairs of a set flag and a code: commitment control, commit level,
// date format, date separator, time format, time separator, a last value.
using TransferOptionBlock = std::array<std::uint8_t, 14>;

// The block every describe sends: ISO dates with '-', ISO times with '.'.
TransferOptionBlock MakeTransferOptionBlock(std::uint8_t commit_level);
// " OPTIONS " and the clauses of the time format and separator and the date
// format and separator, in that order; "" when no clause applies.
std::string BuildTransferOptions(const TransferOptionBlock* block);

// One 35-byte field description (name already in ANSI) at the given record
// offset.
inline constexpr std::size_t kTransferDescriptionSize = 35;
TransferField TransferFieldFromDescription(const std::uint8_t* description, std::uint16_t offset);

// The text without a trailing "WHERE 0 = 1", "WHERE 1 = 0" or "WHERE 1 = 2"
// (case as written), which only serves to describe the result.
std::string_view CutFalseWhere(std::string_view text);

// The SQLSTATE id of a failed transfer request, by the transfer library's
// result: a reply that did not come in time ("S1T00"), a conversation that
// was lost ("08S01"; the library opens a new one for the next request), or
// any other failure ("S1000").
unsigned TransferFailureState(std::uint16_t result);

// The text of the driver's own transfer report `id` (a string-table entry)
// after the transfer prefix, with "&1", "&2", ... replaced by `tokens` in
// order.
std::string TransferText(unsigned id, std::initializer_list<std::string> tokens);

// Whether a refusal message names one of the host messages that send the
// statement to the DRDA path instead.
bool IsDrdaFallbackMessage(std::string_view message);

}  // namespace qx::driver

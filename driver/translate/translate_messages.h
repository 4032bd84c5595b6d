// The SQLSTATE and message pairs that the translation posts, as ids of the
// driver's string table.
#pragma once

#include "driver/common/diagnostics.h"

namespace qx::translate {

struct MessagePair {
  unsigned state_id;
  unsigned message_id;
};

namespace msg {
inline constexpr MessagePair kRestrictedType{604, 637};    // 07006
inline constexpr MessagePair kInvalidArgument{613, 647};   // S1009
inline constexpr MessagePair kNoDownloadRemote{613, 823};  // S1009
inline constexpr MessagePair kDownloadFailed{613, 824};    // S1009
inline constexpr MessagePair kInvalidLength{617, 651};     // S1090
inline constexpr MessagePair kNumericRange{627, 665};      // 22003
inline constexpr MessagePair kDataTruncated{711, 645};     // 01004
inline constexpr MessagePair kNotANumber{712, 713};        // 22005
inline constexpr MessagePair kDateTimeOverflow{780, 781};  // 22008
inline constexpr MessagePair kSyntaxError{631, 660};       // 37000
inline constexpr MessagePair kNotCapable{625, 671};        // S1C00
}  // namespace msg

// Follows the syntax-error message of a built-in procedure call, before the
// last word or number read: the driver's one text of it.
inline constexpr const char* kSyntaxErrorTokenPrefix = qx::driver::diag::kSyntaxErrorTokenPrefix;

}  // namespace qx::translate

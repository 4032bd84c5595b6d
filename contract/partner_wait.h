// How long a conversation waits for a partner that sends nothing: one setting
// shared by the router stand-ins, the transfer library and the DRDA client's
// router transports, so that every side gives up at the same time.
//   "ROUTER.INI"  [Conversation]  PartnerWait=<seconds>   (default 300)
// A partner that stays silent that long (in the middle of a record, or while
// the caller waits for its reply) has failed the conversation: the router
// answers a resource failure and forgets the conversation.
#pragma once

#include <chrono>

namespace qx::outside::partner_wait {

inline constexpr char kFile[] = "ROUTER.INI";
inline constexpr char kSection[] = "Conversation";
inline constexpr char kKey[] = "PartnerWait";
inline constexpr int kDefaultSeconds = 300;
// A day: anything longer is a mistake in the file, not a wish.
inline constexpr int kMostSeconds = 86400;

// The wait for a value read from the file: a whole number of seconds from 1 to
// a day; anything else (0, negative, garbage) gives the default.
inline std::chrono::milliseconds FromSetting(int seconds) {
  if (seconds < 1 || seconds > kMostSeconds) seconds = kDefaultSeconds;
  return std::chrono::seconds(seconds);
}

}  // namespace qx::outside::partner_wait

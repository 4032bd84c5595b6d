// The two failure kinds of the DRDA client library. Both are thrown inside the
// library and caught at its exports, which record them in the engine and turn
// the running step into the call's result code.
#pragma once

#include <cstdint>
#include <exception>

namespace qx::drda {

// Common base so that an export can catch every library failure in one place.
class CDrdaFailure : public std::exception {
 public:
  const char* what() const noexcept override { return "DRDA client failure"; }
};

// A router failure: the router's return code with its second code, or one of
// the library's own codes below.
class CAPPCException : public CDrdaFailure {
 public:
  CAPPCException(uint16_t code, uint32_t value) : code_(code), value_(value) {}
  uint16_t Code() const { return code_; }
  uint32_t Value() const { return value_; }

 private:
  uint16_t code_;
  uint32_t value_;
};

// A protocol, cursor or conversation-pool failure.
class CDRDAException : public CDrdaFailure {
 public:
  explicit CDRDAException(int32_t code) : code_(code) {}
  int32_t Code() const { return code_; }

 private:
  int32_t code_;
};

// Library codes carried by CAPPCException.
inline constexpr uint16_t kAppcEntryNotBound = 2048;
// A read past the received data (inside a reply walk: a reply that does not
// parse, reported as one of the protocol codes below).
inline constexpr uint16_t kAppcReadPastData = 2049;
inline constexpr uint16_t kAppcBufferCannotGrow = 2050;
inline constexpr uint16_t kAppcVerbNotRun = 5120;
// The host's reply did not come whole within the wait; the transport has
// ended the conversation.
inline constexpr uint16_t kAppcReplyTimedOut = 2051;
// A call on a conversation that failed earlier: nothing was sent.
inline constexpr uint16_t kAppcConversationLost = 2052;
// No conversion table for the CCSID the connection signs on with (the CCSID
// is the exception's second value).
inline constexpr uint16_t kAppcNoCodePageTable = 2053;

// Codes carried by CDRDAException.
inline constexpr int32_t kDrdaNoExcsatrd = 8201;
inline constexpr int32_t kDrdaNoAccrdbrm = 8202;
inline constexpr int32_t kDrdaUnknownParameter = 8213;
inline constexpr int32_t kDrdaUnknownManager = 8214;
inline constexpr int32_t kDrdaRowSqlcaError = 8216;  // a row's SQLCA carries a nonzero SQLCODE
inline constexpr int32_t kDrdaEndOfData = 8217;      // no row left
inline constexpr int32_t kDrdaCursorSlotFree = 8218;
inline constexpr int32_t kDrdaContinuationSqlca = 8219;
// A request object or DSS too long for the data stream's plain 2-byte length.
inline constexpr int32_t kDrdaObjectTooLong = 8220;
// A parameter whose SQL type has no descriptor on the wire (NUMERIC among
// them): refused before anything is sent.
inline constexpr int32_t kDrdaUnsupportedParameter = 8221;
// A continuation that brought no rows while the query was still open.
inline constexpr int32_t kDrdaNoQueryData = 8222;

// Protocol errors: a reply the library cannot take apart is reported, never
// taken for a shorter complete one.
// The received data ended before the chain said it would (inside a DSS, with
// a DSS that promised another, or inside a row of an ended query).
inline constexpr int32_t kDrdaReplyCut = 8223;
// A DSS or object whose framing or contents do not parse.
inline constexpr int32_t kDrdaReplyMalformed = 8224;
// A reply DSS whose correlator is not one of the request chain's, or out of
// order.
inline constexpr int32_t kDrdaWrongCorrelator = 8225;
// A successful open whose reply lacks its OPNQRYRM or its QRYDSC.
inline constexpr int32_t kDrdaNoQueryDescription = 8226;
// A row longer than its 16-bit column offsets can address.
inline constexpr int32_t kDrdaRowTooLong = 8227;
// A reply larger than a receive buffer may grow (see CDDMBuffer).
inline constexpr int32_t kDrdaReplyTooLong = 8228;
// A column description that cannot be right: a decimal scale above its
// precision, a type the library cannot read, a length that a type of fixed
// size cannot have, or a query descriptor that says another type, precision
// or length than the prepared description.
inline constexpr int32_t kDrdaDescriptionMismatch = 8229;
// A row value in a form its column's type forbids: a decimal sign that is no
// sign, a floating value that is not a number, infinite or denormal, a
// varying length beyond the column's length.
inline constexpr int32_t kDrdaValueNotValid = 8230;
// An object that the command it answers cannot be answered with at that
// point of its reply: a code point the library has no reader for, or one it
// reads elsewhere (a query block in a commit's reply, rows after the final
// SQLCA). Never stepped over: it may stand for what a reply must hold.
inline constexpr int32_t kDrdaUnexpectedObject = 8231;

// A call without the statement text (or the place for its cursor) it needs.
inline constexpr int32_t kDrdaNoStatement = 8242;

// The host answered the sign-on in another CCSID than the one the
// connection asked for and converts with: its texts would be misread.
inline constexpr int32_t kDrdaCodePageMismatch = 8240;
// A character column described in a CCSID the library has no conversion
// table for: its values cannot be read.
inline constexpr int32_t kDrdaColumnCodePage = 8241;

// True for the codes above that say the host's reply could not be used.
inline constexpr bool IsProtocolError(int32_t code) {
  return code >= kDrdaNoQueryData && code <= kDrdaUnexpectedObject;
}

}  // namespace qx::drda

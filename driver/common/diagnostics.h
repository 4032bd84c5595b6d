// The SQLSTATE and message pairs that the driver posts, by string-table id
// (resources/morven32.str holds the texts).
#pragma once

namespace qx::driver {

struct DiagnosticPair {
  unsigned state_id;
  unsigned message_id;
};

namespace diag {
// Neither id has an entry: posting it stores an empty SQLSTATE and message.
inline constexpr DiagnosticPair kEmpty{601, 635};
inline constexpr DiagnosticPair kWrongParameterCount{603, 636};
inline constexpr DiagnosticPair kRestrictedType{604, 637};
inline constexpr DiagnosticPair kConnectionInUse{605, 638};
inline constexpr DiagnosticPair kConnectionNotOpen{606, 639};
inline constexpr DiagnosticPair kGenericError{608, 641};
inline constexpr DiagnosticPair kGeneralError{608, 642};
inline constexpr DiagnosticPair kInfoStoreMissing{608, 672};
inline constexpr DiagnosticPair kReadOnlyDriver{608, 810};
inline constexpr DiagnosticPair kMemoryFailure{609, 643};
inline constexpr DiagnosticPair kInvalidColumn{610, 644};
inline constexpr DiagnosticPair kProgramTypeRange{611, 667};
inline constexpr DiagnosticPair kDataTruncated{612, 645};
inline constexpr DiagnosticPair kSqlTypeRange{612, 668};
inline constexpr DiagnosticPair kInvalidArgument{613, 647};
inline constexpr DiagnosticPair kNoDownloadRemote{613, 823};
inline constexpr DiagnosticPair kDownloadTranslation{613, 824};
inline constexpr DiagnosticPair kFunctionSequence{614, 648};
inline constexpr DiagnosticPair kInvalidTransactionCode{615, 649};
inline constexpr DiagnosticPair kNoCursorName{616, 650};
inline constexpr DiagnosticPair kInvalidLength{617, 651};
inline constexpr DiagnosticPair kInvalidParameterNumber{618, 652};
inline constexpr DiagnosticPair kInvalidScale{619, 656};
inline constexpr DiagnosticPair kFunctionTypeRange{620, 657};
inline constexpr DiagnosticPair kInfoTypeRange{621, 658};
inline constexpr DiagnosticPair kRowValueRange{622, 653};
inline constexpr DiagnosticPair kInvalidCompletion{624, 655};
// "22008" / "Datetime field overflow": a value (host data, character data or a
// bound parameter) that is no valid date, time or timestamp.
inline constexpr DiagnosticPair kDateTimeOverflow{780, 781};
inline constexpr DiagnosticPair kNotCapable{625, 671};
inline constexpr DiagnosticPair kNoDataPending{626, 664};
inline constexpr DiagnosticPair kNumericRange{627, 665};
inline constexpr DiagnosticPair kInvalidCursorState{628, 661};
inline constexpr DiagnosticPair kInvalidAuthorization{629, 662};
inline constexpr DiagnosticPair kInvalidCursorName{630, 659};
inline constexpr DiagnosticPair kDuplicateCursorName{632, 666};
inline constexpr DiagnosticPair kTranslationDll{634, 669};
inline constexpr DiagnosticPair kStringTruncation{676, 675};
inline constexpr DiagnosticPair kInvalidConnectAttribute{700, 701};
inline constexpr DiagnosticPair kFetchTypeRange{704, 705};
inline constexpr DiagnosticPair kInvalidCursorPosition{706, 707};
// "37000" / "Syntax error or access violation": a statement text that cannot
// be read as given (a NUL inside its length).
inline constexpr DiagnosticPair kSyntaxError{631, 660};
// Follows kSyntaxError's message, before the token the reading stopped at.
inline constexpr const char* kSyntaxErrorTokenPrefix = " - Error found on token: ";
// "S1000" / "Invalid connection string attribute": a connection string that
// cannot be read (a braced value never closed or followed by more text, a
// NUL inside its length).
inline constexpr DiagnosticPair kMalformedConnectionString{608, 701};
inline constexpr DiagnosticPair kDescriptorTypeRange{825, 827};
inline constexpr DiagnosticPair kOptionTypeRange{826, 663};
// A call that gave up waiting for the API lock.
inline constexpr DiagnosticPair kLockTimeout{714, 715};
// A connection whose host link failed earlier (until it is disconnected).
inline constexpr DiagnosticPair kLinkFailure{716, 717};
// A disconnect that ended the connection although the host's conversation
// could not be ended cleanly.
inline constexpr DiagnosticPair kDisconnectError{718, 719};

// SQLSTATE ids of composed reports (the message is built at run time).
inline constexpr unsigned kStateGeneral = 608;        // "S1000"
inline constexpr unsigned kStateMemory = 609;         // "S1001"
inline constexpr unsigned kStateConnectFailed = 607;  // "08004"
inline constexpr unsigned kStateSyntax = 631;         // "37000"
inline constexpr unsigned kStateWarning = 710;        // "01000"
inline constexpr unsigned kStateTimeout = 714;        // "S1T00"
inline constexpr unsigned kStateLinkFailure = 716;    // "08S01"
// What an "08S01" message says to do, added where a composed one lacks it.
inline constexpr unsigned kLinkFailureHint = 852;

// Texts of composed host reports.
// A transfer OPTIONS request whose reply opened a request.
inline constexpr unsigned kTransferOptionsOpened = 853;
// A date or time value outside the form asked for, on each path (&1 the
// type, &2 the value, &3 the column, &4 the form).
inline constexpr unsigned kDrdaDateTimeForm = 854;
inline constexpr unsigned kTransferDateTimeForm = 855;

// Prefixes of composed host texts.
inline constexpr unsigned kPrefixSql400 = 673;
inline constexpr unsigned kPrefixDrdaError = 828;
inline constexpr unsigned kPrefixTransfer = 691;
inline constexpr unsigned kPrefixRouter = 692;
// Texts of the driver's own transfer reports, after kPrefixTransfer; "&1",
// "&2", ... stand for what the report names.
inline constexpr unsigned kNothingOpened = 892;
inline constexpr unsigned kRecordLengthFault = 893;
inline constexpr unsigned kPrefixPcSupport = 674;
}  // namespace diag

}  // namespace qx::driver

// The messages of the host's file-transfer function. The six refusals of a
// SELECT outside what the transfer form carries tell the client to run the
// statement through the relational database instead.
#pragma once

namespace qx::hostsim::transfer {

enum class Refusal {
  kNotSupported,   // a statement the transfer function does not run
  kSetOperation,   // UNION, EXCEPT, INTERSECT
  kSyntax,         // text the transfer function cannot read
  kSubselect,      // a nested SELECT
  kRecordTooLong,  // more than one record can carry
  kFieldType,      // a type the transfer form cannot carry (FLOAT, REAL, ...)
  kBadPassword,
  kBadName,  // an extract or replace name that is not one LIB/NAME token
  kObjectNotFound,
  kNotAuthorised,
  kBadRecord,  // an uploaded record that does not match the description
  kNoOpenRequest,
  kReplaceFailed,
  kTooManyRequests,
  kBadOptions,
};

struct MessageText {
  Refusal refusal;
  const char* text;
};

inline constexpr MessageText kMessages[] = {
    {Refusal::kNotSupported, "WS9826 Statement not supported by the transfer function."},
    {Refusal::kSetOperation,
     "WS2553 UNION, EXCEPT and INTERSECT not supported by the transfer function."},
    {Refusal::kSyntax, "WS2565 SQL syntax not supported by the transfer function."},
    {Refusal::kSubselect, "WS2560 Subselect not supported by the transfer function."},
    {Refusal::kRecordTooLong, "WS2561 Record too long for the transfer function."},
    {Refusal::kFieldType, "WS2506 Field type not supported by the transfer function."},
    {Refusal::kBadPassword, "CPF22E2 Password not correct for user profile."},
    {Refusal::kBadName, "WS9860 Name in request not valid."},
    {Refusal::kObjectNotFound, "CPF9801 Object not found."},
    {Refusal::kNotAuthorised, "CPF9802 Not authorized to object."},
    {Refusal::kBadRecord, "WS9010 Record does not match the field descriptions."},
    {Refusal::kNoOpenRequest, "WS9011 No open request with this handle."},
    {Refusal::kReplaceFailed, "WS9012 Records could not be written to the file."},
    {Refusal::kTooManyRequests, "WS9013 Too many open requests on this conversation."},
    {Refusal::kBadOptions, "WS9014 OPTIONS clause not valid."},
};

inline const char* MessageFor(Refusal refusal) {
  for (const MessageText& m : kMessages)
    if (m.refusal == refusal) return m.text;
  return "WS9826 Statement not supported by the transfer function.";
}

}  // namespace qx::hostsim::transfer

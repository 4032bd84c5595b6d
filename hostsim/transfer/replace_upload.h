// REPLACE f1, f2, ... INTO LIB/FILE: the upload of the transfer function. The
// host describes the named fields, takes one record per send (the fields in
// host form, then one null-map byte per field) and, when the client keeps
// what it sent, replaces the file's records with them in one transaction.
// Names are checked tokens and must exist in the catalog; values reach SQLite
// only as bound parameters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/host_forms.h"
#include "hostsim/host_store.h"
#include "hostsim/transfer/record_forms.h"
#include "hostsim/transfer/transfer_messages.h"

namespace qx::hostsim::transfer {

struct ReplaceRequest {
  std::vector<std::string> fields;
  std::string lib, file;
};

bool ParseReplace(std::string_view text, ReplaceRequest& out);

class ReplaceUpload {
 public:
  // Checks the file (a table), the fields and the caller's authority (INSERT
  // and DELETE); false with the refusal.
  // `privileges`: what the caller holds on the file.
  bool Begin(HostStore& store, const ReplaceRequest& request,
             const std::vector<std::string>& privileges, const DateTimeOptions& options,
             Refusal& refusal);
  const std::vector<TransferField>& fields() const { return fields_; }
  // One record; false when it does not match the descriptions, with `why`
  // naming the record, the field and its value.
  bool Add(const uint8_t* record, size_t size, const EbcdicCodec& codec, std::string& why);
  // Replaces the file's records with those sent.
  bool Commit(HostStore& store, std::string& error);
  size_t record_count() const { return rows_.size(); }

 private:
  std::string lib_, file_;
  std::vector<TransferField> fields_;
  std::vector<std::vector<std::optional<std::string>>> rows_;
};

}  // namespace qx::hostsim::transfer

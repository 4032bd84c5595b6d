// The extract requests of the transfer function over the host's catalog:
// "EXTRACT TABLES" (libraries), "EXTRACT TABLES LIB/[NAME]" (files with their
// texts), "EXTRACT TABLES(AUT) LIB/" (files with the caller's authorities) and
// "EXTRACT COLUMNS LIB/FILE". The name is one LIB/NAME token checked
// character by character; it reaches SQLite only as a bound value.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "hostsim/host_forms.h"
#include "hostsim/host_store.h"
#include "hostsim/transfer/transfer_messages.h"
#include "outside/rispel/transfer_wire.h"

namespace qx::hostsim::transfer {

namespace wire = qx::transfer::wire;

struct ExtractRequest {
  enum class Kind { kLibraries, kTables, kAuthorities, kColumns };
  Kind kind = Kind::kLibraries;
  std::string lib;           // empty: every library
  std::string name;          // exact name, or the prefix of a pattern
  bool any_name = true;      // no name, "%" or "*"
  bool name_prefix = false;  // NAME* or NAME%
};

// False with the refusal when the text is not an extract request this host
// reads.
bool ParseExtract(std::string_view text, ExtractRequest& out, Refusal& refusal);

// Answer records fixed by the readers of each request, offsets in bytes:
//   library: the name (its length is the record's one length)
//   table:   0 "LIB/NAME" (21), 21 blank, 22 attribute "PF" (table) or "LF"
//            (view), 24 blank, 25 text (50); lengths 21, 25, 75
//   authority: a table record, then 75 blank, 76 grantable ("Y" with the
//            grant option), 77 blank,
//            78 SELECT, 79 INSERT, 80 UPDATE, 81 DELETE ("Y"/"N"); lengths
//            21, 25, 75, 82
//   column:  0 name (10), 10 type (5), 15 length, 17 digits, 19 decimal
//            positions (big-endian 16-bit each), 21 text (50), 71 null
//            capability "YES"/"NO " (3); lengths 10, 15, 17, 19, 21, 71, 74
// Texts are those given by LABEL ON, else blanks.
class ExtractCatalog {
 public:
  explicit ExtractCatalog(HostStore& store) : store_(store) {}
  ~ExtractCatalog();
  ExtractCatalog(const ExtractCatalog&) = delete;
  ExtractCatalog& operator=(const ExtractCatalog&) = delete;

  // The answer records for `user`; false with the refusal.
  bool Run(const ExtractRequest& request, const std::string& user, const EbcdicCodec& codec,
           std::vector<wire::Record>& out, Refusal& refusal);
  // The privileges `user` holds on a file, directly or through PUBLIC.
  std::vector<std::string> Privileges(const std::string& user, const std::string& lib,
                                      const std::string& name);

 private:
  struct Object {
    std::string lib, name, kind;
  };
  bool Open();
  std::vector<std::string> Libraries();
  std::vector<Object> Objects(const ExtractRequest& request);
  HostStore& store_;
  sqlite3* db_ = nullptr;
};

}  // namespace qx::hostsim::transfer

// A connection's host profile: what the host side needs to sign on and to
// choose a query path. Built anew at every connection start from the data
// source's keys in "ODBC.INI" and "QX400.INI", so every connect reads the
// settings afresh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qx::driver {

class HostConnectionRecord;

class CDataSourceProfile {
 public:
  // Reads the settings of the connection's data source.
  explicit CDataSourceProfile(const HostConnectionRecord* connection);
  virtual ~CDataSourceProfile() = default;

  std::int16_t appc_buffer_length = 0;
  std::int16_t query_type = 0;    // automatic
  std::int16_t commit_level = 0;  // none
  std::int32_t read_only = 1;
  std::int32_t assistant = 0;            // "SDK"
  std::int32_t conversation_handle = 0;  // written by the DRDA sign-on
  std::int32_t code_page = 0;            // host CCSID
  // The CodePage key as written when it names no page the driver serves
  // (the connection start then fails); empty when it does, or is missing.
  std::string code_page_refused;
  // The DRDA sign-on failed because a reply did not come within its wait.
  bool sign_on_timed_out = false;
  // The DRDA sign-on failed because memory ran out.
  bool sign_on_out_of_memory = false;
  // The connection start was refused before anything was sent: the user id
  // is longer than the host takes (kMaxHostUserId).
  bool user_id_refused = false;
  std::string rdb_name;
  std::uint16_t router_kind = 1;
  std::string lu_alias;
  std::string tp_name;  // may hold raw bytes (a hexadecimal form)
  const HostConnectionRecord* connection = nullptr;

  // The rules by which the keys become values (each used by the constructor).
  static std::int16_t AppcBufferLength(std::string_view value);
  static std::int32_t HostCodePageForOem(int oem_code_page);
  // The CodePage key: a host CCSID of a served page (leading zeros and
  // blanks around it allowed), 0 for a missing key or 0 (the page of the
  // locale), nothing for anything else.
  static std::optional<std::int32_t> HostCodePage(std::string_view value);
  static std::string TransactionProgramName(std::string_view value);
};

}  // namespace qx::driver

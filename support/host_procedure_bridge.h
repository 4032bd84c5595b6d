// The host-procedure bridge: a caller names a built-in host procedure by its
// number, hands over the call text and the data source's connection items,
// binds the call's "?" markers, runs the call and reads its error text. The
// data-queue operations (1 to 19) and the message call (21) go to host-library
// tables that nothing binds; the upload (22) goes through the transfer
// library. One bridge per process; its caller runs one call at a time.
#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "support/host_library_table.h"
#include "support/procedure_parameters.h"
#include "support/transfer_library.h"
#include "support/upload.h"

namespace qx::support {

// What the bridge reaches through the application object.
struct BridgeServices {
  HostLibraryTable* table_a = nullptr;  // data-queue operations
  HostLibraryTable* table_b = nullptr;  // the call that returns host messages
  TransferCalls* transfer = nullptr;    // the upload's transfer library
};

inline constexpr std::uint16_t kProcedureUpload = 22;
inline constexpr std::uint16_t kProcedureMessages = 21;

// The two host-library tables: their entry counts, and what a call answers
// while the library or the entry is missing.
inline constexpr std::size_t kDataQueueTableEntries = 20;
inline constexpr std::int32_t kDataQueueTableMissing = 0;
inline constexpr std::size_t kMessageTableEntries = 3;
inline constexpr std::int32_t kMessageTableMissing = 20;

class CHostProcedureBridge {
 public:
  explicit CHostProcedureBridge(BridgeServices services);
  ~CHostProcedureBridge();
  CHostProcedureBridge(const CHostProcedureBridge&) = delete;
  CHostProcedureBridge& operator=(const CHostProcedureBridge&) = delete;

  // Starts a new call: forgets the previous one, keeps the connection items
  // and parses the call text into parameters.
  void InitProcExt(std::uint16_t procedure_type, const char* call_text, std::uint32_t host_handle,
                   const char* system_name, std::uint16_t router_index, const char* lu_alias,
                   const char* user_id, const char* password, std::uint16_t host_code_page,
                   std::uint16_t appc_buffer_length);
  // Binds the first parameter without a value (a marker); C type 99 takes
  // the default C type of the SQL type. Does nothing when none is left.
  void SetParamProcExt(SQLSMALLINT parameter_type, SQLSMALLINT c_type, SQLSMALLINT sql_type,
                       SQLULEN precision, SQLSMALLINT scale, SQLPOINTER value, SQLLEN buffer_length,
                       SQLLEN* length_indicator);
  // Runs the call; 0 on success, else a status with the error text set.
  std::int32_t ExecProcExt();
  std::int32_t GetErrorLength() const;
  // At most size - 1 characters and a terminator; the count copied.
  std::int32_t GetError(char* buffer, std::int32_t size) const;

  const ProcedureParameters& parameters() const { return parameters_; }
  const UploadFields& upload_fields() const { return upload_fields_; }
  int pc_file_type() const { return pc_file_type_; }
  const std::string& error_text() const { return error_text_; }

 private:
  void Reset();
  std::int32_t RunDataQueue();
  std::int32_t RunMessages();
  std::int32_t RunUpload();
  void RefreshErrorFromHostLibrary();

  BridgeServices services_;
  std::uint16_t procedure_type_ = 0;
  std::uint32_t host_handle_ = 0;
  std::string system_name_;
  std::uint16_t router_index_ = 1;
  std::string lu_alias_;
  std::string user_id_;
  std::string password_;  // passed on to the transfer requests only
  std::uint16_t host_code_page_ = 0;
  std::uint16_t appc_buffer_length_ = 0;
  std::string error_text_;
  ProcedureParameters parameters_;
  UploadFields upload_fields_;
  int pc_file_type_ = 0;
};

// DoNothing: the wait callback of the message call; returns 1. Cursors are
// not shown on this platform, so making the wait cursor current is a no-op.
int WaitCallback();

}  // namespace qx::support

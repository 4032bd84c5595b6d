// What every environment, connection and statement record shares: its error
// slot, the process that created it, and its entry in the liveness set.
// A handle handed to the application is the address of the record itself.
#pragma once

#include <cstdint>

#include "driver/api/error_slot.h"
#include "driver/api/record_liveness.h"
#include "driver/common/odbc_exception.h"

namespace qx::driver {

class CODBCRecord {
 public:
  CODBCRecord(const CODBCRecord&) = delete;
  CODBCRecord& operator=(const CODBCRecord&) = delete;
  virtual ~CODBCRecord();

  RecordKind kind() const { return kind_; }
  std::uint32_t creator_pid() const { return creator_pid_; }
  // True when the calling process created this record (false in a forked
  // child that inherited it).
  bool OwnedByThisProcess() const;

  CODBCError& error() { return error_; }
  void PostError(DiagnosticPair pair, std::int32_t native_error = 0) {
    error_.Set(pair, native_error);
  }
  void PostErrorText(std::string_view state, std::int32_t native_error, std::string_view message) {
    error_.SetText(state, native_error, message);
  }
  void ClearError() { error_.Clear(); }
  // The first step of every body: what SQLError reports if the body is ended
  // by a memory or library failure.
  void ArmError() { error_.Set(diag::kMemoryFailure); }
  // Post and throw in one step: the common end of a failed body.
  [[noreturn]] void Fail(DiagnosticPair pair, SQLRETURN code = SQL_ERROR) {
    PostError(pair);
    throw CODBCException(code);
  }

  void* handle() { return this; }

 protected:
  explicit CODBCRecord(RecordKind kind);

 private:
  RecordKind kind_;
  std::uint32_t creator_pid_;
  CODBCError error_;
};

// A record of the wanted kind from a handle that has already been validated
// (registry walk or liveness test).
template <class Record>
Record* RecordFromHandle(void* handle) {
  return static_cast<Record*>(static_cast<CODBCRecord*>(handle));
}

}  // namespace qx::driver

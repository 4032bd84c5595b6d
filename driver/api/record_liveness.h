// Which record addresses are live driver records, and of which kind. Checked
// in O(1) before any dereference of a handle that did not pass the registry
// walk (SQLError, SQLFetch, SQLGetData), so that a freed or foreign address is
// answered SQL_INVALID_HANDLE instead of being read. The set has its own small
// mutex because SQLError consults it without the API lock.
#pragma once

#include <cstdint>

namespace qx::driver {

enum class RecordKind : std::uint8_t { kEnvironment = 1, kConnection = 2, kStatement = 3 };

class CODBCRecord;

class CRecordLiveness {
 public:
  // Builds the set; called before anything that may outlive it is built.
  static void Initialise();
  static void Add(const CODBCRecord* record, RecordKind kind);
  // Waits for any WithLive call on the record to finish, so that nothing
  // reads a record after its destruction has begun.
  static void Remove(const CODBCRecord* record);
  static bool IsLive(const void* address, RecordKind kind);

  // Runs fn(record) while the record cannot be destroyed; false (fn not run)
  // when the address is not a live record of that kind. fn must be short and
  // must not call back into the driver.
  template <class Fn>
  static bool WithLive(const void* address, RecordKind kind, Fn&& fn) {
    Guard guard;
    CODBCRecord* record = Find(address, kind);
    if (record == nullptr) return false;
    fn(*record);
    return true;
  }

 private:
  class Guard {
   public:
    Guard();
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
  };
  // Only while a Guard is held.
  static CODBCRecord* Find(const void* address, RecordKind kind);
};

}  // namespace qx::driver

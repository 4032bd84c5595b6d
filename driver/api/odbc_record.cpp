// What every environment, connection and statement record shares.
#include "driver/api/odbc_record.h"

#include "platform/process.h"

namespace qx::driver {

CODBCRecord::CODBCRecord(RecordKind kind)
    : kind_(kind), creator_pid_(qx::platform::CurrentProcessId()) {
  error_.Clear();
  CRecordLiveness::Add(this, kind_);
}

CODBCRecord::~CODBCRecord() { CRecordLiveness::Remove(this); }

bool CODBCRecord::OwnedByThisProcess() const {
  return creator_pid_ == qx::platform::CurrentProcessId();
}

}  // namespace qx::driver

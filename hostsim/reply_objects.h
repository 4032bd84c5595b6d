// Reply objects in the layout the client reads: SQLCARD, SQLDARD, the query
// descriptor QRYDSC, and rows in host form for QRYDTA.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "hostsim/ddm_stream.h"
#include "hostsim/host_forms.h"
#include "hostsim/host_types.h"
#include "hostsim/sql_translate.h"

namespace qx::hostsim {

struct SqlcaContext {
  const EbcdicCodec* codec;
  std::string rdb_name;
};

// SQLCARD with only the null indicator: success.
void WriteNullSqlcard(DdmWriter& w);
// SQLCARD with both groups: an error or a warning (+100).
void WriteSqlcard(DdmWriter& w, const SqlcaContext& ctx, const HostSqlError& error,
                  int rowCount = 0);
// SQLDARD: the SQLCA (null when `error` is null) and the column rows.
void WriteSqldard(DdmWriter& w, const SqlcaContext& ctx, const HostSqlError* error,
                  const std::vector<HostColumn>& columns);
// QRYDSC for rows that begin with an SQLCA group, then the data group.
void WriteQrydsc(DdmWriter& w, const std::vector<HostColumn>& columns);

// Appends one row (SQLCA indicator, data group indicator, columns) in host
// form from the current row of `stmt`. False when a number lies beyond its
// column's type (the host's -802): the row is not to be sent.
bool EncodeRow(sqlite3_stmt* stmt, const std::vector<HostColumn>& columns, const EbcdicCodec& codec,
               std::vector<uint8_t>& out);

// The host form of a date, time or timestamp text ("12:30:00" -> "12.30.00").
std::string HostDate(const std::string& text);
std::string HostTime(const std::string& text);
std::string HostTimestamp(const std::string& text);

}  // namespace qx::hostsim

// The host objects that the driver's records hold: one per environment, one
// per statement, and a connection's host profile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/common/statement_kinds.h"
#include "driver/convert/getdata_conversion.h"
#include "driver/gateway/drda_records.h"
#include "driver/host/catalog_store.h"
#include "driver/host/catalog_values.h"
#include "driver/host/data_source_profile.h"

namespace qx::driver {

class HostConnectionRecord;
struct CRowBuffer;

class CHostEnvironment {
 public:
  // `owner` is the value given to the factory: the environment record;
  // `process` the process that created it.
  CHostEnvironment(const void* owner, std::uint32_t process) : owner_(owner), process_(process) {}
  virtual ~CHostEnvironment() = default;
  const void* owner() const { return owner_; }
  std::uint32_t process() const { return process_; }

  // The catalog caches of the process's catalog calls while this is the
  // process's first environment.
  CCatalogCaches& catalog_caches() { return catalog_caches_; }

 private:
  const void* owner_;
  std::uint32_t process_;
  CCatalogCaches catalog_caches_;
};

// One row of a catalog result as the getters read it: the statement's
// current-row key and the catalog result's own current-row state. A cached
// catalog row of a rowset keeps one; selecting it puts it in place.
struct CatalogRowState {
  std::int32_t current_row = 0;
  std::size_t list_row = 0;
  std::vector<std::uint8_t> record;
  ColumnFacts column;
  // The table an SQLColumns row over patterns belongs to.
  std::string qualifier;
  std::string owner;
  std::string table;
};

// What a catalog call leaves on its statement for the fetch and the getters.
struct ColumnPatterns;  // catalog_names.h

struct CatalogResult {
  // The normalised arguments of the last catalog call.
  std::string qualifier;
  std::string owner;
  std::string table;
  // The SQLTables lists, the kind of list the rows were read as (libraries,
  // owners, tables or table types; 0 before any), and the row that is
  // current.
  CCatalogRowStore rows;
  std::uint16_t list_kind = 0;
  std::size_t current_row = 0;
  // The current record of an open catalog request (SQLColumns,
  // SQLColumnPrivileges), converted to ANSI and machine order, and whether
  // the request reads the newer release's column records.
  std::vector<std::uint8_t> record;
  bool newer_columns = false;
  ColumnFacts column;
  // SQLColumns over patterns: on a newer release each record names its
  // library and table, which must match the patterns (the host's LIKE may
  // let more through); on an older one the tables whose columns are still
  // to be read, each by a request of its own, the next one last.
  std::shared_ptr<const ColumnPatterns> column_patterns;
  std::vector<std::pair<std::string, std::string>> tables_to_read;
  // SQLSpecialColumns, SQLTablePrivileges and SQLColumnPrivileges rows.
  std::vector<CSpecialColumnRow> special_columns;
  std::vector<CTablePrivilegeRow> privileges;
  // The index list of the last SQLSpecialColumns; the key columns of
  // SQLPrimaryKeys, in key order.
  std::shared_ptr<const CIndexList> index_list;
  std::vector<CIndexKeyColumn> primary_key;
};

class CHostStatement {
 public:
  virtual ~CHostStatement() = default;

  // 1 with the configured path when that is 1, 2 or 3, else with the
  // run-time path; 0 with `path` untouched when the configured value is
  // outside 0 to 3.
  // Asked for every value read: kept inline.
  int GetQueryPath(std::uint16_t* path, std::uint16_t* /*unused*/ = nullptr) const {
    if (configured_path > kPathRemoteSql) return 0;
    if (path != nullptr) *path = configured_path != kPathAutomatic ? configured_path : runtime_path;
    return 1;
  }

  // The owning connection: its profile gives the DRDA conversation.
  HostConnectionRecord* connection = nullptr;
  bool not_sent = false;
  // Set once the statement is prepared on the DRDA path; an execute then
  // shows nothing more for inspection.
  bool prepared = false;
  bool described_at_prepare = false;
  // The DRDA cursor (0: none) and its column descriptors.
  std::uint16_t drda_cursor = 0;
  std::vector<DRDAColumnDescription> drda_descriptors;
  // The current row, inside the DRDA library's receive buffer until the
  // next fetch or close of the cursor.
  const std::uint8_t* row_data = nullptr;
  const std::uint16_t* row_lengths = nullptr;
  // A fetch of this ODBC call read a row whose query block came with the
  // host's warning (posted): the call answers SQL_SUCCESS_WITH_INFO.
  bool fetch_warning = false;
  // The parameter block of an open with markers and the values it points
  // into; both reused by later opens.
  std::vector<DRDAParameter> param_block;
  std::vector<std::uint8_t> param_data;
  // The open transfer request (-1: none), its field descriptions, the
  // length of its records and the current record, copied out of the
  // transfer library's buffer so that it is converted in our own memory.
  std::int32_t transfer_handle = -1;
  std::vector<TransferField> transfer_fields;
  std::uint16_t transfer_record_length = 0;
  std::vector<std::uint8_t> transfer_record;
  // The describe at prepare cut a "WHERE 0 = 1" ending: the execution must
  // run the real text, not fetch from that request.
  bool described_without_false_where = false;
  // How far SQLGetData has read a long value of the current row.
  GetDataPieces pieces;
  // While a cached row of the rowset is selected as the current row, the
  // statement's own row: its DRDA pointers, or its catalog state. A
  // selected transfer row changes places with the statement's own record
  // and the fields' converted flags (so that a value converted in place
  // before is never converted twice): `selected_row` holds the statement's
  // own until RestoreCurrentRow puts it back.
  std::uint8_t selected_row_form = 0;  // 0 none, else the form selected
  const std::uint8_t* saved_row_data = nullptr;
  const std::uint16_t* saved_row_lengths = nullptr;
  CRowBuffer* selected_row = nullptr;
  CatalogRowState saved_catalog_row;
  std::uint16_t configured_path = kPathAutomatic;
  // Every statement starts on the transfer path; translation or the
  // transfer function's refusal moves it to DRDA.
  std::uint16_t runtime_path = kPathTransfer;
  std::int32_t drda_preference = 0;
  std::int32_t builtin_procedure = 0;
  std::uint16_t cursor_number = 0;
  CatalogResult catalog;
};

}  // namespace qx::driver

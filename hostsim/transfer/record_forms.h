// Field descriptions and records of the transfer function in host form:
// EBCDIC text, big-endian binary, zoned and packed decimal, dates and times
// in the formats that an OPTIONS request chose, and one null-map byte per
// field at the end of each record.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/host_forms.h"
#include "hostsim/host_types.h"
#include "outside/rispel/transfer_wire.h"

namespace qx::hostsim::transfer {

namespace wire = qx::transfer::wire;

enum class DateFormat { kIso, kUsa, kEur, kJis, kMdy, kDmy, kYmd, kJul };
enum class TimeFormat { kIso, kUsa, kEur, kJis, kHms };

struct DateTimeOptions {
  DateFormat date = DateFormat::kIso;
  char date_separator = '-';  // for MDY, DMY, YMD and JUL; 0 = none
  TimeFormat time = TimeFormat::kIso;
  char time_separator = '.';  // for HMS; 0 = none
};

// Reads the clauses of an OPTIONS request (" TIMFMT(ISO)  DATSEP('-') ...").
// Values the host does not know (DFT, DDS) keep the default. False when the
// text is not a list of KEY(VALUE) clauses.
bool ParseOptions(std::string_view clauses, DateTimeOptions& out);

// A date ("YYYY-MM-DD") or time ("HH.MM.SS") in the chosen format.
std::string FormatDate(std::string_view iso, const DateTimeOptions& options);
std::string FormatTime(std::string_view iso, const DateTimeOptions& options);
int DateLength(const DateTimeOptions& options);

// How one field travels.
struct TransferField {
  HostColumn column;
  uint8_t type = 0;
  int size = 0;  // bytes in the record (a varying field's 2-byte length included)
};

// The field of a host column; nullopt when the transfer form cannot carry it.
std::optional<TransferField> FieldFor(const HostColumn& column, const DateTimeOptions& options);

// The 35-byte description. `packedLengthInDigits`: an upload's description
// gives a packed field's precision, a query's its bytes.
wire::Description Describe(const TransferField& field, const EbcdicCodec& codec,
                           bool packedLengthInDigits);

// One record from the current row of `stmt`: the fields, then the null map.
// `fits` (when given) turns false for a number beyond its field's type,
// which goes out as zero.
std::vector<uint8_t> EncodeRecord(sqlite3_stmt* stmt, const std::vector<TransferField>& fields,
                                  const EbcdicCodec& codec, const DateTimeOptions& options,
                                  bool* fits = nullptr);

// A decimal in zoned form back to text; false for a bad digit.
bool DecodeZoned(const uint8_t* data, int digits, int scale, std::string& out);

}  // namespace qx::hostsim::transfer

// One column of the current row, in its host form, written to an
// application's buffer as the C type it asks for; and the copy routines that
// every text answer of the result functions goes through.
//
// Every routine reports through the statement it works for: a warning or a
// failure is posted into the statement's error slot (ConversionContext) and
// thrown as CODBCException with the return code to give back.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "driver/common/diagnostics.h"
#include "driver/common/odbc_exception.h"
#include "driver/convert/type_mapping.h"
#include "driver/gateway/drda_records.h"
#include "shared/c_types.h"
#include "shared/date_time.h"

namespace qx::driver {

namespace diag {
// "01004" / "[Vorlane][VL/VLODBC] Data truncated": a text that did not fit.
inline constexpr DiagnosticPair kConversionTruncated{711, 645};
// "22005" / "[Vorlane][VL/VLODBC] Error in assignment": a decimal digit that
// is no digit, or character data that is no number.
inline constexpr DiagnosticPair kInvalidCharacter{712, 713};
// "22002" / "[Vorlane][VL/VLODBC] Indicator variable required but not
// supplied": a NULL value with nowhere to say so.
inline constexpr DiagnosticPair kIndicatorRequired{890, 891};
}  // namespace diag

enum class HostValueKind : std::uint8_t;

// What a conversion needs of its statement: the error slot, and the host text
// tables of the statement's query path (the transfer request's or the DRDA
// conversation's).
class ConversionContext : public HostTextConverter {
 public:
  virtual void PostDiagnostic(DiagnosticPair pair) = 0;
  // A DATE, TIME or TIMESTAMP value (`kind`, its text as read) of result
  // column `column` that is not in the form the query asked the host for:
  // the host's reply is at fault. Posts the report of the statement's query
  // path; the caller throws.
  virtual void PostHostForm(HostValueKind kind, std::string_view text, SQLUSMALLINT column);
  // The date a time of day alone stands on when it is read as a timestamp:
  // today's, by the local clock.
  virtual DATE_STRUCT Today();
};

// Where the value goes: the application's C type, buffer, buffer length
// (bytes, the terminator of a text included) and length/indicator (may be
// null).
struct GetDataTarget {
  SQLSMALLINT c_type = SQL_C_DEFAULT;
  SQLPOINTER buffer = nullptr;
  SQLLEN buffer_length = 0;
  SQLLEN* indicator = nullptr;
};

// How far SQLGetData has read a text value of the current row, so that a
// long value can be read in pieces. The statement keeps one and resets it
// for every new row; SQLFetch's bound columns pass none.
struct GetDataPieces {
  SQLUSMALLINT column = 0;  // 0: no column is being read
  std::size_t offset = 0;   // characters already handed out
  // The column's value was given whole (not character data in pieces): a
  // further read of it answers no data, as for a text read to its end.
  bool whole_given = false;
  void Reset() {
    column = 0;
    offset = 0;
    whole_given = false;
  }
};

// The current transfer record: the values in field order, then one null-map
// byte per field (0xF1 NULL). `length` is the record length that the
// describe computed (fields plus their sizes).
struct TransferRecord {
  std::uint8_t* data = nullptr;
  std::size_t length = 0;
  std::span<TransferField> fields;
};
inline constexpr std::uint8_t kTransferNullByte = 0xF1;

// The current DRDA row: the value of column n starts at data + offsets[n-1];
// a column with the null-indicator flag begins with an indicator byte, 0xFF
// meaning NULL.
struct DrdaRow {
  const std::uint8_t* data = nullptr;
  const std::uint16_t* offsets = nullptr;
  std::span<const DRDAColumnDescription> columns;
};
inline constexpr std::uint8_t kDrdaNullIndicator = 0xFF;

// One value of the current row read from its host form into a form that no
// longer depends on the query path: both paths hand their values to the same
// conversion rules (ConvertHostValue), so a value reads the same on either.
enum class HostValueKind : std::uint8_t {
  kNone,       // a host type that converts to no C type ("07006")
  kInteger,    // a binary integer with `scale` implied decimals
  kDecimal,    // packed (`packed`) or zoned digits with `scale`; `bytes`, `length`
  kReal,       // a 4-byte floating value, held exactly in `real`
  kDouble,     // an 8-byte floating value
  kCharacter,  // character data: ANSI text
  kBytes,      // the byte types, read as the text the copy routines give
  // The date and time kinds last, in this order (a value is one of them
  // when its kind is kDate or after).
  kDate,       // host-form text: YYYY-MM-DD
  kTime,       //                HH.MM.SS
  kTimestamp,  //                YYYY-MM-DD-HH.MM.SS.NNNNNN
};

struct HostValue {
  HostValueKind kind = HostValueKind::kNone;
  // The column's SQL type as it is described: SQL_C_BINARY gives the value
  // in the binary form of that type's default C type.
  SQLSMALLINT sql_type = 0;
  bool packed = false;
  std::int16_t scale = 0;
  std::int64_t integer = 0;
  double real = 0;
  // kDecimal: the host bytes; the text kinds: the characters (of a date,
  // time or timestamp the host's, until ConvertHostDateTime has read them).
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  // The date and time kinds: their fields, read (and checked) from the text.
  const qx::shared::DateTimeFields* date_time = nullptr;

  std::string_view Text() const { return {reinterpret_cast<const char*>(bytes), length}; }
};

// Writes the value as `target.c_type` (resolved: not SQL_C_DEFAULT) by the
// ODBC 2.x conversion rules, the same for both paths:
// - a number, date, time or timestamp as SQL_C_CHAR is whole, or, when only
//   fraction digits do not fit, cut behind the last that fits ("01004");
//   otherwise "22003" and nothing written; only character data is handed out
//   in pieces (`pieces`, when given);
// - SQL_C_BINARY of character data is its bytes without a terminator, of any
//   other value the binary form of its default C type ("22003" when the
//   buffer is smaller);
// - the integer C types take the whole part, checked against the type's
//   range ("22003"), a dropped fraction giving "01004";
// - floating values convert exactly to SQL_C_DOUBLE and to the shortest text
//   that reads back as the same value;
// - character data that is no number gives "22005" to a numeric C type, no
//   date, time or timestamp "22008" to those C types; a conversion that ODBC
//   does not define gives "07006".
// A warning ("01004") is thrown after the value is written.
void ConvertHostValue(ConversionContext& context, const HostValue& value,
                      const GetDataTarget& target, SQLUSMALLINT column, GetDataPieces* pieces);

// The C types a result value is converted to: ODBC 2.x's own (the ones the
// conversion above writes) and SQL_C_DEFAULT. A bound column of any other
// type could only fail on every row, so SQLBindCol refuses it.
constexpr bool IsResultCType(SQLSMALLINT c_type) {
  if (c_type == SQL_C_DEFAULT) return true;
  const qx::shared::CTypeFacts* facts = qx::shared::CTypeFactsOf(c_type);
  return facts != nullptr && facts->odbc2;
}

// The two halves of CHostAccess::ConvertColumnValue (column from 1). A
// DATE, TIME or TIMESTAMP value that is not in the ISO form both paths ask
// the host for (qx::shared::ReadIsoHostValue) is refused on every C type
// (ConversionContext::PostHostForm, SQL_ERROR), never read by another rule.
// A NULL gives SQL_NULL_DATA (DeliverNull), except as a C type that the
// column's values never convert to: then "07006", as for every value of the
// column.
void ConvertTransferColumn(ConversionContext& context, TransferRecord& record, SQLUSMALLINT column,
                           const GetDataTarget& target, GetDataPieces* pieces);
void ConvertDrdaColumn(ConversionContext& context, const DrdaRow& row, SQLUSMALLINT column,
                       const GetDataTarget& target, GetDataPieces* pieces);

// Clears every field's per-record state; after each new transfer record.
std::size_t ResetRowConversion(std::span<TransferField> fields);

// The once-per-record fixes of a transfer value in place; each does nothing
// when the field is already converted for this record.
void FixTransferText(HostTextConverter& text, TransferField& field, std::uint8_t* value,
                     std::size_t length);
void FixTransferInt16(TransferField& field, std::uint8_t* value);
void FixTransferInt32(TransferField& field, std::uint8_t* value);
void FixTransferZoned(TransferField& field, std::uint8_t* value, std::size_t length);
void FixTransferPacked(TransferField& field, std::uint8_t* value, std::size_t length);

// Text into an application buffer of `buffer_length` bytes (terminator
// included). Trailing blanks are dropped, never the first character; a NUL
// is one of the text's bytes, also as its first. The length written is the
// whole text's; a text that does not fit keeps its first buffer_length - 1
// characters and a terminator, with "01004" posted and SQL_SUCCESS_WITH_INFO
// thrown. A buffer length of 0 writes only the length (with the warning when
// the text is not empty); a negative one writes nothing.
void CopyOutString(ConversionContext& context, std::string_view text, SQLPOINTER buffer,
                   SQLLEN buffer_length, SQLLEN* length);
// The same with 16-bit lengths (names and attribute texts); a length beyond
// the 16-bit range is reported as 32767. A null buffer gives the length and
// no warning.
void CopyOutStringShort(ConversionContext& context, std::string_view text, SQLPOINTER buffer,
                        SQLSMALLINT buffer_length, SQLSMALLINT* length);
// Host text converted to ANSI (the source is not changed), then copied as
// CopyOutString does.
void CopyDrdaText(ConversionContext& context, const std::uint8_t* text, std::size_t text_length,
                  SQLPOINTER buffer, SQLLEN buffer_length, SQLLEN* length);

// The decimal text of a packed value of `length` bytes (2 x length - 1
// digits) or a zoned value of `length` digits: "-" when negative, leading
// zeros and trailing fraction zeros dropped, "0" when no digit is left. A
// digit that is no digit (a nibble above 9, a zoned digit before the last
// whose zone is not 0xF) gives kInvalidCharacter.
ReadStatus PackedToText(const std::uint8_t* value, std::size_t length, int scale, std::string& out);
ReadStatus ZonedToText(const std::uint8_t* value, std::size_t length, int scale, std::string& out);

// Posts the pair and throws the return code.
[[noreturn]] void RaiseConversion(ConversionContext& context, DiagnosticPair pair, SQLRETURN code);

// A NULL value: SQL_NULL_DATA in the length/indicator. Without one the value
// cannot be told from the buffer's old contents: "22002". Like any value
// other than character data it is given once: a further read of the same
// column answers SQL_NO_DATA_FOUND.
inline void DeliverNull(ConversionContext& context, const GetDataTarget& target,
                        SQLUSMALLINT column, GetDataPieces* pieces) {
  if (pieces != nullptr && pieces->column == column && pieces->whole_given)
    throw CODBCException(SQL_NO_DATA_FOUND);
  if (target.indicator == nullptr) RaiseConversion(context, diag::kIndicatorRequired, SQL_ERROR);
  *target.indicator = SQL_NULL_DATA;
  if (pieces != nullptr) {
    pieces->Reset();
    pieces->column = column;
    pieces->whole_given = true;
  }
}

// The NULL of a column whose values are of `kind`, read as `c_type`
// (resolved: not SQL_C_DEFAULT): where those values never convert to the C
// type, refused as they are ("07006"), so that the column answers one way
// whatever the row holds and an application learns of the wrong type from
// the first row; else as DeliverNull.
void DeliverColumnNull(ConversionContext& context, HostValueKind kind, SQLSMALLINT c_type,
                       const GetDataTarget& target, SQLUSMALLINT column, GetDataPieces* pieces);

}  // namespace qx::driver

// What the translation needs of the statement it works on, and what it gives
// back. The driver's statement record implements the interface; the
// translation library itself knows nothing of the driver's records, so it
// builds and is tested alone.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "driver/common/statement_kinds.h"
#include "driver/convert/parameter_rules.h"
#include "driver/translate/translate_messages.h"

namespace qx::translate {

class CActionStream;

// Query paths and statement kinds are the driver's own numbers.
using qx::driver::kKindBuiltinProcedure;
using qx::driver::kKindDelete;
using qx::driver::kKindInsert;
using qx::driver::kKindNone;
using qx::driver::kKindSelect;
using qx::driver::kKindUpdate;
using qx::driver::kPathAutomatic;
using qx::driver::kPathDRDA;
using qx::driver::kPathRemoteSql;
using qx::driver::kPathTransfer;

// One bound parameter as the application described it.
using ParameterBinding = qx::driver::ParameterValue;

// The data source's date and time form codes, each a digit character.
struct DateTimeSettings {
  char date_format = '1';
  char date_separator = '4';
  char time_format = '1';
  char time_separator = '0';
};

// The facts of the statement's connection that the translation reads.
struct ConnectionFacts {
  std::string database;  // the data source's library list ("SALES,COMMON")
  std::string user_id;
  // The profile's query type; none when the connection has no profile.
  std::optional<std::uint16_t> profile_query_type;
};

// How a parameter marker is written on a path that carries values in its
// text (the transfer path): the bound value's literal; " ? " as the
// statement wrote it (SQLNativeSql's answer); or " NULL " (a description of
// the statement asked before any value is known).
enum class MarkerForm : std::uint8_t { kValues, kMarkers, kNulls };

// What a translation gives its statement: the translated statement (its
// action stream, whose output is the host text for the current query path and
// which names a DOWNLOAD statement's query-definition file) and what the
// translation found out about the statement. The statement keeps these and
// calls the host itself.
struct Translation {
  std::unique_ptr<CActionStream> stream;
  std::uint16_t kind = kKindNone;
  std::uint16_t parameter_count = 0;
  // Whether the statement has a host statement: without one, the query-path
  // fields below are neither read nor changed.
  bool has_host_statement = true;
  std::uint16_t configured_path = kPathAutomatic;
  std::uint16_t runtime_path = kPathTransfer;
  std::int32_t drda_preference = 0;
  std::int32_t builtin_procedure = 0;
  MarkerForm marker_form = MarkerForm::kValues;

  Translation();
  ~Translation();
  Translation(Translation&&) noexcept;
  Translation& operator=(Translation&&) noexcept;

  // The host text, or null when none was built.
  const char* HostText() const;
};

// What the translation reads of the statement's surroundings.
class TranslationTarget {
 public:
  virtual ~TranslationTarget() = default;

  // The statement's ODBC SQL text (empty when it has none).
  virtual std::string_view SqlText() const = 0;

  // The connection's facts; false when the statement has no connection.
  virtual bool GetConnectionFacts(ConnectionFacts& out) const = 0;
  // The data source's "OptSelectFlag" value (empty when the key is missing).
  virtual std::string OptSelectFlagValue() const = 0;
  // The DRDA cursor number of the connection's statement whose cursor name
  // is `name`, or 0 when there is none or it has no open cursor.
  virtual std::uint16_t CursorNumberOf(std::string_view name) const = 0;

  // Parameter record `index` (from 0); false when it does not exist yet.
  virtual bool GetParameter(std::uint16_t index, ParameterBinding& out) const = 0;
  // The data source's date and time form codes; null when there are none.
  virtual const DateTimeSettings* DateTimeFormats() const = 0;

  // Posts the pair into the statement's error slot and throws the driver's
  // exception with SQL_ERROR. Never returns.
  [[noreturn]] virtual void Fail(MessagePair pair) = 0;
  // The same with `detail` appended to the message text. A statement that
  // cannot carry the detail posts the pair alone.
  [[noreturn]] virtual void FailWithDetail(MessagePair pair, std::string_view detail) {
    (void)detail;
    Fail(pair);
    std::abort();  // Fail never returns
  }
  // Posts a warning about the value being written (a part of it was cut
  // off); the work goes on, and the execution ends with
  // SQL_SUCCESS_WITH_INFO. A statement that cannot carry it ignores it.
  virtual void Warn(MessagePair pair) { (void)pair; }
};

// The path a statement's host text is spelled for: the configured path when it
// is 1, 2 or 3, otherwise the run-time path.
inline std::uint16_t EffectiveQueryPath(const Translation& translation) {
  if (!translation.has_host_statement) return kPathAutomatic;
  std::uint16_t configured = translation.configured_path;
  if (configured >= kPathDRDA && configured <= kPathRemoteSql) return configured;
  return translation.runtime_path;
}

inline bool IsDrdaSide(std::uint16_t path) { return path == kPathDRDA || path == kPathRemoteSql; }

}  // namespace qx::translate

// What the translation needs of the statement it works on. The driver's
// statement record implements this interface; the translation library itself
// knows nothing of the driver's records, so it builds and is tested alone.
#pragma once

#include "driver/common/statement_kinds.h"
#include "driver/host/parameter_rules.h"
#include "driver/translate/translate_messages.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

class TranslationTarget {
 public:
  virtual ~TranslationTarget() = default;

  // The statement's ODBC SQL text (empty when it has none).
  virtual std::string_view SqlText() const = 0;

  // The statement's stream slot: the translation replaces its content.
  virtual std::unique_ptr<CActionStream>& Stream() = 0;

  virtual std::uint16_t StatementKind() const = 0;
  virtual void SetStatementKindValue(std::uint16_t kind) = 0;
  virtual std::uint16_t ParameterCount() const = 0;
  virtual void SetParameterCount(std::uint16_t count) = 0;

  // The host statement's query-path fields; HasHostStatement is false while
  // the statement has no host statement (the setters then do nothing).
  virtual bool HasHostStatement() const = 0;
  virtual std::uint16_t ConfiguredPath() const = 0;
  virtual void SetConfiguredPath(std::uint16_t path) = 0;
  virtual std::uint16_t RuntimePath() const = 0;
  virtual void SetRuntimePath(std::uint16_t path) = 0;
  virtual std::int32_t DrdaPreference() const = 0;
  virtual void SetDrdaPreference(std::int32_t value) = 0;
  virtual std::int32_t BuiltinProcedure() const = 0;
  virtual void SetBuiltinProcedure(std::int32_t number) = 0;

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

  // The host work of an execution (the host-access object's Execute).
  virtual void HostExecute() = 0;
  // The support library's conversion of a DOWNLOAD request into a SELECT:
  // true with the SELECT in `select_text`, false when it cannot be done.
  virtual bool ConvertDownload(const std::string& request, std::string& select_text) = 0;
};

// The path a statement's host text is spelled for: the configured path when it
// is 1, 2 or 3, otherwise the run-time path.
inline std::uint16_t EffectiveQueryPath(const TranslationTarget& target) {
  if (!target.HasHostStatement()) return kPathAutomatic;
  std::uint16_t configured = target.ConfiguredPath();
  if (configured >= kPathDRDA && configured <= kPathRemoteSql) return configured;
  return target.RuntimePath();
}

inline bool IsDrdaSide(std::uint16_t path) { return path == kPathDRDA || path == kPathRemoteSql; }

}  // namespace qx::translate

// What the host side reads and writes of the driver's connection and
// statement records. The ODBC layer's records implement these interfaces; the
// host side knows nothing else of them, so its code never names the ODBC
// layer's classes.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/common/diagnostics.h"
#include "driver/convert/parameter_rules.h"

namespace qx::driver {

class CDataSourceProfile;
class CHostStatement;
class ScrollCursor;
struct GetDataTarget;

// A connection: the identity of its data source, its host profile and its
// error slot.
class HostConnectionRecord {
 public:
  // Filled by the connect functions; the user id, server and Database are
  // upper-cased once the sign-on succeeded.
  virtual const std::string& dsn() const = 0;
  virtual const std::string& user() const = 0;
  virtual const std::string& password() const = 0;
  virtual const std::string& server() const = 0;
  virtual const std::string& database() const = 0;
  // The remote-SQL session value (0 from construction on).
  virtual std::int32_t remote_session() const = 0;
  // The application's window that owns the connection's dialogs; may be null.
  virtual const void* owner_window() const = 0;
  // The host profile, null until the first connection start; the record
  // keeps the pointer, the host-access object creates and deletes it.
  virtual CDataSourceProfile* profile() const = 0;
  virtual void set_profile(CDataSourceProfile* profile) = 0;
  virtual bool IsConnected() const = 0;
  // The seconds the application gave the sign-on (SQL_LOGIN_TIMEOUT); 0 when
  // it set none, and the "PartnerWait" setting bounds the wait alone.
  virtual std::uint32_t LoginTimeoutAsked() const { return 0; }
  // The connection's host link failed: its DRDA conversation is gone (the
  // host went away, or a reply did not come in time and the conversation was
  // ended). Every later call that needs the host reports "08S01" until the
  // application disconnects; a new connect starts afresh.
  virtual void MarkLinkLost() {}
  virtual bool link_lost() const { return false; }
  // Stores the three values into the connection's error slot.
  virtual void PostErrorText(std::string_view state, std::int32_t native_error,
                             std::string_view message) = 0;

 protected:
  ~HostConnectionRecord() = default;
};

// A statement: its connection and host statement, what translation made of
// its text, its parameters, its result counters and its error slot.
class HostStatementRecord {
 public:
  // The statement's own connection (null only for a record being destroyed).
  virtual HostConnectionRecord* connection() const = 0;
  // The host-side object of the statement; null when it could not be made.
  virtual CHostStatement* host_statement() const = 0;
  // The seconds the application gave each host call of the statement
  // (SQL_QUERY_TIMEOUT, which reads back 0 all the same); 0 when none.
  virtual std::uint32_t QueryTimeoutAsked() const { return 0; }

  // The application's SQL text.
  virtual std::string_view SqlText() const = 0;
  // Set by translation.
  virtual std::uint16_t StatementKind() const = 0;
  virtual std::uint16_t ParameterCount() const = 0;
  // Whether the statement has been translated (it then has host text to
  // build), and the text for its current query path: null when none was
  // built. The inspection dialog may replace it; the transfer path's
  // fall-back rebuilds it for the DRDA path.
  virtual bool IsTranslated() const = 0;
  virtual const char* HostText() const = 0;
  // For a text that holds no statement (escapes alone), the token a syntax
  // error names when it is run; empty otherwise.
  virtual std::string_view NoStatementToken() const { return {}; }
  virtual void ReplaceHostText(std::string_view text) = 0;
  virtual void RebuildHostText() = 0;

  // Parameter records the application has bound, and the values of record
  // `index` (from 0) for the parameter set that runs now; false when the
  // record does not exist.
  virtual std::size_t BoundParameterCount() const = 0;
  virtual bool GetParameter(std::uint16_t index, ParameterValue& out) const = 0;

  // The execution state (1 allocated, 2 prepared, 3 needs data, 4 executed).
  virtual std::uint16_t state() const = 0;
  // A statement option's current value.
  virtual SQLULEN OptionValue(SQLUSMALLINT option) const = 0;
  // Rows read since the execution (-1 once the end was reached), the key of
  // the current row, and the result's column count.
  virtual std::int32_t row_counter() const = 0;
  virtual void set_row_counter(std::int32_t value) = 0;
  virtual std::int32_t current_row() const = 0;
  virtual void set_current_row(std::int32_t value) = 0;
  virtual std::int16_t result_columns() const = 0;
  virtual void set_result_columns(std::int16_t count) = 0;
  // The scroll position and cached rowset of the open result.
  virtual ScrollCursor& scroll() = 0;

  // The statement's error slot.
  virtual void PostError(DiagnosticPair pair, std::int32_t native_error) = 0;
  virtual void PostErrorText(std::string_view state, std::int32_t native_error,
                             std::string_view message) = 0;
  // Posts a warning about the execution under way (a parameter value that
  // lost a part on its way to the host): the execution goes on and ends with
  // SQL_SUCCESS_WITH_INFO.
  virtual void PostWarning(DiagnosticPair pair) = 0;

 protected:
  ~HostStatementRecord() = default;
};

// Posts the pair into the statement's error slot and throws SQL_ERROR.
[[noreturn]] void FailStatement(HostStatementRecord& statement, DiagnosticPair pair);

// The same with `detail` after the pair's message (native error 0): the one
// form of a pair whose message names what it found, on every floor.
[[noreturn]] void FailStatementWithDetail(HostStatementRecord& statement, DiagnosticPair pair,
                                          std::string_view detail);

// Posts the diagnostic of a host call that failed (SQLSTATE `state_id` of
// the string table). A lost link ("08S01") fails every later call of the
// connection that needs the host, until the application disconnects, and
// its message says so.
void PostHostFailure(HostStatementRecord& statement, unsigned state_id, std::int32_t native_error,
                     std::string message);

// A transfer request (a SELECT or a catalog request) that the host accepted
// without opening it, so that no record can ever be read: "S1000" with a
// text that says so, and SQL_ERROR. A shorter (empty) result would read as
// success.
[[noreturn]] void FailNothingOpened(HostStatementRecord& statement);

}  // namespace qx::driver

// odbc_drain: how fast a large result drains through the unixODBC driver
// manager, and what it costs the client, for several data sources side by side.
//
// Each --source names a connection string and the query to drain. For every
// source and fetch style (bindcol: SQLBindCol then SQLFetch; getdata: SQLFetch
// then SQLGetData on each column; extfetch: bound columns and
// SQLExtendedFetch(SQL_FETCH_NEXT) of one row, the call unixODBC makes for an
// ODBC 3 application's SQLFetch; rowset100: SQLExtendedFetch(SQL_FETCH_NEXT)
// of rowsets of 100 rows into column-wise bound arrays) the whole result is
// executed and drained --runs times, interleaved across sources so that drift in the machine's load
// falls on all of them alike. The median run is reported: rows per second (wall clock, the server's
// work included) and this process's CPU time per row (user + system; the drivers run in this
// process, the servers in others).
//
//   odbc_drain [--runs N] [--as char|natural] [--rows-only] [--modes MODE,...]
//              --source LABEL CONNECTION-STRING QUERY ...
//              [--check LABEL OTHER-LABEL]...
//
// A QUERY may also name catalog calls, each argument empty for a null:
//   tables:QUALIFIER,OWNER,NAME,TYPE     one SQLTables
//   columns:QUALIFIER,OWNER,NAME,COLUMN  one SQLColumns
//   columns-each:QUALIFIER,OWNER,FORMAT,FIRST,LAST
//                                        one SQLColumns per table, the table
//                                        names made by printf(FORMAT, n)
// and the rows of every call of a run are drained and counted together.
// --rows-only compares the sources' row counts but not their NULLs (drivers
// differ in which catalog values they leave NULL).
//
// "PWD=-" in a connection string is replaced by the value of the environment
// variable QX_PASSWORD, so that no password need appear on a command line.
// --check LABEL OTHER prints whether LABEL's client CPU per row is at most
// OTHER's in each fetch style. The exit status is 3 when one is not, or when
// the sources did not all return the same number of rows and NULLs.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

enum class Mode { kBindCol, kGetData, kExtFetch, kRowset };
constexpr Mode kAllModes[] = {Mode::kBindCol, Mode::kGetData, Mode::kExtFetch, Mode::kRowset};
constexpr SQLULEN kRowsetRows = 100;

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::kBindCol:
      return "bindcol";
    case Mode::kGetData:
      return "getdata";
    case Mode::kExtFetch:
      return "extfetch";
    case Mode::kRowset:
      return "rowset100";
  }
  return "";
}

// How values are asked for: all as text, or each in its natural C type.
enum class Target { kChar, kNatural };

struct Source {
  std::string label;
  std::string connect;
  std::string query;
};

struct Check {
  std::string label;
  std::string other;
};

struct Options {
  int runs = 5;
  bool rows_only = false;
  Target target = Target::kChar;
  std::vector<Source> sources;
  std::vector<Check> checks;
  std::vector<Mode> modes{Mode::kBindCol, Mode::kGetData};
};

void Usage() {
  std::fprintf(stderr,
               "usage: odbc_drain [--runs N] [--as char|natural] [--rows-only] [--modes MODE,...]\n"
               "                  --source LABEL CONNECTION-STRING QUERY ...\n"
               "                  [--check LABEL OTHER-LABEL]...\n");
}

bool HasSource(const Options& o, const std::string& label) {
  return std::any_of(o.sources.begin(), o.sources.end(),
                     [&](const Source& s) { return s.label == label; });
}

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    int left = argc - 1 - i;
    if (a == "--runs" && left >= 1) {
      o.runs = std::atoi(argv[++i]);
      if (o.runs < 1 || o.runs > 1000) return false;
    } else if (a == "--as" && left >= 1) {
      std::string v = argv[++i];
      if (v == "char") {
        o.target = Target::kChar;
      } else if (v == "natural") {
        o.target = Target::kNatural;
      } else {
        return false;
      }
    } else if (a == "--rows-only") {
      o.rows_only = true;
    } else if (a == "--modes" && left >= 1) {
      o.modes.clear();
      std::string list = argv[++i];
      for (size_t at = 0; at <= list.size();) {
        size_t comma = list.find(',', at);
        if (comma == std::string::npos) comma = list.size();
        std::string name = list.substr(at, comma - at);
        bool known = false;
        for (Mode m : kAllModes) {
          if (name == ModeName(m)) {
            o.modes.push_back(m);
            known = true;
          }
        }
        if (!known) return false;
        at = comma + 1;
      }
    } else if (a == "--source" && left >= 3) {
      Source s{argv[i + 1], argv[i + 2], argv[i + 3]};
      i += 3;
      if (s.label.empty() || HasSource(o, s.label)) return false;
      o.sources.push_back(s);
    } else if (a == "--check" && left >= 2) {
      o.checks.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    } else {
      return false;
    }
  }
  if (o.sources.empty()) return false;
  for (const Check& c : o.checks) {
    if (!HasSource(o, c.label) || !HasSource(o, c.other)) return false;
  }
  return true;
}

// "PWD=-" stands for the password in QX_PASSWORD.
std::string WithPassword(std::string connect) {
  const std::string marker = "PWD=-";
  size_t at = connect.find(marker);
  if (at == std::string::npos) return connect;
  size_t end = at + marker.size();
  if (end != connect.size() && connect[end] != ';') return connect;
  const char* password = std::getenv("QX_PASSWORD");
  connect.replace(at + 4, 1, password != nullptr ? password : "");
  return connect;
}

void PrintDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {}, text[1024] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  for (SQLSMALLINT i = 1;; ++i) {
    if (!SQL_SUCCEEDED(SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length)))
      break;
    std::fprintf(stderr, "  [%s] %s\n", reinterpret_cast<char*>(state),
                 reinterpret_cast<char*>(text));
  }
}

// This process's CPU time, every thread, user and system.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Where one column's values land, and how they are asked for.
struct Column {
  SQLSMALLINT cType = SQL_C_CHAR;
  std::vector<char> buffer;
  SQLLEN indicator = 0;
  // rowset100: one element per row of the rowset.
  std::vector<char> array;
  std::vector<SQLLEN> indicators;
};

SQLSMALLINT NaturalType(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_TINYINT:
      return SQL_C_SLONG;
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return SQL_C_DOUBLE;
    case SQL_DATE:
    case SQL_TYPE_DATE:
      return SQL_C_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
      return SQL_C_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      return SQL_C_TIMESTAMP;
    default:
      return SQL_C_CHAR;
  }
}

size_t NaturalSize(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_C_SLONG:
      return sizeof(SQLINTEGER);
    case SQL_C_SBIGINT:
      return sizeof(SQLBIGINT);
    case SQL_C_DOUBLE:
      return sizeof(SQLDOUBLE);
    case SQL_C_DATE:
      return sizeof(DATE_STRUCT);
    case SQL_C_TIME:
      return sizeof(TIME_STRUCT);
    case SQL_C_TIMESTAMP:
      return sizeof(TIMESTAMP_STRUCT);
    default:
      return 0;
  }
}

// The result's columns, each with a buffer wide enough for its text form.
bool DescribeColumns(SQLHSTMT stmt, Target target, std::vector<Column>& columns) {
  SQLSMALLINT count = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &count)) || count <= 0) return false;
  columns.assign(static_cast<size_t>(count), Column{});
  for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(count); ++c) {
    SQLCHAR name[129];
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(stmt, c, name, sizeof name, &nameLength, &sqlType, &size,
                                      &digits, &nullable)))
      return false;
    Column& col = columns[c - 1];
    col.cType = target == Target::kNatural ? NaturalType(sqlType) : SQL_C_CHAR;
    size_t bytes = NaturalSize(col.cType);
    // Text: the digits plus sign, point and exponent, or the characters, and a terminator.
    if (bytes == 0) bytes = std::min<SQLULEN>(size, 4096) + 32;
    col.buffer.assign(bytes, 0);
  }
  return true;
}

// The comma-separated fields of a catalog call.
std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    out.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

SQLCHAR* Arg(std::string& field) {
  return field.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(field.data());
}

// The statements a query stands for, one call each: the SQL text itself, or
// the catalog calls it names.
std::vector<std::function<SQLRETURN(SQLHSTMT)>> Calls(const std::string& query) {
  std::vector<std::function<SQLRETURN(SQLHSTMT)>> calls;
  auto starts = [&](const char* prefix) { return query.rfind(prefix, 0) == 0; };
  if (starts("tables:") || starts("columns:")) {
    const bool tables = starts("tables:");
    std::vector<std::string> f = Fields(query.substr(query.find(':') + 1));
    f.resize(4);
    calls.push_back([f, tables](SQLHSTMT stmt) mutable {
      return tables ? SQLTables(stmt, Arg(f[0]), SQL_NTS, Arg(f[1]), SQL_NTS, Arg(f[2]), SQL_NTS,
                                Arg(f[3]), SQL_NTS)
                    : SQLColumns(stmt, Arg(f[0]), SQL_NTS, Arg(f[1]), SQL_NTS, Arg(f[2]), SQL_NTS,
                                 Arg(f[3]), SQL_NTS);
    });
  } else if (starts("columns-each:")) {
    std::vector<std::string> f = Fields(query.substr(query.find(':') + 1));
    f.resize(5);
    const int first = std::atoi(f[3].c_str());
    const int last = std::atoi(f[4].c_str());
    for (int n = first; n <= last; ++n) {
      char name[256];
      std::snprintf(name, sizeof name, f[2].c_str(), n);
      std::vector<std::string> g = {f[0], f[1], name};
      calls.push_back([g](SQLHSTMT stmt) mutable {
        return SQLColumns(stmt, Arg(g[0]), SQL_NTS, Arg(g[1]), SQL_NTS, Arg(g[2]), SQL_NTS, nullptr,
                          0);
      });
    }
  } else {
    calls.push_back([query](SQLHSTMT stmt) {
      return SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(query.c_str())),
                           SQL_NTS);
    });
  }
  return calls;
}

struct Run {
  long rows = 0;
  long nulls = 0;
  double wall = 0;
  double cpu = 0;
};

// One statement's result drained to the end and closed.
bool DrainResult(SQLHSTMT stmt, const Source& source, Mode mode, Target target, Run& run) {
  std::vector<Column> columns;
  if (!DescribeColumns(stmt, target, columns)) {
    std::fprintf(stderr, "%s: the result has no columns\n", source.label.c_str());
    PrintDiagnostics(SQL_HANDLE_STMT, stmt);
    return false;
  }
  bool ok = true;
  SQLRETURN rc = SQL_SUCCESS;
  if (ok && mode == Mode::kRowset) {
    SQLSetStmtOption(stmt, SQL_ROWSET_SIZE, kRowsetRows);
    for (size_t i = 0; i < columns.size() && ok; ++i) {
      Column& col = columns[i];
      col.array.assign(col.buffer.size() * kRowsetRows, 0);
      col.indicators.assign(kRowsetRows, 0);
      ok = SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), col.cType,
                                    col.array.data(), static_cast<SQLLEN>(col.buffer.size()),
                                    col.indicators.data()));
    }
    SQLULEN fetched = 0;
    SQLUSMALLINT status[kRowsetRows];
    while (ok && SQL_SUCCEEDED(rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, status))) {
      run.rows += static_cast<long>(fetched);
      for (const Column& col : columns)
        for (SQLULEN r = 0; r < fetched; ++r) run.nulls += col.indicators[r] == SQL_NULL_DATA;
    }
  } else if (ok && mode == Mode::kExtFetch) {
    for (size_t i = 0; i < columns.size() && ok; ++i) {
      Column& col = columns[i];
      ok = SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), col.cType,
                                    col.buffer.data(), static_cast<SQLLEN>(col.buffer.size()),
                                    &col.indicator));
    }
    SQLULEN fetched = 0;
    SQLUSMALLINT status = 0;
    while (ok && SQL_SUCCEEDED(rc = SQLExtendedFetch(stmt, SQL_FETCH_NEXT, 0, &fetched, &status))) {
      ++run.rows;
      for (const Column& col : columns) run.nulls += col.indicator == SQL_NULL_DATA;
    }
  } else if (ok && mode == Mode::kBindCol) {
    for (size_t i = 0; i < columns.size() && ok; ++i) {
      Column& col = columns[i];
      ok = SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(i + 1), col.cType,
                                    col.buffer.data(), static_cast<SQLLEN>(col.buffer.size()),
                                    &col.indicator));
    }
    while (ok && SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
      ++run.rows;
      for (const Column& col : columns) run.nulls += col.indicator == SQL_NULL_DATA;
    }
  } else {
    while (ok && SQL_SUCCEEDED(rc = SQLFetch(stmt))) {
      ++run.rows;
      for (size_t i = 0; i < columns.size(); ++i) {
        Column& col = columns[i];
        SQLRETURN got =
            SQLGetData(stmt, static_cast<SQLUSMALLINT>(i + 1), col.cType, col.buffer.data(),
                       static_cast<SQLLEN>(col.buffer.size()), &col.indicator);
        if (!SQL_SUCCEEDED(got)) {
          ok = false;
          break;
        }
        run.nulls += col.indicator == SQL_NULL_DATA;
      }
    }
  }
  if (ok && rc != SQL_NO_DATA) ok = false;
  if (!ok) {
    std::fprintf(stderr, "%s (%s): the fetch failed\n", source.label.c_str(), ModeName(mode));
    PrintDiagnostics(SQL_HANDLE_STMT, stmt);
  }
  SQLFreeStmt(stmt, SQL_UNBIND);
  SQLFreeStmt(stmt, SQL_CLOSE);
  return ok;
}

// One execution (every call of the query) drained to the end and closed,
// timed from the first call to the last close.
bool DrainOnce(SQLHDBC dbc, const Source& source, Mode mode, Target target, Run& run) {
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
    PrintDiagnostics(SQL_HANDLE_DBC, dbc);
    return false;
  }
  const auto calls = Calls(source.query);
  bool ok = true;
  auto start = std::chrono::steady_clock::now();
  double cpuStart = CpuSeconds();
  for (size_t i = 0; i < calls.size() && ok; ++i) {
    if (!SQL_SUCCEEDED(calls[i](stmt))) {
      std::fprintf(stderr, "%s: the query failed\n", source.label.c_str());
      PrintDiagnostics(SQL_HANDLE_STMT, stmt);
      ok = false;
      break;
    }
    ok = DrainResult(stmt, source, mode, target, run);
  }
  run.cpu = CpuSeconds() - cpuStart;
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return ok;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Result {
  long rows = 0;
  long nulls = 0;
  double rowsPerSecond = 0;
  double cpuMicrosPerRow = 0;
};

// Every (source, mode) pair's runs; rows and NULLs must agree from run to run.
struct Series {
  std::vector<Run> runs;
  bool consistent = true;

  Result Summary() const {
    Result r;
    if (runs.empty()) return r;
    r.rows = runs.front().rows;
    r.nulls = runs.front().nulls;
    std::vector<double> rates, cpus;
    for (const Run& run : runs) {
      rates.push_back(run.wall > 0 ? static_cast<double>(run.rows) / run.wall : 0);
      cpus.push_back(run.rows > 0 ? run.cpu * 1e6 / static_cast<double>(run.rows) : 0);
    }
    r.rowsPerSecond = Median(rates);
    r.cpuMicrosPerRow = Median(cpus);
    return r;
  }
};

int Bench(const Options& o) {
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC2), 0);

  std::vector<SQLHDBC> connections;
  int status = 0;
  for (const Source& s : o.sources) {
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string connect = WithPassword(s.connect);
    SQLCHAR out[1024];
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connect.data()),
                                    SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT);
    std::fill(connect.begin(), connect.end(), '\0');
    if (!SQL_SUCCEEDED(rc)) {
      std::fprintf(stderr, "%s: the connection failed\n", s.label.c_str());
      PrintDiagnostics(SQL_HANDLE_DBC, dbc);
      SQLFreeHandle(SQL_HANDLE_DBC, dbc);
      status = 1;
      break;
    }
    connections.push_back(dbc);
  }

  // [source][mode]
  const size_t modeCount = o.modes.size();
  std::vector<std::vector<Series>> series(o.sources.size(), std::vector<Series>(modeCount));
  if (status == 0) {
    std::printf("runs: %d per source and mode (median shown); values as %s\n", o.runs,
                o.target == Target::kChar ? "SQL_C_CHAR" : "natural C types");
    for (size_t i = 0; i < o.sources.size(); ++i)
      std::printf("  %-10s %s\n", o.sources[i].label.c_str(), o.sources[i].query.c_str());
    std::fflush(stdout);
  }
  // A first, unrecorded run warms caches, the servers and the drivers alike.
  for (int run = -1; run < o.runs && status == 0; ++run) {
    for (size_t i = 0; i < o.sources.size() && status == 0; ++i) {
      for (size_t m = 0; m < modeCount && status == 0; ++m) {
        Run r;
        if (!DrainOnce(connections[i], o.sources[i], o.modes[m], o.target, r)) {
          status = 1;
          break;
        }
        if (run < 0) continue;
        Series& s = series[i][m];
        if (!s.runs.empty() && (s.runs.front().rows != r.rows || s.runs.front().nulls != r.nulls))
          s.consistent = false;
        s.runs.push_back(r);
      }
    }
  }
  for (SQLHDBC dbc : connections) {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  }
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  if (status != 0) return status;

  std::printf("\n%-10s %-9s %10s %8s %12s %15s\n", "source", "mode", "rows", "nulls", "rows/s",
              "client us/row");
  const Result first = series[0][0].Summary();
  bool sameRows = true;
  for (size_t i = 0; i < o.sources.size(); ++i) {
    for (size_t m = 0; m < modeCount; ++m) {
      const Series& s = series[i][m];
      Result r = s.Summary();
      std::printf("%-10s %-9s %10ld %8ld %12.0f %15.3f%s\n", o.sources[i].label.c_str(),
                  ModeName(o.modes[m]), r.rows, r.nulls, r.rowsPerSecond, r.cpuMicrosPerRow,
                  s.consistent ? "" : "  (runs disagree)");
      if (!s.consistent || r.rows != first.rows || (!o.rows_only && r.nulls != first.nulls))
        sameRows = false;
    }
  }
  if (!sameRows) {
    std::printf("WARNING: the sources did not return the same number of rows%s\n",
                o.rows_only ? "" : " and NULLs");
    status = 3;
  }
  auto find = [&](const std::string& label) {
    for (size_t i = 0; i < o.sources.size(); ++i)
      if (o.sources[i].label == label) return i;
    return size_t{0};
  };
  for (const Check& c : o.checks) {
    for (size_t m = 0; m < modeCount; ++m) {
      double mine = series[find(c.label)][m].Summary().cpuMicrosPerRow;
      double theirs = series[find(c.other)][m].Summary().cpuMicrosPerRow;
      bool pass = mine <= theirs;
      std::printf("%s: %s client CPU/row <= %s client CPU/row (%s: %.3f us <= %.3f us)\n",
                  pass ? "PASS" : "FAIL", c.label.c_str(), c.other.c_str(), ModeName(o.modes[m]),
                  mine, theirs);
      if (!pass) status = 3;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, o)) {
    Usage();
    return 2;
  }
  return Bench(o);
}

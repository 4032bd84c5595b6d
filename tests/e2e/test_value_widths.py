"""The interface's values at their full width through unixODBC, as an ODBC 2
and as an ODBC 3 application (whose SQLSetStmtAttr, SQLGetStmtAttr,
SQLFetchScroll and SQLColAttribute the driver manager maps onto the driver's
ODBC 2 functions), with the C client width_client: statement options set and
read back into an SQLULEN holding all ones, values past 2^32 among them, a row
limit past 2^32, the quiet mode's window handle, a fetch by bookmark, column
bindings of C types no value converts to, SQLConnect with a NUL inside its
lengths, and a parameter holding a NUL on the path its query takes."""
import os
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

WIDTH_CLIENT = os.environ.get("QX_WIDTH_CLIENT", "")
ALL_ONES = 2**64 - 1
HIGH_ONES = ALL_ONES ^ (2**32 - 1)  # a 32-bit answer leaves these as they were

# ODBC 2 statement options.
QUERY_TIMEOUT, MAX_ROWS, NOSCAN, MAX_LENGTH, ASYNC_ENABLE, BIND_TYPE = 0, 1, 2, 3, 4, 5
CURSOR_TYPE, CONCURRENCY, KEYSET_SIZE, ROWSET_SIZE, SIMULATE_CURSOR = 6, 7, 8, 9, 10
RETRIEVE_DATA, USE_BOOKMARKS = 11, 12
# Connection options.
TRANSLATE_OPTION, TXN_ISOLATION, QUIET_MODE = 107, 108, 111
BEYOND_32 = 2**32

# Statement options: (option, value set, return code, SQLSTATE, value read
# back). A value the driver keeps is read back whole; an option it does not
# support reads back its fixed value (the query timeout, no-scan, maximum
# length, keyset size and simulated cursor 0; retrieve-data on; a cursor
# other than forward-only static; locking concurrency as values), also written
# whole; a value outside an option's range is refused (S1009) and the option
# keeps its default. No value turns into another by its width.
STATEMENT_OPTIONS = [
    (MAX_ROWS, 5, 0, "-", 5),
    (ROWSET_SIZE, 4, 0, "-", 4),
    (MAX_ROWS, BEYOND_32 + 2, 0, "-", BEYOND_32 + 2),
    (MAX_ROWS, ALL_ONES, 0, "-", ALL_ONES),
    (ROWSET_SIZE, BEYOND_32, 0, "-", BEYOND_32),
    (BIND_TYPE, BEYOND_32 + 16, 0, "-", BEYOND_32 + 16),
    (BIND_TYPE, 0, 0, "-", 0),
    (QUERY_TIMEOUT, 30, 0, "-", 0),
    (QUERY_TIMEOUT, BEYOND_32 + 30, 0, "-", 0),
    (MAX_LENGTH, BEYOND_32 + 100, 0, "-", 0),
    (KEYSET_SIZE, 7, 0, "-", 0),
    (NOSCAN, 1, 0, "-", 0),
    (NOSCAN, BEYOND_32 + 1, -1, "S1009", 0),
    (CURSOR_TYPE, 2, 0, "-", 3),
    (CURSOR_TYPE, 0, 0, "-", 0),
    (CURSOR_TYPE, BEYOND_32 + 3, -1, "S1009", 0),
    (CONCURRENCY, 2, 0, "-", 4),
    (CONCURRENCY, 1, 0, "-", 1),
    (SIMULATE_CURSOR, 1, 0, "-", 0),
    (RETRIEVE_DATA, 0, 0, "-", 1),
    (USE_BOOKMARKS, 0, 0, "-", 0),
    (ASYNC_ENABLE, 0, 0, "-", 0),
    (ASYNC_ENABLE, BEYOND_32 + 1, -1, "S1009", 0),
]

# Connection options: the quiet mode is a window handle, kept and written as
# wide as a pointer; the others are SQLUINTEGERs (ODBC 3 gives them 32 bits):
# written as 4 bytes, the rest of the variable as it was, and a value past 32
# bits is refused rather than cut.
CONNECTION_OPTIONS = [
    (QUIET_MODE, 0x7F0012345678, 0, "-", 0x7F0012345678),
    (QUIET_MODE, ALL_ONES - 5, 0, "-", ALL_ONES - 5),
    (QUIET_MODE, 0, 0, "-", 0),
    (TRANSLATE_OPTION, 7, 0, "-", HIGH_ONES | 7),
    (TRANSLATE_OPTION, BEYOND_32 + 7, -1, "S1009", HIGH_ONES | 7),
    (TRANSLATE_OPTION, ALL_ONES, -1, "S1009", HIGH_ONES | 7),
    (TXN_ISOLATION, BEYOND_32 + 2, -1, "S1009", HIGH_ONES | 1),
]

# The SQLSTATEs an ODBC 3 application is given for the driver's ODBC 2 ones.
# (unixODBC gives S1009 as HY024 for a statement attribute, HY009 for a
# connection attribute.)
ODBC3_STATES = {"S1009": ("HY024", "HY009"), "S1C00": ("HYC00",), "S1003": ("HY003",),
                "S1090": ("HY090",)}


def state_for(mode, state):
    """The SQLSTATEs the application may be given for the driver's `state`."""
    return ODBC3_STATES.get(state, (state,)) if mode == "odbc3" else (state,)

# A result of 12 rows on each path.
QUERIES = {"transfer": "SELECT CUSNUM FROM QIWS.QCUSTCDT",
           "drda": "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0"}
ROWS = 12

# C types SQLBindCol must refuse (S1003): no value converts to them.
SQL_C_WCHAR, SQL_C_NUMERIC, SQL_C_SBIGINT, SQL_C_UBIGINT = -8, 2, -25, -27
SQL_C_GUID, SQL_C_INTERVAL_DAY, SQL_C_INTERVAL_YEAR_TO_MONTH = -11, 103, 107
UNCONVERTED_C_TYPES = [SQL_C_WCHAR, SQL_C_NUMERIC, SQL_C_SBIGINT, SQL_C_UBIGINT, SQL_C_GUID,
                       SQL_C_INTERVAL_DAY, SQL_C_INTERVAL_YEAR_TO_MONTH, 12345, -99]
# And C types it takes, with the values' fetch.
SQL_C_CHAR, SQL_C_LONG, SQL_C_DOUBLE, SQL_C_DEFAULT = 1, 4, 8, 99

SQL_C_BINARY, SQL_CHAR_TYPE = -2, 1


def parse(line):
    name, _, rest = line.partition(": ")
    return name, dict(item.split("=", 1) for item in rest.split())


class ValueWidths(e2e_support.SimulatedHostTest):
    def run_cases(self, mode, lines):
        rc, output = self.run_program([WIDTH_CLIENT, "QXHOST", HOST_USER, HOST_PASSWORD, mode],
                                      stdin_text="".join(line + "\n" for line in lines),
                                      timeout=300)
        self.assertEqual(rc, 0, output)
        results = [parse(line) for line in output.splitlines() if ": rc=" in line]
        self.assertEqual(len(results), len(lines), output)
        return results

    def setUp(self):
        if not WIDTH_CLIENT:
            self.skipTest("QX_WIDTH_CLIENT is not set")
        super().setUp()

    def test_statement_options_are_taken_and_given_whole(self):
        for mode in ("odbc2", "odbc3"):
            results = self.run_cases(mode, [f"stmtopt {o} {v}" for o, v, *_ in STATEMENT_OPTIONS])
            for (option, value, rc, state, back), (_, got) in zip(STATEMENT_OPTIONS, results):
                with self.subTest(mode=mode, option=option, value=value):
                    self.assertIn(got["state"], state_for(mode, state), got)
                    self.assertEqual((int(got["rc"]), int(got["get"]), int(got["value"])),
                                     (rc, 0, back), got)

    def test_connection_options_at_their_widths(self):
        for mode in ("odbc2", "odbc3"):
            results = self.run_cases(mode, [f"connopt {o} {v}" for o, v, *_ in CONNECTION_OPTIONS])
            for (option, value, rc, state, back), (_, got) in zip(CONNECTION_OPTIONS, results):
                with self.subTest(mode=mode, option=option, value=value):
                    self.assertIn(got["state"], state_for(mode, state), got)
                    self.assertEqual((int(got["rc"]), int(got["get"]), int(got["value"])),
                                     (rc, 0, back), got)

    def test_a_row_limit_past_32_bits_limits_nothing(self):
        limits = [(BEYOND_32 + 2, ROWS), (BEYOND_32, ROWS), (ALL_ONES, ROWS), (5, 5), (0, ROWS),
                  (ROWS + 1, ROWS)]
        for mode in ("odbc2", "odbc3"):
            for path, query in QUERIES.items():
                results = self.run_cases(mode, [f"maxrows {limit} {query}" for limit, _ in limits])
                for (limit, rows), (_, got) in zip(limits, results):
                    with self.subTest(mode=mode, path=path, limit=limit):
                        self.assertEqual((got["rc"], got["rows"]), ("100", str(rows)), got)

    def test_a_fetch_by_bookmark_is_refused(self):
        # The driver keeps no bookmarks: S1C00, the row count left at 99 and
        # no status written. (An ODBC 3 application's bookmark fetch is
        # refused by the driver manager or the driver; never a success.)
        for mode in ("odbc2", "odbc3"):
            for path, query in QUERIES.items():
                [(_, got)] = self.run_cases(mode, [f"bookmark {query}"])
                with self.subTest(mode=mode, path=path):
                    self.assertEqual((got["next"], got["next_count"]), ("0", "3"), got)
                    self.assertEqual(got["rc"], "-1", got)
                    self.assertIn(got["state"], ("S1C00", "HYC00", "HY111", "HY106"), got)
                    if mode == "odbc2":
                        self.assertEqual((got["state"], got["count"], got["status"]),
                                         ("S1C00", "99", str(0xBEEF)), got)

    def test_a_column_bound_as_a_type_no_value_converts_to_is_refused(self):
        for mode in ("odbc2", "odbc3"):
            for path, query in QUERIES.items():
                cases = UNCONVERTED_C_TYPES + [SQL_C_CHAR, SQL_C_LONG, SQL_C_DOUBLE, SQL_C_DEFAULT]
                results = self.run_cases(mode, [f"bindcol {c} {query}" for c in cases])
                for c_type, (_, got) in zip(cases, results):
                    with self.subTest(mode=mode, path=path, c_type=c_type):
                        if c_type in UNCONVERTED_C_TYPES:
                            # unixODBC refuses some of these itself (HY003),
                            # the driver the rest (S1003): never bound, the
                            # fetch writes nothing.
                            self.assertEqual(got["rc"], "-1", got)
                            self.assertIn(got["state"], state_for(mode, "S1003"), got)
                            self.assertEqual((got["fetch"], got["written"]), ("0", "no"), got)
                        else:
                            self.assertEqual((got["rc"], got["fetch"], got["written"]),
                                             ("0", "0", "yes"), got)

    def test_sqlconnect_refuses_a_nul_inside_its_lengths(self):
        user, password = HOST_USER, HOST_PASSWORD
        cases = [
            (f"QXHOST {user}\\0XX {password}", False),
            (f"QXHOST {user} {password}\\0zz", False),
            (f"QXHOST {user}\\0 {password}", False),
            (f"QXHOST \\0{user} {password}", False),
            (f"QXHOST {user} {password}", True),
            # (unixODBC reads the data source's name itself, up to a NUL.)
        ]
        for mode in ("odbc2", "odbc3"):
            results = self.run_cases(mode, [f"connect {words}" for words, _ in cases])
            for (words, signs_on), (_, got) in zip(cases, results):
                with self.subTest(mode=mode, words=words):
                    if signs_on:
                        # (An ODBC 3 application is told of the driver's
                        # ODBC 2 version: SQL_SUCCESS_WITH_INFO.)
                        self.assertIn(got["rc"], ("0", "1"), got)
                        self.assertEqual(got["user"], user.upper(), got)
                    else:
                        self.assertEqual((got["rc"], got["user"]), ("-1", "-"), got)
                        self.assertIn(got["state"], state_for(mode, "S1090"), got)

    def test_a_parameter_holding_a_nul_is_sent_whole_or_refused(self):
        # 'Vance', a NUL and 'zz' bound as 8 bytes of binary data: the DRDA
        # path sends all 8; a query on the transfer path, whose literal the
        # NUL would end, goes on the DRDA path with it (a statement that can
        # only go on the transfer path refuses it: parameter_literals_test).
        # No path sends 'Vance' alone. (Character data, SQL_C_CHAR, alike:
        # test_parameter_values.)
        queries = {"drda": "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE LSTNAM = ?",
                   "transfer": "SELECT CUSNUM FROM QIWS.QCUSTCDT(*FIRST) WHERE LSTNAM = ?"}
        cases = [("Vance\\0zz", "Vance\x00zz"), ("Vance\\0", "Vance\x00"),
                 ("\\0Vance", "\x00Vance"), ("Van\\0\\0ce", "Van\x00\x00ce"),
                 ("Vance", None)]
        for mode in ("odbc2", "odbc3"):
            for path, query in queries.items():
                for value, whole in cases:
                    with self.subTest(mode=mode, path=path, value=value):
                        before = self.request_lines()
                        got = self.run_param(mode, "QXHOST", value, query)
                        sent = [line for line in self.request_lines()[len(before):]
                                if "LSTNAM" in line]
                        self.assertEqual((got["rc"], got["state"]), ("0", "-"), (got, sent))
                        self.assertEqual(len(sent), 1, sent)
                        if whole is None:
                            # No NUL: found on the path the query takes, the
                            # transfer path's with its literal.
                            self.assertEqual((got["rows"], got["values"]), ("1", "738125"), got)
                            self.assertEqual(sent[0].startswith("DRDA "), path == "drda", sent)
                            continue
                        # On the DRDA path, bound with all its bytes.
                        self.assertTrue(sent[0].startswith("DRDA "), sent)
                        self.assertEqual(sent[0].split("\t", 1)[1], f"CHAR '{whole}'", sent)

    def host_arguments(self):
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--request-log", self.request_log]

    def request_lines(self):
        if not os.path.exists(self.request_log):
            return []
        with open(self.request_log, encoding="latin-1") as f:
            return f.read().splitlines()

    def run_param(self, mode, dsn, value, query):
        rc, output = self.run_program([WIDTH_CLIENT, dsn, HOST_USER, HOST_PASSWORD, mode],
                                      stdin_text=f"param {SQL_C_BINARY} {SQL_CHAR_TYPE} 8 {value} "
                                                 f"{query}\n", timeout=300)
        self.assertEqual(rc, 0, output)
        [line] = [line for line in output.splitlines() if line.startswith("param: ")]
        return parse(line)[1]

    def test_column_attribute_numbers_are_written_whole(self):
        # SQL_COLUMN_LENGTH (3) and SQL_COLUMN_DISPLAY_SIZE (6) of LSTNAM,
        # CHAR(8): 8 and 8, into an SQLLEN holding all ones.
        for mode in ("odbc2", "odbc3"):
            for path, query in {"transfer": "SELECT LSTNAM FROM QIWS.QCUSTCDT",
                                "drda": "SELECT LSTNAM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0"
                                }.items():
                results = self.run_cases(mode, [f"colattr 1 3 {query}", f"colattr 1 6 {query}"])
                for (_, got) in results:
                    with self.subTest(mode=mode, path=path):
                        self.assertEqual((got["rc"], got["number"]), ("0", "8"), got)


if __name__ == "__main__":
    unittest.main()

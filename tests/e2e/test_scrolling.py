"""Scrolling through unixODBC against the simulated host: an ODBC 2 client
runs one scroll script with SQLExtendedFetch over a query on each path, with
column-wise and row-wise bound arrays, and checks every row and row status;
the host's request log shows the query run again only where a move goes
back. An ODBC 3 application (pyodbc) reads forward through unixODBC's
mapping of SQLFetch and SQLFetchScroll onto SQLExtendedFetch."""
import os
import textwrap
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

SCROLL_CLIENT = os.environ.get("QX_SCROLL_CLIENT", "")
TRANSFER_QUERY = "SELECT CUSNUM FROM QIWS.QCUSTCDT"
DRDA_QUERY = "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0"
SIZE = 5

# The script over the 12 customer rows, rowsets of 5: each move, the rows it
# gives (first row from 0 and count; None for no data) and how many times the
# query has run after it.
SCRIPT = [
    ("next", (0, 5), 1),
    ("next", (5, 5), 1),
    ("next", (10, 2), 1),          # a short last rowset
    ("next", None, 1),             # past the end
    ("prior", (5, 5), 2),          # back: the query runs again
    ("first", (0, 5), 3),
    ("relative:2", (2, 5), 3),     # keeps rows 2 to 4, reads on
    ("absolute:0", None, 3),       # before the first row
    ("next", (0, 5), 4),
    ("last", (7, 5), 4),           # reads on to the end
    ("relative:0", (7, 5), 5),     # a refresh runs it again
    ("prior", (2, 5), 6),
    ("prior", (0, 5), 7),
    ("prior", None, 7),            # before the start
    ("next", (0, 5), 7),           # the rowset is still cached
    ("absolute:11", (10, 2), 7),   # reads on to the end
    ("next", None, 7),
]


def parse(output):
    """The client's lines as (move, rc, count, statuses, values, request-log lines)."""
    moves = []
    for line in output.splitlines():
        if " rc=" not in line:
            continue
        move, rest = line.split(" rc=", 1)
        rc, rest = rest.split(" count=", 1)
        count, rest = rest.split(" status=", 1)
        statuses, rest = rest.split(" values=", 1)
        values, _, requests = rest.partition(" requests=")
        moves.append((move, int(rc), int(count), [int(s) for s in statuses.split(",")],
                      values.split("|") if values else [], int(requests or -1)))
    return moves


class ScrollingThroughTheDriverManager(e2e_support.SimulatedHostTest):
    def host_arguments(self):
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--request-log", self.request_log]

    def runs_of(self, query):
        """How often the host started the customer query on its path."""
        kind = "DRDA OPNQRY " if "WHERE" in query else "TRANSFER SELECT "
        with open(self.request_log) as f:
            return sum(1 for line in f if line.startswith(kind) and "QCUSTCDT" in line)

    def request_lines(self):
        with open(self.request_log) as f:
            return sum(1 for _ in f)

    def forward_rows(self, query):
        rc, output = self.run_client("--dsn", "QXHOST", "--uid", HOST_USER, "--pwd",
                                     HOST_PASSWORD, query)
        self.assertEqual(rc, 0, output)
        return [line.strip() for line in output.splitlines()[1:] if line.strip().isdigit()]

    def test_the_scroll_script_on_both_paths_with_both_bindings(self):
        if not SCROLL_CLIENT:
            self.skipTest("QX_SCROLL_CLIENT is not set")
        for path, query in (("transfer", TRANSFER_QUERY), ("drda", DRDA_QUERY)):
            rows = self.forward_rows(query)
            self.assertEqual(len(rows), 12)
            for binding in ("column", "row"):
                with self.subTest(path=path, binding=binding):
                    before = self.runs_of(query)
                    lines_before = self.request_lines()
                    self.env["QX_REQUEST_LOG"] = self.request_log
                    rc, output = self.run_program(
                        [SCROLL_CLIENT, "QXHOST", HOST_USER, HOST_PASSWORD, binding, str(SIZE),
                         query] + [move for move, _, _ in SCRIPT])
                    self.assertEqual(rc, 0, output)
                    got = parse(output)
                    self.assertEqual(len(got), len(SCRIPT), output)
                    for (move, want, runs), (gmove, grc, count, statuses, values, lines) in zip(
                            SCRIPT, got):
                        self.assertEqual(gmove, move)
                        # The entry after the rowset is never written.
                        self.assertEqual(statuses[SIZE], 0xBEEF, (move, output))
                        if want is None:
                            self.assertEqual(grc, 100, (move, output))
                        else:
                            first, n = want
                            self.assertEqual(grc, 0, (move, output))
                            self.assertEqual(count, n, (move, output))
                            self.assertEqual(values, rows[first:first + n], (move, output))
                            self.assertEqual(statuses[:SIZE], [0] * n + [3] * (SIZE - n),
                                             (move, output))
                        # Every request the host logged while the client ran is
                        # a run of this query.
                        self.assertEqual(lines - lines_before, runs, (move, output))
                    self.assertEqual(self.runs_of(query) - before, SCRIPT[-1][2])

    def test_a_catalog_result_scrolls_with_each_rows_own_values(self):
        if not SCROLL_CLIENT:
            self.skipTest("QX_SCROLL_CLIENT is not set")
        self.env["QX_REQUEST_LOG"] = self.request_log
        tables = [SCROLL_CLIENT, "QXHOST", HOST_USER, HOST_PASSWORD]
        # The table list of TESTLIB (SQLTables kind "tables"), read forward.
        rc, output = self.run_program(tables + ["column", "1", "--tables", "", "TESTLIB", ""] +
                                      ["next"] * 20)
        self.assertEqual(rc, 0, output)
        names = [m[4][0] for m in parse(output) if m[1] == 0]
        self.assertGreaterEqual(len(names), 6, output)
        self.assertEqual(len(set(names)), len(names), output)
        n = len(names)
        script = [("next", 0, 2), ("next", 2, 4), ("prior", 0, 2), ("last", n - 2, n),
                  ("first", 0, 2), ("absolute:3", 2, 4), ("relative:1", 3, 5),
                  ("absolute:0", None, None), ("next", 0, 2)]
        for binding in ("column", "row"):
            with self.subTest(binding=binding):
                rc, output = self.run_program(tables + [binding, "2", "--tables", "", "TESTLIB", ""] +
                                              [move for move, _, _ in script])
                self.assertEqual(rc, 0, output)
                got = parse(output)
                self.assertEqual(len(got), len(script), output)
                for (move, first, end), (_, grc, count, statuses, values, requests) in zip(
                        script, got):
                    if first is None:
                        self.assertEqual(grc, 100, (move, output))
                        continue
                    self.assertEqual(grc, 0, (move, output))
                    self.assertEqual(values, names[first:end], (move, output))
                    self.assertEqual(statuses, [0, 0, 0xBEEF], (move, output))
                # Moving back over a catalog result asks the host nothing more.
                self.assertEqual(len({m[5] for m in got}), 1, output)

    def test_an_odbc3_application_reads_forward_through_the_mapping(self):
        for query in (TRANSFER_QUERY, DRDA_QUERY):
            with self.subTest(query=query):
                rows = self.forward_rows(query)
                before = self.runs_of(query)
                script = textwrap.dedent(f"""\
                    import pyodbc
                    cn = pyodbc.connect('DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}')
                    c = cn.cursor()
                    c.execute({query!r})
                    out = [str(c.fetchone()[0]), str(c.fetchone()[0])]
                    c.skip(3)    # SQLFetchScroll(SQL_FETCH_NEXT) three times
                    out += [str(r[0]) for r in c.fetchall()]
                    print('|'.join(out))
                    """)
                rc, output = self.run_pyodbc(script)
                self.assertEqual(rc, 0, output)
                got = output.strip().splitlines()[-1].split("|")
                self.assertEqual(got, rows[:2] + rows[5:], output)
                self.assertEqual(self.runs_of(query) - before, 1)

    def test_an_odbc3_application_scrolls_through_the_mapping(self):
        # SQLFetchScroll with a row array of 5, bound column-wise, through
        # unixODBC's mapping onto SQLExtendedFetch and SQL_ROWSET_SIZE.
        moves = [(2, 0, (0, 5)), (1, 0, (5, 5)), (1, 0, (10, 2)), (4, 0, (5, 5)),
                 (3, 0, (7, 5)), (5, 3, (2, 5)), (1, 0, (7, 5))]
        for query in (TRANSFER_QUERY, DRDA_QUERY):
            with self.subTest(query=query):
                rows = self.forward_rows(query)
                script = textwrap.dedent(f"""\
                    import ctypes
                    from ctypes import byref, c_void_p, c_short, c_ushort, c_int64, c_uint64
                    lib = ctypes.CDLL("libodbc.so.2")
                    env, dbc, stmt = c_void_p(), c_void_p(), c_void_p()
                    lib.SQLAllocHandle(c_short(1), None, byref(env))
                    lib.SQLSetEnvAttr(env, 200, c_void_p(3), 0)            # ODBC 3
                    lib.SQLAllocHandle(c_short(2), env, byref(dbc))
                    assert lib.SQLConnect(dbc, b"QXHOST", c_short(-3), b"{HOST_USER}", c_short(-3),
                                          b"{HOST_PASSWORD}", c_short(-3)) in (0, 1)
                    lib.SQLAllocHandle(c_short(3), dbc, byref(stmt))
                    status = (c_ushort * 6)(*([0xBEEF] * 6))
                    fetched = c_uint64(0)
                    lib.SQLSetStmtAttr(stmt, 6, c_void_p(3), 0)            # static cursor
                    lib.SQLSetStmtAttr(stmt, 27, c_void_p(5), 0)           # row array size
                    lib.SQLSetStmtAttr(stmt, 25, status, 0)                # row status array
                    lib.SQLSetStmtAttr(stmt, 26, byref(fetched), 0)        # rows fetched
                    assert lib.SQLExecDirect(stmt, {query.encode()!r}, -3) in (0, 1)
                    values = (ctypes.c_char * 64 * 5)()
                    lengths = (c_int64 * 5)()
                    lib.SQLBindCol(stmt, c_ushort(1), c_short(1), values, c_int64(64), lengths)
                    for orientation, offset in {[(m[0], m[1]) for m in moves]!r}:
                        rc = lib.SQLFetchScroll(stmt, c_short(orientation), c_int64(offset))
                        n = fetched.value
                        print(rc, n, ",".join(str(s) for s in status),
                              "|".join(values[r].value.decode() for r in range(min(n, 5))))
                    """)
                rc, output = self.run_pyodbc(script)
                self.assertEqual(rc, 0, output)
                lines = [line.split(" ") for line in output.strip().splitlines()[-len(moves):]]
                for (orientation, offset, (first, n)), got in zip(moves, lines):
                    self.assertEqual(got[0], "0", (orientation, output))
                    self.assertEqual(int(got[1]), n, (orientation, output))
                    self.assertEqual(got[2].split(",")[:6],
                                     ["0"] * n + ["3"] * (5 - n) + [str(0xBEEF)], output)
                    self.assertEqual(got[3].split("|"), rows[first:first + n], output)


if __name__ == "__main__":
    unittest.main()

"""Scrolling through unixODBC against the simulated host: an ODBC 2 client
runs scroll scripts with SQLExtendedFetch over queries on each path and over
catalog results, with column-wise and row-wise bound arrays, and checks
every row, row status and row count against the ODBC positioning rules,
and what SQLGetData reads after each move and after SQLSetPos; the host's
request log shows the query run again only where a move goes back. ODBC 2
and ODBC 3 applications read with SQLFetch and a rowset size through
unixODBC's mapping of SQLFetch and SQLFetchScroll onto SQLExtendedFetch."""
import configparser
import json
import os
import textwrap
import unittest

import e2e_support
import odbc_env
from e2e_support import HOST_PASSWORD, HOST_USER

SCROLL_CLIENT = os.environ.get("QX_SCROLL_CLIENT", "")
ROWSET_CLIENT = os.environ.get("QX_ROWSET_CLIENT", "")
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
    ("prior", (7, 5), 2),          # the last rowset: the query runs again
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


# Results of 3 and 12 rows on each path, read with rowsets of 7 and 100
# (a rowset that holds the whole result), and the moves made on each: the
# ODBC positioning rules (PositionModel) give what each must give.
SHORT_RESULTS = [
    ("transfer", "SELECT QTY FROM TESTLIB.ORDERS"),
    ("drda", "SELECT QTY FROM TESTLIB.ORDERS WHERE QTY > 0"),
    ("transfer", TRANSFER_QUERY),
    ("drda", DRDA_QUERY),
]
SHORT_MOVES = ["next", "setpos:3", "prior", "next", "absolute:3", "setpos:1", "absolute:9",
               "prior", "setpos:2", "relative:2", "relative:-1", "relative:-1", "relative:-1",
               "last", "setpos:12", "next", "prior", "absolute:13", "relative:-1", "first",
               "setpos:0", "relative:-100", "next",
               # ABSOLUTE from the end (-1 is the last row), also before the
               # end is known (after a run again) and beyond the first row.
               "absolute:-2", "setpos:1", "absolute:-12", "absolute:-13", "absolute:-100",
               "absolute:0", "absolute:-3", "prior", "absolute:-7", "next"]


class PositionModel:
    """The ODBC positioning rules of SQLExtendedFetch as the reference states
    them (rows from 1), on a result of `rows` rows with rowsets of `size`,
    and the row SQLSetPos then positions on."""

    BEFORE, AFTER = -1, -2

    def __init__(self, rows, size):
        self.rows, self.size = rows, size
        self.where = self.BEFORE   # or the first row (from 1) of the rowset
        self.current = None        # the positioned row (from 0)

    def count(self):
        return min(self.size, self.rows - self.where + 1) if self.where > 0 else 0

    def _absolute(self, n):
        L, S = self.rows, self.size
        if n < 0:
            return L + n + 1 if -n <= L else (self.BEFORE if -n > S else 1)
        return self.BEFORE if n == 0 else n

    def move(self, move):
        """(first row from 0, count) of the rowset a move gives; None for no data."""
        L, S, w = self.rows, self.size, self.where
        kind, _, arg = move.partition(":")
        k = int(arg or 0)
        if kind == "next":
            first = 1 if w == self.BEFORE else self.AFTER if w == self.AFTER else w + S
        elif kind == "prior":
            if w == self.BEFORE or w == 1:
                first = self.BEFORE
            elif w == self.AFTER:
                first = 1 if L < S else L - S + 1
            else:
                first = 1 if w <= S else w - S
        elif kind == "first":
            first = 1
        elif kind == "last":
            first = L - S + 1 if S <= L else 1
        elif kind == "absolute":
            first = self._absolute(k)
        else:
            if (w == self.BEFORE and k > 0) or (w == self.AFTER and k < 0):
                first = self._absolute(k)
            elif w in (self.BEFORE, self.AFTER):
                first = w
            elif w == 1 and k < 0:
                first = self.BEFORE
            elif w + k < 1:
                first = self.BEFORE if -k > S else 1
            else:
                first = w + k
        if first > L:
            first = self.AFTER
        self.where = first
        if first < 0:
            self.current = None
            return None
        self.current = first - 1
        return first - 1, self.count()

    def set_pos(self, row):
        """The SQLSTATE of SQLSetPos(row, SQL_POSITION), None when it is taken."""
        if self.where < 0:
            return "24000"
        if row > self.count():
            return "S1107"
        if row == 0:
            return "S1109"
        self.current = self.where - 1 + row - 1
        return None


def parse(output):
    """The client's move lines as (move, rc, count, statuses, values,
    request-log lines, getdata); SQLSetPos lines as (move, rc, state, getdata)."""
    moves = []
    for line in output.splitlines():
        if " rc=" not in line:
            continue
        move, rest = line.split(" rc=", 1)
        if move.startswith(("setpos:", "refresh:")):
            rest, _, getdata = rest.partition(" getdata=")
            rc, _, state = rest.partition(" state=")
            moves.append((move, int(rc), state or None, getdata))
            continue
        rc, rest = rest.split(" count=", 1)
        count, rest = rest.split(" status=", 1)
        statuses, rest = rest.split(" values=", 1)
        values, rest = rest.split(" getdata=", 1)
        getdata, _, requests = rest.partition(" requests=")
        moves.append((move, int(rc), int(count), [int(s) for s in statuses.split(",")],
                      values.split("|") if values else [], int(requests or -1), getdata))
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
                    for (move, want, runs), (gmove, grc, count, statuses, values, lines,
                                             getdata) in zip(SCRIPT, got):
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
                            self.assertEqual(getdata, rows[first], (move, output))
                        # Every request the host logged while the client ran is
                        # a run of this query.
                        self.assertEqual(lines - lines_before, runs, (move, output))
                    self.assertEqual(self.runs_of(query) - before, SCRIPT[-1][2])

    def scroll(self, binding, size, source, moves):
        """The scroll client's parsed lines for `moves` over `source` (a query,
        or the client's --tables or --columns arguments)."""
        source = [source] if isinstance(source, str) else list(source)
        rc, output = self.run_program([SCROLL_CLIENT, "QXHOST", HOST_USER, HOST_PASSWORD, binding,
                                       str(size)] + source + moves)
        self.assertEqual(rc, 0, output)
        got = parse(output)
        self.assertEqual([g[0] for g in got], moves, output)
        return got, output

    def check_script(self, rows, size, got, output):
        """Every move and SQLSetPos of a scroll against the positioning rules:
        rows, statuses, row count and the value SQLGetData reads."""
        model = PositionModel(len(rows), size)
        for line in got:
            move = line[0]
            if move.startswith("setpos:"):
                _, rc, state, getdata = line
                want_state = model.set_pos(int(move.split(":")[1]))
                self.assertEqual((rc, state), (-1, want_state) if want_state else (0, None),
                                 (move, output))
                if want_state:
                    # The position stays, and with it the value SQLGetData has
                    # already read whole: a second read finds no more data.
                    self.assertTrue(getdata.startswith("["), (move, output))
                    continue
            else:
                _, rc, count, statuses, values, _, getdata = line
                want = model.move(move)
                # The entry after the rowset is never written; a move that
                # finds no rows writes 0 rows and every entry SQL_ROW_NOROW.
                self.assertEqual(statuses[size], 0xBEEF, (move, output))
                first, n = want if want else (0, 0)
                self.assertEqual((rc, count), (0 if want else 100, n), (move, output))
                self.assertEqual(statuses[:size], [0] * n + [3] * (size - n), (move, output))
                self.assertEqual(values, rows[first:first + n], (move, output))
            if model.current is None:
                self.assertTrue(getdata.startswith("["), (move, output))
            else:
                self.assertEqual(getdata, rows[model.current], (move, output))

    def test_short_results_follow_the_positioning_rules(self):
        if not SCROLL_CLIENT:
            self.skipTest("QX_SCROLL_CLIENT is not set")
        for path, query in SHORT_RESULTS:
            rows = self.forward_rows(query) if "QCUSTCDT" in query else None
            for size in (7, 100):
                for binding in ("column", "row"):
                    with self.subTest(path=path, query=query, size=size, binding=binding):
                        got, output = self.scroll(binding, size, query, SHORT_MOVES)
                        if rows is None:
                            # The rows of the 3-row result, as the first move read them.
                            rows = got[0][4]
                            self.assertEqual(len(rows), 3, output)
                        self.check_script(rows, size, got, output)

    def test_getdata_reads_the_current_row_of_a_rowset(self):
        # 30 rows in rowsets of 7: SQLGetData after a rowset reads its first
        # row, after SQLSetPos the row positioned on; also after the move that
        # read to the end.
        if not SCROLL_CLIENT:
            self.skipTest("QX_SCROLL_CLIENT is not set")
        for path, query in (("transfer", "SELECT ROWNUM FROM TESTLIB.BIGTABLE"),
                            ("drda", "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM <= 30")):
            rows = [str(n) for n in range(1, 5001 if path == "transfer" else 31)]
            for binding in ("column", "row"):
                with self.subTest(path=path, binding=binding):
                    moves = ["next", "next", "setpos:3", "last", "setpos:7", "prior", "setpos:2",
                             "relative:-10", "next"]
                    got, output = self.scroll(binding, 7, query, moves)
                    self.check_script(rows, 7, got, output)
                    self.assertEqual([g[-1] for g in got[:3]], ["1", "8", "10"], output)
        # Rowsets of one row: LAST reads to the end of 5,000 rows.
        got, output = self.scroll("column", 1, "SELECT ROWNUM FROM TESTLIB.BIGTABLE",
                                  ["last", "prior", "next", "next"])
        self.check_script([str(n) for n in range(1, 5001)], 1, got, output)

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
        moves = ["next", "next", "prior", "last", "setpos:2", "first", "absolute:3", "setpos:1",
                 "relative:1", "absolute:0", "next", "setpos:3", "relative:-1"]
        for size, binding in ((2, "column"), (2, "row"), (3, "column")):
            with self.subTest(size=size, binding=binding):
                got, output = self.scroll(binding, size, ["--tables", "", "TESTLIB", ""], moves)
                self.check_script(names, size, got, output)
                # Moving back over a catalog result asks the host nothing more.
                self.assertEqual(len({m[5] for m in got if len(m) == 7}), 1, output)

    def test_a_refused_refresh_leaves_a_column_list_readable(self):
        # The rows of SQLColumns come from a request read once: a move back
        # and a refresh are refused, and the result reads on as before.
        if not SCROLL_CLIENT:
            self.skipTest("QX_SCROLL_CLIENT is not set")
        got, output = self.scroll("column", 1, ["--columns", "", "TESTLIB", "ORDERS"],
                                  ["next", "refresh:1", "setpos:1", "next", "prior", "next", "next",
                                   "next"])
        self.assertEqual(got[1][1:3], (-1, "S1C00"), output)
        self.assertEqual(got[4][1], -1, output)
        self.assertEqual([(g[1], g[4], g[6]) for g in got if len(g) == 7 and g[0] == "next"][:4],
                         [(0, ["ORDNO"], "ORDNO"), (0, ["LINE"], "LINE"), (0, ["SKU"], "SKU"),
                          (0, ["QTY"], "QTY")], output)
        self.assertEqual(got[-1][1], 100, output)
        # The refused calls leave the row they found current (a value already
        # read whole answers SQL_NO_DATA until the cursor moves again).
        self.assertEqual((got[2][1], got[2][3], got[4][6]), (0, "ORDNO", "LINE"), output)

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

    def test_a_commit_keeps_cursors_open_as_getinfo_says(self):
        # pyodbc's commit() is SQLTransact through unixODBC; the open cursor
        # reads on, as SQL_CURSOR_COMMIT_BEHAVIOR (SQL_CB_PRESERVE) says.
        for query in (TRANSFER_QUERY, DRDA_QUERY):
            with self.subTest(query=query):
                rows = self.forward_rows(query)
                script = textwrap.dedent(f"""\
                    import pyodbc
                    cn = pyodbc.connect('DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}')
                    out = [cn.getinfo(pyodbc.SQL_CURSOR_COMMIT_BEHAVIOR),
                           cn.getinfo(pyodbc.SQL_CURSOR_ROLLBACK_BEHAVIOR)]
                    c = cn.cursor()
                    c.execute({query!r})
                    out.append(str(c.fetchone()[0]))
                    cn.commit()
                    out += [str(r[0]) for r in c.fetchall()]
                    print(repr(out))
                    """)
                rc, output = self.run_pyodbc(script)
                self.assertEqual(rc, 0, output)
                got = eval(output.strip().splitlines()[-1])
                self.assertEqual(got, [2, 2] + rows, output)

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


# A result of 9 rows in which one value of a row does not convert to the C
# type its column is bound as: per error kind, the column bound and the rows
# whose value fails. ID is bound too, as SQL_C_LONG, and always converts.
BAD_CELLS_SCRIPT = """
CREATE COLLECTION BADROWS;
CREATE TABLE BADROWS.CELLS (ID INTEGER NOT NULL, NUM INTEGER, TXT VARCHAR(10), DAY DATE);
INSERT INTO BADROWS.CELLS VALUES
  (1, 10, '11', '2024-01-01'), (2, 70000, '12', '2024-01-02'), (3, 30, '13', '2024-01-03'),
  (4, 40, '14', '2024-01-04'), (5, 50, 'abc', '2024-01-05'), (6, 60, '16', '2024-01-06'),
  (7, 70, '17', '2024-01-07'), (8, -40000, '18', NULL), (9, 90, '19', '2024-01-09');
GRANT SELECT ON BADROWS.CELLS TO PUBLIC;
"""
BAD_ROWS = [(1, 10, "11", "2024-01-01"), (2, 70000, "12", "2024-01-02"),
            (3, 30, "13", "2024-01-03"), (4, 40, "14", "2024-01-04"),
            (5, 50, "abc", "2024-01-05"), (6, 60, "16", "2024-01-06"),
            (7, 70, "17", "2024-01-07"), (8, -40000, "18", None), (9, 90, "19", "2024-01-09")]
C_CHAR, C_LONG, C_SHORT = 1, 4, 5
# error kind: (column, its index in BAD_ROWS, C type, with a length/indicator)
BAD_CELL_KINDS = {
    "22003": ("NUM", 1, C_SHORT, True),    # beyond SQL_C_SHORT
    "22005": ("TXT", 2, C_LONG, True),     # character data that is no number
    "07006": ("DAY", 3, C_LONG, True),     # a date has no integer C type
    "22002": ("DAY", 3, C_CHAR, False),    # NULL without a length/indicator
}
BAD_PATHS = {"transfer": "SELECT ID, {} FROM BADROWS.CELLS",
             "drda": "SELECT ID, {} FROM BADROWS.CELLS WHERE ID > 0"}
BAD_MOVES = ["next", "next", "next", "next", "prior", "absolute:2", "absolute:-1", "first"]


def bad_cell(kind, value):
    """What binding the kind's column gives for a value, by the ODBC rules:
    (SQLSTATE or None, the value written)."""
    _, _, c_type, with_indicator = BAD_CELL_KINDS[kind]
    if value is None:
        if kind == "07006":
            return "07006", None                   # no conversion, whatever the row holds
        return (None, None) if with_indicator else ("22002", None)
    if c_type == C_SHORT:
        return (None, value) if -32768 <= value <= 32767 else ("22003", None)
    if c_type == C_LONG and isinstance(value, str) and "-" in value[1:]:
        return "07006", None                       # a date: no conversion
    if c_type == C_LONG:
        return (None, int(value)) if value.strip().lstrip("+-").isdigit() else ("22005", None)
    return None, value


BAD_CELLS_CLIENT = r"""
import ctypes, json, sys
odbc = ctypes.CDLL('libodbc.so.2')
V, L, S, US = ctypes.c_void_p, ctypes.c_long, ctypes.c_short, ctypes.c_ushort
odbc.SQLExecDirect.argtypes = [V, ctypes.c_char_p, ctypes.c_int]
odbc.SQLBindCol.argtypes = [V, US, S, V, L, V]
odbc.SQLExtendedFetch.argtypes = [V, US, L, V, V]
odbc.SQLSetStmtOption.argtypes = [V, US, ctypes.c_ulong]
odbc.SQLError.argtypes = [V, V, V, V, V, V, S, V]
env, dbc, stmt = V(), V(), V()
odbc.SQLAllocEnv(ctypes.byref(env))
odbc.SQLAllocConnect(env, ctypes.byref(dbc))
assert odbc.SQLConnect(dbc, b'QXHOST', -3, USER, -3, PASSWORD, -3) == 0
odbc.SQLAllocStmt(dbc, ctypes.byref(stmt))
SIZE = 3

def state():
    s, text = ctypes.create_string_buffer(6), ctypes.create_string_buffer(512)
    native, n = ctypes.c_int(), S()
    rc = odbc.SQLError(None, None, stmt, s, ctypes.byref(native), text, 512, ctypes.byref(n))
    if rc in (0, 1):
        return s.value.decode()
    return ''

def parse(move):
    kind, _, arg = move.partition(':')
    return {'next': 1, 'first': 2, 'last': 3, 'prior': 4, 'absolute': 5}[kind], int(arg or 0)

out = {}
for path, sql, c_type, with_indicator, moves in RUNS:
    odbc.SQLFreeStmt(stmt, 0)
    odbc.SQLFreeStmt(stmt, 2)
    odbc.SQLSetStmtOption(stmt, 6, 3)          # SQL_CURSOR_TYPE static
    odbc.SQLSetStmtOption(stmt, 9, SIZE)       # SQL_ROWSET_SIZE
    assert odbc.SQLExecDirect(stmt, sql.encode(), -3) == 0, state()
    ids, id_ind = (ctypes.c_int * SIZE)(), (L * SIZE)()
    if c_type == 1:
        values = ctypes.create_string_buffer(SIZE * 16)
        element = 16
    else:
        values = ((ctypes.c_int if c_type == 4 else ctypes.c_short) * SIZE)()
        element = 4 if c_type == 4 else 2
    ind = (L * SIZE)()
    odbc.SQLBindCol(stmt, 1, 4, ids, 0, id_ind)
    odbc.SQLBindCol(stmt, 2, c_type, values, 16 if c_type == 1 else 0,
                    ind if with_indicator else None)
    steps = []
    for move in moves:
        for r in range(SIZE):
            ids[r] = -1
        ctypes.memset(values, 0, ctypes.sizeof(values))
        status = (US * (SIZE + 1))(*([0xBEEF] * (SIZE + 1)))
        count = ctypes.c_ulong(12345)
        kind, irow = parse(move)
        rc = odbc.SQLExtendedFetch(stmt, kind, irow, ctypes.byref(count), status)
        got = []
        for r in range(SIZE):
            if c_type == 1:
                v = values.raw[r * 16:(r + 1) * 16].split(b'\0')[0].decode()
            else:
                v = values[r]
            got.append([ids[r], v])
        steps.append([move, rc, state() if rc in (1, -1) else '', count.value, list(status), got])
    # One row at a time: SQLFetch with the same bindings reads on past a row
    # it cannot return.
    odbc.SQLFreeStmt(stmt, 0)
    odbc.SQLSetStmtOption(stmt, 9, 1)
    assert odbc.SQLExecDirect(stmt, sql.encode(), -3) == 0, state()
    single = []
    while True:
        ids[0] = -1
        rc = odbc.SQLFetch(stmt)
        if rc == 100:
            break
        single.append([rc, state() if rc in (1, -1) else '', ids[0]])
        if len(single) > 20:
            break
    out['%s|%s|%d|%d' % (path, sql, c_type, with_indicator)] = [steps, single]
print('RESULT ' + json.dumps(out))
"""


class ABadValueCostsItsRowNotTheRowset(e2e_support.SimulatedHostTest):
    """A value that does not convert to the C type its column is bound as
    marks its row SQL_ROW_ERROR; the other rows of the rowset are written with
    their statuses; the call answers SQL_SUCCESS_WITH_INFO with the value's
    diagnostic (SQL_ERROR only when no row of the rowset converted); the next
    move goes on from the rowset. Per error kind, on both paths, through
    SQLExtendedFetch and through SQLFetch of one row; computed from the
    positioning rules (PositionModel) and the conversion rules (bad_cell)."""

    def host_arguments(self):
        script = os.path.join(self._tmp.name, "badrows.sql")
        with open(script, "w") as f:
            f.write(BAD_CELLS_SCRIPT)
        return ["--script", script]

    def test_each_error_kind_on_both_paths(self):
        runs = []
        for kind, (column, _, c_type, with_indicator) in BAD_CELL_KINDS.items():
            for path, sql in BAD_PATHS.items():
                runs.append((path, sql.format(column), c_type, with_indicator, BAD_MOVES))
        source = "\n".join([
            f"USER, PASSWORD = {HOST_USER.encode()!r}, {HOST_PASSWORD.encode()!r}",
            f"RUNS = {runs!r}", BAD_CELLS_CLIENT])
        rc, output = self.run_program([e2e_support.PYTHON, "-c", source])
        self.assertEqual(rc, 0, output)
        line = [l for l in output.splitlines() if l.startswith("RESULT ")][-1]
        results = json.loads(line[len("RESULT "):])
        for kind, (column, index, c_type, with_indicator) in BAD_CELL_KINDS.items():
            cells = [bad_cell(kind, row[index]) for row in BAD_ROWS]
            for path, sql in BAD_PATHS.items():
                steps, single = results[
                    f"{path}|{sql.format(column)}|{c_type}|{int(with_indicator)}"]
                model = PositionModel(len(BAD_ROWS), 3)
                for move, rc, state, count, statuses, got in steps:
                    with self.subTest(kind=kind, path=path, move=move):
                        want = model.move(move)
                        self.assertEqual(statuses[3], 0xBEEF)
                        if want is None:
                            self.assertEqual((rc, count, statuses[:3]), (100, 0, [3, 3, 3]))
                            continue
                        first, n = want
                        rows = cells[first:first + n]
                        failed = [c[0] for c in rows if c[0] is not None]
                        want_rc = 0 if not failed else -1 if len(failed) == n else 1
                        self.assertEqual((rc, state), (want_rc, failed[0] if failed else ""),
                                         steps)
                        self.assertEqual(count, n)
                        self.assertEqual(statuses[:3], [5 if c[0] else 0 for c in rows] +
                                         [3] * (3 - n))
                        for r, (cell, (got_id, got_value)) in enumerate(zip(rows, got)):
                            # Every row's other column is written, a failed
                            # row's too.
                            self.assertEqual(got_id, BAD_ROWS[first + r][0])
                            if cell[0] is None and cell[1] is not None:
                                self.assertEqual(got_value, cell[1])
                # SQLFetch: SQL_ERROR for a row it cannot return, and on.
                with self.subTest(kind=kind, path=path, fetch="one row"):
                    self.assertEqual(single, [[-1 if c[0] else 0, c[0] or "", row[0]]
                                              for c, row in zip(cells, BAD_ROWS)])


class RowsetSizesThroughSQLFetch(e2e_support.SimulatedHostTest):
    """SQLFetch with a rowset size above 1, through unixODBC's mapping of
    SQLFetch onto the driver's SQLExtendedFetch: an ODBC 2 application that
    set SQL_ROWSET_SIZE gets one row per call, an ODBC 3 application that set
    SQL_ATTR_ROW_ARRAY_SIZE (with or without a row status array) gets its
    rowsets, every row of the 5,000 once and in order, and nothing is written
    past an array, in unixODBC's default set-up and in the one the project
    ships (the driver section of ODBC.INF)."""

    ROWS = 5000
    QUERIES = {"transfer": "SELECT ROWNUM FROM TESTLIB.BIGTABLE",
               "drda": "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM > 0"}

    def use_shipped_driver_keys(self):
        """Adds the keys of ODBC.INF's driver section (all but the files'
        names, which name the built files here) to the driver's section."""
        ini = configparser.ConfigParser(interpolation=None, strict=False)
        ini.optionxform = str
        ini.read(os.path.join(e2e_support.BIN_DIR, "ODBC.INF"))
        keys = {k: v for k, v in ini[odbc_env.DRIVER_NAME].items() if k not in ("Driver", "Setup")}
        self.assertEqual(keys.get("Threading"), "0", keys)
        path = os.path.join(self.env["ODBCSYSINI"], "odbcinst.ini")
        with open(path) as f:
            text = f.read()
        section = f"[{odbc_env.DRIVER_NAME}]\n"
        extra = "".join(f"{k} = {v}\n" for k, v in keys.items())
        with open(path, "w") as f:
            f.write(text.replace(section, section + extra))

    def read_all(self, mode, size, query):
        rc, output = self.run_program([ROWSET_CLIENT, "QXHOST", HOST_USER, HOST_PASSWORD, mode,
                                       str(size), query], timeout=300)
        lines = [line for line in output.splitlines() if line.startswith("rows=")]
        self.assertEqual((rc, len(lines)), (0, 1), output)
        return dict(item.split("=", 1) for item in lines[0].split()), output

    def check_sizes(self, paths):
        for path in paths:
            for size in (1, 2, 100, 5000):
                for mode in ("odbc2", "odbc3", "odbc3-nostatus"):
                    with self.subTest(path=path, size=size, mode=mode):
                        got, output = self.read_all(mode, size, self.QUERIES[path])
                        calls = self.ROWS if mode == "odbc2" else -(-self.ROWS // size)
                        self.assertEqual(got, {"rows": str(self.ROWS), "calls": str(calls),
                                               "end": "100", "order": "ok", "guards": "ok",
                                               "statuses": "ok" if mode == "odbc3" else "none",
                                               "counts": "ok"}, output)

    def test_in_the_default_set_up(self):
        if not ROWSET_CLIENT:
            self.skipTest("QX_ROWSET_CLIENT is not set")
        self.check_sizes(("transfer", "drda"))

    def test_in_the_shipped_set_up(self):
        if not ROWSET_CLIENT:
            self.skipTest("QX_ROWSET_CLIENT is not set")
        self.use_shipped_driver_keys()
        self.check_sizes(("transfer",))


if __name__ == "__main__":
    unittest.main()

"""Catalog results read by the ODBC conversion rules: every catalog function
(and SQLGetTypeInfo), every column of its result, every C type ODBC 2.x
has and several buffer lengths, through SQLGetData, SQLBindCol with
SQLFetch and a rowset of SQLExtendedFetch, each value into a buffer of its
own with guard bytes after it (catalog_probe). A fixed-size C type is
written at its own size whatever the buffer length says; text that is no
number gives "22005" to a numeric C type and no date "22008"; numbers follow
the rules of a SMALLINT or INTEGER column. The expected cell is the model of
test_getdata_conversions (the ODBC 2.x "Converting Data from SQL to C Data
Types"), applied to the value as read whole and the column's described type.

A column bound as SQL_C_DEFAULT in a rowset steps by its own C type's size
on the query paths too.

The type rows of SQLGetTypeInfo say of each type what SQLColAttributes says
of a query column of it, on both query paths, and what the host does: the
character types are case-sensitive (`C = 'ABC'` does not find 'abc') and
searchable with LIKE; the other types are searchable with every predicate
but LIKE, which the host refuses for them.

QX_CATALOG_SEED=<n> adds buffer lengths drawn from that seed to the fixed
ones; QX_CATALOG_SEED=random draws a new seed (printed either way)."""
import os
import random
import re
import sys
import unittest

import catalog_e2e
import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER
from test_getdata_conversions import (C_BINARY, C_BIT, C_CHAR, C_DATE, C_DEFAULT, C_DOUBLE,
                                      C_FLOAT, C_LONG, C_SHORT, C_SLONG, C_SSHORT, C_STINYINT,
                                      C_TIME, C_TIMESTAMP, C_TINYINT, C_ULONG, C_USHORT,
                                      C_UTINYINT, D, SQL_CHAR, SQL_INTEGER, SQL_SMALLINT,
                                      SQL_VARCHAR, Cell, expected_cell, final_text)

PROBE = os.environ.get("QX_CATALOG_PROBE", "")
CONNECT = f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}"

# Every C type of ODBC 2.x, and SQL_C_DEFAULT: those whose length is read
# (character and binary data, and SQL_C_DEFAULT, which is SQL_C_CHAR for a
# text column) and those of a fixed size.
LENGTH_TYPES = [C_CHAR, C_BINARY, C_DEFAULT]
FIXED_TYPES = [C_LONG, C_SLONG, C_ULONG, C_SHORT, C_SSHORT, C_USHORT, C_TINYINT, C_STINYINT,
               C_UTINYINT, C_BIT, C_FLOAT, C_DOUBLE, C_DATE, C_TIME, C_TIMESTAMP]
# Buffer lengths: none, too short for any value and for a fixed-size type,
# and more than any value needs (which a fixed-size type must not take as
# room to write into); a fixed-size type is read with none and too much.
FIXED_LENGTHS = [0, 1, 3, 64]
FIXED_TYPE_LENGTHS = [0, 64]
SQL_ROW_SUCCESS, SQL_ROW_ERROR = 0, 5


def lengths_from_seed():
    seed = os.environ.get("QX_CATALOG_SEED", "")
    if not seed:
        return FIXED_LENGTHS
    if seed == "random":
        seed = str(random.SystemRandom().randrange(1 << 30))
    print(f"QX_CATALOG_SEED={seed}", file=sys.stderr)
    rng = random.Random(int(seed))
    return FIXED_LENGTHS + sorted(rng.sample(range(2, 40), 3))


LENGTHS = lengths_from_seed()
# The probe's runs: C types with the lengths each is read with.
RUNS = [(LENGTH_TYPES, LENGTHS), (FIXED_TYPES, FIXED_TYPE_LENGTHS)]

# Tables whose texts are numbers, dates and numbers too large for an
# integer: the remarks of SQLTables and SQLColumns then convert (or not) by
# the rules for character data, not only fail.
SCRIPT = """
CREATE COLLECTION CONVLIB;
CREATE TABLE CONVLIB.HALF (ID INTEGER NOT NULL, AMOUNT DECIMAL(9,2), NOTE VARCHAR(20));
CREATE TABLE CONVLIB.DAYS (ID SMALLINT NOT NULL, DAY DATE, STAMP TIMESTAMP);
CREATE TABLE CONVLIB.HUGE (ID INTEGER NOT NULL, PRIMARY KEY (ID));
CREATE TABLE CONVLIB.ONE (ID INTEGER);
LABEL ON TABLE CONVLIB.HALF IS '12.5';
LABEL ON TABLE CONVLIB.DAYS IS '1999-12-31';
LABEL ON TABLE CONVLIB.HUGE IS '99999999999';
LABEL ON TABLE CONVLIB.ONE IS '1';
LABEL ON COLUMN CONVLIB.HALF.ID TEXT IS '-7';
LABEL ON COLUMN CONVLIB.HALF.AMOUNT TEXT IS '1e3';
LABEL ON COLUMN CONVLIB.DAYS.STAMP TEXT IS '2024-01-31 08:15:00';
GRANT SELECT ON CONVLIB.HALF TO PUBLIC;
GRANT SELECT, UPDATE ON CONVLIB.DAYS TO PUBLIC;
GRANT SELECT ON CONVLIB.HUGE TO PUBLIC;
GRANT SELECT ON CONVLIB.ONE TO PUBLIC;
"""

# Each catalog function with arguments that give rows (where it has any),
# as catalog_probe takes them ("-": a null pointer).
CALLS = [
    ("tables", "-", "CONVLIB", "-", "-"),            # a table list
    ("tables", "%", "-", "-", "-"),                  # the library list (NULL columns)
    ("tables", "-", "%", "-", "-"),                  # the owner list
    ("tables", "-", "-", "-", "%"),                  # the table-type list
    ("columns", "-", "CONVLIB", "%", "-"),
    ("columns", "-", "TESTLIB", "ORDERS", "-"),
    ("tableprivileges", "-", "CONVLIB", "-"),
    ("columnprivileges", "-", "CONVLIB", "DAYS", "-"),
    ("specialcolumns", "-", "CONVLIB", "HUGE", "1"),
    ("primarykeys", "-", "CONVLIB", "HUGE"),
    ("statistics", "-", "CONVLIB", "HUGE"),
    ("foreignkeys", "-", "CONVLIB", "HUGE", "-", "-", "-"),
    ("procedures", "-", "CONVLIB", "%"),
    ("procedurecolumns", "-", "CONVLIB", "%", "%"),
    ("typeinfo", "0"),
]


def text_or_number(sql_type, text):
    """A value as read whole, as the model takes it: a SMALLINT or INTEGER
    column's number, else the text."""
    if text is None:
        return None
    return D(text) if sql_type in (SQL_SMALLINT, SQL_INTEGER) else text


def expected(sql_type, value, c_type, length, today):
    """The model's cell for one value, with the lengths the model leaves out:
    character data into a buffer of no length writes nothing and answers its
    length (truncated, when there is any)."""
    resolved = {SQL_SMALLINT: C_SHORT, SQL_INTEGER: C_LONG}.get(sql_type, C_CHAR) \
        if c_type == C_DEFAULT else c_type
    if value is not None and length == 0 and resolved == C_CHAR and \
            sql_type in (SQL_CHAR, SQL_VARCHAR):
        text = final_text(value)
        return Cell(1 if text else 0, "01004" if text else "", len(text), b"")
    return expected_cell(sql_type, value, c_type, length, today)


class Probe:
    """One catalog call read by catalog_probe in one run: its values read
    whole, then each mode with each (C types, lengths) group; the lines of
    each mode, each split into its fields."""

    MODES = ("values", "getdata", "bind", "rowset")

    def __init__(self, test, call, modes=MODES, groups=RUNS):
        self.call = call
        argv = [PROBE, "--connect", CONNECT, "--modes", ",".join(modes)]
        for c_types, lengths in groups:
            argv += ["--group", ",".join(map(str, c_types)) + ":" + ",".join(map(str, lengths))]
        code, output = test.run_program(argv + list(call), timeout=280)
        test.assertEqual(code, 0, output[-3000:])
        lines = output.splitlines()
        test.assertEqual(lines[-1], "done", output[-3000:])
        self.lines = {mode: [] for mode in self.MODES}
        mode = None
        for line in lines[:-1]:
            fields = line.split(" ")
            mode = {"col": "values", "val": "values", "get": "getdata", "fetch": "bind",
                    "rowset": "rowset"}.get(fields[0], mode)
            self.lines[mode].append(fields)
        self.types, rows = {}, {}
        for fields in self.lines["values"]:
            if fields[0] == "col":
                self.types[int(fields[1])] = int(fields[2])
            else:
                r, c = int(fields[1]), int(fields[2])
                text = None if fields[3] == "NULL" else \
                    bytes.fromhex("" if fields[3] == "-" else fields[3]).decode("latin-1")
                rows.setdefault(r, {})[c] = text_or_number(self.types[c], text)
        # The rows of values as text (None for NULL), by column number.
        self.rows = [rows[r] for r in sorted(rows)]


class CatalogValueConversions(catalog_e2e.CatalogHostTest):
    """Release index 7: the cross-reference files' records."""

    RELEASE = 7
    SCRIPTS = (SCRIPT,)

    def setUp(self):
        super().setUp()
        if not PROBE:
            self.skipTest("QX_CATALOG_PROBE is not set")
        import datetime
        self.todays = {datetime.date.today()}

    def cell_mismatch(self, what, actual, model):
        """A text naming the difference, or None: `actual` is (rc, state,
        indicator, bytes, guard) as the probe printed them."""
        rc, state, indicator, data, guard = actual
        data = b"" if data == "-" else bytes.fromhex(data)
        got_indicator = -99 if indicator == "untouched" else int(indicator)
        got_state = "" if state == "-" else state
        written = model.written
        fits = data[:len(written)] == written and all(b == 0xA5 for b in data[len(written):])
        if guard == "ok" and fits and (int(rc), got_state, got_indicator) == \
                (model.rc, model.state, model.indicator):
            return None
        return f"{what}: rc {rc} {state} indicator {indicator} bytes {data.hex()} guard " \
               f"{guard}; the ODBC rules give {model}"

    def check_all(self, problems, count):
        self.assertGreater(count, 0)
        self.assertEqual(problems[:20], [], f"{len(problems)} of {count} cells differ")

    def check_getdata(self, probe, types, rows):
        problems, count = [], 0
        for fields in probe.lines["getdata"]:
            self.assertEqual(fields[0], "get", fields)
            r, c, c_type, length = map(int, fields[1:5])
            value = rows[r - 1][c]
            what = f"{' '.join(probe.call)}: row {r} column {c} as {c_type} in {length}"
            models = [expected(types[c], value, c_type, length, t) for t in self.todays]
            mismatches = [self.cell_mismatch(what, fields[5:], m) for m in models]
            count += 1
            if all(mismatches):
                problems.append(mismatches[0])
        return problems, count

    def check_bound(self, probe, types, rows, mode):
        """SQLFetch (one row a call) or SQLExtendedFetch (three): every bound
        column converted; a column that fails is left untouched and fails its
        row (SQL_ERROR for a fetch whose rows all failed, with the first
        failure's SQLSTATE), a cut value gives SQL_SUCCESS_WITH_INFO."""
        problems, count = [], 0
        fetches, statuses = [], {}
        for fields in probe.lines[mode]:
            if fields[0] in ("fetch", "rowset"):
                fetches.append((fields, []))
            elif fields[0] == "status":
                statuses[(len(fetches), int(fields[1]))] = int(fields[2])
            else:
                self.assertEqual(fields[0], "bound", fields)
                fetches[-1][1].append(fields)
        self.assertTrue(fetches or not rows, probe.call)
        for number, (head, bound) in enumerate(fetches, 1):
            c_type, length = (int(head[2]), int(head[3])) if mode == "bind" else \
                (int(head[1]), int(head[2]))
            row_outcomes = {}
            for fields in bound:
                r, c = int(fields[1]), int(fields[2])
                value = rows[r - 1][c]
                what = f"{' '.join(probe.call)} {mode}: row {r} column {c} as {c_type} in {length}"
                model = next(iter(expected(types[c], value, c_type, length, t)
                                  for t in self.todays))
                actual = ["0", "-", fields[5], fields[6], fields[7]]
                # The fetch answers for the row; each column's own cell shows in
                # its buffer and indicator.
                per_column = Cell(0, "", model.indicator, model.written)
                if model.rc == -1:
                    per_column = Cell(0, "", -99, b"")
                mismatch = self.cell_mismatch(what, actual, per_column)
                count += 1
                if mismatch:
                    problems.append(mismatch)
                row_outcomes.setdefault(r, []).append(model)
            rows_failed = [r for r, models in row_outcomes.items()
                           if any(m.rc == -1 for m in models)]
            cut = any(m.rc == 1 for models in row_outcomes.values() for m in models)
            first_failure = next((m.state for r in sorted(row_outcomes)
                                  for m in row_outcomes[r] if m.rc == -1), None)
            if rows_failed and len(rows_failed) == len(row_outcomes):
                want = ("-1", first_failure)
            elif rows_failed:
                want = ("1", first_failure)
            elif cut:
                want = ("1", "01004")
            else:
                want = ("0", "-")
            got = (head[4], head[5]) if mode == "bind" else (head[3], head[4])
            if got != want:
                problems.append(f"{' '.join(probe.call)} {mode} of {c_type} in {length} "
                                f"rows {sorted(row_outcomes)}: {got}, the rules give {want}")
            if mode == "rowset":
                for r in row_outcomes:
                    status = statuses.get((number, r))
                    want_status = SQL_ROW_ERROR if r in rows_failed else SQL_ROW_SUCCESS
                    if status != want_status:
                        problems.append(f"{' '.join(probe.call)} rowset of {c_type} in {length}"
                                        f" row {r}: status {status}, the rules give "
                                        f"{want_status}")
        return problems, count

    def test_every_catalog_value_follows_the_conversion_rules(self):
        for call in CALLS:
            with self.subTest(call=" ".join(call)):
                probe = Probe(self, call)
                types, rows = probe.types, probe.rows
                self.assertTrue(types, call)
                if call[0] in ("tables", "columns", "typeinfo", "primarykeys", "specialcolumns",
                               "tableprivileges", "columnprivileges"):
                    self.assertTrue(rows, f"{call} gives rows")
                self.assertTrue(all(t in (SQL_CHAR, SQL_VARCHAR, SQL_SMALLINT, SQL_INTEGER)
                                    for t in types.values()), types)
                if not rows:
                    continue
                problems, count = self.check_getdata(probe, types, rows)
                for mode in ("bind", "rowset"):
                    more, n = self.check_bound(probe, types, rows, mode)
                    problems += more
                    count += n
                self.check_all(problems, count)

    def test_texts_that_read_as_numbers_and_dates_convert(self):
        # The table list's remarks: what the model computes, and these cells
        # stated outright, so that the model cannot be wrong with the driver.
        probe = Probe(self, ("tables", "-", "CONVLIB", "-", "-"), ("values", "getdata"),
                      [([C_LONG, C_DOUBLE, C_DATE, C_BIT], [4]), ([C_LONG], [64])])
        rows = probe.rows
        remarks = {row[3]: row[5] for row in rows}
        self.assertEqual(remarks, {"DAYS": "1999-12-31", "HALF": "12.5", "HUGE": "99999999999",
                                   "ONE": "1"})
        cells = {}
        for fields in probe.lines["getdata"]:
            r, c, c_type, length = map(int, fields[1:5])
            cells[(rows[r - 1][3], c, c_type, length)] = fields[5:]
        remark = 5
        self.assertEqual(cells[("HALF", remark, C_LONG, 4)][:3], ["1", "01004", "4"])
        self.assertEqual(cells[("HALF", remark, C_DOUBLE, 4)][:3], ["0", "-", "8"])
        self.assertEqual(cells[("HUGE", remark, C_LONG, 4)][:3], ["-1", "22003", "untouched"])
        self.assertEqual(cells[("DAYS", remark, C_LONG, 4)][:3], ["-1", "22005", "untouched"])
        self.assertEqual(cells[("DAYS", remark, C_DATE, 4)][:3], ["0", "-", "6"])
        self.assertEqual(cells[("HALF", remark, C_DATE, 4)][:3], ["-1", "22008", "untouched"])
        self.assertEqual(cells[("ONE", remark, C_BIT, 4)][:3], ["0", "-", "1"])
        # A name into a 4-byte integer told it has 64 bytes: 22005, and not a
        # byte past the integer.
        for name in remarks:
            self.assertEqual(cells[(name, 3, C_LONG, 64)],
                             ["-1", "22005", "untouched", "A5A5A5A5", "ok"])


class OlderReleaseCatalogValueConversions(CatalogValueConversions):
    """Release index 2: the extract requests' records."""

    RELEASE = 2


# ---- what the type rows claim, against SQLColAttributes and the host.

CLAIMS_SCRIPT = """
CREATE COLLECTION CLAIMS;
CREATE TABLE CLAIMS.T (ID INTEGER NOT NULL, C CHAR(10), V VARCHAR(20), S SMALLINT, I INTEGER,
  P DECIMAL(9,2), Z NUMERIC(7,2), F FLOAT, R REAL, D DATE, T TIME, X TIMESTAMP);
INSERT INTO CLAIMS.T VALUES (1, 'abc', 'abc', 1, 1, 1.5, 1.5, 1.5, 1.5, '2024-01-31',
  '08.15.00', '2024-01-31-08.15.00.000000');
GRANT SELECT ON CLAIMS.T TO PUBLIC;
"""
# Each column: a literal equal to its value (the predicate every searchable
# type takes) and, for a character column, the same letters in the other
# case, which must not match.
CLAIM_COLUMNS = {
    "C": ("'abc'", "'ABC'"), "V": ("'abc'", "'ABC'"), "S": ("1", None), "I": ("1", None),
    "P": ("1.5", None), "Z": ("1.5", None), "F": ("1.5", None), "R": ("1.5", None),
    "D": ("'2024-01-31'", None), "T": ("'08.15.00'", None),
    "X": ("'2024-01-31-08.15.00.000000'", None),
}
# The transfer form carries no FLOAT or REAL: those go over DRDA only (a
# WHERE clause sends a query over DRDA).
CLAIM_QUERIES = [
    ("transfer", [c for c in CLAIM_COLUMNS if c not in ("F", "R")], ""),
    ("drda", list(CLAIM_COLUMNS), " WHERE ID > 0"),
]
SQL_ALL_EXCEPT_LIKE, SQL_SEARCHABLE = 2, 3
# How the host refuses a LIKE of a number, a date or a time as it prepares
# the statement (SQLSTATE 42824), as the driver reports it.
REFUSED, LIKE_OPERAND = "S1000", -132

CLAIMS_CLIENT = r"""
import ctypes
lib = ctypes.CDLL('libodbc.so.2')
lib.SQLColAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_ushort,
                                 ctypes.c_void_p, ctypes.c_short, ctypes.c_void_p,
                                 ctypes.c_void_p]
lib.SQLGetData.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_short, ctypes.c_void_p,
                           ctypes.c_long, ctypes.c_void_p]
lib.SQLGetTypeInfo.argtypes = [ctypes.c_void_p, ctypes.c_short]
lib.SQLFetch.argtypes = [ctypes.c_void_p]
lib.SQLFreeStmt.argtypes = [ctypes.c_void_p, ctypes.c_ushort]
out.append(s.connect('QXHOST', USER, PASSWORD))
s.alloc_stmt()

def attribute(column, descriptor):
    n = ctypes.c_long(-99)
    rc = lib.SQLColAttributes(s.stmt, column, descriptor, None, 0, None, ctypes.byref(n))
    return n.value if rc == 0 else None

def type_row(sql_type):
    # CASE_SENSITIVE and SEARCHABLE of the type's row.
    assert lib.SQLGetTypeInfo(s.stmt, sql_type) == 0
    assert lib.SQLFetch(s.stmt) in (0, 1)
    values = []
    for column in (8, 9):
        n, ind = ctypes.c_short(-99), ctypes.c_long(0)
        lib.SQLGetData(s.stmt, column, 5, ctypes.byref(n), 2, ctypes.byref(ind))
        values.append(n.value)
    lib.SQLFreeStmt(s.stmt, 0)
    return values

def rows(sql):
    rc = s.exec_direct(sql)
    if rc not in (0, 1):
        error = s.stmt_error()
        lib.SQLFreeStmt(s.stmt, 0)
        return ' '.join(error) if error else 'no diagnostic'
    return len(s.fetch_texts())

claims = {}
for path, columns, where in QUERIES:
    assert s.exec_direct('SELECT ' + ', '.join(columns) + ' FROM CLAIMS.T' + where) == 0
    for n, column in enumerate(columns, 1):
        claims[path + ' ' + column] = [attribute(n, 2), attribute(n, 12), attribute(n, 13)]
    lib.SQLFreeStmt(s.stmt, 0)
out.append(claims)
out.append({str(t): type_row(t) for t in sorted({v[0] for v in claims.values()})})
host = {}
for column, (same, other_case) in COLUMNS.items():
    host[column] = [rows(f'SELECT ID FROM CLAIMS.T WHERE {column} = {same}'),
                    rows(f'SELECT ID FROM CLAIMS.T WHERE {column} = {other_case}')
                    if other_case else None,
                    rows(f"SELECT ID FROM CLAIMS.T WHERE {column} LIKE '%'"),
                    rows(f"SELECT ID FROM CLAIMS.T WHERE {column} NOT LIKE 'x%' AND ID > 0")]
out.append(host)
"""


class TypeInfoClaims(e2e_support.SimulatedHostTest):
    """Each type row's CASE_SENSITIVE and SEARCHABLE against SQLColAttributes
    of a query column of the type on both paths, and against what the host
    does with such a column."""

    def host_arguments(self):
        script = os.path.join(self._tmp.name, "claims.sql")
        with open(script, "w") as f:
            f.write(CLAIMS_SCRIPT)
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--script", script, "--request-log", self.request_log]

    def test_each_type_row_says_what_its_columns_and_the_host_do(self):
        body = (f"USER, PASSWORD = {HOST_USER!r}, {HOST_PASSWORD!r}\n"
                f"QUERIES, COLUMNS = {CLAIM_QUERIES!r}, {CLAIM_COLUMNS!r}\n" + CLAIMS_CLIENT)
        result, output = e2e_support.run_odbc2(self, body)
        connected, claims, type_rows, host = result
        self.assertEqual(connected, 0, output)
        with open(self.request_log) as f:
            log = f.read()
        self.assertIn("TRANSFER SELECT", log)   # each query took the path it is named for
        self.assertIn("DRDA OPNQRY", log)
        for path, columns, _ in CLAIM_QUERIES:
            for column in columns:
                sql_type, case_sensitive, searchable = claims[f"{path} {column}"]
                row_case, row_searchable = type_rows[str(sql_type)]
                equal, other_case, like, not_like = host[column]
                with self.subTest(path=path, column=column, sql_type=sql_type):
                    # The column's attributes are its type row's.
                    self.assertEqual((case_sensitive, searchable), (row_case, row_searchable))
                    # Every type the host compares takes "=".
                    self.assertEqual(equal, 1)
                    if other_case is not None:
                        # Character data: compared by letter case, and LIKE
                        # matches it.
                        self.assertEqual(other_case, 0)
                        self.assertEqual((row_case, row_searchable), (1, SQL_SEARCHABLE))
                        self.assertEqual((like, not_like), (1, 1))
                    else:
                        # A number, a date or a time: LIKE is refused.
                        self.assertEqual((row_case, row_searchable), (0, SQL_ALL_EXCEPT_LIKE))
                        for answer in (like, not_like):
                            self.assertIsInstance(answer, str, host[column])
                            self.assertTrue(answer.startswith(REFUSED + " "), answer)
                            self.assertIn(f"SQLCODE={LIKE_OPERAND}", answer)


# ---- bound arrays of SQL_C_DEFAULT on the query paths.

ARRAYS_CLIENT = r"""
import ctypes
lib = ctypes.CDLL('libodbc.so.2')
lib.SQLBindCol.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_short, ctypes.c_void_p,
                           ctypes.c_long, ctypes.c_void_p]
lib.SQLExtendedFetch.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_long,
                                 ctypes.c_void_p, ctypes.c_void_p]
lib.SQLFreeStmt.argtypes = [ctypes.c_void_p, ctypes.c_ushort]
out.append(s.connect('QXHOST', USER, PASSWORD))
s.alloc_stmt()
ROWS, GUARD = 3, 16
for sql in QUERIES:
    for c_type in (99, 4):   # SQL_C_DEFAULT, and SQL_C_LONG that it stands for
        assert s.set_stmt_option(9, ROWS) == 0   # SQL_ROWSET_SIZE
        assert s.exec_direct(sql) == 0, s.stmt_error()
        size = ROWS * 4 + GUARD
        values = ctypes.create_string_buffer(b'\xa5' * size, size)
        indicators = (ctypes.c_long * ROWS)(-77, -77, -77)
        # A buffer length far beyond an INTEGER's 4 bytes, which the
        # elements' step must not take.
        assert lib.SQLBindCol(s.stmt, 1, c_type, values, 64, indicators) == 0
        fetched, statuses = ctypes.c_ulong(0), (ctypes.c_ushort * ROWS)()
        rc = lib.SQLExtendedFetch(s.stmt, 1, 0, ctypes.byref(fetched), statuses)
        out.append([sql, c_type, rc, fetched.value, values.raw.hex(), list(indicators)])
        lib.SQLFreeStmt(s.stmt, 2)   # SQL_UNBIND
        lib.SQLFreeStmt(s.stmt, 0)   # SQL_CLOSE
"""


class DefaultTypeArrays(e2e_support.SimulatedHostTest):
    """A column bound as SQL_C_DEFAULT in a rowset: its elements are as far
    apart as the column's own C type is long (an INTEGER's SQL_C_LONG, 4
    bytes), whatever the buffer length, on both query paths, so that the
    rows land where SQL_C_LONG puts them and nothing past the array."""

    def test_default_elements_step_by_the_columns_own_c_type(self):
        queries = ["SELECT ROWNUM FROM TESTLIB.BIGTABLE",
                   "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM > 0"]
        body = (f"USER, PASSWORD = {HOST_USER!r}, {HOST_PASSWORD!r}\n"
                f"QUERIES = {queries!r}\n" + ARRAYS_CLIENT)
        result, output = e2e_support.run_odbc2(self, body)
        self.assertEqual(result[0], 0, output)
        arrays = {(sql, c_type): rest for sql, c_type, *rest in result[1:]}
        for sql in queries:
            with self.subTest(sql=sql):
                default, long_ = arrays[(sql, 99)], arrays[(sql, 4)]
                rc, fetched, values, indicators = default
                self.assertEqual((rc, fetched), (0, 3), default)
                self.assertEqual(indicators, [4, 4, 4])
                self.assertEqual(values, long_[2])
                self.assertEqual(values[-32:], "a5" * 16)   # the guard after the array


if __name__ == "__main__":
    unittest.main()

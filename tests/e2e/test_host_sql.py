"""The SQL a query means is the SQL the host answers, through unixODBC against
the simulated host: every scalar function SQLGetInfo reports, with its value
computed here from the ODBC definition; the functions it does not report,
refused; LIKE with letter case and CHAR padding; CHAR(n) values as the host
keeps them; the types of computed columns; FOR UPDATE OF; and texts that could
change data, refused before anything reaches the host."""
import datetime
import decimal
import math
import os
import re
import textwrap
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

# ---- the fixture: one file of every kind of value the functions read.
COLUMNS = ("ID INTEGER NOT NULL, C CHAR(10), V VARCHAR(20), N INTEGER, X FLOAT, Y FLOAT, "
           "D DATE, T TIME, TS TIMESTAMP, P DECIMAL(9,2), Z NUMERIC(7,3), K SMALLINT")
CHAR_LENGTH = 10
ROWS = [
    # ID, C, V, N, X, Y, D, T, TS, P, Z, K
    (1, "abcdef", "Hello World", 3, 0.5, 2.0, "1996-01-31", "08.15.30",
     "1996-01-31-08.15.30.000000", "1234.50", "12.125", 3),
    (2, "Ab Cd", "  padded  ", 0, -0.25, 10.0, "2000-12-31", "23.59.59",
     "2000-12-31-23.59.59.999999", "-0.25", "1.000", -4),
    (3, "x", "x", 7, 0.75, 0.5, "2023-01-01", "00.00.00",
     "2023-01-01-00.00.00.000000", "0", "0", 0),
    (4, "LongValue1", "mixed Case", 1, -0.9, 1.0, "2024-02-29", "12.00.01",
     "2024-02-29-12.00.01.000001", "99.99", "-5.5", 7),
    (5, "ABCDEF", "ab", 12, 0.125, 100.0, "1999-12-31", "17.45.00",
     "1999-12-31-17.45.00.500000", "-1000.01", "9999.999", -32768),
    (6, None, None, None, None, None, None, None, None, None, None, None),
]
NAMES = ("ID", "C", "V", "N", "X", "Y", "D", "T", "TS", "P", "Z", "K")


def sql_literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, str) and not re.fullmatch(r"-?\d+(\.\d+)?", value):
        return "'" + value.replace("'", "''") + "'"
    return str(value)


SCRIPT = ("CREATE COLLECTION FN;\n"
          f"CREATE TABLE FN.VALS ({COLUMNS});\n"
          "INSERT INTO FN.VALS VALUES\n  " +
          ",\n  ".join("(" + ", ".join(sql_literal(v) for v in row) + ")" for row in ROWS) +
          ";\nGRANT SELECT ON FN.VALS TO PUBLIC;\n")


def stored(row):
    """A row's values as the host keeps them: CHAR(n) blank-padded to n."""
    values = dict(zip(NAMES, row))
    if values["C"] is not None:
        values["C"] = values["C"].ljust(CHAR_LENGTH)
    for name in ("D", "TS"):
        if values[name] is not None:
            values[name] = datetime.date.fromisoformat(values[name][:10])
    if values["T"] is not None:
        h, m, s = (int(p) for p in row[7].split("."))
        values["T"] = datetime.time(h, m, s)
    return values


def as_read(text):
    """A text value as the driver hands it out: trailing blanks dropped, never
    the first character (docs/using.md, "SQL the driver takes")."""
    if text is None:
        return None
    kept = text.rstrip(" ")
    return kept if kept or not text else text[0]


# ---- the ODBC definitions of the scalar functions, on one row's values.

def odbc_week(d):
    """ODBC WEEK: weeks begin on Sunday; week 1 holds January 1st."""
    first = d.replace(month=1, day=1)
    return ((d - first).days + (first.isoweekday() % 7)) // 7 + 1


class HostRefusal(Exception):
    """The host refuses the statement with this SQLCODE."""

    def __init__(self, sqlcode):
        super().__init__(sqlcode)
        self.sqlcode = sqlcode


V_LENGTH = 20  # V is VARCHAR(20)


def host_substr(value, start, length, attribute):
    """SUBSTR as the host reads it: the start lies between 1 and the string's
    length attribute, and so does start + length - 1 (else SQLCODE -138); the
    value counts as padded with blanks to its attribute."""
    if start < 1 or start > attribute or length < 0 or length > attribute - start + 1:
        raise HostRefusal(-138)
    return value.ljust(attribute)[start - 1:start - 1 + length]


def text_case(f):
    return lambda r: None if any(r[n] is None for n in "CV") else as_read(f(r))


def null_or(names, f):
    """f's value, or None when one of the named columns (a tuple, or a string
    of one-letter names) is NULL."""
    return lambda r: None if any(r[n] is None for n in names) else f(r)


# (SQLGetInfo type, function bit, ODBC call, expected value from a row, kind)
# kind: "text" compared exactly, "int" as a number, "float" within 1e-9.
STRING, NUMERIC, TIMEDATE, SYSTEM = 50, 49, 52, 51
FUNCTIONS = [
    (STRING, 0x0001, "CONCAT(V, C)", text_case(lambda r: r["V"] + r["C"]), "text"),
    (STRING, 0x0001, "CONCAT(C, '!')", null_or("C", lambda r: as_read(r["C"] + "!")), "text"),
    # The driver keeps the parts INSERT, LEFT and RIGHT take inside their
    # strings; SUBSTRING is the host's SUBSTR (docs/using.md), which refuses
    # a part outside the string's declared length (SQLCODE -138) and gives
    # blanks past a varying value's end.
    (STRING, 0x0002, "INSERT(V, 2, 3, 'xy')",
     null_or("V", lambda r: as_read(r["V"][:1] + "xy" + r["V"][4:])), "text"),
    (STRING, 0x0002, "INSERT(C, 2, 3, 'xy')",
     null_or("C", lambda r: as_read(host_substr(r["C"], 1, 1, CHAR_LENGTH) + "xy" + host_substr(
         r["C"], 5, CHAR_LENGTH - 5 + 1, CHAR_LENGTH))), "text"),
    (STRING, 0x0004, "LEFT(V, 4)", null_or("V", lambda r: as_read(r["V"][:4])), "text"),
    (STRING, 0x0004, "LEFT(C, 3)", null_or("C", lambda r: as_read(r["C"][:3])), "text"),
    (STRING, 0x0008, "LTRIM(V)", null_or("V", lambda r: as_read(r["V"].lstrip(" "))), "text"),
    # ODBC's LENGTH leaves out trailing blanks, also a CHAR(n) value's.
    (STRING, 0x0010, "LENGTH(V)", null_or("V", lambda r: len(r["V"].rstrip(" "))), "int"),
    (STRING, 0x0010, "LENGTH(C)", null_or("C", lambda r: len(r["C"].rstrip(" "))), "int"),
    (STRING, 0x0080, "REPEAT(V, 2)", null_or("V", lambda r: as_read(r["V"] * 2)), "text"),
    (STRING, 0x0080, "REPEAT(V, N)", null_or("VN", lambda r: as_read(r["V"] * r["N"])), "text"),
    (STRING, 0x0200, "RIGHT(V, 3)", null_or("V", lambda r: as_read(r["V"][-3:])), "text"),
    (STRING, 0x0200, "RIGHT(C, 3)", null_or("C", lambda r: as_read(r["C"][-3:])), "text"),
    (STRING, 0x0400, "RTRIM(V)", null_or("V", lambda r: as_read(r["V"].rstrip(" "))), "text"),
    (STRING, 0x0800, "SUBSTRING(V, 2, 3)",
     null_or("V", lambda r: as_read(host_substr(r["V"], 2, 3, V_LENGTH))), "text"),
    (STRING, 0x0800, "SUBSTRING(C, 8, 3)",
     null_or("C", lambda r: as_read(host_substr(r["C"], 8, 3, CHAR_LENGTH))), "text"),
    (STRING, 0x0800, "SUBSTRING(V, 2, 20)",
     null_or("V", lambda r: as_read(host_substr(r["V"], 2, 20, V_LENGTH))), "text"),
    (STRING, 0x1000, "UCASE(V)", null_or("V", lambda r: as_read(r["V"].upper())), "text"),
    (NUMERIC, 0x00001, "ABS(X)", null_or("X", lambda r: abs(r["X"])), "float"),
    (NUMERIC, 0x00002, "ACOS(X)", null_or("X", lambda r: math.acos(r["X"])), "float"),
    (NUMERIC, 0x00004, "ASIN(X)", null_or("X", lambda r: math.asin(r["X"])), "float"),
    (NUMERIC, 0x00008, "ATAN(X)", null_or("X", lambda r: math.atan(r["X"])), "float"),
    (NUMERIC, 0x00040, "COS(X)", null_or("X", lambda r: math.cos(r["X"])), "float"),
    (NUMERIC, 0x00080, "COT(X)", null_or("X", lambda r: 1 / math.tan(r["X"])), "float"),
    (NUMERIC, 0x00100, "EXP(X)", null_or("X", lambda r: math.exp(r["X"])), "float"),
    (NUMERIC, 0x00400, "LOG(Y)", null_or("Y", lambda r: math.log(r["Y"])), "float"),
    (NUMERIC, 0x00800, "MOD(N, 5)", null_or("N", lambda r: math.fmod(r["N"], 5)), "int"),
    (NUMERIC, 0x02000, "SIN(X)", null_or("X", lambda r: math.sin(r["X"])), "float"),
    (NUMERIC, 0x04000, "SQRT(Y)", null_or("Y", lambda r: math.sqrt(r["Y"])), "float"),
    (NUMERIC, 0x08000, "TAN(X)", null_or("X", lambda r: math.tan(r["X"])), "float"),
    (NUMERIC, 0x10000, "PI()", lambda r: math.pi, "float"),
    (TIMEDATE, 0x0004, "DAYOFMONTH(D)", null_or("D", lambda r: r["D"].day), "int"),
    (TIMEDATE, 0x0008, "DAYOFWEEK(D)", null_or("D", lambda r: r["D"].isoweekday() % 7 + 1), "int"),
    (TIMEDATE, 0x0010, "DAYOFYEAR(D)", null_or("D", lambda r: r["D"].timetuple().tm_yday), "int"),
    (TIMEDATE, 0x0020, "MONTH(D)", null_or("D", lambda r: r["D"].month), "int"),
    (TIMEDATE, 0x0040, "QUARTER(D)", null_or("D", lambda r: (r["D"].month - 1) // 3 + 1), "int"),
    (TIMEDATE, 0x0080, "WEEK(D)", null_or("D", lambda r: odbc_week(r["D"])), "int"),
    (TIMEDATE, 0x0080, "WEEK(TS)", null_or(("TS",), lambda r: odbc_week(r["TS"])), "int"),
    (TIMEDATE, 0x0100, "YEAR(D)", null_or("D", lambda r: r["D"].year), "int"),
    (TIMEDATE, 0x0400, "HOUR(T)", null_or("T", lambda r: r["T"].hour), "int"),
    (TIMEDATE, 0x0800, "MINUTE(T)", null_or("T", lambda r: r["T"].minute), "int"),
    (TIMEDATE, 0x1000, "SECOND(T)", null_or("T", lambda r: r["T"].second), "int"),
    (SYSTEM, 0x0001, "USER()", lambda r: HOST_USER, "text"),
]
# NOW, CURDATE and CURTIME have no value to compute: they are read together.
CLOCK_FUNCTIONS = {(TIMEDATE, 0x0001), (TIMEDATE, 0x0002), (TIMEDATE, 0x0200)}

# ODBC functions the driver does not report, each with arguments to call it.
NOT_REPORTED = [
    (STRING, 0x2000, "ASCII", "V"), (STRING, 0x0020, "LOCATE", "'a', V"),
    (STRING, 0x0040, "LCASE", "V"), (STRING, 0x0100, "REPLACE", "V, 'a', 'b'"),
    (NUMERIC, 0x00010, "ATAN2", "X, Y"), (NUMERIC, 0x00020, "CEILING", "X"),
    (NUMERIC, 0x00200, "FLOOR", "X"), (NUMERIC, 0x20000, "RAND", "N"),
    (NUMERIC, 0x01000, "SIGN", "X"),
]

# The raw ODBC 2.x calls the checks below use, in the child interpreter.
HELPERS = """
import ctypes
lib = ctypes.CDLL("libodbc.so.2")
SQLHANDLE = ctypes.c_void_p

def error(s):
    got = s.stmt_error()
    return list(got) if got else None

def describe(s, column):
    name = ctypes.create_string_buffer(129)
    length, sql_type, digits, nullable = (ctypes.c_short() for _ in range(4))
    size = ctypes.c_ulong()
    rc = lib.SQLDescribeCol(s.stmt, ctypes.c_ushort(column), name, ctypes.c_short(129),
                            ctypes.byref(length), ctypes.byref(sql_type), ctypes.byref(size),
                            ctypes.byref(digits), ctypes.byref(nullable))
    return [rc, sql_type.value, size.value, digits.value, nullable.value]

def column_count(s):
    count = ctypes.c_short()
    lib.SQLNumResultCols(s.stmt, ctypes.byref(count))
    return count.value

def rows(s, bound=False, size=256):
    '''Every row's columns as [text, length] (None for NULL), read with
    SQLGetData or through columns bound with SQLBindCol; closes the cursor.'''
    n = column_count(s)
    buffers = [ctypes.create_string_buffer(size) for _ in range(n)]
    lengths = [ctypes.c_long() for _ in range(n)]
    if bound:
        for i in range(n):
            lib.SQLBindCol(s.stmt, ctypes.c_ushort(i + 1), ctypes.c_short(1), buffers[i],
                           ctypes.c_long(size), ctypes.byref(lengths[i]))
    out = []
    while lib.SQLFetch(s.stmt) in (0, 1):
        row = []
        for i in range(n):
            if not bound:
                lib.SQLGetData(s.stmt, ctypes.c_ushort(i + 1), ctypes.c_short(1), buffers[i],
                               ctypes.c_long(size), ctypes.byref(lengths[i]))
            row.append(None if lengths[i].value == -1
                       else [buffers[i].value.decode("latin-1"), lengths[i].value])
        out.append(row)
    lib.SQLFreeStmt(s.stmt, ctypes.c_ushort(0))  # SQL_CLOSE
    lib.SQLFreeStmt(s.stmt, ctypes.c_ushort(2))  # SQL_UNBIND
    return out

s.connect("QXHOST", "%s", "%s")
s.alloc_stmt()
""" % (HOST_USER, HOST_PASSWORD)


class HostSqlTest(e2e_support.SimulatedHostTest):
    """The simulated host with the fixture file, its request log and its wire
    log."""

    def host_arguments(self):
        script = os.path.join(self._tmp.name, "fn.sql")
        with open(script, "w") as f:
            f.write(SCRIPT)
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        self.wire_log = os.path.join(self._tmp.name, "wire.pcap")
        return ["--script", script, "--request-log", self.request_log,
                "--wire-log", self.wire_log]

    def odbc(self, body):
        out, output = e2e_support.run_odbc2(self, HELPERS + textwrap.dedent(body))
        return out, output

    def requests(self):
        if not os.path.exists(self.request_log):
            return []
        with open(self.request_log) as f:
            return f.read().splitlines()

    def wire_text(self):
        if not os.path.exists(self.wire_log):
            return ""
        return e2e_support.wire_payload(self.wire_log).decode("cp037", errors="replace")


def values_match(kind, got, expected):
    if expected is None or got is None:
        return got is expected
    if kind == "int":
        return int(decimal.Decimal(got)) == expected
    if kind == "float":
        return math.isclose(float(got), expected, rel_tol=1e-9, abs_tol=1e-12)
    return got == expected


class ScalarFunctions(HostSqlTest):
    def test_every_reported_function_returns_its_odbc_value(self):
        calls = [f"SELECT ID, {{fn {call}}} FROM FN.VALS ORDER BY ID" for _, _, call, _, _ in FUNCTIONS]
        # HOUR written plainly keeps the transfer path; with a WHERE it takes DRDA.
        both_paths = ["SELECT ID, HOUR(T) FROM FN.VALS",
                      "SELECT ID, HOUR(T) FROM FN.VALS WHERE ID > 0"]
        out, output = self.odbc(f"""
            masks = {{t: s.info_number(t, 4)[1] for t in (49, 50, 51, 52)}}
            out.append(masks)
            for sql in {calls + both_paths!r}:
                rc = s.exec_direct(sql)
                out.append([sql, rc, error(s) if rc not in (0, 1) else rows(s)])
            rc = s.exec_direct("SELECT {{fn NOW()}}, {{fn CURDATE()}}, {{fn CURTIME()}}, ID "
                               "FROM FN.VALS WHERE ID = 1")
            out.append([rc, rows(s)])
        """)
        masks = {int(k): v for k, v in out[0].items()}
        # Every function reported has a case here, and no other does.
        reported = {(t, bit) for t in (49, 50, 51, 52) for bit in (1 << i for i in range(32))
                    if masks[t] & bit}
        self.assertEqual(reported, {(t, bit) for t, bit, *_ in FUNCTIONS} | CLOCK_FUNCTIONS)
        expected_rows = [stored(r) for r in ROWS]
        for (_, _, call, expect, kind), (sql, rc, got) in zip(FUNCTIONS, out[1:1 + len(FUNCTIONS)]):
            with self.subTest(call=call):
                refusals = set()
                for values in expected_rows:
                    try:
                        expect(values)
                    except HostRefusal as refusal:
                        refusals.add(refusal.sqlcode)
                if refusals:
                    # A row the host refuses fails the statement.
                    self.assertEqual(rc, -1, got)
                    self.assertIn(f"SQLCODE={min(refusals)}", got[1])
                    continue
                self.assertIn(rc, (0, 1), got)
                self.assertEqual([row[0][0] for row in got], [str(r["ID"]) for r in expected_rows])
                for row, values in zip(got, expected_rows):
                    value = None if row[1] is None else row[1][0]
                    self.assertTrue(values_match(kind, value, expect(values)),
                                    f"{call} on row {values['ID']}: {value!r}, "
                                    f"expected {expect(values)!r}")
        for sql, rc, got in out[1 + len(FUNCTIONS):-1]:
            with self.subTest(sql=sql):
                self.assertIn(rc, (0, 1), got)
                hours = {int(row[0][0]): None if row[1] is None else int(row[1][0]) for row in got}
                self.assertEqual(hours, {r["ID"]: r["T"] and r["T"].hour for r in expected_rows})
        # The plain HOUR went through the transfer function, the other over DRDA.
        requests = self.requests()
        self.assertTrue(any(line.startswith("TRANSFER SELECT") and "HOUR" in line
                            for line in requests), requests)
        self.assertTrue(any(line.startswith("DRDA OPNQRY") and "HOUR" in line and "ID > 0" in line
                            for line in requests), requests)
        rc, clock = out[-1]
        self.assertIn(rc, (0, 1))
        now, today, time_of_day = (v[0] for v in clock[0][:3])
        self.assertRegex(now, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}$")
        self.assertRegex(time_of_day, r"^\d\d:\d\d:\d\d$")
        self.assertIn((datetime.date.fromisoformat(now[:10]) -
                       datetime.date.fromisoformat(today)).days, (0, 1))

    def test_functions_not_reported_are_refused_naming_them(self):
        # {fn CHAR(code)}, the character of a code, has no host translation;
        # CHAR written plainly is the host's cast and runs.
        escaped = NOT_REPORTED + [(STRING, 0x4000, "CHAR", "N")]
        statements = [f"SELECT ID, {{fn {name}({args})}} FROM FN.VALS"
                      for _, _, name, args in escaped]
        statements += [f"SELECT ID FROM FN.VALS WHERE {name}({args}) = 0"
                       for _, _, name, args in NOT_REPORTED]
        out, output = self.odbc(f"""
            out.append({{t: s.info_number(t, 4)[1] for t in (49, 50)}})
            for sql in {statements!r}:
                out.append([sql, s.prepare(sql), error(s), s.exec_direct(sql), error(s)])
        """)
        masks = {int(k): v for k, v in out[0].items()}
        for info_type, bit, name, _ in escaped:
            self.assertFalse(masks[info_type] & bit, name)
        for (sql, prepared, prepare_error, executed, execute_error), (_, _, name, _) in zip(
                out[1:], escaped + NOT_REPORTED):
            with self.subTest(sql=sql):
                self.assertEqual((prepared, executed), (-1, -1), output)
                for state, message in (prepare_error, execute_error):
                    self.assertEqual(state, "37000")
                    self.assertIn(name, message)
        self.assertFalse([line for line in self.requests() if "FN" in line], self.requests())


class CharValuesAndLike(HostSqlTest):
    def test_a_char_value_reads_alike_on_both_paths_and_shows_its_padding(self):
        queries = {"transfer": "SELECT C, V FROM FN.VALS",
                   "drda": "SELECT C, V FROM FN.VALS WHERE ID > 0"}
        out, output = self.odbc(f"""
            for path, sql in {list(queries.items())!r}:
                for bound in (False, True):
                    rc = s.exec_direct(sql)
                    out.append([path, bound, rc, describe(s, 1), rows(s, bound)])
            rc = s.exec_direct("SELECT {{fn CONCAT(C, '!')}}, {{fn RIGHT(C, 3)}}, "
                               "{{fn LENGTH(C)}}, C CONCAT V FROM FN.VALS WHERE ID = 1")
            out.append([rc, rows(s)])
        """)
        paths = set()
        for path, bound, rc, description, got in out[:-1]:
            with self.subTest(path=path, bound=bound):
                self.assertIn(rc, (0, 1), output)
                # Described as the host's CHAR(10) on either path.
                self.assertEqual(description[1:3], [1, CHAR_LENGTH])
                expected = [None if r["C"] is None else [as_read(r["C"]), len(as_read(r["C"]))]
                            for r in map(stored, ROWS)]
                self.assertEqual([row[0] for row in got], expected)
                paths.add(path)
        self.assertEqual(paths, {"transfer", "drda"})
        self.assertTrue(any(re.match(r"TRANSFER SELECT +SELECT C, V FROM FN/VALS", line)
                            for line in self.requests()), self.requests())
        rc, (row,) = out[-1]
        first = stored(ROWS[0])
        # ODBC's LENGTH leaves out the CHAR(10)'s trailing blanks.
        self.assertEqual([v[0] for v in row],
                         [first["C"] + "!", as_read(first["C"][-3:]),
                          str(len(first["C"].rstrip(" "))), first["C"] + first["V"]])

    def test_like_respects_letter_case_and_char_padding(self):
        patterns = ["ab%", "AB%", "Ab%", "%f", "%f%", "abcdef", "abcdef%", "%  ", "x", "x%",
                    "_", "__", "__%", "%a%", "%A%", "Hello%", "hello%", "%World", "%world",
                    "  padded", "  padded  ", "%d  ", "%D%", "LongValue_", "_b%"]
        statements = [(column, pattern, negated,
                       f"SELECT ID FROM FN.VALS WHERE {column} {'NOT ' if negated else ''}LIKE "
                       f"'{pattern}' ORDER BY ID")
                      for column in ("C", "V") for pattern in patterns for negated in (False, True)]
        out, output = self.odbc(f"""
            for column, pattern, negated, sql in {statements!r}:
                rc = s.exec_direct(sql)
                out.append([rc, error(s) if rc not in (0, 1) else rows(s)])
        """)

        def like(value, pattern):
            regex = "".join(".*" if c == "%" else "." if c == "_" else re.escape(c) for c in pattern)
            return re.fullmatch(regex, value, re.S) is not None

        for (column, pattern, negated, sql), (rc, got) in zip(statements, out):
            with self.subTest(sql=sql):
                self.assertIn(rc, (0, 1), got)
                expected = [r["ID"] for r in map(stored, ROWS)
                            if r[column] is not None and like(r[column], pattern) != negated]
                self.assertEqual([int(row[0][0]) for row in got], expected)


# ---- the types SQL gives computed columns, as SQLDescribeCol reports them.
SQL_CHAR, SQL_NUMERIC, SQL_DECIMAL, SQL_INTEGER, SQL_SMALLINT = 1, 2, 3, 4, 5
SQL_DOUBLE, SQL_DATE, SQL_VARCHAR = 8, 9, 12
FILE_TYPES = {"ID": ("int", False), "N": ("int", True), "K": ("small", True),
              "P": (("dec", 9, 2), True), "Z": (("num", 7, 3), True), "C": (("char", 10), True),
              "V": (("varchar", 20), True), "D": ("date", True), "X": ("double", True)}


def decimal_of(t):
    """A number's precision and scale in decimal arithmetic."""
    if t == "small":
        return 5, 0
    if t == "int":
        return 11, 0
    return t[1], t[2]


def arithmetic(op, a, b):
    if "double" in (a, b):
        return "double"
    if a in ("int", "small") and b in ("int", "small"):
        return "int"
    (p1, s1), (p2, s2) = decimal_of(a), decimal_of(b)
    if op in "+-":
        s = max(s1, s2)
        return ("dec", min(31, max(p1 - s1, p2 - s2) + s + 1), s)
    if op == "*":
        return ("dec", min(31, p1 + p2), s1 + s2)
    return ("dec", 31, 31 - p1 + s1 - s2)


def aggregate(name, t):
    if name == "COUNT":
        return "int"
    if name in ("MIN", "MAX"):
        return t
    if t in ("int", "small"):
        return "int"
    if t == "double":
        return "double"
    p, s = decimal_of(t)
    return ("dec", 31, s if name == "SUM" else 31 - p + s)


# (select-list expression, its type by the rules above, nullable)
COMPUTED = [
    ("COUNT(*)", aggregate("COUNT", None), False),
    ("SUM(P)", aggregate("SUM", FILE_TYPES["P"][0]), True),
    ("AVG(P)", aggregate("AVG", FILE_TYPES["P"][0]), True),
    ("SUM(Z)", aggregate("SUM", FILE_TYPES["Z"][0]), True),
    ("AVG(K)", aggregate("AVG", FILE_TYPES["K"][0]), True),
    ("SUM(N)", aggregate("SUM", FILE_TYPES["N"][0]), True),
    ("MIN(C)", aggregate("MIN", FILE_TYPES["C"][0]), True),
    ("MAX(P)", aggregate("MAX", FILE_TYPES["P"][0]), True),
    ("MAX(D)", aggregate("MAX", FILE_TYPES["D"][0]), True),
    ("MAX(K)", aggregate("MAX", FILE_TYPES["K"][0]), True),
]
# Arithmetic and functions in the select list take the DRDA path.
COMPUTED_DRDA = [
    ("P * 2", arithmetic("*", FILE_TYPES["P"][0], "int"), True),
    ("P + Z", arithmetic("+", FILE_TYPES["P"][0], FILE_TYPES["Z"][0]), True),
    ("P - 1.5", arithmetic("-", FILE_TYPES["P"][0], ("dec", 2, 1)), True),
    ("P / 2", arithmetic("/", FILE_TYPES["P"][0], "int"), True),
    ("Z * Z", arithmetic("*", FILE_TYPES["Z"][0], FILE_TYPES["Z"][0]), True),
    ("ID * 2", arithmetic("*", "int", "int"), False),
    ("K + N", arithmetic("+", "small", "int"), True),
    ("X * 2", arithmetic("*", "double", "int"), True),
    ("SUM(P * 2)", aggregate("SUM", arithmetic("*", FILE_TYPES["P"][0], "int")), True),
    ("{fn LENGTH(V)}", "int", True),
    ("C || '!'", ("varchar", 10 + 1), True),
    ("C || C", ("char", 20), True),
]


def described(t, transfer):
    """The (SQL type, column size, decimal digits) SQLDescribeCol reports."""
    if t == "int":
        return [SQL_INTEGER, 10, 0]
    if t == "small":
        return [SQL_SMALLINT, 5, 0]
    if t == "double":
        return [SQL_DOUBLE, 15, 0]
    if t == "date":
        return [SQL_DATE, 10, 0]
    if t[0] == "dec":
        # The transfer path describes a packed field of n bytes with its
        # 2n - 1 digits (docs/architecture.md, "Deliberate departures").
        precision = 2 * (t[1] // 2 + 1) - 1 if transfer else t[1]
        return [SQL_DECIMAL, precision, t[2]]
    if t[0] == "num":
        return [SQL_NUMERIC, t[1], t[2]]
    return [SQL_CHAR if t[0] == "char" else SQL_VARCHAR, t[1], 0]


class ComputedColumns(HostSqlTest):
    def test_computed_columns_are_described_with_their_sql_types_on_both_paths(self):
        aggregates = ", ".join(e for e, _, _ in COMPUTED)
        queries = [("transfer", f"SELECT {aggregates} FROM FN.VALS", COMPUTED),
                   ("drda", f"SELECT {aggregates} FROM FN.VALS WHERE ID > 0", COMPUTED),
                   ("drda", "SELECT " + ", ".join(e for e, _, _ in COMPUTED_DRDA) +
                    " FROM FN.VALS WHERE ID = 1", COMPUTED_DRDA)]
        out, output = self.odbc(f"""
            for path, sql, count in {[(p, q, len(c)) for p, q, c in queries]!r}:
                rc = s.exec_direct(sql)
                out.append([rc, [describe(s, i + 1) for i in range(count)], rows(s)])
        """)
        for (path, sql, expressions), (rc, descriptions, got) in zip(queries, out):
            for (expression, t, nullable), description in zip(expressions, descriptions):
                with self.subTest(path=path, expression=expression):
                    self.assertIn(rc, (0, 1), output)
                    self.assertEqual(description[1:4], described(t, path == "transfer"))
                    self.assertEqual(description[4], 1 if nullable else 0)
        self.assertTrue(any(re.match(r"TRANSFER SELECT +SELECT +COUNT", line)
                            for line in self.requests()), self.requests())
        # The values: COUNT is a number, SUM and AVG exact decimals.
        values = [r for r in map(stored, ROWS)]
        packed = [decimal.Decimal(r["P"]) for r in values if r["P"] is not None]
        count, total, average = (out[0][2][0][i][0] for i in range(3))
        self.assertEqual(int(count), len(ROWS))
        self.assertEqual(decimal.Decimal(total), sum(packed))
        self.assertAlmostEqual(float(average), float(sum(packed) / len(packed)), places=9)
        product, = (out[2][2][0][0][0],)
        self.assertEqual(decimal.Decimal(product), decimal.Decimal(ROWS[0][9]) * 2)

    def test_pyodbc_reads_count_as_a_number(self):
        script = ("import pyodbc\n"
                  f"cn = pyodbc.connect('DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}')\n"
                  "c = cn.cursor()\n"
                  "print(repr([c.execute(q).fetchone()[0] for q in ("
                  "'SELECT COUNT(*) FROM FN.VALS', 'SELECT COUNT(*) FROM FN.VALS WHERE ID > 0')]))\n")
        rc, output = self.run_pyodbc(script)
        self.assertEqual(rc, 0, output)
        self.assertEqual(output.strip().splitlines()[-1], repr([len(ROWS), len(ROWS)]))


class ReadOnlyTexts(HostSqlTest):
    # Texts whose pass-through would carry a second statement, a data-change
    # table reference or a changing statement where the grammar gave up. The
    # first part alone would take the transfer path (no WHERE) or DRDA.
    TEXTS = [
        "SELECT ORDNO FROM TESTLIB.ORDERS; DELETE FROM TESTLIB.ORDERS",
        "SELECT ORDNO FROM TESTLIB.ORDERS WHERE ORDNO > 0; DELETE FROM TESTLIB.ORDERS",
        "SELECT ORDNO FROM TESTLIB.ORDERS; DROP TABLE TESTLIB.ORDERS",
        "SELECT ORDNO FROM TESTLIB.ORDERS;\nINSERT INTO TESTLIB.ORDERS VALUES (9, 9, 'X', 9)",
        "SELECT ORDNO FROM TESTLIB.ORDERS ; UPDATE TESTLIB.ORDERS SET QTY = 0",
        "SELECT * FROM FINAL TABLE (DELETE FROM TESTLIB.ORDERS)",
        "SELECT * FROM OLD TABLE (UPDATE TESTLIB.ORDERS SET QTY = 0)",
        "SELECT * FROM NEW TABLE (INSERT INTO TESTLIB.ORDERS VALUES (9, 9, 'X', 9))",
        "SELECT ORDNO FROM TESTLIB.ORDERS WHERE ORDNO IN (SELECT ORDNO FROM FINAL TABLE "
        "(MERGE INTO TESTLIB.ORDERS USING TESTLIB.ORDERS ON 1 = 1))",
        "SELECT ORDNO FROM TESTLIB.ORDERS WHERE ORDNO = {d 96-01-31} TRUNCATE TESTLIB.ORDERS",
        "SELECT ORDNO FROM TESTLIB.ORDERS -- '\n; DELETE FROM TESTLIB.ORDERS --'",
    ]

    def test_texts_that_could_change_data_are_refused_before_anything_is_sent(self):
        out, output = self.odbc(f"""
            for sql in {self.TEXTS!r}:
                out.append([s.prepare(sql), error(s), s.exec_direct(sql), error(s)])
            rc = s.exec_direct("SELECT ORDNO, QTY FROM TESTLIB.ORDERS WHERE ORDNO > 0 ORDER BY ORDNO")
            out.append([rc, rows(s)])
        """)
        for sql, (prepared, prepare_error, executed, execute_error) in zip(self.TEXTS, out):
            with self.subTest(sql=sql):
                self.assertEqual((prepared, executed), (-1, -1), output)
                for state, message in (prepare_error, execute_error):
                    self.assertEqual(state, "S1000")
                    self.assertIn("Read-Only Driver", message)
        # Nothing of them reached the host, on either path: no query was
        # started with them, and no statement of theirs is on the wire.
        sent = "\n".join(self.requests())
        wire = self.wire_text()
        self.assertNotIn(";", sent)
        for words in ("DELETE FROM", "DROP TABLE", "INSERT INTO", "UPDATE TESTLIB", "MERGE INTO",
                      "TRUNCATE", "FINAL TABLE", "OLD TABLE", "NEW TABLE"):
            self.assertNotIn(words, sent)
            self.assertNotIn(words, wire)
        self.assertIn("ORDER BY ORDNO", sent)
        rc, rows = out[-1]
        self.assertEqual([(int(r[0][0]), int(r[1][0])) for r in rows],
                         [(1001, 12), (1001, 3), (1002, 40)])


class ForUpdateOf(HostSqlTest):
    def test_select_for_update_of_reads_the_rows(self):
        out, output = self.odbc("""
            for sql in ("SELECT ORDNO, LINE, QTY FROM TESTLIB.ORDERS FOR UPDATE OF QTY",
                        "SELECT ORDNO, LINE, QTY FROM TESTLIB.ORDERS"):
                rc = s.exec_direct(sql)
                out.append([rc, error(s) if rc not in (0, 1) else rows(s)])
            rc = s.exec_direct("SELECT ORDNO FROM TESTLIB.ORDERS FOR UPDATE OF NOSUCH")
            out.append([rc, error(s)])
        """)
        (rc, with_clause), (plain_rc, plain), (bad_rc, bad) = out
        self.assertIn(rc, (0, 1), output)
        self.assertEqual(with_clause, plain)
        self.assertEqual(len(plain), 3)
        self.assertTrue(any(line.startswith("DRDA OPNQRY") and "FOR UPDATE OF QTY" in line
                            for line in self.requests()), self.requests())
        self.assertEqual(bad_rc, -1)
        self.assertIn("NOSUCH", bad[1])


if __name__ == "__main__":
    unittest.main()

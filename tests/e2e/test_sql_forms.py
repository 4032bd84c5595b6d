"""Forms of SQL whose answers once differed from the host's, as a table run
through unixODBC on both query paths: a UNION's columns derived from every
operand (the wider number, the longer and varying string, nullable when any
operand is) in SQLDescribeCol and in the values; date, time and timestamp
escapes that are values of their types when compared with literals; a
marker inside CAST counted and sent; SQLNativeSql answering the text that is
sent, markers included, on the path taken (a FLOAT column leaves the
transfer path before anything runs); computed columns named as the
statement wrote them; the host's one limit of nested brackets on both paths;
and an uploaded text field that keeps its NUL."""
import datetime
import decimal
import json
import os
import re
import unittest

import e2e_support
from e2e_support import BIN_DIR, HOST_PASSWORD, HOST_USER, PYTHON
from test_host_services import BRIDGE_CALL
from test_sql_differential import form_value, native_agrees, sort_key, union_type

D = decimal.Decimal
date, clock, stamp = datetime.date, datetime.time, datetime.datetime

# ---- the fixture: one file of the types the cases combine.
COLUMNS = {  # name: (host type, length or precision, scale, nullable)
    "ID": ("INTEGER", 0, 0, False), "I": ("INTEGER", 0, 0, True), "P": ("DECIMAL", 5, 2, True),
    "C": ("CHAR", 8, 0, True), "V": ("VARCHAR", 12, 0, True), "F": ("FLOAT", 0, 0, True),
    "D": ("DATE", 0, 0, True), "TM": ("TIME", 0, 0, True), "S": ("TIMESTAMP", 0, 0, True),
}
ROWS = [
    {"ID": 1, "I": None, "P": D("-2.25"), "C": "ab", "V": "abcdefghijkl", "F": -0.1,
     "D": date(2024, 2, 1), "TM": clock(8, 15), "S": stamp(2024, 2, 1)},
    {"ID": 2, "I": 5, "P": D("7.77"), "C": "cd", "V": "x", "F": 1E10,
     "D": date(2024, 2, 2), "TM": clock(9, 0), "S": stamp(2024, 2, 2)},
]


def literal(value):
    if value is None:
        return "NULL"
    if isinstance(value, str):
        return f"'{value}'"
    if isinstance(value, (date, clock, stamp)):
        return f"'{value.isoformat(' ') if isinstance(value, stamp) else value.isoformat()}'"
    return str(value)


SCRIPT = (
    "CREATE COLLECTION L;\n"
    "CREATE TABLE L.T (ID INTEGER NOT NULL, I INTEGER, P DECIMAL(5,2), C CHAR(8), V VARCHAR(12), "
    "F FLOAT, D DATE, TM TIME, S TIMESTAMP);\n"
    "INSERT INTO L.T VALUES " +
    ", ".join("(" + ", ".join(literal(r[c]) for c in COLUMNS) + ")" for r in ROWS) + ";\n"
    "GRANT SELECT ON L.T TO PUBLIC;\n"
    "CREATE COLLECTION UPL;\n"
    "CREATE TABLE UPL.PARTS (PARTNO INTEGER NOT NULL, LABEL VARCHAR(10));\n"
    "GRANT SELECT, INSERT, DELETE ON UPL.PARTS TO QUSER;\n"
    "CREATE TABLE UPL.CODES (PARTNO INTEGER NOT NULL, CODE CHAR(8));\n"
    "GRANT SELECT, INSERT, DELETE ON UPL.CODES TO QUSER;\n")

# ODBC SQL types.
SQL_CHAR, SQL_DECIMAL, SQL_NUMERIC, SQL_INTEGER, SQL_SMALLINT = 1, 3, 2, 4, 5
SQL_DOUBLE, SQL_VARCHAR, SQL_DATE, SQL_TIME, SQL_TIMESTAMP = 8, 12, 9, 10, 11


def odbc_type(t):
    """How SQLDescribeCol describes host type t: (SQL type, precision,
    scale, nullable)."""
    kind, size, scale, nullable = t
    sql_type, precision = {
        "SMALLINT": (SQL_SMALLINT, 5), "INTEGER": (SQL_INTEGER, 10), "FLOAT": (SQL_DOUBLE, 15),
        "DECIMAL": (SQL_DECIMAL, size), "NUMERIC": (SQL_NUMERIC, size), "CHAR": (SQL_CHAR, size),
        "VARCHAR": (SQL_VARCHAR, size), "DATE": (SQL_DATE, 10), "TIME": (SQL_TIME, 8),
        "TIMESTAMP": (SQL_TIMESTAMP, 26)}[kind]
    digits = scale if kind in ("DECIMAL", "NUMERIC") else 6 if kind == "TIMESTAMP" else 0
    return sql_type, precision, digits, 1 if nullable else 0


def union_of(*names):
    return odbc_type(union_type(*[COLUMNS[n] for n in names]))


def column(name):
    return [r[name] for r in ROWS]


# The files each path reads: the plain name, which the DRDA path takes; with
# a member part, which keeps a statement on the transfer path where it can.
FILES = {"drda": "L.T", "transfer": "L.T(*FIRST)"}
ALL_IDS = [(r["ID"],) for r in ROWS]

# (item, name, text, parameters, {path: the path it takes}, rows, description
# per column (name, then odbc_type) or None)
CASES = [
    ("1", "INTEGER UNION ALL DECIMAL(5,2) keeps the fraction",
     "SELECT ID FROM {t} UNION ALL SELECT P FROM {t}", (), {"drda": "drda", "transfer": "drda"},
     [(D(v),) for v in column("ID") + column("P")], [("ID",) + union_of("ID", "P")]),
    ("1", "CHAR(8) UNION ALL VARCHAR(12) keeps twelve characters",
     "SELECT C FROM {t} UNION ALL SELECT V FROM {t}", (), {"drda": "drda", "transfer": "drda"},
     [(v,) for v in column("C") + column("V")], [("C",) + union_of("C", "V")]),
    ("1", "INTEGER UNION ALL DOUBLE keeps the double's value",
     "SELECT ID FROM {t} UNION ALL SELECT F FROM {t}", (), {"drda": "drda", "transfer": "drda"},
     [(float(v),) for v in column("ID") + column("F")], [("ID",) + union_of("ID", "F")]),
    ("1", "a NOT NULL column UNION ALL a nullable one is nullable",
     "SELECT ID FROM {t} UNION ALL SELECT I FROM {t}", (), {"drda": "drda", "transfer": "drda"},
     [(v,) for v in column("ID") + column("I")], [("ID",) + union_of("ID", "I")]),
    ("1", "UNION keeps one of two values equal in the result's type",
     "SELECT I FROM {t} WHERE ID = 2 UNION SELECT P - 2.77 FROM {t} WHERE ID = 2",
     (), {"drda": "drda", "transfer": "drda"}, [(D(5),)], None),
    ("2", "a date escape is a date beside a literal in another form",
     "SELECT ID FROM {t} WHERE {{d '2024-02-01'}} = '02/01/2024'", (),
     {"drda": "drda", "transfer": "transfer"}, ALL_IDS, None),
    ("2", "a time escape is a time beside a literal",
     "SELECT ID FROM {t} WHERE {{t '08:15:00'}} = '08:15:00'", (),
     {"drda": "drda", "transfer": "transfer"}, ALL_IDS, None),
    ("2", "a timestamp escape is a timestamp beside a literal",
     "SELECT ID FROM {t} WHERE {{ts '2024-02-01 00:00:00'}} = '2024-02-01 00:00:00'", (),
     {"drda": "drda", "transfer": "transfer"}, ALL_IDS, None),
    ("2", "escapes compare as values with literals and with each other",
     "SELECT ID FROM {t} WHERE {{d '2024-02-03'}} > '02/02/2024' AND "
     "{{d '1999-12-31'}} < {{d '2000-01-01'}} AND '23.59.59' > {{t '08:15:00'}}", (),
     {"drda": "drda", "transfer": "transfer"}, ALL_IDS, None),
    ("2", "an escape compared with a column is the literal the column reads",
     "SELECT ID FROM {t} WHERE D = {{d '2024-02-01'}} OR {{ts '2024-02-02 00:00:00'}} = S", (),
     {"drda": "drda", "transfer": "transfer"}, ALL_IDS, None),
    ("2", "an escape in the select list is a value of its type",
     "SELECT ID, {{d '2024-02-01'}}, {{t '08:15:00'}} FROM {t} WHERE ID = 1", (),
     {"drda": "drda", "transfer": "drda"}, [(1, date(2024, 2, 1), clock(8, 15))],
     [("ID",) + odbc_type(COLUMNS["ID"]),
      ("DATE('2024-02-01')",) + odbc_type(("DATE", 0, 0, False)),
      ("TIME('08.15.00')",) + odbc_type(("TIME", 0, 0, False))]),
    ("3", "a marker inside CAST is counted and sent",
     "SELECT ID FROM L.T WHERE ID = CAST(? AS INTEGER)", (2,), {"drda": "drda"}, [(2,)], None),
    ("3", "CAST converts to its type, markers in and after it",
     "SELECT ID, CAST(P AS DECIMAL(7,3)) FROM L.T WHERE CAST(V AS VARCHAR(3)) = ? AND ID > ?",
     ("abc", 0), {"drda": "drda"}, [(1, D("-2.25"))],
     [("ID",) + odbc_type(COLUMNS["ID"]),
      ("CAST(P AS DECIMAL(7,3))",) + odbc_type(("DECIMAL", 7, 3, True))]),
    ("4", "a FLOAT column leaves the transfer path",
     "SELECT ID, F FROM {t}", (), {"drda": "drda", "transfer": "drda"},
     [(r["ID"], r["F"]) for r in ROWS], None),
    ("5", "computed columns are named as the statement wrote them",
     "SELECT {{fn CURDATE()}}, {{fn NOW()}}, {{fn CONCAT(C, 'x')}} FROM {t} WHERE ID = 3", (),
     {"drda": "drda", "transfer": "drda"}, [],
     [("CURRENT DATE",) + odbc_type(("DATE", 0, 0, False)),
      ("CURRENT TIMESTAMP",) + odbc_type(("TIMESTAMP", 0, 0, False)),
      ("C CONCAT 'x'",) + odbc_type(("VARCHAR", 9, 0, True))]),
]

# Statements whose SQLNativeSql text must be the text sent, with the markers
# it shows where the transfer path writes values.
NATIVE = [
    ("SELECT ID FROM L.T(*FIRST) WHERE ? <= D", (date(2024, 2, 1),)),
    ("SELECT ID FROM L.T(*FIRST) WHERE ID > ? AND V <> ?", (0, "z")),
    ("SELECT F FROM L.T", ()),
    ("SELECT F FROM L.T(*FIRST)", ()),
    ("SELECT ID, F FROM L.T(*FIRST) WHERE ID > ?", (0,)),
    ("SELECT ID FROM L.T WHERE ID = CAST(? AS INTEGER) AND V <> '?'", (1,)),
    ("SELECT ID FROM L.T(*FIRST) WHERE {d '2024-02-01'} = '02/01/2024'", ()),
    ("SELECT ID FROM L.T WHERE ID IN (SELECT ID FROM L.T(*FIRST)) UNION SELECT I FROM L.T", ()),
]


def depth_text(depth, prefix=""):
    return f"SELECT ID FROM {{t}} WHERE {prefix}" + "(" * depth + "ID = 1" + ")" * depth


class SqlForms(e2e_support.SimulatedHostTest):
    def host_arguments(self):
        script = os.path.join(self._tmp.name, "forms.sql")
        with open(script, "w") as f:
            f.write(SCRIPT)
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--script", script, "--request-log", self.request_log]

    def describe(self, statements):
        """SQLDescribeCol of every column of each statement, prepared."""
        out, output = e2e_support.run_odbc2(self, f"""
            s.connect("QXHOST", "{HOST_USER}", "{HOST_PASSWORD}")
            for sql in {statements!r}:
                s.alloc_stmt()
                rc = s.prepare(sql)
                out.append([s.describe_col(k) for k in range(1, s.num_result_cols() + 1)]
                           if rc in (0, 1) else ["ERROR", s.stmt_error()])
        """)
        self.assertEqual(len(out), len(statements), output)
        return out

    def upload(self, name, layout, data, target):
        """Uploads `data` (bytes), laid out by the field description `layout`,
        into the host file `target` through the support library, from the
        files name.dat and name.fdf; the upload must succeed."""
        fdf = os.path.join(self._tmp.name, "Files", name + ".fdf")
        dat = os.path.join(self._tmp.name, "Files", name + ".dat")
        os.makedirs(os.path.dirname(fdf), exist_ok=True)
        with open(fdf, "w") as f:
            f.write(layout)
        with open(dat, "wb") as f:
            f.write(data)
        code, output = self.run_program([
            PYTHON, "-c", BRIDGE_CALL, os.path.join(BIN_DIR, "libtelsar32.so"),
            f"UPLOAD ( FILE ( '{dat}' ) , FILE ( '{fdf}' ) , {target} )", "", ""])
        self.assertEqual(code, 0, output)
        status = json.loads([l for l in output.splitlines() if l.startswith("RESULT ")][-1][7:])
        self.assertEqual(status, [0, ""], output)

    def test_cases_on_both_paths(self):
        cases, runs = [], []
        for item, name, template, parameters, paths, rows, described in CASES:
            for path, taken in paths.items():
                sql = template.format(t=FILES[path])
                cases.append((item, name, path, taken, sql, rows, described))
                runs.append(("QXHOST", sql, list(parameters)))
        results = e2e_support.run_queries(self, runs, self.request_log)
        descriptions = self.describe([sql for _, _, _, _, sql, _, _ in cases])
        prefixes = {"transfer": "TRANSFER SELECT ", "drda": "DRDA OPNQRY "}
        for (item, name, path, taken, sql, want, described), (rows, _, lines), got_described in zip(
                cases, results, descriptions):
            with self.subTest(f"{item}. {name}", path=path):
                self.assertIsInstance(rows, list, (sql, rows))
                self.assertEqual(len(lines), 1, (sql, lines))
                self.assertTrue(lines[0].startswith(prefixes[taken]), (sql, lines))
                got = sorted((tuple(form_value(v) for v in r) for r in rows), key=sort_key)
                self.assertEqual(got, sorted((tuple(form_value(v) for v in r) for r in want),
                                             key=sort_key), sql)
                if described is not None:
                    self.assertEqual([tuple(d) for d in got_described], described, sql)

    def test_native_sql_answers_the_text_sent_with_its_markers(self):
        results = e2e_support.run_queries(
            self, [("QXHOST", sql, list(parameters)) for sql, parameters in NATIVE],
            self.request_log)
        out, output = e2e_support.run_odbc2(self, f"""
            s.connect("QXHOST", "{HOST_USER}", "{HOST_PASSWORD}")
            s.alloc_stmt()
            for sql in {[sql for sql, _ in NATIVE]!r}:
                out.append(list(s.native_sql(sql, out_max=2000)))
                s.prepare(sql)
                out.append(s.num_params()[1])
        """)
        natives, counts = out[0::2], out[1::2]
        for (sql, parameters), (rows, _, lines), (rc, native, _), count in zip(
                NATIVE, results, natives, counts):
            with self.subTest(sql):
                self.assertIsInstance(rows, list, rows)
                self.assertEqual(rc, 0, output)
                self.assertEqual(count, len(parameters))
                self.assertEqual(len(lines), 1, lines)
                sent = re.sub(r"^(TRANSFER SELECT|DRDA OPNQRY) ", "", lines[0])
                self.assertTrue(native_agrees(native, sent, parameters), (native, sent))
                # The markers are shown, as many as were counted.
                self.assertEqual(re.sub(r"'[^']*'", "", native).count("?"), len(parameters), native)
                # The FLOAT column was sent on the DRDA path, which SQLNativeSql said.
                if "F FROM" in sql:
                    self.assertTrue(lines[0].startswith("DRDA OPNQRY "), lines)

    def test_brackets_nest_to_the_hosts_one_limit_on_both_paths(self):
        # 100 brackets run on both paths; one more is too complex for the
        # host (-101), on both paths, where the driver sends them (not at the
        # start of a condition, whose redundant brackets it leaves out on the
        # transfer path).
        runs, wants = [], []
        for path, files in FILES.items():
            for depth, prefix in ((100, ""), (100, "ID > 0 AND "), (101, "ID > 0 AND ")):
                runs.append(("QXHOST", depth_text(depth, prefix).format(t=files), []))
                wants.append((path, depth))
        for (path, depth), (rows, _, lines) in zip(wants, e2e_support.run_queries(
                self, runs, self.request_log)):
            with self.subTest(path=path, depth=depth):
                if depth <= 100:
                    self.assertEqual(rows, [(1,)], lines)
                    self.assertTrue(lines[0].startswith(
                        "TRANSFER SELECT " if path == "transfer" else "DRDA OPNQRY "), lines)
                else:
                    self.assertIsInstance(rows, str, rows)
                    self.assertTrue("SQLCODE=-101" in rows or "SQL0101" in rows, rows)

    def test_an_uploaded_text_keeps_its_nul_on_both_paths(self):
        self.upload("parts", "PCFDF\nPCFT 2\nPCFO 1\nPCFL PARTNO 2 11\nPCFL LABEL 1 10\n",
                    b"          7bo\x00lt     ", "UPL.PARTS")
        results = e2e_support.run_queries(self, [
            ("QXHOST", f"SELECT PARTNO, LABEL FROM {files} WHERE PARTNO > 0", []) for files in (
                "UPL.PARTS", "UPL.PARTS(*FIRST)")], self.request_log)
        for (rows, _, lines), path in zip(results, ("DRDA OPNQRY ", "TRANSFER SELECT ")):
            with self.subTest(path=path):
                self.assertTrue(lines and lines[0].startswith(path), lines)
                self.assertEqual(rows, [(7, "bo\x00lt")])

    def test_an_uploaded_char_value_keeps_its_nul_padded_and_compared_whole(self):
        """A CHAR(8) field holding a NUL, the first byte too, is stored whole,
        blank-padded, goes out whole on both paths (SQL_C_BINARY its bytes and
        their count, SQL_C_CHAR the bytes and the same count), and compares
        by every byte: a parameter that holds the stored value and more after
        a NUL finds nothing."""
        stored = {7: b"X\0Y", 8: b"Vance", 9: b"\0XY"}
        self.upload("codes", "PCFDF\nPCFT 2\nPCFO 1\nPCFL PARTNO 2 11\nPCFL CODE 1 8\n",
                    b"".join(str(k).rjust(11).encode() + v.ljust(8) for k, v in stored.items()),
                    "UPL.CODES")
        files = {"drda": "UPL.CODES", "transfer": "UPL.CODES(*FIRST)"}
        runs = [("QXHOST", f"SELECT PARTNO, CODE FROM {t} WHERE PARTNO > 0 ORDER BY PARTNO",
                 []) for t in files.values()]
        results = e2e_support.run_queries(self, runs, self.request_log)
        for (rows, _, lines), path in zip(results, ("DRDA OPNQRY ", "TRANSFER SELECT ")):
            with self.subTest(path=path):
                self.assertTrue(lines and lines[0].startswith(path), lines)
                self.assertEqual(rows, [(k, v.decode()) for k, v in stored.items()])
        # Each value read through SQLGetData as SQL_C_BINARY and SQL_C_CHAR
        # (buffers of 0xAA): the code's bytes without its blanks.
        out, output = e2e_support.run_odbc2(self, f"""
            import ctypes
            lib = ctypes.CDLL("libodbc.so.2")
            lib.SQLGetData.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_short,
                                       ctypes.c_void_p, ctypes.c_long, ctypes.c_void_p]
            s.connect("QXHOST", "{e2e_support.HOST_USER}", "{e2e_support.HOST_PASSWORD}")
            for table in {list(files.values())!r}:
                for c_type in (-2, 1):
                    s.alloc_stmt()
                    s.exec_direct("SELECT CODE FROM " + table +
                                  " WHERE PARTNO > 0 ORDER BY PARTNO")
                    while lib.SQLFetch(s.stmt) in (0, 1):
                        buf = ctypes.create_string_buffer(b"\\xaa" * 16, 16)
                        ind = ctypes.c_long(-99)
                        rc = lib.SQLGetData(s.stmt, 1, c_type, buf, 16, ctypes.byref(ind))
                        out.append([table, c_type, rc, ind.value, buf.raw.hex()])
                    lib.SQLFreeStmt(s.stmt, 0)
        """)
        self.assertEqual(len(out), 2 * 2 * len(stored), output)
        cells = iter(out)
        for path in files:
            for c_type in (-2, 1):
                for key, value in stored.items():
                    written = value if c_type == -2 else value + b"\0"
                    table, got_type, rc, indicator, data = next(cells)
                    with self.subTest(path=path, row=key, c_type=c_type):
                        self.assertEqual((table, got_type), (files[path], c_type))
                        self.assertEqual((rc, indicator), (0, len(value)))
                        self.assertEqual(bytes.fromhex(data),
                                         written + b"\xaa" * (16 - len(written)))
        # The parameter's bytes sent whole (a buffer of a given length, which
        # no conversion ends at a NUL), as binary and as character data, on
        # the DRDA path.
        compared = [(b"X\x00Y", ["7"]), (b"Vance\x00zz", []), (b"Vance", ["8"]), (b"X", []),
                    (b"\x00XY", ["9"]), (b"\x00", [])]
        out, output = e2e_support.run_odbc2(self, f"""
            s.connect("QXHOST", "{e2e_support.HOST_USER}", "{e2e_support.HOST_PASSWORD}")
            for c_type in (-2, 1):
                for value in {[v for v, _ in compared]!r}:
                    s.alloc_stmt()
                    s.bind_parameter(1, c_type, 1, 8, 0, value, len(value))
                    rc = s.exec_direct("SELECT PARTNO FROM UPL.CODES WHERE CODE = ?")
                    out.append([rc, s.fetch_texts() if rc in (0, 1) else s.stmt_error()])
        """)
        self.assertEqual(len(out), 2 * len(compared), output)
        for (rc, rows), (value, want) in zip(out, compared * 2):
            with self.subTest(value=value):
                self.assertIn(rc, (0, 1), rows)
                self.assertEqual(rows, want)
        with open(self.request_log) as f:
            sent = f.read()
        self.assertIn("CHAR 'Vance\x00zz'", sent)

if __name__ == "__main__":
    unittest.main()

"""Queries on the DRDA path through unixODBC against the simulated host: rows,
NULLs and column descriptions with isql and pyodbc, parameters of several
types, the read-only refusal, the table that is never sent, the host's error
text for a missing table with every message token whole, and column
attributes on both paths."""
import datetime  # noqa: F401 (values are read back with eval)
import decimal
import json
import os
import re
import textwrap
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

USER, PASSWORD = HOST_USER, HOST_PASSWORD


class SimulatedHostTest(e2e_support.SimulatedHostTest):
    """The simulated host, with a pyodbc runner connected to it."""

    def pyodbc(self, body):
        """Runs `body` with `cn` connected and `out` a list printed as repr at the end."""
        script = ("import pyodbc, decimal, datetime\n"
                  f"cn = pyodbc.connect('DSN=QXHOST;UID={USER};PWD={PASSWORD}')\n"
                  # An ANSI driver: text parameters go as SQL_C_CHAR.
                  "cn.setencoding(encoding='latin-1')\n"
                  "out = []\n" + textwrap.dedent(body) + "\nprint(repr(out))\n")
        rc, output = self.run_pyodbc(script)
        self.assertEqual(rc, 0, output)
        return eval(output.strip().splitlines()[-1],
                    {"Decimal": decimal.Decimal, "datetime": datetime}), output


class QueriesOnTheDrdaPath(SimulatedHostTest):
    def test_isql_prints_the_customer_rows(self):
        rc, output = self.run_isql("QXHOST", USER, PASSWORD, "-b", "-d|", stdin_text=(
            "SELECT CUSNUM, LSTNAM, CITY, BALDUE FROM QIWS.QCUSTCDT WHERE CUSNUM > 0\n"))
        self.assertEqual(rc, 0, output)
        rows = [line for line in output.splitlines() if line.count("|") == 3]
        self.assertEqual(len(rows), 12, output)
        self.assertIn("110234|Marlowe|Aldvik|245.5", [r.replace(" ", "") for r in rows])
        self.assertIn("738125|Vance|Eskton|731.6", [r.replace(" ", "") for r in rows])

    def test_every_host_type_with_nulls_and_descriptions(self):
        rows, output = self.pyodbc("""
            c = cn.cursor()
            c.execute('SELECT * FROM TESTLIB.ALLTYPES WHERE ID > 0 ORDER BY ID')
            out.append([(d[0], d[1].__name__, d[6]) for d in c.description])
            out.append([tuple(r) for r in c.fetchall()])
        """)
        description, values = rows
        self.assertEqual([d[0] for d in description],
                         ["ID", "SMALL", "INT4", "DBL", "SGL", "PACKED", "ZONED", "FIXED",
                          "VARYING", "DAY", "CLOCK", "STAMP"], output)
        self.assertEqual(description[0][2], False)   # ID is NOT NULL
        self.assertEqual(description[1][2], True)
        self.assertEqual(len(values), 5, output)
        first, second, nulls, largest = values[0], values[1], values[2], values[3]
        self.assertEqual(first[:3], (1, 12, 123456))
        self.assertAlmostEqual(first[3], 3.25)
        self.assertAlmostEqual(first[4], 1.5)
        self.assertEqual(first[5], decimal.Decimal("1234567.89"))
        self.assertEqual(first[6], decimal.Decimal("1234.567"))
        self.assertEqual(first[7].rstrip(), "alpha")
        self.assertEqual(first[8], "first row")
        self.assertEqual(str(first[9]), "2024-01-31")
        self.assertEqual(str(first[10]), "08:15:00")
        self.assertEqual(str(first[11]), "2024-01-31 08:15:00.123456")
        self.assertEqual((second[1], second[2], second[5], second[6]),
                         (-7, -42, decimal.Decimal("-0.05"), decimal.Decimal("-0.001")))
        self.assertEqual(second[8], "")
        self.assertEqual(nulls[0], 3)
        self.assertEqual(nulls[1:], (None,) * 11, output)
        self.assertEqual((largest[1], largest[2]), (32767, 2147483647))
        self.assertEqual(largest[8], "a longer varying value of forty chars!")

    def test_parameters_of_several_types_select_their_rows(self):
        cases = [
            ("integer", "SELECT ID FROM TESTLIB.ALLTYPES WHERE INT4 = ?", "-42", [2]),
            ("small integer", "SELECT ID FROM TESTLIB.ALLTYPES WHERE SMALL = ?", "32767", [4]),
            ("decimal", "SELECT ID FROM TESTLIB.ALLTYPES WHERE PACKED = ?",
             "decimal.Decimal('-0.05')", [2]),
            ("character", "SELECT ID FROM TESTLIB.ALLTYPES WHERE VARYING = ?", "'first row'", [1]),
            # The host pads the shorter side with blanks: 'alpha' equals CHAR 'alpha     '.
            ("fixed character", "SELECT ID FROM TESTLIB.ALLTYPES WHERE FIXED = ?", "'alpha'", [1]),
            ("date", "SELECT ID FROM TESTLIB.ALLTYPES WHERE DAY = ?",
             "datetime.date(1999, 12, 31)", [2]),
            ("double", "SELECT ID FROM TESTLIB.ALLTYPES WHERE DBL = ?", "3.25", [1]),
            ("null matches nothing", "SELECT ID FROM TESTLIB.ALLTYPES WHERE INT4 = ?", "None", []),
        ]
        body = "c = cn.cursor()\n"
        for _, sql, value, _ in cases:
            body += (f"c.execute({sql!r}, {value})\n"
                     "out.append(sorted(r[0] for r in c.fetchall()))\n")
        results, output = self.pyodbc(body)
        for (what, _, _, expected), got in zip(cases, results):
            with self.subTest(what):
                self.assertEqual(got, expected, output)

    def test_many_rows_and_max_rows(self):
        results, output = self.pyodbc("""
            c = cn.cursor()
            c.execute('SELECT ROWNUM, CODE FROM TESTLIB.BIGTABLE WHERE ROWNUM > 0')
            rows = c.fetchall()
            out.append(len(rows))
            out.append(sum(1 for r in rows if r[1] is None))
        """)
        self.assertEqual(results, [5000, 5000 // 7], output)

    def test_refusals_and_host_errors(self):
        results, output = self.pyodbc("""
            c = cn.cursor()
            for sql in ("INSERT INTO TESTLIB.PAYROLL VALUES ('1', 1)",
                        "DELETE FROM QIWS.QCUSTCDT WHERE CUSNUM = 1",
                        "SELECT X FROM TESTLIB.NOSUCH WHERE X = 1"):
                try:
                    c.execute(sql)
                    out.append(None)
                except pyodbc.Error as e:
                    out.append(list(e.args))
            c.execute('SELECT * FROM msysconf WHERE 1 = 1')
            out.append('ran')
            try:
                out.append(c.fetchall())
            except pyodbc.Error as e:
                out.append(str(e))
        """)
        insert, delete, missing, ran, _ = results
        for what, refusal in (("insert", insert), ("delete", delete)):
            with self.subTest(what):
                self.assertIsNotNone(refusal, output)
                # The driver manager gives an ODBC 3 application the ODBC 3 name.
                self.assertIn(refusal[0], ("S1000", "HY000"))
                self.assertIn("[Vorlane][VL/VLODBC]  Error: Read-Only Driver", refusal[1])
        self.assertIsNotNone(missing, output)
        self.assertIn("[Vorlane][VL/VLODBC][SQL/400][DRDA Error]", missing[1])
        self.assertEqual(ran, "ran")


# An ODBC 2 application over libodbc (ctypes) for what pyodbc does not show:
# SQLGetData in pieces, SQL_MAX_ROWS and the sign-on refusal.
RAW_SESSION = """
import ctypes, sys
odbc = ctypes.CDLL('libodbc.so.2')
env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()
odbc.SQLAllocEnv(ctypes.byref(env))
odbc.SQLAllocConnect(env, ctypes.byref(dbc))
def error(h_env, h_dbc, h_stmt):
    state, text = ctypes.create_string_buffer(6), ctypes.create_string_buffer(512)
    native, length = ctypes.c_int(), ctypes.c_short()
    odbc.SQLError(h_env, h_dbc, h_stmt, state, ctypes.byref(native), text, 512, ctypes.byref(length))
    return [state.value.decode(), text.value.decode('latin-1')]
def connect(pwd):
    return odbc.SQLConnect(dbc, b'QXHOST', -3, b'%(user)s', -3, pwd, -3)
out = []
out.append([connect(b'wrong')] + error(None, dbc, None))
assert connect(b'%(password)s') == 0, error(None, dbc, None)
odbc.SQLAllocStmt(dbc, ctypes.byref(stmt))
def run(sql):
    rc = odbc.SQLExecDirect(stmt, sql, -3)
    assert rc == 0, error(None, None, stmt)
# A long value read 8 bytes at a time comes back whole, then SQL_NO_DATA_FOUND.
run(b'SELECT VARYING FROM TESTLIB.ALLTYPES WHERE ID = 4')
assert odbc.SQLFetch(stmt) == 0
pieces, codes, buf, ind = [], [], ctypes.create_string_buffer(8), ctypes.c_long()
while True:
    rc = odbc.SQLGetData(stmt, 1, 1, buf, 8, ctypes.byref(ind))
    codes.append(rc)
    if rc not in (0, 1):
        break
    pieces.append(buf.value.decode())
out.append([''.join(pieces), codes[0], codes[-2], codes[-1]])
odbc.SQLFreeStmt(stmt, 0)
# SQL_MAX_ROWS 2: the third fetch ends the rows.
odbc.SQLSetStmtOption(stmt, 1, ctypes.c_ulong(2))
run(b'SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0')
out.append([odbc.SQLFetch(stmt) for _ in range(4)])
print(repr(out))
"""


class RawOdbcOnTheDrdaPath(SimulatedHostTest):
    def test_pieces_max_rows_and_a_refused_sign_on(self):
        rc, output = self.run_pyodbc(RAW_SESSION % {"user": USER, "password": PASSWORD})
        self.assertEqual(rc, 0, output)
        refused, pieces, max_rows = eval(output.strip().splitlines()[-1])
        # SQLConnect reports a refused sign-on as "08004" with the host's reason.
        self.assertEqual(refused[0], -1, output)
        self.assertEqual(refused[1], "08004", output)
        self.assertIn("User ID or Password Invalid", refused[2], output)
        self.assertNotIn(PASSWORD, refused[2], output)
        whole, first, last, after = pieces
        self.assertEqual(whole, "a longer varying value of forty chars!")
        self.assertEqual((first, last, after), (1, 0, 100))  # truncated, whole, no more data
        self.assertEqual(max_rows, [0, 0, 100, 100])


# The host's message for objects it does not have, read with SQLError by an
# ODBC 2 application (the driver's text as it is, in the client's code page
# Windows-1252): each case a data source (its host code page), a library
# and a name. The host refuses each with SQLCODE -204 and the tokens name,
# library and "FILE", delimited by X'FF'. (# @ $ sit elsewhere on page 273.)
MISSING_OBJECTS = [
    ("an underscore in the name", "QXHOST", "NAT2", "NO_FILE"),
    ("a number sign in the name", "QXHOST", "NAT2", "A#B"),
    ("@ and $ in library and name", "QXHOST", "L@B", "F$LE"),
    ("signs on code page 273", "CP273", "NAT2", "A#B@C$"),
]

MESSAGE_SESSION = """
import ctypes, json, sys
odbc = ctypes.CDLL('libodbc.so.2')
out = []
for dsn, library, name in json.loads(sys.argv[1]):
    env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()
    odbc.SQLAllocEnv(ctypes.byref(env))
    odbc.SQLAllocConnect(env, ctypes.byref(dbc))
    assert odbc.SQLConnect(dbc, dsn.encode(), -3, b'%(user)s', -3, b'%(password)s', -3) == 0
    odbc.SQLAllocStmt(dbc, ctypes.byref(stmt))
    sql = 'SELECT X FROM ' + library + '.' + name + ' WHERE X = 1'
    rc = odbc.SQLExecDirect(stmt, sql.encode('cp1252'), -3)
    state, text = ctypes.create_string_buffer(6), ctypes.create_string_buffer(512)
    native, length = ctypes.c_int(), ctypes.c_short()
    odbc.SQLError(None, None, stmt, state, ctypes.byref(native), text, 512, ctypes.byref(length))
    out.append([rc, state.value.decode(), text.value.decode('cp1252')])
    odbc.SQLFreeStmt(stmt, 1)
    odbc.SQLDisconnect(dbc)
    odbc.SQLFreeConnect(dbc)
    odbc.SQLFreeEnv(env)
print(json.dumps(out))
"""


class HostMessageTokens(SimulatedHostTest):
    DATA_SOURCES = {**e2e_support.HOST_DSN,
                    "CP273": dict(e2e_support.HOST_DSN["QXHOST"], CodePage="273")}

    def test_every_token_whole_in_the_connections_code_page(self):
        cases = [case[1:] for case in MISSING_OBJECTS]
        rc, output = self.run_program([e2e_support.PYTHON, "-c",
                                       MESSAGE_SESSION % {"user": USER, "password": PASSWORD},
                                       json.dumps(cases)])
        self.assertEqual(rc, 0, output)
        results = json.loads(output.strip().splitlines()[-1])
        for (what, _, library, name), (code, state, text) in zip(MISSING_OBJECTS, results):
            with self.subTest(what):
                self.assertEqual(code, -1, text)
                message, _, rest = text.partition("\r\n SQLCODE=")
                self.assertTrue(rest.startswith("-204 "), text)
                # Each token whole, framed by one blank on each side as every
                # placeholder is; no piece of a name stands alone.
                for token in (name, library, "FILE"):
                    self.assertIn(f" {token} ", message, text)
                rest = message
                for token in (name, library, "FILE"):
                    rest = rest.replace(f" {token} ", " ", 1)
                for token in (name, library):
                    pieces = set(re.split(r"[^0-9A-Za-z]+", token)) - {""}
                    self.assertFalse(pieces & set(rest.split()), f"{text!r}: {token} was cut")


# SQLDescribeCol, SQLColAttributes and SQLRowCount of an ODBC 2 application on
# both paths: every column of TESTLIB.ALLTYPES (the transfer path does not
# carry the floating columns).
ATTRIBUTES_SESSION = """
import ctypes
odbc = ctypes.CDLL('libodbc.so.2')
env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()
odbc.SQLAllocEnv(ctypes.byref(env))
odbc.SQLAllocConnect(env, ctypes.byref(dbc))
assert odbc.SQLConnect(dbc, b'QXHOST', -3, b'%(user)s', -3, b'%(password)s', -3) == 0
odbc.SQLAllocStmt(dbc, ctypes.byref(stmt))
odbc.SQLColAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_ushort,
                                  ctypes.c_void_p, ctypes.c_short, ctypes.c_void_p, ctypes.c_void_p]
odbc.SQLDescribeCol.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_void_p, ctypes.c_short,
                                ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                ctypes.c_void_p]
ATTRIBUTES = {'type': 2, 'length': 3, 'precision': 4, 'scale': 5, 'display_size': 6,
              'nullable': 7}
out = {}
for path, sql in (('transfer', b'SELECT ID, SMALL, INT4, PACKED, ZONED, FIXED, VARYING, DAY, '
                               b'CLOCK, STAMP FROM TESTLIB.ALLTYPES'),
                  ('drda', b'SELECT * FROM TESTLIB.ALLTYPES WHERE ID > 0')):
    assert odbc.SQLExecDirect(stmt, sql, -3) == 0
    count = ctypes.c_short()
    odbc.SQLNumResultCols(stmt, ctypes.byref(count))
    columns = {}
    for column in range(1, count.value + 1):
        name = ctypes.create_string_buffer(64)
        sql_type, scale, nullable = ctypes.c_short(), ctypes.c_short(), ctypes.c_short()
        precision = ctypes.c_ulong()
        odbc.SQLDescribeCol(stmt, column, name, 64, None, ctypes.byref(sql_type),
                            ctypes.byref(precision), ctypes.byref(scale), ctypes.byref(nullable))
        described = {'type': sql_type.value, 'precision': precision.value, 'scale': scale.value,
                     'nullable': nullable.value}
        attributes = {}
        for key, attribute in ATTRIBUTES.items():
            value = ctypes.c_long(-99)
            odbc.SQLColAttributes(stmt, column, attribute, None, 0, None, ctypes.byref(value))
            attributes[key] = value.value
        type_name = ctypes.create_string_buffer(64)
        odbc.SQLColAttributes(stmt, column, 14, type_name, 64, None, None)
        attributes['type_name'] = type_name.value.decode()
        columns[name.value.decode()] = [described, attributes]
    row_count = ctypes.c_long(-99)
    odbc.SQLRowCount(stmt, ctypes.byref(row_count))
    out[path] = [columns, row_count.value]
    odbc.SQLFreeStmt(stmt, 0)
print(repr(out))
"""

# The ODBC 2.x SQL type, precision and scale of each host type of ALLTYPES.
DECLARED = {
    "ID": (4, 10, 0), "SMALL": (5, 5, 0), "INT4": (4, 10, 0), "DBL": (8, 15, 0),
    "SGL": (7, 7, 0), "PACKED": (3, 9, 2), "ZONED": (2, 7, 3), "FIXED": (1, 10, 0),
    "VARYING": (12, 40, 0), "DAY": (9, 10, 0), "CLOCK": (10, 8, 0), "STAMP": (11, 26, 6),
}
TYPE_NAMES = {1: "CHAR", 2: "NUMERIC", 3: "DECIMAL", 4: "INTEGER", 5: "SMALLINT", 7: "REAL",
              8: "DOUBLE PRECISION", 9: "DATE", 10: "TIME", 11: "TIMESTAMP", 12: "VARCHAR"}


def odbc_length_and_display_size(sql_type, precision, scale):
    """ODBC 2.x: the bytes of the type's default C type, and the characters of
    its longest value as the driver's text: a REAL or DOUBLE is its shortest
    round-trip text (up to 9 or 17 digits, a sign, a point, "E", the
    exponent's sign and 2 or 3 digits), a decimal with a "0" before its point
    when it has no whole digits."""
    if sql_type in (1, 12):                    # CHAR, VARCHAR: the defined length
        return precision, precision
    if sql_type in (2, 3):                     # NUMERIC, DECIMAL: digits, sign, point
        text = 1 + max(precision - scale, 1) + (scale + 1 if scale > 0 else 0)
        size = max(text, precision + 2)
        return size, size
    return {5: (2, 6), 4: (4, 11), 7: (4, 1 + 9 + 1 + 1 + 1 + 2), 8: (8, 1 + 17 + 1 + 1 + 1 + 3),
            9: (6, 10), 10: (6, 8), 11: (16, 26)}[sql_type]


class ColumnAttributesOnBothPaths(SimulatedHostTest):
    def test_attributes_agree_with_the_description_on_both_paths(self):
        rc, output = self.run_pyodbc(ATTRIBUTES_SESSION % {"user": USER, "password": PASSWORD})
        self.assertEqual(rc, 0, output)
        answers = eval(output.strip().splitlines()[-1])
        for path in ("transfer", "drda"):
            columns, row_count = answers[path]
            self.assertEqual(row_count, -1)   # a query does not count its rows
            for name, (described, attributes) in columns.items():
                with self.subTest(path=path, column=name):
                    sql_type, precision, scale = DECLARED[name]
                    self.assertEqual((described["type"], described["precision"],
                                      described["scale"]), (sql_type, precision, scale))
                    self.assertEqual(described["nullable"], 0 if name == "ID" else 1)
                    length, display_size = odbc_length_and_display_size(sql_type, precision,
                                                                        scale)
                    self.assertEqual(attributes, {
                        "type": sql_type, "precision": precision, "scale": scale,
                        "nullable": described["nullable"], "length": length,
                        "display_size": display_size, "type_name": TYPE_NAMES[sql_type]})
        self.assertEqual(len(answers["drda"][0]), 12)
        self.assertEqual(len(answers["transfer"][0]), 10)
        # The columns both paths carry are described alike.
        for name, answer in answers["transfer"][0].items():
            self.assertEqual(answer, answers["drda"][0][name], name)


# Packed columns of even precision: their bytes hold one digit more than was
# declared, so only a description that carries the declared precision tells
# DECIMAL(8,2) from DECIMAL(9,2).
EVEN_PACKED_SCRIPT = """
CREATE COLLECTION PCK;
CREATE TABLE PCK.PRICES (ID SMALLINT NOT NULL, EVEN DECIMAL(8,2), ODD DECIMAL(9,2),
                         WHOLE DECIMAL(2,0));
INSERT INTO PCK.PRICES VALUES (1, 123456.78, 1234567.89, 42);
GRANT SELECT ON PCK.PRICES TO QUSER;
"""


class PackedPrecisionOnBothPaths(SimulatedHostTest):
    def host_arguments(self):
        script = os.path.join(self._tmp.name, "packed.sql")
        with open(script, "w") as f:
            f.write(EVEN_PACKED_SCRIPT)
        return ["--script", script]

    def test_declared_precision_where_the_host_describes_it(self):
        answers, output = self.pyodbc("""
            c = cn.cursor()
            for where in ('', ' WHERE ID > 0'):
                c.execute('SELECT EVEN, ODD, WHOLE FROM PCK.PRICES' + where)
                out.append([(d[4], d[5]) for d in c.description])
                out.append(tuple(c.fetchone()))
        """)
        transfer, transfer_row, drda, drda_row = answers
        # The transfer description gives a packed field's bytes only: n bytes
        # hold 2n - 1 digits, the most the column can have been declared with.
        self.assertEqual(transfer, [(9, 2), (9, 2), (3, 0)], output)
        # The DRDA description carries the declared precision.
        self.assertEqual(drda, [(8, 2), (9, 2), (2, 0)], output)
        for row in (transfer_row, drda_row):
            self.assertEqual(row, (decimal.Decimal("123456.78"), decimal.Decimal("1234567.89"),
                                   decimal.Decimal("42")))


WIDE_COLUMNS = 900


class WideSelectOnBothPaths(SimulatedHostTest):
    """A select list longer than one reply DSS can describe (the host sends its
    description segmented): every column is described and fetched on the
    DRDA path, as on the transfer path, and the connection goes on."""

    def test_a_select_of_900_columns_is_described_and_fetched_whole(self):
        answers, output = self.pyodbc(f"""
            c = cn.cursor()
            columns = ', '.join(f'ROWNUM + {{i}} AS COLUMN{{i}}' for i in range(1, {WIDE_COLUMNS} + 1))
            for where in ('', ' WHERE ROWNUM <= 3'):
                c.execute('SELECT ' + columns + ' FROM TESTLIB.BIGTABLE' + where)
                out.append([d[0] for d in c.description])
                out.append([tuple(r) for r in c.fetchmany(3)])
                c.close()
                c = cn.cursor()
            c.execute('SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0')
            out.append(len(c.fetchall()))
        """)
        transfer_names, transfer_rows, drda_names, drda_rows, after = answers
        names = [f"COLUMN{i}" for i in range(1, WIDE_COLUMNS + 1)]
        self.assertEqual(drda_names, names, output[-2000:])
        self.assertEqual(transfer_names, names)
        model = [tuple(n + i for i in range(1, WIDE_COLUMNS + 1)) for n in (1, 2, 3)]
        self.assertEqual(drda_rows, model)
        self.assertEqual(transfer_rows, model)
        self.assertEqual(after, 12)

    def test_a_request_longer_than_one_piece_goes_whole(self):
        answers, output = self.pyodbc("""
            c = cn.cursor()
            def attempt(sql, *parameters):
                try:
                    c.execute(sql, *parameters)
                    return ('ok', len(c.fetchall()))
                except pyodbc.Error as e:
                    return ('error', str(e))
            base = 'SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0'
            def of_length(n):
                # A literal that makes up the length: no blank run the driver
                # could fold.
                return base + " AND LSTNAM <> '" + 'x' * (n - len(base) - 17) + "'"
            out.append(attempt(of_length(32700)))
            out.append(attempt(of_length(40000)))
            for n in (32733, 32739):
                out.append(attempt('SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE LSTNAM <> ?', 'x' * n))
            out.append(attempt('SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0 AND '
                               'LENGTH(CAST(? AS VARCHAR(32739))) = 32739', 'x' * 32739))
            out.append(attempt(base))
        """)
        long_text, too_long_text, value, longest_value, matching, after = answers
        self.assertEqual(long_text, ("ok", 12), output)
        # Beyond the host's own limit for a statement: its answer, whole.
        self.assertEqual(too_long_text[0], "error", output)
        self.assertIn("SQLCODE=-101", too_long_text[1])
        self.assertEqual(value, ("ok", 12), output)
        self.assertEqual(longest_value, ("ok", 12), output)
        # The value reaches the host whole.
        self.assertEqual(matching, ("ok", 12), output)
        self.assertEqual(after, ("ok", 12), output)

class LongNamesOnBothPaths(SimulatedHostTest):
    """A name longer than the host's 30 characters is refused on both paths
    as the host refuses it, never cut to two columns of one name."""

    def test_a_name_of_32_characters_is_refused(self):
        first = "A" * 30 + "XY"
        second = "A" * 30 + "ZW"
        answers, output = self.pyodbc(f"""
            c = cn.cursor()
            for where in ('', ' WHERE CUSNUM > 0'):
                try:
                    c.execute('SELECT CUSNUM AS {first}, LSTNAM AS {second} '
                              'FROM QIWS.QCUSTCDT' + where)
                    out.append(('ok', [d[0] for d in c.description]))
                except pyodbc.Error as e:
                    out.append(('error', str(e)))
            c.execute('SELECT CUSNUM AS {"A" * 30} FROM QIWS.QCUSTCDT WHERE CUSNUM > 0')
            out.append([d[0] for d in c.description])
        """)
        transfer, drda, thirty = answers
        for kind, text in (transfer, drda):
            self.assertEqual(kind, "error", output)
            self.assertIn("-107", text)
        self.assertEqual(thirty, ["A" * 30])


if __name__ == "__main__":
    unittest.main()

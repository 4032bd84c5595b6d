"""The application's decimal comma changes no number the driver reads, sends,
answers or traces. An ODBC 2.x application sets its whole locale
(setlocale(LC_ALL, ...)) to "C", then to German and French locales, whose
decimal point is a comma, before it connects, and under each reads DECIMAL,
NUMERIC, DOUBLE and REAL columns as SQL_C_CHAR and SQL_C_DOUBLE, gives
parameters as the text "1.5" and as SQL_C_DOUBLE values, asks SQLNativeSql
and every SQLGetInfo text, on both query paths, with the API trace on. The
"C" run's values are checked against the rows stored; every other locale's
results, the requests the host received and the trace lines must equal the
"C" run's. The locales are built with localedef into the test's own
directory (LOCPATH)."""
import json
import os
import re
import struct
import subprocess
import unittest
from decimal import Decimal

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER, PYTHON, SimulatedHostTest

ASSISTANT = os.environ.get("QX_EXCHANGE_ASSISTANT", "")
COMMA_LOCALES = ["de_DE.UTF-8", "fr_FR.ISO-8859-1"]
ADDRESS = re.compile(rb"0x[0-9a-f]{4}:[0-9a-f]{4}(?::[0-9a-f]{4}:[0-9a-f]{4})?")
CALL_IDS = re.compile(rb"PID   (\d+)  THRD   (\d+)\r\n")

# TESTLIB.ALLTYPES as the sample host holds it, by ID: DBL (FLOAT), SGL
# (REAL), PACKED (DECIMAL(9,2)), ZONED (NUMERIC(7,3)).
NAMES = ["DBL", "SGL", "PACKED", "ZONED"]
STORED = {
    1: ("3.25", "1.5", "1234567.89", "1234.567"),
    2: ("-0.125", "-2.75", "-0.05", "-0.001"),
    3: (None, None, None, None),
    4: ("1.0E10", "0.0", "9999999.99", "9999.999"),
    5: (None, "100.0", "0", "0"),
}
# Each statement's path and its columns after ID: the transfer function
# takes the plain SELECT (it carries no floating columns), the DRDA path the
# one with a condition.
QUERIES = [
    ("transfer", "SELECT ID, PACKED, ZONED FROM TESTLIB.ALLTYPES", ["PACKED", "ZONED"]),
    ("drda", "SELECT ID, DBL, SGL, PACKED, ZONED FROM TESTLIB.ALLTYPES WHERE ID > 0 ORDER BY ID",
     NAMES),
]
# Parameters: (step, statement, C type, SQL type, precision, scale, value),
# each of which finds row 1 alone, on each path: a file member keeps a
# statement on the transfer path.
C_CHAR, C_DOUBLE, SQL_DECIMAL, SQL_DOUBLE, SQL_REAL = 1, 8, 3, 8, 7
FROM = {"drda": "TESTLIB.ALLTYPES", "transfer": "TESTLIB.ALLTYPES(*FIRST)"}
PARAMETERS = [
    (f"{what} {path}", f"SELECT ID FROM {FROM[path]} WHERE {column} = ?", c_type, sql_type,
     precision, scale, value)
    for path in FROM
    for what, column, c_type, sql_type, precision, scale, value in [
        ("real as text", "SGL", C_CHAR, SQL_REAL, 7, 0, "1.5"),
        ("double as text", "DBL", C_CHAR, SQL_DOUBLE, 15, 0, "3.25"),
        ("decimal as text", "PACKED", C_CHAR, SQL_DECIMAL, 9, 2, "1234567.89"),
        ("real as double", "SGL", C_DOUBLE, SQL_REAL, 7, 0, 1.5),
        ("double as double", "DBL", C_DOUBLE, SQL_DOUBLE, 15, 0, 3.25),
        ("decimal as double", "PACKED", C_DOUBLE, SQL_DECIMAL, 9, 2, 1234567.89),
    ]
]
LITERALS = [
    (f"literals {path}", f"SELECT ID FROM {FROM[path]} WHERE DBL = 3.25 AND SGL = 1.5E0 AND "
                         "PACKED = 1234567.89")
    for path in FROM
]

CLIENT = r'''
import ctypes, json, locale, struct, sys
name, connect, log_path = sys.argv[1], sys.argv[2], sys.argv[3]
locale.setlocale(locale.LC_ALL, name)
lib = ctypes.CDLL("libodbc.so.2")
P, S, US, I32, L, UL = (ctypes.c_void_p, ctypes.c_short, ctypes.c_ushort, ctypes.c_int32,
                        ctypes.c_long, ctypes.c_ulong)
def api(fn, *args):
    f = getattr(lib, fn)
    f.argtypes, f.restype = list(args), S
    return f
SQLAllocEnv = api("SQLAllocEnv", P)
SQLAllocConnect = api("SQLAllocConnect", P, P)
SQLDriverConnect = api("SQLDriverConnect", P, P, P, S, P, S, P, US)
SQLGetInfo = api("SQLGetInfo", P, US, P, S, P)
SQLAllocStmt = api("SQLAllocStmt", P, P)
SQLPrepare = api("SQLPrepare", P, P, I32)
SQLBindParameter = api("SQLBindParameter", P, US, S, S, S, UL, S, P, L, P)
SQLExecute = api("SQLExecute", P)
SQLExecDirect = api("SQLExecDirect", P, P, I32)
SQLFetch = api("SQLFetch", P)
SQLGetData = api("SQLGetData", P, US, S, P, L, P)
SQLFreeStmt = api("SQLFreeStmt", P, US)
SQLError = api("SQLError", P, P, P, P, P, P, S, P)
SQLNativeSql = api("SQLNativeSql", P, P, I32, P, I32, P)
SQLDisconnect = api("SQLDisconnect", P)
SQLFreeConnect = api("SQLFreeConnect", P)
SQLFreeEnv = api("SQLFreeEnv", P)
ref = ctypes.byref
env, dbc, stmt = P(), P(), P()
out = {}

def log_size():
    try:
        with open(log_path, "rb") as f:
            return len(f.read())
    except OSError:
        return 0

def sent_since(before):
    with open(log_path, "rb") as f:
        return f.read()[before:].decode("latin-1")

def error(handle_stmt):
    state, text, native, n = ctypes.create_string_buffer(6), ctypes.create_string_buffer(512), \
        ctypes.c_int32(), S()
    if SQLError(env, dbc, handle_stmt, state, ref(native), text, 512, ref(n)) not in (0, 1):
        return ""
    return state.value.decode() + " " + text.value.decode("latin-1")

def rows(columns, as_double=False):
    """Each row's columns as SQL_C_CHAR (the first, ID, always), or as
    SQL_C_DOUBLE's bytes: [return code, value]."""
    got = []
    while SQLFetch(stmt) in (0, 1):
        row = []
        for c in range(1, columns + 1):
            if as_double and c > 1:
                number, ind = ctypes.c_double(), L()
                rc = SQLGetData(stmt, c, 8, ref(number), 8, ref(ind))
                row.append([rc, None if ind.value == -1 else struct.pack("<d", number.value).hex()])
            else:
                text, ind = ctypes.create_string_buffer(64), L()
                rc = SQLGetData(stmt, c, 1, text, 64, ref(ind))
                row.append([rc, None if ind.value == -1 else text.value.decode("latin-1")])
        got.append(row)
    SQLFreeStmt(stmt, 0)
    return got

SQLAllocEnv(ref(env))
SQLAllocConnect(env, ref(dbc))
done, n = ctypes.create_string_buffer(512), S()
out["connect"] = SQLDriverConnect(dbc, None, connect.encode(), -3, done, 512, ref(n), 0)
info = {}
# Not the handles (SQL_DRIVER_HDBC, _HENV, _HSTMT, _HLIB): addresses, and
# SQL_DRIVER_HSTMT reads a statement handle from the buffer.
for info_type in [t for t in range(0, 120) if t not in (3, 4, 5, 76)]:
    value, n = ctypes.create_string_buffer(b"\xaa" * 300, 300), S(-1)
    rc = SQLGetInfo(dbc, info_type, value, 300, ref(n))
    info[info_type] = [rc, n.value, value.raw[:max(n.value, 0)].hex() if rc in (0, 1) else ""]
out["info"] = info
SQLAllocStmt(dbc, ref(stmt))
for step, sql, names in QUERIES:
    before = log_size()
    rc = SQLExecDirect(stmt, sql.encode(), -3)
    got = rows(1 + len(names)) if rc in (0, 1) else []
    out[step] = [rc, error(stmt) if rc else "", got, sent_since(before)]
    rc = SQLExecDirect(stmt, sql.encode(), -3)
    out[step + " as double"] = [rc, rows(1 + len(names), True) if rc in (0, 1) else []]
for step, sql, c_type, sql_type, precision, scale, value in PARAMETERS:
    before = log_size()
    if c_type == 1:
        buffer = ctypes.create_string_buffer(value.encode())
        length = L(-3)
    else:
        buffer = ctypes.c_double(value)
        length = L(8)
    rc = SQLPrepare(stmt, sql.encode(), -3)
    if rc == 0:
        rc = SQLBindParameter(stmt, 1, 1, c_type, sql_type, precision, scale,
                              ctypes.cast(ctypes.pointer(buffer), P), 0, ref(length))
    if rc == 0:
        rc = SQLExecute(stmt)
    out[step] = [rc, error(stmt) if rc else "", rows(1) if rc in (0, 1) else [], sent_since(before)]
    SQLFreeStmt(stmt, 3)
for step, sql in LITERALS:
    before = log_size()
    rc = SQLExecDirect(stmt, sql.encode(), -3)
    out[step] = [rc, error(stmt) if rc else "", rows(1) if rc in (0, 1) else [], sent_since(before)]
    native, n = ctypes.create_string_buffer(1024), ctypes.c_int32()
    rc = SQLNativeSql(dbc, sql.encode(), -3, native, 1024, ref(n))
    out[step + " native"] = [rc, native.value.decode("latin-1")]
SQLFreeStmt(stmt, 1)
SQLDisconnect(dbc)
SQLFreeConnect(dbc)
SQLFreeEnv(env)
print("RESULT " + json.dumps(out), flush=True)
'''


def normal_trace(trace):
    """The trace without what differs between any two runs: process and
    thread ids and addresses."""
    normal = CALL_IDS.sub(b"PID   <pid>  THRD   <tid>\r\n", trace)
    return ADDRESS.sub(lambda m: m.group(0) if m.group(0) == b"0x0000:0000" else b"<address>",
                       normal)


class ApplicationNumbers(SimulatedHostTest):
    def host_arguments(self):
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--request-log", self.request_log]

    def run_traced(self, name, index):
        """The client's results under the locale `name` with the API trace on,
        and the trace it left."""
        windir = self.env["QX400_WINDIR"]
        trace = os.path.join(windir, f"api{index}.log")
        with open(os.path.join(windir, "QX400.INI"), "w") as f:
            f.write(f"[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\api{index}.log\n")
        assistant = subprocess.Popen([ASSISTANT], env=self.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(assistant.stdout.readline().strip(), "ready 1")
            source = "\n".join([f"QUERIES, PARAMETERS, LITERALS = {QUERIES!r}, {PARAMETERS!r}, "
                                f"{LITERALS!r}", CLIENT])
            connect = f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}"
            code, output = self.run_program([PYTHON, "-c", source, name, connect,
                                             self.request_log])
        finally:
            assistant.stdin.close()
            assistant.wait(timeout=20)
            assistant.stdout.close()
        self.assertEqual(code, 0, output[-3000:])
        line = [l for l in output.splitlines() if l.startswith("RESULT ")][-1]
        with open(trace, "rb") as f:
            return json.loads(line[len("RESULT "):]), normal_trace(f.read())

    def check_c_run(self, c, trace):
        self.assertEqual(c["connect"], 0, c)
        for path, _, names in QUERIES:
            rc, error, got, sent = c[path]
            self.assertEqual((rc, error), (0, ""), path)
            self.assertIn("TRANSFER SELECT" if path == "transfer" else "DRDA OPNQRY", sent, path)
            self.assertEqual(sorted(int(row[0][1]) for row in got), sorted(STORED), path)
            rc, doubles = c[path + " as double"]
            self.assertEqual(rc, 0, path)
            for row, double_row in zip(got, doubles):
                self.assertEqual(row[0], double_row[0])
                stored_row = dict(zip(NAMES, STORED[int(row[0][1])]))
                for cell, double, name in zip(row[1:], double_row[1:], names):
                    stored = stored_row[name]
                    with self.subTest(path=path, row=row[0][1], column=name):
                        self.assertEqual(cell[0], 0)
                        self.assertEqual(double[0], 0)
                        if stored is None:
                            self.assertEqual([cell[1], double[1]], [None, None])
                            continue
                        # The text is the stored number, with the "C" point,
                        # and SQL_C_DOUBLE the double nearest it (a REAL's
                        # values here are exact in a float).
                        self.assertEqual(Decimal(cell[1]), Decimal(stored))
                        self.assertEqual(struct.unpack("<d", bytes.fromhex(double[1]))[0],
                                         float(stored))
        for step, *_ in PARAMETERS + LITERALS:
            with self.subTest(step=step):
                rc, error, got, sent = c[step]
                self.assertEqual((rc, error), (0, ""))
                self.assertEqual([row[0][1] for row in got], ["1"])
        for path in FROM:
            self.assertIn("3.25", c[f"literals {path} native"][1])
            self.assertIn("1234567.89", c[f"literals {path} native"][1])
        # Both paths had parameters.
        sent = " ".join(c[step][3] for step, *_ in PARAMETERS)
        self.assertIn("TRANSFER SELECT", sent)
        self.assertIn("DRDA", sent)
        # The trace holds the double parameter's value with its point.
        self.assertIn(b"1.5", trace)

    def test_decimal_comma_changes_no_number(self):
        if not ASSISTANT:
            self.skipTest("QX_EXCHANGE_ASSISTANT is not set")
        locales = os.path.join(self._tmp.name, "locales")
        os.makedirs(locales)
        missing = e2e_support.build_locales(locales, COMMA_LOCALES)
        if missing:
            self.skipTest("localedef could not build " + ", ".join(missing))
        self.env["LOCPATH"] = locales
        c, c_trace = self.run_traced("C", 0)
        self.check_c_run(c, c_trace)
        for index, name in enumerate(COMMA_LOCALES, start=1):
            with self.subTest(locale=name):
                got, trace = self.run_traced(name, index)
                for step in c:
                    self.assertEqual(got.get(step), c[step], step)
                self.assertEqual(trace, c_trace)


if __name__ == "__main__":
    unittest.main()

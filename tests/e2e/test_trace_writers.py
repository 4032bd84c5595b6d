"""The complete API trace of an ODBC 2.x application run through unixODBC
against the simulated host, compared byte for byte with a golden file: driver
connect, browse connect and SQLConnect, options, a statement prepared with
parameters, execution, descriptions, fetches with a bound column, SQLGetData
of every kind of column, the catalog calls (which the driver does not serve
yet), errors and their diagnostics, and the disconnects; last a driver
connect that gives its password under "XPWD=", another keyword.

What varies from run to run is rewritten by this test before the comparison,
never by the product: the process and thread ids of the call lines (checked
first to be the application's own) and every non-null address (handles,
buffers and the library's own texts lie wherever the loader and the
allocator put them). Everything else is compared as written.

The same application runs once more with tracing off: it must see exactly
the same results. The user's distinctive password must appear nowhere in the
trace, in any letter case."""
import json
import os
import re
import unittest

from e2e_support import PYTHON, SimulatedHostTest

ASSISTANT = os.environ.get("QX_EXCHANGE_ASSISTANT", "")
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "api_trace.txt")
UPDATE = os.environ.get("QX_UPDATE_GOLDEN") == "1"

USER, PASSWORD = "TRACER", "Zq7-Gold4Pw"

ADDRESS = re.compile(rb"0x[0-9a-f]{4}:[0-9a-f]{4}(?::[0-9a-f]{4}:[0-9a-f]{4})?")
CALL_IDS = re.compile(rb"PID   (\d+)  THRD   (\d+)\r\n")

# The application: ODBC 2.x calls through libodbc, each call's return code
# and outputs kept in order and printed as JSON at the end.
CLIENT = r'''
import ctypes, json, os, sys, threading
lib = ctypes.CDLL("libodbc.so.2")
P, S, US, I32, L, UL = (ctypes.c_void_p, ctypes.c_short, ctypes.c_ushort, ctypes.c_int32,
                        ctypes.c_long, ctypes.c_ulong)
def api(name, *args):
    f = getattr(lib, name)
    f.argtypes, f.restype = list(args), S
    return f
SQLAllocEnv = api("SQLAllocEnv", P)
SQLAllocConnect = api("SQLAllocConnect", P, P)
SQLDriverConnect = api("SQLDriverConnect", P, P, P, S, P, S, P, US)
SQLBrowseConnect = api("SQLBrowseConnect", P, P, S, P, S, P)
SQLConnect = api("SQLConnect", P, P, S, P, S, P, S)
SQLGetInfo = api("SQLGetInfo", P, US, P, S, P)
SQLGetFunctions = api("SQLGetFunctions", P, US, P)
SQLSetConnectOption = api("SQLSetConnectOption", P, US, UL)
SQLGetConnectOption = api("SQLGetConnectOption", P, US, P)
SQLAllocStmt = api("SQLAllocStmt", P, P)
SQLSetStmtOption = api("SQLSetStmtOption", P, US, UL)
SQLGetStmtOption = api("SQLGetStmtOption", P, US, P)
SQLPrepare = api("SQLPrepare", P, P, I32)
SQLBindParameter = api("SQLBindParameter", P, US, S, S, S, UL, S, P, L, P)
SQLNumParams = api("SQLNumParams", P, P)
SQLExecute = api("SQLExecute", P)
SQLExecDirect = api("SQLExecDirect", P, P, I32)
SQLNumResultCols = api("SQLNumResultCols", P, P)
SQLDescribeCol = api("SQLDescribeCol", P, US, P, S, P, P, P, P, P)
SQLColAttributes = api("SQLColAttributes", P, US, US, P, S, P, P)
SQLBindCol = api("SQLBindCol", P, US, S, P, L, P)
SQLFetch = api("SQLFetch", P)
SQLGetData = api("SQLGetData", P, US, S, P, L, P)
SQLRowCount = api("SQLRowCount", P, P)
SQLFreeStmt = api("SQLFreeStmt", P, US)
SQLError = api("SQLError", P, P, P, P, P, P, S, P)
SQLNativeSql = api("SQLNativeSql", P, P, I32, P, I32, P)
SQLSetCursorName = api("SQLSetCursorName", P, P, S)
SQLGetCursorName = api("SQLGetCursorName", P, P, S, P)
SQLTransact = api("SQLTransact", P, P, US)
SQLDisconnect = api("SQLDisconnect", P)
SQLFreeConnect = api("SQLFreeConnect", P)
SQLFreeEnv = api("SQLFreeEnv", P)
SQLTables = api("SQLTables", P, P, S, P, S, P, S, P, S)
SQLColumns = api("SQLColumns", P, P, S, P, S, P, S, P, S)
SQLStatistics = api("SQLStatistics", P, P, S, P, S, P, S, US, US)
SQLSpecialColumns = api("SQLSpecialColumns", P, US, P, S, P, S, P, S, US, US)
SQLPrimaryKeys = api("SQLPrimaryKeys", P, P, S, P, S, P, S)
SQLForeignKeys = api("SQLForeignKeys", P, P, S, P, S, P, S, P, S, P, S, P, S)
SQLProcedures = api("SQLProcedures", P, P, S, P, S, P, S)
SQLProcedureColumns = api("SQLProcedureColumns", P, P, S, P, S, P, S, P, S)
SQLTablePrivileges = api("SQLTablePrivileges", P, P, S, P, S, P, S)
SQLColumnPrivileges = api("SQLColumnPrivileges", P, P, S, P, S, P, S, P, S)
SQLGetTypeInfo = api("SQLGetTypeInfo", P, S)
SQLParamData = api("SQLParamData", P, P)
SQLPutData = api("SQLPutData", P, P, L)
SQLCancel = api("SQLCancel", P)

NTS = -3
user, password = sys.argv[1], sys.argv[2]
print("ids", os.getpid(), threading.get_native_id(), flush=True)
out = []
env, dbc, stmt = P(), P(), P()
ref = ctypes.byref

def text(s):
    return ctypes.c_char_p(s.encode("latin-1"))

def diagnostics(henv, hdbc, hstmt):
    found = []
    for _ in range(4):
        state, native = ctypes.create_string_buffer(6), ctypes.c_int32()
        message, length = ctypes.create_string_buffer(256), S()
        rc = SQLError(henv, hdbc, hstmt, state, ref(native), message, 256, ref(length))
        if rc not in (0, 1):
            break
        found.append([rc, state.value.decode(), native.value, message.value.decode("latin-1"), length.value])
    return found

def step(name, rc, *values):
    out.append([name, rc, *values])

def errors(name, henv=None, hdbc=None, hstmt=None):
    out.append([name + " diagnostics", diagnostics(henv, hdbc, hstmt)])

step("alloc env", SQLAllocEnv(ref(env)))
step("alloc connect", SQLAllocConnect(env, ref(dbc)))

# A refused sign-on first: a wrong password.
completed, completed_length = ctypes.create_string_buffer(256), S()
rc = SQLDriverConnect(dbc, None, text(f"DSN=QXHOST;UID={user};PWD=wrong-{password}"), NTS,
                      completed, 256, ref(completed_length), 0)
step("driver connect refused", rc)
errors("driver connect refused", env, dbc)

rc = SQLDriverConnect(dbc, None, text(f"DSN=QXHOST;UID={user};pwd={password};"), NTS, completed, 256,
                      ref(completed_length), 0)
step("driver connect", rc, completed.value.decode("latin-1").replace(password.upper(), "<password>"),
     completed_length.value)

for info_type, size in ((17, 64), (46, 2), (44, 4), (13, 64)):
    value, length = ctypes.create_string_buffer(64), S()
    rc = SQLGetInfo(dbc, info_type, value, size, ref(length))
    step("info %d" % info_type, rc, value.raw[:length.value if size == 64 else size].hex(), length.value)
exists = (US * 100)()
step("functions all", SQLGetFunctions(dbc, 0, exists), list(exists))
step("function SQLGetData", SQLGetFunctions(dbc, 43, exists), exists[0])

step("set access mode", SQLSetConnectOption(dbc, 101, 1))
value = ctypes.c_uint32(7)
step("get autocommit", SQLGetConnectOption(dbc, 102, ref(value)), value.value)
qualifier = ctypes.create_string_buffer(257)
step("get qualifier", SQLGetConnectOption(dbc, 109, qualifier), qualifier.value.decode())

step("alloc stmt", SQLAllocStmt(dbc, ref(stmt)))
step("set max rows", SQLSetStmtOption(stmt, 1, 100))
rows = ctypes.c_uint64(0)
step("get max rows", SQLGetStmtOption(stmt, 1, ref(rows)), rows.value)
step("set cursor name", SQLSetCursorName(stmt, text("GOLDCUR"), NTS))
cursor, cursor_length = ctypes.create_string_buffer(33), S()
step("get cursor name", SQLGetCursorName(stmt, cursor, 33, ref(cursor_length)), cursor.value.decode(),
     cursor_length.value)

query = ("SELECT ID, SMALL, INT4, DBL, FIXED, VARYING, DAY, CLOCK, STAMP FROM TESTLIB.ALLTYPES "
         "WHERE ID >= ? AND FIXED <> ? AND DAY > ? ORDER BY ID")
step("prepare", SQLPrepare(stmt, text(query), NTS))
low_id, low_id_length = ctypes.c_int32(1), L(0)
not_fixed, not_fixed_length = ctypes.create_string_buffer(b"zeta", 8), L(NTS)

class Date(ctypes.Structure):
    _fields_ = [("year", ctypes.c_short), ("month", ctypes.c_ushort), ("day", ctypes.c_ushort)]
after_day, after_day_length = Date(1990, 1, 1), L(6)
step("bind id", SQLBindParameter(stmt, 1, 1, 4, 4, 10, 0, ref(low_id), 0, ref(low_id_length)))
step("bind fixed", SQLBindParameter(stmt, 2, 1, 1, 1, 10, 0, not_fixed, 8, ref(not_fixed_length)))
step("bind day", SQLBindParameter(stmt, 3, 1, 9, 9, 10, 0, ref(after_day), 0, ref(after_day_length)))
count = S(-1)
step("parameters", SQLNumParams(stmt, ref(count)), count.value)
step("execute", SQLExecute(stmt))

step("columns", SQLNumResultCols(stmt, ref(count)), count.value)
for column in (1, 5, 9):
    name, name_length, sql_type, size, scale, nullable = (ctypes.create_string_buffer(32), S(), S(),
                                                          UL(), S(), S())
    rc = SQLDescribeCol(stmt, column, name, 32, ref(name_length), ref(sql_type), ref(size), ref(scale),
                        ref(nullable))
    step("describe %d" % column, rc, name.value.decode(), name_length.value, sql_type.value, size.value,
         scale.value, nullable.value)
for column, attribute in ((1, 14), (5, 6), (4, 2), (2, 1)):
    desc, desc_length, number = ctypes.create_string_buffer(32), S(), L()
    rc = SQLColAttributes(stmt, column, attribute, desc, 32, ref(desc_length), ref(number))
    step("attribute %d of %d" % (attribute, column), rc, desc.value.decode(), number.value)

# Outputs the application does not want: null pointers, which the trace
# shows as NULL (or leaves out) and never reads.
step("describe without outputs", SQLDescribeCol(stmt, 1, None, 0, None, None, None, None, None))
step("attribute without outputs", SQLColAttributes(stmt, 9, 1, None, 0, None, None))
capable = ctypes.c_ushort(9)
step("info without its length", SQLGetInfo(dbc, 46, ref(capable), 2, None), capable.value)

bound_id, bound_length = ctypes.c_int32(), L()
step("bind column", SQLBindCol(stmt, 1, 4, ref(bound_id), 4, ref(bound_length)))

def get(column, c_type, size):
    buffer, length = ctypes.create_string_buffer(size), L(-99)
    rc = SQLGetData(stmt, column, c_type, buffer, size, ref(length))
    return rc, buffer.raw.hex(), length.value

while True:
    rc = SQLFetch(stmt)
    step("fetch", rc, bound_id.value, bound_length.value)
    if rc not in (0, 1):
        break
    # A value that is not character data is given once per row (a second
    # read finds no data): row 1 reads the SMALLINT without a length, and the
    # timestamp as a structure on odd rows, as text on even ones.
    if bound_id.value == 1:
        small = ctypes.c_short()
        step("small without length", SQLGetData(stmt, 2, 5, ref(small), 2, None), small.value)
    else:
        step("small", *get(2, 5, 2))
    step("int4 as default", *get(3, 99, 4))
    step("double", *get(4, 8, 8))
    step("fixed as binary", *get(5, -2, 16))
    step("varying cut", *get(6, 1, 5))
    errors("varying cut", hstmt=stmt)
    step("day", *get(7, 9, 6))
    step("clock", *get(8, 10, 6))
    if bound_id.value % 2:
        step("stamp", *get(9, 11, 16))
    else:
        step("stamp as text", *get(9, 1, 40))
    step("stamp read again", *get(9, 11, 16))
length = L(-7)
step("row count", SQLRowCount(stmt, ref(length)), length.value)
step("get data after the end", *get(2, 5, 2))
errors("get data after the end", hstmt=stmt)
step("close", SQLFreeStmt(stmt, 0))

step("describe beyond the columns", SQLDescribeCol(stmt, 99, None, 0, None, None, None, None, None))
errors("describe beyond the columns", hstmt=stmt)
step("missing table", SQLExecDirect(stmt, text("SELECT * FROM QIWS.NOSUCH"), NTS))
errors("missing table", hstmt=stmt)
step("unbind", SQLFreeStmt(stmt, 2))
step("reset parameters", SQLFreeStmt(stmt, 3))

# A value sent at execution: the token is the application's own pointer.
step("prepare at execution", SQLPrepare(stmt, text("SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE LSTNAM = ?"), NTS))
token, at_exec = ctypes.create_string_buffer(8), L(-2)
step("bind at execution", SQLBindParameter(stmt, 1, 1, 1, 1, 8, 0, token, 0, ref(at_exec)))
step("execute needs data", SQLExecute(stmt))
asked = P()
rc = SQLParamData(stmt, ref(asked))
step("param data", rc, asked.value == ctypes.addressof(token))
step("put data", SQLPutData(stmt, text("Vance   "), 8))
step("param data done", SQLParamData(stmt, ref(asked)))
step("fetch at execution", SQLFetch(stmt))
step("customer", *get(1, 1, 16))
step("cancel", SQLCancel(stmt))

catalog = [
    ("tables", lambda: SQLTables(stmt, None, 0, text("QIWS"), NTS, text("QCUST%"), NTS, text("TABLE"), NTS)),
    ("columns", lambda: SQLColumns(stmt, None, 0, text("QIWS"), 4, text("QCUSTCDT"), NTS, None, 0)),
    ("statistics", lambda: SQLStatistics(stmt, None, 0, text("QIWS"), NTS, text("QCUSTCDT"), NTS, 1, 0)),
    ("special columns", lambda: SQLSpecialColumns(stmt, 1, None, 0, text("QIWS"), NTS, text("QCUSTCDT"),
                                                  NTS, 0, 1)),
    ("primary keys", lambda: SQLPrimaryKeys(stmt, None, 0, text("QIWS"), NTS, text("QCUSTCDT"), NTS)),
    ("foreign keys", lambda: SQLForeignKeys(stmt, None, 0, text("QIWS"), NTS, text("QCUSTCDT"), NTS,
                                            None, 0, None, 0, None, 0)),
    ("procedures", lambda: SQLProcedures(stmt, None, 0, None, 0, text("%"), NTS)),
    ("procedure columns", lambda: SQLProcedureColumns(stmt, None, 0, None, 0, text("P1"), NTS, None, 0)),
    ("table privileges", lambda: SQLTablePrivileges(stmt, None, 0, text("QIWS"), NTS, text("QCUSTCDT"), NTS)),
    ("column privileges", lambda: SQLColumnPrivileges(stmt, None, 0, text("QIWS"), NTS, text("QCUSTCDT"),
                                                      NTS, text("CUSNUM"), NTS)),
    ("type info", lambda: SQLGetTypeInfo(stmt, 0)),
]
# Each catalog result replaces a closed one: an open cursor refuses them.
for name, call in catalog:
    step(name + " close", SQLFreeStmt(stmt, 0))
    step(name, call())
    errors(name, hstmt=stmt)

native, native_length = ctypes.create_string_buffer(128), I32()
step("native sql", SQLNativeSql(dbc, text("SELECT {fn UCASE(LSTNAM)} FROM QIWS.QCUSTCDT"), NTS, native, 128,
                                ref(native_length)), native.value.decode(), native_length.value)
step("commit", SQLTransact(env, dbc, 0))
step("drop", SQLFreeStmt(stmt, 1))
step("disconnect", SQLDisconnect(dbc))

request, request_length = ctypes.create_string_buffer(256), S()
step("browse", SQLBrowseConnect(dbc, text("DSN=QXHOST"), NTS, request, 256, ref(request_length)),
     request.value.decode(), request_length.value)
step("browse sign-on", SQLBrowseConnect(dbc, text(f"UID={user};PWD={password}"), NTS, request, 256,
                                        ref(request_length)),
     request.value.decode("latin-1").replace(password.upper(), "<password>"), request_length.value)
step("disconnect browse", SQLDisconnect(dbc))

step("connect", SQLConnect(dbc, text("QXHOST"), NTS, text(user), NTS, text(password), NTS))
step("disconnect connect", SQLDisconnect(dbc))

# "XPWD" is another keyword than "PWD": the connect code signs on without a
# password and is refused, and the trace masks the value all the same.
rc = SQLDriverConnect(dbc, None, text(f"DSN=QXHOST;UID={user};XPWD={password}"), NTS, completed, 256,
                      ref(completed_length), 0)
step("driver connect through XPWD", rc,
     completed.value.decode("latin-1").replace(password.upper(), "<password>"), completed_length.value)
step("disconnect XPWD", SQLDisconnect(dbc))
step("free connect", SQLFreeConnect(dbc))
step("free env", SQLFreeEnv(env))
print("RESULT " + json.dumps(out), flush=True)
'''


class ApiTraceGolden(SimulatedHostTest):
    def host_arguments(self):
        return ["--user", f"{USER}:{PASSWORD}"]

    def setUp(self):
        if not ASSISTANT:
            self.skipTest("QX_EXCHANGE_ASSISTANT is not set")
        super().setUp()
        self.windir = self.env["QX400_WINDIR"]
        self.env["PYTHONHASHSEED"] = "0"

    def run_application(self):
        """The application's results and its process and thread ids."""
        code, output = self.run_program([PYTHON, "-c", CLIENT, USER, PASSWORD])
        self.assertEqual(code, 0, output)
        ids = next(line for line in output.splitlines() if line.startswith("ids "))
        result = next(line for line in output.splitlines() if line.startswith("RESULT "))
        return json.loads(result[len("RESULT "):]), [int(n) for n in ids.split()[1:]], output

    def test_the_trace_of_a_whole_session(self):
        untraced, _, output = self.run_application()
        self.assertEqual(untraced[-1], ["free env", 0], output)

        with open(os.path.join(self.windir, "QX400.INI"), "w") as f:
            f.write("[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\api.log\n")
        import subprocess
        assistant = subprocess.Popen([ASSISTANT], env=self.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(assistant.stdout.readline().strip(), "ready 1")
            traced, (pid, tid), output = self.run_application()
        finally:
            assistant.stdin.close()
            assistant.wait(timeout=20)
            assistant.stdout.close()

        # Tracing changes nothing that the application sees.
        self.assertEqual(traced, untraced)

        with open(os.path.join(self.windir, "api.log"), "rb") as f:
            trace = f.read()
        for form in (PASSWORD, PASSWORD.upper(), PASSWORD.lower()):
            self.assertNotIn(form.encode(), trace)

        ids = set(CALL_IDS.findall(trace))
        self.assertEqual(ids, {(str(pid).encode(), str(tid).encode())}, "calls of other processes")
        normal = CALL_IDS.sub(b"PID   <pid>  THRD   <tid>\r\n", trace)
        normal = ADDRESS.sub(lambda m: m.group(0) if m.group(0) == b"0x0000:0000" else b"<address>", normal)
        if UPDATE:
            os.makedirs(os.path.dirname(GOLDEN), exist_ok=True)
            with open(GOLDEN, "wb") as f:
                f.write(normal)
            self.skipTest("golden file written")
        with open(GOLDEN, "rb") as f:
            golden = f.read()
        if normal != golden:
            # The first line that differs, for the reader of the failure.
            ours, theirs = normal.split(b"\r\n"), golden.split(b"\r\n")
            for n, (a, b) in enumerate(zip(ours, theirs)):
                if a != b:
                    self.fail(f"line {n + 1}: {a!r} where the golden file has {b!r}")
            self.fail(f"{len(ours)} lines where the golden file has {len(theirs)}")


if __name__ == "__main__":
    unittest.main()

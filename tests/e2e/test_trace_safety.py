"""The API trace through unixODBC with tracing on, where it reads the
application's memory or shows what the application gave: parameters bound
with indicators that still hold old lengths (the buffer sits right before a
page that cannot be read, so a read past it ends the process), connection
strings that carry the password in more places than the PWD attribute, and
timestamps whose fractions are nanoseconds."""
import json
import os
import re
import subprocess
import unittest

from e2e_support import HOST_PASSWORD, HOST_USER, PYTHON, SimulatedHostTest

ASSISTANT = os.environ.get("QX_EXCHANGE_ASSISTANT", "")
ADDRESS = r"0x[0-9a-f]{4}:[0-9a-f]{4}(?::[0-9a-f]{4}:[0-9a-f]{4})?"

STAMPS_SCRIPT = """
CREATE COLLECTION TSLIB;
CREATE TABLE TSLIB.STAMPS (ID SMALLINT NOT NULL, STAMP TIMESTAMP);
INSERT INTO TSLIB.STAMPS VALUES (1, '2024-01-31-08.15.00.000001');
INSERT INTO TSLIB.STAMPS VALUES (2, '2024-01-31-08.15.00.123456');
INSERT INTO TSLIB.STAMPS VALUES (3, '1999-12-31-23.59.59.000000');
GRANT SELECT ON TSLIB.STAMPS TO PUBLIC;
"""

# Connection strings that all sign on (the first PWD attribute is the
# password) and hold the password, or another secret, elsewhere as well.
OTHER_SECRET = "Barspw7"
CONNECTION_STRINGS = [
    f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD};FOO={{PWD={HOST_PASSWORD}}}",
    f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD};FOO=PWD={HOST_PASSWORD}",
    f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD};X={{a;pwd={HOST_PASSWORD}}}",
    f"DSN=QXHOST;UID={HOST_USER};pwd = {HOST_PASSWORD};XPWD={OTHER_SECRET}",
    f"DSN=QXHOST;DESC={{x;PWD={OTHER_SECRET}}};UID={HOST_USER};PWD={{{HOST_PASSWORD}}}",
    f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD};Y=pwd={OTHER_SECRET};",
]

# Bind-time cases: (buffer length declared, indicator). The buffer holds 8
# bytes and no zero byte; after it comes a page that cannot be read.
SQL_NTS = -3
BIND_CASES = [(0, 300), (0, 20000), (0, SQL_NTS), (8, 20000), (8, 300), (8, SQL_NTS), (8, 3)]

CLIENT = r'''
import ctypes, json, mmap, sys
lib = ctypes.CDLL("libodbc.so.2")
libc = ctypes.CDLL(None, use_errno=True)
P, S, US, I32, L, UL = (ctypes.c_void_p, ctypes.c_short, ctypes.c_ushort, ctypes.c_int32,
                        ctypes.c_long, ctypes.c_ulong)
def api(name, *args):
    f = getattr(lib, name)
    f.argtypes, f.restype = list(args), S
    return f
SQLAllocEnv = api("SQLAllocEnv", P)
SQLAllocConnect = api("SQLAllocConnect", P, P)
SQLDriverConnect = api("SQLDriverConnect", P, P, P, S, P, S, P, US)
SQLDisconnect = api("SQLDisconnect", P)
SQLAllocStmt = api("SQLAllocStmt", P, P)
SQLPrepare = api("SQLPrepare", P, P, I32)
SQLBindParameter = api("SQLBindParameter", P, US, S, S, S, UL, S, P, L, P)
SQLSetParam = api("SQLSetParam", P, US, S, S, UL, S, P, P)
SQLExecDirect = api("SQLExecDirect", P, P, I32)
SQLFetch = api("SQLFetch", P)
SQLGetData = api("SQLGetData", P, US, S, P, L, P)
SQLFreeStmt = api("SQLFreeStmt", P, US)
SQLFreeConnect = api("SQLFreeConnect", P)
SQLFreeEnv = api("SQLFreeEnv", P)
ref = ctypes.byref
out = {}
env, dbc, stmt = P(), P(), P()
SQLAllocEnv(ref(env))
SQLAllocConnect(env, ref(dbc))
strings, bind_cases = json.loads(sys.argv[1]), json.loads(sys.argv[2])

out["connects"] = []
for text in strings:
    done, length = ctypes.create_string_buffer(512), S()
    rc = SQLDriverConnect(dbc, None, text.encode(), -3, done, 512, ref(length), 0)
    out["connects"].append(rc)
    if rc in (0, 1):
        SQLDisconnect(dbc)

rc = SQLDriverConnect(dbc, None, strings[0].encode(), -3, None, 0, None, 0)
SQLAllocStmt(dbc, ref(stmt))
out["prepare"] = SQLPrepare(stmt, b"SELECT ID FROM TSLIB.STAMPS WHERE STAMP > ?", -3)

# Eight bytes at the very end of a readable page; the page after it is not.
page = mmap.PAGESIZE
libc.mmap.restype = P
libc.mmap.argtypes = [P, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
base = libc.mmap(None, 2 * page, 3, 0x22, -1, 0)   # PROT_READ|WRITE, MAP_PRIVATE|ANONYMOUS
libc.mprotect.argtypes = [P, ctypes.c_size_t, ctypes.c_int]
assert libc.mprotect(base + page, page, 0) == 0
value = base + page - 8
ctypes.memmove(value, b"ABCDEFGH", 8)
indicator = L(0)
out["binds"] = []
for capacity, old_length in bind_cases:
    indicator.value = old_length
    out["binds"].append(SQLBindParameter(stmt, 1, 1, 1, 1, 26, 0, value, capacity, ref(indicator)))
indicator.value = 20000
out["set param"] = SQLSetParam(stmt, 1, 1, 1, 26, 0, value, ref(indicator))
SQLFreeStmt(stmt, 3)

class Stamp(ctypes.Structure):
    _fields_ = [("year", S), ("month", US), ("day", US), ("hour", US), ("minute", US),
                ("second", US), ("fraction", ctypes.c_uint32)]
out["stamps"] = []
SQLExecDirect(stmt, b"SELECT STAMP FROM TSLIB.STAMPS ORDER BY ID", -3)
while SQLFetch(stmt) in (0, 1):
    stamp, length = Stamp(), L()
    rc = SQLGetData(stmt, 1, 11, ref(stamp), ctypes.sizeof(stamp), ref(length))
    out["stamps"].append([rc, stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute,
                          stamp.second, stamp.fraction])
SQLFreeStmt(stmt, 1)
SQLDisconnect(dbc)
SQLFreeConnect(dbc)
SQLFreeEnv(env)
print("RESULT " + json.dumps(out), flush=True)
'''


class TraceReadsAndHides(SimulatedHostTest):
    def host_arguments(self):
        script = os.path.join(self._tmp.name, "stamps.sql")
        with open(script, "w") as f:
            f.write(STAMPS_SCRIPT)
        return ["--script", script]

    def setUp(self):
        if not ASSISTANT:
            self.skipTest("QX_EXCHANGE_ASSISTANT is not set")
        super().setUp()
        self.windir = self.env["QX400_WINDIR"]
        with open(os.path.join(self.windir, "QX400.INI"), "w") as f:
            f.write("[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\safety.log\n")
        self.assistant = subprocess.Popen([ASSISTANT], env=self.env, stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.end_assistant)
        self.assertEqual(self.assistant.stdout.readline().strip(), "ready 1")
        code, output = self.run_program([PYTHON, "-c", CLIENT, json.dumps(CONNECTION_STRINGS),
                                         json.dumps(BIND_CASES)])
        results = [line for line in output.splitlines() if line.startswith("RESULT ")]
        self.assertEqual(code, 0, output)
        self.assertTrue(results, output)
        self.results = json.loads(results[-1][len("RESULT "):])
        with open(os.path.join(self.windir, "safety.log"), "rb") as f:
            self.trace = f.read().decode("latin-1")

    def end_assistant(self):
        self.assistant.stdin.close()
        self.assistant.wait(timeout=20)
        self.assistant.stdout.close()

    def records(self, function):
        """The lines of every traced call of `function`, one list per call."""
        calls = []
        for block in re.split(r"(?m)^(?=SQL\w+ +PID )", self.trace):
            if block.startswith(function + " "):
                calls.append(block.split("\r\n"))
        return calls

    def test_bind_time_lines_read_no_further_than_the_declared_buffer(self):
        self.assertEqual(self.results["binds"], [0] * len(BIND_CASES))
        self.assertEqual(self.results["set param"], 0)
        binds = self.records("SQLBindParameter")
        self.assertEqual(len(binds), len(BIND_CASES) + 1, self.trace)  # SQLSetParam arrives as one
        for (capacity, old_length), lines in zip(BIND_CASES + [(-1, 20000)], binds):
            with self.subTest(capacity=capacity, indicator=old_length):
                value_line = next(l for l in lines if l.startswith("  rgbValue "))
                if capacity <= 0:
                    # Nothing declared to read: the address alone.
                    self.assertRegex(value_line, f"^  rgbValue         {ADDRESS}$")
                else:
                    shown = capacity if old_length == SQL_NTS else min(old_length, capacity)
                    data = b"ABCDEFGH"[:shown].decode()
                    self.assertRegex(value_line, f"^  rgbValue         {ADDRESS} \\[{shown}\\]{data}$")

    def test_no_password_shows_wherever_it_sits_in_the_connection_string(self):
        self.assertEqual(self.results["connects"], [0] * len(CONNECTION_STRINGS), self.trace)
        self.assertEqual(len(self.records("SQLDriverConnect")), len(CONNECTION_STRINGS) + 1)
        for secret in (HOST_PASSWORD, OTHER_SECRET):
            for form in (secret, secret.upper(), secret.lower()):
                self.assertNotIn(form, self.trace)

    def test_timestamp_fractions_show_their_nanoseconds(self):
        stamps = self.results["stamps"]
        self.assertEqual([s[0] for s in stamps], [0, 0, 0])
        expected = ["%04d-%02d-%02d-%02d.%02d.%02d.%09d" % tuple(s[1:]) for s in stamps]
        # What the application received, in nanoseconds: one microsecond is 1000.
        self.assertEqual([s[7] for s in stamps], [1000, 123456000, 0])
        shown = [re.search(r"\[\d+\](\S+)$", l).group(1)
                 for call in self.records("SQLGetData") for l in call if l.startswith("  rgbValue ")]
        self.assertEqual(shown, expected)


if __name__ == "__main__":
    unittest.main()

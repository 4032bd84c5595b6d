"""The API trace through unixODBC with tracing on, where it reads the
application's memory or shows what the application gave: parameters bound
with indicators that still hold old lengths (the buffer sits right before a
page that cannot be read, so a read past it ends the process), connection
strings that carry the password in more places than the PWD attribute,
timestamps whose fractions are nanoseconds, SQLGetData's values as the
application received them (also in pieces and cut short), and a trace file
on a full disk."""
import decimal
import json
import os
import re
import resource
import signal
import struct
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

# SQLGetData cases: a query of one row and the reads made of it, each
# (column, C type, buffer length) into a buffer of its own; text and binary
# reads go on in pieces while they answer SQL_SUCCESS_WITH_INFO. A WHERE
# clause takes the DRDA path; a member keeps the transfer path.
C_CHAR, C_LONG, C_DOUBLE, C_DATE, C_BINARY = 1, 4, 8, 9, -2
GETDATA_CASES = [
    ("SELECT VARYING FROM TESTLIB.ALLTYPES WHERE ID = 4", [(1, C_CHAR, 8)]),
    ("SELECT FIXED, VARYING FROM TESTLIB.ALLTYPES WHERE ID = 1", [(1, C_CHAR, 3), (2, C_BINARY, 4)]),
    ("SELECT DBL, DAY FROM TESTLIB.ALLTYPES WHERE ID = 1", [(1, C_DOUBLE, 8), (2, C_DATE, 6)]),
    ("SELECT DBL, PACKED FROM TESTLIB.ALLTYPES WHERE ID = 1", [(1, C_LONG, 4), (2, C_LONG, 4)]),
    ("SELECT PACKED, DAY, VARYING FROM TESTLIB.ALLTYPES(*FIRST) WHERE ID = 1",
     [(1, C_DOUBLE, 8), (2, C_DATE, 6), (3, C_CHAR, 6)]),
]
# The same kinds of value bound with SQLBindCol and read by SQLFetch, whose
# record shows each bound column's value as SQLGetData's does.
BOUND_CASE = ("SELECT FIXED, DBL, DAY, PACKED FROM TESTLIB.ALLTYPES WHERE ID = 1",
              [(1, C_CHAR, 3), (2, C_DOUBLE, 8), (3, C_DATE, 6), (4, C_LONG, 4)])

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

# Each read: its code, the addresses of the buffer and the indicator, the
# buffer's bytes and the indicator as the application received them.
out["getdata"] = []
SQLAllocStmt(dbc, ref(stmt))
for sql, reads in json.loads(sys.argv[3]):
    assert SQLExecDirect(stmt, sql.encode(), -3) == 0, sql
    assert SQLFetch(stmt) == 0, sql
    for column, c_type, size in reads:
        while True:
            buffer, indicator = ctypes.create_string_buffer(size), L(0)
            rc = SQLGetData(stmt, column, c_type, buffer, size, ref(indicator))
            out["getdata"].append([rc, ctypes.addressof(buffer), ctypes.addressof(indicator),
                                   buffer.raw.hex(), indicator.value, c_type, size])
            if rc != 1 or c_type not in (1, -2):
                break
    SQLFreeStmt(stmt, 0)
SQLBindCol = api("SQLBindCol", P, US, S, P, L, P)
sql, binds = json.loads(sys.argv[4])
assert SQLExecDirect(stmt, sql.encode(), -3) == 0, sql
bound = []
for column, c_type, size in binds:
    buffer, indicator = ctypes.create_string_buffer(size), L(0)
    assert SQLBindCol(stmt, column, c_type, buffer, size, ref(indicator)) == 0, column
    bound.append((buffer, indicator, c_type, size))
rc = SQLFetch(stmt)
out["bound"] = [rc, [[ctypes.addressof(b), ctypes.addressof(i), b.raw.hex(), i.value, t, n]
                     for b, i, t, n in bound]]
SQLFreeStmt(stmt, 0)
SQLFreeStmt(stmt, 2)
SQLFreeStmt(stmt, 1)
SQLDisconnect(dbc)
SQLFreeConnect(dbc)
SQLFreeEnv(env)
print("RESULT " + json.dumps(out), flush=True)
'''


def address_text(value):
    """An address as the trace writes it: 16-bit groups, two or four."""
    groups = 2 if value >> 32 == 0 else 4
    return "0x" + ":".join("%04x" % (value >> (16 * g) & 0xFFFF) for g in reversed(range(groups)))


def shown_value(raw, c_type, size, length):
    """The text the trace shows of what the application received."""
    if c_type == C_CHAR:
        return raw[:size].split(b"\0")[0].decode("latin-1")
    if c_type == C_BINARY:
        return raw[:min(size, length)].split(b"\0")[0].decode("latin-1")
    if c_type == C_LONG:
        return str(struct.unpack("<i", raw[:4])[0])
    if c_type == C_DOUBLE:
        # The shortest text that reads back as the same double, without exponent.
        return format(decimal.Decimal(repr(struct.unpack("<d", raw[:8])[0])), "f")
    if c_type == C_DATE:
        year, month, day = struct.unpack("<hHH", raw[:6])
        return "%02d/%02d/%04d" % (month, day, year)
    raise ValueError(c_type)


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
                                         json.dumps(BIND_CASES), json.dumps(GETDATA_CASES),
                                         json.dumps(BOUND_CASE)])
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

    def test_getdata_shows_the_value_handed_out_at_its_buffer(self):
        """Every SQLGetData that handed out a value, whole, in pieces or cut
        short (SQL_SUCCESS_WITH_INFO), shows it at the address of the
        application's own buffer, as the application received it, with the
        length at the indicator's address; a read that handed out nothing
        shows no value."""
        reads = self.results["getdata"]
        read_cases = {(r[5], r[6]) for r in reads}
        for _, case_reads in GETDATA_CASES:
            for _, c_type, size in case_reads:
                self.assertIn((c_type, size), read_cases)
        self.assertIn(1, [r[0] for r in reads], "no value was handed out cut short")
        records = self.records("SQLGetData")[-len(reads):]
        for n, ((rc, buffer, indicator, raw, length, c_type, size), lines) in enumerate(
                zip(reads, records)):
            with self.subTest(read=n, c_type=c_type, rc=rc):
                value_lines = [l for l in lines if l.startswith(("  rgbValue ", "  pcbValue "))]
                if rc not in (0, 1):
                    self.assertEqual(value_lines, [], lines)
                    continue
                self.assertNotEqual(length, -1, "no NULL among the cases")
                text = shown_value(bytes.fromhex(raw), c_type, size, length)
                shown = f" [{len(text)}]{text}" if text else " EMPTY STRING"
                self.assertEqual(value_lines, [
                    f"  rgbValue         {address_text(buffer)}{shown}",
                    f"  pcbValue         {address_text(indicator)} {length}"], lines)

    def test_fetch_shows_each_bound_value_at_its_buffer(self):
        """SQLFetch of bound columns, one of them cut short (the fetch answers
        SQL_SUCCESS_WITH_INFO): its record shows every bound column's value
        as the application received it, at its own buffer."""
        rc, columns = self.results["bound"]
        self.assertEqual(rc, 1, "a bound value was cut short")
        fetch = [call for call in self.records("SQLExtendedFetch") + self.records("SQLFetch")
                 if any(l.startswith("  iCol ") for l in call)][-1]
        value_lines = [l for l in fetch if l.startswith(("  rgbValue ", "  pcbValue "))]
        expected = []
        for buffer, indicator, raw, length, c_type, size in columns:
            text = shown_value(bytes.fromhex(raw), c_type, size, length)
            expected += [f"  rgbValue         {address_text(buffer)} [{len(text)}]{text}",
                         f"  pcbValue         {address_text(indicator)} {length}"]
        self.assertEqual(value_lines, expected, fetch)

    def test_a_full_disk_leaves_whole_lines_only(self):
        """The same session again with a file-size limit standing for a full
        disk (the real write path, no root needed): the trace that fits holds
        whole lines only, each a line of the session's trace in its order;
        what did not fit is missing whole, never a cut line that the next
        record continues."""
        def normal(text):
            text = re.sub(ADDRESS, "<address>", text)
            return re.sub(r"PID +\d+  THRD +\d+", "PID <pid>  THRD <tid>", text)
        whole = [normal(line) for line in self.trace.split("\r\n")[:-1]]
        limit = len(self.trace.encode("latin-1")) // 2 + 7

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE,
                               (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        done = subprocess.run([PYTHON, "-c", CLIENT, json.dumps(CONNECTION_STRINGS),
                               json.dumps(BIND_CASES), json.dumps(GETDATA_CASES),
                               json.dumps(BOUND_CASE)],
                              env=self.env, capture_output=True, text=True, timeout=120,
                              preexec_fn=limited)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(os.path.join(self.windir, "safety.log"), "rb") as f:
            data = f.read()
        self.assertLessEqual(len(data), limit)
        self.assertTrue(data.endswith(b"\r\n"), data[-200:])
        rest = data.replace(b"\r\n", b"")
        self.assertEqual((rest.find(b"\r"), rest.find(b"\n")), (-1, -1), "a line cut or mixed")
        lines = [normal(line) for line in data.decode("latin-1").split("\r\n")[:-1]]
        self.assertGreater(len(lines), 1, "the trace began")
        position = 0
        for n, line in enumerate(lines, start=1):
            while position < len(whole) and whole[position] != line:
                position += 1
            self.assertLess(position, len(whole), f"line {n} is no line of the session: {line!r}")
            position += 1

    def test_timestamp_fractions_show_their_nanoseconds(self):
        stamps = self.results["stamps"]
        self.assertEqual([s[0] for s in stamps], [0, 0, 0])
        expected = ["%04d-%02d-%02d-%02d.%02d.%02d.%09d" % tuple(s[1:]) for s in stamps]
        # What the application received, in nanoseconds: one microsecond is 1000.
        self.assertEqual([s[7] for s in stamps], [1000, 123456000, 0])
        timestamp_calls = [call for call in self.records("SQLGetData")
                           if "  fCType           SQL_C_TIMESTAMP" in call]
        shown = [re.search(r"\[\d+\](\S+)$", l).group(1)
                 for call in timestamp_calls for l in call if l.startswith("  rgbValue ")]
        self.assertEqual(shown, expected)


if __name__ == "__main__":
    unittest.main()

"""Seeded ODBC call sequences through unixODBC with the global trace on, each
call's return code and outputs kept by the application, and the trace file
parsed into records and held against them:

- every record is whole: its call line, its argument lines and one return
  line, nothing of another call among them;
- every call the application made has its record, in order, with its return
  code, and the outputs it returned on every code that has them (also
  SQL_SUCCESS_WITH_INFO with 01004, SQL_NO_DATA_FOUND of SQLExtendedFetch,
  SQL_NEED_DATA of SQLParamData) as the application received them, under
  the function's own argument names and at their own width (SQLRowCount's
  -1 is -1 under pcrow); a statement text with a zero byte inside its given
  length shows what comes before the zero byte;
- the same session under a file-size limit standing for a full disk leaves
  whole records only, each one of the unlimited trace, in its order;
- the same session while a second process starts tracing into the same file
  halfway through leaves every record of the first process, exactly as the
  unlimited trace has them, and the file's opening line once.

QX_TRACE_SEED=<n> runs one seed instead of the default ones."""
import json
import os
import re
import resource
import signal
import subprocess
import unittest

from e2e_support import (HOST_PASSWORD, HOST_USER, PYTHON, TRACE_CALL_LINE, TRACE_RETURN_LINES,
                         SimulatedHostTest)

ASSISTANT = os.environ.get("QX_EXCHANGE_ASSISTANT", "")
ADDRESS = re.compile(r"0x[0-9a-f]{4}:[0-9a-f]{4}(?::[0-9a-f]{4}:[0-9a-f]{4})?")
INIT = "----QX*Senbrel - TRACE INIT----"
SEEDS = [1, 2, 3, 4, 5]

# The application: a seeded sequence of calls; each call's function, return
# code and outputs as it received them are printed as JSON at the end. With
# "pause", it says "half" halfway and waits for a line on its input.
CLIENT = r'''
import ctypes, json, os, random, sys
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
SQLAllocStmt = api("SQLAllocStmt", P, P)
SQLExecDirect = api("SQLExecDirect", P, P, I32)
SQLPrepare = api("SQLPrepare", P, P, I32)
SQLExecute = api("SQLExecute", P)
SQLNumResultCols = api("SQLNumResultCols", P, P)
SQLDescribeCol = api("SQLDescribeCol", P, US, P, S, P, P, P, P, P)
SQLColAttributes = api("SQLColAttributes", P, US, US, P, S, P, P)
SQLBindCol = api("SQLBindCol", P, US, S, P, L, P)
SQLExtendedFetch = api("SQLExtendedFetch", P, US, L, P, P)
SQLFetch = api("SQLFetch", P)
SQLGetData = api("SQLGetData", P, US, S, P, L, P)
SQLRowCount = api("SQLRowCount", P, P)
SQLGetInfo = api("SQLGetInfo", P, US, P, S, P)
SQLGetCursorName = api("SQLGetCursorName", P, P, S, P)
SQLNativeSql = api("SQLNativeSql", P, P, I32, P, I32, P)
SQLBindParameter = api("SQLBindParameter", P, US, S, S, S, UL, S, P, L, P)
SQLParamData = api("SQLParamData", P, P)
SQLPutData = api("SQLPutData", P, P, L)
SQLError = api("SQLError", P, P, P, P, P, P, S, P)
SQLFreeStmt = api("SQLFreeStmt", P, US)
SQLDisconnect = api("SQLDisconnect", P)
SQLFreeConnect = api("SQLFreeConnect", P)
SQLFreeEnv = api("SQLFreeEnv", P)
ref, NTS = ctypes.byref, -3

seed, steps, pause = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3] == "pause"
rng = random.Random(seed)
calls, keep = [], []
env, dbc, stmt = P(), P(), P()
def refused_by_the_driver_manager():
    """Whether the last SQL_ERROR came from the driver manager itself (a
    call out of sequence it never passed on): its diagnostic says so."""
    state, native = ctypes.create_string_buffer(6), ctypes.c_int32()
    message, length = ctypes.create_string_buffer(512), S()
    if SQLError(env, dbc, stmt, state, ref(native), message, 512, ref(length)) not in (0, 1):
        return False
    return message.value.startswith(b"[unixODBC][Driver Manager]")
def call(function, rc, **outputs):
    calls.append([function, rc, outputs, rc == -1 and refused_by_the_driver_manager()])
    return rc
def text(buffer, capacity):
    return buffer.raw[:max(capacity, 0)].split(b"\0")[0].decode("latin-1")

call("SQLAllocEnv", SQLAllocEnv(ref(env)))
call("SQLAllocConnect", SQLAllocConnect(env, ref(dbc)))
out_max = rng.choice([8, 512])
out, out_length = ctypes.create_string_buffer(out_max), S(-1)
rc = SQLDriverConnect(dbc, None, f"DSN=QXHOST;UID={sys.argv[4]};PWD={sys.argv[5]}".encode(), NTS,
                      out, out_max, ref(out_length), 0)
# (The trace shows the completed string's length with its password masked
# to a fixed width, not the length handed out: that would tell the
# password's length.)
call("SQLDriverConnect", rc)
call("SQLAllocStmt", SQLAllocStmt(dbc, ref(stmt)))

QUERIES = [
    b"SELECT CUSNUM, LSTNAM, BALDUE FROM QIWS.QCUSTCDT WHERE BALDUE > %d",
    b"SELECT ROWNUM, LABEL, AMOUNT FROM TESTLIB.BIGTABLE WHERE ROWNUM <= %d",
    b"SELECT CUSNUM, LSTNAM, CITY FROM QIWS.QCUSTCDT",
    b"SELECT NOSUCH FROM QIWS.QCUSTCDT WHERE CUSNUM > %d",
]
open_cursor = False
for n in range(steps):
    if pause and n == steps // 2:
        print("half", flush=True)
        sys.stdin.readline()
    kind = rng.choice(["exec", "exec", "exec_nul", "cols", "describe", "attribute", "bind",
                       "bind", "extended", "extended", "extended", "fetch", "getdata", "rowcount",
                       "info", "cursor", "native", "data_at_exec", "error"])
    # Calls on a result only where there is one (the driver manager refuses
    # them itself elsewhere; those that it still refuses are marked so).
    if kind in ("cols", "describe", "attribute", "bind", "extended", "fetch", "getdata",
                "rowcount") and not open_cursor:
        kind = "exec"
    if kind in ("exec", "exec_nul", "data_at_exec") and open_cursor:
        call("SQLFreeStmt", SQLFreeStmt(stmt, 0))
        call("SQLFreeStmt", SQLFreeStmt(stmt, 2))
        open_cursor = False
    if kind == "exec":
        sql = rng.choice(QUERIES)
        sql = sql % rng.randrange(0, 2000) if b"%d" in sql else sql
        rc = call("SQLExecDirect", SQLExecDirect(stmt, sql, NTS), szSqlStr=sql.decode())
        open_cursor = rc in (0, 1)
    elif kind == "exec_nul":
        # A zero byte inside the given length: the driver refuses the text.
        sql = b"SELECT CUSNUM FROM QIWS.QCUSTCDT\0 WHERE CUSNUM = 0"
        call("SQLExecDirect", SQLExecDirect(stmt, sql, len(sql)),
             szSqlStr=sql.split(b"\0")[0].decode())
    elif kind == "cols":
        count = S(-9)
        rc = SQLNumResultCols(stmt, ref(count))
        call("SQLNumResultCols", rc, pccol=count.value)
    elif kind == "describe":
        size = rng.choice([1, 3, 6, 32])
        name, name_length, sql_type = ctypes.create_string_buffer(size), S(-9), S(-9)
        column_size, scale, nullable = UL(12345), S(-9), S(-9)
        rc = SQLDescribeCol(stmt, rng.randint(1, 3), name, size, ref(name_length), ref(sql_type),
                            ref(column_size), ref(scale), ref(nullable))
        call("SQLDescribeCol", rc, szColName=text(name, size), pcbColName=name_length.value,
             pcbColDef=column_size.value, pibScale=scale.value)
    elif kind == "attribute":
        size = rng.choice([2, 4, 32])
        name, name_length, number = ctypes.create_string_buffer(size), S(-9), L(-9)
        attribute = rng.choice([1, 3, 6])  # name, length, display size
        rc = SQLColAttributes(stmt, rng.randint(1, 3), attribute, name, size, ref(name_length),
                              ref(number))
        outputs = {"rgbDesc": text(name, size)} if attribute == 1 else {"pfDesc": number.value}
        call("SQLColAttributes", rc, **outputs)
    elif kind == "bind":
        size = rng.choice([2, 4, 64])
        buffer, indicator = ctypes.create_string_buffer(size), L(0)
        keep += [buffer, indicator]
        call("SQLBindCol", SQLBindCol(stmt, rng.randint(1, 2), 1, buffer, size, ref(indicator)))
        # A value cut short to the bound buffer: SQL_SUCCESS_WITH_INFO, 01004.
        rows, status = UL(777), (US * 4)(9, 9, 9, 9)
        rc = SQLExtendedFetch(stmt, 1, 0, ref(rows), status)
        call("SQLExtendedFetch", rc, pcrow=rows.value, rgfRowStatus=status[0])
    elif kind == "extended":
        rows, status = UL(777), (US * 4)(9, 9, 9, 9)
        rc = SQLExtendedFetch(stmt, 1, 0, ref(rows), status)
        call("SQLExtendedFetch", rc, pcrow=rows.value, rgfRowStatus=status[0])
    elif kind == "fetch":
        call("SQLFetch", SQLFetch(stmt))
    elif kind == "getdata":
        size = rng.choice([2, 5, 64])
        buffer, indicator = ctypes.create_string_buffer(size), L(0)
        call("SQLGetData", SQLGetData(stmt, 1, 1, buffer, size, ref(indicator)))
    elif kind == "rowcount":
        count = L(-9)
        rc = SQLRowCount(stmt, ref(count))
        call("SQLRowCount", rc, pcrow=count.value)
    elif kind == "info":
        size = rng.choice([2, 5, 64])
        value, length = ctypes.create_string_buffer(size), S(-9)
        rc = SQLGetInfo(dbc, 17, value, size, ref(length))  # SQL_DBMS_NAME
        call("SQLGetInfo", rc, rgbInfoValue=text(value, size), pcbInfoValue=length.value)
    elif kind == "cursor":
        size = rng.choice([2, 5, 33])
        name, length = ctypes.create_string_buffer(size), S(-9)
        rc = SQLGetCursorName(stmt, name, size, ref(length))
        call("SQLGetCursorName", rc, szCursor=text(name, size), pcbCursor=length.value)
    elif kind == "native":
        size = rng.choice([4, 256])
        value, length = ctypes.create_string_buffer(size), I32(-9)
        sql = b"SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE BALDUE > 100"
        rc = SQLNativeSql(dbc, sql, NTS, value, size, ref(length))
        call("SQLNativeSql", rc, szSqlStr=text(value, size), pcbSqlStr=length.value)
    elif kind == "data_at_exec":
        name = ctypes.create_string_buffer(b"Vance   ", 16)
        indicator = L(-2)  # SQL_DATA_AT_EXEC
        keep += [name, indicator]
        call("SQLPrepare",
             SQLPrepare(stmt, b"SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE LSTNAM = ?", NTS))
        call("SQLBindParameter", SQLBindParameter(stmt, 1, 1, 1, 1, 8, 0, name, 16, ref(indicator)))
        call("SQLExecute", SQLExecute(stmt))
        token = P(0)
        rc = SQLParamData(stmt, ref(token))
        call("SQLParamData", rc, prgbValue=token.value or 0)
        call("SQLPutData", SQLPutData(stmt, name, 8))
        rc = call("SQLParamData", SQLParamData(stmt, ref(P(0))))
        open_cursor = rc in (0, 1)
        call("SQLFreeStmt", SQLFreeStmt(stmt, 3))  # SQL_RESET_PARAMS
    elif kind == "error":
        state, native = ctypes.create_string_buffer(6), ctypes.c_int32()
        message, length = ctypes.create_string_buffer(64), S()
        # (Not held against a record: the driver manager may answer it from
        # what it keeps itself.)
        SQLError(env, dbc, stmt, state, ref(native), message, 64, ref(length))
call("SQLFreeStmt", SQLFreeStmt(stmt, 1))
call("SQLDisconnect", SQLDisconnect(dbc))
call("SQLFreeConnect", SQLFreeConnect(dbc))
call("SQLFreeEnv", SQLFreeEnv(env))
print("RESULT " + json.dumps([os.getpid(), calls]), flush=True)
'''

# The trace's spelling of the function names that differ from the API's.
TRACED_NAMES = {"SQLNativeSql": "SQLNativeSQL", "SQLFetch": "SQLExtendedFetch"}

RETURN_CODES = {"  SQL_SUCCESS": 0, "  SQL_SUCCESS_WITH_INFO": 1, " SQL_STILL_EXECUTING": 2,
                " SQL_NEED_DATA": 99, "  SQL_NO_DATA_FOUND": 100, "  SQL_INVALID_HANDLE": -2,
                "  SQL_ERROR": -1}


def address_text(value):
    """An address as the trace writes it: 16-bit groups, two or four."""
    groups = 2 if value >> 32 == 0 else 4
    return "0x" + ":".join("%04x" % (value >> (16 * g) & 0xFFFF) for g in reversed(range(groups)))


def without_addresses(calls):
    """The calls with the addresses they returned left out (they differ from
    run to run)."""
    return [[f, rc, {k: v for k, v in outputs.items() if k != "prgbValue"}, dm]
            for f, rc, outputs, dm in calls]


def normal(line):
    line = ADDRESS.sub(lambda m: m.group(0) if m.group(0) == "0x0000:0000" else "<address>", line)
    return re.sub(r"PID +\d+  THRD +\d+$", "PID <pid>  THRD <tid>", line)


class TraceRecordsOfGeneratedSessions(SimulatedHostTest):
    def setUp(self):
        if not ASSISTANT:
            self.skipTest("QX_EXCHANGE_ASSISTANT is not set")
        super().setUp()
        self.windir = self.env["QX400_WINDIR"]
        self.trace = os.path.join(self.windir, "records.log")
        with open(os.path.join(self.windir, "QX400.INI"), "w") as f:
            f.write("[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\records.log\n")
        self.assistant = subprocess.Popen([ASSISTANT], env=self.env, stdin=subprocess.PIPE,
                                          stdout=subprocess.PIPE, text=True)
        self.addCleanup(self.end_assistant)
        self.assertEqual(self.assistant.stdout.readline().strip(), "ready 1")

    def end_assistant(self):
        self.assistant.stdin.close()
        self.assistant.wait(timeout=20)
        self.assistant.stdout.close()

    def argv(self, seed, steps, mode="run"):
        return [PYTHON, "-c", CLIENT, str(seed), str(steps), mode, HOST_USER, HOST_PASSWORD]

    @staticmethod
    def result(output):
        lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
        return json.loads(lines[-1][len("RESULT "):]) if lines else None

    def session(self, seed, steps, preexec_fn=None):
        """Runs one session; its process id and calls."""
        done = subprocess.run(self.argv(seed, steps), env=self.env, capture_output=True, text=True,
                              timeout=240, preexec_fn=preexec_fn)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return self.result(done.stdout)

    def read_records(self):
        """The trace file's records, each a list of its lines, after checking
        that each is whole and the file opens once."""
        if os.path.exists(self.trace):
            with open(self.trace, "rb") as f:
                data = f.read()
            os.remove(self.trace)
        else:
            data = b""
        self.assertNotIn(b"\0", data)
        lines = data.decode("latin-1").split("\r\n")
        self.assertEqual(lines[-1], "", "the file ends inside a line")
        self.assertEqual(lines[:1], [INIT])
        records, current = [], None
        for n, line in enumerate(lines[1:-1], start=2):
            self.assertNotEqual(line, INIT, f"line {n}: the file was opened again")
            if TRACE_CALL_LINE.match(line):
                self.assertIsNone(current, f"line {n}: a call inside another call: {current}")
                current = [line]
                records.append(current)
            elif line in TRACE_RETURN_LINES:
                self.assertIsNotNone(current, f"line {n}: a return line without its call")
                current.append(line)
                current = None
            else:
                self.assertIsNotNone(current, f"line {n}: a line outside any call: {line!r}")
                current.append(line)
        self.assertIsNone(current, "the last call has no return line")
        return records

    def assertRecordsOfTheCalls(self, seed, records, pid, calls):
        """Each call has its record, in order (the driver manager's own calls
        may come between), with its return code and its outputs. A call the
        driver manager refused itself (out of sequence: SQL_ERROR) never
        reached the driver and has none."""
        mine = [r for r in records if TRACE_CALL_LINE.match(r[0]).group(1) == str(pid)]
        position = 0
        for n, (function, rc, outputs, by_the_driver_manager) in enumerate(calls):
            names = {function, TRACED_NAMES.get(function, function)}
            at = position
            while at < len(mine) and mine[at][0].split()[0] not in names:
                at += 1
            where = f"seed {seed}, call {n} {function} -> {rc} {outputs}"
            if by_the_driver_manager:
                continue
            self.assertLess(at, len(mine), f"{where}: no record")
            record = mine[at]
            position = at + 1
            self.assertEqual(RETURN_CODES[record[-1]], rc, f"{where}: {record}")
            lines = {}
            for line in record[1:-1]:
                lines.setdefault(line[:19].strip(), line[19:])
            self.assertOutputs(where, function, rc, outputs, lines, record)

    def assertOutputs(self, where, function, rc, outputs, lines, record):
        if function == "SQLParamData":
            returned = rc == 99
        else:
            returned = rc in (0, 1) or (rc == 100 and function == "SQLExtendedFetch")
        def counted(value):
            return f"[{len(value)}]{value}" if value else "EMPTY STRING"
        for name, value in outputs.items():
            if name == "szSqlStr" and function == "SQLExecDirect":
                # An argument: shown whatever the code, up to a zero byte.
                self.assertRegex(lines.get(name, ""), r"^0x[0-9a-f:]+ " + re.escape(counted(value)) + "$",
                                 f"{where}: {record}")
                continue
            if not returned:
                self.assertNotIn(name, lines, f"{where}: an output line of a call that returned none")
                continue
            self.assertIn(name, lines, f"{where}: its {name} line is missing: {record}")
            shown = lines[name]
            if name in ("szColName", "szCursor", "szSqlStr"):
                self.assertRegex(shown, r"^0x[0-9a-f:]+ " + re.escape(counted(value)) + "$", where)
            elif name == "rgbDesc":
                self.assertRegex(shown, r"^0x[0-9a-f:]+ " + re.escape(counted(value)) + "$", where)
            elif name == "rgbInfoValue":
                self.assertEqual(shown, value, where)
            elif name == "pfDesc":
                self.assertEqual(shown, str(value), where)
            elif name == "prgbValue":
                self.assertEqual(shown, address_text(value), where)
            else:
                # A number at an address, at its own width.
                self.assertRegex(shown, r"^0x[0-9a-f:]+ " + re.escape(str(value)) + "$",
                                 f"{where}: {name} {record}")

    def test_generated_sessions_trace_every_call_whole_with_what_it_returned(self):
        chosen = os.environ.get("QX_TRACE_SEED")
        seeds = [int(chosen)] if chosen else SEEDS
        print(f"\nQX_TRACE_SEED={','.join(map(str, seeds))}")
        seen = set()
        for seed in seeds:
            with self.subTest(seed=seed):
                # The whole trace, without a limit.
                pid, calls = self.session(seed, 40)
                unlimited = self.read_records()
                self.assertRecordsOfTheCalls(seed, unlimited, pid, calls)
                seen |= {("SQLExtendedFetch" if f == "SQLFetch" else f, rc)
                         for f, rc, _, _ in calls}
                whole = [[normal(l) for l in r] for r in unlimited]

                # A full disk: a file-size limit of half the trace. Whole
                # records only, each one of the session's, in order.
                limit = sum(len(l) + 2 for r in unlimited for l in r) // 2 + 7

                def limited():
                    resource.setrlimit(resource.RLIMIT_FSIZE,
                                       (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                _, limited_calls = self.session(seed, 40, limited)
                self.assertEqual(without_addresses(limited_calls), without_addresses(calls),
                                 "the limit changed what the calls returned")
                cut = [[normal(l) for l in r] for r in self.read_records()]
                self.assertGreater(len(cut), 1, "the trace began")
                self.assertLess(len(cut), len(whole), "the limit cut nothing")
                position = 0
                for n, record in enumerate(cut):
                    while position < len(whole) and whole[position] != record:
                        position += 1
                    self.assertLess(position, len(whole),
                                    f"seed {seed}: record {n} is no record of the session: {record}")
                    position += 1

                # A second process starts tracing into the file halfway: the
                # first's records all stay, each as the unlimited trace has it.
                first = subprocess.Popen(self.argv(seed, 40, "pause"), env=self.env,
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, text=True)
                try:
                    # (A box of the trace may be told on the way, headless.)
                    for line in first.stdout:
                        if line.strip() == "half":
                            break
                    second_pid, second_calls = self.session(seed + 1000, 12)
                    first.stdin.write("go on\n")
                    first.stdin.flush()
                    output, _ = first.communicate(timeout=240)
                finally:
                    if first.poll() is None:
                        first.kill()
                        first.wait()
                self.assertEqual(first.returncode, 0, output)
                first_pid, first_calls = self.result(output)
                self.assertEqual(without_addresses(first_calls), without_addresses(calls))
                shared = self.read_records()
                ours = [[normal(l) for l in r] for r in shared
                        if TRACE_CALL_LINE.match(r[0]).group(1) == str(first_pid)]
                self.assertEqual(ours, whole, f"seed {seed}: the first process's records")
                self.assertRecordsOfTheCalls(seed + 1000, shared, second_pid, second_calls)
        if not chosen:
            # The outputs the default seeds reach on the codes that carry them.
            for case in [("SQLDescribeCol", 1), ("SQLExtendedFetch", 1), ("SQLExtendedFetch", 100),
                         ("SQLRowCount", 0), ("SQLParamData", 99), ("SQLGetInfo", 1),
                         ("SQLGetCursorName", 1), ("SQLNativeSql", 1), ("SQLExecDirect", -1)]:
                self.assertIn(case, seen)


if __name__ == "__main__":
    unittest.main()

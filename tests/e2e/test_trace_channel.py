"""The API trace switched at run time through unixODBC: a stand-in for the
assistant makes the per-user exchange areas from QX400.INI and the driver
manager's data sources, and changes switches while a second process, an ODBC
2.x application over libodbc, runs calls through the driver against the
simulated host. The trace files must hold exactly the opening, call, handle,
return and closing lines of the calls that were switched on."""
import os
import re
import signal
import subprocess
import time
import unittest

from e2e_support import HOST_PASSWORD, HOST_USER, PYTHON, SimulatedHostTest

ASSISTANT = os.environ.get("QX_EXCHANGE_ASSISTANT", "")

INIT = "----QX*Senbrel - TRACE INIT----\r\n"
END = "----QX*Senbrel - TRACE END ----"
QUERY = "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0"

# How long an answer to "is the assistant there" serves the trace questions
# (support/assistant_presence.h).
PRESENCE_RECHECK_SECONDS = 0.2

# Global flags of the exchange areas.
GLOBAL_START, GLOBAL_STOP, DSN_START, DSN_RESTART, MASTER, GLOBAL = 0x01, 0x02, 0x04, 0x08, 0x10, 0x20
# A record's flags (the last of its ten function-bit bytes).
TRACE_ON, TRACE_ALL = 0x01, 0x02
# ODBC function numbers.
EXEC_DIRECT = 11

# The argument lines of the calls these tests trace.
ARGUMENTS = {
    "SQLGetConnectOption": ["  fOption          SQL_AUTOCOMMIT", "  vParam           SQL_AUTOCOMMIT_ON"],
    "SQLExtendedFetch": ["  fFetchType       SQL_FETCH_NEXT", "  irow             UNUSED",
                         "  pcrow            NULL", "  rgfRowStatus     @ 0"],
    "SQLFreeStmt": ["  fOption          SQL_CLOSE"],
    "SQLExecDirect": [f"  szSqlStr         @ [{len(QUERY)}]{QUERY}"],
}

# A driver record's address: two 16-bit groups, or four when it lies above
# 4 GB (never cut to 32 bits).
ADDRESS = r"0x[0-9a-f]{4}:[0-9a-f]{4}(?::[0-9a-f]{4}:[0-9a-f]{4})?"

# The application: one ODBC 2.x call per command line, its return code back.
CLIENT = r'''
import ctypes, os, sys
lib = ctypes.CDLL("libodbc.so.2")
H, short, ushort = ctypes.c_void_p, ctypes.c_short, ctypes.c_ushort
env, dbc, stmt = H(), H(), H()
print("pid", os.getpid(), flush=True)
for line in sys.stdin:
    command, _, argument = line.strip().partition(" ")
    if command == "connect":
        lib.SQLAllocEnv(ctypes.byref(env))
        lib.SQLAllocConnect(env, ctypes.byref(dbc))
        dsn, uid, pwd = argument.split()
        rc = lib.SQLConnect(dbc, dsn.encode(), short(-3), uid.encode(), short(-3),
                            pwd.encode(), short(-3))
    elif command == "option":
        value = ctypes.c_uint32()
        rc = lib.SQLGetConnectOption(dbc, ushort(102), ctypes.byref(value))
    elif command == "stmt":
        rc = lib.SQLAllocStmt(dbc, ctypes.byref(stmt))
    elif command == "exec":
        rc = lib.SQLExecDirect(stmt, argument.encode(), ctypes.c_int32(-3))
    elif command == "fetch":
        rc = lib.SQLFetch(stmt)
    elif command == "close":
        rc = lib.SQLFreeStmt(stmt, ushort(0))
    elif command == "disconnect":
        lib.SQLFreeStmt(stmt, ushort(1))
        rc = lib.SQLDisconnect(dbc)
        lib.SQLFreeConnect(dbc)
        lib.SQLFreeEnv(env)
    else:
        rc = "unknown"
    print("rc", rc, flush=True)
'''


class LineProcess:
    """A child that answers one line per command line."""

    def __init__(self, argv, env, first_line_prefix):
        self.process = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, bufsize=1)
        self.first = self.process.stdout.readline().strip()
        if not self.first.startswith(first_line_prefix):
            self.process.kill()
            raise AssertionError(f"{argv[0]} did not start: {self.first!r}")

    def ask(self, command):
        self.process.stdin.write(command + "\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().strip()

    def end(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def bits(functions=(), flags=0):
    """A record's ten function-bit bytes as 20 hex digits."""
    out = bytearray(10)
    for n in functions:
        out[(n - 1) // 8] |= 1 << ((n - 1) % 8)
    out[9] = flags
    return out.hex()


class TraceChannelThroughUnixOdbc(SimulatedHostTest):
    """unixODBC hands the application's SQLFetch to the driver's
    SQLExtendedFetch, so that is the function the trace names."""

    def setUp(self):
        if not ASSISTANT:
            self.skipTest("QX_EXCHANGE_ASSISTANT is not set")
        super().setUp()
        self.windir = self.env["QX400_WINDIR"]
        self.children = []

    def tearDown(self):
        for child in self.children:
            child.end()
        super().tearDown()

    def settings(self, text):
        with open(os.path.join(self.windir, "QX400.INI"), "w") as f:
            f.write(text)

    def start_assistant(self):
        assistant = LineProcess([ASSISTANT], self.env, "ready")
        self.children.append(assistant)
        return assistant

    def start_client(self):
        client = LineProcess([PYTHON, "-c", CLIENT], self.env, "pid")
        self.children.append(client)
        self.pid = client.first.split()[1]
        return client

    def call(self, client, command, rc="0"):
        self.assertEqual(client.ask(command), f"rc {rc}", command)

    def trace(self, name):
        path = os.path.join(self.windir, name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def record(self, name, handles):
        """The lines of one traced call: the call line, handle lines (caption
        and address), the function's own argument lines (ARGUMENTS, where
        "@" stands for an address), the return line for SQL_SUCCESS."""
        lines = [re.escape(f"{name:<20}PID   {self.pid}  THRD   {self.pid}\r\n")]
        lines += [re.escape(f"  {h:<17}") + ADDRESS + r"\r\n" for h in handles]
        lines += [ADDRESS.join(re.escape(part) for part in line.split("@")) + r"\r\n"
                  for line in ARGUMENTS.get(name, [])]
        lines.append(re.escape("  SQL_SUCCESS\r\n"))
        return "".join(lines)

    def assertTrace(self, name, *pieces):
        text = self.trace(name)
        self.assertIsNotNone(text, f"{name} was not written")
        self.assertRegex(text, "^" + "".join(pieces) + "$")

    def test_global_trace_switched_on_and_off_while_the_application_runs(self):
        self.settings("[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\global.log\n")
        client = self.start_client()
        # No assistant yet: nothing is traced and no file is made.
        self.call(client, f"connect QXHOST {HOST_USER} {HOST_PASSWORD}")
        self.call(client, "stmt")
        self.assertIsNone(self.trace("global.log"))

        assistant = self.start_assistant()
        self.assertEqual(assistant.first, "ready 1")
        # Statement questions never look for the areas; the next global
        # question (a connection option) finds them and starts the file.
        self.call(client, f"exec {QUERY}")
        self.assertIsNone(self.trace("global.log"))
        self.call(client, "option")
        self.call(client, "fetch")
        self.call(client, "close")
        self.call(client, f"exec {QUERY}")
        self.assertEqual(assistant.ask("global 02"), "ok")   # stop the global trace
        self.call(client, "fetch")
        self.call(client, "fetch")
        self.assertTrace("global.log", re.escape(INIT),
                         self.record("SQLGetConnectOption", ["hdbc"]),
                         self.record("SQLExtendedFetch", ["hstmt"]),
                         self.record("SQLFreeStmt", ["hstmt"]),
                         self.record("SQLExecDirect", ["hstmt"]),
                         re.escape(END))

        # On again (a new file), then the assistant dies with the switch on:
        # the application's calls are no longer traced.
        self.assertEqual(assistant.ask(f"global {MASTER | GLOBAL | GLOBAL_START:02x} \\global2.log"), "ok")
        self.call(client, "fetch")
        assistant.process.send_signal(signal.SIGKILL)
        assistant.process.wait()
        # The assistant is looked for at most five times a second: once that
        # time has passed, its switches no longer count.
        time.sleep(2 * PRESENCE_RECHECK_SECONDS)
        self.call(client, "fetch")
        self.call(client, "option")
        self.assertTrace("global2.log", re.escape(INIT), self.record("SQLExtendedFetch", ["hstmt"]))

    def test_data_source_trace_by_function_with_restart(self):
        self.settings("[GlobalTraceSection]\nGlobalTrace=1\n"
                      "[QXHOST]\nTraceFlag=1\nSQLAllocStmt=1\nSQLExtendedFetch=1\n"
                      "TraceFileName=\\dsn.log\n")
        assistant = self.start_assistant()
        client = self.start_client()
        self.call(client, f"connect QXHOST {HOST_USER} {HOST_PASSWORD}")
        self.call(client, "stmt")
        self.call(client, f"exec {QUERY}")
        self.call(client, "fetch")
        heading = re.escape(INIT + "DSN = QXHOST\r\n\r\n")
        self.assertTrace("dsn.log", heading,
                         self.record("SQLAllocStmt", ["hdbc", "hstmt"]),
                         self.record("SQLExtendedFetch", ["hstmt"]))

        # Another function instead: SQLExecDirect only.
        self.assertEqual(assistant.ask(f"record QXHOST {bits([EXEC_DIRECT], TRACE_ON)}"), "ok")
        self.call(client, "fetch")
        self.call(client, "close")
        self.call(client, f"exec {QUERY}")
        before_restart = self.trace("dsn.log")
        self.assertTrue(before_restart.endswith("  SQL_SUCCESS\r\n"), before_restart)

        # The restart request: the next question closes the file, the one
        # after it starts the file afresh.
        self.assertEqual(assistant.ask(f"global {MASTER | DSN_RESTART:02x}"), "ok")
        self.call(client, "fetch")
        self.assertEqual(self.trace("dsn.log"), before_restart + END + "\r\n\r\n")
        self.assertEqual(assistant.ask("flags"), f"{MASTER:02x}")
        self.call(client, "close")
        self.call(client, f"exec {QUERY}")
        self.assertTrace("dsn.log", heading, self.record("SQLExecDirect", ["hstmt"]))

        # The data source's trace off: nothing more is written.
        written = self.trace("dsn.log")
        self.assertEqual(assistant.ask(f"record QXHOST {bits([EXEC_DIRECT], 0)}"), "ok")
        self.call(client, "close")
        self.call(client, f"exec {QUERY}")
        self.assertEqual(self.trace("dsn.log"), written)
        # Every function of it on: the record no longer says its file is open,
        # so the trace starts afresh.
        self.assertEqual(assistant.ask(f"record QXHOST {bits([], TRACE_ON | TRACE_ALL)}"), "ok")
        self.call(client, "fetch")
        self.assertTrace("dsn.log", heading, self.record("SQLExtendedFetch", ["hstmt"]))

if __name__ == "__main__":
    unittest.main()

"""A process's own life never costs a connection, a record or a file, through
unixODBC with a C client (Python ignores SIGXFSZ and masks signals, so it
cannot show these):

- forked children: with or without another thread of the parent inside a
  driver call at the fork, with a DRDA or a transfer conversation open, a
  child that connects anew reads its own rows exactly, and one that ends at
  once with exit() ends; the parent's next rows are its own, exactly;
- children forked while another thread writes odbc.ini back keep no lock:
  once the parent's connects are over, another writer stores at once while
  they live; and locks a user who may not write the file holds (on its
  directory, a read lock on the file) keep no write-back waiting;
- the driver's writers under a file-size limit with SIGXFSZ at its default
  action (the API trace, DRDA.TRC, TRANSFER.TRC, the odbc.ini write-back):
  the process lives and reads every row, every file is whole and within the
  limit, and no temporary file is left;
- an application that runs with descriptors 0, 1 and 2 closed: the driver's
  sockets and files never take them, a message box says nothing into a
  conversation, and every statement answers."""
import errno
import itertools
import os
import re
import subprocess
import textwrap
import time
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER, SimulatedHostTest
from test_trace_files import TRANSFER_LINE, drda_groups

CLIENT = os.environ.get("QX_PROCESS_LIFE_CLIENT", "")
ASSISTANT = os.environ.get("QX_EXCHANGE_ASSISTANT", "")
CONNECT = f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}"


def steps_of(output):
    """The client's step lines: name -> {field: value}."""
    steps = {}
    for line in output.splitlines():
        name, sep, rest = line.partition(": ")
        if not sep or name == "diagnostic":
            continue
        if rest.startswith("rc="):
            steps[name] = dict(item.split("=", 1) for item in rest.split())
        else:
            steps[name] = rest
    return steps


def rows(first, last):
    """What the client prints for reading ROWNUM `first` to `last` in order."""
    return {"rc": "0", "state": "-", "rows": str(last - first + 1), "first": str(first),
            "last": str(last), "sum": str(sum(range(first, last + 1)))}


OK = {"rc": "0", "state": "-"}

# Each path's ROWNUMs (the client's queries): the parent's open query read
# 10 rows before the fork and the rest after it, the call in flight, the
# child's own query, and the parent's next query.
EXPECTED_ROWS = {
    "drda": {"before": rows(3001, 3010), "after": rows(3011, 3060), "flight": rows(2001, 2030),
             "child-rows": rows(1001, 1040), "later": rows(4001, 4025)},
    "transfer": {"before": rows(1, 10), "after": rows(11, 60), "flight": rows(1, 30),
                 "child-rows": rows(1, 40), "later": rows(1, 25)},
}


class ForkedChildren(SimulatedHostTest):

    def setUp(self):
        if not CLIENT:
            self.skipTest("QX_PROCESS_LIFE_CLIENT is not set")
        super().setUp()

    def test_forked_children_and_their_parents_read_their_own_rows(self):
        for inflight, path, child in itertools.product(("none", "thread"), ("drda", "transfer"),
                                                       ("connect", "exit")):
            with self.subTest(inflight=inflight, path=path, child=child):
                rc, output = self.run_program(
                    [CLIENT, "fork", "--dsn", "QXHOST", "--uid", HOST_USER, "--pwd",
                     HOST_PASSWORD, "--inflight", inflight, "--path", path, "--child", child,
                     "--host-pid", str(self.host.pid)], timeout=240)
                self.assertEqual(rc, 0, output)
                expected = {"connect": OK, "before": EXPECTED_ROWS[path]["before"],
                            "after": EXPECTED_ROWS[path]["after"],
                            "later": EXPECTED_ROWS[path]["later"], "child": "exit 0",
                            "disconnect": OK}
                if inflight == "thread":
                    expected.update({"connect-flight": OK, "in-flight": "yes",
                                     "flight": EXPECTED_ROWS[path]["flight"]})
                steps = steps_of(output)
                if child == "connect":
                    expected.update({"child-connect": OK,
                                     "child-rows": EXPECTED_ROWS[path]["child-rows"],
                                     "child-disconnect": OK})
                    # The child's work went over streams of its own: the
                    # parent's (all quiet meanwhile) carried no byte.
                    used, _, inherited = steps.pop("child-used-parent-streams").split()
                    self.assertEqual(used, "0", output)
                    self.assertGreaterEqual(int(inherited), 1, output)
                self.assertEqual(steps, expected, output)

    def test_children_forked_during_write_backs_keep_no_lock(self):
        ini = self.env["ODBCINI"]
        directory = os.path.dirname(ini)
        reader = None
        if os.geteuid() == 0:
            os.chmod(self._tmp.name, 0o755)
            os.chmod(ini, 0o644)
            reader = subprocess.Popen(["/usr/bin/python3", "-c", _READER_LOCKS, ini],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                      user=READER_USER, group=READER_USER, extra_groups=[])
            self.addCleanup(reader.stdout.close)
            self.addCleanup(reader.wait, timeout=30)
            self.addCleanup(reader.stdin.close)
            self.assertEqual(reader.stdout.readline().strip(), "held")
        base = f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD};DATABASE="
        connects = 40
        client = subprocess.Popen(
            [CLIENT, "forkwrite", "--connect", base + "TESTLIB", "--connect2", base + "QIWS",
             "--count", str(connects), "--watch", directory], env=self.env, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        lines = []
        try:
            while not lines or lines[-1] != "ready":
                line = client.stdout.readline()
                self.assertTrue(line, "".join(l + "\n" for l in lines))
                lines.append(line.strip())
            said = "\n".join(lines)
            # Every connect stored its keys, none waited for a lock and warned.
            self.assertIn(f"connects: ok={connects} warned=0 failed=0", said)
            steps = steps_of(said)
            self.assertGreater(int(steps["children"]), 0, said)
            self.assertEqual(steps["children-lock-descriptors"], "0", said)
            # While the children live, another writer stores at once.
            started = time.monotonic()
            rc, output = self.run_program(
                [CLIENT, "limit", "--connect", base + "TESTLIB", "--bytes", str(1 << 30),
                 "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM BETWEEN 1 AND 2"])
            self.assertEqual(rc, 0, output)
            self.assertEqual(steps_of(output)["connect"], OK, output)
            self.assertLess(time.monotonic() - started, 9, "the write-back waited for a lock")
            left = [n for n in os.listdir(directory) if n.startswith(os.path.basename(ini) + ".")]
            self.assertEqual(left, [])
        finally:
            client.stdin.write("go\n")
            client.stdin.close()
            rest = client.stdout.read()
            client.wait(timeout=120)
            client.stdout.close()
        self.assertEqual(client.returncode, 0, rest)
        self.assertIn(f"children-ended: {steps['children']}", rest)
        # The last connect's value is the one stored.
        with open(ini) as f:
            self.assertRegex(f.read(), r"\nDatabase *= *TESTLIB\n")


# A user without the right to write odbc.ini holds every lock it can take:
# its directory's and a read lock on the file; it cannot make the writers'
# lock file beside it.
_READER_LOCKS = textwrap.dedent("""
    import fcntl, os, sys
    ini = sys.argv[1]
    directory = os.open(os.path.dirname(ini), os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(directory, fcntl.LOCK_EX)
    f = os.open(ini, os.O_RDONLY)
    fcntl.lockf(f, fcntl.LOCK_SH)
    fcntl.flock(f, fcntl.LOCK_EX)
    try:
        os.open(ini + ".qx400-lock", os.O_WRONLY | os.O_CREAT, 0o600)
        print("made the lock file", flush=True)
    except PermissionError:
        print("held", flush=True)
    sys.stdin.read()
""")
READER_USER = 65534


class FileSizeLimit(SimulatedHostTest):
    """Each writer in a client whose limit the writer's file meets part way."""

    DRDA_QUERY = "SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE WHERE ROWNUM BETWEEN 101 AND 124"
    TRANSFER_QUERY = "SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE"

    def setUp(self):
        if not CLIENT:
            self.skipTest("QX_PROCESS_LIFE_CLIENT is not set")
        super().setUp()
        self.windir = self.env["QX400_WINDIR"]

    def settings(self, text):
        with open(os.path.join(self.windir, "QX400.INI"), "w") as f:
            f.write(text)

    def run_limited(self, limit, *sql, connect=CONNECT):
        rc, output = self.run_program([CLIENT, "limit", "--connect", connect, "--bytes",
                                       str(limit), *sql], timeout=240)
        # -25: ended by SIGXFSZ.
        self.assertEqual(rc, 0, f"exit {rc}\n{output}")
        return steps_of(output), output

    def no_temporaries(self, directory):
        left = [n for n in os.listdir(directory) if re.search(r"\.[A-Za-z0-9]{6}$", n)
                and not n.startswith(".qx400-forget")]
        self.assertEqual(left, [], directory)

    def test_drda_trace(self):
        self.settings("[DRDA TRACE SECTION]\nDRDATrace=1\nAPPCTrace=1\nTraceFile=\\DRDA.TRC\n")
        limit = 16 * 1024
        steps, written = self.run_limited(limit, self.DRDA_QUERY)
        self.assertEqual(steps["query1"], rows(101, 124), written)
        with open(os.path.join(self.windir, "DRDA.TRC"), "rb") as f:
            data = f.read()
        self.assertLessEqual(len(data), limit)
        self.assertGreater(len(data), limit // 2, "the limit was never met")
        drda_groups(self, data, "DRDA.TRC")
        self.no_temporaries(self.windir)

    def test_transfer_trace(self):
        self.settings("[TRANSFER TRACE SECTION]\nXFERTrace=1\nAPPCTrace=1\n"
                      "TraceFile=\\TRANSFER.TRC\n")
        limit = 8 * 1024
        steps, written = self.run_limited(limit, self.TRANSFER_QUERY)
        self.assertEqual(steps["query1"], rows(1, 5000), written)
        with open(os.path.join(self.windir, "TRANSFER.TRC"), "rb") as f:
            text = f.read().decode("latin-1")
        self.assertLessEqual(len(text), limit)
        self.assertGreater(len(text), limit // 2, "the limit was never met")
        self.assertTrue(text.endswith("\r\n"), "TRANSFER.TRC ends inside a line")
        for line in text[:-2].split("\r\n"):
            self.assertRegex(line, TRANSFER_LINE)
        self.no_temporaries(self.windir)

    @unittest.skipIf(not ASSISTANT, "QX_EXCHANGE_ASSISTANT is not set")
    def test_api_trace(self):
        import subprocess
        self.settings("[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\api.log\n")
        assistant = subprocess.Popen([ASSISTANT], env=self.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(assistant.stdout.readline().strip(), "ready 1")
            limit = 6 * 1024
            steps, written = self.run_limited(limit, self.DRDA_QUERY, self.TRANSFER_QUERY)
        finally:
            assistant.stdin.close()
            assistant.wait(timeout=20)
            assistant.stdout.close()
        self.assertEqual(steps["query1"], rows(101, 124), written)
        self.assertEqual(steps["query2"], rows(1, 5000), written)
        path = os.path.join(self.windir, "api.log")
        with open(path, "rb") as f:
            data = f.read()
        self.assertLessEqual(len(data), limit)
        self.assertGreater(len(data), limit // 2, "the limit was never met")
        lines = data.decode("latin-1").split("\r\n")
        self.assertEqual(lines[-1], "", "the trace ends inside a line")
        # Whole records: each call line's record ends with its return line
        # before the next call line.
        inside = False
        for n, line in enumerate(lines[1:-1], start=2):
            if e2e_support.TRACE_CALL_LINE.match(line):
                self.assertFalse(inside, f"line {n}: a call inside another call")
                inside = True
            elif line in e2e_support.TRACE_RETURN_LINES:
                self.assertTrue(inside, f"line {n}: a return line without its call")
                inside = False
        self.assertFalse(inside, "the last call has no return line")
        self.no_temporaries(self.windir)

    def test_a_limit_below_the_drivers_own_files(self):
        # Not even the driver's semaphore fits: the driver cannot start, and
        # says why, but the application lives to hear it.
        rc, output = self.run_program([CLIENT, "limit", "--connect", CONNECT, "--bytes", "1",
                                       self.DRDA_QUERY], timeout=240)
        self.assertEqual(rc, 1, f"exit {rc} (-25: ended by SIGXFSZ)\n{output}")
        self.assertEqual(steps_of(output)["connect"], {"rc": "-1", "state": "IM004"}, output)
        self.assertRegex(output, r"QX400Semaphore: " + re.escape(os.strerror(errno.EFBIG)))

    def test_odbc_ini_write_back(self):
        ini = self.env["ODBCINI"]
        with open(ini, "rb") as f:
            before = f.read()
        # Database and LastUser are new keys: the file can only grow, and the
        # limit leaves no room for it.
        steps, written = self.run_limited(len(before), self.DRDA_QUERY,
                                          connect=CONNECT + ";DATABASE=TESTLIB")
        # The connect stands, and says that its keys were not stored, where
        # and why.
        self.assertEqual(steps["connect"], {"rc": "1", "state": "01000"}, written)
        said = f"not stored: {ini}: {os.strerror(errno.EFBIG)}"
        self.assertIn(f"connect: rc=1 state=01000\ndiagnostic: [Vorlane][VL/VLODBC] The data "
                      f"source's keys were {said}\n", written)
        self.assertEqual(steps["query1"], rows(101, 124), written)
        with open(ini, "rb") as f:
            self.assertEqual(f.read(), before, "the write-back changed the file")
        self.no_temporaries(os.path.dirname(ini))


class ClosedStandardDescriptors(SimulatedHostTest):

    def setUp(self):
        if not CLIENT:
            self.skipTest("QX_PROCESS_LIFE_CLIENT is not set")
        super().setUp()
        self.windir = self.env["QX400_WINDIR"]

    def test_a_daemon_without_standard_descriptors(self):
        with open(os.path.join(self.windir, "QX400.INI"), "w") as f:
            f.write("[DRDA TRACE SECTION]\nDRDATrace=1\nTraceFile=\\DRDA.TRC\n"
                    "[TRANSFER TRACE SECTION]\nXFERTrace=1\nTraceFile=\\TRANSFER.TRC\n")
        out = os.path.join(self._tmp.name, "client.out")
        drda = "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM BETWEEN 501 AND 520"
        transfer = "SELECT ROWNUM FROM TESTLIB.BIGTABLE"
        rc, output = self.run_program(
            [CLIENT, "closed", "--connect", CONNECT, "--refused",
             f"DSN=QXHOST;UID={HOST_USER};PWD=WRONG", "--out", out, drda, transfer],
            timeout=240)
        with open(out) as f:
            written = f.read()
        self.assertEqual(rc, 0, written + output)
        steps = steps_of(written)
        self.assertIn(steps["connect"]["rc"], ("0", "1"), written)
        # The refused connect showed its box (headless: to standard error,
        # which is closed); the conversation of the open connection and the
        # trace files got none of it.
        self.assertEqual(steps["refused"]["rc"], "-1", written)
        self.assertEqual(steps["query0"], rows(501, 520), written)
        self.assertEqual(steps["query1"], rows(501, 520), written)
        self.assertEqual(steps["query2"], rows(1, 5000), written)
        for fd in range(3):
            self.assertEqual(steps[f"descriptor {fd}"], "closed", written)
        for name in ("DRDA.TRC", "TRANSFER.TRC"):
            with open(os.path.join(self.windir, name), "rb") as f:
                self.assertNotIn(b"message box", f.read(), name)


if __name__ == "__main__":
    unittest.main()

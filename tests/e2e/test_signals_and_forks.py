"""An application's signals and forked children against the simulated host,
through unixODBC.

A rain of signals: pyodbc in a process whose SIGALRM handler is installed as
Python installs every handler, without SA_RESTART, with a timer that fires
every millisecond. Every blocking call of the driver, the router and the
transfer library is interrupted again and again; each must resume with the
time it has left. Connects, queries on both paths and catalog calls run
under it and must answer exactly what the sample holds, with no error.

Forked children: a worker forked after the connect ends by exit() (C and
PHP workers do: the libraries' static teardown runs in it), by _exit(), or
by Python's own end. A process ends only what it made: the parent's DRDA
conversation and transfer conversation stay its own, its next statements on
both paths answer exactly, and the named semaphore it shares with other
processes ("QX400Semaphore") is still the same object under its name.

Forks beside a trace: with the DRDA trace on, a thread of the application
forks children that never exec and stay alive while another thread's calls
write the trace. No lock a call took outlives that call: once the parent's
calls are over, no lock on the trace file is held, whichever children
inherited a descriptor in the middle of a write."""
import decimal
import json
import os
import random
import textwrap
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

D = decimal.Decimal
CONNECTION = f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}"
ROWS = 300
COLUMNS = "ROWNUM, LABEL, AMOUNT, CODE"
# A WHERE clause sends a query over DRDA; a member part keeps it on the
# transfer path.
DRDA_QUERY = f"SELECT {COLUMNS} FROM TESTLIB.BIGTABLE WHERE ROWNUM <= {ROWS}"
TRANSFER_QUERY = f"SELECT {COLUMNS} FROM TESTLIB.BIGTABLE(*FIRST) WHERE ROWNUM <= {ROWS}"


def bigtable_row(n):
    """The sample's row n (hostsim/sample.sql): its label holds the 10 digits
    of the INTEGER, its code is NULL for every seventh row; a CHAR value
    comes without its trailing blanks."""
    return [n, "ROW %010d" % n, D(n) * D("1.25"), None if n % 7 == 0 else "C%d" % (n % 10)]


# The files of TESTLIB whose names the catalog gives every user (the sample
# grants them to PUBLIC).
TESTLIB_FILES = ["ALLTYPES", "BIGTABLE", "LEDGER", "MNCUST", "ORDERS"]


def rain_operations(seed, count):
    """A seeded mix of what an application does: queries of a range of rows
    on either path, catalog calls and connects; with what each must answer."""
    rng = random.Random(seed)
    operations = []
    for _ in range(count):
        kind = rng.choice(["drda", "drda", "transfer", "transfer", "tables", "columns", "connect"])
        if kind in ("drda", "transfer"):
            low = rng.randrange(0, 5000)
            high = min(5000, low + rng.randrange(1, 400))
            table = "TESTLIB.BIGTABLE" if kind == "drda" else "TESTLIB.BIGTABLE(*FIRST)"
            sql = f"SELECT {COLUMNS} FROM {table} WHERE ROWNUM > {low} AND ROWNUM <= {high}"
            operations.append(([kind, sql], [bigtable_row(n) for n in range(low + 1, high + 1)]))
        elif kind == "tables":
            name = rng.choice(TESTLIB_FILES)
            operations.append(([kind, name], [["TESTLIB", name]]))
        elif kind == "columns":
            operations.append(([kind, "BIGTABLE"], ["ROWNUM", "LABEL", "AMOUNT", "CODE"]))
        else:
            operations.append(([kind, ""], None))
    return operations


class SignalRain(e2e_support.SimulatedHostTest):
    """QX_SIGNAL_SEED=<n> runs the mix of seed n, =random a new one (printed);
    without it, the fixed seeds below, so that a run repeats."""
    SEEDS = [62, 2024]
    OPERATIONS = 400

    def test_every_call_answers_exactly_under_a_rain_of_signals(self):
        chosen = os.environ.get("QX_SIGNAL_SEED")
        if chosen == "random":
            seeds = [random.SystemRandom().randrange(1 << 30)]
        elif chosen:
            seeds = [int(chosen)]
        else:
            seeds = self.SEEDS
        for seed in seeds:
            print(f"signal rain seed {seed}", flush=True)
            with self.subTest(seed=seed):
                self.run_mix(seed, random.Random(seed).choice([0.0005, 0.001, 0.002]))

    def run_mix(self, seed, period):
        operations = rain_operations(seed, self.OPERATIONS)
        script = textwrap.dedent(f"""
            import json, signal, pyodbc
            caught = [0]
            def count(signum, frame):
                caught[0] += 1
            # Python installs its handlers without SA_RESTART.
            signal.signal(signal.SIGALRM, count)

            def connect():
                cn = pyodbc.connect({CONNECTION!r}, autocommit=True)
                cn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
                return cn

            def run(cn, kind, what):
                c = cn.cursor()
                if kind in ("drda", "transfer"):
                    return [[r[0], r[1], str(r[2]), r[3]] for r in c.execute(what).fetchall()]
                if kind == "tables":
                    return [list(r)[1:3] for r in c.tables(table=what, schema="TESTLIB")]
                return [r.column_name for r in c.columns(table=what, schema="TESTLIB")]

            out = {{"errors": [], "answers": []}}
            signal.setitimer(signal.ITIMER_REAL, {period}, {period})
            cn = connect()
            for i, (kind, what) in enumerate({[op for op, _ in operations]!r}):
                try:
                    if kind == "connect":
                        cn.close()
                        cn = connect()
                        out["answers"].append(None)
                    else:
                        out["answers"].append(run(cn, kind, what))
                except pyodbc.Error as e:
                    out["answers"].append(None)
                    out["errors"].append([i, kind] + [str(a) for a in e.args])
            signal.setitimer(signal.ITIMER_REAL, 0, 0)
            out["caught"] = caught[0]
            print("RESULT " + json.dumps(out))
        """)
        code, output = self.run_pyodbc(script)
        self.assertEqual(code, 0, output)
        lines = [line for line in output.splitlines() if line.startswith("RESULT ")]
        self.assertTrue(lines, output)
        out = json.loads(lines[-1][len("RESULT "):])
        self.assertEqual(out["errors"], [], f"seed {seed}")
        self.assertGreater(out["caught"], 0, "no signal arrived: the rain did not fall")
        self.assertEqual(len(out["answers"]), len(operations))
        for i, (((kind, what), expected), got) in enumerate(zip(operations, out["answers"])):
            if kind in ("drda", "transfer"):
                got = [[n, label, D(amount), code] for n, label, amount, code in got]
            self.assertEqual(got, expected, f"seed {seed}, operation {i}: {kind} {what}")


class ForkedChildren(e2e_support.SimulatedHostTest):
    # How a forked child ends: the C library's exit() (the libraries'
    # static teardown runs), _exit() (nothing runs), Python's own end
    # (objects are finalized, then exit()).
    ENDINGS = {
        "exit": "ctypes.CDLL(None).exit(0)",
        "_exit": "os._exit(0)",
        "python": "sys.exit(0)",
    }
    # Which conversations are live when the child is forked.
    LIVE = {
        "drda": [DRDA_QUERY],
        "transfer": [TRANSFER_QUERY],
        "both": [DRDA_QUERY, TRANSFER_QUERY],
    }

    def semaphore_path(self):
        return e2e_support.ipc_path(self.env, "QX400Semaphore")

    def test_a_child_that_ends_leaves_its_parents_conversations_and_names(self):
        expected = [bigtable_row(n) for n in range(1, ROWS + 1)]
        for ending, end in self.ENDINGS.items():
            for live, queries in self.LIVE.items():
                with self.subTest(ending=ending, live=live):
                    self.run_case(end, queries, expected)

    def run_case(self, end, queries, expected):
        semaphore = self.semaphore_path()
        script = textwrap.dedent(f"""
            import ctypes, json, os, sys, pyodbc
            def rows(cursor, sql):
                return [[r[0], r[1], str(r[2]), r[3]] for r in cursor.execute(sql).fetchall()]
            def inode():
                try:
                    return os.stat({semaphore!r}).st_ino
                except FileNotFoundError:
                    return None
            cn = pyodbc.connect({CONNECTION!r}, autocommit=True)
            cn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
            cursor = cn.cursor()
            for sql in {queries!r}:
                rows(cursor, sql)
            out = {{"before": inode()}}
            sys.stdout.flush()
            child = os.fork()
            if child == 0:
                {end}
                os._exit(3)  # not reached
            _, status = os.waitpid(child, 0)
            out["child"] = os.waitstatus_to_exitcode(status)
            out["after_child"] = inode()
            out["errors"] = []
            out["results"] = {{}}
            for path, sql in (("drda", {DRDA_QUERY!r}), ("transfer", {TRANSFER_QUERY!r})):
                try:
                    out["results"][path] = rows(cursor, sql)
                except pyodbc.Error as e:
                    out["errors"].append([path] + [str(a) for a in e.args])
            out["after"] = inode()
            cn.close()
            print("RESULT " + json.dumps(out))
        """)
        code, output = self.run_pyodbc(script)
        self.assertEqual(code, 0, output)
        lines = [line for line in output.splitlines() if line.startswith("RESULT ")]
        self.assertTrue(lines, output)
        out = json.loads(lines[-1][len("RESULT "):])
        self.assertEqual(out["child"], 0, output)
        self.assertEqual(out["errors"], [])
        for path, got in out["results"].items():
            self.assertEqual([[n, label, D(amount), c] for n, label, amount, c in got], expected,
                             path)
        # The shared name is the parent's object still, not one made anew.
        self.assertIsNotNone(out["before"])
        self.assertEqual(out["after_child"], out["before"])
        self.assertEqual(out["after"], out["before"])



CLIENT = os.environ.get("QX_PROCESS_LIFE_CLIENT", "")


class ForksBesideATrace(e2e_support.SimulatedHostTest):
    # Short queries, many of them: each traced call writes a few dozen
    # records, and a lock one of them left with a child would make every
    # later record wait for it (and be lost), so the look after each call
    # ends the run at the first such lock. The application is the C client:
    # its children run nothing but async-signal-safe calls between fork and
    # _exit, as a child of a process with threads must (an interpreter's
    # child allocates, and meets whatever lock another thread held at the
    # fork).
    QUERIES = 40
    ROWS = 20

    def setUp(self):
        if not CLIENT:
            self.skipTest("QX_PROCESS_LIFE_CLIENT is not set")
        super().setUp()
        self.trace = os.path.join(self.env["QX400_WINDIR"], "DRDA.TRC")
        with open(os.path.join(self.env["QX400_WINDIR"], "QX400.INI"), "w") as f:
            f.write("[DRDA TRACE SECTION]\nDRDATrace=1\nAPPCTrace=1\nTraceFile=\\DRDA.TRC\n")

    def test_children_forked_during_traced_calls_keep_no_lock(self):
        query = f"SELECT {COLUMNS} FROM TESTLIB.BIGTABLE WHERE ROWNUM <= {self.ROWS}"
        code, output = self.run_program(
            [CLIENT, "forktrace", "--connect", CONNECTION, "--count", str(self.QUERIES),
             "--watch", self.trace, query], timeout=300)
        self.assertEqual(code, 0, output)
        lines = output.splitlines()
        facts = dict(line.split(": ", 1) for line in lines
                     if line.split(": ", 1)[0] in ("held-after", "children", "alive"))
        self.assertEqual(set(facts), {"held-after", "children", "alive"}, output)
        self.assertGreater(int(facts["children"]), 0, "no child was forked during the calls")
        self.assertEqual(facts["alive"], facts["children"], "a child ended before the look")
        self.assertEqual(facts["held-after"], "none",
                         f"a lock outlived its call ({facts['children']} children alive)")
        # Each run's rows as the sample holds them, read as SQL_C_CHAR: a
        # NULL is said, a DECIMAL compared as the number it reads as.
        expected = [bigtable_row(n) for n in range(1, self.ROWS + 1)]
        for run in range(self.QUERIES):
            got = []
            for line in lines:
                if line.startswith(f"row {run} "):
                    n, label, amount, code_ = line.split(" ", 2)[2].split("\t")
                    got.append([int(n), label, D(amount), None if code_ == "NULL" else code_])
            self.assertEqual(got, expected, f"run {run}")
        with open(self.trace, "rb") as f:
            self.assertGreaterEqual(f.read().count(b"DRDA BLOCK"), self.QUERIES,
                                    "the calls were traced")


if __name__ == "__main__":
    unittest.main()

"""Many threads on the driver at once against the simulated host: sixteen
threads with connections of their own, then threads sharing one connection,
over both query paths, through the driver directly and through unixODBC.
Every query must read all its rows and every call must come back. Under
ThreadSanitizer (scripts/tsan.sh) this is the driver's race test."""
import os
import re
import subprocess
import unittest

import e2e_support
from e2e_support import HOST_DSN, HOST_PASSWORD, HOST_USER

ASSISTANT = os.environ.get("QX_EXCHANGE_ASSISTANT", "")

# Rounds of queries per thread; the hammer's own default is the same.
ROUNDS = "3"
# A run holds the API lock in turn for every call of every thread: generous
# for a sanitizer build on a loaded machine, far below a hang.
RUN_SECONDS = 600


class ThreadHammer(e2e_support.SimulatedHostTest):

    DATA_SOURCES = {**HOST_DSN, "QXOTHER": HOST_DSN["QXHOST"]}

    def hammer(self, mode, dsns="QXHOST", threads="16", rounds=ROUNDS):
        program = os.path.join(e2e_support.BIN_DIR, "thread_hammer")
        if not os.path.exists(program):
            self.skipTest("thread_hammer is not built")
        try:
            code, output = self.run_program(
                [program, mode, dsns, HOST_USER, HOST_PASSWORD, threads, rounds],
                timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail(f"the {mode} hammer did not end within {RUN_SECONDS} s")
        self.assertEqual(code, 0, output)
        self.assertIn("failures 0", output)
        self.assertNotIn("WARNING: ThreadSanitizer", output)
        return output

    def test_through_the_driver_directly(self):
        self.hammer("direct")

    def test_through_unixodbc(self):
        self.hammer("odbc")

    def test_two_data_sources_traced_each_call_into_its_own_file(self):
        """Threads on two data sources, each traced (every function) into a
        file of its own: every call in a file is a call of a thread on that
        file's data source, and every call is whole (its lines from the call
        line to its one return line, nothing of another call among them).
        Beside them a thread per data source has the host refuse queries and
        reads the diagnostics, so that SQLError's records are among them."""
        if not ASSISTANT:
            self.skipTest("QX_EXCHANGE_ASSISTANT is not set")
        windir = self.env["QX400_WINDIR"]
        files = {"QXHOST": "host.log", "QXOTHER": "other.log"}
        with open(os.path.join(windir, "QX400.INI"), "w") as f:
            f.write("[GlobalTraceSection]\nGlobalTrace=1\n")
            for dsn, name in files.items():
                f.write(f"[{dsn}]\nTraceFlag=1\nTraceAll=1\nTraceFileName=\\{name}\n")
        assistant = subprocess.Popen([ASSISTANT], env=self.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(assistant.stdout.readline().strip(), "ready 2")
            output = self.hammer("odbc", ",".join(files), threads="8", rounds="2")
        finally:
            assistant.stdin.close()
            assistant.wait(timeout=20)
            assistant.stdout.close()
        threads = {}
        for tid, dsn in re.findall(r"^thread (\d+) (\w+)$", output, re.M):
            threads.setdefault(dsn, set()).add(tid)
        self.assertEqual(set(threads), set(files), output)
        for dsn, name in files.items():
            records = e2e_support.whole_trace_records(self, os.path.join(windir, name), dsn)
            for record in records:
                thread = e2e_support.TRACE_CALL_LINE.match(record[0]).group(2)
                self.assertIn(thread, threads[dsn], f"{name}: another thread's call {record[0]!r}")
            self.assertGreater(len(records), 0, name)
            self.assertGreater(sum(r[0].startswith("SQLError ") for r in records), 0,
                               f"{name}: no SQLError among the calls")


if __name__ == "__main__":
    unittest.main()

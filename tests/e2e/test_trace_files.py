"""The trace files the libraries write, shared by processes and found on disk:
two processes tracing DRDA at once (one long query while others start their
traces, each emptying the file) leave a file of whole lines with no zero
byte; trace files found with a mode others can read are made 0600 before
more is written into them; trace files of another user are never written."""
import os
import stat
import subprocess
import textwrap
import unittest

from e2e_support import HOST_PASSWORD, HOST_USER, PYTHON, SimulatedHostTest

HEADER = b"---------------DRDA-TRACE---------------\r\n"

TRACE_SETTINGS = ("[DRDA TRACE SECTION]\nDRDATrace=1\nAPPCTrace=1\nTraceFile=\\DRDA.TRC\n"
                  "[TRANSFER TRACE SECTION]\nXFERTrace=1\nAPPCTrace=1\nTraceFile=\\TRANSFER.TRC\n")

# One application: connects (the DRDA trace starts, emptying the file) and
# runs the given DRDA queries (a WHERE clause takes the DRDA path), then one
# on the transfer path.
APPLICATION = textwrap.dedent(f"""
    import pyodbc, sys
    cn = pyodbc.connect("DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}")
    print("connected", flush=True)
    rows = 0
    for _ in range(int(sys.argv[1])):
        rows += len(cn.cursor().execute(
            "SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE WHERE ROWNUM <= " + sys.argv[2]).fetchall())
    rows += len(cn.cursor().execute("SELECT CUSNUM FROM QIWS.QCUSTCDT").fetchall())
    print("rows", rows, flush=True)
""")


class TraceFilesOnDisk(SimulatedHostTest):
    def setUp(self):
        super().setUp()
        self.windir = self.env["QX400_WINDIR"]
        with open(os.path.join(self.windir, "QX400.INI"), "w") as f:
            f.write(TRACE_SETTINGS)

    def path(self, name):
        return os.path.join(self.windir, name)

    def application(self, queries, rows):
        return subprocess.Popen([PYTHON, "-c", APPLICATION, str(queries), str(rows)], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def finished(self, process, rows):
        output, _ = process.communicate(timeout=300)
        self.assertEqual(process.returncode, 0, output)
        self.assertIn(f"rows {rows}", output)

    def assertWholeLines(self, data, when, settled=True):
        # (The file is megabytes long: the messages show where, not the file.)
        if not settled:
            # Read while another process appends: its last group may be seen
            # half copied, so only the lines up to the last line end count.
            data = data[:data.rfind(b"\r\n") + 2]
        hole = data.find(b"\0")
        self.assertEqual(hole, -1, f"{when}: zero bytes from offset {hole} of {len(data)}, "
                                   "a group written at a stale offset")
        self.assertTrue(data.startswith(HEADER), f"{when}: {data[:200]!r}")
        self.assertTrue(data.endswith(b"\r\n"), f"{when}: {data[-200:]!r}")
        # Whole lines: every CR and LF belongs to a line end.
        rest = data.replace(b"\r\n", b"")
        self.assertEqual((rest.find(b"\r"), rest.find(b"\n")), (-1, -1), f"{when}: a line cut or mixed")

    def test_two_processes_tracing_at_once_leave_whole_lines(self):
        # A long run of DRDA groups, while other processes start their traces
        # into the same file one after another (each emptying it); the file
        # is looked at after each of them, while the long run goes on.
        queries, rows = 20, 5000
        long_run = self.application(queries, rows)
        self.assertEqual(long_run.stdout.readline().strip(), "connected")
        starts = 0
        while long_run.poll() is None and starts < 30:
            self.finished(self.application(1, 20), 20 + 12)
            starts += 1
            with open(self.path("DRDA.TRC"), "rb") as f:
                self.assertWholeLines(f.read(), f"after start {starts}", settled=False)
        self.finished(long_run, queries * rows + 12)
        self.assertGreater(starts, 1, "the long run ended before the other processes could start")
        with open(self.path("DRDA.TRC"), "rb") as f:
            data = f.read()
        self.assertWholeLines(data, "at the end")
        self.assertGreater(data.count(b"\r\n"), 100)

    def test_trace_files_found_readable_by_others_become_private(self):
        for name in ("DRDA.TRC", "TRANSFER.TRC"):
            with open(self.path(name), "wb") as f:
                f.write(b"an earlier run\r\n")
            os.chmod(self.path(name), 0o644)
        self.finished(self.application(1, 5), 5 + 12)
        for name in ("DRDA.TRC", "TRANSFER.TRC"):
            with self.subTest(file=name):
                st = os.stat(self.path(name))
                self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
                self.assertGreater(st.st_size, len(b"an earlier run\r\n"), "the trace went on in it")

    @unittest.skipUnless(os.geteuid() == 0, "making a file of another user needs root")
    def test_trace_files_of_another_user_are_never_written(self):
        other = 65534  # nobody
        for name in ("DRDA.TRC", "TRANSFER.TRC"):
            with open(self.path(name), "wb") as f:
                f.write(b"another user's file\r\n")
            os.chmod(self.path(name), 0o666)
            os.chown(self.path(name), other, other)
        self.finished(self.application(1, 5), 5 + 12)
        for name in ("DRDA.TRC", "TRANSFER.TRC"):
            with self.subTest(file=name):
                st = os.stat(self.path(name))
                self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (other, 0o666))
                with open(self.path(name), "rb") as f:
                    self.assertEqual(f.read(), b"another user's file\r\n")


if __name__ == "__main__":
    unittest.main()

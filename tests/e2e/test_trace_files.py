"""The trace files the libraries write, shared by processes and found on disk:
two processes tracing DRDA at once (one long query while others start their
traces, joining the file) leave a file of whole lines with no zero byte;
generated runs of several processes and threads, some under a file-size
limit, leave DRDA.TRC and TRANSFER.TRC of whole records that match the wire;
trace files found with a mode others can read are made 0600 before more is
written into them; trace files of another user are never written."""
import json
import os
import random
import re
import resource
import signal
import stat
import subprocess
import textwrap
import unittest

from e2e_support import HOST_PASSWORD, HOST_USER, PYTHON, SimulatedHostTest, wire_payload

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


# One process of a generated run: a connection per thread (each connect
# signs on; the process's first starts its DRDA trace), then, once told to
# go, each thread runs its queries: ("drda", n) reads n rows on the DRDA path
# (a WHERE clause), ("xfer",) the customer file on the transfer path.
WORKER = textwrap.dedent(f"""
    import json, sys, threading, pyodbc
    plans = json.loads(sys.argv[1])
    connections = [pyodbc.connect("DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}")
                   for _ in plans]
    print("connected", flush=True)
    sys.stdin.readline()
    failures = []
    def run(cn, plan):
        try:
            for query in plan:
                if query[0] == "drda":
                    sql = "SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE WHERE ROWNUM <= " + str(query[1])
                    expected = query[1]
                else:
                    sql, expected = "SELECT CUSNUM FROM QIWS.QCUSTCDT", 12
                got = len(cn.cursor().execute(sql).fetchall())
                if got != expected:
                    failures.append((sql, got))
        except Exception as e:
            failures.append(repr(e))
    threads = [threading.Thread(target=run, args=(cn, plan)) for cn, plan in zip(connections, plans)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("failures", failures, flush=True)
""")

TRANSFER_SELECT = "SELECT CUSNUM FROM QIWS/QCUSTCDT"
TRANSFER_LINE = re.compile(r"^\d\d:\d\d:\d\d\.\d{3} (\d+) (XFER|APPC) [^\r\n]*$")

# The lines that start a group of DRDA.TRC: a data-stream block, a fetched
# column, an APPC verb.
BLOCK_START = re.compile(r"^\w+ Buffer - DRDA BLOCK $")
COLUMN_START = re.compile(r"^Column Number: \d+ - (NULL VALUE|VAR LEN Size: (\d+)|Size: (\d+))$")
VERB_START = re.compile(r"^[A-Z_]+( - | +)[A-Z0-9]+$")
CELL = re.compile(r"<([0-9a-f]{2})>")
CONTINUED = " " * 20


def drda_groups(test, data, name):
    """The groups of a DRDA.TRC after checking that each is whole: its first
    line starts a group, and what it holds agrees with its own counts (a
    dumped buffer has the bytes its length line says, a column the bytes of
    its size, a block length its four header bytes)."""
    test.assertTrue(data.startswith(HEADER), f"{name}: {data[:200]!r}")
    test.assertEqual(data.count(HEADER), 1, f"{name}: a start emptied or joined the file twice")
    test.assertTrue(data.endswith(b"\r\n"), f"{name}: ends inside a line")
    test.assertEqual(data.find(b"\0"), -1, f"{name}: zero bytes")
    lines = data[len(HEADER):-2].decode("latin-1").split("\r\n")
    for n, line in enumerate(lines):
        test.assertNotRegex(line, "[\r\n]", f"{name} line {n + 2}: a line cut or mixed")
    groups = []
    for n, line in enumerate(lines):
        if BLOCK_START.match(line) or COLUMN_START.match(line) or VERB_START.match(line):
            groups.append((n + 2, [line]))
        else:
            test.assertTrue(groups, f"{name} line {n + 2}: no group starts with {line!r}")
            groups[-1][1].append(line)
    for at, group in groups:
        where = f"{name} group at line {at} ({group[0]!r})"
        column = COLUMN_START.match(group[0])
        if column:
            size = column.group(2) or column.group(3)
            cells = CELL.findall("".join(group[1:]))
            test.assertEqual(len(cells), int(size or 0), where)
            test.assertTrue(all(l.startswith(CONTINUED) for l in group[1:]), where)
        elif BLOCK_START.match(group[0]):
            for k, line in enumerate(group):
                if line.startswith("BLOCK LENGTH:"):
                    test.assertLess(k + 1, len(group), where)
                    test.assertEqual(len(CELL.findall(group[k + 1])), 4, where)
        else:
            test.assertTrue(all(l.startswith("    ") for l in group[1:]), where)
    return groups


def verb_buffers(test, groups, name):
    """The bytes of each SEND_DATA and RECEIVE_AND_WAIT verb, checked against
    the length the verb's own lines give."""
    buffers = []
    for at, group in groups:
        verb = group[0].split()[0]
        if verb not in ("SEND_DATA", "RECEIVE_AND_WAIT"):
            continue
        fields, dump, inside = {}, "", False
        for line in group[1:]:
            if line.startswith(CONTINUED) and inside:
                dump += line
                continue
            inside = line.startswith("    Buffer:")
            if inside:
                dump = line
            key, _, value = line.strip().partition(":")
            fields[key] = value.strip()
        length = fields.get("nSendDataLength" if verb == "SEND_DATA" else "nReceivedLength")
        if length is None or fields.get("return", "EHNAPPC_OK") != "EHNAPPC_OK" or not dump:
            continue
        cells = bytes(int(c, 16) for c in CELL.findall(dump))
        test.assertEqual(len(cells), int(length), f"{name} group at line {at} ({verb})")
        buffers.append(cells)
    return buffers


class TraceFilesOnDisk(SimulatedHostTest):
    def host_arguments(self):
        return ["--wire-log", os.path.join(self._tmp.name, "wire.pcap")]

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

    def generated_run(self, rng):
        """Several processes of several threads, some under a file-size limit,
        all started (each signed on, its traces started) before any of them
        runs a query or ends. Returns per process (pid, plans, limited)."""
        processes = []
        sizes = iter(rng.sample(range(100, 1000), 60))  # distinct: each query's own text
        for _ in range(rng.randint(2, 4)):
            plans = [[("drda", next(sizes)) if rng.random() < 0.6 else ("xfer",)
                      for _ in range(rng.randint(1, 4))] for _ in range(rng.randint(1, 3))]
            limit = rng.choice([None, None, rng.randint(2_000, 400_000)])

            def limited(limit=limit):
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                if limit is not None:
                    resource.setrlimit(resource.RLIMIT_FSIZE,
                                       (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
            child = subprocess.Popen([PYTHON, "-c", WORKER, json.dumps(plans)], env=self.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, preexec_fn=limited)
            processes.append((child, plans, limit))
        for child, _, _ in processes:
            self.assertEqual(child.stdout.readline().strip(), "connected")
        for child, _, _ in processes:
            child.stdin.write("go\n")
            child.stdin.flush()
        for child, _, _ in processes:
            output, _ = child.communicate(timeout=300)
            self.assertEqual(child.returncode, 0, output)
            self.assertIn("failures []", output)
        return [(child.pid, plans, limit) for child, plans, limit in processes]

    def test_generated_processes_and_threads_leave_whole_records_of_the_wire(self):
        seed = int(os.environ.get("QX_WIRETRACE_SEED", random.randrange(1 << 30)))
        print(f"QX_WIRETRACE_SEED={seed}", flush=True)
        rng = random.Random(seed)
        for round_number in range(3):
            for name in ("DRDA.TRC", "TRANSFER.TRC"):
                if os.path.exists(self.path(name)):
                    os.remove(self.path(name))
            wire_log = os.path.join(self._tmp.name, "wire.pcap")
            wire_before = len(wire_payload(wire_log)) if os.path.exists(wire_log) else 0
            processes = self.generated_run(rng)
            when = f"seed {seed} round {round_number}: {processes}"
            # (Complete: the host logs a turn before its reply, and every
            # traced send waited for a reply.)
            wire = wire_payload(wire_log)[wire_before:]
            with open(self.path("DRDA.TRC"), "rb") as f:
                drda = f.read()
            groups = drda_groups(self, drda, when)
            # Every buffer traced went over the wire, as often as traced.
            traced = {}
            for buffer in verb_buffers(self, groups, when):
                traced[buffer] = traced.get(buffer, 0) + 1
            for buffer, count in traced.items():
                self.assertLessEqual(count, wire.count(buffer),
                                     f"{when}: a traced buffer the wire lacks: {buffer[:40].hex()}")
            # A process without a limit left every statement it sent.
            sent = b"".join(b for b in traced)
            for pid, plans, limit in processes:
                if limit is None:
                    for query in (q for plan in plans for q in plan if q[0] == "drda"):
                        self.assertIn(f"ROWNUM <= {query[1]}".encode("cp037"), sent,
                                      f"{when}: pid {pid}'s statement is missing")
            # TRANSFER.TRC: whole lines of the run's processes; one without a
            # limit left each of its requests and fetched records.
            if any(q[0] == "xfer" for _, plans, _ in processes for plan in plans for q in plan):
                with open(self.path("TRANSFER.TRC"), "rb") as f:
                    transfer = f.read().decode("latin-1")
                self.assertTrue(transfer.endswith("\r\n"), when)
                pids = {str(pid) for pid, _, _ in processes}
                lines = transfer[:-2].split("\r\n")
                for line in lines:
                    match = TRANSFER_LINE.match(line)
                    self.assertTrue(match and match.group(1) in pids, f"{when}: {line!r}")
                for pid, plans, limit in processes:
                    if limit is not None:
                        continue
                    runs = sum(q[0] == "xfer" for plan in plans for q in plan)
                    own = [l for l in lines if l.split(" ")[1] == str(pid)]
                    self.assertEqual(sum(f"text '{TRANSFER_SELECT}' -> 0 handle" in l for l in own),
                                     runs, f"{when}: pid {pid}'s requests")
                    self.assertEqual(sum(" kind 3 -> 0 length " in l for l in own), 12 * runs,
                                     f"{when}: pid {pid}'s records")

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

    def test_links_at_the_trace_names_are_refused_and_said(self):
        # A hard or symbolic link planted at DRDA.TRC and TRANSFER.TRC, to a
        # file elsewhere, or a symbolic link at a directory of their paths,
        # to a directory elsewhere that holds files of those names: the
        # files keep their bytes and mode, the traces are off, and each says
        # which file and why in a box of its library.
        elsewhere = os.path.join(self._tmp.name, "elsewhere")
        os.makedirs(elsewhere)
        linked = os.path.join(self.windir, "linked")
        cases = (("hard", "", "(a file with another name (a hard link))"),
                 ("symbolic", "", "(a symbolic link)"),
                 ("directory", "linked", f"(a symbolic link at {linked})"))
        for kind, directory, why in cases:
            with self.subTest(link=kind):
                with open(os.path.join(self.windir, "QX400.INI"), "w") as f:
                    f.write(TRACE_SETTINGS.replace("=\\", "=\\" + directory + "\\"
                                                   if directory else "=\\"))
                targets, paths = {}, {}
                if directory:
                    os.makedirs(os.path.join(elsewhere, kind))
                    os.symlink(os.path.join(elsewhere, kind), linked)
                for name in ("DRDA.TRC", "TRANSFER.TRC"):
                    if directory:
                        targets[name] = os.path.join(elsewhere, kind, name)
                        paths[name] = os.path.join(linked, name)
                    else:
                        targets[name] = os.path.join(elsewhere, f"{kind}-{name}")
                        paths[name] = self.path(name)
                    with open(targets[name], "wb") as f:
                        f.write(b"keep\n")
                    os.chmod(targets[name], 0o644)
                    if os.path.lexists(self.path(name)):
                        os.unlink(self.path(name))
                    if kind == "hard":
                        os.link(targets[name], paths[name])
                    elif kind == "symbolic":
                        os.symlink(targets[name], paths[name])
                transcript = os.path.join(self._tmp.name, f"transcript-{kind}")
                self.env["QX400_UI"] = "headless"
                self.env["QX400_UI_TRANSCRIPT"] = transcript
                self.finished(self.application(1, 5), 5 + 12)
                for name, target in targets.items():
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), b"keep\n", name)
                    self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o644, name)
                with open(transcript) as f:
                    said = f.read()
                for name, caption in (("DRDA.TRC", "WENDOK LIBRARY Error!"),
                                      ("TRANSFER.TRC", "XFER LIBRARY Error!")):
                    text = (f"Could not open Trace File:\\r\\n{paths[name]}\\r\\n{why}")
                    self.assertIn(text, said)
                    self.assertRegex(said, re.escape(caption) + r'.*' + re.escape(text))

    def test_a_link_at_the_transcripts_name_is_refused_and_said(self):
        # The dialogs' transcript is refused as a trace file is: the linked
        # file keeps its bytes, and the refusal is said on the standard error.
        target = os.path.join(self._tmp.name, "elsewhere-transcript")
        with open(target, "w") as f:
            f.write("keep\n")
        transcript = os.path.join(self._tmp.name, "transcript")
        os.link(target, transcript)
        # A box to write: the DRDA trace's file is refused.
        os.symlink(target, self.path("DRDA.TRC"))
        self.env["QX400_UI"] = "headless"
        self.env["QX400_UI_TRANSCRIPT"] = transcript
        process = self.application(1, 5)
        output, _ = process.communicate(timeout=300)
        self.assertEqual(process.returncode, 0, output)
        with open(target) as f:
            self.assertEqual(f.read(), "keep\n")
        self.assertIn(f"QX400_UI_TRANSCRIPT: Could not open Trace File: {transcript} "
                      "(a file with another name (a hard link))", output)
        self.assertEqual(output.count("QX400_UI_TRANSCRIPT:"), 1, output)


if __name__ == "__main__":
    unittest.main()

"""The assistant program KAVIRA32 as it runs without a display: one copy per
user, the memory exchange areas filled from "QX400.INI" at its start, and the
environment test against the simulated host, driven by a UI script, with the
log compared to golden texts and saved to a file."""
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

import e2e_support
from e2e_support import BIN_DIR, HOST_PASSWORD, HOST_USER

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "golden")
TITLE = "VL/Rovadu"
LOG_COLUMNS = 50        # the log edit's width in characters
SAVED_LINE_MAX = 100    # characters of a saved log line


def unquote(text):
    """The transcript's quoted text back as the control held it."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c)
            i += 1
            continue
        e = text[i + 1]
        if e == "x":
            out.append(chr(int(text[i + 2:i + 4], 16)))
            i += 4
            continue
        out.append({"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}[e])
        i += 2
    return "".join(out)


def wrapped_lines(text, columns):
    """The lines of a word-wrapping edit control, written from its rule: line
    breaks end lines; a longer line wraps after the last blank that fits
    (blanks at the wrap stay on the line), inside a longer word after
    `columns` characters."""
    lines = []
    for hard in text.replace("\r\n", "\n").split("\n"):
        wrapped = False
        while len(hard) > columns:
            cut = columns
            if hard[cut] == " ":
                while cut < len(hard) and hard[cut] == " ":
                    cut += 1
            else:
                blank = hard.rfind(" ", 0, columns)
                if blank > len(hard) - len(hard.lstrip(" ")):
                    cut = blank + 1
                    while cut < len(hard) and hard[cut] == " ":
                        cut += 1
            lines.append(hard[:cut])
            hard = hard[cut:]
            wrapped = True
        if hard or not wrapped:
            lines.append(hard)
    return lines


class AssistantRun:
    """One headless assistant process with its transcript."""

    def __init__(self, test, program=None, script=None, env=None, args=()):
        self.test = test
        self.env = dict(env or test.env)
        tmp = test._tmp.name
        self.transcript = os.path.join(tmp, "transcript.txt")
        self.env["QX400_UI_TRANSCRIPT"] = self.transcript
        self.env["QX400_UI"] = "headless"
        if script is not None:
            path = os.path.join(tmp, "script.txt")
            with open(path, "w") as f:
                f.write(script)
            self.env["QX400_UI_SCRIPT"] = path
        self.out = open(os.path.join(tmp, "kavira32.out"), "w+")
        self.process = subprocess.Popen([program or os.path.join(BIN_DIR, "kavira32"), *args],
                                        stdout=self.out, stderr=subprocess.STDOUT, env=self.env)
        test.addCleanup(self.stop)

    def text(self):
        try:
            with open(self.transcript) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_for(self, line, timeout=90):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if line in self.text():
                return True
            if self.process.poll() is not None and line not in self.text():
                break
            time.sleep(0.05)
        self.out.seek(0)
        self.test.fail(f"no {line!r} in the transcript:\n{self.text()}\nprogram output:\n{self.out.read()}")

    def wait(self, timeout=120):
        return self.process.wait(timeout=timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.out.close()


class SingleInstanceAndAreasTest(e2e_support.HermeticOdbcTest):
    DATA_SOURCES = {"QXTEST": {"Server": "TESTSYS", "SDK": "0"},
                    "OTHER": {"Server": "TESTSYS", "SDK": "0"}}

    def shm(self, name):
        path = e2e_support.ipc_path(self.env, name)
        with open(path, "rb") as f:
            return f.read()

    def tearDown(self):
        e2e_support.remove_ipc_objects(self.env.get("QX400_IPC_NAMESPACE", ""), self.env)
        super().tearDown()

    def test_a_second_copy_ends_at_once_and_brings_the_first_to_the_front(self):
        first = AssistantRun(self)
        first.wait_for(f'frame "{TITLE}" shown headless')
        # "At once" is an event, not a span: the second copy ends by itself
        # (the timeout only bounds a hang) without showing a frame of its own
        # (the shared transcript holds one "shown headless" below).
        second = subprocess.run([os.path.join(BIN_DIR, "kavira32")], env=first.env,
                                capture_output=True, text=True, timeout=90)
        self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
        first.wait_for(f'frame "{TITLE}" brought to the front')
        self.assertEqual(first.text().count("shown headless"), 1)
        self.assertIsNone(first.process.poll())
        # A termination signal closes the frame and ends the program cleanly.
        first.process.send_signal(signal.SIGTERM)
        self.assertEqual(first.wait(), 0)
        self.assertIn(f'frame "{TITLE}" closed', first.text())

    def test_start_creates_the_areas_and_fills_them_from_the_settings_file(self):
        windir = self.env["QX400_WINDIR"]
        with open(os.path.join(windir, "QX400.INI"), "w") as f:
            f.write("[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\all.log\n"
                    "[QXTEST]\nTraceFlag=1\nSQLFetch=1\nDebugFlag=1\nSelect=1\nTraceFileName=\\q.log\n"
                    "[Gone]\nTraceFlag=1\n[CURSOR SECTION]\nCursor=0\n")
        run = AssistantRun(self)
        run.wait_for(f'frame "{TITLE}" shown headless')
        glb, sfx, flg = (self.shm(f"QX400_MemoryExchangeArea.{n}") for n in ("GLB", "SFX", "FLG"))
        self.assertEqual((len(flg), len(sfx), len(glb)), (6000, 1000, 200))
        self.assertEqual(glb[0], 0x30)  # master switch, global trace selected
        self.assertEqual(glb[1:glb.index(0, 1)], b"\\all.log")
        self.assertEqual(sfx, bytes(1000))
        # One record per data source, in the driver manager's order.
        records = {}
        for i in range(34):
            rec = flg[i * 172:(i + 1) * 172]
            if rec[0] == 0:
                break
            name = rec[:rec.index(0)].decode()
            records[name] = (rec[80:90], rec[90:92], rec[92:rec.index(0, 92)].decode())
        self.assertEqual(set(records), {"QXTEST", "OTHER"})
        bits, debug, file = records["QXTEST"]
        self.assertEqual(bits, bytes([0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x01]))  # SQLFetch (13), trace on
        self.assertEqual(debug, bytes([0x01, 0x01]))  # SELECT, inspection on
        self.assertEqual(file, "\\q.log")
        self.assertEqual(records["OTHER"], (bytes(10), bytes(2), "\\dtrace.log"))
        # The section of a vanished data source is gone; the fixed ones stay.
        with open(os.path.join(windir, "QX400.INI")) as f:
            ini = f.read()
        self.assertNotIn("[Gone]", ini)
        self.assertIn("[CURSOR SECTION]", ini)
        # Ended cleanly (a termination signal), the program leaves the areas
        # with every switch off: applications that map them later ask nothing.
        run.stop()
        self.assertEqual(run.process.returncode, 0)
        self.assertEqual(self.shm("QX400_MemoryExchangeArea.GLB")[0], 0)

    def test_the_tool_bar_shows_each_buttons_status_text_and_pins_the_frame(self):
        script = "".join(f"hover {c}\n" for c in (32782, 32783, 32779, 32780, 32785, 0))
        script += "command 32785\ncommand 32785\nclose\n"
        run = AssistantRun(self, script=script)
        self.assertEqual(run.wait(), 0)
        statuses = re.findall(r'^status "(.*)"$', run.text(), re.M)
        self.assertEqual(statuses, ["Debug and Trace setting", "Test Environment", "Help", "About Box",
                                    "Set/Reset OnTop Property", "Ready"])
        text = run.text()
        self.assertLess(text.index("stays on top"), text.index("no longer on top"))

    def test_a_missing_driver_library_is_reported_once_and_the_frame_still_runs(self):
        alone = os.path.join(self._tmp.name, "alone")
        os.makedirs(alone)
        shutil.copy(os.path.join(BIN_DIR, "kavira32"), alone)
        run = AssistantRun(self, program=os.path.join(alone, "kavira32"), script="close\n")
        self.assertEqual(run.wait(), 0)
        text = run.text()
        self.assertEqual(text.count('msgbox caption="VL/Rovadu Error!" '
                                    'text="Tried unsuccessfully to load MORVEN32.DLL"'), 1, text)
        self.assertIn(f'frame "{TITLE}" shown headless', text)

    def test_a_headless_assistant_whose_starter_has_already_ended_ends_at_once(self):
        # The driver's connect does not wait: its application may be gone
        # before the program looks for it.
        gone = subprocess.Popen(["/bin/true"])
        gone.wait()
        run = AssistantRun(self, args=[f"--starter={gone.pid}"])
        self.assertEqual(run.wait(timeout=90), 0)
        self.assertIn(f'frame "{TITLE}" closed', run.text())

    def test_the_program_exports_its_one_function(self):
        out = subprocess.run(["nm", "-D", "--defined-only", os.path.join(BIN_DIR, "kavira32")],
                             capture_output=True, text=True, check=True).stdout
        self.assertRegex(out, r"\bT DoNothing\b")


def environment_test_script(dsn, user, password, save_to=None):
    steps = ["command 32783", "dialog 101", f'select 1003 "{dsn}"', f'set 1001 "{user}"',
             f'set 1002 "{password}"', "click 1004"]
    if save_to:
        steps += ["click 1005", 'dialog "Save As"', f'set 1152 "{save_to}"', "click 1"]
    steps += ["click 1", "close"]
    return "\n".join(steps) + "\n"


class EnvironmentTestAgainstTheHost(e2e_support.SimulatedHostTest):
    DATA_SOURCES = {
        "QXHOST": dict(e2e_support.HOST_DSN["QXHOST"]),
        "NOSUCHSYS": dict(e2e_support.HOST_DSN["QXHOST"], Server="NOSUCHSYS"),
        "OTHERRDB": dict(e2e_support.HOST_DSN["QXHOST"], RDBName="NOSUCHRDB"),
        "GERMAN": dict(e2e_support.HOST_DSN["QXHOST"], CodePage="273"),
    }

    def run_test(self, dsn, password=HOST_PASSWORD, program=None, save_to=None, user=HOST_USER.lower()):
        run = AssistantRun(self, program=program,
                           script=environment_test_script(dsn, user, password, save_to))
        self.assertEqual(run.wait(), 0)
        text = run.text()
        self.assertIn(f'frame "{TITLE}" closed', text)
        closed = text.index('dialog 101 "VL/Rovadu Test" closed')
        match = re.search(r'^  edit 1000 text="((?:[^"\\]|\\.)*)"', text[closed:], re.M)
        self.assertTrue(match, text)
        log = unquote(match.group(1))
        # The password edit was wiped once the test had read it; the test
        # cannot be run again from the same dialog.
        after = text[closed:]
        self.assertRegex(after, r"(?m)^  edit 1002 password=empty disabled")
        self.assertRegex(after, r'(?m)^  button 1004 "Start Test" disabled')
        self.assertRegex(after, r"(?m)^  edit 1001 .* disabled")
        self.assertRegex(after, r"(?m)^  combo 1003 .* disabled")
        # Neither the user id nor the password ever reaches the log or the transcript.
        for secret in (password, password.upper()):
            self.assertNotIn(secret, text)
        self.assertNotIn(HOST_USER, log)
        return log, text

    def assert_golden(self, log, name):
        # Every line break of the log is CR LF.
        self.assertNotRegex(log, r"\r(?!\n)|(?<!\r)\n")
        with open(os.path.join(GOLDEN, name)) as f:
            expected = f.read()
        self.assertEqual(log.replace("\r\n", "\n"), expected)

    def test_a_good_data_source_passes_every_step(self):
        log, _ = self.run_test("QXHOST")
        self.assert_golden(log, "environment_test_good.txt")

    def test_a_bad_password_stops_at_the_transfer_test(self):
        log, _ = self.run_test("QXHOST", password="Wrong-pw1")
        self.assert_golden(log, "environment_test_bad_password.txt")

    def test_a_user_id_longer_than_the_host_takes_is_not_sent(self):
        # Sent, it would read as a host that cannot be reached.
        log, _ = self.run_test("QXHOST", user="u" * 11)
        self.assertIn("DLL Test completed successfully.", log)
        self.assertIn("User ID exceeds maximum length of 10 characters", log)
        self.assertNotIn("TRANSFER TEST", log)
        self.assertNotIn("(258)", log)

    def test_an_unknown_system_stops_at_the_transfer_test(self):
        log, _ = self.run_test("NOSUCHSYS")
        self.assert_golden(log, "environment_test_unknown_system.txt")

    def test_an_unknown_relational_database_fails_the_drda_test(self):
        log, _ = self.run_test("OTHERRDB")
        self.assert_golden(log, "environment_test_unknown_rdb.txt")

    def test_a_missing_library_ends_the_test_and_the_saved_log_keeps_the_line_rule(self):
        # The program beside all its libraries but the transfer library.
        alone = os.path.join(self._tmp.name, "alone")
        os.makedirs(alone)
        shutil.copy(os.path.join(BIN_DIR, "kavira32"), alone)
        for name in os.listdir(BIN_DIR):
            if name.endswith(".so") and name != "librispel32.so":
                os.symlink(os.path.join(BIN_DIR, name), os.path.join(alone, name))
        saved = os.path.join(self._tmp.name, "TEST.TXT")
        log, _ = self.run_test("QXHOST", program=os.path.join(alone, "kavira32"), save_to=saved)
        self.assert_golden(log, "environment_test_missing_library.txt")

        with open(saved, "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n"))
        lines = data.decode().split("\r\n")[:-1]
        self.assertNotIn("\n", "".join(lines))
        self.assertEqual(lines, [l[:SAVED_LINE_MAX] for l in wrapped_lines(log, LOG_COLUMNS)])
        self.assertTrue(all(len(l) <= SAVED_LINE_MAX for l in lines))
        # The reason of the failed load is wider than the log: it wraps.
        reason = [l for l in lines if l.startswith("System Error: ")]
        self.assertTrue(reason and len(reason[0]) <= LOG_COLUMNS + 1, lines)

    def test_the_test_speaks_the_data_sources_code_page_and_traces_as_the_settings_say(self):
        trace = os.path.join(self._tmp.name, "xfer.trc")
        with open(os.path.join(self.env["QX400_WINDIR"], "QX400.INI"), "w") as f:
            f.write(f"[TRANSFER TRACE SECTION]\nXFERTrace=1\nAPPCTrace=2\nTraceFile={trace}\n")
        log, _ = self.run_test("GERMAN")
        self.assert_golden(log, "environment_test_good.txt")
        with open(trace, "rb") as f:
            lines = f.read().decode(errors="replace").splitlines()
        starts = [l for l in lines if " XFER " in l and " ccsid " in l]
        self.assertTrue(starts, lines)
        self.assertTrue(all(" ccsid 273 " in l for l in starts), starts)
        # The user id typed in lower case went out in upper case.
        self.assertTrue(all(f" user '{HOST_USER}' " in l for l in starts), starts)
        # APPCTrace=2 is not 1: no APPC trace lines.
        self.assertFalse([l for l in lines if " APPC " in l])
        for line in lines:
            self.assertNotIn(HOST_PASSWORD.upper(), line)


DRIVER_SESSION = r"""
import ctypes, json, os, sys, time
lib = ctypes.CDLL("libodbc.so.2")
p = ctypes.c_void_p
transcript = os.environ["QX400_UI_TRANSCRIPT"]
def seen(line):
    try:
        with open(transcript) as f:
            return line in f.read()
    except FileNotFoundError:
        return False
out = {}
env = p()
lib.SQLAllocEnv(ctypes.byref(env))
dbcs, times = [], []
for _ in range(2):
    dbc = p()
    lib.SQLAllocConnect(env, ctypes.byref(dbc))
    started = time.monotonic()
    rc = lib.SQLConnect(dbc, sys.argv[1].encode(), -3, b"%(user)s", -3, b"%(password)s", -3)
    times.append(time.monotonic() - started)
    out.setdefault("connects", []).append(rc)
    dbcs.append(dbc)
out["connect_seconds"] = times
if sys.argv[2] != "quick":
    # An application at work while the assistant comes up (the connect does
    # not wait for it).
    deadline = time.monotonic() + 90
    while not seen('frame "VL/Rovadu" shown headless') and time.monotonic() < deadline:
        time.sleep(0.05)
if sys.argv[2] == "vanish":
    print("RESULT " + json.dumps(out), flush=True)
    os._exit(0)          # no disconnect, no SQLFreeEnv
for dbc in dbcs:
    lib.SQLDisconnect(dbc)
    lib.SQLFreeConnect(dbc)
lib.SQLFreeEnv(env)
deadline = time.monotonic() + 60
while seen('frame "VL/Rovadu" shown headless') and not seen('frame "VL/Rovadu" closed') \
        and time.monotonic() < deadline:
    time.sleep(0.05)
out["closed_while_running"] = seen('frame "VL/Rovadu" closed')
# The assistant gives up its window last of all: the next session may start
# one only once this one has ended (the driver reaps its child).
def children():
    kids = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/children") as f:
                kids += f.read().split()
        except FileNotFoundError:
            pass  # a thread that ended meanwhile (the driver's reaper among them)
    return kids
# An assistant asked to end as it comes up ends only once it is up, which a
# loaded machine (a sanitizer build beside other tests) may take long over:
# a bound of its own, far above what a working one needs.
deadline = time.monotonic() + 180
while children() and time.monotonic() < deadline:
    time.sleep(0.05)
out["ended_while_running"] = not children()
print("RESULT " + json.dumps(out))
""" % {"user": HOST_USER, "password": HOST_PASSWORD}

# Connects, waits until the assistant that the connect started is up (the
# connect itself does not wait), then runs one SELECT.
INSPECTED_SESSION = r"""
import ctypes, os, sys, time
lib = ctypes.CDLL("libodbc.so.2")
p = ctypes.c_void_p
transcript = os.environ["QX400_UI_TRANSCRIPT"]
def seen(line):
    try:
        with open(transcript) as f:
            return line in f.read()
    except FileNotFoundError:
        return False
env, dbc, stmt = p(), p(), p()
lib.SQLAllocEnv(ctypes.byref(env))
lib.SQLAllocConnect(env, ctypes.byref(dbc))
rc = lib.SQLConnect(dbc, sys.argv[1].encode(), -3, b"%(user)s", -3, b"%(password)s", -3)
deadline = time.monotonic() + 90
while not seen('frame "VL/Rovadu" shown headless') and time.monotonic() < deadline:
    time.sleep(0.05)
lib.SQLAllocStmt(dbc, ctypes.byref(stmt))
executed = lib.SQLExecDirect(stmt, b"SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0", -3)
print("RESULT %%d %%d" %% (rc, executed), flush=True)
lib.SQLFreeStmt(stmt, 1)
lib.SQLDisconnect(dbc)
lib.SQLFreeConnect(dbc)
lib.SQLFreeEnv(env)
""" % {"user": HOST_USER, "password": HOST_PASSWORD}


# Connects and runs one SELECT, without any wait for an assistant; with the
# argument "reap" it waits at its end until the assistant that its connect
# started (a child of this process) has ended.
PLAIN_SESSION = r"""
import ctypes, os, sys, time
lib = ctypes.CDLL("libodbc.so.2")
p = ctypes.c_void_p
env, dbc, stmt = p(), p(), p()
lib.SQLAllocEnv(ctypes.byref(env))
lib.SQLAllocConnect(env, ctypes.byref(dbc))
rc = lib.SQLConnect(dbc, sys.argv[1].encode(), -3, b"%(user)s", -3, b"%(password)s", -3)
lib.SQLAllocStmt(dbc, ctypes.byref(stmt))
executed = lib.SQLExecDirect(stmt, b"SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0", -3)
print("RESULT %%d %%d" %% (rc, executed), flush=True)
lib.SQLFreeStmt(stmt, 1)
lib.SQLDisconnect(dbc)
lib.SQLFreeConnect(dbc)
lib.SQLFreeEnv(env)
def children():
    kids = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(f"/proc/self/task/{task}/children") as f:
                kids += f.read().split()
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return kids
deadline = time.monotonic() + 60
while sys.argv[2:] == ["reap"] and children() and time.monotonic() < deadline:
    time.sleep(0.05)
""" % {"user": HOST_USER, "password": HOST_PASSWORD}


class TheDriverStartsAndClosesTheAssistant(e2e_support.SimulatedHostTest):
    DATA_SOURCES = {
        "SDKON": dict(e2e_support.HOST_DSN["QXHOST"], SDK="1 - SDK Active"),
        "NOKEY": {k: v for k, v in e2e_support.HOST_DSN["QXHOST"].items() if k != "SDK"},
        "SDKOFF": dict(e2e_support.HOST_DSN["QXHOST"], SDK="0 - No SDK"),
    }

    def session(self, dsn, how="free"):
        transcript = os.path.join(self._tmp.name, f"transcript-{dsn}-{how}.txt")
        self.env["QX400_UI_TRANSCRIPT"] = transcript
        code, output = self.run_program([e2e_support.PYTHON, "-c", DRIVER_SESSION, dsn, how],
                                        timeout=400)
        lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
        self.assertTrue(lines, output)
        result = __import__("json").loads(lines[-1][len("RESULT "):])
        self.assertEqual(result["connects"], [0, 0], output)
        return result, transcript

    @staticmethod
    def read(path, wait_for=None, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            try:
                with open(path) as f:
                    text = f.read()
            except FileNotFoundError:
                text = ""
            if wait_for is None or wait_for in text or time.monotonic() > deadline:
                return text
            time.sleep(0.05)

    def test_a_data_source_with_the_assistant_on_starts_it_once_and_the_last_environment_closes_it(self):
        for dsn in ("SDKON", "NOKEY"):
            result, transcript = self.session(dsn)
            text = self.read(transcript)
            self.assertEqual(text.count(f'frame "{TITLE}" shown headless'), 1, (dsn, text))
            self.assertNotIn("brought to the front", text, dsn)  # no second copy was started
            self.assertTrue(result["closed_while_running"], (dsn, text))
            self.assertTrue(result["ended_while_running"], (dsn, text))
            # That the connect never waits for the window is shown without a
            # clock by StartAssistantTest.TheConnectionNeverWaitsForTheProgram
            # (a limit in seconds here failed on a loaded machine).

    def test_an_application_done_before_the_assistant_is_up_leaves_none_behind(self):
        # Freed at once: the assistant gets a close request, or, when it has
        # no window yet, is asked to end as it comes up.
        result, transcript = self.session("SDKON", how="quick")
        self.assertTrue(result["ended_while_running"], self.read(transcript))
        self.assertNotIn("brought to the front", self.read(transcript))

    def test_a_data_source_with_the_assistant_off_starts_none(self):
        _, transcript = self.session("SDKOFF", how="quick")
        self.assertNotIn("frame", self.read(transcript))

    def test_an_application_that_ends_without_freeing_leaves_no_assistant_behind(self):
        _, transcript = self.session("SDKON", how="vanish")
        text = self.read(transcript, wait_for=f'frame "{TITLE}" closed')
        self.assertIn(f'frame "{TITLE}" shown headless', text)
        self.assertIn(f'frame "{TITLE}" closed', text)

    def test_the_area_of_the_assistant_it_started_reaches_the_drivers_statement_inspection(self):
        # The assistant fills its areas from "QX400.INI"; the connection that
        # started it finds the data source's inspection flags there.
        with open(os.path.join(self.env["QX400_WINDIR"], "QX400.INI"), "w") as f:
            f.write("[SDKON]\nDebugFlag=1\nSelect=1\n")
        transcript = os.path.join(self._tmp.name, "transcript-inspect.txt")
        self.env["QX400_UI_TRANSCRIPT"] = transcript
        code, output = self.run_program([e2e_support.PYTHON, "-c", INSPECTED_SESSION, "SDKON"])
        self.assertIn("RESULT 0 0", output)
        text = self.read(transcript, wait_for=f'frame "{TITLE}" closed')
        self.assertEqual(text.count(f'frame "{TITLE}" shown headless'), 1, text)
        # Without a display the driver's inspection dialog is noted, not shown.
        self.assertIn('dialog 113 "VL/ODBC Debug" not shown', text)

    def test_an_assistant_that_has_ended_leaves_no_switch_behind(self):
        # SDKOFF's statement inspection is on in the settings: the assistant
        # that SDKON's session starts puts it into the areas, which outlive
        # that assistant. Once it has ended, an application on SDKOFF (which
        # starts no assistant) is stopped for no statement.
        with open(os.path.join(self.env["QX400_WINDIR"], "QX400.INI"), "w") as f:
            f.write("[SDKOFF]\nDebugFlag=1\nSelect=1\n[GlobalTraceSection]\nGlobalTrace=1\n")
        result, transcript = self.session("SDKON")
        text = self.read(transcript, wait_for=f'frame "{TITLE}" closed')
        self.assertIn(f'frame "{TITLE}" closed', text)
        self.assertTrue(result["ended_while_running"], text)
        after = os.path.join(self._tmp.name, "transcript-after-the-end.txt")
        self.env["QX400_UI_TRANSCRIPT"] = after
        code, output = self.run_program([e2e_support.PYTHON, "-c", PLAIN_SESSION, "SDKOFF"])
        self.assertIn("RESULT 0 0", output)
        self.assertNotIn("dialog 113", self.read(after))

    def inspection_switches(self, dsn):
        """A data source's verb mask and inspection flags in the area, or None."""
        path = e2e_support.ipc_path(self.env, e2e_support.AREA_NAME)
        with open(path, "rb") as f:
            area = f.read()
        size = e2e_support.RECORD_SIZE
        for i in range(len(area) // size):
            record = area[i * size:(i + 1) * size]
            if record[0] == 0:
                break
            if record[:record.index(0)].decode() == dsn:
                return record[e2e_support.VERB_MASK], record[e2e_support.FLAGS]
        return None

    def test_the_switches_of_a_killed_assistant_stop_no_statement(self):
        # Both data sources inspect their SELECT statements in the settings.
        ini = os.path.join(self.env["QX400_WINDIR"], "QX400.INI")
        with open(ini, "w") as f:
            f.write("[SDKOFF]\nDebugFlag=1\nSelect=1\n[SDKON]\nDebugFlag=1\nSelect=1\n")
        on = (e2e_support.SELECT_BIT, e2e_support.INSPECTION_ON)
        assistant = AssistantRun(self)
        assistant.wait_for(f'frame "{TITLE}" shown headless')

        def statement_inspected(dsn, name):
            transcript = os.path.join(self._tmp.name, f"transcript-{name}.txt")
            self.env["QX400_UI_TRANSCRIPT"] = transcript
            code, output = self.run_program(
                [e2e_support.PYTHON, "-c", PLAIN_SESSION, dsn, "reap"])
            self.assertIn("RESULT 0 0", output, name)
            return "dialog 113" in self.read(transcript)

        # While the assistant runs, its switch stops the statement.
        self.assertTrue(statement_inspected("SDKOFF", "running"))
        # Killed, it leaves its switches on in the areas that outlive it...
        assistant.process.send_signal(signal.SIGKILL)
        assistant.wait()
        self.assertEqual(self.inspection_switches("SDKOFF"), on)
        self.assertEqual(self.inspection_switches("SDKON"), on)
        # ...which stop no statement of the next application,
        self.assertFalse(statement_inspected("SDKOFF", "killed"))
        # nor the first statement of one whose connect starts a new assistant
        # (the connect does not wait for it): whether that statement comes
        # before the new assistant is up or after, the old switch does not
        # count, and the new assistant's settings turn inspection off.
        with open(ini, "w") as f:
            f.write("[SDKON]\nDebugFlag=0\n")
        self.assertFalse(statement_inspected("SDKON", "restarted"))


if __name__ == "__main__":
    unittest.main()

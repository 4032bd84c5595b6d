"""docs/using.md's steps, run as the page writes them: its ini blocks become
the files it names, its shell blocks run in order with bash in a temporary
home (the router's partner table lands in the default Windows directory
under it), the first one, the simulated host, in the background as in a
terminal of its own, and the last one queries that host through unixODBC.
Only the directories of the build and the address the host printed are put
in for the page's examples. Then the page's statements run through the data
source the steps made, and every connect failure of its table that the
simulated host can produce is produced and compared with the table's row."""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import textwrap
import time
import unittest

from e2e_support import BIN_DIR, PYTHON, remove_ipc_objects
from odbc_env import DRIVER_NAME

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PAGE = os.path.join(SOURCE_DIR, "docs", "using.md")
DEMO = os.path.join(SOURCE_DIR, "scripts", "demo.sh")
# The scratch tree the install step is run in, beside build/ (at the same
# depth, so that the compiler cache serves its objects).
SCRATCH_TREE = "build-install-step"
# The page's example values and what this run puts in their place.
INSTALL_DIR = "/opt/qx400/lib/qx400"
BUILD_BIN = "build/bin/"
PAGE_ADDRESS = "127.0.0.1:41234"
PAGE_SERVER = "MYSYS"
DSN, USER, PASSWORD = "MYAS400", "QUSER", "your-password"
# PHP loads its extensions with RTLD_DEEPBIND, which the sanitizer runtime
# refuses: under the sanitizer tree the PHP notes are not run.
PHP = shutil.which("php")
PHP_USABLE = PHP is not None and "libasan" not in os.environ.get("LD_PRELOAD", "")
# A value with a national character (the sample's), and the page's PHP line
# that converts text to UTF-8.
NATIONAL_QUERY = "SELECT FIXED FROM TESTLIB.ALLTYPES WHERE ID = 5"
NATIONAL_VALUE = "Ümlaut"
PHP_TEXT_LINE = '$text = iconv("Windows-1252", "UTF-8", odbc_result($r, 1));'
# The page's lines for Tcl's tdbc::odbc, run when it is installed.
PAGE_PARAMTYPE = "$stmt paramtype name varchar 1000"
PAGE_TCL_ENCODING = "encoding system cp1252"
TDBC_ODBC = shutil.which("tclsh") is not None and subprocess.run(
    ["tclsh"], input="package require tdbc::odbc", capture_output=True, text=True).returncode == 0
SANITIZED = any(runtime in os.environ.get("LD_PRELOAD", "") for runtime in ("libasan", "libtsan"))


def read_page():
    with open(PAGE) as f:
        return f.read()


def section(text, heading):
    return text.split(f"## {heading}\n", 1)[1].split("\n## ", 1)[0]


def page_steps(text, heading="Step by step"):
    """The fenced blocks of a section ("Step by step" unless named), in order,
    as (info string, body) pairs; list items' indentation removed."""
    blocks = []
    for match in re.finditer(r"^( *)```([^\n]*)\n(.*?)^\1```", section(text, heading), re.M | re.S):
        indent = len(match.group(1))
        body = "".join(line[indent:] + "\n" for line in match.group(3).splitlines())
        blocks.append((match.group(2).strip(), body))
    return blocks


def table_rows(text):
    """The body rows of the first table in `text`, as lists of cells."""
    rows = []
    for line in text.splitlines():
        if not line.startswith("|"):
            if rows:
                break
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if all(set(c) <= set("-") for c in cells):
            continue
        rows.append(cells)
    return rows[1:]


def code_spans(cell):
    return re.findall(r"`([^`]+)`", cell)


def demo_build_command():
    """The build line of scripts/demo.sh, its continuation lines joined."""
    with open(DEMO) as f:
        text = f.read()
    found = re.search(r"^bash scripts/build\.sh plain (?:[^\n]*\\\n)*[^\n]*$", text, re.M)
    return found.group(0).replace("\\\n", " ")


@unittest.skipIf(SANITIZED, "the page's install step builds the plain tree: run once, there")
class InstallingTheFiles(unittest.TestCase):
    """The page's install step, run as written into a prefix of the test's
    own, in a tree that the demo's build left as the demo leaves build/:
    only what the demo runs is built. Then, as a reader who builds only what
    is installed: the page's step that builds the simulated host, and step 1
    starting it."""

    def test_the_install_step_after_the_demo(self):
        if not BIN_DIR:
            self.skipTest("the build's programs are not named (QX_BIN_DIR)")
        tmp = tempfile.TemporaryDirectory(prefix="qx-install-step-")
        self.addCleanup(tmp.cleanup)
        scratch = os.path.join(SOURCE_DIR, SCRATCH_TREE)
        shutil.rmtree(scratch, ignore_errors=True)
        self.addCleanup(shutil.rmtree, scratch, True)
        env = dict(os.environ, QX_BUILD_DIR=SCRATCH_TREE)
        env.pop("LD_PRELOAD", None)

        def run(command):
            done = subprocess.run(["bash", "-euo", "pipefail", "-c", command], cwd=SOURCE_DIR,
                                  env=env, capture_output=True, text=True, timeout=1500)
            return done.returncode, done.stdout + done.stderr

        code, output = run(demo_build_command())
        self.assertEqual(code, 0, output)
        # What the demo left unbuilt that an installation holds.
        missing = [name for name in ("gantel32", "kavira32", "libwappc32.so", "libwincsv32.so")
                   if not os.path.exists(os.path.join(scratch, "bin", name))]
        self.assertTrue(missing, "the demo's build now builds everything: the case is gone")
        blocks = [body for info, body in page_steps(read_page(), "Installing the files")
                  if info == "sh install"]
        self.assertEqual(len(blocks), 1, blocks)
        prefix = os.path.join(tmp.name, "prefix")
        body = blocks[0].replace("/opt/qx400", prefix).replace("cmake --install build ",
                                                                 f"cmake --install {SCRATCH_TREE} ")
        code, output = run(body)
        self.assertEqual(code, 0, f"{body}\n{output}")
        installed = os.path.join(prefix, "lib", "qx400")
        # Every library and program of the build's own bin/, and what the
        # installer needs beside them.
        for name in ("libmorven32.so", "libtelsar32.so", "libwendok32.so", "liblumbra32.so",
                     "librispel32.so", "libfotrim32.so", "libe32appc.so", "libehnap32.so",
                     "ODBC.INF", "odbcinst.ini.template", *missing):
            self.assertTrue(os.path.isfile(os.path.join(installed, name)), name)
        code, output = run(f"{installed}/gantel32 --help")
        self.assertEqual(code, 0, output)

        # A reader who builds nothing but what is installed has no hostsim,
        # which step 1 starts from the build tree (the demo's build made
        # one: it goes, and the install step does not bring it back); the
        # page's own step builds it, and it starts as step 1 says.
        hostsim = os.path.join(scratch, "bin", "hostsim")
        self.assertTrue(os.path.exists(hostsim), "the demo's build no longer makes hostsim")
        os.remove(hostsim)
        code, output = run(body)
        self.assertEqual(code, 0, f"{body}\n{output}")
        self.assertFalse(os.path.exists(hostsim), "the install build now makes hostsim: the step is moot")
        blocks = [body for info, body in page_steps(read_page(), "Installing the files")
                  if info == "sh build-hostsim"]
        self.assertEqual(len(blocks), 1, blocks)
        code, output = run(blocks[0])
        self.assertEqual(code, 0, f"{blocks[0]}\n{output}")
        start = dict(page_steps(read_page()))["sh hostsim"]
        self.assertTrue(start.startswith(BUILD_BIN), start)
        home = os.path.join(tmp.name, "home")
        os.makedirs(home)
        out_path = os.path.join(tmp.name, "hostsim.out")
        with open(out_path, "w") as out:
            host = subprocess.Popen(["bash", "-euo", "pipefail", "-c",
                                     f"{SCRATCH_TREE}/bin/" + start[len(BUILD_BIN):]],
                                    cwd=SOURCE_DIR, env=dict(env, HOME=home), stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True)

        def stop():
            if host.poll() is None:
                os.killpg(host.pid, signal.SIGTERM)
                host.wait(timeout=30)
        self.addCleanup(stop)
        listening = None
        for _ in range(600):
            with open(out_path) as f:
                listening = re.search(r"^listening on 127\.0\.0\.1:\d+$", f.read(), re.M)
            if listening or host.poll() is not None:
                break
            time.sleep(0.1)
        with open(out_path) as f:
            self.assertTrue(listening, f.read())


class UsingPageSteps(unittest.TestCase):
    def setUp(self):
        if not BIN_DIR or not os.path.exists(os.path.join(BIN_DIR, "hostsim")):
            self.skipTest("the build's programs are not named (QX_BIN_DIR)")
        tmp = tempfile.TemporaryDirectory(prefix="qx-using-")
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.home = os.path.join(self.dir, "home")
        os.makedirs(os.path.join(self.dir, "odbc"))
        os.makedirs(self.home)
        self.env = self.environment()
        self.host = None
        self.step_output = self.run_steps()

    def environment(self):
        """A person's shell: unixODBC's files in a directory of the test's own,
        a home of its own, no Windows directory named (the default under the
        home is used), and no display. unixODBC finds the user's odbc.ini in
        the home of the password database, not in $HOME: ODBCINI keeps the
        page's data source out of the real home."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ODBC", "QX400_", "XDG_CONFIG_HOME", "DISPLAY", "WAYLAND_DISPLAY"))}
        namespace = f"using{os.getpid()}"
        self.addCleanup(remove_ipc_objects, namespace)
        env.update({"HOME": self.home, "ODBCSYSINI": os.path.join(self.dir, "odbc"),
                    "ODBCINI": os.path.join(self.home, ".odbc.ini"),
                    "QX400_IPC_NAMESPACE": namespace, "QX400_UI": "headless"})
        return env

    def start_host(self, body):
        """The page's host step, in the background as in a terminal of its own,
        until it prints its address."""
        out_path = os.path.join(self.dir, "hostsim.out")
        with open(out_path, "w") as out, open(os.path.join(self.dir, "hostsim.log"), "w") as log:
            self.host = subprocess.Popen(["bash", "-euo", "pipefail", "-c", body], cwd=self.dir, env=self.env,
                                         stdout=out, stderr=log, start_new_session=True)
        self.addCleanup(self.stop_host)
        found = None
        for _ in range(300):
            with open(out_path) as f:
                found = re.search(r"^listening on (127\.0\.0\.1:\d+)$", f.read(), re.M)
            if found or self.host.poll() is not None:
                break
            time.sleep(0.1)
        self.assertTrue(found, f"the page's host did not start: {body}")
        return found.group(1)

    def stop_host(self):
        if self.host is not None and self.host.poll() is None:
            os.killpg(self.host.pid, signal.SIGTERM)
            self.host.wait(timeout=10)

    def run_steps(self):
        steps = page_steps(read_page())
        infos = [info for info, _ in steps]
        self.assertEqual(infos[0], "sh hostsim", infos)
        self.assertEqual([i.split()[0] for i in infos].count("sh"), 5, infos)
        self.assertIn("ini qx400-driver.ini", infos)
        self.assertIn(PAGE_ADDRESS, dict(steps)["ini ROUTER.INI"])
        address = None
        output = ""
        for info, body in steps:
            body = body.replace(INSTALL_DIR, BIN_DIR)
            if address:
                body = body.replace(PAGE_ADDRESS, address)
            kind, *name = info.split()
            if kind == "ini":
                with open(os.path.join(self.dir, name[0]), "w") as f:
                    f.write(body)
                continue
            if name == ["hostsim"]:
                self.assertTrue(body.startswith(BUILD_BIN), body)
                address = self.start_host(os.path.join(BIN_DIR, body[len(BUILD_BIN):]))
                self.address = address
                continue
            done = subprocess.run(["bash", "-euo", "pipefail", "-c", body], cwd=self.dir, env=self.env,
                                  capture_output=True, text=True, timeout=120)
            output = done.stdout + done.stderr
            self.assertEqual(done.returncode, 0, f"{body}\n{output}")
        return output

    def isql(self, *args, sql="SELECT CUSNUM FROM QIWS.QCUSTCDT"):
        done = subprocess.run(["isql", *args], input=sql + "\n", cwd=self.dir, env=self.env,
                              capture_output=True, text=True, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def test_the_steps_sign_on_and_query_the_host(self):
        # The last step's query: the sample customers, through the data source.
        output = self.step_output
        self.assertIn("Lindqvis", output)
        self.assertIn("738125", output)
        self.assertIn("SQLRowCount returns -1", output)
        self.assertIn("12 rows fetched", output)
        self.assertEqual(len(re.findall(r"^\| \d{6} ", output, re.M)), 12, output)
        # The registration went where unixODBC was told, and the router's
        # table into the default Windows directory under the home.
        with open(os.path.join(self.dir, "odbc", "odbcinst.ini")) as f:
            self.assertIn("[VL/ODBC R/O]", f.read())
        self.assertTrue(os.path.exists(os.path.join(self.home, ".config", "qx400", "ROUTER.INI")))
        # The host keeps its data in the home the steps ran in.
        self.assertTrue(os.path.isdir(os.path.join(self.home, "qx400-host")))
        # The steps point at the write-back, and the link's section exists.
        page = read_page()
        self.assertIn("](#connection-strings)", section(page, "Step by step"))
        self.assertIn("SQLDriverConnect", section(page, "Connection strings"))

    def test_the_statements_of_the_sql_section_run_through_the_data_source(self):
        statements = [body.strip() for info, body in page_steps(read_page(), "SQL the driver takes")
                      if info == "sql"]
        self.assertEqual(len(statements), 3, statements)
        outputs = []
        for sql in statements:
            code, output = self.isql("-b", "-d|", DSN, USER, PASSWORD, sql=sql)
            self.assertEqual(code, 0, f"{sql}\n{output}")
            self.assertNotIn("ERROR", output, sql)
            outputs.append(output)
        # "MN" is a string: the customers of that state, and no other.
        self.assertIn("Marlowe", outputs[0])
        self.assertNotIn("Vance", outputs[0])
        # The host's cast; ODBC's LENGTH without the CHAR(8)'s trailing blanks
        # and the host's with them; CONCAT seeing them.
        self.assertIn("738125|%d|8|Vance   !" % len("Vance"), outputs[1])
        self.assertRegex(outputs[2], r"(?m)^Vance$")

    def add_data_source(self, name, **changes):
        """A copy of the page's data source with some keys changed, in the
        odbc.ini the steps wrote it into."""
        keys = {}
        for line in dict(page_steps(read_page()))["ini qx400-dsn.ini"].splitlines()[1:]:
            if "=" in line:
                key, value = (part.strip() for part in line.split("=", 1))
                keys[key] = value
        keys.update(changes)
        with open(self.env["ODBCINI"], "a") as f:
            f.write(f"\n[{name}]\n" + "".join(f"{k} = {v}\n" for k, v in keys.items()))

    def native_error(self, dsn, password):
        """The native error pyodbc reports for a failed connect."""
        script = ("import pyodbc, sys\n"
                  f"try:\n    pyodbc.connect('DSN={dsn};UID={USER};PWD={password}')\n"
                  "except pyodbc.Error as e:\n    print(e.args[1])\n")
        done = subprocess.run([PYTHON, "-c", script], cwd=self.dir, env=self.env, capture_output=True,
                              text=True, timeout=120)
        found = re.search(r"\((\d+)\) \(SQLDriverConnect\)$", done.stdout.strip())
        self.assertTrue(found, done.stdout + done.stderr)
        return found.group(1)

    def test_the_connect_failures_are_the_rows_of_the_page_table(self):
        page = read_page()
        failures = section(page, "When the connection fails")
        prefix = "Zor Software DRDA Library - Error Message: "
        self.assertIn(f"`{prefix}`", failures)
        host_rows = table_rows(failures)
        before_rows = table_rows(failures.split("failures come before the driver reaches the host", 1)[1])

        def matching_row(output, server):
            """The one row whose message lines (a code span each, split at
            " / ") follow the prefix in isql's output; the page's example
            address and system name stand for the ones this run has."""
            text = output.replace("\r\n", "\n")
            rows = []
            for row in host_rows:
                lines = [code_spans(part) for part in row[0].split(" / ")]
                if not all(lines):
                    continue  # a line the host words: no failure here gives it
                message = prefix + "\n".join(spans[0] for spans in lines)
                message = message.replace(PAGE_ADDRESS, self.address).replace(PAGE_SERVER, server)
                if f"[08004][unixODBC]{message}\n" in text:
                    rows.append(row)
            self.assertEqual(len(rows), 1, f"{output}\nmatches {rows}")
            return rows[0]

        # (data source, password, the key the failure is due to)
        self.add_data_source("NOROUTE", Server="NOSUCHSYS")
        self.add_data_source("NOSERVER", Server="")
        self.add_data_source("OTHERRDB", RDBName="OTHERRDB")
        self.add_data_source("NOLIB", Database="NOSUCHLIB")
        # A system whose line gives a port out of range.
        self.add_data_source("BADPORT", Server="PORTZERO")
        router_ini = os.path.join(self.home, ".config", "qx400", "ROUTER.INI")
        with open(router_ini) as f:
            text = f.read()
        self.assertIn("[Locations]\n", text)
        with open(router_ini, "w") as f:
            f.write(text.replace("[Locations]\n", "[Locations]\nPORTZERO=127.0.0.1:0\n", 1))
        cases = [("NOROUTE", PASSWORD, "`Server`"),
                 ("BADPORT", PASSWORD, "`[Locations]`"),
                 ("NOSERVER", PASSWORD, "`Server`"),
                 ("OTHERRDB", PASSWORD, "`RDBName`"),
                 (DSN, "wrong", "password"),
                 ("NOLIB", PASSWORD, "`Database`")]
        servers = {"NOROUTE": "NOSUCHSYS", "BADPORT": "PORTZERO"}

        def check(dsn, password, key):
            code, output = self.isql("-v", "-b", dsn, USER, password)
            self.assertNotEqual(code, 0, output)
            row = matching_row(output, servers.get(dsn, PAGE_SERVER))
            self.assertIn(key, row[3], (dsn, row))
            self.assertEqual(self.native_error(dsn, password), row[1], (dsn, row))
            self.assertIn(f"({row[1]})", row[0])
            return output, row

        for dsn, password, key in cases:
            with self.subTest(dsn=dsn, key=key):
                output, row = check(dsn, password, key)
                if dsn == "NOLIB":
                    # The second message the row gives names the library the
                    # data source's Database starts with.
                    named = [span for span in code_spans(row[2]) if "MYLIB" in span]
                    self.assertEqual(len(named), 1, row)
                    self.assertIn("[08004][unixODBC]" + named[0].replace("MYLIB", "NOSUCHLIB") + "\n",
                                  output.replace("\r\n", "\n"))

        # The page's own query step, with a password the host refuses, shows
        # the reason, not only that the connect failed.
        query_step = [body for info, body in page_steps(page) if info == "sh"][-1]
        done = subprocess.run(["bash", "-uo", "pipefail", "-c", query_step.replace(PASSWORD, "wrong")],
                              cwd=self.dir, env=self.env, capture_output=True, text=True, timeout=120)
        self.assertNotEqual(done.returncode, 0, done.stdout)
        self.assertIn("User ID or Password Invalid", done.stdout + done.stderr)

        # The ones before the host is reached; a CodePage the driver serves
        # no page for is named in the message, whole.
        self.add_data_source("BADPAGE", CodePage="1140")
        self.add_data_source("NOPAGE", CodePage="abc")
        for args, state, value in ((["-v", "-b", "NOSUCHDSN", USER, PASSWORD], "IM002", None),
                                   (["-v", "-b", DSN], "28000", None),
                                   (["-v", "-b", "BADPAGE", USER, PASSWORD], "08001", "1140"),
                                   (["-v", "-b", "NOPAGE", USER, PASSWORD], "08001", "abc")):
            code, output = self.isql(*args)
            self.assertNotEqual(code, 0, output)
            rows = [row for row in before_rows
                    if code_spans(row[0])[0].replace('"1140"', f'"{value}"') in output]
            self.assertEqual(len(rows), 1, f"{output}\nmatches {rows}")
            self.assertIn(f"[{state}]", code_spans(rows[0][0])[0])
            if value is not None:
                self.assertIn("`CodePage`", rows[0][2])
                self.assertIn("500 or 871, or 0 or none for the page that goes with the locale)",
                              output)

        # With the host stopped: the row of a host that cannot be reached.
        self.stop_host()
        check(DSN, PASSWORD, "`[Locations]`")

        # Without the Windows directory the page names: its row.
        windir = os.path.join(self.home, ".config", "qx400")
        os.rename(windir, windir + ".away")
        try:
            code, output = self.isql("-v", "-b", DSN, USER, PASSWORD)
            self.assertNotEqual(code, 0, output)
            output = output.replace(windir, "/home/me/.config/qx400")
            row = matching_row(output, PAGE_SERVER)
            self.assertIn("`$QX400_WINDIR`", row[3])
        finally:
            os.rename(windir + ".away", windir)


    def test_a_data_source_set_up_through_config_dsn_holds_the_keys_the_page_gives(self):
        """The page's attribute string, given to SQLConfigDataSource without a
        window, writes every key it names and signs on; without
        SelectQueryType the keys that need it are not written."""
        blocks = [body for info, body in page_steps(read_page(), "Data-source keys")
                  if info == "text SQLConfigDataSource"]
        self.assertEqual(len(blocks), 1, blocks)
        given = [line for line in blocks[0].splitlines() if line]
        self.assertEqual(given[0], f"DSN={DSN}")
        keys = dict(item.split("=", 1) for item in given[1:])
        without = [item for item in given[1:] if not item.startswith("SelectQueryType=")]
        script = textwrap.dedent(f"""
            import ctypes, json
            inst = ctypes.CDLL("libodbcinst.so.2")
            def add(name, items):
                text = b"".join(i.encode() + b"\\0" for i in [f"DSN={{name}}"] + items) + b"\\0"
                return inst.SQLConfigDataSource(None, ctypes.c_ushort(1), {DRIVER_NAME!r}.encode(), text)
            print(json.dumps([add("VIACONFIG", {given[1:]!r}), add("NOQUERYTYPE", {without!r})]))
        """)
        self.assertEqual(self.run_python(script), [1, 1])
        sections = {}
        current = None
        with open(self.env["ODBCINI"]) as f:
            for line in f:
                line = line.strip()
                if line.startswith("["):
                    current = sections.setdefault(line[1:-1], {})
                elif current is not None and "=" in line:
                    key, value = (part.strip() for part in line.split("=", 1))
                    current[key] = value
        for key, value in keys.items():
            with self.subTest(key=key):
                self.assertEqual(sections["VIACONFIG"].get(key), value)
        # What the page says needs SelectQueryType (and, for the last three,
        # APPCRouter as well) is missing without it; the rest is there.
        needing = {"RDBName", "APPCRouter", "LUAlias", "CodePage", "SDK"}
        for key in keys:
            if key == "SelectQueryType":
                continue
            with self.subTest(without=key):
                self.assertEqual(key in sections["NOQUERYTYPE"], key not in needing,
                                 sections["NOQUERYTYPE"])
        # The data source the page's string made signs on and reads.
        code, output = self.isql("-b", "VIACONFIG", USER, PASSWORD)
        self.assertEqual(code, 0, output)
        self.assertIn("738125", output)

    def run_python(self, script):
        done = subprocess.run([PYTHON, "-c", script], cwd=self.dir, env=self.env, capture_output=True,
                              text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return json.loads(done.stdout.strip().splitlines()[-1])

    def test_the_pyodbc_notes_hold(self):
        script = f"""
import decimal, json, pyodbc
CS = "DSN={DSN};UID={USER};PWD={PASSWORD}"
out = {{}}
cn = pyodbc.connect(CS)
cn.setencoding(encoding="cp1252")
cn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
cur = cn.cursor()
out["all"] = cur.execute("SELECT COUNT(*) FROM QIWS.QCUSTCDT").fetchone()[0]
out["national"] = cur.execute({NATIONAL_QUERY!r}).fetchone()[0]
below = "SELECT COUNT(*) FROM QIWS.QCUSTCDT WHERE CUSNUM < ?"
for name, value in (("largest", 2**31 - 1), ("beyond", 2**31), ("below", -2**31),
                    ("decimal", decimal.Decimal(2**31))):
    try:
        out[name] = cur.execute(below, value).fetchone()[0]
    except pyodbc.Error as e:
        out[name] = e.args[0] + " " + e.args[1]
for autocommit in (False, True):
    cn = pyodbc.connect(CS, autocommit=autocommit)
    try:
        with cn:
            raise ValueError("the application's own")
    except Exception as e:
        out["with autocommit=" + str(autocommit)] = type(e).__name__ + " " + str(e.args[0])
print(json.dumps(out))
"""
        out = self.run_python(script)
        # Text in the PC code page, read as the page says.
        self.assertEqual(out["national"], NATIONAL_VALUE, out)
        self.assertGreater(out["all"], 0, out)
        # Every customer number is below 2**31: a value that arrives counts them all.
        self.assertEqual(out["largest"], out["all"], out)
        self.assertEqual(out["decimal"], out["all"], out)
        for name in ("beyond", "below"):
            self.assertIsInstance(out[name], str, out)
            self.assertTrue(out[name].startswith("HY003 "), out)
            self.assertIn("Program type out of range", out[name])
        self.assertEqual(out["with autocommit=False"], "Error HYC00", out)
        self.assertEqual(out["with autocommit=True"], "ValueError the application's own", out)
        page = section(read_page(), "pyodbc")
        self.assertIn("decimal.Decimal(n)", page)
        self.assertIn("autocommit=True", page)

    def odbcinst(self, *args):
        done = subprocess.run(["odbcinst", *args], cwd=self.dir, env=self.env, capture_output=True,
                              text=True, timeout=60)
        return done.returncode, done.stdout + done.stderr

    def test_the_removal_steps_remove_the_driver_and_leave_what_the_page_says(self):
        page = read_page()
        blocks = dict(page_steps(page, "Removing the driver"))
        self.assertEqual(sorted(blocks), ["sh remove", "sh remove-files"], blocks)
        odbcinst_ini = os.path.join(self.env["ODBCSYSINI"], "odbcinst.ini")
        # Another driver's lines, in the forms the page says odbcinst rewrites.
        with open(odbcinst_ini, "ab") as f:
            f.write(b"\r\n; from the ledger driver's package\r\n[Ledger]\r\nDriver   =   libledger.so\r\n")
        # The steps registered the driver once; a second registration.
        code, output = self.odbcinst("-i", "-d", "-f", "qx400-driver.ini")
        self.assertEqual(code, 0, output)

        def remove():
            done = subprocess.run(["bash", "-euo", "pipefail", "-c", blocks["sh remove"]], cwd=self.dir,
                                  env=self.env, capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            return done.stdout + done.stderr
        output = remove()
        self.assertIn("VL/ODBC R/O usage count has been reduced to 1", output)
        self.assertIn("[VL/ODBC R/O]", self.odbcinst("-q", "-d")[1])
        output = remove()
        self.assertIn("VL/ODBC R/O has been deleted (if it existed at all) because its usage count "
                      "became zero", output)
        self.assertNotIn("[VL/ODBC R/O]", self.odbcinst("-q", "-d")[1])
        with open(odbcinst_ini, "rb") as f:
            rewritten = f.read()
        # odbcinst rewrote the other driver's lines, as the page warns.
        self.assertNotIn(b"; from the ledger", rewritten)
        self.assertNotIn(b"\r\n", rewritten)
        self.assertIn(b"[Ledger]\nDriver=libledger.so\n", rewritten)
        text = " ".join(section(page, "Removing the driver").split())
        for phrase in ("other drivers' comments go", "CR LF line ends become LF",
                       "the blanks around `=` are dropped"):
            self.assertIn(phrase, text)

        # The data source stays, and unixODBC answers it with IM002; the
        # page's command removes it.
        with open(self.env["ODBCINI"]) as f:
            self.assertIn(f"[{DSN}]", f.read())
        code, output = self.isql("-v", DSN, USER, PASSWORD)
        self.assertNotEqual(code, 0, output)
        self.assertIn("[IM002]", output)
        self.assertIn("\"IM002\" (data source name not found)", text)
        self.assertIn(f"`odbcinst -u -s -h -n {DSN}`", text)
        code, output = self.odbcinst("-u", "-s", "-h", "-n", DSN)
        self.assertEqual(code, 0, output)
        with open(self.env["ODBCINI"]) as f:
            self.assertNotIn(f"[{DSN}]", f.read())
        # The Windows directory and its files stay.
        self.assertTrue(os.path.exists(os.path.join(self.home, ".config", "qx400", "ROUTER.INI")))
        self.assertIn("`QX400.INI`, `ROUTER.INI` and the trace files, which nothing removes", text)

        # The files go with the one directory that holds them, here an
        # installed tree's stand-in.
        tree = os.path.join(self.dir, "prefix", "lib", "qx400")
        os.makedirs(os.path.join(tree, ".debug"))
        for name in ("libmorven32.so", os.path.join(".debug", "libmorven32.so.debug")):
            open(os.path.join(tree, name), "w").close()
        body = blocks["sh remove-files"].replace(INSTALL_DIR, tree)
        self.assertEqual(body, f"rm -r {tree}\n")
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", body], cwd=self.dir, env=self.env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertFalse(os.path.exists(tree))

    def test_a_text_parameter_bound_as_varchar_255_is_cut_as_the_tcl_note_says(self):
        """tdbc::odbc's binding of text (SQL_C_CHAR as VARCHAR(255)), made
        through pyodbc: a longer value is cut and its comparison finds the
        rows that match its first 255 characters, on both query paths, also
        through a CAST; bound with its own length it finds none."""
        script = f"""
import json, pyodbc
cn = pyodbc.connect("DSN={DSN};UID={USER};PWD={PASSWORD}", autocommit=True)
cn.setencoding(encoding="cp1252")
cn.setdecoding(pyodbc.SQL_CHAR, encoding="cp1252")
cur = cn.cursor()
name = cur.execute("SELECT LSTNAM FROM QIWS.QCUSTCDT").fetchone()[0].rstrip()
same = cur.execute("SELECT COUNT(*) FROM QIWS.QCUSTCDT WHERE LSTNAM = ?", name).fetchone()[0]
# Blanks compare as the padding of the shorter value: cut at 255
# characters, the value is the name.
long = name + " " * (300 - len(name)) + "z"
out = {{"same": same}}
for path, select in (("transfer", "COUNT(*)"), ("drda", "1, COUNT(*)")):
    for form in ("LSTNAM = ?", "LSTNAM = CAST(? AS VARCHAR(1000))"):
        for size in (255, 1000):
            cur.setinputsizes([(pyodbc.SQL_VARCHAR, size, 0)])
            row = cur.execute(f"SELECT {{select}} FROM QIWS.QCUSTCDT WHERE {{form}}", long).fetchone()
            out[f"{{path}} {{form}} {{size}}"] = row[-1]
print(json.dumps(out))
"""
        out = self.run_python(script)
        self.assertGreater(out.pop("same"), 0)
        for case, count in out.items():
            with self.subTest(case=case):
                cut = case.endswith(" 255")
                self.assertEqual(count > 0, cut, out)
        text = " ".join(section(read_page(), "Node.js, Ruby, Tcl and Qt").split())
        self.assertIn("`CAST(:name AS VARCHAR(1000))` does not help", text)

    @unittest.skipIf(not TDBC_ODBC, "Tcl's tdbc::odbc is not installed")
    def test_the_tcl_note_holds_with_tdbc(self):
        """The page's line for a longer value, and for text in UTF-8, run
        through tdbc::odbc itself."""
        national = NATIONAL_QUERY.replace("SELECT FIXED", "SELECT COUNT(*)").replace(
            "ID = 5", "FIXED = :v")
        script = os.path.join(self.dir, "notes.tcl")
        with open(script, "w", encoding="utf-8") as f:
            f.write(f"""package require tdbc::odbc
tdbc::odbc::connection create db "DSN={DSN};UID={USER};PWD={PASSWORD}"
set name [string trimright [lindex [db allrows -as lists {{SELECT LSTNAM FROM QIWS.QCUSTCDT}}] 0 0]]
set long "$name[string repeat {{ }} [expr {{300 - [string length $name]}}]]z"
foreach typed {{0 1}} {{
  set stmt [db prepare {{SELECT COUNT(*) FROM QIWS.QCUSTCDT WHERE LSTNAM = :name}}]
  if {{$typed}} {{ {PAGE_PARAMTYPE} }}
  puts "long $typed [$stmt allrows -as lists [dict create name $long]]"
  $stmt close
}}
foreach line {{{{}} {{{PAGE_TCL_ENCODING}}}}} {{
  eval $line
  set s [db prepare {{{national}}}]
  puts "national [llength $line] [$s allrows -as lists [dict create v "{NATIONAL_VALUE}"]]"
  $s close
}}
db close
""")
        done = subprocess.run(["tclsh", script], cwd=self.dir, env=dict(self.env, LANG="C.UTF-8"),
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        lines = done.stdout.splitlines()
        # Bound as VARCHAR(255) the cut value finds its name's rows; with
        # the page's paramtype it finds none. In a UTF-8 locale the national
        # value finds nothing until the page's encoding line.
        self.assertNotEqual(lines[0], "long 0 0", lines)
        self.assertEqual(lines[1:], ["long 1 0", "national 0 0", "national 3 1"], lines)
        page = read_page()
        self.assertIn(f"`{PAGE_PARAMTYPE}`", " ".join(section(page, "Node.js, Ruby, Tcl and Qt").split()))
        self.assertIn(f"`{PAGE_TCL_ENCODING}`", section(page, "Text in UTF-8 applications"))

    @unittest.skipIf(not PHP_USABLE, "php is not installed or runs under the sanitizer runtime")
    def test_the_php_notes_hold(self):
        script = os.path.join(self.dir, "notes.php")
        with open(script, "w") as f:
            f.write(f"""<?php
$c = odbc_connect("{DSN}", "{USER}", "{PASSWORD}");
$marker = odbc_prepare($c, "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM = ?");
echo "marker: ", $marker === false ? "refused" : "prepared", "\n";
$plain = odbc_prepare($c, "SELECT CUSNUM FROM QIWS.QCUSTCDT");
echo "plain: ", ($plain !== false && odbc_execute($plain) && odbc_fetch_row($plain)) ? "ran" : "refused", "\n";
echo "rollback: ", odbc_rollback($c) ? "done" : "refused " . odbc_error($c), "\n";
echo "commit: ", odbc_commit($c) ? "done" : "refused", "\n";
$r = odbc_exec($c, "{NATIONAL_QUERY}");
odbc_fetch_row($r);
echo "raw: ", bin2hex(odbc_result($r, 1)), "\n";
{PHP_TEXT_LINE}
echo "text: ", $text, "\n";
""")
        done = subprocess.run([PHP, "-d", "display_errors=stderr", script], cwd=self.dir, env=self.env,
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("marker: refused\n", done.stdout)
        self.assertIn("SQL state IM001 in SQLDescribeParameter", done.stderr)
        self.assertIn("plain: ran\n", done.stdout)
        self.assertIn("rollback: refused S1C00\n", done.stdout)
        self.assertIn("commit: done\n", done.stdout)
        # Without a conversion the bytes are Windows-1252; the page's line
        # makes them UTF-8.
        self.assertIn(f"raw: {NATIONAL_VALUE.encode('cp1252').hex()}\n", done.stdout)
        self.assertIn(f"text: {NATIONAL_VALUE}\n", done.stdout)
        self.assertIn(PHP_TEXT_LINE, section(read_page(), "Text in UTF-8 applications"))
        page = section(read_page(), "PHP")
        self.assertIn("SQL\nstate IM001 in SQLDescribeParameter", page)

        # PDO_ODBC's example binds its parameter: the name selects its
        # customer, and a text that would change the statement is one value
        # that names nobody.
        (pdo,) = [body for info, body in page_steps(read_page(), "PHP")
                  if info == "php" and "new PDO" in body]
        for name, expected in (("Vance", "738125 Vance\n"), ("x' OR '1'='1", "")):
            with self.subTest(name=name):
                script = os.path.join(self.dir, "pdo.php")
                with open(script, "w") as f:
                    f.write(f"<?php\n$name = {json.dumps(name)};\n" + pdo)
                done = subprocess.run([PHP, "-d", "display_errors=stderr", script], cwd=self.dir,
                                      env=self.env, capture_output=True, text=True, timeout=120)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(done.stdout, expected, done.stderr)

    def test_isql_text_is_converted_as_the_page_says(self):
        found = re.search(r"^\| isql \| `(.+)` \|$", section(read_page(), "Text in UTF-8 applications"),
                          re.M)
        self.assertTrue(found)
        line = found.group(1).replace("\\|", "|")
        with open(os.path.join(self.dir, "query.sql"), "w") as f:
            f.write(NATIONAL_QUERY + "\n")
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", line], cwd=self.dir, env=self.env,
                              capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn(NATIONAL_VALUE, done.stdout.decode("utf-8"))

    def start_assistant(self, transcript):
        env = dict(self.env, QX400_UI_TRANSCRIPT=transcript)
        assistant = subprocess.Popen([os.path.join(BIN_DIR, "kavira32")], cwd=self.dir, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def stop():
            if assistant.poll() is None:
                assistant.terminate()
                assistant.wait(timeout=10)
        self.addCleanup(stop)
        shown = 'frame "VL/Rovadu" shown headless'

        def text():
            if not os.path.exists(transcript):
                return ""
            with open(transcript) as f:
                return f.read()
        for _ in range(300):
            if shown in text():
                break
            self.assertIsNone(assistant.poll(), "the assistant ended")
            time.sleep(0.1)
        self.assertIn(shown, text())
        return stop

    def test_a_data_source_trace_needs_the_master_switch_and_the_assistant(self):
        windir = os.path.join(self.home, ".config", "qx400")
        settings = os.path.join(windir, "QX400.INI")
        trace = os.path.join(windir, "dtrace.log")
        dsn_switches = f"[{DSN}]\nTraceFlag=1\nTraceAll=1\n"

        def query():
            code, output = self.isql("-b", DSN, USER, PASSWORD)
            self.assertEqual(code, 0, output)

        # The data source's switches alone, with the assistant running.
        with open(settings, "w") as f:
            f.write(dsn_switches)
        stop = self.start_assistant(os.path.join(self.dir, "assistant-1.txt"))
        query()
        stop()
        self.assertFalse(os.path.exists(trace))
        # With the master switch, but no assistant (SDK = 0 starts none).
        with open(settings, "w") as f:
            f.write("[GlobalTraceSection]\nGlobalTrace=1\n" + dsn_switches)
        query()
        self.assertFalse(os.path.exists(trace))
        # Both: the data source's calls are traced into its default file.
        stop = self.start_assistant(os.path.join(self.dir, "assistant-2.txt"))
        query()
        stop()
        with open(trace, "rb") as f:
            text = f.read().decode("latin-1")
        self.assertIn(f"DSN = {DSN}", text)
        self.assertIn("SQLExecDirect", text)
        page = section(read_page(), 'Trace switches ("QX400.INI")')
        self.assertIn("`GlobalTrace=1`", page)
        self.assertIn("`SDK=0`", page)


class ApplicationNotes(unittest.TestCase):
    """The page tells an application's author, where the author looks for it,
    what the driver's lock, the functions it lacks, wide calls, an idle
    conversation and a refused rollback mean for the application."""

    # (section, what it must say): one row per note, each phrase as written.
    NOTES = [
        ("Threads and the driver's lock",
         ["waits at most 30 seconds", "another thread's call or an open dialog",
          'then fails with "S1T00"', '"HYT00"', "`SQLCancel` from another thread does not interrupt a running call",
          "closes the statement's cursor after it", "SQL_QUERY_TIMEOUT",
          "is the way to bound a query"]),
        ("Node.js, Ruby, Tcl and Qt",
         ["no `SQLDescribeParam`", "Node's `odbc` package then fails every parameter with \"IM001\"",
          "Run statements without markers", "ruby-odbc then binds a `Time` as VARCHAR(19)",
          "finds nothing", '`t.strftime("%Y-%m-%d %H:%M:%S.%6N")`', "`STAMP >= ? AND STAMP < ?`"]),
        ("Node.js, Ruby, Tcl and Qt",
         ["Tcl's tdbc::odbc then binds text as VARCHAR(255)",
          "a longer value is cut to its first 255 characters with \"01004\", which tdbc does not read",
          "finds the rows that match those 255 characters",
          "Give such a parameter its length with the statement's `paramtype`",
          "keep text parameters within 255 characters"]),
        ("Node.js, Ruby, Tcl and Qt",
         ["Qt's ODBC plugin (QODBC, also through PyQt) cannot query this ODBC 2.x driver through unixODBC",
          "Qt binds parameters as SQL_C_WCHAR",
          "unixODBC does not map the wide statement attributes for an ODBC 2.x driver",
          "passes a connection string's length with its terminating NUL",
          "the driver refuses with \"HY000\" \"Invalid connection string attribute\""]),
        ("Node.js, Ruby, Tcl and Qt",
         ["rolls back at every close", '"HYC00"', "the refusal changes nothing and can be ignored there too"]),
        ("Connection strings",
         ["A connection string needs `DSN`", "`Connection error: no system was named`"]),
        ("Text in UTF-8 applications",
         ["wide (Unicode) calls", "writes past the application's buffer in `SQLGetData` as SQL_C_WCHAR",
          "`SQLGetInfoW`", "`SQLGetDiagFieldW`", "to its low byte (`€` reaches the host as `¬`)",
          "Use the ANSI calls and the data source's code page instead",
          "*pyodbc* section", "use `odbc`, not `odbc_utf8`", "`force_encoding(\"Windows-1252\")`"]),
        ("Text in UTF-8 applications",
         ["| Tcl, tdbc::odbc | `encoding system cp1252` before the first statement",
          "sends and reads text through SQL_C_CHAR in Tcl's system encoding, UTF-8 in a UTF-8 locale",
          "National characters go into parameters, not into a statement's text",
          "| C++, SOCI | SOCI sends the application's UTF-8 text through SQL_C_CHAR as it is",
          "`iconv_open(\"WINDOWS-1252\", \"UTF-8\")` for what is bound",
          "`iconv_open(\"UTF-8\", \"WINDOWS-1252\")` for what is read"]),
        ("Removing the driver",
         ["Each registration adds one to the driver's `UsageCount` in `odbcinst.ini`",
          "`gantel32 --install`, Next in its welcome dialog and `odbcinst -i -d` alike",
          "removes the driver's section only when that count comes down to 0",
          "Run it until it says so", "`odbcinst -q -d -n \"VL/ODBC R/O\"` shows the count",
          "Then delete the installed files", "the debug information in `.debug/` too",
          "lies in the one directory `/opt/qx400/lib/qx400`, which holds nothing else",
          "What stays: your data sources", "that name `Driver = VL/ODBC R/O`",
          "And the Windows directory with `QX400.INI`"]),
        ("Connection pooling",
         ['"08S01" also comes after ten minutes idle', "the simulated host ends a conversation"]),
    ]

    def test_each_note_stands_in_its_section(self):
        page = read_page()
        for heading, phrases in self.NOTES:
            # The page's line breaks fall anywhere: the words count.
            text = " ".join(section(page, heading).split())
            for phrase in phrases:
                with self.subTest(section=heading, phrase=phrase):
                    self.assertIn(phrase, text)


if __name__ == "__main__":
    unittest.main()

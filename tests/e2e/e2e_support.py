"""Shared pieces of the end-to-end tests: a hermetic unixODBC set-up in a
temporary directory, and runners for the three clients (isql, the C test
client and pyodbc in a child /usr/bin/python3)."""
import os
import re
import struct
import subprocess
import tempfile
import time
import unittest

import odbc_env

BIN_DIR = os.environ.get("QX_BIN_DIR", "")
CLIENT = os.environ.get("QX_ODBC_CLIENT", "")
FAKE_WENDOK = os.environ.get("QX_FAKE_WENDOK", "")
PYTHON = "/usr/bin/python3"   # the interpreter that has Debian's pyodbc


def build_locales(directory, names):
    """Builds each locale of `names` ("tr_TR.UTF-8": source, then charmap)
    with localedef under `directory`, for LOCPATH, so that no locale package
    is needed; returns the names that could not be built."""
    missing = []
    for name in names:
        source, charmap = name.split(".", 1)
        done = subprocess.run(["localedef", "-c", "-i", source, "-f", charmap,
                               os.path.join(directory, name)], capture_output=True)
        if done.returncode != 0 or not os.path.isdir(os.path.join(directory, name)):
            missing.append(name)
    return missing


def ipc_directory(env=None):
    """The private runtime directory that holds the named semaphore and the
    shared areas, as the driver chooses it for `env` (default: this process's)."""
    env = os.environ if env is None else env
    runtime = env.get("XDG_RUNTIME_DIR", "")
    if runtime.startswith("/"):
        return os.path.join(runtime, "qx400")
    # The user's own directory, once a name in /tmp another user took made
    # the driver take it, serves from then on.
    home = env.get("HOME", "")
    if home.startswith("/") and os.path.lexists(os.path.join(home, ".cache/qx400/run")):
        return os.path.join(home, ".cache/qx400/run")
    return f"/tmp/qx400-{os.geteuid()}"


def ipc_path(env, name):
    """The file of one shared object (semaphore or area) of env's namespace."""
    return os.path.join(ipc_directory(env),
                        f"qx400.{os.geteuid()}.{env['QX400_IPC_NAMESPACE']}.{name}")


def remove_ipc_objects(namespace, env=None):
    """Removes the shared objects of one IPC namespace (the driver's named
    semaphore, the statement viewer's exchange area). Unlike the Windows
    objects they stand for, they outlive every process that used them, so
    each test removes those of its own namespace."""
    if not namespace:
        return
    prefix = f"qx400.{os.geteuid()}.{namespace}."
    directory = ipc_directory(env)
    try:
        names = os.listdir(directory)
    except OSError:
        return
    for name in names:
        if name.startswith(prefix):
            try:
                os.unlink(os.path.join(directory, name))
            except OSError:
                pass


class HermeticOdbcTest(unittest.TestCase):
    """Each test gets its own odbcinst.ini / odbc.ini / Windows directory."""

    DATA_SOURCES = {"QXTEST": {"Description": "end-to-end test", "Server": "TESTSYS",
                               "Database": "QGPL"}}

    def setUp(self):
        if not BIN_DIR:
            self.skipTest("QX_BIN_DIR is not set")
        self._tmp = tempfile.TemporaryDirectory(prefix="qx-e2e-")
        self.env = dict(os.environ)
        self.env.update(odbc_env.make(BIN_DIR, self._tmp.name, self.DATA_SOURCES,
                                      namespace=f"e2e{os.getpid()}{id(self) % 100000}"))

    def tearDown(self):
        remove_ipc_objects(self.env.get("QX400_IPC_NAMESPACE", ""), self.env)
        self._tmp.cleanup()

    def run_program(self, argv, stdin_text="", timeout=600):
        # The timeout ends a child that hangs; a sound child under the
        # sanitizers on a loaded machine can take minutes.
        done = subprocess.run(argv, input=stdin_text, capture_output=True, text=True,
                              env=self.env, timeout=timeout)
        return done.returncode, done.stdout + done.stderr

    def run_isql(self, *args, stdin_text=""):
        return self.run_program(["isql", *args], stdin_text)

    def run_client(self, *args):
        return self.run_program([CLIENT, *args])

    def run_pyodbc(self, script):
        return self.run_program([PYTHON, "-c", script])


def fake_host_driver_dir(out_dir):
    """A directory holding the built driver and support library beside the
    test stand-in of the DRDA client library, which the driver then loads
    (it looks beside itself first). The driver is copied, not linked: the
    directory it looks in is that of its real file. Returns the directory."""
    import shutil
    driver_dir = os.path.join(out_dir, "driver")
    os.makedirs(driver_dir, exist_ok=True)
    for name in ("libmorven32.so", "libtelsar32.so"):
        shutil.copy(os.path.join(BIN_DIR, name), os.path.join(driver_dir, name))
    shutil.copy(FAKE_WENDOK, os.path.join(driver_dir, "libwendok32.so"))
    return driver_dir


class FakeHostOdbcTest(HermeticOdbcTest):
    """A hermetic set-up whose driver signs on to the test stand-in host,
    which accepts only LOGON ("USER:PASSWORD")."""

    LOGON = "QUSER:Secret9"
    DATA_SOURCES = {"QXTEST": {"Description": "end-to-end test", "Server": "testsys",
                               "Database": "qgpl", "SDK": "0"}}

    def setUp(self):
        if not BIN_DIR or not FAKE_WENDOK:
            self.skipTest("QX_BIN_DIR or QX_FAKE_WENDOK is not set")
        self._tmp = tempfile.TemporaryDirectory(prefix="qx-e2e-")
        driver_dir = fake_host_driver_dir(self._tmp.name)
        self.env = dict(os.environ)
        self.env.update(odbc_env.make(driver_dir, self._tmp.name, self.DATA_SOURCES,
                                      namespace=f"e2e{os.getpid()}{id(self) % 100000}"))
        self.env["QX_FAKE_HOST_LOGON"] = self.LOGON

    def user_ini(self):
        with open(self.env["ODBCINI"]) as f:
            return f.read()

    def ini_section(self, name):
        """The keys of one section of the user odbc.ini, names lower-cased."""
        keys, inside = {}, False
        for line in self.user_ini().splitlines():
            line = line.strip()
            if line.startswith("["):
                inside = line[1:-1] == name
            elif inside and "=" in line:
                k, v = line.split("=", 1)
                keys[k.strip().lower()] = v.strip()
        return keys


# ---- a raw ODBC 2.x application over libodbc (ctypes), for the calls whose
# outputs the clients above do not show: completed and browse strings,
# SQLGetInfo and SQLGetFunctions. Run it in a child process (run_odbc2) so
# that the driver manager reads the test's environment.

def odbc2_session():
    """An object with connect/browse/info/functions calls on one connection."""
    import ctypes

    lib = ctypes.CDLL("libodbc.so.2")
    SQLHANDLE = ctypes.c_void_p
    short, ushort = ctypes.c_short, ctypes.c_ushort

    class Session:
        def __init__(self):
            self.env, self.dbc = SQLHANDLE(), SQLHANDLE()
            lib.SQLAllocEnv(ctypes.byref(self.env))
            lib.SQLAllocConnect(self.env, ctypes.byref(self.dbc))

        def error(self):
            state = ctypes.create_string_buffer(6)
            native = ctypes.c_int32()
            text = ctypes.create_string_buffer(512)
            length = short()
            rc = lib.SQLError(self.env, self.dbc, None, state, ctypes.byref(native), text,
                              512, ctypes.byref(length))
            if rc not in (0, 1):
                return None
            return state.value.decode(), native.value, text.value.decode(errors="replace")

        def driver_connect(self, text, completion=0, out_max=512, window=None):
            """`window`: the window handle (an X window id), or none."""
            out = ctypes.create_string_buffer(max(out_max, 1))
            length = short(-1)
            rc = lib.SQLDriverConnect(self.dbc, ctypes.c_void_p(window), text.encode(), short(-3), out,
                                      short(out_max), ctypes.byref(length), ushort(completion))
            return rc, out.value.decode(), length.value

        def browse(self, text, out_max=512):
            out = ctypes.create_string_buffer(max(out_max, 1))
            length = short(-1)
            rc = lib.SQLBrowseConnect(self.dbc, text.encode(), short(-3), out, short(out_max),
                                      ctypes.byref(length))
            return rc, out.value.decode(), length.value

        def connect(self, dsn, uid, pwd):
            return lib.SQLConnect(self.dbc, dsn.encode(), short(-3), uid.encode(), short(-3),
                                  pwd.encode(), short(-3))

        def set_connect_option(self, option, value):
            """SQLSetConnectOption with a text (str) or a number."""
            lib.SQLSetConnectOption.argtypes = [SQLHANDLE, ushort, ctypes.c_ulong]
            if isinstance(value, str):
                self.keep_text = ctypes.create_string_buffer(value.encode())
                value = ctypes.addressof(self.keep_text)
            return lib.SQLSetConnectOption(self.dbc, option, value)

        def info_text(self, info_type, out_max=256):
            out = ctypes.create_string_buffer(max(out_max, 1))
            length = short(-1)
            rc = lib.SQLGetInfo(self.dbc, ushort(info_type), out, short(out_max),
                                ctypes.byref(length))
            return rc, out.value.decode(), length.value

        def info_number(self, info_type, size):
            out = ctypes.create_string_buffer(8)
            length = short(-1)
            rc = lib.SQLGetInfo(self.dbc, ushort(info_type), out, short(size),
                                ctypes.byref(length))
            return rc, int.from_bytes(out.raw[:size], "little"), length.value

        def functions(self, function):
            exists = (ushort * 100)()
            rc = lib.SQLGetFunctions(self.dbc, ushort(function), exists)
            return rc, list(exists)

        def disconnect(self):
            return lib.SQLDisconnect(self.dbc)

        # ---- statements (ODBC 2.x calls on one statement handle)
        def alloc_stmt(self):
            self.stmt = SQLHANDLE()
            self.keep = []   # buffers bound to the statement stay alive
            return lib.SQLAllocStmt(self.dbc, ctypes.byref(self.stmt))

        def stmt_error(self):
            state = ctypes.create_string_buffer(6)
            native = ctypes.c_int32()
            text = ctypes.create_string_buffer(512)
            length = short()
            rc = lib.SQLError(self.env, self.dbc, self.stmt, state, ctypes.byref(native), text,
                              512, ctypes.byref(length))
            if rc not in (0, 1):
                return None
            return state.value.decode(), text.value.decode(errors="replace")

        def bind_parameter(self, ipar, c_type, sql_type, col_def=0, scale=0, value=b"",
                           indicator=0, no_buffers=False, buffer_length=None):
            """SQLBindParameter of `value`'s bytes; the buffer length is their
            count unless `buffer_length` says otherwise."""
            lib.SQLBindParameter.argtypes = [
                SQLHANDLE, ushort, short, short, short, ctypes.c_ulong, short, ctypes.c_void_p,
                ctypes.c_long, ctypes.c_void_p]
            buf = ctypes.create_string_buffer(value, max(len(value), 1))
            ind = ctypes.c_long(indicator)
            self.keep += [buf, ind]
            return lib.SQLBindParameter(self.stmt, ipar, 1, c_type, sql_type, col_def, scale,
                                        None if no_buffers else ctypes.cast(buf, ctypes.c_void_p),
                                        len(value) if buffer_length is None else buffer_length,
                                        None if no_buffers else ctypes.addressof(ind))

        def param_data(self):
            """SQLParamData; returns the return code."""
            token = ctypes.c_void_p()
            lib.SQLParamData.argtypes = [SQLHANDLE, ctypes.c_void_p]
            return lib.SQLParamData(self.stmt, ctypes.byref(token))

        def put_data(self, value, length):
            buf = ctypes.create_string_buffer(value, max(len(value), 1))
            lib.SQLPutData.argtypes = [SQLHANDLE, ctypes.c_void_p, ctypes.c_long]
            return lib.SQLPutData(self.stmt, ctypes.cast(buf, ctypes.c_void_p), length)

        def bind_parameter_array(self, ipar, c_type, sql_type, col_def, scale, values, element,
                                 indicators):
            """Binds a column-wise array of parameter sets: `values` (bytes each)
            in elements of `element` bytes, one length/indicator per set."""
            lib.SQLBindParameter.argtypes = [
                SQLHANDLE, ushort, short, short, short, ctypes.c_ulong, short, ctypes.c_void_p,
                ctypes.c_long, ctypes.c_void_p]
            buf = ctypes.create_string_buffer(b"".join(v.ljust(element, b"\0") for v in values),
                                              max(element * len(values), 1))
            ind = (ctypes.c_long * len(indicators))(*indicators)
            self.keep += [buf, ind]
            return lib.SQLBindParameter(self.stmt, ipar, 1, c_type, sql_type, col_def, scale,
                                        ctypes.cast(buf, ctypes.c_void_p), element,
                                        ctypes.addressof(ind))

        def param_options(self, crow):
            """SQLParamOptions; returns (rc, the pirow variable)."""
            self.pirow = ctypes.c_ulong(99)
            lib.SQLParamOptions.argtypes = [SQLHANDLE, ctypes.c_ulong, ctypes.c_void_p]
            return lib.SQLParamOptions(self.stmt, crow, ctypes.addressof(self.pirow))

        def cancel(self):
            return lib.SQLCancel(self.stmt)

        def set_stmt_option(self, option, value):
            lib.SQLSetStmtOption.argtypes = [SQLHANDLE, ushort, ctypes.c_ulong]
            return lib.SQLSetStmtOption(self.stmt, option, value)

        def prepare(self, text):
            return lib.SQLPrepare(self.stmt, text.encode(), ctypes.c_int32(-3))

        def execute(self):
            return lib.SQLExecute(self.stmt)

        def exec_direct(self, text):
            return lib.SQLExecDirect(self.stmt, text.encode(), ctypes.c_int32(-3))

        def fetch_texts(self, column=1, size=64):
            """Every remaining row's column as text (None for NULL); closes the cursor."""
            rows = []
            value = ctypes.create_string_buffer(size)
            indicator = ctypes.c_long()
            while lib.SQLFetch(self.stmt) in (0, 1):
                lib.SQLGetData(self.stmt, ushort(column), short(1), value, ctypes.c_long(size),
                               ctypes.byref(indicator))
                rows.append(None if indicator.value == -1 else value.value.decode().rstrip())
            lib.SQLFreeStmt(self.stmt, ushort(0))
            return rows

        def describe_col(self, column):
            """SQLDescribeCol: (name, SQL type, precision, scale, nullable)."""
            name = ctypes.create_string_buffer(256)
            name_length, sql_type, scale, nullable = short(), short(), short(), short()
            precision = ctypes.c_ulong()
            lib.SQLDescribeCol(self.stmt, ushort(column), name, short(256), ctypes.byref(name_length),
                               ctypes.byref(sql_type), ctypes.byref(precision), ctypes.byref(scale),
                               ctypes.byref(nullable))
            return (name.value.decode("latin-1"), sql_type.value, precision.value, scale.value,
                    nullable.value)

        def num_result_cols(self):
            count = short(-1)
            lib.SQLNumResultCols(self.stmt, ctypes.byref(count))
            return count.value

        def num_params(self):
            count = short(-1)
            rc = lib.SQLNumParams(self.stmt, ctypes.byref(count))
            return rc, count.value

        def native_sql(self, text, out_max=512):
            out = ctypes.create_string_buffer(max(out_max, 1))
            length = ctypes.c_int32(-1)
            rc = lib.SQLNativeSql(self.dbc, text.encode(), ctypes.c_int32(-3), out,
                                  ctypes.c_int32(out_max), ctypes.byref(length))
            return rc, out.value.decode(), length.value

        def set_cursor_name(self, name):
            return lib.SQLSetCursorName(self.stmt, name.encode(), short(-3))

        def get_cursor_name(self, out_max=64):
            out = ctypes.create_string_buffer(max(out_max, 1))
            length = short(-1)
            rc = lib.SQLGetCursorName(self.stmt, out, short(out_max), ctypes.byref(length))
            return rc, out.value.decode(), length.value

    return Session()


def run_odbc2(test, body):
    """Runs `body` (Python source using `s`, an odbc2_session(), and `out`,
    a list of results printed as JSON) in a child interpreter with the test's
    environment; returns the list."""
    import json
    import textwrap
    script = ("import json, e2e_support\n"
              "s = e2e_support.odbc2_session()\n"
              "out = []\n" + textwrap.dedent(body) + "\nprint('RESULT ' + json.dumps(out))\n")
    code, output = test.run_program([PYTHON, "-c", script])
    lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
    test.assertTrue(lines, output)
    return json.loads(lines[-1][len("RESULT "):]), output


# ---- the statement viewer's debug flags: the per-user shared area that the
# assistant would write, made by the test itself.

# The assistant's per-data-source record: the name, then the verb mask and the
# flag byte at fixed offsets; records follow each other at a fixed stride.
RECORD_SIZE, NAME_LENGTH, VERB_MASK, FLAGS, AREA_SIZE = 172, 80, 90, 91, 6000
SELECT_BIT, OTHER_BIT, INSPECTION_ON = 0x01, 0x40, 0x01
AREA_NAME = "QX400_MemoryExchangeArea.FLG"


def area_image(records):
    """An area holding one record per (data-source name, verb mask, flags)."""
    area = bytearray(AREA_SIZE)
    for i, (name, mask, flags) in enumerate(records):
        base = i * RECORD_SIZE
        area[base:base + len(name)] = name.encode()
        area[base + VERB_MASK] = mask
        area[base + FLAGS] = flags
    return bytes(area)


EXCHANGE_ASSISTANT = os.environ.get("QX_EXCHANGE_ASSISTANT", "")


def hold_assistant_window(test, timeout=60):
    """Stands up the assistant that owns the areas for a test that writes an
    area image of its own: the assistant's window, taken and ready as the
    assistant takes it (the stand-in `exchange_assistant --window-only`). The
    driver honours the areas' switches only while that assistant runs. Held
    until the test ends; returns the holder's process."""
    held = getattr(test, "_assistant_window", None)
    if held is not None and held.poll() is None:
        return held
    if not EXCHANGE_ASSISTANT:
        test.skipTest("QX_EXCHANGE_ASSISTANT is not set")
    import select
    process = subprocess.Popen([EXCHANGE_ASSISTANT, "--window-only"], env=test.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def release():
        if process.poll() is None:
            process.stdin.close()
            try:
                process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        process.stdout.close()
    test.addCleanup(release)
    ready, _, _ = select.select([process.stdout], [], [], timeout)
    first = process.stdout.readline().strip() if ready else ""
    test.assertEqual(first, "ready", "the assistant's window could not be stood up")
    test._assistant_window = process
    return process


def make_debug_area(test, records, assistant=True):
    """Writes the area as the driver names it (per user and per test namespace);
    removed when the test ends. With `assistant` the assistant that owns it
    runs (hold_assistant_window)."""
    if assistant:
        hold_assistant_window(test)
    path = ipc_path(test.env, AREA_NAME)
    if not os.path.exists(path):
        test.addCleanup(lambda: os.path.exists(path) and os.remove(path))
    # The driver maps only an area that is this user's alone.
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.fchmod(fd, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(area_image(records))


def wire_payload(path):
    """The bytes both partners sent, in order, from the simulated host's wire
    log (a pcap file of raw IPv4 TCP packets): the pcap, IP and TCP headers
    are left out, so a record header's bytes (its time stamp) never pass for
    part of a message."""
    with open(path, "rb") as f:
        data = f.read()
    payload = bytearray()
    at = 24  # the file header
    while at + 16 <= len(data):
        captured = struct.unpack_from("<I", data, at + 8)[0]
        packet = data[at + 16:at + 16 + captured]
        at += 16 + captured
        ip_header = (packet[0] & 0x0F) * 4
        tcp_header = (packet[ip_header + 12] >> 4) * 4
        payload += packet[ip_header + tcp_header:]
    return bytes(payload)


def ui_script(test, text):
    """Scripted answers for the dialogs; returns the transcript's path."""
    script = os.path.join(test._tmp.name, "ui.script")
    transcript = os.path.join(test._tmp.name, "ui.transcript")
    with open(script, "w") as f:
        f.write(text)
    test.env["QX400_UI_SCRIPT"] = script
    test.env["QX400_UI_TRANSCRIPT"] = transcript
    return transcript


# The simulated host's user and the data source that reaches it.
HOST_USER, HOST_PASSWORD = "QUSER", "Host-pw9"
HOST_DSN = {"QXHOST": {"Description": "simulated host", "Server": "HOSTSYS", "RDBName": "HOSTSIM",
                       "Database": "QIWS", "SDK": "0"}}


def host_literal(value):
    """A value as a literal of the host's SQL: NULL, a text in quotes (its
    own quotes doubled) or a number as Python writes it."""
    if value is None:
        return "NULL"
    if isinstance(value, str):
        return "'" + value.replace("'", "''") + "'"
    return str(value)


def insert_rows(table, rows):
    """One INSERT of these rows (each a sequence of values) into `table`, a
    line of a simulated host's script."""
    return (f"INSERT INTO {table} VALUES " +
            ", ".join("(" + ", ".join(host_literal(v) for v in row) + ")" for row in rows) + ";\n")


class SimulatedHostTest(HermeticOdbcTest):
    """A hermetic set-up with `hostsim --sample` running on a free loopback port,
    named by ROUTER.INI as the location HOSTSYS."""

    DATA_SOURCES = HOST_DSN

    def host_arguments(self):
        """Further command-line arguments for the host (a wire log, say)."""
        return []

    def setUp(self):
        super().setUp()
        hostsim = os.path.join(BIN_DIR, "hostsim")
        if not os.path.exists(hostsim):
            self.skipTest("hostsim is not built")
        self._out = open(os.path.join(self._tmp.name, "hostsim.out"), "w+")
        self._log = open(os.path.join(self._tmp.name, "hostsim.log"), "w")
        self.host = subprocess.Popen(
            [hostsim, "--port", "0", "--data", os.path.join(self._tmp.name, "host"), "--sample",
             "--user", f"{HOST_USER}:{HOST_PASSWORD}", *self.host_arguments()],
            stdout=self._out, stderr=self._log)
        self.addCleanup(self.stop_host)
        port = None
        for _ in range(300):
            self._out.seek(0)
            for line in self._out.read().splitlines():
                if line.startswith("listening on 127.0.0.1:"):
                    port = line.rsplit(":", 1)[1]
            if port or self.host.poll() is not None:
                break
            time.sleep(0.1)
        self.assertTrue(port, "the simulated host did not start")
        with open(os.path.join(self.env["QX400_WINDIR"], "ROUTER.INI"), "w") as f:
            f.write(f"[Locations]\nHOSTSYS=127.0.0.1:{port}\n")

    def stop_host(self):
        """Ends the host (again harmlessly); its logs are complete afterwards."""
        self.host.terminate()
        try:
            self.host.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.host.kill()
            self.host.wait()
        self._out.close()
        self._log.close()


# ---- one pyodbc runner for the tables of statements: many statements in one
# child interpreter, each with what it added to the host's request log.

_QUERY_RUNNER = """
import pickle, sys, pyodbc
runs_path, out_path, request_log, user, password = sys.argv[1:6]
def log_lines():
    if not request_log:
        return []
    try:
        with open(request_log) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []
def type_name(code):
    return getattr(code, '__name__', str(code))
with open(runs_path, 'rb') as f:
    runs = pickle.load(f)
out = []
connections = {}
for dsn, sql, parameters in runs:
    if dsn not in connections:
        cn = pyodbc.connect('DSN=%s;UID=%s;PWD=%s' % (dsn, user, password), autocommit=True)
        cn.setencoding(encoding='latin-1')
        cn.setdecoding(pyodbc.SQL_CHAR, encoding='latin-1')
        connections[dsn] = cn
    before = len(log_lines())
    c = connections[dsn].cursor()
    description = None
    try:
        c.execute(sql, *parameters)
        description = [(d[0], type_name(d[1]), d[3], d[5], bool(d[6])) for d in c.description]
        rows = [tuple(r) for r in c.fetchall()]
    except Exception as e:
        rows = 'ERROR ' + str(e)
    c.close()
    out.append((rows, description, log_lines()[before:]))
with open(out_path, 'wb') as f:
    pickle.dump(out, f)
"""


def run_queries(test, runs, request_log=None):
    """Runs (dsn, sql, parameters) each through pyodbc in one child interpreter
    with the test's environment, one connection per data source (autocommit,
    Latin-1 both ways), signed on as the simulated host's user. Returns per run
    (rows or 'ERROR <message>', description, the request-log lines it added):
    rows as tuples of the values pyodbc hands out (dates, decimals and all);
    the description per column (name, Python type name, column size, decimal
    digits, nullable), None when the statement failed."""
    import pickle
    runs_path = os.path.join(test._tmp.name, "query_runs.pickle")
    out_path = os.path.join(test._tmp.name, "query_results.pickle")
    with open(runs_path, "wb") as f:
        pickle.dump([(dsn, sql, list(parameters)) for dsn, sql, parameters in runs], f)
    if os.path.exists(out_path):
        os.remove(out_path)
    rc, output = test.run_program([PYTHON, "-c", _QUERY_RUNNER, runs_path, out_path,
                                   request_log or "", HOST_USER, HOST_PASSWORD], timeout=600)
    test.assertEqual(rc, 0, output)
    with open(out_path, "rb") as f:
        results = pickle.load(f)
    test.assertEqual(len(results), len(runs), output)
    return results


TRACE_CALL_LINE = re.compile(r"^SQL\w* +PID +(\d+)  THRD +(\d+)$")
TRACE_RETURN_LINES = {"  SQL_SUCCESS", "  SQL_SUCCESS_WITH_INFO", " SQL_STILL_EXECUTING",
                      " SQL_NEED_DATA", "  SQL_NO_DATA_FOUND", "  SQL_INVALID_HANDLE", "  SQL_ERROR"}


def whole_trace_records(test, path, dsn):
    """The records of an API trace file, each a list of its lines, after
    checking that every call is whole: its call line, its other lines and one
    return line, nothing of another call among them, and whole lines only."""
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    name = os.path.basename(path)
    test.assertEqual(lines[:3], ["----QX*Senbrel - TRACE INIT----", f"DSN = {dsn}", ""], name)
    records, current = [], None
    for n, line in enumerate(lines[3:-1], start=4):
        if TRACE_CALL_LINE.match(line):
            test.assertIsNone(current, f"{name} line {n}: a call inside another call")
            current = [line]
            records.append(current)
        elif line in TRACE_RETURN_LINES:
            test.assertIsNotNone(current, f"{name} line {n}: a return line without its call")
            current.append(line)
            current = None
        else:
            test.assertIsNotNone(current, f"{name} line {n}: a line outside any call: {line!r}")
            current.append(line)
    test.assertIsNone(current, f"{name}: its last call has no return line")
    test.assertEqual(lines[-1], "", f"{name} ends inside a line")
    return records

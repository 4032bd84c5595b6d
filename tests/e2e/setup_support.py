"""Calls of unixODBC's installer library and driver manager for the setup and
installation tests, each run in a child /usr/bin/python3 with the test's
environment (unixODBC reads its configuration paths once per process)."""
import json
import os
import textwrap

from e2e_support import PYTHON

DRIVER = "VL/ODBC R/O"
ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_REMOVE_DSN, ODBC_ADD_SYS_DSN = 1, 2, 3, 4

_PRELUDE = r'''
import ctypes, json
inst = ctypes.CDLL("libodbcinst.so.2")
odbc = ctypes.CDLL("libodbc.so.2")
out = []

def attributes(items):
    return b"".join(i.encode() + b"\0" for i in items) + b"\0"

def config(request, items, window=None, driver="VL/ODBC R/O"):
    return inst.SQLConfigDataSource(ctypes.c_void_p(window), ctypes.c_ushort(request),
                                    driver.encode(), attributes(items))

def installer_error():
    """[return code, error code, message] of the installer's first queued error."""
    code, length = ctypes.c_uint32(), ctypes.c_ushort()
    text = ctypes.create_string_buffer(512)
    rc = inst.SQLInstallerError(ctypes.c_ushort(1), ctypes.byref(code), text, ctypes.c_ushort(512),
                                ctypes.byref(length))
    return [rc, code.value, text.value.decode()]

def data_sources(direction=2):
    """(name, description) pairs: SQL_FETCH_FIRST (2), or 31/32 for user/system."""
    env = ctypes.c_void_p()
    odbc.SQLAllocEnv(ctypes.byref(env))
    found = []
    name, desc = ctypes.create_string_buffer(64), ctypes.create_string_buffer(256)
    n1, n2 = ctypes.c_short(), ctypes.c_short()
    while odbc.SQLDataSources(env, ctypes.c_ushort(direction), name, 64, ctypes.byref(n1), desc, 256,
                              ctypes.byref(n2)) in (0, 1):
        found.append([name.value.decode(), desc.value.decode()])
        direction = 1
    odbc.SQLFreeEnv(env)
    return found
'''


def run_calls(test, body):
    """Runs `body` (using config(), data_sources() and `out`) in a child
    interpreter; returns the list `out` and the whole output."""
    script = _PRELUDE + textwrap.dedent(body) + "\nprint('RESULT ' + json.dumps(out))\n"
    code, output = test.run_program([PYTHON, "-c", script])
    lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
    test.assertTrue(lines, output)
    return json.loads(lines[-1][len("RESULT "):]), output


def read_ini(path):
    """{section: {key: value}} as the file holds them."""
    sections, current = {}, None
    if not os.path.exists(path):
        return sections
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line[0] in ";#":
                continue
            if line.startswith("[") and line.endswith("]"):
                current = sections.setdefault(line[1:-1], {})
            elif current is not None and "=" in line:
                k, v = line.split("=", 1)
                current[k.strip()] = v.strip()
    return sections


def use_script(test, text):
    """The steps the headless dialogs of the next program take; the
    transcript of what they showed is read with transcript()."""
    path = os.path.join(test._tmp.name, "ui-script")
    with open(path, "w") as f:
        f.write(text)
    test.env["QX400_UI_SCRIPT"] = path
    test.env["QX400_UI_TRANSCRIPT"] = os.path.join(test._tmp.name, "ui-transcript")


def transcript(test):
    path = test.env.get("QX400_UI_TRANSCRIPT", "")
    if not path or not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()

"""Shared pieces of the end-to-end tests: a hermetic unixODBC set-up in a
temporary directory, and runners for the three clients (isql, the C test
client and pyodbc in a child /usr/bin/python3)."""
import os
import subprocess
import tempfile
import unittest

import odbc_env

BIN_DIR = os.environ.get("QX_BIN_DIR", "")
CLIENT = os.environ.get("QX_ODBC_CLIENT", "")
PYTHON = "/usr/bin/python3"   # the interpreter that has Debian's pyodbc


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
        self._tmp.cleanup()

    def run_program(self, argv, stdin_text="", timeout=120):
        done = subprocess.run(argv, input=stdin_text, capture_output=True, text=True,
                              env=self.env, timeout=timeout)
        return done.returncode, done.stdout + done.stderr

    def run_isql(self, *args, stdin_text=""):
        return self.run_program(["isql", *args], stdin_text)

    def run_client(self, *args):
        return self.run_program([CLIENT, *args])

    def run_pyodbc(self, script):
        return self.run_program([PYTHON, "-c", script])

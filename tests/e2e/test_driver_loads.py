"""The driver is loaded by the real unixODBC driver manager and its own
diagnostics reach every kind of client.

With no host to reach, a sign-on fails; what matters here is that the failure
is the driver's own (its SQLSTATE through its SQLError), never a driver-manager
load error."""
import unittest

from e2e_support import HermeticOdbcTest

LOAD_ERRORS = ("Can't open lib", "IM002", "IM003", "IM004", "file not found", "undefined symbol")


class DriverLoadsThroughDriverManager(HermeticOdbcTest):
    def assertDriverDiagnostic(self, output, state="08004"):
        for marker in LOAD_ERRORS:
            self.assertNotIn(marker, output, output)
        self.assertIn(state, output, output)

    def test_isql_sign_on_failure_is_the_drivers_own(self):
        code, out = self.run_isql("-v", "QXTEST", "QUSER", "secret-isql")
        self.assertNotEqual(code, 0, out)
        self.assertDriverDiagnostic(out)

    def test_c_client_sqlconnect_reports_driver_state(self):
        code, out = self.run_client("--dsn", "QXTEST", "--uid", "QUSER", "--pwd", "secret-c")
        self.assertEqual(code, 1, out)
        self.assertIn("connect failed", out)
        self.assertDriverDiagnostic(out)

    def test_pyodbc_driver_connect_raises_driver_error(self):
        code, out = self.run_pyodbc(
            "import pyodbc\n"
            "try:\n"
            "    pyodbc.connect('DSN=QXTEST;UID=QUSER;PWD=secret-py', autocommit=True)\n"
            "    print('UNEXPECTED SUCCESS')\n"
            "except pyodbc.Error as e:\n"
            "    print('state', e.args[0])\n")
        self.assertNotIn("UNEXPECTED SUCCESS", out)
        # Without a dialog, SQLDriverConnect reports a failed sign-on as
        # 08004 (the server rejected the connection).
        self.assertDriverDiagnostic(out, state="state 08004")

    def test_password_never_echoed_in_diagnostics(self):
        _, out = self.run_client("--dsn", "QXTEST", "--uid", "QUSER", "--pwd", "Zq7-distinct-pw")
        self.assertNotIn("Zq7-distinct-pw", out)


if __name__ == "__main__":
    unittest.main()

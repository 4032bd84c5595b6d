"""Signing on through unixODBC to the test stand-in host: SQLDriverConnect's
completed string and its write-back into the user odbc.ini, SQLConnect
writing nothing back, the refused sign-on's report, and prompting with no
person to ask."""
import os
import unittest

from e2e_support import FakeHostOdbcTest, run_odbc2

SQL_NO_DATA_FOUND = 100


class DriverConnectThroughDriverManager(FakeHostOdbcTest):
    def test_noprompt_returns_completed_string_and_writes_back(self):
        results, output = run_odbc2(self, """
            out.append(s.driver_connect('dsn=QXTEST;uid=quser;pwd=Secret9;dsq=mylib'))
            out.append(s.disconnect())
        """)
        (rc, completed, length), disconnect = results
        self.assertEqual(rc, 0, output)
        self.assertEqual(completed, "DSN=QXTEST;UID=QUSER;PWD=SECRET9;DATABASE=MYLIB;")
        self.assertEqual(length, len(completed))
        self.assertEqual(disconnect, 0)
        keys = self.ini_section("QXTEST")
        self.assertEqual(keys.get("lastuser"), "QUSER")
        self.assertEqual(keys.get("database"), "MYLIB")
        self.assertEqual(keys.get("server"), "TESTSYS")

    def test_sqlconnect_signs_on_and_writes_nothing_back(self):
        before = self.user_ini()
        code, out = self.run_client("--dsn", "QXTEST", "--uid", "quser", "--pwd", "Secret9")
        self.assertEqual(code, 0, out)
        self.assertIn("connected", out)
        self.assertEqual(self.user_ini(), before)

    def test_refused_sign_on_reports_the_library_text_without_password(self):
        results, output = run_odbc2(self, """
            out.append(s.driver_connect('DSN=QXTEST;UID=QUSER;PWD=Wrong-pw-77;DSQ=QGPL'))
            out.append(s.error())
        """)
        (rc, _, _), (state, native, text) = results
        self.assertEqual(rc, -1, output)
        self.assertEqual(state, "08004")
        self.assertEqual(native, 259)
        self.assertTrue(text.startswith("Zor Software DRDA Library - Error Message: "), text)
        self.assertIn("(259)", text)
        self.assertNotIn("Wrong-pw-77", output)
        # A failed sign-on writes nothing back.
        self.assertNotIn("lastuser", self.ini_section("QXTEST"))

    def test_a_user_id_longer_than_the_host_takes_is_refused_before_anything_is_sent(self):
        # A user profile's name has at most 10 characters on the host; a
        # longer one sent would read as a host that cannot be reached.
        for user, refused in (("Q" * 10, False), ("Q" * 11, True), ("Q" * 26, True)):
            with self.subTest(length=len(user)):
                results, output = run_odbc2(self, f"""
                    out.append(s.driver_connect('DSN=QXTEST;UID={user};PWD=Secret9;DSQ=QGPL'))
                    out.append(s.error())
                    out.append(s.disconnect())
                """)
                (rc, _, _), error, _ = results
                if not refused:
                    # Sent: the test host answers for its own users only.
                    self.assertTrue(rc == 0 or error[0] != "28000", output)
                    continue
                self.assertEqual(rc, -1, output)
                state, native, text = error
                self.assertEqual(state, "28000", output)
                self.assertIn("User ID exceeds maximum length of 10 characters", text)
                self.assertNotIn("(258)", text)
                self.assertNotIn("lastuser", self.ini_section("QXTEST"))

    def test_a_braced_value_never_closed_is_refused(self):
        # Where the password ends is unknown: the string is refused, nothing
        # signs on and nothing is written back; closed, it signs on.
        results, output = run_odbc2(self, """
            out.append(s.driver_connect('DSN=QXTEST;UID=QUSER;PWD={Secret9'))
            out.append(s.error())
            out.append(s.driver_connect('DSN=QXTEST;UID=QUSER;PWD={Secret9}'))
        """)
        (rc, _, _), (state, _, text), (closed, _, _) = results
        self.assertEqual((rc, state), (-1, "S1000"), output)
        self.assertIn("Invalid connection string attribute", text)
        self.assertEqual(closed, 0, output)

    def test_pyodbc_connects_and_sees_the_driver(self):
        code, out = self.run_pyodbc(
            "import pyodbc\n"
            "c = pyodbc.connect('DSN=QXTEST;UID=QUSER;PWD=Secret9;DATABASE=QGPL', autocommit=True)\n"
            "print('driver', c.getinfo(pyodbc.SQL_DRIVER_NAME))\n"
            "print('dbms', c.getinfo(pyodbc.SQL_DBMS_NAME))\n"
            "c.close()\n")
        self.assertEqual(code, 0, out)
        self.assertIn("driver MORVEN32.DLL", out)
        self.assertIn("dbms AS/400", out)

    def test_prompt_without_a_person_counts_as_cancelled(self):
        # Headless with no script: the dialog cannot be shown.
        results, output = run_odbc2(self, """
            out.append(s.driver_connect('DSN=QXTEST;UID=QUSER', completion=1))
            out.append(s.error())
        """)
        (rc, _, _), error = results
        self.assertEqual(rc, SQL_NO_DATA_FOUND, output)
        self.assertIsNone(error)

    def test_admin_without_password_is_not_signed_on(self):
        results, output = run_odbc2(self, """
            out.append(s.driver_connect('DSN=QXTEST;UID=Admin;DSQ=QGPL'))
        """)
        self.assertEqual(results[0][0], SQL_NO_DATA_FOUND, output)


class ScriptedConnectDialog(FakeHostOdbcTest):
    """SQL_DRIVER_COMPLETE_REQUIRED answered by a script through the headless
    dialog layer, with a transcript of what was shown."""

    def run_script(self, steps, connection_string):
        script = os.path.join(self._tmp.name, "ui.script")
        transcript = os.path.join(self._tmp.name, "ui.transcript")
        with open(script, "w") as f:
            f.write(steps)
        self.env["QX400_UI_SCRIPT"] = script
        self.env["QX400_UI_TRANSCRIPT"] = transcript
        results, output = run_odbc2(self, f"""
            out.append(s.driver_connect({connection_string!r}, completion=3))
            out.append(s.error())
        """)
        with open(transcript) as f:
            return results, f.read(), output

    def test_locked_fields_and_typed_values_sign_on(self):
        results, transcript, output = self.run_script(
            "dialog 101\n"
            "set 902 \"Secret9\"\n"
            "set 906 \"mylib/myfile\"\n"
            "click 1\n",
            "DSN=QXTEST;UID=QUSER")
        (rc, completed, _), _ = results
        self.assertEqual(rc, 0, output + transcript)
        self.assertEqual(completed, "DSN=QXTEST;UID=QUSER;PWD=SECRET9;DATABASE=MYLIB.MYFILE;")
        self.assertRegex(transcript, r"edit 900 text=\"QUSER\"[^\n]*disabled")
        self.assertRegex(transcript, r"edit 902 [^\n]*password")
        self.assertNotRegex(transcript, r"edit 902 [^\n]*disabled")
        self.assertNotIn("Secret9", transcript)

    def test_cancel_returns_no_data_found(self):
        results, transcript, output = self.run_script(
            "dialog 101\nclick 2\n", "DSN=QXTEST;UID=QUSER")
        (rc, _, _), error = results
        self.assertEqual(rc, SQL_NO_DATA_FOUND, output + transcript)
        self.assertIsNone(error)
        self.assertIn("closed result=0", transcript)

    def test_failed_sign_on_keeps_the_dialog_open(self):
        results, transcript, output = self.run_script(
            "dialog 101\n"
            "set 902 \"bad\"\n"
            "set 906 \"QGPL\"\n"
            "click 1\n"
            "msgbox ok\n"
            "set 902 \"Secret9\"\n"
            "click 1\n",
            "DSN=QXTEST;UID=QUSER")
        (rc, _, _), _ = results
        self.assertEqual(rc, 0, output + transcript)
        self.assertIn("Driver Connection Error!", transcript)
        self.assertIn("closed result=1", transcript)

    def test_a_user_id_longer_than_the_host_takes_keeps_the_dialog_open(self):
        results, transcript, output = self.run_script(
            "dialog 101\n"
            "set 900 \"QUSERWITHALONGNAME\"\n"
            "set 902 \"Secret9\"\n"
            "set 906 \"QGPL\"\n"
            "click 1\n"
            "msgbox ok\n"
            "set 900 \"QUSER\"\n"
            "click 1\n",
            "DSN=QXTEST")
        (rc, completed, _), _ = results
        self.assertEqual(rc, 0, output + transcript)
        self.assertIn("User ID exceeds maximum length", transcript)
        self.assertNotIn("Driver Connection Error!", transcript)
        self.assertTrue(completed.startswith("DSN=QXTEST;UID=QUSER;"), completed)


if __name__ == "__main__":
    unittest.main()

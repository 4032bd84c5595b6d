"""Signing on through unixODBC to the test stand-in host: SQLDriverConnect's
completed string and its write-back into the user odbc.ini, SQLConnect
writing nothing back, the refused sign-on's report, and prompting with no
person to ask."""
import json
import os
import random
import unittest

from e2e_support import FakeHostOdbcTest, run_odbc2

SQL_NO_DATA_FOUND = 100
SQL_DATA_SOURCE_NAME = 2


def read_connection_string(text):
    """The test's own model of the ODBC rules: (keyword upper-cased, value)
    pairs in order, or None when the string cannot be read (a brace never
    closed or followed by more than blanks)."""
    pairs, pos = [], 0
    while pos < len(text):
        end = text.find("=", pos)
        semi = text.find(";", pos)
        if end < 0 or (0 <= semi < end):  # a word without '=': no attribute
            pos = len(text) if semi < 0 else semi + 1
            continue
        keyword = text[pos:end].strip(" \t").upper()
        pos = end + 1
        while pos < len(text) and text[pos] in " \t":
            pos += 1
        if pos < len(text) and text[pos] == "{":
            value, pos = [], pos + 1
            while True:
                if pos >= len(text):
                    return None
                if text[pos] == "}":
                    if text[pos + 1:pos + 2] == "}":
                        value.append("}")
                        pos += 2
                        continue
                    break
                value.append(text[pos])
                pos += 1
            semi = text.find(";", pos + 1)
            rest = text[pos + 1:] if semi < 0 else text[pos + 1:semi]
            if rest.strip(" \t"):
                return None
            value = "".join(value)
            pos = len(text) if semi < 0 else semi + 1
        else:
            semi = text.find(";", pos)
            value = text[pos:] if semi < 0 else text[pos:semi]
            pos = len(text) if semi < 0 else semi + 1
        if keyword:
            pairs.append((keyword, value))
    return pairs


def first(pairs, keyword):
    return next((v for k, v in pairs if k == keyword), None)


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

    def test_generated_strings_read_as_the_odbc_rules_say(self):
        # Random keyword case, blanks, braces, duplicates (the first counts),
        # unknown keywords and spoils, through the driver manager; the
        # completed string read again by the model gives what was given.
        seed = int(os.environ.get("QX_CONNSTR_SEED") or random.randrange(1 << 30))
        print(f"QX_CONNSTR_SEED={seed}")
        rng = random.Random(seed)

        def cased(word):
            return "".join(c.lower() if rng.random() < 0.5 else c for c in word)

        def blanks():
            return " " * rng.choice([0, 0, 1, 2])

        def written(value):
            if ";" in value or value[:1] in ("{", " ") or rng.random() < 0.3:
                return blanks() + "{" + value.replace("}", "}}") + "}" + blanks()
            return value

        libraries = ["QGPL", "MYLIB"]
        cases = []
        for _ in range(8):
            library = rng.choice(["DSQ", "DATABASE"])
            tail = [("UID", rng.choice(["QUSER", "quser"])), ("PWD", "Secret9"),
                    (library, rng.choice(libraries))]
            rng.shuffle(tail)
            # Duplicates after the first of their name, which must be
            # ignored, and keywords the driver does not read.
            for _ in range(rng.randrange(3)):
                keyword = rng.choice(["UID", "PWD", library])
                after = 1 + next(i for i, (k, _) in enumerate(tail) if k == keyword)
                tail.insert(rng.randrange(after, len(tail) + 1),
                            (keyword, rng.choice(["x;y", "a}b", " c", "bad"])))
            for _ in range(rng.randrange(2)):
                tail.insert(rng.randrange(len(tail) + 1),
                            (rng.choice(["APP", "XPWD", "PWDX"]), rng.choice(["1", "{2}", "a=b"])))
            # The driver manager finds the data source by its own reading,
            # which takes no blanks or braces around it: it comes first, plain.
            text = "DSN=QXTEST;" + ";".join(
                blanks() + cased(k) + blanks() + "=" + blanks() + written(v) for k, v in tail)
            if rng.random() < 0.5:
                text += ";"
            spoil = rng.choice([None, None, "never closed", "text after brace"])
            if spoil == "never closed":
                text += ("" if text.endswith(";") else ";") + "PWD={abc"
            elif spoil == "text after brace":
                text = text.replace("DSN=QXTEST;", "DSN=QXTEST;PWD={Secret9}x;", 1)
            cases.append(text)

        results, output = run_odbc2(self, f"""
            for text in {json.dumps(cases)}:
                s = e2e_support.odbc2_session()
                rc, completed, _ = s.driver_connect(text)
                out.append([rc, completed, s.error() if rc == -1 else None,
                            s.info_text({SQL_DATA_SOURCE_NAME})[1] if rc == 0 else None])
                if rc == 0:
                    s.disconnect()
        """)
        self.assertEqual(len(results), len(cases), output)
        for text, (rc, completed, error, name) in zip(cases, results):
            with self.subTest(text=text):
                pairs = read_connection_string(text)
                if pairs is None:
                    self.assertEqual((rc, error[0]), (-1, "S1000"), output)
                    continue
                self.assertEqual(rc, 0, output)
                self.assertEqual(name, first(pairs, "DSN"))
                database = first(pairs, "DSQ") or first(pairs, "DATABASE")
                want = [("DSN", first(pairs, "DSN")), ("UID", first(pairs, "UID").upper()),
                        ("PWD", first(pairs, "PWD").upper()), ("DATABASE", database.upper())]
                self.assertEqual(read_connection_string(completed), want, completed)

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

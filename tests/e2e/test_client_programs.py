"""What common ODBC clients meet first, through unixODBC against the simulated
host: PHP's odbc extension reading text and computed columns (it asks for an
ODBC 3 descriptor field that the driver must refuse rather than leave
unanswered), signing on with connection strings written the way ODBC allows,
and isql's columns wide enough for the most negative numbers on both query
paths."""
import json
import os
import shutil
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

PHP = shutil.which("php")
# PHP loads its extensions with RTLD_DEEPBIND, which the sanitizer runtime
# refuses: under the sanitizer tree the same paths run through pyodbc only.
PHP_USABLE = PHP is not None and "libasan" not in os.environ.get("LD_PRELOAD", "")

# A user whose password needs braces in a connection string.
BRACED_USER, BRACED_PASSWORD = "ALICE", "Se;c{r}et9"

LIMITS_SCRIPT = """
CREATE COLLECTION EDGE;
CREATE TABLE EDGE.LIMITS (K INTEGER NOT NULL, S SMALLINT, I INTEGER, C CHAR(8));
INSERT INTO EDGE.LIMITS VALUES (1, -32768, -2147483648, 'Lindqvis');
GRANT SELECT ON EDGE.LIMITS TO PUBLIC;
"""

# Plain SELECTs take the transfer path; a WHERE clause sends them over DRDA.
PATHS = {"transfer": "", "drda": " WHERE K > 0"}


class ClientProgramsTest(e2e_support.SimulatedHostTest):
    def host_arguments(self):
        script = os.path.join(self._tmp.name, "limits.sql")
        with open(script, "w") as f:
            f.write(LIMITS_SCRIPT)
        return ["--script", script, "--user", f"{BRACED_USER}:{BRACED_PASSWORD}"]

    def run_php(self, body):
        """Runs PHP source with `$out` printed as JSON at the end; returns it."""
        if not PHP_USABLE:
            self.skipTest("php is not installed (scripts/deps.sh installs php-odbc), "
                          "or runs under the sanitizer runtime")
        code = ("$out = [];\n" + body + "\necho 'RESULT ', json_encode($out, JSON_INVALID_UTF8_SUBSTITUTE), \"\\n\";\n")
        rc, output = self.run_program([PHP, "-d", "display_errors=stderr", "-r", code])
        lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
        self.assertTrue(lines, output)
        self.assertEqual(rc, 0, output)
        return json.loads(lines[-1][len("RESULT "):]), output


# Connection strings written the way ODBC allows, and the user each signs on as.
CONNECTION_STRINGS = [
    ("a longer keyword ending in UID before the real one",
     f"DSN=QXHOST;APPUID=NOBODY;UID={HOST_USER};PWD={HOST_PASSWORD}"),
    ("blanks around keywords", f"DSN=QXHOST; UID = {HOST_USER};PWD = {HOST_PASSWORD}"),
    ("a braced password holding ';' and braces",
     "DSN=QXHOST;UID=%s;PWD={%s}" % (BRACED_USER, BRACED_PASSWORD.replace("}", "}}"))),
]


@unittest.skipIf(not PHP_USABLE, "php is not installed or runs under the sanitizer runtime")
class PhpOdbcExtension(ClientProgramsTest):
    def test_text_and_computed_columns_read_whole_on_both_paths(self):
        # PHP sizes its column buffers from SQL_DESC_OCTET_LENGTH (1013), which
        # unixODBC hands an ODBC 2 driver unchanged; refused, PHP falls back to
        # the display size. Left unanswered, PHP used whatever its variable held.
        cases = [
            ("transfer", "SELECT ID, VARYING FROM TESTLIB.ALLTYPES"),
            ("drda", "SELECT ID, VARYING, ID * 1000 FROM TESTLIB.ALLTYPES WHERE ID > 0"),
        ]
        for path, query in cases:
            with self.subTest(path):
                rows, output = self.run_php(f"""
                    $c = odbc_connect('QXHOST', '{HOST_USER}', '{HOST_PASSWORD}');
                    $r = odbc_exec($c, '{query}');
                    while (odbc_fetch_row($r)) {{
                      $row = [];
                      for ($i = 1; $i <= odbc_num_fields($r); $i++) $row[] = odbc_result($r, $i);
                      $out[] = $row;
                    }}""")
                # PHP says why it fell back: the refusal of the ODBC 3 field.
                self.assertIn("S1091", output)
                by_id = {row[0]: row for row in rows}
                self.assertEqual(by_id["4"][1], "a longer varying value of forty chars!", output)
                self.assertEqual(by_id["1"][1], "first row", output)
                self.assertIsNone(by_id["3"][1], output)
                if path == "drda":
                    self.assertEqual(by_id["4"][2], "4000", output)

    def test_connection_strings_sign_on_as_written(self):
        for name, text in CONNECTION_STRINGS:
            with self.subTest(name):
                rows, output = self.run_php(f"""
                    $c = odbc_connect({text!r}, '', '');
                    $out[] = $c === false ? odbc_errormsg() : 'connected';
                    if ($c !== false) {{
                      $r = odbc_exec($c, 'SELECT LSTNAM FROM QIWS.QCUSTCDT WHERE CUSNUM = 203117');
                      odbc_fetch_row($r);
                      $out[] = odbc_result($r, 1);
                    }}""")
                self.assertEqual(rows, ["connected", "Lindqvis"], output)
                self.assertNotIn(BRACED_PASSWORD, output)


class ConnectionStringsThroughPyodbc(ClientProgramsTest):
    def test_connection_strings_sign_on_as_written(self):
        for name, text in CONNECTION_STRINGS:
            with self.subTest(name):
                rc, output = self.run_pyodbc(
                    "import pyodbc\n"
                    f"c = pyodbc.connect({text!r})\n"
                    "row = c.cursor().execute('SELECT LSTNAM FROM QIWS.QCUSTCDT "
                    "WHERE CUSNUM = 203117').fetchone()\n"
                    "print('LSTNAM', row[0])\n")
                self.assertEqual(rc, 0, output)
                self.assertIn("LSTNAM Lindqvis", output)
                self.assertNotIn(BRACED_PASSWORD, output)


class ColumnDescriptions(ClientProgramsTest):
    def test_most_negative_numbers_print_whole_on_both_paths(self):
        # isql's table mode reads each column into a buffer of its display
        # size; a size without the sign cut the last digit off.
        for path, where in PATHS.items():
            with self.subTest(path):
                rc, output = self.run_isql("QXHOST", HOST_USER, HOST_PASSWORD, "-b",
                                           stdin_text=f"SELECT S, I FROM EDGE.LIMITS{where}\n")
                self.assertEqual(rc, 0, output)
                cells = [c.strip() for line in output.splitlines() if line.startswith("|")
                         for c in line.strip("|").split("|")]
                self.assertIn("-32768", cells, output)
                self.assertIn("-2147483648", cells, output)

    def test_display_sizes_agree_on_both_paths(self):
        results, output = e2e_support.run_odbc2(self, f"""
            import ctypes
            odbc = ctypes.CDLL('libodbc.so.2')
            odbc.SQLColAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_ushort,
                ctypes.c_void_p, ctypes.c_short, ctypes.c_void_p, ctypes.c_void_p]
            s.connect('QXHOST', '{HOST_USER}', '{HOST_PASSWORD}')
            s.alloc_stmt()
            for where in {list(PATHS.values())!r}:
                s.exec_direct('SELECT S, I, C FROM EDGE.LIMITS' + where)
                sizes = []
                for column in (1, 2, 3):
                    value = ctypes.c_long(-99)
                    odbc.SQLColAttributes(s.stmt, column, 6, None, 0, None, ctypes.byref(value))
                    sizes.append(value.value)
                out.append(sizes)
                odbc.SQLFreeStmt(s.stmt, 0)
        """)
        # SMALLINT, INTEGER (each with its sign) and CHAR(8), on both paths.
        self.assertEqual(results, [[6, 11, 8], [6, 11, 8]], output)

    def test_descriptor_types_without_an_answer_are_refused(self):
        # What PHP calls, as an ODBC 2 application: SQLColAttributes with
        # descriptor types the driver does not answer, through unixODBC.
        results, output = e2e_support.run_odbc2(self, f"""
            import ctypes
            odbc = ctypes.CDLL('libodbc.so.2')
            odbc.SQLColAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ushort, ctypes.c_ushort,
                ctypes.c_void_p, ctypes.c_short, ctypes.c_void_p, ctypes.c_void_p]
            s.connect('QXHOST', '{HOST_USER}', '{HOST_PASSWORD}')
            s.alloc_stmt()
            s.exec_direct('SELECT C FROM EDGE.LIMITS')
            for descriptor in (19, 1000, 1013):
                value = ctypes.c_long(-99)
                rc = odbc.SQLColAttributes(s.stmt, 1, descriptor, None, 0, None, ctypes.byref(value))
                error = s.stmt_error()
                out.append([descriptor, rc, error[0] if error else None, value.value])
        """)
        self.assertEqual(results, [[d, -1, "S1091", -99] for d in (19, 1000, 1013)], output)


if __name__ == "__main__":
    unittest.main()

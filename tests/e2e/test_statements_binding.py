"""Statements through unixODBC on the test stand-in host: parameter binding
refusals with the driver's SQLSTATEs, preparing with the driver's own
translation, NativeSql's translated text, and cursor names."""
import textwrap
import unittest

from e2e_support import FakeHostOdbcTest, run_odbc2

SQL_C_CHAR, SQL_C_LONG, SQL_C_DATE, SQL_C_ULONG, SQL_C_SBIGINT = 1, 4, 9, -18, -25
SQL_CHAR, SQL_INTEGER, SQL_DECIMAL = 1, 4, 3


class StatementsThroughDriverManager(FakeHostOdbcTest):
    def session(self, body):
        return run_odbc2(self, "assert s.connect('QXTEST', 'QUSER', 'Secret9') == 0\n"
                               "assert s.alloc_stmt() == 0\n" + textwrap.dedent(body))

    def test_binding_refusals_carry_the_drivers_sqlstates(self):
        cases = [
            ("date into integer", (1, SQL_C_DATE, SQL_INTEGER), {}, "07006"),
            ("an ODBC 3 C type", (1, SQL_C_SBIGINT, SQL_INTEGER), {}, "S1003"),
            ("parameter 257", (257, SQL_C_CHAR, SQL_CHAR), {}, "S1093"),
            ("negative scale", (1, SQL_C_CHAR, SQL_DECIMAL), {"scale": -1}, "S1094"),
        ]
        body = ""
        for _, args, kwargs, _ in cases:
            body += f"out.append([s.bind_parameter(*{args!r}, **{kwargs!r}), s.stmt_error()])\n"
        results, output = self.session(body)
        for (what, _, _, state), (rc, diag) in zip(cases, results):
            with self.subTest(what):
                self.assertEqual(rc, -1, output)
                self.assertEqual(diag[0], state, output)
                self.assertTrue(diag[1].startswith("[Vorlane][VL/VLODBC]"), diag)

    def test_memory_that_ran_out_in_the_drda_library_is_named(self):
        # The DRDA library reports that memory ran out and that it ended the
        # conversation: the statement gets the memory failure with a message
        # naming memory, and the connection's next call the lost link.
        # A NULL parameter takes the query to the DRDA path.
        self.env["QX_FAKE_HOST_OUT_OF_MEMORY"] = "1"
        results, output = self.session(f"""
            s.bind_parameter(1, {SQL_C_CHAR}, {SQL_CHAR}, 10, indicator=-1)
            out.append([s.exec_direct('SELECT A FROM T WHERE A = ?'), s.stmt_error()])
            out.append([s.exec_direct('SELECT B FROM T WHERE B = ?'), s.stmt_error()])
        """)
        (rc, (state, text)), (again_rc, (again_state, again_text)) = results
        self.assertEqual(rc, -1, output)
        self.assertEqual(state, "S1001", output)
        self.assertIn("Memory", text)
        self.assertIn("Out of memory", text)
        self.assertEqual(again_rc, -1, output)
        self.assertEqual(again_state, "08S01", output)
        self.assertIn("disconnect and connect again", again_text)

    def test_native_sql_returns_the_translated_text(self):
        results, output = self.session("""
            out.append(s.native_sql('select a from t where a = ?'))
            out.append(s.native_sql('select a from t', out_max=10))
        """)
        (rc, text, length), (cut_rc, cut, cut_length) = results
        self.assertEqual(rc, 0, output)
        self.assertIn("SELECT A FROM QGPL", text)
        self.assertEqual(length, len(text))
        self.assertEqual(cut_rc, 1, output)
        self.assertEqual(len(cut), 9)
        self.assertGreater(cut_length, 9)

    def test_cursor_names(self):
        results, output = self.session("""
            out.append(s.get_cursor_name())
            out.append(s.stmt_error())
            out.append(s.set_cursor_name('abc'))
            out.append(s.get_cursor_name(out_max=3))
            out.append(s.stmt_error())
            out.append(s.set_cursor_name('x' * 32))
            out.append(s.stmt_error())
        """)
        none, (no_name, _), set_rc, cut, (cut_state, _), long_rc, (long_state, _) = results
        self.assertEqual(none[0], -1, output)
        self.assertEqual(no_name, "S1015")
        self.assertEqual(set_rc, 0)
        self.assertEqual(cut, [1, "AB", 3])
        self.assertEqual(cut_state, "S1004")
        self.assertEqual((long_rc, long_state), (-1, "34000"))


if __name__ == "__main__":
    unittest.main()

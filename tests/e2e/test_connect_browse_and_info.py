"""SQLBrowseConnect's two-step dialogue, SQLGetInfo's values and
SQLGetFunctions through unixODBC, signed on to the test stand-in host."""
import unittest

from e2e_support import FakeHostOdbcTest, run_odbc2

SQL_NEED_DATA = 99


class BrowseConnect(FakeHostOdbcTest):
    def test_two_steps_request_then_connect(self):
        results, output = run_odbc2(self, """
            out.append(s.browse('DSN=QXTEST'))
            out.append(s.browse('UID=quser;PWD=Secret9'))
        """)
        (rc1, request, _), (rc2, completed, _) = results
        self.assertEqual(rc1, SQL_NEED_DATA, output)
        self.assertEqual(request, "UID:UserID=?;PWD:Password=?;")
        self.assertEqual(rc2, 0, output)
        self.assertEqual(completed, "DSN=QXTEST;UID=QUSER;PWD=SECRET9;DATABASE=QGPL;")


class InfoAndFunctions(FakeHostOdbcTest):
    def test_info_values(self):
        results, output = run_odbc2(self, """
            out.append(s.connect('QXTEST', 'QUSER', 'Secret9'))
            for t in (6, 7, 77, 17, 18, 40, 21, 25, 39, 42):
                out.append(s.info_text(t))
            out.append(s.info_number(46, 2))   # SQL_TXN_CAPABLE
            out.append(s.info_number(9, 2))    # SQL_ODBC_API_CONFORMANCE
            out.append(s.info_number(44, 4))   # SQL_SCROLL_OPTIONS
            out.append(s.info_text(17, 4))     # SQL_DBMS_NAME cut
        """)
        self.assertEqual(results[0], 0, output)
        texts = [r[1] for r in results[1:11]]
        self.assertEqual(texts, ["MORVEN32.DLL", "3.00.0010", "02.50", "AS/400", "03.10.0000",
                                 "Stored Procedure", "N", "Y", "Owner", "Database"])
        self.assertEqual(results[11][1], 0)   # no transactions
        self.assertEqual(results[12][1], 1)   # level 1
        self.assertEqual(results[13][1], 1)   # forward only
        self.assertEqual(results[14], [1, "AS/", 6])

    def test_functions_match_the_export_list(self):
        results, output = run_odbc2(self, """
            out.append(s.connect('QXTEST', 'QUSER', 'Secret9'))
            out.append(s.functions(0))
        """)
        self.assertEqual(results[0], 0, output)
        rc, exists = results[1]
        self.assertEqual(rc, 0)
        for f in (1, 7, 13, 41, 55, 61, 72):
            self.assertTrue(exists[f], f)
        # SQLDataSources (57) and SQLDrivers (71) are the driver manager's own.
        for f in (58, 24):
            self.assertFalse(exists[f], f)


if __name__ == "__main__":
    unittest.main()

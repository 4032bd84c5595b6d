"""Queries on the transfer path through unixODBC against the simulated host:
plain SELECTs with their values, NULLs and descriptions, a large result, the
host's refusal that moves a statement to the DRDA path in the same call, and
the transfer error text."""
import unittest

from test_query_drda import USER, PASSWORD, SimulatedHostTest


class QueriesOnTheTransferPath(SimulatedHostTest):
    def test_isql_prints_the_customer_rows(self):
        rc, output = self.run_isql("QXHOST", USER, PASSWORD, "-b", "-d|", stdin_text=(
            "SELECT CUSNUM, LSTNAM, CITY, BALDUE FROM QIWS.QCUSTCDT\n"))
        self.assertEqual(rc, 0, output)
        rows = [line.replace(" ", "") for line in output.splitlines() if line.count("|") == 3]
        self.assertEqual(len(rows), 12, output)
        self.assertIn("203117|Lindqvis|Corran|0", rows)
        self.assertIn("512904|Castell|Corran|1199.95", rows)

    def test_transfer_types_with_nulls_and_descriptions(self):
        results, output = self.pyodbc("""
            c = cn.cursor()
            c.execute('SELECT ID, SMALL, INT4, PACKED, ZONED, FIXED, VARYING, DAY, CLOCK, STAMP '
                      'FROM TESTLIB.ALLTYPES')
            out.append([(d[0], d[1].__name__, d[4], d[5], d[6]) for d in c.description])
            out.append(sorted(tuple(str(v) if v is not None else None for v in r)
                              for r in c.fetchall()))
        """)
        description, rows = results
        self.assertEqual(description[0], ("ID", "int", 10, 0, False), output)
        self.assertEqual(description[3], ("PACKED", "Decimal", 9, 2, True))
        self.assertEqual(description[4], ("ZONED", "Decimal", 7, 3, True))
        self.assertEqual(description[9][1], "datetime")
        self.assertEqual(len(rows), 5, output)
        self.assertEqual(rows[0], ("1", "12", "123456", "1234567.89", "1234.567", "alpha",
                                   "first row", "2024-01-31", "08:15:00",
                                   "2024-01-31 08:15:00.123456"))
        self.assertEqual(rows[1][1:5], ("-7", "-42", "-0.05", "-0.001"))
        self.assertEqual(rows[2], ("3",) + (None,) * 9)
        self.assertEqual(rows[3][6], "a longer varying value of forty chars!")

    def test_a_large_result(self):
        results, output = self.pyodbc("""
            c = cn.cursor()
            c.execute('SELECT ROWNUM, CODE FROM TESTLIB.BIGTABLE')
            rows = c.fetchall()
            out.append([len(rows), sum(1 for r in rows if r[1] is None),
                        sorted(r[0] for r in rows) == list(range(1, 5001))])
        """)
        self.assertEqual(results, [[5000, 5000 // 7, True]], output)

    def test_refused_statement_returns_its_rows_through_drda(self):
        # FLOAT and REAL columns cannot travel in the transfer form: the host
        # refuses with "WS2506" and the same execution runs on the DRDA path.
        results, output = self.pyodbc("""
            c = cn.cursor()
            c.execute('SELECT * FROM TESTLIB.ALLTYPES')
            rows = sorted(c.fetchall(), key=lambda r: r[0])
            out.append([len(rows), rows[0][3], rows[0][4], rows[3][3], rows[4][3]])
        """)
        self.assertEqual(results, [[5, 3.25, 1.5, 1.0e10, None]], output)

    def test_every_sample_file_reads_the_same_on_both_paths(self):
        # A plain SELECT takes the transfer path; a WHERE clause sends it over DRDA.
        results, output = self.pyodbc("""
            c = cn.cursor()
            for table, key in (('QIWS.QCUSTCDT', 'CUSNUM'), ('TESTLIB.ALLTYPES', 'ID'),
                               ('TESTLIB.MNCUST', 'CUSNUM'), ('TESTLIB.BIGTABLE', 'ROWNUM'),
                               ('TESTLIB.LEDGER', 'ENTRY'), ('TESTLIB.ORDERS', 'ORDNO')):
                read = []
                for sql in ('SELECT * FROM ' + table,
                            'SELECT * FROM ' + table + ' WHERE ' + key + ' > 0'):
                    c.execute(sql)
                    names = [d[0] for d in c.description]
                    rows = sorted(tuple(str(v) for v in r) for r in c.fetchall())
                    read.append((names, rows))
                out.append([table, len(read[0][1]), read[0] == read[1]])
            for sql in ('SELECT * FROM TESTLIB.PAYROLL',
                        'SELECT * FROM TESTLIB.PAYROLL WHERE SALARY > 0'):
                try:
                    c.execute(sql)
                    out.append(c.fetchall())
                except pyodbc.Error as e:
                    out.append(e.args[0])
        """)
        self.assertEqual(results[:6], [["QIWS.QCUSTCDT", 12, True], ["TESTLIB.ALLTYPES", 5, True],
                                       ["TESTLIB.MNCUST", 5, True],
                                       ["TESTLIB.BIGTABLE", 5000, True],
                                       ["TESTLIB.LEDGER", 4, True], ["TESTLIB.ORDERS", 3, True]],
                         output)
        # The file this user may not read is refused on either path.
        for refusal in results[6:]:
            self.assertIsInstance(refusal, str, output)

    def test_decimals_of_31_digits_read_exactly_on_both_paths(self):
        # DECIMAL(31,2) with 31 significant digits: a double would keep 15-17.
        # The driver drops a fraction's trailing zeros (0.10 reads as 0.1).
        results, output = self.pyodbc("""
            c = cn.cursor()
            for sql in ('SELECT ENTRY, AMOUNT FROM TESTLIB.LEDGER',
                        'SELECT ENTRY, AMOUNT FROM TESTLIB.LEDGER WHERE ENTRY > 0'):
                c.execute(sql)
                out.append(sorted((r[0], str(r[1])) for r in c.fetchall()))
        """)
        expected = [(1, "12345678901234567890123456789.01"),
                    (2, "-98765432109876543210987654321.99"),
                    (3, "99999999999999999999999999999.99"), (4, "0.1")]
        for path, rows in zip(("transfer", "drda"), results):
            with self.subTest(path):
                self.assertEqual(rows, expected, output)

    def test_host_error_text_of_a_missing_file(self):
        results, output = self.pyodbc("""
            c = cn.cursor()
            try:
                c.execute('SELECT X FROM TESTLIB.NOSUCH')
                out.append(None)
            except pyodbc.Error as e:
                out.append(list(e.args))
        """)
        (error,) = results
        self.assertIsNotNone(error, output)
        self.assertIn("[Vorlane][VL/VLODBC][Transfer/400]SQL0204", error[1])


if __name__ == "__main__":
    unittest.main()

"""The catalog functions through unixODBC against the simulated host, on a
newer release (index 7: SELECTs over the system cross-reference files) and
an older one (index 2: the transfer function's extract requests and the
library's own catalog files): pyodbc's tables(), columns(), primaryKeys(),
rowIdColumns(), statistics(), procedures(), foreignKeys() and getTypeInfo(),
and the same rows read by an ODBC 2 application through SQLGetData and
through bound columns."""
import unittest

from catalog_e2e import CatalogHostTest

ORDERS_COLUMNS = [
    ("TESTLIB", "ORDERS", "ORDNO", 4, "INTEGER", 10, 4, 0, 10, 0, ""),
    ("TESTLIB", "ORDERS", "LINE", 5, "SMALLINT", 5, 2, 0, 10, 0, ""),
    ("TESTLIB", "ORDERS", "SKU", 1, "CHAR", 8, 8, None, None, 1, "Stock keeping unit"),
    ("TESTLIB", "ORDERS", "QTY", 3, "DECIMAL", 7, 9, 0, 10, 1, ""),
]
PRIMARY_KEYS = [(None, "TESTLIB", "ORDERS", "ORDNO", 1, None),
                (None, "TESTLIB", "ORDERS", "LINE", 2, None),
                (None, "TESTLIB", "ORDERS", "SKU", 1, None)]


class CatalogRows:
    """The rows every release gives; the subclasses add what differs."""

    TESTLIB_TABLES = []   # (name, type, remarks) of tables(schema='TESTLIB')
    QIWS_TABLES = []      # tables() of the data source's library QIWS
    ALLTYPES_FLOATS = []  # (name, data type, precision, length) of DBL and SGL
    DATE_LENGTHS = ()     # LENGTH of DAY, CLOCK, STAMP

    def test_tables(self):
        (testlib, qiws, one, pattern, libraries, types, owners), output = self.pyodbc("""
            c = cn.cursor()
            out.append(rows(c.tables(schema='TESTLIB')))
            out.append(rows(c.tables()))
            out.append(rows(c.tables(table='ORDERS', schema='TESTLIB')))
            out.append(rows(c.tables(table='ORD%', schema='TESTLIB')))
            out.append(rows(c.tables(catalog='%')))
            out.append(rows(c.tables(tableType='%')))
            out.append(rows(c.tables(schema='%')))
        """)
        self.assertEqual([(r[2], r[3], r[4]) for r in testlib], self.TESTLIB_TABLES, output)
        self.assertTrue(all(r[:2] == ("TESTLIB", "TESTLIB") for r in testlib), testlib)
        self.assertEqual([(r[2], r[3], r[4]) for r in qiws], self.QIWS_TABLES)
        self.assertEqual(one, [("TESTLIB", "TESTLIB", "ORDERS", "TABLE", "Order lines")])
        self.assertEqual([r[2] for r in pattern],
                         [n for n, _, _ in self.TESTLIB_TABLES if n.startswith("ORD")])
        self.assertEqual(libraries, [("QIWS", "QIWS", None, None, None),
                                     ("TESTLIB", "TESTLIB", None, None, None)])
        self.assertEqual(types, [("", "", "", "TABLE", "")])
        self.assertEqual(owners, [("QIWS", "QIWS", None, None, None)])

    def test_columns(self):
        (orders, alltypes, names), output = self.pyodbc("""
            c = cn.cursor()
            out.append(rows(c.columns(table='ORDERS', schema='TESTLIB')))
            out.append(rows(c.columns(table='ALLTYPES', schema='TESTLIB')))
            out.append([d[0] for d in c.description])
        """)
        self.assertEqual([r[1:] for r in orders], ORDERS_COLUMNS, output)
        self.assertEqual(names[:5], ["table_qualifier", "table_owner", "table_name",
                                     "column_name", "data_type"])
        by_name = {r[3]: r for r in alltypes}
        self.assertEqual([r[3] for r in alltypes],
                         ["ID", "SMALL", "INT4", "DBL", "SGL", "PACKED", "ZONED", "FIXED",
                          "VARYING", "DAY", "CLOCK", "STAMP"])
        self.assertEqual([(n, by_name[n][4], by_name[n][6], by_name[n][7]) for n in ("DBL", "SGL")],
                         self.ALLTYPES_FLOATS)
        self.assertEqual(by_name["PACKED"][4:11], (3, "DECIMAL", 9, 11, 2, 10, 1))
        self.assertEqual(by_name["ZONED"][4:11], (2, "NUMERIC", 7, 9, 3, 10, 1))
        self.assertEqual(by_name["VARYING"][4:11], (12, "VARCHAR", 40, 40, None, None, 1))
        self.assertEqual(by_name["STAMP"][4:7] + (by_name["STAMP"][8],),
                         (11, "TIMESTAMP", 26, 6))
        self.assertEqual(tuple(by_name[n][7] for n in ("DAY", "CLOCK", "STAMP")),
                         self.DATE_LENGTHS)

    def test_keys_and_row_identifiers(self):
        (keys, big, none, best, not_null), output = self.pyodbc("""
            c = cn.cursor()
            out.append(rows(c.primaryKeys('ORDERS', schema='TESTLIB')))
            out.append(rows(c.primaryKeys('BIGTABLE', schema='TESTLIB')))
            out.append(rows(c.primaryKeys('QCUSTCDT', schema='QIWS')))
            out.append(rows(c.rowIdColumns('ORDERS', schema='TESTLIB')))
            out.append(rows(c.rowIdColumns('ORDERS', schema='TESTLIB', nullable=False)))
        """)
        self.assertEqual(keys, PRIMARY_KEYS, output)
        self.assertEqual(big, [(None, "TESTLIB", "BIGTABLE", "ROWNUM", 1, None)])
        self.assertEqual(none, [], "an index that is not unique is no key")
        # The unique index with the fewest key columns, unless one of them
        # may be NULL and the application asked for columns that cannot.
        self.assertEqual(best, [(0, "SKU", 1, "CHAR", 8, 8, 0, 1)])
        self.assertEqual(not_null, [(0, "ORDNO", 4, "INTEGER", 10, 4, 0, 1),
                                    (0, "LINE", 5, "SMALLINT", 5, 2, 0, 1)])

    def test_results_without_rows(self):
        (statistics, procedures, foreign, columns), output = self.pyodbc("""
            c = cn.cursor()
            out.append(rows(c.statistics('ORDERS', schema='TESTLIB')))
            out.append(rows(c.procedures()))
            out.append(rows(c.foreignKeys(table='ORDERS', schema='TESTLIB')))
            c.foreignKeys(table='ORDERS')
            out.append(len(c.description))
        """)
        self.assertEqual((statistics, procedures, foreign, columns), ([], [], [], 11), output)

    def test_type_information(self):
        (types, char), output = self.pyodbc("""
            c = cn.cursor()
            out.append(rows(c.getTypeInfo()))
            out.append(rows(c.getTypeInfo(pyodbc.SQL_CHAR)))
        """)
        self.assertEqual([(r[0], r[1]) for r in types],
                         [("BIT", -7), ("TINYINT", -6), ("BIGINT", -5), ("LONG VARBINARY", -4),
                          ("VARBINARY", -3), ("BINARY", -2), ("LONG VARCHAR", -1), ("CHAR", 1),
                          ("NUMERIC", 2), ("DECIMAL", 3), ("INTEGER", 4), ("SMALLINT", 5),
                          ("FLOAT", 6), ("REAL", 7), ("DOUBLE PRECISION", 8), ("DATE", 9),
                          ("TIME", 10), ("TIMESTAMP", 11), ("VARCHAR", 12)], output)
        self.assertEqual(char, [("CHAR", 1, 32766, "'", "'", "length", 2, 0, 3, None, 0, 0,
                                 "CHAR", None, None)])

    def test_an_odbc2_application_reads_the_same_rows_both_ways(self):
        for bind in (False, True):
            rc, lines = self.catalog_client("QUSER", "primarykeys", "-", "TESTLIB", "ORDERS",
                                            bind=bind)
            self.assertEqual(rc, 0, lines)
            self.assertEqual(lines, [
                "TABLE_QUALIFIER|TABLE_OWNER|TABLE_NAME|COLUMN_NAME|KEY_SEQ|PK_NAME",
                "NULL|TESTLIB|ORDERS|ORDNO|1|NULL", "NULL|TESTLIB|ORDERS|LINE|2|NULL",
                "NULL|TESTLIB|ORDERS|SKU|1|NULL"])
            rc, lines = self.catalog_client("QUSER", "columns", "-", "TESTLIB", "ORDERS", "-",
                                            bind=bind)
            self.assertEqual(rc, 0, lines)
            self.assertEqual(lines[3].split("|")[3:], ["SKU", "1", "CHAR", "8", "8", "NULL",
                                                       "NULL", "1", "Stock keeping unit"])


class CatalogOnANewerRelease(CatalogRows, CatalogHostTest):
    RELEASE = 7
    # The cross-reference files list views and indexes beside the tables.
    TESTLIB_TABLES = [("ALLTYPES", "TABLE", "One column of each host type"),
                      ("BIGCODE", "INDEX", ""), ("BIGROW", "INDEX", "Row number, unique"),
                      ("BIGTABLE", "TABLE", ""), ("LEDGER", "TABLE", ""), ("MNCUST", "VIEW", ""),
                      ("ORDERS", "TABLE", "Order lines"), ("ORDLINE", "INDEX", ""),
                      ("ORDQTY", "INDEX", ""), ("ORDSKU", "INDEX", "")]
    QIWS_TABLES = [("CUSTNAME", "INDEX", ""), ("QCUSTCDT", "TABLE", "Customer master")]
    ALLTYPES_FLOATS = [("DBL", 8, 15, 8), ("SGL", 7, 7, 4)]
    DATE_LENGTHS = (6, 6, 16)


class CatalogOnAnOlderRelease(CatalogRows, CatalogHostTest):
    RELEASE = 2
    # The extract request lists tables and views, each as a table.
    TESTLIB_TABLES = [("ALLTYPES", "TABLE", "One column of each host type"),
                      ("BIGTABLE", "TABLE", ""), ("LEDGER", "TABLE", ""),
                      ("MNCUST", "TABLE", ""), ("ORDERS", "TABLE", "Order lines")]
    QIWS_TABLES = [("QCUSTCDT", "TABLE", "Customer master")]
    ALLTYPES_FLOATS = [("DBL", 8, 15, 8), ("SGL", 7, 15, 4)]
    DATE_LENGTHS = (10, 8, 26)


if __name__ == "__main__":
    unittest.main()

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

    def test_each_list_is_reported_in_its_own_layout(self):
        # A qualifier with owner and name "%" lists the library's tables as
        # tables; with owner "%" and no name, the library as an owner. The
        # qualifiers of a data source whose Database names two libraries are
        # those libraries, never the list's text as one name.
        (tables, owners, qualifiers), output = self.pyodbc("""
            c = cn.cursor()
            out.append(rows(c.tables(catalog='QIWS', schema='%', table='%')))
            out.append(rows(c.tables(catalog='QIWS', schema='%', table='')))
            two = pyodbc.connect('DSN=QXHOST;UID=QUSER;PWD=Host-pw9;DATABASE=QIWS,TESTLIB',
                                 autocommit=True)
            out.append(rows(two.cursor().tables(catalog='%')))
        """)
        self.assertEqual([(r[0], r[1], r[2], r[3], r[4]) for r in tables],
                         [("QIWS", "QIWS") + t for t in self.QIWS_TABLES], output)
        self.assertEqual(owners, [("QIWS", "QIWS", None, None, None)], output)
        self.assertEqual(qualifiers, [("QIWS", "QIWS", None, None, None),
                                      ("TESTLIB", "TESTLIB", None, None, None)], output)

    def test_catalog_columns_are_labelled_with_their_names(self):
        # isql heads its listing of SQLTables and SQLColumns with the labels.
        for command, heading in (("help", "TABLE_QUALIFIER"), ("help QCUSTCDT", "COLUMN_NAME")):
            with self.subTest(command):
                rc, output = self.run_isql("QXHOST", "QUSER", "Host-pw9", "-b",
                                           stdin_text=command + "\n")
                self.assertEqual(rc, 0, output)
                self.assertIn(heading, output)
        (labels,), output = self.pyodbc("""
            import ctypes
            odbc = ctypes.CDLL("libodbc.so.2")
            env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()
            odbc.SQLAllocEnv(ctypes.byref(env))
            odbc.SQLAllocConnect(env, ctypes.byref(dbc))
            assert odbc.SQLConnect(dbc, b"QXHOST", -3, b"QUSER", -3, b"Host-pw9", -3) in (0, 1)
            odbc.SQLAllocStmt(dbc, ctypes.byref(stmt))
            assert odbc.SQLColumns(stmt, None, 0, b"TESTLIB", -3, b"ORDERS", -3, None, 0) == 0
            names = []
            for column in range(1, 13):
                text = ctypes.create_string_buffer(64)
                length, number = ctypes.c_short(), ctypes.c_long()
                odbc.SQLColAttributes(stmt, ctypes.c_ushort(column), ctypes.c_ushort(18), text,
                                      ctypes.c_short(64), ctypes.byref(length),
                                      ctypes.byref(number))
                names.append(text.value.decode())
            out.append(names)
        """)
        self.assertEqual(labels, ["TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME",
                                  "DATA_TYPE", "TYPE_NAME", "PRECISION", "LENGTH", "SCALE",
                                  "RADIX", "NULLABLE", "REMARKS"], output)

    def test_columns(self):
        (orders, alltypes, names), output = self.pyodbc("""
            c = cn.cursor()
            out.append(rows(c.columns(table='ORDERS', schema='TESTLIB')))
            out.append(rows(c.columns(table='ALLTYPES', schema='TESTLIB')))
            out.append([d[0] for d in c.description])
        """)
        self.assertEqual([r[1:] for r in orders], ORDERS_COLUMNS, output)
        # The qualifier is the table's own library, not the data source's.
        self.assertEqual({r[0] for r in orders + alltypes}, {"TESTLIB"}, output)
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
        (types, char, dated), output = self.pyodbc("""
            c = cn.cursor()
            out.append(rows(c.getTypeInfo()))
            out.append(rows(c.getTypeInfo(pyodbc.SQL_CHAR)))
            # An ODBC 3 application's date and time types (91 to 93).
            out.append([rows(c.getTypeInfo(t)) for t in (pyodbc.SQL_TYPE_DATE,
                        pyodbc.SQL_TYPE_TIME, pyodbc.SQL_TYPE_TIMESTAMP)])
        """)
        self.assertEqual([[(r[0], r[1], r[2]) for r in t] for t in dated],
                         [[("DATE", 9, 10)], [("TIME", 10, 8)], [("TIMESTAMP", 11, 26)]], output)
        self.assertEqual(dated[2][0][13:], (2, 6), output)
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

"""The catalog functions through unixODBC against the simulated host, on a
newer release (index 7: SELECTs over the system cross-reference files) and
an older one (index 2: the transfer function's extract requests and the
library's own catalog files): pyodbc's tables(), columns(), primaryKeys(),
rowIdColumns(), statistics(), procedures(), foreignKeys() and getTypeInfo(),
and the same rows read by an ODBC 2 application through SQLGetData and
through bound columns."""
import re
import unittest

from catalog_e2e import CatalogHostTest
from e2e_support import HOST_DSN

ORDERS_COLUMNS = [
    ("TESTLIB", "ORDERS", "ORDNO", 4, "INTEGER", 10, 4, 0, 10, 0, ""),
    ("TESTLIB", "ORDERS", "LINE", 5, "SMALLINT", 5, 2, 0, 10, 0, ""),
    ("TESTLIB", "ORDERS", "SKU", 1, "CHAR", 8, 8, None, None, 1, "Stock keeping unit"),
    ("TESTLIB", "ORDERS", "QTY", 3, "DECIMAL", 7, 9, 0, 10, 1, ""),
]
# The library the data source names: the tables of calls without one.
DATA_SOURCE_LIBRARY = HOST_DSN["QXHOST"]["Database"]


def pattern_regex(pattern):
    """An ODBC search pattern as a regular expression: "%" any run of
    characters, "_" any one, a character after the escape "\\" itself."""
    out, chars = "", iter(pattern)
    for c in chars:
        if c == "\\":
            out += re.escape(next(chars, ""))
        elif c == "%":
            out += ".*"
        elif c == "_":
            out += "."
        else:
            out += re.escape(c)
    return re.compile(out, re.S)


def escaped(name):
    """A name as a search pattern that matches only itself."""
    return re.sub(r"([%_\\])", r"\\\1", name)


# Keys, computed from the host's own definitions of the tables (the sample's
# and those that KeyRows makes): each table's columns that may be NULL, its
# primary key and its unique indexes. An application that reflects a table's
# key gets one key: the primary key; else, of the unique indexes whose
# columns cannot be NULL, the one with the fewest columns (the first by name
# of equals); else none. KEY_SEQ numbers its columns from 1.
SAMPLE_KEYS = {
    ("TESTLIB", "ORDERS"): {"nullable": {"SKU", "QTY"}, "primary": None,
                            "unique": {"ORDLINE": ["ORDNO", "LINE"], "ORDSKU": ["SKU"]}},
    ("TESTLIB", "BIGTABLE"): {"nullable": {"AMOUNT", "CODE"}, "primary": None,
                              "unique": {"BIGROW": ["ROWNUM"]}},
    ("QIWS", "QCUSTCDT"): {"nullable": set(), "primary": None, "unique": {}},
}


def expected_key(library, table, definition):
    key = definition["primary"]
    if key is None:
        candidates = [cols for _, cols in sorted(definition["unique"].items())
                      if not set(cols) & definition["nullable"]]
        key = min(candidates, key=len) if candidates else []
    return [(library, library, table, column, n, None) for n, column in enumerate(key, 1)]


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

    def test_columns_of_patterns(self):
        """SQLColumns over table and owner patterns gives the columns of
        every table SQLTables lists whose library and name match, in library
        and table order, as each table's own SQLColumns gives them."""
        # (table, owner): exact, trailing "%", "_", "%" in the middle, every
        # table, no table name, owner patterns, the data source's library;
        # then patterns that match no table.
        found_cases = [("ORDERS", "TESTLIB"), ("ORD%", "TESTLIB"), ("ORDER_", "TESTLIB"),
                       ("O%S", "TESTLIB"), ("%", "TESTLIB"), (None, "TESTLIB"), (None, "TEST%"),
                       ("QCUST%", "%"), ("%C%T", "_IWS"), ("%T%", "%"), ("QCUSTCDT", None),
                       ("%", None)]
        cases = found_cases + [("ORD%", None), ("BIG\\_%", "TESTLIB"), ("NOSUCH%", "TESTLIB"),
                               ("%", "NOSUCH%")]
        (libraries, tables, answers), output = self.pyodbc(f"""
            c = cn.cursor()
            libraries = [r[0] for r in c.tables(catalog='%')]
            out.append(libraries)
            out.append({{lib: [r[2] for r in c.tables(schema=lib)] for lib in libraries}})
            answers = []
            for table, owner in {cases!r}:
                try:
                    answers.append(rows(c.columns(table=table, schema=owner)))
                except pyodbc.Error as e:
                    answers.append(str(e))
            out.append(answers)
        """)
        self.assertEqual(set(tables), set(libraries), output)
        matching = {}
        for table, owner in cases:
            in_libraries = [lib for lib in libraries
                            if pattern_regex(owner or escaped(DATA_SOURCE_LIBRARY)).fullmatch(lib)]
            matching[table, owner] = sorted(
                (lib, name) for lib in in_libraries for name in tables[lib]
                if pattern_regex(table or "%").fullmatch(name))
        pairs = sorted({pair for found in matching.values() for pair in found})
        (each,), output = self.pyodbc(f"""
            c = cn.cursor()
            out.append([rows(c.columns(table=name, schema=lib)) for lib, name in
                        {[(lib, escaped(name)) for lib, name in pairs]!r}])
        """)
        columns_of = dict(zip(pairs, each))
        for (table, owner), answer in zip(cases, answers):
            with self.subTest(table=table, owner=owner):
                found = matching[table, owner]
                self.assertEqual(answer, [row for pair in found for row in columns_of[pair]])
                # Tables that match never give an empty result.
                self.assertEqual(bool(answer), bool(found))
        self.assertTrue(all(matching[case] for case in found_cases), matching)
        self.assertFalse(any(matching[case] for case in cases[len(found_cases):]), matching)

    def test_tables_of_patterns(self):
        """SQLTables reads its owner and table name as search patterns, as
        SQLColumns does: the rows are those each library's own list gives,
        of the libraries and names that match."""
        # (table, owner, qualifier): owner "%" with a name, owner and name
        # patterns with "_" and "%" anywhere, no owner (the data source's
        # library), a qualifier the owner pattern matches; then patterns
        # that match no table.
        found_cases = [("QCUSTCDT", "%", None), ("%", "%", None), ("QCUST%", "Q%", None),
                       ("QCUSTCDT", "_IWS", None), ("QCUST_DT", None, None),
                       ("QCUSTCD_", None, None), ("%CDT", None, None), ("Q%T", None, None),
                       ("%CDT", "%", None), ("Q%T", "_IWS", None), ("%T%", "%", None),
                       ("ORDER_", "TESTLIB", None), ("O%S", "TEST%", None),
                       (None, "TEST%", None), ("QCUST%", "Q%", "QIWS"),
                       ("QCUST_DT", None, "QIWS")]
        cases = found_cases + [("QCUST\\_DT", None, None), ("NOSUCH%", "%", None),
                               ("QCUST%", "NOSUCH%", None), ("QCUST%", "T%", "QIWS"),
                               ("%CDT", "TESTLIB", None)]
        (libraries, tables, answers), output = self.pyodbc(f"""
            c = cn.cursor()
            libraries = [r[0] for r in c.tables(catalog='%')]
            out.append(libraries)
            out.append({{lib: rows(c.tables(schema=lib)) for lib in libraries}})
            answers = []
            for table, owner, qualifier in {cases!r}:
                try:
                    answers.append(rows(c.tables(table=table, schema=owner, catalog=qualifier)))
                except pyodbc.Error as e:
                    answers.append(str(e))
            out.append(answers)
        """)
        self.assertEqual(set(tables), set(libraries), output)
        expected = {}
        for table, owner, qualifier in cases:
            # A qualifier is the one library, when the owner matches it; no
            # owner is the data source's library.
            candidates = [qualifier] if qualifier is not None else libraries
            default = "%" if qualifier is not None else escaped(DATA_SOURCE_LIBRARY)
            in_libraries = [lib for lib in candidates
                            if pattern_regex(owner or default).fullmatch(lib)]
            found = [row for lib in in_libraries for row in tables[lib]
                     if pattern_regex(table or "%").fullmatch(row[2])]
            # The list's order: by name; of equal names, the one read later
            # (the later library) first.
            found.sort(key=lambda row: row[1], reverse=True)
            found.sort(key=lambda row: row[2])
            expected[table, owner, qualifier] = found
        for case, answer in zip(cases, answers):
            with self.subTest(case=case):
                self.assertEqual(answer, expected[case])
        self.assertTrue(all(expected[case] for case in found_cases), expected)
        self.assertFalse(any(expected[case] for case in cases[len(found_cases):]), expected)

    def test_rows_over_patterns_keep_their_table_in_rowsets_and_in_an_odbc2_application(self):
        # Rowsets of five (SQLExtendedFetch, bound arrays) run across tables:
        # each row names its own; the C client reads the same rows through
        # SQLGetData and bound columns.
        (expected, rowsets), output = self.pyodbc("""
            import ctypes
            out.append([r[2:4] for r in cn.cursor().columns(table='%L%', schema='TESTLIB')])
            odbc = ctypes.CDLL("libodbc.so.2")
            H = ctypes.c_void_p
            env, dbc, st = H(), H(), H()
            odbc.SQLAllocEnv(ctypes.byref(env))
            odbc.SQLAllocConnect(env, ctypes.byref(dbc))
            assert odbc.SQLConnect(dbc, b"QXHOST", -3, b"QUSER", -3, b"Host-pw9", -3) in (0, 1)
            odbc.SQLAllocStmt(dbc, ctypes.byref(st))
            odbc.SQLSetStmtOption(st, ctypes.c_ushort(9), ctypes.c_ulong(5))  # SQL_ROWSET_SIZE
            assert odbc.SQLColumns(st, None, 0, b"TESTLIB", -3, b"%L%", -3, None, 0) == 0
            table, column = (ctypes.c_char * 130 * 5)(), (ctypes.c_char * 130 * 5)()
            lengths = (ctypes.c_long * 5)(), (ctypes.c_long * 5)()
            odbc.SQLBindCol(st, 3, 1, table, 130, lengths[0])
            odbc.SQLBindCol(st, 4, 1, column, 130, lengths[1])
            count, status = ctypes.c_ulong(), (ctypes.c_ushort * 5)()
            rowsets = []
            while odbc.SQLExtendedFetch(st, ctypes.c_ushort(1), ctypes.c_long(0),
                                        ctypes.byref(count), status) in (0, 1):
                rowsets.append([(table[i].value.decode(), column[i].value.decode())
                                for i in range(count.value)])
            out.append(rowsets)
        """)
        self.assertGreater(len({t for t, _ in expected}), 1, expected)
        self.assertEqual([row for rowset in rowsets for row in rowset],
                         [tuple(r) for r in expected], output)
        for bind in (False, True):
            rc, lines = self.catalog_client("QUSER", "columns", "-", "TESTLIB", "%L%", "-",
                                            bind=bind)
            self.assertEqual(rc, 0, lines)
            self.assertEqual([tuple(line.split("|")[2:4]) for line in lines[1:]],
                             [tuple(r) for r in expected])

    def test_a_qualified_table_name_is_split(self):
        # isql's "help LIB.TABLE" passes the qualified name as the table
        # name: the rows are those of the table in that library.
        for name in ("TESTLIB.ORDERS", "QIWS.QCUSTCDT"):
            with self.subTest(name):
                rc, output = self.run_isql("QXHOST", "QUSER", "Host-pw9", "-b", "-d|",
                                           stdin_text=f"help {name}\n")
                self.assertEqual(rc, 0, output)
                library, table = name.split(".")
                (expected,), _ = self.pyodbc(f"out.append(rows(cn.cursor().columns("
                                             f"table={table!r}, schema={library!r})))")
                lines = [line.split("|") for line in output.splitlines() if line.count("|") >= 11]
                self.assertEqual([tuple(line[:4]) for line in lines],
                                 [(library, library, table, row[3]) for row in expected], output)

    def test_keys_and_row_identifiers(self):
        (keys, big, none, best, not_null), output = self.pyodbc("""
            c = cn.cursor()
            out.append(rows(c.primaryKeys('ORDERS', schema='TESTLIB')))
            out.append(rows(c.primaryKeys('BIGTABLE', schema='TESTLIB')))
            out.append(rows(c.primaryKeys('QCUSTCDT', schema='QIWS')))
            out.append(rows(c.rowIdColumns('ORDERS', schema='TESTLIB')))
            out.append(rows(c.rowIdColumns('ORDERS', schema='TESTLIB', nullable=False)))
        """)
        self.assertEqual(keys, expected_key("TESTLIB", "ORDERS", SAMPLE_KEYS["TESTLIB", "ORDERS"]),
                         output)
        self.assertEqual(big, expected_key("TESTLIB", "BIGTABLE",
                                           SAMPLE_KEYS["TESTLIB", "BIGTABLE"]))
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
        # CASE_SENSITIVE 1: the host compares character data by letter case.
        self.assertEqual(char, [("CHAR", 1, 32766, "'", "'", "length", 2, 1, 3, None, 0, 0,
                                 "CHAR", None, None)])

    def test_an_odbc2_application_reads_the_same_rows_both_ways(self):
        for bind in (False, True):
            rc, lines = self.catalog_client("QUSER", "primarykeys", "-", "TESTLIB", "ORDERS",
                                            bind=bind)
            self.assertEqual(rc, 0, lines)
            self.assertEqual(lines, [
                "TABLE_QUALIFIER|TABLE_OWNER|TABLE_NAME|COLUMN_NAME|KEY_SEQ|PK_NAME"] + [
                "|".join("NULL" if v is None else str(v) for v in row)
                for row in expected_key("TESTLIB", "ORDERS", SAMPLE_KEYS["TESTLIB", "ORDERS"])])
            rc, lines = self.catalog_client("QUSER", "columns", "-", "TESTLIB", "ORDERS", "-",
                                            bind=bind)
            self.assertEqual(rc, 0, lines)
            self.assertEqual(lines[3].split("|")[3:], ["SKU", "1", "CHAR", "8", "8", "NULL",
                                                       "NULL", "1", "Stock keeping unit"])


# Tables of a library of their own, each with what the key rule looks at.
KEY_TABLES = {
    # A primary key, in another order than the columns, beside unique
    # indexes with fewer columns.
    "KEYED": {"columns": [("A", False), ("B", False), ("C", True)], "primary": ["B", "A"],
              "unique": {"KEYEDA": ["A"], "KEYEDC": ["C"]}},
    # Two unique indexes of one column each: the first by name.
    "TWOKEYS": {"columns": [("X", False), ("Y", False), ("Z", True)], "primary": None,
                "unique": {"TWOY": ["Y"], "TWOX": ["X"], "TWOXY": ["X", "Y"]}},
    # Its only unique index is over a column that may be NULL: no key.
    "NULLKEY": {"columns": [("X", True), ("Y", False)], "primary": None,
                "unique": {"NULLX": ["X"]}},
    # A primary key and nothing else.
    "PKONLY": {"columns": [("K", False), ("V", True)], "primary": ["K"], "unique": {}},
}


def key_script():
    lines = ["CREATE COLLECTION KEYLIB;"]
    for table, d in KEY_TABLES.items():
        columns = [f"{name} INTEGER{'' if nullable else ' NOT NULL'}"
                   for name, nullable in d["columns"]]
        if d["primary"]:
            columns.append(f"PRIMARY KEY ({', '.join(d['primary'])})")
        lines.append(f"CREATE TABLE KEYLIB.{table} ({', '.join(columns)});")
        for index, keys in d["unique"].items():
            lines.append(f"CREATE UNIQUE INDEX KEYLIB.{index} ON KEYLIB.{table} ({', '.join(keys)});")
        lines.append(f"GRANT SELECT ON KEYLIB.{table} TO PUBLIC;")
    return "\n".join(lines) + "\n"


class KeyRows:
    """SQLPrimaryKeys gives one real key, through pyodbc and an ODBC 2
    application alike."""

    SCRIPTS = (key_script(),)

    def test_one_key_per_table(self):
        definitions = {("KEYLIB", t): {"nullable": {n for n, null in d["columns"] if null},
                                       "primary": d["primary"], "unique": d["unique"]}
                       for t, d in KEY_TABLES.items()}
        definitions.update(SAMPLE_KEYS)
        (keys,), output = self.pyodbc(f"""
            c = cn.cursor()
            out.append([rows(c.primaryKeys(t, schema=lib)) for lib, t in {list(definitions)!r}])
        """)
        for (library, table), got in zip(definitions, keys):
            with self.subTest(table=table):
                self.assertEqual(got, expected_key(library, table, definitions[library, table]),
                                 output)
        # The key's qualifier and owner are the library SQLTables reports.
        (tables,), output = self.pyodbc("out.append(rows(cn.cursor().tables(schema='KEYLIB')))")
        self.assertTrue({(r[0], r[1]) for r in tables} == {("KEYLIB", "KEYLIB")}, output)
        rc, lines = self.catalog_client("QUSER", "primarykeys", "-", "KEYLIB", "KEYED", bind=True)
        self.assertEqual(rc, 0, lines)
        self.assertEqual(lines[1:], ["|".join("NULL" if v is None else str(v) for v in row)
                                     for row in expected_key("KEYLIB", "KEYED",
                                                             definitions["KEYLIB", "KEYED"])])


class KeysOnANewerRelease(KeyRows, CatalogHostTest):
    RELEASE = 7


class KeysOnAnOlderRelease(KeyRows, CatalogHostTest):
    RELEASE = 2


# A table of one name in two libraries, each with its own columns and key,
# beside the sample's libraries.
LIST_TABLES = {
    "AUDLIB": {"columns": [("ID", False), ("WHO", True)], "primary": ["ID"]},
    "ZZLIB": {"columns": [("K", False), ("A", False), ("NOTE", True)], "primary": ["A", "K"]},
}
# Data sources' library lists: the table in the second library, the
# later-named library of the two before the earlier, and the other way.
LIBRARY_LISTS = ["QIWS,AUDLIB,TESTLIB", "QIWS,ZZLIB,AUDLIB", "TESTLIB,AUDLIB,ZZLIB"]


# Tables that patterns find along the lists: EVERMORE in two libraries of the
# lists (hidden by AUDLIB's where both stand), and in the user's own library
# (never in a list) an EVERY and an EVERMORE whose columns show when that
# library is read instead of the data source's.
PATTERN_TABLES = {
    ("AUDLIB", "EVERMORE"): ["M1"],
    ("TESTLIB", "EVERMORE"): ["M1", "M2"],
    ("QUSER", "EVERY"): ["MINE"],
    ("QUSER", "EVERMORE"): ["MINE"],
}
# Patterns without a library; each has the escaped forms of the names it
# matches as well, so that it is compared with the calls that name them.
LIST_PATTERNS = ["EVER%", "%", "EV_RY", "E%Y", "EVERMORE", "%MORE"]


def pattern_script():
    lines = ["CREATE COLLECTION QUSER;"]
    for (library, table), columns in PATTERN_TABLES.items():
        lines += [f"CREATE TABLE {library}.{table} ({', '.join(c + ' INTEGER' for c in columns)});",
                  f"GRANT SELECT ON {library}.{table} TO PUBLIC;"]
    return "\n".join(lines) + "\n"


def list_script():
    lines = []
    for library, d in LIST_TABLES.items():
        columns = [f"{name} INTEGER{'' if nullable else ' NOT NULL'}"
                   for name, nullable in d["columns"]]
        columns.append(f"PRIMARY KEY ({', '.join(d['primary'])})")
        lines += [f"CREATE COLLECTION {library};",
                  f"CREATE TABLE {library}.EVERY ({', '.join(columns)});",
                  f"GRANT SELECT ON {library}.EVERY TO PUBLIC;"]
    return "\n".join(lines) + "\n"


class LibraryListRows:
    """A table named without a library is the first of the data source's
    libraries that holds it, as the host resolves such a name: SQLColumns,
    SQLSpecialColumns, SQLPrimaryKeys, SQLStatistics and SQLTablePrivileges
    find the table that SQLTables lists, with the rows the call naming that
    library gives."""

    SCRIPTS = (list_script(), pattern_script())

    def test_a_table_without_a_library_is_found_in_the_list(self):
        calls = ["columns(table='EVERY'{})", "rowIdColumns('EVERY'{})",
                 "primaryKeys('EVERY'{})", "statistics('EVERY'{})"]
        libraries = sorted(LIST_TABLES)
        (answers,), output = self.pyodbc(f"""
            import ctypes
            odbc = ctypes.CDLL("libodbc.so.2")

            def privileges(database, owner):
                # SQLTablePrivileges, which pyodbc does not offer: its rows
                # through SQLGetData.
                H = ctypes.c_void_p
                env, dbc, st = H(), H(), H()
                odbc.SQLAllocEnv(ctypes.byref(env))
                odbc.SQLAllocConnect(env, ctypes.byref(dbc))
                text = ('DSN=QXHOST;UID=QUSER;PWD=Host-pw9;DATABASE=' + database).encode()
                assert odbc.SQLDriverConnect(dbc, None, text, -3, None, 0, None, 0) in (0, 1)
                odbc.SQLAllocStmt(dbc, ctypes.byref(st))
                o = owner.encode() if owner else None
                assert odbc.SQLTablePrivileges(st, None, 0, o, -3 if o else 0, b"EVERY", -3) == 0
                found = []
                while odbc.SQLFetch(st) in (0, 1):
                    row = []
                    for column in range(1, 8):
                        value, length = ctypes.create_string_buffer(130), ctypes.c_long()
                        odbc.SQLGetData(st, ctypes.c_ushort(column), 1, value, 130,
                                        ctypes.byref(length))
                        row.append(None if length.value == -1 else value.value.decode())
                    found.append(tuple(row))
                odbc.SQLFreeStmt(st, 1)
                odbc.SQLDisconnect(dbc)
                odbc.SQLFreeConnect(dbc)
                odbc.SQLFreeEnv(env)
                return found

            answers = {{}}
            for database in {LIBRARY_LISTS!r}:
                c = pyodbc.connect('DSN=QXHOST;UID=QUSER;PWD=Host-pw9;DATABASE=' + database,
                                   autocommit=True).cursor()
                answer = {{'listed': rows(c.tables()), 'named': rows(c.tables(table='EVERY'))}}
                for call in {calls!r}:
                    answer[call, None] = rows(eval('c.' + call.format('')))
                    for lib in {libraries!r}:
                        answer[call, lib] = rows(eval('c.' + call.format(', schema=%r' % lib)))
                answer['privileges', None] = privileges(database, None)
                for lib in {libraries!r}:
                    answer['privileges', lib] = privileges(database, lib)
                answers[database] = answer
            out.append(answers)
        """)
        for database, answer in answers.items():
            with self.subTest(database=database):
                order = database.split(",")
                listed = [row for row in answer["listed"] if row[2] == "EVERY"]
                holding = [lib for lib in order if (lib, lib, "EVERY") in
                           {row[:3] for row in listed}]
                self.assertEqual(set(holding), set(LIST_TABLES) & set(order), output)
                # SQLTables with the name alone lists the same rows as the
                # list of the data source's tables.
                self.assertEqual(answer["named"], listed)
                first = holding[0]
                for call in calls:
                    self.assertEqual(answer[call, None], answer[call, first], call)
                # The privileges' TABLE_OWNER repeats the owner argument.
                privileges = {owner: [row[:1] + row[2:] for row in answer["privileges", owner]]
                              for owner in (None, first)}
                self.assertEqual(privileges[None], privileges[first])
                self.assertTrue(privileges[first], output)
                columns = answer["columns(table='EVERY'{})", first]
                self.assertEqual([row[3] for row in columns],
                                 [name for name, _ in LIST_TABLES[first]["columns"]], output)
                keys = answer["primaryKeys('EVERY'{})", first]
                self.assertEqual(keys, [(first, first, "EVERY", column, n, None) for n, column
                                        in enumerate(LIST_TABLES[first]["primary"], 1)])


    def test_a_pattern_without_a_library_searches_the_whole_list(self):
        """SQLTables with a pattern lists the tables of the list's libraries
        that its list of their tables holds and the pattern matches; SQLColumns
        and SQLTablePrivileges ("%") read each matching name from the first
        library of the list that holds it, as the host resolves the name: the
        rows the calls naming that library and table give, in library and
        table order."""
        (answers,), output = self.pyodbc(f"""
            import ctypes
            odbc = ctypes.CDLL("libodbc.so.2")

            def privileges(database, owner, table):
                H = ctypes.c_void_p
                env, dbc, st = H(), H(), H()
                odbc.SQLAllocEnv(ctypes.byref(env))
                odbc.SQLAllocConnect(env, ctypes.byref(dbc))
                text = ('DSN=QXHOST;UID=QUSER;PWD=Host-pw9;DATABASE=' + database).encode()
                assert odbc.SQLDriverConnect(dbc, None, text, -3, None, 0, None, 0) in (0, 1)
                odbc.SQLAllocStmt(dbc, ctypes.byref(st))
                o = owner.encode() if owner else None
                assert odbc.SQLTablePrivileges(st, None, 0, o, -3 if o else 0, table.encode(),
                                               -3) == 0
                found = []
                while odbc.SQLFetch(st) in (0, 1):
                    row = []
                    for column in range(1, 8):
                        value, length = ctypes.create_string_buffer(130), ctypes.c_long()
                        odbc.SQLGetData(st, ctypes.c_ushort(column), 1, value, 130,
                                        ctypes.byref(length))
                        row.append(None if length.value == -1 else value.value.decode())
                    found.append(tuple(row))
                odbc.SQLFreeStmt(st, 1)
                odbc.SQLDisconnect(dbc)
                odbc.SQLFreeConnect(dbc)
                odbc.SQLFreeEnv(env)
                return found

            answers = {{}}
            for database in {LIBRARY_LISTS!r}:
                c = pyodbc.connect('DSN=QXHOST;UID=QUSER;PWD=Host-pw9;DATABASE=' + database,
                                   autocommit=True).cursor()
                answer = {{'listed': rows(c.tables())}}
                for pattern in {LIST_PATTERNS!r}:
                    answer['tables', pattern] = rows(c.tables(table=pattern))
                    answer['columns', pattern] = rows(c.columns(table=pattern))
                answer['privileges'] = privileges(database, None, '%')
                # The calls that name the library: every table of the list.
                for lib in database.split(','):
                    answer['privileges', lib] = privileges(database, lib, '%')
                    for row in answer['listed']:
                        if row[0] == lib:
                            name = row[2]
                            for ch in '\\\\%_':
                                name = name.replace(ch, '\\\\' + ch)
                            answer['columns', lib, row[2]] = rows(c.columns(table=name, schema=lib))
                answers[database] = answer
            out.append(answers)
        """)
        for database, answer in answers.items():
            order = database.split(",")
            listed = answer["listed"]
            # The first library of the list that holds each name.
            holder = {}
            for library in order:
                for row in listed:
                    if row[0] == library:
                        holder.setdefault(row[2], library)
            for pattern in LIST_PATTERNS:
                with self.subTest(database=database, pattern=pattern):
                    match = pattern_regex(pattern)
                    self.assertEqual(answer["tables", pattern],
                                     [row for row in listed if match.fullmatch(row[2])], output)
                    found = sorted((library, name) for name, library in holder.items()
                                   if match.fullmatch(name))
                    want = [row for library, name in found
                            for row in answer["columns", library, name]]
                    self.assertEqual(answer["columns", pattern], want)
                    self.assertNotIn("QUSER", {row[0] for row in answer["columns", pattern]})
            with self.subTest(database=database, call="privileges"):
                want = sorted((row for library in order for row in answer["privileges", library]
                               if holder.get(row[2]) == library), key=lambda row: row[0])
                # TABLE_OWNER repeats the owner argument.
                self.assertEqual([row[:1] + row[2:] for row in answer["privileges"]],
                                 [row[:1] + row[2:] for row in want])
                self.assertTrue(want, output)
        # The fixture holds what the test is about: a name hidden by an
        # earlier library in some list, both orders of two holders.
        everm = [tuple(lib for lib in database.split(",")
                       if (lib, "EVERMORE") in PATTERN_TABLES) for database in LIBRARY_LISTS]
        self.assertIn(("AUDLIB", "TESTLIB"), everm)
        self.assertIn(("TESTLIB", "AUDLIB"), everm)


class ListOnANewerRelease(LibraryListRows, CatalogHostTest):
    RELEASE = 7


class ListOnAnOlderRelease(LibraryListRows, CatalogHostTest):
    RELEASE = 2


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

"""What the catalog functions ask the host, seen by a recording transfer
library beside the driver (it passes every call on to the real one): the
exact request texts per release, names that can be no host names sending
nothing, quotes doubled and escaped wildcards kept literal, refused
requests ended, every request ended, the index catalog cached per server
and user and read at each statement's own position, a release probe that
keeps the release it found, and the list that SQLBrowseConnect offers."""
import os
import unittest

import e2e_support
from catalog_e2e import USERS, CatalogHostTest

TABLES = "SELECT DBXLFI, DBXLIB, DBXATR, DBXTXT FROM QSYS/QADBXDIC WHERE "
COLUMNS = ("SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS "
           "FROM QSYS/QADBILFI WHERE ")
FILES_NEWER = ("SELECT DBXFIL, DBXUNQ FROM QSYS/QADBXDIC WHERE DBXUNQ ISNOT NULL AND "
               "(DBXLIB = 'TESTLIB') ")
DEPENDENTS_NEWER = "SELECT DBFFIL, DBFFDP, DBFRDP FROM QSYS/QADBLDEP WHERE DBFLIB = 'TESTLIB'"
KEYS_NEWER = "SELECT DBKFIL,DBKFMT,DBKFLD,DBKPOS,DBKORD FROM QSYS/QADBKATR WHERE DBKLIB='TESTLIB'"
FILES_OLDER = ("SELECT DBXFIL, DBXIDV FROM QSYS/QADBXDIC WHERE (DBXNKF > 0) AND "
               "(DBXLIB = 'TESTLIB') ")
DEPENDENTS_OLDER = "SELECT DBFFIL, DBFFDP FROM QSYS/QADBLDEP WHERE DBFLIB = 'TESTLIB'"
# The columns of tables whose library and name match patterns (newer
# releases): each record names its library and table.
PATTERN_COLUMNS = ("SELECT DBILFL, DBITYP, DBIILN, DBINLN, DBINSC, DBIRDX, DBINUL, DBITXT, DBIPOS, "
                   "DBILIB, DBILFI FROM QSYS/QADBILFI WHERE ")
PATTERN_ORDER = " ORDER BY DBILIB, DBILFI, DBIPOS"


def unique_older(ids):
    return f"SELECT Q30IFI, Q30DKA FROM TESTLIB/QIDCTP30 WHERE Q30IFI IN ({ids})"


def fields_older(ids):
    return ("SELECT Q51IFI, Q10DEN, Q51RSQ, Q51KVO FROM TESTLIB/QIDCTP51, TESTLIB/QIDCTP10 "
            f"WHERE Q51IDI = Q10IDI AND (Q51IFI IN ({ids})) ")


# (what, the calls on cursor c, texts on the newer release, on the older one)
CALLS = [
    ("the data source's library", "c.tables()",
     [TABLES + "DBXLIB='QIWS'"], ["EXTRACT TABLES QIWS/"]),
    ("a library", "c.tables(schema='TESTLIB')",
     [TABLES + "DBXLIB='TESTLIB'"], ["EXTRACT TABLES TESTLIB/"]),
    ("a pattern", "c.tables(table='ORD%', schema='TESTLIB')",
     [TABLES + "DBXLFI LIKE 'ORD%' AND DBXLIB='TESTLIB'"], ["EXTRACT TABLES TESTLIB/ORD*"]),
    ("one table", "c.tables(table='ORDERS', schema='TESTLIB')",
     [TABLES + "DBXLFI='ORDERS' AND DBXLIB='TESTLIB'"], ["EXTRACT TABLES TESTLIB/ORDERS"]),
    ("owner \"%\" with a name: that name in every library",
     "c.tables(table='QCUSTCDT', schema='%')",
     [TABLES + "DBXLFI='QCUSTCDT'"], ["EXTRACT TABLES QCUSTCDT"]),
    # The extract request carries a pattern only up to its first wildcard
    # but a final one; the driver matches the rest.
    ("a name pattern with an underscore", "c.tables(table='QCUST_DT', schema='QIWS')",
     [TABLES + "DBXLFI LIKE 'QCUST_DT' AND DBXLIB='QIWS'"], ["EXTRACT TABLES QIWS/QCUST*"]),
    ("an owner pattern: the libraries are listed and matched on an older release",
     "c.tables(table='%CDT', schema='_IWS')",
     [TABLES + "DBXLFI LIKE '%CDT' AND DBXLIB LIKE '_IWS%'"],
     ["EXTRACT TABLES", "EXTRACT TABLES QIWS/"]),
    ("two libraries", "c.tables(catalog='TESTLIB, QIWS')",
     [TABLES + "DBXLIB='TESTLIB'", TABLES + "DBXLIB='QIWS'"],
     ["EXTRACT TABLES TESTLIB/", "EXTRACT TABLES QIWS/"]),
    ("the libraries", "c.tables(catalog='%')", ["EXTRACT TABLES"], ["EXTRACT TABLES"]),
    ("owners and table types ask nothing", "c.tables(schema='%'); c.tables(tableType='%')",
     [], []),
    ("columns", "c.columns(table='ORDERS', schema='TESTLIB')",
     [COLUMNS + "DBILIB = 'TESTLIB' AND DBILFI = 'ORDERS' ORDER BY DBIPOS"],
     ["EXTRACT COLUMNS TESTLIB/ORDERS"]),
    ("columns of a table pattern",
     "c.columns(table='ORD%', schema='TESTLIB')",
     [PATTERN_COLUMNS + "DBILIB = 'TESTLIB' AND DBILFI LIKE 'ORD%'" + PATTERN_ORDER],
     ["EXTRACT TABLES TESTLIB/", "EXTRACT COLUMNS TESTLIB/ORDERS"]),
    ("columns of a library pattern, every table",
     "c.columns(schema='QI%')",
     [PATTERN_COLUMNS + "DBILIB LIKE 'QI%' AND DBILFI LIKE '%'" + PATTERN_ORDER],
     ["EXTRACT TABLES", "EXTRACT TABLES QIWS/", "EXTRACT COLUMNS QIWS/QCUSTCDT"]),
    ("columns of a table pattern with an escaped underscore",
     "c.columns(table='BIG\\\\_%', schema='TESTLIB')",
     [PATTERN_COLUMNS + "DBILIB = 'TESTLIB' AND DBILFI LIKE 'BIG\\_%' ESCAPE '\\'" + PATTERN_ORDER],
     ["EXTRACT TABLES TESTLIB/"]),
    # The unique indexes' columns may be NULL: the table's columns tell.
    ("primary keys: the library's indexes, the table's keys, its columns",
     "c.primaryKeys('ORDERS', schema='TESTLIB')",
     [FILES_NEWER, DEPENDENTS_NEWER, KEYS_NEWER, "EXTRACT COLUMNS TESTLIB/ORDERS"],
     [FILES_OLDER, DEPENDENTS_OLDER, unique_older("10, 11, 12"), fields_older("10, 11, 12"),
      "EXTRACT COLUMNS TESTLIB/ORDERS"]),
    ("a second table of a library read already: its keys and columns only",
     "c.primaryKeys('ORDERS', schema='TESTLIB'); c.primaryKeys('BIGTABLE', schema='TESTLIB')",
     [FILES_NEWER, DEPENDENTS_NEWER, KEYS_NEWER, "EXTRACT COLUMNS TESTLIB/ORDERS", KEYS_NEWER,
      "EXTRACT COLUMNS TESTLIB/BIGTABLE"],
     [FILES_OLDER, DEPENDENTS_OLDER, unique_older("10, 11, 12"), fields_older("10, 11, 12"),
      "EXTRACT COLUMNS TESTLIB/ORDERS", unique_older("4, 5"), fields_older("4, 5"),
      "EXTRACT COLUMNS TESTLIB/BIGTABLE"]),
    ("special columns: the indexes, then the table's columns",
     "c.rowIdColumns('ORDERS', schema='TESTLIB')",
     [FILES_NEWER, DEPENDENTS_NEWER, KEYS_NEWER, "EXTRACT COLUMNS TESTLIB/ORDERS"],
     [FILES_OLDER, DEPENDENTS_OLDER, unique_older("10, 11, 12"), fields_older("10, 11, 12"),
      "EXTRACT COLUMNS TESTLIB/ORDERS"]),
    ("functions that ask the host nothing",
     "c.statistics('ORDERS', schema='TESTLIB'); c.procedures(); "
     "c.foreignKeys(table='ORDERS'); c.getTypeInfo()", [], []),
]


class RequestTexts:
    def test_each_function_sends_its_texts(self):
        for what, calls, newer, older in CALLS:
            expected = newer if self.RELEASE >= 4 else older
            with self.subTest(what):
                self.clear_log()
                _, output = self.pyodbc(f"""
                    c = cn.cursor()
                    for call in {calls.split('; ')!r}:
                        eval(call).fetchall()
                """)
                self.assertEqual(self.texts(), expected, output)
                self.assert_every_request_ended()

    def test_privileges_are_asked_of_the_library(self):
        rc, lines = self.catalog_client("QUSER", "tableprivileges", "-", "TESTLIB", "ORDERS")
        self.assertEqual(rc, 0, lines)
        rc, lines = self.catalog_client("QUSER", "columnprivileges", "-", "TESTLIB", "ORDERS", "-")
        self.assertEqual(rc, 0, lines)
        columns = (COLUMNS + "DBILIB = 'TESTLIB' AND DBILFI = 'ORDERS' ORDER BY DBIPOS"
                   if self.RELEASE >= 4 else "EXTRACT COLUMNS TESTLIB/ORDERS")
        self.assertEqual(self.texts(), ["EXTRACT TABLES(AUT) TESTLIB/",
                                        "EXTRACT TABLES(AUT) TESTLIB/", columns])
        self.assert_every_request_ended()

    def test_names_that_are_no_host_names_send_nothing(self):
        # Outside quoted literals only host names go to the host; inside them
        # every quote is doubled.
        (tables, columns, keys), output = self.pyodbc("""
            c = cn.cursor()
            out.append(rows(c.tables(table="ORD ERS", schema='TESTLIB')))
            out.append(rows(c.columns(table="X' OR 'A'='A", schema='TESTLIB')))
            out.append(rows(c.rowIdColumns("ORDERS", schema="TEST LIB")))
        """)
        self.assertEqual((tables, columns, keys), ([], [], []), output)
        rc, lines = self.catalog_client("QUSER", "tableprivileges", "-", "TEST LIB", "-")
        self.assertEqual((rc, lines[1:]), (0, []), lines)
        if self.RELEASE >= 4:
            self.assertEqual(self.texts(), [
                TABLES + "DBXLFI='ORD ERS' AND DBXLIB='TESTLIB'",
                COLUMNS + "DBILIB = 'TESTLIB' AND DBILFI = 'X'' OR ''A''=''A' ORDER BY DBIPOS",
                FILES_NEWER.replace("TESTLIB", "TEST LIB"),
                DEPENDENTS_NEWER.replace("TESTLIB", "TEST LIB")])
        else:
            self.assertEqual(self.texts(), [FILES_OLDER.replace("TESTLIB", "TEST LIB"),
                                            DEPENDENTS_OLDER.replace("TESTLIB", "TEST LIB")])
        self.assert_every_request_ended()


class RequestsOnANewerRelease(RequestTexts, CatalogHostTest):
    RELEASE = 7
    RECORDING = True
    # A unique index that only HRCLERK and HRADMIN may know about, and two
    # files whose names differ only where a pattern's "_" stands.
    SCRIPTS = ("""
        CREATE UNIQUE INDEX TESTLIB.PAYKEY ON TESTLIB.PAYROLL (EMPNO);
        CREATE TABLE TESTLIB.A_B (X INTEGER NOT NULL);
        CREATE TABLE TESTLIB.AXB (X INTEGER NOT NULL);
        GRANT SELECT ON TESTLIB.A_B TO PUBLIC;
        GRANT SELECT ON TESTLIB.AXB TO PUBLIC;
    """,)

    def test_an_escaped_underscore_is_no_wildcard(self):
        (escaped, plain), output = self.pyodbc(r"""
            c = cn.cursor()
            out.append([r[2] for r in c.tables(table='A\\_%', schema='TESTLIB')])
            out.append([r[2] for r in c.tables(table='A_%', schema='TESTLIB')])
        """)
        self.assertEqual(escaped, ["A_B"], output)
        self.assertEqual(plain, ["ALLTYPES", "AXB", "A_B"])
        self.assertEqual(self.texts()[0],
                         TABLES + "DBXLFI LIKE 'A\\_%' ESCAPE '\\' AND DBXLIB='TESTLIB'")

    def test_a_refused_table_list_request_is_ended(self):
        # The refusal is the call's error, with the host's reason; the
        # request is ended all the same.
        self.env["QX_RISPEL_REFUSE"] = "DBXLIB='TESTLIB'"
        (tables,), output = self.pyodbc("""
            c = cn.cursor()
            try:
                out.append(rows(c.tables(schema='TESTLIB')))
            except pyodbc.Error as e:
                out.append(e.args[0])
        """)
        self.assertEqual(tables, "HY000", output)  # S1000, as unixODBC tells an ODBC 3 application
        refused = [r for r in self.requests(("1", "4", "7")) if r["handle"] == "424242"]
        self.assertEqual([(r["kind"], r["result"]) for r in refused],
                         [("1", "5"), ("4", "0"), ("7", "0")])

    def test_every_list_request_the_host_refuses_fails_its_call(self):
        # A list request that does not end normally is no shorter list: the
        # call fails with "S1000" and the transfer text, and the request is
        # ended.
        cases = [
            ("library list", "EXTRACT TABLES", ["tables", "%", "", "", ""]),
            ("table list", "DBXLIB='TESTLIB'", ["tables", "", "TESTLIB", "", ""]),
            ("single table", "DBXLFI='ORDERS'", ["tables", "", "TESTLIB", "ORDERS", ""]),
            ("table privileges", "EXTRACT TABLES(AUT)",
             ["tableprivileges", "-", "TESTLIB", "ORDERS"]),
            ("special columns", "EXTRACT COLUMNS", ["specialcolumns", "-", "TESTLIB", "ORDERS", "1"]),
        ]
        for name, refused, call in cases:
            with self.subTest(name):
                self.clear_log()
                self.env["QX_RISPEL_REFUSE"] = refused
                rc, lines = self.catalog_client("QUSER", *call)
                self.assertEqual(rc, 2, lines)
                self.assertTrue(any(l.startswith("diagnostic: [S1000] [Vorlane][VL/VLODBC][Transfer/400]")
                                    for l in lines), lines)
                self.assertTrue(any(refused in r["text"] and r["result"] == "5"
                                    for r in self.requests()), self.requests())
                self.assert_every_request_ended()

    def test_a_dropped_statement_ends_its_open_column_request(self):
        (first,), output = self.pyodbc("""
            c = cn.cursor()
            out.append(c.columns(table='ORDERS', schema='TESTLIB').fetchone()[3])
            c.close()
            c = cn.cursor()
            c.columns(table='ALLTYPES', schema='TESTLIB').fetchone()
            del c
        """)
        self.assertEqual(first, "ORDNO", output)
        self.assertEqual(len(self.texts()), 2)
        self.assert_every_request_ended()

    def test_index_metadata_is_kept_per_user(self):
        # One process, two users: what one user read is never shown to the
        # other, whichever asks first.
        for first, second in (("QUSER", "HRCLERK"), ("HRCLERK", "QUSER")):
            with self.subTest(first=first):
                (keys,), output = self.pyodbc(f"""
                    keys = {{}}
                    for user in ({first!r}, {second!r}):
                        c = connect(user).cursor()
                        c.primaryKeys('ORDERS', schema='TESTLIB').fetchall()
                        keys[user] = [r[3] for r in c.primaryKeys('PAYROLL', schema='TESTLIB')]
                    out.append(keys)
                """)
                self.assertEqual(keys, {"QUSER": [], "HRCLERK": ["EMPNO"]}, output)

    def test_each_statement_keeps_its_own_place_in_a_key_list(self):
        (interleaved,), output = self.pyodbc("""
            one, two = cn.cursor(), cn.cursor()
            one.primaryKeys('ORDERS', schema='TESTLIB')
            two.primaryKeys('ORDERS', schema='TESTLIB')
            seen = []
            for _ in range(4):
                for c in (one, two):
                    row = c.fetchone()
                    seen.append(row[3] if row else None)
            out.append(seen)
        """)
        self.assertEqual(interleaved, ["ORDNO", "ORDNO", "LINE", "LINE", None, None, None, None],
                         output)

    def test_the_first_environment_freed_leaves_the_others_rows_readable(self):
        # Without a driver manager, which may share one environment between
        # connections: two environments of the driver itself, the first freed
        # while a statement of the second still reads its key rows.
        driver = os.path.join(self._tmp.name, "driver", "libmorven32.so")
        script = f"""
import ctypes
d = ctypes.CDLL({driver!r})
H = ctypes.c_void_p
def connect():
    env, dbc = H(), H()
    d.SQLAllocEnv(ctypes.byref(env)); d.SQLAllocConnect(env, ctypes.byref(dbc))
    assert d.SQLConnect(dbc, b"QXHOST", -3, b"QUSER", -3, {USERS['QUSER'].encode()!r}, -3) == 0
    return env, dbc
first_env, first_dbc = connect()
second_env, second_dbc = connect()
stmt = H()
d.SQLAllocStmt(second_dbc, ctypes.byref(stmt))
assert d.SQLPrimaryKeys(stmt, None, 0, b"TESTLIB", -3, b"ORDERS", -3) == 0
d.SQLDisconnect(first_dbc); d.SQLFreeConnect(first_dbc)
assert d.SQLFreeEnv(first_env) == 0
names = []
value, length = ctypes.create_string_buffer(64), ctypes.c_long()
while d.SQLFetch(stmt) == 0:
    d.SQLGetData(stmt, 4, 1, value, 64, ctypes.byref(length))
    names.append(value.value.decode())
print("KEYS", names)
"""
        rc, output = self.run_program([e2e_support.PYTHON, "-c", script])
        self.assertEqual(rc, 0, output)
        self.assertIn("KEYS ['ORDNO', 'LINE']", output)

    def test_browse_connect_lists_the_libraries_and_ends_its_request(self):
        # The host is asked once the connection has signed on before; a
        # driver manager gives each sign-on a new connection of the driver,
        # so the driver is called directly.
        driver = os.path.join(self._tmp.name, "driver", "libmorven32.so")
        password = USERS["QUSER"].encode()
        script = f"""
import ctypes
d = ctypes.CDLL({driver!r})
H = ctypes.c_void_p
env, dbc = H(), H()
d.SQLAllocEnv(ctypes.byref(env)); d.SQLAllocConnect(env, ctypes.byref(dbc))
assert d.SQLConnect(dbc, b"QXHOST", -3, b"QUSER", -3, {password!r}, -3) == 0
assert d.SQLDisconnect(dbc) == 0
out, length = ctypes.create_string_buffer(512), ctypes.c_short()
rc = d.SQLBrowseConnect(dbc, b"DSN=QXHOST;UID=QUSER;PWD=" + {password!r}, -3, out, 512,
                        ctypes.byref(length))
print("BROWSE", rc, out.value.decode())
"""
        rc, output = self.run_program([e2e_support.PYTHON, "-c", script])
        self.assertEqual(rc, 0, output)
        self.assertIn("BROWSE 99 DATABASE={QIWS,TESTLIB}", output)
        self.assertEqual([(r["kind"], r["text"]) for r in self.requests(("1", "4", "7"))],
                         [("1", "EXTRACT TABLES "), ("4", ""), ("7", "")])


class RequestsOnAnOlderRelease(RequestTexts, CatalogHostTest):
    RELEASE = 2
    RECORDING = True


class AReleaseThatOnlyTheProbeTells(CatalogHostTest):
    """A product identifier the DRDA client does not know: the release index
    stays unknown until the index catalog's probe is accepted."""

    RELEASE = "QSQ04010"
    RECORDING = True

    def test_an_accepted_probe_is_kept(self):
        (orders, bigtable), output = self.pyodbc("""
            c = cn.cursor()
            out.append([r[3] for r in c.primaryKeys('ORDERS', schema='TESTLIB')])
            out.append([r[3] for r in c.primaryKeys('BIGTABLE', schema='TESTLIB')])
        """)
        self.assertEqual((orders, bigtable), (["ORDNO", "LINE"], ["ROWNUM"]), output)
        texts = self.texts()
        self.assertTrue(texts[0].startswith("SELECT DBFFIL, DBXFIL, DBXUNQ FROM   QSYS/QADBXDIC"),
                        texts)
        self.assertEqual(texts[1:], [FILES_NEWER, DEPENDENTS_NEWER, KEYS_NEWER,
                                     "EXTRACT COLUMNS TESTLIB/ORDERS", KEYS_NEWER,
                                     "EXTRACT COLUMNS TESTLIB/BIGTABLE"])
        self.assert_every_request_ended()


if __name__ == "__main__":
    unittest.main()

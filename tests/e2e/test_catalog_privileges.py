"""SQLTablePrivileges and SQLColumnPrivileges through unixODBC, asked by an
ODBC 2 application (the C catalog client) as each of the sample users, whose
authorities differ: QUSER may read every public file and update ORDERS;
HRCLERK may also read PAYROLL; HRADMIN holds every privilege on ORDERS and
PAYROLL with the grant option. A user sees only the files it holds some
authority to."""
import unittest

from catalog_e2e import CatalogHostTest

HEADER = "TABLE_QUALIFIER|TABLE_OWNER|TABLE_NAME|GRANTOR|GRANTEE|PRIVILEGE|IS_GRANTABLE"
COLUMN_HEADER = ("TABLE_QUALIFIER|TABLE_OWNER|TABLE_NAME|COLUMN_NAME|GRANTOR|GRANTEE|"
                 "PRIVILEGE|IS_GRANTABLE")
ALL = ("DELETE", "INSERT", "SELECT", "UPDATE")

# (user, table) -> (privileges, grantable)
TABLE_PRIVILEGES = {
    ("QUSER", "ORDERS"): (("SELECT", "UPDATE"), "NO"),
    ("QUSER", "PAYROLL"): ((), "NO"),
    ("HRCLERK", "ORDERS"): (("SELECT",), "NO"),
    ("HRCLERK", "PAYROLL"): (("SELECT",), "NO"),
    ("HRADMIN", "ORDERS"): (ALL, "YES"),
    ("HRADMIN", "PAYROLL"): (ALL, "YES"),
}


class PrivilegesPerUser:
    def test_table_privileges_of_each_user(self):
        for (user, table), (privileges, grantable) in TABLE_PRIVILEGES.items():
            with self.subTest(user=user, table=table):
                for bind in (False, True):
                    rc, lines = self.catalog_client(user, "tableprivileges", "-", "TESTLIB",
                                                    table, bind=bind)
                    self.assertEqual(rc, 0, lines)
                    self.assertEqual(lines, [HEADER] + [
                        f"TESTLIB|TESTLIB|{table}|NULL|{user}|{p}|{grantable}"
                        for p in privileges])

    def test_the_whole_library_lists_only_what_the_user_may_use(self):
        tables = {}
        for user in ("QUSER", "HRCLERK", "HRADMIN"):
            rc, lines = self.catalog_client(user, "tableprivileges", "-", "TESTLIB", "%")
            self.assertEqual(rc, 0, lines)
            tables[user] = sorted({line.split("|")[2] for line in lines[1:]})
        public = ["ALLTYPES", "BIGTABLE", "LEDGER", "MNCUST", "ORDERS"]
        self.assertEqual(tables["QUSER"], public)
        self.assertEqual(tables["HRCLERK"], sorted(public + ["PAYROLL"]))
        self.assertEqual(tables["HRADMIN"], sorted(public + ["PAYROLL"]))

    def test_column_privileges_repeat_each_table_privilege_per_column(self):
        for user in ("HRCLERK", "HRADMIN"):
            privileges, grantable = TABLE_PRIVILEGES[(user, "PAYROLL")]
            with self.subTest(user=user):
                rc, lines = self.catalog_client(user, "columnprivileges", "-", "TESTLIB",
                                                "PAYROLL", "-", bind=True)
                self.assertEqual(rc, 0, lines)
                self.assertEqual(lines, [COLUMN_HEADER] + [
                    f"TESTLIB|TESTLIB|PAYROLL|{column}|NULL|{user}|{p}|{grantable}"
                    for column in ("EMPNO", "SALARY") for p in privileges])

    def test_no_privilege_no_column_rows(self):
        rc, lines = self.catalog_client("QUSER", "columnprivileges", "-", "TESTLIB", "PAYROLL",
                                        "-")
        self.assertEqual((rc, lines), (0, [COLUMN_HEADER]))


class PrivilegesOnANewerRelease(PrivilegesPerUser, CatalogHostTest):
    RELEASE = 7


class PrivilegesOnAnOlderRelease(PrivilegesPerUser, CatalogHostTest):
    RELEASE = 2

    def test_no_privilege_no_column_rows(self):
        # The older release's column request of a file the user may not use
        # is refused by the host: the call reports it.
        rc, lines = self.catalog_client("QUSER", "columnprivileges", "-", "TESTLIB", "PAYROLL",
                                        "-")
        self.assertEqual(rc, 2, lines)
        self.assertTrue(any("[S1000]" in l and "[Transfer/400]" in l for l in lines), lines)


if __name__ == "__main__":
    unittest.main()

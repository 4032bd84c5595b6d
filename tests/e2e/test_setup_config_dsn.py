"""Data sources added, changed and removed through unixODBC's
SQLConfigDataSource, which loads the built setup library and calls its
ConfigDSN: without a window from attribute strings, with a window through the
scripted setup dialog; and what odbcinst and SQLDataSources then show."""
import os
import shutil
import subprocess
import unittest

from e2e_support import BIN_DIR, HermeticOdbcTest
from setup_support import (DRIVER, ODBC_ADD_DSN, ODBC_ADD_SYS_DSN, ODBC_CONFIG_DSN, ODBC_REMOVE_DSN, read_ini,
                           run_calls, transcript, use_script)

ODBC_ERROR_INVALID_KEYWORD_VALUE, ODBC_ERROR_REQUEST_FAILED = 8, 11


class ConfigDsnThroughTheInstallerLibrary(HermeticOdbcTest):
    DATA_SOURCES = {}

    def setUp(self):
        super().setUp()
        self.env["HOME"] = self._tmp.name

    def user_sections(self):
        return read_ini(self.env["ODBCINI"])

    def odbcinst(self, *args):
        done = subprocess.run(["odbcinst", *args], capture_output=True, text=True, env=self.env, timeout=60)
        return done.returncode, done.stdout + done.stderr

    def test_add_change_and_remove_without_a_window(self):
        results, output = run_calls(self, """
            out.append(config(1, ["DSN=Sales", "Description=Sales data", "Server=SYS1"]))
            out.append(data_sources())
            out.append(config(2, ["DSN=Sales", "Database=QIWS"]))
        """)
        self.assertEqual(results, [1, [["Sales", DRIVER]], 1], output)
        self.assertEqual(self.user_sections(), {"Sales": {"Driver": DRIVER, "Description": "Sales data",
                                                          "Server": "SYS1", "Database": "QIWS"}})
        code, listed = self.odbcinst("-q", "-s")
        self.assertEqual(code, 0, listed)
        self.assertIn("[Sales]", listed)

        results, output = run_calls(self, "out.append(config(3, ['DSN=Sales'])); out.append(data_sources())")
        self.assertEqual(results, [1, []], output)
        self.assertNotIn("[Sales]", self.odbcinst("-q", "-s")[1])

    def test_the_setup_library_exports_its_two_entries_only(self):
        done = subprocess.run(["nm", "-D", "--defined-only", os.path.join(BIN_DIR, "liblumbra32.so")],
                              capture_output=True, text=True, timeout=60)
        exported = sorted(line.split()[-1] for line in done.stdout.splitlines() if " T " in line)
        self.assertEqual(exported, ["ConfigDSN", "ConfigDlgProc"], done.stdout + done.stderr)

    def test_a_system_data_source_goes_into_the_system_file(self):
        results, output = run_calls(self, """
            out.append(config(4, ["DSN=Shared", "Server=SYS2"]))
            out.append(data_sources(32))
            out.append(data_sources(31))
        """)
        self.assertEqual(results, [1, [["Shared", DRIVER]], []], output)
        system = read_ini(os.path.join(self.env["ODBCSYSINI"], "odbc.ini"))
        self.assertEqual(system, {"Shared": {"Driver": DRIVER, "Server": "SYS2"}})
        self.assertEqual(self.user_sections(), {})

    def test_a_refused_attribute_string_writes_nothing(self):
        results, output = run_calls(self, """
            out.append(config(1, ["DSN=Sales", "Description=x\\nTPN=EVIL"]))
            out.append(config(1, ["DSN=Sal;es"]))
        """)
        self.assertEqual(results, [0, 0], output)
        self.assertEqual(self.user_sections(), {})

    def test_another_drivers_data_source_keeps_its_name_and_keys(self):
        pg = "[Sales]\nDriver=PostgreSQL\nServername=pghost\nUsername=bob\n"
        with open(self.env["ODBCINI"], "w") as f:
            f.write(pg)
        results, output = run_calls(self, """
            for request in (1, 2):
                out.append(config(request, ["DSN=Sales", "Server=SYS2", "Description=ours"]))
                out.append(installer_error())
        """)
        refused = [0, [0, ODBC_ERROR_REQUEST_FAILED,
                       'The name "Sales" belongs to a data source of the driver "PostgreSQL". Choose another name.']]
        self.assertEqual(results, refused + refused, output)
        self.assertEqual(self.user_sections(),
                         {"Sales": {"Driver": "PostgreSQL", "Servername": "pghost", "Username": "bob"}})

    def test_a_name_with_a_blank_at_either_end_is_refused_with_an_installer_error(self):
        results, output = run_calls(self, """
            for name in ("Sales ", " Sales"):
                out.append(config(1, ["DSN=" + name, "Server=SYS1"]))
                out.append(installer_error()[:2])
            out.append(data_sources())
        """)
        refused = [0, [0, ODBC_ERROR_INVALID_KEYWORD_VALUE]]
        self.assertEqual(results, refused + refused + [[]], output)
        self.assertEqual(self.user_sections(), {})

    def test_adding_without_a_name_starts_from_the_defaults(self):
        # What the installer's administrator asks for; unixODBC answers the
        # empty section name with the first section of the file.
        with open(self.env["ODBCINI"], "w") as f:
            f.write("[PgSales]\nDriver=PostgreSQL\nDescription=Pg data\nDatabase=pgdb\nServername=pghost\n")
        use_script(self, 'dialog 901\nsnapshot\nset 400 "New"\nset 919 "RDB1"\nset 929 "273"\nclick 1\n')
        results, output = run_calls(self, "out.append(config(1, [], window=1))")
        shown = transcript(self)
        self.assertEqual(results, [1], output + shown)
        for line in ('edit 404 text="" limit=255', 'edit 906 text=""', 'combo 908 text="" items=[]'):
            self.assertIn(line, shown)
        sections = self.user_sections()
        self.assertEqual(sections["PgSales"], {"Driver": "PostgreSQL", "Description": "Pg data", "Database": "pgdb",
                                               "Servername": "pghost"})
        self.assertEqual((sections["New"]["Description"], sections["New"]["Database"]), ("", ""))

    def test_the_dialog_offers_the_routers_systems_and_writes_a_full_section(self):
        with open(os.path.join(self.env["QX400_WINDIR"], "ROUTER.INI"), "w") as f:
            f.write("[Locations]\nSYS2=127.0.0.1:1\nSYS1=127.0.0.1:2\n")
        use_script(self, 'dialog 901\nset 400 "Sales"\ndropdown 908\nsnapshot\nselect 908 "SYS2"\n'
                         'set 919 "RDB1"\nselect 929 "297"\ncheck 930 1\nclick 1\n')
        results, output = run_calls(self, "out.append(config(1, [], window=1))")
        shown = transcript(self)
        self.assertEqual(results, [1], output + shown)
        self.assertIn('combo 908 text="" items=["SYS1","SYS2"] limit=255 focus', shown)
        self.assertEqual(self.user_sections(), {"Sales": {
            "Driver": DRIVER, "Description": "", "Server": "SYS2", "Database": "",
            "SelectQueryType": "0 - Automatic", "ReadOnly": "1 - Read Only", "RDBName": "RDB1",
            "APPCRouter": "1 - VL/Router", "CodePage": "297", "SDK": "1 - SDK Active"}})

    def test_without_the_router_library_the_system_list_stays_empty(self):
        # The setup library alone in a directory: no router library beside it.
        alone = os.path.join(self._tmp.name, "setup-alone")
        os.makedirs(alone)
        shutil.copy(os.path.join(BIN_DIR, "liblumbra32.so"), alone)
        with open(os.path.join(self.env["ODBCSYSINI"], "odbcinst.ini"), "w") as f:
            f.write(f"[{DRIVER}]\nDriver={BIN_DIR}/libmorven32.so\nSetup={alone}/liblumbra32.so\n")
        with open(os.path.join(self.env["QX400_WINDIR"], "ROUTER.INI"), "w") as f:
            f.write("[Locations]\nSYS1=127.0.0.1:1\n")
        use_script(self, "dialog 901\ndropdown 908\nsnapshot\ndropdown 908\nsnapshot\nescape\n")
        results, output = run_calls(self, "out.append(config(2, ['DSN=Sales'], window=1))")
        shown = transcript(self)
        self.assertEqual(results, [0], output)
        self.assertEqual(shown.count("snapshot dialog 901"), 2, shown)
        self.assertNotIn('"SYS1"', shown)


if __name__ == "__main__":
    unittest.main()

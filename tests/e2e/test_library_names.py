"""A file named with its library, by clients that ask the driver first
whether libraries (owners) may be named at all: SQL_OWNER_USAGE says they
may in a SELECT (SQL_OU_DML_STATEMENTS), so Perl's DBD::ODBC passes the
library of `tables` and `table_info` on to SQLTables instead of dropping it,
which listed the default library's files (QIWS) in its place. The files a
library shows are worked out from the sample's own script: those the user may
read, with the indexes over them.

A missing file's message names the file and its library the same way on
both query paths, as the host's message does: "QCUSTCDX in QIWS type *FILE
not found.", the DRDA path's message table framing each name in blanks."""
import json
import os
import re
import shutil
import subprocess
import textwrap
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER, run_odbc2

# A missing file on each path (a WHERE clause sends a query over DRDA), and
# the names its message must give: object, library, type.
MISSING_FILE = [
    ("drda", "SELECT CUSNUM FROM QIWS.QCUSTCDX WHERE CUSNUM > 0", "[DRDA Error]"),
    ("transfer", "SELECT CUSNUM FROM QIWS.QCUSTCDX", "[Transfer/400]SQL0204 "),
]
MISSING_NAMES = ("QCUSTCDX", "QIWS", "FILE")
NOT_FOUND = re.compile(r"(\w+)\s+in\s+(\w+)\s+type\s+\*\s*(\w+)\s+not found\.")

CONNECTION = f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}"
SQL_OWNER_USAGE = 91
SQL_OU_DML_STATEMENTS = 1
SAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "hostsim", "sample.sql")


def readable_files(library):
    """The files of `library` that every user may read (granted to PUBLIC),
    and the indexes built over them, from the sample's script."""
    with open(SAMPLE) as f:
        text = f.read()
    public = set(re.findall(rf"GRANT SELECT ON {library}\.(\w+) TO PUBLIC", text))
    indexes = {name for name, table in
               re.findall(rf"CREATE (?:UNIQUE )?INDEX {library}\.(\w+) ON {library}\.(\w+)", text)
               if table in public}
    return sorted(public | indexes)


def perl_has_dbd_odbc():
    perl = shutil.which("perl")
    return perl is not None and subprocess.run([perl, "-MDBD::ODBC", "-e", "1"],
                                               capture_output=True).returncode == 0


class LibraryNames(e2e_support.SimulatedHostTest):
    def test_the_owner_usage_says_a_select_names_the_library(self):
        results, output = run_odbc2(self, f"""
            out.append(s.connect('QXHOST', {HOST_USER!r}, {HOST_PASSWORD!r}))
            out.append(s.info_number({SQL_OWNER_USAGE}, 4))
        """)
        self.assertEqual(results[0], 0, output)
        self.assertEqual(results[1][:2], [0, SQL_OU_DML_STATEMENTS], output)
        self.assertEqual(results[1][2], 4, output)

    def test_a_missing_file_is_named_before_its_library_on_both_paths(self):
        script = textwrap.dedent(f"""
            import json, pyodbc
            cn = pyodbc.connect({CONNECTION!r}, autocommit=True)
            out = {{}}
            for path, sql in {[(path, sql) for path, sql, _ in MISSING_FILE]!r}:
                try:
                    cn.cursor().execute(sql)
                    out[path] = None
                except pyodbc.Error as e:
                    out[path] = e.args[1]
            print("RESULT " + json.dumps(out))
        """)
        code, output = self.run_pyodbc(script)
        self.assertEqual(code, 0, output)
        out = json.loads([l for l in output.splitlines() if l.startswith("RESULT ")][-1][7:])
        for path, sql, mark in MISSING_FILE:
            with self.subTest(path=path):
                message = out[path]
                self.assertIsNotNone(message, sql)
                self.assertIn(mark, message)
                self.assertEqual(NOT_FOUND.findall(message), [MISSING_NAMES], message)
        # The transfer path gives the host's message as the host words it.
        self.assertIn("SQL0204 QCUSTCDX in QIWS type *FILE not found.", out["transfer"])

    @unittest.skipUnless(perl_has_dbd_odbc(), "Perl's DBD::ODBC is not installed")
    def test_perl_lists_the_files_of_the_library_it_names(self):
        script = os.path.join(self._tmp.name, "tables.pl")
        with open(script, "w") as f:
            f.write(f"""use strict; use warnings; use DBI;
my $dbh = DBI->connect("dbi:ODBC:DSN=QXHOST", "{HOST_USER}", "{HOST_PASSWORD}",
                       {{RaiseError => 1, PrintError => 0}});
print "usage ", $dbh->get_info({SQL_OWNER_USAGE}), "\\n";
for my $library ("TESTLIB", "QIWS") {{
  my $rows = $dbh->table_info(undef, $library, undef, "TABLE")->fetchall_arrayref;
  print "tables $library ", join(" ", map {{ "$_->[1].$_->[2]" }} @$rows), "\\n";
}}
my $one = $dbh->table_info(undef, "TESTLIB", "BIGTABLE")->fetchall_arrayref;
print "one ", join(" ", map {{ "$_->[1].$_->[2]" }} @$one), "\\n";
print "listed ", scalar(grep {{ /BIGTABLE/ }} $dbh->tables(undef, "TESTLIB", undef, "TABLE")), "\\n";
$dbh->disconnect;
""")
        done = subprocess.run(["perl", script], env=self.env, capture_output=True, text=True,
                              timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        lines = dict(line.split(" ", 1) for line in done.stdout.splitlines() if " " in line)
        self.assertEqual(lines["usage"], str(SQL_OU_DML_STATEMENTS), done.stdout)
        # Each library's own files, and only those: the library was passed on.
        lines = {key: value for key, value in
                 (line.split(" ", 2)[1:] for line in done.stdout.splitlines()
                  if line.startswith("tables "))}
        for library in ("TESTLIB", "QIWS"):
            with self.subTest(library=library):
                self.assertEqual(lines[library].split(),
                                 [f"{library}.{name}" for name in readable_files(library)])
        self.assertIn("one TESTLIB.BIGTABLE\n", done.stdout)
        self.assertIn("listed 1\n", done.stdout)


if __name__ == "__main__":
    unittest.main()

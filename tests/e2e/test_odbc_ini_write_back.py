"""The write-back after SQLDriverConnect (LastUser, Database, Server) under
parallel connects through unixODBC to the simulated host: an odbc.ini whose
values are already there stays byte for byte as it was; one whose values
change keeps every other line, comment and key order, whichever process
wrote last; and a data source found in the system odbc.ini is written there."""
import json
import os
import re
import subprocess
import textwrap
import unittest

from e2e_support import HOST_PASSWORD, HOST_USER, PYTHON, SimulatedHostTest

PROCESSES, CONNECTS = 16, 10
SECOND_USER, SECOND_PASSWORD = "QUSER2", "Other-pw8"

# A user odbc.ini as people keep them: comments, other drivers' data
# sources, spacing of their own, keys in an order of their own.
OTHERS_BEFORE = textwrap.dedent("""\
    ; data sources of this user
    # (kept by hand)
    [PgSales]
    Driver      = PostgreSQL
    Servername  = pghost
    Username    = bob

    """)
OTHERS_AFTER = textwrap.dedent("""\

    [Stock]
    Driver=VL/ODBC R/O
    Server=OTHERSYS
    ; the end
    """)


def host_section(**keys):
    lines = ["[QXHOST]", "Driver = VL/ODBC R/O", "APPCRouter = 1 - VL/Router", "SDK = 0",
             "RDBName    =   HOSTSIM"]
    lines += [f"{k} = {v}" for k, v in keys.items()]
    return "\n".join(lines) + "\n"


def with_values(text, section, values):
    """The model: `text` with the values of `values` set in `section`, each on
    its own line (spacing kept), a missing one after the section's last key."""
    out, inside, seen, last_key = [], False, set(), None
    for line in text.splitlines(keepends=True):
        stripped = line.strip()
        if stripped.startswith("["):
            inside = stripped[1:-1].strip().lower() == section.lower()
        elif inside and "=" in stripped and stripped[0] not in "#;":
            key = stripped.split("=", 1)[0].strip()
            for name, value in values.items():
                if key.lower() == name.lower():
                    m = re.match(r"^(\s*[^=]*?=\s*)(.*?)(\s*)$", line, re.S)
                    line = m.group(1) + value + m.group(3)
                    seen.add(name)
            out.append(line)
            last_key = len(out)
            continue
        out.append(line)
    missing = [f"{k} = {v}\n" for k, v in values.items() if k not in seen and v]
    out[last_key:last_key] = missing
    return "".join(out)


CHILD = r'''
import json, sys, e2e_support
results = []
s = e2e_support.odbc2_session()
for text in json.loads(sys.argv[1]):
    rc, completed, length = s.driver_connect(text)
    results.append([rc, s.error() if rc != 0 else None])
    s.disconnect()
print("RESULT " + json.dumps(results))
'''


class ParallelConnectsWriteBack(SimulatedHostTest):
    def host_arguments(self):
        return ["--user", f"{SECOND_USER}:{SECOND_PASSWORD}"]

    def setUp(self):
        super().setUp()
        self.user_ini = self.env["ODBCINI"]

    def write_user_ini(self, text):
        with open(self.user_ini, "w") as f:
            f.write(text)

    def read(self, path):
        with open(path) as f:
            return f.read()

    def connect_in_parallel(self, strings_of):
        """Starts PROCESSES clients at once, client i making its CONNECTS
        driver connects with strings_of(i); each connect must succeed."""
        children = []
        for i in range(PROCESSES):
            argv = [PYTHON, "-c", CHILD, json.dumps(strings_of(i))]
            children.append(subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE,
                                             stderr=subprocess.STDOUT, text=True))
        for child in children:
            output, _ = child.communicate(timeout=280)
            lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
            self.assertTrue(lines, output)
            for rc, error in json.loads(lines[-1][len("RESULT "):]):
                self.assertIn(rc, (0, 1), f"{error}\n{output}")

    def assert_no_leftovers(self, held=()):
        """`held`: names the test itself keeps there."""
        directory = os.path.dirname(self.user_ini)
        left = [n for n in os.listdir(directory)
                if (n.startswith(os.path.basename(self.user_ini) + ".") or n.startswith(".qx400-forget"))
                and n not in held]
        self.assertEqual(left, [])

    def test_unchanged_values_leave_the_file_byte_identical(self):
        before = (OTHERS_BEFORE + host_section(Server="HOSTSYS", Database="QIWS", LastUser=HOST_USER)
                  + OTHERS_AFTER)
        self.write_user_ini(before)
        text = f"DSN=QXHOST;UID={HOST_USER.lower()};PWD={HOST_PASSWORD}"
        self.connect_in_parallel(lambda i: [text] * CONNECTS)
        self.assertEqual(self.read(self.user_ini), before)
        self.assert_no_leftovers()

    def test_changing_values_change_only_the_written_keys(self):
        # Half the clients sign on as one user, half as the other, and the
        # library differs too: every connect may change the file, and
        # whichever wrote last, the rest of the file is as it was.
        before = OTHERS_BEFORE + host_section(Server="HOSTSYS", LastUser="nobody") + OTHERS_AFTER
        self.write_user_ini(before)
        signs_on = [(HOST_USER, HOST_PASSWORD, "qiws"), (SECOND_USER, SECOND_PASSWORD, "testlib")]

        def strings(i):
            user, password, library = signs_on[i % 2]
            return [f"DSN=QXHOST;UID={user.lower()};PWD={password};DATABASE={library}"] * CONNECTS

        self.connect_in_parallel(strings)
        after = self.read(self.user_ini)
        candidates = [with_values(before, "QXHOST", {"LastUser": user, "Database": library.upper(),
                                                     "Server": "HOSTSYS"})
                      for user, _, library in signs_on]
        self.assertIn(after, candidates)
        self.assert_no_leftovers()

    def test_a_data_source_of_the_system_file_is_written_there(self):
        system_ini = os.path.join(self.env["ODBCSYSINI"], "odbc.ini")
        system_before = "; shared data sources\n" + host_section(Server="HOSTSYS", Database="QIWS")
        with open(system_ini, "w") as f:
            f.write(system_before)
        user_before = OTHERS_BEFORE + OTHERS_AFTER
        self.write_user_ini(user_before)
        code, output = self.run_program([PYTHON, "-c", CHILD, json.dumps(
            [f"DSN=QXHOST;UID={HOST_USER.lower()};PWD={HOST_PASSWORD};DATABASE=testlib"])])
        self.assertIn("RESULT [[0, null]]", output)
        self.assertEqual(self.read(self.user_ini), user_before)
        self.assertEqual(self.read(system_ini),
                         with_values(system_before, "QXHOST", {"LastUser": HOST_USER, "Database": "TESTLIB"}))

    def test_a_refused_write_back_is_said_and_the_connect_kept(self):
        # Another writer holds the writers' lock for longer than a
        # write-back waits: the file cannot be stored, which the
        # connect (and a new current qualifier) says with a warning naming
        # the file; a connect that changes nothing takes no lock and says
        # nothing.
        import fcntl
        before = OTHERS_BEFORE + host_section(Server="HOSTSYS", Database="QIWS",
                                              LastUser=HOST_USER) + OTHERS_AFTER
        self.write_user_ini(before)
        probe = textwrap.dedent("""
            import json, sys, e2e_support
            s = e2e_support.odbc2_session()
            def said():
                records = []
                while len(records) < 3 and (record := s.error()) is not None:
                    records.append(list(record))
                return records
            rc, _, _ = s.driver_connect(sys.argv[1], out_max=int(sys.argv[2]))
            result = [rc, said()]
            if rc in (0, 1) and len(sys.argv) > 3:
                rc = s.set_connect_option(109, sys.argv[3])  # SQL_CURRENT_QUALIFIER
                result += [rc, said()]
            s.disconnect()
            print("RESULT " + json.dumps(result))
            """)
        same = f"DSN=QXHOST;UID={HOST_USER.lower()};PWD={HOST_PASSWORD}"
        changed = same + ";DATABASE=testlib"
        cases = [  # (what, connect string, its output's size, qualifier, locked, stored keys)
            ("nothing to change", same, 512, None, True, None),
            ("a changed library", changed, 512, None, True, None),
            ("a changed library, the output cut", changed, 8, None, True, None),
            ("a new qualifier", same, 512, "TESTLIB", True, None),
            ("the same unlocked", changed, 512, None, False, {"Database": "TESTLIB"}),
        ]
        # Another writer holding the writers' lock (a record lock on the
        # lock file beside the odbc.ini).
        lock = os.open(self.user_ini + ".qx400-lock", os.O_WRONLY | os.O_CREAT, 0o200)
        try:
            for what, text, out_max, qualifier, locked, stored in cases:
                with self.subTest(what):
                    self.write_user_ini(before)
                    if locked:
                        fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    try:
                        code, output = self.run_program(
                            [PYTHON, "-c", probe, text, str(out_max)]
                            + ([qualifier] if qualifier else []))
                    finally:
                        fcntl.lockf(lock, fcntl.LOCK_UN)
                    lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
                    self.assertTrue(lines, output)
                    result = json.loads(lines[-1][len("RESULT "):])
                    refused = locked and (text == changed or qualifier is not None)
                    warning = ["01000", 0, "[Vorlane][VL/VLODBC] The data source's keys were "
                               f"not stored: {self.user_ini}: another program kept it locked"]
                    # A cut output's warning (this driver's truncation state)
                    # comes first, this one after it.
                    cut = [["S1004", 0, "[Vorlane][VL/VLODBC] Data truncated"]]
                    connect = (cut if out_max < len(text) else []) + (
                        [warning] if refused and not qualifier else [])
                    expected = [1 if connect else 0, connect]
                    if qualifier:
                        expected += [1, [warning]]
                    self.assertEqual(result, expected)
                    self.assertEqual(self.read(self.user_ini),
                                     with_values(before, "QXHOST", stored) if stored else before)
                    # The writer that got the lock at last removed its file.
                    self.assert_no_leftovers(
                        held=[os.path.basename(self.user_ini) + ".qx400-lock"] if locked else [])
        finally:
            os.close(lock)


if __name__ == "__main__":
    unittest.main()

"""The build tree's run paths: every library and program built into bin/
names only real directories in its run path ($ORIGIN, or a directory that
exists), never an empty entry, which the loader reads as the current
directory. Run from a directory that holds a library planted under the name
of one they need or load by name, the installer and the driver (through
isql, a query on each path) load their own libraries and never the planted
one."""
import os
import re
import shutil
import subprocess
import unittest

from e2e_support import BIN_DIR, HOST_PASSWORD, HOST_USER, SimulatedHostTest

PLANTED = os.environ.get("QX_PLANTED_LIBRARY", "")
# The names a planted library takes: what the deliverables need (the
# installer library, the support and pool libraries) and what they load by
# name (the transfer and DRDA libraries).
PLANTED_NAMES = ("libodbcinst.so.2", "libtelsar32.so", "libfotrim32.so", "librispel32.so",
                 "libwendok32.so")


def run_path_entries(path):
    """The entries of a file's RPATH and RUNPATH, or None when it is no ELF file."""
    with open(path, "rb") as f:
        if f.read(4) != b"\x7fELF":
            return None
    dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True,
                             check=True).stdout
    entries = []
    for value in re.findall(r"\((?:RPATH|RUNPATH)\)\s+Library \w+: \[(.*)\]", dynamic):
        entries += value.split(":")
    return entries


class BuildTreeRunPaths(SimulatedHostTest):

    def test_every_entry_names_a_real_directory(self):
        checked = 0
        for name in sorted(os.listdir(BIN_DIR)):
            path = os.path.join(BIN_DIR, name)
            if not os.path.isfile(path):
                continue
            entries = run_path_entries(path)
            if entries is None:
                continue
            checked += 1
            for entry in entries:
                with self.subTest(file=name, entry=entry):
                    self.assertNotEqual(entry, "", f"{name}: an empty entry is the current directory")
                    if entry == "$ORIGIN" or entry.startswith("$ORIGIN/"):
                        continue
                    self.assertTrue(os.path.isabs(entry) and os.path.isdir(entry), entry)
        self.assertGreater(checked, 0, "no built file was checked")

    def planted_directory(self):
        """A working directory holding the planted library under every name,
        and the file its constructor would mark."""
        if not PLANTED:
            self.skipTest("QX_PLANTED_LIBRARY is not set")
        cwd = os.path.join(self._tmp.name, "elsewhere")
        os.makedirs(cwd)
        for name in PLANTED_NAMES:
            shutil.copy(PLANTED, os.path.join(cwd, name))
        mark = os.path.join(self._tmp.name, "planted.mark")
        self.env["QX_PLANTED_MARK"] = mark
        return cwd, mark

    def run_in(self, cwd, argv, stdin_text=""):
        done = subprocess.run(argv, input=stdin_text, capture_output=True, text=True,
                              env=self.env, cwd=cwd, timeout=120)
        return done.returncode, done.stdout + done.stderr

    def test_the_installer_loads_nothing_planted(self):
        cwd, mark = self.planted_directory()
        self.env["QX400_UI"] = "headless"
        # Headless without a script: no one can answer the welcome dialog and
        # the program ends with 2, having installed nothing.
        code, output = self.run_in(cwd, [os.path.join(BIN_DIR, "gantel32")])
        self.assertEqual(code, 2, output)
        self.assertFalse(os.path.exists(mark), "a planted library was loaded")

    def test_the_driver_loads_nothing_planted(self):
        cwd, mark = self.planted_directory()
        # Without WHERE the transfer path (RISPEL32), with it DRDA (WENDOK32
        # and its pool library).
        for query in ("SELECT CUSNUM FROM QIWS.QCUSTCDT",
                      "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0"):
            code, output = self.run_in(cwd, ["isql", "QXHOST", HOST_USER, HOST_PASSWORD, "-b", "-d|"],
                                       stdin_text=query + "\n")
            rows = [line for line in output.splitlines() if line.strip().isdigit()]
            self.assertEqual((code, len(rows)), (0, 12), output)
        self.assertFalse(os.path.exists(mark), "a planted library was loaded")


if __name__ == "__main__":
    unittest.main()

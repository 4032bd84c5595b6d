"""Installing: `cmake --install` into a temporary prefix, the installed tree
moved elsewhere (the prefix removed), its installer run headless, and the
driver it registers loaded by isql from the moved tree, which serves a query
from the simulated host through a data source made by the installed setup
library. Nothing the installed tree loads comes from the build tree."""
import ctypes
import mmap
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

from e2e_support import BIN_DIR, HOST_PASSWORD, HOST_USER, SimulatedHostTest
from setup_support import DRIVER, read_ini, run_calls, transcript, use_script

BUILD_DIR = os.path.dirname(BIN_DIR) if BIN_DIR else ""
INSTALL_DIR = os.path.join("lib", "qx400")
# The libraries a query on both paths loads, and the programs.
LOADED = ("libmorven32.so", "libtelsar32.so", "libwendok32.so", "librispel32.so", "libfotrim32.so",
          "libe32appc.so")


# inotify's event bits (linux/inotify.h).
IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE, IN_Q_OVERFLOW = 0x8, 0x80, 0x100, 0x4000


class DirectoryEvents:
    """What happens to the names of some directories, as inotify records it:
    a name created or closed after writing (a file written under that name)
    and a name a file was renamed to. The events queue up until read."""

    def __init__(self, dirs):
        self._libc = ctypes.CDLL(None, use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self._dirs = {}
        for d in dirs:
            wd = self._libc.inotify_add_watch(self._fd, os.fsencode(d),
                                              IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE)
            if wd < 0:
                raise OSError(ctypes.get_errno(), "inotify_add_watch", d)
            self._dirs[wd] = d

    def close(self):
        os.close(self._fd)

    def read(self):
        """(path, mask) of every event so far, in order."""
        events = []
        while True:
            try:
                data = os.read(self._fd, 1 << 16)
            except BlockingIOError:
                return events
            at = 0
            while at < len(data):
                wd, mask, _cookie, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
                at += 16 + length
                if mask & IN_Q_OVERFLOW:
                    raise AssertionError("inotify lost events")
                events.append((os.path.join(self._dirs[wd], name), mask))


def debug_link(path, scratch):
    """The file name and checksum a file's .gnu_debuglink names (`scratch`,
    a directory, takes objcopy's files)."""
    section_file, copy = os.path.join(scratch, "debuglink"), os.path.join(scratch, "copy")
    subprocess.run(["objcopy", "--dump-section", f".gnu_debuglink={section_file}", path, copy],
                   capture_output=True, check=True)
    with open(section_file, "rb") as f:
        dump = f.read()
    name = dump.split(b"\0", 1)[0].decode()
    return name, struct.unpack("<I", dump[-4:])[0]


class InstalledTree(SimulatedHostTest):
    DATA_SOURCES = {}

    @classmethod
    def setUpClass(cls):
        cls._prefix_tmp = None
        if not BUILD_DIR:
            return
        cls._prefix_tmp = tempfile.TemporaryDirectory(prefix="qx-install-")
        cls.prefix = os.path.join(cls._prefix_tmp.name, "prefix")
        done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix],
                              capture_output=True, text=True, timeout=600)
        cls.install_output = done.stdout + done.stderr
        cls.install_rc = done.returncode

    @classmethod
    def tearDownClass(cls):
        if cls._prefix_tmp:
            cls._prefix_tmp.cleanup()

    def setUp(self):
        super().setUp()
        self.assertEqual(self.install_rc, 0, self.install_output)
        # A copy of the installed tree elsewhere, as a packager or a person
        # moving it would leave it.
        self.tree = os.path.join(self._tmp.name, "moved", "qx400")
        shutil.copytree(os.path.join(self.prefix, INSTALL_DIR), self.tree, symlinks=True)
        self.odbcinst_ini = os.path.join(self.env["ODBCSYSINI"], "odbcinst.ini")
        with open(self.odbcinst_ini, "w") as f:
            f.write("[ODBC]\nTrace=No\n")
        self.env["QX400_UI"] = "headless"
        # isql keeps its history in the home directory: here, a temporary one.
        self.env["HOME"] = self._tmp.name

    def run_installer(self, script):
        use_script(self, script)
        return self.run_program([os.path.join(self.tree, "gantel32")])

    def test_installed_files_load_beside_themselves_and_keep_their_debug_information_apart(self):
        for name in sorted(os.listdir(self.tree)):
            path = os.path.join(self.tree, name)
            if not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            dynamic = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
            paths = re.findall(r"\((RPATH|RUNPATH)\)\s+Library \w+: \[(.*)\]", dynamic)
            # Only beside itself: never a directory of the tree it was built in.
            self.assertTrue(all(kind == "RUNPATH" and value == "$ORIGIN" for kind, value in paths),
                            f"{name}: {paths}")
            sections = subprocess.run(["readelf", "-S", "-W", path], capture_output=True, text=True).stdout
            self.assertIn(".gnu_debuglink", sections, name)
            self.assertNotIn(".debug_info", sections, name)
            self.assertTrue(os.path.exists(os.path.join(self.tree, ".debug", name + ".debug")), name)
        for name in ("gantel32", "kavira32", "ODBC.INF", "odbcinst.ini.template") + LOADED:
            self.assertTrue(os.path.exists(os.path.join(self.tree, name)), name)

    def test_next_registers_the_moved_driver_which_serves_a_query(self):
        code, output = self.run_installer("dialog 1000\nclick 1\n")
        self.assertEqual(code, 1, output + transcript(self))
        registered = read_ini(self.odbcinst_ini).get(DRIVER, {})
        self.assertEqual(registered.get("Driver"), os.path.join(self.tree, "libmorven32.so"))
        self.assertEqual(registered.get("Setup"), os.path.join(self.tree, "liblumbra32.so"))
        # The driver serialises its calls itself: unixODBC adds no lock.
        self.assertEqual(registered.get("Threading"), "0", registered)
        done = subprocess.run(["odbcinst", "-q", "-d"], capture_output=True, text=True, env=self.env, timeout=60)
        self.assertIn(f"[{DRIVER}]", done.stdout, done.stdout + done.stderr)

        # A data source made by the installed setup library.
        results, output = run_calls(self, """
            out.append(config(1, ["DSN=QXHOST", "Server=HOSTSYS", "Database=QIWS",
                                  "SelectQueryType=0 - Automatic", "RDBName=HOSTSIM",
                                  "APPCRouter=1 - VL/Router", "SDK=0 - No SDK"]))
            out.append(data_sources())
        """)
        self.assertEqual(results, [1, [["QXHOST", DRIVER]]], output)

        # The prefix goes: the moved tree stands alone.
        shutil.rmtree(self.prefix)
        try:
            env = dict(self.env, LD_DEBUG="libs")
            done = subprocess.run(["isql", "QXHOST", HOST_USER, HOST_PASSWORD, "-b", "-d|"],
                                  input="SELECT CUSNUM, LSTNAM FROM QIWS.QCUSTCDT\n", capture_output=True,
                                  text=True, env=env, timeout=120)
        finally:
            self.reinstall()
        rows = [l for l in done.stdout.splitlines() if l.count("|") == 1]
        self.assertEqual(len(rows), 12, done.stdout + done.stderr[-3000:])
        loaded = dict((os.path.basename(p), p) for p in re.findall(r"calling init: (\S+)", done.stderr))
        for name in LOADED:
            self.assertEqual(loaded.get(name), os.path.join(self.tree, name), name)

    def test_exit_paths_install_nothing_and_exit_0(self):
        for script in ("dialog 1000\nclick 2\ndialog 1001\nclick 300\ndialog 1003\nclick 1\n",
                       "dialog 1000\nescape\ndialog 1001\nescape\n"):
            code, output = self.run_installer(script)
            self.assertEqual(code, 0, output + transcript(self))
            self.assertNotIn(DRIVER, read_ini(self.odbcinst_ini), script)

    def test_a_registration_that_fails_exits_with_the_failure_code_not_exits(self):
        # unixODBC cannot write its odbcinst.ini (a directory stands in its
        # place, which holds for any user): the dialogs say "has not been
        # installed", and the exit code is not Exit's 0.
        os.remove(self.odbcinst_ini)
        os.mkdir(self.odbcinst_ini)
        code, output = self.run_installer("dialog 1000\nclick 1\nmsgbox ok\ndialog 1003\nclick 1\n")
        self.assertEqual(code, 3, output + transcript(self))
        self.assertIn('dialog 1003 "', transcript(self))
        done = subprocess.run([os.path.join(self.tree, "gantel32"), "--help"], capture_output=True,
                              text=True, env=self.env, timeout=60)
        self.assertIn("3: the", done.stdout)

    def test_no_one_to_answer_registers_nothing_and_says_so_with_a_failing_exit_code(self):
        # No display and nothing scripted: the welcome dialog is never shown.
        code, output = self.run_installer("")
        self.assertEqual(code, 2, output + transcript(self))
        self.assertNotIn(DRIVER, read_ini(self.odbcinst_ini))
        self.assertIn("gantel32 --install", output)

    def test_install_option_registers_the_moved_driver_without_a_dialog(self):
        use_script(self, "")
        code, output = self.run_program([os.path.join(self.tree, "gantel32"), "--install"])
        self.assertEqual(code, 0, output + transcript(self))
        self.assertEqual(transcript(self), "")
        registered = read_ini(self.odbcinst_ini).get(DRIVER, {})
        self.assertEqual(registered.get("Driver"), os.path.join(self.tree, "libmorven32.so"))
        self.assertEqual(registered.get("Setup"), os.path.join(self.tree, "liblumbra32.so"))
        self.assertIn(os.path.join(self.tree, "libmorven32.so"), output)
        done = subprocess.run(["odbcinst", "-q", "-d"], capture_output=True, text=True, env=self.env, timeout=60)
        self.assertIn(f"[{DRIVER}]", done.stdout, done.stdout + done.stderr)

        # Without ODBC.INF beside it nothing is registered, and the exit code
        # and standard error say so.
        os.remove(os.path.join(self.tree, "ODBC.INF"))
        with open(self.odbcinst_ini, "w") as f:
            f.write("[ODBC]\nTrace=No\n")
        code, output = self.run_program([os.path.join(self.tree, "gantel32"), "--install"])
        self.assertEqual(code, 1, output)
        self.assertIn("ODBC.INF", output)
        self.assertNotIn(DRIVER, read_ini(self.odbcinst_ini))

    def test_install_option_leaves_every_other_drivers_line_as_it_was(self):
        # Lines other drivers' packages and people leave: comments of both
        # kinds, CR LF line ends, blanks around "=", a key without "=".
        others = (b"; drivers of this machine\r\n[ODBC]\r\nTrace = No\r\n\r\n"
                  b"# from the ledger driver's package\r\n[Ledger Unicode]\r\n"
                  b"Driver   =   libledgerodbcw.so\r\nCommLog\r\nUsageCount=1\r\n\r\n"
                  b"; a driver added by hand\n[Flatfile]\n\tDriver=libflatodbc.so   \n")
        with open(self.odbcinst_ini, "wb") as f:
            f.write(others)
        use_script(self, "")
        for count in (1, 2):
            code, output = self.run_program([os.path.join(self.tree, "gantel32"), "--install"])
            self.assertEqual(code, 0, output)
            with open(self.odbcinst_ini, "rb") as f:
                text = f.read()
            self.assertTrue(text.startswith(others), text)
            registered = read_ini(self.odbcinst_ini).get(DRIVER, {})
            self.assertEqual(registered.get("UsageCount"), str(count), text)
        done = subprocess.run(["odbcinst", "-q", "-d"], capture_output=True, text=True, env=self.env, timeout=60)
        self.assertEqual(done.stdout.splitlines(), ["[Ledger Unicode]", "[Flatfile]", f"[{DRIVER}]"],
                         done.stdout + done.stderr)

    def test_help_names_the_options_and_registers_nothing(self):
        done = subprocess.run([os.path.join(self.tree, "gantel32"), "--help"], capture_output=True, text=True,
                              env=self.env, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(done.stdout.startswith("Usage: gantel32"), done.stdout)
        self.assertIn("--install", done.stdout)
        self.assertNotIn(DRIVER, read_ini(self.odbcinst_ini))

    def test_the_template_registers_the_installed_driver_with_odbcinst(self):
        template = os.path.join(self.prefix, INSTALL_DIR, "odbcinst.ini.template")
        done = subprocess.run(["odbcinst", "-i", "-d", "-f", template], capture_output=True, text=True,
                              env=self.env, timeout=60)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        registered = read_ini(self.odbcinst_ini).get(DRIVER, {})
        self.assertEqual(registered.get("Driver"), os.path.join(self.prefix, INSTALL_DIR, "libmorven32.so"))
        self.assertEqual(registered.get("Setup"), os.path.join(self.prefix, INSTALL_DIR, "liblumbra32.so"))
        self.assertEqual(registered.get("Threading"), "0", registered)

    def test_a_reinstall_replaces_each_installed_file_whole_and_leaves_the_mapped_one_alone(self):
        installed = os.path.join(self.prefix, INSTALL_DIR)
        debug_dir = os.path.join(installed, ".debug")
        names = sorted(n for n in os.listdir(installed) if os.path.isfile(os.path.join(installed, n)))
        places = [os.path.join(installed, n) for n in names]
        places += [os.path.join(debug_dir, n) for n in sorted(os.listdir(debug_dir))]
        # What an application that loaded the driver holds: the files mapped.
        held = []
        for name in LOADED:
            with open(os.path.join(installed, name), "rb") as f:
                mapped = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
                held.append((name, os.fstat(f.fileno()).st_ino, mapped, bytes(mapped)))
        events = DirectoryEvents([installed, debug_dir])
        try:
            done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", self.prefix],
                                  capture_output=True, text=True, timeout=600)
            seen = events.read()
        finally:
            events.close()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for place in places:
            # Never written under its own name: each file arrives by a rename
            # of a complete one made beside it.
            at_place = [mask for path, mask in seen if path == place]
            with self.subTest(file=place):
                self.assertEqual(at_place, [IN_MOVED_TO], f"inotify masks at {place}")
        # Nothing is left beside them.
        self.assertEqual(sorted(n for n in os.listdir(installed)
                                if os.path.isfile(os.path.join(installed, n))), names)
        self.assertEqual(len(os.listdir(debug_dir)), len(places) - len(names))
        for name, inode, mapped, before in held:
            with self.subTest(mapped=name):
                self.assertEqual(mapped[:], before)
                self.assertNotEqual(os.stat(os.path.join(installed, name)).st_ino, inode)
            mapped.close()
        # Each new file links to its debug file under the debug file's own
        # name, with its checksum.
        for name in LOADED + ("gantel32", "kavira32"):
            link, crc = debug_link(os.path.join(installed, name), self._tmp.name)
            self.assertEqual(link, name + ".debug")
            with open(os.path.join(debug_dir, link), "rb") as f:
                self.assertEqual(crc, zlib.crc32(f.read()), name)

    @classmethod
    def reinstall(cls):
        """Puts the prefix back for the tests that follow."""
        if not os.path.exists(cls.prefix):
            subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix], capture_output=True,
                           timeout=600, check=True)


if __name__ == "__main__":
    unittest.main()

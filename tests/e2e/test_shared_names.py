"""The driver's shared names (its named semaphore and the shared areas) live
in the user's private runtime directory, where no other user can make them
first; a name that is taken by something the driver cannot trust stops the
driver's start, and the box (the transcript, headless) says which and why.

Another user cannot be played here, so what another user could leave at a
name is played by this user: a file open to others, a directory, a FIFO, a
symbolic link, a second link; and the runtime directory itself open to
others. The machine-wide shared-memory name another user could take must
no longer matter at all.

Without XDG_RUNTIME_DIR the runtime directory is /tmp/qx400-<uid>, a name any
local user can make first: the driver then takes the user's own directory
under its home, and keeps to it. Played by root for another user: the
client runs as a user other than root, the name made by a third."""
import json
import os
import shutil
import stat
import subprocess
import textwrap
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER, PYTHON

SEMAPHORE = "QX400Semaphore"
CAPTION = "VL/ODBC_32 Driver Start Error!"
BOX_TEXT = "Could not open the named semaphore QX400Semaphore:\\r\\n"


def make_file(path, mode=0o600):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)
    os.fchmod(fd, mode)
    os.close(fd)


def open_to_others(path, outside):
    make_file(path, 0o644)


def a_directory(path, outside):
    os.mkdir(path, 0o700)


def a_fifo(path, outside):
    os.mkfifo(path, 0o600)


def a_symbolic_link(path, outside):
    target = os.path.join(outside, "target")
    make_file(target)
    os.symlink(target, path)


def a_second_link(path, outside):
    target = os.path.join(outside, "linked")
    make_file(target)
    os.link(target, path)


def an_empty_file_of_another_mode(path, outside):
    make_file(path, 0o660)


# (case, how the name is taken, the reason the box gives)
SQUATS = [
    ("open to others", open_to_others, "it is open to group or others"),
    ("open to the group, empty", an_empty_file_of_another_mode, "it is open to group or others"),
    ("directory", a_directory, "it is not a regular file"),
    ("fifo", a_fifo, "it is not a regular file"),
    ("symbolic link", a_symbolic_link, "it is a symbolic link"),
    ("second link", a_second_link, "it has more than one link"),
]


class SharedNames(e2e_support.HermeticOdbcTest):
    def setUp(self):
        super().setUp()
        # A runtime directory of the test's own, so that what is left at a
        # name here meets no other test.
        self.runtime = os.path.join(self._tmp.name, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self.transcript = os.path.join(self._tmp.name, "ui.transcript")
        self.env["QX400_UI_TRANSCRIPT"] = self.transcript
        self.outside = os.path.join(self._tmp.name, "outside")
        os.mkdir(self.outside, 0o700)

    def semaphore_path(self):
        return e2e_support.ipc_path(self.env, SEMAPHORE)

    def connect(self):
        """isql's output for a sign-on that the driver refuses on its own
        (no host) when it starts at all."""
        _, out = self.run_isql("-v", "QXTEST", "QUSER", "secret-shared")
        return out

    def boxes(self):
        try:
            with open(self.transcript) as f:
                return [line for line in f.read().splitlines() if "msgbox" in line]
        except FileNotFoundError:
            return []

    def clear(self, path):
        if os.path.isdir(path) and not os.path.islink(path):
            os.rmdir(path)
        elif os.path.lexists(path):
            os.unlink(path)
        if os.path.exists(self.transcript):
            os.unlink(self.transcript)

    def test_a_name_taken_by_what_the_driver_cannot_trust_is_named_with_its_reason(self):
        os.makedirs(e2e_support.ipc_directory(self.env), 0o700, exist_ok=True)
        path = self.semaphore_path()
        for case, squat, reason in SQUATS:
            with self.subTest(case):
                squat(path, self.outside)
                try:
                    before = os.lstat(path)
                    out = self.connect()
                    self.assertIn("IM004", out)
                    boxes = self.boxes()
                    self.assertEqual(len(boxes), 1, boxes)
                    self.assertIn(f'caption="{CAPTION}" text="{BOX_TEXT}{path}: {reason}"',
                                  boxes[0])
                    # What was there is left as it was: nothing written through it.
                    after = os.lstat(path)
                    self.assertEqual((after.st_mode, after.st_size, after.st_ino),
                                     (before.st_mode, before.st_size, before.st_ino))
                    for name in os.listdir(self.outside):
                        self.assertEqual(os.path.getsize(os.path.join(self.outside, name)), 0)
                finally:
                    self.clear(path)
                # The name freed, the driver starts again.
                out = self.connect()
                self.assertNotIn("IM004", out)
                self.assertIn("08004", out)
                self.assertEqual(self.boxes(), [])

    def test_a_runtime_directory_open_to_others_is_named(self):
        directory = e2e_support.ipc_directory(self.env)
        os.makedirs(directory, 0o700, exist_ok=True)
        os.chmod(directory, 0o755)
        out = self.connect()
        self.assertIn("IM004", out)
        boxes = self.boxes()
        self.assertEqual(len(boxes), 1, boxes)
        self.assertIn(f'text="{BOX_TEXT}the runtime directory {directory} cannot be used: '
                      'it is open to group or others"', boxes[0])
        self.assertFalse(os.path.lexists(self.semaphore_path()))
        os.chmod(directory, 0o700)
        self.assertIn("08004", self.connect())

    def test_the_machine_wide_shared_memory_name_no_longer_matters(self):
        # What another user could make first in /dev/shm under this user's
        # name: an object open to all, as a squatter would leave it.
        name = f"qx400.{os.geteuid()}.{self.env['QX400_IPC_NAMESPACE']}.{SEMAPHORE}"
        squatted = os.path.join("/dev/shm", name)
        if not os.path.isdir("/dev/shm"):
            self.skipTest("no /dev/shm")
        make_file(squatted, 0o666)
        self.addCleanup(lambda: os.path.lexists(squatted) and os.unlink(squatted))
        out = self.connect()
        self.assertNotIn("IM004", out)
        self.assertIn("08004", out)
        self.assertEqual(self.boxes(), [])
        self.assertEqual(os.stat(squatted).st_size, 0)
        # The driver's own semaphore: a private regular file of the runtime
        # directory, gone with the driver's last handle.
        self.assertFalse(os.path.lexists(self.semaphore_path()))
        mode = os.stat(e2e_support.ipc_directory(self.env)).st_mode
        self.assertEqual(stat.S_IMODE(mode), 0o700)



# The client of the squatted case and the user who took its name first:
# ids of no one else's (no test or service of this machine uses them).
CLIENT_UID = 64917
SQUATTER_UID = 64918

# Connects, reads a few rows over DRDA and says how many.
_SQUATTED_CLIENT = textwrap.dedent(f"""
    import pyodbc
    cn = pyodbc.connect("DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}", autocommit=True)
    rows = cn.cursor().execute(
        "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM <= 7").fetchall()
    cn.close()
    print("rows", len(rows))
""")


@unittest.skipUnless(os.geteuid() == 0, "playing another user needs root")
class SquattedRuntimeDirectory(e2e_support.SimulatedHostTest):
    def setUp(self):
        super().setUp()
        self.taken = f"/tmp/qx400-{CLIENT_UID}"
        if os.path.lexists(self.taken):
            self.skipTest(f"{self.taken} is there already")
        # Everything the client reads or writes is in the test's directory;
        # its home, Windows directory and odbc.ini (which unixODBC opens to
        # write) are its own.
        os.chmod(self._tmp.name, 0o755)
        for path in (self.env["HOME"], self.env["QX400_WINDIR"], self.env["ODBCINI"]):
            os.chown(path, CLIENT_UID, CLIENT_UID)
        self.env.pop("XDG_RUNTIME_DIR", None)
        self.own = os.path.join(self.env["HOME"], ".cache", "qx400", "run")

    def connect_as_client(self):
        done = subprocess.run([PYTHON, "-c", _SQUATTED_CLIENT], cwd=self._tmp.name, env=self.env,
                              capture_output=True, text=True, timeout=300, user=CLIENT_UID,
                              group=CLIENT_UID, extra_groups=[])
        return done.returncode, done.stdout + done.stderr

    def test_a_name_another_user_took_first_costs_the_user_nothing(self):
        os.mkdir(self.taken, 0o777)
        self.addCleanup(lambda: shutil.rmtree(self.taken, ignore_errors=True))
        os.chown(self.taken, SQUATTER_UID, SQUATTER_UID)
        os.chmod(self.taken, 0o777)
        code, output = self.connect_as_client()
        self.assertEqual(code, 0, output)
        self.assertIn("rows 7", output)
        # The user's own directory, private, each directory made for it so.
        home = self.env["HOME"]
        for path in (os.path.join(home, ".cache"), os.path.join(home, ".cache", "qx400"),
                     self.own):
            st = os.lstat(path)
            self.assertTrue(stat.S_ISDIR(st.st_mode), path)
            self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (CLIENT_UID, 0o700), path)
        # Nothing went into the name the other user holds.
        self.assertEqual(os.listdir(self.taken), [])
        self.assertEqual(os.lstat(self.taken).st_uid, SQUATTER_UID)
        # Given up, the name in /tmp is not taken back: every later process
        # of the user meets the others in its own directory.
        shutil.rmtree(self.taken)
        code, output = self.connect_as_client()
        self.assertEqual(code, 0, output)
        self.assertIn("rows 7", output)
        self.assertFalse(os.path.lexists(self.taken))

    def test_a_runtime_root_not_the_users_own_is_passed_over(self):
        # An XDG_RUNTIME_DIR that another user could change under the user
        # (theirs, open to writes, a link) is passed over as if unset: the
        # objects go where the user's processes without it meet, and nothing
        # is made in it.
        self.addCleanup(lambda: shutil.rmtree(self.taken, ignore_errors=True))
        own = os.path.join(self._tmp.name, "own-runtime")
        os.mkdir(own, 0o700)
        os.chown(own, CLIENT_UID, CLIENT_UID)

        def directory(name, mode, owner):
            path = os.path.join(self._tmp.name, name)
            os.mkdir(path)
            os.chown(path, owner, owner)
            os.chmod(path, mode)
            return path

        def link(name, to):
            path = os.path.join(self._tmp.name, name)
            os.symlink(to, path)
            return path

        cases = [
            ("another user's, open to all", directory("theirs", 0o1777, SQUATTER_UID)),
            ("the user's own, open to all", directory("open", 0o777, CLIENT_UID)),
            ("a link to the user's own private one", link("linked", own)),
        ]
        for case, runtime in cases:
            with self.subTest(case):
                self.env["XDG_RUNTIME_DIR"] = runtime
                code, output = self.connect_as_client()
                self.assertEqual(code, 0, output)
                self.assertIn("rows 7", output)
                self.assertEqual(os.listdir(runtime), [])
                # The user's fallback, the one its processes without the
                # setting use.
                st = os.lstat(self.taken)
                self.assertTrue(stat.S_ISDIR(st.st_mode))
                self.assertEqual((st.st_uid, stat.S_IMODE(st.st_mode)), (CLIENT_UID, 0o700))
        self.assertEqual(os.listdir(own), [])


if __name__ == "__main__":
    unittest.main()

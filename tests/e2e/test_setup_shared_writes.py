"""Several applications adding data sources through SQLConfigDataSource at
once, into one odbc.ini that already holds many: one of them killed at a
random moment, one that may not write files as large as the odbc.ini (a file
size limit standing for a full disk). The file stays whole: every section
that was there is there, every call that answered TRUE reads back, every
call that answered FALSE posted an installer error and left nothing.

And each writer of a shared odbc.ini (the driver's write-back, ConfigDSN's
add and remove), run as a user other than root on files of several modes,
owners and groups in a directory that user may write, while a watcher looks
at every file made there: the new file is never open to more than the old
one was, owner and group stay, a file the user may not write stays as it was
(with the warning, or FALSE), another driver's data source is not removed,
and a file unixODBC reads otherwise than the writer is not edited."""
import ctypes
import errno
import json
import os
import random
import re
import select
import signal
import stat
import struct
import subprocess
import textwrap
import threading
import time
import unittest

import e2e_support
from e2e_support import BIN_DIR, HOST_PASSWORD, HOST_USER, PYTHON, HermeticOdbcTest
from setup_support import DRIVER

CONFIG_CLIENT = os.path.join(BIN_DIR, "config_dsn_client") if BIN_DIR else ""
ODBC_ERROR_WRITING_SYSINFO_FAILED = 19
BASE_SECTIONS = 80


def strict_sections(path):
    """{section: {key: value}} of a file every line of which must be a
    comment, blank, a section header or a key with "="; a section named twice
    fails too."""
    sections, current = {}, None
    with open(path) as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text[0] in "#;":
                continue
            if text.startswith("[") and text.endswith("]"):
                name = text[1:-1]
                assert name not in sections, f"{path}:{number}: [{name}] twice"
                current = sections[name] = {}
                continue
            assert current is not None and "=" in text, f"{path}:{number}: broken line {line!r}"
            key, value = text.split("=", 1)
            current[key.strip()] = value.strip()
    return sections


def written(prefix, n):
    return {"Driver": DRIVER, "Description": f"{prefix}{n}", "Server": f"S{n}"}


class ConfigDsnInParallel(HermeticOdbcTest):
    DATA_SOURCES = {}

    def setUp(self):
        super().setUp()
        if not os.path.exists(CONFIG_CLIENT):
            self.skipTest("config_dsn_client is not built")
        self.env["HOME"] = self._tmp.name
        self.user_ini = self.env["ODBCINI"]
        self.system_ini = os.path.join(self.env["ODBCSYSINI"], "odbc.ini")
        lines = ["; data sources of this machine", "[BARS]", "Driver=PostgreSQL", "Servername=bars",
                 "# a comment inside a section", "Username=bob", ""]
        self.base = {"BARS": {"Driver": "PostgreSQL", "Servername": "bars", "Username": "bob"}}
        for n in range(BASE_SECTIONS):
            lines += [f"[BASE{n}]", f"Driver={DRIVER}", f"Server=SYS{n}", f"Database=LIB{n}", ""]
            self.base[f"BASE{n}"] = {"Driver": DRIVER, "Server": f"SYS{n}", "Database": f"LIB{n}"}
        with open(self.user_ini, "w") as f:
            f.write("\n".join(lines))
        with open(self.system_ini, "w") as f:
            f.write("[SHARED]\nDriver=PostgreSQL\nServername=shared\n")

    def client(self, request, prefix, count, fsize=None):
        argv = [CONFIG_CLIENT, str(request), prefix, "0", str(count)]
        if fsize is not None:
            argv.append(str(fsize))
        return subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)

    @staticmethod
    def answers(output):
        """{dsn: (result, installer error code, message)} of a client's lines."""
        found = {}
        for line in output.splitlines():
            m = re.match(r"^(\S+) ([01]) (\d+) ?(.*)$", line)
            if m:
                found[m.group(1)] = (int(m.group(2)), int(m.group(3)), m.group(4))
        return found

    def test_parallel_writers_a_killed_one_and_a_full_disk(self):
        seed = random.randrange(1 << 30)
        rng = random.Random(seed)
        note = f"seed {seed}"
        size = os.path.getsize(self.user_ini)
        writers = [self.client(1, f"P{i}_", 6) for i in range(6)]
        system_writer = self.client(4, "Y_", 4)
        full = self.client(1, "F_", 3, fsize=size // 2)
        victim = self.client(1, "K_", 400)
        # The victim is killed at a random moment after a few of its calls.
        victim_lines = []
        wanted = rng.randrange(1, 4)
        deadline = time.monotonic() + 120
        while len(victim_lines) < wanted and time.monotonic() < deadline:
            line = victim.stdout.readline()
            if not line:
                break
            victim_lines.append(line)
        time.sleep(rng.random() * 0.05)
        victim.send_signal(signal.SIGKILL)
        rest, _ = victim.communicate(timeout=60)
        victim_answers = self.answers("".join(victim_lines) + rest)
        outputs = [w.communicate(timeout=240)[0] for w in writers]
        system_output = system_writer.communicate(timeout=240)[0]
        full_output = full.communicate(timeout=240)[0]

        user = strict_sections(self.user_ini)
        system = strict_sections(self.system_ini)
        for name, keys in self.base.items():
            self.assertEqual(user.get(name), keys, note)
        for i, output in enumerate(outputs):
            answers = self.answers(output)
            self.assertEqual(len(answers), 6, output)
            for n in range(6):
                dsn = f"P{i}_{n}"
                self.assertEqual(answers[dsn][0], 1, f"{note}: {output}")
                self.assertEqual(user.get(dsn), written(f"P{i}_", n), note)
        answers = self.answers(system_output)
        self.assertEqual([answers[f"Y_{n}"][0] for n in range(4)], [1] * 4, system_output)
        for n in range(4):
            self.assertEqual(system.get(f"Y_{n}"), written("Y_", n), note)
            self.assertNotIn(f"Y_{n}", user, note)
        self.assertEqual(system["SHARED"], {"Driver": "PostgreSQL", "Servername": "shared"})
        # Refused by the size limit: FALSE with the installer's error, nothing written.
        answers = self.answers(full_output)
        self.assertEqual(len(answers), 3, full_output)
        for n in range(3):
            result, code, message = answers[f"F_{n}"]
            self.assertEqual((result, code), (0, ODBC_ERROR_WRITING_SYSINFO_FAILED), full_output)
            self.assertIn("F_", message)
            self.assertNotIn(f"F_{n}", user, note)
        # The killed writer: every TRUE reads back; what it was writing when
        # killed is there whole or not at all.
        for dsn, (result, _, _) in victim_answers.items():
            self.assertEqual(result, 1, f"{note}: {victim_answers}")
            self.assertEqual(user.get(dsn), written("K_", int(dsn[2:])), note)
        for name, keys in user.items():
            if name.startswith("K_"):
                self.assertEqual(keys, written("K_", int(name[2:])), note)
        expected = set(self.base) | {f"P{i}_{n}" for i in range(6) for n in range(6)}
        self.assertTrue(expected <= set(user), note)
        self.assertEqual(set(user) - expected, {n for n in user if n.startswith("K_")}, note)

    def test_a_full_disk_leaves_the_file_as_it_was(self):
        with open(self.user_ini, "rb") as f:
            before = f.read()
        for request, prefix in ((1, "NEWONE"), (2, "BASE")):
            # A new data source, and a change of one that exists (BASE0..).
            full = self.client(request, prefix, 2, fsize=len(before) // 2)
            output = full.communicate(timeout=120)[0]
            answers = self.answers(output)
            self.assertEqual(len(answers), 2, output)
            for dsn, (result, code, message) in answers.items():
                self.assertEqual((result, code), (0, ODBC_ERROR_WRITING_SYSINFO_FAILED), output)
                self.assertIn(self.user_ini, message)
            with open(self.user_ini, "rb") as f:
                self.assertEqual(f.read(), before)
        self.assertEqual([n for n in os.listdir(os.path.dirname(self.user_ini))
                          if n.startswith(os.path.basename(self.user_ini) + ".")], [])
        # Without the limit the same change is stored, and the rest kept.
        done = self.client(2, "BASE", 2)
        output = done.communicate(timeout=120)[0]
        self.assertEqual([a[0] for a in self.answers(output).values()], [1, 1], output)
        user = strict_sections(self.user_ini)
        for n in range(2):
            self.assertEqual(user[f"BASE{n}"], {**self.base[f"BASE{n}"], **written("BASE", n)})
        for n in range(2, BASE_SECTIONS):
            self.assertEqual(user[f"BASE{n}"], self.base[f"BASE{n}"])
        self.assertEqual(user["BARS"], self.base["BARS"])
        with open(self.user_ini) as f:
            self.assertIn("# a comment inside a section", f.read())


HERE = os.path.dirname(os.path.abspath(__file__))
CLIENT_USER = 65534    # nobody: the writer
SHARED_GROUP = 65530   # a group the writer is in
OTHER_OWNER = 65532    # another member of that group
ODBC_ERROR_REQUEST_FAILED = 11

_WRITE_BACK = textwrap.dedent("""
    import json, sys, e2e_support
    s = e2e_support.odbc2_session()
    rc = s.driver_connect(sys.argv[1])[0]
    records = []
    while len(records) < 3 and (record := s.error()) is not None:
        records.append(list(record))
    if rc in (0, 1):
        s.disconnect()
    print("RESULT " + json.dumps([rc, records]))
""")


ACCESS_ACL = "system.posix_acl_access"
DEFAULT_ACL = "system.posix_acl_default"
ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP, ACL_MASK, ACL_OTHER = 1, 2, 4, 8, 0x10, 0x20
NO_ID = 0xFFFFFFFF


def acl_bytes(entries):
    """The kernel's form of an ACL: [(tag, rights, id)] in the order tags and
    ids sort."""
    return struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries)


def named_rights(acl):
    """{(tag, id): rights} of the named users and groups of an ACL (kernel
    form, b"" for none), each within the mask."""
    entries = [struct.unpack_from("<HHI", acl, at) for at in range(4, len(acl) - 7, 8)]
    mask = next((perm for tag, perm, _ in entries if tag == ACL_MASK), 7)
    return {(tag, i): perm & mask for tag, perm, i in entries
            if tag in (ACL_USER, ACL_GROUP) and perm & mask}


def file_acl(path):
    try:
        return os.getxattr(path, ACCESS_ACL, follow_symlinks=False)
    except OSError as e:
        if e.errno in (errno.ENODATA, errno.ENOENT):
            return b""
        raise


F_OFD_SETLK = 37


def hold_lock(path):
    """A descriptor holding an open-file-description write lock on `path`."""
    fd = os.open(path, os.O_WRONLY)
    import fcntl
    fcntl.fcntl(fd, F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, 0, 0, 0, 0))
    return fd


class CreationWatcher:
    """Every file made in a directory, seen by inotify and looked at
    (lstat, its ACL) at once: (name, mode, uid, gid, ACL) of those still
    there."""

    IN_CREATE = 0x100

    def __init__(self, directory, pattern):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self.libc.inotify_add_watch(self.fd, directory.encode(), self.IN_CREATE) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")
        self.directory, self.pattern = directory, re.compile(pattern)
        self.seen = []
        self.stop_r, self.stop_w = os.pipe()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while True:
            ready, _, _ = select.select([self.fd, self.stop_r], [], [])
            if self.fd in ready:
                self.drain()
            if self.stop_r in ready:
                self.drain()
                return

    def drain(self):
        try:
            data = os.read(self.fd, 65536)
        except BlockingIOError:
            return
        at = 0
        while at + 16 <= len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, at)
            name = data[at + 16:at + 16 + length].rstrip(b"\0").decode()
            at += 16 + length
            if mask & self.IN_CREATE and self.pattern.fullmatch(name):
                try:
                    st = os.lstat(os.path.join(self.directory, name))
                    acl = file_acl(os.path.join(self.directory, name))
                except FileNotFoundError:
                    continue
                self.seen.append((name, stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid, acl))

    def stop(self):
        os.write(self.stop_w, b"x")
        self.thread.join(timeout=30)
        for fd in (self.fd, self.stop_r, self.stop_w):
            os.close(fd)
        seen, self.seen = self.seen, []
        return seen


@unittest.skipIf(os.geteuid() != 0, "the fixtures' owners need root; the writer runs as another user")
class ProtectionOfSharedWrites(e2e_support.SimulatedHostTest):
    """Each fixture (the system odbc.ini's mode, owner and group, and its
    text) with each writer, run as user 65534."""

    def setUp(self):
        super().setUp()
        if not os.path.exists(CONFIG_CLIENT):
            self.skipTest("config_dsn_client is not built")
        os.chmod(self._tmp.name, 0o755)
        # The writer's own home, Windows and runtime directories; the odbc.ini's
        # directory is one it may write.
        runtime = os.path.join(self._tmp.name, "runtime")
        os.mkdir(runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = runtime
        self.env["HOME"] = os.path.join(self._tmp.name, "home")
        for path in (self.env["HOME"], self.env["QX400_WINDIR"], runtime,
                     self.env["ODBCSYSINI"]):
            os.chown(path, CLIENT_USER, CLIENT_USER)
        for name in os.listdir(self.env["QX400_WINDIR"]):
            os.chmod(os.path.join(self.env["QX400_WINDIR"], name), 0o644)
        self.system_ini = os.path.join(self.env["ODBCSYSINI"], "odbc.ini")
        # The data source lives in the system file only; the user file is the
        # writer's own and empty.
        with open(self.env["ODBCINI"]) as f:
            self.host_section = f.read()
        with open(self.env["ODBCINI"], "w") as f:
            f.write("")
        os.chown(self.env["ODBCINI"], CLIENT_USER, CLIENT_USER)
        os.chmod(self.env["ODBCINI"], 0o600)

    def fixture(self, text, mode, owner, group):
        with open(self.system_ini, "w") as f:
            f.write(text)
        os.chown(self.system_ini, owner, group)
        os.chmod(self.system_ini, mode)
        with open(self.system_ini, "rb") as f:
            return f.read()

    def as_client(self, argv):
        done = subprocess.run(argv, cwd=HERE, env=self.env, capture_output=True, text=True,
                              timeout=240, user=CLIENT_USER, group=CLIENT_USER,
                              extra_groups=[SHARED_GROUP])
        return done.stdout + done.stderr

    def write(self, writer, remove="GONE0"):
        """(stored, what the writer said)."""
        if writer == "write-back":
            output = self.as_client([PYTHON, "-c", _WRITE_BACK,
                                     f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD};"
                                     "DATABASE=TESTLIB"])
            lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
            self.assertTrue(lines, output)
            rc, records = json.loads(lines[-1][len("RESULT "):])
            self.assertIn(rc, (0, 1), output)
            return rc == 0, " | ".join(r[2] for r in records if r[0] == "01000")
        request, prefix = {"add": (4, "NEW"), "remove": (6, remove[:-1])}[writer]
        output = self.as_client([CONFIG_CLIENT, str(request), prefix, remove[-1], "1"])
        answers = ConfigDsnInParallel.answers(output)
        self.assertEqual(len(answers), 1, output)
        result, code, message = next(iter(answers.values()))
        if result == 1:
            return True, ""
        return False, f"{code} {message}"

    @staticmethod
    def plant(extra, directory, lock, victim):
        """Puts what `extra` names into the directory before a write: another
        user's file at the lock's name (the descriptor of a lock held on it,
        or None), a sticky directory of root's, a default ACL."""
        held = None
        kind = extra.get("plant")
        if kind == "held":
            with open(lock, "w"):
                pass
            os.chmod(lock, 0o200)
            held = hold_lock(lock)
        elif kind == "link":
            with open(victim, "w") as f:
                f.write("kept")
            os.chown(victim, CLIENT_USER, CLIENT_USER)
            os.symlink(victim, lock)
        elif kind == "fifo":
            os.mkfifo(lock, 0o622)
        if kind:
            os.lchown(lock, OTHER_OWNER, OTHER_OWNER)
        if extra.get("sticky"):
            os.chown(directory, 0, 0)
            os.chmod(directory, 0o1777)
        if extra.get("default_acl"):
            os.setxattr(directory, DEFAULT_ACL, acl_bytes([
                (ACL_USER_OBJ, 7, NO_ID), (ACL_USER, 6, OTHER_OWNER), (ACL_GROUP_OBJ, 7, NO_ID),
                (ACL_GROUP, 6, OTHER_OWNER - 1), (ACL_MASK, 7, NO_ID), (ACL_OTHER, 5, NO_ID)]))
        return held

    def text(self, gone_driver=DRIVER, tail=""):
        return ("; the machine's data sources\n" + self.host_section +
                f"\n[GONE0]\nDriver = {gone_driver}\nServer = S0\n"
                "\n[PGPROD]\nDriver = PostgreSQL\nPassword = secret\n" + tail)

    def test_each_fixture_with_each_writer(self):
        me = CLIENT_USER
        refused = os.strerror(errno.EACCES)
        long_line = "[BARS]\nDescription=" + "x" * 987 + "[OTHER]\nDatabase=D\n"
        misread = "bytes long, and unixODBC reads a line of 999 bytes or more in pieces"
        stranger = (f"{self.system_ini}.qx400-lock is a file of another user, and it cannot be "
                    f"removed: {os.strerror(errno.EPERM)}")
        # (what, text, mode, owner, group, {writer: None (stored) or a part of
        # the refusal}, the owner and group of a stored file: the group alone is
        # kept where the owner cannot be, neither where the writer is no member)
        rows = [
            ("own, private", self.text(), 0o600, me, me, {}, (me, me)),
            ("own, group-readable", self.text(), 0o640, me, SHARED_GROUP, {}, (me, SHARED_GROUP)),
            ("another member's, group-shared", self.text(), 0o660, OTHER_OWNER, SHARED_GROUP,
             {}, (me, SHARED_GROUP)),
            ("another's, writable by all", self.text(), 0o666, OTHER_OWNER, OTHER_OWNER, {},
             (me, me)),
            ("own, read-only", self.text(), 0o444, me, me,
             dict.fromkeys(("write-back", "add", "remove"), refused), None),
            ("root's, readable by all", self.text(), 0o644, 0, 0,
             dict.fromkeys(("write-back", "add", "remove"), refused), None),
            ("another group's, group-writable", self.text(), 0o664, OTHER_OWNER, OTHER_OWNER,
             dict.fromkeys(("write-back", "add", "remove"), refused), None),
            ("another driver's data source to remove", self.text(gone_driver="PostgreSQL"),
             0o600, me, me, {"remove": f"{ODBC_ERROR_REQUEST_FAILED} The data source \"GONE0\" "
                             "belongs to the driver \"PostgreSQL\" and is not removed"}, (me, me)),
            ("a line unixODBC reads in pieces", self.text(tail=long_line), 0o600, me, me,
             dict.fromkeys(("write-back", "add", "remove"), misread), None),
            # Another user's file at the writers' lock's name: never used as
            # the lock (its maker could keep every writer waiting, or have
            # the lock written through); removed, or where the directory
            # does not let the writer (sticky, not its own), the write is
            # refused naming it.
            ("a stranger's lock file, held locked", self.text(), 0o600, me, me, {}, (me, me),
             {"plant": "held"}),
            ("a stranger's symbolic link at the lock's name", self.text(), 0o600, me, me, {},
             (me, me), {"plant": "link"}),
            ("a stranger's FIFO at the lock's name", self.text(), 0o600, me, me, {}, (me, me),
             {"plant": "fifo"}),
            ("a stranger's lock file in a sticky directory", self.text(), 0o600, me, me,
             dict.fromkeys(("write-back", "add", "remove"), stranger), None,
             {"plant": "held", "sticky": True}),
            # A directory whose default ACL lets a user and a group in: no
            # file made there lets them in, and the new file has no ACL.
            ("own, group-shared, with the directory's default ACL", self.text(), 0o660, me,
             SHARED_GROUP, {}, (me, SHARED_GROUP), {"default_acl": True}),
            ("another's, writable by all, with the directory's default ACL", self.text(), 0o666,
             OTHER_OWNER, OTHER_OWNER, {}, (me, me), {"default_acl": True}),
        ]
        directory = self.env["ODBCSYSINI"]
        lock = self.system_ini + ".qx400-lock"
        victim = os.path.join(self._tmp.name, "victim")
        for what, text, mode, owner, group, refusals, kept, *extra in rows:
            extra = extra[0] if extra else {}
            for writer in ("write-back", "add", "remove"):
                with self.subTest(fixture=what, writer=writer):
                    before = self.fixture(text, mode, owner, group)
                    held = self.plant(extra, directory, lock, victim)
                    watcher = CreationWatcher(directory, r"odbc\.ini\..*")
                    try:
                        stored, said = self.write(writer)
                    finally:
                        seen = watcher.stop()
                        if held is not None:
                            os.close(held)
                        os.chown(directory, CLIENT_USER, CLIENT_USER)
                        os.chmod(directory, 0o755)
                        if extra.get("default_acl"):
                            os.removexattr(directory, DEFAULT_ACL)
                    if extra.get("plant") == "link":
                        with open(victim) as f:
                            self.assertEqual(f.read(), "kept")
                    if extra.get("plant") and refusals.get(writer) is not None:
                        # The stranger's file is still the one planted.
                        self.assertEqual(os.lstat(lock).st_uid, OTHER_OWNER)
                    stayed = os.path.lexists(lock)
                    if stayed:
                        os.unlink(lock)
                    self.assertEqual(stayed, refusals.get(writer) is not None and
                                     bool(extra.get("plant")))
                    # Every file the writer made there, as it was seen: no
                    # right the old file did not give, to no named user or
                    # group; a group other than the old one's with no more
                    # than every user had.
                    for name, seen_mode, uid, gid, acl in seen:
                        self.assertEqual(named_rights(acl), {}, name)
                        self.assertEqual(seen_mode & ~mode, 0, f"{name}: {seen_mode:o}")
                        self.assertIn(uid, (owner, me), name)
                        if gid != group:
                            self.assertEqual(seen_mode & 0o070 & ~((mode & 0o007) << 3), 0,
                                             f"{name}: {seen_mode:o} {gid}")
                    st = os.stat(self.system_ini)
                    with open(self.system_ini, "rb") as f:
                        after = f.read()
                    reason = refusals.get(writer)
                    if reason is None:
                        self.assertTrue(stored, said)
                        self.assertNotEqual(after, before)
                        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid),
                                         (mode, *kept))
                        self.assertEqual(file_acl(self.system_ini), b"")
                        sections = strict_sections(self.system_ini)
                        self.assertEqual(sections["PGPROD"],
                                         {"Driver": "PostgreSQL", "Password": "secret"})
                        if writer == "write-back":
                            self.assertEqual(sections["QXHOST"]["Database"], "TESTLIB")
                        elif writer == "add":
                            self.assertEqual(sections["NEW0"], written("NEW", 0))
                        else:
                            self.assertNotIn("GONE0", sections)
                    else:
                        self.assertFalse(stored)
                        self.assertIn(reason, said)
                        if writer == "write-back":
                            self.assertIn(f"were not stored: {self.system_ini}: ", said)
                        elif "GONE0" not in reason:
                            self.assertIn(f"{ODBC_ERROR_WRITING_SYSINFO_FAILED} ", said)
                            self.assertIn(self.system_ini, said)
                        self.assertEqual(after, before)
                        self.assertEqual((stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid),
                                         (mode, owner, group))
                    left = [n for n in os.listdir(directory) if n.startswith("odbc.ini.")]
                    self.assertEqual(left, [])

    def test_the_write_back_goes_to_the_file_unixodbc_read(self):
        # A user file the writer may not write, holding the data source too:
        # unixODBC passes over it and connects with the system file's.
        self.fixture(self.text(), 0o600, CLIENT_USER, CLIENT_USER)
        with open(self.env["ODBCINI"], "w") as f:
            f.write(self.host_section)
        os.chown(self.env["ODBCINI"], 0, 0)
        os.chmod(self.env["ODBCINI"], 0o644)
        with open(self.env["ODBCINI"], "rb") as f:
            user_before = f.read()
        stored, said = self.write("write-back")
        self.assertTrue(stored, said)
        self.assertEqual(strict_sections(self.system_ini)["QXHOST"]["Database"], "TESTLIB")
        with open(self.env["ODBCINI"], "rb") as f:
            self.assertEqual(f.read(), user_before)


if __name__ == "__main__":
    unittest.main()

"""A user odbc.ini that unixODBC cannot open for reading and writing (its
reader opens the file to append to it before reading): unixODBC passes over
it, the data source's keys read as empty and the sign-on answers that no
system was named; a second diagnostic names the file and the reason. The
client runs as a user other than root, since root passes every permission
check; a writable file connects as before."""
import errno
import json
import os
import subprocess
import textwrap
import unittest

import e2e_support
from e2e_support import HOST_DSN, HOST_PASSWORD, HOST_USER, PYTHON

OTHER_USER = 65534  # nobody
HERE = os.path.dirname(os.path.abspath(__file__))

# One child per state of the file: unixODBC keeps what it read for a while
# in the process that read it.
_CLIENT = textwrap.dedent("""
    import json, sys, e2e_support
    user, password, calls = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    out = []
    for form, dsn in calls:
        s = e2e_support.odbc2_session()
        if form == "SQLConnect":
            rc = s.connect(dsn, user, password)
        else:
            rc = s.driver_connect(f"DSN={dsn};UID={user};PWD={password}")[0]
        records = []
        for _ in range(5):
            record = s.error()
            if record is None:
                break
            records.append(record)
        if rc in (0, 1):
            s.disconnect()
        out.append({"form": form, "dsn": dsn, "rc": rc, "records": records})
    print("RESULT " + json.dumps(out))
""")

FORMS = ("SQLConnect", "SQLDriverConnect")


class UnreadUserOdbcIni(e2e_support.SimulatedHostTest):
    DATA_SOURCES = dict(HOST_DSN, QXNOSERVER=dict(HOST_DSN["QXHOST"], Server=""))

    def setUp(self):
        super().setUp()
        self.root = os.geteuid() == 0
        self.client = OTHER_USER if self.root else os.geteuid()
        # Everything the client reads or writes is in the test's directory;
        # its home and Windows directory are its own.
        os.chmod(self._tmp.name, 0o755)
        for path in (self._tmp.name, self.env["HOME"], self.env["QX400_WINDIR"]):
            self.give(path)
        # Root's runtime directory is not the client's: its shared objects go
        # where the driver puts those of a user without one.
        self.env.pop("XDG_RUNTIME_DIR", None)
        self.addCleanup(self.remove_client_ipc_objects)
        self.ini = self.env["ODBCINI"]

    def give(self, path):
        if self.root:
            os.chown(path, self.client, self.client)

    def remove_client_ipc_objects(self):
        directory = f"/tmp/qx400-{self.client}"
        prefix = f"qx400.{self.client}.{self.env['QX400_IPC_NAMESPACE']}."
        try:
            names = os.listdir(directory)
        except OSError:
            return
        for name in names:
            if name.startswith(prefix):
                try:
                    os.unlink(os.path.join(directory, name))
                except OSError:
                    pass

    def connect_as_client(self, dsns):
        """Both connect calls on each data source, in one child run as the
        client; a list of {form, dsn, rc, records} (records: [state, native,
        text])."""
        calls = [[form, dsn] for dsn in dsns for form in FORMS]
        drop = {"user": self.client, "group": self.client, "extra_groups": []} if self.root else {}
        done = subprocess.run([PYTHON, "-c", _CLIENT, HOST_USER, HOST_PASSWORD, json.dumps(calls)],
                              cwd=HERE, env=self.env, capture_output=True, text=True, timeout=120,
                              **drop)
        output = done.stdout + done.stderr
        lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
        self.assertTrue(lines, output)
        return json.loads(lines[-1][len("RESULT "):]), output

    def file_state(self, mode, owner_is_client=True):
        if self.root:
            owner = self.client if owner_is_client else 0
            os.chown(self.ini, owner, owner)
        os.chmod(self.ini, mode)

    def test_a_file_the_client_cannot_write_is_named_after_the_first_message(self):
        # The first message is the one a data source without a Server gives
        # when its file is read: taken from such a data source, in a file
        # the client may write.
        self.file_state(0o644)
        readable, output = self.connect_as_client(["QXHOST", "QXNOSERVER"])
        for result in readable:
            with self.subTest(control=result["form"], dsn=result["dsn"]):
                if result["dsn"] == "QXHOST":
                    self.assertEqual(result["rc"], 0, output)
                else:
                    self.assertEqual(result["rc"], -1, output)
                    self.assertEqual(len(result["records"]), 1, output)
                    self.assertEqual(result["records"][0][0], "08004", output)
                    self.assertIn("no system was named", result["records"][0][2], output)
        no_server = {r["form"]: r["records"][0] for r in readable if r["dsn"] == "QXNOSERVER"}

        # (what the file is, its mode, whether the client owns it)
        states = [("read-only", 0o444, True)]
        if self.root:
            states.append(("another user's, readable by all", 0o644, False))
        reason = os.strerror(errno.EACCES)
        for what, mode, own in states:
            self.file_state(mode, own)
            results, output = self.connect_as_client(["QXHOST"])
            for result in results:
                with self.subTest(file=what, form=result["form"]):
                    records = result["records"]
                    self.assertEqual(result["rc"], -1, output)
                    self.assertEqual(len(records), 2, output)
                    self.assertEqual(records[0], no_server[result["form"]], output)
                    state, native, text = records[1]
                    self.assertEqual((state, native), ("08004", 258), output)
                    self.assertIn(f"file {self.ini} could not be read: {reason}", text, output)

        # Writable again: the same connects go through.
        self.file_state(0o600)
        results, output = self.connect_as_client(["QXHOST"])
        self.assertEqual([r["rc"] for r in results], [0, 0], output)


if __name__ == "__main__":
    unittest.main()

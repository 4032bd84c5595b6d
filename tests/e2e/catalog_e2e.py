"""Shared pieces of the catalog tests: the simulated host at a chosen release
with the three sample users, a pyodbc runner per user, the C catalog client,
and a driver directory whose transfer library is the recording stand-in
(which passes every call to the real library and writes down each request)."""
import os
import shutil
import textwrap

import e2e_support
from e2e_support import BIN_DIR, PYTHON

USERS = {"QUSER": "Host-pw9", "HRCLERK": "Clerk-pw2", "HRADMIN": "Admin-pw3"}
CATALOG_CLIENT = os.environ.get("QX_CATALOG_CLIENT", "")
RECORDING_RISPEL = os.environ.get("QX_RECORDING_RISPEL", "")


class CatalogHostTest(e2e_support.SimulatedHostTest):
    """The sample host at release index RELEASE, with QUSER, HRCLERK and
    HRADMIN; RECORDING puts the recording transfer library beside the driver."""

    RELEASE = 7
    RECORDING = False
    SCRIPTS = ()   # host SQL run before serving (text of each script)

    def host_arguments(self):
        args = ["--release", str(self.RELEASE)]
        for user, password in USERS.items():
            if user != e2e_support.HOST_USER:
                args += ["--user", f"{user}:{password}"]
        for i, text in enumerate(self.SCRIPTS):
            path = os.path.join(self._tmp.name, f"script{i}.sql")
            with open(path, "w") as f:
                f.write(text)
            args += ["--script", path]
        return args

    def setUp(self):
        super().setUp()
        if self.RECORDING:
            if not RECORDING_RISPEL:
                self.skipTest("QX_RECORDING_RISPEL is not set")
            driver_dir = os.path.join(self._tmp.name, "driver")
            os.makedirs(driver_dir)
            # Every library the driver loads or links, found beside it as
            # in an installation; only the transfer library is replaced.
            for name in os.listdir(BIN_DIR):
                if name.endswith(".so") and name != "librispel32.so":
                    shutil.copy(os.path.join(BIN_DIR, name), driver_dir)
            shutil.copy(RECORDING_RISPEL, os.path.join(driver_dir, "librispel32.so"))
            inst = os.path.join(self.env["ODBCSYSINI"], "odbcinst.ini")
            with open(inst) as f:
                text = f.read()
            with open(inst, "w") as f:
                f.write(text.replace(os.path.join(BIN_DIR, "libmorven32.so"),
                                     os.path.join(driver_dir, "libmorven32.so")))
            self.log_path = os.path.join(self._tmp.name, "requests.log")
            self.env["QX_RISPEL_REAL"] = os.path.join(BIN_DIR, "librispel32.so")
            self.env["QX_RISPEL_LOG"] = self.log_path

    # ---- clients

    def pyodbc(self, body, user="QUSER"):
        """Runs `body` with `cn` connected as `user` and `out` a list printed
        as repr at the end; returns (out, output)."""
        script = ("import pyodbc\n"
                  f"def connect(user='{user}'):\n"
                  f"    return pyodbc.connect('DSN=QXHOST;UID=%s;PWD=%s' % (user, {USERS!r}[user]),"
                  " autocommit=True)\n"
                  "cn = connect()\n"
                  "def rows(c):\n"
                  "    return [tuple(r) for r in c.fetchall()]\n"
                  "out = []\n" + textwrap.dedent(body) + "\nprint(repr(out))\n")
        rc, output = self.run_program([PYTHON, "-c", script])
        self.assertEqual(rc, 0, output)
        return eval(output.strip().splitlines()[-1]), output

    def catalog_client(self, user, *arguments, bind=False):
        """The C client's lines for one catalog call: (exit status, lines)."""
        if not CATALOG_CLIENT:
            self.skipTest("QX_CATALOG_CLIENT is not set")
        self.env["QX_PASSWORD"] = USERS[user]
        argv = [CATALOG_CLIENT, "--connect", f"DSN=QXHOST;UID={user};PWD=-"]
        if bind:
            argv.append("--bind")
        rc, output = self.run_program(argv + list(arguments))
        return rc, output.splitlines()

    # ---- the recording

    def requests(self, kinds=("1",)):
        """The recorded requests of the given kinds, each a dict of kind,
        user, result, handle and text."""
        out = []
        if not os.path.exists(self.log_path):
            return out
        with open(self.log_path) as f:
            for line in f:
                if not line.startswith("REQUEST "):
                    continue
                head, _, text = line.rstrip("\n").partition(" |")
                parts = head.split()
                arrow = parts.index("->")
                if parts[1] in kinds:
                    out.append({"kind": parts[1], "user": parts[arrow - 1] if arrow >= 4 else "",
                                "result": parts[arrow + 1],
                                "handle": parts[arrow + 2] if len(parts) > arrow + 2 else "",
                                "text": text[:-1]})
        return out

    def texts(self):
        """The texts of the started requests, in order."""
        return [r["text"] for r in self.requests()]

    def assert_every_request_ended(self):
        """Each accepted start (and each refused one that named a handle) was
        followed by the end of that handle."""
        opened, ended = {}, set()
        for r in self.requests(("1", "4", "7")):
            if r["kind"] == "1" and r["handle"] not in ("", "-1"):
                opened[r["handle"]] = r["text"]
            elif r["kind"] == "7":
                ended.add(r["handle"])
        self.assertEqual({h: t for h, t in opened.items() if h not in ended}, {})

    def clear_log(self):
        if os.path.exists(self.log_path):
            os.remove(self.log_path)

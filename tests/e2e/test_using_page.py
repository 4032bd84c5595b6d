"""docs/using.md's steps, run as the page writes them: its ini blocks become
the files it names, its shell blocks run in order with bash in a temporary
home (the router's partner table lands in the default Windows directory
under it), and the last one queries the simulated host through unixODBC.
Only the install directory and the host's address are put in for the page's
examples."""
import os
import re
import subprocess
import tempfile
import time
import unittest

from e2e_support import BIN_DIR, remove_ipc_objects

PAGE = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "using.md")
# The page's example values and what this run puts in their place.
INSTALL_DIR = "/opt/qx400/lib/qx400"
HOST_ADDRESS = "192.0.2.10:446"
USER, PASSWORD, RDB = "QUSER", "your-password", "MYRDB"


def page_steps(text, heading="Step by step"):
    """The fenced blocks of a section ("Step by step" unless named), in order,
    as (info string, body) pairs; list items' indentation removed."""
    section = text.split(f"## {heading}", 1)[1].split("\n## ", 1)[0]
    blocks = []
    for match in re.finditer(r"^( *)```([^\n]*)\n(.*?)^\1```", section, re.M | re.S):
        indent = len(match.group(1))
        body = "".join(line[indent:] + "\n" for line in match.group(3).splitlines())
        blocks.append((match.group(2).strip(), body))
    return blocks


class UsingPageSteps(unittest.TestCase):
    def setUp(self):
        hostsim = os.path.join(BIN_DIR, "hostsim") if BIN_DIR else ""
        if not os.path.exists(hostsim):
            self.skipTest("the build's programs are not named (QX_BIN_DIR)")
        tmp = tempfile.TemporaryDirectory(prefix="qx-using-")
        self.addCleanup(tmp.cleanup)
        self.dir = tmp.name
        self.home = os.path.join(self.dir, "home")
        os.makedirs(os.path.join(self.dir, "odbc"))
        os.makedirs(self.home)
        self.start_host(hostsim)

    def start_host(self, hostsim):
        out = open(os.path.join(self.dir, "hostsim.out"), "w+")
        log = open(os.path.join(self.dir, "hostsim.log"), "w")
        host = subprocess.Popen(
            [hostsim, "--port", "0", "--data", os.path.join(self.dir, "host"), "--sample",
             "--rdb", RDB, "--user", f"{USER}:{PASSWORD}"], stdout=out, stderr=log)

        def stop():
            host.terminate()
            host.wait(timeout=10)
            out.close()
            log.close()
        self.addCleanup(stop)
        for _ in range(300):
            out.seek(0)
            found = re.search(r"^listening on (127\.0\.0\.1:\d+)$", out.read(), re.M)
            if found or host.poll() is not None:
                break
            time.sleep(0.1)
        self.assertTrue(found, "the simulated host did not start")
        self.address = found.group(1)

    def environment(self):
        """A person's shell: unixODBC's files in a directory of the test's own,
        a home of its own, no Windows directory named (the default under the
        home is used), and no display. unixODBC finds the user's odbc.ini in
        the home of the password database, not in $HOME: ODBCINI keeps the
        page's data source out of the real home."""
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("ODBC", "QX400_", "XDG_CONFIG_HOME"))}
        namespace = f"using{os.getpid()}"
        self.addCleanup(remove_ipc_objects, namespace)
        env.update({"HOME": self.home, "ODBCSYSINI": os.path.join(self.dir, "odbc"),
                    "ODBCINI": os.path.join(self.home, ".odbc.ini"),
                    "QX400_IPC_NAMESPACE": namespace, "QX400_UI": "headless"})
        return env

    def test_the_steps_sign_on_and_query_the_host(self):
        with open(PAGE) as f:
            steps = page_steps(f.read())
        kinds = [info.split()[0] for info, _ in steps]
        self.assertEqual(kinds.count("sh"), 4, steps)
        self.assertIn("ini qx400-driver.ini", [info for info, _ in steps])
        env = self.environment()
        output = ""
        for info, body in steps:
            body = body.replace(INSTALL_DIR, BIN_DIR).replace(HOST_ADDRESS, self.address)
            kind, *name = info.split()
            if kind == "ini":
                with open(os.path.join(self.dir, name[0]), "w") as f:
                    f.write(body)
                continue
            done = subprocess.run(["bash", "-euo", "pipefail", "-c", body], cwd=self.dir, env=env,
                                  capture_output=True, text=True, timeout=120)
            output = done.stdout + done.stderr
            self.assertEqual(done.returncode, 0, f"{body}\n{output}")
        # The last step's query: the sample customers, through the data source.
        self.assertIn("Lindqvis", output)
        self.assertIn("738125", output)
        self.assertRegex(output, r"12 rows? fetched")
        # The registration went where unixODBC was told, and the router's
        # table into the default Windows directory under the home.
        with open(os.path.join(self.dir, "odbc", "odbcinst.ini")) as f:
            self.assertIn("[VL/ODBC R/O]", f.read())
        self.assertTrue(os.path.exists(os.path.join(self.home, ".config", "qx400", "ROUTER.INI")))

        # The statements of "SQL the driver takes", through the data source the
        # steps made.
        with open(PAGE) as f:
            statements = [body.strip() for info, body in page_steps(f.read(), "SQL the driver takes")
                          if info == "sql"]
        self.assertEqual(len(statements), 3, statements)
        outputs = []
        for sql in statements:
            done = subprocess.run(["isql", "-b", "-d|", "MYAS400", USER, PASSWORD], input=sql + "\n",
                                  cwd=self.dir, env=env, capture_output=True, text=True, timeout=120)
            output = done.stdout + done.stderr
            self.assertEqual(done.returncode, 0, f"{sql}\n{output}")
            self.assertNotIn("ERROR", output, sql)
            outputs.append(output)
        # "MN" is a string: the customers of that state, and no other.
        self.assertIn("Marlowe", outputs[0])
        self.assertNotIn("Vance", outputs[0])
        # The host's cast, LENGTH counting the CHAR(8)'s blanks, CONCAT seeing them.
        self.assertIn("738125|8|Vance   !", outputs[1])
        self.assertRegex(outputs[2], r"(?m)^Vance$")


if __name__ == "__main__":
    unittest.main()

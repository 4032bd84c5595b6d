"""A host that restarts under live connections, through unixODBC: the
statement that finds its DRDA conversation gone, and every later call on that
connection, report "08S01" until the application disconnects; the disconnect
frees the connection and says that the conversation could not be ended
cleanly ("01002"); a connect made meanwhile, or after, signs on anew and
reads rows, however many connections still hold the dead conversation."""
import json
import os
import subprocess
import textwrap
import time

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

# A query over DRDA (its WHERE clause sends it there) and one over the
# transfer path, with their row counts.
DRDA_QUERY = "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM <= 10"
DRDA_ROWS = 10
TRANSFER_QUERY = "SELECT CUSNUM FROM QIWS.QCUSTCDT"
TRANSFER_ROWS = 12
LINK_FAILURE = "08S01"
DISCONNECT_ERROR = "01002"


class HostRestart(e2e_support.SimulatedHostTest):

    def host_port(self):
        with open(os.path.join(self.env["QX400_WINDIR"], "ROUTER.INI")) as f:
            for line in f:
                if line.startswith("HOSTSYS="):
                    return line.strip().rsplit(":", 1)[1]
        self.fail("no host in ROUTER.INI")

    def restart_host(self):
        """Ends the host and starts it again on the same port and data."""
        port = self.host_port()
        self.host.terminate()
        self.host.wait(timeout=10)
        out = os.path.join(self._tmp.name, "hostsim-again.out")
        with open(out, "w") as f:
            self.host = subprocess.Popen(
                [os.path.join(e2e_support.BIN_DIR, "hostsim"), "--port", port, "--data",
                 os.path.join(self._tmp.name, "host"), "--sample",
                 "--user", f"{HOST_USER}:{HOST_PASSWORD}"],
                stdout=f, stderr=subprocess.STDOUT)
        for _ in range(300):
            with open(out) as f:
                if "listening on" in f.read():
                    return
            self.assertIsNone(self.host.poll(), "the host did not start again")
            time.sleep(0.1)
        self.fail("the host did not start again")

    def run_with_restart(self, argv):
        """Runs the client, restarts the host when it says it is ready,
        lets it go on, and returns its output."""
        signals = os.path.join(self._tmp.name, "signals")
        os.makedirs(signals, exist_ok=True)
        client = subprocess.Popen(argv + [signals] if argv[-1] == "--wait" else argv,
                                  env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True)
        try:
            for _ in range(1200):
                if os.path.exists(os.path.join(signals, "ready")) or client.poll() is not None:
                    break
                time.sleep(0.05)
            self.assertTrue(os.path.exists(os.path.join(signals, "ready")),
                            client.communicate(timeout=10)[0] if client.poll() is not None
                            else "the client did not get ready")
            self.restart_host()
            open(os.path.join(signals, "go"), "w").close()
            output, _ = client.communicate(timeout=180)
        finally:
            if client.poll() is None:
                client.kill()
                client.wait()
        return output

    def test_pyodbc_connections_of_a_restarted_host(self):
        signals = os.path.join(self._tmp.name, "signals")
        script = textwrap.dedent(f"""
            import json, os, time, pyodbc
            def connect():
                return pyodbc.connect('DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}')
            def step(action):
                try:
                    return {{'value': action(), 'error': None}}
                except pyodbc.Error as e:
                    return {{'value': None, 'error': ' '.join(str(a) for a in e.args)}}
            def rows(cn, sql):
                return len(cn.cursor().execute(sql).fetchall())
            out = {{}}
            # Two connections with the same names share one conversation.
            first, second = connect(), connect()
            out['before'] = step(lambda: rows(first, {DRDA_QUERY!r}))
            open(os.path.join({signals!r}, 'ready'), 'w').close()
            while not os.path.exists(os.path.join({signals!r}, 'go')):
                time.sleep(0.05)
            out['lost'] = step(lambda: rows(first, {DRDA_QUERY!r}))
            out['lost_transfer'] = step(lambda: rows(first, {TRANSFER_QUERY!r}))
            out['lost_catalog'] = step(lambda: len(first.cursor().tables(table='QCUSTCDT').fetchall()))
            out['sharer'] = step(lambda: rows(second, {DRDA_QUERY!r}))
            # A connect while both still hold the dead conversation signs on anew.
            third = connect()
            out['meanwhile'] = step(lambda: rows(third, {DRDA_QUERY!r}))
            out['sharer_still'] = step(lambda: rows(second, {DRDA_QUERY!r}))
            first.close()
            second.close()
            again = connect()
            out['renewed'] = step(lambda: rows(again, {DRDA_QUERY!r}))
            out['renewed_transfer'] = step(lambda: rows(again, {TRANSFER_QUERY!r}))
            third.close()
            again.close()
            print('RESULT ' + json.dumps(out))
        """)
        os.makedirs(signals, exist_ok=True)
        output = self.run_with_restart([e2e_support.PYTHON, "-c", script])
        lines = [line for line in output.splitlines() if line.startswith("RESULT ")]
        self.assertTrue(lines, output)
        r = json.loads(lines[-1][len("RESULT "):])
        self.assertEqual(r["before"]["value"], DRDA_ROWS, r)
        for name in ("lost", "lost_transfer", "lost_catalog", "sharer", "sharer_still"):
            with self.subTest(name):
                self.assertIsNone(r[name]["value"], r[name])
                self.assertIn(LINK_FAILURE, r[name]["error"])
        self.assertEqual(r["meanwhile"]["value"], DRDA_ROWS, r)
        self.assertEqual(r["renewed"]["value"], DRDA_ROWS, r)
        self.assertEqual(r["renewed_transfer"]["value"], TRANSFER_ROWS, r)

    def test_c_client_on_a_restarted_host(self):
        client = os.environ.get("QX_RECONNECT_CLIENT", "")
        if not client:
            self.skipTest("reconnect_client is not built")
        output = self.run_with_restart(
            [client, "--dsn", "QXHOST", "--uid", HOST_USER, "--pwd", HOST_PASSWORD,
             DRDA_QUERY, "--wait"])
        steps = {}
        for line in output.splitlines():
            name, sep, rest = line.partition(": rc=")
            if sep and not line.startswith("diagnostic"):
                fields = dict(item.split("=", 1) for item in ("rc=" + rest).split())
                steps[name] = fields
        expected = {
            "connect": {"rc": "0", "state": "-"},
            "before": {"rc": "0", "state": "-", "rows": str(DRDA_ROWS)},
            "after": {"rc": "-1", "state": LINK_FAILURE},
            "again": {"rc": "-1", "state": LINK_FAILURE},
            # Freed, with a warning that the conversation could not be ended.
            "disconnect": {"rc": "1", "state": DISCONNECT_ERROR},
            "reconnect": {"rc": "0", "state": "-"},
            "renewed": {"rc": "0", "state": "-", "rows": str(DRDA_ROWS)},
        }
        self.assertEqual(steps, expected, output)


if __name__ == "__main__":
    import unittest
    unittest.main()

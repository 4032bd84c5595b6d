"""A host that restarts under live connections, through unixODBC: the
statement that finds its DRDA conversation gone, or whose transfer request
loses its conversation, and every later call on that connection that needs
the host, report "08S01" (each time saying to disconnect and connect again)
until the application disconnects; the disconnect frees the connection and
says that the conversation could not be ended cleanly ("01002"); a connect
made meanwhile, or after, signs on anew and reads rows, however many
connections still hold the dead conversation. A
connection pool (unixODBC's Pooling) and PHP's persistent connections ask
whether a connection is dead, and replace the one whose link was lost."""
import json
import os
import shutil
import subprocess
import textwrap
import time
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

# A query over DRDA (its WHERE clause sends it there) and one over the
# transfer path, with their row counts.
DRDA_QUERY = "SELECT ROWNUM FROM TESTLIB.BIGTABLE WHERE ROWNUM <= 10"
DRDA_ROWS = 10
TRANSFER_QUERY = "SELECT CUSNUM FROM QIWS.QCUSTCDT"
TRANSFER_ROWS = 12
# A transfer query of many records: its later fetches ask the host again.
LONG_TRANSFER_QUERY = "SELECT ROWNUM, LABEL FROM TESTLIB.BIGTABLE"
LINK_FAILURE = "08S01"
# What every "08S01" message says to do.
LINK_ADVICE = "disconnect and connect again"
DISCONNECT_ERROR = "01002"
# PHP loads its extensions with RTLD_DEEPBIND, which the sanitizer runtime
# refuses.
PHP = shutil.which("php")
PHP_USABLE = PHP is not None and "libasan" not in os.environ.get("LD_PRELOAD", "")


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
        for name in ("ready", "go"):
            if os.path.exists(os.path.join(signals, name)):
                os.remove(os.path.join(signals, name))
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
            # What describes the session is no answer either (PHP asks it of
            # a persistent connection).
            out['lost_info'] = step(lambda: first.getinfo(pyodbc.SQL_DATA_SOURCE_READ_ONLY))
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
        for name in ("lost", "lost_transfer", "lost_catalog", "lost_info", "sharer",
                     "sharer_still"):
            with self.subTest(name):
                self.assertIsNone(r[name]["value"], r[name])
                self.assertIn(LINK_FAILURE, r[name]["error"])
                self.assertIn(LINK_ADVICE, r[name]["error"])
        self.assertEqual(r["meanwhile"]["value"], DRDA_ROWS, r)
        self.assertEqual(r["renewed"]["value"], DRDA_ROWS, r)
        self.assertEqual(r["renewed_transfer"]["value"], TRANSFER_ROWS, r)

    def run_script_with_restart(self, body):
        """Runs a pyodbc script (the helpers `step`, `rows`, `connect`, `wait`,
        which lets the host restart, and `out`); returns `out`."""
        signals = os.path.join(self._tmp.name, "signals")
        script = textwrap.dedent(f"""
            import ctypes, json, os, time, pyodbc
            def connect(**keys):
                return pyodbc.connect('DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}', **keys)
            def step(action):
                try:
                    return {{'value': action(), 'error': None}}
                except pyodbc.Error as e:
                    return {{'value': None, 'error': ' '.join(str(a) for a in e.args)}}
            def rows(cn, sql):
                return len(cn.cursor().execute(sql).fetchall())
            def wait():
                open(os.path.join({signals!r}, 'ready'), 'w').close()
                while not os.path.exists(os.path.join({signals!r}, 'go')):
                    time.sleep(0.05)
            out = {{}}
        """) + textwrap.dedent(body) + "\nprint('RESULT ' + json.dumps(out))\n"
        output = self.run_with_restart([e2e_support.PYTHON, "-c", script])
        lines = [line for line in output.splitlines() if line.startswith("RESULT ")]
        self.assertTrue(lines, output)
        return json.loads(lines[-1][len("RESULT "):])

    def assert_link_failure(self, step):
        self.assertIsNone(step["value"], step)
        self.assertIn(LINK_FAILURE, step["error"])
        self.assertIn(LINK_ADVICE, step["error"])

    def test_a_transfer_request_that_loses_its_host(self):
        # The rows after the first fetches are asked of the host again; the
        # restart cuts the request's conversation. From then on every call of
        # that connection that needs the host reports the lost link, on
        # both query paths and in the catalog; a new connection reads again.
        r = self.run_script_with_restart(f"""
            cn = connect(autocommit=True)
            c = cn.cursor().execute({LONG_TRANSFER_QUERY!r})
            out['first'] = len(c.fetchmany(10))
            wait()
            out['rest'] = step(lambda: len(c.fetchall()))
            out['tables'] = step(lambda: len(cn.cursor().tables(table='QCUSTCDT').fetchall()))
            out['columns'] = step(lambda: len(cn.cursor().columns(table='QCUSTCDT').fetchall()))
            out['transfer'] = step(lambda: rows(cn, {TRANSFER_QUERY!r}))
            out['drda'] = step(lambda: rows(cn, {DRDA_QUERY!r}))
            cn.close()
            out['renewed'] = step(lambda: rows(connect(), {TRANSFER_QUERY!r}))
        """)
        self.assertEqual(r["first"], 10, r)
        for name in ("rest", "tables", "columns", "transfer", "drda"):
            with self.subTest(name):
                self.assert_link_failure(r[name])
        self.assertEqual(r["renewed"]["value"], TRANSFER_ROWS, r)

    def test_the_dead_connection_attribute_tells_a_lost_link(self):
        # SQL_ATTR_CONNECTION_DEAD (1209), as unixODBC's pool asks it of this
        # ODBC 2 driver (SQLGetConnectOption), and an application through the
        # driver manager: false while the link holds or is not yet known to
        # be gone, true once a call found it lost. (unixODBC refuses the
        # attribute to an ODBC 3 application's SQLGetConnectAttr for an ODBC 2
        # driver; PHP then asks SQLGetInfo, test_a_php_persistent_...)
        r = self.run_script_with_restart(f"""
            odbc = ctypes.CDLL("libodbc.so.2")
            H = ctypes.c_void_p
            env, dbc, stmt = H(), H(), H()
            odbc.SQLAllocEnv(ctypes.byref(env))
            odbc.SQLAllocConnect(env, ctypes.byref(dbc))
            def dead():
                value = ctypes.c_uint64(99)
                rc = odbc.SQLGetConnectOption(dbc, ctypes.c_ushort(1209), ctypes.byref(value))
                return [rc, value.value]
            def query():
                odbc.SQLAllocStmt(dbc, ctypes.byref(stmt))
                rc = odbc.SQLExecDirect(stmt, {DRDA_QUERY.encode()!r}, -3)
                odbc.SQLFreeStmt(stmt, 1)
                return rc
            out['connect'] = odbc.SQLConnect(dbc, b"QXHOST", -3, {HOST_USER.encode()!r}, -3,
                                             {HOST_PASSWORD.encode()!r}, -3)
            out['alive'] = dead()
            out['query'] = query()
            wait()
            out['unknown_yet'] = dead()
            out['lost'] = query()
            out['dead'] = dead()
            out['disconnect'] = odbc.SQLDisconnect(dbc)
        """)
        self.assertEqual(r["connect"], 0, r)
        self.assertEqual(r["alive"], [0, 0], r)
        self.assertEqual(r["query"], 0, r)
        # Nothing was asked of the host since its restart: the link is not
        # known to be lost yet.
        self.assertEqual(r["unknown_yet"], [0, 0], r)
        self.assertEqual(r["lost"], -1, r)
        self.assertEqual(r["dead"], [0, 1], r)
        self.assertEqual(r["disconnect"], 1, r)  # "01002": not ended cleanly

    def test_a_pooled_connection_of_a_restarted_host_is_replaced(self):
        # unixODBC's pool keeps a connection the application closed and hands
        # it out at the next connect after asking whether it is dead. The
        # first use after the restart finds the link lost; the pool then
        # drops that connection, and the next connect signs on afresh.
        inst = os.path.join(self.env["ODBCSYSINI"], "odbcinst.ini")
        with open(inst) as f:
            text = f.read()
        with open(inst, "w") as f:
            f.write(text.replace("[ODBC]\n", "[ODBC]\nPooling = Yes\n").replace(
                "FileUsage = 0\n", "FileUsage = 0\nCPTimeout = 600\n"))
        r = self.run_script_with_restart(f"""
            pyodbc.pooling = True
            def once(sql):
                cn = connect()
                try:
                    return step(lambda: rows(cn, sql))
                finally:
                    cn.close()
            out['before'] = [once({DRDA_QUERY!r}), once({DRDA_QUERY!r})]
            wait()
            out['pooled'] = once({DRDA_QUERY!r})
            out['replaced'] = once({DRDA_QUERY!r})
            out['again'] = [once({DRDA_QUERY!r}), once({TRANSFER_QUERY!r})]
        """)
        self.assertEqual([s["value"] for s in r["before"]], [DRDA_ROWS, DRDA_ROWS], r)
        # The pool handed out the connection it kept: its link is gone.
        self.assert_link_failure(r["pooled"])
        self.assertEqual(r["replaced"]["value"], DRDA_ROWS, r)
        self.assertEqual([s["value"] for s in r["again"]], [DRDA_ROWS, TRANSFER_ROWS], r)

    @unittest.skipIf(not PHP_USABLE, "php is not installed or runs under the sanitizer runtime")
    def test_a_php_persistent_connection_of_a_restarted_host_is_replaced(self):
        signals = os.path.join(self._tmp.name, "signals")
        script = os.path.join(self._tmp.name, "persistent.php")
        with open(script, "w") as f:
            f.write(f"""<?php
function once($sql) {{
  $c = @odbc_pconnect("QXHOST", "{HOST_USER}", "{HOST_PASSWORD}");
  if ($c === false) return "connect " . odbc_error() . " " . odbc_errormsg();
  $r = @odbc_exec($c, $sql);
  if ($r === false) return "error " . odbc_error($c) . " " . odbc_errormsg($c);
  $n = 0;
  while (odbc_fetch_row($r)) $n++;
  return "rows " . $n;
}}
$out = ["before" => [once("{DRDA_QUERY}"), once("{DRDA_QUERY}")]];
touch("{signals}/ready");
while (!file_exists("{signals}/go")) usleep(50000);
$out["persistent"] = once("{DRDA_QUERY}");
$out["replaced"] = once("{DRDA_QUERY}");
$out["transfer"] = once("{TRANSFER_QUERY}");
echo "RESULT ", json_encode($out), "\\n";
""")
        output = self.run_with_restart([PHP, "-d", "odbc.check_persistent=1", script])
        lines = [line for line in output.splitlines() if line.startswith("RESULT ")]
        self.assertTrue(lines, output)
        r = json.loads(lines[-1][len("RESULT "):])
        self.assertEqual(r["before"], [f"rows {DRDA_ROWS}"] * 2, r)
        # The persistent link was kept over the restart; its first query
        # finds it lost, and the next connect replaces it.
        self.assertTrue(r["persistent"].startswith(f"error {LINK_FAILURE} "), r)
        self.assertIn(LINK_ADVICE, r["persistent"])
        self.assertEqual(r["replaced"], f"rows {DRDA_ROWS}", r)
        self.assertEqual(r["transfer"], f"rows {TRANSFER_ROWS}", r)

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
    unittest.main()

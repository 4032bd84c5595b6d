"""The hostile partner in end-to-end tests: the simulated host behind
hostile_proxy, which ROUTER.INI names in the host's place, with a short
partner wait; and a pyodbc runner that reports what each step did (rows,
error, seconds) and the client's peak memory, bounded in time."""
import json
import os
import subprocess
import textwrap
import time

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

# Seconds a silent partner is waited for in these tests (ROUTER.INI).
PARTNER_WAIT = 2
# No case may take longer than this, hang or not.
CASE_SECONDS = 90

# Code points of the DRDA requests and reply objects the cases name.
EXCSAT, OPNQRY, CNTQRY = "1041", "200C", "2006"
OPNQRYRM, QRYDSC, QRYDTA = "2205", "241A", "241B"
# Transfer request ops.
START, FETCH = 1, 2

PRELUDE = f"""
import json, resource, threading, time, pyodbc

def connect(**options):
    cn = pyodbc.connect('DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}', **options)
    cn.setencoding(encoding='latin-1')
    cn.setdecoding(pyodbc.SQL_CHAR, encoding='latin-1')
    return cn

def step(action):
    '''Runs action(); its result, or the error it raised, and its seconds.'''
    started = time.monotonic()
    try:
        value = action()
        return {{'value': value, 'error': None, 'seconds': time.monotonic() - started}}
    except pyodbc.Error as e:
        return {{'value': None, 'error': ' '.join(str(a) for a in e.args),
                 'seconds': time.monotonic() - started}}
    except Exception as e:  # what the client made of bytes it was given
        return {{'value': None, 'error': type(e).__name__ + ': ' + str(e),
                 'seconds': time.monotonic() - started}}

def drain(cn, sql):
    '''Executes sql and fetches every row: the number of rows read.'''
    c = cn.cursor()
    c.execute(sql)
    n = 0
    while c.fetchone() is not None:
        n += 1
    return n

def peak_mib():
    '''The most memory this client has held so far, in MiB.'''
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024

out = {{}}
"""


class HostileHostTest(e2e_support.SimulatedHostTest):
    """The simulated host behind the hostile proxy."""

    # The "PartnerWait" the proxy's ROUTER.INI sets, in seconds.
    partner_wait = PARTNER_WAIT

    def host_port(self):
        """The simulated host's port, as its fixture wrote it in ROUTER.INI
        before a proxy took its place there."""
        if getattr(self, "_host_port", None) is None:
            with open(os.path.join(self.env["QX400_WINDIR"], "ROUTER.INI")) as f:
                for line in f:
                    if line.startswith("HOSTSYS="):
                        self._host_port = line.strip().rsplit(":", 1)[1]
        self.assertTrue(self._host_port, "no host in ROUTER.INI")
        return self._host_port

    def start_proxy(self, *faults):
        """Puts hostile_proxy with these cases between the driver and the host
        (in place of a proxy started before)."""
        proxy = os.path.join(e2e_support.BIN_DIR, "hostile_proxy")
        if not os.path.exists(proxy):
            self.skipTest("hostile_proxy is not built")
        if getattr(self, "proxy", None) is None:
            self.addCleanup(self.stop_proxy)
        self.stop_proxy()
        self.proxy_out = open(os.path.join(self._tmp.name, "proxy.out"), "w+")
        self.proxy_log = open(os.path.join(self._tmp.name, "proxy.log"), "w+")
        argv = [proxy, "--target", f"127.0.0.1:{self.host_port()}"]
        for fault in faults:
            argv += ["--fault", fault]
        self.proxy = subprocess.Popen(argv, stdout=self.proxy_out, stderr=self.proxy_log)
        port = None
        for _ in range(100):
            self.proxy_out.seek(0)
            for line in self.proxy_out.read().splitlines():
                if line.startswith("listening on 127.0.0.1:"):
                    port = line.rsplit(":", 1)[1]
            if port or self.proxy.poll() is not None:
                break
            time.sleep(0.05)
        self.assertTrue(port, "the hostile proxy did not start")
        with open(os.path.join(self.env["QX400_WINDIR"], "ROUTER.INI"), "w") as f:
            f.write(f"[Locations]\nHOSTSYS=127.0.0.1:{port}\n"
                    f"[Conversation]\nPartnerWait={self.partner_wait}\n")

    def stop_proxy(self):
        if getattr(self, "proxy", None) is None or self.proxy.returncode is not None:
            return
        self.proxy.kill()
        self.proxy.wait()
        self.proxy_out.close()
        self.proxy_log.close()

    def proxy_faults(self):
        """The log lines of the replies the proxy spoiled."""
        self.proxy_log.seek(0)
        return [line for line in self.proxy_log.read().splitlines() if line.startswith("fault")]

    def run_case(self, body):
        """Runs `body` after PRELUDE in a child pyodbc process; `out` (a dict)
        comes back, with the client's peak memory in MiB as out['peak_mib']."""
        script = (PRELUDE + textwrap.dedent(body) +
                  "\nout['peak_mib'] = peak_mib()\n"
                  "print('RESULT ' + json.dumps(out))\n")
        started = time.monotonic()
        try:
            code, output = self.run_program([e2e_support.PYTHON, "-c", script],
                                            timeout=CASE_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail(f"the case did not end within {CASE_SECONDS} s: {self.proxy_faults()}")
        lines = [line for line in output.splitlines() if line.startswith("RESULT ")]
        self.assertTrue(lines, f"exit {code}: {output}\nproxy: {self.proxy_faults()}")
        result = json.loads(lines[-1][len("RESULT "):])
        result["wall"] = time.monotonic() - started
        result["output"] = output
        return result

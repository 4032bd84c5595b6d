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
# No case may take longer than this, hang or not: a bound on a hang, far
# above what a sound case takes even under the sanitizers on a machine
# loaded several times over (a result read one byte a record takes minutes
# there).
CASE_SECONDS = 300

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

    def drain_rows(self, sql, *faults):
        """Runs sql through the proxy with these cases: out['query'] (the
        step) and out['rows'] (every row handed out, values as text)."""
        self.start_proxy(*faults)
        return self.run_case(f"""
cn = connect()
seen = []
def rows():
    c = cn.cursor()
    c.execute({sql!r})
    for row in iter(c.fetchone, None):
        seen.append([None if v is None else str(v) for v in row])
    return len(seen)
out['query'] = step(rows)
out['rows'] = seen
""")

    def proxy_log_lines(self):
        self.proxy_log.seek(0)
        return self.proxy_log.read().splitlines()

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


# A table of one column of each form the hostile cases spoil: binary,
# varying, packed, zoned (negative values too), nullable character, character
# that reads differently in other EBCDIC pages, date, and the floating types.
FORMS_ROWS = 2000
FORMS_SCRIPT = f"""CREATE COLLECTION FORMS;
CREATE TABLE FORMS.ROWS (ROWNUM INTEGER NOT NULL, LABEL VARCHAR(30) NOT NULL,
  AMOUNT DECIMAL(11,2) NOT NULL, ZONED NUMERIC(9,2) NOT NULL, CODE CHAR(4), NOTE CHAR(5) NOT NULL,
  DAY DATE NOT NULL, DBL FLOAT, SGL REAL);
INSERT INTO FORMS.ROWS
  WITH RECURSIVE SEQ(N) AS (SELECT 1 UNION ALL SELECT N + 1 FROM SEQ WHERE N < {FORMS_ROWS})
  SELECT N, 'ROW ' CONCAT DIGITS(N), N * 1.25, N * 0.5 - 500,
         CASE WHEN MOD(N, 7) = 0 THEN NULL ELSE 'C' CONCAT MOD(N, 10) END, '@!{{}}|',
         '2024-01-31', N * 1.25, N * 0.5
  FROM SEQ;
GRANT SELECT ON FORMS.ROWS TO PUBLIC;
"""
FORMS_NOTE = "@!{}|"
# Column numbers of FORMS.ROWS in the queries below.
ROWNUM, LABEL, AMOUNT, ZONED, CODE, NOTE, DAY, DBL, SGL = range(1, 10)
# Without the floating columns the query takes the transfer path; with them
# (and a WHERE clause) the DRDA path.
FORMS_TRANSFER = "SELECT ROWNUM, LABEL, AMOUNT, ZONED, CODE, NOTE, DAY FROM FORMS.ROWS"
FORMS_DRDA = ("SELECT ROWNUM, LABEL, AMOUNT, ZONED, CODE, NOTE, DAY, DBL, SGL FROM FORMS.ROWS"
              " WHERE ROWNUM > 0")


def forms_model(n, note=FORMS_NOTE):
    """Row n of FORMS.ROWS as the client reads it (texts without trailing
    blanks, numbers as Decimal or float)."""
    from decimal import Decimal
    return [n, f"ROW {n:010d}", Decimal(n) * Decimal("1.25"), Decimal(n) * Decimal("0.5") - 500,
            None if n % 7 == 0 else f"C{n % 10}", note, "2024-01-31", n * 1.25, n * 0.5]


class FormsHostTest(HostileHostTest):
    """The simulated host with FORMS.ROWS, behind the hostile proxy, on a
    data source in host code page 37."""

    DATA_SOURCES = {"QXHOST": dict(e2e_support.HOST_DSN["QXHOST"], CodePage="037")}

    def host_arguments(self):
        path = os.path.join(self._tmp.name, "forms.sql")
        with open(path, "w") as f:
            f.write(FORMS_SCRIPT)
        return ["--script", path]

    # FORMS.ROWS read through the proxy.
    drain_forms = HostileHostTest.drain_rows

    def edited_row(self):
        """The row number the proxy logged for its value edit, or None."""
        for line in self.proxy_log_lines():
            if "edited row " in line:
                return int(line.rsplit("edited row ", 1)[1])
        return None

    def assert_refused(self, r, message, before=None):
        """The query failed with `message`, and the rows handed out before
        the failure are the first ones, in order, all before row `before`."""
        query = r["query"]
        self.assertIsNone(query["value"], (query, self.proxy_log_lines()))
        self.assertIn(message, query["error"])
        numbers = [int(row[0]) for row in r["rows"]]
        self.assertEqual(numbers, list(range(1, len(numbers) + 1)))
        if before is not None:
            self.assertLess(len(numbers), before, self.proxy_log_lines())

    def assert_reads_whole(self, r, columns, model=forms_model):
        """Every row read, each column named equal to the model's."""
        from decimal import Decimal
        query = r["query"]
        self.assertEqual(query["value"], FORMS_ROWS, (query, self.proxy_log_lines()))
        for got in r["rows"]:
            n = int(got[0])
            want = model(n)
            for column in columns:
                value, expected = got[column - 1], want[column - 1]
                if isinstance(expected, Decimal):
                    value = Decimal(value)
                elif isinstance(expected, float):
                    value = float(value)
                elif isinstance(expected, int):
                    value = int(value)
                elif value is not None:
                    value = value.rstrip(" ")
                self.assertEqual(value, expected, (n, column, got))

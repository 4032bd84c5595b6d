"""Read-only holds for every input that ends up in a host text, not only for
the application's SQL: a DOWNLOAD definition file, the connection string's
DATABASE (and DSQ), the data source's Database key and the current qualifier.
Each carries a second statement (`; DELETE ...`) or a data-change table
reference (`FINAL TABLE (DELETE ...)`); each is refused by the driver itself,
at connect or as read-only, and the host starts no request for it. A control
row of plain inputs gives its rows."""
import os
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

# The payloads, the columns of the table: as a library list or a FROM line,
# and as the end of a WHERE line after a plain FROM line.
PAYLOADS = {
    "separator": "QIWS/QCUSTCDT; DELETE FROM QIWS/QCUSTCDT",
    "final table": "FINAL TABLE (DELETE FROM QIWS/QCUSTCDT)",
}
WHERE_PAYLOADS = {
    "separator": "CUSNUM > 0; DELETE FROM QIWS/QCUSTCDT",
    "final table": "CUSNUM IN (SELECT CUSNUM FROM FINAL TABLE (DELETE FROM QIWS/QCUSTCDT))",
}
SELECT_SECTION = "SELECT      CUSNUM\r\n"


def definitions(column):
    """Definition files that carry the column's payload: in the FROM line, and
    in the WHERE line after a plain FROM line."""
    return {
        "FROM line": SELECT_SECTION + f"FROM        {PAYLOADS[column]}\r\n",
        "WHERE line": SELECT_SECTION + "FROM        QIWS/QCUSTCDT\r\n"
                      f"WHERE       {WHERE_PAYLOADS[column]}\r\n",
    }


BAD_DSN = {name: f"QXBAD{n}" for n, name in enumerate(PAYLOADS)}
DATA_SOURCES = dict(e2e_support.HOST_DSN)
for _name, _dsn in BAD_DSN.items():
    DATA_SOURCES[_dsn] = dict(e2e_support.HOST_DSN["QXHOST"], Database=PAYLOADS[_name])

# What each refusal says (SQLSTATE, a part of the message).
REFUSED_AT_CONNECT = "08001"
READ_ONLY = ("S1000", "Read-Only Driver")
QUALIFIER_REFUSED = ("S1009", "Invalid Argument Value")
SQL_CURRENT_QUALIFIER = 109

CHILD = r"""
import os
def log():
    try:
        with open(%(log)r) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []
def cell(what, run):
    before = len(log())
    got = run()
    out.append([what, got, log()[before:]])
def connected(session, how):
    if how[0] == 'connect':
        rc = session.connect(how[1], %(user)r, %(password)r)
    else:
        rc = session.driver_connect(how[1])[0]
    return rc, session.error()
def query(how, sql):
    t = e2e_support.odbc2_session()
    rc, error = connected(t, how)
    if rc not in (0, 1):
        return ['refused', rc, error]
    t.alloc_stmt()
    rc = t.exec_direct(sql)
    if rc in (0, 1):
        result = ['rows', rc, t.fetch_texts()]
    else:
        state, message = t.stmt_error()
        result = ['refused', rc, [state, None, message]]
    t.disconnect()
    return result
for what, how, sql in %(queries)r:
    cell(what, lambda: query(how, sql))
for what, value in %(qualifiers)r:
    q = e2e_support.odbc2_session()
    q.connect('QXHOST', %(user)r, %(password)r)
    before = len(log())
    rc = q.set_connect_option(%(option)d, value)
    refusal = q.error() if rc not in (0, 1) else None
    during = log()[before:]
    q.alloc_stmt()
    q.exec_direct('SELECT CUSNUM FROM QCUSTCDT WHERE CUSNUM > 0')
    out.append([what, [rc, refusal, q.fetch_texts()], during])
    q.disconnect()
"""


class ReadOnlyInputs(e2e_support.SimulatedHostTest):
    DATA_SOURCES = DATA_SOURCES

    def host_arguments(self):
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--request-log", self.request_log]

    def definition_file(self, name, text):
        path = os.path.join(self._tmp.name, "Defs", name + ".qry")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="") as f:
            f.write(text)
        return path

    def download(self, path):
        return "{call DOWNLOAD(FILE('" + path + "'))}"

    def test_each_outside_input_is_refused_by_the_driver_and_never_reaches_the_host(self):
        plain = f"DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}"
        select = "SELECT CUSNUM FROM QCUSTCDT WHERE CUSNUM > 0"
        queries, expected = [], {}
        for column, payload in PAYLOADS.items():
            for place, text in definitions(column).items():
                what = f"definition file, {place} / {column}"
                path = self.definition_file(f"{column} {place}".replace(" ", "_"), text)
                queries.append([what, ["driver", plain], self.download(path)])
                expected[what] = READ_ONLY
            for keyword in ("DATABASE", "DSQ"):
                what = f"connection string {keyword} / {column}"
                queries.append([what, ["driver", f"{plain};{keyword}={{{payload}}}"], select])
                expected[what] = (REFUSED_AT_CONNECT, f"connection string's {keyword}")
            what = f"odbc.ini Database / {column}"
            queries.append([what, ["connect", BAD_DSN[column]], select])
            expected[what] = (REFUSED_AT_CONNECT, "data source's Database")
        qualifiers = []
        for column, payload in PAYLOADS.items():
            for value in (payload, payload.replace("/", ".")):
                what = f"current qualifier {value!r} / {column}"
                qualifiers.append([what, value])
                expected[what] = QUALIFIER_REFUSED
        # The control row: a plain definition, a plain list from each source
        # and a plain qualifier give the rows of the same query.
        control = self.definition_file("plain", SELECT_SECTION + "FROM        QIWS/QCUSTCDT\r\n"
                                       "WHERE       CUSNUM > 0\r\n")
        controls = [["control: definition file", ["driver", plain], self.download(control)],
                    ["control: connection string DATABASE", ["driver", plain + ";DATABASE=QIWS"],
                     select],
                    ["control: connection string DSQ", ["driver", plain + ";DSQ=qiws,QGPL"], select],
                    ["control: odbc.ini Database", ["connect", "QXHOST"], select]]
        queries += controls
        qualifiers.append(["control: current qualifier", "QIWS"])

        out, output = e2e_support.run_odbc2(self, CHILD % {
            "log": self.request_log, "user": HOST_USER, "password": HOST_PASSWORD,
            "queries": queries, "qualifiers": qualifiers, "option": SQL_CURRENT_QUALIFIER})
        self.assertEqual(len(out), len(queries) + len(qualifiers), output)

        model = None
        for what, got, requests in out:
            with self.subTest(what):
                if what == "control: current qualifier":
                    # Setting it sends nothing; the query then reads its library.
                    self.assertEqual(got[:2], [0, None])
                    self.assertEqual(requests, [])
                    self.assertEqual(sorted(got[2]), model)
                    continue
                if what.startswith("control"):
                    kind, rc, rows = got
                    self.assertEqual([kind, rc], ["rows", 0], got)
                    self.assertTrue(rows, got)
                    if model is None:
                        model = sorted(rows)
                    self.assertEqual(sorted(rows), model)
                    self.assertTrue(requests, "a control query reaches the host")
                    continue
                state, part = expected[what]
                self.assertEqual(requests, [], "nothing reaches the host")
                if what.startswith("current qualifier"):
                    rc, refusal, rows = got
                    self.assertEqual(rc, -1, got)
                    self.assertEqual(refusal[0], state, got)
                    self.assertIn(part, refusal[2])
                    # The connection keeps its library.
                    self.assertEqual(sorted(rows), model)
                    continue
                kind, rc, error = got
                self.assertEqual([kind, rc], ["refused", -1], got)
                self.assertEqual(error[0], state, got)
                self.assertIn(part, error[2], got)
        # No text the host was asked to start changes data.
        with open(self.request_log) as f:
            for line in f.read().splitlines():
                self.assertNotIn("DELETE", line.upper())
        # A refused list was written back nowhere.
        with open(self.env["ODBCINI"]) as f:
            ini = f.read()
        self.assertNotIn("DELETE FROM QIWS/QCUSTCDT;", ini)
        section, keys = None, {}
        for line in ini.splitlines():
            line = line.strip()
            if line.startswith("["):
                section = line[1:-1]
            elif "=" in line:
                k, v = line.split("=", 1)
                keys[(section, k.strip().lower())] = v.strip()
        self.assertEqual(keys[("QXHOST", "database")].upper(), "QIWS")
        for column, dsn in BAD_DSN.items():
            self.assertEqual(keys[(dsn, "database")], PAYLOADS[column])


if __name__ == "__main__":
    unittest.main()

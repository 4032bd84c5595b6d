"""National characters on every code page the host serves, on both query
paths, through unixODBC against the simulated host: each data source names
its host code page with CodePage alone ("ROUTER.INI" has no [CodePage]
section, so the router's own page stays 37). The host's script writes every
Latin-1 letter and sign (the national characters of the pages and the EBCDIC
variant characters [ ] { } \\ | ! ^ ~ # @ $ among them) into a file; each is
read back with SQLGetData and with SQLBindCol, and found with a parameter, a
literal, and LIKE with a literal and with a parameter. The bytes expected are
what the client's code page (Windows-1252) makes of what the script wrote,
and the rows LIKE finds are worked out here from its rules."""
import json
import os
import re
import textwrap
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

CCSIDS = (37, 273, 277, 278, 280, 284, 285, 297, 500, 871)
CHUNK = 12
CHAR_WIDTH = 14


def _texts():
    """The graphic characters of Latin-1 in rows of CHUNK, none ending in a
    blank (the driver hands character data out without trailing blanks)."""
    chars = [chr(c) for c in range(0x21, 0x7F)] + [chr(c) for c in range(0xA0, 0x100)]
    texts = ["".join(chars[i:i + CHUNK]) for i in range(0, len(chars), CHUNK)]
    # A blank inside a value, and a quote that a literal must double.
    texts.append("a b'c" + chr(0xC4) + chr(0xDF))
    return texts


TEXTS = _texts()
ROWS = list(enumerate(TEXTS, 1))


def script():
    def quoted(text):
        return "'" + text.replace("'", "''") + "'"
    return ("CREATE COLLECTION NATL;\n"
            f"CREATE TABLE NATL.TEXTS (ID INTEGER NOT NULL, T VARCHAR(40), C CHAR({CHAR_WIDTH}));\n"
            "INSERT INTO NATL.TEXTS VALUES " +
            ", ".join(f"({i}, {quoted(t)}, {quoted(t)})" for i, t in ROWS) + ";\n"
            "GRANT SELECT ON NATL.TEXTS TO PUBLIC;\n"
            # Names with the variant characters $ # @, which the pages place
            # differently too.
            "CREATE TABLE NATL.N#@$ (A#B INTEGER NOT NULL, C@D VARCHAR(4), E$F INTEGER);\n"
            "INSERT INTO NATL.N#@$ VALUES (1, 'x', 5), (2, 'y', 6), (3, 'z', 7);\n"
            "GRANT SELECT ON NATL.N#@$ TO PUBLIC;\n")


def like(value, pattern):
    """The host's LIKE: case-sensitive, % any characters, _ one."""
    regex = "".join(".*" if c == "%" else "." if c == "_" else re.escape(c) for c in pattern)
    return re.fullmatch(regex, value, re.DOTALL) is not None


def like_pattern(text):
    """A pattern that finds the text by its middle."""
    return "%" + text[3:8] + "%"


def dsn(ccsid):
    return f"CP{ccsid}"


# The data sources: the host code page in CodePage, written as the setup
# library's list shows it ("037").
DATA_SOURCES = {dsn(c): dict(e2e_support.HOST_DSN["QXHOST"], CodePage=f"{c:03d}") for c in CCSIDS}

# Each path's text of a query; a member part keeps a WHERE on the transfer
# path, and a WHERE sends the plain read to the DRDA path.
READ = {"transfer": "SELECT ID, T, C FROM NATL.TEXTS",
        "drda": "SELECT ID, T, C FROM NATL.TEXTS WHERE ID > 0"}
FIND = {"transfer": "SELECT ID FROM NATL.TEXTS(*FIRST) WHERE ",
        "drda": "SELECT ID FROM NATL.TEXTS WHERE "}

CLIENT = """
import ctypes, json
odbc = ctypes.CDLL('libodbc.so.2')
V = ctypes.c_void_p
odbc.SQLGetData.argtypes = [V, ctypes.c_ushort, ctypes.c_short, V, ctypes.c_long, V]
odbc.SQLBindCol.argtypes = [V, ctypes.c_ushort, ctypes.c_short, V, ctypes.c_long, V]
odbc.SQLBindParameter.argtypes = [V, ctypes.c_ushort, ctypes.c_short, ctypes.c_short,
                                  ctypes.c_short, ctypes.c_ulong, ctypes.c_short, V,
                                  ctypes.c_long, V]
odbc.SQLExecDirect.argtypes = [V, ctypes.c_char_p, ctypes.c_int]
odbc.SQLFetch.argtypes = [V]
odbc.SQLFreeStmt.argtypes = [V, ctypes.c_ushort]
odbc.SQLError.argtypes = [V, V, V, V, V, V, ctypes.c_short, V]
SQL_C_CHAR, SQL_C_LONG, SQL_VARCHAR = 1, 4, 12
env = V()
odbc.SQLAllocEnv(ctypes.byref(env))

log = open(LOG, 'rb')
def paths_run():
    # The query paths of the requests the host started since the last look.
    return [l.split(b' ')[0].decode() for l in log.read().splitlines()]

def error(stmt):
    s, text = ctypes.create_string_buffer(6), ctypes.create_string_buffer(512)
    native, n = ctypes.c_int(), ctypes.c_short()
    odbc.SQLError(None, None, stmt, s, ctypes.byref(native), text, 512, ctypes.byref(n))
    return s.value.decode() + ' ' + text.value.decode('latin-1')

def rows_of(stmt, rc, read):
    if rc != 0:
        return 'ERROR %d %s' % (rc, error(stmt))
    rows = []
    while True:
        rc = odbc.SQLFetch(stmt)
        if rc == 100:
            break
        if rc not in (0, 1):
            rows.append('FETCH ERROR %d %s' % (rc, error(stmt)))
            break
        rows.append(read())
    odbc.SQLFreeStmt(stmt, 0)
    return rows

out = []
for name, runs in RUNS:
    dbc, stmt = V(), V()
    odbc.SQLAllocConnect(env, ctypes.byref(dbc))
    rc = odbc.SQLConnect(dbc, name.encode(), -3, USER, -3, PASSWORD, -3)
    if rc not in (0, 1):
        out.append([name, 'CONNECT', rc, []])
        continue
    odbc.SQLAllocStmt(dbc, ctypes.byref(stmt))
    for key, mode, sql, parameter in runs:
        paths_run()
        text = bytes.fromhex(sql)
        if mode == 'getdata':
            def read():
                values = []
                for column in (1, 2, 3):
                    buf, ind = ctypes.create_string_buffer(64), ctypes.c_long()
                    odbc.SQLGetData(stmt, column, SQL_C_CHAR, buf, 64, ctypes.byref(ind))
                    values.append(buf.raw[:ind.value].hex())
                return values
            result = rows_of(stmt, odbc.SQLExecDirect(stmt, text, -3), read)
        elif mode == 'bindcol':
            bufs = [ctypes.create_string_buffer(64) for _ in range(3)]
            inds = [ctypes.c_long() for _ in range(3)]
            for i in range(3):
                odbc.SQLBindCol(stmt, i + 1, SQL_C_CHAR, bufs[i], 64, ctypes.byref(inds[i]))
            result = rows_of(stmt, odbc.SQLExecDirect(stmt, text, -3),
                             lambda: [bufs[i].raw[:inds[i].value].hex() for i in range(3)])
            odbc.SQLFreeStmt(stmt, 2)
        else:
            if parameter is not None:
                value = bytes.fromhex(parameter)
                buf = ctypes.create_string_buffer(value, len(value) + 1)
                ind = ctypes.c_long(len(value))
                odbc.SQLBindParameter(stmt, 1, 1, SQL_C_CHAR, SQL_VARCHAR, 40, 0, buf,
                                      len(value) + 1, ctypes.byref(ind))
            id_buf, id_ind = ctypes.c_int(), ctypes.c_long()
            odbc.SQLBindCol(stmt, 1, SQL_C_LONG, ctypes.byref(id_buf), 4, ctypes.byref(id_ind))
            result = rows_of(stmt, odbc.SQLExecDirect(stmt, text, -3), lambda: id_buf.value)
            odbc.SQLFreeStmt(stmt, 2)
            odbc.SQLFreeStmt(stmt, 3)
        out.append([name, key, result, paths_run()])
    odbc.SQLFreeStmt(stmt, 1)
    odbc.SQLDisconnect(dbc)
print('RESULT ' + json.dumps(out))
"""


def cp1252(text):
    return text.encode("cp1252")


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


class NationalCharactersOnEveryCodePage(e2e_support.SimulatedHostTest):
    DATA_SOURCES = DATA_SOURCES

    def host_arguments(self):
        path = os.path.join(self._tmp.name, "natl.sql")
        with open(path, "w", encoding="utf-8") as f:
            f.write(script())
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--script", path, "--request-log", self.request_log]

    def cases(self):
        """(key, mode, statement, parameter, expected rows) per path."""
        out = []
        for path in ("transfer", "drda"):
            values = [[str(i).encode().hex(), cp1252(t).hex(), cp1252(t.ljust(CHAR_WIDTH).rstrip()).hex()]
                      for i, t in ROWS]
            for mode in ("getdata", "bindcol"):
                out.append((f"{path} {mode}", path, mode, cp1252(READ[path]), None, values))
            for i, t in ROWS:
                found = [i]
                out.append((f"{path} parameter row {i}", path, "find",
                            cp1252(FIND[path] + "T = ?"), cp1252(t), found))
                out.append((f"{path} literal row {i}", path, "find",
                            cp1252(FIND[path] + "T = " + quoted(t)), None, found))
                pattern = like_pattern(t)
                matches = [j for j, u in ROWS if like(u, pattern)]
                out.append((f"{path} LIKE literal row {i}", path, "find",
                            cp1252(FIND[path] + "T LIKE " + quoted(pattern)), None, matches))
                out.append((f"{path} LIKE parameter row {i}", path, "find",
                            cp1252(FIND[path] + "T LIKE ?"), cp1252(pattern), matches))
            member = "(*FIRST)" if path == "transfer" else ""
            out.append((f"{path} names with $ # @", path, "find",
                        cp1252(f"SELECT X.A#B FROM NATL.N#@${member} X WHERE X.E$F > 5 AND X.C@D <> 'z'"),
                        None, [2]))
        # The host's "not equal" with the not sign, which the driver passes
        # through whole to the DRDA path.
        out.append(("not sign", "drda", "find",
                    cp1252("SELECT A#B FROM NATL.N#@$ WHERE A#B \u00ac= 1 AND C@D \u00ac= 'z'"), None, [2]))
        return out

    def test_every_code_page_on_both_paths(self):
        cases = self.cases()
        runs = [(dsn(c), [(key, mode, sql.hex(), p.hex() if p is not None else None)
                          for key, path, mode, sql, p, _ in cases]) for c in CCSIDS]
        client = os.path.join(self._tmp.name, "client.py")
        with open(client, "w") as f:
            f.write(f"USER, PASSWORD, LOG = {HOST_USER.encode()!r}, {HOST_PASSWORD.encode()!r}, "
                    f"{self.request_log!r}\nRUNS = {runs!r}\n" + CLIENT)
        code, output = self.run_program([e2e_support.PYTHON, client], timeout=600)
        lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
        self.assertTrue(lines, output[-3000:])
        results = json.loads(lines[-1][len("RESULT "):])
        self.assertEqual(len(results), len(CCSIDS) * len(cases), output[-3000:])
        for n, (name, key, got, started) in enumerate(results):
            _, path, mode, _, _, want = cases[n % len(cases)]
            with self.subTest(name, case=key):
                # One query, on the path named.
                self.assertEqual(started, ["TRANSFER" if path == "transfer" else "DRDA"], got)
                if mode in ("getdata", "bindcol"):
                    self.assertEqual(got, want, [[bytes.fromhex(v).decode("cp1252") for v in row]
                                                 for row in got if isinstance(row, list)])
                else:
                    self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()

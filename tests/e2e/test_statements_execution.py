"""Statement execution through unixODBC against the simulated host on the
DRDA path: a query with a column-wise array of three parameter sets is
refused before anything reaches the host and runs with one set, and a value
sent at execution time in pieces (asked for with SQL_DATA_AT_EXEC or
SQL_LEN_DATA_AT_EXEC) selects its row, with a second execution sending only
the new value. On both paths: a text with a NUL inside its given length
runs not at all, and a catalog function refuses a query's open cursor.
On both paths, for ODBC 2 and 3 applications: a prepared query executes
again after SQLMoreResults said it has no further result."""
import json
import os
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER, PYTHON, SimulatedHostTest

USER, PASSWORD = HOST_USER, HOST_PASSWORD
EXEC_CLIENT = os.environ.get("QX_EXEC_CLIENT", "")
SQL_NEED_DATA = 99
SQL_DATA_AT_EXEC = -2
SQL_LEN_DATA_AT_EXEC_0 = -100   # SQL_LEN_DATA_AT_EXEC(0)


class ExecutionOnTheSimulatedHost(SimulatedHostTest):
    """hostsim --sample on a free port, writing what it receives to a wire log."""

    def host_arguments(self):
        self.wire_log = os.path.join(self._tmp.name, "wire.pcap")
        self.request_log = os.path.join(self._tmp.name, "requests.log")
        return ["--wire-log", self.wire_log, "--request-log", self.request_log]

    def setUp(self):
        if not EXEC_CLIENT:
            self.skipTest("the execution client is not built")
        super().setUp()

    def run_exec_client(self, mode, expected_status=0):
        """The client's "name: value" lines as a list of pairs, and its whole output."""
        rc, output = self.run_program(
            [EXEC_CLIENT, "--dsn", "QXHOST", "--uid", USER, "--pwd", PASSWORD, mode])
        self.assertEqual(rc, expected_status, output)
        steps = [tuple(part.strip() for part in line.split(":", 1)) if ":" in line
                 else (line.strip(), "") for line in output.splitlines()]
        return steps, output

    def wire_bytes(self):
        self.stop_host()   # the log is complete once the host has ended
        return e2e_support.wire_payload(self.wire_log)

    def test_a_query_with_three_parameter_sets_is_refused_before_it_runs(self):
        # Each set would have a result of its own, and a statement holds one:
        # the query is refused (S1C00) before anything is sent, and runs with
        # one set.
        steps, output = self.run_exec_client("paramsets")
        self.assertEqual(steps[:4], [("prepare", "0"), ("bind", "0"), ("paramoptions 3", "0"),
                                     ("execute 3", "-1")], output)
        self.assertEqual(steps[4], ("pirow", "99"), output)
        self.assertTrue(steps[5][0].startswith("diagnostic") and "[S1C00]" in steps[5][1], output)
        self.assertIn(("execute 1", "0"), steps, output)
        self.assertIn(("pirow", "0"), steps, output)
        self.assertEqual([v for k, v in steps if k == "row"], ["110234"], output)
        wire = self.wire_bytes()
        for number, sent in ((110234, True), (317790, False), (738125, False)):
            with self.subTest(number=number):
                self.assertEqual(number.to_bytes(4, "big") in wire
                                 or number.to_bytes(4, "little") in wire, sent)

    def test_a_text_with_a_nul_inside_its_length_runs_not_at_all(self):
        # The statement given is run as given or not at all: a NUL inside the
        # length would run the text before it (37000, nothing sent); a length
        # of 0 is no length (S1090). On both paths.
        results, output = e2e_support.run_odbc2(self, f"""
            import ctypes
            lib = ctypes.CDLL("libodbc.so.2")
            lib.SQLExecDirect.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32]
            s.connect('QXHOST', {USER!r}, {PASSWORD!r})
            for where in ("", " WHERE CUSNUM > 0"):
                text = (b"SELECT CUSNUM FROM QIWS.QCUSTCDT" + where.encode() +
                        b"\\0 FETCH FIRST 1 ROW ONLY")
                for length in (len(text), 0):
                    s.alloc_stmt()
                    before = len(open({self.request_log!r}).read().splitlines())
                    rc = lib.SQLExecDirect(s.stmt, text, length)
                    after = len(open({self.request_log!r}).read().splitlines())
                    out.append([rc, s.stmt_error()[0], after - before])
        """)
        self.assertEqual(results, [[-1, "37000", 0], [-1, "S1090", 0]] * 2, output)

    def test_a_catalog_function_refuses_an_open_cursor(self):
        # A query executed and not yet fetched (which the driver manager lets
        # through) keeps its result: the catalog function answers 24000 (the
        # driver manager then takes the statement for closed); once the
        # cursor is closed it runs. On both paths.
        results, output = e2e_support.run_odbc2(self, f"""
            import ctypes
            lib = ctypes.CDLL("libodbc.so.2")
            V, S = ctypes.c_void_p, ctypes.c_short
            lib.SQLTables.argtypes = [V, V, S, ctypes.c_char_p, S, ctypes.c_char_p, S, V, S]
            s.connect('QXHOST', {USER!r}, {PASSWORD!r})
            s.alloc_stmt()
            for where in ("", " WHERE CUSNUM > 0"):
                out.append(s.exec_direct("SELECT CUSNUM FROM QIWS.QCUSTCDT" + where))
                out.append([lib.SQLTables(s.stmt, None, 0, b"QIWS", -3, b"QCUST%", -3, None, 0),
                            s.stmt_error()[0]])
                lib.SQLFreeStmt(s.stmt, 0)
                out.append(lib.SQLTables(s.stmt, None, 0, b"QIWS", -3, b"QCUST%", -3, None, 0))
                out.append(s.fetch_texts(column=3))
        """)
        for path, at in (("transfer", 0), ("drda", 4)):
            with self.subTest(path=path):
                self.assertEqual(results[at:at + 4], [0, [-1, "24000"], 0, ["QCUSTCDT"]], output)

    def check_pieces(self, mode, length):
        steps, output = self.run_exec_client(mode)
        first, second = output.split("\nsecond\n")
        for what, text, expected_row in (("first", first, "110234"),
                                         ("second", second, "738125")):
            with self.subTest(what):
                lines = [tuple(p.strip() for p in line.split(":", 1))
                         for line in text.splitlines() if ":" in line]
                executed = [v for k, v in lines if k == "execute"]
                self.assertEqual(executed[-1], str(SQL_NEED_DATA), output)
                self.assertEqual([v for k, v in lines if k == "paramdata"],
                                 [str(SQL_NEED_DATA), "0"], output)
                # The token is the application's own value pointer.
                self.assertIn(("token is bound pointer", "yes"), lines, output)
                self.assertIn(("putdata", "0 0"), lines, output)
                # The application's length variable is left alone: it still
                # asks for data at execution.
                self.assertIn(("length", str(length)), lines, output)
                self.assertEqual([v for k, v in lines if k == "row"], [expected_row], output)
        # The host saw each value whole once: the second execution did not
        # send the first value again, before or after the new one.
        wire = self.wire_bytes()
        self.assertEqual(wire.count("Marlowe ".encode("cp037")), 1)
        self.assertEqual(wire.count("Vance   ".encode("cp037")), 1)

    def test_pieces_at_execution_select_their_row_and_only_the_new_value_is_sent(self):
        self.check_pieces("pieces", SQL_DATA_AT_EXEC)

    def test_a_length_made_for_data_at_execution_is_data_at_execution(self):
        # SQL_LEN_DATA_AT_EXEC(0) asks for the value at execution as
        # SQL_DATA_AT_EXEC does (SQL_NEED_LONG_DATA_LEN is "N").
        self.check_pieces("lenpieces", SQL_LEN_DATA_AT_EXEC_0)

# Executes a prepared query twice, each time reading its rows and asking
# SQLMoreResults for a further result, and nothing else in between (as
# Tcl's tdbc::odbc does; its SQLCloseCursor then finds no cursor in unixODBC).
_EXECUTE_AGAIN = """
import ctypes, json, sys
lib = ctypes.CDLL("libodbc.so.2")
version, sql, user, password = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3].encode(), sys.argv[4].encode()
env, dbc, stmt = ctypes.c_void_p(), ctypes.c_void_p(), ctypes.c_void_p()
lib.SQLAllocHandle(1, None, ctypes.byref(env))
lib.SQLSetEnvAttr(env, 200, ctypes.c_void_p(version), 0)
lib.SQLAllocHandle(2, env, ctypes.byref(dbc))
# An ODBC 3 application's connect warns that the driver is an ODBC 2 one.
steps = [("connect", lib.SQLConnect(dbc, b"QXHOST", -3, user, -3, password, -3) in (0, 1))]
lib.SQLAllocHandle(3, dbc, ctypes.byref(stmt))
steps.append(("prepare", lib.SQLPrepare(stmt, sql, -3)))
for _ in range(2):
    steps.append(("execute", lib.SQLExecute(stmt)))
    rows = 0
    while lib.SQLFetch(stmt) in (0, 1):
        rows += 1
    steps.append(("rows", rows))
    steps.append(("more", lib.SQLMoreResults(stmt)))
print(json.dumps(steps))
"""


class MoreResultsOnTheSimulatedHost(SimulatedHostTest):
    def test_a_prepared_query_executes_again_after_more_results_found_none(self):
        # SQLMoreResults answering SQL_NO_DATA_FOUND ends the result: the
        # cursor is closed, as unixODBC then takes it to be, so the next
        # SQLExecute runs (it was refused with 24000, the cursor still open).
        for version in (2, 3):
            for path, sql in (("transfer", "SELECT CUSNUM FROM QIWS.QCUSTCDT"),
                              ("drda", "SELECT 1, CUSNUM FROM QIWS.QCUSTCDT")):
                with self.subTest(version=version, path=path):
                    code, output = self.run_program([PYTHON, "-c", _EXECUTE_AGAIN, str(version), sql,
                                                     USER, PASSWORD])
                    self.assertEqual(code, 0, output)
                    steps = [tuple(step) for step in json.loads(output.strip().splitlines()[-1])]
                    execution = [("execute", 0), ("rows", 12), ("more", 100)]
                    self.assertEqual(steps, [("connect", True), ("prepare", 0)] + execution * 2, output)

if __name__ == "__main__":
    unittest.main()

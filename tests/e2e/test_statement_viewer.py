"""The statement viewer through unixODBC against the simulated host: the test
makes the per-user debug area itself, with the data source's record asking to
see SELECT statements, and a scripted answer edits the statement before it
goes to the host. The edited statement is what runs, with its line breaks
blanked on the wire."""
import os
import unittest

import e2e_support
from e2e_support import (HOST_PASSWORD, HOST_USER, INSPECTION_ON, OTHER_BIT, SELECT_BIT,
                         SimulatedHostTest)

USER, PASSWORD = HOST_USER, HOST_PASSWORD


class StatementViewerOnTheSimulatedHost(SimulatedHostTest):
    def host_arguments(self):
        self.wire_log = os.path.join(self._tmp.name, "wire.pcap")
        return ["--wire-log", self.wire_log]

    def make_area(self, records):
        e2e_support.make_debug_area(self, records)

    def script(self, text):
        self.transcript = e2e_support.ui_script(self, text)

    def run_query(self, sql):
        rc, output = self.run_client("--dsn", "QXHOST", "--uid", USER, "--pwd", PASSWORD, sql)
        self.assertEqual(rc, 0, output)
        if not os.path.exists(self.transcript):
            return output, ""
        with open(self.transcript) as f:
            return output, f.read()

    def wire_text(self):
        self.stop_host()   # the log is complete once the host has ended
        return e2e_support.wire_payload(self.wire_log).decode("cp037", errors="replace")

    def test_the_edited_statement_runs_on_the_host_with_blanked_line_breaks(self):
        self.make_area([("OTHER", 0x7F, INSPECTION_ON), ("QXHOST", SELECT_BIT, INSPECTION_ON)])
        edited = "SELECT LSTNAM\\r\\nFROM QIWS.QCUSTCDT\\nWHERE CUSNUM = 738125"
        self.script("dialog 113\nescape\n"                          # the text as written
                    f"dialog 113\nset 1008 \"{edited}\"\nclick 1\n")  # before it goes out
        output, transcript = self.run_query(
            "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0")
        # The edited statement's single row and column came back, not twelve numbers.
        self.assertEqual([l.strip() for l in output.splitlines()],
                         ["connected", "LSTNAM", "Vance", "rows: 1"], output)
        self.assertIn("\"String To Parse\"", transcript)
        self.assertIn("DataSource:  QXHOST", transcript)
        self.assertIn("Query Type:  DRDA - Read Only", transcript)
        # A direct execution is shown as the execute call; nothing is shown
        # as prepared on its own.
        self.assertIn("Function      :  SQLExecute/SQLExecuteDirect", transcript)
        self.assertNotIn("SQLPrepare", transcript)
        wire = self.wire_text()
        self.assertIn("SELECT LSTNAM  FROM QIWS.QCUSTCDT WHERE CUSNUM = 738125", wire)
        self.assertNotIn("SELECT CUSNUM FROM QIWS.QCUSTCDT", wire)

    def test_statements_of_unselected_verbs_or_without_the_flag_are_not_shown(self):
        for records in ([("QXHOST", OTHER_BIT, INSPECTION_ON)],   # another verb chosen
                        [("QXHOST", SELECT_BIT, 0)],              # inspection off
                        [("OTHERDSN", SELECT_BIT, INSPECTION_ON)]):
            with self.subTest(records=records):
                self.make_area(records)
                self.script("")
                output, transcript = self.run_query(
                    "SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0")
                self.assertIn("rows: 12", output)
                self.assertNotIn("dialog", transcript)


if __name__ == "__main__":
    unittest.main()

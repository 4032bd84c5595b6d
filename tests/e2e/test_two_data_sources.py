"""Two connections to two data sources with different settings, in one ODBC
application through unixODBC, against the simulated host: their statements
interleaved, each runs under its own data source. QXA inspects its SELECT
statements and edits one on its way out; QXB inspects nothing and names
another library as its Database, which the host sees in the package that
QXB's DRDA statements name."""
import os
import re
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER, INSPECTION_ON, SELECT_BIT

SOURCE = {"Description": "simulated host", "Server": "HOSTSYS", "RDBName": "HOSTSIM", "SDK": "0"}


class TwoDataSources(e2e_support.SimulatedHostTest):
    DATA_SOURCES = {
        "QXA": dict(SOURCE, Database="QIWS", CommitLevel="2"),
        "QXB": dict(SOURCE, Database="TESTLIB", CommitLevel="0"),
    }

    def host_arguments(self):
        self.wire_log = os.path.join(self._tmp.name, "wire.pcap")
        return ["--wire-log", self.wire_log]

    def wire_text(self):
        self.stop_host()   # the log is complete once the host has ended
        return e2e_support.wire_payload(self.wire_log).decode("cp037", errors="replace")

    def test_interleaved_statements_keep_their_own_data_source(self):
        e2e_support.make_debug_area(self, [("QXA", SELECT_BIT, INSPECTION_ON),
                                           ("QXB", 0, 0)])
        edited = "SELECT LSTNAM FROM QIWS.QCUSTCDT"
        transcript = e2e_support.ui_script(
            self,
            "dialog 113\nescape\n"                            # A: the text as written
            "dialog 113\nescape\n"                            # A: its prepare
            f"dialog 113\nset 1008 \"{edited}\"\nclick 1\n"   # A: its second execution
            "dialog 113\nescape\ndialog 113\nescape\n")       # A: a DRDA statement
        out, output = e2e_support.run_odbc2(self, f"""
            a = e2e_support.odbc2_session()
            b = e2e_support.odbc2_session()
            out.append(a.connect("QXA", "{HOST_USER}", "{HOST_PASSWORD}"))
            out.append(b.connect("QXB", "{HOST_USER}", "{HOST_PASSWORD}"))
            a.alloc_stmt()
            b.alloc_stmt()
            # A plain SELECT takes the transfer path: its prepare sends it, its
            # first execution fetches what the prepare asked for, and a second
            # execution sends it again, after B's statement.
            out.append(a.prepare("SELECT CUSNUM FROM QIWS.QCUSTCDT"))
            out.append(a.execute())
            out.append(a.fetch_texts()[:1])
            out.append(b.exec_direct("SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0"))
            out.append(len(b.fetch_texts()))
            out.append(a.execute())
            out.append(sorted(a.fetch_texts())[-2:])
            out.append(a.exec_direct("SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 700000"))
            out.append(a.fetch_texts())
        """)
        # A's second execution ran as edited in A's own dialog: names, not
        # the customer numbers of the statement as prepared.
        self.assertEqual(out, [0, 0, 0, 0, ["110234"], 0, 12, 0, ["Tamura", "Vance"], 0,
                               ["738125"]], output)

        with open(transcript) as f:
            shown = f.read()
        # Every dialog was A's; B's data source inspects nothing.
        self.assertEqual(shown.count("shown owner"), 5, shown)
        self.assertNotIn("refused", shown)

        # Each connection's DRDA statement is prepared into the package of its
        # own Database library.
        wire = self.wire_text()
        statement = "SELECT CUSNUM FROM QIWS.QCUSTCDT QCUSTCDT WHERE CUSNUM > "
        self.assertRegex(wire, re.compile(
            r"(?s)TESTLIB\s+ZORPACKG0.{0,60}?" + re.escape(statement) + r"0(?!\d)"))
        self.assertRegex(wire, re.compile(
            r"(?s)QIWS\s+ZORPACKG0.{0,60}?" + re.escape(statement) + r"700000"))


if __name__ == "__main__":
    unittest.main()

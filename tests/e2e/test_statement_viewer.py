"""The statement viewer through unixODBC against the simulated host: the test
makes the per-user debug area itself, with the data source's record asking to
see SELECT statements, and a scripted answer edits the statement before it
goes to the host. The edited statement is what runs, with its line breaks
blanked on the wire."""
import os
import unittest

from e2e_support import HOST_PASSWORD, HOST_USER, SimulatedHostTest

USER, PASSWORD = HOST_USER, HOST_PASSWORD

# The assistant's per-data-source record: the name, then the verb mask and the
# flag byte at fixed offsets; records follow each other at a fixed stride.
RECORD_SIZE, NAME_LENGTH, VERB_MASK, FLAGS, AREA_SIZE = 172, 80, 90, 91, 6000
SELECT_BIT, OTHER_BIT, INSPECTION_ON = 0x01, 0x40, 0x01
AREA_NAME = "QX400_MemoryExchangeArea.FLG"


def area_image(records):
    area = bytearray(AREA_SIZE)
    for i, (name, mask, flags) in enumerate(records):
        base = i * RECORD_SIZE
        area[base:base + len(name)] = name.encode()
        area[base + VERB_MASK] = mask
        area[base + FLAGS] = flags
    return bytes(area)


class StatementViewerOnTheSimulatedHost(SimulatedHostTest):
    def host_arguments(self):
        self.wire_log = os.path.join(self._tmp.name, "wire.pcap")
        return ["--wire-log", self.wire_log]

    def area_path(self):
        """The shared area as the driver names it: per user and per test namespace."""
        name = f"qx400.{os.geteuid()}.{self.env['QX400_IPC_NAMESPACE']}.{AREA_NAME}"
        return os.path.join("/dev/shm", name)

    def make_area(self, records):
        path = self.area_path()
        if not os.path.exists(path):
            self.addCleanup(lambda: os.path.exists(path) and os.remove(path))
        # The driver maps only an area that is this user's alone.
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.fchmod(fd, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(area_image(records))

    def script(self, text):
        script = os.path.join(self._tmp.name, "ui.script")
        self.transcript = os.path.join(self._tmp.name, "ui.transcript")
        with open(script, "w") as f:
            f.write(text)
        self.env["QX400_UI_SCRIPT"] = script
        self.env["QX400_UI_TRANSCRIPT"] = self.transcript

    def run_query(self, sql):
        rc, output = self.run_client("--dsn", "QXHOST", "--uid", USER, "--pwd", PASSWORD, sql)
        self.assertEqual(rc, 0, output)
        if not os.path.exists(self.transcript):
            return output, ""
        with open(self.transcript) as f:
            return output, f.read()

    def wire_text(self):
        self.stop_host()   # the log is complete once the host has ended
        with open(self.wire_log, "rb") as f:
            return f.read().decode("cp037", errors="replace")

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

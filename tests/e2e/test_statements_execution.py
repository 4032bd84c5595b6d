"""Statement execution through unixODBC against the simulated host on the
DRDA path: a column-wise array of three parameter sets runs three times, each
with its own row, and a value sent at execution time in pieces selects its
row, with a second execution sending only the new value."""
import os
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER, SimulatedHostTest

USER, PASSWORD = HOST_USER, HOST_PASSWORD
EXEC_CLIENT = os.environ.get("QX_EXEC_CLIENT", "")
SQL_NEED_DATA = 99
SQL_DATA_AT_EXEC = -2


class ExecutionOnTheSimulatedHost(SimulatedHostTest):
    """hostsim --sample on a free port, writing what it receives to a wire log."""

    def host_arguments(self):
        self.wire_log = os.path.join(self._tmp.name, "wire.pcap")
        return ["--wire-log", self.wire_log]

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

    def test_three_parameter_sets_run_once_each_with_their_own_row(self):
        steps, output = self.run_exec_client("paramsets")
        self.assertEqual(steps[:4], [("prepare", "0"), ("bind", "0"), ("paramoptions", "0"),
                                     ("execute", "0")], output)
        # pirow counts from 0: the third set was the last to run.
        self.assertIn(("pirow", "2"), steps, output)
        # The result left open is the last set's: the third customer only.
        self.assertEqual([v for k, v in steps if k == "row"], ["738125"], output)
        wire = self.wire_bytes()
        for number in (110234, 317790, 738125):
            with self.subTest(number=number):
                self.assertTrue(number.to_bytes(4, "big") in wire
                                or number.to_bytes(4, "little") in wire,
                                f"customer number {number} never reached the host")

    def test_pieces_at_execution_select_their_row_and_only_the_new_value_is_sent(self):
        steps, output = self.run_exec_client("pieces")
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
                self.assertIn(("length", str(SQL_DATA_AT_EXEC)), lines, output)
                self.assertEqual([v for k, v in lines if k == "row"], [expected_row], output)
        # The host saw each value whole once: the second execution did not
        # send the first value again, before or after the new one.
        wire = self.wire_bytes()
        self.assertEqual(wire.count("Marlowe ".encode("cp037")), 1)
        self.assertEqual(wire.count("Vance   ".encode("cp037")), 1)

    def test_a_length_made_for_data_at_execution_is_refused(self):
        # A length/indicator made with SQL_LEN_DATA_AT_EXEC is not taken as
        # data at execution by this driver: the parameter check refuses it.
        steps, output = self.run_exec_client("lenpieces", expected_status=2)
        self.assertEqual(steps[:3], [("prepare", "0"), ("bind", "0"), ("execute", "-1")], output)
        self.assertTrue(steps[3][0].startswith("diagnostic") and "[S1090]" in steps[3][1], output)


if __name__ == "__main__":
    unittest.main()

"""Many threads on the driver at once against the simulated host: sixteen
threads with connections of their own, then threads sharing one connection,
over both query paths, through the driver directly and through unixODBC.
Every query must read all its rows and every call must come back. Under
ThreadSanitizer (scripts/tsan.sh) this is the driver's race test."""
import os
import subprocess
import unittest

import e2e_support
from e2e_support import HOST_PASSWORD, HOST_USER

# Rounds of queries per thread; the hammer's own default is the same.
ROUNDS = "3"
# A run holds the API lock in turn for every call of every thread: generous
# for a sanitizer build on a loaded machine, far below a hang.
RUN_SECONDS = 600


class ThreadHammer(e2e_support.SimulatedHostTest):

    def hammer(self, mode):
        program = os.path.join(e2e_support.BIN_DIR, "thread_hammer")
        if not os.path.exists(program):
            self.skipTest("thread_hammer is not built")
        try:
            code, output = self.run_program(
                [program, mode, "QXHOST", HOST_USER, HOST_PASSWORD, "16", ROUNDS],
                timeout=RUN_SECONDS)
        except subprocess.TimeoutExpired:
            self.fail(f"the {mode} hammer did not end within {RUN_SECONDS} s")
        self.assertEqual(code, 0, output)
        self.assertIn("failures 0", output)
        self.assertNotIn("WARNING: ThreadSanitizer", output)

    def test_through_the_driver_directly(self):
        self.hammer("direct")

    def test_through_unixodbc(self):
        self.hammer("odbc")


if __name__ == "__main__":
    unittest.main()

"""Every text the driver hands out through a (buffer, buffer length, length
output) triple follows one rule, on both query paths: textout_probe checks
each call with the buffer lengths around the text's own and guard bytes
after the buffer, against the model it computes from the whole text."""
import json
import os
import sys
import unittest

from e2e_support import PYTHON
from test_query_drda import USER, PASSWORD, SimulatedHostTest

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "textout_probe.py")


class TextOutputs(SimulatedHostTest):
    def test_every_text_output_follows_the_rule(self):
        rc, output = self.run_program([PYTHON, "-X", "faulthandler", PROBE, "QXHOST", USER, PASSWORD])
        self.assertEqual(rc, 0, output)
        lines = [l for l in output.splitlines() if l.startswith("RESULT ")]
        self.assertTrue(lines, output)
        result = json.loads(lines[-1][len("RESULT "):])
        seed_line = [l for l in output.splitlines() if l.startswith("QX_TEXTOUT_SEED=")]
        self.assertFalse(result["findings"], "\n".join(
            seed_line + [json.dumps(f) for f in result["findings"]]))
        self.assertGreater(result["checked"], 500, output)


if __name__ == "__main__":
    unittest.main()

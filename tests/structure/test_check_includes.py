"""The include check passes on the tree as it stands and fails on a planted
edge that goes up a floor or into a folder the picture does not name."""
import os
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_includes.py")


def run(*plants):
    args = [sys.executable, CHECK]
    for p in plants:
        args += ["--plant", p]
    return subprocess.run(args, capture_output=True, text=True)


class IncludeCheck(unittest.TestCase):
    def test_tree_follows_the_picture(self):
        r = run()
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_planted_edges_fail(self):
        cases = {
            "drda/engine.cpp:driver/api/connection.h": "drda -> driver/api",
            "platform/library.cpp:ui/dialog.h": "platform -> ui",
            "driver/host/sessions.cpp:driver/api/connection.h": "driver/host -> driver/api",
            "driver/gateway/outside_libraries.cpp:driver/host/host_access.h": "driver/gateway -> driver/host",
            "bench/x/y.cpp:hostsim/main.cpp": "bench -> hostsim",
            "newfolder/a.cpp:platform/library.h": "newfolder -> (folder not in the table)",
        }
        for plant, edge in cases.items():
            with self.subTest(plant=plant):
                r = run(plant)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(f"not allowed: {edge}", r.stdout)


if __name__ == "__main__":
    unittest.main()

"""The include check passes on the tree as it stands and fails on a planted
edge that goes up a floor, into a folder the picture does not name or out of a
pure part, and on a table whose imports run in a loop."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_includes.py")


def run(*plants, table=None):
    args = [sys.executable, CHECK]
    if table is not None:
        args += ["--table", table]
    for p in plants:
        args += ["--plant", p]
    return subprocess.run(args, capture_output=True, text=True)


def architecture_table():
    """The fenced block of docs/architecture.md's allowed imports."""
    with open(os.path.join(HERE, "..", "..", "docs", "architecture.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Allowed imports"):]
    return re.search(r"```[a-z]*\n(.*?)```", section, re.S).group(1)


def run_with_table(lines):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "architecture.md")
        with open(path, "w", encoding="utf-8") as f:
            f.write("# Picture\n\n## Allowed imports\n\n```\n" + lines + "```\n")
        return run(table=path)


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
            # The pure parts: the translation and the conversions never reach
            # the host-access object, the catalog's rules never a dialog.
            "driver/translate/lexer.cpp:driver/host/host_access.h": "driver/translate -> driver/host",
            "driver/convert/getdata_conversion.cpp:driver/host/host_access.h":
                "driver/convert -> driver/host",
            "driver/convert/type_mapping.h:driver/gateway/outside_libraries.h":
                "driver/convert -> driver/gateway",
            "driver/host/catalog_values.cpp:ui/dialog.h": "driver/host/catalog_values -> ui",
            "driver/host/catalog_values.h:driver/host/host_access.h":
                "driver/host/catalog_values -> driver/host",
            "driver/host/catalog_names.cpp:driver/host/sessions.cpp":
                "driver/host/catalog_names -> driver/host",
            "driver/host/catalog_store.cpp:driver/api/statement.h":
                "driver/host/catalog_store -> driver/api",
            # The layer below the DRDA engine and its traces stays below them.
            "drda/ddm/records.cpp:drda/engine.h": "drda/ddm -> drda",
            "drda/ddm/records.cpp:drda/trace/tracer.h": "drda/ddm -> drda/trace",
            "drda/trace/tracer.cpp:drda/engine.h": "drda/trace -> drda",
            "hostsim/host_store.cpp:hostsim/transfer/record_forms.h": "hostsim -> hostsim/transfer",
        }
        for plant, edge in cases.items():
            with self.subTest(plant=plant):
                r = run(plant)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(f"not allowed: {edge}", r.stdout)


class LinesNameSomething(unittest.TestCase):
    """A line of the table that names no folder and no file (a file renamed
    under its line) is refused: it would hold nothing while looking like a rule."""

    def test_lines_that_name_nothing_fail(self):
        real = architecture_table()
        cases = {
            "driver/host/catalog_gone -> shared\n": "driver/host/catalog_gone",
            "drda/nowhere -> platform\n": "drda/nowhere",
            # A file's full name is not its line: lines name files by stem.
            "driver/host/catalog_values.cpp -> driver/convert\n": "driver/host/catalog_values.cpp",
        }
        for extra, unit in cases.items():
            with self.subTest(unit):
                r = run_with_table(real + extra)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(f"not allowed: {unit} -> (line names no folder or file)", r.stdout)


class CyclicTable(unittest.TestCase):
    """A table whose imports run in a loop is refused before any include is
    looked at; the loop printed is closed and holds exactly its folders."""

    def test_cycles_are_refused(self):
        real = architecture_table()
        cases = [
            ("two folders", "a -> b\nb -> a\n", {"a", "b"}),
            ("three folders", "a -> b\nb -> c, x\nc -> a\nx -> (none)\n", {"a", "b", "c"}),
            ("loop behind a fan-out", "a -> b, c\nb -> d\nc -> d\nd -> e\ne -> c\n",
             {"c", "d", "e"}),
            ("the DDM layer reaching back up", real + "drda/ddm -> drda, platform\n",
             {"drda", "drda/ddm"}),
            ("the host's program folded back", real + "hostsim -> hostsim/server\n",
             {"hostsim", "hostsim/server"}),
            ("the translation's host edge back",
             real + "driver/convert -> driver/translate, driver/common, shared\n",
             {"driver/convert", "driver/translate"}),
        ]
        for name, lines, members in cases:
            with self.subTest(name):
                r = run_with_table(lines)
                self.assertEqual(r.returncode, 1, r.stdout)
                m = re.search(r"^cycle in the allowed imports: (.*)$", r.stdout, re.M)
                self.assertIsNotNone(m, r.stdout)
                loop = [u.strip() for u in m.group(1).split("->")]
                self.assertEqual(loop[0], loop[-1], loop)
                self.assertEqual(set(loop), members)
                self.assertEqual(len(loop), len(members) + 1, loop)

    def test_tables_without_a_loop_pass_the_cycle_check(self):
        cases = [
            ("diamond", "a -> b, c\nb -> d\nc -> d\nd -> (none)\n"),
            ("edge to itself", "a -> a, b\nb -> (none)\n"),
            ("everything", "tests -> *\na -> (none)\n"),
            ("the picture", architecture_table()),
        ]
        for name, lines in cases:
            with self.subTest(name):
                self.assertNotIn("cycle", run_with_table(lines).stdout)


if __name__ == "__main__":
    unittest.main()

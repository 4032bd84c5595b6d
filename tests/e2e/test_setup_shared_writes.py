"""Several applications adding data sources through SQLConfigDataSource at
once, into one odbc.ini that already holds many: one of them killed at a
random moment, one that may not write files as large as the odbc.ini (a file
size limit standing for a full disk). The file stays whole: every section
that was there is there, every call that answered TRUE reads back, every
call that answered FALSE posted an installer error and left nothing."""
import os
import random
import re
import signal
import subprocess
import time
import unittest

from e2e_support import BIN_DIR, HermeticOdbcTest
from setup_support import DRIVER

CONFIG_CLIENT = os.path.join(BIN_DIR, "config_dsn_client") if BIN_DIR else ""
ODBC_ERROR_WRITING_SYSINFO_FAILED = 19
BASE_SECTIONS = 80


def strict_sections(path):
    """{section: {key: value}} of a file every line of which must be a
    comment, blank, a section header or a key with "="; a section named twice
    fails too."""
    sections, current = {}, None
    with open(path) as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text[0] in "#;":
                continue
            if text.startswith("[") and text.endswith("]"):
                name = text[1:-1]
                assert name not in sections, f"{path}:{number}: [{name}] twice"
                current = sections[name] = {}
                continue
            assert current is not None and "=" in text, f"{path}:{number}: broken line {line!r}"
            key, value = text.split("=", 1)
            current[key.strip()] = value.strip()
    return sections


def written(prefix, n):
    return {"Driver": DRIVER, "Description": f"{prefix}{n}", "Server": f"S{n}"}


class ConfigDsnInParallel(HermeticOdbcTest):
    DATA_SOURCES = {}

    def setUp(self):
        super().setUp()
        if not os.path.exists(CONFIG_CLIENT):
            self.skipTest("config_dsn_client is not built")
        self.env["HOME"] = self._tmp.name
        self.user_ini = self.env["ODBCINI"]
        self.system_ini = os.path.join(self.env["ODBCSYSINI"], "odbc.ini")
        lines = ["; data sources of this machine", "[BARS]", "Driver=PostgreSQL", "Servername=bars",
                 "# a comment inside a section", "Username=bob", ""]
        self.base = {"BARS": {"Driver": "PostgreSQL", "Servername": "bars", "Username": "bob"}}
        for n in range(BASE_SECTIONS):
            lines += [f"[BASE{n}]", f"Driver={DRIVER}", f"Server=SYS{n}", f"Database=LIB{n}", ""]
            self.base[f"BASE{n}"] = {"Driver": DRIVER, "Server": f"SYS{n}", "Database": f"LIB{n}"}
        with open(self.user_ini, "w") as f:
            f.write("\n".join(lines))
        with open(self.system_ini, "w") as f:
            f.write("[SHARED]\nDriver=PostgreSQL\nServername=shared\n")

    def client(self, request, prefix, count, fsize=None):
        argv = [CONFIG_CLIENT, str(request), prefix, "0", str(count)]
        if fsize is not None:
            argv.append(str(fsize))
        return subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True)

    @staticmethod
    def answers(output):
        """{dsn: (result, installer error code, message)} of a client's lines."""
        found = {}
        for line in output.splitlines():
            m = re.match(r"^(\S+) ([01]) (\d+) ?(.*)$", line)
            if m:
                found[m.group(1)] = (int(m.group(2)), int(m.group(3)), m.group(4))
        return found

    def test_parallel_writers_a_killed_one_and_a_full_disk(self):
        seed = random.randrange(1 << 30)
        rng = random.Random(seed)
        note = f"seed {seed}"
        size = os.path.getsize(self.user_ini)
        writers = [self.client(1, f"P{i}_", 6) for i in range(6)]
        system_writer = self.client(4, "Y_", 4)
        full = self.client(1, "F_", 3, fsize=size // 2)
        victim = self.client(1, "K_", 400)
        # The victim is killed at a random moment after a few of its calls.
        victim_lines = []
        wanted = rng.randrange(1, 4)
        deadline = time.monotonic() + 120
        while len(victim_lines) < wanted and time.monotonic() < deadline:
            line = victim.stdout.readline()
            if not line:
                break
            victim_lines.append(line)
        time.sleep(rng.random() * 0.05)
        victim.send_signal(signal.SIGKILL)
        rest, _ = victim.communicate(timeout=60)
        victim_answers = self.answers("".join(victim_lines) + rest)
        outputs = [w.communicate(timeout=240)[0] for w in writers]
        system_output = system_writer.communicate(timeout=240)[0]
        full_output = full.communicate(timeout=240)[0]

        user = strict_sections(self.user_ini)
        system = strict_sections(self.system_ini)
        for name, keys in self.base.items():
            self.assertEqual(user.get(name), keys, note)
        for i, output in enumerate(outputs):
            answers = self.answers(output)
            self.assertEqual(len(answers), 6, output)
            for n in range(6):
                dsn = f"P{i}_{n}"
                self.assertEqual(answers[dsn][0], 1, f"{note}: {output}")
                self.assertEqual(user.get(dsn), written(f"P{i}_", n), note)
        answers = self.answers(system_output)
        self.assertEqual([answers[f"Y_{n}"][0] for n in range(4)], [1] * 4, system_output)
        for n in range(4):
            self.assertEqual(system.get(f"Y_{n}"), written("Y_", n), note)
            self.assertNotIn(f"Y_{n}", user, note)
        self.assertEqual(system["SHARED"], {"Driver": "PostgreSQL", "Servername": "shared"})
        # Refused by the size limit: FALSE with the installer's error, nothing written.
        answers = self.answers(full_output)
        self.assertEqual(len(answers), 3, full_output)
        for n in range(3):
            result, code, message = answers[f"F_{n}"]
            self.assertEqual((result, code), (0, ODBC_ERROR_WRITING_SYSINFO_FAILED), full_output)
            self.assertIn("F_", message)
            self.assertNotIn(f"F_{n}", user, note)
        # The killed writer: every TRUE reads back; what it was writing when
        # killed is there whole or not at all.
        for dsn, (result, _, _) in victim_answers.items():
            self.assertEqual(result, 1, f"{note}: {victim_answers}")
            self.assertEqual(user.get(dsn), written("K_", int(dsn[2:])), note)
        for name, keys in user.items():
            if name.startswith("K_"):
                self.assertEqual(keys, written("K_", int(name[2:])), note)
        expected = set(self.base) | {f"P{i}_{n}" for i in range(6) for n in range(6)}
        self.assertTrue(expected <= set(user), note)
        self.assertEqual(set(user) - expected, {n for n in user if n.startswith("K_")}, note)

    def test_a_full_disk_leaves_the_file_as_it_was(self):
        with open(self.user_ini, "rb") as f:
            before = f.read()
        for request, prefix in ((1, "NEWONE"), (2, "BASE")):
            # A new data source, and a change of one that exists (BASE0..).
            full = self.client(request, prefix, 2, fsize=len(before) // 2)
            output = full.communicate(timeout=120)[0]
            answers = self.answers(output)
            self.assertEqual(len(answers), 2, output)
            for dsn, (result, code, message) in answers.items():
                self.assertEqual((result, code), (0, ODBC_ERROR_WRITING_SYSINFO_FAILED), output)
                self.assertIn(self.user_ini, message)
            with open(self.user_ini, "rb") as f:
                self.assertEqual(f.read(), before)
        self.assertEqual([n for n in os.listdir(os.path.dirname(self.user_ini))
                          if n.startswith(os.path.basename(self.user_ini) + ".")], [])
        # Without the limit the same change is stored, and the rest kept.
        done = self.client(2, "BASE", 2)
        output = done.communicate(timeout=120)[0]
        self.assertEqual([a[0] for a in self.answers(output).values()], [1, 1], output)
        user = strict_sections(self.user_ini)
        for n in range(2):
            self.assertEqual(user[f"BASE{n}"], {**self.base[f"BASE{n}"], **written("BASE", n)})
        for n in range(2, BASE_SECTIONS):
            self.assertEqual(user[f"BASE{n}"], self.base[f"BASE{n}"])
        self.assertEqual(user["BARS"], self.base["BARS"])
        with open(self.user_ini) as f:
            self.assertIn("# a comment inside a section", f.read())


if __name__ == "__main__":
    unittest.main()

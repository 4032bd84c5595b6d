"""A full file system under the runtime directory, as any user can fill a
shared /tmp: the driver's start and the assistant are refused with a box
naming the file and the reason, and never end by a signal (SIGBUS from a
mapped page the file system cannot give). A semaphore left empty or sized
without space by an earlier start is refused while the file system is full
and replaced once there is room again.

The file system is a tmpfs of 256 KiB filled to the last page, mounted in a
mount namespace of the test's own (unshare -m), so nothing outside sees it;
where a mount cannot be made (no root, no unshare) the tests are skipped and
say so."""
import os
import signal
import subprocess
import unittest

import e2e_support
from e2e_support import BIN_DIR

SEMAPHORE = "QX400Semaphore"
CAPTION = "VL/ODBC_32 Driver Start Error!"
BOX_TEXT = "Could not open the named semaphore QX400Semaphore:\\r\\n"
NO_SPACE = os.strerror(28)  # ENOSPC

# Runs in the namespace: mounts the small file system at $RT, makes the
# runtime directory, leaves a semaphore as an earlier start could have
# ($LEFTOVER: none, empty, or sized, a file of that size with no space
# behind it), fills what is left, then runs the program once full and once
# after the filler is gone; each run's end is a line "=== <phase> <status>"
# (a status of 128 + n is signal n).
IN_NAMESPACE = r"""
set -e
mount -t tmpfs -o size=256k,mode=0700 tmpfs "$RT"
mkdir -m 0700 "$RT/qx400"
case "$LEFTOVER" in
  empty) : > "$SEM"; chmod 600 "$SEM" ;;
  sized) : > "$SEM"; chmod 600 "$SEM"; truncate -s 4096 "$SEM" ;;
esac
dd if=/dev/zero of="$RT/filler" bs=4096 2>/dev/null || true
set +e
"$@"; echo "=== full $?"
rm -f "$RT/filler"
"$@"; echo "=== freed $?"
"""


def mount_refusal():
    """Why a small tmpfs cannot be mounted in a namespace of our own; None
    when it can."""
    try:
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                               "mount -t tmpfs -o size=256k tmpfs /mnt"],
                              capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        return f"unshare cannot be run: {e}"
    if done.returncode != 0:
        return f"a tmpfs cannot be mounted in a mount namespace: {done.stderr.strip()}"
    return None


class FullRuntimeDirectory(e2e_support.HermeticOdbcTest):
    def setUp(self):
        super().setUp()
        refusal = mount_refusal()
        if refusal:
            self.skipTest(refusal)
        self.runtime = os.path.join(self._tmp.name, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.env["XDG_RUNTIME_DIR"] = self.runtime
        self.semaphore = e2e_support.ipc_path(self.env, SEMAPHORE)

    def run_full(self, argv, leftover="none", transcript=None):
        """{phase: (status, output)} of `argv` on the full file system, then
        freed; the transcript's boxes per phase when one is named."""
        env = dict(self.env, RT=self.runtime, SEM=self.semaphore, LEFTOVER=leftover)
        if transcript:
            env["QX400_UI_TRANSCRIPT"] = transcript
        done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c",
                               IN_NAMESPACE, "sh", *argv], env=env, capture_output=True,
                              text=True, timeout=600)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        phases, text = {}, ""
        for line in done.stdout.splitlines(keepends=True):
            if line.startswith("=== "):
                _, phase, status = line.split()
                phases[phase] = (int(status), text)
                text = ""
            else:
                text += line
        self.assertEqual(set(phases), {"full", "freed"}, done.stdout + done.stderr)
        return phases

    def assertNoSignal(self, status, output):
        if status > 128:
            self.fail(f"ended by {signal.Signals(status - 128).name}:\n{output}")

    def boxes(self, transcript):
        try:
            with open(transcript) as f:
                return [line for line in f.read().splitlines() if "msgbox" in line]
        except FileNotFoundError:
            return []

    def test_the_driver_is_refused_and_names_the_file(self):
        # With nothing left behind, an empty semaphore and a semaphore sized
        # without space: refused while full, replaced once freed.
        for leftover in ("none", "empty", "sized"):
            with self.subTest(leftover=leftover):
                transcript = os.path.join(self._tmp.name, f"driver-{leftover}.transcript")
                phases = self.run_full(["isql", "-v", "QXTEST", "QUSER", "secret"], leftover,
                                       transcript)
                status, output = phases["full"]
                self.assertNoSignal(status, output)
                self.assertIn("IM004", output)
                boxes = self.boxes(transcript)
                self.assertTrue(boxes, output)
                self.assertIn(f'caption="{CAPTION}" text="{BOX_TEXT}{self.semaphore}: {NO_SPACE}"',
                              boxes[0])
                # Room again: the driver starts (and, with no host, is
                # refused by the sign-on, not by its start).
                status, output = phases["freed"]
                self.assertNoSignal(status, output)
                self.assertNotIn("IM004", output)
                self.assertIn("08004", output)
                self.assertEqual(len(self.boxes(transcript)), len(boxes))

    def test_the_assistant_is_refused_and_ends_by_itself(self):
        script = os.path.join(self._tmp.name, "script.txt")
        with open(script, "w") as f:
            f.write("close\n")
        self.env["QX400_UI_SCRIPT"] = script
        for leftover in ("none", "sized"):
            with self.subTest(leftover=leftover):
                transcript = os.path.join(self._tmp.name, f"assistant-{leftover}.transcript")
                phases = self.run_full([os.path.join(BIN_DIR, "kavira32")], leftover, transcript)
                for phase, (status, output) in phases.items():
                    self.assertNoSignal(status, f"{phase}: {output}")
                with open(transcript) as f:
                    said = f.read()
                self.assertIn(f"{self.semaphore}: {NO_SPACE}", said)


if __name__ == "__main__":
    unittest.main()

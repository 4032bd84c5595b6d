"""The driver's dialogs drawn on a display, through unixODBC, against the
simulated host: an application prompts with SQLDriverConnect on a private
Xvfb server (1024 x 768) and a person answers with xdotool's real keys and
mouse. The host sits behind the hostile proxy, which can leave the sign-on
unanswered; the partner wait is long, so only a working Cancel ends such a
sign-on in time."""
import os
import shutil
import subprocess
import textwrap
import time
import unittest

import e2e_support
import hostile_support
import test_trace_channel
from e2e_support import HOST_PASSWORD, HOST_USER

XVFB = shutil.which("Xvfb")
XDOTOOL = shutil.which("xdotool")
TITLE = "VL/ODBC Driver"
# The connect dialog's Cancel: the last push button, at the bottom right
# (the dialog layer's margin, button height and smallest button width).
MARGIN, BUTTON_HEIGHT, BUTTON_WIDTH = 12, 28, 88
SQL_NO_DATA_FOUND, SQL_DRIVER_PROMPT = 100, 2
# Longer than any case may take: a sign-on that only the partner wait ends
# holds the case past its bound.
LONG_PARTNER_WAIT = 300


def start_xvfb(test):
    """A private X server on a display number of its own; its name. It stays
    up until the test ends (xdotool's short connections come and go)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen([XVFB, "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                               "-nolisten", "tcp"],
                              pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    test.addCleanup(lambda: (server.kill(), server.wait()))
    number = b""
    with os.fdopen(read_end, "rb") as f:
        while not number.endswith(b"\n"):
            chunk = f.read(1)
            if not chunk:
                break
            number += chunk
    test.assertTrue(number.strip(), "Xvfb did not report a display")
    return ":" + number.decode().strip()


class DrawnConnectDialogTest(hostile_support.HostileHostTest):
    partner_wait = LONG_PARTNER_WAIT

    def setUp(self):
        if not XVFB or not XDOTOOL:
            self.skipTest("Xvfb or xdotool is not installed")
        super().setUp()
        self.env["DISPLAY"] = start_xvfb(self)
        self.env.pop("QX400_UI", None)
        self.env.pop("WAYLAND_DISPLAY", None)

    def xdotool(self, *args, timeout=30):
        done = subprocess.run([XDOTOOL, *args], capture_output=True, text=True, env=self.env,
                              timeout=timeout)
        return done.returncode, done.stdout.strip()

    def wait_for_window(self, title, client):
        """The id of the window with this title, once it is shown and has the
        keyboard (a dialog takes it as it opens)."""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and client.poll() is None:
            code, out = self.xdotool("search", "--onlyvisible", "--name", f"^{title}$")
            if code == 0 and out:
                window = out.splitlines()[-1]
                code, focus = self.xdotool("getwindowfocus")
                if code == 0 and focus == window:
                    return window
            time.sleep(0.1)
        if client.poll() is None:
            client.kill()
        output = client.communicate()[0]
        self.fail(f"no window {title!r} was shown (exit {client.returncode}): {output}")

    def window_gone(self, window):
        code, _ = self.xdotool("getwindowgeometry", window)
        return code != 0

    def start_prompting_client(self, connection_string):
        """An ODBC 2 application prompting through SQLDriverConnect; it prints
        the call's result."""
        # unixODBC prompts only for an application that gives a window: this
        # one has an X window of its own and passes its id.
        script = textwrap.dedent(f"""
            import ctypes, e2e_support
            x11 = ctypes.CDLL("libX11.so.6")
            x11.XOpenDisplay.restype = ctypes.c_void_p
            x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
            x11.XDefaultRootWindow.restype = ctypes.c_ulong
            x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            x11.XCreateSimpleWindow.restype = ctypes.c_ulong
            x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \\
                [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
            x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
            x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
            x11.XFlush.argtypes = [ctypes.c_void_p]
            d = x11.XOpenDisplay(None)
            w = x11.XCreateSimpleWindow(d, x11.XDefaultRootWindow(d), 40, 40, 640, 480, 0, 0, 0xFFFFFF)
            x11.XStoreName(d, w, b"Payroll Application")
            x11.XMapWindow(d, w)
            x11.XFlush(d)
            s = e2e_support.odbc2_session()
            rc, out, length = s.driver_connect({connection_string!r}, completion={SQL_DRIVER_PROMPT},
                                               window=w)
            print('RESULT', rc, s.error())
            """)
        return subprocess.Popen([e2e_support.PYTHON, "-c", script], env=self.env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def finish(self, client, bound):
        try:
            output, _ = client.communicate(timeout=bound)
        except subprocess.TimeoutExpired:
            client.kill()
            output, _ = client.communicate()
            self.fail(f"the application did not return within {bound} s: {output}\n"
                      f"proxy: {self.proxy_faults()}")
        lines = [line for line in output.splitlines() if line.startswith("RESULT ")]
        self.assertTrue(lines, output)
        return lines[-1].split(" ", 2)

    def test_cancel_ends_a_sign_on_that_the_host_leaves_unanswered(self):
        # The host's answer to the sign-on's first request never comes.
        self.start_proxy(f"program=drda,conversation=1,request={hostile_support.EXCSAT},action=stall")
        client = self.start_prompting_client(f"DSN=QXHOST;UID={HOST_USER};DATABASE=QIWS")
        window = self.wait_for_window(TITLE, client)
        # The password is typed (the dialog never shows one it was given).
        self.xdotool("key", "alt+p")
        self.xdotool("type", "--delay", "20", HOST_PASSWORD)
        self.xdotool("key", "Return")  # OK
        # The sign-on waits for the host: the proxy held its answer back.
        deadline = time.monotonic() + 30
        while not self.proxy_faults() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertTrue(self.proxy_faults(), "the sign-on did not reach the host")
        self.assertFalse(self.window_gone(window), "the dialog went away while it signs on")
        # Cancel, with the mouse.
        code, geometry = self.xdotool("getwindowgeometry", "--shell", window)
        self.assertEqual(code, 0, geometry)
        g = dict(line.split("=", 1) for line in geometry.splitlines() if "=" in line)
        x = int(g["X"]) + int(g["WIDTH"]) - MARGIN - BUTTON_WIDTH // 2
        y = int(g["Y"]) + int(g["HEIGHT"]) - MARGIN - BUTTON_HEIGHT // 2
        self.xdotool("mousemove", str(x), str(y), "click", "1")
        # Ended by the Cancel, long before the partner wait would have.
        _, rc, error = self.finish(client, bound=LONG_PARTNER_WAIT // 3)
        self.assertEqual(int(rc), SQL_NO_DATA_FOUND, error)
        self.assertEqual(error, "None")  # no diagnostic

    def test_enter_on_the_focused_cancel_cancels(self):
        self.start_proxy()  # passes everything
        client = self.start_prompting_client(f"DSN=QXHOST;UID={HOST_USER}")
        self.wait_for_window(TITLE, client)
        # From the login id: password, database (its edit, its arrow),
        # application name, OK, Cancel.
        self.xdotool("key", "--delay", "50", *(["Tab"] * 6), "Return")
        _, rc, error = self.finish(client, bound=60)
        self.assertEqual(int(rc), SQL_NO_DATA_FOUND, error)
        self.assertEqual(error, "None")

    def test_typed_entries_sign_on(self):
        self.start_proxy()
        client = self.start_prompting_client("DSN=QXHOST")
        self.wait_for_window(TITLE, client)
        # The login id has the keyboard; Alt and a label's letter reach the
        # password (the data source gives the database).
        self.xdotool("type", "--delay", "20", HOST_USER)
        self.xdotool("key", "alt+p")
        self.xdotool("type", "--delay", "20", HOST_PASSWORD)
        self.xdotool("key", "Return")
        _, rc, error = self.finish(client, bound=60)
        self.assertEqual(int(rc), 0, error)


if __name__ == "__main__":
    unittest.main()


class DrawnTraceWarningTest(e2e_support.SimulatedHostTest):
    """The support library's box inside an application's call: with a
    display it waits for a person, has the keyboard wherever the pointer is,
    and Enter presses its default button, so that the application goes on."""

    def setUp(self):
        if not XVFB or not XDOTOOL or not test_trace_channel.ASSISTANT:
            self.skipTest("Xvfb, xdotool or the exchange assistant is missing")
        super().setUp()
        self.env["DISPLAY"] = start_xvfb(self)
        self.env.pop("QX400_UI", None)
        self.env.pop("WAYLAND_DISPLAY", None)

    xdotool = DrawnConnectDialogTest.xdotool
    wait_for_window = DrawnConnectDialogTest.wait_for_window

    def test_enter_answers_the_global_trace_box(self):
        with open(os.path.join(self.env["QX400_WINDIR"], "QX400.INI"), "w") as f:
            f.write("[GlobalTraceSection]\nGlobalTrace=1\nGlobalTraceFileName=\\global.log\n")
        assistant = test_trace_channel.LineProcess([test_trace_channel.ASSISTANT], self.env, "ready")
        self.addCleanup(assistant.end)
        self.xdotool("mousemove", "0", "0")  # the pointer is nowhere near the box
        script = textwrap.dedent(f"""
            import pyodbc
            cn = pyodbc.connect('DSN=QXHOST;UID={HOST_USER};PWD={HOST_PASSWORD}')
            print('RESULT connected', flush=True)
            cn.close()
            """)
        client = subprocess.Popen([e2e_support.PYTHON, "-c", script], env=self.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(lambda: client.poll() is None and client.kill())
        self.wait_for_window("VL/ODBC_32 Trace Warning", client)
        self.xdotool("key", "Return")
        try:
            output, _ = client.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            client.kill()
            self.fail("Enter did not answer the box: the application still waits")
        self.assertIn("RESULT connected", output)
        self.assertTrue(os.path.exists(os.path.join(self.env["QX400_WINDIR"], "global.log")))

"""The driver's dialogs drawn on a display, through unixODBC, against the
simulated host: an application prompts with SQLDriverConnect on a private
Xvfb server (1024 x 768) and a person answers with xdotool's real keys and
mouse. The host sits behind the hostile proxy, which can leave the sign-on
unanswered; the partner wait is long, so only a working Cancel ends such a
sign-on in time.

Then what no window may do to the application that called it or to a
person, on servers of 800 x 600 and 1024 x 768 with a window manager (JWM):
a display without fonts ends no process, a long help box fits the screen
and closes by mouse, the assistant ends with one of its dialogs open when
it is asked to, and an application that runs statements with inspection on
while the assistant comes and goes under load keeps running."""
import ctypes
import os
import shutil
import signal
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
JWM = shutil.which("jwm")
TITLE = "VL/ODBC Driver"
# The connect dialog's Cancel: the last push button, at the bottom right
# (the dialog layer's margin, button height and smallest button width).
MARGIN, BUTTON_HEIGHT, BUTTON_WIDTH = 12, 28, 88
SQL_NO_DATA_FOUND, SQL_DRIVER_PROMPT = 100, 2
# Longer than any case may take: a sign-on that only the partner wait ends
# holds the case past its bound.
LONG_PARTNER_WAIT = 300


def start_xvfb(test, size="1024x768", window_manager=False):
    """A private X server on a display number of its own; its name. It stays
    up until the test ends (xdotool's short connections come and go). With
    `window_manager`, JWM manages it (title bars and edges, no panel) before
    the name is returned."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen([XVFB, "-displayfd", str(write_end), "-screen", "0", size + "x24",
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
    display = ":" + number.decode().strip()
    if window_manager:
        start_window_manager(test, display)
    return display


class XDisplay:
    """The few looks at the server that xdotool does not give: a root
    property, the window manager's frame around a window, and a close
    request as a window manager's close box sends it (WM_DELETE_WINDOW)."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                    ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                    ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]

    def __init__(self, name):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                         ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        x.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                            ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        self.x = x
        self.d = x.XOpenDisplay(name.encode())
        self.root = x.XDefaultRootWindow(self.d) if self.d else 0

    def close(self):
        if self.d:
            self.x.XCloseDisplay(self.d)
            self.d = None

    def atom(self, name):
        return self.x.XInternAtom(self.d, name.encode(), 0)

    def has_root_property(self, name):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        self.x.XGetWindowProperty(self.d, self.root, self.atom(name), 0, 1, 0, 0, ctypes.byref(kind),
                                  ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                  ctypes.byref(data))
        if data.value:
            self.x.XFree(data)
        return count.value > 0

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen, its border
        included."""
        window = int(window)
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        self.x.XGetGeometry(self.d, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                            ctypes.byref(w), ctypes.byref(h), ctypes.byref(border), ctypes.byref(depth))
        sx, sy, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x.XTranslateCoordinates(self.d, window, self.root, 0, 0, ctypes.byref(sx), ctypes.byref(sy),
                                     ctypes.byref(child))
        b = border.value
        return sx.value - b, sy.value - b, w.value + 2 * b, h.value + 2 * b

    def frame(self, window):
        """The top-level window that holds `window` on the screen (a window
        manager's frame), and its rectangle."""
        w = int(window)
        while True:
            root, parent = ctypes.c_ulong(), ctypes.c_ulong()
            children, count = ctypes.c_void_p(), ctypes.c_uint()
            if not self.x.XQueryTree(self.d, w, ctypes.byref(root), ctypes.byref(parent),
                                     ctypes.byref(children), ctypes.byref(count)):
                return None
            if children.value:
                self.x.XFree(children)
            if parent.value in (0, self.root):
                return self.geometry(w)
            w = parent.value

    def ask_to_close(self, window):
        """What a window manager's close box does: WM_DELETE_WINDOW."""
        e = XDisplay.ClientMessage()
        e.type = 33  # ClientMessage
        e.window = int(window)
        e.message_type = self.atom("WM_PROTOCOLS")
        e.format = 32
        e.data[0] = self.atom("WM_DELETE_WINDOW")
        e.data[1] = 0  # CurrentTime
        self.x.XSendEvent(self.d, int(window), 0, 0, ctypes.byref(e))
        self.x.XFlush(self.d)


def start_window_manager(test, display):
    """JWM on `display` with a configuration of its own; returns once it
    manages the screen."""
    if not JWM:
        test.skipTest("jwm is not installed (scripts/deps.sh installs it)")
    config = os.path.join(test._tmp.name, "jwmrc")
    with open(config, "w") as f:
        f.write('<?xml version="1.0"?>\n<JWM><FocusModel>click</FocusModel>'
                '<SnapMode>none</SnapMode></JWM>\n')
    wm = subprocess.Popen([JWM, "-display", display, "-f", config], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    test.addCleanup(lambda: (wm.kill(), wm.wait()))
    x = XDisplay(display)
    test.addCleanup(x.close)
    deadline = time.monotonic() + 60
    while not x.has_root_property("_NET_SUPPORTING_WM_CHECK"):
        test.assertIsNone(wm.poll(), "jwm ended")
        test.assertLess(time.monotonic(), deadline, "jwm did not take the screen")
        time.sleep(0.05)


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


# An application's own window (its X window id passed as the owner of the
# driver's and the setup library's dialogs), made through Xlib.
APPLICATION_WINDOW = r"""
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + \
    [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
x11.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
d = x11.XOpenDisplay(None)
w = x11.XCreateSimpleWindow(d, x11.XDefaultRootWindow(d), 40, 40, 320, 240, 0, 0, 0xFFFFFF)
x11.XStoreName(d, w, b"Payroll Application")
x11.XMapWindow(d, w)
x11.XFlush(d)
"""

# Each call that may show a window, made by an application on a display
# that has no fonts: each prints its result, and the process goes on.
NO_FONT_CALLS = {
    "SQLConfigDataSource": APPLICATION_WINDOW + r"""
inst = ctypes.CDLL("libodbcinst.so.2")
rc = inst.SQLConfigDataSource(ctypes.c_void_p(w), ctypes.c_ushort(1), b"VL/ODBC R/O",
                              b"DSN=NEWONE\0Server=HOSTSYS\0\0")
print("RESULT", rc, flush=True)
""",
    "SQLDriverConnect with a prompt": APPLICATION_WINDOW + r"""
import e2e_support
s = e2e_support.odbc2_session()
rc, out, length = s.driver_connect("DSN=QXHOST;UID=%(user)s", completion=2, window=w)
print("RESULT", rc, flush=True)
""",
    "SQLExecDirect with statement inspection": r"""
import e2e_support
s = e2e_support.odbc2_session()
s.connect("QXHOST", "%(user)s", "%(password)s")
s.alloc_stmt()
rc = s.exec_direct("SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0")
print("RESULT", rc, flush=True)
""",
}


class NoFontsTest(e2e_support.SimulatedHostTest):
    """A display that the server offers but on which no font can be found (a
    font configuration whose font directory is empty, as on a server
    reached over ssh -X): the toolkit would end the process; the dialog
    layer answers as it does for a display that cannot be opened."""

    def setUp(self):
        if not XVFB:
            self.skipTest("Xvfb is not installed")
        super().setUp()
        self.env["DISPLAY"] = start_xvfb(self)
        self.env.pop("QX400_UI", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        empty = os.path.join(self._tmp.name, "no-fonts")
        os.mkdir(empty)
        config = os.path.join(self._tmp.name, "fonts.conf")
        with open(config, "w") as f:
            f.write(f'<?xml version="1.0"?>\n<fontconfig><dir>{empty}</dir>'
                    f'<cachedir>{self._tmp.name}/font-cache</cachedir></fontconfig>\n')
        self.env["FONTCONFIG_FILE"] = config

    def test_each_call_that_would_show_a_window_returns_and_the_process_goes_on(self):
        # Statement inspection on for QXHOST's SELECTs, its assistant running.
        e2e_support.make_debug_area(self, [("QXHOST", e2e_support.SELECT_BIT,
                                            e2e_support.INSPECTION_ON)])
        for name, script in NO_FONT_CALLS.items():
            with self.subTest(name):
                text = script % {"user": HOST_USER, "password": HOST_PASSWORD}
                done = subprocess.run([e2e_support.PYTHON, "-c", text], capture_output=True,
                                      text=True, env=self.env, timeout=120,
                                      cwd=os.path.dirname(os.path.abspath(__file__)))
                output = done.stdout + done.stderr
                self.assertEqual(done.returncode, 0, output)
                self.assertNotIn("Unable to find fonts", output)
                results = [l.split() for l in done.stdout.splitlines() if l.startswith("RESULT")]
                self.assertTrue(results, output)
                self.assertIn("FontConfig", done.stderr)
                # The dialog answers as not shown, as without a display: the
                # setup call fails (FALSE), the prompt counts as cancelled
                # (SQL_NO_DATA_FOUND), and the statement is not stopped.
                expected = {"SQLConfigDataSource": "0", "SQLDriverConnect with a prompt": "100",
                            "SQLExecDirect with statement inspection": "0"}[name]
                self.assertEqual(results[-1][1], expected, output)

    def test_the_assistant_runs_without_a_window_and_ends_when_asked(self):
        transcript = os.path.join(self._tmp.name, "assistant.txt")
        env = dict(self.env, QX400_UI_TRANSCRIPT=transcript)
        out = open(os.path.join(self._tmp.name, "kavira32.out"), "w+")
        self.addCleanup(out.close)
        assistant = subprocess.Popen([os.path.join(e2e_support.BIN_DIR, "kavira32")], env=env,
                                     stdout=out, stderr=subprocess.STDOUT)
        self.addCleanup(lambda: assistant.poll() is None and (assistant.kill(), assistant.wait()))
        deadline = time.monotonic() + 120
        shown = False
        while not shown and assistant.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
            shown = os.path.exists(transcript) and 'frame "VL/Rovadu" shown headless' in open(transcript).read()
        out.seek(0)
        said = out.read()
        self.assertTrue(shown, f"exit {assistant.poll()}: {said}")
        self.assertIn("FontConfig", said)
        assistant.send_signal(signal.SIGTERM)
        self.assertEqual(assistant.wait(timeout=60), 0)


class HelpBoxTest(e2e_support.HermeticOdbcTest):
    """The setup dialog's Help shows the help file in a box: a long file
    scrolls in a box that fits the screen, whose OK a mouse reaches."""

    DATA_SOURCES = {}

    def setUp(self):
        if not XVFB or not XDOTOOL:
            self.skipTest("Xvfb or xdotool is not installed")
        super().setUp()
        self.env.pop("QX400_UI", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        with open(os.path.join(self.env["QX400_WINDIR"], "TIBREN.HLP"), "w") as f:
            for n in range(1, 121):
                f.write(f"Line {n} of the help for the data sources of the system.\r\n")

    xdotool = DrawnConnectDialogTest.xdotool
    wait_for_window = DrawnConnectDialogTest.wait_for_window

    def test_a_120_line_help_fits_the_screen_and_closes_by_mouse(self):
        for size in ("800x600", "1024x768"):
            with self.subTest(size):
                width, height = (int(n) for n in size.split("x"))
                self.env["DISPLAY"] = start_xvfb(self, size, window_manager=True)
                x = XDisplay(self.env["DISPLAY"])
                self.addCleanup(x.close)
                script = APPLICATION_WINDOW + r"""
inst = ctypes.CDLL("libodbcinst.so.2")
rc = inst.SQLConfigDataSource(ctypes.c_void_p(w), ctypes.c_ushort(1), b"VL/ODBC R/O", b"DSN=HELPED\0\0")
print("RESULT", rc, flush=True)
"""
                client = subprocess.Popen([e2e_support.PYTHON, "-c", script], env=self.env,
                                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                self.addCleanup(lambda: client.poll() is None and client.kill())
                self.wait_for_window("VL/ODBC R/O Setup", client)
                self.xdotool("key", "alt+h")
                box = self.wait_for_window("Help", client)
                fx, fy, fw, fh = x.frame(box)
                bx, by, bw, bh = x.geometry(box)
                # The whole box, with its title bar, on the screen.
                self.assertGreaterEqual(fx, 0)
                self.assertGreaterEqual(fy, 0)
                self.assertLessEqual(fx + fw, width)
                self.assertLessEqual(fy + fh, height)
                self.assertLess(fy, by, "no title bar above the box")
                # Its one button, OK, at the middle of its bottom row.
                self.xdotool("mousemove", str(bx + bw // 2), str(by + bh - 14 - 14), "click", "1")
                deadline = time.monotonic() + 30
                while not DrawnConnectDialogTest.window_gone(self, box):
                    self.assertLess(time.monotonic(), deadline, "OK did not close the help")
                    time.sleep(0.1)
                self.xdotool("key", "Escape")  # the setup dialog: Cancel
                output = client.communicate(timeout=60)[0]
                self.assertIn("RESULT 0", output)


# The assistant's tool bar: the x of a button's middle, and the y of the bar's.
TRACE_OPTIONS_X, TEST_ENVIRONMENT_X, BUTTON_Y = 8 + 12, 8 + 24 + 8 + 12, 16

# An application whose connect starts the assistant (its data source's SDK
# is on), and that ends when the test says so on its standard input.
STARTER = r"""
import ctypes, sys
lib = ctypes.CDLL("libodbc.so.2")
p = ctypes.c_void_p
env, dbc = p(), p()
lib.SQLAllocEnv(ctypes.byref(env))
lib.SQLAllocConnect(env, ctypes.byref(dbc))
rc = lib.SQLConnect(dbc, b"SDKON", -3, b"%(user)s", -3, b"%(password)s", -3)
print("CONNECTED", rc, flush=True)
sys.stdin.readline()
lib.SQLDisconnect(dbc)
lib.SQLFreeConnect(dbc)
lib.SQLFreeEnv(env)
print("ENDED", flush=True)
""" % {"user": HOST_USER, "password": HOST_PASSWORD}


class AssistantEndsWithADialogOpenTest(e2e_support.SimulatedHostTest):
    """The assistant asked to end (a signal, or the application that started
    it ending, whose driver asks its window to close) while one of its
    dialogs is open: the dialog is cancelled, nothing is saved, and the
    program ends within the bound it keeps without a dialog."""

    DATA_SOURCES = {"SDKON": dict(e2e_support.HOST_DSN["QXHOST"], SDK="1 - SDK Active")}
    BOUND = 60
    SETTINGS = "[GlobalTraceSection]\nGlobalTrace=0\n"

    def setUp(self):
        if not XVFB or not XDOTOOL:
            self.skipTest("Xvfb or xdotool is not installed")
        super().setUp()
        self.env.pop("QX400_UI", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.ini = os.path.join(self.env["QX400_WINDIR"], "QX400.INI")

    xdotool = DrawnConnectDialogTest.xdotool

    def find_window(self, title, alive):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and alive():
            code, out = self.xdotool("search", "--onlyvisible", "--name", f"^{title}$")
            if code == 0 and out:
                return out.splitlines()[-1]
            time.sleep(0.1)
        self.fail(f"no window {title!r}")

    def gone(self, title):
        code, out = self.xdotool("search", "--onlyvisible", "--name", f"^{title}$")
        return code != 0 or not out

    def open_dialog(self, button_x, caption, alive):
        frame = self.find_window("VL/Rovadu", alive)
        # Where the frame is on the screen (xdotool's position is off by the
        # window manager's frame).
        x = XDisplay(self.env["DISPLAY"])
        try:
            fx, fy, _, _ = x.geometry(frame)
        finally:
            x.close()
        self.xdotool("mousemove", str(fx + button_x), str(fy + BUTTON_Y), "click", "1")
        self.find_window(caption, alive)

    def test_the_end_cancels_the_open_dialog(self):
        cases = [("a signal", TRACE_OPTIONS_X, "Debug/Trace Options"),
                 ("a signal", TEST_ENVIRONMENT_X, "VL/Rovadu Test"),
                 ("the starter's end", TRACE_OPTIONS_X, "Debug/Trace Options"),
                 ("the starter's end", TEST_ENVIRONMENT_X, "VL/Rovadu Test")]
        for how, button, caption in cases:
            with self.subTest(how=how, dialog=caption):
                self.env["DISPLAY"] = start_xvfb(self, "800x600", window_manager=True)
                with open(self.ini, "w") as f:
                    f.write(self.SETTINGS)
                # Each case on a server of its own; an assistant that a failed
                # case leaves is ended, so that the next one can start.
                if how == "a signal":
                    assistant = subprocess.Popen([os.path.join(e2e_support.BIN_DIR, "kavira32")],
                                                 env=self.env, stdout=subprocess.DEVNULL,
                                                 stderr=subprocess.DEVNULL)
                    try:
                        self.open_dialog(button, caption, lambda: assistant.poll() is None)
                        started = time.monotonic()
                        assistant.send_signal(signal.SIGTERM)
                        self.assertEqual(assistant.wait(timeout=self.BOUND), 0)
                    finally:
                        if assistant.poll() is None:
                            assistant.kill()
                            assistant.wait()
                else:
                    app = subprocess.Popen([e2e_support.PYTHON, "-c", STARTER], env=self.env,
                                           stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT, text=True)
                    self.addCleanup(lambda a=app: a.poll() is None and (a.kill(), a.wait()))
                    self.assertEqual(app.stdout.readline().split(), ["CONNECTED", "0"])
                    self.open_dialog(button, caption, lambda: app.poll() is None)
                    started = time.monotonic()
                    app.stdin.write("end\n")
                    app.stdin.flush()
                    self.assertIn("ENDED", app.communicate(timeout=self.BOUND)[0])
                    while not self.gone("VL/Rovadu"):
                        self.assertLess(time.monotonic() - started, self.BOUND,
                                        "the assistant did not end")
                        time.sleep(0.1)
                self.assertLess(time.monotonic() - started, self.BOUND)
                self.assertTrue(self.gone(caption))
                # Cancelled: the settings are as they were.
                with open(self.ini) as f:
                    self.assertEqual(f.read(), self.SETTINGS)


# An application that keeps its connection and runs a SELECT each time the
# test writes a line to it (statement inspection may stop it: the test
# answers the dialog), printing the result.
SELECTS_ON_REQUEST = r"""
import sys, e2e_support
s = e2e_support.odbc2_session()
s.connect("QXHOST", "%(user)s", "%(password)s")
print("CONNECTED", flush=True)
for line in sys.stdin:
    s.alloc_stmt()
    rc = s.exec_direct("SELECT CUSNUM FROM QIWS.QCUSTCDT WHERE CUSNUM > 0")
    rows = s.fetch_texts() if rc == 0 else []
    print("DONE", rc, len(rows), flush=True)
""" % {"user": HOST_USER, "password": HOST_PASSWORD}


class InspectionAfterTheAssistantClosesTest(e2e_support.SimulatedHostTest):
    """Statement inspection on, the assistant closed by its close box, and a
    SELECT of a running application right after, many times over on a
    loaded machine: the application's dialogs use the display only while it
    is open and from the thread that shows them, whatever the assistant
    does, and the application goes on each time."""

    ROUNDS = 8
    BOUND = 60

    def setUp(self):
        if not XVFB or not XDOTOOL:
            self.skipTest("Xvfb or xdotool is not installed")
        super().setUp()
        self.env.pop("QX400_UI", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        with open(os.path.join(self.env["QX400_WINDIR"], "QX400.INI"), "w") as f:
            f.write("[QXHOST]\nDebugFlag=1\nSelect=1\n")
        self.env["DISPLAY"] = start_xvfb(self, "800x600", window_manager=True)
        self.x = XDisplay(self.env["DISPLAY"])
        self.addCleanup(self.x.close)
        # The load: busy processes for the whole test.
        busy = [subprocess.Popen([e2e_support.PYTHON, "-c", "while True: pass"]) for _ in range(4)]
        self.addCleanup(lambda: [(b.kill(), b.wait()) for b in busy])

    xdotool = DrawnConnectDialogTest.xdotool
    find_window = AssistantEndsWithADialogOpenTest.find_window
    gone = AssistantEndsWithADialogOpenTest.gone

    def select(self, app, lines):
        """Asks for one SELECT; answers the inspection dialog if it comes.
        The result line's words, and whether the dialog came."""
        app.stdin.write("select\n")
        app.stdin.flush()
        deadline = time.monotonic() + self.BOUND
        inspected = False
        while time.monotonic() < deadline:
            self.assertIsNone(app.poll(), f"the application ended: {lines}")
            if lines and lines[-1].startswith("DONE"):
                return lines.pop().split(), inspected
            code, out = self.xdotool("search", "--onlyvisible", "--name", "^VL/ODBC Debug$")
            if code == 0 and out:
                window = out.splitlines()[-1]
                code, focus = self.xdotool("getwindowfocus")
                if code == 0 and focus == window:
                    inspected = True
                    self.xdotool("key", "Return")  # Proceed (unmodified)
                    time.sleep(0.2)
                    continue
            time.sleep(0.05)
        self.fail(f"the SELECT did not return: {lines}")

    def start_assistant(self):
        assistant = subprocess.Popen([os.path.join(e2e_support.BIN_DIR, "kavira32")], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: assistant.poll() is None and (assistant.kill(), assistant.wait()))
        return assistant, self.find_window("VL/Rovadu", lambda: assistant.poll() is None)

    def test_a_select_right_after_the_close_box_leaves_the_application_running(self):
        import threading
        # The first assistant is up before the application connects: the
        # connection maps its areas, which later assistants take over.
        assistant, frame = self.start_assistant()
        app = subprocess.Popen([e2e_support.PYTHON, "-c", SELECTS_ON_REQUEST], env=self.env,
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True, cwd=os.path.dirname(os.path.abspath(__file__)))
        self.addCleanup(lambda: app.poll() is None and (app.kill(), app.wait()))
        lines = []
        reader = threading.Thread(target=lambda: [lines.append(l.strip()) for l in app.stdout], daemon=True)
        reader.start()
        deadline = time.monotonic() + self.BOUND
        while "CONNECTED" not in lines:
            self.assertLess(time.monotonic(), deadline, f"no connection: {lines}")
            self.assertIsNone(app.poll(), lines)
            time.sleep(0.05)
        lines.remove("CONNECTED")
        for round_ in range(self.ROUNDS):
            with self.subTest(round=round_):
                if round_ > 0:
                    assistant, frame = self.start_assistant()
                # With the assistant up, the SELECT is stopped for inspection.
                result, inspected = self.select(app, lines)
                self.assertEqual(result[1:], ["0", "12"], lines)
                self.assertTrue(inspected, "the SELECT was not stopped for inspection")
                # Its close box, and a SELECT at once (stopped or not, as the
                # assistant's end and the application's look cross).
                self.x.ask_to_close(frame)
                result, _ = self.select(app, lines)
                self.assertEqual(result[1:], ["0", "12"], lines)
                self.assertEqual(assistant.wait(timeout=self.BOUND), 0)
                self.assertIsNone(app.poll(), lines)
        app.stdin.close()
        self.assertEqual(app.wait(timeout=self.BOUND), 0, lines)

if __name__ == "__main__":
    unittest.main()

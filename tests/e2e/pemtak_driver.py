"""A small driver for the real Pemtak program under an X server with a window
manager: a private copy of the program folder, windows found by their exact
caption, real pointer and key events (XTEST through xdotool), the window
manager's view through xprop and xwininfo, screenshots through import, text
through the X clipboard (xclip); the mail servers a check talks to: our fake
POP3 server and a private dovecot."""

import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MAIN_CAPTION = "ツバリコなチェッカー"


def _run(*args, timeout=10):
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout).stdout


def wait_until(predicate, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class Window:
    def __init__(self, wid):
        self.id = int(wid)

    def __repr__(self):
        return "Window(0x%x)" % self.id

    def info(self):
        """Absolute position, size and map state of the client area."""
        out = _run("xwininfo", "-id", str(self.id))

        def number(label):
            m = re.search(label + r":\s+(-?\d+)", out)
            return int(m.group(1)) if m else None

        return {
            "x": number("Absolute upper-left X"),
            "y": number("Absolute upper-left Y"),
            "width": number("Width"),
            "height": number("Height"),
            "viewable": "IsViewable" in out,
        }

    def title(self):
        out = _run("xprop", "-id", str(self.id), "_NET_WM_NAME")
        m = re.search(r'= "(.*)"', out)
        return m.group(1) if m else None

    def is_above(self):
        return "_NET_WM_STATE_ABOVE" in _run("xprop", "-id", str(self.id), "_NET_WM_STATE")

    def frame_extents(self):
        out = _run("xprop", "-id", str(self.id), "_NET_FRAME_EXTENTS")
        nums = [int(n) for n in re.findall(r"\d+", out.split("=", 1)[-1])] if "=" in out else []
        return tuple(nums) if len(nums) == 4 else (0, 0, 0, 0)

    def click(self, x, y):
        """A real pointer click at client-area coordinates (Qt 6 ignores synthetic
        events); never so soon after the last one that the two make a double click."""
        self.move_pointer(x, y)
        _click("1")

    def double_click(self, x, y):
        self.move_pointer(x, y)
        _click("--repeat", "2", "--delay", "80", "1")

    def move_pointer(self, x, y):
        g = self.info()
        move_pointer(g["x"] + x, g["y"] + y)

    def move(self, x, y):
        """Moves the window (its client area) to x, y of the screen, through the window manager."""
        subprocess.run(["xdotool", "windowmove", str(self.id), str(x), str(y)], check=True)
        return wait_until(lambda: (self.info()["x"], self.info()["y"]) == (x, y), 5)

    def focus(self):
        """Asks the window manager to activate the window; true once it has the focus."""
        subprocess.run(["xdotool", "windowactivate", str(self.id)], capture_output=True, timeout=5)
        return wait_until(lambda: _run("xdotool", "getactivewindow").strip() == str(self.id), 5)

    def close(self):
        """Asks the window manager to close the window, as its close box does."""
        _XClient.get().close_window(self.id)

    def minimize(self):
        """Asks the window manager to minimise the window; true once it is unmapped."""
        subprocess.run(["xdotool", "windowminimize", str(self.id)], capture_output=True, timeout=5)
        return wait_until(lambda: not self.info()["viewable"], 5)

    def restore(self):
        """Asks the window manager to bring a minimised window back; true once it is mapped."""
        subprocess.run(["xdotool", "windowactivate", str(self.id)], capture_output=True, timeout=5)
        return wait_until(lambda: self.info()["viewable"], 5)

    def screenshot(self, path, with_frame=True):
        g = self.info()
        left, right, top, bottom = self.frame_extents() if with_frame else (0, 0, 0, 0)
        geometry = "%dx%d+%d+%d" % (g["width"] + left + right, g["height"] + top + bottom,
                                    g["x"] - left, g["y"] - top)
        subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", path], check=True)


# Longer than the double-click time of Qt (400 ms) and of Windows (500 ms).
DOUBLE_CLICK_TIME = 0.6
_last_click = [0.0]


def _click(*args):
    wait = _last_click[0] + DOUBLE_CLICK_TIME - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    subprocess.run(["xdotool", "click", *args], check=True)
    _last_click[0] = time.monotonic()


def pointer():
    out = _run("xdotool", "getmouselocation", "--shell")
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values.get("X", -1)), int(values.get("Y", -1))


def move_pointer(x, y):
    """Moves the real pointer and waits until it is there ("mousemove --sync"
    waits for ever when the pointer is there already)."""
    subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
    if not wait_until(lambda: pointer() == (x, y), 5):
        raise AssertionError("the pointer did not reach %d,%d" % (x, y))


def find_windows(caption, only_visible=True):
    """Top-level windows whose caption is exactly caption."""
    args = ["xdotool", "search"]
    if only_visible:
        args.append("--onlyvisible")
    args += ["--name", "^" + re.escape(caption) + "$"]
    ids = [int(line) for line in _run(*args).split()]
    # xdotool matches WM_NAME as well; keep the windows whose EWMH name is the caption.
    return [Window(i) for i in ids if Window(i).title() == caption]


def stacking():
    """Ids of the managed windows, bottom to top, as the window manager stacks them."""
    out = _run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return [int(h, 16) for h in re.findall(r"0x[0-9a-fA-F]+", out.split("=", 1)[-1])]


def managed(window):
    """The window manager has taken the window in: framed and in its normal state."""
    out = _run("xprop", "-id", str(window.id), "WM_STATE", "_NET_FRAME_EXTENTS")
    return "Normal" in out and "_NET_FRAME_EXTENTS(CARDINAL) =" in out


def wait_window(caption, timeout=20.0):
    """The visible window of that caption, once the window manager manages it."""
    found = wait_until(lambda: [w for w in find_windows(caption) if managed(w)], timeout)
    if not found:
        raise AssertionError("no visible window %r" % caption)
    return found[0]


def press(*keys):
    """Keys to the focused window, through XTEST."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def server_time():
    """The X server's time now."""
    return _XClient.get().server_time()


def startup_messages():
    """The startup notification messages sent to the root window since the
    first call of this or of activation_requests()."""
    client = _XClient.get()
    client.poll()
    return list(client.startup_messages)


def activation_requests():
    """The _NET_ACTIVE_WINDOW requests sent since the first call of this or of
    startup_messages(): (window,
    source, timestamp), where source 1 is an application and 2 a pager."""
    client = _XClient.get()
    client.poll()
    return list(client.activation_requests)


def clipboard(selection="clipboard"):
    """The text of an X selection (clipboard or primary), or None when no one owns it."""
    r = subprocess.run(["xclip", "-o", "-selection", selection], capture_output=True, timeout=5)
    return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else None


def _taken_text(selection, action):
    """Runs action, then returns the selection's text that the program put
    there: the selection is emptied first (xclip holds it, in the foreground,
    until another client takes it over)."""
    holder = subprocess.Popen(["xclip", "-quiet", "-selection", selection, "-i"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_until(lambda: clipboard(selection) == "", 5):
            raise AssertionError("could not empty the %s selection" % selection)
        action()
        if not wait_until(lambda: holder.poll() is not None, 5):
            raise AssertionError("nothing was put into the %s selection" % selection)
        return clipboard(selection)
    finally:
        if holder.poll() is None:
            holder.kill()
        holder.wait(5)


def copy_text():
    """Ctrl+C into the focused window, then the clipboard's text."""
    return _taken_text("clipboard", lambda: press("ctrl+c"))


QUESTION_CAPTION = "確認"


def agree_to_clear_login(timeout=15.0):
    """Answers Yes, as a user would, to the question before a login that sends
    the password unencrypted; the program remembers it for that server."""
    box = wait_window(QUESTION_CAPTION, timeout)
    if not box.focus():
        raise AssertionError("the question has no focus")
    text = copy_text()
    if "暗号化されずに" not in text:
        raise AssertionError("not the clear-text question: %r" % text)
    press("alt+y")  # Yes is one access key away; No is the default button
    if not wait_until(lambda: not box.info()["viewable"], 5):
        raise AssertionError("the question is still open")


def read_line_edit(window, x, y):
    """The whole text of the text box at client-area coordinates: the real
    pointer clicks into it, Ctrl+A selects, Ctrl+C copies."""
    window.click(x, y)
    press("ctrl+a")
    return copy_text()


def pixels(png, area):
    """The RGB values of area (x, y, width, height) of a screenshot, row by row."""
    x, y, w, h = area
    out = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                          "txt:-"], capture_output=True, text=True, check=True).stdout
    values = []
    for line in out.splitlines()[1:]:
        rgb = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        values.append(tuple(int(float(v)) for v in rgb))
    return values


def _source_dir():
    return os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class FakePop3:
    """Our fake POP3 server as its own process on a free loopback port, with
    every command it received in a log file."""

    def __init__(self, program=None, user="user", password="pass", messages=3, size=None, extra=()):
        if program is None:
            program = os.environ.get("PEMTAK_FAKEPOP3") or os.path.join(
                os.path.dirname(os.path.abspath(os.environ.get("PEMTAK_PROGRAM", "build/pemtak"))),
                "tests", "fakepop3", "fakepop3")
        self.folder = tempfile.mkdtemp(prefix="pemtak-fakepop3-")
        self.log = os.path.join(self.folder, "commands.log")
        args = [program, "--port", "0", "--bind", "127.0.0.1", "--user", user, "--password", password,
                "--messages", str(messages), "--log", self.log]
        if size is not None:
            args += ["--size", str(size)]
        self.process = subprocess.Popen(args + list(extra), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.port = self._read_port(10)

    def _read_port(self, timeout):
        end = time.monotonic() + timeout
        line = b""
        while not line.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                break
            chunk = os.read(self.process.stdout.fileno(), 64)
            if not chunk:
                break
            line += chunk
        m = re.match(rb"PORT (\d+)", line)
        if not m:
            self.stop()
            raise AssertionError("the fake POP3 server did not start: %r" % line)
        return int(m.group(1))

    def address(self):
        return "127.0.0.1:%d" % self.port

    def commands(self):
        """The command lines received so far (the server writes them every 100 ms)."""
        try:
            with open(self.log, "rb") as f:
                return f.read().decode("utf-8", "replace").splitlines()
        except FileNotFoundError:
            return []

    def wait_command(self, command, timeout=5.0):
        return wait_until(lambda: command in self.commands(), timeout)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Dovecot:
    """A private dovecot on loopback, plain POP3 only, run by our fixture
    script; it stops by itself when this process ends, should a test die."""

    SCRIPT = os.path.join(_source_dir(), "tests", "fixtures", "dovecot", "dovecotctl.py")

    def __init__(self, *extra):
        out = self._ctl("start", "--no-tls", "--owner", str(os.getpid()), "--lifetime", "300", *extra)
        self.env = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        self.folder = self.env["FIXTURE_DIR"]
        self.port = int(self.env["POP3_PORT"])
        self.user = self.env["POP3_USER"]
        self.password = self.env["POP3_PASSWORD"]

    @classmethod
    def _ctl(cls, *args):
        r = subprocess.run([sys.executable, cls.SCRIPT, *args], capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise AssertionError("dovecotctl.py %s: %s" % (args[0], r.stderr.strip()))
        return r.stdout

    def fill(self, count, size):
        self._ctl("fill", self.folder, self.user, str(count), str(size))

    def address(self):
        return "127.0.0.1:%d" % self.port

    def log(self):
        try:
            with open(self.env["LOG_FILE"], encoding="utf-8", errors="replace") as f:
                return f.read()
        except (KeyError, FileNotFoundError):
            return ""

    def stop(self):
        if self.folder:
            self._ctl("stop", self.folder, "--remove")
            self.folder = None


class ProgramCopy:
    """A private program folder (the executable, its page and a fresh
    ★MailData) and a private working directory, so that a run never reads or
    writes a developer's own settings."""

    def __init__(self, built_program):
        self.root = tempfile.mkdtemp(prefix="pemtak-e2e-")
        self.program_dir = os.path.join(self.root, "program")
        self.work_dir = os.path.join(self.root, "work")
        self.home = os.path.join(self.root, "home")
        self.data_dir = os.path.join(self.program_dir, "★MailData")
        built_dir = os.path.dirname(os.path.abspath(built_program))
        os.makedirs(self.data_dir)
        os.makedirs(self.work_dir)
        os.makedirs(self.home)
        shutil.copy2(built_program, os.path.join(self.program_dir, "pemtak"))
        shutil.copy2(os.path.join(built_dir, "about.html"), self.program_dir)
        self.process = None

    def configure(self, pop3="pop.example.org", user="user", password="pass", number="0"):
        """Settings files for a run that asks nothing at start-up (a clear
        password is read as it is)."""
        with open(os.path.join(self.work_dir, "zemlot.ini"), "wb") as f:
            f.write(b"SMTP=smtp.example.org\r\nPOP3=" + pop3.encode() + b"\r\nMAIL=a@example.org\r\nAPOP=0\r\n")
        with open(os.path.join(self.data_dir, "ini.ini"), "wb") as f:
            f.write(b"[EXEINI]\r\nNUMBER=" + number.encode() + b"\r\n")
        with open(os.path.join(self.data_dir, "iniIdPass.ini"), "wb") as f:
            f.write(b"[EXEINI]\r\nNAME=" + user.encode() + b"\r\nNAME2=" + password.encode() + b"\r\nNAME3=1\r\n")

    def remember_clear_login(self, host="127.0.0.1"):
        """The state of a user who said yes to a clear-text login to host at an
        earlier check."""
        folder = os.path.join(self.home, "state", "pemtak")
        os.makedirs(folder, mode=0o700, exist_ok=True)
        path = os.path.join(folder, "servers")
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600), "a") as f:
            f.write("clear-login %s\n" % host)

    def environment(self):
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_STATE_HOME": os.path.join(self.home, "state"),
            "XDG_RUNTIME_DIR": self.home,
        })
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def start(self, *arguments, **extra_env):
        """Starts the program with arguments; a keyword whose value is None
        removes that variable."""
        env = self.environment()
        for name, value in extra_env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        self.process = subprocess.Popen([os.path.join(self.program_dir, "pemtak"), *arguments], cwd=self.work_dir,
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.process

    def wait_exit(self, timeout=5.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        try:
            if self.running():
                self.process.send_signal(signal.SIGKILL)
                self.process.wait(10)
        finally:
            shutil.rmtree(self.root, ignore_errors=True)


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XPropertyEventFields(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _XClientMessage), ("xproperty", _XPropertyEventFields),
                ("pad", ctypes.c_long * 24)]


class _XClient:
    """What xdotool lacks: the EWMH request _NET_CLOSE_WINDOW, the X server's
    time, and the startup notification messages that programs send."""
    _instance = None

    @classmethod
    def get(cls):
        if cls._instance is None:
            cls._instance = cls()
        return cls._instance

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XInternAtom.restype = ctypes.c_ulong
        self.x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                      ctypes.POINTER(_XEvent)]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                               ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                               ctypes.c_ulong]
        self.x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                           ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = self.x.XDefaultRootWindow(self.display)
        # Startup notification messages and activation requests to the root
        # window, collected by poll(): PropertyChangeMask, SubstructureNotifyMask.
        self.x.XSelectInput(self.display, self.root, (1 << 22) | (1 << 19))
        self.x.XFlush(self.display)
        self._startup_atoms = (self.x.XInternAtom(self.display, b"_NET_STARTUP_INFO_BEGIN", 0),
                               self.x.XInternAtom(self.display, b"_NET_STARTUP_INFO", 0))
        self._active_atom = self.x.XInternAtom(self.display, b"_NET_ACTIVE_WINDOW", 0)
        self._partial = {}
        self.startup_messages = []
        self.activation_requests = []
        self._time_window = self.x.XCreateSimpleWindow(self.display, self.root, 0, 0, 1, 1, 0, 0, 0)
        self.x.XSelectInput(self.display, self._time_window, 1 << 22)
        self._times = []

    def _take(self, ev):
        if ev.type == 33 and ev.xclient.message_type in self._startup_atoms:
            piece = ctypes.string_at(ctypes.addressof(ev.xclient.data), 20)
            sender = ev.xclient.window
            if ev.xclient.message_type == self._startup_atoms[0]:
                self._partial[sender] = b""
            text = self._partial.get(sender, b"") + piece
            if b"\0" in text:
                self.startup_messages.append(text.split(b"\0", 1)[0].decode("utf-8", "replace"))
                self._partial.pop(sender, None)
            else:
                self._partial[sender] = text
        elif ev.type == 33 and ev.xclient.message_type == self._active_atom:
            data = ev.xclient.data
            self.activation_requests.append((ev.xclient.window, data[0], data[1] & 0xFFFFFFFF))
        elif ev.type == 28 and ev.xproperty.window == self._time_window:  # PropertyNotify
            self._times.append(ev.xproperty.time)

    def poll(self):
        ev = _XEvent()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(ev))
            self._take(ev)

    def server_time(self):
        """The X server's time now, as a launcher stamps a startup ID."""
        self._times.clear()
        self.x.XChangeProperty(self.display, self._time_window, 39, 31, 8, 2, b"", 0)  # WM_NAME, STRING, append
        self.x.XFlush(self.display)
        if not wait_until(lambda: self.poll() or self._times, 5, 0.01):
            raise AssertionError("the X server did not tell its time")
        return self._times[0]

    def close_window(self, wid):
        ev = _XEvent()
        ev.xclient.type = 33  # ClientMessage
        ev.xclient.send_event = 1
        ev.xclient.window = wid
        ev.xclient.message_type = self.x.XInternAtom(self.display, b"_NET_CLOSE_WINDOW", 0)
        ev.xclient.format = 32
        ev.xclient.data[0] = 0  # timestamp
        ev.xclient.data[1] = 2  # source: a pager, as for a user's request
        root = self.x.XDefaultRootWindow(self.display)
        mask = (1 << 20) | (1 << 19)  # SubstructureRedirect | SubstructureNotify
        self.x.XSendEvent(self.display, root, 0, mask, ctypes.byref(ev))
        self.x.XFlush(self.display)

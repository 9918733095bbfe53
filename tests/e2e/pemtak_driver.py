"""A small driver for the real Pemtak program under an X server with a window
manager: a private copy of the program folder, windows found by their exact
caption, real pointer and key events (XTEST through xdotool), the window
manager's view through xprop and xwininfo, screenshots through import."""

import ctypes
import os
import re
import shutil
import signal
import subprocess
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
        """A real pointer click at client-area coordinates (Qt 6 ignores synthetic events)."""
        self.move_pointer(x, y)
        subprocess.run(["xdotool", "click", "1"], check=True)

    def move_pointer(self, x, y):
        g = self.info()
        move_pointer(g["x"] + x, g["y"] + y)

    def close(self):
        """Asks the window manager to close the window, as its close box does."""
        _XClient.get().close_window(self.id)

    def screenshot(self, path, with_frame=True):
        g = self.info()
        left, right, top, bottom = self.frame_extents() if with_frame else (0, 0, 0, 0)
        geometry = "%dx%d+%d+%d" % (g["width"] + left + right, g["height"] + top + bottom,
                                    g["x"] - left, g["y"] - top)
        subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", path], check=True)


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

    def environment(self):
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.home, "config"),
            "XDG_CACHE_HOME": os.path.join(self.home, "cache"),
            "XDG_RUNTIME_DIR": self.home,
        })
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def start(self):
        self.process = subprocess.Popen([os.path.join(self.program_dir, "pemtak")], cwd=self.work_dir,
                                        env=self.environment(), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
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


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


class _XClient:
    """The one EWMH request xdotool lacks: _NET_CLOSE_WINDOW."""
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
        self.display = self.x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the X display")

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

"""The X server's MapNotify events on the root window, for the benchmarks that
time a window until it is shown, and XTEST's pointer for those that click."""

import ctypes
import os
import select
import sys
import time

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY = 1 << 19


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


def _name():
    return os.path.basename(sys.argv[0])


class MapWatcher:
    """The root window's map events."""

    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XPending.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("%s: no X display; run it under tests/support/xsession.sh" % _name())
        x.XSelectInput(self.display, x.XDefaultRootWindow(self.display), SUBSTRUCTURE_NOTIFY)
        x.XSync(self.display, 0)
        self.fd = x.XConnectionNumber(self.display)

    def drain(self):
        ev = XEvent()
        while self.x.XPending(self.display):
            self.x.XNextEvent(self.display, ctypes.byref(ev))

    def wait_map(self, timeout):
        """Seconds (monotonic) at which the next top-level window was mapped."""
        ev = XEvent()
        end = time.monotonic() + timeout
        while True:
            while self.x.XPending(self.display):
                self.x.XNextEvent(self.display, ctypes.byref(ev))
                if ev.type == MAP_NOTIFY and not ev.xmap.override_redirect:
                    return time.monotonic()
            left = end - time.monotonic()
            if left <= 0:
                raise SystemExit("%s: no window was shown within %.0f s" % (_name(), timeout))
            select.select([self.fd], [], [], left)


class PointerAndMaps(MapWatcher):
    """The root window's map events, and XTEST's pointer."""

    def __init__(self):
        super().__init__()
        t = ctypes.CDLL("libXtst.so.6")
        t.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_ulong]
        t.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.t = t

    def move(self, x, y):
        self.t.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x.XSync(self.display, 0)

    def click(self):
        """Presses and releases the first button; the moment it was sent."""
        sent = time.monotonic()
        self.t.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.t.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x.XSync(self.display, 0)
        return sent

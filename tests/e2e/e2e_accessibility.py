"""What a screen reader finds in the real program, read over AT-SPI with
pyatspi: the test starts at-spi2-core's accessibility bus on the private
session bus of tests/support/xsession.sh, and the program, with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1, joins it. Every control that a user can
see or use, in every window, has a role and a name (one table); the windows
are opened by the screen reader's own press actions; and pressing the
check-mail icon runs a check against our fake POP3 server and opens the game
window with the count, as a click does."""

import os
import re
import subprocess
import sys
import time
import unittest
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pemtak_driver as d  # noqa: E402

try:
    import pyatspi
    from gi.repository import Atspi
except ImportError as e:  # pragma: no cover
    sys.exit("e2e_accessibility: pyatspi is missing (%s): scripts/setup --tests installs python3-pyatspi" % e)

# pyatspi still calls the older names of libatspi's calls.
warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")

PROGRAM = os.environ.get("PEMTAK_PROGRAM", "build/pemtak")
# Bounds for a loaded two-core machine.
STARTUP = 30.0
WINDOW = 15.0

STRIP = d.MAIN_CAPTION
SETTINGS = "設定"
SERVER = "サーバー設定"
IDPASS = "ID,PASS"
NOTICE = "新着メールはありませんでした。"
GAME = "一匹はダミーだよ！"

CELL_PLACES = ("左上", "上", "右上", "左", "中央", "右", "左下", "下", "右下")

# Every control a user can see or use: window, AT-SPI role, name (a
# pattern where the name follows the game).
CONTROLS = [
    (STRIP, "push button", "常に手前表示"),
    (STRIP, "text", "時計"),
    (STRIP, "push button", "（チェック）受信"),
    (STRIP, "push button", "設定"),
    (STRIP, "push button", "ヤムコ、HP"),
    (STRIP, "push button", "切断"),
    (NOTICE, "text", "新着メールはありませんでした。"),
    (SETTINGS, "push button", "ID/PASS"),
    (SETTINGS, "push button", "POPサーバー"),
    (SETTINGS, "check box", "新着がなければ接続を切断する。"),
    (SETTINGS, "label", "新着がなければ接続を切断する。"),
    (SETTINGS, "push button", "ツバリコ叩き"),
    (IDPASS, "label", "ID"),
    (IDPASS, "text", "ID"),
    (IDPASS, "label", "Password"),
    (IDPASS, "password text", "Password"),
    (IDPASS, "check box", "IDパスワードを保存する"),
    (IDPASS, "label", "IDパスワードを保存する"),
    (IDPASS, "push button", "OK"),
    (IDPASS, "push button", "Cancel"),
    (SERVER, "label", "SMTPサーバー名(S)"),
    (SERVER, "text", "SMTPサーバー名"),
    (SERVER, "label", "POP3サーバー名(P)"),
    (SERVER, "text", "POP3サーバー名"),
    (SERVER, "label", "メールアドレス(M)"),
    (SERVER, "text", "メールアドレス"),
    (SERVER, "check box", "APOP を使用する"),
    (SERVER, "push button", "設定"),
    (SERVER, "push button", "中止"),
] + [(GAME, "push button", re.compile(place + "、(穴|モグラ|当たり)")) for place in CELL_PLACES] + [
    (GAME, "progress bar", "得点"),
    (GAME, "label", "得点"),
    (GAME, "text", "得点"),
    (GAME, "label", "新着数"),
    (GAME, "text", "新着数"),
    (GAME, "label", "ツバリコなメールチェッカー"),
    (GAME, "push button", "Start"),
]

# Roles that say nothing of their own: a line between controls.
SILENT_ROLES = {"separator"}
# What each kind of control offers to do.
ACTIONS = {"push button": "Press", "check box": "Toggle"}


def bus_launcher():
    for path in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.access(path, os.X_OK):
            return path
    raise AssertionError("at-spi-bus-launcher not found: scripts/setup --tests installs at-spi2-core")


class AccessibilityBus:
    """at-spi2-core's accessibility bus on the session bus we run in; a Qt
    program joins it only if it is there before the program starts."""

    def __init__(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise AssertionError("no session bus: run under tests/support/xsession.sh")
        self.process = subprocess.Popen([bus_launcher(), "--launch-immediately"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        if not d.wait_until(self._address, STARTUP, 0.1):
            self.stop()
            raise AssertionError("the accessibility bus did not come up within %d s" % STARTUP)

    def _address(self):
        r = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress"], capture_output=True, text=True, timeout=10)
        return r.returncode == 0 and "unix:" in r.stdout

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)


def _quiet(read, default=None):
    """A read of a remote object that may be gone or busy: default then."""
    try:
        return read()
    except Exception:  # GLib.Error from the bus, a defunct object
        return default


def descendants(acc):
    for i in range(_quiet(lambda: acc.childCount, 0)):
        child = _quiet(lambda: acc.getChildAtIndex(i))
        if child is not None:
            yield child
            yield from descendants(child)


def visible(acc):
    return _quiet(lambda: acc.getState().contains(pyatspi.STATE_VISIBLE), False)


def describe(acc):
    return "%s %r" % (_quiet(acc.getRoleName, "?"), _quiet(lambda: acc.name, "?"))


def matches(expected, name):
    return expected.fullmatch(name) is not None if isinstance(expected, re.Pattern) else expected == name


class ScreenReader:
    """Reads one program over AT-SPI, every read live from the program."""

    def __init__(self, pid):
        self.pid = pid
        # Each call waits up to 10 s for a loaded machine; the first up to 30 s.
        Atspi.set_timeout(10000, 30000)
        self.app = d.wait_until(self._find_app, STARTUP, 0.2)
        if self.app is None:
            raise AssertionError("pid %d did not join the accessibility bus within %d s" % (pid, STARTUP))
        self.app.set_cache_mask(Atspi.Cache.NONE)

    def _find_app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.clear_cache()
        for i in range(_quiet(lambda: desktop.childCount, 0)):
            app = _quiet(lambda: desktop.getChildAtIndex(i))
            if app is not None and _quiet(app.get_process_id) == self.pid:
                return app
        return None

    def windows(self):
        return [w for w in descendants_top(self.app) if visible(w)]

    def window(self, title, timeout=WINDOW):
        """The visible window of that name, once it is there."""
        found = d.wait_until(lambda: [w for w in self.windows() if _quiet(lambda: w.name) == title], timeout, 0.1)
        if not found:
            raise AssertionError("no window %r within %d s; there are %s" % (
                title, timeout, [describe(w) for w in self.windows()]))
        return found[0]

    def control(self, window, role, name):
        for acc in descendants(window):
            if _quiet(acc.getRoleName) == role and _quiet(lambda: acc.name) == name:
                return acc
        raise AssertionError("no %s %r in %s" % (role, name, describe(window)))

    def act(self, acc, action):
        iface = acc.queryAction()
        names = [iface.getName(i) for i in range(iface.nActions)]
        if action not in names:
            raise AssertionError("%s offers %s, not %s" % (describe(acc), names, action))
        iface.doAction(names.index(action))

    def press(self, window, role, name):
        self.act(self.control(window, role, name), ACTIONS[role])

    def text(self, acc):
        t = acc.queryText()
        return t.getText(0, t.characterCount)


def descendants_top(app):
    """The program's top-level windows."""
    for i in range(_quiet(lambda: app.childCount, 0)):
        w = _quiet(lambda: app.getChildAtIndex(i))
        if w is not None:
            yield w


def children_of(pid):
    """Processes whose parent is pid."""
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/stat" % entry) as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    return found


class Accessibility(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bus = AccessibilityBus()

    @classmethod
    def tearDownClass(cls):
        cls.bus.stop()

    def setUp(self):
        self.copy = d.ProgramCopy(PROGRAM)
        self.addCleanup(self.copy.stop)
        # The pointer away from the strip, whose caption follows it.
        d.move_pointer(0, 0)

    def start(self, server):
        self.copy.configure(pop3=server.address())
        # Allowed at an earlier check: no question box comes before the login.
        self.copy.remember_clear_login()
        process = self.copy.start(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        return ScreenReader(process.pid)

    def test_every_control_has_a_role_and_a_name(self):
        server = d.FakePop3(messages=0)
        self.addCleanup(server.stop)
        reader = self.start(server)

        # Each window opened as a screen reader's user would: by press actions.
        seen = {STRIP: reader.window(STRIP)}
        reader.press(seen[STRIP], "push button", "（チェック）受信")
        seen[NOTICE] = reader.window(NOTICE)
        self.assertTrue(server.wait_command("QUIT", WINDOW), server.commands())
        reader.press(seen[STRIP], "push button", "設定")
        seen[SETTINGS] = reader.window(SETTINGS)
        reader.press(seen[SETTINGS], "push button", "ID/PASS")
        seen[IDPASS] = reader.window(IDPASS)
        reader.press(seen[SETTINGS], "push button", "POPサーバー")
        seen[SERVER] = reader.window(SERVER)
        reader.press(seen[SETTINGS], "push button", "ツバリコ叩き")
        seen[GAME] = reader.window(GAME)

        for title, window in seen.items():
            with self.subTest(window=title):
                self.assertEqual(_quiet(window.getRoleName), "frame")
                expected = [(role, name) for t, role, name in CONTROLS if t == title]
                found = [acc for acc in descendants(window) if visible(acc)]
                unnamed = [describe(acc) for acc in found
                           if _quiet(acc.getRoleName) not in SILENT_ROLES and not _quiet(lambda: acc.name)]
                self.assertEqual(unnamed, [], "controls without a name")
                for acc in found:
                    role, name = _quiet(acc.getRoleName), _quiet(lambda: acc.name)
                    if role in SILENT_ROLES:
                        continue
                    self.assertTrue(any(r == role and matches(n, name) for r, n in expected),
                                    "%s in %s is not in the table" % (describe(acc), title))
                    if role in ACTIONS:
                        action = acc.queryAction()
                        names = [action.getName(i) for i in range(action.nActions)]
                        self.assertIn(ACTIONS[role], names, describe(acc))
                for role, name in expected:
                    self.assertTrue(any(_quiet(acc.getRoleName) == role and matches(name, _quiet(lambda: acc.name))
                                        for acc in found), "no %s %r in %s" % (role, name, title))
        # The program joined the bus it was given, and started none of its own.
        self.assertEqual(children_of(self.copy.process.pid), [])

    def test_pressing_the_check_icon_opens_the_game(self):
        server = d.FakePop3(messages=3)
        self.addCleanup(server.stop)
        reader = self.start(server)
        strip = reader.window(STRIP)
        reader.press(strip, "push button", "（チェック）受信")
        game = reader.window(GAME)
        self.assertEqual(reader.text(reader.control(game, "text", "新着数")), "3")
        # The check a click runs: the mailbox counted, nothing retrieved or deleted.
        self.assertTrue(server.wait_command("QUIT", WINDOW), server.commands())
        commands = server.commands()
        self.assertIn("STAT", commands)
        self.assertEqual([c for c in commands if c.split(" ")[0] in ("RETR", "TOP", "DELE")], [])
        self.assertEqual([w for w in reader.windows() if _quiet(lambda: w.name) == NOTICE], [])
        self.assertTrue(self.copy.running())

    def test_a_press_that_opens_a_message_box_does_not_wait_for_it(self):
        server = d.FakePop3()
        self.addCleanup(server.stop)
        reader = self.start(server)
        strip = reader.window(STRIP)
        began = time.monotonic()
        reader.press(strip, "push button", "常に手前表示")
        # The screen reader has its answer before the box is answered.
        self.assertLess(time.monotonic() - began, 5.0)
        box = reader.window("Pemtak")
        reader.control(box, "label", "常に手前表示が設定されました。")
        reader.press(box, "push button", "OK")
        self.assertTrue(d.wait_until(lambda: not [w for w in reader.windows() if _quiet(lambda: w.name) == "Pemtak"],
                                     WINDOW), "the box is still open")
        main = d.wait_window(STRIP)
        self.assertTrue(d.wait_until(main.is_above, 5), "the strip is not above the others")


if __name__ == "__main__":
    unittest.main()

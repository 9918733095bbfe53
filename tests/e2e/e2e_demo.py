"""The demo, "scripts/run --demo", as a newcomer runs it: the strip appears, a
click on the check-mail icon opens the game window with the demo mailbox's
count, and closing the strip ends the demo, its server and its folders.
Writes a picture of the result (the strip above the game window):
e2e_demo.py [output.png].

The script runs from a copy of the source tree's scripts whose build step does
nothing and whose build folder is the real one, so a test never rebuilds."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pemtak_driver as d  # noqa: E402

PROGRAM = os.environ.get("PEMTAK_PROGRAM", "build/pemtak")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GAME_CAPTION = "一匹はダミーだよ！"
PICTURE7 = (146, 10)
TEXT2 = (224, 289)
OUTPUT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else "demo.png")


def compose(strip_png, game_png, out):
    """The strip centred above the game window on a plain background."""
    background = "#dcdcdc"
    subprocess.run(["convert", "-background", background, "-gravity", "center", strip_png,
                    "-size", "1x14", "xc:" + background, game_png, "-append",
                    "-bordercolor", background, "-border", "14", out], check=True)


def program_environment(executable):
    """The environment of the running process of that executable."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if os.readlink("/proc/%s/exe" % pid) == executable:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    pairs = [e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e]
                return {k.decode(): v.decode(errors="replace") for k, v in pairs}
        except OSError:
            pass
    raise AssertionError("no process runs " + executable)


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), 1).close()
        return True
    except OSError:
        return False


class Demo(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pemtak-demo-test-")
        self.addCleanup(shutil.rmtree, self.root, True)
        scripts = os.path.join(self.root, "tree", "scripts")
        os.makedirs(scripts)
        shutil.copy2(os.path.join(SOURCE, "scripts", "run"), scripts)
        with open(os.path.join(scripts, "setup"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(scripts, "setup"), 0o755)
        os.symlink(os.path.dirname(os.path.abspath(PROGRAM)), os.path.join(self.root, "tree", "build"))
        self.tmp = os.path.join(self.root, "tmp")
        os.makedirs(self.tmp)
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.run = None

    def tearDown(self):
        # The run script and everything under it live in a session of their own.
        if self.run is not None and self.run.poll() is None:
            os.killpg(self.run.pid, signal.SIGKILL)
            self.run.wait(5)
        if self.run is not None:
            self.run.stdout.close()

    def test_demo_checks_its_mailbox_and_cleans_up(self):
        os.chmod(self.home, 0o700)
        env = dict(os.environ, TMPDIR=self.tmp, HOME=self.home, XDG_RUNTIME_DIR=self.home, QT_QPA_PLATFORM="xcb")
        # The user's own folders are the defaults under HOME.
        for name in ("WAYLAND_DISPLAY", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"):
            env.pop(name, None)
        self.run = subprocess.Popen([os.path.join(self.root, "tree", "scripts", "run"), "--demo"], env=env,
                                    cwd=self.root, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    start_new_session=True, text=True)
        main = d.wait_window(d.MAIN_CAPTION, 20)
        # What the script said it serves, and that it tells what to click.
        said = self.run.stdout.readline() + self.run.stdout.readline()
        m = re.search(r"127\.0\.0\.1:(\d+)", said)
        self.assertTrue(m, said)
        self.assertIn("Click", said)
        port = int(m.group(1))
        self.assertTrue(port_open(port))
        # The program runs from a private copy, not from the build folder.
        copies = [n for n in os.listdir(self.tmp) if n.startswith("pemtak-demo.")]
        self.assertEqual(len(copies), 1, copies)
        with open(os.path.join(self.tmp, copies[0], "cwd", "zemlot.ini"), "rb") as f:
            self.assertIn(b"POP3=127.0.0.1:%d\r\n" % port, f.read())

        # The program's key, config and state folders lie in the throw-away folder.
        demo = os.path.join(self.tmp, copies[0])
        env = program_environment(os.path.join(demo, "program", "pemtak"))
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"):
            self.assertTrue(env.get(name, "").startswith(demo + os.sep), (name, env.get(name)))

        time.sleep(0.2)
        main.click(*PICTURE7)
        # The demo server speaks plain POP3: the user is asked, and says yes.
        d.agree_to_clear_login()
        game = d.wait_window(GAME_CAPTION, 15)
        self.picture(main, game)
        self.assertEqual(d.read_line_edit(game, *TEXT2), "4")

        main.close()
        self.assertEqual(self.run.wait(10), 0)
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith("pemtak-demo.")], [])
        self.assertFalse(port_open(port), "the demo server still runs")
        # Nothing of the demo's state (its key among it) went to the user's folders.
        left = [os.path.relpath(os.path.join(top, n), self.home)
                for top, dirs, files in os.walk(self.home) for n in dirs + files]
        self.assertEqual([p for p in left if not p.startswith(".cache")], [])

    def picture(self, main, game):
        # Both windows open centred, the game over the strip: set the game below it.
        s = main.info()
        left, right, top, bottom = main.frame_extents()
        g = game.info()
        subprocess.run(["xdotool", "windowmove", str(game.id), str(s["x"] + s["width"] // 2 - g["width"] // 2),
                        str(s["y"] + s["height"] + bottom + 40)], check=True)
        self.assertTrue(d.wait_until(lambda: game.info()["y"] > s["y"] + s["height"], 5))
        # Away from both windows, so that the strip's caption is its own.
        d.move_pointer(5, 5)
        time.sleep(1.2)  # the strip's clock tick replaces the status text
        strip_png = os.path.join(self.root, "strip.png")
        game_png = os.path.join(self.root, "game.png")
        main.screenshot(strip_png)
        game.screenshot(game_png)
        compose(strip_png, game_png, OUTPUT)
        print("wrote", OUTPUT, file=sys.stderr)


if __name__ == "__main__":
    unittest.main()

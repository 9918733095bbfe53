"""One running program per program folder, with the real program under an X
server and openbox: a later start in the same folder, from any working
folder, brings the running strip to the front and ends with status 0 without
starting up; a start from another folder is a program of its own; a program
killed with SIGKILL does not keep the next one from starting."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pemtak_driver as d  # noqa: E402

PROGRAM = os.environ.get("PEMTAK_PROGRAM", "build/pemtak")
# A window manager may refuse the keyboard to a request that comes this soon
# after the user's last input elsewhere (openbox: OB_EVENT_USER_TIME_DELAY).
USER_TIME_DELAY = 0.6


def strips():
    return d.find_windows(d.MAIN_CAPTION)


def active_window():
    return int(d._run("xdotool", "getactivewindow").strip() or 0)


# A point of the strip's clock, where a click does nothing.
CLOCK = (60, 10)


class OneInstance(unittest.TestCase):
    def setUp(self):
        # The program folders share one runtime folder, as they do in a session.
        self.runtime = tempfile.mkdtemp(prefix="pemtak-runtime-")
        os.chmod(self.runtime, 0o700)
        self.addCleanup(shutil.rmtree, self.runtime, True)
        d.startup_messages()  # listens from here on

    def program(self):
        copy = d.ProgramCopy(PROGRAM)
        copy.configure()
        self.addCleanup(copy.stop)
        return copy

    def start(self, copy):
        """Starts the copy's program; its strip, once the window manager has it."""
        before = {w.id for w in strips()}
        copy.start(XDG_RUNTIME_DIR=self.runtime)
        found = d.wait_until(lambda: [w for w in strips() if w.id not in before and d.managed(w)], 20)
        self.assertTrue(found, "no strip of %s" % copy.program_dir)
        return found[0]

    def start_again(self, copy, **env):
        """A later start of the copy's program from an empty working folder (no
        zemlot.ini: a start-up there would open the server dialog)."""
        elsewhere = tempfile.mkdtemp(prefix="pemtak-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        environment = copy.environment()
        environment["XDG_RUNTIME_DIR"] = self.runtime
        environment.pop("DESKTOP_STARTUP_ID", None)
        environment.update(env)
        return subprocess.run([os.path.join(copy.program_dir, "pemtak")], cwd=elsewhere, env=environment,
                              capture_output=True, text=True, timeout=20)

    def test_a_later_start_in_the_folder_brings_its_strip_to_the_front(self):
        # Whether the later start has a launcher's startup ID; without one, its
        # request carries the X server's time when it started.
        for row, with_startup_id in (("a launcher's start, with a startup ID", True),
                                     ("a shell's start, without one", False)):
            with self.subTest(row):
                self.later_start(with_startup_id)

    def later_start(self, with_startup_id):
        first_copy, other_copy = self.program(), self.program()
        first = self.start(first_copy)
        # Another program folder: a program of its own. The user clicks its strip.
        other = self.start(other_copy)
        self.assertEqual(len(strips()), 2)
        self.assertTrue(other.focus())
        other.click(*CLOCK)
        self.assertTrue(d.wait_until(lambda: active_window() == other.id and d.stacking()[-1] == other.id, 5))
        time.sleep(USER_TIME_DELAY)

        env = {}
        launched = d.server_time()
        if with_startup_id:
            env["DESKTOP_STARTUP_ID"] = "e2e-launch-%d-%d_TIME%d" % (os.getpid(), len(d.startup_messages()), launched)
        asked_before = len(d.activation_requests())
        began = time.monotonic()
        run = self.start_again(first_copy, **env)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
        self.assertLess(time.monotonic() - began, 5)

        self.assertTrue(d.wait_until(lambda: active_window() == first.id and d.stacking()[-1] == first.id, 5),
                        "active: %x, stacking %s" % (active_window(), d.stacking()))
        # The window manager was asked by the program, with the launch's time.
        requests = [r for r in d.activation_requests()[asked_before:] if r[0] == first.id]
        self.assertEqual(len(requests), 1, d.activation_requests())
        _, source, timestamp = requests[0]
        self.assertEqual(source, 1)
        if with_startup_id:
            self.assertEqual(timestamp, launched)
        else:
            self.assertGreaterEqual(timestamp, launched)
            self.assertLessEqual(timestamp, d.server_time())
        # Handed over before any start-up: no third strip, no dialog.
        time.sleep(0.5)
        self.assertEqual(sorted(w.id for w in strips()), sorted([first.id, other.id]))
        self.assertEqual(d.find_windows("サーバー設定"), [])
        self.assertTrue(first_copy.running() and other_copy.running())
        if with_startup_id:
            startup_id = env["DESKTOP_STARTUP_ID"]
            self.assertIn('"%s"' % startup_id, d._run("xprop", "-id", str(first.id), "_NET_STARTUP_ID"))
            self.assertTrue(d.wait_until(lambda: "remove: ID=" + startup_id in d.startup_messages(), 5),
                            d.startup_messages())
        first_copy.stop()
        other_copy.stop()
        self.assertTrue(d.wait_until(lambda: not strips(), 5))

    def test_a_killed_program_does_not_keep_the_next_from_starting(self):
        copy = self.program()
        self.start(copy)
        copy.process.send_signal(signal.SIGKILL)
        copy.process.wait(10)
        self.assertTrue(d.wait_until(lambda: not strips(), 5))
        # Its lock and socket are still there.
        self.assertEqual(len([n for n in os.listdir(self.runtime) if n.startswith("pemtak-")]), 2)
        strip = self.start(copy)
        self.assertTrue(copy.running())
        self.assertTrue(strip.info()["viewable"])
        # The new one answers later starts.
        run = self.start_again(copy)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(len(strips()), 1)

    def test_a_closed_program_leaves_nothing_in_the_runtime_folder(self):
        copy = self.program()
        strip = self.start(copy)
        self.assertEqual(len(os.listdir(self.runtime)), 2)
        strip.close()
        self.assertEqual(copy.wait_exit(5), 0)
        self.assertEqual(os.listdir(self.runtime), [])


if __name__ == "__main__":
    unittest.main()

"""The real program, started from a private program folder: the start-up
windows of a first run, and the ways the process ends."""

import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pemtak_driver as d  # noqa: E402

PROGRAM = os.environ.get("PEMTAK_PROGRAM", "build/pemtak")


def processes_with_home(home):
    """Command lines of the processes still running with this HOME."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if b"\0HOME=" + home.encode() + b"\0" in b"\0" + f.read():
                    with open("/proc/%s/cmdline" % pid, "rb") as c:
                        found.append(c.read().replace(b"\0", b" ").decode(errors="replace"))
        except OSError:
            pass
    return found


class FirstRun(unittest.TestCase):
    def setUp(self):
        self.copy = d.ProgramCopy(PROGRAM)
        self.addCleanup(self.copy.stop)

    def test_no_settings_shows_the_three_start_up_windows(self):
        self.copy.start()
        main = d.wait_window(d.MAIN_CAPTION)
        server = d.wait_window("サーバー設定")
        idpass = d.wait_window("ID,PASS")
        for w in (main, server, idpass):
            self.assertTrue(w.info()["viewable"], w)
        # The settings window exists hidden; the notice and the game are not there.
        time.sleep(0.3)
        self.assertEqual(d.find_windows("設定"), [])
        self.assertEqual(d.find_windows("一匹はダミーだよ！"), [])
        self.assertTrue(self.copy.running())
        # The program never creates files of its own at start-up.
        self.assertEqual(os.listdir(self.copy.work_dir), [])
        self.assertEqual(os.listdir(self.copy.data_dir), [])

    def test_closing_a_dialog_keeps_running_closing_the_strip_ends(self):
        self.copy.start()
        main = d.wait_window(d.MAIN_CAPTION)
        idpass = d.wait_window("ID,PASS")
        d.wait_window("サーバー設定")
        idpass.close()
        self.assertTrue(d.wait_until(lambda: not d.find_windows("ID,PASS"), 5),
                        d._run("xprop", "-id", str(idpass.id)) + str(self.copy.running()))
        time.sleep(0.3)
        self.assertTrue(self.copy.running())
        # The server dialog is still open when the strip closes: the process ends all the same.
        main.close()
        self.assertEqual(self.copy.wait_exit(5), 0)
        # No other window's Unload ran: the hidden settings window stored no option,
        # the server dialog saved no server settings.
        self.assertEqual(os.listdir(self.copy.data_dir), [])
        self.assertEqual(os.listdir(self.copy.work_dir), [])

    def test_no_session_bus_is_started_and_nothing_outlives_the_program(self):
        # No session bus address and none in the runtime folder.
        self.copy.configure()
        self.assertFalse(os.path.exists(os.path.join(self.copy.home, "bus")))
        self.copy.start(DBUS_SESSION_BUS_ADDRESS=None)
        main = d.wait_window(d.MAIN_CAPTION)
        time.sleep(0.5)
        main.close()
        self.assertEqual(self.copy.wait_exit(5), 0)
        # An autolaunched bus leaves its address under HOME, and its daemon runs on.
        self.assertFalse(os.path.exists(os.path.join(self.copy.home, ".dbus")))
        self.assertEqual(d.wait_until(lambda: not processes_with_home(self.copy.home), 2), True,
                         processes_with_home(self.copy.home))

    def test_qts_options_reach_qt(self):
        # As a session manager restarts it, and with the display named on the
        # command line only: without -display there is no display to open.
        display = os.environ["DISPLAY"]
        self.copy.configure()
        self.copy.start("--display", display, "-style", "fusion", "-session", "1a2b3c_1700000000",
                        DISPLAY=None)
        main = d.wait_window(d.MAIN_CAPTION)
        self.assertTrue(self.copy.running())
        main.close()
        self.assertEqual(self.copy.wait_exit(5), 0)

    def test_sigterm_ends_the_process(self):
        self.copy.configure()
        self.copy.start()
        d.wait_window(d.MAIN_CAPTION)
        self.copy.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.copy.wait_exit(5), 0)
        # Ending is no close of the settings window: the option file is untouched.
        with open(os.path.join(self.copy.data_dir, "ini.ini"), "rb") as f:
            self.assertEqual(f.read(), b"[EXEINI]\r\nNUMBER=0\r\n")

    def test_the_running_program_leaves_no_core_and_survives_a_size_limit(self):
        self.copy.configure()
        self.copy.start()
        d.wait_window(d.MAIN_CAPTION)
        pid = self.copy.process.pid
        with open("/proc/%d/limits" % pid) as f:
            core = [line.split() for line in f if line.startswith("Max core file size")][0]
        self.assertEqual(core[4], "0", core)
        with open("/proc/%d/status" % pid) as f:
            caught = int([line.split()[1] for line in f if line.startswith("SigCgt:")][0], 16)
        self.assertTrue(caught & (1 << (signal.SIGXFSZ - 1)), hex(caught))


if __name__ == "__main__":
    unittest.main()

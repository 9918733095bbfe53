"""The real program while a check waits for a slow server (our fake server,
answering every command seconds late): the strip, minimised and restored,
paints again at once; a click on another icon is dropped, not kept for later;
closing the strip, or SIGTERM, ends the program within a second, with its
settings files as they were."""

import os
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pemtak_driver as d  # noqa: E402

PROGRAM = os.environ.get("PEMTAK_PROGRAM", "build/pemtak")
GAME_CAPTION = "一匹はダミーだよ！"
SETTINGS_CAPTION = "設定"
# Client-area points of the strip: the check-mail icon Picture7 and the
# settings icon Picture1; the three icons right of the clock, as a region.
PICTURE7 = (146, 10)
PICTURE1 = (170, 10)
ICONS = (136, 0, 71, 21)


def snapshot(*folders):
    """Every plain file below the folders with its bytes."""
    files = {}
    for folder in folders:
        for root, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(root, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        files[path] = f.read()
    return files


class SlowCheck(unittest.TestCase):
    def setUp(self):
        self.copy = d.ProgramCopy(PROGRAM)
        self.addCleanup(self.copy.stop)

    def start_slow_check(self, delay_ms):
        """The program, started, and a check that now waits for the server's
        reply to its first command (CAPA)."""
        server = d.FakePop3(messages=1, extra=["--delay", str(delay_ms)])
        self.addCleanup(server.stop)
        self.copy.configure(pop3=server.address())
        # Asked and answered at an earlier check: no question box in between.
        self.copy.remember_clear_login()
        self.copy.start()
        main = d.wait_window(d.MAIN_CAPTION)
        time.sleep(0.3)
        return server, main

    def test_the_strip_paints_and_drops_clicks_during_a_check(self):
        server, main = self.start_slow_check(2000)
        # Out of the way of the game window, which opens in the middle of the screen.
        self.assertTrue(main.move(40, 60), main.info())
        time.sleep(0.2)
        shots = tempfile.mkdtemp(prefix="pemtak-e2e-shots-", dir=self.copy.root)
        before, during = os.path.join(shots, "before.png"), os.path.join(shots, "during.png")
        main.screenshot(before, with_frame=False)
        icons = d.pixels(before, ICONS)
        self.assertGreater(len(set(icons)), 10, "the icons are not on the strip")

        main.click(*PICTURE7)
        self.assertTrue(server.wait_command("CAPA"), server.commands())
        self.assertTrue(main.minimize(), "the strip was not minimised")
        self.assertTrue(main.restore(), "the strip did not come back")
        # Painted again while the check still waits for the server.
        def icons_shown():
            main.screenshot(during, with_frame=False)
            return d.pixels(during, ICONS) == icons

        self.assertTrue(d.wait_until(icons_shown, 2), "the strip was not painted again after it was restored")
        self.assertNotIn("QUIT", server.commands(), "the check ended meanwhile")

        # A click on the settings icon meanwhile is dropped, not kept for later.
        main.click(*PICTURE1)
        d.wait_window(GAME_CAPTION, 30)
        time.sleep(1.0)
        self.assertEqual(d.find_windows(SETTINGS_CAPTION), [])
        # After the check the strip takes clicks again.
        main.click(*PICTURE1)
        d.wait_window(SETTINGS_CAPTION, 10)
        self.assertTrue(self.copy.running())

    def test_an_end_during_a_check_ends_the_program_within_a_second(self):
        for how in ("close box", "SIGTERM"):
            with self.subTest(how):
                server, main = self.start_slow_check(20000)
                settings = (self.copy.data_dir, self.copy.work_dir, self.copy.home)
                files = snapshot(*settings)
                self.assertIn(os.path.join(self.copy.data_dir, "iniIdPass.ini"), files)
                main.click(*PICTURE7)
                self.assertTrue(server.wait_command("CAPA"), server.commands())
                time.sleep(0.2)
                asked = time.monotonic()
                if how == "close box":
                    main.close()
                else:
                    self.copy.process.send_signal(signal.SIGTERM)
                status = self.copy.wait_exit(5.0)
                took = time.monotonic() - asked
                self.assertEqual(status, 0)
                self.assertLess(took, 1.0)
                # Nothing half-written, nothing left behind.
                self.assertEqual(snapshot(*settings), files)
                server.stop()


if __name__ == "__main__":
    unittest.main()

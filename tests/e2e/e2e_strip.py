"""The strip of the real program with the real pointer: the always-on-top icon
(the message first, then the window manager keeps the strip above, in the same
place; the next click makes it ordinary again) and the hover captions."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pemtak_driver as d  # noqa: E402

PROGRAM = os.environ.get("PEMTAK_PROGRAM", "build/pemtak")


class Strip(unittest.TestCase):
    def setUp(self):
        self.copy = d.ProgramCopy(PROGRAM)
        self.addCleanup(self.copy.stop)
        self.copy.configure()

    def toggle(self, main, expect_text_set):
        main.click(10, 10)
        box = d.wait_window("Pemtak")
        # The box is open and the window has not changed yet.
        time.sleep(0.2)
        self.assertEqual(main.is_above(), not expect_text_set)
        d.press("Return")
        self.assertTrue(d.wait_until(lambda: not box.info()["viewable"], 5), "message box still open")

    def test_toggle_keeps_the_position(self):
        self.copy.start()
        main = d.wait_window(d.MAIN_CAPTION)
        time.sleep(0.3)
        before = main.info()
        self.assertFalse(main.is_above())

        self.toggle(main, True)
        self.assertTrue(d.wait_until(main.is_above, 5), "not above after the first use")
        self.assertEqual(main.info(), before)

        self.toggle(main, False)
        self.assertTrue(d.wait_until(lambda: not main.is_above(), 5), "still above after the second use")
        self.assertEqual(main.info(), before)
        # The same native window all along; the pointer over the icon named it in the caption.
        self.assertEqual(main.title(), "常に手前表示")
        self.assertEqual([w.id for w in d.find_windows("常に手前表示")], [main.id])
        self.assertTrue(self.copy.running())

    def test_hover_captions_follow_the_real_pointer(self):
        self.copy.start()
        main = d.wait_window(d.MAIN_CAPTION)
        g = main.info()
        for x, caption in ((170, "設定"), (146, "（チェック）受信"), (194, "ヤムコ、HP"), (10, "常に手前表示")):
            main.move_pointer(x, 10)
            self.assertTrue(d.wait_until(lambda: main.title() == caption, 3), (caption, main.title()))
        # Out of the window, then over a gap: the caption stays.
        d.move_pointer(g["x"] + 100, g["y"] + 200)
        main.move_pointer(158, 10)
        time.sleep(0.3)
        self.assertEqual(main.title(), "常に手前表示")
        main.move_pointer(60, 10)
        self.assertTrue(d.wait_until(lambda: main.title() == d.MAIN_CAPTION, 3), main.title())


if __name__ == "__main__":
    unittest.main()

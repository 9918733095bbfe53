"""The always-on-top icon of the real program, clicked with the real pointer:
the message first, then the window manager keeps the strip above, in the same
place; the next click makes it ordinary again."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pemtak_driver as d  # noqa: E402

PROGRAM = os.environ.get("PEMTAK_PROGRAM", "build/pemtak")


class Topmost(unittest.TestCase):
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


if __name__ == "__main__":
    unittest.main()

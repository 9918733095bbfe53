"""A whole mail check of the real program, started by a real click on the
check-mail icon: against our fake POP3 server with three messages (the game
window shows the count; the server was asked for the count, and nothing was
retrieved or deleted), and against dovecot with a wrong password (the error
box with the server's reason, then the notice); the status text on screen
while the program waits for a slow server; one check for a double click; the
error box above an always-on-top strip; Enter or Space on the question before
a clear-text login sends no password."""

import os
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pemtak_driver as d  # noqa: E402

PROGRAM = os.environ.get("PEMTAK_PROGRAM", "build/pemtak")
GAME_CAPTION = "一匹はダミーだよ！"
ERROR_CAPTION = "エラー"
NOTICE_CAPTION = " "
# Client-area points: the check-mail icon Picture7 (2040 twips from the left,
# 21 x 21 pixels) and the game window's new-mail box Text2 (3120, 4200 twips).
PICTURE7 = (146, 10)
TEXT2 = (224, 289)
# Part of the clock box between the always-on-top icon and the clock's digits:
# the strip's dark red until a longer text, such as the status text, reaches it.
LEFT_OF_CLOCK = (23, 2, 14, 18)


def green_pixels(png, area):
    """Pixels of the clock's green (0, 255, 0 and its anti-aliased shades) in area of png."""
    return sum(g > 120 and r < 90 and b < 90 for r, g, b in d.pixels(png, area))


class CheckMail(unittest.TestCase):
    def setUp(self):
        self.copy = d.ProgramCopy(PROGRAM)
        self.addCleanup(self.copy.stop)

    def start_and_check(self):
        self.copy.start()
        main = d.wait_window(d.MAIN_CAPTION)
        time.sleep(0.2)
        main.click(*PICTURE7)
        d.agree_to_clear_login()
        return main

    def test_three_messages_open_the_game_with_the_count(self):
        server = d.FakePop3(user="user", password="pass", messages=3)
        self.addCleanup(server.stop)
        self.copy.configure(pop3=server.address(), user="user", password="pass")

        self.start_and_check()
        game = d.wait_window(GAME_CAPTION, 15)
        self.assertEqual(d.read_line_edit(game, *TEXT2), "3")

        self.assertTrue(server.wait_command("QUIT"), server.commands())
        commands = server.commands()
        self.assertIn("USER user", commands)
        self.assertIn("PASS pass", commands)
        self.assertIn("STAT", commands)
        self.assertEqual([c for c in commands if c.split(" ")[0] in ("RETR", "TOP", "DELE")], [])
        self.assertEqual(commands[-1], "QUIT")
        # Mail found: no notice, no error box; the program runs on.
        self.assertEqual(d.find_windows(NOTICE_CAPTION), [])
        self.assertEqual(d.find_windows(ERROR_CAPTION), [])
        self.assertTrue(self.copy.running())

    def test_status_text_shows_while_the_check_waits(self):
        # Every reply comes 700 ms late: the check waits for seconds.
        server = d.FakePop3(messages=1, extra=["--delay", "700"])
        self.addCleanup(server.stop)
        self.copy.configure(pop3=server.address())
        shots = tempfile.mkdtemp(prefix="pemtak-e2e-shots-", dir=self.copy.root)
        before, during = os.path.join(shots, "before.png"), os.path.join(shots, "during.png")

        self.copy.start()
        main = d.wait_window(d.MAIN_CAPTION)
        time.sleep(1.2)  # the clock shows the time
        main.screenshot(before, with_frame=False)
        # Asked and answered at an earlier check.
        self.copy.remember_clear_login()
        main.click(*PICTURE7)
        # Connected and logging in: the program waits for the server's reply.
        self.assertTrue(server.wait_command("USER user"), server.commands())
        main.screenshot(during, with_frame=False)
        self.assertNotIn("QUIT", server.commands())
        self.assertEqual(green_pixels(before, LEFT_OF_CLOCK), 0)
        self.assertGreater(green_pixels(during, LEFT_OF_CLOCK), 20)
        # The check ends as usual.
        d.wait_window(GAME_CAPTION, 20)

    def test_error_box_stays_above_a_topmost_strip(self):
        # Both open in the middle of the screen: a box below the strip would
        # hide the server's reason behind it.
        server = d.FakePop3()
        self.addCleanup(server.stop)
        self.copy.configure(pop3=server.address(), password="wrong")
        self.copy.start()
        main = d.wait_window(d.MAIN_CAPTION)
        time.sleep(0.2)
        main.click(10, 10)
        question = d.wait_window("Pemtak")
        d.press("Return")
        self.assertTrue(d.wait_until(lambda: not question.info()["viewable"], 5))
        self.assertTrue(d.wait_until(main.is_above, 5))

        main.click(*PICTURE7)
        d.agree_to_clear_login()
        box = d.wait_window(ERROR_CAPTION, 15)
        self.assertTrue(d.wait_until(lambda: d.stacking().index(box.id) > d.stacking().index(main.id), 3),
                        (d.stacking(), box, main))
        self.assertTrue(box.focus())
        d.press("Return")
        d.wait_window(NOTICE_CAPTION, 10)

    def test_a_double_click_checks_once(self):
        # The second click of a double click is no click of its own, even when
        # it reaches the program only after the check it started.
        server = d.FakePop3(messages=2)
        self.addCleanup(server.stop)
        self.copy.configure(pop3=server.address())
        self.copy.start()
        main = d.wait_window(d.MAIN_CAPTION)
        # Out of the way of the game window, which opens in the middle of the screen.
        self.assertTrue(main.move(40, 60), main.info())
        time.sleep(0.2)
        main.double_click(*PICTURE7)
        d.agree_to_clear_login()
        d.wait_window(GAME_CAPTION, 15)
        self.assertTrue(server.wait_command("QUIT"), server.commands())
        time.sleep(1.0)
        self.assertEqual(server.commands().count("QUIT"), 1, server.commands())
        # A later single click checks again.
        main.click(*PICTURE7)
        self.assertTrue(d.wait_until(lambda: server.commands().count("QUIT") == 2, 10), server.commands())

    def test_enter_or_space_on_the_question_sends_no_password(self):
        # No is the default button of the question: a key pressed in passing
        # sends nothing, and the answer is not remembered.
        server = d.FakePop3()
        self.addCleanup(server.stop)
        self.copy.configure(pop3=server.address())
        self.copy.start()
        main = d.wait_window(d.MAIN_CAPTION)
        # Out of the way of the boxes and the notice, which open in the middle of the screen.
        self.assertTrue(main.move(40, 60), main.info())
        time.sleep(0.2)
        for checks, key in enumerate(("Return", "space"), 1):
            with self.subTest(key):
                main.click(*PICTURE7)
                question = d.wait_window(d.QUESTION_CAPTION, 15)
                self.assertTrue(question.focus(), "the question has no focus")
                d.press(key)
                box = d.wait_window(ERROR_CAPTION, 10)
                self.assertTrue(box.focus(), "the error box has no focus")
                self.assertIn("ログインしませんでした", d.copy_text())
                d.press("Return")
                notice = d.wait_window(NOTICE_CAPTION, 10)
                self.assertTrue(d.wait_until(lambda: server.commands().count("QUIT") == checks, 5),
                                server.commands())
                self.assertEqual([c for c in server.commands() if c.split(" ")[0] in ("USER", "PASS", "APOP")], [])
                notice.close()
                self.assertTrue(d.wait_until(lambda: d.find_windows(NOTICE_CAPTION) == [], 5))

    def test_wrong_password_shows_the_servers_reason_then_the_notice(self):
        dovecot = d.Dovecot()
        self.addCleanup(dovecot.stop)
        dovecot.fill(2, 1000)
        self.copy.configure(pop3=dovecot.address(), user=dovecot.user, password="wrong-" + dovecot.password)

        main = self.start_and_check()
        box = d.wait_window(ERROR_CAPTION, 15)
        self.assertTrue(box.focus(), "the error box has no focus")
        text = d.copy_text()
        self.assertIn("ログインできませんでした。", text)
        self.assertIn("-ERR [AUTH] Authentication failed.", text)
        # The notice waits for the box.
        self.assertEqual(d.find_windows(NOTICE_CAPTION), [])

        # The box is modal: another click on the icon starts no second check.
        main.click(*PICTURE7)
        time.sleep(0.5)
        self.assertEqual(len(d.find_windows(ERROR_CAPTION)), 1)

        self.assertTrue(box.focus(), "the error box has no focus")
        d.press("Return")
        self.assertTrue(d.wait_until(lambda: not box.info()["viewable"], 5), "error box still open")
        notice = d.wait_window(NOTICE_CAPTION, 10)
        g = notice.info()
        self.assertEqual((g["width"], g["height"]), (305, 18))
        # One check only: one login was refused, no box follows.
        time.sleep(0.5)
        self.assertEqual(d.find_windows(ERROR_CAPTION), [])
        self.assertTrue(d.wait_until(lambda: "Password mismatch" in dovecot.log(), 3), dovecot.log())
        self.assertEqual(dovecot.log().count("Password mismatch"), 1, dovecot.log())
        self.assertTrue(self.copy.running())


if __name__ == "__main__":
    unittest.main()

"""Click benchmark: the time from a click on the strip's envelope to the game
window shown, for the real program against a private dovecot, beside the
floors of the same mailbox (bench/pop3floor.py), under the X server of
tests/support/xsession.sh:

    tests/support/xsession.sh python3 bench/clickbench.py [build folder] [runs] [delay ms]

Mailboxes of 10 and 10,000 messages of 10 KB, plain POP3, on loopback and
through bench/delayproxy.py (default 10 ms each way). The click is a real
button press and release sent with XTEST; "shown" is the X server's MapNotify
of the game window's frame, seen by this process on the root window. The
floors are timed from before they connect to the count. Median of N runs
(default 9) after one warm-up check; the goals: within 1.3 x the round-trip
floor through the link, within 2 x the all-at-once floor on 10,000 messages
at 0 ms (exit status 3 when one is missed).
"""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))
import pemtak_driver as d  # noqa: E402
from mapwatch import PointerAndMaps  # noqa: E402

FIXTURE = os.path.join(HERE, "..", "tests", "fixtures", "dovecot", "dovecotctl.py")
PROXY = os.path.join(HERE, "delayproxy.py")
FLOOR = os.path.join(HERE, "pop3floor.py")
GAME_CAPTION = "一匹はダミーだよ！"
PICTURE7 = (146, 10)  # the envelope, in the strip's client area
PASSWORD = "bench-password"
MAILBOXES = {"small": 10, "large": 10000}


def fixture(*args):
    r = subprocess.run([sys.executable, FIXTURE, *args], capture_output=True, text=True, timeout=300)
    if r.returncode != 0:
        raise SystemExit("dovecotctl.py %s: %s" % (args[0], r.stderr.strip()))
    return dict(line.split("=", 1) for line in r.stdout.splitlines() if "=" in line)


def floor(port, user, expect, mode):
    out = subprocess.run([sys.executable, FLOOR, "127.0.0.1", str(port), user, PASSWORD, "0", "", mode],
                         capture_output=True, text=True, timeout=60, check=True).stdout.split()
    if int(out[0]) != expect:
        raise SystemExit("the floor counted %s, expected %d" % (out[0], expect))
    return float(out[1])


def check_once(x, icon, expect, read=False):
    """One check from the click to the game window; the game is closed again.
    With read, the count the game shows is read too (a click and keys of its
    own, after the time is taken)."""
    x.move(*icon)
    time.sleep(0.1)
    x.drain()
    sent = x.click()
    shown = x.wait_map(30)
    games = d.find_windows(GAME_CAPTION)
    if len(games) != 1:
        raise SystemExit("clickbench.py: the window shown is not the game (%s)" % games)
    game = games[0]
    if read:
        text = d.read_line_edit(game, 224, 289)
        if text != str(expect):
            raise SystemExit("clickbench.py: the game shows %r, expected %d" % (text, expect))
    game.close()
    d.wait_until(lambda: not d.find_windows(GAME_CAPTION), 5)
    # Out of the double-click time, and the session's QUIT done.
    time.sleep(d.DOUBLE_CLICK_TIME + 0.2)
    return shown - sent


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    delay = float(sys.argv[3]) if len(sys.argv) > 3 else 10
    env = fixture("start", "--no-tls", "--owner", str(os.getpid()), "--lifetime", "3600")
    proxy = None
    try:
        for user, n in MAILBOXES.items():
            fixture("adduser", env["FIXTURE_DIR"], user, PASSWORD)
            fixture("fill", env["FIXTURE_DIR"], user, str(n), str(10 * 1024))
        proxy = subprocess.Popen([sys.executable, PROXY, env["POP3_PORT"], str(delay), "--lifetime", "3600"],
                                 stdout=subprocess.PIPE, text=True)
        proxy_port = int(proxy.stdout.readline().strip().split("=")[1])
        x = PointerAndMaps()
        rows = []
        for link, port in (("0 ms", int(env["POP3_PORT"])), ("+%g ms each way" % delay, proxy_port)):
            for user, n in MAILBOXES.items():
                copy = d.ProgramCopy(os.path.join(build, "pemtak"))
                try:
                    copy.configure(pop3="127.0.0.1:%d" % port, user=user, password=PASSWORD)
                    copy.remember_clear_login()
                    copy.start()
                    strip = d.wait_window(d.MAIN_CAPTION)
                    strip.move(40, 60)
                    g = strip.info()
                    icon = (g["x"] + PICTURE7[0], g["y"] + PICTURE7[1])
                    # Warm-up: dovecot's index, the game window made; the count it shows.
                    check_once(x, icon, n, read=True)
                    times = {"program": [], "rt": [], "all": []}
                    for _ in range(runs):
                        times["program"].append(check_once(x, icon, n))
                        times["rt"].append(floor(port, user, n, "rt"))
                        times["all"].append(floor(port, user, n, "all"))
                    rows.append(("%d, %s" % (n, link), {k: statistics.median(v) for k, v in times.items()},
                                 n, port != int(env["POP3_PORT"])))
                finally:
                    copy.stop()
        print("%-28s %9s %9s %10s %8s %9s  goal" % ("mailbox, link", "program", "floor rt", "floor all",
                                                    "prog/rt", "prog/all"))
        ok = True
        for name, med, n, delayed in rows:
            rt, alls = med["program"] / med["rt"], med["program"] / med["all"]
            goal, met = "", True
            if delayed:
                goal, met = "prog/rt <= 1.3", rt <= 1.3
            elif n == MAILBOXES["large"]:
                goal, met = "prog/all <= 2", alls <= 2.0
            ok = ok and met
            print("%-28s %9.4f %9.4f %10.4f %8.2f %9.2f  %s" % (
                name, med["program"], med["rt"], med["all"], rt, alls,
                goal + ("" if not goal else (" ok" if met else " MISSED"))))
        print("\nseconds: the program from the click to the game window shown, the floors from before "
              "connecting to the count; median of %d runs" % runs)
        return 0 if ok else 3
    finally:
        if proxy:
            proxy.terminate()
            proxy.wait(10)
        subprocess.run([sys.executable, FIXTURE, "stop", env["FIXTURE_DIR"], "--remove"], timeout=60)


if __name__ == "__main__":
    sys.exit(main())

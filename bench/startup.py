"""Start-up benchmark: the time from process start to the first window shown,
for Pemtak in a configured run (settings present, so the strip alone opens)
and for an empty Qt window, measured alternately under the same X server.

    tests/support/xsession.sh python3 bench/startup.py [build folder] [runs]

"Shown" is the X server's MapNotify of a new top-level window (or of its
window-manager frame), seen by this process on the root window.
"""

import os
import signal
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import pemtak_driver as d  # noqa: E402
from mapwatch import MapWatcher  # noqa: E402


def measure(watcher, argv, cwd, env):
    watcher.drain()
    start = time.monotonic()
    p = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shown = watcher.wait_map(20)
    p.send_signal(signal.SIGTERM)
    try:
        p.wait(5)
    except subprocess.TimeoutExpired:
        p.kill()
        p.wait()
    time.sleep(0.1)
    return (shown - start) * 1000.0


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    copy = d.ProgramCopy(os.path.join(build, "pemtak"))
    try:
        env = copy.environment()
        subprocess.run([os.path.join(build, "bench", "pemtak_bench_settings"), copy.program_dir], env=env,
                       check=True)
        with open(os.path.join(copy.work_dir, "zemlot.ini"), "wb") as f:
            f.write(b"SMTP=smtp.example.org\r\nPOP3=pop.example.org\r\nMAIL=a@example.org\r\nAPOP=0\r\n")
        watcher = MapWatcher()
        empty = [os.path.join(build, "bench", "pemtak_bench_emptywindow")]
        pemtak = [os.path.join(copy.program_dir, "pemtak")]
        # One warm-up of each, so that both start from a warm file cache.
        measure(watcher, empty, copy.work_dir, env)
        measure(watcher, pemtak, copy.work_dir, env)
        times = {"empty": [], "pemtak": []}
        for _ in range(runs):
            times["empty"].append(measure(watcher, empty, copy.work_dir, env))
            times["pemtak"].append(measure(watcher, pemtak, copy.work_dir, env))
        e = statistics.median(times["empty"])
        m = statistics.median(times["pemtak"])
        print("runs: %d each, median time to the first window shown" % runs)
        print("empty Qt window: %.1f ms (min %.1f, max %.1f)" % (e, min(times["empty"]), max(times["empty"])))
        print("pemtak:          %.1f ms (min %.1f, max %.1f)" % (m, min(times["pemtak"]), max(times["pemtak"])))
        print("ratio:           %.2f (target: at most 1.50)" % (m / e))
        return 0 if m / e <= 1.5 else 1
    finally:
        copy.stop()


if __name__ == "__main__":
    sys.exit(main())

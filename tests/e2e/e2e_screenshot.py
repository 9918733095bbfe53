"""A screenshot of the strip of the real program, with its frame, once the
clock shows the time: e2e_screenshot.py [output.png]."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pemtak_driver as d  # noqa: E402

PROGRAM = os.environ.get("PEMTAK_PROGRAM", "build/pemtak")


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-format", "%%[pixel:p{%d,%d}]" % (x, y), "info:-"],
                         capture_output=True, text=True, check=True).stdout
    return out.strip()


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "mainform.png")
    copy = d.ProgramCopy(PROGRAM)
    try:
        copy.configure()
        copy.start()
        main_window = d.wait_window(d.MAIN_CAPTION)
        # Park the pointer away from the strip so that the caption is the window's own.
        d.move_pointer(5, 5)
        time.sleep(1.8)  # the first clock tick
        left, _, top, _ = main_window.frame_extents()
        # The strip's red shows in the gap between two icons, once it is drawn
        # (a busy machine may draw it late).
        end = time.monotonic() + 10
        while True:
            main_window.screenshot(out)
            gap = pixel(out, left + 158, top + 10)
            if gap in ("srgb(64,0,0)", "rgb(64,0,0)") or time.monotonic() > end:
                break
            time.sleep(0.2)
        if gap not in ("srgb(64,0,0)", "rgb(64,0,0)"):
            print("unexpected colour in the gap:", gap)
            return 1
        print("wrote", out)
        return 0
    finally:
        copy.stop()


if __name__ == "__main__":
    sys.exit(main())

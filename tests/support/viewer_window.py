"""The viewer's window for the Python tests, through scripts/viewer-window,
the one window search the scripts use too. The title comes from the build
(ctest sets VIEWER_WINDOW_TITLE)."""

import os
import subprocess

HELPER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "viewer-window")
TITLE = os.environ.get("VIEWER_WINDOW_TITLE", "")
if not TITLE:
    raise SystemExit("VIEWER_WINDOW_TITLE is not set (ctest sets it from the build)")

# scripts/viewer-window wait: found, the process ended, the deadline passed.
FOUND, ENDED, TIMED_OUT = 0, 1, 2


def wait_for_window(pid, seconds):
    """(status, window id or None) for the mapped window of the viewer with
    process pid."""
    found = subprocess.run([HELPER, "wait", str(pid), str(int(seconds)), TITLE],
                           capture_output=True, text=True)
    words = found.stdout.split()
    return found.returncode, (words[0] if words else None)


def find_window():
    """The window titled as the viewer's, or None while there is none; for a
    viewer whose process is not known."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % TITLE],
                           capture_output=True, text=True)
    words = found.stdout.split()
    return words[0] if words else None


def press_escape(window):
    subprocess.run([HELPER, "escape", window], check=True)


def window_name(window):
    """The window's title exactly as the X server holds it."""
    return subprocess.run(["xdotool", "getwindowname", window], capture_output=True,
                          text=True, check=True).stdout.rstrip("\n")

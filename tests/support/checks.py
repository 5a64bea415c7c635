"""What the Python tests share besides the window: a failure that names
what went wrong, a check, a wait with a deadline, a process's name, scratch
folders of a run's own, and the real files' folder."""

import contextlib
import json
import os
import re
import shutil
import sys
import tempfile
import time

WAIT = 60.0  # seconds; generous for sanitizer builds on a busy machine


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=WAIT):
    """Polls probe() until it returns something true; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.02)


def process_name(pid):
    """The command name of process pid, or "" once it is gone."""
    try:
        with open("/proc/%s/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return ""


def make_scratch_dir(name):
    """A fresh, empty folder NAME-XXXXXX in the temporary folder ($TMPDIR or
    /tmp), which the caller removes (remove_scratch_dir)."""
    return tempfile.mkdtemp(prefix=name + "-")


def remove_scratch_dir(path):
    shutil.rmtree(path, ignore_errors=True)


@contextlib.contextmanager
def scratch_dir(name):
    """A fresh folder for one test's files, removed with everything in it
    when the block ends, however it ends: two runs at once never share a
    file, and nothing is left behind."""
    path = make_scratch_dir(name)
    try:
        yield path
    finally:
        remove_scratch_dir(path)


KEPT_RUNS = 10


def kept_dir(parent, name):
    """A fresh folder NAME-DATE-XXXXXX under parent for pictures a person
    may want to look at: unique to the run, kept afterwards, and printed.
    Only the KEPT_RUNS newest of them stay; a run still writing is among
    those."""
    os.makedirs(parent, exist_ok=True)
    path = tempfile.mkdtemp(prefix="%s-%s-" % (name, time.strftime("%Y%m%d-%H%M%S")), dir=parent)
    print("%s: kept in %s" % (name, path))
    # By the whole stem, so that "f3d" does not count (and remove) the runs
    # of "f3d-formats".
    stem = re.compile(re.escape(name) + r"-\d{8}-\d{6}-")
    runs = sorted(entry for entry in os.listdir(parent) if stem.match(entry))
    for old in runs[:-KEPT_RUNS]:
        shutil.rmtree(os.path.join(parent, old), ignore_errors=True)
    return path


def shared_dir(subfolder, default):
    """FOLDER/subfolder of the real files ($VIEWER_SHARED_DIR, else
    default), or None when it is missing: then the line that the summary of
    scripts/test collects is printed, the same line the C++ tests give; with
    $VIEWER_REQUIRE_SHARED set (as in CI) a missing folder is a failure."""
    root = os.environ.get("VIEWER_SHARED_DIR") or default
    path = os.path.join(root, subfolder)
    if os.path.isdir(path):
        return path
    line = ("no real files: %s is missing (set VIEWER_SHARED_DIR to the folder holding %s/)"
            % (path, subfolder))
    required = os.environ.get("VIEWER_REQUIRE_SHARED", "")
    if required and required != "0":
        raise Failure(line)
    print(line)
    return None


# The desktop's ways of telling a user something, which the launcher uses
# when no terminal shows its standard error.
NOTIFIERS = ("notify-send", "zenity", "kdialog")

STAND_IN = """#!%s
import json, os, sys
with open(%r, "a") as log:
    log.write(json.dumps([os.path.basename(sys.argv[0])] + sys.argv[1:]) + "\\n")
"""


def desktop_stand_ins(folder, names=NOTIFIERS):
    """A folder, to put first on PATH, of stand-ins for the desktop
    notifiers that only record how they were called: a test's refusals then
    never open a real dialog, and what would have been shown can be read
    back (notifications)."""
    bin_dir = os.path.join(folder, "desktop-stand-ins")
    os.makedirs(bin_dir, exist_ok=True)
    for name in names:
        path = os.path.join(bin_dir, name)
        with open(path, "w") as f:
            f.write(STAND_IN % (sys.executable, os.path.join(folder, "notifications")))
        os.chmod(path, 0o755)
    return bin_dir


def notifications(folder):
    """(notifier, arguments) of every call of the stand-ins in folder."""
    try:
        with open(os.path.join(folder, "notifications")) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    return [(call[0], call[1:]) for call in map(json.loads, lines)]

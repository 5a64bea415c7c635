#!/usr/bin/python3
"""The real viewer under valgrind memcheck, in the X server of DISPLAY (run
inside scripts/with-xvfb): it loads the bundled model, draws frames
until several different ones have been seen, and is then ended with Escape.
Fails on any memcheck error (invalid reads or writes, use of uninitialised
values, definitely lost bytes) outside the suppressions, on a wrong exit
status, and on missing output.

    valgrind_viewer.py VIEWER ASSETS_DIR SUPPRESSIONS
"""

import os
import re
import subprocess
import sys
import time

# The window helpers of the end-to-end tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "viewer"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from e2e import screenshot  # noqa: E402
import checks  # noqa: E402
import viewer_window  # noqa: E402

WAIT = 60.0  # seconds for each wait; memcheck is slow, and the machine may be busy
FRAMES = 4
MEMCHECK_ERROR_STATUS = 99


class Failure(Exception):
    pass


def wait_for(what, probe, process, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if process.poll() is not None:
            raise Failure("the viewer ended (status %s) while waiting for %s"
                          % (process.returncode, what))
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.1)


def shows_model(image):
    return any(sum(pixel) > 24 for pixel in image.getdata())


def watch_frames(window, process):
    """Waits until FRAMES different pictures of the model have been seen:
    the model spins, so every new frame differs from the last."""
    seen = []
    def next_frame():
        image = screenshot(window)
        if image is None or not shows_model(image):
            return None
        data = image.tobytes()
        return data if not seen or data != seen[-1] else None
    while len(seen) < FRAMES:
        seen.append(wait_for("frame %d" % (len(seen) + 1), next_frame, process))


def expected_output(assets):
    text = open(os.path.join(assets, "enterprise.txt"), encoding="latin-1").read()
    meshes = int(re.search(r"^Meshes: (\d+)", text, re.M).group(1))
    materials = int(re.search(r"^Materials: (\d+)", text, re.M).group(1))
    return ("Materials: %d\n" % materials + "\n" * materials +
            "".join("freed mesh %d\n" % i for i in range(meshes)))


def read_log(path):
    try:
        return open(path, encoding="latin-1").read()
    except OSError:
        return ""


def memcheck_problems(log):
    """The error and leak reports of a memcheck log, and its summary line."""
    summary = re.findall(r"ERROR SUMMARY: (\d+) errors", log)
    if not summary:
        return "memcheck wrote no error summary"
    if int(summary[-1]) == 0:
        return None
    reports = [block for block in re.split(r"\n==\d+== \n", log)
               if re.search(r"Invalid (read|write)|uninitialised|definitely lost in loss record|"
                            r"Mismatched free|Invalid free|overlap|Syscall param", block)]
    return "%s memcheck errors:\n%s" % (summary[-1], "\n\n".join(reports))


def run(viewer, assets, suppressions):
    with checks.scratch_dir("viewer-valgrind") as scratch:
        log_path = os.path.join(scratch, "memcheck.log")
        stdout_path = os.path.join(scratch, "stdout")
        command = ["valgrind", "--tool=memcheck", "--vgdb=no", "--error-exitcode=%d" % MEMCHECK_ERROR_STATUS,
                   "--leak-check=full", "--show-leak-kinds=definite",
                   "--errors-for-leak-kinds=definite", "--track-origins=yes",
                   # Mesa unloads its driver at exit; keeping its symbols lets
                   # the suppressions name it in the leak reports.
                   "--keep-debuginfo=yes", "--num-callers=40",
                   "--suppressions=" + suppressions, "--log-file=" + log_path, viewer]
        with open(stdout_path, "wb") as stdout:
            process = subprocess.Popen(command, cwd=assets, stdout=stdout,
                                       stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
            try:
                found, window = viewer_window.wait_for_window(process.pid, WAIT)
                if found == viewer_window.ENDED:
                    process.wait()
                    raise Failure("the viewer ended (status %s) while waiting for its window"
                                  % process.returncode)
                if found != viewer_window.FOUND or not window:
                    raise Failure("timed out waiting for the viewer's window")
                watch_frames(window, process)
                viewer_window.press_escape(window)
                status = process.wait(WAIT)
            except subprocess.TimeoutExpired:
                raise Failure("the viewer did not end after Escape")
            except Failure as failure:
                # A viewer that died early may say why in the log.
                log = read_log(log_path)
                raise Failure("%s\n%s" % (failure, memcheck_problems(log) or log[-4000:]))
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
        log = read_log(log_path)
        problems = memcheck_problems(log)
        if problems:
            raise Failure(problems)
        if status != 0:
            raise Failure("exit status %d; stderr: %s" % (status, process.stderr.read().decode()))
        output = open(stdout_path, encoding="latin-1").read()
        if output != expected_output(assets):
            raise Failure("standard output: %r" % output)
        print(re.findall(r"==\d+== (ERROR SUMMARY: .*)", log)[-1])


def main():
    viewer, assets, suppressions = (os.path.abspath(arg) for arg in sys.argv[1:4])
    try:
        run(viewer, assets, suppressions)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("passed: memcheck found no errors in the viewer")
    return 0


if __name__ == "__main__":
    sys.exit(main())

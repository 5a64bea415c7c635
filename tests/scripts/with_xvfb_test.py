"""scripts/with-xvfb: the command gets a display of its own and its status
is passed on; a hangup, interrupt or termination of with-xvfb alone stops
the command (and the group it made), and the server, with 128 plus the
signal's number. Nothing it started may be left running.

    with_xvfb_test.py WITH_XVFB
"""

import os
import signal
import subprocess
import sys
import time

WAIT = 20.0  # seconds for anything to start or end, on a busy machine


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402
from checks import Failure, check, process_name  # noqa: E402,F401


def wait_for(what, predicate, timeout=WAIT):
    return checks.wait_for(what, predicate, timeout)


def stat_of(pid):
    """(state, parent, start time) of a process, or None once it is gone;
    a zombie counts as gone, since nobody may reap it here."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    if fields[0] in ("Z", "X"):
        return None
    return fields[0], int(fields[1]), int(fields[19])


def children(pid):
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        info = stat_of(int(entry))
        if info and info[1] == pid:
            found.append(int(entry))
    return found


def read_pid(path):
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        return None
    return int(text) if text.endswith("\n") else None


class Alive:
    """A process seen running, told apart from a later one with its pid."""

    def __init__(self, pid, what):
        self.pid, self.what = pid, what
        info = stat_of(pid)
        check(info is not None, "%s (%d) is not running" % (what, pid))
        self.start = info[2]

    def running(self):
        info = stat_of(self.pid)
        return info is not None and info[2] == self.start


# The command records its pid (or its group leader's and a member's) and
# then waits to be stopped. One stays in with-xvfb's group, one makes its
# own group with a child in it.
COMMANDS = {
    "plain": ["sh", "-c", 'echo "$DISPLAY" >"$1.display"; echo $$ >"$1"; exec sleep 600', "sh"],
    "own group": ["setsid", "sh", "-c",
                  'echo "$DISPLAY" >"$1.display"; sleep 600 & echo $! >"$1.member"; '
                  'echo $$ >"$1"; wait', "sh"],
}


def start(with_xvfb, command, scratch):
    pid_file = os.path.join(scratch, "pid")
    # No pipes: a process left behind holding one would keep a read waiting.
    process = subprocess.Popen([with_xvfb, *command, pid_file], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, start_new_session=True)
    return process, pid_file


def stop_everything(process, groups=()):
    """The test's own safety net: with-xvfb's session, and the group the
    command made."""
    for group in (process.pid, *groups):
        try:
            os.killpg(group, signal.SIGKILL)
        except OSError:
            pass
    process.wait()


def signalled(with_xvfb, signum, kind):
    scratch = checks.make_scratch_dir("with-xvfb-test")
    process, pid_file = start(with_xvfb, COMMANDS[kind], scratch)
    groups = []
    try:
        command = Alive(wait_for("the command to start", lambda: read_pid(pid_file)), "the command")
        if kind == "own group":
            groups.append(command.pid)
        servers = [pid for pid in children(process.pid) if process_name(pid) == "Xvfb"]
        check(len(servers) == 1, "Xvfb children of with-xvfb: %s" % servers)
        server = Alive(servers[0], "Xvfb")
        watched = [command, server]
        if kind == "own group":
            watched.append(Alive(read_pid(pid_file + ".member"), "the command's child"))
        with open(pid_file + ".display") as f:
            display = f.read().strip()
        check(display.startswith(":") and
              os.path.exists("/tmp/.X11-unix/X" + display[1:]),
              "the command's DISPLAY %r names no server" % display)

        process.send_signal(signum)
        try:
            process.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("with-xvfb did not end")
        check(process.returncode == 128 + signum,
              "status %d, not %d" % (process.returncode, 128 + signum))
        # Once with-xvfb has ended, nothing it started may still run.
        left = ["%s (%d)" % (p.what, p.pid) for p in watched if p.running()]
        check(not left, "still running: %s" % ", ".join(left))
    finally:
        stop_everything(process, groups)
        checks.remove_scratch_dir(scratch)


def passes_status_and_input(with_xvfb):
    """An ordinary end: the command's status and standard input reach
    through, and the server goes with it."""
    for command, stdin, status, out in (
            (["sh", "-c", "exit 7"], b"", 7, b""),
            (["cat"], b"typed\n", 0, b"typed\n"),
            (["sh", "-c", 'test -n "$DISPLAY" && xdpyinfo >/dev/null && echo ok'], b"", 0, b"ok\n")):
        process = subprocess.Popen([with_xvfb, *command], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            got, err = process.communicate(stdin, timeout=WAIT)
        except subprocess.TimeoutExpired:
            stop_everything(process)
            process.communicate()
            raise Failure("%s: with-xvfb did not end" % command)
        check((process.returncode, got) == (status, out),
              "%s: status %d, stdout %r, stderr %r" % (command, process.returncode, got, err))
        check(not children(process.pid), "%s: children left" % command)


def main():
    with_xvfb = sys.argv[1]
    failures = 0
    cases = [("ends", lambda: passes_status_and_input(with_xvfb))]
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        for kind in COMMANDS:
            cases.append(("%s, %s" % (signal.Signals(signum).name, kind),
                          lambda s=signum, k=kind: signalled(with_xvfb, s, k)))
    for name, case in cases:
        try:
            case()
            print("passed: " + name)
        except Failure as failure:
            failures += 1
            print("FAILED: %s: %s" % (name, failure))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

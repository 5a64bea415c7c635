"""What the Python tests share besides the window: a failure that names
what went wrong, a check, a wait with a deadline, and a process's name."""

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

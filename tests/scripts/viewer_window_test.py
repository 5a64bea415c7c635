"""scripts/viewer-window title: the title the scripts look for, for a
viewer built here (its window-title file), one named by the environment,
and one installed or unpacked without that file, whose title must be the
one the build compiles into the viewer.

    viewer_window_test.py VIEWER_WINDOW BUILT_TITLE
"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from checks import Failure, check, scratch_dir  # noqa: E402


def main():
    helper, built = sys.argv[1:3]
    failures = 0
    with scratch_dir("viewer-window-test") as top:
        beside = os.path.join(top, "build", "viewer")
        os.makedirs(beside)
        with open(os.path.join(beside, "window-title"), "w") as f:
            f.write("A title from the build\n")
        bare = os.path.join(top, "usr", "bin")
        os.makedirs(bare)
        cases = [
            # what, viewer, VIEWER_WINDOW_TITLE, title
            ("no window-title beside it", os.path.join(bare, "milkshape-viewer"), None, built),
            ("a viewer on PATH", "milkshape-viewer", None, built),
            ("window-title beside it", os.path.join(beside, "viewer"), None, "A title from the build"),
            ("the environment first", os.path.join(beside, "viewer"), "Set by hand", "Set by hand"),
            ("the environment, no file", os.path.join(bare, "milkshape-viewer"), "Set by hand", "Set by hand"),
            ("an empty environment value", os.path.join(bare, "milkshape-viewer"), "", built),
        ]
        for what, viewer, variable, title in cases:
            env = {k: v for k, v in os.environ.items() if k != "VIEWER_WINDOW_TITLE"}
            if variable is not None:
                env["VIEWER_WINDOW_TITLE"] = variable
            done = subprocess.run([helper, "title", viewer], env=env, capture_output=True, text=True)
            try:
                check((done.returncode, done.stdout, done.stderr) == (0, title + "\n", ""),
                      "status %d, %r, %r" % (done.returncode, done.stdout, done.stderr))
                print("passed: %s: %r" % (what, title))
            except Failure as failure:
                failures += 1
                print("FAILED: %s: %s" % (what, failure))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

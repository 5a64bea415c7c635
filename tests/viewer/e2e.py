#!/usr/bin/python3
"""End-to-end tests: the real viewer binary in a real X server, driven the way
a person drives it (xdotool for the pointer and the keys), watched through
screenshots of its window (ImageMagick's import) and its window size
(xwininfo). Run inside a private X server: scripts/with-xvfb.

    e2e.py VIEWER ASSETS_DIR session|missing-model

The model spins on its own, so every picture check is one that holds at any
angle of the spin, with a margin (the limits below were measured over a full
turn of the bundled model), and every wait polls for the change it expects
instead of sleeping.
"""

import io
import os
import re
import subprocess
import sys
import tempfile
import time

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402
import viewer_window  # noqa: E402
from checks import Failure, check  # noqa: E402,F401 (Failure, check: for run_script_e2e)
from viewer_window import TITLE, find_window  # noqa: E402,F401 (find_window: for run_script_e2e)

# What the window must be called, letter for letter: the window searches
# ignore case, so only this comparison sees a title whose case has changed.
EXACT_TITLE = "Milkshape Vertex-array loader"
WAIT = 60.0  # seconds; generous for sanitizer builds on a busy machine
SAMPLES = 5


def wait_for(what, probe, timeout=WAIT):
    return checks.wait_for(what, probe, timeout)


def xdotool(*args):
    # xdotool warns on stderr about the focus of a server without a window
    # manager; that is not ours to judge.
    subprocess.run(["xdotool", *args], check=True, stderr=subprocess.DEVNULL)


def screenshot(window):
    """The window's picture, or None when it cannot be taken."""
    # import waits for a click, for ever, when the window has gone.
    try:
        shot = subprocess.run(["import", "-window", window, "png:-"], capture_output=True,
                              timeout=20)
    except subprocess.TimeoutExpired:
        return None
    if shot.returncode != 0 or not shot.stdout:
        return None
    return Image.open(io.BytesIO(shot.stdout)).convert("RGB")


class Viewer:
    def __init__(self, viewer, cwd):
        self.stdout = tempfile.TemporaryFile()
        self.process = subprocess.Popen([viewer], cwd=cwd, stdout=self.stdout,
                                        stderr=subprocess.PIPE)
        self.window = None

    def find_window(self):
        status, self.window = viewer_window.wait_for_window(self.process.pid, WAIT)
        if status == viewer_window.ENDED:
            self.process.wait()
            raise Failure("the viewer ended before showing its window: status %s, %s"
                          % (self.process.returncode, self.output()))
        check(status == viewer_window.FOUND and self.window, "timed out waiting for the viewer's window")
        return self.window

    def size(self):
        info = subprocess.run(["xwininfo", "-id", self.window], capture_output=True,
                              text=True, check=True).stdout
        width = int(re.search(r"Width: (\d+)", info).group(1))
        height = int(re.search(r"Height: (\d+)", info).group(1))
        return width, height

    def screenshot(self):
        return screenshot(self.window)

    def pointer(self, x, y):
        xdotool("mousemove", "--window", self.window, str(x), str(y))

    def drag(self, button, start, end):
        self.pointer(*start)
        xdotool("mousedown", str(button))
        self.pointer(*end)
        xdotool("mouseup", str(button))

    def key(self, name):
        # The pointer over the window gives it the keyboard (no window manager).
        self.pointer(125, 20)
        xdotool("key", name)

    def wait(self, timeout=WAIT):
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("the viewer did not end")
        return status

    def output(self):
        self.stdout.seek(0)
        return self.stdout.read().decode("latin-1")

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# --- what a picture shows --------------------------------------------------

def mask(image):
    return image.convert("L").point(lambda v: 255 if v > 8 else 0)


def height(image):
    """Rows from the top to the bottom of the model, 0 if none."""
    box = mask(image).getbbox()
    return box[3] - box[1] if box else 0


def model_pixels(image):
    return [p for p in image.getdata() if sum(p) > 24]


def blueness(image):
    """Share of the model's pixels that are clearly blue. The paint of the
    bundled model is steel blue; the light is reddish white, so untextured
    surfaces (white materials) are never blue."""
    pixels = model_pixels(image)
    if not pixels:
        return 0.0
    return sum(1 for r, g, b in pixels if b > r + 12) / len(pixels)


def samples(viewer, measure, count=SAMPLES):
    """Measures `count` successive, different pictures."""
    values, previous = [], None
    for _ in range(count):
        def changed():
            image = viewer.screenshot()
            if image is None or (previous is not None and image.tobytes() == previous):
                return None
            return image
        image = wait_for("the next picture", changed)
        previous = image.tobytes()
        values.append(measure(image))
    return values


def wait_for_picture(viewer, what, test):
    def probe():
        image = viewer.screenshot()
        return image if image is not None and test(image) else None
    return wait_for(what, probe)


# --- the tests ---------------------------------------------------------------

def expected_output(assets):
    text = open(os.path.join(assets, "enterprise.txt")).read()
    meshes = int(re.search(r"^Meshes: (\d+)$", text, re.M).group(1))
    materials = int(re.search(r"^Materials: (\d+)$", text, re.M).group(1))
    return ("Materials: %d\n" % materials + "\n" * materials +
            "".join("freed mesh %d\n" % i for i in range(meshes)))


def first_frame(viewer):
    check(viewer.size() == (250, 250), "the window is %dx%d" % viewer.size())
    image = wait_for_picture(viewer, "the first frame", lambda im: model_pixels(im))
    for x0, y0 in ((0, 0), (240, 0), (0, 240), (240, 240)):
        corner = image.crop((x0, y0, x0 + 10, y0 + 10))
        check(all(p == (0, 0, 0) for p in corner.getdata()),
              "corner %d,%d is not black" % (x0, y0))
    left, top, right, bottom = mask(image).getbbox()
    centre = ((left + right) / 2, (top + bottom) / 2)
    check(abs(centre[0] - 125) < 35 and abs(centre[1] - 125) < 20,
          "the model is centred at %s" % (centre,))
    middle = image.crop((105, 105, 145, 145))
    check(any(sum(p) > 24 for p in middle.getdata()), "nothing in the middle")
    check(len(model_pixels(image)) > 1500, "the model is too small to see")


# The bundled model's height on screen over a whole turn of the spin, at the
# first view: 50 to 70 pixels. The ratios below keep every check true at any
# angle of the spin, and false when the drag has no effect: a few samples see
# only a few degrees of the turn.

def right_drag_moves_it(viewer):
    before = samples(viewer, height)
    # Down by 16 pixels: 16 units nearer (160 pixels or more at any angle).
    viewer.drag(3, (125, 100), (125, 116))
    nearer_than = 1.8 * max(before)
    wait_for_picture(viewer, "the model to come nearer", lambda im: height(im) > nearer_than)
    nearer = samples(viewer, height)
    check(min(nearer) > nearer_than, "nearer: %s, before: %s" % (nearer, before))
    # Up by 56: 40 units farther than at first (30 pixels or fewer).
    viewer.drag(3, (125, 200), (125, 144))
    farther_than = 0.7 * min(before)
    wait_for_picture(viewer, "the model to move away",
                     lambda im: 0 < height(im) < farther_than)
    farther = samples(viewer, height)
    check(max(farther) < farther_than, "farther: %s, before: %s" % (farther, before))
    # And back to the start.
    viewer.drag(3, (125, 100), (125, 140))
    wait_for_picture(viewer, "the model to return",
                     lambda im: 0.8 * min(before) <= height(im) <= 1.2 * max(before))
    return before


def left_drag_turns_it(viewer, side):
    # Down by 90 pixels: tipped 90 degrees, the ship shows its plan, 114
    # pixels tall or more at any angle of the spin.
    viewer.drag(1, (125, 60), (125, 150))
    taller_than = 1.5 * max(side)
    wait_for_picture(viewer, "the model to tip over", lambda im: height(im) > taller_than)
    plan = samples(viewer, height)
    check(min(plan) > taller_than, "plan: %s, side: %s" % (plan, side))
    viewer.drag(1, (125, 150), (125, 60))
    wait_for_picture(viewer, "the model to tip back",
                     lambda im: height(im) <= 1.2 * max(side))


def texturing_switches(viewer):
    textured = samples(viewer, blueness)
    check(min(textured) > 0.1, "textured: %s" % textured)
    viewer.key("1")
    wait_for_picture(viewer, "texturing to go off", lambda im: blueness(im) < 0.02)
    plain = samples(viewer, blueness)
    check(max(plain) < 0.02, "untextured: %s" % plain)
    shown = samples(viewer, lambda im: len(model_pixels(im)))
    check(min(shown) > 1000, "untextured, the model is still drawn: %s" % shown)
    viewer.key("1")
    wait_for_picture(viewer, "texturing to come back", lambda im: blueness(im) > 0.1)
    again = samples(viewer, blueness)
    check(min(again) > 0.1, "textured again: %s" % again)


def screen_size():
    info = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True,
                          check=True).stdout
    return (int(re.search(r"Width: (\d+)", info).group(1)),
            int(re.search(r"Height: (\d+)", info).group(1)))


def full_screen_and_back(viewer):
    screen = screen_size()
    check(screen != (250, 250), "the screen must be larger than the window")
    viewer.key("f")
    wait_for("full screen", lambda: viewer.size() == screen)
    # import clips the window to the screen, and the window sits a border
    # width off the top left corner.
    def full_frame(im):
        return (im.width >= screen[0] - 2 and im.height >= screen[1] - 2 and
                len(model_pixels(im.resize((im.width // 4, im.height // 4)))) > 1500)
    wait_for_picture(viewer, "a full-screen frame", full_frame)
    viewer.key("w")
    wait_for("the 250x250 window", lambda: viewer.size() == (250, 250))
    wait_for_picture(viewer, "a frame in the window", lambda im: im.size == (250, 250)
                     and model_pixels(im))


def session(viewer_path, assets):
    viewer = Viewer(viewer_path, assets)
    try:
        viewer.find_window()
        name = viewer_window.window_name(viewer.window)
        check(name == EXACT_TITLE, "window title %r, not %r" % (name, EXACT_TITLE))
        first_frame(viewer)
        side = right_drag_moves_it(viewer)
        left_drag_turns_it(viewer, side)
        texturing_switches(viewer)
        full_screen_and_back(viewer)
        viewer.key("Escape")
        status = viewer.wait()
        stderr = viewer.process.stderr.read().decode("latin-1")
        check(status == 0, "Escape: status %d, %s" % (status, stderr))
        output = viewer.output()
        check(output == expected_output(assets), "standard output: %r" % output)
    finally:
        viewer.stop()


def missing_model(viewer_path):
    with checks.scratch_dir("viewer-e2e") as empty:
        viewer = Viewer(viewer_path, empty)
        try:
            status = viewer.wait()
            check(status == 1, "status %d" % status)
            output = viewer.output()
            check(output == "File Not Found : enterprise.txt\n", "standard output: %r" % output)
        finally:
            viewer.stop()


def main():
    viewer_path, assets, which = sys.argv[1:4]
    try:
        if which == "session":
            session(viewer_path, assets)
        elif which == "missing-model":
            missing_model(viewer_path)
        else:
            raise Failure("no test named " + which)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("passed: " + which)
    return 0


if __name__ == "__main__":
    sys.exit(main())

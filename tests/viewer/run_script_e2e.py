#!/usr/bin/python3
"""End-to-end tests of scripts/run: a model of the user's own, in a folder of
its own, shown from another working directory by the real viewer.

    run_script_e2e.py SCRIPT VIEWER MSA SCENARIO

MSA is the msa built beside the viewer, or "none" while there is no msa
target; the scenarios that show a model through the launcher, which checks
it with msa first, are skipped then (status 77).

Every run gets a private TMPDIR, so that the script's scratch folder can be
seen to go, and every process the run started can be found by that TMPDIR in
its environment. The scenarios under "display" expect DISPLAY (run them in
scripts/with-xvfb); the others take DISPLAY away so the script starts
an X server of its own.
"""

import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

from PIL import Image

from e2e import TITLE, Failure, check, find_window, screenshot, wait_for
from checks import desktop_stand_ins, make_scratch_dir, process_name, remove_scratch_dir
from viewer_window import press_escape

SKIP = 77
# Where the project's build puts msa, relative to its build folder.
MSA_IN_BUILD = os.path.join("tools", "msa", "msa")

WAIT = 120.0  # seconds for a whole run; sanitizer builds on a busy machine

# Two cubes, one above the other, so that the spin about the vertical axis
# never hides either: the upper one painted by a texture beside the model,
# the lower one by a texture in a hidden subfolder. Plain white materials, so
# the colours on screen can only come from the textures.
UPPER_COLOUR = (20, 230, 40)    # green
LOWER_COLOUR = (230, 30, 220)   # magenta
MISSING_TEXTURE = "gone.tga"


def tga(colour, size=8):
    """An uncompressed 24-bit TGA of one colour (stored blue, green, red)."""
    header = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                    size, 0, size, 0, 24, 0])
    red, green, blue = colour
    return header + bytes([blue, green, red]) * (size * size)


def cube(centre_y, half):
    """Vertex, normal and triangle lines of a cube facing outward."""
    vertices, normals, triangles = [], [], []
    for axis in range(3):
        for sign in (1.0, -1.0):
            normal = [0.0, 0.0, 0.0]
            normal[axis] = sign
            u, v = [a for a in range(3) if a != axis]
            corners = []
            for du, dv in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
                p = [0.0, 0.0, 0.0]
                p[axis] = sign * half
                p[u], p[v] = du * half, dv * half
                corners.append(p)
            # Counter-clockwise seen from outside: flip when the corners'
            # turn points inward.
            a, b, c = corners[0], corners[1], corners[2]
            e1 = [b[i] - a[i] for i in range(3)]
            e2 = [c[i] - a[i] for i in range(3)]
            turn = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                    e1[0] * e2[1] - e1[1] * e2[0]]
            if sum(turn[i] * normal[i] for i in range(3)) < 0:
                corners.reverse()
            first, n = len(vertices), len(normals)
            for (x, y, z), (s, t) in zip(corners, ((0, 0), (1, 0), (1, 1), (0, 1))):
                vertices.append("0 %.6f %.6f %.6f %.6f %.6f -1" % (x, y + centre_y, z, s, t))
            normals.append("%.6f %.6f %.6f" % tuple(normal))
            for i, j, k in ((0, 1, 2), (0, 2, 3)):
                triangles.append("0 %d %d %d %d %d %d 1" % (first + i, first + j, first + k, n, n, n))
    return vertices, normals, triangles


def material(name, texture):
    return ['"%s"' % name, "0.2 0.2 0.2 1.0", "0.8 0.8 0.8 1.0", "0.0 0.0 0.0 1.0",
            "0.2 0.2 0.2 1.0", "0.0", "1.0", '"%s"' % texture, '""']


def model_text():
    lines = ["// MilkShape 3D ASCII", "", "Frames: 30", "Frame: 1", "", "Meshes: 2"]
    for index, centre in enumerate((4.0, -4.0)):
        vertices, normals, triangles = cube(centre, 2.5)
        lines += ['"cube%d" 0 %d' % (index, index), str(len(vertices)), *vertices,
                  str(len(normals)), *normals, str(len(triangles)), *triangles]
    materials = [material("upper", "hull.tga"), material("lower", ".paint/stripe.tga"),
                 material("unused", MISSING_TEXTURE)]
    lines += ["", "Materials: %d" % len(materials)]
    for m in materials:
        lines += m
    lines += ["", "Bones: 0", "GroupComments: 0", "MaterialComments: 0",
              "BoneComments: 0", "ModelComment: 0"]
    return "\n".join(lines) + "\n"


# What the viewer prints for this model: the count, one blank line a
# material, the texture that failed, and each mesh freed on Escape.
VIEWER_OUTPUT = ("Materials: 3\n\n\n\nFile not found - %s\nfreed mesh 0\nfreed mesh 1\n"
                 % MISSING_TEXTURE)


def make_folder(parent, model_name, decoy=True):
    """The user's folder: the model, its textures, and things the script must
    link and leave alone. Returns the folder."""
    folder = os.path.join(parent, "my models")
    os.makedirs(os.path.join(folder, ".paint"))
    with open(os.path.join(folder, model_name), "w") as f:
        f.write(model_text())
    with open(os.path.join(folder, "hull.tga"), "wb") as f:
        f.write(tga(UPPER_COLOUR))
    with open(os.path.join(folder, ".paint", "stripe.tga"), "wb") as f:
        f.write(tga(LOWER_COLOUR))
    with open(os.path.join(folder, ".notes"), "w") as f:
        f.write("a dot-file\n")
    os.symlink("nowhere", os.path.join(folder, "dangling"))
    if decoy:
        # Shown instead of the model, this would end the viewer at once.
        with open(os.path.join(folder, "enterprise.txt"), "w") as f:
            f.write("not a model\n")
    # Times well in the past, so that a write now cannot keep them.
    for dirpath, dirnames, filenames in os.walk(folder, topdown=False):
        for name in dirnames + filenames:
            os.utime(os.path.join(dirpath, name), (1e9, 1e9), follow_symlinks=False)
    os.utime(folder, (1e9, 1e9))
    return folder


def snapshot(top):
    """Every entry under top (top too): kind, size, times, contents."""
    def entry(path):
        st = os.lstat(path)
        if stat.S_ISREG(st.st_mode):
            with open(path, "rb") as f:
                content = hashlib.sha256(f.read()).hexdigest()
        elif stat.S_ISLNK(st.st_mode):
            content = os.readlink(path)
        else:
            content = None
        return (st.st_mode, st.st_size, st.st_mtime_ns, st.st_ctime_ns, content)
    found = {".": entry(top)}
    for dirpath, dirnames, filenames in os.walk(top):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            found[os.path.relpath(path, top)] = entry(path)
    return found


def check_unchanged(before, folder):
    after = snapshot(folder)
    changed = sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))
    check(not changed, "the model's folder changed: %s" % changed)


# --- pictures -----------------------------------------------------------------

def looks_like(pixel, colour):
    """The texture's colour, darkened by the light: the same dominant
    channels, the others well below them."""
    if sum(pixel) < 60:
        return False
    strong = [i for i in range(3) if colour[i] > 128]
    weak = [i for i in range(3) if colour[i] <= 128]
    return min(pixel[i] for i in strong) > 2 * max(pixel[i] for i in weak) + 10


def check_picture(image):
    """The upper cube in the upper half shows its texture, the lower one in
    the lower half its own."""
    width, height = image.size
    for name, box, colour in (("upper", (0, 0, width, height // 2), UPPER_COLOUR),
                              ("lower", (0, height // 2, width, height), LOWER_COLOUR)):
        pixels = [p for p in image.crop(box).getdata() if sum(p) > 24]
        matching = sum(1 for p in pixels if looks_like(p, colour))
        check(len(pixels) > 1500, "the %s cube covers only %d pixels" % (name, len(pixels)))
        check(matching > 0.9 * len(pixels),
              "the %s cube: %d of %d pixels in its texture's colour"
              % (name, matching, len(pixels)))


# --- running the script ---------------------------------------------------------

class Run:
    """A private TMPDIR and working directory for one use of the script."""

    def __init__(self, script, viewer, msa):
        self.script = script
        self.viewer = viewer
        self.msa = msa
        self.top = make_scratch_dir("run-script-e2e")
        self.tmp = os.path.join(self.top, "tmp")
        self.cwd = os.path.join(self.top, "elsewhere")
        self.shot = os.path.join(self.top, "out", "shot.png")
        os.mkdir(self.tmp)
        os.mkdir(self.cwd)

    def env(self, display, **extra):
        env = dict(os.environ, TMPDIR=self.tmp, VIEWER=self.viewer, MSA=self.msa,
                   SCREENSHOT=self.shot)
        if not display:
            env.pop("DISPLAY", None)
        env.update(extra)
        # A refusal the launcher shows on the desktop opens no real dialog.
        env["PATH"] = desktop_stand_ins(self.top) + os.pathsep + env["PATH"]
        return {k: v for k, v in env.items() if v is not None}

    def start(self, args, display=False, **extra):
        # A session of its own, like a command typed at a terminal, so that
        # an interrupt can go to its whole process group.
        return subprocess.Popen([self.script, *args], cwd=self.cwd, env=self.env(display, **extra),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                start_new_session=True)

    def finish(self, process, what):
        """Standard output and error of a started run, once it has ended."""
        try:
            out, err = process.communicate(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.stop_all()
            process.communicate(timeout=WAIT)
            raise Failure("%s: the script did not end" % what)
        return out.decode("latin-1"), err.decode("latin-1")

    def run(self, args, display=False, **extra):
        process = self.start(args, display, **extra)
        out, err = self.finish(process, "scripts/run %s" % args)
        return process.returncode, out, err

    def leftovers(self):
        """Processes still running with this run's TMPDIR, or beneath it."""
        marker = ("TMPDIR=" + self.tmp).encode()
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/environ" % pid, "rb") as f:
                    variables = f.read().split(b"\0")
            except OSError:
                continue
            if any(v == marker or v.startswith(marker + b"/") for v in variables):
                found.append(pid)
        return found

    def check_tidy(self):
        wait_for("the run's processes to end", lambda: not self.leftovers(), timeout=20)
        left = os.listdir(self.tmp)
        check(not left, "left in TMPDIR: %s" % left)

    def stop_all(self):
        for pid in self.leftovers():
            try:
                os.kill(int(pid), signal.SIGKILL)
            except OSError:
                pass

    def remove(self):
        self.stop_all()
        remove_scratch_dir(self.top)


def check_shown(run, model, from_cwd):
    """A run without a display: exact output, the picture, nothing left."""
    status, out, err = run.run([os.path.relpath(model, run.cwd) if from_cwd else model])
    check(status == 0, "status %d, stderr %r, stdout %r" % (status, err, out))
    expected = ("run: no display; running the viewer in Xvfb\n" + VIEWER_OUTPUT +
                "run: screenshot saved to %s\n" % run.shot)
    check(out == expected, "standard output: %r" % out)
    check(err == "", "standard error: %r" % err)
    with Image.open(run.shot) as image:
        check(image.size == (250, 250), "the screenshot is %dx%d, not the whole window" % image.size)
        check_picture(image.convert("RGB"))
    run.check_tidy()


def shown(script, viewer, msa):
    """A model with a blank in its name beside an enterprise.txt of another
    kind, given by absolute path and by relative path, and a model that is
    named enterprise.txt, which runs in its own folder."""
    for name, decoy, relative in (("my ship.txt", True, False), ("my ship.txt", True, True),
                                  ("enterprise.txt", False, False)):
        run = Run(script, viewer, msa)
        try:
            folder = make_folder(run.top, name, decoy)
            before = snapshot(folder)
            try:
                check_shown(run, os.path.join(folder, name), relative)
            except Failure as failure:
                raise Failure("%s%s: %s" % (name, " (relative)" if relative else "", failure))
            check_unchanged(before, folder)
        finally:
            run.remove()


def broken_model(script, viewer, msa):
    """A model msa refuses: msa's line under the model's name as given,
    status 1, and nothing more: no X server started, no word of a viewer
    that ended, no screenshot, and still nothing left behind. By absolute
    path, and by a relative name that starts with a dash."""
    run = Run(script, viewer, msa)
    try:
        folder = make_folder(run.top, "my ship.txt")
        text = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: x\n"
        broken = os.path.join(folder, "broken ship.txt")
        dashed = os.path.join(run.cwd, "-broken.txt")
        for path in (broken, dashed):
            with open(path, "w") as f:
                f.write(text)
        before = snapshot(folder)
        # (MODEL as typed, the name msa is given)
        for model, named in ((broken, broken), ("-broken.txt", "./-broken.txt")):
            refusal = subprocess.run([msa, "check", named], capture_output=True, text=True, cwd=run.cwd)
            check(refusal.returncode == 1 and refusal.stdout.startswith(named + ":7: "),
                  "msa check: status %d, %r" % (refusal.returncode, refusal.stdout))
            status, out, err = run.run([model])
            check(status == 1, "%s: status %d, stderr %r" % (model, status, err))
            check(out == "", "%s: standard output: %r" % (model, out))
            check(err == refusal.stdout + refusal.stderr, "%s: standard error: %r" % (model, err))
            check(not os.path.exists(run.shot), "%s: a screenshot was written" % model)
            run.check_tidy()
        check_unchanged(before, folder)
    finally:
        run.remove()


# A viewer's window without the viewer: made by libX11 itself, titled as the
# viewer's, mapped or not, then the program ends with status 1 while the
# window is still there, the way a refused model ends the real viewer.
WINDOW_STAND_IN = """#!/usr/bin/python3
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XDefaultRootWindow.restype = ctypes.c_ulong
x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x.XCreateSimpleWindow.restype = ctypes.c_ulong
x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_uint,
                                  ctypes.c_ulong, ctypes.c_ulong]
x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x.XOpenDisplay(None)
if not display:
    sys.exit(3)
window = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 250, 250, 0, 0, 0)
x.XStoreName(display, window, %(title)r.encode())
if %(mapped)r:
    x.XMapWindow(display, window)
x.XSync(display, 0)
print("enterprise.txt:6: refused", flush=True)
time.sleep(%(hold)r)
sys.exit(1)
"""


def viewer_ends(script, viewer, msa):
    """A viewer that ends with its window still there is reported, never
    waited for, whether the window was never mapped (as when a refused model
    ends the real viewer) or was shown for less than the few seconds before
    the screenshot: its status and line, no screenshot, nothing left."""
    for mapped in (False, True):
        run = Run(script, viewer, msa)
        try:
            stand_in = os.path.join(run.top, "stand-in viewer")
            with open(stand_in, "w") as f:
                f.write(WINDOW_STAND_IN % {"title": TITLE, "mapped": mapped, "hold": 2.5})
            os.chmod(stand_in, 0o755)
            run.viewer = stand_in
            folder = make_folder(run.top, "my ship.txt")
            before = snapshot(folder)
            status, out, err = run.run([os.path.join(folder, "my ship.txt")])
            what = "mapped" if mapped else "unmapped"
            check(status == 1, "%s: status %d, stderr %r" % (what, status, err))
            check(out == "run: no display; running the viewer in Xvfb\n"
                  "enterprise.txt:6: refused\n", "%s: standard output: %r" % (what, out))
            check(err == "run: milkshape-view ended (status 1) before the screenshot was taken\n",
                  "%s: standard error: %r" % (what, err))
            check(not os.path.exists(run.shot), "%s: a screenshot was written" % what)
            run.check_tidy()
            check_unchanged(before, folder)
        finally:
            run.remove()


def refused(script, viewer, msa):
    """What is no model, or no viewer: one line on stderr, status 1 (2 for
    a wrong command line), nothing made, and the viewer never started (a
    stand-in viewer that would leave a mark)."""
    run = Run(script, viewer, msa)
    try:
        mark = os.path.join(run.top, "viewer-started")
        stand_in = os.path.join(run.top, "stand-in viewer")
        with open(stand_in, "w") as f:
            f.write("#!/bin/sh\ntouch '%s'\n" % mark)
        os.chmod(stand_in, 0o755)
        run.viewer = stand_in
        run.msa = stand_in
        folder = os.path.join(run.top, "my models")
        os.mkdir(folder)
        os.mkfifo(os.path.join(folder, "pipe.txt"))
        os.symlink("nowhere.txt", os.path.join(folder, "dangling.txt"))
        missing = os.path.join(run.top, "no such folder", "my ship.txt")
        model = os.path.join(folder, "my ship.txt")
        with open(model, "w") as f:
            f.write(model_text())
        data = os.path.join(run.top, "data")
        with open(data, "w") as f:
            f.write("not a program\n")
        cases = [
            ([missing], {}, 1, "run: %s: no such file\n" % missing),
            (["no ship.txt"], {}, 1, "run: no ship.txt: no such file\n"),
            ([""], {}, 1, "run: : no such file\n"),
            ([os.path.join(folder, "dangling.txt")], {}, 1,
             "run: %s/dangling.txt: no such file\n" % folder),
            ([folder], {}, 1, "run: %s: not a regular file\n" % folder),
            ([os.path.join(folder, "pipe.txt")], {}, 1,
             "run: %s/pipe.txt: not a regular file\n" % folder),
            (["a.txt", "b.txt"], {}, 2, "usage: scripts/run [MODEL]\n"),
            ([model], {"VIEWER": data}, 1, "run: VIEWER=%s: not a program\n" % data),
            ([model], {"VIEWER": "no-such-viewer"}, 1,
             "run: VIEWER=no-such-viewer: not a program\n"),
            ([model], {"MSA": data}, 1, "run: MSA=%s: not a program\n" % data),
            ([model], {"MSA": "no-such-msa"}, 1, "run: MSA=no-such-msa: not a program\n"),
        ]
        for display in (False, True):
            for args, env, want_status, want_err in cases:
                if display:
                    env = dict(env, DISPLAY=":99")
                status, out, err = run.run(args, **env)
                what = "%s %s" % (args, env)
                check((status, out, err) == (want_status, "", want_err),
                      "%s: status %d, stdout %r, stderr %r" % (what, status, out, err))
                check(not os.path.exists(mark), "%s: the viewer was started" % what)
                check(not os.path.exists(run.shot), "%s: a screenshot was written" % what)
                check(not os.listdir(run.tmp), "%s: a scratch folder was made" % what)
    finally:
        run.remove()


def interrupted(script, viewer, msa):
    """Ctrl-C (an interrupt to the whole foreground group) while the viewer
    runs in the script's own X server: everything ends, nothing is left."""
    run = Run(script, viewer, msa)
    try:
        folder = make_folder(run.top, "my ship.txt")
        before = snapshot(folder)
        process = run.start([os.path.join(folder, "my ship.txt")])
        wait_for("the viewer to start",
                 lambda: "viewer" in map(process_name, run.leftovers()), timeout=WAIT)
        time.sleep(1)
        os.killpg(process.pid, signal.SIGINT)
        out, err = run.finish(process, "interrupted")
        check(process.returncode == 130, "status %d" % process.returncode)
        # The viewer stopped, not quit on its own: it never got to print.
        check(out == "run: no display; running the viewer in Xvfb\n" and err == "",
              "standard output %r, standard error %r" % (out, err))
        run.check_tidy()
        check(not os.path.exists(run.shot), "a screenshot was written")
        check_unchanged(before, folder)
    finally:
        run.remove()


def wait_for_picture(window_id):
    """The first frames may come before the model is drawn: polls until one
    passes, and gives the last one's fault if none does."""
    deadline = time.monotonic() + 30
    while True:
        image = screenshot(window_id)
        try:
            check(image is not None, "no screenshot of the window")
            check_picture(image)
            return
        except Failure:
            if time.monotonic() > deadline:
                raise
        time.sleep(0.1)


def display(script, viewer, msa):
    """With a display the viewer simply runs, in the same scratch view: the
    picture, Escape and the exact output; then the same run interrupted."""
    check(os.environ.get("DISPLAY"), "needs DISPLAY: run inside with-xvfb")
    run = Run(script, viewer, msa)
    try:
        folder = make_folder(run.top, "my ship.txt")
        before = snapshot(folder)
        model = os.path.join(folder, "my ship.txt")

        process = run.start([model], display=True)
        shown_window = wait_for("the viewer's window", find_window, timeout=WAIT)
        wait_for_picture(shown_window)
        press_escape(shown_window)
        out, err = run.finish(process, "Escape")
        check(process.returncode == 0, "Escape: status %d, %r" % (process.returncode, err))
        check(out == VIEWER_OUTPUT, "standard output: %r" % out)
        check(err == "", "standard error: %r" % err)
        check(not os.path.exists(run.shot), "a screenshot was written with a display")
        run.check_tidy()

        process = run.start([model], display=True)
        wait_for("the viewer's window", find_window, timeout=WAIT)
        os.killpg(process.pid, signal.SIGINT)
        run.finish(process, "interrupted")
        check(process.returncode == 130, "interrupted: status %d" % process.returncode)
        wait_for("the window to go", lambda: find_window() is None, timeout=20)
        run.check_tidy()
        check_unchanged(before, folder)
    finally:
        run.remove()


FAKE_CMAKE = """#!/bin/sh
# Keeps its arguments; configures by making a cache, "builds" by linking the
# real viewer and msa into place (each when its target is asked for), and
# plans (-n) as ninja does: nothing once built.
printf 'cmake' >>"$FAKE_LOG"
printf ' %s' "$@" >>"$FAKE_LOG"
echo >>"$FAKE_LOG"
if [ "$1" = -S ]; then
    mkdir -p "$4"
    touch "$4/CMakeCache.txt"
elif [ "$1" = --build ] && [ "$5" = -- ]; then
    [ -e "$2/viewer/viewer" ] || echo "[1/1] Linking CXX executable viewer/viewer"
elif [ "$1" = --build ]; then
    if [ -n "${FAKE_CMAKE_FAIL:-}" ]; then
        echo "the compiler says no"
        exit 2
    fi
    for target in "$@"; do
        case $target in
        viewer)
            mkdir -p "$2/viewer"
            ln -sf "$FAKE_VIEWER" "$2/viewer/viewer"
            ;;
        msa)
            mkdir -p "$2/$(dirname "$FAKE_MSA_IN_BUILD")"
            ln -sf "$FAKE_MSA" "$2/$FAKE_MSA_IN_BUILD"
            ;;
        esac
    done
fi
"""

FAKE_INSTALL_DEPS = """#!/bin/sh
printf 'install-deps' >>"$FAKE_LOG"
printf ' %s' "$@" >>"$FAKE_LOG"
echo >>"$FAKE_LOG"
"""


def build_steps(script, viewer, msa):
    """Without VIEWER and MSA, the script installs its group of packages and
    builds the viewer and msa targets alone (msa alone with VIEWER given), in
    a copy of the project whose install-deps and cmake only keep what they
    were asked (so build/ is never touched)."""
    run = Run(script, viewer, msa)
    try:
        project = os.path.dirname(os.path.dirname(os.path.abspath(script)))
        root = os.path.join(run.top, "a project")
        os.makedirs(os.path.join(root, "scripts"))
        os.symlink(os.path.join(project, "tests"), os.path.join(root, "tests"))
        os.symlink(os.path.join(project, "assets"), os.path.join(root, "assets"))
        os.symlink(os.path.join(project, "packaging"), os.path.join(root, "packaging"))
        os.symlink(os.path.join(project, "scripts", "viewer-window"),
                   os.path.join(root, "scripts", "viewer-window"))
        tools = os.path.join(run.top, "bin")
        os.mkdir(tools)
        for path, text in ((os.path.join(root, "scripts", "install-deps"), FAKE_INSTALL_DEPS),
                           (os.path.join(tools, "cmake"), FAKE_CMAKE)):
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        copy = os.path.join(root, "scripts", "run")
        shutil.copy(script, copy)
        os.symlink(os.path.join(project, "scripts", "with-xvfb"), os.path.join(root, "scripts", "with-xvfb"))
        run.script = copy
        log = os.path.join(run.top, "calls")
        folder = make_folder(run.top, "my ship.txt")
        model = os.path.join(folder, "my ship.txt")
        picture = os.path.join(root, "out", "screenshot.png")
        fake = dict(VIEWER=None, MSA=None, SCREENSHOT=None, FAKE_LOG=log, FAKE_VIEWER=viewer,
                    FAKE_MSA=msa, FAKE_MSA_IN_BUILD=MSA_IN_BUILD,
                    PATH=tools + os.pathsep + os.environ["PATH"])

        def calls():
            if not os.path.exists(log):
                return []
            with open(log) as f:
                return f.read().splitlines()

        status, out, err = run.run([os.path.join(folder, "none.txt")], **fake)
        check(status == 1 and calls() == [], "a missing model: status %d, calls %s"
              % (status, calls()))

        jobs = subprocess.run(["nproc"], capture_output=True, text=True, check=True).stdout.strip()
        configure = "cmake -S %s -B %s/build -DVIEWER_WERROR=ON" % (root, root)
        plan = "cmake --build %s/build --target viewer msa -- -n" % root
        build = "cmake --build %s/build --target viewer msa --parallel %s" % (root, jobs)
        expected_calls = ["install-deps run", configure, build]
        shown_output = ("run: no display; running the viewer in Xvfb\n" + VIEWER_OUTPUT +
                        "run: screenshot saved to %s\n" % picture)
        status, out, err = run.run([model], **fake)
        check(status == 0, "built: status %d, stderr %r" % (status, err))
        check(calls() == expected_calls, "calls: %s" % calls())
        check(out == "run: building the viewer and msa\n" + shown_output, "standard output: %r" % out)
        with Image.open(picture) as image:
            check_picture(image.convert("RGB"))
        run.check_tidy()

        # Configured and built: the build is still asked for, but not said.
        os.remove(log)
        status, out, err = run.run([model], **fake)
        check(status == 0, "up to date: status %d, stderr %r" % (status, err))
        check(calls() == ["install-deps run", configure, plan, build], "up to date: calls %s" % calls())
        check(out == shown_output, "up to date: standard output: %r" % out)
        run.check_tidy()

        # Configured, with the viewer gone: the plan has work in it.
        os.remove(log)
        os.remove(os.path.join(root, "build", "viewer", "viewer"))
        status, out, err = run.run([model], **fake)
        check(status == 0, "configured: status %d, stderr %r" % (status, err))
        check(calls() == ["install-deps run", configure, build], "configured: calls %s" % calls())
        check(out == "run: building the viewer and msa\n" + shown_output,
              "configured: standard output: %r" % out)
        run.check_tidy()

        # A viewer given, msa built.
        os.remove(log)
        shutil.rmtree(os.path.join(root, "build"))
        status, out, err = run.run([model], **dict(fake, VIEWER=viewer))
        check(status == 0, "msa built: status %d, stderr %r" % (status, err))
        check(calls() == [expected_calls[0], configure,
                          "cmake --build %s/build --target msa --parallel %s" % (root, jobs)],
              "msa built: calls: %s" % calls())
        check(out == "run: building msa\n" + shown_output, "msa built: standard output: %r" % out)
        check(not os.path.exists(os.path.join(root, "build", "viewer")), "the viewer was built")
        run.check_tidy()

        os.remove(log)
        shutil.rmtree(os.path.join(root, "build"))
        status, out, err = run.run([model], FAKE_CMAKE_FAIL="1", **fake)
        check(status == 1, "a failed build: status %d" % status)
        check(out == "run: building the viewer and msa\n",
              "a failed build: standard output %r" % out)
        check(err == "the compiler says no\nrun: the viewer and msa did not build\n",
              "a failed build: standard error %r" % err)
        check(calls() == expected_calls, "a failed build: calls %s" % calls())
        run.check_tidy()
    finally:
        run.remove()


def real_build(script, viewer, msa):
    """With the real CMake, in a copy of the project: "building the viewer"
    on the first build and after a source changes, not when the viewer is up
    to date, and the viewer shown each time (with the msa given, so only the
    viewer is built)."""
    run = Run(script, viewer, msa)
    try:
        project = os.path.dirname(os.path.dirname(os.path.abspath(script)))
        root = os.path.join(run.top, "a project")
        os.mkdir(root)
        # The whole source tree, without build folders or the repository.
        for name in os.listdir(project):
            if name.startswith(("build", ".git", "out")):
                continue
            source = os.path.join(project, name)
            copy = shutil.copytree if os.path.isdir(source) else shutil.copy
            copy(source, os.path.join(root, name), **({"symlinks": True} if os.path.isdir(source) else {}))
        deps = os.path.join(root, "scripts", "install-deps")
        with open(deps, "w") as f:
            f.write("#!/bin/sh\n")  # everything is here already: ctest built the viewer
        os.chmod(deps, 0o755)
        run.script = os.path.join(root, "scripts", "run")
        folder = make_folder(run.top, "my ship.txt")
        model = os.path.join(folder, "my ship.txt")
        picture = os.path.join(root, "out", "screenshot.png")
        shown_output = ("run: no display; running the viewer in Xvfb\n" + VIEWER_OUTPUT +
                        "run: screenshot saved to %s\n" % picture)
        built = os.path.join(root, "build", "viewer", "viewer")

        def run_once(what, announced):
            status, out, err = run.run([model], VIEWER=None, SCREENSHOT=None)
            check(status == 0, "%s: status %d, stderr %r" % (what, status, err))
            expected = ("run: building the viewer\n" if announced else "") + shown_output
            check(out == expected, "%s: standard output: %r" % (what, out))
            run.check_tidy()
            return os.stat(built).st_mtime_ns

        first = run_once("first build", True)
        check(run_once("up to date", False) == first, "up to date: the viewer was linked again")
        # A newer main.cpp, as after an edit.
        main = os.path.join(root, "viewer", "main.cpp")
        os.utime(main, ns=(first + 10**9, first + 10**9))
        check(run_once("after an edit", True) != first, "after an edit: the viewer was not rebuilt")
    finally:
        run.remove()


SCENARIOS = {"shown": shown, "broken-model": broken_model, "viewer-ends": viewer_ends,
             "refused": refused,
             "interrupted": interrupted, "display": display, "build-steps": build_steps,
             "real-build": real_build}


# The scenarios that run without msa: the script refuses before it starts
# the launcher.
WITHOUT_MSA = {"refused"}


def main():
    script, viewer, msa, which = sys.argv[1:5]
    if msa == "none":
        if which not in WITHOUT_MSA:
            print("skipped: %s shows the model through milkshape-view, which checks it with msa,"
                  " and the msa target is not in this build yet" % which)
            return SKIP
        msa = viewer  # never run: a program to pass the script's check
    try:
        if which not in SCENARIOS:
            raise Failure("no test named " + which)
        SCENARIOS[which](script, viewer, msa)
    except Failure as failure:
        print("FAILED: %s: %s" % (which, failure))
        return 1
    print("passed: " + which)
    return 0


if __name__ == "__main__":
    sys.exit(main())

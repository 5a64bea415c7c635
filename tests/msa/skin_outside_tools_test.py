#!/usr/bin/python3
"""msa's skins and animations read by tools nobody here wrote: the Khronos
glTF Validator on every model with bones of the real collection (no error,
no warning, as .gltf and as .glb), f3d drawing a real mine and a
Scorched3D bird at two times of their animations, and msa render --frame
drawing the same poses (the bird's silhouette as f3d draws it). Run inside
a private X server, for f3d.

    skin_outside_tools_test.py MSA SHARED_DIR VALIDATOR_MODULES OUT_DIR

f3d 1.3 cannot be told a time (it has no --animation-time, and draws a file
to --output without playing it), but it skins: for a time at which every
rotation channel has a key, the test writes the animation's own values
there (the key's, or for a translation the line between two keys) into the
joints' translations and rotations, and f3d skins and draws that. The
pictures are kept to be looked at, in a folder of this run's own under
OUT_DIR/pictures, whose name the test prints.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

from PIL import Image, ImageChops

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402

MSA, SHARED, MODULES, OUT = sys.argv[1:5]
VALIDATE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "validate_gltf.js")
MINE = "itgmania/NoteSkins/dance/ddr-note/_mine model.txt"
BIRD = "scorched3d/scorched/data/globalmods/none/data/meshes/bird.txt"


def msa(*args, cwd=None):
    run = subprocess.run([MSA, *args], cwd=cwd, capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError(f"msa {' '.join(args)}: status {run.returncode}\n{run.stderr}")
    return run


def boned_models(world):
    """Every model msa reads in world whose bone count is not 0, by the
    summary of its conversion to the canonical layout."""
    found = []
    with checks.scratch_dir("skin-count") as scratch:
        out = os.path.join(scratch, "out.txt")
        for root, _, names in os.walk(world):
            for name in sorted(names):
                if not name.lower().endswith((".txt", ".model")):
                    continue
                path = os.path.join(root, name)
                run = subprocess.run([MSA, "convert", "--force", path, out], capture_output=True, text=True,
                                     timeout=120)
                if run.returncode == 0 and not run.stdout.rstrip().endswith(" 0 bones"):
                    found.append(path)
    return sorted(found)


def validate(paths):
    env = dict(os.environ, NODE_PATH=MODULES)
    run = subprocess.run(["node", VALIDATE, *paths], capture_output=True, text=True, env=env, timeout=300)
    return run.returncode, [json.loads(line) for line in run.stdout.splitlines()]


def accessor_floats(doc, data, index):
    accessor = doc["accessors"][index]
    view = doc["bufferViews"][accessor["bufferView"]]
    size = {"SCALAR": 1, "VEC3": 3, "VEC4": 4}[accessor["type"]]
    at = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    values = struct.unpack_from("<%df" % (size * accessor["count"]), data, at)
    return [list(values[k * size:(k + 1) * size]) for k in range(accessor["count"])]


def posed_copy(gltf, time, out):
    """The .gltf with its animation's values at time written into the
    nodes it drives, and the animation left out; its buffer is shared."""
    with open(gltf, encoding="utf-8") as f:
        doc = json.load(f)
    with open(os.path.join(os.path.dirname(gltf), doc["buffers"][0]["uri"]), "rb") as f:
        data = f.read()
    animation = doc.pop("animations")[0]
    for channel in animation["channels"]:
        sampler = animation["samplers"][channel["sampler"]]
        times = [t[0] for t in accessor_floats(doc, data, sampler["input"])]
        values = accessor_floats(doc, data, sampler["output"])
        path = channel["target"]["path"]
        k = max([i for i, t in enumerate(times) if t <= time + 1e-6], default=0)
        value = values[k]
        if abs(times[k] - time) > 1e-6 and k + 1 < len(times) and times[0] <= time:
            if path == "rotation":
                raise AssertionError(f"no rotation key at {time} s")
            s = (time - times[k]) / (times[k + 1] - times[k])
            value = [a + s * (b - a) for a, b in zip(values[k], values[k + 1])]
        doc["nodes"][channel["target"]["node"]][path] = value
    with open(out, "w", encoding="utf-8") as f:
        json.dump(doc, f)


def f3d(model, picture):
    run = subprocess.run(["f3d", "--output", picture, "--resolution", "400,400", model], capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0 or not os.path.isfile(picture):
        raise AssertionError(f"f3d on {model}: status {run.returncode}\n{run.stderr}")
    return Image.open(picture).convert("RGB")


def changed_pixels(a, b):
    difference = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 24 else 0)
    return sum(1 for v in difference.getdata() if v), difference.getbbox()


def red_centre(picture):
    """Where the mine's red core is: the centroid of its red pixels."""
    xs = ys = n = 0
    for i, (r, g, b) in enumerate(picture.getdata()):
        if r > 100 and g < 60 and b < 60:
            xs += i % picture.width
            ys += i // picture.width
            n += 1
    return n, xs / max(n, 1), ys / max(n, 1)


def silhouette(picture):
    """The pixels that are not the background (the corner's), cut to their
    box and brought to 64 x 64, so that two cameras' pictures compare."""
    plain = Image.new("RGB", picture.size, picture.getpixel((0, 0)))
    mask = ImageChops.difference(picture, plain).convert("L").point(lambda v: 255 if v > 24 else 0)
    return [v > 127 for v in mask.crop(mask.getbbox()).resize((64, 64)).getdata()]


def overlap(a, b):
    """Intersection over union of two silhouettes."""
    return sum(x and y for x, y in zip(a, b)) / max(1, sum(x or y for x, y in zip(a, b)))


def render(model, picture, *options):
    msa("render", "--force", "--fit", "--size", "400", "--background", "#ff00ff", *options, model, picture)
    return Image.open(picture).convert("RGB")


class Skins(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.world = checks.shared_dir("real-world", SHARED)
        cls.pictures = None

    def setUp(self):
        if not self.world:
            self.skipTest("no real files")

    def kept(self):
        if not Skins.pictures:
            Skins.pictures = checks.kept_dir(os.path.join(OUT, "pictures"), "skins")
        return Skins.pictures

    def test_validator_passes_every_real_model_with_bones(self):
        models = boned_models(self.world)
        self.assertGreater(len(models), 20)
        with checks.scratch_dir("skin-validate") as scratch:
            outputs = []
            for i, model in enumerate(models):
                for extension in ("gltf", "glb"):
                    out = os.path.join(scratch, "%03d.%s" % (i, extension))
                    msa("convert", model, out)
                    outputs.append(out)
            status, reports = validate(outputs)
        self.assertEqual(len(reports), len(outputs))
        for report, output in zip(reports, outputs):
            model = models[outputs.index(output) // 2]
            self.assertEqual((report.get("errors"), report.get("warnings")), (0, 0), (model, report))
        self.assertEqual(status, 0)
        print(f"validator: {len(models)} models with bones, {len(outputs)} files, no error, no warning")

    def draw_at(self, model, name, times):
        folder = self.kept()
        work = os.path.join(folder, name)
        os.makedirs(work)
        gltf = os.path.join(work, name + ".gltf")
        msa("convert", os.path.join(self.world, model), gltf)
        rest = f3d(gltf, os.path.join(folder, f"{name}-rest.png"))
        drawn = []
        for time in times:
            posed = os.path.join(work, f"{name}-{time:g}s.gltf")
            posed_copy(gltf, time, posed)
            drawn.append(f3d(posed, os.path.join(folder, f"{name}-{time:g}s.png")))
        shutil.rmtree(work)
        return rest, drawn

    def test_f3d_draws_the_mine_turned_about_its_own_axis(self):
        # Keys at frames 1, 60 and 120: a turn of 3.1 radians at 2 s.
        rest, (first, turned) = self.draw_at(MINE, "mine", [1 / 30, 2.0])
        self.assertEqual(changed_pixels(rest, first)[0], 0, "the first key is the rest pose")
        changed, box = changed_pixels(first, turned)
        print(f"f3d mine: {changed} pixels changed between 1/30 s and 2 s, in {box}; {self.kept()}")
        self.assertGreater(changed, 0.02 * 400 * 400)
        # About its own axis: the red core at the middle stays where it was.
        before, after = red_centre(first), red_centre(turned)
        print(f"f3d mine: red core {before} before, {after} after")
        self.assertGreater(before[0], 1000)
        self.assertLess(abs(before[0] - after[0]), 0.05 * before[0])
        self.assertLess(abs(before[1] - after[1]) + abs(before[2] - after[2]), 2)

    def test_f3d_draws_the_bird_flapping(self):
        # The bird's bones are keyed at frames 1, 8 and 20.
        rest, (first, flapped) = self.draw_at(BIRD, "bird", [1 / 30, 8 / 30])
        changed, box = changed_pixels(first, flapped)
        print(f"f3d bird: {changed} pixels changed between 1/30 s and 8/30 s, in {box}; {self.kept()}")
        self.assertGreater(changed, 500)

    def test_msa_render_frame_turns_the_mine_about_its_own_axis(self):
        folder = self.kept()
        mine = os.path.join(self.world, MINE)
        rest = render(mine, os.path.join(folder, "msa-mine-rest.png"))
        first = render(mine, os.path.join(folder, "msa-mine-frame1.png"), "--frame", "1")
        turned = render(mine, os.path.join(folder, "msa-mine-frame60.png"), "--frame", "60")
        self.assertLess(changed_pixels(rest, first)[0], 0.001 * 400 * 400, "frame 1 is the rest pose")
        changed, box = changed_pixels(first, turned)
        print(f"msa render mine: {changed} pixels changed between frames 1 and 60, in {box}")
        self.assertGreater(changed, 0.02 * 400 * 400)
        before, after = red_centre(first), red_centre(turned)
        self.assertGreater(before[0], 1000)
        self.assertLess(abs(before[0] - after[0]), 0.05 * before[0])
        self.assertLess(abs(before[1] - after[1]) + abs(before[2] - after[2]), 2)
        # The animation loops as the games play it: its keys run to frame
        # 120, so frame 180 is frame 60 again.
        again = render(mine, os.path.join(folder, "msa-mine-frame180.png"), "--frame", "180")
        self.assertEqual(changed_pixels(turned, again)[0], 0)

    def test_msa_render_frame_and_f3d_agree_on_the_bird(self):
        # Frame 1: wings out, legs down; frame 20: wings up.
        _, f3d_drawn = self.draw_at(BIRD, "bird-f3d", [1 / 30, 20 / 30])
        bird = os.path.join(self.world, BIRD)
        ours = [render(bird, os.path.join(self.kept(), f"msa-bird-frame{f}.png"), "--frame", str(f)) for f in (1, 20)]
        theirs = [silhouette(p) for p in f3d_drawn]
        mine = [silhouette(p) for p in ours]
        same = [overlap(mine[0], theirs[0]), overlap(mine[1], theirs[1])]
        crossed = [overlap(mine[0], theirs[1]), overlap(mine[1], theirs[0])]
        print(f"bird silhouettes, msa against f3d: {same} at the same frame, {crossed} crossed")
        for s_, c in zip(same, crossed):
            self.assertGreater(s_, 0.55)
            self.assertGreater(s_, 2 * c)

    def test_msa_render_frames_writes_the_sequence(self):
        mine = os.path.join(self.world, MINE)
        with checks.scratch_dir("skin-frames") as scratch:
            out = os.path.join(scratch, "mine-%d.png")
            run = msa("render", "--frames", "1:100:33", mine, out)
            frames = (1, 34, 67, 100)
            names = [f"mine-{f}.png" for f in frames]
            self.assertEqual(sorted(os.listdir(scratch)), sorted(names))
            self.assertEqual(run.stdout.splitlines(), [os.path.join(scratch, n) + ": 250 x 250" for n in names])
            for frame, name in zip(frames, names):
                alone = os.path.join(scratch, "alone.png")
                msa("render", "--force", "--frame", str(frame), mine, alone)
                with open(alone, "rb") as a, open(os.path.join(scratch, name), "rb") as b:
                    self.assertEqual(a.read(), b.read(), name)
                os.remove(alone)
            # One name taken refuses them all, before any is drawn.
            for name in names[1:]:
                os.remove(os.path.join(scratch, name))
            refused = subprocess.run([MSA, "render", "--frames", "1:100:33", mine, out], capture_output=True,
                                     text=True, timeout=60)
            self.assertEqual(refused.returncode, 1)
            self.assertIn("exists", refused.stderr)
            self.assertEqual(os.listdir(scratch), [names[0]])

    def test_frame_and_frames_misuse(self):
        cases = [
            (["--frames", "5:1:1"], "m%d.png"),
            (["--frames", "1:9:0"], "m%d.png"),
            (["--frames", "1:9"], "m%d.png"),
            (["--frames", "1.5:9:1"], "m%d.png"),
            (["--frames", "0:100000:1"], "m%d.png"),
            (["--frames", "1:9:1"], "m.png"),
            (["--frames", "1:9:1"], "m%d%d.png"),
            (["--frames", "1:9:1", "--frame", "3"], "m%d.png"),
            (["--frames", "1:9:1", "--as-viewer"], "m%d.png"),
            (["--frame", "3", "--as-viewer"], "m.png"),
            (["--frame", "x"], "m.png"),
        ]
        with checks.scratch_dir("skin-misuse") as scratch:
            for options, out in cases:
                run = subprocess.run([MSA, "render", *options, os.path.join(self.world, MINE),
                                      os.path.join(scratch, out)], capture_output=True, text=True, timeout=60)
                self.assertEqual(run.returncode, 2, (options, out, run.stderr))
                self.assertIn("--frame", run.stderr.splitlines()[0], (options, out))
            self.assertEqual(os.listdir(scratch), [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])

#!/usr/bin/python3
"""msa convert from glTF to MilkShape 3D ASCII with bones and keys:
Debian's simple_skin.gltf comes in with its two joints, each vertex on the
joint of its larger weight, and its keys; every boned real model goes out
to .glb and back with its bones, parents, key frames and poses; and
hostile skins are refused with one line.

    gltf_skin_import_test.py MSA SHARED_DIR
"""

import base64
import json
import math
import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402

MSA, SHARED = sys.argv[1:3]
SIMPLE_SKIN = "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf"
# How far a pose may move through the round trip: the rest and key
# quaternions, in the glTF written from the model before and after, as a
# difference of components, and their translations relative to the model's
# reach. Measured on the real models: 6.1e-8 and 2.4e-8 (see README).
QUATERNION_BOUND = 1e-6
TRANSLATION_BOUND = 1e-6


def msa(*args):
    return subprocess.run([MSA, *args], capture_output=True, text=True, timeout=300)


def converted(*args):
    run = msa("convert", "--force", *args)
    if run.returncode != 0:
        raise AssertionError(f"msa convert {' '.join(args)}: status {run.returncode}\n{run.stderr}")
    return run


def bones_of(path):
    """The bones of msa's canonical layout: name, parent, rest numbers and
    keys as (frame, value) of floats."""
    with open(path, encoding="latin-1") as f:
        lines = [line.rstrip("\n") for line in f]
    at = next(k for k, line in enumerate(lines) if line.startswith("Bones: "))
    bones = []
    at += 1
    for _ in range(int(lines[at - 1].split()[1])):
        bone = {"name": lines[at][1:-1], "parent": lines[at + 1][1:-1],
                "rest": [float(x) for x in lines[at + 2].split()[1:]]}
        at += 3
        for kind in ("positions", "rotations"):
            n = int(lines[at])
            bone[kind] = [[float(x) for x in lines[at + 1 + k].split()] for k in range(n)]
            at += 1 + n
        bones.append(bone)
    return bones


def vertex_bones(path):
    """Every vertex's bone index, mesh by mesh."""
    with open(path, encoding="latin-1") as f:
        lines = [line.rstrip("\n") for line in f]
    at = next(k for k, line in enumerate(lines) if line.startswith("Meshes: "))
    found = []
    at += 1
    for _ in range(int(lines[at - 1].split()[1])):
        n = int(lines[at + 1])
        found.append([int(lines[at + 2 + k].split()[6]) for k in range(n)])
        at += 2 + n
        at += 1 + int(lines[at])
        at += 1 + int(lines[at])
    return found


def positions_of(path):
    with open(path, encoding="latin-1") as f:
        lines = [line.rstrip("\n") for line in f]
    at = next(k for k, line in enumerate(lines) if line.startswith("Meshes: ")) + 2
    return [tuple(float(x) for x in lines[at + 1 + k].split()[1:4]) for k in range(int(lines[at]))]


def frame_count(path):
    with open(path, encoding="latin-1") as f:
        for line in f:
            if line.startswith("Frames: "):
                return int(line.split()[1])
    return None


def read_glb(path):
    with open(path, "rb") as f:
        data = f.read()
    length = struct.unpack_from("<I", data, 12)[0]
    return json.loads(data[20:20 + length]), data[20 + length + 8:]


def floats(doc, binary, index):
    accessor = doc["accessors"][index]
    width = {"SCALAR": 1, "VEC3": 3, "VEC4": 4, "MAT4": 16}[accessor["type"]]
    view = doc["bufferViews"][accessor["bufferView"]]
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    values = struct.unpack_from(f"<{width * accessor['count']}f", binary, start)
    return [values[k * width:(k + 1) * width] for k in range(accessor["count"])]


def joint_poses(path):
    """Per joint node of a .glb msa wrote, by name: its rest translation and
    rotation, and its channels as {path: (times, values)}."""
    doc, binary = read_glb(path)
    joints = {}
    for index in doc["skins"][0]["joints"]:
        node = doc["nodes"][index]
        joints[index] = {"name": node["name"], "translation": node.get("translation", [0, 0, 0]),
                         "rotation": node.get("rotation", [0, 0, 0, 1]), "channels": {}}
    for animation in doc.get("animations", [])[:1]:
        for channel in animation["channels"]:
            sampler = animation["samplers"][channel["sampler"]]
            times = [t[0] for t in floats(doc, binary, sampler["input"])]
            joints[channel["target"]["node"]]["channels"][channel["target"]["path"]] = (
                times, floats(doc, binary, sampler["output"]))
    return [joints[index] for index in doc["skins"][0]["joints"]]


def as_gltf_text(name):
    """A name as it comes back from glTF: bytes that are not UTF-8 replaced."""
    return name.encode("latin-1").decode("utf-8", "replace").encode("utf-8").decode("latin-1")


def expected_frames(frames):
    """Keys at whole frames come back at them; others as every frame from
    the first key's to the last's."""
    if all(abs(f - round(f)) <= 30 * 1e-4 for f in frames):
        return [float(round(f)) for f in frames]
    return [float(f) for f in range(round(frames[0]), round(frames[-1]) + 1)]


def sampled(times, values, time, rotation):
    """A LINEAR channel at time, as glTF plays it."""
    k = 0
    while k + 1 < len(times) and times[k + 1] <= time:
        k += 1
    if k + 1 >= len(times) or time <= times[k]:
        return values[k]
    t = (time - times[k]) / (times[k + 1] - times[k])
    a, b = values[k], values[k + 1]
    if not rotation:
        return [x + t * (y - x) for x, y in zip(a, b)]
    dot = sum(x * y for x, y in zip(a, b))
    if dot < 0:
        b, dot = [-y for y in b], -dot
    if dot > 0.9999995:
        return [x + t * (y - x) for x, y in zip(a, b)]
    angle = math.acos(min(dot, 1.0))
    wa, wb = math.sin((1 - t) * angle) / math.sin(angle), math.sin(t * angle) / math.sin(angle)
    return [wa * x + wb * y for x, y in zip(a, b)]


def quaternion_gap(a, b):
    sign = 1 if sum(x * y for x, y in zip(a, b)) >= 0 else -1
    return max(abs(x - sign * y) for x, y in zip(a, b))


def boned_models(world):
    """Every model of world (.txt and .model) msa reads with bones."""
    found = []
    with checks.scratch_dir("skin-in-count") as scratch:
        out = os.path.join(scratch, "out.txt")
        for root, dirs, names in os.walk(world):
            dirs.sort()
            for name in sorted(names):
                if not name.lower().endswith((".txt", ".model")):
                    continue
                path = os.path.join(root, name)
                run = msa("convert", "--force", path, out)
                if run.returncode == 0 and not run.stdout.rstrip().endswith(" 0 bones"):
                    found.append(path)
    return found


class SimpleSkin(unittest.TestCase):
    def test_simple_skin_comes_in(self):
        if not os.path.exists(SIMPLE_SKIN):
            self.skipTest("assimp-testmodels is not installed")
        with open(SIMPLE_SKIN) as f:
            doc = json.load(f)
        binary = [base64.b64decode(b["uri"].split(",", 1)[1]) for b in doc["buffers"]]
        with checks.scratch_dir("skin-in-simple") as work:
            out = os.path.join(work, "simple.txt")
            converted(SIMPLE_SKIN, out)
            for args in (("check", out), ("check", "--as-viewer", out)):
                run = msa(*args)
                self.assertEqual(run.returncode, 0, run.stderr)
            bones = bones_of(out)
            self.assertEqual([(b["name"], b["parent"]) for b in bones], [("joint0", ""), ("joint1", "joint0")])
            # Joint 0 sits one up; joint 1 on it at rest, turned by the keys.
            self.assertEqual(bones[0]["rest"][:3], [0.0, 1.0, 0.0])
            self.assertEqual(bones[1]["rest"], [0.0] * 6)
            self.assertEqual(bones[1]["positions"], [])
            self.assertEqual(bones[0]["rotations"] + bones[0]["positions"], [])
            # Its 12 rotation keys, every 0.5 s, about z.
            rotations = floats_of(doc, binary, 6)
            times = [t[0] for t in floats_of(doc, binary, 5)]
            keys = bones[1]["rotations"]
            self.assertEqual([k[0] for k in keys], [round(t * 30) for t in times])
            for key, q in zip(keys, rotations):
                self.assertAlmostEqual(key[1], 0.0, places=6)
                self.assertAlmostEqual(key[2], 0.0, places=6)
                self.assertAlmostEqual(key[3], 2 * math.atan2(q[2], q[3]), places=5)
            self.assertEqual(frame_count(out), max(k[0] for k in keys))
            # The vertex of the larger weight's joint (the first of equal ones).
            joints = floats_of(doc, binary, 2, "<4H")
            weights = floats_of(doc, binary, 3)
            expected = [joints[v][max(range(4), key=lambda k: (weights[v][k], -k))] for v in range(len(joints))]
            self.assertEqual(vertex_bones(out), [expected])
            self.assertIn(0, expected)
            self.assertIn(1, expected)


def floats_of(doc, buffers, index, element=None):
    """An accessor of a .gltf whose buffers are data URIs, by its view's
    buffer and stride."""
    accessor = doc["accessors"][index]
    width = {"SCALAR": 1, "VEC3": 3, "VEC4": 4, "MAT4": 16}[accessor["type"]]
    view = doc["bufferViews"][accessor["bufferView"]]
    data = buffers[view["buffer"]]
    start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
    element = element or f"<{width}f"
    stride = view.get("byteStride", struct.calcsize(element))
    return [struct.unpack_from(element, data, start + k * stride) for k in range(accessor["count"])]


class RoundTrip(unittest.TestCase):
    def test_boned_real_models_come_back(self):
        world = checks.shared_dir("real-world", SHARED)
        if not world:
            self.skipTest("no real files")
        models = boned_models(world)
        self.assertGreater(len(models), 0)
        worst = {"quaternion": 0.0, "translation": 0.0}
        with checks.scratch_dir("skin-in-round-trip") as work:
            for k, model in enumerate(models):
                with self.subTest(model):
                    canonical, first, back, again = (os.path.join(work, f"{k}-{name}")
                                                     for name in ("a.txt", "b.glb", "c.txt", "d.glb"))
                    converted(model, canonical)
                    converted(model, first)
                    converted(first, back)
                    converted(back, again)
                    self.compare_bones(model, bones_of(canonical), bones_of(back))
                    original = vertex_bones(canonical)
                    count = len(bones_of(canonical))
                    # Vertices of no bone of the file come back on none.
                    self.assertEqual(vertex_bones(back),
                                     [[b if 0 <= b < count else -1 for b in mesh] for mesh in original
                                      if mesh], model)
                    self.compare_poses(model, joint_poses(first), joint_poses(again), worst)
        print(f"boned round trip: {len(models)} models, worst quaternion gap {worst['quaternion']:.3g}, "
              f"translation gap {worst['translation']:.3g} of the reach")

    def compare_bones(self, model, mine, theirs):
        self.assertEqual([(b["name"], b["parent"]) for b in theirs],
                         [(as_gltf_text(b["name"]), as_gltf_text(b["parent"])) for b in mine], model)
        for a, b in zip(mine, theirs):
            for kind in ("positions", "rotations"):
                self.assertEqual([key[0] for key in b[kind]], expected_frames([key[0] for key in a[kind]]),
                                 f"{model} bone {a['name']} {kind}")

    def compare_poses(self, model, mine, theirs, worst):
        reach = 1 + max(abs(c) for joint in mine for c in joint["translation"])
        self.assertEqual([j["name"] for j in theirs], [j["name"] for j in mine], model)
        for a, b in zip(mine, theirs):
            where = f"{model} joint {a['name']}"
            gaps = [("quaternion", quaternion_gap(a["rotation"], b["rotation"])),
                    ("translation", max(abs(x - y) for x, y in zip(a["translation"], b["translation"])) / reach)]
            self.assertEqual(sorted(b["channels"]), sorted(a["channels"]), where)
            for path, (times, values) in a["channels"].items():
                their_times, their_values = b["channels"][path]
                frames = expected_frames([t * 30 for t in times])
                self.assertEqual([round(t * 30, 3) for t in their_times], [round(f, 3) for f in frames], where)
                expected = [sampled(times, values, t, path == "rotation") for t in their_times]
                for x, y in zip(expected, their_values):
                    if path == "rotation":
                        gaps.append(("quaternion", quaternion_gap(x, y)))
                    else:
                        gaps.append(("translation", max(abs(p - q) for p, q in zip(x, y)) / reach))
            for kind, gap in gaps:
                worst[kind] = max(worst[kind], gap)
                bound = QUATERNION_BOUND if kind == "quaternion" else TRANSLATION_BOUND
                self.assertLessEqual(gap, bound, f"{where}: {kind}")


# A skinned triangle: two joints (the second under the first), its vertices
# weighted between them, and an animation of the second, as a .gltf with
# its buffer as a data URI. change(doc, blobs) may alter it before it is
# packed; blobs are the buffer's parts by name.
def skinned_triangle(change=None):
    blobs = {
        "positions": struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0),
        "joints": struct.pack("<12B", 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0),
        "weights": struct.pack("<12f", 0.25, 0.75, 0, 0, 0.5, 0.5, 0, 0, 0.9, 0.1, 0, 0),
        "bind": struct.pack("<32f", *(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1),
                            *(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1)),
        "times": struct.pack("<3f", 0, 0.5, 1),
        "turns": struct.pack("<12f", 0, 0, 0, 1, 0, 0, math.sin(0.25), math.cos(0.25), 0, 0, math.sin(0.5),
                             math.cos(0.5)),
    }
    doc = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
           "nodes": [{"mesh": 0, "skin": 0, "name": "body"}, {"name": "hip", "children": [2]},
                     {"name": "knee", "translation": [0, 1, 0]}],
           "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "JOINTS_0": 1, "WEIGHTS_0": 2}}]}],
           "skins": [{"joints": [1, 2], "inverseBindMatrices": 3}],
           "animations": [{"samplers": [{"input": 4, "output": 5, "interpolation": "LINEAR"}],
                           "channels": [{"sampler": 0, "target": {"node": 2, "path": "rotation"}}]}],
           "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
                         {"bufferView": 1, "componentType": 5121, "count": 3, "type": "VEC4"},
                         {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC4"},
                         {"bufferView": 3, "componentType": 5126, "count": 2, "type": "MAT4"},
                         {"bufferView": 4, "componentType": 5126, "count": 3, "type": "SCALAR"},
                         {"bufferView": 5, "componentType": 5126, "count": 3, "type": "VEC4"}]}
    if change:
        change(doc, blobs)
    data, views = b"", []
    for name in ("positions", "joints", "weights", "bind", "times", "turns"):
        views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(blobs[name])})
        data += blobs[name] + b"\0" * (-len(blobs[name]) % 4)
    doc["bufferViews"] = views
    doc["buffers"] = [{"byteLength": len(data),
                       "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}]
    return json.dumps(doc).encode()


def accessor_is(index, **fields):
    def change(doc, blobs):
        doc["accessors"][index].update(fields)
    return change


def blob_is(name, data):
    def change(doc, blobs):
        blobs[name] = data
    return change


def sampler_is(**fields):
    def change(doc, blobs):
        doc["animations"][0]["samplers"][0].update(fields)
    return change


class Fixtures(unittest.TestCase):
    def setUp(self):
        self.work = checks.make_scratch_dir("skin-in-fixtures")

    def tearDown(self):
        checks.remove_scratch_dir(self.work)

    def convert(self, name, change=None):
        source = os.path.join(self.work, name + ".gltf")
        with open(source, "wb") as f:
            f.write(skinned_triangle(change))
        out = os.path.join(self.work, name + ".txt")
        run = msa("convert", source, out)
        return run, source, out

    def test_the_triangle_comes_in(self):
        run, _, out = self.convert("plain")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(msa("check", out).returncode, 0)
        bones = bones_of(out)
        self.assertEqual([(b["name"], b["parent"]) for b in bones], [("hip", ""), ("knee", "hip")])
        # Vertex 1 weighs the two alike: the first listed, the knee, wins.
        self.assertEqual(vertex_bones(out), [[1, 1, 0]])
        # Knee keys at frames 0, 15 and 30, turned 0, 0.5 and 1 about z.
        self.assertEqual([k[0] for k in bones[1]["rotations"]], [0, 15, 30])
        for key, z in zip(bones[1]["rotations"], (0, 0.5, 1)):
            self.assertAlmostEqual(key[3], z, places=6)
        self.assertEqual(frame_count(out), 30)
        # The knee's inverse bind matrix undoes its rest: the vertices stay.
        self.assertEqual(positions_of(out), [(0, 0, 0), (1, 0, 0), (0, 1, 0)])
        # Without it (identity) a glTF viewer shows the knee's vertices one
        # up at rest, and so they come in.
        identity = struct.pack("<16f", 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)
        run, _, out = self.convert("bind", blob_is("bind", identity * 2))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(positions_of(out), [(0, 1, 0), (1, 1, 0), (0, 1, 0)])

    def test_interpolations_and_times(self):
        cases = [
            # name, change, rotation key frames, words of a warning
            ("step", sampler_is(interpolation="STEP"), [0, 14, 15, 29, 30], ""),
            ("between frames", blob_is("times", struct.pack("<3f", 0.01, 0.02, 0.1)), [0, 1, 2, 3], ""),
            ("cubic spline", changes_of(sampler_is(interpolation="CUBICSPLINE"), accessor_is(5, count=9),
                                        blob_is("turns", struct.pack("<36f", *([0, 0, 0, 1] * 9)))),
             [0, 15, 30], "cubic spline"),
            ("times going back", blob_is("times", struct.pack("<3f", 0, 1, 0.5)), [], "left out"),
            ("times past all frames", blob_is("times", struct.pack("<3f", 0, 1, 1e9)), [], "left out"),
            ("translations as bytes", changes_of(
                lambda doc, blobs: doc["animations"][0]["channels"][0]["target"].update(path="translation"),
                accessor_is(5, componentType=5121, type="VEC3")), [], "left out"),
            ("a scale channel", lambda doc, blobs: doc["animations"][0]["channels"][0]["target"].update(
                path="scale"), [], "left out"),
        ]
        for name, change, frames, words in cases:
            with self.subTest(name):
                run, source, out = self.convert(name.replace(" ", "-"), change)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(msa("check", out).returncode, 0)
                knee = bones_of(out)[1]
                self.assertEqual([k[0] for k in knee["rotations"]], frames)
                lines = run.stderr.splitlines()
                if words:
                    self.assertEqual(len(lines), 1, lines)
                    self.assertTrue(lines[0].startswith(source + ": warning: "), lines)
                    self.assertIn(words, lines[0])
                else:
                    self.assertEqual(lines, [])

    def test_hostile_skins_are_refused_with_one_line(self):
        cases = [
            ("joint past the skin's", blob_is("joints", struct.pack("<12B", 0, 1, 0, 0, 7, 0, 0, 0, 0, 1, 0, 0)),
             "joint 7"),
            ("weights as plain bytes", accessor_is(2, componentType=5121), "wrong component type"),
            ("joints as floats", changes_of(accessor_is(1, componentType=5126),
                                            blob_is("joints", struct.pack("<12f", *[0] * 12))),
             "wrong component type"),
            ("weights as scalars", accessor_is(2, type="SCALAR"), "accessor 2"),
            ("joints without weights", lambda doc, blobs: doc["meshes"][0]["primitives"][0]["attributes"].pop(
                "WEIGHTS_0"), "not both"),
            ("joint node past the table", lambda doc, blobs: doc["skins"][0].update(joints=[1, 9]), "node 9"),
            ("one joint named twice", lambda doc, blobs: doc["skins"][0].update(joints=[1, 1]), "twice"),
            ("too few bind matrices", accessor_is(3, count=1), "inverse bind"),
            ("skin past the table", lambda doc, blobs: doc["nodes"][0].update(skin=4), "skin 4"),
            ("joints in a cycle", lambda doc, blobs: doc["nodes"][2].update(children=[1]), "cycle"),
        ]
        for name, change, words in cases:
            with self.subTest(name):
                run, source, out = self.convert(name.replace(" ", "-").replace("'", ""), change)
                lines = run.stderr.splitlines()
                self.assertEqual(run.returncode, 1, lines)
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(source + ": "), lines)
                self.assertIn(words, lines[0])
                self.assertFalse(os.path.exists(out))


def changes_of(*steps):
    def change(doc, blobs):
        for step in steps:
            step(doc, blobs)
    return change


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

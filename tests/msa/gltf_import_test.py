#!/usr/bin/python3
"""msa convert from glTF and GLB to MilkShape 3D ASCII: the round trip of
every real model through .glb and .gltf, the Khronos and Asset Generator
models of Debian's assimp-testmodels against `assimp info`, files Assimp
writes, small fixtures for what glTF allows (sparse and interleaved
accessors, normalized texture coordinates, node transforms, strips and
fans, scenes), and a table of hostile files: one line, status 1, no output.

    gltf_import_test.py MSA SHARED_DIR NODE_MODULES

NODE_MODULES holds gltf-pipeline (tests/msa/package.json).
"""

import base64
import json
import math
import os
import re
import struct
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402

MSA, SHARED = sys.argv[1:3]
MODULES = sys.argv[3] if len(sys.argv) > 3 else ""
TESTMODELS = "/usr/share/assimp/models"


def msa(*args, cwd=None):
    return subprocess.run([MSA, *args], cwd=cwd, capture_output=True, timeout=300)


def converted(*args, cwd=None):
    run = msa("convert", *args, cwd=cwd)
    if run.returncode != 0:
        raise AssertionError(f"msa convert {' '.join(args)}: status {run.returncode}\n"
                             f"{run.stderr.decode(errors='replace')}")
    return run


def parse_milkshape(path):
    """The canonical layout msa writes, as tokens: numbers stay text, so that
    two floats compare bit for bit."""
    with open(path, encoding="latin-1") as f:
        lines = [line.rstrip("\n") for line in f]
    at = lines.index(next(line for line in lines if line.startswith("Meshes: ")))
    meshes = []
    count = int(lines[at].split()[1])
    at += 1

    def quoted(line):
        end = line.rindex('"')
        return line[1:end], line[end + 1:].split()

    for _ in range(count):
        name, rest = quoted(lines[at])
        mesh = {"name": name, "material": int(rest[1])}
        n = int(lines[at + 1])
        mesh["vertices"] = [lines[at + 2 + k].split() for k in range(n)]
        at += 2 + n
        n = int(lines[at])
        mesh["normals"] = [lines[at + 1 + k].split() for k in range(n)]
        at += 1 + n
        n = int(lines[at])
        mesh["triangles"] = [lines[at + 1 + k].split() for k in range(n)]
        at += 1 + n
        meshes.append(mesh)
    while not lines[at].startswith("Materials: "):
        at += 1
    materials = []
    for _ in range(int(lines[at].split()[1])):
        name = lines[at + 1][1:-1]
        colours = [lines[at + 2 + k].split() for k in range(4)]
        materials.append({"name": name, "diffuse": colours[1], "emissive": colours[3],
                          "colour_map": lines[at + 8][1:-1]})
        at += 9
    return {"meshes": meshes, "materials": materials}


def f32(text):
    return struct.unpack("<f", struct.pack("<f", float(text)))[0]


def unit(text):
    value = f32(text)
    return 0.0 if not value > 0 else min(value, 1.0)


def real_models():
    found = []
    for sub in ("real-models", "real-world"):
        folder = checks.shared_dir(sub, SHARED)
        if not folder:
            continue
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            found += [os.path.join(root, name) for name in sorted(files) if name.lower().endswith(".txt")
                      and name != "README.md"]
    return found


def pixels(path, reverse_rows=False):
    image = Image.open(path)
    image.seek(0)
    image = image.convert("RGBA")
    if reverse_rows:
        image = image.transpose(Image.FLIP_TOP_BOTTOM)
    return image.size, image.tobytes()


def tga_top_down(path):
    """A TGA's first row is v = 0 wherever its origin is, and goes out last:
    against the picture Pillow shows, the rows turn when the file's first
    row is the top one."""
    with open(path, "rb") as f:
        return bool(f.read(18)[17] & 0x20)


def glb_normals(path):
    """Each primitive's NORMAL accessor of a .glb, as its bytes."""
    with open(path, "rb") as f:
        data = f.read()
    json_length = struct.unpack_from("<I", data, 12)[0]
    doc = json.loads(data[20:20 + json_length])
    binary = data[20 + json_length + 8:]
    found = []
    for mesh in doc.get("meshes", []):
        for primitive in mesh["primitives"]:
            accessor = doc["accessors"][primitive["attributes"]["NORMAL"]]
            view = doc["bufferViews"][accessor["bufferView"]]
            stride = view.get("byteStride", 12)
            start = view.get("byteOffset", 0) + accessor.get("byteOffset", 0)
            found.append(b"".join(binary[start + k * stride:start + k * stride + 12]
                                  for k in range(accessor["count"])))
    return found


class RoundTrip(unittest.TestCase):
    """Every real model msa reads: to .glb and .gltf with msa convert and back
    to .txt gives the drawn meshes, their triangles, positions bit for bit,
    texture coordinates exactly (1 - v as float arithmetic makes it where
    convert turned v for a TGA), clamped colours and the colour maps'
    pixels."""

    def test_every_real_model_comes_back(self):
        models = real_models()
        if not models:
            self.skipTest("no real files")
        totals = {"models": 0, "meshes": 0, "triangles": 0, "images": 0, "formats": {}}
        with checks.scratch_dir("msa-gltf-round-trip") as work:
            for k, model in enumerate(models):
                info_run = msa("info", "--json", model)
                if info_run.returncode != 0:
                    continue
                info = json.loads(info_run.stdout)
                canonical = os.path.join(work, f"{k}-canonical.txt")
                converted(model, canonical)
                original = parse_milkshape(canonical)
                totals["models"] += 1
                for extension in ("glb", "gltf"):
                    folder = os.path.join(work, f"{k}-{extension}")
                    os.makedirs(folder)
                    middle = os.path.join(folder, f"m.{extension}")
                    converted(model, middle)
                    back_folder = os.path.join(folder, "back")
                    os.makedirs(back_folder)
                    back = os.path.join(back_folder, "m.txt")
                    run = converted(middle, back)
                    self.assertEqual(run.stderr, b"", model)
                    self.compare(model, info, original, parse_milkshape(back), back_folder, totals)
        print(f"round trip: {totals}")

    def test_the_files_normals_come_back(self):
        # With --file-normals the .glb holds the file's own normals, made unit;
        # brought back to .txt they are the file's normals there, and go out
        # again bit for bit.
        models = real_models()
        if not models:
            self.skipTest("no real files")
        compared = 0
        with checks.scratch_dir("msa-gltf-normals-round-trip") as work:
            for k, model in enumerate(models):
                if msa("check", model).returncode != 0:
                    continue
                first, back, again = (os.path.join(work, f"{k}-{name}") for name in ("a.glb", "b.txt", "c.glb"))
                converted("--file-normals", model, first)
                converted(first, back)
                converted("--file-normals", back, again)
                self.assertEqual(glb_normals(again), glb_normals(first), model)
                compared += 1
        print(f"file normals through .glb and back: {compared} models")
        self.assertGreater(compared, 0)

    def test_real_tga_textures_come_back_as_the_same_picture(self):
        # No real model uses a TGA, so each real TGA texture dresses a
        # triangle: convert turns v and the rows; coming back keeps both.
        folder = checks.shared_dir("real-textures", SHARED)
        if not folder:
            self.skipTest("no real textures")
        tgas = sorted(name for name in os.listdir(folder) if name.lower().endswith(".tga"))
        totals = {"models": 0, "meshes": 0, "triangles": 0, "images": 0, "formats": {}}
        with checks.scratch_dir("msa-gltf-tga") as work:
            for k, name in enumerate(tgas):
                model = os.path.join(work, f"{k}.txt")
                with open(model, "w") as f:
                    f.write(textured_triangle(os.path.join(folder, name)))
                info = json.loads(msa("info", "--json", model).stdout)
                if not info["materials"][0]["usable"]:
                    continue
                canonical = os.path.join(work, f"{k}-canonical.txt")
                converted(model, canonical)
                for extension in ("glb", "gltf"):
                    middle = os.path.join(work, f"{k}-{extension}.{extension}")
                    converted(model, middle)
                    back_folder = os.path.join(work, f"{k}-{extension}")
                    os.makedirs(back_folder)
                    converted(middle, os.path.join(back_folder, "m.txt"))
                    self.compare(name, info, parse_milkshape(canonical),
                                 parse_milkshape(os.path.join(back_folder, "m.txt")), back_folder, totals)
        print(f"TGA round trip: {totals}")
        self.assertGreater(totals["formats"].get("TGA", 0), 0)

    def compare(self, model, info, original, back, back_folder, totals):
        drawn = [m for m in original["meshes"] if m["triangles"]]
        self.assertEqual([m["name"] for m in back["meshes"]], [m["name"] for m in drawn], model)
        materials = info["materials"]
        for mine, theirs in zip(drawn, back["meshes"]):
            where = f"{model} mesh {mine['name']}"
            self.assertEqual([t[1:4] for t in theirs["triangles"]], [t[1:4] for t in mine["triangles"]], where)
            self.assertEqual([v[1:4] for v in theirs["vertices"]], [v[1:4] for v in mine["vertices"]], where)
            material = materials[mine["material"]] if 0 <= mine["material"] < len(materials) else None
            tga = material is not None and material["usable"] and "TGA" in (
                material["format"], (material["animation"] or {}).get("frame_format"))
            expected = [(f32(v[4]), f32(v[5]) if not tga else f32(1.0 - f32(v[5]))) for v in mine["vertices"]]
            self.assertEqual([(f32(v[4]), f32(v[5])) for v in theirs["vertices"]], expected, where)
            self.assertEqual(theirs["material"], mine["material"] if material is not None else -1, where)
            totals["meshes"] += 1
            totals["triangles"] += len(mine["triangles"])
        self.assertEqual(len(back["materials"]), len(original["materials"]), model)
        for m, (mine, theirs) in enumerate(zip(original["materials"], back["materials"])):
            self.assertEqual([f32(c) for c in theirs["diffuse"][:3]], [unit(c) for c in mine["diffuse"][:3]], model)
            self.assertEqual([f32(c) for c in theirs["emissive"][:3]], [unit(c) for c in mine["emissive"][:3]],
                             model)
            material = materials[m]
            self.assertEqual(theirs["colour_map"] != "", material["usable"], f"{model} material {m}")
            if not material["usable"]:
                continue
            source = material["resolved"]
            format_ = material["format"]
            if material["animation"]:
                source, format_ = material["animation"]["frame_resolved"], material["animation"]["frame_format"]
            try:
                expected = pixels(source, reverse_rows=format_ == "TGA" and tga_top_down(source))
            except Image.UnidentifiedImageError:
                # Read by msa, not by Pillow: counted, not compared.
                totals["not read by Pillow"] = totals.get("not read by Pillow", 0) + 1
                continue
            self.assertEqual(pixels(os.path.join(back_folder, theirs["colour_map"])), expected,
                             f"{model} material {m}")
            self.assertIn(os.path.splitext(theirs["colour_map"])[1], (".png", ".jpg"))
            totals["images"] += 1
            totals["formats"][format_] = totals["formats"].get(format_, 0) + 1


def textured_triangle(texture):
    return ("// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"hull\" 0 0\n3\n"
            "0 0.0 0.0 0.0 0.1 0.2 -1\n0 1.0 0.0 0.0 0.9 0.3 -1\n0 0.0 1.0 0.0 0.5 0.7 -1\n"
            "1\n0.0 0.0 1.0\n1\n0 0 1 2 0 0 0 1\n\nMaterials: 1\n\"paint\"\n0.2 0.2 0.2 1.0\n"
            "0.8 0.6 0.4 1.0\n0.0 0.0 0.0 1.0\n0.1 0.2 0.3 1.0\n0.0\n1.0\n"
            f"\"{texture}\"\n\"\"\n")


def assimp_instances(path):
    """Assimp's meshes of triangles as the node tree places them, as its
    importer makes them (no post-processing): how many, and their triangles
    and vertices."""
    run = subprocess.run(["assimp", "info", path, "-r"], capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        raise AssertionError(f"assimp info {path}: {run.stdout}{run.stderr}")
    meshes = {}
    for match in re.finditer(r"^\s+(\d+) \(.*\): \[(\d+) / \d+ / (\d+) \| (\w+)\]$", run.stdout, re.M):
        meshes[int(match.group(1))] = (int(match.group(2)), int(match.group(3)), match.group(4))
    tree = run.stdout[run.stdout.index("Node hierarchy:"):]
    counts = [0, 0, 0]
    for group in re.findall(r"\(mesh ([\d, ]+)\)", tree):
        for index in group.split(","):
            vertices, faces, kind = meshes[int(index)]
            if kind == "triangle":
                counts = [counts[0] + 1, counts[1] + faces, counts[2] + vertices]
    return tuple(counts)


def milkshape_counts(path):
    model = parse_milkshape(path)
    return (len(model["meshes"]), sum(len(m["triangles"]) for m in model["meshes"]),
            sum(len(m["vertices"]) for m in model["meshes"]))


GLTF2 = os.path.join(TESTMODELS, "glTF2")
# Models others made, and what of them comes in: Assimp's counts, images.
OTHERS = [
    ("BoxTextured-glTF/BoxTextured.gltf", 1),
    ("BoxTextured-glTF-Embedded/BoxTextured.gltf", 1),
    ("BoxTextured-glTF-Binary/BoxTextured.glb", 1),
    ("2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 0),
    ("BoxTexcoords-glTF/boxTexcoords.gltf", 1),
] + [(f"glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_{n:02d}.gltf", 0) for n in range(16)]

# Broken files: each refused with one line.
BROKEN = [
    ("glTF2/IndexOutOfRange/IndexOutOfRange.gltf", "past its"),
    ("glTF2/IndexOutOfRange/AllIndicesOutOfRange.gltf", "past its"),
    ("glTF2/MissingBin/BoxTextured.gltf", "BoxTextured0.bin"),
    ("glTF2/RecursiveNodes/RecursiveNodes.gltf", "cycle"),
    ("glTF2/SchemaFailures/sceneWrongType.gltf", ""),
    ("glTF2/draco/2CylinderEngine.gltf", "KHR_draco_mesh_compression"),
    ("glTF/BoxTextured-glTF/BoxTextured.gltf", "1.0"),
    ("glTF/BoxTextured-glTF-Binary/BoxTextured.glb", ""),
    ("glTF/CesiumMilkTruck/CesiumMilkTruck.gltf", ""),
    ("glTF/TwoBoxes/TwoBoxes.gltf", "1.0"),
]


def refused_cleanly(test, source, folder, expected=""):
    """One line naming source, status 1, nothing written."""
    out = os.path.join(folder, "out.txt")
    before = sorted(os.listdir(folder))
    run = msa("convert", source, out)
    lines = run.stderr.decode(errors="replace").splitlines()
    test.assertEqual(run.returncode, 1, f"{source}: {lines}")
    test.assertEqual(len(lines), 1, f"{source}: {lines}")
    test.assertTrue(lines[0].startswith(source + ": "), lines[0])
    test.assertIn(expected, lines[0])
    test.assertEqual(sorted(os.listdir(folder)), before, source)
    test.assertEqual(run.stdout, b"")


class OthersFiles(unittest.TestCase):
    def setUp(self):
        if not os.path.isdir(GLTF2):
            self.skipTest("assimp-testmodels is not installed")
        self.work = checks.make_scratch_dir("msa-gltf-others")

    def tearDown(self):
        checks.remove_scratch_dir(self.work)

    def test_sample_models_come_in_with_assimps_counts(self):
        for k, (name, images) in enumerate(OTHERS):
            with self.subTest(name):
                source = os.path.join(GLTF2, name)
                folder = os.path.join(self.work, str(k))
                os.makedirs(folder)
                out = os.path.join(folder, "m.txt")
                converted(source, out)
                self.assertEqual(milkshape_counts(out), assimp_instances(source))
                # The games' reading and the viewer's both take it.
                for reading in ([], ["--as-viewer"]):
                    check = msa("check", *reading, out)
                    self.assertEqual(check.returncode, 0, check.stderr)
                model = parse_milkshape(out)
                maps = [m["colour_map"] for m in model["materials"] if m["colour_map"]]
                self.assertEqual(len(maps), images)
                for colour_map in maps:
                    Image.open(os.path.join(folder, colour_map)).load()

    def test_broken_files_are_refused_with_one_line(self):
        for k, (name, expected) in enumerate(BROKEN):
            with self.subTest(name):
                folder = os.path.join(self.work, str(k))
                os.makedirs(folder)
                refused_cleanly(self, os.path.join(TESTMODELS, name), folder, expected)

    def test_files_assimp_writes_come_in(self):
        model = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "enterprise.txt")
        obj = os.path.join(self.work, "ship.obj")
        converted(model, obj)
        for format_, extension in (("gltf2", "gltf"), ("glb2", "glb")):
            with self.subTest(format_):
                exported = os.path.join(self.work, f"assimp.{extension}")
                run = subprocess.run(["assimp", "export", obj, exported, f"-f{format_}"], capture_output=True,
                                     timeout=120)
                self.assertEqual(run.returncode, 0, run.stderr)
                out = os.path.join(self.work, f"from-{extension}.txt")
                converted(exported, out)
                self.assertEqual(milkshape_counts(out), assimp_instances(exported))


    def test_gltf_pipeline_variants_come_in(self):
        pipeline = os.path.join(MODULES, "gltf-pipeline", "bin", "gltf-pipeline.js")
        if not os.path.isfile(pipeline):
            self.skipTest("gltf-pipeline is not installed")
        sources = [("BoxTextured-glTF/BoxTextured.gltf", 1), ("2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 0)]
        # embedded (-j from a .glb, or a .gltf as it is), separate files, binary
        variants = [("embedded", "gltf", ["-j"]), ("separate", "gltf", ["-j", "-s"]), ("binary", "glb", ["-b"])]
        for k, (name, images) in enumerate(sources):
            for variant, extension, flags in variants:
                with self.subTest(f"{name} {variant}"):
                    folder = os.path.join(self.work, f"{k}-{variant}")
                    made = os.path.join(folder, f"m.{extension}")
                    if name.endswith(".gltf"):
                        flags = [f for f in flags if f != "-j"]
                    run = subprocess.run(["node", pipeline, "-i", os.path.join(GLTF2, name), "-o", made, *flags],
                                         capture_output=True, timeout=300)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    out = os.path.join(folder, "m.txt")
                    converted(made, out)
                    self.assertEqual(milkshape_counts(out), assimp_instances(made))
                    model = parse_milkshape(out)
                    maps = [m["colour_map"] for m in model["materials"] if m["colour_map"]]
                    self.assertEqual(len(maps), images)
                    for colour_map in maps:
                        Image.open(os.path.join(folder, colour_map)).load()
                    # A separate image beside the .gltf is named, not copied.
                    if variant == "separate" and maps:
                        self.assertFalse(maps[0].startswith("m-"), maps)


# Fixtures: a document and its buffer, built here.
def document(positions, indices=None, extra=None):
    """One triangle mesh in one node, its buffer as a data URI."""
    data = b"".join(struct.pack("<3f", *p) for p in positions)
    views = [{"buffer": 0, "byteOffset": 0, "byteLength": len(data)}]
    accessors = [{"bufferView": 0, "componentType": 5126, "count": len(positions), "type": "VEC3"}]
    primitive = {"attributes": {"POSITION": 0}}
    if indices is not None:
        packed = b"".join(struct.pack("<H", i) for i in indices)
        views.append({"buffer": 0, "byteOffset": len(data), "byteLength": len(packed)})
        accessors.append({"bufferView": 1, "componentType": 5123, "count": len(indices), "type": "SCALAR"})
        primitive["indices"] = 1
        data += packed
    data += b"\0" * (-len(data) % 4)
    doc = {"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
           "nodes": [{"mesh": 0, "name": "n"}], "meshes": [{"name": "m", "primitives": [primitive]}],
           "accessors": accessors, "bufferViews": views, "buffers": [{"byteLength": len(data)}]}
    if extra:
        extra(doc)
    return doc, data


def with_data_uri(doc, data):
    if doc["buffers"] and "uri" not in doc["buffers"][0]:
        doc["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(data).decode()
    return json.dumps(doc).encode()


def glb(doc, data):
    text = json.dumps(doc).encode()
    text += b" " * (-len(text) % 4)
    chunks = struct.pack("<I4s", len(text), b"JSON") + text + struct.pack("<I4s", len(data), b"BIN\0") + data
    return struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks


TRIANGLE = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)]


def set_path(path, value):
    def change(doc):
        target = doc
        for key in path[:-1]:
            target = target[key]
        target[path[-1]] = value
    return change


def changes(*steps):
    def change(doc):
        for step in steps:
            step(doc)
    return change


class Fixtures(unittest.TestCase):
    """What glTF allows, each in a small file, read back from the output."""

    def setUp(self):
        self.work = checks.make_scratch_dir("msa-gltf-fixtures")

    def tearDown(self):
        checks.remove_scratch_dir(self.work)

    def convert(self, name, data):
        source = os.path.join(self.work, name)
        with open(source, "wb") as f:
            f.write(data)
        out = os.path.join(self.work, os.path.splitext(name)[0] + ".txt")
        converted(source, out)
        check = msa("check", out)
        self.assertEqual(check.returncode, 0, check.stderr)
        return parse_milkshape(out)

    def positions(self, mesh):
        return [tuple(f32(c) for c in v[1:4]) for v in mesh["vertices"]]

    def test_interleaved_sparse_and_normalized_accessors(self):
        # Position and texture coordinates interleaved, 20 bytes a vertex; v
        # as normalized unsigned shorts in their own view; a sparse accessor
        # moves vertex 2.
        positions = [(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (0.0, 3.0, 0.0)]
        uv = [(0, 65535), (65535, 0), (32768, 16384)]
        data = b"".join(struct.pack("<3f2H4x", *p, *t) for p, t in zip(positions, uv))
        sparse = struct.pack("<I3f", 2, 5.0, 6.0, 7.0)
        data += sparse
        doc = {"asset": {"version": "2.0"}, "nodes": [{"mesh": 0}],
               "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}}]}],
               "accessors": [
                   {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3",
                    "sparse": {"count": 1, "indices": {"bufferView": 1, "componentType": 5125},
                               "values": {"bufferView": 1, "byteOffset": 4}}},
                   {"bufferView": 0, "byteOffset": 12, "componentType": 5123, "normalized": True, "count": 3,
                    "type": "VEC2"}],
               "bufferViews": [{"buffer": 0, "byteLength": 60, "byteStride": 20},
                               {"buffer": 0, "byteOffset": 60, "byteLength": len(sparse)}],
               "buffers": [{"byteLength": len(data)}]}
        for name, bytes_ in (("a.gltf", with_data_uri(doc, data)), ("b.glb", glb(doc, data))):
            with self.subTest(name):
                mesh = self.convert(name, bytes_)["meshes"][0]
                self.assertEqual(self.positions(mesh), [(0.0, 0.0, 0.0), (2.0, 0.0, 0.0), (5.0, 6.0, 7.0)])
                self.assertEqual([(f32(v[4]), f32(v[5])) for v in mesh["vertices"]],
                                 [(f32(u / 65535), f32(v / 65535)) for u, v in uv])

    def test_node_transforms_are_applied_down_the_tree(self):
        # Parent: translate (10, 0, 0) and scale 2; child: a quarter turn
        # about z. A vertex (1, 0, 0) goes to (0, 1, 0), then (10, 2, 0).
        turn = [0.0, 0.0, math.sin(math.pi / 4), math.cos(math.pi / 4)]
        cases = [
            ("trs", [{"children": [1], "translation": [10, 0, 0], "scale": [2, 2, 2]},
                     {"mesh": 0, "rotation": turn}], [(10, 0, 0), (10, 2, 0), (8, 0, 0)], 1),
            ("matrix", [{"children": [1], "matrix": [2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 0, 0, 1]},
                        {"mesh": 0, "rotation": turn}], [(10, 0, 0), (10, 2, 0), (8, 0, 0)], 1),
            # A mirror keeps the triangle facing the way it faced.
            ("mirror", [{"mesh": 0, "scale": [-1, 1, 1]}], [(0, 0, 0), (-1, 0, 0), (0, 1, 0)], -1),
        ]
        normals = struct.pack("<9f", *([0.0, 0.0, 1.0] * 3))
        for name, nodes, expected, facing in cases:
            with self.subTest(name):
                def extra(doc, nodes=nodes):
                    doc["nodes"] = nodes
                    doc["bufferViews"].append({"buffer": 0, "byteOffset": 36, "byteLength": 36})
                    doc["accessors"].append({"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"})
                    doc["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 1
                    doc["buffers"][0]["byteLength"] = 72
                doc, data = document(TRIANGLE, extra=extra)
                mesh = self.convert(f"{name}.gltf", with_data_uri(doc, data + normals))["meshes"][0]
                for got, want in zip(self.positions(mesh), expected):
                    for g, w in zip(got, want):
                        self.assertAlmostEqual(g, w, places=5)
                # The normal turns with the node and stays of unit length.
                for n in mesh["normals"]:
                    self.assertEqual([round(f32(c), 5) for c in n], [0.0, 0.0, 1.0])
                corners = [int(c) for c in mesh["triangles"][0][1:4]]
                p = [self.positions(mesh)[c] for c in corners]
                cross = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0])
                self.assertGreater(cross, 0, name)

    def test_modes_and_scenes(self):
        square = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0), (1.0, 1.0, 0.0)]
        cases = [
            # name, change, meshes' triangles, warnings
            ("strip", set_path(["meshes", 0, "primitives", 0, "mode"], 5), [[(0, 1, 2), (2, 1, 3)]], 0),
            ("fan", set_path(["meshes", 0, "primitives", 0, "mode"], 6), [[(0, 1, 2), (0, 2, 3)]], 0),
            ("lines", set_path(["meshes", 0, "primitives", 0, "mode"], 1), [], 1),
            ("two primitives", lambda d: d["meshes"][0]["primitives"].append(dict(d["meshes"][0]["primitives"][0])),
             [[(0, 1, 2)], [(0, 1, 2)]], 0),
            ("default scene", changes(set_path(["scenes"], [{"nodes": []}, {"nodes": [0]}]), set_path(["scene"], 1)),
             [[(0, 1, 2)]], 0),
            ("scene without nodes", set_path(["scenes"], [{"nodes": []}]), [], 0),
            ("no scene: root nodes", lambda d: (d.pop("scene"), d.pop("scenes")), [[(0, 1, 2)]], 0),
        ]
        for name, change, triangles, warnings in cases:
            with self.subTest(name):
                doc, data = document(square, extra=change)
                source = os.path.join(self.work, "mode.gltf")
                with open(source, "wb") as f:
                    f.write(with_data_uri(doc, data))
                out = os.path.join(self.work, "mode.txt")
                run = msa("convert", "--force", source, out)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(len(run.stderr.decode().splitlines()), warnings, run.stderr)
                model = parse_milkshape(out)
                self.assertEqual([[tuple(int(c) for c in t[1:4]) for t in m["triangles"]] for m in model["meshes"]],
                                 triangles)

    def test_images_inside_and_beside(self):
        # A texture file in IN's folder is named where it is when OUT is
        # beside it, copied when OUT's folder is elsewhere; a data URI is
        # written beside OUT.
        Image.new("RGB", (2, 2), (200, 10, 10)).save(os.path.join(self.work, "red.png"))
        Image.new("RGB", (2, 2), (10, 200, 10)).save(os.path.join(self.work, "green.jpg"), quality=95)
        with open(os.path.join(self.work, "green.jpg"), "rb") as f:
            jpeg = f.read()

        def textured(uri):
            def extra(doc):
                doc["images"] = [{"uri": uri}]
                doc["textures"] = [{"source": 0}]
                doc["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0},
                                                              "baseColorFactor": [0.5, 0.25, 2.0, 1.0]},
                                     "emissiveFactor": [0.1, 0.2, 0.3]}]
                doc["meshes"][0]["primitives"][0]["material"] = 0
            return extra
        os.makedirs(os.path.join(self.work, "elsewhere"))
        cases = [
            ("red.png", "here.txt", "red.png", []),
            ("red.png", "elsewhere/there.txt", "there-0.png", ["elsewhere/there-0.png"]),
            ("data:image/jpeg;base64," + base64.b64encode(jpeg).decode(), "inside.txt", "inside-0.jpg",
             ["inside-0.jpg"]),
        ]
        for k, (uri, out, colour_map, written) in enumerate(cases):
            with self.subTest(out):
                doc, data = document(TRIANGLE, extra=textured(uri))
                source = os.path.join(self.work, f"t{k}.gltf")
                with open(source, "wb") as f:
                    f.write(with_data_uri(doc, data))
                run = converted(source, os.path.join(self.work, out))
                self.assertEqual(run.stdout.decode().count("written beside it"), len(written))
                model = parse_milkshape(os.path.join(self.work, out))
                material = model["materials"][0]
                self.assertEqual(material["colour_map"], colour_map)
                self.assertEqual([f32(c) for c in material["diffuse"]], [0.5, 0.25, f32(2.0), 1.0])
                self.assertEqual([f32(c) for c in material["emissive"][:3]], [f32(0.1), f32(0.2), f32(0.3)])
                for path in written:
                    self.assertTrue(os.path.isfile(os.path.join(self.work, path)))
                picture = os.path.join(os.path.dirname(os.path.join(self.work, out)), colour_map)
                self.assertEqual(Image.open(picture).convert("RGB").getpixel((0, 0))[1] > 100, "green" in uri or
                                 uri.startswith("data:"))


def hostile_cases(outside):
    """(name, file bytes or a function of the folder, extra files, words of the message)"""
    big = 1 << 40
    cases = [
        ("invalid JSON", b'{"asset": {"version": "2.0"}, "meshes": [', {}, ""),
        ("not an object", b"[1, 2, 3]", {}, ""),
        ("accessor past its view", set_path(["accessors", 0, "count"], 4), {}, "accessor 0"),
        ("accessor offset past its view", set_path(["accessors", 0, "byteOffset"], 8), {}, "accessor 0"),
        ("view past its buffer", set_path(["bufferViews", 0, "byteLength"], 4000), {}, ""),
        ("index past the vertices", None, {}, "index 7"),
        ("huge count", set_path(["accessors", 0, "count"], big), {}, ""),
        ("positions of no elements", set_path(["accessors", 0, "count"], 0), {}, "index 0 past its 0 vertices"),
        ("huge bufferless count", changes(set_path(["accessors", 0, "count"], big),
                                          lambda d: d["accessors"][0].pop("bufferView")), {}, ""),
        ("bufferless count past the cap", changes(set_path(["accessors", 0, "count"], 1 << 25),
                                                  lambda d: d["accessors"][0].pop("bufferView")), {},
         "without a buffer"),
        ("one mesh in many nodes", changes(set_path(["accessors", 0, "count"], 1 << 24),
                                           lambda d: d["accessors"][0].pop("bufferView"),
                                           lambda d: d["meshes"][0]["primitives"][0].pop("indices"),
                                           set_path(["nodes"], [{"mesh": 0}] * 5),
                                           set_path(["scenes", 0, "nodes"], [0, 1, 2, 3, 4])), {},
         "more than"),
        ("huge sparse count", set_path(["accessors", 0, "sparse"], {
            "count": 1 << 31, "indices": {"bufferView": 0, "componentType": 5125}, "values": {"bufferView": 0}}),
         {}, ""),
        ("stride below the element", set_path(["bufferViews", 0, "byteStride"], 4), {}, "accessor 0"),
        ("missing .bin", set_path(["buffers", 0, "uri"], "gone.bin"), {}, "gone.bin"),
        ("node cycle", set_path(["nodes"], [{"mesh": 0, "children": [1]}, {"children": [0]}]), {}, "cycle"),
        ("node its own child", set_path(["nodes", 0, "children"], [0]), {}, "cycle"),
        ("node past the table", set_path(["scenes", 0, "nodes"], [5]), {}, "node 5"),
        ("buffer URI up a folder", set_path(["buffers", 0, "uri"], "../outside.bin"), {}, "../outside.bin"),
        ("buffer URI up, escaped", set_path(["buffers", 0, "uri"], "%2E%2E/outside.bin"), {}, "outside.bin"),
        ("buffer URI through a subfolder", set_path(["buffers", 0, "uri"], "sub/../../outside.bin"), {},
         "outside.bin"),
        ("absolute buffer URI", set_path(["buffers", 0, "uri"], outside), {}, "outside.bin"),
        ("image URI up a folder", lambda d: d.update(
            images=[{"uri": "../outside.png"}], textures=[{"source": 0}],
            materials=[{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]), {}, "../outside.png"),
        ("positions as scalars", set_path(["accessors", 0, "type"], "SCALAR"), {}, "accessor 0"),
        ("positions as bytes", set_path(["accessors", 0, "componentType"], 5121), {}, ""),
        ("indices as floats", set_path(["accessors", 1, "componentType"], 5126), {}, "accessor 1"),
        ("unknown mode", set_path(["meshes", 0, "primitives", 0, "mode"], 9), {}, "mode 9"),
        ("mesh past the table", set_path(["nodes", 0, "mesh"], 3), {}, "mesh 3"),
        ("texture past the table", lambda d: d.update(
            materials=[{"pbrMetallicRoughness": {"baseColorTexture": {"index": 4}}}]), {}, "texture"),
        ("required extension", set_path(["extensionsRequired"], ["EXT_meshopt_compression"]), {},
         "EXT_meshopt_compression"),
        ("glTF 1.0", set_path(["asset", "version"], "1.0"), {}, "1.0"),
    ]
    return cases


class Hostile(unittest.TestCase):
    """Files built to break the reading: one line naming the file, status 1,
    no output; and no file outside IN's folder read."""

    def test_hostile_table(self):
        with checks.scratch_dir("msa-gltf-hostile") as work:
            # A good buffer planted outside IN's folder: a reading that
            # followed a URI there would succeed, and the test fail.
            outside = os.path.join(work, "outside.bin")
            doc, data = document(TRIANGLE, [0, 1, 2])
            with open(outside, "wb") as f:
                f.write(data)
            Image.new("RGB", (1, 1)).save(os.path.join(work, "outside.png"))
            for k, (name, change, files, words) in enumerate(hostile_cases(outside)):
                for form in ("gltf", "glb"):
                    with self.subTest(f"{name} ({form})"):
                        folder = os.path.join(work, f"{k}-{form}")
                        os.makedirs(folder)
                        os.makedirs(os.path.join(folder, "sub"))
                        if isinstance(change, bytes):
                            if form == "glb":
                                text = change + b" " * (-len(change) % 4)
                                chunk = struct.pack("<I4s", len(text), b"JSON") + text
                                bytes_ = struct.pack("<4sII", b"glTF", 2, 12 + len(chunk)) + chunk
                            else:
                                bytes_ = change
                        else:
                            indices = [0, 1, 7] if name == "index past the vertices" else [0, 1, 2]
                            doc, data = document(TRIANGLE, indices, extra=change)
                            if form == "gltf":
                                bytes_ = with_data_uri(doc, data)
                            else:
                                bytes_ = glb(doc, data)
                        source = os.path.join(folder, f"in.{form}")
                        with open(source, "wb") as f:
                            f.write(bytes_)
                        refused_cleanly(self, source, folder, words)

    def test_broken_glb_containers(self):
        doc, data = document(TRIANGLE, [0, 1, 2])
        good = glb(doc, data)
        cases = [
            ("short", good[:10]),
            ("version 1", good[:4] + struct.pack("<I", 1) + good[8:]),
            ("length past the end", good[:8] + struct.pack("<I", len(good) + 100) + good[12:]),
            ("JSON chunk past the end", good[:12] + struct.pack("<I", len(good)) + good[16:]),
            ("BIN chunk past the end", good[:-len(data) - 8] + struct.pack("<I", len(data) + 4) +
             good[-len(data) - 4:]),
            ("cut in the BIN chunk", good[:-4]),
        ]
        with checks.scratch_dir("msa-gltf-glb") as work:
            for k, (name, bytes_) in enumerate(cases):
                with self.subTest(name):
                    folder = os.path.join(work, str(k))
                    os.makedirs(folder)
                    source = os.path.join(folder, "in.glb")
                    with open(source, "wb") as f:
                        f.write(bytes_)
                    refused_cleanly(self, source, folder)

    def test_other_outputs_are_misuse(self):
        with checks.scratch_dir("msa-gltf-misuse") as work:
            doc, data = document(TRIANGLE, [0, 1, 2])
            source = os.path.join(work, "in.glb")
            with open(source, "wb") as f:
                f.write(glb(doc, data))
            for out in ("out.obj", "out.gltf", "out.glb"):
                run = msa("convert", source, os.path.join(work, out))
                self.assertEqual(run.returncode, 2, out)
                self.assertFalse(os.path.exists(os.path.join(work, out)))


class Dispatch(unittest.TestCase):
    """glTF is known by its bytes: a MilkShape 3D ASCII model keeps any
    name, and a GLB any name too."""

    def test_the_bytes_decide(self):
        doc, data = document(TRIANGLE, [0, 1, 2])
        milkshape = textured_triangle("").encode()
        cases = [
            # name, bytes, OUT, status, what the output holds
            ("m.gltf", milkshape, "out.obj", 0, b"f "),
            ("m.glb", milkshape, "out.txt", 0, b'"hull"'),
            ("model.bin", glb(doc, data), "out.txt", 0, b'"n/m"'),
            ("model.bin", glb(doc, data), "out.obj", 2, None),
            ("m.gltf", with_data_uri(doc, data), "out.txt", 0, b'"n/m"'),
        ]
        with checks.scratch_dir("msa-gltf-dispatch") as work:
            for k, (name, bytes_, out, status, holds) in enumerate(cases):
                with self.subTest(f"{name} to {out}"):
                    folder = os.path.join(work, str(k))
                    os.makedirs(folder)
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(bytes_)
                    run = msa("convert", name, out, cwd=folder)
                    self.assertEqual(run.returncode, status, run.stderr)
                    if holds:
                        with open(os.path.join(folder, out), "rb") as f:
                            self.assertIn(holds, f.read())
                    else:
                        self.assertFalse(os.path.exists(os.path.join(folder, out)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

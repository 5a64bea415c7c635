#!/usr/bin/python3
"""msa's outputs read by tools nobody here wrote: the Khronos glTF Validator
(no error, no warning), Assimp (the same meshes, vertices and triangles),
f3d (the textured ship, and the texture the right way up), and Python's json
module (every name escaped). Run inside a private X server, for f3d.

    outside_tools_test.py MSA SOURCE_DIR SHARED_DIR VALIDATOR_MODULES OUT_DIR RENDER_MODEL

RENDER_MODEL is the renderer's test program, whose pictures the render test
compares with the viewer's own screenshots: msa render must draw the same.

The f3d pictures are kept to be looked at, in a folder of this run's own
under OUT_DIR/pictures, whose name the test prints; everything else is
written in scratch folders removed at the end.
"""

import json
import os
import re
import struct
import subprocess
import sys
import unittest

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402

MSA, SOURCE, SHARED, MODULES, OUT, RENDER_MODEL = sys.argv[1:7]
BUNDLED = os.path.join(SOURCE, "assets", "enterprise.txt")
VALIDATE = os.path.join(SOURCE, "tests", "msa", "validate_gltf.js")
REAL_NAMES = ["arrow", "bomb", "flare", "laser", "soldier", "tap-note"]


def msa(*args, cwd=None, status=0):
    run = subprocess.run([MSA, *args], cwd=cwd, capture_output=True, timeout=120)
    if run.returncode != status:
        raise AssertionError(f"msa {' '.join(args)}: status {run.returncode}\n{run.stderr.decode(errors='replace')}")
    return run


def models():
    found = [("ship", BUNDLED)]
    real = checks.shared_dir("real-models", SHARED)
    if real:
        found += [(name, os.path.join(real, name + ".txt")) for name in REAL_NAMES]
    return found


def validate(paths):
    env = dict(os.environ, NODE_PATH=MODULES)
    run = subprocess.run(["node", VALIDATE, *paths], capture_output=True, text=True, env=env, timeout=300)
    reports = [json.loads(line) for line in run.stdout.splitlines()]
    return run.returncode, reports


def assimp_counts(path, raw=False):
    run = subprocess.run(["assimp", "info", path] + (["-r"] if raw else []), capture_output=True, text=True,
                         timeout=120)
    if run.returncode != 0:
        raise AssertionError(f"assimp info {path}: {run.stdout}{run.stderr}")
    counts = {}
    for key in ("Meshes", "Vertices", "Faces"):
        match = re.search(rf"^{key}:\s+(\d+)$", run.stdout, re.M)
        if not match:
            raise AssertionError(f"assimp info {path} gives no {key} line:\n{run.stdout}")
        counts[key] = int(match.group(1))
    return counts


def drawn(info):
    """Meshes, vertices and triangles of the meshes that have triangles."""
    meshes = [m for m in info["meshes"] if m["triangles"] > 0]
    return len(meshes), sum(m["vertices"] for m in meshes), sum(m["triangles"] for m in meshes)


def f3d(model, picture):
    run = subprocess.run(["f3d", "--output", picture, "--resolution", "500,500", model], capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0 or not os.path.isfile(picture):
        raise AssertionError(f"f3d on {model}: status {run.returncode}\n{run.stderr}")
    return Image.open(picture).convert("RGB")


class Outputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = checks.make_scratch_dir("msa-outside")
        # Removed also when the set-up fails, when tearDownClass is not run.
        cls.addClassCleanup(checks.remove_scratch_dir, cls.dir)
        cls.outputs = {}
        for name, path in models():
            for extension in ("glb", "gltf", "obj"):
                folder = os.path.join(cls.dir, extension)
                os.makedirs(folder, exist_ok=True)
                out = os.path.join(folder, f"{name}.{extension}")
                msa("convert", path, out)
                cls.outputs.setdefault(name, {})[extension] = out
            cls.outputs[name]["info"] = json.loads(msa("info", "--json", path).stdout)

    def test_validator_finds_no_error_and_no_warning(self):
        paths = [o[e] for o in self.outputs.values() for e in ("glb", "gltf")]
        status, reports = validate(paths)
        for report in reports:
            print("validator:", json.dumps({k: report.get(k) for k in ("file", "errors", "warnings", "infos",
                                                                         "hints", "failure")}))
            self.assertNotIn("failure", report)
            self.assertEqual((report["errors"], report["warnings"]), (0, 0), report["messages"])
        self.assertEqual(len(reports), len(paths))
        self.assertEqual(status, 0)

    def test_assimp_reads_the_same_counts(self):
        for name, out in self.outputs.items():
            meshes, vertices, triangles = drawn(out["info"])
            for extension in ("glb", "gltf"):
                counts = assimp_counts(out[extension], raw=True)
                print(f"assimp {name}.{extension}: {counts}")
                self.assertEqual(counts, {"Meshes": meshes, "Vertices": vertices, "Faces": triangles}, name)
            # Assimp's OBJ importer makes one vertex per face corner.
            counts = assimp_counts(out["obj"], raw=True)
            print(f"assimp {name}.obj (raw): {counts}")
            self.assertEqual(counts, {"Meshes": meshes, "Vertices": 3 * triangles, "Faces": triangles}, name)


# A square facing +z whose texture coordinates cover one band of the image:
# rows v0..v1 of the viewer's texture space.
def square_model(v0, v1):
    return ("// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"square\" 0 0\n4\n"
            f"0 -1.0 -1.0 0.0 0.0 {v0} -1\n0 1.0 -1.0 0.0 1.0 {v0} -1\n"
            f"0 1.0 1.0 0.0 1.0 {v1} -1\n0 -1.0 1.0 0.0 0.0 {v1} -1\n"
            "1\n0.0 0.0 1.0\n2\n0 0 1 2 0 0 0 1\n0 0 2 3 0 0 0 1\n\n"
            "Materials: 1\n\"band\"\n0.2 0.2 0.2 1.0\n1.0 1.0 1.0 1.0\n0.0 0.0 0.0 1.0\n0.0 0.0 0.0 1.0\n"
            "0.0\n1.0\n\"bands.tga\"\n\"\"\n")


def bands_tga():
    """8 × 8, bottom-up: the first four rows in the file red, the last four blue."""
    header = bytes([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 8, 0, 24, 0])
    red, blue = bytes([0, 0, 255]), bytes([255, 0, 0])
    return header + red * 32 + blue * 32


class Pictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = checks.kept_dir(os.path.join(OUT, "pictures"), "f3d")

    def test_f3d_shows_the_textured_ship(self):
        folder = self.folder
        msa("convert", BUNDLED, os.path.join(folder, "ship.glb"))
        picture = f3d(os.path.join(folder, "ship.glb"), os.path.join(folder, "ship.png"))
        background = picture.getpixel((0, 0))
        pixels = list(picture.getdata())
        ship = [p for p in pixels if p != background]
        self.assertGreater(len(ship), len(pixels) // 20, "the ship covers some of the picture")
        # The hull's blue stripes and red rings are in the textures alone.
        blue = [p for p in ship if p[2] > p[0] + 40 and p[2] > p[1] + 20]
        red = [p for p in ship if p[0] > p[1] + 60 and p[0] > p[2] + 60]
        print(f"f3d ship: {len(ship)} ship pixels, {len(blue)} blue, {len(red)} red; {folder}/ship.png")
        self.assertGreater(len(blue), 200)
        self.assertGreater(len(red), 50)

    def test_f3d_samples_the_band_the_viewer_samples(self):
        # The viewer's v = 0 is the image's first row in the file (red); its
        # own frame, from msa render, shows which band it draws.
        folder = self.folder
        for name, (v0, v1), expected in (("low", (0.0, 0.25), "red"), ("high", (0.75, 1.0), "blue")):
            with checks.scratch_dir("msa-bands") as work:
                with open(os.path.join(work, "square.txt"), "w") as model:
                    model.write(square_model(v0, v1))
                with open(os.path.join(work, "bands.tga"), "wb") as image:
                    image.write(bands_tga())
                # The viewer's own frame of the square, drawn offscreen.
                viewer = os.path.join(folder, f"band-{name}-viewer.png")
                msa("render", "--fit", "--size", "200", os.path.join(work, "square.txt"), viewer,
                    cwd=work)
                r, g, b = Image.open(viewer).convert("RGB").getpixel((100, 100))
                print(f"msa render band {name}: centre pixel {(r, g, b)}, expected {expected}")
                self.assertGreater(r if expected == "red" else b, (b if expected == "red" else r) + 50, name)
                for extension in ("glb", "obj"):
                    out = os.path.join(folder, f"band-{name}.{extension}")
                    if extension == "obj":
                        out = os.path.join(work, f"band-{name}.obj")
                    msa("convert", "--force", os.path.join(work, "square.txt"), out)
                    picture = f3d(out, os.path.join(folder, f"band-{name}-{extension}.png"))
                    r, g, b = picture.getpixel((250, 250))
                    print(f"f3d band {name} {extension}: centre pixel {(r, g, b)}, expected {expected}")
                    if expected == "red":
                        self.assertGreater(r, b + 50, f"{name}.{extension}")
                    else:
                        self.assertGreater(b, r + 50, f"{name}.{extension}")


class Render(unittest.TestCase):
    def test_msa_render_draws_what_the_renderer_draws(self):
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        cases = [(name, path, options) for name, path in models()
                 for options in ([], ["--yaw", "30", "--no-textures"], ["--fit", "--size", "120x80"],
                                 ["--as-viewer", "--fit"], ["--background", "transparent", "--fit"])]
        with checks.scratch_dir("msa-render") as work:
            for name, path, options in cases:
                ours, theirs = os.path.join(work, "msa.png"), os.path.join(work, "renderer.png")
                for old in (ours, theirs):
                    if os.path.exists(old):
                        os.remove(old)
                subprocess.run([MSA, "render", *options, path, ours], check=True, env=env, capture_output=True,
                               timeout=120)
                subprocess.run([RENDER_MODEL, *options, path, theirs], check=True, env=env,
                               capture_output=True, timeout=120)
                a, b = Image.open(ours).convert("RGBA"), Image.open(theirs).convert("RGBA")
                self.assertEqual(a.size, b.size, name)
                differ = sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q)
                print(f"msa render {name} {' '.join(options)}: {differ} pixels differ")
                self.assertEqual(differ, 0, f"{name} {options}")


def strip_model(meshes, materials):
    """A model of strip meshes, (name, material index, vertices) each:
    vertex i at (i // 2, i % 2, 0), triangles (i, i + 1, i + 2), so every
    vertex is drawn and the last triangle holds the highest index; and
    materials (name, diffuse, emissive, texture), colours as written."""
    text = f"// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: {len(meshes)}\n"
    for name, material, vertices in meshes:
        text += f"\"{name}\" 0 {material}\n{vertices}\n"
        text += "".join(f"0 {i // 2} {i % 2} 0 {i / vertices} {i % 2} -1\n" for i in range(vertices))
        text += f"1\n0 0 1\n{vertices - 2}\n"
        text += "".join(f"0 {i} {i + 1} {i + 2} 0 0 0 1\n" for i in range(vertices - 2))
    text += f"\nMaterials: {len(materials)}\n"
    for name, diffuse, emissive, texture in materials:
        text += f"\"{name}\"\n0.2 0.2 0.2 1\n{diffuse} 1\n0 0 0 1\n{emissive} 1\n0\n1\n\"{texture}\"\n\"\"\n"
    return text


def gltf_document(path):
    with open(path, "rb") as file:
        data = file.read()
    if path.endswith(".glb"):
        length = struct.unpack_from("<I", data, 12)[0]
        return json.loads(data[20:20 + length])
    return json.loads(data)


def assimp_texture_refs(path):
    run = subprocess.run(["assimp", "info", path], capture_output=True, text=True, timeout=120)
    refs = run.stdout.split("Texture Refs:")[1].split("\n\n")[0] if "Texture Refs:" in run.stdout else ""
    return sorted(set(re.findall(r"^\s+'(.*)'$", refs, re.M)))


class Edges(unittest.TestCase):
    """The writers at their edges, judged by the validator and Assimp: the
    index width either side of 65535 vertices, colours outside [0, 1],
    material indices outside the table, names with blanks."""

    def setUp(self):
        self.work = checks.make_scratch_dir("msa-edges")

    def tearDown(self):
        checks.remove_scratch_dir(self.work)

    def convert(self, text, outs, files=()):
        with open(os.path.join(self.work, "m.txt"), "w") as model:
            model.write(text)
        for name, data in files:
            with open(os.path.join(self.work, name), "wb") as file:
                file.write(data)
        paths = [os.path.join(self.work, out) for out in outs]
        for path in paths:
            msa("convert", os.path.join(self.work, "m.txt"), path)
        return paths

    def assert_valid(self, paths):
        status, reports = validate(paths)
        for report in reports:
            print("validator:", report["file"], report["errors"], report["warnings"], report["messages"][:5])
            self.assertNotIn("failure", report)
            self.assertEqual((report["errors"], report["warnings"]), (0, 0), report["messages"])
        self.assertEqual(len(reports), len(paths))
        self.assertEqual(status, 0)

    def test_indices_16_bit_up_to_65535_vertices(self):
        paths = self.convert(strip_model([("widest16", -1, 65535), ("narrowest32", -1, 65536)], []),
                             ["out.glb", "out.gltf"])
        self.assert_valid(paths)
        for path in paths:
            doc = gltf_document(path)
            types = [doc["accessors"][m["primitives"][0]["indices"]]["componentType"] for m in doc["meshes"]]
            self.assertEqual(types, [5123, 5125], path)
            self.assertEqual(assimp_counts(path, raw=True),
                             {"Meshes": 2, "Vertices": 65535 + 65536, "Faces": 65533 + 65534}, path)

    def test_colours_and_material_indices_outside_their_ranges(self):
        # Meshes with no material (-1), one past the table, and the last.
        text = strip_model([("none", -1, 3), ("past", 2, 3), ("last", 1, 3)],
                           [("low", "-0.5 -1 -1e30", "-2 -0.1 -inf", ""), ("high", "1.5 2 inf", "nan 1e30 1.01", "")])
        paths = self.convert(text, ["out.glb", "out.gltf", "out.obj"])
        self.assert_valid(paths[:2])
        for path in paths[:2]:
            doc = gltf_document(path)
            self.assertEqual([m["primitives"][0].get("material") for m in doc["meshes"]], [None, None, 1], path)
            self.assertEqual(assimp_counts(path, raw=True), {"Meshes": 3, "Vertices": 9, "Faces": 3}, path)
        self.assertEqual(assimp_counts(paths[2], raw=True), {"Meshes": 3, "Vertices": 9, "Faces": 3})

    def test_names_with_blanks_are_found_by_every_reader(self):
        # The texture file's name and OUT's have blanks: the files beside OUT
        # are named so that the URIs and MTL lines need no escape.
        text = strip_model([("my hull", 0, 4)], [("shiny paint", "1 1 1", "0 0 0", "my tex.tga")])
        paths = self.convert(text, ["my ship.gltf", "my boat.obj"], [("my tex.tga", bands_tga())])
        self.assert_valid(paths[:1])
        doc = gltf_document(paths[0])
        self.assertEqual((doc["buffers"][0]["uri"], doc["images"][0]["uri"]), ("my_ship.bin", "my_ship_0.png"))
        for path, vertices, image in zip(paths, (4, 6), ("my_ship_0.png", "my_boat_0.png")):
            self.assertEqual(assimp_counts(path, raw=True), {"Meshes": 1, "Vertices": vertices, "Faces": 2}, path)
            refs = assimp_texture_refs(path)
            print(f"assimp {os.path.basename(path)}: texture refs {refs}")
            self.assertEqual(refs, [image], path)
            self.assertTrue(os.path.isfile(os.path.join(self.work, image)), path)


# Names with a quote, a backslash, control bytes and bytes that are not UTF-8.
NAMES = {
    "mesh": b'hull \\ part\x01\x1f\xff end',
    "material": b'paint "gloss"\t\\\xc3\x28 \x7f',
    # The reader ends a texture name at its first closing quote.
    "texture": b'tex\\dir\\q\x02\xfe.tga',
}


def named_model():
    return (b"// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"" + NAMES["mesh"] + b"\" 0 0\n3\n"
            b"0 0.0 0.0 0.0 0.0 0.0 -1\n0 1.0 0.0 0.0 1.0 0.0 -1\n0 0.0 1.0 0.0 0.0 1.0 -1\n"
            b"1\n0.0 0.0 1.0\n1\n0 0 1 2 0 0 0 1\n\nMaterials: 1\n\"" + NAMES["material"] + b"\"\n"
            b"0.2 0.2 0.2 1.0\n0.8 0.8 0.8 1.0\n0.0 0.0 0.0 1.0\n0.0 0.0 0.0 1.0\n0.0\n1.0\n\""
            + NAMES["texture"] + b"\"\n\"\"\n")


class Names(unittest.TestCase):
    def expected(self, key):
        # Each byte that is not part of UTF-8 becomes U+FFFD.
        return NAMES[key].decode("utf-8", errors="replace")

    def test_json_reads_every_name(self):
        with checks.scratch_dir("msa-names") as work:
            path = os.path.join(work, "named.txt")
            with open(path, "wb") as model:
                model.write(named_model())
            info = json.loads(msa("info", "--json", path).stdout.decode("utf-8"))
            self.assertEqual(info["meshes"][0]["name"], self.expected("mesh"))
            self.assertEqual(info["materials"][0]["name"], self.expected("material"))
            self.assertEqual(info["materials"][0]["texture"], self.expected("texture"))
            check = json.loads(msa("check", "--json", path).stdout.decode("utf-8"))
            self.assertEqual(check["files"][0]["warnings"][0]["texture"], self.expected("texture"))
            self.assertEqual(check["files"][0]["warnings"][0]["line"], "File not found - " + self.expected("texture"))
            for extension in ("gltf", "glb"):
                out = os.path.join(work, "named." + extension)
                msa("convert", path, out)
            with open(os.path.join(work, "named.gltf"), encoding="utf-8") as gltf:
                doc = json.load(gltf)
            self.assertEqual(doc["meshes"][0]["name"], self.expected("mesh"))
            self.assertEqual(doc["materials"][0]["name"], self.expected("material"))
            status, reports = validate([os.path.join(work, "named.gltf"), os.path.join(work, "named.glb")])
            for report in reports:
                self.assertEqual((report["errors"], report["warnings"]), (0, 0), report["messages"])
            self.assertEqual(status, 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])

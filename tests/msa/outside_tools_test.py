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

import io
import json
import os
import random
import re
import struct
import subprocess
import sys
import unittest

from PIL import Image, ImageCms, PngImagePlugin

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


def gltf_parts(path):
    """The document and its buffer: a .glb's chunks, or a .gltf and the file
    its buffer names."""
    with open(path, "rb") as file:
        data = file.read()
    if path.endswith(".glb"):
        length = struct.unpack_from("<I", data, 12)[0]
        doc = json.loads(data[20:20 + length])
        at = 20 + length
        return doc, data[at + 8:at + 8 + struct.unpack_from("<I", data, at)[0]] if at < len(data) else b""
    doc = json.loads(data)
    if "buffers" not in doc:
        return doc, b""
    with open(os.path.join(os.path.dirname(path), doc["buffers"][0]["uri"]), "rb") as file:
        return doc, file.read()


def gltf_image_bytes(path, doc, buffer, index):
    image = doc["images"][index]
    if "uri" in image:
        with open(os.path.join(os.path.dirname(path), image["uri"]), "rb") as file:
            return file.read()
    view = doc["bufferViews"][image["bufferView"]]
    return buffer[view["byteOffset"]:view["byteOffset"] + view["byteLength"]]


def accessor_floats(doc, buffer, index):
    accessor = doc["accessors"][index]
    view = doc["bufferViews"][accessor["bufferView"]]
    count = accessor["count"] * {"VEC2": 2, "VEC3": 3}[accessor["type"]]
    return struct.unpack_from(f"<{count}f", buffer, view["byteOffset"])


def rgba(source):
    """Pillow's reading of a file or of bytes, as RGBA, the file closed."""
    with Image.open(io.BytesIO(source) if isinstance(source, bytes) else source) as image:
        return image.convert("RGBA")


def texel(image, u, v_down):
    """The texel at (u, v) counted from the image's top-left, wrapping."""
    x = int((u % 1.0) * image.width)
    y = int((v_down % 1.0) * image.height)
    return image.convert("RGB").getpixel((min(x, image.width - 1), min(y, image.height - 1)))


def gltf_centre_texels(path):
    """Per material, the texel each primitive's centre of texture
    coordinates lands on in the image its material names."""
    doc, buffer = gltf_parts(path)
    found = {}
    for mesh in doc["meshes"]:
        primitive = mesh["primitives"][0]
        pbr = doc["materials"][primitive["material"]]["pbrMetallicRoughness"]
        source = doc["textures"][pbr["baseColorTexture"]["index"]]["source"]
        image = rgba(gltf_image_bytes(path, doc, buffer, source))
        uv = accessor_floats(doc, buffer, primitive["attributes"]["TEXCOORD_0"])
        u, v = sum(uv[0::2]) / (len(uv) / 2), sum(uv[1::2]) / (len(uv) / 2)
        found[primitive["material"]] = texel(image, u, v)
    return found


def obj_centre_texels(path):
    """The same for an OBJ, whose texture origin is the image's bottom-left:
    per usemtl, from the vt lines of its object and the MTL's map_Kd."""
    folder = os.path.dirname(path)
    with open(path) as file:
        lines = file.read().splitlines()
    mtl = next(line.split(" ", 1)[1] for line in lines if line.startswith("mtllib "))
    maps, current = {}, None
    with open(os.path.join(folder, mtl)) as file:
        for line in file.read().splitlines():
            if line.startswith("newmtl "):
                current = line.split(" ", 1)[1]
            elif line.startswith("map_Kd "):
                maps[current] = line.split(" ", 1)[1]
    found, uv = {}, []
    for line in lines:
        if line.startswith("o "):
            uv = []
        elif line.startswith("vt "):
            uv.append([float(x) for x in line.split()[1:3]])
        elif line.startswith("usemtl "):
            name = line.split(" ", 1)[1]
            image = rgba(os.path.join(folder, maps[name]))
            u, v = sum(p[0] for p in uv) / len(uv), sum(p[1] for p in uv) / len(uv)
            found[name] = texel(image, u, 1.0 - v)
    return found


def colour_name(rgb):
    r, g, b = rgb[:3]
    if r > g + 60 and r > b + 60:
        return "red"
    if b > r + 60 and b > g + 60:
        return "blue"
    return f"neither {rgb}"


def bands_picture():
    """8 × 8 as it shows: the top four rows red, the bottom four blue."""
    picture = Image.new("RGB", (8, 8), (0, 0, 255))
    picture.paste((255, 0, 0), (0, 0, 8, 4))
    return picture


def noise_picture(mode, size, seed):
    """Random pixels of mode: no row or channel looks like another."""
    channels = {"1": 1, "L": 1, "P": 1, "RGB": 3, "RGBA": 4}[mode]
    data = random.Random(seed).randbytes(size[0] * size[1] * channels)
    if mode == "1":
        return Image.frombytes("L", size, data).convert("1")
    if mode == "P":
        return Image.frombytes("L", size, data).convert("RGB").quantize(colors=16)
    return Image.frombytes(mode, size, data)


def animated_ini(frame):
    return f"[AnimatedTexture]\nFrame0000={frame}\nDelay0000=0.1\n"


def square_model_of(textures, v0=0.0, v1=0.25):
    """One square per texture, side by side along x, each with its own
    material and texture coordinates covering rows v0..v1 of the texture."""
    text = f"// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: {len(textures)}\n"
    for k in range(len(textures)):
        x = 3.0 * k
        text += (f"\"square{k}\" 0 {k}\n4\n"
                 f"0 {x - 1} -1.0 0.0 0.0 {v0} -1\n0 {x + 1} -1.0 0.0 1.0 {v0} -1\n"
                 f"0 {x + 1} 1.0 0.0 1.0 {v1} -1\n0 {x - 1} 1.0 0.0 0.0 {v1} -1\n"
                 "1\n0.0 0.0 1.0\n2\n0 0 1 2 0 0 0 1\n0 0 2 3 0 0 0 1\n")
    text += f"\nMaterials: {len(textures)}\n"
    for k, texture in enumerate(textures):
        text += (f"\"band{k}\"\n0.2 0.2 0.2 1.0\n1.0 1.0 1.0 1.0\n0.0 0.0 0.0 1.0\n0.0 0.0 0.0 1.0\n"
                 f"0.0\n1.0\n\"{texture}\"\n\"\"\n")
    return text


def png_chunks(data):
    """The chunk types of a PNG file, in order."""
    at, types = 8, []
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        types.append(kind.decode("latin-1"))
        at += 12 + length
    return types


class Textures(unittest.TestCase):
    """Textures of every format in the conversions, judged by Pillow, the
    validator and f3d: which way up each is drawn, which pixels each image
    holds, and which PNG files go out as they are."""

    def setUp(self):
        self.work = checks.make_scratch_dir("msa-textures")

    def tearDown(self):
        checks.remove_scratch_dir(self.work)

    def path(self, name):
        return os.path.join(self.work, name)

    def convert(self, textures, outs, **band):
        with open(self.path("m.txt"), "w") as model:
            model.write(square_model_of(textures, **band))
        run = None
        for out in outs:
            run = msa("convert", "--force", self.path("m.txt"), self.path(out))
        return run

    def assert_valid(self, paths):
        status, reports = validate(paths)
        for report in reports:
            print("validator:", os.path.basename(report["file"]), report.get("errors"), report.get("warnings"),
                  report.get("messages", [])[:3])
            self.assertNotIn("failure", report)
            self.assertEqual((report["errors"], report["warnings"]), (0, 0), report["messages"])
        self.assertEqual((len(reports), status), (len(paths), 0))

    def test_each_format_is_drawn_the_way_up_its_games_draw_it(self):
        # The games draw v = 0 at a PNG's, JPEG's or BMP's top row (red
        # here); the viewer at a TGA's first row in the file, which is the
        # bottom (blue) of the bottom-up TGA Pillow writes.
        picture = bands_picture()
        picture.save(self.path("bands.png"))
        picture.save(self.path("bands.jpg"), quality=95)
        picture.save(self.path("bands.bmp"))
        picture.save(self.path("bands.tga"))
        picture.save(self.path("frame.png"))
        with open(self.path("bands.ini"), "w") as ini:
            ini.write(animated_ini("frame.png"))
        with open(self.path("bands.tga"), "rb") as tga:
            self.assertEqual(tga.read(18)[17] & 0x20, 0, "Pillow writes a bottom-up TGA")
        cases = [("bands.png", "red"), ("bands.jpg", "red"), ("bands.bmp", "red"), ("bands.ini", "red"),
                 ("bands.tga", "blue")]
        textures = [texture for texture, _ in cases]
        outs = ["out.gltf", "out.glb", "out.obj"]
        for band, (v0, v1) in (("low", (0.0, 0.25)), ("high", (0.75, 1.0))):
            self.convert(textures, outs, v0=v0, v1=v1)
            self.assert_valid([self.path("out.gltf"), self.path("out.glb")])
            for out in outs:
                found = (obj_centre_texels(self.path(out)) if out.endswith(".obj")
                         else {f"band{k}": rgb for k, rgb in gltf_centre_texels(self.path(out)).items()})
                for k, (texture, expected) in enumerate(cases):
                    if band == "high":
                        expected = "blue" if expected == "red" else "red"
                    got = colour_name(found[f"band{k}"])
                    print(f"{out} {texture} band {band}: {got}, expected {expected}")
                    self.assertEqual(got, expected, f"{out} {texture} {band}")
        # f3d draws the .glb of the low bands, squares left to right: each
        # square's centre shows its band.
        self.convert(textures, ["out.glb"])
        folder = checks.kept_dir(os.path.join(OUT, "pictures"), "f3d-formats")
        picture_path = os.path.join(folder, "formats.png")
        drawn = f3d(self.path("out.glb"), picture_path)
        row = [colour_name(drawn.getpixel((x, 250))) for x in range(500)]
        runs = [colour for k, colour in enumerate(row) if colour in ("red", "blue") and
                (k == 0 or row[k - 1] != colour)]
        print(f"f3d formats: squares left to right {runs}; {picture_path}")
        self.assertEqual(runs, [expected for _, expected in cases])

    def test_every_picture_goes_out_with_its_own_pixels(self):
        # PNG and JPEG files byte for byte; BMP, TGA and an animated
        # texture's frame 0 as PNG, of the very pixels Pillow reads from them.
        cases = []  # (texture, Pillow's reading of the picture, carried as it is)
        for mode in ("1", "L", "P", "RGB", "RGBA"):
            name = f"noise-{mode}.bmp"
            noise_picture(mode, (7, 5), len(cases)).save(self.path(name))
            cases.append((name, False))
        for mode in ("RGB", "RGBA"):
            name = f"noise-{mode}.tga"
            noise_picture(mode, (6, 3), len(cases)).save(self.path(name))
            cases.append((name, False))
        for mode in ("RGB", "RGBA", "P", "L"):
            name = f"noise-{mode}.png"
            noise_picture(mode, (5, 9), len(cases)).save(self.path(name))
            cases.append((name, True))
        noise_picture("RGB", (16, 8), len(cases)).save(self.path("noise.jpg"), quality=90)
        cases.append(("noise.jpg", True))
        noise_picture("RGBA", (4, 4), len(cases)).save(self.path("frame0.png"))
        with open(self.path("noise.ini"), "w") as ini:
            ini.write(animated_ini("frame0.png"))
        cases.append(("noise.ini", False))
        textures = [texture for texture, _ in cases]
        run = self.convert(textures, ["out.gltf", "out.glb"])
        self.assertEqual(run.stderr, b"")
        self.assert_valid([self.path("out.gltf"), self.path("out.glb")])
        for out in ("out.gltf", "out.glb"):
            doc, buffer = gltf_parts(self.path(out))
            self.assertEqual(len(doc["images"]), len(cases))
            for k, (texture, carried) in enumerate(cases):
                with self.subTest(out=out, texture=texture):
                    pbr = doc["materials"][k]["pbrMetallicRoughness"]
                    source = doc["textures"][pbr["baseColorTexture"]["index"]]["source"]
                    data = gltf_image_bytes(self.path(out), doc, buffer, source)
                    source_file = "frame0.png" if texture.endswith(".ini") else texture
                    with open(self.path(source_file), "rb") as file:
                        original = file.read()
                    if carried:
                        self.assertEqual(data, original)
                        continue
                    self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                    written, expected = rgba(data), rgba(self.path(source_file))
                    self.assertEqual(written.size, expected.size)
                    self.assertEqual(written.tobytes(), expected.tobytes())

    def test_pngs_with_what_the_validator_warns_about_are_written_again(self):
        # PNG chunks the validator warns about (colour spaces other than
        # sRGB, pixels that are not square) and some it takes.
        def info(*chunks):
            png_info = PngImagePlugin.PngInfo()
            for kind, data in chunks:
                png_info.add(kind, data)
            return {"pnginfo": png_info}

        srgb = (b"sRGB", b"\x00")
        chromaticities = struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)
        wide_gamut = struct.pack(">8I", 31270, 32900, 73470, 26530, 0, 100000, 1440, 2970)
        profile = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
        second = noise_picture("RGBA", (6, 4), 99)
        cases = [  # name, save options, carried as it is
            ("plain", {}, True),
            ("srgb", info(srgb), True),
            ("srgb-and-its-gamma", info(srgb, (b"gAMA", struct.pack(">I", 45455))), True),
            ("srgb-and-another-gamma", info(srgb, (b"gAMA", struct.pack(">I", 55556))), True),
            ("gamma-of-srgb", info((b"gAMA", struct.pack(">I", 45455))), True),
            ("linear-gamma", info((b"gAMA", struct.pack(">I", 100000))), True),
            ("srgb-chromaticities", info((b"cHRM", chromaticities)), True),
            ("square-pixels", {"dpi": (72, 72)}, True),
            ("animated", {"save_all": True, "append_images": [second]}, True),
            ("icc-profile", {"icc_profile": profile}, False),
            ("gamma-1.8", info((b"gAMA", struct.pack(">I", 55556))), False),
            ("wide-gamut", info((b"cHRM", wide_gamut)), False),
            ("pixels-twice-as-tall", {"dpi": (72, 144)}, False),
            # Chunks of a size not their own, which the validator calls errors.
            ("srgb-of-2-bytes", info((b"sRGB", b"\x00\x00")), False),
            ("gamma-of-5-bytes", info((b"gAMA", b"\x00\x00\xb1\x8f\x00")), False),
        ]
        for k, (name, options, _) in enumerate(cases):
            noise_picture("RGBA", (6, 4), k).save(self.path(name + ".png"), **options)
        run = self.convert([name + ".png" for name, _, _ in cases], ["out.gltf", "out.glb"])
        self.assertEqual(run.stderr, b"")
        self.assert_valid([self.path("out.gltf"), self.path("out.glb")])
        doc, buffer = gltf_parts(self.path("out.glb"))
        for k, (name, _, carried) in enumerate(cases):
            with self.subTest(name):
                with open(self.path(name + ".png"), "rb") as file:
                    original = file.read()
                pbr = doc["materials"][k]["pbrMetallicRoughness"]
                data = gltf_image_bytes(self.path("out.glb"), doc, buffer,
                                        doc["textures"][pbr["baseColorTexture"]["index"]]["source"])
                print(f"{name}: {png_chunks(original)} -> {'as it is' if data == original else png_chunks(data)}")
                self.assertEqual(data == original, carried)
                self.assertEqual(rgba(data).tobytes(), rgba(self.path(name + ".png")).tobytes())


def real_world_models(folder):
    """Every .txt file under folder, in order."""
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        found += [os.path.join(root, name) for name in sorted(files) if name.lower().endswith(".txt")]
    return found


class RealWorld(unittest.TestCase):
    """Every real model that msa check reads, converted to .gltf and .glb
    with its real textures: no error and no warning from the validator, a
    texture warning for the very materials check warns about, and an image
    for every other material."""

    def test_every_real_model_converts_for_the_validator(self):
        folder = checks.shared_dir("real-world", SHARED)
        if not folder:
            self.skipTest("no real-world files")
        models = real_world_models(folder)
        report = json.loads(subprocess.run([MSA, "check", "--json", *models], capture_output=True,
                                           timeout=300).stdout)
        read = [entry for entry in report["files"] if entry["ok"]]
        self.assertEqual(len(report["files"]), len(models))
        paths, models_of, images, warned = [], {}, 0, 0
        with checks.scratch_dir("msa-real-world") as work:
            for k, entry in enumerate(read):
                warnings = {w["material"] for w in entry["warnings"]}
                for extension in ("gltf", "glb"):
                    out = os.path.join(work, f"{k}.{extension}")
                    run = msa("convert", entry["file"], out)
                    lines = run.stderr.decode(errors="replace").splitlines()
                    self.assertEqual(len(lines), len(warnings) + len(entry["reading_warnings"]),
                                     f"{entry['file']}: {lines}")
                    doc, _ = gltf_parts(out)
                    textured = {m for m, material in enumerate(doc.get("materials", []))
                                if "baseColorTexture" in material["pbrMetallicRoughness"]}
                    self.assertEqual(textured, set(range(entry["materials"])) - warnings, entry["file"])
                    paths.append(out)
                    models_of[out] = entry["file"]
                images += len(doc.get("images", []))
                warned += len(warnings)
            status, reports = validate(paths)
            failing = [r for r in reports if "failure" in r or r["errors"] or r["warnings"]]
            for r in failing[:10]:
                print("validator:", models_of[r["file"]], r["file"], r.get("failure"), r.get("messages", [])[:5])
            print(f"real world: {len(models)} .txt files, {len(read)} read, converted to {len(paths)} "
                  f".gltf and .glb files with {images} images each way ({warned} textures left out); "
                  f"validator: {len(failing)} with an error or a warning, "
                  f"{sum(r.get('infos', 0) for r in reports)} infos, {sum(r.get('hints', 0) for r in reports)} hints")
            self.assertEqual([models_of[r["file"]] + " " + os.path.basename(r["file"]) for r in failing], [])
            self.assertEqual((len(reports), status), (len(paths), 0))

    def test_file_normals_pass_the_validator(self):
        # The file's own normals, Scorched3D's zero ones among them: unit
        # normals everywhere, or the validator says which are not.
        folder = checks.shared_dir("real-world", SHARED)
        if not folder:
            self.skipTest("no real-world files")
        models = real_world_models(folder)
        report = json.loads(subprocess.run([MSA, "check", "--json", *models], capture_output=True,
                                           timeout=300).stdout)
        read = [entry["file"] for entry in report["files"] if entry["ok"]]
        with checks.scratch_dir("msa-file-normals") as work:
            paths, models_of, warned = [], {}, 0
            for k, model in enumerate(read):
                out = os.path.join(work, f"{k}.glb")
                run = msa("convert", "--file-normals", model, out)
                warned += b"stored normal" in run.stderr
                paths.append(out)
                models_of[out] = model
            status, reports = validate(paths)
            failing = [r for r in reports if "failure" in r or r["errors"] or r["warnings"]]
            for r in failing[:10]:
                print("validator:", models_of[r["file"]], r.get("failure"), r.get("messages", [])[:5])
            print(f"--file-normals: {len(paths)} real models to .glb, {warned} with a warning of unusable normals; "
                  f"validator: {len(failing)} with an error or a warning")
            self.assertGreater(warned, 0)
            self.assertEqual([models_of[r["file"]] for r in failing], [])
            self.assertEqual((len(reports), status), (len(paths), 0))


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
    def expected(self, key, as_viewer=False):
        # Each byte that is not part of UTF-8 becomes U+FFFD. The games'
        # reading ends a material's name at its second quote; the viewer's
        # keeps it whole.
        name = NAMES[key]
        if key == "material" and not as_viewer:
            name = name.split(b'"')[0]
        return name.decode("utf-8", errors="replace")

    def test_json_reads_every_name(self):
        with checks.scratch_dir("msa-names") as work:
            path = os.path.join(work, "named.txt")
            with open(path, "wb") as model:
                model.write(named_model())
            for as_viewer in (False, True):
                info = json.loads(msa("info", "--json", *(["--as-viewer"] if as_viewer else []), path)
                                  .stdout.decode("utf-8"))
                self.assertEqual(info["meshes"][0]["name"], self.expected("mesh"))
                self.assertEqual(info["materials"][0]["name"], self.expected("material", as_viewer))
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

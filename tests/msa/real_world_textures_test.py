#!/usr/bin/python3
"""msa check and msa info on the real models of ../shared/real-world, held
against a reading of the games' lookup written here from its description
and against Pillow: each texture is found where and how that reading finds
it, and is usable exactly when Pillow decodes its picture, at Pillow's size;
an animated texture lists the frames its .ini holds. As the viewer would
(--as-viewer), no texture of them is usable: none is a TGA. And
scripts/real-world-counts, on a small folder made here, counts each
distinct content once.

    real_world_textures_test.py MSA SOURCE_DIR SHARED_DIR

Without the real files their cases skip.
"""

import collections
import io
import json
import os
import re
import struct
import subprocess
import sys
import unittest
import zlib

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402

MSA, SOURCE, SHARED = sys.argv[1:4]
COUNTS = os.path.join(SOURCE, "scripts", "real-world-counts")
HEADER = b"// MilkShape 3D ASCII"


def msa(*args, cwd=None):
    run = subprocess.run([MSA, *args], cwd=cwd, capture_output=True, timeout=600)
    if run.returncode not in (0, 1):
        raise AssertionError("msa %s: status %d\n%s" % (" ".join(args), run.returncode, run.stderr.decode()))
    return run


def checked(paths, *options):
    entries = []
    for start in range(0, len(paths), 64):
        entries += json.loads(msa("check", "--json", *options, "--", *paths[start:start + 64]).stdout)["files"]
    return entries


# ---- the lookup, as README describes it ----

def in_folder(folder, name):
    if name.startswith("/") or folder in ("", "."):
        return name
    return folder + name if folder.endswith("/") else folder + "/" + name


def same_ignoring_case(a, b):
    return os.fsencode(a).lower() == os.fsencode(b).lower()  # ASCII letters only


def part_by_letter_case(folder, part, last):
    want = os.path.isfile if last else os.path.isdir
    exact = in_folder(folder, part)
    if want(exact):
        return exact
    try:
        entries = sorted(os.listdir(folder or "."), key=os.fsencode)
    except OSError:
        return None
    for entry in entries:
        if same_ignoring_case(entry, part) and want(in_folder(folder, entry)):
            return in_folder(folder, entry)
    return None


def by_letter_case(folder, name):
    at = "/" if name.startswith("/") else folder
    parts = [part for part in name.split("/") if part]
    for i, part in enumerate(parts):
        last = i + 1 == len(parts)
        if part in (".", ".."):
            if last:
                return None
            at = in_folder(at, part)
            continue
        at = part_by_letter_case(at, part, last)
        if at is None:
            return None
    return at if parts else None


def games_find(folder, name):
    """(how, path), or (None, None) when the games find no file."""
    if not name:
        return None, None
    if os.path.isfile(in_folder(folder, name)):
        return "as written", in_folder(folder, name)
    slashed = name.replace("\\", "/")
    if slashed.startswith("./") and len(slashed) > 2:
        slashed = slashed[2:]
    if slashed != name and os.path.isfile(in_folder(folder, slashed)):
        return "with slashes", in_folder(folder, slashed)
    if not os.path.exists(in_folder(folder, slashed)):
        path = by_letter_case(folder, slashed)
        if path:
            return "by letter case", path
    return None, None


def viewer_find(folder, name):
    if not name:
        return None, None
    if os.path.isfile(in_folder(folder, name)):
        return "as written", in_folder(folder, name)
    if "\\" in name and os.path.isfile(in_folder(folder, name.replace("\\", "/"))):
        return "with slashes", in_folder(folder, name.replace("\\", "/"))
    return None, None


# ---- what the files hold ----

def animation_of(path):
    """[(frame, delay)] and {key: value} of an [AnimatedTexture] section."""
    values, section = {}, None
    with open(path, "rb") as f:
        for raw in f.read().decode("utf-8", errors="replace").splitlines():
            line = raw.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1].strip().lower()
            elif "=" in line and section == "animatedtexture":
                key, value = line.split("=", 1)
                values.setdefault(key.strip().lower(), value.strip())
    frames = []
    while "frame%04d" % len(frames) in values and "delay%04d" % len(frames) in values:
        n = len(frames)
        frames.append((values["frame%04d" % n], float(values["delay%04d" % n])))
    return frames, values


def as_float32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def pillow(data):
    """(format, (width, height)) when Pillow decodes the bytes, else None."""
    try:
        with Image.open(io.BytesIO(data)) as image:
            image.load()
            return image.format, image.size
    except Exception:
        return None


def without_broken_ancillary_chunks(data):
    """A PNG without the chunks a decoder may skip (a lower-case first
    letter) whose checksum is wrong, as libpng skips them; Pillow refuses
    the whole file for one. Other bytes as they are."""
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return data
    out, at = [data[:8]], 8
    while at + 12 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        end = at + 12 + length
        if end > len(data):
            break
        crc, = struct.unpack(">I", data[end - 4:end])
        if not (kind[0] & 0x20 and zlib.crc32(data[at + 4:end - 4]) != crc):
            out.append(data[at:end])
        at = end
    out.append(data[at:])
    return b"".join(out)


def real_models(folder):
    """Every .txt under folder that begins with the format's header, sorted."""
    found = []
    for top, dirs, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            if name.endswith(".txt"):
                with open(path, "rb") as f:
                    if f.read(len(HEADER)) == HEADER:
                        found.append(path)
    return sorted(found, key=os.fsencode)


REAL = checks.shared_dir("real-world", SHARED)


@unittest.skipUnless(REAL, "no real files")
class RealWorld(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.models = real_models(REAL)
        cls.own = checked(cls.models)
        cls.viewer = checked(cls.models, "--as-viewer")

    def test_every_texture_is_found_as_the_games_find_it(self):
        seen = collections.Counter()
        for entry in self.own:
            if "textures" not in entry:
                continue
            folder = os.path.dirname(entry["file"])
            for texture in entry["textures"]:
                how, path = games_find(folder, texture["texture"])
                with self.subTest(model=entry["file"], texture=texture["texture"]):
                    self.assertEqual(texture["found_by"], how)
                    self.assertEqual(texture["resolved"], path)
                    if not how:
                        self.assertEqual(texture["reason"], "File not found")
                seen[how] += 1
        print("found by each rule:", dict(seen))
        self.assertGreater(seen["with slashes"], 0)

    def test_a_texture_is_usable_exactly_when_pillow_decodes_its_picture(self):
        usable = skipped_chunks = 0
        formats = collections.Counter()
        for entry in self.own:
            textures = entry.get("textures", [])
            animated = [t for t in textures if t["format"] == "animated texture"]
            materials = json.loads(msa("info", "--json", entry["file"]).stdout)["materials"] if animated else []
            for texture in textures:
                if not texture["resolved"]:
                    continue
                with self.subTest(model=entry["file"], texture=texture["texture"]):
                    picture = texture["resolved"]
                    if texture["format"] == "animated texture":
                        picture = self.expect_animation(materials[texture["material"]])
                    data = read_bytes(picture) if picture else b""
                    decoded = pillow(data) if picture else None
                    if texture["usable"] and not decoded:
                        decoded = pillow(without_broken_ancillary_chunks(data))
                        skipped_chunks += decoded is not None
                    self.assertEqual(texture["usable"], decoded is not None, texture["reason"])
                    if decoded:
                        usable += 1
                        formats[texture["format"]] += 1
                        if texture["format"] != "animated texture":
                            self.assertEqual(texture["format"], decoded[0])
                        self.assertEqual((texture["width"], texture["height"]), decoded[1])
        print("usable textures:", usable, "(%d with a broken ancillary chunk skipped)" % skipped_chunks,
              dict(formats))
        # The real models name each kind, and each is now drawn.
        for kind in ("PNG", "JPEG", "BMP", "animated texture"):
            self.assertGreater(formats[kind], 0, kind)

    def expect_animation(self, material):
        """Checks info's frames against the .ini; the path of frame 0, or None."""
        frames, values = animation_of(material["resolved"])
        animation = material["animation"]
        self.assertEqual([frame["file"] for frame in animation["frames"]], [frame for frame, _ in frames])
        self.assertEqual([as_float32(frame["delay"]) for frame in animation["frames"]],
                         [as_float32(delay) for _, delay in frames])
        for key, name in (("velocity_x", "texvelocityx"), ("velocity_y", "texvelocityy"),
                          ("offset_x", "texoffsetx")):
            given = animation[key] if animation[key] is None else as_float32(animation[key])
            self.assertEqual(given, as_float32(float(values[name])) if name in values else None, key)
        _, path = games_find(os.path.dirname(material["resolved"]), frames[0][0])
        self.assertEqual(animation["frame_resolved"], path)
        return path

    def test_as_the_viewer_would_none_is_usable(self):
        # The games' reading reads every file the viewer's reads, and more.
        own_read = {entry["file"] for entry in self.own if "textures" in entry}
        self.assertLessEqual({entry["file"] for entry in self.viewer if "textures" in entry}, own_read)
        for entry in self.viewer:
            folder = os.path.dirname(entry["file"])
            for texture in entry.get("textures", []):
                how, path = viewer_find(folder, texture["texture"])
                with self.subTest(model=entry["file"], texture=texture["texture"]):
                    self.assertFalse(texture["usable"])
                    self.assertFalse(texture["viewer_usable"])
                    self.assertEqual(texture["found_by"], how)
                    self.assertEqual(texture["resolved"], path)
                    self.assertEqual(texture["reason"] == "File not found", how is None)
        for entry in self.own:
            for texture in entry.get("textures", []):
                self.assertFalse(texture["viewer_usable"])


def write_model(path, textures):
    """A one-triangle model with a material per texture name."""
    text = ("// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"hull\" 0 0\n3\n"
            "0 0.0 0.0 0.0 0.0 0.0 -1\n0 1.0 0.0 0.0 1.0 0.0 -1\n0 0.0 1.0 0.0 0.0 1.0 -1\n"
            "1\n0.0 0.0 1.0\n1\n0 0 1 2 0 0 0 1\n\nMaterials: %d\n" % len(textures))
    for n, name in enumerate(textures):
        text += ("\"m%d\"\n0.2 0.2 0.2 1.0\n0.8 0.8 0.8 1.0\n0.0 0.0 0.0 1.0\n0.0 0.0 0.0 1.0\n0.0\n1.0\n"
                 "\"%s\"\n\"\"\n" % (n, name))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text + "\nBones: 0\n")


class Counts(unittest.TestCase):
    def test_each_distinct_content_counts_once(self):
        with checks.scratch_dir("real-world-counts") as work:
            root = os.path.join(work, "real-world")
            os.makedirs(os.path.join(root, "a", "Tex"))
            Image.new("RGB", (2, 2), (1, 2, 3)).save(os.path.join(root, "a", "Tex", "Hull.png"))
            Image.new("RGB", (2, 2), (1, 2, 3)).save(os.path.join(root, "a", "copy.png"))
            with open(os.path.join(root, "a", "copy.png"), "rb") as f:
                whole = f.read()
            with open(os.path.join(root, "a", "cut.png"), "wb") as f:
                f.write(whole[:30])
            names = ["tex\\hull.png", "Tex\\Hull.png", "copy.png", "cut.png", "gone.png"]
            write_model(os.path.join(root, "a", "ship.txt"), names)
            # The same model elsewhere counts once, as its first path in byte order.
            write_model(os.path.join(root, "b", "ship.txt"), names)
            with open(os.path.join(root, "a", "piece.txt"), "w") as f:
                f.write("Materials: 0\n")
            with open(os.path.join(root, "a", "notes.txt"), "w") as f:
                f.write("not a model\n")
            # Every .model counts, alike or not: the same text puts other
            # parts together in another folder.
            for folder, text in (("a", "[Model]\nMeshes=ship.txt\n"), ("b", "[Model]\nMeshes=ship.txt\n"),
                                 ("c", "[Model]\nMeshes=../gone/ship.txt\n")):
                os.makedirs(os.path.join(root, folder), exist_ok=True)
                with open(os.path.join(root, folder, "ship.model"), "w") as f:
                    f.write(text)
            run = subprocess.run([sys.executable, COUNTS, "--msa", MSA, root], capture_output=True, text=True,
                                 timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            lines = run.stdout.splitlines()
            for line in ("Model files, each distinct content once: 1 with a header, 1 pieces; 3 .model files",
                         "Read by msa check: 1 of 1 with a header, 1 of 1 pieces, 2 of 3 .model files",
                         "Of those read, the viewer reads as they are: 1 with a header, 0 pieces, 0 .model files",
                         "Textures of the models read (one per material): 5",
                         # Three files found, two of them alike: Hull.png (by two names) and copy.png.
                         "Texture files found, each distinct content once: 2",
                         "As the viewer would (--as-viewer): 1 models read, 0 of 5 textures usable"):
                self.assertIn(line, lines, run.stdout)
            counts = dict((m.group(1), int(m.group(2))) for m in re.finditer(r"^ +(.*): +(\d+)$", run.stdout, re.M))
            expected = {"found as written": 2, "found with slashes": 1, "found by letter case": 1, "not found": 1,
                        "usable by msa's rule": 3, "not usable": 2, "PNG: cut short": 1, "PNG, usable": 1,
                        "PNG, not usable": 1, "Unsupported image type": 3, "File not found": 2}
            self.assertEqual({key: counts.get(key) for key in expected}, expected, run.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

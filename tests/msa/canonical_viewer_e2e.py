#!/usr/bin/python3
"""The viewer as built shows what msa convert IN OUT.txt writes: for the
real models, a piece of the real-world collection that the viewer refuses
as it is, and a .model file put together from its parts, the canonical
output becomes enterprise.txt in a scratch folder and the real viewer runs
there in a private X server until Escape. It must show its window, echo
the output's material count, free every mesh the output holds, in order,
and end with status 0. Run inside scripts/with-xvfb:

    canonical_viewer_e2e.py VIEWER MSA SHARED_DIR

Without the real files the cases skip.
"""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import checks  # noqa: E402
import viewer_window  # noqa: E402

VIEWER, MSA, SHARED = sys.argv[1:4]
REAL_MODELS = checks.shared_dir("real-models", SHARED)
REAL_WORLD = checks.shared_dir("real-world", SHARED)


def msa(*args):
    return subprocess.run([MSA, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)


def files_under(root, suffix):
    found = []
    for folder, _, names in os.walk(root):
        found += [os.path.join(folder, n) for n in names if n.lower().endswith(suffix)]
    return sorted(found)


def first_piece():
    """The first MilkShape file of the collection with meshes that the
    viewer refuses as it is and msa converts."""
    for path in files_under(REAL_WORLD, ".txt"):
        with open(path, "rb") as f:
            if not re.search(rb"^Meshes:[ \t]*[1-9]", f.read(), re.MULTILINE):
                continue
        if msa("check", "--as-viewer", path).returncode == 1 and msa("info", path).returncode == 0:
            return path
    return None


def first_assembly():
    """The first .model file whose parts are all there."""
    for path in files_under(REAL_WORLD, ".model"):
        if msa("info", path).returncode == 0:
            return path
    return None


def count_of(text, label):
    match = re.search(r"^%s (\d+)$" % label, text, re.MULTILINE)
    return int(match.group(1)) if match else None


def show(test, source):
    """Converts source into a scratch folder's enterprise.txt and runs the
    viewer there until Escape; checks what it prints and how it ends."""
    with checks.scratch_dir("canonical-viewer") as folder:
        model = os.path.join(folder, "enterprise.txt")
        converted = msa("convert", source, model)
        test.assertEqual(converted.returncode, 0, converted.stderr)
        with open(model, encoding="latin-1") as f:
            text = f.read()
        meshes, materials = count_of(text, "Meshes:"), count_of(text, "Materials:")
        test.assertIsNotNone(meshes)
        test.assertIsNotNone(materials)
        with tempfile.TemporaryFile() as out:
            viewer = subprocess.Popen([VIEWER], cwd=folder, stdout=out, stderr=subprocess.PIPE,
                                      stdin=subprocess.DEVNULL)
            try:
                status, window = viewer_window.wait_for_window(viewer.pid, checks.WAIT)
                test.assertEqual(status, viewer_window.FOUND, "no window for %s" % source)
                viewer_window.press_escape(window)
                test.assertEqual(viewer.wait(checks.WAIT), 0, viewer.stderr.read().decode("latin-1"))
            finally:
                if viewer.poll() is None:
                    viewer.kill()
                    viewer.wait()
                viewer.stderr.close()
            out.seek(0)
            lines = out.read().decode("latin-1").split("\n")
        test.assertEqual(lines[0], "Materials: %d" % materials, source)
        freed = [line for line in lines if line.startswith("freed mesh ")]
        test.assertEqual(freed, ["freed mesh %d" % i for i in range(meshes)], source)
        return meshes


@unittest.skipUnless(REAL_MODELS and REAL_WORLD, "no real files")
class CanonicalOutputInTheViewer(unittest.TestCase):
    def test_real_models(self):
        models = files_under(REAL_MODELS, ".txt")
        self.assertGreaterEqual(len(models), 6)
        for path in models:
            with self.subTest(path=path):
                show(self, path)

    def test_a_piece_the_viewer_refuses_as_it_is(self):
        piece = first_piece()
        self.assertIsNotNone(piece, "no piece in the collection")
        print("piece:", piece)
        self.assertGreater(show(self, piece), 0)

    def test_a_model_file_put_together(self):
        assembly = first_assembly()
        self.assertIsNotNone(assembly, "no .model file with all its parts")
        print(".model:", assembly)
        self.assertGreater(show(self, assembly), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)

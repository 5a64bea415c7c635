#!/usr/bin/python3
"""Writes the committed seed corpora, fuzz/corpus/model and fuzz/corpus/tga:
small files shaped like the test fixtures, one for each path through the
readers. Run from anywhere; rewrites the files in place.

TGA seeds start with the fuzz target's 4-byte options word (little-endian).
fuzz/corpus/tga/glu-overread-rle-128x42.tga is not made here: it is the
fuzzer's own find (GLU reading past the pixel buffer), kept as it was.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

TEX_ALPHA = 0x100
TEX_LUMINANCE = 0x1000
TEX_NO_MIPMAPS = 0x10000
TEX_4BIT = 0x100000
TEX_COMPRESS = 0x1000000

HEADER = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\n"

MATERIAL = """"{name}"
0.2 0.2 0.2 1.0
{diffuse} 1.0
0.0 0.0 0.0 1.0
{emissive} 1.0
0.0
1.0
"{texture}"
""
"""

BOX = HEADER + """Meshes: 1
"box" 0 0
3
0 0.0 0.0 0.0 0.0 0.0 -1
0 1.0 0.0 0.0 1.0 0.0 -1
0 0.0 1.0 0.0 0.0 1.0 -1
1
0.0 0.0 1.0
1
0 0 1 2 0 0 0 1

Materials: 1
""" + MATERIAL.format(name="mat", diffuse="0.8 0.8 0.8", emissive="0.0 0.0 0.0",
                      texture="t.tga") + "\nBones: 0\n"

# Two meshes: a name with blanks, material -1, base prefixes, a shared
# vertex, a repeated corner, an unused vertex, two materials (one texture
# missing, one with a Windows path), then the modeller's trailing sections.
TWO_MESHES = HEADER + """Meshes: 2
"left wing" 0 -1
4
0 0.0 0.0 0.0 0.0 0.0 -1
0 1.0 0.0 0.0 1.0 0.0 -1
0 0.0 1.0 0.0 0.0 1.0 -1
0 0.0 0.0 1.0 1.0 1.0 -1
2
0.0 0.0 1.0
1.0 0.0 0.0
0x3
0 0 1 2 0 0 0 1
0 0 2 3 1 1 1 1
0 2 2 3 1 1 1 1
"hull" 0 01
3
0 -1.5 2.25 1e2 0.5 0.5 0
0 3.0 -2.0 0.0 0.25 0.75 0
0 0.5 0.5 -0.5 1.0 0.0 0
0
1
0 2 1 0 0 0 0 1

Materials: 02
""" + MATERIAL.format(name="plain", diffuse="1.0 0.0 0.0", emissive="0.1 0.1 0.1",
                      texture="missing.tga") + \
    MATERIAL.format(name="glow", diffuse="0.5 0.5 1.0", emissive="0.0 0.0 0.5",
                    texture=".\\t.tga") + """
Bones: 0
GroupComments: 0
MaterialComments: 0
BoneComments: 0
ModelComment: 0
"""

NO_MESHES = HEADER + "Meshes: 0\n\nMaterials: 0\n"


def crlf(text):
    return text.replace("\n", "\r\n")


def tga(image_type, width, height, depth, data=b"", id_field=b"", colour_map=None,
        descriptor=0):
    map_type, map_length, map_depth, map_bytes = 0, 0, 0, b""
    if colour_map is not None:
        map_length, map_depth, map_bytes = colour_map
        map_type = 1
    header = struct.pack("<BBBHHBHHhhBB", len(id_field), map_type, image_type, 0, map_length,
                         map_depth, 0, 0, width, height, depth, descriptor)
    return header + id_field + map_bytes + data


def options(word):
    return struct.pack("<i", word)


TGA_SEEDS = {
    "raw24": options(1) + tga(2, 2, 2, 24, bytes(range(1, 13))),
    "raw24-odd-width": options(TEX_NO_MIPMAPS) + tga(2, 3, 1, 24, bytes(range(1, 10))),
    "raw32-id-field": options(TEX_4BIT) + tga(2, 2, 1, 32, bytes(range(1, 9)), id_field=b"seed"),
    "raw24-colour-map": options(1) + tga(2, 1, 1, 24, b"\x01\x02\x03",
                                         colour_map=(2, 24, b"\x00" * 6)),
    "raw24-short": options(1) + tga(2, 4, 4, 24, b"\x01\x02\x03\x04"),
    "rle24-raw-packet": options(1) + tga(10, 3, 1, 24, b"\x02" + bytes(range(1, 10))),
    "rle32-run": options(TEX_COMPRESS) + tga(10, 2, 1, 32, b"\x81\x10\x20\x30\x40"),
    "rle24-across-rows": options(1) + tga(10, 2, 2, 24, b"\x83\x05\x06\x07"),
    "rle24-overrun": options(1) + tga(10, 2, 1, 24, b"\xff\x01\x02\x03"),
    "rle32-cut": options(1) + tga(10, 4, 4, 32, b"\x7f\x01\x02"),
    "grey8-luminance": options(TEX_LUMINANCE) + tga(3, 2, 2, 8, b"\x00\x40\x80\xff"),
    "grey8-alpha": options(TEX_ALPHA | TEX_NO_MIPMAPS) + tga(3, 2, 1, 8, b"\x10\x20"),
    "grey8-refused": options(1) + tga(3, 2, 1, 8, b"\x10\x20"),
    "colour-mapped": options(1) + tga(1, 1, 1, 8, b"\x00", colour_map=(1, 24, b"\x01\x02\x03")),
    "header-only": options(1) + tga(2, 0, 0, 24),
    "header-cut": options(1) + tga(2, 2, 2, 24)[:11],
}


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def main():
    models = {"box.txt": BOX, "two-meshes.txt": TWO_MESHES, "box-crlf.txt": crlf(BOX),
              "no-meshes.txt": NO_MESHES}
    for name, text in models.items():
        write(os.path.join(HERE, "corpus", "model", name), text.encode("ascii"))
    for name, data in TGA_SEEDS.items():
        write(os.path.join(HERE, "corpus", "tga", name + ".tga"), data)


if __name__ == "__main__":
    main()

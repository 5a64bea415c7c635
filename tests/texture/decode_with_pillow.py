#!/usr/bin/python3
"""Decodes a TGA file with Pillow and writes its pixels as raw bytes in the
order the file stores them: rows first to last as in the file, each pixel
R,G,B(,A) or one grey byte.

usage: decode_with_pillow.py IN.tga OUT.raw
"""
import sys

from PIL import Image


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        descriptor = f.read(18)[17]
    image = Image.open(source)
    image.load()
    if image.mode not in ("RGB", "RGBA", "L"):
        sys.exit(f"{source}: unexpected mode {image.mode}")
    # Pillow hands the image over top row first; the file may store it
    # bottom row first (bit 5 clear) or right to left (bit 4 set).
    if not descriptor & 0x20:
        image = image.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    if descriptor & 0x10:
        image = image.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    with open(target, "wb") as f:
        f.write(image.tobytes())


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Writes TGA files with two real encoders, Pillow and ImageMagick's
/usr/bin/convert, and beside each NAME.tga the bytes NAME.raw that a reader
must give: the image handed to the encoder, rows in the order the written
file stores them, each pixel R,G,B(,A) or one grey byte.

usage: make_encoder_fixtures.py OUTDIR
"""
import os
import random
import subprocess
import sys

from PIL import Image

WIDTH, HEIGHT = 301, 203  # rows of 903 bytes at 24 bits: not a multiple of 4


def source_image(mode):
    """Noise (raw packets), flat bands (runs), and runs that reach from the
    end of one row into the next."""
    rng = random.Random(20240601)
    channels = len(mode)
    pixels = []
    for y in range(HEIGHT):
        for x in range(WIDTH):
            band = y % 16
            if band < 6:
                pixel = tuple(rng.randrange(256) for _ in range(channels))
            elif band < 12:
                pixel = tuple((y * 37 + c * 91) % 256 for c in range(channels))
            elif x > WIDTH - 40 or x < 30:
                pixel = tuple((y // 16 * 53 + c * 17) % 256 for c in range(channels))
            else:
                pixel = tuple((x // 7 * 29 + c * 71) % 256 for c in range(channels))
            pixels.append(pixel if channels > 1 else pixel[0])
    image = Image.new(mode, (WIDTH, HEIGHT))
    image.putdata(pixels)
    return image


def in_file_order(image, tga_path):
    """Both encoders, as driven here, mark the origin truthfully: Pillow
    stores rows bottom first unless asked for a top-left origin, and
    ImageMagick stores them as given and is told that they start top left."""
    with open(tga_path, "rb") as f:
        descriptor = f.read(18)[17]
    if descriptor & 0x10:
        sys.exit(f"{tga_path}: right-to-left files are not expected")
    if not descriptor & 0x20:
        image = image.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    return image.tobytes()


def write_pair(outdir, name, image):
    path = os.path.join(outdir, name + ".tga")
    with open(os.path.join(outdir, name + ".raw"), "wb") as f:
        f.write(in_file_order(image, path))


def pillow(outdir, name, image, **options):
    image.save(os.path.join(outdir, name + ".tga"), format="TGA", **options)
    write_pair(outdir, name, image)


def magick(outdir, name, image, compress, comment=None):
    raw = os.path.join(outdir, name + ".input")
    with open(raw, "wb") as f:
        f.write(image.tobytes())
    kind = image.mode.lower()
    command = ["/usr/bin/convert", "-size", f"{WIDTH}x{HEIGHT}", "-depth", "8", f"{kind}:{raw}"]
    if comment is not None:
        command += ["-set", "comment", comment]
    # ImageMagick never reorders rows; without -orient it would mark rows
    # given top first as bottom first.
    command += ["-orient", "TopLeft", "-type", "TrueColorAlpha" if image.mode == "RGBA" else "TrueColor",
                "-compress", compress, os.path.join(outdir, name + ".tga")]
    subprocess.run(command, check=True)
    os.remove(raw)
    write_pair(outdir, name, image)


def main():
    outdir = sys.argv[1]
    rgb, rgba, grey = source_image("RGB"), source_image("RGBA"), source_image("L")
    note = "written by make_encoder_fixtures.py"
    pillow(outdir, "pillow_rgb_raw", rgb)
    pillow(outdir, "pillow_rgb_rle", rgb, compression="tga_rle")
    pillow(outdir, "pillow_rgba_raw", rgba)
    pillow(outdir, "pillow_rgba_rle", rgba, compression="tga_rle")
    pillow(outdir, "pillow_rgb_raw_id", rgb, id_section=note.encode())
    pillow(outdir, "pillow_rgba_rle_id", rgba, compression="tga_rle", id_section=note.encode())
    pillow(outdir, "pillow_rgb_rle_top_down", rgb, compression="tga_rle", orientation=1)
    pillow(outdir, "pillow_grey_raw", grey)
    magick(outdir, "magick_rgb_raw", rgb, "None")
    magick(outdir, "magick_rgb_rle", rgb, "RLE")
    magick(outdir, "magick_rgba_raw", rgba, "None")
    magick(outdir, "magick_rgba_rle", rgba, "RLE")
    magick(outdir, "magick_rgb_raw_id", rgb, "None", comment=note)
    magick(outdir, "magick_rgba_rle_id", rgba, "RLE", comment=note)


if __name__ == "__main__":
    main()

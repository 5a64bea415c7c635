#!/usr/bin/python3
"""The image library's tests judged by Pillow: the pixels Pillow decodes
from real files and from files that real encoders (Pillow, and ImageMagick's
/usr/bin/convert where Pillow writes no such file) write here.

Each command writes into OUTDIR a manifest.tsv, one line per image, and
beside it the pixels each image must decode to (NAME.raw: rows top to
bottom, each pixel R,G,B or R,G,B,A after Pillow's convert("RGB") or
convert("RGBA")).

usage:
  pillow_images.py real FOLDER OUTDIR
      every distinct PNG, JPEG and BMP under FOLDER, known by its bytes:
      path  format  pillow  channels  width  height  raw  note
      (pillow: "decoded", or "refused" with Pillow's words in note; for a
      refused file raw holds, when there is one, Pillow's decode with the
      checksums of ancillary chunks not checked, else "-")
  pillow_images.py variants OUTDIR
      one file of each variant below:  name  file  format  channels  width  height  raw
      (a TGA's rows in the order the file stores them, as the viewer reads it)
  pillow_images.py fixtures OUTDIR
      the small encoder-written files the hostile table damages:  name  file
  pillow_images.py animations FOLDER OUTDIR
      every distinct .ini under FOLDER:  path  frames  frame0  found
      (frames: the FrameNNNN lines, numbered 0000 on without a gap; found:
      the file frame 0 names by the games' rules, below FOLDER, or "-")
"""
import hashlib
import io
import os
import random
import re
import struct
import subprocess
import sys
import zlib

from PIL import BmpImagePlugin, Image, ImageFile, JpegImagePlugin, PngImagePlugin

MAGICK = "/usr/bin/convert"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
WIDTH, HEIGHT = 37, 23  # odd: rows end inside a byte, a BMP row needs padding, JPEG blocks are cut


class Refused(Exception):
    pass


def fail(message):
    sys.exit("pillow_images.py: " + message)


# ---- what a file is, read from its bytes ----


def format_of(data):
    if data.startswith(PNG_SIGNATURE):
        return "PNG"
    if data.startswith(b"\xff\xd8\xff"):
        return "JPEG"
    if data.startswith(b"BM"):
        return "BMP"
    return None


def png_chunks(data):
    """(type, body) of each chunk, as far as the file goes."""
    chunks = []
    at = 8
    while at + 8 <= len(data):
        (length,) = struct.unpack(">I", data[at : at + 4])
        chunks.append((data[at + 4 : at + 8], data[at + 8 : at + 8 + length]))
        at += 12 + length
    return chunks


def png_header(data):
    """(width, height, bit depth, colour type, interlace) from IHDR."""
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    return width, height, depth, colour, interlace


def bmp_header(data):
    """The fields of a BMP's headers that say what its pixels are."""
    offset, size = struct.unpack("<II", data[10:18])
    if size == 12:
        width, height, planes, bits = struct.unpack("<hhHH", data[18:26])
        return {"offset": offset, "size": size, "width": width, "height": height, "bits": bits,
                "compression": 0, "colours": 0, "alpha_mask": 0}
    width, height, planes, bits, compression = struct.unpack("<iiHHI", data[18:34])
    (colours,) = struct.unpack("<I", data[46:50])
    alpha_mask = struct.unpack("<I", data[66:70])[0] if compression == 3 and size >= 56 else 0
    return {"offset": offset, "size": size, "width": width, "height": height, "bits": bits,
            "compression": compression, "colours": colours, "alpha_mask": alpha_mask}


def jpeg_markers(data):
    """The markers before the first scan's data, in order, each (marker, body)."""
    markers = []
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker = data[at + 1]
        (length,) = struct.unpack(">H", data[at + 2 : at + 4])
        markers.append((marker, data[at + 4 : at + 2 + length]))
        if marker == 0xDA:
            break
        at += 2 + length
    return markers


def channels_of(data):
    """The channels the library gives: RGBA when the file holds an alpha
    channel or a PNG transparency chunk, RGB when it is opaque."""
    kind = format_of(data)
    if kind == "PNG":
        colour = png_header(data)[3]
        has_trns = any(kind == b"tRNS" for kind, _ in png_chunks(data))
        return 4 if colour in (4, 6) or has_trns else 3
    if kind == "BMP":
        return 4 if bmp_header(data)["alpha_mask"] else 3
    return 3


# ---- Pillow's pixels ----


def open_with_pillow(data):
    image = Image.open(io.BytesIO(data))
    image.load()
    return image


def high_bytes(image):
    """A 16-bit grey image at 8 bits. Pillow's convert() clips such samples
    at 255; the high byte is what the file means at 8 bits, as for Pillow's
    own 16-bit RGB, RGBA and grey+alpha."""
    values = bytes(value >> 8 for value in image.getdata())
    return Image.frombytes("L", image.size, values)


def pillow_pixels(data):
    """(channels, width, height, bytes) as Pillow decodes the file."""
    image = open_with_pillow(data)
    channels = channels_of(data)
    if image.mode in ("I", "I;16", "I;16B"):
        if "transparency" in image.info:
            raise Refused("16-bit grey with tRNS has no case here")
        image = high_bytes(image)
    converted = image.convert("RGBA" if channels == 4 else "RGB")
    if format_of(data) == "BMP" and (image.mode == "RGBA") != (channels == 4):
        raise Refused("Pillow reads the alpha channel differently (%s)" % image.mode)
    return channels, image.width, image.height, converted.tobytes()


def write_raw(outdir, name, pixels):
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(pixels)


def write_manifest(outdir, rows):
    with open(os.path.join(outdir, "manifest.tsv"), "w") as f:
        for row in rows:
            f.write("\t".join(str(field) for field in row) + "\n")


# ---- real files ----


def distinct_files(folder, accept):
    """(relative path, bytes) of each distinct content under folder that
    accept takes, the first path in sorted order standing for its copies."""
    seen = set()
    found = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if not os.path.isfile(path) or os.path.islink(path):
                continue
            with open(path, "rb") as f:
                data = f.read()
            if not accept(name, data):
                continue
            digest = hashlib.sha256(data).digest()
            if digest in seen:
                continue
            seen.add(digest)
            found.append((os.path.relpath(path, folder), data))
    return found


def relaxed_pixels(data):
    """Pillow's decode with the checksums of ancillary chunks not checked
    (which its option for damaged files also allows), or None."""
    ImageFile.LOAD_TRUNCATED_IMAGES = True
    try:
        return pillow_pixels(data)
    except Exception:
        return None
    finally:
        ImageFile.LOAD_TRUNCATED_IMAGES = False


def pillow_reason(data, error):
    """Why Pillow refuses the file, in one line: Image.open only says that
    no plugin took it, so the plugin of the file's format is asked."""
    plugins = {"PNG": PngImagePlugin.PngImageFile, "JPEG": JpegImagePlugin.JpegImageFile,
               "BMP": BmpImagePlugin.BmpImageFile}
    try:
        plugins[format_of(data)](io.BytesIO(data)).load()
    except Exception as reason:
        error = reason
    return " ".join(str(error).split()) or type(error).__name__


def command_real(folder, outdir):
    rows = []
    for index, (path, data) in enumerate(distinct_files(folder, lambda name, data: format_of(data))):
        raw = "%04d.raw" % index
        try:
            channels, width, height, pixels = pillow_pixels(data)
            write_raw(outdir, raw, pixels)
            rows.append((path, format_of(data), "decoded", channels, width, height, raw, "-"))
        except Refused as refusal:
            fail("%s: %s" % (path, refusal))
        except Exception as error:
            note = pillow_reason(data, error)
            relaxed = relaxed_pixels(data)
            if relaxed:
                channels, width, height, pixels = relaxed
                write_raw(outdir, raw, pixels)
            else:
                channels, width, height, raw = 0, 0, 0, "-"
            rows.append((path, format_of(data), "refused", channels, width, height, raw, note))
    write_manifest(outdir, rows)


# ---- source pictures ----


def noise_rgba(width, height, seed, alpha=True):
    """Gradients crossed with noise, every alpha from clear to opaque."""
    rng = random.Random(seed)
    pixels = []
    for y in range(height):
        for x in range(width):
            r = (x * 255 // max(width - 1, 1) + rng.randrange(64)) % 256
            g = (y * 255 // max(height - 1, 1) + rng.randrange(64)) % 256
            b = rng.randrange(256)
            a = (0, 255, rng.randrange(256))[(x + y) % 3] if alpha else 255
            pixels.append((r, g, b, a))
    image = Image.new("RGBA", (width, height))
    image.putdata(pixels)
    return image


def source(mode, width=WIDTH, height=HEIGHT, seed=1):
    return noise_rgba(width, height, seed).convert(mode) if mode != "RGBA" else noise_rgba(width, height, seed)


def palette_image(bits, width=WIDTH, height=HEIGHT, seed=2):
    """Indices over every entry of a palette of 2**bits colours."""
    colours = 1 << bits
    rng = random.Random(seed)
    image = Image.new("P", (width, height))
    palette = []
    for i in range(colours):
        palette += [rng.randrange(256), (i * 97) % 256, 255 - i * 255 // colours]
    image.putpalette(palette)
    image.putdata([(x + y * 3 + rng.randrange(2)) % colours for y in range(height) for x in range(width)])
    return image


def grey_levels(bits, width=WIDTH, height=HEIGHT, seed=3):
    """Only the grey levels bits bits hold, so no encoder needs to dither."""
    levels = (1 << bits) - 1
    rng = random.Random(seed)
    image = Image.new("L", (width, height))
    image.putdata([rng.randrange(levels + 1) * 255 // levels for _ in range(width * height)])
    return image


def grey16(width=WIDTH, height=HEIGHT, seed=4):
    """Samples whose low byte matters: rounding to 8 bits would differ from
    taking the high byte."""
    rng = random.Random(seed)
    image = Image.new("I;16", (width, height))
    image.putdata([rng.randrange(65536) for _ in range(width * height)])
    return image


def raw16(channels, width=WIDTH, height=HEIGHT, seed=5, grey_alpha=False):
    """Big-endian 16-bit samples for ImageMagick's raw input."""
    rng = random.Random(seed)
    samples = []
    for _ in range(width * height):
        pixel = [rng.randrange(65536) for _ in range(channels)]
        if grey_alpha:
            pixel[1] = pixel[2] = pixel[0]
        samples += pixel
    return struct.pack(">%dH" % len(samples), *samples)


# ---- encoders ----


def pillow_save(path, image, format, **options):
    image.save(path, format=format, **options)


def magick(path, inputs, *arguments):
    """ImageMagick's convert, from an image file or raw bytes (data, size,
    depth, kind) written beside path."""
    if isinstance(inputs, Image.Image):
        given = path + ".input.png"
        inputs.save(given)
        command = [MAGICK, given]
    else:
        data, width, height, depth, kind = inputs
        given = path + ".input"
        with open(given, "wb") as f:
            f.write(data)
        command = [MAGICK, "-size", "%dx%d" % (width, height), "-depth", str(depth), "-endian", "MSB",
                   "%s:%s" % (kind, given)]
    subprocess.run(command + list(arguments[:-1]) + [arguments[-1] + ":" + path], check=True)
    os.remove(given)


def bmp_file(width, height, bits, rows, palette=b"", compression=0, masks=(), header_size=40, top_down=False):
    """A BMP written byte by byte, for what neither Pillow nor ImageMagick
    writes: 16 bits without bit fields, 32 bits with three masks after a
    40-byte header, rows top to bottom, the 12-byte header. rows: each row's
    bytes top to bottom, unpadded."""
    stride = (width * bits + 31) // 32 * 4
    pixels = b"".join(row + bytes(stride - len(row)) for row in (rows if top_down else rows[::-1]))
    if header_size == 12:
        info = struct.pack("<IhhHH", 12, width, height, 1, bits)
    else:
        info = struct.pack("<IiiHHIIiiII", header_size, width, -height if top_down else height, 1, bits,
                           compression, len(pixels), 2835, 2835, len(palette) // 4, 0)
        extra = b"".join(struct.pack("<I", mask) for mask in masks)
        if header_size > 40:
            info += extra + bytes(header_size - 40 - len(extra))
            extra = b""
        info += extra
    offset = 14 + len(info) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + palette + pixels


def packed_rows(image, bits, order):
    """Rows of image's pixels as bytes: "BGR", "BGRX" (X from alpha),
    "555", "index"."""
    width, height = image.size
    data = list(image.getdata())
    rows = []
    for y in range(height):
        line = data[y * width : (y + 1) * width]
        if order == "BGR":
            rows.append(bytes(c for p in line for c in (p[2], p[1], p[0])))
        elif order == "BGRX":
            rows.append(bytes(c for p in line for c in (p[2], p[1], p[0], p[3])))
        elif order == "555":
            rows.append(b"".join(struct.pack("<H", (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3) for p in line))
        elif order == "index":
            rows.append(bytes(line))
    return rows


# ---- the variants ----


def png_variants():
    """name -> (how to write it to path, what its IHDR must say: depth,
    colour type, interlace, has tRNS)."""
    def pil(image, **options):
        return lambda path: pillow_save(path, image, "PNG", **options)

    def im(image, colour_type, depth, interlace=False, prefix="PNG"):
        # ImageMagick writes grey at fewer than 8 bits only when told the
        # image is grey, not through its PNG settings.
        if colour_type == 0:
            arguments = ["-type", "Grayscale", "-depth", str(depth)]
        else:
            arguments = ["-define", "png:color-type=%d" % colour_type, "-define", "png:bit-depth=%d" % depth]
        if interlace:
            arguments += ["-interlace", "PNG"]
        return lambda path: magick(path, image, *arguments, prefix)

    rgba16 = (raw16(4), WIDTH, HEIGHT, 16, "rgba")
    grey_alpha16 = (raw16(4, grey_alpha=True, seed=6), WIDTH, HEIGHT, 16, "rgba")
    table = {
        "png_grey1": (pil(grey_levels(1).convert("1")), (1, 0, 0, False)),
        "png_grey2": (im(grey_levels(2), 0, 2), (2, 0, 0, False)),
        "png_grey4": (im(grey_levels(4), 0, 4), (4, 0, 0, False)),
        "png_grey8": (pil(source("L")), (8, 0, 0, False)),
        "png_grey16": (pil(grey16()), (16, 0, 0, False)),
        "png_grey8_trns": (pil(grey_levels(2), transparency=85), (8, 0, 0, True)),
        "png_rgb8": (pil(source("RGB")), (8, 2, 0, False)),
        "png_rgb8_trns": (pil(grey_levels(1).convert("RGB"), transparency=(255, 255, 255)), (8, 2, 0, True)),
        "png_rgb16": (lambda path: magick(path, (raw16(3), WIDTH, HEIGHT, 16, "rgb"), "PNG48"),
                      (16, 2, 0, False)),
        "png_palette1": (pil(palette_image(1)), (1, 3, 0, False)),
        "png_palette2": (pil(palette_image(2)), (2, 3, 0, False)),
        "png_palette4": (pil(palette_image(4)), (4, 3, 0, False)),
        "png_palette8": (pil(palette_image(8)), (8, 3, 0, False)),
        "png_palette1_trns": (pil(palette_image(1), transparency=b"\x00"), (1, 3, 0, True)),
        "png_palette2_trns": (pil(palette_image(2), transparency=b"\x00\x40\xc0\xff"), (2, 3, 0, True)),
        # A tRNS shorter than the palette: the entries past it are opaque.
        "png_palette4_short_trns": (pil(palette_image(4), transparency=b"\x10\x00\x80"), (4, 3, 0, True)),
        "png_palette8_trns": (pil(palette_image(8), transparency=bytes(range(0, 256, 3))), (8, 3, 0, True)),
        "png_grey_alpha8": (pil(source("LA")), (8, 4, 0, False)),
        "png_grey_alpha16": (lambda path: magick(path, grey_alpha16, "-define", "png:color-type=4",
                                                 "-define", "png:bit-depth=16", "PNG"), (16, 4, 0, False)),
        "png_rgba8": (pil(source("RGBA")), (8, 6, 0, False)),
        "png_rgba16": (lambda path: magick(path, rgba16, "PNG64"), (16, 6, 0, False)),
        "png_rgb8_interlaced": (im(source("RGB"), 2, 8, True), (8, 2, 1, False)),
        "png_rgba8_interlaced": (im(source("RGBA"), 6, 8, True), (8, 6, 1, False)),
        "png_grey2_interlaced": (im(grey_levels(2), 0, 2, True), (2, 0, 1, False)),
        "png_palette4_interlaced": (im(palette_image(4), 3, 4, True, "PNG8"), (4, 3, 1, False)),
        "png_rgba16_interlaced": (lambda path: magick(path, rgba16, "-interlace", "PNG", "PNG64"),
                                  (16, 6, 1, False)),
        # Adam7 passes that hold no pixel at all.
        "png_rgba8_interlaced_3x2": (im(source("RGBA", 3, 2), 6, 8, True), (8, 6, 1, False)),
        "png_rgb8_interlaced_1x1": (im(source("RGB", 1, 1), 2, 8, True), (8, 2, 1, False)),
    }
    return table


def check_png(name, data, expected):
    depth, colour, interlace, trns = expected
    _, _, got_depth, got_colour, got_interlace = png_header(data)
    got_trns = any(kind == b"tRNS" for kind, _ in png_chunks(data))
    if (got_depth, got_colour, got_interlace, got_trns) != expected:
        fail("%s: the encoder wrote depth %d, colour type %d, interlace %d, tRNS %s" %
             (name, got_depth, got_colour, got_interlace, got_trns))


def jpeg_variants():
    """name -> (writer, (frame marker, components, luma sampling))."""
    colour = source("RGB", 61, 45, seed=7)
    grey = source("L", 61, 45, seed=8)

    def pil(image, **options):
        return lambda path: pillow_save(path, image, "JPEG", quality=90, **options)

    return {
        "jpeg_baseline_420": (pil(colour, subsampling=2), (0xC0, 3, 0x22)),
        "jpeg_baseline_422": (pil(colour, subsampling=1), (0xC0, 3, 0x21)),
        "jpeg_baseline_444": (pil(colour, subsampling=0), (0xC0, 3, 0x11)),
        "jpeg_baseline_optimized": (pil(colour, optimize=True), (0xC0, 3, 0x22)),
        "jpeg_grey": (pil(grey), (0xC0, 1, 0x11)),
        "jpeg_progressive": (pil(colour, progressive=True), (0xC2, 3, 0x22)),
        "jpeg_progressive_grey": (pil(grey, progressive=True), (0xC2, 1, 0x11)),
        "jpeg_magick_baseline": (lambda path: magick(path, colour, "-quality", "85", "-sampling-factor", "2x2",
                                                     "JPEG"), (0xC0, 3, 0x22)),
        "jpeg_magick_progressive": (lambda path: magick(path, colour, "-quality", "85", "-interlace", "JPEG",
                                                        "-sampling-factor", "2x1", "JPEG"), (0xC2, 3, 0x21)),
        "jpeg_magick_grey": (lambda path: magick(path, grey, "-quality", "85", "-colorspace", "Gray",
                                                 "-interlace", "JPEG", "JPEG"), (0xC2, 1, 0x11)),
    }


def check_jpeg(name, data, expected):
    frames = [(marker, body) for marker, body in jpeg_markers(data) if marker in (0xC0, 0xC1, 0xC2)]
    if len(frames) != 1:
        fail("%s: %d frame markers" % (name, len(frames)))
    marker, body = frames[0]
    got = (marker, body[5], body[7])
    if got != expected:
        fail("%s: the encoder wrote frame marker %x, %d components, sampling %x" % ((name,) + got))


def bmp_variants():
    """name -> (writer, (bits, compression, header size, top down))."""
    rgba = source("RGBA")
    rgb = rgba.convert("RGB")

    def pil(image):
        return lambda path: pillow_save(path, image, "BMP")

    def im(image, *arguments):
        return lambda path: magick(path, image, *arguments)

    def handmade(data):
        def write(path):
            with open(path, "wb") as f:
                f.write(data)
        return write

    def bgr_palette(image):
        palette = image.getpalette()[: 3 * (1 << 8)]
        entries = len(set(image.getdata()))
        used = max(image.getdata()) + 1
        colours = max(entries, used)
        return b"".join(bytes((palette[3 * i + 2], palette[3 * i + 1], palette[3 * i], 0)) for i in range(colours))

    indexed = palette_image(8)
    large = noise_rgba(601, 600, 12)
    return {
        "bmp_1": (pil(grey_levels(1).convert("1")), (1, 0, 40, False)),
        "bmp_1_colour": (im(palette_image(1), "-type", "Palette", "BMP3"), (1, 0, 40, False)),
        "bmp_4": (im(palette_image(4), "-type", "Palette", "BMP3"), (4, 0, 40, False)),
        "bmp_8": (pil(indexed), (8, 0, 40, False)),
        "bmp_8_grey": (pil(source("L")), (8, 0, 40, False)),
        "bmp_16": (handmade(bmp_file(WIDTH, HEIGHT, 16, packed_rows(rgba, 16, "555"))), (16, 0, 40, False)),
        "bmp_16_bitfields_565": (im(rgb, "-define", "bmp:subtype=RGB565", "BMP"), (16, 3, 124, False)),
        "bmp_16_bitfields_555": (im(rgb, "-define", "bmp:subtype=RGB555", "BMP"), (16, 3, 124, False)),
        "bmp_24": (pil(rgb), (24, 0, 40, False)),
        # Pillow keeps the alpha in the fourth byte, which a BMP without
        # bit fields does not read.
        "bmp_32": (pil(rgba), (32, 0, 40, False)),
        "bmp_32_bitfields": (handmade(bmp_file(WIDTH, HEIGHT, 32, packed_rows(rgba, 32, "BGRX"), compression=3,
                                               masks=(0xFF0000, 0xFF00, 0xFF))), (32, 3, 40, False)),
        "bmp_32_bitfields_alpha": (im(rgba, "BMP"), (32, 3, 124, False)),
        "bmp_24_top_down": (handmade(bmp_file(WIDTH, HEIGHT, 24, packed_rows(rgb, 24, "BGR"), top_down=True)),
                            (24, 0, 40, True)),
        "bmp_8_top_down": (handmade(bmp_file(WIDTH, HEIGHT, 8, packed_rows(indexed, 8, "index"),
                                             palette=bgr_palette(indexed), top_down=True)), (8, 0, 40, True)),
        "bmp_24_core_header": (handmade(bmp_file(WIDTH, HEIGHT, 24, packed_rows(rgb, 24, "BGR"), header_size=12)),
                               (24, 0, 12, False)),
        # Files of more than a megabyte, which are decoded as they are read.
        "bmp_24_large": (pil(large.convert("RGB")), (24, 0, 40, False)),
        "bmp_32_large_top_down": (handmade(bmp_file(601, 600, 32, packed_rows(large, 32, "BGRX"), top_down=True)),
                                  (32, 0, 40, True)),
    }


def check_bmp(name, data, expected):
    header = bmp_header(data)
    got = (header["bits"], header["compression"], header["size"], header["height"] < 0)
    if got != expected:
        fail("%s: the file has %d bits, compression %d, header size %d, top down %s" % ((name,) + got))


def tga_variants():
    """name -> (writer, (image type, bits, top down)). Pillow stores rows
    bottom first unless asked for a top-left origin."""
    rgba = source("RGBA")

    def pil(image, **options):
        return lambda path: pillow_save(path, image, "TGA", **options)

    return {
        "tga_rgb": (pil(rgba.convert("RGB")), (2, 24, False)),
        "tga_rgba_rle": (pil(rgba, compression="tga_rle"), (10, 32, False)),
        "tga_rgb_top_down": (pil(rgba.convert("RGB"), orientation=1), (2, 24, True)),
    }


def check_tga(name, data, expected):
    got = (data[2], data[16], bool(data[17] & 0x20))
    if got != expected:
        fail("%s: the file has image type %d, %d bits, top down %s" % ((name,) + got))


def tga_pixels(data):
    """A TGA's pixels as the viewer takes them: rows in the order the file
    stores them."""
    image = open_with_pillow(data)
    if not data[17] & 0x20:
        image = image.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    channels = 4 if data[16] == 32 else 3
    return channels, image.width, image.height, image.convert("RGBA" if channels == 4 else "RGB").tobytes()


def command_variants(outdir):
    rows = []
    groups = ((".png", png_variants(), check_png), (".jpg", jpeg_variants(), check_jpeg),
              (".bmp", bmp_variants(), check_bmp), (".tga", tga_variants(), check_tga))
    for extension, table, check in groups:
        for name, (write, expected) in table.items():
            path = os.path.join(outdir, name + extension)
            write(path)
            with open(path, "rb") as f:
                data = f.read()
            check(name, data, expected)
            try:
                channels, width, height, pixels = (tga_pixels if extension == ".tga" else pillow_pixels)(data)
            except Exception as error:
                fail("%s: Pillow cannot decode it: %s" % (name, error))
            write_raw(outdir, name + ".raw", pixels)
            kind = "TGA" if extension == ".tga" else format_of(data)
            rows.append((name, name + extension, kind, channels, width, height, name + ".raw"))
    write_manifest(outdir, rows)


# ---- fixtures for the hostile table ----


def command_fixtures(outdir):
    small = noise_rgba(16, 16, 9)
    rows = []

    def save(name, write):
        path = os.path.join(outdir, name)
        write(path)
        rows.append((name, name))

    save("rgb.png", lambda path: pillow_save(path, small.convert("RGB"), "PNG"))
    save("rgba.png", lambda path: pillow_save(path, small, "PNG"))
    save("palette8.png", lambda path: pillow_save(path, palette_image(8, 16, 16), "PNG", bits=8))
    save("palette4.png", lambda path: pillow_save(path, palette_image(4, 16, 16), "PNG"))
    save("interlaced.png", lambda path: magick(path, small, "-interlace", "PNG", "PNG32"))
    save("baseline.jpg", lambda path: pillow_save(path, small.convert("RGB"), "JPEG", quality=90))
    save("progressive.jpg", lambda path: pillow_save(path, small.convert("RGB"), "JPEG", quality=90,
                                                      progressive=True))
    save("grey.jpg", lambda path: pillow_save(path, small.convert("L"), "JPEG", quality=90))
    save("rgb24.bmp", lambda path: pillow_save(path, small.convert("RGB"), "BMP"))
    save("palette8.bmp", lambda path: pillow_save(path, palette_image(8, 16, 16), "BMP"))
    save("palette4.bmp", lambda path: magick(path, palette_image(4, 16, 16), "-type", "Palette", "BMP3"))
    save("palette1.bmp", lambda path: magick(path, palette_image(1, 16, 16), "-type", "Palette", "BMP3"))
    save("bitfields.bmp", lambda path: magick(path, small, "BMP"))
    # Variants that are known but not decoded.
    save("cmyk.jpg", lambda path: pillow_save(path, small.convert("CMYK"), "JPEG", quality=90))
    save("rle8.bmp", lambda path: magick(path, palette_image(8, 16, 16), "-type", "Palette", "-compress", "RLE",
                                         "BMP3"))
    save("grey.tga", lambda path: pillow_save(path, small.convert("L"), "TGA"))
    # As large a side as is allowed.
    wide, tall = noise_rgba(16384, 1, 10).convert("RGB"), noise_rgba(1, 16384, 11).convert("RGB")
    save("wide.png", lambda path: pillow_save(path, wide, "PNG"))
    save("tall.png", lambda path: pillow_save(path, tall, "PNG"))
    save("wide.bmp", lambda path: pillow_save(path, wide, "BMP"))
    save("wide.jpg", lambda path: pillow_save(path, wide.resize((16384, 8)), "JPEG", quality=90))
    # More than a megabyte, which is decoded as it is read.
    save("large.bmp", lambda path: pillow_save(path, noise_rgba(601, 600, 13).convert("RGB"), "BMP"))
    write_manifest(outdir, rows)


# ---- animated textures ----

FRAME_LINE = re.compile(r"^\s*Frame(\d{4})\s*=(.*)$", re.IGNORECASE)


def frame_lines(text):
    """{number: name} of the FrameNNNN lines."""
    frames = {}
    for line in text.splitlines():
        match = FRAME_LINE.match(line)
        if match:
            frames[int(match.group(1))] = match.group(2).strip()
    return frames


def ascii_lower(name):
    return bytes(c + 32 if 65 <= c <= 90 else c for c in name)


def find_as_games_do(folder, name):
    """The file name names from folder, or None: as written; with
    backslashes as slashes and a leading ./ dropped; else part by part
    ignoring ASCII letter case, a part spelt exactly first, else the first
    match in byte order."""
    folder, name = os.fsencode(folder), os.fsencode(name)
    written = os.path.join(folder, name)
    if os.path.isfile(written):
        return written
    slashed = name.replace(b"\\", b"/")
    if slashed.startswith(b"./"):
        slashed = slashed[2:]
    if os.path.isfile(os.path.join(folder, slashed)):
        return os.path.join(folder, slashed)
    if os.path.exists(os.path.join(folder, slashed)) or slashed.endswith(b"/"):
        return None
    at = folder
    parts = [part for part in slashed.split(b"/") if part]
    for index, part in enumerate(parts):
        wanted = os.path.isfile if index == len(parts) - 1 else os.path.isdir
        if part in (b".", b".."):
            at = os.path.join(at, part)
            continue
        if wanted(os.path.join(at, part)):
            at = os.path.join(at, part)
            continue
        matches = sorted(entry for entry in os.listdir(at)
                         if ascii_lower(entry) == ascii_lower(part) and wanted(os.path.join(at, entry)))
        if not matches:
            return None
        at = os.path.join(at, matches[0])
    return at if parts else None


def command_animations(folder, outdir):
    rows = []
    accept = lambda name, data: name.lower().endswith(".ini") and b"[AnimatedTexture]" in data
    for path, data in distinct_files(folder, accept):
        frames = frame_lines(data.decode("latin-1"))
        if sorted(frames) != list(range(len(frames))):
            fail("%s: the Frame lines are not numbered 0000 on without a gap" % path)
        found = find_as_games_do(os.path.dirname(os.path.join(folder, path)), frames[0])
        found = os.path.relpath(os.fsdecode(found), folder) if found else "-"
        rows.append((path, len(frames), frames[0], found))
    write_manifest(outdir, rows)


def main():
    if len(sys.argv) < 3:
        fail("usage: see the text at the top")
    command, arguments = sys.argv[1], sys.argv[2:]
    commands = {"real": command_real, "variants": command_variants, "fixtures": command_fixtures,
                "animations": command_animations}
    if command not in commands:
        fail("no command " + command)
    commands[command](*arguments)


if __name__ == "__main__":
    main()

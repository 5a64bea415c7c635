#!/usr/bin/python3
"""The image decode benchmark's Pillow side: the images, written by Pillow,
and Pillow's own decode timed.

usage:
  image_inputs.py write DIR SIDE
      writes DIR/NAME for each NAME of IMAGES, SIDE x SIDE pixels: structure
      (a fractal, gradients) under noise, as photographs and painted
      textures have, so that neither encoder gets a picture of nothing
  image_inputs.py time FILE RUNS
      decodes FILE once untimed and RUNS times timed (Image.open and load,
      the file read included); prints the median seconds, then width,
      height and bands
"""
import statistics
import sys
import time

from PIL import Image

IMAGES = (
    ("png-rgb.png", "RGB", "PNG", {}),
    ("png-rgba.png", "RGBA", "PNG", {}),
    ("jpeg-baseline.jpg", "RGB", "JPEG", {"quality": 90}),
    ("jpeg-progressive.jpg", "RGB", "JPEG", {"quality": 90, "progressive": True}),
    ("bmp-24.bmp", "RGB", "BMP", {}),
)


def picture(side):
    across = Image.linear_gradient("L").resize((side, side))
    down = across.transpose(Image.Transpose.ROTATE_90)
    noise = Image.effect_noise((side, side), 32)
    fractal = Image.effect_mandelbrot((side, side), (-2.0, -1.5, 1.0, 1.5), 60)
    red = Image.blend(fractal, across, 0.5)
    green = Image.blend(noise, down, 0.6)
    blue = Image.blend(fractal, noise, 0.5)
    alpha = Image.radial_gradient("L").resize((side, side))
    return Image.merge("RGBA", (red, green, blue, alpha))


def write(folder, side):
    rgba = picture(int(side))
    rgb = rgba.convert("RGB")
    for name, mode, kind, options in IMAGES:
        (rgba if mode == "RGBA" else rgb).save(folder + "/" + name, kind, **options)


def timed(path, runs):
    def decode():
        image = Image.open(path)
        image.load()
        return image

    image = decode()
    seconds = []
    for _ in range(int(runs)):
        start = time.perf_counter()
        decode()
        seconds.append(time.perf_counter() - start)
    print("%.9f %d %d %d" % (statistics.median(seconds), image.width, image.height, len(image.getbands())))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "time":
        timed(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the seed corpora of the picture decoders' fuzzers
(tools/fuzz/corpus/png, jpeg and gif) from the pictures the program ships
(data/gui/circuits/*.png): those PNGs as they are, and the same pictures in
the other shapes each format takes (interlaced, 16-bit, palette with
transparency, grey and alpha; progressive, grey, CMYK and 4:4:4 JPEGs; plain,
interlaced, transparent and animated GIFs), made with ImageMagick's convert.
   tools/fuzz/make-picture-seeds.py [corpus folder]   default tools/fuzz/corpus
"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PICTURES = os.path.join(ROOT, "data", "gui", "circuits")
CONVERT = "/usr/bin/convert"


def convert(out, *args):
    # Metadata (dates, comments) is left out so that a run writes the same bytes.
    subprocess.run([CONVERT, *args, "-strip", "-define", "png:exclude-chunk=date,time", out], check=True)


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tools", "fuzz", "corpus")
    png, jpeg, gif = (os.path.join(corpus, f) for f in ("png", "jpeg", "gif"))
    for folder in (png, jpeg, gif):
        os.makedirs(folder, exist_ok=True)

    shipped = sorted(f for f in os.listdir(PICTURES) if f.endswith(".png"))
    for name in shipped:
        shutil.copyfile(os.path.join(PICTURES, name), os.path.join(png, name))

    a = os.path.join(PICTURES, "npn.png")
    b = os.path.join(PICTURES, "rectifier.png")
    # The icons are grey on transparent: coloured, and flattened where the
    # shape has no alpha.
    colour = ["+level-colors", "#203080,#f0c040"]
    on_grey = ["-background", "#808080", "-flatten", *colour]

    convert(os.path.join(png, "interlaced.png"), a, *colour, "-interlace", "PNG")
    convert("PNG64:" + os.path.join(png, "rgba16.png"), a, *colour)
    convert("PNG8:" + os.path.join(png, "palette-transparent.png"), a, *colour)
    convert(os.path.join(png, "grey-alpha.png"), a, "-colorspace", "Gray", "-define", "png:color-type=4")
    convert(os.path.join(png, "grey-1bit.png"), b, "-background", "#808080", "-flatten", "-monochrome",
            "-define", "png:bit-depth=1", "-define", "png:color-type=0")

    convert(os.path.join(jpeg, "baseline.jpg"), a, *on_grey, "-quality", "90")
    convert(os.path.join(jpeg, "progressive.jpg"), b, *on_grey, "-interlace", "Plane")
    convert(os.path.join(jpeg, "grey.jpg"), a, "-background", "#808080", "-flatten", "-colorspace", "Gray")
    convert(os.path.join(jpeg, "cmyk.jpg"), b, *on_grey, "-colorspace", "CMYK")
    convert(os.path.join(jpeg, "444.jpg"), a, *on_grey, "-sampling-factor", "1x1", "-quality", "75")

    convert(os.path.join(gif, "plain.gif"), b, *on_grey)
    convert(os.path.join(gif, "interlaced.gif"), a, *on_grey, "-interlace", "GIF")
    convert(os.path.join(gif, "transparent.gif"), a, *colour)
    convert(os.path.join(gif, "animated.gif"), "-delay", "20", a, b, *colour, "-loop", "0")


if __name__ == "__main__":
    main()

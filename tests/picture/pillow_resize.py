#!/usr/bin/python3
"""Pillow's side of the resampler comparison.

    pillow_resize.py picture FILE   "W H\\n" and the RGBA bytes of FILE's
                                    picture (an icon's largest frame)
    pillow_resize.py resize         requests on standard input, each a line
                                    "W H N DW1 DH1 ... DWN DHN" and W x H x 4
                                    RGBA bytes; for each request and size, the
                                    RGBA bytes of Pillow's resize((DW, DH),
                                    Image.LANCZOS) on standard output
"""
import sys

from PIL import Image


def picture(path):
    with Image.open(path) as im:
        # An icon opens at its largest frame.
        rgba = im.convert("RGBA")
    out = sys.stdout.buffer
    out.write(b"%d %d\n" % rgba.size)
    out.write(rgba.tobytes())


def resize():
    data = sys.stdin.buffer
    out = sys.stdout.buffer
    while True:
        line = data.readline()
        if not line:
            break
        fields = list(map(int, line.split()))
        width, height, count = fields[:3]
        im = Image.frombytes("RGBA", (width, height), data.read(width * height * 4))
        for i in range(count):
            size = (fields[3 + 2 * i], fields[4 + 2 * i])
            out.write(im.resize(size, Image.LANCZOS).tobytes())


if __name__ == "__main__":
    if sys.argv[1] == "picture":
        picture(sys.argv[2])
    else:
        resize()

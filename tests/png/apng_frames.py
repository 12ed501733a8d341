#!/usr/bin/python3
"""apng_frames.py APNG OUT.rgba

What Pillow plays of an animated PNG: prints its frame count and size
("FRAMES WIDTH HEIGHT", and whether Pillow calls it animated), then one line
per frame with the frame's duration in milliseconds as Pillow gives it
(info['duration'], printed with repr so no digit is lost), and writes every
frame's picture as Pillow composes it (8-bit RGBA, rows top first) to
OUT.rgba, back to back. Exit 77 when Pillow is missing.
"""
import sys

try:
    from PIL import Image
except ImportError:
    sys.exit(77)

with Image.open(sys.argv[1]) as im:
    frames = getattr(im, "n_frames", 1)
    print(im.format, frames, im.size[0], im.size[1], bool(getattr(im, "is_animated", False)))
    with open(sys.argv[2], "wb") as out:
        for k in range(frames):
            im.seek(k)
            print(repr(float(im.info.get("duration", -1))))
            out.write(im.convert("RGBA").tobytes())

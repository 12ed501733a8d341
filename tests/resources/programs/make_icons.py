#!/usr/bin/env python3
"""Writes the small icon and cursor files the test programs are built from.

Each picture is a pattern that tells its images apart (a diagonal, a frame,
a colour per language), so a test that compares pixels sees a swapped or
shifted block. Run from this directory; the output is committed, so the
build needs only the resource compiler and the linker.
"""
import struct
import zlib


def bmp_block(w, h, bits, pixel, mask):
    """A bitmap image block: header, palette, colour plane, mask plane."""
    palette = b""
    if bits <= 8:
        n = 1 << bits
        for i in range(n):
            # a ramp: index i is a grey (1 bit: black, white) tinted by i
            palette += bytes(((i * 37) & 255, (i * 91) & 255, (255 * i) // (n - 1), 0))
    rows = b""
    stride = ((w * bits + 31) // 32) * 4
    for y in reversed(range(h)):
        row = 0
        line = bytearray()
        if bits == 32:
            for x in range(w):
                line += bytes(pixel(x, y))
        else:
            acc, nbits = 0, 0
            for x in range(w):
                acc = (acc << bits) | pixel(x, y)
                nbits += bits
                if nbits == 8:
                    line.append(acc)
                    acc, nbits = 0, 0
            if nbits:
                line.append(acc << (8 - nbits))
        line += bytes(stride - len(line))
        rows += bytes(line)
        del row
    mstride = ((w + 31) // 32) * 4
    masks = b""
    for y in reversed(range(h)):
        line = bytearray(mstride)
        for x in range(w):
            if mask(x, y):
                line[x // 8] |= 0x80 >> (x % 8)
        masks += bytes(line)
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, len(rows) + len(masks),
                         0, 0, 0, 0)
    return header + palette + rows + masks


def png_block(w, h, rgba):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    raw = b"".join(b"\0" + b"".join(bytes(rgba(x, y)) for x in range(w)) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon_file(res_type, images):
    """images: (width, height, colours, planes_or_x, bits_or_y, block)."""
    out = struct.pack("<HHH", 0, res_type, len(images))
    at = 6 + 16 * len(images)
    blocks = b""
    for w, h, colours, a, b, block in images:
        out += struct.pack("<BBBBHHII", w & 255, h & 255, colours, 0, a, b, len(block), at)
        at += len(block)
        blocks += block
    return out + blocks


def diagonal(x, y):
    return 1 if x == y else 0


def frame(w, h):
    return lambda x, y: x in (0, w - 1) or y in (0, h - 1)


def rgba_square(colour):
    # BGRA for bitmaps
    return lambda x, y: (colour[2], colour[1], colour[0], 255 if (x + y) % 5 else 128)


app = icon_file(1, [
    (16, 16, 16, 1, 4, bmp_block(16, 16, 4, lambda x, y: (x + y) % 16, lambda x, y: x > 13)),
    (32, 32, 0, 1, 8, bmp_block(32, 32, 8, lambda x, y: (x * 8 + y) % 256, frame(32, 32))),
    (48, 48, 0, 1, 32, bmp_block(48, 48, 32, lambda x, y: (x * 5, y * 5, 200, 255 - x),
                                lambda x, y: 0)),
    (0, 0, 0, 1, 32, png_block(256, 256, lambda x, y: (x // 64 * 64, y // 64 * 64, 128, 255 if x < 192 else 64))),
])
open("app.ico", "wb").write(app)

for name, colour in (("flag_en", (200, 20, 20)), ("flag_de", (20, 200, 20)),
                     ("flag_fr", (20, 20, 200))):
    open(name + ".ico", "wb").write(icon_file(1, [
        (16, 16, 0, 1, 32, bmp_block(16, 16, 32, rgba_square(colour), lambda x, y: 0)),
        (24, 24, 2, 1, 1, bmp_block(24, 24, 1, diagonal, frame(24, 24))),
    ]))

open("arrow.cur", "wb").write(icon_file(2, [
    (32, 32, 2, 5, 7, bmp_block(32, 32, 1, lambda x, y: 1 if x <= y // 2 else 0,
                                lambda x, y: x > y // 2)),
    (48, 48, 0, 10, 20, bmp_block(48, 48, 32, lambda x, y: (0, x * 5, y * 5, 255 if x < y else 0),
                                  lambda x, y: 0)),
]))

open("hand.cur", "wb").write(icon_file(2, [
    (32, 32, 2, 31, 0, bmp_block(32, 32, 1, diagonal, frame(32, 32))),
]))

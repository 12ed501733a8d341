#!/usr/bin/python3
"""Writes one small PNG file for every colour type and bit depth, for the
decoder tests:  make_pngs.py OUTDIR

Each file is ct<TYPE>_<DEPTH>[_trns].png, 13 x 7 pixels (an odd width, so
packed rows end part-way through a byte), filter 0 on every row, with sample
values that walk through the whole range of the depth. The streams are built
here with zlib alone so that each one has exactly the colour type, bit depth
and tRNS chunk its name says; the tests decode them with Pillow and
ImageMagick for reference.
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 13, 7
CASES = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2),
         (3, 4), (3, 8), (4, 8), (4, 16), (6, 8), (6, 16)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))


def sample(x, y, c, depth):
    """A value of `depth` bits that differs between neighbours and channels."""
    top = (1 << depth) - 1
    return (x * 7 + y * 13 + c * 5 + x * y * 3) * (top // 60 + 1) % (top + 1)


def rows(colour_type, depth):
    out = b""
    for y in range(HEIGHT):
        values = []
        for x in range(WIDTH):
            for c in range(CHANNELS[colour_type]):
                values.append(sample(x, y, c, depth))
        if depth == 16:
            raw = b"".join(struct.pack(">H", v) for v in values)
        elif depth == 8:
            raw = bytes(values)
        else:
            bits, n = 0, 0
            raw = bytearray()
            for v in values:
                bits = (bits << depth) | v
                n += depth
                if n == 8:
                    raw.append(bits)
                    bits, n = 0, 0
            if n:
                raw.append(bits << (8 - n))
            raw = bytes(raw)
        out += b"\0" + raw
    return out


def png(colour_type, depth, trns):
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, depth, colour_type, 0, 0, 0))
    if colour_type == 3:
        entries = 1 << depth
        data += chunk(b"PLTE", b"".join(bytes(((i * 37) % 256, (i * 91 + 40) % 256,
                                                (255 - i * 13) % 256)) for i in range(entries)))
        if trns:
            data += chunk(b"tRNS", bytes((i * 53) % 256 for i in range(entries // 2 + 1)))
    elif trns and colour_type == 0:
        data += chunk(b"tRNS", struct.pack(">H", sample(0, 0, 0, depth)))
    elif trns and colour_type == 2:
        data += chunk(b"tRNS", struct.pack(">HHH", *(sample(0, 0, c, depth) for c in range(3))))
    data += chunk(b"IDAT", zlib.compress(rows(colour_type, depth), 9))
    data += chunk(b"IEND", b"")
    return data


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for colour_type, depth in CASES:
        for trns in (False, True):
            if trns and colour_type in (4, 6):
                continue  # these carry their own alpha
            name = "ct%d_%d%s.png" % (colour_type, depth, "_trns" if trns else "")
            with open(os.path.join(out, name), "wb") as f:
                f.write(png(colour_type, depth, trns))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Helpers for the peer-tool fixtures and tests.

  source W H COLOURS MODE OUT        write a deterministic test picture
  pillow-write DEPTH OUT SRC...      save pictures as one ICO with Pillow
  pillow-decode FILE                 decode every image of an ICO or CUR
                                     file with Pillow, as a PAM stream

Pictures and decodings are PAM (P7, RGB_ALPHA, maxval 255). A PAM stream is
images back to back, one per directory entry, in directory order.

`source` MODE is one of:
  masked   palette index 0 is black; every pixel with (x + 2y) % 7 == 0 is
           transparent black (0, 0, 0, 0)
  opaque   the same picture with every pixel opaque
  xor      like masked, but a transparent pixel keeps its picture colour in
           the PPM (the colour plane under the mask); written as OUT.ppm and
           OUT.pgm (mask: 0 transparent, 255 opaque) beside OUT
Only the standard library is needed for `source`; Pillow only for the
pillow-* commands, so those import it late.
"""
import struct
import sys


def colour(index):
    """Palette colour `index`: 0 is black, the others distinct and spread."""
    if index == 0:
        return (0, 0, 0)
    return ((index * 97 + 13) % 256, (index * 57 + 200) % 256,
            (index * 31 + 77) % 256)


def picture(width, height, colours, mode):
    """Rows of (r, g, b, a) and, for the xor mode, the colour under the mask."""
    rows, under = [], []
    for y in range(height):
        row, urow = [], []
        for x in range(width):
            index = (x * 3 + y * 5 + x * y) % colours
            if colours > 16:
                # Spread over the whole palette so that more than 16 colours
                # occur even in a small picture.
                index = (x * 37 + y * 101 + x * y * 7) % colours
            rgb = colour(index)
            masked = mode != "opaque" and (x + 2 * y) % 7 == 0
            row.append((0, 0, 0, 0) if masked else rgb + (255,))
            urow.append(rgb)
        rows.append(row)
        under.append(urow)
    return rows, under


def write_pam(out, rows):
    height, width = len(rows), len(rows[0]) if rows else 0
    out.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\n"
              b"TUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
    for row in rows:
        out.write(b"".join(bytes(p) for p in row))


def source(args):
    width, height, colours, mode, path = (int(args[0]), int(args[1]),
                                          int(args[2]), args[3], args[4])
    rows, under = picture(width, height, colours, mode)
    with open(path, "wb") as f:
        write_pam(f, rows)
    if mode == "xor":
        base = path[:-4] if path.endswith(".pam") else path
        with open(base + ".ppm", "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height))
            for row in under:
                f.write(b"".join(bytes(p) for p in row))
        with open(base + ".pgm", "wb") as f:
            f.write(b"P5\n%d %d\n255\n" % (width, height))
            for row in rows:
                f.write(bytes(255 if p[3] else 0 for p in row))


def read_pam(path):
    with open(path, "rb") as f:
        data = f.read()
    head, _, body = data.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in head.split(b"\n")[1:] if b" " in line)
    return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), body


def pillow_write(args):
    """DEPTH 1: mode "1" (black and white); DEPTH 8: mode "P" with a full
    256-entry palette (Pillow stores the palette it has, and a reader takes
    2^8 entries). Pillow writes the AND mask all zero: every pixel opaque."""
    from PIL import Image
    depth, out, sources = int(args[0]), args[1], args[2:]
    images = []
    for path in sources:
        width, height, body = read_pam(path)
        rgba = Image.frombytes("RGBA", (width, height), body)
        if depth == 1:
            image = rgba.convert("L").point(lambda v: 255 if v else 0).convert("1")
        else:
            palette = []
            for i in range(256):
                palette.extend(colour(i))
            holder = Image.new("P", (1, 1))
            holder.putpalette(palette)
            image = rgba.convert("RGB").quantize(palette=holder, dither=Image.Dither.NONE)
        images.append(image)
    images.sort(key=lambda im: im.size[0] * im.size[1], reverse=True)
    images[0].save(out, format="ICO", bitmap_format="bmp",
                   sizes=[im.size for im in images], append_images=images[1:])


def write_frame(out, frame):
    out.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\n"
              b"TUPLTYPE RGB_ALPHA\nENDHDR\n" % frame.size)
    out.write(frame.tobytes())


def pillow_decode(args):
    """Every image in directory order. Pillow's IcoFile orders its entries by
    area, so they are matched to the directory by offset. A cursor goes
    through Pillow's cursor reader, which gives one image only."""
    from PIL import Image, IcoImagePlugin
    path = args[0]
    with open(path, "rb") as f:
        data = f.read()
    _, res_type, count = struct.unpack_from("<HHH", data, 0)
    out = sys.stdout.buffer
    if res_type == 2:
        with Image.open(path) as image:
            write_frame(out, image.convert("RGBA"))
        return
    with open(path, "rb") as f:
        ico = IcoImagePlugin.IcoFile(f)
        by_offset = {e["offset"]: i for i, e in enumerate(ico.entry)}
        for n in range(count):
            offset = struct.unpack_from("<I", data, 6 + 16 * n + 12)[0]
            write_frame(out, ico.frame(by_offset[offset]).convert("RGBA"))


if __name__ == "__main__":
    commands = {"source": source, "pillow-write": pillow_write,
                "pillow-decode": pillow_decode}
    if len(sys.argv) < 2 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](sys.argv[2:])

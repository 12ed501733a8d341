#!/usr/bin/env python3
"""ICO entries past 256 pixels a side through iconconv, beside Pillow.

usage: compare_large_pillow.py ICONCONV [WINECFG.EXE]

The files:
  - one made here: a 300 x 300 32-bit bitmap with alpha, a 300 x 300 8-bit
    bitmap with its AND mask, and PNG entries of 512 and 1024, every
    directory side 0 ("see the image"), the blocks back to back;
  - `iconconv create --sizes 16,512,1024 --allow-large` of a picture;
  - Wine's winecfg.exe, whose group 102 holds a 194 x 313 logo at 4 and 8
    bits and as a PNG (its group file as `iconconv extract --groups` writes
    it, and the program itself); left out when it is not installed.
For each: `iconconv list` gives every entry with the size Pillow reads from
its stream, `iconconv extract` writes each picture equal to Pillow's (a fully
transparent pixel's colour aside), `iconconv show` draws each at its size,
and `iconconv convert` saves the file back byte for byte.
Exit 0 when nothing failed, 77 without Pillow.
"""
import io
import os
import re
import struct
import subprocess
import sys
import tempfile
import warnings

try:
    from PIL import Image
except ImportError:
    Image = None


def run(args):
    return subprocess.run(args, capture_output=True)


def picture(width, height, seed):
    """A deterministic RGBA picture with soft and clear alpha."""
    data = bytearray()
    for y in range(height):
        for x in range(width):
            a = (x * 7 + y * 3 + seed) % 256
            data += bytes(((x + seed) % 256, (y * 5) % 256, (x ^ y) % 256, 0 if a < 20 else a))
    return Image.frombytes("RGBA", (width, height), bytes(data))


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def bitmap_block(im, bits):
    """A bitmap entry's block: 40-byte header, colour table (8 bits: the
    picture's first 256 colours), colour plane and AND mask, rows bottom
    first."""
    w, h = im.size
    px = list(im.getdata())
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, bits, 0, 0, 0, 0, 0, 0)
    table, colour = b"", bytearray()
    if bits == 8:
        palette = sorted({p[:3] for p in px})[:255]
        index = {c: i for i, c in enumerate(palette)}
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette + [(0, 0, 0)] *
                         (256 - len(palette)))
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            r, g, b, a = px[y * w + x]
            row += bytes((b, g, r, a)) if bits == 32 else bytes((index.get((r, g, b), 0),))
        colour += row + bytes(stride(w, bits) - len(row))
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(stride(w, 1))
        for x in range(w):
            if px[y * w + x][3] < 128:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + table + bytes(colour) + bytes(mask)


def png_block(im):
    out = io.BytesIO()
    im.save(out, "PNG")
    return out.getvalue()


def ico_file(blocks):
    """blocks: (block, bits) in file order; every side byte 0."""
    out = struct.pack("<HHH", 0, 1, len(blocks))
    at = 6 + 16 * len(blocks)
    for block, bits in blocks:
        out += struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, bits, len(block), at)
        at += len(block)
    return out + b"".join(b for b, _ in blocks)


def pixels(im):
    return [p if p[3] else (0, 0, 0, 0) for p in im.convert("RGBA").getdata()]


def pillow_frames(path):
    """{directory index: Pillow's picture} of an ICO file (Pillow's frames
    are in its own order: matched by each entry's offset)."""
    data = open(path, "rb").read()
    count = struct.unpack_from("<H", data, 4)[0]
    offsets = [struct.unpack_from("<I", data, 6 + 16 * i + 12)[0] for i in range(count)]
    im = Image.open(path)
    frames = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # "Image was not the expected size": the 0 sides
        for k, entry in enumerate(im.ico.entry):
            frames[offsets.index(entry["offset"])] = im.ico.frame(k).convert("RGBA")
    return frames


def check(iconconv, label, path, work, member=None, expect=None):
    """The four checks on the ICO file at path (member: the same images as a
    container's member, listed and extracted from the container instead)."""
    failures = []
    frames = pillow_frames(path)
    source = member[0] if member else path
    listed = run([iconconv, "list", source]).stdout.decode()
    rows = [line.split("\t") for line in listed.splitlines()]
    if member:
        rows = [r for r in rows if r[0] == member[0] + ":" + member[1]]
    sizes = {int(r[1]): (int(r[3]), int(r[4])) for r in rows}
    pillow_sizes = {i: f.size for i, f in frames.items()}
    if sizes != pillow_sizes:
        failures.append("list gives %s, Pillow %s" % (sizes, pillow_sizes))
    if expect and sorted(sizes.values()) != sorted(expect):
        failures.append("list gives %s, made %s" % (sorted(sizes.values()), sorted(expect)))
    out = os.path.join(work, "pictures")
    os.mkdir(out)
    extracted = run([iconconv, "extract", "-o", out, source])
    if extracted.returncode != 0:
        failures.append("extract: %s" % extracted.stderr.decode().strip())
    stem = (os.path.splitext(os.path.basename(source))[0] +
            ("-" + member[1] if member else ""))
    for name in os.listdir(out):
        m = re.match(re.escape(stem) + r"-(\d+)-(\d+)x(\d+)\.png$", name)
        if not m:
            continue
        index = int(m.group(1))
        ours = Image.open(os.path.join(out, name))
        if index not in frames:
            failures.append("%s: no such entry" % name)
        elif ours.size != frames[index].size or pixels(ours) != pixels(frames[index]):
            failures.append("%s differs from Pillow's picture" % name)
        frames.pop(index, None)
    if frames:
        failures.append("entries %s not extracted" % sorted(frames))
    for index, (w, h) in sizes.items():
        shown = run([iconconv, "show", "-i", str(index), source])
        heading = "%dx%d" % (w, h)
        if shown.returncode != 0 or heading not in shown.stdout.decode():
            failures.append("show -i %d: exit %d, no %s" % (index, shown.returncode, heading))
    if not member:
        back = os.path.join(work, "back.ico")
        saved = run([iconconv, "convert", path, back])
        if saved.returncode != 0 or open(back, "rb").read() != open(path, "rb").read():
            failures.append("convert does not save the file back byte for byte")
    print("%s: %d entries %s, %d failures" % (label, len(sizes), sorted(sizes.values()),
                                             len(failures)))
    for failure in failures:
        print("  " + failure)
    return not failures


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    if Image is None:
        print("needs Pillow")
        return 77
    # Pillow warns of every entry whose directory sides (0: 256) are not the
    # picture's; that is what these files are.
    warnings.simplefilter("ignore", UserWarning)
    iconconv = sys.argv[1]
    winecfg = sys.argv[2] if len(sys.argv) > 2 else None
    ok = True
    with tempfile.TemporaryDirectory() as work:
        made = os.path.join(work, "large.ico")
        with open(made, "wb") as f:
            f.write(ico_file([(bitmap_block(picture(300, 300, 1), 32), 32),
                              (bitmap_block(picture(300, 300, 2), 8), 8),
                              (png_block(picture(512, 512, 3)), 32),
                              (png_block(picture(1024, 1024, 4)), 32)]))
        os.mkdir(os.path.join(work, "made"))
        ok &= check(iconconv, "made here", made, os.path.join(work, "made"),
                    expect=[(300, 300), (300, 300), (512, 512), (1024, 1024)])

        source = os.path.join(work, "source.png")
        picture(600, 600, 5).save(source)
        created = os.path.join(work, "created.ico")
        r = run([iconconv, "create", "--sizes", "16,512,1024", "--allow-large", "-o", created,
                 source])
        if r.returncode != 0:
            print("create --allow-large: %s" % r.stderr.decode().strip())
            ok = False
        else:
            os.mkdir(os.path.join(work, "created"))
            ok &= check(iconconv, "create --allow-large", created, os.path.join(work, "created"),
                        expect=[(16, 16), (512, 512), (1024, 1024)])

        if winecfg and os.path.exists(winecfg):
            groups = os.path.join(work, "groups")
            os.mkdir(groups)
            run([iconconv, "extract", "--groups", "-o", groups, winecfg])
            logo = os.path.join(groups, "winecfg-102.ico")
            for label, member in (("winecfg.exe group 102", None),
                                  ("winecfg.exe:102", (winecfg, "102"))):
                sub = os.path.join(work, label.replace(" ", "_").replace(":", "_"))
                os.mkdir(sub)
                ok &= check(iconconv, label, logo, sub, member=member,
                            expect=[(194, 313)] * 3)
        else:
            print("winecfg.exe is not here: its logo left out")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

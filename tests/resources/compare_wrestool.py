#!/usr/bin/env python3
"""Compares iconconv's groups of Windows programs with wrestool's (icoutils).

usage: compare_wrestool.py ICONCONV PROGRAM...

For each program: `wrestool -x` of its icon (14) and cursor (12) groups
beside `iconconv extract --groups` and `iconconv extract`, then
  - the same groups (type, name, language);
  - per entry the same image block, colours, planes and bits or hotspot, and
    the same width and height;
  - each picture iconconv wrote equal to Pillow's decoding of wrestool's
    entry (where Pillow's pixel is transparent only its transparency).
wrestool 0.32's known faults are counted, not failed: bytes after the last
block, a cursor's BytesInRes 4 too large (which also moves the AND mask Pillow
reads from a cursor's bitmap by 4 bytes: such an entry is compared with
Pillow's decoding of wrestool's file with the true sizes), a cursor's height
halved where the
group's height word holds the picture's height (Wine's cursors), and groups
it does not write. A picture is looked for under the entry's width and
height, a 0 in either standing for the side its block holds (256, or more:
iconconv draws every entry at its true size). Where Pillow refuses
wrestool's entry (a halved height leaves the block too short for it)
iconconv's picture is compared with Pillow's decoding of iconconv's own
group file instead. Everything else that differs is a failure. Prints one
summary line per program; exit 0 when nothing failed, 77 when a peer is
missing.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    from PIL import Image, IcoImagePlugin
except ImportError:
    Image = None

WRESTOOL = shutil.which("wrestool")


def directory(data):
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    entries = [struct.unpack_from("<BBBBHHII", data, 6 + 16 * i) for i in range(count)]
    return kind, entries


def wrestool_groups(program, out):
    """{(type, name, language): path} as wrestool -x writes them."""
    listing = subprocess.run([WRESTOOL, "-l", program], capture_output=True, text=True).stdout
    groups = {}
    for line in listing.splitlines():
        fields = dict(f.split("=", 1) for f in line.split() if f.startswith("--"))
        kind = fields.get("--type")
        if kind not in ("12", "14"):
            continue
        name = fields["--name"].strip("'")
        language = int(fields.get("--language", "0"))
        groups[(int(kind), name, language)] = None
    for kind in ("12", "14"):
        subprocess.run([WRESTOOL, "-x", "-t", kind, "-o", out, program],
                       capture_output=True)
    base = os.path.basename(program)
    for (kind, name, language) in groups:
        suffix = "_%d" % language if language != 1033 else ""
        path = os.path.join(out, "%s_%d_%s%s.%s" % (base, kind, name, suffix,
                                                    "cur" if kind == 12 else "ico"))
        groups[(kind, name, language)] = path if os.path.exists(path) else None
    return groups


def pillow_frames(data, count, true_sizes=None):
    """Pillow's decoding of each entry, in directory order; None for an entry
    Pillow refuses. A cursor is read as an icon file, so that every entry is
    decoded and not only one, with each entry's planes and bits (where a
    cursor keeps its hotspot) set from its block: Pillow takes a bitmap's
    alpha from the pixels only when the entry says 32 bits. true_sizes, when
    given, replaces each entry's BytesInRes (Pillow finds a bitmap's AND mask
    by counting back from the end the entry gives)."""
    data = bytearray(data)
    if data[2] == 2:
        data[2] = 1
        for n in range(data[4] | data[5] << 8):
            entry = 6 + 16 * n
            size, offset = struct.unpack_from("<II", data, entry + 8)
            bits = 32
            if data[offset:offset + 4] == b"\x28\0\0\0":
                bits = struct.unpack_from("<H", data, offset + 14)[0]
            struct.pack_into("<HH", data, entry + 4, 1, bits)
            if true_sizes:
                struct.pack_into("<I", data, entry + 8, true_sizes[n])
    data = bytes(data)
    ico = IcoImagePlugin.IcoFile(io.BytesIO(data))
    by_offset = {e["offset"]: i for i, e in enumerate(ico.entry)}
    frames = []
    for n in range(count):
        offset = struct.unpack_from("<I", data, 6 + 16 * n + 12)[0]
        try:
            frames.append(ico.frame(by_offset[offset]).convert("RGBA"))
        except (ValueError, OSError, SyntaxError):
            frames.append(None)
    return frames


def block_sides(block):
    """A block's own picture size: a PNG's IHDR, a bitmap's header."""
    if block[:8] == b"\x89PNG\r\n\x1a\n" and len(block) >= 24:
        return struct.unpack_from(">II", block, 16)
    if len(block) >= 12:
        w, h = struct.unpack_from("<ii", block, 4)
        return (abs(w), abs(h) // 2)
    return (0, 0)


def same_picture(expected, actual):
    if expected.size != actual.size:
        return "size %s, not %s" % (actual.size, expected.size)
    e, a = expected.tobytes(), actual.tobytes()
    for i in range(0, len(e), 4):
        if e[i + 3] == 0:
            if a[i + 3] != 0:
                return "pixel %d opaque where Pillow's is transparent" % (i // 4)
        elif e[i:i + 4] != a[i:i + 4]:
            return "pixel %d is %s, Pillow %s" % (i // 4, tuple(a[i:i + 4]), tuple(e[i:i + 4]))
    return ""


def compare(iconconv, program, work):
    failures = []
    # wrestool's faults.
    faults = {"stray bytes": 0, "cursor size +4": 0, "cursor height": 0, "not written": 0,
              "Pillow refuses": 0, "mask moved by +4": 0}
    w_dir, g_dir, p_dir = (os.path.join(work, d) for d in ("w", "g", "p"))
    for d in (w_dir, g_dir, p_dir):
        os.makedirs(d)
    theirs = wrestool_groups(program, w_dir)
    subprocess.run([iconconv, "extract", "--groups", "-o", g_dir, program], check=False)
    subprocess.run([iconconv, "extract", "-o", p_dir, program], check=False,
                   stderr=subprocess.DEVNULL)
    base = os.path.splitext(os.path.basename(program))[0]
    ours = {}
    for f in os.listdir(g_dir):
        ours[f] = os.path.join(g_dir, f)
    pictures = set(os.listdir(p_dir))
    # Names the way iconconv gives them: NAME, @LANG with several languages,
    # -cursor for a cursor group whose name an icon group has too.
    languages, names = {}, {}
    for (kind, name, language) in theirs:
        languages.setdefault((kind, name), []).append(language)
        names.setdefault(name, set()).add(kind)
    checked = 0
    for (kind, name, language), path in sorted(theirs.items()):
        several = len(languages[(kind, name)]) > 1
        at = "@%d" % language if several else ""
        ext = "cur" if kind == 12 else "ico"
        mine = ours.pop("%s-%s%s.%s" % (base, name, at, ext), None)
        label = "%s:%s%s (%s)" % (os.path.basename(program), name, at, ext)
        if mine is None:
            failures.append(label + ": iconconv wrote no group")
            continue
        if path is None:
            faults["not written"] += 1
            continue
        a, b = open(mine, "rb").read(), open(path, "rb").read()
        (ka, ea), (kb, eb) = directory(a), directory(b)
        if ka != kb or len(ea) != len(eb):
            failures.append(label + ": %d entries of type %d, wrestool %d of type %d" %
                            (len(ea), ka, len(eb), kb))
            continue
        end = max([e[7] + e[6] for e in eb] + [6 + 16 * len(eb)])
        if len(b) > end:
            faults["stray bytes"] += 1
        stem = "%s-%s%s%s" % (base, name, "-cursor" if kind == 12 and 14 in names[name] else "",
                              at)
        frames = pillow_frames(b, len(eb))
        own = None  # Pillow's decoding of iconconv's file, where it refuses wrestool's
        fixed = None  # Pillow's decoding of wrestool's file with the true sizes
        for i, (x, y) in enumerate(zip(ea, eb)):
            block = a[x[7]:x[7] + x[6]]
            if b[y[7]:y[7] + x[6]] != block:
                failures.append("%s entry %d: the image blocks differ" % (label, i))
                continue
            if kind == 12 and y[6] == x[6] + 4:
                faults["cursor size +4"] += 1
            elif y[6] != x[6]:
                failures.append("%s entry %d: BytesInRes %d, wrestool %d" % (label, i, x[6], y[6]))
            if x[2:6] != y[2:6]:
                failures.append("%s entry %d: fields %s, wrestool %s" % (label, i, x[2:6], y[2:6]))
            if (x[0], x[1]) != (y[0], y[1]):
                if kind == 12 and x[0] == y[0] and y[1] * 2 == x[1]:
                    faults["cursor height"] += 1
                else:
                    failures.append("%s entry %d: %dx%d, wrestool %dx%d" %
                                    (label, i, x[0], x[1], y[0], y[1]))
            # The picture extract wrote for the entry, beside Pillow's; a
            # side the entry gives as 0 is its block's.
            true_w, true_h = block_sides(block)
            png = "%s-%d-%dx%d.png" % (stem, i, x[0] or true_w, x[1] or true_h)
            if png not in pictures:
                failures.append("%s entry %d: no picture %s" % (label, i, png))
                continue
            pictures.discard(png)
            expected = frames[i]
            if expected is None:
                faults["Pillow refuses"] += 1
                own = own or pillow_frames(a, len(ea))
                expected = own[i]
                if expected is None:
                    failures.append("%s entry %d: Pillow refuses both files" % (label, i))
                    continue
            with Image.open(os.path.join(p_dir, png)) as im:
                picture = im.convert("RGBA")
            why = same_picture(expected, picture)
            if why and kind == 12 and y[6] == x[6] + 4:
                # wrestool's size 4 too large moves the AND mask Pillow reads
                # by 4 bytes; with the true sizes Pillow must agree.
                fixed = fixed or pillow_frames(b, len(eb), [e[6] for e in ea])
                if fixed[i] is not None and not same_picture(fixed[i], picture):
                    faults["mask moved by +4"] += 1
                    why = ""
            if why:
                failures.append("%s entry %d: %s" % (label, i, why))
        checked += 1
    for f in ours:
        failures.append("%s: iconconv wrote %s, which wrestool does not list" % (program, f))
    print("%s: %d groups compared; wrestool's faults: %s; %d failures" %
          (program, checked, ", ".join("%s %d" % kv for kv in faults.items()), len(failures)))
    for f in failures[:20]:
        print("  " + f)
    return not failures


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    if WRESTOOL is None or Image is None:
        print("wrestool (icoutils) or Pillow is not installed: skipped")
        return 77
    ok = True
    for program in argv[2:]:
        if not os.path.exists(program):
            print("%s: not here, skipped" % program)
            continue
        with tempfile.TemporaryDirectory(prefix="iconlib-wrestool-") as work:
            ok &= compare(argv[1], program, work)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))

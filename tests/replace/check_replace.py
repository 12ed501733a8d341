#!/usr/bin/python3
"""Checks programs that `iconconv replace` writes against the ones they came
from, with peer tools only: Python's pefile, icoutils' wrestool and binutils'
objdump.

    check_replace.py ICONCONV ICON PROGRAM:NAME[:LANGUAGE]...

Each PROGRAM (copied to a scratch directory) gets ICON as its group NAME.
ICON may be "sizes": each case then runs three times, with an icon smaller
than the group (one 1 x 1 image), the group's own icon (read with wrestool),
and a larger one (one 256 x 256 image). A case written CURSOR:PROGRAM:NAME
puts a cursor file (arrow.cur beside ICON's directory, or made here) in as
cursor group NAME with --cursor: its read back by pefile and by wrestool -x
-t 12 must hold the cursor's blocks and hotspots.

Every program written is held to the loader's rules (pe_rules.py beside
this script) where the program it came from keeps them.

Checks: the new icon group (read back by pefile and by wrestool -x) holds the
icon file's images, block for block, with the directory fields the library
documents; every other resource of the old program is in the new one, byte
for byte, with its code page; every section but the resource section keeps
its header fields and its bytes at the same file offset; the bytes after the
last section are kept; pefile's checksum check passes where a checksum was
set; objdump -p agrees with pefile on the headers. Prints one line per
failure and exits 1, or 0 when everything held; 77 when pefile is missing.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    import pefile
except ImportError:
    print("no pefile: skipped")
    sys.exit(77)
for tool in ("wrestool", "objdump"):
    if shutil.which(tool) is None:
        print("no %s: skipped" % tool)
        sys.exit(77)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_rules  # noqa: E402

RT_CURSOR, RT_ICON, RT_GROUP_CURSOR, RT_GROUP_ICON = 1, 3, 12, 14
failures = []


def fail(text):
    failures.append(text)
    print("  " + text)


def resources(pe):
    """{(type, name, language): (bytes, codepage)}; names are ints or str."""
    out = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return out
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        tkey = str(t.name) if t.name is not None else t.id
        for n in t.directory.entries:
            nkey = str(n.name) if n.name is not None else n.id
            for l in n.directory.entries:
                d = l.data.struct
                out[(tkey, nkey, l.id)] = (pe.get_data(d.OffsetToData, d.Size), d.CodePage)
    return out


def ico_images(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    images = []
    for i in range(count):
        w, h, colours, res, planes, bits, size, where = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append(dict(width=w, height=h, colours=colours, reserved=res, planes=planes,
                           bits=bits, block=data[where:where + size]))
    return images


def expected_entry(image):
    """The group entry fields the library documents for an icon file's image."""
    block = image["block"]
    w, h, planes, bits = image["width"], image["height"], image["planes"], image["bits"]
    if block[:8] == b"\x89PNG\r\n\x1a\n":
        w, h = struct.unpack(">II", block[16:24])
        planes, bits = planes or 1, bits or 32
    else:
        bw, bh, planes, bits = struct.unpack_from("<iiHH", block, 4)
        w, h = bw, abs(bh) // 2
    side = lambda v, old: 0 if v == 256 else (v if 0 < v < 256 else old)
    return (side(w, image["width"]), side(h, image["height"]), image["colours"],
            image["reserved"], planes, bits, len(block))


def find_group(res, name, language):
    keys = [k for k in res if k[0] == RT_GROUP_ICON and
            (str(k[1]).upper() == name.upper() if not name.isdigit() else k[1] == int(name))]
    if language is not None:
        keys = [k for k in keys if k[2] == language]
    return keys


def check_loader_rules(old_bytes, new_bytes):
    """The written program loads where the old one did."""
    if pe_rules.faults(old_bytes):
        return
    for f in pe_rules.faults(new_bytes):
        fail("loader rule: " + f)


def one_image_file(side, cursor=False, hotspot=(0, 0)):
    """An icon (or cursor) file of one 32-bit bitmap image."""
    mask_row = (side + 31) // 32 * 4
    pixels = bytes((i * 37) & 0xFF for i in range(side * side * 4))
    block = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    block += pixels + bytes(mask_row * side)
    words = hotspot if cursor else (1, 32)
    return (struct.pack("<HHH", 0, 2 if cursor else 1, 1) +
            struct.pack("<BBBBHHII", side & 0xFF, side & 0xFF, 0, 0, words[0], words[1],
                        len(block), 22) + block)


def check(old_path, new_path, icon_path, name, language):
    old_bytes = open(old_path, "rb").read()
    new_bytes = open(new_path, "rb").read()
    check_loader_rules(old_bytes, new_bytes)
    icon = open(icon_path, "rb").read()
    old = pefile.PE(data=old_bytes)
    new = pefile.PE(data=new_bytes)
    old_res, new_res = resources(old), resources(new)
    images = ico_images(icon)

    # The new group, by pefile.
    keys = find_group(new_res, name, language)
    if len(keys) != 1:
        fail("new group %s: %d versions found" % (name, len(keys)))
        return
    group_key = keys[0]
    group = new_res[group_key][0]
    r, kind, count = struct.unpack_from("<HHH", group, 0)
    if (r, kind, count) != (0, 1, len(images)) or len(group) != 6 + 14 * count:
        fail("group header %r, size %d" % ((r, kind, count), len(group)))
        return
    new_ids = []
    for i, image in enumerate(images):
        fields = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        if fields[:7] != expected_entry(image):
            fail("group entry %d: %r, expected %r" % (i, fields[:7], expected_entry(image)))
        key = (RT_ICON, fields[7], group_key[2])
        new_ids.append(fields[7])
        if key not in new_res:
            fail("image %d: no icon resource %r" % (i, key))
        elif new_res[key][0] != image["block"]:
            fail("image %d: block differs" % i)

    # The same group by wrestool -x: its blocks and fields (wrestool adds stray
    # bytes after the last block, so files are not compared whole).
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "group.ico")
        gname = str(group_key[1])
        run = subprocess.run(["wrestool", "-x", "--type=14", "--name=" + gname,
                              "--language=%d" % group_key[2], "-o", out, new_path],
                             capture_output=True)
        if run.returncode != 0 or not os.path.exists(out):
            fail("wrestool -x: %s" % run.stderr.decode(errors="replace").strip())
        else:
            back = ico_images(open(out, "rb").read())
            if len(back) != len(images):
                fail("wrestool: %d images, expected %d" % (len(back), len(images)))
            for i, (a, b) in enumerate(zip(images, back)):
                if a["block"] != b["block"]:
                    fail("wrestool: image %d block differs" % i)
                fa, fb = expected_entry(a), expected_entry(b)
                if fa[2:6] != (b["colours"], b["reserved"], b["planes"], b["bits"]):
                    fail("wrestool: image %d fields %r" % (i, (b["colours"], b["planes"], b["bits"])))

    # Every other resource kept: the old ones, less the replaced group and the
    # images only it named.
    removed = set()
    old_keys = find_group(old_res, name, group_key[2])
    for k in old_keys:
        g = old_res[k][0]
        ids = {struct.unpack_from("<H", g, 6 + 14 * i + 12)[0] for i in range(struct.unpack_from("<H", g, 4)[0])}
        others = set()
        for k2, (d, _) in old_res.items():
            if k2[0] == RT_GROUP_ICON and k2 != k:
                others |= {struct.unpack_from("<H", d, 6 + 14 * i + 12)[0] for i in range(struct.unpack_from("<H", d, 4)[0])}
        removed |= {(RT_ICON, i) for i in ids - others}
        removed.add(k)
    for key, value in old_res.items():
        if key in removed or (key[0], key[1]) in removed:
            continue
        if key not in new_res:
            fail("resource %r lost" % (key,))
        elif new_res[key] != value:
            fail("resource %r changed" % (key,))
    for key in new_res:
        if key not in old_res and key != group_key and not (key[0] == RT_ICON and key[1] in new_ids):
            fail("resource %r appeared" % (key,))

    # Sections outside the resource section: the same headers and bytes.
    rsrc_rva = new.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    old_rsrc = old.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    in_place = rsrc_rva == old_rsrc
    for i, s in enumerate(old.sections):
        n = new.sections[i]
        is_rsrc = in_place and s.VirtualAddress == rsrc_rva
        if is_rsrc:
            if n.VirtualAddress != s.VirtualAddress or n.PointerToRawData != s.PointerToRawData:
                fail("resource section moved in place")
            continue
        fields = ("Name", "VirtualAddress", "Misc_VirtualSize", "SizeOfRawData", "PointerToRawData",
                  "Characteristics")
        if any(getattr(s, f) != getattr(n, f) for f in fields):
            fail("section %d header changed" % i)
        a = old_bytes[s.PointerToRawData:s.PointerToRawData + s.SizeOfRawData]
        b = new_bytes[s.PointerToRawData:s.PointerToRawData + s.SizeOfRawData]
        if a != b:
            fail("section %d %r bytes changed" % (i, s.Name))
    if not in_place and len(new.sections) != len(old.sections) + 1:
        fail("moved resources but %d sections" % len(new.sections))

    # The overlay follows the last section, the symbol table pointer with it.
    def raw_end(pe):
        return max([s.PointerToRawData + s.SizeOfRawData for s in pe.sections if s.SizeOfRawData] +
                   [pe.OPTIONAL_HEADER.SizeOfHeaders])
    cert = old.OPTIONAL_HEADER.DATA_DIRECTORY[4]
    old_overlay = old_bytes[raw_end(old):]
    if cert.Size and cert.VirtualAddress >= raw_end(old):
        at = cert.VirtualAddress - raw_end(old)
        old_overlay = old_overlay[:at] + old_overlay[at + cert.Size:]
    if new_bytes[raw_end(new):] != old_overlay:
        fail("bytes after the last section changed")
    sym = old.FILE_HEADER.PointerToSymbolTable
    if sym and sym >= raw_end(old):
        want = sym + raw_end(new) - raw_end(old)
        if new.FILE_HEADER.PointerToSymbolTable != want:
            fail("PointerToSymbolTable %#x, expected %#x" % (new.FILE_HEADER.PointerToSymbolTable, want))

    # The checksum, where one was set.
    if old.OPTIONAL_HEADER.CheckSum != 0:
        if not new.verify_checksum():
            fail("checksum %#x, pefile computes %#x" % (new.OPTIONAL_HEADER.CheckSum, new.generate_checksum()))
    elif new.OPTIONAL_HEADER.CheckSum != 0:
        fail("a checksum appeared")

    # objdump -p and pefile agree on the new headers.
    run = subprocess.run(["objdump", "-p", new_path], capture_output=True, text=True)
    if run.returncode != 0:
        fail("objdump -p: %s" % run.stderr.strip())
    else:
        fields = {}
        for line in run.stdout.splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0] in ("SizeOfImage", "CheckSum", "SizeOfHeaders"):
                fields[parts[0]] = int(parts[1], 16)
        for f in ("SizeOfImage", "CheckSum", "SizeOfHeaders"):
            if fields.get(f) != getattr(new.OPTIONAL_HEADER, f):
                fail("objdump %s %r, pefile %r" % (f, fields.get(f), getattr(new.OPTIONAL_HEADER, f)))
        entry = [l.split() for l in run.stdout.splitlines() if l.startswith("Entry 2 ")]
        directory = new.OPTIONAL_HEADER.DATA_DIRECTORY[2]
        if not entry or (int(entry[0][2], 16), int(entry[0][3], 16)) != (
                directory.VirtualAddress, directory.Size):
            fail("objdump's resource directory differs from pefile's")
    # New warnings; pefile's share-of-one-byte warning states a percentage,
    # which any change of the file's length changes. Its zero-byte share may
    # also pass its threshold by design: a resource section rebuilt smaller
    # keeps its old size with a zero tail (so that no section moves), which
    # in a small program is much of the file.
    plain = lambda w: re.sub(r"[0-9.]+%", "%", w)
    old_warnings = {plain(w) for w in old.get_warnings()}
    for w in [w for w in new.get_warnings() if plain(w) not in old_warnings]:
        if not w.startswith("Byte 0x00 makes up"):
            fail("pefile warning: " + w)


def check_cursor(old_path, new_path, cursor_path, name):
    """The cursor group NAME read back by pefile and by wrestool -x -t 12."""
    old_bytes = open(old_path, "rb").read()
    new_bytes = open(new_path, "rb").read()
    check_loader_rules(old_bytes, new_bytes)
    cursor = ico_images(open(cursor_path, "rb").read())  # planes, bits: the hotspot
    new = pefile.PE(data=new_bytes)
    if new.OPTIONAL_HEADER.CheckSum and not new.verify_checksum():
        fail("checksum %#x, pefile computes %#x" % (new.OPTIONAL_HEADER.CheckSum,
                                                     new.generate_checksum()))
    res = resources(new)
    keys = [k for k in res if k[0] == RT_GROUP_CURSOR and str(k[1]).upper() == name.upper()]
    if len(keys) != 1:
        fail("cursor group %s: %d versions found by pefile" % (name, len(keys)))
        return
    group = res[keys[0]][0]
    r, kind, count = struct.unpack_from("<HHH", group, 0)
    if (r, kind, count) != (0, 2, len(cursor)):
        fail("cursor group header %r" % ((r, kind, count),))
        return
    for i, image in enumerate(cursor):
        w, h, planes, bits, size, rid = struct.unpack_from("<HHHHIH", group, 6 + 14 * i)
        key = (RT_CURSOR, rid, keys[0][2])
        if key not in res:
            fail("cursor image %d: no resource %r" % (i, key))
            continue
        stored = res[key][0]
        if stored[:4] != struct.pack("<HH", image["planes"], image["bits"]):
            fail("cursor image %d: hotspot %r" % (i, struct.unpack_from("<HH", stored)))
        if stored[4:] != image["block"] or size != len(stored):
            fail("cursor image %d: block or size differs" % i)
        bw, bh = struct.unpack_from("<ii", image["block"], 4)
        if (w, h) != (bw, abs(bh)):
            fail("cursor image %d: sides %r, the bitmap's %r" % (i, (w, h), (bw, abs(bh))))
    with tempfile.TemporaryDirectory() as scratch:
        out = os.path.join(scratch, "group.cur")
        run = subprocess.run(["wrestool", "-x", "-t", "12", "--name=" + str(keys[0][1]),
                              "-o", out, new_path], capture_output=True)
        if run.returncode != 0 or not os.path.exists(out):
            fail("wrestool -x -t 12: %s" % run.stderr.decode(errors="replace").strip())
            return
        data = open(out, "rb").read()
        r, kind, count = struct.unpack_from("<HHH", data, 0)
        if kind != 2 or count != len(cursor):
            fail("wrestool: type %d, %d images" % (kind, count))
            return
        for i, image in enumerate(cursor):
            w, h, colours, res_, x, y, size, where = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
            # wrestool counts the hotspot words in BytesInRes; compare blocks.
            if (x, y) != (image["planes"], image["bits"]):
                fail("wrestool: image %d hotspot %r" % (i, (x, y)))
            if data[where:where + len(image["block"])] != image["block"]:
                fail("wrestool: image %d block differs" % i)


def own_icon(path, name, scratch):
    """The group's own icon file, as wrestool -x writes it (its stray tail cut)."""
    out = os.path.join(scratch, "own.ico")
    run = subprocess.run(["wrestool", "-x", "--type=14", "--name=" + name, "-o", out, path],
                         capture_output=True)
    if run.returncode != 0 or not os.path.exists(out):
        return None
    data = open(out, "rb").read()
    images = ico_images(data)
    end = max(6 + 16 * len(images), *[struct.unpack_from("<II", data, 6 + 16 * i + 8)[0] +
                                      struct.unpack_from("<II", data, 6 + 16 * i + 8)[1]
                                      for i in range(len(images))])
    open(out, "wb").write(data[:end])
    return out


def main():
    iconconv, icon_path = sys.argv[1:3]
    checked = 0
    with tempfile.TemporaryDirectory() as scratch:
        small = os.path.join(scratch, "small.ico")
        large = os.path.join(scratch, "large.ico")
        open(small, "wb").write(one_image_file(1))
        open(large, "wb").write(one_image_file(256))
        cursor_path = os.path.join(os.path.dirname(os.path.abspath(icon_path)), "arrow.cur")
        if not os.path.exists(cursor_path):
            cursor_path = os.path.join(scratch, "made.cur")
            open(cursor_path, "wb").write(one_image_file(32, True, (3, 4)))
        for case in sys.argv[3:]:
            cursor = case.startswith("CURSOR:")
            path, name, *language = case[len("CURSOR:"):].split(":") if cursor else case.split(":")
            language = int(language[0]) if language else None
            if not os.path.exists(path):
                print("%s is not here: skipped" % path)
                continue
            old = os.path.join(scratch, "old-" + os.path.basename(path))
            new = os.path.join(scratch, "new-" + os.path.basename(path))
            with open(path, "rb") as src, open(old, "wb") as dst:
                dst.write(src.read())
            if cursor:
                icons = [("cursor", cursor_path)]
            elif icon_path == "sizes":
                own = own_icon(old, name, scratch)
                icons = [("smaller", small), ("larger", large)]
                if own is not None:
                    icons.insert(1, ("equal", own))
                else:
                    fail("%s: wrestool -x of group %s failed" % (case, name))
            else:
                icons = [(None, icon_path)]
            for label, icon in icons:
                command = [iconconv, "replace", old, name, icon, "-o", new]
                if cursor:
                    command.insert(2, "--cursor")
                if language is not None:
                    command += ["--language", str(language)]
                run = subprocess.run(command, capture_output=True, text=True)
                before = len(failures)
                if run.returncode != 0:
                    fail("%s: iconconv replace: %s" % (case, run.stderr.strip()))
                elif cursor:
                    check_cursor(old, new, icon, name)
                else:
                    check(old, new, icon, name, language)
                print("%s %s%s" % ("ok  " if len(failures) == before else "FAIL", case,
                                   " (%s)" % label if label else ""))
            checked += 1
    if checked == 0:
        print("no program here: skipped")
        sys.exit(77)


main()
sys.exit(1 if failures else 0)

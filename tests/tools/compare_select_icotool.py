#!/usr/bin/env python3
"""iconconv's selections beside icotool's matches (icoutils), on real files.

usage: compare_select_icotool.py ICONCONV FILE...

Each FILE is an icon or cursor file, or a Windows program, whose groups are
first written whole by `iconconv extract --groups` (so that both tools read
the same files). For every file and every selection of the table:
  - `icotool -x` with the same matches and `iconconv extract` with the
    selection write pictures of the same images (icotool counts from 1), each
    pair equal pixel for pixel (a fully transparent pixel's colour aside);
  - `iconconv list` with the selection lists exactly those images;
  - iconconv's exit status is 1 where nothing matched, else 0.
Where icotool 0.32 gives up on a file with matches (it misreads the entry
after a PNG entry it skips), or where its -x and its own listing disagree
(-x matches a PNG entry's bits by the directory entry, -l shows the stream's,
as iconconv's list does), the images its listing (`icotool -l`) shows
matching stand in, with their pictures from `icotool -x` of every image.
Then for each program, `iconconv list --largest` gives per group the image
that `icotool -l` of the group file shows the largest (width x height), the
deepest among equals, the first of those; and `extract --largest` writes
that one picture per group.
Prints one summary line per file; exit 0 when nothing failed, 77 when a peer
is missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

try:
    from PIL import Image
except ImportError:
    Image = None

ICOTOOL = shutil.which("icotool")

# (iconconv's selection, icotool's matches for the same images)
SELECTIONS = [
    (["--width", "32", "--bits", "32"], ["-w", "32", "-b", "32"]),
    (["--width", "16"], ["-w", "16"]),
    (["--height", "48"], ["-h", "48"]),
    (["--bits", "4"], ["-b", "4"]),
    (["--bits", "8", "--width", "32"], ["-b", "8", "-w", "32"]),
    (["--bits", "1"], ["-b", "1"]),
    (["--colours", "16"], ["-p", "16"]),
    (["--colours", "256", "--height", "16"], ["-p", "256", "-h", "16"]),
    (["--colours", "0"], ["-p", "0"]),
    (["--icon"], ["--icon"]),
    (["--cursor"], ["--cursor"]),
    (["--cursor", "--width=32", "--bits=32"], ["--cursor", "-w", "32", "-b", "32"]),
    (["-i", "1", "--bits", "32"], ["-i", "2", "-b", "32"]),
]


def run(args, **kw):
    return subprocess.run(args, capture_output=True, **kw)


def pixels(path):
    im = Image.open(path).convert("RGBA")
    return im.size, [p if p[3] else (0, 0, 0, 0) for p in im.getdata()]


def ours_written(directory):
    """{index: path} of BASE-INDEX-WxH.png."""
    found = {}
    for name in os.listdir(directory):
        m = re.match(r".*-(\d+)-\d+x\d+\.png$", name)
        found[int(m.group(1))] = os.path.join(directory, name)
    return found


def icotool_written(directory):
    """{index from 0: path} of BASE_INDEX_WxHxBITS.png (INDEX from 1)."""
    found = {}
    for name in os.listdir(directory):
        m = re.match(r".*_(\d+)_\d+x\d+x\d+\.png$", name)
        found[int(m.group(1)) - 1] = os.path.join(directory, name)
    return found


def listed_indices(iconconv, args, path):
    out = run([iconconv, "list"] + args + [path], text=True).stdout
    return sorted(int(line.split("\t")[1]) for line in out.splitlines())


def icotool_listing(path):
    """icotool -l of the file: one {field: value} per image, in file order."""
    out = run([ICOTOOL, "-l", path], text=True).stdout
    return [dict((x.split("=", 1) if "=" in x else (x, "")) for x in line.split())
            for line in out.splitlines()]


def icotool_matches(listing, theirs):
    """The indices (from 0) of the listed images that icotool's matches take."""
    fields = {"-w": "--width", "-h": "--height", "-b": "--bit-depth", "-p": "--palette-size",
              "-i": "--index"}
    wanted, flags, k = {}, set(), 0
    while k < len(theirs):
        if theirs[k] in fields:
            wanted[fields[theirs[k]]] = theirs[k + 1]
            k += 2
        else:
            flags.add(theirs[k])
            k += 1
    return [i for i, image in enumerate(listing)
            if all(image.get(f) == v for f, v in wanted.items())
            and all(flag in image for flag in flags)]


def compare_file(iconconv, path, work):
    """Every selection on one file: (pictures compared, selections for which
    icotool -x with matches failed and its listing stood in, failures)."""
    failures = []
    compared = 0
    # icotool 0.32 gives up on a file when a match skips a PNG entry ("incorrect
    # total size of bitmap"): the images its listing matches, taken from its
    # extraction of every image, stand in then.
    listing = icotool_listing(path)
    every = os.path.join(work, "icotool-all")
    os.mkdir(every)
    run([ICOTOOL, "-x", "-o", every, path])
    all_pictures = icotool_written(every)
    stand_ins = 0
    for k, (ours, theirs) in enumerate(SELECTIONS):
        a = os.path.join(work, "icotool-%d" % k)
        b = os.path.join(work, "iconconv-%d" % k)
        os.mkdir(a)
        os.mkdir(b)
        matched = run([ICOTOOL, "-x"] + theirs + ["-o", a, path])
        got = run([iconconv, "extract"] + ours + ["-o", b, path], text=True)
        want = icotool_written(a)
        have = ours_written(b)
        by_listing = {i: all_pictures[i] for i in icotool_matches(listing, theirs)
                      if i in all_pictures}
        if matched.returncode != 0 or (sorted(want) != sorted(have) and
                                       sorted(by_listing) == sorted(have)):
            stand_ins += 1
            want = by_listing
        what = "%s %s" % (" ".join(ours), os.path.basename(path))
        if sorted(want) != sorted(have):
            failures.append("%s: images %s, icotool %s" % (what, sorted(have), sorted(want)))
            continue
        listed = listed_indices(iconconv, ours, path)
        if listed != sorted(want):
            failures.append("%s: list gives %s, extract %s" % (what, listed, sorted(want)))
        if got.returncode != (0 if want else 1):
            failures.append("%s: exit %d for %d images" % (what, got.returncode, len(want)))
        for index in want:
            compared += 1
            if pixels(want[index]) != pixels(have[index]):
                failures.append("%s: image %d differs from icotool's" % (what, index))
    return compared, stand_ins, failures


def icotool_largest(path):
    """The index icotool's listing of the file shows largest, deepest among equals."""
    out = run([ICOTOOL, "-l", path], text=True).stdout
    best = None
    for line in out.splitlines():
        f = dict(x.split("=", 1) for x in line.split() if "=" in x)
        key = (int(f["--width"]) * int(f["--height"]), int(f["--bit-depth"]))
        index = int(f["--index"]) - 1
        if best is None or key > best[0]:
            best = (key, index)
    return best[1] if best else None


def compare_largest(iconconv, program, groups, work):
    """--largest of the program beside icotool -l of each group file."""
    failures = []
    base = os.path.splitext(os.path.basename(program))[0]
    out = run([iconconv, "list", "--largest", program], text=True).stdout
    chosen = {}
    for line in out.splitlines():
        label, index = line.split("\t")[:2]
        name = label[len(program) + 1:]
        if name in chosen:
            failures.append("--largest: two images of %s" % name)
        chosen[name] = int(index)
    out_dir = os.path.join(work, "largest")
    os.mkdir(out_dir)
    run([iconconv, "extract", "--largest", "-o", out_dir, program])
    written = set(os.listdir(out_dir))
    for name, index in chosen.items():
        cursor = "-cursor" in name
        file_name = "%s-%s.%s" % (base, name.replace("-cursor", ""), "cur" if cursor else "ico")
        group = next((g for g in groups if os.path.basename(g) == file_name), None)
        if group is None:
            continue
        expected = icotool_largest(group)
        if expected != index:
            failures.append("--largest %s: image %d, icotool's listing %s" % (name, index, expected))
        if not any(w.startswith("%s-%s-%d-" % (base, name, index)) for w in written):
            failures.append("--largest %s: image %d not written" % (name, index))
    if len(written) != len(chosen):
        failures.append("--largest wrote %d pictures for %d groups" % (len(written), len(chosen)))
    return len(chosen), failures


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    if ICOTOOL is None or Image is None:
        print("needs icotool and Pillow")
        return 77
    iconconv = sys.argv[1]
    files = [f for f in sys.argv[2:] if os.path.exists(f)]
    if not files:
        print("none of the files is here")
        return 77
    failed = False
    for path in files:
        with tempfile.TemporaryDirectory() as work:
            with open(path, "rb") as f:
                program = f.read(2) == b"MZ"
            inputs = [path]
            if program:
                groups_dir = os.path.join(work, "groups")
                os.mkdir(groups_dir)
                run([iconconv, "extract", "--groups", "-o", groups_dir, path])
                inputs = [os.path.join(groups_dir, g) for g in sorted(os.listdir(groups_dir))]
            compared, stand_ins, failures = 0, 0, []
            for k, one in enumerate(inputs):
                sub = os.path.join(work, "select-%d" % k)
                os.mkdir(sub)
                c, s, f = compare_file(iconconv, one, sub)
                compared += c
                stand_ins += s
                failures += f
            largest = 0
            if program:
                largest, f = compare_largest(iconconv, path, inputs, work)
                failures += f
            print("%s: %d files, %d pictures compared (%d selections from icotool's listing),"
                  " %d groups by --largest, %d failures"
                  % (path, len(inputs), compared, stand_ins, largest, len(failures)))
            for failure in failures[:20]:
                print("  " + failure)
            failed = failed or bool(failures)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env bash
# Every image of the real icon files to RGBA, iconlib beside Pillow, in one
# run:
#
#   bench/decode_compare.sh [BUILD_DIR] [ROUNDS]
#
# The real files are the .ico and .cur files of examples/, tests/data and the
# installed packages under /usr/share and /usr/lib (one of each content) that
# Pillow opens. Each entry of each is cut out into a one-entry icon file of
# its own (header, directory entry, the entry's block) in a private directory
# under /dev/shm, so that every file's time is one image's and the images can
# be counted by kind: PNG entries, and bitmap entries (palette images and
# 16-, 24- and 32-bit bitmaps). Both sides read every file into memory first
# and then, ROUNDS times (default 5) in turns, decode each from memory to
# RGBA: iconlib_decode_every (ico_load_memory, icon_render_rgba) and Pillow
# (IcoImagePlugin.IcoFile(BytesIO(bytes)).frame(0), load, convert to RGBA
# where the frame is in another mode). Each side takes the best of its
# rounds; the script repeats that 3 times, alternating the sides, and prints
# each repeat's ratios and their medians.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
rounds=${2:-5}
decoder=$build/bench/iconlib_decode_every
[ -x "$decoder" ] || { echo "no $decoder: build the default preset" >&2; exit 1; }
python=/usr/bin/python3
"$python" -c 'import PIL' 2>/dev/null || { echo "no Pillow for $python (python3-pil)" >&2; exit 1; }
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/iconlib-decode.XXXXXX")
trap 'rm -rf "$work"' EXIT

find "$root/examples" "$root/tests/data" /usr/share /usr/lib \( -name '*.ico' -o -name '*.cur' \) \
    -type f -print0 2>/dev/null | sort -z >"$work/sources"
"$python" - "$work" <<'PY'
import hashlib, io, os, struct, sys, warnings
from PIL import Image, IcoImagePlugin
warnings.simplefilter("ignore")
work = sys.argv[1]
seen, files, n = set(), 0, 0
os.mkdir(os.path.join(work, "entries"))
for path in open(os.path.join(work, "sources"), "rb").read().split(b"\0")[:-1]:
    data = open(path, "rb").read()
    digest = hashlib.sha1(data).digest()
    if digest in seen or len(data) < 6:
        continue
    seen.add(digest)
    reserved, kind, count = struct.unpack_from("<HHH", data)
    if reserved != 0 or kind not in (1, 2) or count == 0 or len(data) < 6 + 16 * count:
        continue
    entries = []
    for i in range(count):
        e = data[6 + 16 * i:22 + 16 * i]
        size, offset = struct.unpack_from("<II", e, 8)
        if offset + size > len(data) or size < 8:
            entries = None
            break
        block = data[offset:offset + size]
        one = struct.pack("<HHH", 0, 1, 1) + e[:8] + struct.pack("<II", size, 22) + block
        try:
            im = IcoImagePlugin.IcoFile(io.BytesIO(one)).frame(0)
            im.load()
        except Exception:
            entries = None
            break
        entries.append((block[:8] == b"\x89PNG\r\n\x1a\n", one))
    if not entries:
        continue
    files += 1
    for png, one in entries:
        name = os.path.join(work, "entries", "%s-%05d.ico" % ("png" if png else "bmp", n))
        open(name, "wb").write(one)
        n += 1
# PNG entries as icon makers store them: the PNG pictures of 16 to 256
# pixels a side that the installed icon themes ship (one of each content,
# at most 400, taken evenly from the sorted list), each the one PNG entry of
# an icon file, byte for byte.
pictures = []
for top in ("/usr/share/icons", "/usr/share/pixmaps"):
    for d, _, names in os.walk(top):
        pictures += [os.path.join(d, x) for x in names if x.endswith(".png")]
pictures.sort()
taken = []
for path in pictures:
    data = open(path, "rb").read()
    digest = hashlib.sha1(data).digest()
    if digest in seen or len(data) < 33 or data[12:16] != b"IHDR":
        continue
    seen.add(digest)
    w, h = struct.unpack(">II", data[16:24])
    if not (16 <= w <= 256 and 16 <= h <= 256):
        continue
    taken.append((w, h, data))
step = max(1, len(taken) // 400)
pngs = 0
for w, h, data in taken[::step][:400]:
    e = struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), 22)
    one = struct.pack("<HHH", 0, 1, 1) + e + data
    try:
        IcoImagePlugin.IcoFile(io.BytesIO(one)).frame(0).load()
    except Exception:
        continue
    open(os.path.join(work, "entries", "png-%05d.ico" % n), "wb").write(one)
    n += 1
    pngs += 1
print("%d real icon files, %d entries in all (%d of them PNG pictures of the icon themes)"
      % (files, n, pngs))
PY
cat >"$work/pillow.py" <<'PY'
import io, sys, time, warnings
from PIL import IcoImagePlugin
warnings.simplefilter("ignore")
rounds = int(sys.argv[1])
files = [(name.rsplit("/", 1)[1][:3], open(name, "rb").read()) for name in sys.argv[2:]]
best = {"png": 1e300, "bmp": 1e300}
count = {"png": [0, 0], "bmp": [0, 0]}
for _ in range(rounds):
    spent = {"png": 0.0, "bmp": 0.0}
    for kind, data in files:
        start = time.perf_counter()
        im = IcoImagePlugin.IcoFile(io.BytesIO(data)).frame(0)
        im.load()
        if im.mode != "RGBA":
            im = im.convert("RGBA")
        spent[kind] += time.perf_counter() - start
        count[kind] = [0, 0]
    for k in spent:
        best[k] = min(best[k], spent[k] * 1e6)
print("png %.1f" % best["png"])
print("bitmap %.1f" % best["bmp"])
PY
mapfile -d '' -t entries < <(find "$work/entries" -name '*.ico' -print0 | sort -z)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
results=()
for repeat in 1 2 3; do
    ours=$("$decoder" "$rounds" "${entries[@]}")
    theirs=$("$python" "$work/pillow.py" "$rounds" "${entries[@]}")
    read -r _ png_n png_px png_us <<<"$(grep '^png' <<<"$ours")"
    read -r _ bmp_n bmp_px bmp_us <<<"$(grep '^bitmap' <<<"$ours")"
    pil_png=$(awk '/^png/ {print $2}' <<<"$theirs")
    pil_bmp=$(awk '/^bitmap/ {print $2}' <<<"$theirs")
    all_ours=$(awk -v a="$png_us" -v b="$bmp_us" 'BEGIN {print a + b}')
    all_theirs=$(awk -v a="$pil_png" -v b="$pil_bmp" 'BEGIN {print a + b}')
    echo "repeat $repeat: PNG entries ($png_n, $png_px pixels) iconlib $png_us us, Pillow $pil_png us:" \
         "$(ratio "$pil_png" "$png_us")x; bitmap entries ($bmp_n, $bmp_px pixels) iconlib $bmp_us us," \
         "Pillow $pil_bmp us: $(ratio "$pil_bmp" "$bmp_us")x; all $all_ours us against $all_theirs us:" \
         "$(ratio "$all_theirs" "$all_ours")x"
    results+=("$(ratio "$pil_png" "$png_us") $(ratio "$pil_bmp" "$bmp_us") $(ratio "$all_theirs" "$all_ours")")
done
median() { printf '%s\n' "${results[@]}" | cut -d' ' -f"$1" | sort -g | sed -n 2p; }
echo "medians: PNG $(median 1)x, bitmap $(median 2)x, all $(median 3)x Pillow"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# Many files at once: extract and convert of a corpus of 10,000 icon files at
# 1, 2, 4 and 8 processes, iconconv beside icotool and Pillow, in one run:
#
#   bench/batch_compare.sh [BUILD_DIR] [ROUNDS] [FILES]
#
# BUILD_DIR (default build/default, a Release build) must hold
# tools/iconconv/iconconv. The corpus (FILES, default 10000) is made of
# copies, each under a name of its own, of the icon files of examples/,
# tests/data/peers and tests/data/picture and of those installed packages
# ship under /usr/share and /usr/lib, taking only files that all three tools
# read; it and every output live in a private directory under /dev/shm (a
# memory file system, so that no disk's speed or cache is measured).
#
# What is timed, each at P = 1, 2, 4 and 8 processes:
#   extract  iconconv extract -o OUT FILE...   (xargs -0 -P P -n 50)
#            icotool -x -o OUT FILE...         (xargs -0 -P P -n 50)
#            Pillow: open each file, save every image as PNG (a Python
#            multiprocessing pool of P processes over the files, chunks of
#            50; Pillow's best case, one interpreter start per process)
#   convert  iconconv convert -o OUT FILE...   (xargs -0 -P P -n 50)
#            Pillow: open each file, save it as ICO with its sizes (the pool)
#            (icotool has no convert)
# and, where this build's tests installed the Python package (ctest -R
# python_package), the package in the same pool: load each file and write
# every image's to_png() (the library's own PNG encoder, as extract).
# Every measurement is a whole run over the corpus into an emptied output
# directory. ROUNDS times (default 3) every command runs once, in turn, so a
# change in the machine's load spreads over all of them; the figure is the
# median's files per second. The script prints the load average and the
# share of the machine's CPU time that was busy during the run (others' work
# included), the outputs' file counts (the same at every P) and the bytes
# extract wrote, and for each tool its speed-up over its own single process.
# BATCH_COUNTS (default "1 2 4 8") chooses the process counts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
rounds=${2:-3}
count=${3:-10000}
iconconv=$build/tools/iconconv/iconconv
[ -x "$iconconv" ] || { echo "no $iconconv: build the default preset" >&2; exit 1; }
command -v icotool >/dev/null || { echo "no icotool (Debian icoutils)" >&2; exit 1; }
python=/usr/bin/python3
"$python" -c 'import PIL' 2>/dev/null || { echo "no Pillow for $python (python3-pil)" >&2; exit 1; }
base=/dev/shm
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
work=$(mktemp -d "$base/iconlib-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The program (and below the Python package) run from copies, so that a
# rebuild during the run changes nothing.
cp "$iconconv" "$work/iconconv"
iconconv=$work/iconconv

# The Pillow side: a pool of P processes over the files named on stdin.
cat >"$work/pillow_batch.py" <<'EOF'
import multiprocessing, os, sys
from PIL import Image, IcoImagePlugin

def images(im):
    if isinstance(im, IcoImagePlugin.IcoImageFile):
        return [im.ico.frame(i) for i in range(len(im.ico.entry))]
    return [im]

def extract_iconlib(path):
    import iconlib
    stem = os.path.join(OUT, os.path.splitext(os.path.basename(path))[0])
    for image in iconlib.load(path):
        with open(f"{stem}-{image.index}.png", "wb") as out:
            out.write(image.to_png())
    return 1

def extract(path):
    stem = os.path.join(OUT, os.path.splitext(os.path.basename(path))[0])
    with Image.open(path) as im:
        for i, image in enumerate(images(im)):
            image.save(f"{stem}-{i}.png")
    return 1

def convert(path):
    with Image.open(path) as im:
        sizes = [image.size for image in images(im)]
        im.save(os.path.join(OUT, os.path.basename(path)), format="ICO", sizes=sizes)
    return 1

if __name__ == "__main__":
    job, processes, OUT = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    files = sys.stdin.read().split("\0")[:-1]
    work = {"extract": extract, "convert": convert, "iconlib": extract_iconlib}[job]
    if processes == 1:
        done = sum(map(work, files))
    else:
        with multiprocessing.get_context("fork").Pool(processes) as pool:
            done = sum(pool.imap_unordered(work, files, chunksize=50))
    assert done == len(files)
EOF
export OUT_DIR=$work/out

# The corpus.
sources=()
mkdir -p "$work/check"
while IFS= read -r -d '' file; do
    rm -rf "$work/check"/*
    "$iconconv" extract -o "$work/check" "$file" >/dev/null 2>&1 || continue
    icotool -x -o "$work/check" "$file" >/dev/null 2>&1 || continue
    printf '%s\0' "$file" | "$python" "$work/pillow_batch.py" extract 1 "$work/check" \
        >/dev/null 2>&1 || continue
    sources+=("$file")
done < <(find "$root/examples" "$root/tests/data/peers" "$root/tests/data/picture" /usr/share \
              /usr/lib \( -name '*.ico' -o -name '*.cur' \) -type f -print0 2>/dev/null | sort -z)
((${#sources[@]})) || { echo "no icon file that all three tools read" >&2; exit 1; }
mkdir -p "$work/corpus"
for ((k = 0; k < count; ++k)); do
    source=${sources[k % ${#sources[@]}]}
    cp "$source" "$work/corpus/$(printf 'f%05d' "$k").${source##*.}"
done
find "$work/corpus" -type f -print0 | sort -z >"$work/files"
corpus_bytes=$(du -sb "$work/corpus" | cut -f1)

run_one() {  # TOOL JOB P: runs it into an empty $OUT_DIR
    local tool=$1 job=$2 p=$3
    case $tool:$job in
        iconconv:extract) xargs -0 -P "$p" -n 50 "$iconconv" extract -o "$OUT_DIR" <"$work/files" ;;
        icotool:extract) xargs -0 -P "$p" -n 50 icotool -x -o "$OUT_DIR" <"$work/files" ;;
        pillow:*) "$python" "$work/pillow_batch.py" "$job" "$p" "$OUT_DIR" <"$work/files" ;;
        python:extract) ICONLIB_LIBRARY=$shared_library PYTHONPATH=$python_site \
            "$python" "$work/pillow_batch.py" iconlib "$p" "$OUT_DIR" <"$work/files" ;;
        iconconv:convert) xargs -0 -P "$p" -n 50 "$iconconv" convert -o "$OUT_DIR" <"$work/files" ;;
    esac
}

cpu_busy() {  # the busy and total jiffies of every CPU, from /proc/stat
    awk '/^cpu / {print $2 + $3 + $4 + $7 + $8, $2 + $3 + $4 + $5 + $6 + $7 + $8}' /proc/stat
}

jobs=("iconconv extract" "icotool extract" "pillow extract" "iconconv convert" "pillow convert")
python_site=$build/tests/python/work/site
shared_library=$(find "$build/tests/install/shared/prefix" -name 'libiconlib.so.*.*' 2>/dev/null |
                 head -n 1 || true)
if [ -n "$shared_library" ] && [ -d "$python_site/iconlib" ]; then
    mkdir -p "$work/site"
    cp -r "$python_site/iconlib" "$work/site/"
    cp "$shared_library" "$work/libiconlib.so.0"
    python_site=$work/site shared_library=$work/libiconlib.so.0
    jobs+=("python extract")
else
    echo "no Python package installed by this build's tests: its row is left out" >&2
fi
read -r -a counts <<<"${BATCH_COUNTS:-1 2 4 8}"
declare -A times outputs bytes
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
read -r busy0 total0 < <(cpu_busy)
for ((round = 1; round <= rounds; ++round)); do
    for p in "${counts[@]}"; do
        for entry in "${jobs[@]}"; do
            read -r tool job <<<"$entry"
            rm -rf "$OUT_DIR"
            mkdir -p "$OUT_DIR"
            start=$(date +%s%N)
            run_one "$tool" "$job" "$p" >/dev/null 2>"$work/stderr" || {
                echo "$tool $job at $p failed:" >&2; head "$work/stderr" >&2; exit 1; }
            end=$(date +%s%N)
            times[$tool:$job:$p]+="$(( (end - start) / 1000 )) "
            outputs[$tool:$job:$p]=$(find "$OUT_DIR" -type f | wc -l)
            bytes[$tool:$job]=$(find "$OUT_DIR" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
        done
    done
done
read -r busy1 total1 < <(cpu_busy)
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "iconconv: $iconconv ($(ldd "$iconconv" | grep -c '=>') shared libraries loaded at each start)"
echo "corpus: $count files ($((corpus_bytes / 1024)) KiB) copied from ${#sources[@]} distinct files;" \
     "$rounds rounds; $(nproc) CPUs"
echo "load average before: $load_before, after: $load_after;" \
     "CPU busy during the run (all processes): $(( 100 * (busy1 - busy0) / (total1 - total0) )) %"
printf '%-18s' "files per second"
for p in "${counts[@]}"; do printf '%10s' "P=$p"; done
printf '%14s  %s\n' "speed-up P=8" "outputs"
declare -A fps
for entry in "${jobs[@]}"; do
    read -r tool job <<<"$entry"
    name="$tool $job"
    [ "$tool" = python ] && name="iconlib.py extract"
    printf '%-18s' "$name"
    for p in "${counts[@]}"; do
        us=$(echo "${times[$tool:$job:$p]}" | median)
        fps[$tool:$job:$p]=$(awk -v n="$count" -v us="$us" 'BEGIN {printf "%.0f", n * 1e6 / us}')
        printf '%10s' "${fps[$tool:$job:$p]}"
    done
    printf '%14s  ' "$(awk -v a="${fps[$tool:$job:8]}" -v b="${fps[$tool:$job:1]}" 'BEGIN {printf "%.2f", a / b}')"
    for p in "${counts[@]}"; do printf '%s ' "${outputs[$tool:$job:$p]}"; done
    echo
done
echo "bytes written by extract: iconconv ${bytes[iconconv:extract]}, icotool" \
     "${bytes[icotool:extract]} ($(awk -v a="${bytes[iconconv:extract]}" \
     -v b="${bytes[icotool:extract]}" 'BEGIN {printf "%.3f", a / b}') of icotool's), Pillow" \
     "${bytes[pillow:extract]}"
for job in extract convert; do
    printf '%-18s' "iconconv / best peer, $job"
    for p in "${counts[@]}"; do
        best=0
        for tool in icotool pillow; do  # (the Python package is iconlib's own)
            f=${fps[$tool:$job:$p]:-0}
            ((f > best)) && best=$f
        done
        printf '%10s' "$(awk -v a="${fps[iconconv:$job:$p]}" -v b="$best" 'BEGIN {printf "%.2f", a / b}')"
    done
    echo
done

#!/usr/bin/env bash
# Whole processes on the worst-case ICO file, in one run:
#
#   bench/process_compare.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR (default build/default, a Release build) must hold
# tools/icondump/icondump and bench/iconlib_bench, iconlib_load_once and
# iconlib_load_floor. The file (126 images of 255 x 255 at 8 bits, ~9.4 MB) is
# written by ico_save into a private temporary directory. Then, ROUNDS times
# (default 5), hyperfine (10 runs after 2 warm-ups, output to /dev/null) times
# in turn:
#   - icondump FILE beside xxd FILE;
#   - iconlib_load_once FILE (ico_load in a fresh process) beside
#     iconlib_load_floor FILE (read the file, write every matrix cell once)
#     and iconlib_load_floor --pages FILE (read the file, one write per page
#     of the matrices).
# Taking turns keeps a change in the machine's load from favouring one side.
# It prints the medians over the rounds, the ratios, the memory high-water
# mark of a load (the median of 5 runs of /usr/bin/time's maximum resident
# set size) beside the size of the matrices, and the checksum of the dump.
# With ICONDUMP_BEFORE naming another icondump, it also says whether both
# dumps of the file are byte for byte the same.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
rounds=${2:-5}
for program in tools/icondump/icondump bench/iconlib_bench bench/iconlib_load_once \
    bench/iconlib_load_floor; do
    [ -x "$build/$program" ] || { echo "no $build/$program: build the default preset" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "no hyperfine" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/worst_case.ico
ICONLIB_PILLOW_COMPARE_FILE=$file "$build/bench/iconlib_bench" \
    --benchmark_filter=BM_IcoLoadBesidePillow --benchmark_min_time=0.01 >/dev/null 2>&1

median_of() {  # hyperfine JSON file -> one median (ms) per command, one line
    /usr/bin/python3 -c 'import json, sys
print(" ".join("%.3f" % (r["median"] * 1e3) for r in json.load(open(sys.argv[1]))["results"]))' "$1"
}

: >"$work/times"
for ((round = 1; round <= rounds; round++)); do
    hyperfine -N -w 2 -r 10 --output=null --export-json "$work/dump.json" \
        "$build/tools/icondump/icondump $file" "xxd $file" >/dev/null 2>&1
    hyperfine -N -w 2 -r 10 --output=null --export-json "$work/load.json" \
        "$build/bench/iconlib_load_once $file" "$build/bench/iconlib_load_floor $file" \
        "$build/bench/iconlib_load_floor --pages $file" >/dev/null 2>&1
    echo "$(median_of "$work/dump.json") $(median_of "$work/load.json")" >>"$work/times"
done
for ((run = 0; run < 5; run++)); do
    /usr/bin/time -f %M "$build/bench/iconlib_load_once" "$file" 2>>"$work/rss"
done

"$build/tools/icondump/icondump" "$file" >"$work/dump.txt"
same=""
if [ -n "${ICONDUMP_BEFORE:-}" ]; then
    "$ICONDUMP_BEFORE" "$file" >"$work/before.txt"
    if cmp -s "$work/dump.txt" "$work/before.txt"; then same="identical"; else same="DIFFERENT"; fi
fi

/usr/bin/python3 - "$file" "$work/times" "$work/rss" "$work/dump.txt" "$same" <<'EOF2'
import hashlib, os, statistics, sys

path, times, rss, dump, same = sys.argv[1:6]
rows = [list(map(float, line.split())) for line in open(times)]
dump_ms, xxd_ms, load_ms, floor_ms, pages_ms = (statistics.median(c) for c in zip(*rows))
data = open(path, "rb").read()
count = data[4] | data[5] << 8
matrices = 0
for n in range(count):
    w = data[6 + 16 * n] or 256
    h = data[7 + 16 * n] or 256
    matrices += w * h * 4 + w * 8  # the block and the column array
high = statistics.median(int(l) for l in open(rss)) * 1024
print("file: %d images, %d bytes; %d rounds of 10 runs each" % (count, len(data), len(rows)))
print("icondump > /dev/null   %7.1f ms   %.2f x xxd" % (dump_ms, dump_ms / xxd_ms))
print("xxd > /dev/null        %7.1f ms" % xxd_ms)
print("load (ico_load)        %7.1f ms   %.2f x floor, %.2f x page floor"
      % (load_ms, load_ms / floor_ms, load_ms / pages_ms))
print("floor (every cell)     %7.1f ms" % floor_ms)
print("floor (every page)     %7.1f ms" % pages_ms)
print("load high-water        %7.1f MB   %.3f x the matrices (%.1f MB)"
      % (high / 1e6, high / matrices, matrices / 1e6))
print("dump: %d bytes, sha256 %s%s" % (os.path.getsize(dump),
      hashlib.sha256(open(dump, "rb").read()).hexdigest()[:16],
      ", " + same + " to ICONDUMP_BEFORE's" if same else ""))
EOF2

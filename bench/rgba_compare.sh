#!/usr/bin/env bash
# True-colour edits beside Pillow and beside the same edits of palette
# images, on the same 255 x 255 grid, in one run:
#
#   bench/rgba_compare.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR (default build/default, a Release build) must hold
# bench/iconlib_bench. ROUNDS times (default 5), in turn, Google Benchmark
# times the benchmarks of bench_rgba.cpp and the palette resampler's
# BM_Resample255To254 (the best of 5 repetitions, each the mean of its
# iterations), and /usr/bin/python3 times
# Pillow on RGBA pictures of the same size (the best of 5 passes of N calls
# each): ImageDraw.floodfill of the whole one-colour picture from its centre
# (the colour alternating, as in the benchmark), transpose(ROTATE_270) (a
# quarter turn clockwise) and resize((254, 254), Image.BOX) of the
# benchmark's own random picture. Prints the medians over the rounds and the
# ratios.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=beside_pillow.sh
source "$(dirname "$0")/beside_pillow.sh"
filter='BM_(FloodRgba|FloodPalette|RotateRgba|RotatePalette|ResampleRgba255To254|Resample255To254)$'
ICONLIB_RGBA_PICTURES=$work "$bench" --benchmark_filter=BM_ResampleRgba255To254 \
    --benchmark_min_time=0.01 >/dev/null 2>&1

# In microseconds, in the order of the names below: the best of 5
# repetitions, each the mean of its iterations (the statistic of Pillow's
# side).
ours() {
    "$bench" --benchmark_filter="$filter" --benchmark_min_time=0.1 --benchmark_repetitions=5 \
        --benchmark_format=json 2>/dev/null | /usr/bin/python3 -c 'import json, sys
scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}
times = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    t = b["real_time"] * scale[b["time_unit"]]
    times[b["run_name"]] = min(t, times.get(b["run_name"], t))
names = ["BM_FloodRgba", "BM_FloodPalette", "BM_RotateRgba", "BM_RotatePalette",
         "BM_ResampleRgba255To254", "BM_Resample255To254"]
print(" ".join("%.3f" % times[n] for n in names))'
}

pillow() {
    /usr/bin/python3 - "$work" <<'EOF2'
import sys, time
from PIL import Image, ImageDraw

def best(call, n):
    t = None
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(n):
            call()
        d = (time.perf_counter() - start) / n
        t = d if t is None else min(t, d)
    return t * 1e6

flat = Image.new("RGBA", (255, 255), (192, 64, 32, 255))
colours = [(0, 0, 0, 0), (192, 64, 32, 255)]
turn = [0]
def fill():
    ImageDraw.floodfill(flat, (127, 127), colours[turn[0]])
    turn[0] ^= 1
data = open("%s/rgba255.rgba" % sys.argv[1], "rb").read()
picture = Image.frombytes("RGBA", (255, 255), data)
print("%.3f %.3f %.3f" % (best(fill, 3),
                          best(lambda: picture.transpose(Image.ROTATE_270), 200),
                          best(lambda: picture.resize((254, 254), Image.BOX), 50)))
EOF2
}

: >"$work/times"
for ((round = 1; round <= rounds; round++)); do
    echo "$(ours) $(pillow)" >>"$work/times"
done

/usr/bin/python3 - "$work/times" <<'EOF2'
import statistics, sys
import PIL

rows = [list(map(float, l.split())) for l in open(sys.argv[1])]
m = [statistics.median(c) for c in zip(*rows)]
print("%d rounds; Pillow %s, RGBA; times in microseconds" % (len(rows), PIL.__version__))
print("%-22s %12s %12s %12s %10s %10s" % ("", "true-colour", "palette", "Pillow",
                                         "Pillow/ours", "palette/ours"))
for k, name in enumerate(("flood, 4-connected", "quarter turn", "resample 255 -> 254")):
    ours, palette, pillow = m[2 * k], m[2 * k + 1], m[6 + k]
    print("%-22s %12.1f %12.1f %12.1f %10.2f %10.2f"
          % (name, ours, palette, pillow, pillow / ours, palette / ours))
EOF2

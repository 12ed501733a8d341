#!/usr/bin/env bash
# icon_resample beside Pillow's box filter on the same pictures, in one run:
#
#   bench/resample_compare.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR (default build/default, a Release build) must hold
# bench/iconlib_bench. The benchmark's source images (255 x 255 and 17 x 17,
# 256 seeded random colours, seeded random pixels, about one in eight masked)
# are written as RGBA pictures; then, ROUNDS times (default 5), in turn,
# Google Benchmark times icon_resample 255 -> 128, 255 -> 254 and 17 -> 255
# (BM_Resample*, the best of 5 repetitions, each the mean of its iterations)
# and /usr/bin/python3 times Pillow's
# Image.resize((t, t), Image.BOX) of the same pictures in RGBA (the best of 5
# passes of 50 calls each). Pillow's result stays in RGBA: it maps to no
# palette, which icon_resample does for every pixel. Prints the medians over
# the rounds and the ratios.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=beside_pillow.sh
source "$(dirname "$0")/beside_pillow.sh"
filter='BM_Resample(255To128|255To254|17To255)$'
ICONLIB_RESAMPLE_PICTURES=$work "$bench" --benchmark_filter="$filter" \
    --benchmark_min_time=0.01 >/dev/null 2>&1

ours() {
    bench_best "$filter"
}

pillow() {
    /usr/bin/python3 - "$work" <<'EOF2'
import sys, time
from PIL import Image

out = []
for source, target in ((255, 128), (255, 254), (17, 255)):
    data = open("%s/%d.rgba" % (sys.argv[1], source), "rb").read()
    picture = Image.frombytes("RGBA", (source, source), data)
    best = None
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(50):
            picture.resize((target, target), Image.BOX)
        t = (time.perf_counter() - start) / 50
        best = t if best is None else min(best, t)
    out.append("%.6f" % (best * 1e3))
print(" ".join(out))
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
print("%d rounds; Pillow %s, RGBA, Image.BOX" % (len(rows), PIL.__version__))
for k, name in enumerate(("255 -> 128", "255 -> 254", "17 -> 255")):
    print("%-11s icon_resample %6.2f ms   Pillow %6.3f ms   %.1f x"
          % (name, m[k], m[k + 3], m[k] / m[k + 3]))
EOF2

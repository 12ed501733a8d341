#!/usr/bin/env bash
# The picture resampler beside Pillow's resize(LANCZOS), in one run.
#
#   bench/picture_resize_compare.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR (default build/default, a Release build) must hold
# bench/iconlib_bench. ROUNDS times (default 5), in turn: Google Benchmark
# times icon_picture_resize (BM_PictureResize, 1024 -> 256 and 256 -> 16, mean
# of its iterations), and /usr/bin/python3 times Pillow's
# Image.resize((s, s), Image.LANCZOS) of an RGBA image of the same picture
# (the same formula as bench_picture_resize.cpp; median of timeit batches).
# Both include the premultiplication before and the division after. Prints
# the medians over the rounds and the ratios.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=beside_pillow.sh
source "$(dirname "$0")/beside_pillow.sh"

ours() {
    bench_times 'BM_PictureResize/' 1e3
}

pillow() {
    /usr/bin/python3 - <<'PY'
import statistics, timeit
from PIL import Image

def picture(side):
    data = bytearray(side * side * 4)
    i = 0
    for y in range(side):
        for x in range(side):
            data[i] = (x * 7 + y * 3) & 255
            data[i + 1] = (x ^ y) & 255
            data[i + 2] = ((x * y) >> 4) & 255
            data[i + 3] = 255 if ((x >> 5) + (y >> 5)) % 3 else (x + y) & 255
            i += 4
    return Image.frombytes("RGBA", (side, side), bytes(data))

figures = []
for source, target in ((1024, 256), (256, 16)):
    im = picture(source)
    timer = timeit.Timer(lambda: im.resize((target, target), Image.LANCZOS))
    number, _ = timer.autorange()
    figures.append(statistics.median(t / number for t in timer.repeat(5, number)) * 1e3)
print(" ".join(map(str, figures)))
PY
}

: >"$work/times"
for ((round = 1; round <= rounds; round++)); do
    echo "$(ours) $(pillow)" >>"$work/times"
done

/usr/bin/python3 - "$work/times" <<'PY'
import statistics, sys
import PIL

times = [list(map(float, l.split())) for l in open(sys.argv[1])]
ours_big, ours_small, pil_big, pil_small = (statistics.median(c) for c in zip(*times))
print("%d rounds, Pillow %s" % (len(times), PIL.__version__))
print("1024 -> 256: icon_picture_resize %7.3f ms, Pillow %7.3f ms, %.2f times faster"
      % (ours_big, pil_big, pil_big / ours_big))
print(" 256 ->  16: icon_picture_resize %7.3f ms, Pillow %7.3f ms, %.2f times faster"
      % (ours_small, pil_small, pil_small / ours_small))
PY

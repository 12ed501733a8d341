#!/usr/bin/env bash
# Rendering every entry of a file of 32-bit entries (16 to 256 pixels a side)
# by iconlib beside Pillow decoding the same frames, in one run.
#
#   bench/picture_compare.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR (default build/default, a Release build) must hold
# bench/iconlib_bench. The file (seven 32-bit entries of 16, 24, 32, 48, 64,
# 128 and 256 pixels a side) is written by iconlib into a private temporary
# directory. Then, ROUNDS times (default 5), in turn: Google Benchmark times
# icon_render_rgba of every entry (BM_RenderEveryEntry, images loaded once)
# and ico_load plus the renders (BM_LoadAndRenderEveryEntry), and
# /usr/bin/python3 times Pillow opening the file and decoding every frame
# (IcoImagePlugin.IcoFile(f).frame(i).load(); median of 5 passes). Prints the
# medians over the rounds and the ratios.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=beside_pillow.sh
source "$(dirname "$0")/beside_pillow.sh"
file=$work/pictures.ico
export ICONLIB_PICTURE_BENCH_FILE=$file

ours() {
    bench_times "^$1\$"
}

pillow() {
    pillow_every_frame "$file" 5 1e6
}

# The first run writes the file.
"$bench" --benchmark_filter=BM_RenderEveryEntry --benchmark_min_time=0.01 >/dev/null 2>&1
: >"$work/times"
for ((round = 1; round <= rounds; round++)); do
    echo "$(ours BM_RenderEveryEntry) $(ours BM_LoadAndRenderEveryEntry) $(pillow)" >>"$work/times"
done

/usr/bin/python3 - "$file" "$work/times" <<'PY'
import os, statistics, sys
import PIL
from PIL import IcoImagePlugin

path, times = sys.argv[1], [list(map(float, l.split())) for l in open(sys.argv[2])]
with open(path, "rb") as f:
    ico = IcoImagePlugin.IcoFile(f)
    sides = sorted(e["width"] for e in ico.entry)
render, load_render, pillow = (statistics.median(column) for column in zip(*times))
print("file: 32-bit entries of %s pixels a side, %d bytes; %d rounds"
      % (", ".join(map(str, sides)), os.path.getsize(path), len(times)))
print("Pillow %s, every frame:      %8.1f us" % (PIL.__version__, pillow))
print("iconlib icon_render_rgba, all:  %8.1f us   %.1f times faster" % (render, pillow / render))
print("iconlib ico_load + renders:     %8.1f us   %.1f times faster"
      % (load_render, pillow / load_render))
PY

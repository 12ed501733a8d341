#!/usr/bin/env bash
# Load of the worst-case ICO file by iconlib beside Pillow, in one run.
#
#   bench/pillow_compare.sh [BUILD_DIR] [ROUNDS]
#
# BUILD_DIR (default build/default, a Release build) must hold
# bench/iconlib_bench. The file (126 images of 255 x 255 at 8 bits, ~9.4 MB) is
# written by iconlib's own ico_save into a private temporary directory. Then,
# ROUNDS times (default 5), in turn: Google Benchmark times ico_load of it
# (BM_IcoLoadBesidePillow, mean of its iterations), and /usr/bin/python3 times
# Pillow decoding every frame (IcoImagePlugin.IcoFile(f).frame(i).load() for
# every entry, opening the file included; median of 3 passes). Taking turns
# keeps a change in the machine's load from favouring either side. Prints the
# medians over the rounds and the ratio.
#
# A third figure shows where ico_load's time goes: the same benchmark with
# glibc told never to hand freed memory back to the kernel
# (MALLOC_TRIM_THRESHOLD_ and MALLOC_MMAP_THRESHOLD_; the library sets no
# such thing). Each load first frees the previous document's 126 matrices
# (33 MB), and by default the next load takes that memory afresh from the
# kernel, page fault by page fault. Pillow keeps freed image memory in its own
# block arena, so that variable does not change its figure.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=beside_pillow.sh
source "$(dirname "$0")/beside_pillow.sh"
file=$work/worst_case.ico
export ICONLIB_PILLOW_COMPARE_FILE=$file

ours() {
    bench_times '^BM_IcoLoadBesidePillow$'
}

pillow() {
    pillow_every_frame "$file" 3 1e3
}

# The first run writes the file.
"$bench" --benchmark_filter=BM_IcoLoadBesidePillow --benchmark_min_time=0.01 >/dev/null 2>&1
: >"$work/times"
for ((round = 1; round <= rounds; round++)); do
    echo "$(ours) $(pillow) $(MALLOC_TRIM_THRESHOLD_=4294967295 MALLOC_MMAP_THRESHOLD_=33554432 ours)" \
        >>"$work/times"
done

/usr/bin/python3 - "$file" "$work/times" <<'EOF'
import os, statistics, sys
import PIL
from PIL import IcoImagePlugin

path, times = sys.argv[1], [list(map(float, l.split())) for l in open(sys.argv[2])]
with open(path, "rb") as f:
    frames = len(IcoImagePlugin.IcoFile(f).entry)
ours, pillow, kept = (statistics.median(column) for column in zip(*times))
print("file: %d images of 255 x 255 at 8 bits, %d bytes; %d rounds"
      % (frames, os.path.getsize(path), len(times)))
print("Pillow %s, every frame:         %6.1f ms" % (PIL.__version__, pillow))
print("iconlib ico_load:                 %6.1f ms   %.1f times faster" % (ours, pillow / ours))
print("ico_load, freed memory kept:      %6.1f ms   %.1f times faster" % (kept, pillow / kept))
EOF

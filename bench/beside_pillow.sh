# shellcheck shell=bash
# Sourced (not run) by the scripts that time bench/iconlib_bench beside
# Pillow, with their own arguments [BUILD_DIR] [ROUNDS]. Sets root, build
# (default build/default), rounds (default 5) and bench, checks that the
# benchmark program and /usr/bin/python3 are there, and makes a private
# temporary directory, work, removed when the script exits.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/default}
# shellcheck disable=SC2034 # read by the scripts that source this
rounds=${2:-5}
bench=$build/bench/iconlib_bench
[ -x "$bench" ] || { echo "no $bench: build the default preset first" >&2; exit 1; }
command -v /usr/bin/python3 >/dev/null || { echo "no /usr/bin/python3" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# bench_times FILTER [DIVISOR]: Google Benchmark's real time (the mean of its
# iterations) of every benchmark FILTER matches, in the order it runs them,
# divided by DIVISOR (default 1), on one line.
bench_times() {
    "$bench" --benchmark_filter="$1" --benchmark_min_time=0.5 --benchmark_format=json \
        2>/dev/null | /usr/bin/python3 -c 'import json, sys
divisor = float(sys.argv[1])
print(" ".join(str(b["real_time"] / divisor) for b in json.load(sys.stdin)["benchmarks"]))' \
        "${2:-1}"
}

# bench_best FILTER [DIVISOR]: as bench_times, but the best of 5 repetitions
# of Google Benchmark (each the mean of its iterations), in milliseconds:
# the same statistic as the Pillow sides' best of 5 passes, so that a busy
# machine slows both sides alike.
bench_best() {
    "$bench" --benchmark_filter="$1" --benchmark_min_time=0.1 --benchmark_repetitions=5 \
        --benchmark_format=json 2>/dev/null | /usr/bin/python3 -c 'import json, sys
divisor = float(sys.argv[1])
scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
best = {}
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    t = b["real_time"] * scale[b["time_unit"]]
    best[b["run_name"]] = min(t, best.get(b["run_name"], t))
print(" ".join(str(t / divisor) for t in best.values()))' "${2:-1}"
}

# pillow_every_frame FILE PASSES UNIT: Pillow opening the ICO file FILE and
# decoding every frame (IcoImagePlugin.IcoFile(f).frame(i).load()), the
# median of PASSES passes, in seconds times UNIT (1e3: ms, 1e6: us).
pillow_every_frame() {
    /usr/bin/python3 - "$@" <<'PY'
import statistics, sys, time
from PIL import IcoImagePlugin

times = []
for _ in range(int(sys.argv[2])):
    start = time.perf_counter()
    with open(sys.argv[1], "rb") as f:
        ico = IcoImagePlugin.IcoFile(f)
        for i in range(len(ico.entry)):
            ico.frame(i).load()
    times.append(time.perf_counter() - start)
print(statistics.median(times) * float(sys.argv[3]))
PY
}

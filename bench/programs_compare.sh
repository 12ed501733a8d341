#!/usr/bin/env bash
# iconconv extract --groups beside wrestool -x on a large library, whole
# processes, in one run:
#
#   bench/programs_compare.sh [BUILD_DIR] [PROGRAM] [ROUNDS]
#
# BUILD_DIR (default build/default, a Release build) must hold
# tools/iconconv/iconconv; PROGRAM defaults to Wine's shell32.dll (Debian's
# libwine, ~14 MB, 184 icon groups). ROUNDS times (default 5), hyperfine
# (10 runs after 2 warm-ups) times in turn each program writing every icon
# and cursor group of PROGRAM into an empty directory of its own (emptied
# before each run): iconconv extract --groups -o DIR PROGRAM, and
# wrestool -x -o DIR PROGRAM (every type it can write, icon and cursor groups
# among them; a type it cannot write is a line on standard error, which goes
# to /dev/null). Taking turns keeps a change in the machine's load from
# favouring one side. Prints the medians over the rounds, their ratio, and
# the number of files each wrote.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
program=${2:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll}
rounds=${3:-5}
iconconv=$build/tools/iconconv/iconconv
[ -x "$iconconv" ] || { echo "no $iconconv: build the default preset" >&2; exit 1; }
[ -r "$program" ] || { echo "no $program (Debian's libwine)" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "no hyperfine" >&2; exit 1; }
command -v wrestool >/dev/null || { echo "no wrestool (icoutils)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/ours" "$work/theirs"

median_of() {  # hyperfine JSON file -> one median (ms) per command, one line
    /usr/bin/python3 -c 'import json, sys
print(" ".join("%.3f" % (r["median"] * 1e3) for r in json.load(open(sys.argv[1]))["results"]))' "$1"
}

: >"$work/times"
for ((round = 1; round <= rounds; round++)); do
    hyperfine -w 2 -r 10 --export-json "$work/run.json" \
        --prepare "rm -f $work/ours/* $work/theirs/*" \
        "$iconconv extract --groups -o $work/ours $program" \
        "wrestool -x -o $work/theirs $program" \
        >/dev/null 2>&1
    median_of "$work/run.json" >>"$work/times"
done
"$iconconv" extract --groups -o "$work/ours" "$program"
wrestool -x -o "$work/theirs" "$program" 2>/dev/null
/usr/bin/python3 - "$work/times" "$(ls "$work/ours" | wc -l)" "$(ls "$work/theirs" | wc -l)" \
    "$program" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
ours = statistics.median(r[0] for r in rows)
theirs = statistics.median(r[1] for r in rows)
print("%s, %d rounds: iconconv extract --groups %.1f ms (%s files), "
      "wrestool -x %.1f ms (%s files): iconconv takes %.2f of wrestool's time"
      % (sys.argv[4], len(rows), ours, sys.argv[2], theirs, sys.argv[3], ours / theirs))
PY

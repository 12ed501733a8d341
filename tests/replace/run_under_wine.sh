#!/usr/bin/env bash
# run_under_wine.sh ICONCONV PROGRAM ICON NAME
# Runs PROGRAM (a console program) under Wine, puts ICON into a copy as group
# NAME with iconconv replace, runs the copy, and compares what both printed
# and their exit statuses. Exit 77 (a skip) where Wine is missing or cannot
# run even the original here (no display is needed for a console program,
# but a container may lack what Wine's start needs).
set -uo pipefail
iconconv=$1 program=$2 icon=$3 name=$4
wine=$(command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
[ -n "$wine" ] || { echo "no wine64: skipped"; exit 77; }
[ -f "$program" ] || { echo "no $program: skipped"; exit 77; }
scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    # Only the server of this private prefix is stopped.
    wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
    [ -x "$wineserver" ] && "$wineserver" -k 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT
cp "$program" "$scratch/old.exe"
timeout 120 "$wine" "$scratch/old.exe" >"$scratch/old.out" 2>/dev/null
old_status=$?
if [ "$old_status" -eq 124 ] || ! grep -q . "$scratch/old.out"; then
    echo "wine64 cannot run the original program here (status $old_status): skipped"
    exit 77
fi
"$iconconv" replace "$scratch/old.exe" "$name" "$icon" -o "$scratch/new.exe" || exit 1
# Wine maps images the Windows loader refuses: the loader's rules, checked.
/usr/bin/python3 "$(dirname "$0")/pe_rules.py" "$scratch/new.exe" || exit 1
timeout 120 "$wine" "$scratch/new.exe" >"$scratch/new.out" 2>/dev/null
new_status=$?
echo "original: status $old_status, $(tr -d '\r' <"$scratch/old.out")"
echo "replaced: status $new_status, $(tr -d '\r' <"$scratch/new.out")"
[ "$old_status" -eq "$new_status" ] && cmp -s "$scratch/old.out" "$scratch/new.out"

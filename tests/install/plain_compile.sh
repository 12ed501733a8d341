#!/usr/bin/env bash
# plain_compile.sh SOURCE_DIR CXX
# The library and the programs compile with a plain compiler line against
# lib/, with nothing generated at configure time.
set -euo pipefail
src=$1 cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$src"
for f in lib/*/*.cpp; do
    "$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror -I lib -c "$f" -o "$work/$(echo "$f" | tr / _).o"
done
ar rcs "$work/libiconlib.a" "$work"/*.o
for tool in tools/iconmaker tools/icondump; do
    "$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror -I lib $(ls "$tool"/*.cpp) \
        "$work/libiconlib.a" -o "$work/$(basename "$tool")"
done
echo "library and programs built with -I lib alone"

#!/usr/bin/env bash
# plain_compile.sh SOURCE_DIR CXX CC
# The library compiles with a plain compiler line against lib/include and the
# programs against the public headers (lib/include/iconlib) alone, with
# nothing generated at configure time; and a C program (the README's
# example) links that library with the C compiler and -lm.
set -euo pipefail
src=$1 cxx=$2 cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$src"
for f in lib/*/*.cpp; do
    "$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror -fno-exceptions -fno-rtti -I lib/include \
        -c "$f" -o "$work/$(echo "$f" | tr / _).o"
done
ar rcs "$work/libiconlib.a" "$work"/*.o
for tool in tools/iconmaker tools/icondump; do
    "$cxx" -std=c++17 -Wall -Wextra -Wpedantic -Werror -I lib/include/iconlib $(ls "$tool"/*.cpp) \
        "$work/libiconlib.a" -o "$work/$(basename "$tool")"
done
"$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror -I lib/include/iconlib examples/edit_pixel.c \
    "$work/libiconlib.a" -lm -o "$work/edit_pixel"
"$work/edit_pixel" examples/grey16.ico "$work/edited.ico" >/dev/null
echo "library and programs built with -I lib/include alone; a C program links it with cc and -lm"

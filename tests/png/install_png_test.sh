#!/usr/bin/env bash
# install_png_test.sh BUILD_DIR CONSUMER_DIR CC CXX [CFLAGS]
# Installs the build into a scratch prefix and builds a tiny outside project
# against its PNG library twice: through find_package(iconlib COMPONENTS png)
# and through pkg-config iconlib-png. The manual pages are installed too.
set -euo pipefail
build=$1 consumer=$2 cc=$3 cxx=$4 flags=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/iconlib/iconlib_png.h"
test -x "$prefix/bin/iconconv"
for page in iconconv icondump iconmaker; do
    test -f "$prefix/share/man/man1/$page.1"
done

cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

libdir=$(dirname "$(find "$prefix" -name iconlib-png.pc | head -n 1)")
export PKG_CONFIG_PATH=$libdir
# shellcheck disable=SC2046
# shellcheck disable=SC2086
"$cc" -std=c11 $flags -o "$work/consumer-pc" "$consumer/main.c" \
      $(pkg-config --cflags --libs iconlib-png)
"$work/consumer-pc"
echo "installed PNG library found through CMake and pkg-config"

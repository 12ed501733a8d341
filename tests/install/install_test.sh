#!/usr/bin/env bash
# install_test.sh BUILD_DIR CONSUMER_DIR CC CXX [CFLAGS]
# Installs the build into a scratch prefix, then builds a tiny outside project
# against it twice: through find_package(iconlib) and through pkg-config.
set -euo pipefail
build=$1 consumer=$2 cc=$3 cxx=$4 flags=${5:-}
# The consumer is built with the flags the library was (a sanitized library
# needs the sanitizer runtime at link time).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
test -f "$prefix/include/iconlib/iconlib.h"
test -x "$prefix/bin/iconmaker"
test -x "$prefix/bin/icondump"

# CMake package.
cmake -S "$consumer" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

# pkg-config file.
libdir=$(dirname "$(find "$prefix" -name iconlib.pc | head -n 1)")
export PKG_CONFIG_PATH=$libdir
# shellcheck disable=SC2046
# shellcheck disable=SC2086
"$cc" -std=c11 $flags -o "$work/consumer-pc" "$consumer/main.c" $(pkg-config --cflags --libs iconlib)
"$work/consumer-pc"
echo "installed package found through CMake and pkg-config"

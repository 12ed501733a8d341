#!/usr/bin/env bash
# build_shared.sh SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER C_FLAGS CXX_FLAGS
# Configures the library as a shared library (no tests, benchmarks or fuzz
# targets, and GoogleTest hidden as if it were not
# installed), builds it with the given toolchain and installs it into
# WORK_DIR/prefix, for the tests that use the shared library.
set -euo pipefail
src=$1 work=$2 cc=$3 cxx=$4 cflags=$5 cxxflags=$6
. "$(dirname "$0")/../support/scratch_folder.sh"
scratch_folder "$work"
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
      -DICONLIB_BUILD_TESTS=OFF -DICONLIB_BUILD_BENCH=OFF -DICONLIB_BUILD_FUZZ_TARGETS=OFF \
      -DICONLIB_INSTALL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON --no-warn-unused-cli \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" >"$work/configure.log"
cmake --build "$work/build" -j4 >"$work/build.log"
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
echo "shared library installed in $work/prefix"

#!/usr/bin/env bash
# subproject.sh SOURCE_DIR C_COMPILER CXX_COMPILER C_FLAGS CXX_FLAGS
# Builds tests/install/subproject (iconlib through add_subdirectory) with
# GoogleTest hidden as if it were not installed, and runs its program.
set -euo pipefail
src=$1 cc=$2 cxx=$3 cflags=$4 cxxflags=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S "$src/tests/install/subproject" -B "$work" -DICONLIB_SOURCE="$src" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
      -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON --no-warn-unused-cli \
      -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags" >"$work/configure.log" \
    || { cat "$work/configure.log"; exit 1; }
if [ -f "$work/CTestTestfile.cmake" ] && grep -q add_test -r "$work" --include=CTestTestfile.cmake; then
    echo "the sub-project registered iconlib's tests"; exit 1
fi
cmake --build "$work" -j4 >"$work/build.log" || { tail -n 40 "$work/build.log"; exit 1; }
"$work/consumer"
echo "iconlib builds inside another project, without its tests"

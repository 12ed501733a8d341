#!/usr/bin/env bash
# shared_build.sh SOURCE_DIR WORK_DIR
# The whole project as a packager builds it: configured with
# -DBUILD_SHARED_LIBS=ON and every target it then has (the programs, the
# benchmarks where Google Benchmark is, the fuzz targets with their seed
# replays), warnings as errors; built; each fuzz target replayed over its seed
# corpus; installed into WORK_DIR/prefix. Against that installation: the C
# consumers (a C-only CMake project through find_package(iconlib), the PNG
# library's through find_package(iconlib COMPONENTS png)), the README's
# example, the installed programs, and the Python package's tests.
set -euo pipefail
src=$(cd "$1" && pwd)
work=$2
. "$(dirname "$0")/../support/scratch_folder.sh"
scratch_folder "$work"
work=$(cd "$work" && pwd)
build=$work/build prefix=$work/prefix
flags="-Wall -Wextra -Wpedantic -Werror"

echo "-- configure and build (BUILD_SHARED_LIBS=ON)"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >"$work/configure.log"
cmake --build "$build" -j 8 >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; exit 1; }
so=$(find "$build" -maxdepth 1 -name 'libiconlib.so.*.*' | head -n 1)
[ -n "$so" ] || { echo "the shared build made no libiconlib.so"; exit 1; }

echo "-- fuzz targets over their seed corpora"
replayed=0
for target in "$build"/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    "$target" "$src/fuzz/corpus/${name#fuzz_}" >"$work/$name.log" 2>&1 ||
        { cat "$work/$name.log"; echo "$name failed"; exit 1; }
    replayed=$((replayed + 1))
done
((replayed > 0)) || { echo "no fuzz target was built"; exit 1; }
echo "$replayed fuzz targets replayed their seeds"

echo "-- install, and the consumers against the installation"
cmake --install "$build" --prefix "$prefix" >/dev/null
installed=$(find "$prefix" -name 'libiconlib.so' | head -n 1)
[ -n "$installed" ] || { echo "no libiconlib.so installed"; exit 1; }
if find "$prefix" -name 'libiconlib.a' | grep -q .; then
    echo "the shared build installed a static core library"; exit 1
fi

cmake -S "$src/tests/install/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DEXAMPLE_SOURCE="$src/examples/edit_pixel.c" -DCMAKE_C_FLAGS="$flags" >"$work/consumer.log"
cmake --build "$work/consumer" >>"$work/consumer.log"
"$work/consumer/consumer"
"$work/consumer/edit_pixel" "$src/examples/grey16.ico" "$work/edited.ico" >"$work/example.out"
grep -q '^painted: 1$' "$work/example.out"
ldd "$work/consumer/consumer" | grep "$(dirname "$installed")/libiconlib\.so" >/dev/null ||
    { echo "the consumer does not use the installed shared library"; ldd "$work/consumer/consumer"; exit 1; }

if [ -f "$prefix/include/iconlib/iconlib_png.h" ]; then
    cmake -S "$src/tests/png/consumer" -B "$work/png-consumer" -DCMAKE_PREFIX_PATH="$prefix" \
          -DCMAKE_C_FLAGS="$flags" >"$work/png-consumer.log"
    cmake --build "$work/png-consumer" >>"$work/png-consumer.log"
    "$work/png-consumer/consumer"
fi

# The installed programs find the library beside them.
"$prefix/bin/icondump" "$src/examples/grey16.ico" >/dev/null
if [ -x "$prefix/bin/iconconv" ]; then
    "$prefix/bin/iconconv" list "$src/examples/grey16.ico" >/dev/null
fi
echo "consumers, the example and the installed programs run on the shared library"

echo "-- the Python package's tests against the installed library"
status=0
bash "$src/tests/python/run_pytest.sh" "$prefix" "$src" "$build" "$work/python" cc || status=$?
if [ "$status" -eq 77 ]; then
    echo "the Python tests were skipped"
elif [ "$status" -ne 0 ]; then
    exit "$status"
fi
echo "shared build passed"

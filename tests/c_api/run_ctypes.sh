#!/usr/bin/env bash
# run_ctypes.sh SHARED_PREFIX SOURCE_DIR C_COMPILER [SANITIZE_LINK_FLAGS]
# Runs test_ctypes.py with Debian's Python against the shared library in
# SHARED_PREFIX. Exit 77 (a skip) when that Python or the library is absent.
# A library built under sanitizers needs their run time loaded first, ahead
# of the interpreter (whose own allocations are not checked for leaks).
set -euo pipefail
prefix=$1 src=$2 cc=$3 sanitize=${4:-}
python=/usr/bin/python3
[ -x "$python" ] || { echo "no $python: skipped"; exit 77; }
library=$(find "$prefix" -name 'libiconlib.so' 2>/dev/null | head -n 1)
[ -n "$library" ] || { echo "no shared library under $prefix: skipped"; exit 77; }
preload=()
if [[ $sanitize == *address* ]]; then preload+=("$("$cc" -print-file-name=libasan.so)"); fi
if [[ $sanitize == *undefined* ]]; then preload+=("$("$cc" -print-file-name=libubsan.so)"); fi
if ((${#preload[@]})); then
    export LD_PRELOAD="${preload[*]}" ASAN_OPTIONS=detect_leaks=0
fi
exec "$python" "$src/tests/c_api/test_ctypes.py" "$library" "$src/examples/grey16.ico" 16 16 1

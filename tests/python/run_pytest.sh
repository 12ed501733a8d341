#!/usr/bin/env bash
# run_pytest.sh SHARED_PREFIX SOURCE_DIR BUILD_DIR WORK_DIR C_COMPILER [SANITIZE_LINK_FLAGS]
# Installs the Python package (python/) from a copy of it with pip
# --no-build-isolation against the shared library installed in SHARED_PREFIX
# (ICONLIB_PREFIX, as a packager builds it), into WORK_DIR, and runs the pytest suite of tests/python
# with Debian's Python against that library. The source tree is left as it
# was (no build directory, no caches). Exit 77 (a skip) where that Python,
# pytest, pip or the shared library is missing, and where pytest collects no
# test.
set -euo pipefail
prefix=$1 src=$2 build=$3 work=$4 cc=$5 sanitize=${6:-}
python=/usr/bin/python3
[ -x "$python" ] || { echo "no $python: skipped"; exit 77; }
"$python" -c 'import pytest' 2>/dev/null || { echo "no pytest for $python: skipped"; exit 77; }
"$python" -m pip --version >/dev/null 2>&1 || { echo "no pip for $python: skipped"; exit 77; }
library=$(find "$prefix" -name 'libiconlib.so' 2>/dev/null | head -n 1)
[ -n "$library" ] || { echo "no shared library under $prefix: skipped"; exit 77; }

. "$(dirname "$0")/../support/scratch_folder.sh"
scratch_folder "$work"
cp -r "$src/python" "$work/package"
ICONLIB_PREFIX=$prefix PIP_NO_CACHE_DIR=1 \
    "$python" -m pip install --quiet --disable-pip-version-check --root-user-action=ignore \
    --no-build-isolation --no-deps --no-index --target "$work/site" "$work/package" \
    >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }

export ICONLIB_LIBRARY=$library
export PYTHONPATH=$work/site
export PYTHONDONTWRITEBYTECODE=1
export ICONLIB_TEST_SOURCE_DIR=$src
export ICONLIB_TEST_BUILD_DIR=$build
export ICONLIB_TEST_INCLUDE_DIR=$prefix/include/iconlib
export ICONLIB_TEST_CC=$cc
# A library built under sanitizers needs their run time loaded first, ahead
# of the interpreter (whose own allocations are not checked for leaks).
preload=()
if [[ $sanitize == *address* ]]; then preload+=("$("$cc" -print-file-name=libasan.so)"); fi
if [[ $sanitize == *undefined* ]]; then preload+=("$("$cc" -print-file-name=libubsan.so)"); fi
if ((${#preload[@]})); then
    export LD_PRELOAD="${preload[*]}" ASAN_OPTIONS=detect_leaks=0
fi
cd "$work"
status=0
"$python" -m pytest -q -p no:cacheprovider --rootdir "$src/tests/python" \
    "$src/tests/python" || status=$?
# 5: no test was collected (every one skipped at import), not a failure.
if [ "$status" -eq 5 ]; then echo "pytest collected no test: skipped"; exit 77; fi
exit "$status"

#!/usr/bin/env bash
# venv_install.sh SOURCE_DIR BUILD_DIR WORK_DIR C_COMPILER
# The Python package's set-up as its README gives it, on a tree where nothing
# was built: a fresh virtual environment of Debian's Python (with the
# system's site packages, for Debian's setuptools, Pillow and pytest), then
# `pip install --no-build-isolation` of python/ from a copy of the source
# tree, nothing fetched. The copy is then removed, and the package's tests
# run from outside any tree against what pip installed: the library inside
# the package, not ICONLIB_LIBRARY. Exit 77 (a skip) where that Python, its
# venv module, pip, pytest or CMake is missing.
set -euo pipefail
src=$1 build=$2 work=$3 cc=$4
python=/usr/bin/python3
[ -x "$python" ] || { echo "no $python: skipped"; exit 77; }
"$python" -c 'import pytest' 2>/dev/null || { echo "no pytest for $python: skipped"; exit 77; }
"$python" -m pip --version >/dev/null 2>&1 || { echo "no pip for $python: skipped"; exit 77; }
command -v cmake >/dev/null || { echo "no cmake: skipped"; exit 77; }

. "$(dirname "$0")/../support/scratch_folder.sh"
scratch_folder "$work"
venv=$work/venv
"$python" -m venv --system-site-packages "$venv" >"$work/venv.log" 2>&1 ||
    { cat "$work/venv.log"; echo "$python -m venv does not work here (python3-venv): skipped"; exit 77; }

# The tree as a fresh clone has it.
tree=$work/tree
bash "$(dirname "$0")/copy_tree.sh" "$src" "$tree"

unset ICONLIB_LIBRARY ICONLIB_PREFIX PYTHONPATH
export PIP_NO_CACHE_DIR=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PYTHONDONTWRITEBYTECODE=1
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
"$venv/bin/python" -m pip install --no-build-isolation --no-index --no-deps "$tree/python" \
    >"$work/pip.log" 2>&1 || { tail -n 60 "$work/pip.log"; exit 1; }
rm -rf "$tree"

# What was installed holds the library and uses it, from anywhere.
cd "$work"
"$venv/bin/python" - "$venv" <<'PY'
import os, sys
import iconlib
from iconlib import _native
venv = os.path.realpath(sys.argv[1])
package = os.path.dirname(os.path.realpath(iconlib.__file__))
lib = _native.native()
where = os.path.realpath(lib.path)
assert package.startswith(venv + os.sep), f"iconlib imported from {package}, not the venv"
assert os.path.dirname(where) == package, f"the library in use is {where}, not the package's"
assert lib.png_codec is not None, "the package was built without its PNG codec"
document = iconlib.from_pictures([(256, 256, bytes([9, 99, 199, 255]) * 256 * 256)])
assert [image.kind for image in iconlib.load(document.to_bytes())] == ["png"]
print("installed in", package, "with", os.path.basename(where), "library", iconlib.library_version())
PY
# ICONLIB_LIBRARY still names the library to use, ahead of the package's own.
ICONLIB_LIBRARY=$work/no-such-library.so "$venv/bin/python" -c '
import iconlib
try:
    iconlib.load(b"")
except iconlib.Unavailable as error:
    assert "ICONLIB_LIBRARY=" in str(error), error
else:
    raise SystemExit("ICONLIB_LIBRARY was not used")
'

export ICONLIB_TEST_SOURCE_DIR=$src
export ICONLIB_TEST_BUILD_DIR=$build
export ICONLIB_TEST_INCLUDE_DIR=$src/lib/include/iconlib
export ICONLIB_TEST_CC=$cc
status=0
"$venv/bin/python" -m pytest -q -p no:cacheprovider --rootdir "$src/tests/python" \
    "$src/tests/python" || status=$?
if [ "$status" -eq 5 ]; then echo "pytest collected no test: skipped"; exit 77; fi
exit "$status"

#!/usr/bin/env bash
# build_wheel.sh SOURCE_DIR WORK_DIR
# Builds a wheel of the Python package locally (python3 -m build --wheel
# --no-isolation, nothing fetched) from a copy of the source tree, as its
# README says, and checks what it holds: the modules, the type marker, the
# core library built into it, the PNG codec object and the build record.
# Exit 77 (a skip) where Debian's Python, its build module or CMake is
# missing.
set -euo pipefail
src=$1 work=$2
python=/usr/bin/python3
[ -x "$python" ] || { echo "no $python: skipped"; exit 77; }
"$python" -m build --version >/dev/null 2>&1 || { echo "no python3-build: skipped"; exit 77; }
command -v cmake >/dev/null || { echo "no cmake: skipped"; exit 77; }
. "$(dirname "$0")/../support/scratch_folder.sh"
scratch_folder "$work"
bash "$(dirname "$0")/copy_tree.sh" "$src" "$work/tree"
unset ICONLIB_PREFIX
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
"$python" -m build --wheel --no-isolation --outdir "$work/dist" "$work/tree/python" \
    >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log"; exit 1; }
wheel=$(find "$work/dist" -name 'iconlib-*.whl' | head -n 1)
[ -n "$wheel" ] || { echo "no wheel in $work/dist"; exit 1; }
"$python" - "$wheel" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
need = ["iconlib/__init__.py", "iconlib/_native.py", "iconlib/documents.py",
        "iconlib/pictures.py", "iconlib/programs.py", "iconlib/animations.py",
        "iconlib/pillow.py", "iconlib/py.typed", "iconlib/_build_config.py",
        "iconlib/libiconlib.so.0"]
missing = [n for n in need if n not in names]
if not any(n.startswith("iconlib/_png") and n.endswith(".so") for n in names):
    missing.append("iconlib/_png*.so")
if missing:
    sys.exit(f"{sys.argv[1]} lacks {missing}: {names}")
print(sys.argv[1], "holds", len(names), "files")
PY

#!/usr/bin/env bash
# build_wheel.sh SHARED_PREFIX SOURCE_DIR WORK_DIR
# Builds a wheel of the Python package locally (python3 -m build --wheel
# --no-isolation, nothing fetched) from a copy of python/, against the
# shared library installed in SHARED_PREFIX, and checks what it holds: the
# modules, the type marker, the PNG codec object and the recorded library
# directory. Exit 77 (a skip) where Debian's Python, its build module or the
# shared library is missing.
set -euo pipefail
prefix=$1 src=$2 work=$3
python=/usr/bin/python3
[ -x "$python" ] || { echo "no $python: skipped"; exit 77; }
"$python" -m build --version >/dev/null 2>&1 || { echo "no python3-build: skipped"; exit 77; }
library=$(find "$prefix" -name 'libiconlib.so' 2>/dev/null | head -n 1)
[ -n "$library" ] || { echo "no shared library under $prefix: skipped"; exit 77; }
rm -rf "$work"
mkdir -p "$work"
cp -r "$src/python" "$work/package"
PKG_CONFIG_PATH="$(dirname "$library")/pkgconfig" \
    "$python" -m build --wheel --no-isolation --outdir "$work/dist" "$work/package" \
    >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
wheel=$(find "$work/dist" -name 'iconlib-*.whl' | head -n 1)
[ -n "$wheel" ] || { echo "no wheel in $work/dist"; exit 1; }
"$python" - "$wheel" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
need = ["iconlib/__init__.py", "iconlib/_native.py", "iconlib/pillow.py", "iconlib/py.typed",
        "iconlib/_build_config.py"]
missing = [n for n in need if n not in names]
if not any(n.startswith("iconlib/_png") and n.endswith(".so") for n in names):
    missing.append("iconlib/_png*.so")
if missing:
    sys.exit(f"{sys.argv[1]} lacks {missing}: {names}")
print(sys.argv[1], "holds", len(names), "files")
PY

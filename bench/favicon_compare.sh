#!/usr/bin/env bash
# The one-command favicon, whole processes side by side (hyperfine), one run:
#
#   bench/favicon_compare.sh [BUILD_DIR] [PICTURE]
#
# Each command makes a six-image icon (16, 24, 32, 48, 64 and 256 pixels) from
# the same 1024 x 1024 picture (default: examples/logo.png) into a private
# temporary directory: iconconv create --sizes default (BUILD_DIR, default
# build/default, a Release build), Pillow's save(sizes=...) through
# /usr/bin/python3 (interpreter start and import included, as a user runs it),
# and ImageMagick's convert -define icon:auto-resize=... (/usr/bin/convert).
# Prints hyperfine's table (means, with the ratios to the fastest).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
picture=${2:-$root/examples/logo.png}
iconconv=$build/tools/iconconv/iconconv
[ -x "$iconconv" ] || { echo "no $iconconv: build the default preset first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "no hyperfine" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$picture" "$work/logo.png"
cd "$work"

sizes_py='[(16, 16), (24, 24), (32, 32), (48, 48), (64, 64), (256, 256)]'
hyperfine --warmup 3 --min-runs 20 --export-markdown "$work/table.md" \
    -n "iconconv create --sizes default" \
    "'$iconconv' create --sizes default -o iconconv.ico logo.png" \
    -n "Pillow save(sizes=...)" \
    "/usr/bin/python3 -c \"from PIL import Image; Image.open('logo.png').save('pillow.ico', sizes=$sizes_py)\"" \
    -n "ImageMagick icon:auto-resize" \
    "/usr/bin/convert logo.png -define icon:auto-resize=256,64,48,32,24,16 magick.ico" >&2
cat "$work/table.md"
for f in iconconv.ico pillow.ico magick.ico; do
    printf '%s: %s bytes, sizes %s\n' "$f" "$(stat -c %s "$f")" \
        "$(/usr/bin/python3 -c "from PIL import Image; print(sorted(Image.open('$f').info['sizes']))")"
done

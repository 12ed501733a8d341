#!/usr/bin/env bash
# iconconv beside icotool and ImageMagick, whole processes, in one hyperfine run.
#
#   bench/iconconv_compare.sh [BUILD_DIR]
#
# BUILD_DIR (default build/default, a Release build) must hold
# tools/iconconv/iconconv. In a private temporary directory, Pillow writes the
# pictures: a 32 x 32 four-colour picture and soft-alpha gradients of 16, 24,
# 32, 48, 64, 128 and 256 pixels. icotool makes the multi-entry file from them
# (a 4-bit palette image, six 32-bit bitmaps, a 256-pixel PNG entry; 140 KB).
# Then hyperfine (5 warm-up runs, 40 runs each) times:
#   extract: iconconv extract -o DIR, icotool -x -o DIR, convert FILE DIR/m-%d.png
#   create:  iconconv create -o OUT and icotool -c -o OUT from the seven gradients
#            (iconconv: 32-bit bitmaps and a PNG entry; icotool: 32-bit bitmaps)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
iconconv=$build/tools/iconconv/iconconv
[ -x "$iconconv" ] || { echo "no $iconconv: build the default preset first" >&2; exit 1; }
for tool in hyperfine icotool /usr/bin/convert /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "no $tool" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
/usr/bin/python3 - <<'PY'
from PIL import Image
for s in (16, 24, 32, 48, 64, 128, 256):
    im = Image.new("RGBA", (s, s))
    im.putdata([(x * 255 // s, y * 255 // s, (x * y) & 255,
                 0 if (x < s // 4 and y < s // 4) else 64 + (x + y) % 192)
                for y in range(s) for x in range(s)])
    im.save("soft%d.png" % s)
im = Image.new("RGBA", (32, 32))
im.putdata([((i % 4) * 80, 0, 255 - (i % 4) * 60, 255) for i in range(1024)])
im.save("flat32.png")
PY
soft="soft16.png soft24.png soft32.png soft48.png soft64.png soft128.png soft256.png"
icotool -c -o multi.ico -b 4 flat32.png -b 32 soft16.png -b 32 soft24.png -b 32 soft32.png \
    -b 32 soft48.png -b 32 soft64.png -b 32 soft128.png -r soft256.png
mkdir -p x-iconconv x-icotool x-magick
hyperfine -N --warmup 5 --runs 40 \
    "$iconconv extract -o x-iconconv multi.ico" \
    "icotool -x -o x-icotool multi.ico" \
    "/usr/bin/convert multi.ico x-magick/m-%d.png" \
    "$iconconv create -o c-iconconv.ico $soft" \
    "icotool -c -o c-icotool.ico $soft"

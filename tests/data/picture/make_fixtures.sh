#!/usr/bin/env bash
# Makes the true-colour fixtures: ICO files whose 24- and 32-bit entries were
# written by other tools. The tests load each with iconlib, render every
# 16/24/32-bit entry, and compare the pictures with what Pillow and ImageMagick
# decode from the same file at test time.
#
#   make_fixtures.sh [OUTDIR]     (default: this script's directory)
#
# Needs /usr/bin/convert (ImageMagick), icotool (icoutils) and /usr/bin/python3
# with Pillow. Source pictures (16 x 16, 13 x 7: an odd width leaves padding in
# the mask rows, 48 x 48) have fully transparent, partly transparent and opaque
# pixels; the "o" sources are the same pictures opaque.
#
# What each writer gives:
#   convert      32-bit entries for every picture below 256 pixels, opaque or
#                not (it writes no 24-bit entries); BytesInRes and biSizeImage
#                count the AND mask.
#   icotool -b   24 or 32 bits as asked; at 24 bits the AND mask comes from the
#                picture's alpha (below 128 masked).
#   Pillow       bitmap_format="bmp": 32-bit entries without an AND mask plane.
#   mixed        icotool with a palette and a 32-bit entry in one file.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

/usr/bin/python3 - <<'PY'
from PIL import Image

def picture(w, h, opaque):
    im = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            if opaque:
                a = 255
            elif (x + 2 * y) % 7 == 0:
                a = 0
            elif (x * y) % 3 == 0:
                a = 255
            else:
                a = (x * 37 + y * 11) % 256
            im.putpixel((x, y), ((x * 29 + 7) % 256, (y * 53 + 100) % 256,
                                 (x * y * 5 + 30) % 256, a))
    return im

for w, h in [(16, 16), (13, 7), (48, 48)]:
    picture(w, h, False).save("s%dx%d.png" % (w, h))
    picture(w, h, True).convert("RGB").save("o%dx%d.png" % (w, h))
picture(48, 48, False).save("pil_32.ico", format="ICO", bitmap_format="bmp",
                            sizes=[(16, 16), (48, 48)])
PY

set -x
/usr/bin/convert s16x16.png s13x7.png s48x48.png ico:im_32.ico
/usr/bin/convert o16x16.png o13x7.png ico:im_32_opaque.ico
/usr/bin/icotool -c -b 32 -o it_32.ico s16x16.png s13x7.png
/usr/bin/icotool -c -b 24 -o it_24.ico s16x16.png s13x7.png
/usr/bin/icotool -c -b 24 -o it_24_opaque.ico o16x16.png o13x7.png
/usr/bin/icotool -c -o mixed.ico -b 8 o13x7.png -b 32 s16x16.png -b 24 s13x7.png
cp im_32.ico im_32_opaque.ico it_32.ico it_24.ico it_24_opaque.ico pil_32.ico mixed.ico "$out"/

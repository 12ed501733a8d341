#!/usr/bin/env bash
# Apple icon files and a web site's icon set, whole processes side by side
# (hyperfine), one run:
#
#   bench/icns_compare.sh [BUILD_DIR] [PICTURE]
#
# From the same 1024 x 1024 picture (default: examples/logo.png), each in a
# private temporary directory:
#   - iconconv create --sizes mac -o app.icns (BUILD_DIR, default
#     build/default, a Release build) beside Pillow's ICNS save
#     (Image.open(...).save('pillow.icns')), which writes its PNG kinds from
#     the same picture;
#   - iconconv favicon -o site beside the same set made with Pillow
#     (favicon.ico of 16, 32 and 48, the 180 touch icon on white, 192 and
#     512, the maskable 512 with the picture at 80 %, the manifest).
# Pillow runs through /usr/bin/python3, interpreter start and import
# included, as a user runs it. Prints hyperfine's tables (means, and the
# ratios to the fastest).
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

cat > pillow_favicon.py <<'PY'
import json, os
from PIL import Image
src = Image.open("logo.png").convert("RGBA")
os.makedirs("pillow-site", exist_ok=True)
src.save("pillow-site/favicon.ico", sizes=[(16, 16), (32, 32), (48, 48)])
def on_white(im):
    back = Image.new("RGBA", im.size, (255, 255, 255, 255))
    back.alpha_composite(im)
    return back
on_white(src.resize((180, 180), Image.LANCZOS)).save("pillow-site/apple-touch-icon.png")
for n in (192, 512):
    src.resize((n, n), Image.LANCZOS).save("pillow-site/icon-%d.png" % n)
mask = Image.new("RGBA", (512, 512), (255, 255, 255, 255))
mask.alpha_composite(src.resize((410, 410), Image.LANCZOS), (51, 51))
mask.save("pillow-site/icon-mask-512.png")
icons = [{"src": "icon-192.png", "sizes": "192x192", "type": "image/png", "purpose": "any"},
         {"src": "icon-512.png", "sizes": "512x512", "type": "image/png", "purpose": "any"},
         {"src": "icon-mask-512.png", "sizes": "512x512", "type": "image/png",
          "purpose": "maskable"}]
json.dump({"name": "logo", "icons": icons}, open("pillow-site/site.webmanifest", "w"))
PY

hyperfine --warmup 3 --min-runs 15 --export-markdown "$work/icns.md" \
    -n "iconconv create --sizes mac" "'$iconconv' create --sizes mac -o app.icns logo.png" \
    -n "Pillow ICNS save" \
    "/usr/bin/python3 -c \"from PIL import Image; Image.open('logo.png').save('pillow.icns')\"" >&2
hyperfine --warmup 3 --min-runs 15 --export-markdown "$work/favicon.md" \
    -n "iconconv favicon" "'$iconconv' favicon -o site logo.png" \
    -n "Pillow, the same set" "/usr/bin/python3 pillow_favicon.py" >&2
cat "$work/icns.md"
echo
cat "$work/favicon.md"
echo
printf 'app.icns: %s bytes; pillow.icns: %s bytes\n' "$(stat -c %s app.icns)" "$(stat -c %s pillow.icns)"
printf 'site: %s bytes; pillow-site: %s bytes\n' "$(cat site/* | wc -c)" "$(cat pillow-site/* | wc -c)"

#!/usr/bin/env bash
# Makes the peer fixtures: ICO and CUR files written by other tools at 1, 4
# and 8 bits per pixel, each with the decoding that its own tool gives
# (FILE.pam: a PAM stream, one RGB_ALPHA image per directory entry, in
# directory order). The tests load FILE with iconlib and compare its pixels
# and transparency with FILE.pam.
#
#   make_fixtures.sh [OUTDIR]     (default: this script's directory)
#
# Needs /usr/bin/convert (ImageMagick), icotool (icoutils), ppmtowinicon,
# winicontopam, pamtopng and pngtopam (netpbm), and /usr/bin/python3 with
# Pillow. Each file has two images, 16 x 16 and 13 x 7 (an odd width, so rows
# carry padding bits); Pillow's have 32 x 32 and 32 x 7 (see below). Source
# pictures come from peer_tool.py `source`: palette index 0 black, transparent
# pixels black with alpha 0 (icotool writes a 1-bit image with transparency
# only when the transparent colour is one of its two). Running it again gives
# byte-identical files with the Debian 12 peers.
#
# What each peer can write, and so what is here:
#   ImageMagick  ICO at 1 (opaque only: a transparent colour costs a palette
#                slot, which makes it 4 bits), 4 and 8 bits; no cursors.
#   icotool      ICO and CUR (--cursor, hotspot 3,5) at 1, 4 and 8 bits.
#   ppmtowinicon ICO at 1, 4 and 8 bits, mask from a PGM; the colour plane
#                keeps the picture's colour under the mask.
#   Pillow       ICO at 1 (mode "1") and 8 (mode "P") bits; it writes every
#                AND mask bit 0, so its files are opaque. Pillow 9.4 packs the
#                AND mask rows without padding them to 32 bits, and gives every
#                image the mask of the largest size; only widths that are a
#                multiple of 32 come out right (the smaller image's mask is then
#                merely too long). Its 1-bit palette has reserved byte 0xFF in
#                the white entry, which iconlib reports as ICON_WARN_PALETTE.
#                It stores only the palette entries an image has (biClrUsed
#                says how many), so its 8-bit images get a full 256-entry
#                palette here: a reader takes 2^biBitCount entries.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here}
mkdir -p "$out"
out=$(cd "$out" && pwd)
tool=(/usr/bin/python3 "$here/peer_tool.py")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Show every command that makes a fixture, then run it. `to FILE CMD...`
# runs CMD with its output into FILE.
run() {
    printf '+ %s\n' "$*"
    "$@"
}
to() {
    local file=$1
    shift
    "$@" >"$file"
}

# Source pictures: s<W>[x<H>]_<COLOURS>_<MODE>.pam (plus .png, and .ppm/.pgm for xor).
for colours in 2 11 200; do
    for size in "16 16" "13 7" "32 32" "32 7"; do
        set -- $size
        for mode in masked opaque xor; do
            name=s$1_${colours}_$mode
            [ "$1 $2" = "32 7" ] && name=s32x7_${colours}_$mode
            "${tool[@]}" source "$1" "$2" "$colours" "$mode" "$name.pam"
            pamtopng "$name.pam" >"$name.png"
        done
    done
done

depth_colours() { case $1 in 1) echo 2 ;; 4) echo 11 ;; 8) echo 200 ;; esac; }

# Decoding by icotool: extract each image to PNG, then to PAM.
icotool_decode() {
    local file=$1 count i
    count=$(icotool -l "$file" | wc -l)
    : >"$file.pam"
    for ((i = 1; i <= count; i++)); do
        icotool -x -i "$i" -o "$work/x.png" "$file"
        pngtopam -alphapam "$work/x.png" >>"$file.pam"
    done
}

for depth in 1 4 8; do
    c=$(depth_colours "$depth")
    mode=masked
    [ "$depth" = 1 ] && mode=opaque
    run /usr/bin/convert "s16_${c}_$mode.pam" "s13_${c}_$mode.pam" -type PaletteAlpha \
        "$out/im_$depth.ico"
    run /usr/bin/convert "ico:$out/im_$depth.ico" -depth 8 "pam:$out/im_$depth.ico.pam"

    run icotool -c -o "$out/it_$depth.ico" "s16_${c}_masked.png" "s13_${c}_masked.png"
    run icotool_decode "$out/it_$depth.ico"
    run icotool -c --cursor --hotspot-x=3 --hotspot-y=5 -o "$out/it_$depth.cur" \
        "s16_${c}_masked.png" "s13_${c}_masked.png"
    run icotool_decode "$out/it_$depth.cur"

    run ppmtowinicon -andpgms -output="$out/nb_$depth.ico" \
        "s16_${c}_xor.ppm" "s16_${c}_xor.pgm" "s13_${c}_xor.ppm" "s13_${c}_xor.pgm"
    run to "$out/nb_$depth.ico.pam" winicontopam -allimages "$out/nb_$depth.ico"

    if [ "$depth" != 4 ]; then
        run "${tool[@]}" pillow-write "$depth" "$out/pil_$depth.ico" "s32_${c}_$mode.pam" \
            "s32x7_${c}_$mode.pam"
        run to "$out/pil_$depth.ico.pam" "${tool[@]}" pillow-decode "$out/pil_$depth.ico"
    fi
done

#!/usr/bin/env bash
# iconconv theme beside a script of one iconconv convert per file, both ways
# over an installed Xcursor theme, in one hyperfine run.
#
#   bench/theme_compare.sh [BUILD_DIR] [THEME_DIR]
#
# BUILD_DIR (default build/default, a Release build) must hold
# tools/iconconv/iconconv; THEME_DIR defaults to /usr/share/icons/Adwaita
# (Debian's adwaita-icon-theme). No tool that converts whole cursor sets is
# packaged for Debian or npm, so the peer is what a user would script with
# the single-file converter: for each role the theme has, iconconv convert
# of its file (and, towards Linux, ln -s for each other name), with the
# install.inf or index.theme left out. hyperfine (3 warm-up runs, 20 runs
# each) times:
#   to Windows: iconconv theme -o OUT THEME   beside   the per-file script
#   to Linux:   iconconv theme -o OUT SCHEME  beside   the per-file script
# Every run starts with OUT removed (hyperfine --prepare).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
theme=${2:-/usr/share/icons/Adwaita}
iconconv=$build/tools/iconconv/iconconv
[ -x "$iconconv" ] || { echo "no $iconconv: build the default preset first" >&2; exit 1; }
[ -d "$theme/cursors" ] || { echo "no Xcursor theme at $theme" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "no hyperfine" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The roles: registry name, then the Xcursor names (the first is the file).
roles='Arrow left_ptr default arrow top_left_arrow
Help question_arrow help whats_this left_ptr_help
AppStarting left_ptr_watch progress half-busy
Wait watch wait
Crosshair crosshair cross tcross
IBeam xterm text ibeam
NWPen pencil
No circle not-allowed crossed_circle no-drop
SizeNS sb_v_double_arrow ns-resize v_double_arrow size_ver row-resize
SizeWE sb_h_double_arrow ew-resize h_double_arrow size_hor col-resize
SizeNWSE bd_double_arrow nwse-resize size_fdiag
SizeNESW fd_double_arrow nesw-resize size_bdiag
SizeAll fleur move all-scroll size_all
UpArrow center_ptr up-arrow
Hand hand2 pointer hand1 pointing_hand'

"$iconconv" theme -o scheme "$theme"
# The per-file scripts, written out once with the theme's own file names.
{
    echo 'mkdir -p w'
    while read -r role names; do
        for n in $names; do
            [ -e "$theme/cursors/$n" ] || continue
            ext=cur
            [ -e "scheme/$role.ani" ] && ext=ani
            echo "$iconconv convert '$theme/cursors/$n' w/$role.$ext"
            break
        done
    done <<<"$roles"
} >to_windows.sh
{
    echo 'mkdir -p l/cursors'
    while read -r role names; do
        set -- $names
        for f in scheme/$role.cur scheme/$role.ani; do
            [ -e "$f" ] || continue
            echo "$iconconv convert --to xcursor $f l/cursors/$1"
            first=$1
            shift
            for n in "$@"; do echo "ln -s $first l/cursors/$n"; done
        done
    done <<<"$roles"
} >to_linux.sh
echo "theme: $theme ($(ls "$theme/cursors" | wc -l) names), scheme: $(ls scheme | wc -l) files," \
    "$(du -sh scheme | cut -f1)"
hyperfine --warmup 3 --runs 20 \
    --prepare 'rm -rf out w' -n "theme to Windows: iconconv theme" "$iconconv theme -o out $theme" \
    --prepare 'rm -rf out w' -n "theme to Windows: convert per file" "bash to_windows.sh" \
    --prepare 'rm -rf out l' -n "scheme to Linux: iconconv theme" "$iconconv theme -o out scheme" \
    --prepare 'rm -rf out l' -n "scheme to Linux: convert per file" "bash to_linux.sh"

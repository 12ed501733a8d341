#!/usr/bin/env bash
# real_files.sh [DIR]: the Apple icon files that Debian packages ship, for the
# tests that read them beside Pillow and icns2png. Each package is fetched
# (not installed: nothing it depends on is needed) and its .icns files are
# copied to DIR (default /var/tmp/iconlib-icns) as PACKAGE--NAME.icns.
# A package that cannot be fetched is left out; the tests skip what is missing.
set -uo pipefail
dir=${1:-/var/tmp/iconlib-icns}
packages=(pypy3-lib python3-pygame python3-electrum)
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for p in "${packages[@]}"; do
    ls "$dir/$p--"*.icns >/dev/null 2>&1 && continue
    (cd "$work" && apt-get download -q "$p" >/dev/null 2>&1) || { echo "could not fetch $p" >&2; continue; }
    mkdir -p "$work/$p"
    dpkg -x "$work/${p}_"*.deb "$work/$p"
    find "$work/$p" -name '*.icns' -type f | while read -r f; do
        cp "$f" "$dir/$p--$(basename "$f")"
    done
done
ls "$dir"

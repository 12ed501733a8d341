#!/usr/bin/env bash
# copy_tree.sh SOURCE_DIR DEST_DIR
# Copies the source tree as a fresh clone has it into DEST_DIR: the tracked
# and the new files of a git checkout (none of its build directories or
# ignored files), or, outside git, everything but the build directories.
set -euo pipefail
src=$1 dest=$2
mkdir -p "$dest"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    # (--ignore-failed-read: a tracked file deleted in the checkout is left out.)
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        tar -c --null --ignore-failed-read -T - -f - 2>/dev/null) | tar -x -C "$dest"
else
    (cd "$src" && tar -c --exclude=./build --exclude=./build-web --exclude=./web/node_modules \
        --exclude=./python/build -f - .) | tar -x -C "$dest"
fi

#!/usr/bin/env bash
# include_layers.sh LIB_DIR
# Checks every include between subsystem directories of lib/ against the
# layering, bottom up:
#   records   the header records, status codes and undo step: no dependencies
#   image     pixel matrix, palette, icon image, document, palette files
#   ico       file layout, scan lines, reader, writer
#   picture   pictures in and out of images (renders kept blocks)
#   edit      undo history, edits, transforms, kind changes
#   resample  the resampler (records its step through the undo history)
#   dump      the text dump (shows records in their ICO byte form)
set -euo pipefail
lib=$1
declare -A allowed=(
    [records]=""
    [image]="records"
    [ico]="records image"
    [picture]="records image ico"
    [edit]="records image picture"
    [resample]="records image edit"
    [dump]="records image ico picture"
)
status=0
for dir in "${!allowed[@]}"; do
    [ -d "$lib/$dir" ] || continue
    while IFS= read -r line; do
        file=${line%%:*}
        target=$(sed -E 's/.*#include "\.\.\/([a-z_]+)\/.*/\1/' <<<"${line#*:}")
        if [[ " ${allowed[$dir]} " != *" $target "* ]]; then
            echo "layer violation: $file includes $target/ (allowed: ${allowed[$dir]:-none})"
            status=1
        fi
    done < <(grep -H -E '#include "\.\./[a-z_]+/' "$lib/$dir"/* || true)
done
# Includes may only reach other directories through "../dir/": nothing else
# leaves a directory.
if grep -n -E '#include "[^.][a-z_]*/' "$lib"/*/* ; then
    echo "subsystem headers must include other directories as \"../dir/file\""
    status=1
fi
[ $status -eq 0 ] && echo "include layers hold"
exit $status

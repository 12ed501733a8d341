#!/usr/bin/env bash
# include_layers.sh LIB_DIR [OBJECT_DIR]
# include_layers.sh --self-test
# Checks the layering of the subsystem directories of lib/, bottom up:
#   records   the header records, status codes, undo step record, version
#   image     pixel matrix, palette, icon image, document, palette files,
#             undo step lifetimes
#   ico       file layout, scan lines, reader, writer
#   picture   pictures in and out of images (renders kept blocks)
#   icns      Apple icon files (renders their chunks through picture/'s codec)
#   edit      undo history, edits, transforms, kind changes
#   resample  the resampler (records its step through the undo history)
#   dump      the text dump (shows records in their ICO byte form)
#   ani       animated cursors (frames through the ICO reader and writer)
#   resources programs' resources (reads and rebuilds PE trees; judges an
#             icon file put in through ico/'s reader)
# twice: no file includes a header of a directory that its own may not use,
# and (given the compiled objects, laid out as OBJECT_DIR/<dir>/...) no object
# needs a symbol that only a directory it may not use defines. The second
# catches what includes cannot: a function declared low and defined high.
set -euo pipefail

declare -A allowed=(
    [records]=""
    [image]="records"
    [ico]="records image"
    [picture]="records image ico"
    [icns]="records image picture"
    [edit]="records image picture"
    [resample]="records image picture edit"
    [dump]="records image ico picture"
    [ani]="records image ico"
    [resources]="records image ico"
)

check_includes() {
    local lib=$1 status=0 dir line file target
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
    # Includes may only reach other directories through "../dir/", and the
    # public headers (lib/include/iconlib/, one set below every layer) as
    # "iconlib/file": nothing else leaves a directory.
    if grep -n -E '#include "[^.][a-z_]*/' "$lib"/*/* 2>/dev/null | grep -v '#include "iconlib/'; then
        echo "subsystem headers must include other directories as \"../dir/file\""
        status=1
    fi
    return $status
}

# The layer of an object file: the directory under OBJECT_DIR it sits in.
layer_of() {
    local rel=${1#"$2"/}
    echo "${rel%%/*}"
}

# check_symbols OBJECT_DIR [LIB_DIR]: with LIB_DIR, only the objects of
# sources that still exist count (a build tree keeps objects of removed ones).
check_symbols() {
    local objects=$1 lib=${2:-} status=0 object layer symbol rel
    declare -A defined_in=()
    local -a files=()
    while read -r object; do
        rel=${object#"$objects"/}
        if [ -z "$lib" ] || [ -f "$lib/${rel%.o}" ]; then files+=("$object"); fi
    done < <(find "$objects" -name '*.o' | sort)
    if ((${#files[@]} == 0)); then
        echo "no object files under $objects: build the library first"
        return 1
    fi
    for object in "${files[@]}"; do
        layer=$(layer_of "$object" "$objects")
        while read -r symbol; do
            defined_in[$symbol]=$layer
        done < <(nm --defined-only --extern-only "$object" | awk 'NF == 3 {print $3}')
    done
    for object in "${files[@]}"; do
        layer=$(layer_of "$object" "$objects")
        while read -r symbol; do
            local owner=${defined_in[$symbol]:-}
            [ -n "$owner" ] && [ "$owner" != "$layer" ] || continue
            if [[ " ${allowed[$layer]:-} " != *" $owner "* ]]; then
                echo "layer violation: ${object#"$objects"/} needs $symbol from $owner/" \
                     "(allowed: ${allowed[$layer]:-none})"
                status=1
            fi
        done < <(nm --undefined-only "$object" | awk '{print $NF}')
    done
    return $status
}

# The symbol check must see a lower layer that needs a higher one: two small
# objects, an image one calling an edit function, must fail it, and the same
# call the other way round must pass.
self_test() {
    local cc=${CC:-cc} work
    work=$(mktemp -d)
    trap 'rm -rf "$work"' RETURN
    mkdir -p "$work/bad/image" "$work/bad/edit" "$work/good/image" "$work/good/edit"
    printf 'int undo_record(void);\nint image_side(void) { return undo_record(); }\n' >"$work/low.c"
    printf 'int undo_record(void) { return 1; }\n' >"$work/high.c"
    "$cc" -c "$work/low.c" -o "$work/bad/image/low.o"
    "$cc" -c "$work/high.c" -o "$work/bad/edit/high.o"
    "$cc" -c "$work/low.c" -o "$work/good/edit/low.o"
    "$cc" -c "$work/high.c" -o "$work/good/image/high.o"
    if check_symbols "$work/bad" >/dev/null; then
        echo "self-test: an image object needing an edit symbol passed"
        return 1
    fi
    check_symbols "$work/good" || { echo "self-test: an allowed need failed"; return 1; }
    echo "symbol check sees a lower layer needing a higher one"
}

if [ "${1:-}" = --self-test ]; then
    self_test
    exit
fi
lib=$1 objects=${2:-}
status=0
check_includes "$lib" || status=1
if [ -n "$objects" ]; then check_symbols "$objects" "$lib" || status=1; fi
[ $status -eq 0 ] && echo "layers hold (includes${objects:+ and symbols})"
exit $status

# Sourced by the test scripts that are given a scratch folder to work in.
# scratch_folder DIR empties DIR (or makes it) for a fresh run, and marks it as
# one of ours. A folder that holds files but no mark is refused, not removed:
# the scripts take the folder as an argument, and a caller that passes the
# wrong one (a stale CTest file giving the source tree in its place) must lose
# nothing.
scratch_folder() {
    local dir=$1 mark=.iconlib-scratch
    if [ -e "$dir" ] && [ ! -e "$dir/$mark" ] && [ -n "$(ls -A "$dir" 2>/dev/null)" ]; then
        echo "$dir: holds files but not the mark of a scratch folder these tests made; not emptied (remove it by hand if it is an old scratch folder)" >&2
        return 1
    fi
    rm -rf "$dir"
    mkdir -p "$dir"
    : >"$dir/$mark"
}

#!/bin/sh
# Remakes web/favicon.ico with the project's own programs: iconmaker makes a
# blank 16 x 16 icon with a 16-colour grey ramp, web_reference draws it with
# the edits in web/favicon.txt. Run from the source directory after the
# default build.
set -eu
build=${1:-build/default}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '16\n16\n#16\nn\n%s\n' "$work/blank.ico" | "$build/tools/iconmaker/iconmaker" >/dev/null
"$build/tests/web/web_reference" edit "$work/blank.ico" web/favicon.txt web/favicon.ico "$work/plain.ico"

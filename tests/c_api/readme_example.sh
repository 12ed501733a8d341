#!/usr/bin/env bash
# readme_example.sh SOURCE_DIR
# docs/library.md shows examples/edit_pixel.c (from its first #include on)
# in its "An example" section; the two must not drift apart.
set -euo pipefail
src=$1
shown=$(awk '/^## An example/ {on = 1} on && /^```c$/ {code = 1; next}
             code && /^```$/ {exit} code {print}' "$src/docs/library.md")
file=$(sed -n '/^#include/,$p' "$src/examples/edit_pixel.c")
if [ "$shown" != "$file" ]; then
    echo "docs/library.md's example differs from examples/edit_pixel.c:"
    diff <(echo "$shown") <(echo "$file") || true
    exit 1
fi
echo "docs/library.md's example is examples/edit_pixel.c"

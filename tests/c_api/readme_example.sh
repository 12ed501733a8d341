#!/usr/bin/env bash
# readme_example.sh SOURCE_DIR
# The README shows examples/edit_pixel.c (from its first #include on) in
# its "Using the library" section; the two must not drift apart.
set -euo pipefail
src=$1
shown=$(awk '/^## Using the library/ {on = 1} on && /^```c$/ {code = 1; next}
             code && /^```$/ {exit} code {print}' "$src/README.md")
file=$(sed -n '/^#include/,$p' "$src/examples/edit_pixel.c")
if [ "$shown" != "$file" ]; then
    echo "README.md's example differs from examples/edit_pixel.c:"
    diff <(echo "$shown") <(echo "$file") || true
    exit 1
fi
echo "README example is examples/edit_pixel.c"

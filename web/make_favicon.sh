#!/bin/sh
# Remakes web/favicon.ico, the page's icon, with the project's own iconconv:
# the shipped logo resized to 16, 32 and 48 pixels. Run from the source
# directory after the default build.
set -eu
build=${1:-build/default}
"$build/tools/iconconv/iconconv" create --sizes 16,32,48 -o web/favicon.ico examples/logo.png

#!/usr/bin/env bash
# install_test.sh SOURCE_DIR BUILD_DIR SHARED_PREFIX C_COMPILER [SANITIZE_LINK_FLAGS [HEADERS]]
# Installs the (static) build into a scratch prefix, then, against it and
# against the shared library installed in SHARED_PREFIX, builds a C program
# and the README's example three ways: a C-only CMake project through
# find_package(iconlib), pkg-config, and a plain `cc ... -liconlib -lm` line.
# Each result runs. The shared library must export only the public interface
# and carry its SONAME. SANITIZE_LINK_FLAGS: what a sanitized library needs at
# link time, which the plain line has to name itself (the CMake package and
# pkg-config carry it). HEADERS: the names of the headers an install may
# hold (the list in cmake/library.cmake and the PNG library's), separated by
# spaces: exactly those are installed, and a C program that names every
# function they declare builds against them alone and links.
set -euo pipefail
src=$1 build=$2 shared=$3 cc=$4 sanitize=${5:-} headers=${6:-}
consumer=$src/tests/install/consumer
example=$src/examples/edit_pixel.c
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/static" >/dev/null
test -f "$work/static/include/iconlib/iconlib.h"
test -f "$work/static/include/iconlib/iconlib.hpp"
test -x "$work/static/bin/iconmaker"
test -x "$work/static/bin/icondump"
if find "$work/static" -name 'libiconlib.so*' | grep -q .; then
    echo "the default build installed a shared library"; exit 1
fi

# Runs what was built in DIR: the program, and the example on a copy of the
# example icon (whose saved file must load again).
run_pair() {
    local dir=$1
    "$dir/consumer"
    "$dir/edit_pixel" "$src/examples/grey16.ico" "$dir/edited.ico" >"$dir/example.out"
    grep -q '^painted: 1$' "$dir/example.out"
    grep -q '^undone: -1$' "$dir/example.out"
    "$dir/edit_pixel" "$dir/edited.ico" "$dir/again.ico" >/dev/null
}

# Exactly the listed headers are installed, in both prefixes: nothing from
# the library's internal headers beside its sources.
if [ -n "$headers" ]; then
    tr ' ' '\n' <<<"$headers" | sed '/^$/d' | sort >"$work/listed"
    for prefix in "$work/static" "$shared"; do
        (cd "$prefix/include/iconlib" && find . -type f | sed 's|^\./||' | sort) >"$work/installed"
        if ! diff "$work/listed" "$work/installed"; then
            echo "$prefix/include/iconlib holds other headers than the listed ones (< listed, > installed)"
            exit 1
        fi
    done
fi

# Each installed C header compiles on its own as C11, warnings as errors (a
# header that leans on another's includes fails here).
while read -r header; do
    printf '#include "%s"\ntypedef int iconlib_header_check;\n' "$header" >"$work/header.c"
    "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
          -I"$work/static/include/iconlib" "$work/header.c" \
        || { echo "installed header $header does not compile alone"; exit 1; }
done < <(cd "$work/static/include/iconlib" && find . -name '*.h' | sed 's|^\./||')

# The opt-in C++ header compiles from the installed tree on its own.
printf '#include "iconlib.hpp"\nint main() { return iconlib::make_document() ? 0 : 1; }\n' \
    >"$work/owners.cpp"
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$work/static/include/iconlib" \
    "$work/owners.cpp"

for kind in static shared; do
    prefix=$work/$kind
    [ $kind = shared ] && prefix=$shared
    libdir=$(dirname "$(find "$prefix" -name iconlib.pc | head -n 1)")/..
    export LD_LIBRARY_PATH=$libdir
    out=$work/out-$kind
    mkdir -p "$out/cmake" "$out/pc" "$out/plain"

    # C-only CMake project.
    cmake -S "$consumer" -B "$out/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
          -DCMAKE_C_COMPILER="$cc" -DEXAMPLE_SOURCE="$example" >"$out/cmake.log"
    cmake --build "$out/cmake-build" >>"$out/cmake.log"
    cp "$out/cmake-build/consumer" "$out/cmake-build/edit_pixel" "$out/cmake/"
    run_pair "$out/cmake"

    # pkg-config.
    export PKG_CONFIG_PATH=$libdir/pkgconfig
    for program in consumer edit_pixel; do
        source_file=$consumer/main.c
        [ $program = edit_pixel ] && source_file=$example
        # shellcheck disable=SC2046
        "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$out/pc/$program" "$source_file" \
              $(pkg-config --cflags --libs iconlib)
        # shellcheck disable=SC2086
        "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$out/plain/$program" "$source_file" \
              -I"$prefix/include/iconlib" -L"$libdir" -liconlib -lm $sanitize
    done
    run_pair "$out/pc"
    run_pair "$out/plain"
    # Each program uses the library of its kind: the shared one loaded at run
    # time, or the static one linked in.
    for program in "$out"/{cmake,pc,plain}/{consumer,edit_pixel}; do
        # (grep reads all of ldd's output: with -q it could stop early, ldd would
        # die of SIGPIPE and pipefail would make the match count as none.)
        if ldd "$program" | grep 'libiconlib\.so' >/dev/null; then linked=shared; else linked=static; fi
        [ $linked = $kind ] || { echo "$program uses the $linked library"; exit 1; }
    done
    echo "$kind: CMake package, pkg-config and a plain cc line build and run"
done

# The shared library: SONAME libiconlib.so.MAJOR, and every exported name is
# declared in the public headers.
so=$(find "$shared" -name 'libiconlib.so.*.*' | head -n 1)
major=$(sed -n 's/^#define ICONLIB_VERSION_MAJOR \([0-9]*\)$/\1/p' \
            "$src/lib/include/iconlib/iconlib_version.h")
readelf -d "$so" | grep "Library soname: \[libiconlib.so.$major\]" >/dev/null \
    || { echo "no SONAME libiconlib.so.$major"; readelf -d "$so"; exit 1; }
# Both package files give the header's version and the licence.
version=$(sed -n 's/^#define ICONLIB_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
              "$src/lib/include/iconlib/iconlib_version.h" | paste -s -d .)
for pc in $(find "$shared" -name 'iconlib*.pc'); do
    grep -q -x "Version: $version" "$pc" || { echo "$pc: not version $version"; exit 1; }
    grep -q -x 'License: MIT' "$pc" || { echo "$pc: no licence"; exit 1; }
done
# Nothing from the C++ run time: no symbol of it needed, and (outside
# sanitizer builds, whose run time brings it along) no dependency on it.
if nm -D --undefined-only "$so" | grep -v '@GLIBC_' | grep -E '@(GLIBCXX|CXXABI)|_Z|__cxa_|__gxx_|_Unwind'; then
    echo "the shared library needs the C++ run time"; exit 1
fi
if [ -z "$sanitize" ] && readelf -d "$so" | grep -q 'NEEDED.*libstdc++'; then
    echo "the shared library depends on the C++ run time"; exit 1
fi
# The programs installed beside the shared library find it on their own, in
# whatever prefix they went to (no LD_LIBRARY_PATH, no ldconfig run).
for program in "$shared"/bin/*; do
    if env -u LD_LIBRARY_PATH ldd "$program" | grep 'not found'; then
        echo "installed $(basename "$program") cannot find its library"; exit 1
    fi
done
env -u LD_LIBRARY_PATH "$shared/bin/icondump" "$src/examples/grey16.ico" >/dev/null

# PNG support reaches callers of the shared build too: libiconlib_png goes
# into a shared object of the caller's own (a plugin, a Python module), and
# its internals stay out of that object's exports.
png_lib=$(find "$shared" -name libiconlib_png.a | head -n 1)
if [ -n "$png_lib" ]; then
    printf '%s\n' '#include "iconlib_png.h"' \
        'int plugin_encode(const uint8_t *rgba, uint8_t **png, uint32_t *size) {' \
        '    return icon_png_codec()->encode(rgba, 1, 1, png, size);' '}' >"$work/plugin.c"
    # shellcheck disable=SC2046
    "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror -shared -fPIC -o "$work/libplugin.so" \
          "$work/plugin.c" $(PKG_CONFIG_PATH=$(dirname "$png_lib")/pkgconfig \
                                 pkg-config --cflags --libs iconlib-png)
    if nm -D --defined-only "$work/libplugin.so" | grep -E ' _ZN7iconlib'; then
        echo "a shared object linking libiconlib_png exports its internals"; exit 1
    fi
fi

cat "$shared"/include/iconlib/*.h >"$work/headers"
exported=0
while read -r name; do
    exported=$((exported + 1))
    if ! grep -q -w -- "$name" "$work/headers"; then
        echo "exported but not public: $name"; status=1
    fi
done < <(nm -D --defined-only "$so" | awk 'NF == 3 && $2 != "A" {print $3}' |
         grep -v -E '^__(odr_asan|asan|ubsan|sancov)')  # sanitizer instrumentation
[ "${status:-0}" -eq 0 ] || exit 1
((exported > 50)) || { echo "only $exported symbols exported"; exit 1; }

# And the other way: every function the installed headers declare is defined
# where a caller links it (the core's in the shared library, iconlib_png.h's
# in libiconlib_png), so no declaration was left outside the export block.
# The declarations are the compiler's own list (gcc's -aux-info).
if command -v gcc >/dev/null; then
    (cd "$shared/include/iconlib" && find . -name '*.h' | sed 's|^\./||' | sort) |
        sed 's/.*/#include "&"/' >"$work/all_headers.c"
    gcc -std=c11 -fsyntax-only -aux-info "$work/aux" -I"$shared/include/iconlib" \
        "$work/all_headers.c"
    declared_in() {  # the functions declared by the installed headers matching $1
        grep -E "^/\* $shared/include/iconlib/$1:" "$work/aux" |
            sed -E 's|^/\*[^*]*\*/ *||; s/^[^(]*[ *]([A-Za-z_][A-Za-z0-9_]*) \(.*/\1/' | sort -u
    }
    {
        declared_in '.*' | grep -v -x -F -f <(declared_in 'iconlib_png\.h') |
            comm -23 - <(nm -D --defined-only "$so" | awk '$2 == "T" {print $3}' | sort -u)
        if [ -n "$png_lib" ]; then
            declared_in 'iconlib_png\.h' |
                comm -23 - <(nm --defined-only "$png_lib" | awk '$2 == "T" {print $3}' | sort -u)
        fi
    } >"$work/missing"
    [ "$(declared_in '.*' | wc -l)" -gt 50 ] || { echo "too few declarations found"; exit 1; }
    if [ -s "$work/missing" ]; then
        echo "declared in the installed headers but not exported:"; cat "$work/missing"; exit 1
    fi
    echo "every function the installed headers declare is exported"
fi

# A C program naming every function the installed core headers declare (and
# the one public object) builds against those headers alone, with the
# library's own flags from pkg-config, and links statically and shared: no
# declaration needs an internal header, none lacks its definition or its
# export.
if command -v gcc >/dev/null; then
    printf '#include "iconlib.h"\n' >"$work/core.c"
    gcc -std=c11 -fsyntax-only -aux-info "$work/core_aux" -I"$shared/include/iconlib" "$work/core.c"
    grep -E "^/\* $shared/include/iconlib/" "$work/core_aux" |
        sed -E 's|^/\*[^*]*\*/ *||; s/^[^(]*[ *]([A-Za-z_][A-Za-z0-9_]*) \(.*/\1/' | sort -u \
        >"$work/core_functions"
    {
        printf '#include "iconlib.h"\n\n'
        printf '/* Every public function of the core, by name. */\n'
        printf 'typedef void (*any_function)(void);\n'
        printf 'static const any_function every_function[] = {\n'
        sed 's/.*/    (any_function)&,/' "$work/core_functions"
        printf '};\n\n'
        printf 'int main(int argc, char **argv) {\n'
        printf '    (void)argv;\n'
        printf '    const unsigned count = sizeof every_function / sizeof every_function[0];\n'
        printf '    return every_function[(unsigned)argc %% count] == 0 || FLOOD_NEIGHBOURS[0][0] == 99;\n'
        printf '}\n'
    } >"$work/every_function.c"
    for kind in static shared; do
        prefix=$work/static
        [ $kind = shared ] && prefix=$shared
        libdir=$(dirname "$(find "$prefix" -name iconlib.pc | head -n 1)")
        # shellcheck disable=SC2046
        "$cc" -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$work/every_function_$kind" \
              "$work/every_function.c" $(PKG_CONFIG_PATH=$libdir pkg-config --cflags --libs iconlib)
        LD_LIBRARY_PATH=$libdir/.. "$work/every_function_$kind"
    done
    echo "a C program naming all $(wc -l <"$work/core_functions") public functions builds" \
         "against the installed headers alone, static and shared"
fi
echo "shared library: SONAME libiconlib.so.$major, $exported exported names, all public"

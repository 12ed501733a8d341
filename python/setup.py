"""Builds the package with the iconlib library inside it.

From the project's source tree (this directory is its python/), the build
configures the project with CMake as a shared library, builds the core
library and the PNG library, and puts the core library (libiconlib.so.MAJOR)
into the package beside a small shared object of the package's own
(iconlib._png) that links the PNG codec in. The installed package then needs
nothing of the tree: `pip install --no-build-isolation ./python` is the whole
set-up (CMake and a C and C++ compiler are needed to build; libspng, where it
is installed, gives PNG entry support).

ICONLIB_PREFIX names an installed iconlib instead (its prefix): the package is
then built against that installation, found through pkg-config, and records
its library directory. Outside the source tree, without ICONLIB_PREFIX, the
package is built against the installation that pkg-config finds. Without
iconlib_png (or libspng) the package is built without PNG entry support and
says so.

At run time ICONLIB_LIBRARY, the path of a shared library file, overrides the
library the package holds or was built against.
"""
import glob
import os
import re
import shlex
import shutil
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.dirname(HERE)
PREFIX = os.environ.get("ICONLIB_PREFIX")
# The core library's file name inside the package: its SONAME, which the PNG
# object names as its need, so that both load one library.
CORE_NAME = "libiconlib.so.{major}"


def in_source_tree():
    return (os.path.isfile(os.path.join(TREE, "CMakeLists.txt"))
            and os.path.isdir(os.path.join(TREE, "lib", "include", "iconlib"))
            and os.path.isfile(os.path.join(TREE, "png", "iconlib_png.h")))


def pkg_config(*args):
    env = dict(os.environ)
    if PREFIX:
        extra = [os.path.join(PREFIX, d, "pkgconfig") for d in ("lib", "lib64", "share")]
        extra += glob.glob(os.path.join(PREFIX, "lib", "*", "pkgconfig"))
        env["PKG_CONFIG_PATH"] = os.pathsep.join(extra + [env.get("PKG_CONFIG_PATH", "")])
    try:
        out = subprocess.run(["pkg-config", *args], env=env, check=True, capture_output=True,
                             text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return shlex.split(out)


BUNDLE = PREFIX is None and in_source_tree()
PNG_SOURCES = ["src/png_codec.c"]
PNG_COMPILE_ARGS = ["-std=c11", "-fvisibility=hidden"]

extensions = []
libdir = None
if BUNDLE:
    # Everything is filled in by BuildExt once CMake has built the libraries.
    extensions.append(Extension("iconlib._png", PNG_SOURCES,
                                extra_compile_args=PNG_COMPILE_ARGS))
else:
    png_flags = pkg_config("--cflags", "--libs", "iconlib-png")
    found = pkg_config("--variable=libdir", "iconlib")
    libdir = os.path.normpath(found[0]) if found else None
    if png_flags is None:
        print("iconlib: pkg-config finds no iconlib-png: building without PNG entry support")
    else:
        library_dirs = [f[2:] for f in png_flags if f.startswith("-L")]
        extensions.append(Extension(
            "iconlib._png", PNG_SOURCES,
            include_dirs=[f[2:] for f in png_flags if f.startswith("-I")],
            library_dirs=library_dirs,
            libraries=[f[2:] for f in png_flags if f.startswith("-l")],
            runtime_library_dirs=[os.path.normpath(d) for d in library_dirs],
            extra_compile_args=PNG_COMPILE_ARGS,
            optional=True))


def cache_value(cache, name):
    match = re.search(rf"^{name}:[A-Z]+=(.*)$", cache, re.MULTILINE)
    value = match.group(1).strip() if match else ""
    return "" if not value or value.endswith("NOTFOUND") else value


class BuildExt(build_ext):
    """Builds the libraries with CMake (from the source tree), copies the core
    library into the package and links the PNG object against them."""

    def run(self):
        if BUNDLE:
            self.build_libraries()
        super().run()

    def build_libraries(self):
        work = os.path.join(os.path.abspath(self.build_temp), "iconlib-cmake")
        os.makedirs(work, exist_ok=True)
        subprocess.run(["cmake", "-S", TREE, "-B", work, "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_SHARED_LIBS=ON", "-DICONLIB_BUILD_TESTS=OFF",
                        "-DICONLIB_BUILD_BENCH=OFF", "-DICONLIB_BUILD_FUZZ_TARGETS=OFF",
                        "-DICONLIB_INSTALL=OFF"], check=True)
        build = ["cmake", "--build", work]
        # CMAKE_BUILD_PARALLEL_LEVEL, where set, is the caller's choice.
        if not os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL"):
            build += ["--parallel", str(min(os.cpu_count() or 1, 8))]
        subprocess.run(build + ["--target", "iconlib"], check=True)
        targets = subprocess.run(build + ["--target", "help"], check=True, capture_output=True,
                                 text=True).stdout
        with_png = re.search(r"\biconlib_png\b", targets) is not None
        if with_png:
            subprocess.run(build + ["--target", "iconlib_png"], check=True)

        version_header = os.path.join(TREE, "lib", "include", "iconlib", "iconlib_version.h")
        with open(version_header, encoding="utf-8") as header:
            major = re.search(r"#define ICONLIB_VERSION_MAJOR (\d+)", header.read()).group(1)
        core_name = CORE_NAME.format(major=major)
        built = os.path.join(work, core_name)
        if not os.path.exists(built):
            raise RuntimeError(f"the CMake build made no {core_name} in {work}")
        package_dir = os.path.dirname(self.get_ext_fullpath("iconlib._png"))
        os.makedirs(package_dir, exist_ok=True)
        # The file itself, under its SONAME (the build's name is a link).
        shutil.copyfile(os.path.realpath(built), os.path.join(package_dir, core_name))

        extension = self.extensions[0]
        if not with_png:
            print("iconlib: libspng not found: building without PNG entry support")
            self.extensions = []
            return
        with open(os.path.join(work, "CMakeCache.txt"), encoding="utf-8") as cache_file:
            cache = cache_file.read()
        spng = cache_value(cache, "ICONLIB_SPNG_LIBRARY")
        zlib = cache_value(cache, "ZLIB_LIBRARY_RELEASE") or cache_value(cache, "ZLIB_LIBRARY")
        extension.include_dirs = [os.path.join(TREE, "lib", "include", "iconlib"),
                                  os.path.join(TREE, "png")]
        # The PNG library is static and position-independent in a shared
        # build; the object takes it whole and needs the core by its SONAME,
        # found beside it.
        extension.extra_objects = [os.path.join(work, "png", "libiconlib_png.a"), built,
                                   spng, zlib]
        # libdeflate, where the PNG library was built with it.
        deflate = cache_value(cache, "ICONLIB_DEFLATE_LIBRARY")
        if (cache_value(cache, "ICONLIB_WITH_LIBDEFLATE").upper() not in ("OFF", "0", "FALSE", "NO")
                and deflate and cache_value(cache, "ICONLIB_DEFLATE_INCLUDE_DIR")):
            extension.extra_objects.append(deflate)
        extension.extra_link_args = ["-Wl,-rpath,$ORIGIN"]


class BuildPy(build_py):
    """Writes iconlib/_build_config.py (where the core library is) into the build."""

    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "iconlib", "_build_config.py")
        with open(target, "w", encoding="utf-8") as out:
            out.write('"""Written when the package was built."""\n')
            out.write("# The core library is inside the package (True), or in LIBDIR.\n")
            out.write(f"BUNDLED = {BUNDLE!r}\n")
            out.write(f"LIBDIR = {libdir!r}\n")


setup(ext_modules=extensions, cmdclass={"build_ext": BuildExt, "build_py": BuildPy})

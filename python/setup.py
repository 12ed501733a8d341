"""Builds the package's PNG codec object (iconlib._png) against the installed
iconlib_png, found through pkg-config (PKG_CONFIG_PATH, or ICONLIB_PREFIX
naming the installation prefix), and records the library directory so that
the package finds the core library there at run time. Without iconlib_png
(or pkg-config) the package is built without PNG entry support and says so."""
import os
import shlex
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_py import build_py


def pkg_config(*args):
    env = dict(os.environ)
    prefix = os.environ.get("ICONLIB_PREFIX")
    if prefix:
        extra = [os.path.join(prefix, d, "pkgconfig") for d in ("lib", "lib64", "share")]
        env["PKG_CONFIG_PATH"] = os.pathsep.join(extra + [env.get("PKG_CONFIG_PATH", "")])
    try:
        out = subprocess.run(["pkg-config", *args], env=env, check=True, capture_output=True,
                             text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    return shlex.split(out)


png_flags = pkg_config("--cflags", "--libs", "iconlib-png")
libdir = pkg_config("--variable=libdir", "iconlib")
libdir = os.path.normpath(libdir[0]) if libdir else None

extensions = []
if png_flags is None:
    print("iconlib: pkg-config finds no iconlib-png: building without PNG entry support")
else:
    include_dirs = [f[2:] for f in png_flags if f.startswith("-I")]
    library_dirs = [f[2:] for f in png_flags if f.startswith("-L")]
    libraries = [f[2:] for f in png_flags if f.startswith("-l")]
    extensions.append(Extension(
        "iconlib._png", ["src/png_codec.c"], include_dirs=include_dirs,
        library_dirs=library_dirs, libraries=libraries,
        runtime_library_dirs=[os.path.normpath(d) for d in library_dirs],
        extra_compile_args=["-std=c11", "-fvisibility=hidden"],
        optional=True))


class BuildPy(build_py):
    """Writes iconlib/_build_config.py (where the core library was) into the build."""

    def run(self):
        super().run()
        target = os.path.join(self.build_lib, "iconlib", "_build_config.py")
        with open(target, "w", encoding="utf-8") as out:
            out.write('"""Written when the package was built."""\n')
            out.write(f"LIBDIR = {libdir!r}\n")


setup(ext_modules=extensions, cmdclass={"build_py": BuildPy})

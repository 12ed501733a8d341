"""What the Python package's tests share: the files they read, the programs
they compare with, and a skip where the package itself cannot be imported.

run_pytest.sh sets the environment: ICONLIB_LIBRARY (the shared library),
PYTHONPATH (the installed package), ICONLIB_TEST_SOURCE_DIR and
ICONLIB_TEST_BUILD_DIR (for iconconv), ICONLIB_TEST_INCLUDE_DIR and
ICONLIB_TEST_CC (for the record layout check). venv_install.sh sets the same
but ICONLIB_LIBRARY and PYTHONPATH: the package pip installed in a virtual
environment holds its library."""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path
from typing import List

import pytest

iconlib = pytest.importorskip("iconlib")

SOURCE = Path(os.environ.get("ICONLIB_TEST_SOURCE_DIR", Path(__file__).resolve().parents[2]))
BUILD = Path(os.environ.get("ICONLIB_TEST_BUILD_DIR", SOURCE / "build" / "default"))

ICON_MAGIC = (b"\0\0\1\0", b"\0\0\2\0")


def _installed(suffixes: tuple) -> List[Path]:
    """Files of these suffixes that installed packages hold (as the C++ suite
    takes them), and under the directories ICONLIB_ICON_DIRS names."""
    roots = ["/usr/share", "/usr/lib", "/usr/libexec/installed-tests"]
    roots += [d for d in os.environ.get("ICONLIB_ICON_DIRS", "").split(":") if d]
    found = []
    for root in roots:
        for directory, _, names in os.walk(root):
            for name in names:
                if name.lower().endswith(suffixes):
                    path = Path(directory, name)
                    if path.is_file() and not path.is_symlink():
                        found.append(path)
    return sorted(set(found))


def _fixtures() -> List[Path]:
    found = list((SOURCE / "examples").glob("*.ico")) + list((SOURCE / "examples").glob("*.cur"))
    for directory in (SOURCE / "tests" / "data", SOURCE / "fuzz" / "corpus" / "ico_load"):
        found += [p for p in directory.rglob("*") if p.suffix in (".ico", ".cur")]
    return sorted(set(found))


FIXTURES = _fixtures()
# Icon and cursor files from elsewhere: the peers' own under tests/data are
# fixtures already; these are what installed packages ship.
PEER_FILES = [p for p in _installed((".ico", ".cur")) if p.read_bytes()[:4] in ICON_MAGIC]
_ANI_NAMED = _installed((".ani",)) + sorted((SOURCE / "tests" / "data").rglob("*.ani"))
# Animated cursors (RIFF forms); some packages ship other things named .ani.
ANI_FILES = [p for p in _ANI_NAMED if p.read_bytes()[:4] == b"RIFF"]
NOT_ANI_FILES = [p for p in _ANI_NAMED if p not in ANI_FILES]


def _programs() -> List[Path]:
    """Windows programs: the resource tests' own (built with mingw-w64) and
    Wine's libraries, where installed."""
    found = sorted((BUILD / "tests" / "resources" / "programs").glob("*.dll"))
    found += sorted((BUILD / "tests" / "resources" / "programs").glob("*.exe"))
    for name in ("user32.dll", "shell32.dll", "comctl32.dll", "comdlg32.dll"):
        for arch in ("x86_64-windows", "i386-windows"):
            path = Path("/usr/lib/x86_64-linux-gnu/wine", arch, name)
            if path.is_file():
                found.append(path)
    return found


PROGRAMS = _programs()
ALL_FILES = FIXTURES + PEER_FILES


def file_id(path: Path) -> str:
    try:
        return str(path.relative_to(SOURCE))
    except ValueError:
        return str(path)


@pytest.fixture(scope="session")
def iconconv() -> Path:
    """This build's iconconv (built where libspng is)."""
    for candidate in (BUILD / "tools" / "iconconv" / "iconconv", shutil.which("iconconv")):
        if candidate and Path(candidate).is_file():
            return Path(candidate)
    pytest.skip("no iconconv in this build")


def run(*args, **kwargs) -> subprocess.CompletedProcess:
    return subprocess.run([str(a) for a in args], capture_output=True, **kwargs)


def python_child(code: str, timeout: int = 300) -> subprocess.CompletedProcess:
    """Runs code in a fresh interpreter of this Python, with this environment."""
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=timeout)


def pillow():
    return pytest.importorskip("PIL.Image")

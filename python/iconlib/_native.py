"""The C interface of the shared library, declared once.

Every record the package reads is laid out here exactly as the public header
lays it out (member order and types), and every function it calls gets its
argument and result types here; the rest of the package uses only the names
of this module. A change of the header is an edit of this file alone (the
tests compare these layouts with the header's, compiled).

The core library is ``ICONLIB_LIBRARY`` (the path of the shared library file)
when that is set, else the one inside the package (built into it from the
source tree), else the one in the library directory the package was built
against, else the system's. PNG entries are decoded and encoded by the codec
of ``iconlib_png``, which the package links into a small shared object of its
own (``iconlib._png``) when it is built; without it every PNG entry operation
reports that no PNG codec is available.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import glob
import importlib.util
import os
import threading
from ctypes import (CFUNCTYPE, POINTER, Structure, c_char, c_char_p, c_int, c_int32, c_size_t,
                    c_uint8, c_uint16, c_uint32, c_void_p)
from typing import Any, Optional

# ---------------------------------------------------------------- records


class IconFileHeader(Structure):
    _fields_ = [("Reserved", c_uint16), ("ResType", c_uint16), ("ResCount", c_uint16)]


class IconHotspot(Structure):
    _fields_ = [("x", c_uint16), ("y", c_uint16)]


class IconDirEntry(Structure):
    _fields_ = [("Width", c_uint8), ("Height", c_uint8), ("ColourCount", c_uint8),
                ("Reserved", c_uint8), ("hs", IconHotspot), ("BytesInRes", c_uint32),
                ("Location", c_uint32)]


class BitmapInfoHeader(Structure):
    _fields_ = [("biSize", c_uint32), ("biWidth", c_int32), ("biHeight", c_int32),
                ("biPlanes", c_uint16), ("biBitCount", c_uint16), ("biCompression", c_uint32),
                ("biSizeImage", c_uint32), ("biXPelsPerMeter", c_int32),
                ("biYPelsPerMeter", c_int32), ("biClrUsed", c_uint32),
                ("biClrImportant", c_uint32)]


class PaletteEntry(Structure):
    _fields_ = [("blue", c_uint8), ("green", c_uint8), ("red", c_uint8), ("reserved", c_uint8)]


class Palette(Structure):
    _fields_ = [("entries", POINTER(PaletteEntry)), ("count", c_int32)]


class PixelMatrix(Structure):
    _fields_ = [("cols", POINTER(POINTER(c_int32))), ("height", c_int32), ("width", c_int32)]


class IconData(Structure):
    _fields_ = [("bytes", POINTER(c_uint8)), ("size", c_uint32)]


class IconImage(Structure):
    pass


IconImage._fields_ = [("ih", IconDirEntry), ("bmih", BitmapInfoHeader), ("status", c_int32),
                      ("palette", Palette), ("pixel", PixelMatrix),
                      ("next", POINTER(IconImage)), ("prev", POINTER(IconImage)),
                      ("index", c_int32), ("kept", IconData)]


class UndoStep(Structure):
    pass


UndoStep._fields_ = [("image", POINTER(IconImage)), ("kind", c_int32), ("name", c_char_p),
                     ("saved", POINTER(IconImage)), ("next", POINTER(UndoStep)),
                     ("redo", POINTER(UndoStep))]

ICON_FILENAME_MAX = 1024


class IconDocument(Structure):
    # Never built or copied on this side: documents come from icon_doc_new,
    # whose list head points at its own address.
    _fields_ = [("filename", c_char * (ICON_FILENAME_MAX + 1)), ("modified", c_int32),
                ("nh", IconFileHeader), ("head", IconImage), ("history", UndoStep)]


class IconSize(Structure):
    _fields_ = [("width", c_int32), ("height", c_int32)]


PNG_DECODE = CFUNCTYPE(c_int, POINTER(c_uint8), c_uint32, POINTER(c_uint8), c_int32, c_int32)
PNG_ENCODE = CFUNCTYPE(c_int, POINTER(c_uint8), c_int32, c_int32, POINTER(POINTER(c_uint8)),
                       POINTER(c_uint32))


class IconPngCodec(Structure):
    _fields_ = [("decode", PNG_DECODE), ("encode", PNG_ENCODE)]


class IconAniStep(Structure):
    _fields_ = [("frame", c_uint32), ("jiffies", c_uint32)]


class IconAniFrame(Structure):
    _fields_ = [("document", POINTER(IconDocument)), ("status", c_int32), ("stored", IconData)]


class IconAnimation(Structure):
    # Zeroed, it is an empty animation; icon_ani_free empties it again.
    _fields_ = [("frames", POINTER(IconAniFrame)), ("frame_count", c_uint32),
                ("steps", POINTER(IconAniStep)), ("step_count", c_uint32),
                ("title", c_char_p), ("author", c_char_p), ("jiffies", c_uint32),
                ("width", c_uint32), ("height", c_uint32), ("bits", c_uint32),
                ("planes", c_uint32), ("flags", c_uint32), ("rate_chunk", c_int32),
                ("info_first", c_int32)]


class IconResourceGroup(Structure):
    _fields_ = [("kind", c_int32), ("id", c_int32), ("name", c_char_p), ("language", c_uint16),
                ("status", c_int32), ("file", POINTER(c_uint8)), ("file_size", c_size_t)]


# Every record this module declares, by its C name (the layout test walks it).
RECORDS = {cls.__name__: cls for cls in (
    IconFileHeader, IconHotspot, IconDirEntry, BitmapInfoHeader, PaletteEntry, Palette,
    PixelMatrix, IconData, IconImage, UndoStep, IconDocument, IconSize, IconPngCodec,
    IconAniStep, IconAniFrame, IconAnimation, IconResourceGroup)}

# ---------------------------------------------------------------- constants

ICON_OK = 0
ICON_ERR_OPEN = 1
ICON_ERR_WRITE = 2
ICON_ERR_READ = 3
ICON_ERR_FORMAT = 4
ICON_ERR_MEMORY = 5

ICON_KIND_PALETTE = 0
ICON_KIND_BITMAP = 1
ICON_KIND_PNG = 2
ICON_KIND_RGBA = 3

ICON_GROUP_ICON = 1
ICON_GROUP_CURSOR = 2

RES_TYPE_ICON = 1
RES_TYPE_CURSOR = 2
ICON_MAX_IMAGES = 126

# ---------------------------------------------------------------- functions

_IMAGE = POINTER(IconImage)
_DOC = POINTER(IconDocument)
_BYTES = POINTER(c_uint8)

# name: (result type, argument types). The core's calls the package needs.
_CORE = {
    "iconlib_version": (c_char_p, []),
    "icon_status_text": (c_char_p, [c_int]),
    "icon_doc_new": (_DOC, [c_uint16]),
    "icon_doc_free": (None, [_DOC]),
    "ico_load": (c_int, [_DOC, c_char_p]),
    "ico_save": (c_int, [_DOC, c_char_p]),
    "icon_kind": (c_int32, [_IMAGE]),
    "icon_picture_size": (IconSize, [_IMAGE]),
    "icon_picture_bits": (c_int32, [_IMAGE]),
    "icon_render_rgba": (c_int, [_IMAGE, c_void_p, c_void_p]),
    "icon_palette_from_rgba": (_IMAGE, [c_char_p, c_int32, c_int32, c_int32]),
    "icon_bitmap_from_rgba": (_IMAGE, [c_char_p, c_int32, c_int32]),
    "icon_png_from_rgba": (_IMAGE, [c_char_p, c_int32, c_int32, c_void_p]),
    "icon_picture_resize_square": (c_int, [c_char_p, c_int32, c_int32, c_void_p, c_int32]),
    "icon_insert_after": (c_int, [_IMAGE, _IMAGE]),
    "icon_free": (None, [_IMAGE]),
    "ico_load_memory": (c_int, [_DOC, c_char_p, c_size_t]),
    "ico_save_memory": (c_int, [_DOC, POINTER(_BYTES), POINTER(c_size_t)]),
    "icon_bytes_free": (None, [_BYTES]),
}

_ANIMATION = POINTER(IconAnimation)

# Calls that newer libraries add; bound when the library has them (without
# them the package still loads and saves icon files).
_LATER = {
    "icon_ani_load_memory": (c_int, [_ANIMATION, c_char_p, c_size_t]),
    "icon_ani_load": (c_int, [_ANIMATION, c_char_p]),
    "icon_ani_save_memory": (c_int, [_ANIMATION, POINTER(_BYTES), POINTER(c_size_t)]),
    "icon_ani_save": (c_int, [_ANIMATION, c_char_p]),
    "icon_ani_free": (None, [_ANIMATION]),
    "icon_resources_read": (c_int, [c_char_p, c_size_t, POINTER(POINTER(IconResourceGroup)),
                                    POINTER(c_size_t)]),
    "icon_resources_free": (None, [POINTER(IconResourceGroup), c_size_t]),
}


class LibraryMissing(OSError):
    """No shared library could be loaded (the text says where it looked)."""


class Native:
    """The loaded shared library with its functions typed, and the PNG codec."""

    def __init__(self, core: ctypes.CDLL, png: Optional[ctypes.CDLL], path: str) -> None:
        self.lib = core
        self.path = path
        for name, (restype, argtypes) in _CORE.items():
            function = getattr(core, name)
            function.restype = restype
            function.argtypes = argtypes
        self.later: dict[str, Any] = {}
        for name, (restype, argtypes) in _LATER.items():
            function = getattr(core, name, None)
            if function is not None:
                function.restype = restype
                function.argtypes = argtypes
                self.later[name] = function
        self.png_codec: Optional[int] = None
        if png is not None:
            png.iconlib_python_png_codec.restype = c_void_p
            png.iconlib_python_png_codec.argtypes = []
            self.png_codec = png.iconlib_python_png_codec()
            self.png_free = png.iconlib_python_png_free
            self.png_free.restype = None
            self.png_free.argtypes = [_BYTES]
            self.png_encode = ctypes.cast(self.png_codec, POINTER(IconPngCodec)).contents.encode
            self._png = png  # kept loaded as long as the core

    def __getattr__(self, name: str) -> Any:
        return getattr(self.lib, name)

    def has(self, name: str) -> bool:
        return name in self.later or hasattr(self.lib, name)

    def bind(self, name: str, restype: Any, argtypes: list) -> Optional[Any]:
        """The function `name` typed as given, or None when the library lacks it."""
        function = getattr(self.lib, name, None)
        if function is not None:
            function.restype = restype
            function.argtypes = argtypes
        return function

    def status_text(self, status: int) -> str:
        return self.lib.icon_status_text(status).decode("ascii", "replace")


def _build_libdir() -> Optional[str]:
    try:
        from . import _build_config  # written by setup.py
    except ImportError:
        return None
    return getattr(_build_config, "LIBDIR", None)


def _bundled() -> list[str]:
    """The core library inside the package (libiconlib.so.MAJOR), if any."""
    here = os.path.dirname(os.path.abspath(__file__))
    return sorted(glob.glob(os.path.join(glob.escape(here), "libiconlib.so.*")))


def _open_core() -> tuple[ctypes.CDLL, str]:
    tried = []
    named = os.environ.get("ICONLIB_LIBRARY")
    if named:
        try:
            return ctypes.CDLL(named), named
        except OSError as error:
            raise LibraryMissing(f"ICONLIB_LIBRARY={named}: {error}") from None
    candidates = _bundled()
    libdir = _build_libdir()
    if libdir:
        candidates += [os.path.join(libdir, "libiconlib.so.0"), os.path.join(libdir, "libiconlib.so")]
    found = ctypes.util.find_library("iconlib")
    candidates += [c for c in (found, "libiconlib.so.0", "libiconlib.so") if c]
    for candidate in candidates:
        try:
            return ctypes.CDLL(candidate), candidate
        except OSError as error:
            tried.append(f"{candidate} ({error})")
    raise LibraryMissing("the iconlib shared library was not found; set ICONLIB_LIBRARY to "
                         "its file (tried: " + "; ".join(tried) + ")")


def _open_png() -> Optional[ctypes.CDLL]:
    # The extension's own need of libiconlib is met by the core loaded
    # already (same soname), so both use one library.
    found = importlib.util.find_spec("iconlib._png")
    if found is None or not found.origin:
        return None
    try:
        return ctypes.CDLL(found.origin)
    except OSError:
        return None


_lock = threading.Lock()
_native: Optional[Native] = None


def native() -> Native:
    """The shared library, loaded on first use (once per process)."""
    global _native
    if _native is None:
        with _lock:
            if _native is None:
                core, path = _open_core()
                _native = Native(core, _open_png(), path)
    return _native

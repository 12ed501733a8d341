"""Pictures in: :func:`from_pictures` makes a new icon or cursor document
from PIL images or RGBA bytes, by ``iconconv create``'s rules."""
from __future__ import annotations

import ctypes
import sys
from typing import Any, Iterable, List, Optional, Tuple, Union

from . import _native as _n
from ._base import Error, Picture, Unavailable, _library, _status_error
from .documents import Document, _new_document

# The sizes a desktop icon and a favicon are looked up at (iconconv create
# --sizes default): the small ones for lists, title bars and tabs, 256 for
# large views.
DEFAULT_SIZES = (16, 24, 32, 48, 64, 256)

# A picture's side: an entry holds 1 to 256; a palette image stops one short;
# a source picture to resize may be up to 8192 (as iconconv takes).
_MAX_SIDE = 256
_MAX_SOURCE_SIDE = 8192


def _picture(picture: Any) -> Tuple[int, int, bytes]:
    if isinstance(picture, tuple):
        if len(picture) != 3:
            raise TypeError("a picture is a PIL image or (width, height, rgba)")
        width, height, rgba = picture
        width, height, rgba = int(width), int(height), bytes(rgba)
    elif hasattr(picture, "convert") and hasattr(picture, "tobytes"):
        width, height = picture.size
        rgba = picture.convert("RGBA").tobytes()
    else:
        raise TypeError(f"a picture is a PIL image or (width, height, rgba), not {picture!r}")
    if width < 1 or height < 1:
        raise ValueError(f"a {width}x{height} picture has no pixels")
    if len(rgba) != width * height * 4:
        raise ValueError(f"a {width}x{height} picture is {width * height * 4} bytes of RGBA, "
                         f"not {len(rgba)}")
    return width, height, rgba


# What --depth names, as (kind, palette colours).
_DEPTHS = {1: (_n.ICON_KIND_PALETTE, 2), 4: (_n.ICON_KIND_PALETTE, 16),
           8: (_n.ICON_KIND_PALETTE, 256), 32: (_n.ICON_KIND_BITMAP, 0),
           "png": (_n.ICON_KIND_PNG, 0)}


def _choose_depth(width: int, height: int, rgba: bytes) -> Union[int, str]:
    """What iconconv create's --depth auto gives one picture: the smallest of
    1, 4 and 8 bits whose palette holds every opaque colour exactly when each
    pixel is opaque or fully transparent (a palette image keeps no colour for
    a transparent pixel), else 32; PNG for a 256-pixel side."""
    if width >= _MAX_SIDE or height >= _MAX_SIDE:
        return "png"
    alphas = set(rgba[3::4])
    if not alphas <= {0, 255}:
        return 32
    colours: set = set()
    if 255 in alphas:
        # Each pixel as one machine word; its alpha byte is the top byte of a
        # little-endian word and the bottom byte of a big-endian one.
        words = memoryview(rgba).cast("I")
        if sys.byteorder == "little":
            colours = {word & 0xFFFFFF for word in words if word >= 0xFF000000}
        else:
            colours = {word >> 8 for word in words if word & 0xFF}
    if len(colours) > 256:
        return 32
    if len(colours) <= 2:
        return 1
    return 4 if len(colours) <= 16 else 8


def _sized(pictures: List[Tuple[int, int, bytes]], sizes: Iterable[int]) -> List[Tuple[int, int, bytes]]:
    """One picture per size: a picture of exactly that size where one was
    given, else the largest (by area; the first of equals) resized, centred on
    a transparent square when it is not one (iconconv create --sizes)."""
    lib = _library()
    largest = max(range(len(pictures)), key=lambda k: (pictures[k][0] * pictures[k][1], -k))
    sw, sh, source = pictures[largest]
    made = []
    for side in sizes:
        exact = next((p for p in pictures if p[0] == side and p[1] == side), None)
        if exact is not None:
            made.append(exact)
            continue
        out = ctypes.create_string_buffer(side * side * 4)
        status = lib.icon_picture_resize_square(source, sw, sh, out, side)
        if status != _n.ICON_OK:
            raise _status_error(status)
        made.append((side, side, out.raw))
    return made


def _check_sizes(sizes: Union[str, Iterable[int]]) -> List[int]:
    if isinstance(sizes, str):
        if sizes != "default":
            raise ValueError(f"sizes= takes numbers or 'default', not {sizes!r}")
        return list(DEFAULT_SIZES)
    listed = [int(side) for side in sizes]
    if not listed:
        raise ValueError("sizes= lists no size")
    for side in listed:
        if not 1 <= side <= _MAX_SIDE:
            raise ValueError(f"a size is 1 to {_MAX_SIDE}, not {side}")
    if len(set(listed)) != len(listed):
        raise ValueError(f"sizes= lists a size twice: {listed}")
    if len(listed) > _n.ICON_MAX_IMAGES:
        raise ValueError(f"a file holds at most {_n.ICON_MAX_IMAGES} images")
    return listed


def _image_from(width: int, height: int, rgba: bytes, depth: Union[int, str]) -> Any:
    lib = _library()
    chosen = _choose_depth(width, height, rgba) if depth == "auto" else depth
    if chosen not in _DEPTHS:
        raise ValueError(f"depth= takes 'auto', 1, 4, 8, 32 or 'png', not {depth!r}")
    kind, colours = _DEPTHS[chosen]
    if kind == _n.ICON_KIND_PALETTE:
        if width >= _MAX_SIDE or height >= _MAX_SIDE:
            raise ValueError(f"a palette image is at most {_MAX_SIDE - 1} pixels a side: "
                             "use depth=32 or 'png'")
        image = lib.icon_palette_from_rgba(rgba, width, height, colours)
    elif kind == _n.ICON_KIND_BITMAP:
        image = lib.icon_bitmap_from_rgba(rgba, width, height)
    else:
        if lib.png_codec is None:
            raise Unavailable("no PNG codec: the package was built without iconlib_png")
        image = lib.icon_png_from_rgba(rgba, width, height, lib.png_codec)
    if not image:
        raise _status_error(_n.ICON_ERR_MEMORY)
    return image


def from_pictures(pictures: Iterable[Picture], sizes: Optional[Union[str, Iterable[int]]] = None,
                  cursor: bool = False, hotspot: Optional[Tuple[int, int]] = None,
                  depth: Union[int, str] = "auto") -> Document:
    """A new icon (or, with ``cursor=True``, cursor) document made from
    pictures: PIL images or ``(width, height, rgba)`` with RGBA bytes, top row
    first.

    Without ``sizes`` each picture (1 to 256 pixels a side) becomes one image.
    ``sizes`` (numbers 1 to 256, or ``'default'`` for 16, 24, 32, 48, 64 and
    256) makes one image per size: a picture of exactly that size where one
    is given, else the largest picture resized with a Lanczos filter (a
    picture that is not square centred on a transparent square first).
    ``depth`` ``'auto'`` gives each image the smallest of 1, 4 and 8 bits that
    holds its colours exactly, else a 32-bit bitmap, and a PNG entry for a
    256-pixel side; ``1``, ``4``, ``8``, ``32`` or ``'png'`` choose. A
    cursor's images all take ``hotspot`` ``(x, y)`` (default ``(0, 0)``),
    which must lie inside each of them. These are ``iconconv create``'s rules.
    """
    given = [_picture(picture) for picture in pictures]
    if not given:
        raise ValueError("from_pictures() needs at least one picture")
    if hotspot is not None and not cursor:
        raise ValueError("hotspot= is for a cursor: pass cursor=True")
    hx, hy = (int(hotspot[0]), int(hotspot[1])) if hotspot is not None else (0, 0)
    if not (0 <= hx <= 0xFFFF and 0 <= hy <= 0xFFFF):
        raise ValueError(f"a hotspot is 0 to 65535 each way, not {(hx, hy)}")
    if sizes is None:
        for width, height, _ in given:
            if width > _MAX_SIDE or height > _MAX_SIDE:
                raise ValueError(f"a {width}x{height} picture is too large for an image "
                                 f"(1 to {_MAX_SIDE} a side): pass sizes=")
        made = given
    else:
        for width, height, _ in given:
            if width > _MAX_SOURCE_SIDE or height > _MAX_SOURCE_SIDE:
                raise ValueError(f"a picture to resize is at most {_MAX_SOURCE_SIDE} a side")
        made = _sized(given, _check_sizes(sizes))
    if len(made) > _n.ICON_MAX_IMAGES:
        raise ValueError(f"a file holds at most {_n.ICON_MAX_IMAGES} images")
    if cursor:
        for width, height, _ in made:
            if hx >= width or hy >= height:
                raise ValueError(f"the hotspot {hx},{hy} lies outside the {width}x{height} image")

    lib = _library()
    handle = _new_document(_n.RES_TYPE_CURSOR if cursor else _n.RES_TYPE_ICON)
    try:
        last = ctypes.pointer(handle.get().contents.head)
        for width, height, rgba in made:
            image = _image_from(width, height, rgba, depth)
            if cursor:
                image.contents.ih.hs.x, image.contents.ih.hs.y = hx, hy
            if not lib.icon_insert_after(image, last):
                lib.icon_free(image)
                raise Error(f"a file holds at most {_n.ICON_MAX_IMAGES} images")
            last = image
    except BaseException:
        handle.close()
        raise
    return Document(handle)

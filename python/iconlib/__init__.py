"""Windows icon and cursor files (ICO, CUR), their resources in programs and
animated cursors (ANI), on the iconlib shared library.

>>> import iconlib
>>> doc = iconlib.load("app.ico")                     # a path, or the file's bytes
>>> [(image.width, image.height, image.kind) for image in doc]
[(16, 16, 'palette'), (256, 256, 'png')]
>>> picture = doc[0].rgba()                           # width x height x 4 bytes, RGBA
>>> iconlib.from_pictures([logo], sizes=[16, 32, 48]).save("favicon.ico")

Nothing here holds state between calls or makes temporary files, so a corpus
of files is a map over them: a process pool, a Dask bag, or ``xargs -P`` over
``iconconv``. Every failure of the library raises :class:`Error`, whose text is
the library's status text.
"""
from __future__ import annotations

import ctypes
import os
import sys
import threading
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any, BinaryIO, Iterable, Iterator, List, Optional, Tuple, Union, overload

from . import _native as _n

if TYPE_CHECKING:  # pragma: no cover
    from PIL import Image as _PILImage

__version__ = "0.1.0"
__all__ = ["Error", "Unavailable", "Document", "Image", "Animation", "ResourceGroup", "load",
           "from_pictures", "resources", "load_ani", "library_version", "DEFAULT_SIZES"]

PathLike = Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]
Source = Union[PathLike, bytes, bytearray, memoryview, BinaryIO]
Picture = Union["_PILImage.Image", Tuple[int, int, bytes]]

# The sizes a desktop icon and a favicon are looked up at (iconconv create
# --sizes default): the small ones for lists, title bars and tabs, 256 for
# large views.
DEFAULT_SIZES = (16, 24, 32, 48, 64, 256)

# A picture's side: an entry holds 1 to 256; a palette image stops one short;
# a source picture to resize may be up to 8192 (as iconconv takes).
_MAX_SIDE = 256
_MAX_SOURCE_SIDE = 8192
_KINDS = {_n.ICON_KIND_PALETTE: "palette", _n.ICON_KIND_BITMAP: "bitmap",
          _n.ICON_KIND_PNG: "png", _n.ICON_KIND_RGBA: "rgba"}


class Error(Exception):
    """A failure the library reported.

    ``status`` is the library's status text (``'cut short'``, ``'not an icon
    file'``, ...), ``status_code`` its number (``None`` for a failure that has
    none, such as a call the library lacks), ``subject`` the file or member it
    concerns, if any. ``str()`` gives ``"SUBJECT: status"`` or the status.
    """

    def __init__(self, status: str, status_code: Optional[int] = None,
                 subject: Optional[str] = None) -> None:
        self.status = status
        self.status_code = status_code
        self.subject = subject
        super().__init__(f"{subject}: {status}" if subject else status)


class Unavailable(Error, NotImplementedError):
    """What the loaded library (or this build of the package) cannot do."""


def _library() -> _n.Native:
    try:
        return _n.native()
    except _n.LibraryMissing as error:
        raise Unavailable(str(error)) from None


def _status_error(status: int, subject: Optional[str] = None) -> Error:
    return Error(_library().status_text(status), status, subject)


def _require(name: str) -> Any:
    lib = _library()
    function = lib.later.get(name)
    if function is None:
        raise Unavailable(f"the iconlib library at {lib.path} has no {name}: it is older than "
                          "this package")
    return function


def library_version() -> str:
    """The version of the shared library in use, as "MAJOR.MINOR.PATCH"."""
    return _library().iconlib_version().decode("ascii")


def _encode_path(path: PathLike) -> Tuple[bytes, str]:
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError("embedded null byte in path")
    return raw, os.fsdecode(raw)


class _Handle:
    """An IconDocument of the library and who frees it.

    A document the package made is freed with it (``icon_doc_free``); one that
    belongs to a record of the library (an animation's frame) keeps that
    record alive instead. The lock keeps two threads from changing one
    document at once (saving refreshes its headers).
    """

    def __init__(self, pointer: Any, owner: Any = None) -> None:
        self.pointer = pointer
        self.owner = owner
        self.lock = threading.RLock()

    def get(self) -> Any:
        if self.pointer is None:
            raise ValueError("the document is closed")
        return self.pointer

    def close(self) -> None:
        with self.lock:
            if self.pointer is not None and self.owner is None:
                _n.native().icon_doc_free(self.pointer)
            self.pointer = None
            self.owner = None

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # interpreter shutdown: the library may be gone
            pass


def _new_document(res_type: int) -> _Handle:
    pointer = _library().icon_doc_new(res_type)
    if not pointer:
        raise _status_error(_n.ICON_ERR_MEMORY)
    return _Handle(pointer)


def _image_pointers(document: Any) -> List[Any]:
    """The images of a document's list, in directory order."""
    head = document.contents.head
    head_address = ctypes.addressof(head)
    images = []
    link = head.next
    while link and ctypes.addressof(link.contents) != head_address:
        images.append(link)
        link = link.contents.next
    return images


class Image:
    """One image of a document, read from the library's record when asked.

    ``width`` and ``height`` are the picture's (0 when its header describes
    none); ``kind`` is ``'palette'``, ``'bitmap'``, ``'png'`` or ``'rgba'``;
    ``bits`` the bits per pixel (a palette image's header depth, a kept
    image's stored depth); ``hotspot`` ``(x, y)`` in a cursor, ``None`` in an
    icon; ``status`` the image's own status text (``'ok'``) and
    ``status_code`` its number; ``stored_size`` the directory's byte count;
    ``index`` its place in the file, from 0. These are the columns of
    ``iconconv list``.
    """

    __slots__ = ("_handle", "_pointer", "index")

    def __init__(self, handle: _Handle, pointer: Any, index: int) -> None:
        self._handle = handle
        self._pointer = pointer
        self.index = index

    def _record(self) -> Any:
        self._handle.get()
        return self._pointer

    @property
    def width(self) -> int:
        return int(_library().icon_picture_size(self._record()).width)

    @property
    def height(self) -> int:
        return int(_library().icon_picture_size(self._record()).height)

    @property
    def size(self) -> Tuple[int, int]:
        """``(width, height)``."""
        size = _library().icon_picture_size(self._record())
        return int(size.width), int(size.height)

    @property
    def kind(self) -> str:
        kind = int(_library().icon_kind(self._record()))
        return _KINDS.get(kind, str(kind))

    @property
    def bits(self) -> int:
        return int(_library().icon_picture_bits(self._record()))

    @property
    def hotspot(self) -> Optional[Tuple[int, int]]:
        document = self._handle.get()
        if document.contents.nh.ResType != _n.RES_TYPE_CURSOR:
            return None
        hs = self._record().contents.ih.hs
        return int(hs.x), int(hs.y)

    @property
    def status_code(self) -> int:
        return int(self._record().contents.status)

    @property
    def status(self) -> str:
        return _library().status_text(self.status_code)

    @property
    def stored_size(self) -> int:
        return int(self._record().contents.ih.BytesInRes)

    def rgba(self) -> bytes:
        """The picture: width x height x 4 bytes, R, G, B, A, top row first,
        alpha not premultiplied (a masked pixel is 0, 0, 0, 0).

        An image the file cuts short gives what it holds, the rest transparent
        (as ``iconconv extract`` writes it; ``status`` says ``'cut short'``).
        Raises :class:`Error` for an image with no readable picture, and
        :class:`Unavailable` for a PNG entry when the package was built
        without its PNG codec.
        """
        lib = _library()
        with self._handle.lock:
            record = self._record()
            size = lib.icon_picture_size(record)
            if size.width < 1 or size.height < 1:
                raise Error("no readable picture", _n.ICON_ERR_FORMAT, f"image {self.index}")
            if lib.icon_kind(record) == _n.ICON_KIND_PNG and lib.png_codec is None:
                raise Unavailable("no PNG codec: the package was built without iconlib_png",
                                  None, f"image {self.index}")
            buffer = ctypes.create_string_buffer(size.width * size.height * 4)
            status = lib.icon_render_rgba(record, buffer, lib.png_codec)
        if status not in (_n.ICON_OK, _n.ICON_ERR_READ):
            if status == _n.ICON_ERR_FORMAT:
                raise Error("no readable picture", status, f"image {self.index}")
            raise _status_error(status, f"image {self.index}")
        return buffer.raw

    def to_png(self) -> bytes:
        """The picture as a PNG stream (8-bit RGBA, by the library's codec),
        what ``iconconv extract`` writes for an image of any kind; no Pillow
        needed. Raises as :meth:`rgba` does."""
        picture = self.rgba()
        lib = _library()
        if lib.png_codec is None:
            raise Unavailable("no PNG codec: the package was built without iconlib_png")
        width, height = self.size
        stream = ctypes.POINTER(ctypes.c_uint8)()
        size = ctypes.c_uint32(0)
        pixels = ctypes.cast(ctypes.c_char_p(picture), ctypes.POINTER(ctypes.c_uint8))
        status = lib.png_encode(pixels, width, height, ctypes.byref(stream), ctypes.byref(size))
        if status != _n.ICON_OK:
            raise _status_error(status, f"image {self.index}")
        try:
            return ctypes.string_at(stream, size.value)
        finally:
            lib.png_free(stream)

    def to_pil(self) -> "_PILImage.Image":
        """The picture as a Pillow image of mode RGBA (needs Pillow)."""
        from PIL import Image as PILImage
        return PILImage.frombytes("RGBA", self.size, self.rgba())

    def __repr__(self) -> str:
        hotspot = f" hotspot={self.hotspot}" if self.hotspot is not None else ""
        return (f"<iconlib.Image {self.index}: {self.kind} {self.width}x{self.height} "
                f"{self.bits} bits{hotspot} {self.status}>")


class Document(Sequence):
    """An icon or cursor file in memory: a sequence of :class:`Image` in
    directory order. ``cursor`` tells a cursor file from an icon file.

    The document's storage is the library's and is freed with the object (or
    at once by :meth:`close`, or at the end of a ``with`` block).
    """

    def __init__(self, handle: _Handle) -> None:
        self._handle = handle
        self._images = [Image(handle, pointer, index)
                        for index, pointer in enumerate(_image_pointers(handle.get()))]

    @property
    def cursor(self) -> bool:
        return int(self._handle.get().contents.nh.ResType) == _n.RES_TYPE_CURSOR

    def __len__(self) -> int:
        return len(self._images)

    @overload
    def __getitem__(self, index: int) -> Image: ...

    @overload
    def __getitem__(self, index: slice) -> List[Image]: ...

    def __getitem__(self, index: Union[int, slice]) -> Union[Image, List[Image]]:
        return self._images[index]

    def __iter__(self) -> Iterator[Image]:
        return iter(self._images)

    def save(self, path: PathLike) -> None:
        """Writes the file to path (an existing file is replaced only once the
        new one is whole). Raises :class:`Error` on failure."""
        raw, shown = _encode_path(path)
        with self._handle.lock:
            status = _library().ico_save(self._handle.get(), raw)
        if status != _n.ICON_OK:
            raise _status_error(status, shown)

    def to_bytes(self) -> bytes:
        """The bytes :meth:`save` would write."""
        lib = _library()
        data = ctypes.POINTER(ctypes.c_uint8)()
        size = ctypes.c_size_t(0)
        with self._handle.lock:
            status = lib.ico_save_memory(self._handle.get(), ctypes.byref(data), ctypes.byref(size))
        if status != _n.ICON_OK:
            raise _status_error(status)
        try:
            return ctypes.string_at(data, size.value)
        finally:
            lib.icon_bytes_free(data)

    def close(self) -> None:
        """Frees the document now; its images cannot be read afterwards."""
        self._handle.close()

    def __enter__(self) -> "Document":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if self._handle.pointer is None:
            return "<iconlib.Document closed>"
        what = "cursor" if self.cursor else "icon"
        return f"<iconlib.Document {what}, {len(self)} image(s)>"


def _read_source(source: Any) -> Optional[bytes]:
    """The bytes of a bytes-like or file-like source; None for a path."""
    if isinstance(source, (bytes, bytearray, memoryview)):
        return bytes(source)
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("load() needs a file opened in binary mode")
        return bytes(data)
    return None


def load(source: Source) -> Document:
    """Loads an icon or cursor file: a path (``str`` or path-like), the file's
    bytes (``bytes``, ``bytearray``, ``memoryview``) or a binary file object.

    Raises :class:`Error` where the file cannot be read as a whole (the cases
    in which ``iconconv list`` fails); damage inside one image is that
    image's ``status``. A path and its bytes give the same document.
    """
    data = _read_source(source)
    lib = _library()
    if data is None:
        raw, shown = _encode_path(source)  # type: ignore[arg-type]
        handle = _new_document(_n.RES_TYPE_ICON)
        status = lib.ico_load(handle.get(), raw)
        subject: Optional[str] = shown
    else:
        handle = _new_document(_n.RES_TYPE_ICON)
        status = lib.ico_load_memory(handle.get(), data, len(data))
        subject = None
    if status != _n.ICON_OK:
        handle.close()
        raise _status_error(status, subject)
    return Document(handle)


# ---------------------------------------------------------------- pictures in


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


# ---------------------------------------------------------------- containers


def _read_bytes(source: Any) -> Tuple[bytes, Optional[str]]:
    """The bytes of a path, bytes-like or file-like source, and the path's
    name for messages. A file that cannot be read is the library's
    ``'cannot open'``."""
    data = _read_source(source)
    if data is not None:
        return data, None
    _, shown = _encode_path(source)
    try:
        with open(source, "rb") as file:
            return file.read(), shown
    except OSError:
        raise Error(_library().status_text(_n.ICON_ERR_OPEN), _n.ICON_ERR_OPEN, shown) from None


class ResourceGroup:
    """An icon or cursor group of a Windows program (PE or NE file).

    ``kind`` is ``'icon'`` or ``'cursor'``; ``id`` the integer name (-1 for
    a string name); ``name`` the string name (``''`` for an integer one);
    ``language`` the resource language; ``status`` why the group could not
    be assembled (``'ok'``) and ``status_code`` its number; ``file`` the
    group assembled as an ICO or CUR file (``b''`` when it could not be),
    which :meth:`load` opens.
    """

    __slots__ = ("kind", "id", "name", "language", "status", "status_code", "file")

    def __init__(self, kind: str, id: int, name: str, language: int, status: str,
                 status_code: int, file: bytes) -> None:
        self.kind = kind
        self.id = id
        self.name = name
        self.language = language
        self.status = status
        self.status_code = status_code
        self.file = file

    @property
    def label(self) -> str:
        """The group's name: its id in decimal, or its string name."""
        return self.name if self.id < 0 else str(self.id)

    def load(self) -> Document:
        """The group's file as a :class:`Document` (raises :class:`Error`
        for a group that could not be assembled)."""
        if self.status_code != _n.ICON_OK:
            raise Error(self.status, self.status_code, self.label)
        return load(self.file)

    def __repr__(self) -> str:
        return (f"<iconlib.ResourceGroup {self.kind} {self.label} language {self.language}: "
                f"{len(self.file)} bytes, {self.status}>")


def resources(source: Union[PathLike, bytes, bytearray, memoryview, BinaryIO]) -> List[ResourceGroup]:
    """The icon and cursor groups of a Windows program or library (``.exe``,
    ``.dll``, ``.mun``, ...; PE32, PE32+ or 16-bit NE), from a path or the
    file's bytes, in the order of its resource tree (cursor groups first,
    string names before integer ones). Raises :class:`Error` for a file that
    is not such a program or whose resource tree is damaged; a group that
    cannot be assembled has its own ``status``."""
    read = _require("icon_resources_read")
    free = _require("icon_resources_free")
    data, shown = _read_bytes(source)
    lib = _library()
    groups = ctypes.POINTER(_n.IconResourceGroup)()
    count = ctypes.c_size_t(0)
    status = read(data, len(data), ctypes.byref(groups), ctypes.byref(count))
    if status != _n.ICON_OK:
        raise _status_error(status, shown)
    try:
        found = []
        for k in range(count.value):
            group = groups[k]
            found.append(ResourceGroup(
                "cursor" if group.kind == _n.ICON_GROUP_CURSOR else "icon", int(group.id),
                (group.name or b"").decode("utf-8", "replace"), int(group.language),
                lib.status_text(group.status), int(group.status),
                ctypes.string_at(group.file, group.file_size) if group.file else b""))
        return found
    finally:
        free(groups, count.value)


class _AnimationHandle:
    """An IconAnimation record of the library, its frames' document handles
    (which share its lock), and its release."""

    def __init__(self) -> None:
        self.record: Optional[_n.IconAnimation] = _n.IconAnimation()
        self.lock = threading.RLock()
        self.frames: List[_Handle] = []

    def get(self) -> Any:
        if self.record is None:
            raise ValueError("the animation is closed")
        return self.record

    def close(self) -> None:
        with self.lock:
            for frame in self.frames:
                frame.close()
            if self.record is not None:
                _n.native().later["icon_ani_free"](ctypes.byref(self.record))
            self.record = None

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # interpreter shutdown: the library may be gone
            pass


def _text(raw: Optional[bytes]) -> str:
    # INFO texts are stored in whatever code page the author's system used:
    # UTF-8 where they are that, else each byte as Latin-1.
    if not raw:
        return ""
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("latin-1")


class Animation:
    """An animated cursor (``.ani``).

    ``frames`` are its frames, each a :class:`Document` (an ICO or CUR file;
    empty when the frame could not be read, ``frame_statuses`` saying why),
    ``steps`` the order they show in as ``(frame, jiffies)`` pairs (a jiffy
    is 1/60 s), ``title`` and ``author`` the texts of its INFO list (``''``
    when absent). :meth:`save` and :meth:`to_bytes` write it back (frames
    that were read are written as they were stored).
    """

    def __init__(self, handle: _AnimationHandle) -> None:
        self._handle = handle
        record = handle.get()
        self.frames: List[Document] = []
        self.frame_statuses: List[str] = []
        lib = _library()
        for k in range(record.frame_count):
            frame = record.frames[k]
            document = _Handle(frame.document, owner=handle)
            document.lock = handle.lock
            handle.frames.append(document)
            self.frames.append(Document(document))
            self.frame_statuses.append(lib.status_text(frame.status))
        self.steps: List[Tuple[int, int]] = [
            (int(record.steps[k].frame), int(record.steps[k].jiffies))
            for k in range(record.step_count)]
        self.title = _text(record.title)
        self.author = _text(record.author)

    def durations(self) -> List[int]:
        """Each step's time in milliseconds (jiffies x 1000 / 60, rounded)."""
        return [round(jiffies * 1000 / 60) for _, jiffies in self.steps]

    def to_bytes(self) -> bytes:
        """The animation as an .ani file."""
        save_memory = _require("icon_ani_save_memory")
        lib = _library()
        data = ctypes.POINTER(ctypes.c_uint8)()
        size = ctypes.c_size_t(0)
        with self._handle.lock:
            status = save_memory(ctypes.byref(self._handle.get()), ctypes.byref(data),
                                 ctypes.byref(size))
        if status != _n.ICON_OK:
            raise _status_error(status)
        try:
            return ctypes.string_at(data, size.value)
        finally:
            lib.icon_bytes_free(data)

    def save(self, path: PathLike) -> None:
        """Writes the animation to path (an existing file is replaced only
        once the new one is whole)."""
        save = _require("icon_ani_save")
        raw, shown = _encode_path(path)
        with self._handle.lock:
            status = save(ctypes.byref(self._handle.get()), raw)
        if status != _n.ICON_OK:
            raise _status_error(status, shown)

    def close(self) -> None:
        """Frees the animation and its frames now."""
        self._handle.close()

    def __enter__(self) -> "Animation":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<iconlib.Animation {len(self.frames)} frame(s), {len(self.steps)} step(s)>"


def load_ani(source: Source) -> Animation:
    """Loads an animated cursor (``.ani``) from a path, its bytes or a binary
    file. Raises :class:`Error` where the file is no animated cursor or its
    chunks are damaged; a frame that is no readable icon file has its own
    status in ``frame_statuses``."""
    load_memory = _require("icon_ani_load_memory")
    load_path = _require("icon_ani_load")
    data = _read_source(source)
    handle = _AnimationHandle()
    if data is None:
        raw, shown = _encode_path(source)  # type: ignore[arg-type]
        status = load_path(ctypes.byref(handle.get()), raw)
        subject: Optional[str] = shown
    else:
        status = load_memory(ctypes.byref(handle.get()), data, len(data))
        subject = None
    if status != _n.ICON_OK:
        handle.close()
        raise _status_error(status, subject)
    return Animation(handle)

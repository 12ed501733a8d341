"""Icon and cursor files in memory: :func:`load` gives a :class:`Document`,
a sequence of :class:`Image`."""
from __future__ import annotations

import ctypes
import threading
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any, Iterator, List, Optional, Tuple, Union, overload

from . import _native as _n
from ._base import (Error, PathLike, Source, Unavailable, _encode_path, _library, _read_source,
                    _status_error)

if TYPE_CHECKING:  # pragma: no cover
    from PIL import Image as _PILImage

_KINDS = {_n.ICON_KIND_PALETTE: "palette", _n.ICON_KIND_BITMAP: "bitmap",
          _n.ICON_KIND_PNG: "png", _n.ICON_KIND_RGBA: "rgba"}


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

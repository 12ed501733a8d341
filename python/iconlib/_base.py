"""What the package's modules share: the loaded library, the errors it
raises, and the paths and bytes the calls take."""
from __future__ import annotations

import os
from typing import TYPE_CHECKING, Any, BinaryIO, Optional, Tuple, Union

from . import _native as _n

if TYPE_CHECKING:  # pragma: no cover
    from PIL import Image as _PILImage

PathLike = Union[str, "os.PathLike[str]", "os.PathLike[bytes]"]
Source = Union[PathLike, bytes, bytearray, memoryview, BinaryIO]
Picture = Union["_PILImage.Image", Tuple[int, int, bytes]]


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

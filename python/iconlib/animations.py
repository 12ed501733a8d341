"""Animated cursors (``.ani``): :func:`load_ani` gives an :class:`Animation`
whose frames are documents."""
from __future__ import annotations

import ctypes
import threading
from typing import Any, List, Optional, Tuple

from . import _native as _n
from ._base import PathLike, Source, _encode_path, _library, _read_source, _require, _status_error
from .documents import Document, _Handle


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

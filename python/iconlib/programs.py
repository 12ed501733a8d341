"""The icon and cursor groups of Windows programs and libraries (PE and NE
files): :func:`resources` gives a :class:`ResourceGroup` each."""
from __future__ import annotations

import ctypes
from typing import BinaryIO, List, Union

from . import _native as _n
from ._base import Error, PathLike, _library, _read_bytes, _require, _status_error
from .documents import Document, load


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

"""A Pillow plugin: ICO, CUR and ANI files opened through iconlib, ICO and CUR
files saved through it.

>>> import iconlib.pillow
>>> iconlib.pillow.register()
>>> from PIL import Image
>>> im = Image.open("busy.ani")
>>> im.n_frames, im.info["duration"], im.info["hotspot"]
(8, 100, (16, 16))
>>> Image.open("logo.png").save("pointer.cur", hotspot=(3, 2), sizes=[32, 48])

Opening: every image (for ICO and CUR, in the file's order) or every step of
the animation (ANI: its frame's largest image) is a frame, chosen with
``seek``, each of mode RGBA at its own size; a
cursor's masked pixels are transparent (Pillow's own cursor reader makes them
opaque), and every entry kind is read (16-bit bitmaps and 256-pixel palette
entries too). ``info['hotspot']`` is a cursor image's ``(x, y)``;
``info['duration']`` an ANI step's display time in milliseconds (a jiffy is
1/60 s) and ``info['loop']`` 0 (forever); ``info['sizes']`` the sizes the
file holds. Images with no readable picture are not frames.

Saving: ``im.save(path or file, format="ICO" or "CUR", ...)``, or by the
extension ``.ico``/``.cur``, takes the options of :func:`iconlib.from_pictures`:
``sizes=`` (numbers, ``(n, n)`` pairs as Pillow's own ICO writer takes, or
``'default'``), ``hotspot=`` (a cursor's, default ``(0, 0)``), ``depth=``, and
``append_images=`` for more source pictures. Without ``sizes`` each picture of
at most 256 pixels a side becomes one image; a larger one is resized to the
default sizes.
"""
from __future__ import annotations

from typing import Any, List, Optional, Tuple

from PIL import Image, ImageFile

import iconlib

# An icon, cursor or animated cursor file is read whole; none of a sane size
# comes near this.
MAX_FILE_BYTES = 256 * 1024 * 1024
_JIFFY_MS = 1000 / 60

_FORMATS = {
    "ICO": ("Windows icon (iconlib)", ".ico"),
    "CUR": ("Windows cursor (iconlib)", ".cur"),
    "ANI": ("Windows animated cursor (iconlib)", ".ani"),
}


def _accept_ico(prefix: bytes) -> bool:
    return prefix[:4] == b"\0\0\1\0"


def _accept_cur(prefix: bytes) -> bool:
    return prefix[:4] == b"\0\0\2\0"


def _accept_ani(prefix: bytes) -> bool:
    return prefix[:4] == b"RIFF" and prefix[8:12] == b"ACON"


class _IconlibImageFile(ImageFile.ImageFile):
    """Frames over iconlib images; the subclasses name the format."""

    _close_exclusive_fp_after_loading = False

    def _read_whole(self) -> bytes:
        data = self.fp.read(MAX_FILE_BYTES + 1)
        if len(data) > MAX_FILE_BYTES:
            raise SyntaxError(f"larger than {MAX_FILE_BYTES} bytes")
        return data

    def _frames_of(self, data: bytes) -> List[Tuple[iconlib.Image, Optional[int]]]:
        try:
            document = iconlib.load(data)
        except iconlib.Unavailable:
            raise  # no library: say so rather than "cannot identify"
        except iconlib.Error as error:
            raise SyntaxError(str(error)) from None
        self._keep = document
        return [(image, None) for image in document if image.width > 0 and image.height > 0]

    def _open(self) -> None:
        frames = self._frames_of(self._read_whole())
        if not frames:
            raise SyntaxError("no image with a readable picture")
        self._frames = frames
        self.info["sizes"] = {image.size for image, _ in frames}
        self._frame = -1
        self._loaded = -1
        self._select(0)

    @property
    def n_frames(self) -> int:
        return len(self._frames)

    @property
    def is_animated(self) -> bool:
        return len(self._frames) > 1

    def _select(self, frame: int) -> None:
        image, duration = self._frames[frame]
        self._frame = frame
        self._size = image.size
        self._set_mode("RGBA")
        self.tile = []
        hotspot = image.hotspot
        if hotspot is None:
            self.info.pop("hotspot", None)
        else:
            self.info["hotspot"] = hotspot
        if duration is not None:
            self.info["duration"] = duration
            self.info["loop"] = 0

    def _set_mode(self, mode: str) -> None:
        # Pillow 10 keeps the mode in _mode behind a read-only property.
        if isinstance(getattr(type(self), "mode", None), property):
            self._mode = mode
        else:
            self.mode = mode

    def seek(self, frame: int) -> None:
        if not self._seek_check(frame):
            return
        self._select(frame)

    def tell(self) -> int:
        return self._frame

    def load(self) -> Any:
        if self._loaded != self._frame or self.im is None:
            image, _ = self._frames[self._frame]
            try:
                picture = image.rgba()
            except iconlib.Error as error:
                raise OSError(f"image {image.index}: {error}") from None
            self.im = Image.frombytes("RGBA", image.size, picture).im
            self._loaded = self._frame
        return Image.Image.load(self)


class IcoImageFile(_IconlibImageFile):
    format = "ICO"
    format_description = _FORMATS["ICO"][0]


class CurImageFile(_IconlibImageFile):
    format = "CUR"
    format_description = _FORMATS["CUR"][0]


class AniImageFile(_IconlibImageFile):
    format = "ANI"
    format_description = _FORMATS["ANI"][0]

    def _frames_of(self, data: bytes) -> List[Tuple[iconlib.Image, Optional[int]]]:
        try:
            animation = iconlib.load_ani(data)
        except iconlib.Unavailable:
            raise
        except iconlib.Error as error:
            raise SyntaxError(str(error)) from None
        self._keep = animation
        # Each step shows its frame's largest readable image (the first of
        # equals), as a cursor is drawn at its largest.
        shown: List[Optional[iconlib.Image]] = [
            max((image for image in frame if image.width > 0 and image.height > 0),
                key=lambda image: image.width * image.height, default=None)
            for frame in animation.frames]
        frames = []
        for frame, jiffies in animation.steps:
            image = shown[frame] if 0 <= frame < len(shown) else None
            if image is not None:
                frames.append((image, round(jiffies * _JIFFY_MS)))
        if animation.title:
            self.info["title"] = animation.title
        if animation.author:
            self.info["author"] = animation.author
        return frames


def _sizes_option(sizes: Any) -> Any:
    if sizes is None or isinstance(sizes, str):
        return sizes
    listed = []
    for size in sizes:
        if isinstance(size, (tuple, list)):
            width, height = size
            if width != height:
                raise ValueError(f"iconlib makes square images: {width}x{height} is not one")
            size = width
        listed.append(int(size))
    return listed


def _save(im: Image.Image, fp: Any, filename: Any, cursor: bool = False) -> None:
    options = im.encoderinfo
    pictures = [im] + list(options.get("append_images", []))
    sizes = _sizes_option(options.get("sizes"))
    if sizes is None and any(max(p.size) > 256 for p in pictures):
        sizes = "default"
    document = iconlib.from_pictures(pictures, sizes=sizes, cursor=cursor,
                                     hotspot=options.get("hotspot") if cursor else None,
                                     depth=options.get("depth", "auto"))
    with document:
        fp.write(document.to_bytes())


def _save_cur(im: Image.Image, fp: Any, filename: Any) -> None:
    _save(im, fp, filename, cursor=True)


def register() -> None:
    """Makes Pillow open ICO, CUR and ANI files and save ICO and CUR files
    through iconlib, in place of its own ICO and CUR plugins. Pillow's own
    plugins are loaded first (``Image.init()``), so that loading them later
    cannot take the formats back; calling it again does nothing more."""
    Image.init()
    openers = (("ICO", IcoImageFile, _accept_ico), ("CUR", CurImageFile, _accept_cur),
               ("ANI", AniImageFile, _accept_ani))
    for name, factory, accept in openers:
        Image.register_open(name, factory, accept)
        Image.register_extension(name, _FORMATS[name][1])
        # Tried before every other format (some take any prefix).
        while name in Image.ID:
            Image.ID.remove(name)
        Image.ID.insert(0, name)
    Image.register_save("ICO", _save)
    Image.register_save("CUR", _save_cur)
    Image.register_mime("ICO", "image/x-icon")

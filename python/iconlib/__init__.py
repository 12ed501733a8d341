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

The modules go by subject: ``documents`` (:func:`load`, :class:`Document`,
:class:`Image`), ``pictures`` (:func:`from_pictures`), ``programs``
(:func:`resources`), ``animations`` (:func:`load_ani`) and ``pillow`` (the
Pillow plugin, imported on its own); this one hands their names on.
"""
from __future__ import annotations

from ._base import Error, Unavailable, library_version
from .animations import Animation, load_ani
from .documents import Document, Image, load
from .pictures import DEFAULT_SIZES, from_pictures
from .programs import ResourceGroup, resources

__version__ = "0.1.0"
__all__ = ["Error", "Unavailable", "Document", "Image", "Animation", "ResourceGroup", "load",
           "from_pictures", "resources", "load_ani", "library_version", "DEFAULT_SIZES"]

# The names are the package's own: shown, documented and pickled as
# iconlib.NAME wherever they are defined.
for _name in __all__:
    _value = globals()[_name]
    if getattr(_value, "__module__", "").startswith(__name__ + "."):
        _value.__module__ = __name__
del _name, _value

"""A foreign-function caller of the shared library: Python's ctypes loads it,
declares the public records it reads, loads an icon file into a heap
document and reads the image count and the first image's size.

test_ctypes.py LIBRARY ICON_FILE WIDTH HEIGHT COUNT"""
import ctypes
import sys


class IconDirEntry(ctypes.Structure):
    _fields_ = [("Width", ctypes.c_uint8), ("Height", ctypes.c_uint8),
                ("ColourCount", ctypes.c_uint8), ("Reserved", ctypes.c_uint8),
                ("hs_x", ctypes.c_uint16), ("hs_y", ctypes.c_uint16),
                ("BytesInRes", ctypes.c_uint32), ("Location", ctypes.c_uint32)]


class BitmapInfoHeader(ctypes.Structure):
    _fields_ = [("biSize", ctypes.c_uint32), ("biWidth", ctypes.c_int32),
                ("biHeight", ctypes.c_int32), ("biPlanes", ctypes.c_uint16),
                ("biBitCount", ctypes.c_uint16), ("biCompression", ctypes.c_uint32),
                ("biSizeImage", ctypes.c_uint32), ("biXPelsPerMeter", ctypes.c_int32),
                ("biYPelsPerMeter", ctypes.c_int32), ("biClrUsed", ctypes.c_uint32),
                ("biClrImportant", ctypes.c_uint32)]


class Palette(ctypes.Structure):
    _fields_ = [("entries", ctypes.c_void_p), ("count", ctypes.c_int32)]


class PixelMatrix(ctypes.Structure):
    _fields_ = [("cols", ctypes.POINTER(ctypes.POINTER(ctypes.c_int32))),
                ("height", ctypes.c_int32), ("width", ctypes.c_int32)]


class IconData(ctypes.Structure):
    _fields_ = [("bytes", ctypes.c_void_p), ("size", ctypes.c_uint32)]


class IconImage(ctypes.Structure):
    pass


IconImage._fields_ = [("ih", IconDirEntry), ("bmih", BitmapInfoHeader),
                      ("status", ctypes.c_int32), ("palette", Palette),
                      ("pixel", PixelMatrix), ("next", ctypes.POINTER(IconImage)),
                      ("prev", ctypes.POINTER(IconImage)), ("index", ctypes.c_int32),
                      ("kept", IconData)]


class IconDocument(ctypes.Structure):
    # Only the leading members are read; the document is never built or
    # copied on the Python side (icon_doc_new gives it its place).
    _fields_ = [("filename", ctypes.c_char * 1025), ("modified", ctypes.c_int32),
                ("nh", ctypes.c_uint16 * 3), ("head", IconImage)]


def main():
    library, path, width, height, count = sys.argv[1:6]
    lib = ctypes.CDLL(library)
    lib.iconlib_version.restype = ctypes.c_char_p
    lib.icon_doc_new.restype = ctypes.POINTER(IconDocument)
    lib.icon_doc_new.argtypes = [ctypes.c_uint16]
    lib.icon_doc_free.argtypes = [ctypes.POINTER(IconDocument)]
    lib.ico_load.argtypes = [ctypes.POINTER(IconDocument), ctypes.c_char_p]
    lib.icon_count.argtypes = [ctypes.POINTER(IconImage)]
    lib.icon_count.restype = ctypes.c_int32
    lib.icon_status_text.restype = ctypes.c_char_p

    print("iconlib", lib.iconlib_version().decode())
    document = lib.icon_doc_new(1)
    assert document, "icon_doc_new gave null"
    try:
        status = lib.ico_load(document, path.encode())
        assert status == 0, "load: %s" % lib.icon_status_text(status).decode()
        head = ctypes.pointer(document.contents.head)
        images = lib.icon_count(head)
        first = document.contents.head.next.contents
        print("%d image(s), the first %d x %d" % (images, first.pixel.width, first.pixel.height))
        assert images == int(count), images
        assert (first.pixel.width, first.pixel.height) == (int(width), int(height))
        assert first.index == 0 and document.contents.head.index == -1
    finally:
        lib.icon_doc_free(document)
    print("ctypes caller ok")


if __name__ == "__main__":
    main()

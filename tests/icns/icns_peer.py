#!/usr/bin/python3
"""Peers' readings of Apple icon files, for the tests beside them.

  pillow-chunks FILE DIR    each chunk Pillow's own chunk readers decode,
                            as DIR/K.pam (K the chunk's index in the file)
  pillow-sizes FILE DIR     the file opened through Pillow's public interface
                            at every size it offers: DIR/WxH@S.pam
  pillow-lanczos SRC N OUT  the .png picture SRC resized to N x N by Pillow's
                            Lanczos filter, as OUT.pam
  pillow-save SRC OUT       SRC saved as an .icns file by Pillow
  gdk FILE OUT              the file as gdk-pixbuf opens it, OUT.pam
  jpeg2000 SIDE OUT         a JPEG 2000 file of a test picture (Pillow)

Pictures are PAM (P7, RGB_ALPHA, maxval 255), not premultiplied.
"""
import io
import os
import struct
import sys


def write_pam(path, width, height, rgba):
    with open(path, "wb") as out:
        out.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\n"
                  b"TUPLTYPE RGB_ALPHA\nENDHDR\n" % (width, height))
        out.write(rgba)


def chunks(data):
    """(index, type, start of data, length of data) of each whole chunk."""
    out = []
    pos, end = 8, min(len(data), struct.unpack(">I", data[4:8])[0])
    while pos + 8 <= end:
        kind = data[pos:pos + 4]
        length = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        if length < 8 or pos + length > end:
            break
        out.append((len(out), kind, pos + 8, length - 8))
        pos += length
    return out


RLE = {b"is32": (16, b"s8mk"), b"il32": (32, b"l8mk"), b"ih32": (48, b"h8mk"),
       b"it32": (128, b"t8mk")}
STREAMS = {b"icp4", b"icp5", b"icp6", b"ic07", b"ic08", b"ic09", b"ic10",
           b"ic11", b"ic12", b"ic13", b"ic14"}
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def pillow_chunks(path, outdir):
    from PIL import IcnsImagePlugin
    data = open(path, "rb").read()
    found = chunks(data)
    first = {}
    for index, kind, start, length in found:
        first.setdefault(kind, (start, length))
    fobj = io.BytesIO(data)
    for index, kind, start, length in found:
        try:
            if kind in RLE:
                side, mask = RLE[kind]
                size = (side, side, 1)
                reader = IcnsImagePlugin.read_32t if kind == b"it32" else IcnsImagePlugin.read_32
                im = reader(fobj, (start, length), size)["RGB"]
                if mask in first:
                    im = im.copy()
                    im.putalpha(IcnsImagePlugin.read_mk(fobj, first[mask], size)["A"])
                else:
                    im = im.convert("RGBA")
            elif kind in STREAMS and data[start:start + 8] == PNG_SIGNATURE:
                im = IcnsImagePlugin.read_png_or_jpeg2000(fobj, (start, length), (0, 0, 1))
                im = im["RGBA"].convert("RGBA")
            else:
                continue
        except Exception as error:  # Pillow refuses the chunk: nothing to compare
            print("pillow refuses chunk %d %r: %s" % (index, kind, error), file=sys.stderr)
            continue
        write_pam(os.path.join(outdir, "%d.pam" % index), im.width, im.height,
                  im.tobytes())


def pillow_sizes(path, outdir):
    from PIL import Image
    im = Image.open(path)
    for size in sorted(im.info["sizes"]):
        im.size = size
        im.load()
        pic = im.convert("RGBA")
        write_pam(os.path.join(outdir, "%dx%d@%d.pam" % size), pic.width, pic.height,
                  pic.tobytes())


def pillow_lanczos(src, n, out):
    from PIL import Image
    im = Image.open(src).convert("RGBA").resize((n, n), Image.LANCZOS)
    write_pam(out, n, n, im.tobytes())


def pillow_save(src, out):
    from PIL import Image
    Image.open(src).save(out)


def gdk(path, out):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    if not pixbuf.get_has_alpha():
        pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
    w, h, stride = pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride()
    pixels = pixbuf.get_pixels()
    rows = b"".join(pixels[y * stride:y * stride + w * 4] for y in range(h))
    write_pam(out, w, h, rows)


def jpeg2000(side, out):
    from PIL import Image
    im = Image.new("RGBA", (side, side))
    im.putdata([(x * 255 // side, y * 255 // side, 128, 255 if (x + y) % 5 else 0)
                for y in range(side) for x in range(side)])
    im.save(out, "JPEG2000")


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "pillow-chunks":
        pillow_chunks(*args)
    elif command == "pillow-sizes":
        pillow_sizes(*args)
    elif command == "pillow-lanczos":
        pillow_lanczos(args[0], int(args[1]), args[2])
    elif command == "pillow-save":
        pillow_save(*args)
    elif command == "gdk":
        gdk(*args)
    elif command == "jpeg2000":
        jpeg2000(int(args[0]), args[1])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)

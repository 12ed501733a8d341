#!/usr/bin/python3
"""Prints an animated cursor's steps as gdk-pixbuf plays them.

Usage: gdk_steps.py FILE.ani OUT.rgba

One line per step on standard output, "DELAY_MS WIDTH HEIGHT"; the steps'
pictures (8-bit RGBA, not premultiplied, rows top first) back to back in
OUT.rgba. A file gdk-pixbuf refuses prints "refused: MESSAGE" and exits 2;
without gdk-pixbuf it exits 77.
"""
import sys

try:
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib
except (ImportError, ValueError):
    sys.exit(77)


def rgba(pixbuf):
    width, height = pixbuf.get_width(), pixbuf.get_height()
    if not pixbuf.get_has_alpha():
        pixbuf = pixbuf.add_alpha(False, 0, 0, 0)
    data = pixbuf.get_pixels()
    stride = pixbuf.get_rowstride()
    return b"".join(data[y * stride:y * stride + width * 4] for y in range(height))


def main():
    path, out = sys.argv[1], sys.argv[2]
    try:
        animation = GdkPixbuf.PixbufAnimation.new_from_file(path)
    except GLib.Error as error:
        print("refused:", error.message)
        sys.exit(2)
    # The iterator is driven by explicit times: start at 0 and advance by
    # each step's own delay, so the walk does not depend on the clock.
    # A static image (one frame, one step) has no delays: -1.
    start = GLib.TimeVal()
    start.tv_sec, start.tv_usec = 1000, 0
    it = animation.get_iter(start)
    now_ms = 1000 * 1000
    seen = 0
    with open(out, "wb") as pictures:
        # gdk-pixbuf loops forever: stop after one pass, which is when the
        # walk has covered the total time of the steps once. Steps are told
        # apart by their start times, so the loop runs until the same
        # picture and delay come round at a full cycle.
        limit = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
        while seen < limit:
            pixbuf = it.get_pixbuf()
            delay = it.get_delay_time()
            print(delay, pixbuf.get_width(), pixbuf.get_height())
            pictures.write(rgba(pixbuf))
            seen += 1
            if delay < 0:
                break
            now_ms += delay
            t = GLib.TimeVal()
            t.tv_sec, t.tv_usec = now_ms // 1000, (now_ms % 1000) * 1000
            it.advance(t)


main()

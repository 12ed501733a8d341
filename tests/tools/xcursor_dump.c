/* Prints what libXcursor reads from an Xcursor file: one line per image,
 * "SIZE WIDTH HEIGHT XHOT YHOT DELAY", then its pixels as 8-digit hex ARGB
 * words (premultiplied, as stored) on one line. Exit 1 when libXcursor
 * refuses the file. A test peer: iconlib's Xcursor output is checked by the
 * library that desktops load cursors with. */
#include <X11/Xcursor/Xcursor.h>
#include <stdio.h>

#include "xcursor_images_print.h"

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    XcursorImages *images = XcursorFilenameLoadAllImages(argv[1]);
    if (images == NULL) {
        fprintf(stderr, "libXcursor refused %s\n", argv[1]);
        return 1;
    }
    print_xcursor_images(images);
    XcursorImagesDestroy(images);
    return 0;
}

/* Prints what libXcursor reads from an Xcursor file: one line per image,
 * "SIZE WIDTH HEIGHT XHOT YHOT DELAY", then its pixels as 8-digit hex ARGB
 * words (premultiplied, as stored) on one line. Exit 1 when libXcursor
 * refuses the file. A test peer: iconlib's Xcursor output is checked by the
 * library that desktops load cursors with. */
#include <X11/Xcursor/Xcursor.h>
#include <stdio.h>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    XcursorImages *images = XcursorFilenameLoadAllImages(argv[1]);
    if (images == NULL) {
        fprintf(stderr, "libXcursor refused %s\n", argv[1]);
        return 1;
    }
    for (int i = 0; i < images->nimage; ++i) {
        const XcursorImage *image = images->images[i];
        printf("%u %u %u %u %u %u\n", image->size, image->width, image->height, image->xhot,
               image->yhot, image->delay);
        for (unsigned p = 0; p < image->width * image->height; ++p)
            printf("%08x", (unsigned)image->pixels[p]);
        printf("\n");
    }
    XcursorImagesDestroy(images);
    return 0;
}

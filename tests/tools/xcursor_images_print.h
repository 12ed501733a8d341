/* The images libXcursor gives, printed for the tests: one line per image,
 * "SIZE WIDTH HEIGHT XHOT YHOT DELAY", then its pixels as 8-digit hex ARGB
 * words (premultiplied, as stored) on one line. Shared by xcursor_dump and
 * xcursor_theme_dump, which the tests read alike. */
#ifndef ICONLIB_TESTS_TOOLS_XCURSOR_IMAGES_PRINT_H
#define ICONLIB_TESTS_TOOLS_XCURSOR_IMAGES_PRINT_H

#include <X11/Xcursor/Xcursor.h>
#include <stdio.h>

static void print_xcursor_images(const XcursorImages *images) {
    for (int i = 0; i < images->nimage; ++i) {
        const XcursorImage *image = images->images[i];
        printf("%u %u %u %u %u %u\n", image->size, image->width, image->height, image->xhot,
               image->yhot, image->delay);
        for (unsigned p = 0; p < image->width * image->height; ++p)
            printf("%08x", (unsigned)image->pixels[p]);
        printf("\n");
    }
}

#endif

/* Prints what libXcursor's own theme lookup finds: usage
 *     xcursor_theme_dump PATH THEME SIZE NAME...
 * sets XCURSOR_PATH to PATH (the folders themes are looked for in), then
 * for each NAME loads XcursorLibraryLoadImages(NAME, THEME, SIZE), the call
 * desktops make, and prints "NAME COUNT" and then the images as xcursor_dump
 * prints them (xcursor_images_print.h); COUNT is 0 for a name not found. A
 * test peer for the themes iconconv writes. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xcursor/Xcursor.h>
#include <stdio.h>
#include <stdlib.h>

#include "xcursor_images_print.h"

int main(int argc, char **argv) {
    if (argc < 5) return 2;
    if (setenv("XCURSOR_PATH", argv[1], 1) != 0) return 2;
    const int size = atoi(argv[3]);
    for (int n = 4; n < argc; ++n) {
        XcursorImages *images = XcursorLibraryLoadImages(argv[n], argv[2], size);
        printf("%s %d\n", argv[n], images == NULL ? 0 : images->nimage);
        if (images == NULL) continue;
        print_xcursor_images(images);
        XcursorImagesDestroy(images);
    }
    return 0;
}

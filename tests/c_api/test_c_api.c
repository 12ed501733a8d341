/* A C11 caller of the public header: builds a document of two images, checks a
 * few results and frees everything. Exits 0 when every check holds. */
#include <stdio.h>

#include "iconlib.h"

/* Counted instead of stopping at once, so one run reports every failed check. */
static int failures = 0;

static void check(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(void) {
    IconDocument document;
    IconImage *image;
    IconImage *second;
    PaletteEntry black = {0, 0, 0, 0};
    int32_t transparent;

    icon_doc_init(&document, 1);
    image = icon_new(16, 16, 16);
    check(image != NULL, "icon_new");
    if (image == NULL) return 1;
    palette_grayscale(image->palette);
    /* Transparent pixels hold the complement of a palette index, which is negative and so never an
       index itself. Black is entry 0 of the grey palette, and ~0 is -1. */
    transparent = ~palette_nearest(image->palette, black);
    check(transparent == -1, "transparent value");
    pixel_matrix_fill(image->pixel, transparent);
    /* The list is a ring through head, so head.prev is the last image and inserting after it
       appends, also when the list is empty. */
    check(icon_insert_after(image, document.head.prev) == 1, "insert");

    second = icon_dup(image);
    check(second != NULL, "icon_dup");
    check(icon_insert_after(second, document.head.prev) == 1, "insert copy");
    check(icon_count(&document.head) == 2, "count");
    check(undo_record(&document.history, second, UNDO_CHANGE, "change") == 1, "record");
    check(bits_for_colours(16) == 4 && colours_for_bits(4) == 16, "bits");
    check(icon_max_size(&document.head).width == 16, "max size");

    /* The images are not freed one by one: the reset has to empty the list. */
    check(icon_doc_reset(&document, 1) == 1, "reset");
    check(icon_count(&document.head) == 0, "empty after reset");
    return failures == 0 ? 0 : 1;
}

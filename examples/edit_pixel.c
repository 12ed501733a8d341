/* edit_pixel IN.ico OUT.ico: loads an icon file, lists its images, paints a
 * pixel of the first palette image, undoes that, paints it again and saves.
 * A file without a palette image (only true-colour bitmaps and PNG pictures,
 * which are kept as stored) is said so and left alone. */
#include <stdio.h>

#include "iconlib.h"

static const char *kind_name(int32_t kind) {
    switch (kind) {
        case ICON_KIND_PALETTE:
            return "palette";
        case ICON_KIND_BITMAP:
            return "bitmap";
        case ICON_KIND_PNG:
            return "png";
        default:
            return "true-colour";
    }
}

int main(int argc, char **argv) {
    IconDocument *doc = icon_doc_new(1);
    int status = argc == 3 && doc ? ico_load(doc, argv[1]) : ICON_ERR_OPEN;
    if (status != ICON_OK) {
        fprintf(stderr, "%s: %s\n", argc > 1 ? argv[1] : "?", icon_status_text(status));
        icon_doc_free(doc);
        return 1;
    }
    IconImage *image = NULL;
    for (IconImage *i = doc->head.next; i != &doc->head; i = i->next) {
        const IconSize size = icon_picture_size(i);
        printf("%d x %d %s, %d colours\n", size.width, size.height, kind_name(icon_kind(i)),
               i->palette.count);
        if (image == NULL && icon_kind(i) == ICON_KIND_PALETTE) image = i;
    }
    if (image == NULL || image->pixel.width < 1 || image->pixel.height < 1) {
        fprintf(stderr, "%s: no palette image to edit\n", argv[1]);
        icon_doc_free(doc);
        return 1;
    }
    /* Its pixels are cols[x][y], row 0 at the top: a palette index, or for a
     * transparent pixel the complement (~index) of the one under the mask. */
    const int32_t paint = image->palette.count > 1 ? 1 : 0;
    icon_draw(image, 0, 0, paint, &doc->history); /* recorded in the history */
    printf("painted: %d\n", image->pixel.cols[0][0]);
    image = undo_revert(&doc->history, 1); /* gives back the restored image */
    printf("undone: %d\n", image->pixel.cols[0][0]);
    icon_draw(image, 0, 0, paint, &doc->history);
    status = ico_save(doc, argv[2]);
    printf("saved %s: %s\n", argv[2], icon_status_text(status));
    icon_doc_free(doc);
    return status == ICON_OK ? 0 : 1;
}

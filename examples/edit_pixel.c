/* edit_pixel IN.ico OUT.ico: loads an icon file, lists its images, paints a
 * pixel of the first one, undoes that, paints it again and saves. */
#include <stdio.h>

#include "iconlib.h"

int main(int argc, char **argv) {
    IconDocument *doc = icon_doc_new(1);
    int status = argc == 3 && doc ? ico_load(doc, argv[1]) : ICON_ERR_OPEN;
    IconImage *image = doc ? doc->head.next : NULL;
    if (status != ICON_OK || image == &doc->head) {
        fprintf(stderr, "%s: %s\n", argc > 1 ? argv[1] : "?", icon_status_text(status));
        icon_doc_free(doc);
        return 1;
    }
    for (; image != &doc->head; image = image->next)
        printf("%d x %d, %d colours\n", image->pixel.width, image->pixel.height,
               image->palette.count);
    /* Back to the first image; its pixels are cols[x][y], row 0 at the bottom. */
    image = doc->head.next;
    icon_draw(image, 0, 0, 1, &doc->history); /* palette index 1, recorded */
    printf("painted: %d\n", image->pixel.cols[0][0]);
    image = undo_revert(&doc->history, 1); /* gives back the restored image */
    printf("undone: %d\n", image->pixel.cols[0][0]);
    icon_draw(image, 0, 0, 2, &doc->history);
    status = ico_save(doc, argv[2]);
    printf("saved %s: %s\n", argv[2], icon_status_text(status));
    icon_doc_free(doc);
    return status == ICON_OK ? 0 : 1;
}

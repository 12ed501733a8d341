/* An outside C program using the installed library: the header's version is
 * the linked library's, and a heap document holds an image. */
#include <stdio.h>
#include <string.h>

#include "iconlib.h"

int main(void) {
    char expected[32];
    IconDocument *document = icon_doc_new(1);
    IconImage *image = icon_new(4, 4, 2);
    int linked = document != NULL && image != NULL && icon_insert_after(image, &document->head);
    int ok;
    if (!linked) icon_free(image);
    snprintf(expected, sizeof expected, "%d.%d.%d", ICONLIB_VERSION_MAJOR, ICONLIB_VERSION_MINOR,
             ICONLIB_VERSION_PATCH);
    ok = linked && icon_count(&document->head) == 1 && strcmp(iconlib_version(), expected) == 0 &&
         iconlib_version_number() == ICONLIB_VERSION;
    icon_doc_free(document);
    puts(ok ? "consumer ok" : "consumer failed");
    return ok ? 0 : 1;
}

/* An outside project using the installed library. */
#include <stdio.h>

#include "iconlib.h"

int main(void) {
    IconDocument document;
    IconImage *image = icon_new(4, 4, 2);
    int ok;
    icon_doc_init(&document, 1);
    if (image == NULL) return 1;
    ok = icon_insert_after(image, &document.head) && icon_count(&document.head) == 1;
    icon_doc_reset(&document, 1);
    puts(ok ? "consumer ok" : "consumer failed");
    return ok ? 0 : 1;
}

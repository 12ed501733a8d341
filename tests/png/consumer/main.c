/* An outside project using the installed PNG library: a picture becomes a
 * PNG entry of an icon and is rendered back through the codec. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "iconlib_png.h"

int main(void) {
    uint8_t picture[4 * 4 * 4], back[4 * 4 * 4];
    IconImage *image;
    int i, ok;
    for (i = 0; i < (int)sizeof picture; ++i) picture[i] = (uint8_t)(i * 7);
    image = icon_png_from_rgba(picture, 4, 4, icon_png_codec());
    if (image == NULL) {
        puts("consumer failed: no PNG entry");
        return 1;
    }
    ok = icon_kind(image) == ICON_KIND_PNG &&
         icon_render_rgba(image, back, icon_png_codec()) == ICON_OK &&
         memcmp(picture, back, sizeof picture) == 0;
    icon_free(image);
    puts(ok ? "png consumer ok" : "png consumer failed");
    return ok ? 0 : 1;
}

// Placeholder bodies until the picture layer lands: every operation reports
// that it cannot be done.
#include "icon_picture.h"

extern "C" {

IconSize icon_picture_size(const IconImage *image) {
    if (icon_kind(image) == ICON_KIND_PALETTE)
        return IconSize{image->pixel.width, image->pixel.height};
    return IconSize{0, 0};
}

int32_t icon_picture_bits(const IconImage *image) {
    return icon_kind(image) == ICON_KIND_PALETTE ? image->bmih.biBitCount : 0;
}

int icon_render_rgba(const IconImage *, uint8_t *, const IconPngCodec *) {
    return ICON_ERR_FORMAT;
}

IconImage *icon_palette_from_rgba(const uint8_t *, int32_t, int32_t, int32_t) {
    return nullptr;
}

IconImage *icon_bitmap_from_rgba(const uint8_t *, int32_t, int32_t) {
    return nullptr;
}

IconImage *icon_png_from_rgba(const uint8_t *, int32_t, int32_t, const IconPngCodec *) {
    return nullptr;
}

}  // extern "C"

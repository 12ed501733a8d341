// Placeholder body until the picture resampler lands.
#include "icon_picture.h"

extern "C" int icon_picture_resize(const uint8_t *, int32_t, int32_t, uint8_t *, int32_t, int32_t) {
    return ICON_ERR_FORMAT;
}

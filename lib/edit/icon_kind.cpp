// Placeholder body until kind changes land.
#include "icon_kind.h"

extern "C" int icon_change_kind(IconImage *, int32_t, int32_t, const IconPngCodec *, UndoStep *) {
    return ICON_ERR_FORMAT;
}

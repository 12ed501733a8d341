// Changing an image's kind: the image is rendered to a picture, a new image of
// the asked kind is made from that picture, and its contents replace the old
// ones as one recorded change. Everything that can fail (the picture, the new
// image, the step) happens before the image is touched.
#include "iconlib/icon_kind.h"

#include <memory>

#include "../image/c_resources.hpp"
#include "iconlib/icon_edit.h"
#include "iconlib/icon_picture.h"
#include "iconlib/image_records.hpp"

using iconlib::c_calloc;
using iconlib::CPtr;

namespace {

constexpr const char *kChangeKindName = "change kind";

using iconlib::ImagePtr;

}  // namespace

extern "C" int icon_change_kind(IconImage *image, int32_t kind, int32_t colours,
                                const IconPngCodec *png, UndoStep *history) {
    if (image == nullptr) return ICON_ERR_FORMAT;
    switch (kind) {
        case ICON_KIND_PALETTE:
            if (colours < 1 || colours > PALETTE_MAX_COLOURS) return ICON_ERR_FORMAT;
            break;
        case ICON_KIND_BITMAP:
        case ICON_KIND_RGBA:
            break;
        case ICON_KIND_PNG:
            if (png == nullptr || png->encode == nullptr) return ICON_ERR_FORMAT;
            break;
        default:
            return ICON_ERR_FORMAT;
    }
    const IconSize size = icon_picture_size(image);
    if (size.width < 1 || size.height < 1) return ICON_ERR_FORMAT;
    // A palette image's matrix holds at most 255 per side.
    if (kind == ICON_KIND_PALETTE &&
        (size.width > PIXEL_MATRIX_MAX_SIDE || size.height > PIXEL_MATRIX_MAX_SIDE))
        return ICON_ERR_FORMAT;

    const auto pixels =
        static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
    CPtr<uint8_t> rgba = c_calloc<uint8_t>(pixels * 4);
    if (!rgba) return ICON_ERR_MEMORY;
    // Only a whole picture is converted: a block cut short keeps its kind.
    const int rendered = icon_render_rgba(image, rgba.get(), png);
    if (rendered != ICON_OK) return rendered;

    ImagePtr made;
    switch (kind) {
        case ICON_KIND_PALETTE:
            made.reset(icon_palette_from_rgba(rgba.get(), size.width, size.height, colours));
            break;
        case ICON_KIND_BITMAP:
            made.reset(icon_bitmap_from_rgba(rgba.get(), size.width, size.height));
            break;
        case ICON_KIND_RGBA:
            made.reset(icon_rgba_from_rgba(rgba.get(), size.width, size.height));
            break;
        default:
            made.reset(icon_png_from_rgba(rgba.get(), size.width, size.height, png));
            break;
    }
    if (!made) return ICON_ERR_MEMORY;
    // The picture's hotspot (a cursor's) stays where it was.
    made->ih.hs = image->ih.hs;
    if (icon_replace_contents(image, made.get(), history, kChangeKindName) == nullptr)
        return ICON_ERR_MEMORY;
    made.release();  // used up by the replacement
    return ICON_OK;
}

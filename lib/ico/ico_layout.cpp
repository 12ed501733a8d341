#include "iconlib/ico_layout.h"

#include "../image/rgba_cells.hpp"
#include "../records/ico_record_sizes.hpp"
#include "ico_bytes.hpp"
#include "iconlib/palette.h"

using iconlib::ico::kPaletteEntrySize;
using iconlib::ico::row_stride;

namespace {

// A true-colour image is saved as a 32-bit bitmap: header, blue-green-red-
// alpha rows, the AND mask, no colour table. In an icon's directory entry the
// hotspot words are the plane count and the bit count (readers take a 32-bit
// picture's alpha bytes only when the entry says 32 bits); a cursor keeps its
// hotspot there.
int refresh_rgba(IconImage *image, int is_cursor) {
    const int32_t width = image->pixel.width;
    const int32_t height = image->pixel.height;
    const auto side = [](int32_t s) { return static_cast<uint8_t>(s >= 256 ? 0 : s); };
    image->ih.Width = side(width);
    image->ih.Height = side(height);
    image->ih.ColourCount = 0;
    image->ih.Reserved = 0;
    if (!is_cursor) image->ih.hs = IconHotspot{1, iconlib::kRgbaBits};
    const auto h = static_cast<uint32_t>(height);
    const uint32_t colour_plane = h * row_stride(width, iconlib::kRgbaBits);
    image->ih.BytesInRes = ICO_BITMAP_HEADER_SIZE + colour_plane + h * row_stride(width, 1);

    image->bmih.biSize = ICO_BITMAP_HEADER_SIZE;
    image->bmih.biWidth = width;
    image->bmih.biHeight = 2 * height;
    image->bmih.biPlanes = 1;
    image->bmih.biBitCount = iconlib::kRgbaBits;
    image->bmih.biCompression = 0;
    image->bmih.biSizeImage = colour_plane;
    image->bmih.biClrUsed = 0;
    image->bmih.biClrImportant = 0;
    return iconlib::kRgbaBits;
}

}  // namespace

extern "C" {

int ico_refresh_headers(IconImage *image, int is_cursor) {
    // A kept block is written as stored: its headers stay as the file gave
    // them, and only the block's size follows what is held.
    if (image->kept.bytes != nullptr) {
        image->ih.BytesInRes = image->kept.size;
        return image->bmih.biBitCount;
    }
    if (iconlib::is_rgba(image)) return refresh_rgba(image, is_cursor);
    const int32_t count = image->palette.count;
    const int32_t width = image->pixel.width;
    const int32_t height = image->pixel.height;
    // 0 bits for 0 or 1 colours, else the least b with 2^b >= count.
    const int32_t b = bits_for_colours(count);

    // Matrix sides are below 256, so only a 256-colour count is cut (to 0).
    image->ih.Width = static_cast<uint8_t>(width);
    image->ih.Height = static_cast<uint8_t>(height);
    image->ih.ColourCount = static_cast<uint8_t>(count);
    if (!is_cursor) {
        // An icon has no hotspot; a cursor's is the picture's own and is kept.
        image->ih.hs.x = 0;
        image->ih.hs.y = 0;
    }
    // Readers take 2^b colour-table entries whatever the count says, so the
    // writer pads the palette to that many and the block counts them.
    const auto h = static_cast<uint32_t>(height);
    image->ih.BytesInRes =
        ICO_BITMAP_HEADER_SIZE +
        static_cast<uint32_t>(kPaletteEntrySize) * static_cast<uint32_t>(colours_for_bits(b)) +
        h * row_stride(width, b) + h * row_stride(width, 1);

    image->bmih.biSize = ICO_BITMAP_HEADER_SIZE;
    image->bmih.biWidth = width;
    image->bmih.biHeight = 2 * height;  // the colour and mask planes together
    image->bmih.biPlanes = 1;
    image->bmih.biBitCount = static_cast<uint16_t>(b);
    image->bmih.biCompression = 0;
    return b;
}

uint32_t ico_plane_size(PixelMatrix matrix, int bits) {
    return static_cast<uint32_t>(matrix.height) * row_stride(matrix.width, bits);
}

}  // extern "C"

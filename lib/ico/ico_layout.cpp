#include "iconlib/ico_layout.h"

#include "../image/rgba_cells.hpp"
#include "../records/ico_record_sizes.hpp"
#include "ico_bytes.hpp"
#include "ico_kept.hpp"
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

// The bits per pixel of a kept block, as an icon's entry words give them: a
// bitmap's biBitCount, a PNG stream's bit depth times its channels; 0 when
// its header does not say.
uint16_t kept_bits(const IconImage *image) {
    if (iconlib::ico::is_png_block(image->kept.bytes, image->kept.size))
        return static_cast<uint16_t>(
            iconlib::ico::inspect_png_header(image->kept.bytes, image->kept.size).bits);
    return image->bmih.biBitCount;
}

}  // namespace

extern "C" {

int32_t ico_palette_bits(int32_t colours) {
    // Every reader takes 1, 4 and 8 bits; 2, 3, 5, 6 and 7 only some, and
    // 0 none: the smallest of the three that holds the count.
    if (colours <= 2) return 1;
    if (colours <= 16) return 4;
    return 8;
}

int ico_refresh_headers(IconImage *image, int is_cursor) {
    // A kept block is written as stored: its headers stay as the file gave
    // them, and only the block's size follows what is held. In an icon file
    // a block that was not read from one (no Location yet: made from a
    // picture, or an image changed into a kept kind, which keeps the words
    // of the image it was) gets the entry words of its own block, planes 1
    // and its bits; a block read from a file keeps the words it was read
    // with, byte for byte.
    if (image->kept.bytes != nullptr) {
        image->ih.BytesInRes = image->kept.size;
        if (!is_cursor && image->ih.Location == 0) {
            const uint16_t bits = kept_bits(image);
            if (bits != 0) image->ih.hs = IconHotspot{1, bits};
        }
        return image->bmih.biBitCount;
    }
    if (iconlib::is_rgba(image)) return refresh_rgba(image, is_cursor);
    const int32_t count = image->palette.count;
    const int32_t width = image->pixel.width;
    const int32_t height = image->pixel.height;
    // 1, 4 or 8 bits, whatever the count, so that every reader opens it.
    const int32_t b = ico_palette_bits(count);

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

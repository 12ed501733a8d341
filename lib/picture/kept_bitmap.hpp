// Which kept bitmaps this layer draws, and how their pixels are coded.
//
// The block's parts are placed by the reader's own layout rules
// (ico_kept.hpp); on top of them a picture is drawn only for what the format
// defines for an icon: depths 1 to 8 (indices into the colour table), 16, 24
// and 32, uncompressed, or at 16 and 32 bits with bit-field masks. Bit-field
// masks lie after a 40-byte header or inside a larger one; a header between
// those sizes leaves them nowhere and describes no picture.
#ifndef ICONLIB_PICTURE_KEPT_BITMAP_HPP
#define ICONLIB_PICTURE_KEPT_BITMAP_HPP

#include <cstdint>

#include "../ico/ico_kept.hpp"

namespace iconlib::picture {

struct KeptBitmap {
    ico::BitmapLayout layout;
    // Depths 16 and 32: the masks of red, green, blue and alpha in a pixel
    // read as a little-endian number (alpha 0: the pixel has none). Without
    // compression, the format's fixed 5-5-5 and 8-8-8-8 layouts.
    uint32_t masks[4] = {0, 0, 0, 0};
    // The block ends before its bit-field masks: no pixel can be read.
    bool masks_cut = false;
    // Where the block must reach to be whole. A 32-bit image is whole once its
    // colour plane is (some writers leave its mask plane out).
    uint64_t whole_size = 0;
};

// ICON_OK with *bitmap filled, or ICON_ERR_FORMAT when the block of `size`
// bytes describes no picture this layer draws (bitmap->layout then still says
// what the header describes). Pure: reads only the block.
[[nodiscard]] int read_kept_bitmap(const uint8_t *bytes, uint32_t size, KeptBitmap *bitmap);

}  // namespace iconlib::picture

#endif

// Where the picture lies inside a kept block, read from the block's own
// headers. These are pure functions of the bytes: they allocate nothing and
// read only inside the size they are given, so a table of byte arrays tests
// them without a file.
//
// A kept bitmap block is laid out as the format stores any icon image:
//   bitmap header   biSize bytes (40, or a larger header of the same start);
//   bit fields      with biCompression 3 (BI_BITFIELDS) three 32-bit masks
//                   red, green, blue, with 6 (BI_ALPHABITFIELDS) four, the
//                   fourth alpha; after a 40-byte header, or inside a larger
//                   one at offset 40 (where those headers keep them);
//   colour table    biClrUsed entries of 4 bytes, or 2^biBitCount when
//                   biClrUsed is 0 and the depth is 8 or less;
//   colour plane    H rows of W pixels, bottom row first;
//   mask plane      H rows of 1 bit per pixel, bottom row first.
// biHeight counts both planes (2 x H). A negative biHeight would mean rows
// top first, which icons never use: such a header describes no picture.
#ifndef ICONLIB_PICTURE_KEPT_LAYOUT_HPP
#define ICONLIB_PICTURE_KEPT_LAYOUT_HPP

#include <cstdint>

namespace iconlib::picture {

// The largest side of a kept picture: 0 in a directory byte stands for 256.
constexpr int32_t kMaxKeptSide = 256;

// The compression values a kept bitmap may carry.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

struct BitmapLayout {
    int32_t width = 0, height = 0;
    int bits = 0;
    // Depths 16 and 32: the masks of red, green, blue and alpha in a pixel
    // read as a little-endian number (alpha 0: the pixel has none). Without
    // compression they are the format's fixed 5-5-5 and 8-8-8-8 layouts;
    // with bit fields they come from the block, and fields_cut tells that the
    // block ends before them (the masks are then all 0).
    uint32_t masks[4] = {0, 0, 0, 0};
    bool fields_cut = false;
    // Offsets from the start of the block, in 64-bit arithmetic: a hostile
    // biSize or biClrUsed may put them far past any block.
    uint64_t palette_offset = 0;
    uint64_t palette_count = 0;
    uint64_t pixel_offset = 0;
    uint32_t pixel_stride = 0;
    uint64_t mask_offset = 0;
    uint32_t mask_stride = 0;
    // Where the block must reach to be whole. A 32-bit image is whole once its
    // colour plane is (some writers leave its mask plane out).
    uint64_t whole_size = 0;
};

// Reads the bitmap header at the start of a block of `size` bytes. ICON_OK
// with *layout filled, or ICON_ERR_FORMAT when the header describes no picture
// this library renders: fewer than 40 bytes, a biSize below 40, a side outside
// 1 to 256, a negative biHeight, a depth other than 1 to 8, 16, 24 or 32, or a
// compression other than none (every depth) and bit fields (16 and 32 bits).
[[nodiscard]] int read_bitmap_layout(const uint8_t *bytes, uint32_t size, BitmapLayout *layout);

// The picture a PNG stream describes, from its IHDR chunk (which the format
// puts first, 13 bytes long).
struct PngLayout {
    int32_t width = 0, height = 0;
    int bits = 0;        // bit depth x channels
    bool whole = false;  // the chunks run whole through IEND inside the block
};

// ICON_OK with *layout filled, or ICON_ERR_FORMAT when the block does not
// start with the signature and a valid IHDR of sides 1 to 256.
[[nodiscard]] int read_png_layout(const uint8_t *bytes, uint32_t size, PngLayout *layout);

}  // namespace iconlib::picture

#endif

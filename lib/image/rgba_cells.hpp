// The cells of a true-colour image, and the rules every layer applies to it.
//
// A true-colour (ICON_KIND_RGBA) image keeps no block and no palette: its
// pixel matrix holds one colour per cell, the cell's bits read as uint32_t
// 0xAARRGGBB (alpha 0 is transparent, whatever the colour bits). Its bitmap
// header is the one it is saved with, a 32-bit picture, and that depth is
// what tells it from a palette image, whose depth is 8 bits or less. Sides
// run to 256, one more than a palette image's: the directory stores 256 as 0,
// which every reader takes for 256 in a 32-bit or PNG entry.
#ifndef ICONLIB_IMAGE_RGBA_CELLS_HPP
#define ICONLIB_IMAGE_RGBA_CELLS_HPP

#include <cstdint>

#include "iconlib/icon_image.h"
#include "iconlib/pixel_matrix.h"

namespace iconlib {

inline constexpr int32_t kRgbaMaxSide = 256;
inline constexpr uint16_t kRgbaBits = 32;

// True for an image whose cells are colours (no kept block, 32 bits deep).
[[nodiscard]] inline bool is_rgba(const IconImage *image) noexcept {
    return image->kept.bytes == nullptr && image->bmih.biBitCount == kRgbaBits;
}

// A cell from picture bytes R, G, B, A, and back.
[[nodiscard]] constexpr int32_t rgba_cell(uint8_t r, uint8_t g, uint8_t b, uint8_t a) noexcept {
    return static_cast<int32_t>(uint32_t{a} << 24 | uint32_t{r} << 16 | uint32_t{g} << 8 | b);
}
inline void put_rgba(int32_t cell, uint8_t *px) noexcept {
    const auto v = static_cast<uint32_t>(cell);
    px[0] = static_cast<uint8_t>(v >> 16);
    px[1] = static_cast<uint8_t>(v >> 8);
    px[2] = static_cast<uint8_t>(v);
    px[3] = static_cast<uint8_t>(v >> 24);
}
[[nodiscard]] constexpr uint8_t cell_alpha(int32_t cell) noexcept {
    return static_cast<uint8_t>(static_cast<uint32_t>(cell) >> 24);
}

// A width x height matrix with sides of 1 to largest_side (at most
// kRgbaMaxSide), zero-filled unless the caller writes every cell itself
// (filled false); the empty matrix otherwise or without storage.
[[nodiscard]] PixelMatrix matrix_new(int32_t width, int32_t height, int32_t largest_side,
                                     bool filled = true) noexcept;

// A new matrix of the same sides as `like` (a palette image's or a
// true-colour image's); unfilled when the caller writes every cell.
[[nodiscard]] inline PixelMatrix matrix_like(const PixelMatrix &like, bool filled = true) noexcept {
    return matrix_new(like.width, like.height, kRgbaMaxSide, filled);
}

}  // namespace iconlib

#endif

// Small builders shared by the resampler tests.
#ifndef ICONLIB_TESTS_RESAMPLE_SUPPORT_HPP
#define ICONLIB_TESTS_RESAMPLE_SUPPORT_HPP

#include <cstdint>
#include <cstring>
#include <vector>

#include "iconlib.hpp"

namespace resample_test {

using ImagePtr = iconlib::Image;

// Braces fill the members in declaration order, blue first, so the arguments are reversed here;
// each is cut to its low byte, 256 becoming 0.
inline PaletteEntry rgb(int r, int g, int b, int reserved = 0) {
    return PaletteEntry{static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r),
                        static_cast<uint8_t>(reserved)};
}

// Leaves reserved out, so entries differing only there count as equal.
inline bool same_rgb(PaletteEntry a, PaletteEntry b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// A width x height image with the given palette and every pixel 0.
inline ImagePtr make_image(int32_t width, int32_t height,
                           const std::vector<PaletteEntry> &colours) {
    ImagePtr image(icon_new(width, height, static_cast<int32_t>(colours.size())));
    // A failed icon_new skips the copy and the null image goes back to the caller.
    if (image && !colours.empty())
        std::memcpy(image->palette.entries, colours.data(), colours.size() * sizeof(PaletteEntry));
    return image;
}

// The grey ramp 0..255: index i is grey i.
inline std::vector<PaletteEntry> grey_ramp() {
    std::vector<PaletteEntry> colours;
    for (int i = 0; i < 256; ++i) colours.push_back(rgb(i, i, i));
    return colours;
}

// Pixel values in storage order (column after column).
inline std::vector<int32_t> pixels(const IconImage &image) {
    const PixelMatrix &m = image.pixel;
    if (m.cols == nullptr) return {};
    // Relies on the columns lying end to end from cols[0]: in a 3 x 2 image, pixel (1, 0) is
    // element 2.
    return std::vector<int32_t>(m.cols[0],
                                m.cols[0] + static_cast<std::size_t>(m.width) * m.height);
}

// Needs an image with pixels and at most width x height values, as nothing is checked; a masked
// pixel is given as ~index.
inline void set_pixels(IconImage &image, const std::vector<int32_t> &values) {
    std::memcpy(image.pixel.cols[0], values.data(), values.size() * sizeof(int32_t));
}

inline PaletteEntry colour_at(const ColourGrid &grid, int32_t x, int32_t y) {
    PaletteEntry c;
    std::memcpy(&c, &grid.colour[x][y], sizeof c);
    return c;
}

// Stores the colour untouched whatever the mask, so callers complement masked colours themselves:
// masked grey 30 goes in as 225.
inline void set_cell(ColourGrid &grid, int32_t x, int32_t y, PaletteEntry c, int32_t mask) {
    std::memcpy(&grid.colour[x][y], &c, sizeof c);
    grid.mask[x][y] = mask;
}

}  // namespace resample_test

#endif

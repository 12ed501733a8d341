// The stored form of one palette entry, the same in an ICO colour table and in
// a palette file: four bytes, blue, green, red, reserved.
#ifndef ICONLIB_IMAGE_PALETTE_BYTES_HPP
#define ICONLIB_IMAGE_PALETTE_BYTES_HPP

#include <cstddef>
#include <cstdint>

#include "iconlib/palette.h"

namespace iconlib {

constexpr std::size_t kPaletteEntrySize = 4;

[[nodiscard]] inline PaletteEntry decode_palette_entry(const uint8_t *p) {
    return PaletteEntry{p[0], p[1], p[2], p[3]};
}
inline void encode_palette_entry(const PaletteEntry &e, uint8_t *p) {
    p[0] = e.blue;
    p[1] = e.green;
    p[2] = e.red;
    p[3] = e.reserved;
}

}  // namespace iconlib

#endif

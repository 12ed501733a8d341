// One pure validator per header record, as the reader applies them. Each
// returns the specific status its record earns, so one place holds every rule
// a file's headers must pass, and a table can test them without a file.
//
// The two levels of failure:
//   whole load fails  the file header is wrong (ICON_ERR_FORMAT), a palette
//                     image is deeper than 8 bits or has exactly one side 0
//                     (ICON_ERR_MEMORY: no image can hold it);
//   image status      the bitmap header disagrees with the standard values or
//                     with the directory entry (ICON_WARN_HEADER), a palette
//                     entry has a nonzero reserved byte (ICON_WARN_PALETTE).
// Cut-short reads are judged where they happen: a short file header,
// directory or bitmap header fails the load (ICON_ERR_READ); a short palette
// or plane marks the image (ICON_ERR_READ).
//
// These rules are for palette images. A block the reader keeps as stored (a
// PNG stream, a bitmap of 16, 24 or 32 bits, or one with a 256-pixel side) is
// measured by the validators of ico_kept.hpp instead, and only a depth that
// neither kind of image takes still fails the load.
#ifndef ICONLIB_ICO_ICO_VALIDATE_HPP
#define ICONLIB_ICO_ICO_VALIDATE_HPP

#include <cstdint>

#include "../records/ico_record_sizes.hpp"
#include "ico_bytes.hpp"
#include "iconlib/ico_records.h"
#include "iconlib/palette.h"

namespace iconlib::ico {

// Resource types: 1 an icon file, 2 a cursor file.
constexpr uint16_t kResTypeIcon = 1;
constexpr uint16_t kResTypeCursor = 2;

// ICON_OK, or ICON_ERR_FORMAT for a nonzero Reserved or a ResType that is
// neither icon nor cursor.
[[nodiscard]] constexpr int check_file_header(const IconFileHeader &h) {
    if (h.Reserved != 0) return ICON_ERR_FORMAT;
    if (h.ResType != kResTypeIcon && h.ResType != kResTypeCursor) return ICON_ERR_FORMAT;
    return ICON_OK;
}

// ICON_OK, or ICON_ERR_MEMORY when the entry and bitmap header ask for an image
// no IconImage can hold: more than 8 bits per pixel (over 256 colours), or
// exactly one side 0. Tested before any power of two is taken of the depth.
[[nodiscard]] constexpr int check_image_shape(const IconDirEntry &e, const BitmapInfoHeader &h) {
    if (h.biBitCount > kMaxDepth) return ICON_ERR_MEMORY;
    if ((e.Width == 0) != (e.Height == 0)) return ICON_ERR_MEMORY;
    return ICON_OK;
}

// ICON_OK, or ICON_WARN_HEADER when the bitmap header is not the standard
// 40-byte, one-plane, uncompressed header of the entry's picture (biHeight
// counts the colour and mask planes together: twice the picture).
[[nodiscard]] constexpr int check_bitmap_header(const IconDirEntry &e, const BitmapInfoHeader &h) {
    const bool standard = h.biSize == ICO_BITMAP_HEADER_SIZE && h.biPlanes == 1 &&
                          h.biCompression == 0 && h.biWidth == static_cast<int32_t>(e.Width) &&
                          h.biHeight == 2 * static_cast<int32_t>(e.Height);
    return standard ? ICON_OK : ICON_WARN_HEADER;
}

// ICON_OK, or ICON_WARN_PALETTE at the first entry whose reserved byte is not 0.
[[nodiscard]] inline int check_palette(const Palette &p) {
    for (int32_t i = 0; i < p.count; ++i)
        if (p.entries[i].reserved != 0) return ICON_WARN_PALETTE;
    return ICON_OK;
}

}  // namespace iconlib::ico

#endif

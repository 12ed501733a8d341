/*
 * Turns the layout that inspect_bitmap finds in a block into a decision to draw it or not: which
 * depths and compressions are accepted, which channel masks decode a 16- or 32-bit pixel, and how
 * far the block must reach to be whole. The layout is stored before the checks on it, so a caller
 * can still read it after they give ICON_ERR_FORMAT.
 */
#include "kept_bitmap.hpp"

#include <cstring>

#include "../records/ico_record_sizes.hpp"
#include "iconlib/ico_records.h"

namespace iconlib::picture {

namespace {

// The format's fixed layouts of an uncompressed 16-bit pixel (5-5-5, the top
// bit unused) and 32-bit pixel (blue, green, red, alpha bytes).
constexpr uint32_t kRgb555[4] = {0x7C00u, 0x03E0u, 0x001Fu, 0u};
constexpr uint32_t kBgra8888[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};

bool is_depth_drawn(int bits) {
    return (bits >= 1 && bits <= 8) || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

int read_kept_bitmap(const uint8_t *bytes, uint32_t size, KeptBitmap *bitmap) {
    *bitmap = KeptBitmap{};
    if (bytes == nullptr) return ICON_ERR_FORMAT;
    const ico::BitmapLayout l = ico::inspect_bitmap(bytes, size, size);
    bitmap->layout = l;
    if (!l.picture || !is_depth_drawn(l.bits)) return ICON_ERR_FORMAT;
    switch (l.compression) {
        case ico::kBitmapRgb:
            if (l.bits == 16) std::memcpy(bitmap->masks, kRgb555, sizeof kRgb555);
            if (l.bits == 32) std::memcpy(bitmap->masks, kBgra8888, sizeof kBgra8888);
            break;
        case ico::kBitmapBitFields:
        case ico::kBitmapAlphaBitFields: {
            if (l.bits != 16 && l.bits != 32) return ICON_ERR_FORMAT;
            const uint64_t fields_end =
                ICO_BITMAP_HEADER_SIZE + 4u * static_cast<uint64_t>(l.masks_count);
            // With three masks fields_end is 40 + 12 = 52, so a declared header of 48 is refused,
            // while exactly 40 passes because its masks follow it.
            if (l.header_declared != ICO_BITMAP_HEADER_SIZE && l.header_declared < fields_end)
                return ICON_ERR_FORMAT;
            // Unread masks are no format error: the call still gives ICON_OK, with all four masks
            // left at zero.
            if (l.masks_read)
                std::memcpy(bitmap->masks, l.masks, sizeof l.masks);
            else
                bitmap->masks_cut = true;
            break;
        }
        default:
            return ICON_ERR_FORMAT;  // run-length or embedded streams: not in icons
    }
    bitmap->whole_size = l.bits == 32
                             ? l.mask_offset
                             : l.mask_offset + static_cast<uint64_t>(l.height) * l.mask_stride;
    return ICON_OK;
}

}  // namespace iconlib::picture

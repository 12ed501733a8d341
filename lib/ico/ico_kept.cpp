// Layouts of the blocks kept as stored: see ico_kept.hpp.
#include "ico_kept.hpp"

#include <cstring>

#include "../records/byte_order.hpp"
#include "../records/ico_record_sizes.hpp"
#include "iconlib/ico_records.h"

namespace iconlib::ico {

namespace {

[[nodiscard]] uint32_t get_u32_be(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Offset of the bit-field masks in a bitmap block, wherever the header ends.
constexpr uint64_t kMasksOffset = ICO_BITMAP_HEADER_SIZE;
// A header of at least this size holds an alpha mask after red, green, blue.
constexpr uint32_t kHeaderWithAlphaMask = 56;

// Channels of a PNG colour type, and whether the bit depth suits it; 0 for a
// type the format does not define.
[[nodiscard]] int png_channels(uint8_t colour_type, uint8_t depth) {
    const bool any = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    const bool wide = depth == 8 || depth == 16;
    switch (colour_type) {
        case 0:
            return any ? 1 : 0;
        case 2:
            return wide ? 3 : 0;
        case 3:
            return any && depth != 16 ? 1 : 0;
        case 4:
            return wide ? 2 : 0;
        case 6:
            return wide ? 4 : 0;
        default:
            return 0;
    }
}

}  // namespace

bool is_png_block(const uint8_t *bytes, uint64_t size) {
    return size >= kPngSignatureSize && std::memcmp(bytes, kPngSignature, kPngSignatureSize) == 0;
}

BitmapLayout inspect_bitmap(const uint8_t *bytes, uint64_t size, uint64_t bytes_in_res) {
    BitmapLayout l;
    l.extent = bytes_in_res;
    if (size < ICO_BITMAP_HEADER_SIZE) return l;
    l.header_read = true;
    l.header_declared = get_u32(bytes);
    const int32_t bi_width = get_i32(bytes + 4);
    const int32_t bi_height = get_i32(bytes + 8);
    l.bits = get_u16(bytes + 14);
    l.compression = get_u32(bytes + 16);
    const uint32_t clr_used = get_u32(bytes + 32);

    const int32_t w = bi_width;
    const int32_t h = bi_height / 2;
    if (l.header_declared < ICO_BITMAP_HEADER_SIZE || w < 1 || w > kMaxLargeSide || h < 1 ||
        h > kMaxLargeSide)
        return l;
    const bool large = w > kMaxKeptSide || h > kMaxKeptSide;
    const BitmapLayout no_picture = l;
    l.picture = true;
    l.width = w;
    l.height = h;

    l.header_size = l.header_declared;
    if (l.compression == kBitmapBitFields) {
        l.masks_count = l.header_declared >= kHeaderWithAlphaMask ? 4 : 3;
        if (l.header_declared == ICO_BITMAP_HEADER_SIZE) l.header_size += 12;
    } else if (l.compression == kBitmapAlphaBitFields) {
        l.masks_count = 4;
        if (l.header_declared == ICO_BITMAP_HEADER_SIZE) l.header_size += 16;
    }
    if (l.masks_count > 0 && size >= kMasksOffset + 4u * static_cast<uint64_t>(l.masks_count)) {
        l.masks_read = true;
        for (int i = 0; i < l.masks_count; ++i) l.masks[i] = get_u32(bytes + kMasksOffset + 4 * i);
    }

    l.palette_offset = l.header_size;
    if (clr_used != 0)
        l.palette_entries = clr_used;
    else if (l.bits <= 8)
        l.palette_entries = uint64_t{1} << l.bits;
    l.colour_offset = l.palette_offset + 4u * l.palette_entries;
    l.colour_stride = bitmap_row_stride(w, l.bits);
    l.mask_offset = l.colour_offset + static_cast<uint64_t>(h) * l.colour_stride;
    l.mask_stride = bitmap_row_stride(w, 1);
    // A picture past what a directory entry describes is only taken as far
    // as the entry's bytes hold its colours. Its block runs as the directory
    // says, as it did when such a header counted as no picture, so that
    // the bytes kept of a stored file stay what they were.
    if (large && bytes_in_res < l.mask_offset) return no_picture;
    if (large) {
        l.extent = bytes_in_res;
        return l;
    }
    const uint64_t whole = l.mask_offset + static_cast<uint64_t>(h) * l.mask_stride;
    // A block that stops where its mask would begin (or inside the mask) is
    // taken as the directory measures it.
    l.extent = bytes_in_res < whole && bytes_in_res >= l.mask_offset ? bytes_in_res : whole;
    return l;
}

PngExtent walk_png(const uint8_t *bytes, uint64_t size) {
    return walk_png_chunks(
        [bytes, size](uint64_t offset, uint8_t *head) {
            if (offset > size || size - offset < 8) return false;
            std::memcpy(head, bytes + offset, 8);
            return true;
        },
        size);
}

PngHeader inspect_png_header(const uint8_t *bytes, uint64_t size) {
    // Signature, IHDR length and type, then 13 bytes of data.
    constexpr uint64_t kIhdrEnd = kPngSignatureSize + 8 + 13;
    PngHeader header;
    if (!is_png_block(bytes, size) || size < kIhdrEnd) return header;
    const uint8_t *chunk = bytes + kPngSignatureSize;
    if (get_u32_be(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) return header;
    const uint8_t *data = chunk + 8;
    const uint32_t width = get_u32_be(data);
    const uint32_t height = get_u32_be(data + 4);
    const uint8_t depth = data[8];
    const uint8_t colour_type = data[9];
    const int channels = png_channels(colour_type, depth);
    if (width < 1 || width > kMaxLargeSide || height < 1 || height > kMaxLargeSide || channels == 0)
        return header;
    header.readable = true;
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    header.bit_depth = depth;
    header.colour_type = colour_type;
    header.bits = depth * channels;
    return header;
}

}  // namespace iconlib::ico

#include "kept_layout.hpp"

#include <cstring>

#include "../ico/ico_bytes.hpp"
#include "../records/byte_order.hpp"
#include "../records/ico_records.h"

namespace iconlib::picture {

namespace {

// Offsets of the bitmap header fields this layer reads.
constexpr uint32_t kOffWidth = 4, kOffHeight = 8, kOffBitCount = 14, kOffCompression = 16,
                   kOffClrUsed = 32;
// Headers larger than 40 bytes keep the red, green and blue masks at offset 40
// when they are at least 52 bytes long, and the alpha mask after them when
// they are at least 56.
constexpr uint32_t kFieldsInHeader = ICO_BITMAP_HEADER_SIZE;
constexpr uint32_t kRgbFieldsEnd = kFieldsInHeader + 3 * 4;
constexpr uint32_t kAlphaFieldEnd = kFieldsInHeader + 4 * 4;

// The format's fixed layouts of an uncompressed 16-bit pixel (5-5-5, the top
// bit unused) and 32-bit pixel (blue, green, red, alpha bytes).
constexpr uint32_t kRgb555[4] = {0x7C00u, 0x03E0u, 0x001Fu, 0u};
constexpr uint32_t kBgra8888[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u};

bool is_palette_depth(int bits) {
    return bits >= 1 && bits <= 8;
}

bool is_true_colour_depth(int bits) {
    return bits == 16 || bits == 24 || bits == 32;
}

// Where the masks are and how many, for a header of biSize `header_size` with
// bit fields; false when the header is larger than 40 bytes but too short to
// hold the masks its compression names.
bool place_fields(uint32_t header_size, uint32_t compression, uint32_t *offset, int *count,
                  uint32_t *after_header) {
    const int wanted = compression == kBiAlphaBitfields ? 4 : 3;
    if (header_size == ICO_BITMAP_HEADER_SIZE) {
        *offset = kFieldsInHeader;
        *count = wanted;
        *after_header = 4u * static_cast<uint32_t>(wanted);
        return true;
    }
    const uint32_t needed = wanted == 4 ? kAlphaFieldEnd : kRgbFieldsEnd;
    if (header_size < needed) return false;
    *offset = kFieldsInHeader;
    // A header that has room for the alpha mask holds one with either value.
    *count = header_size >= kAlphaFieldEnd ? 4 : 3;
    *after_header = 0;
    return true;
}

}  // namespace

int read_bitmap_layout(const uint8_t *bytes, uint32_t size, BitmapLayout *layout) {
    *layout = BitmapLayout{};
    if (bytes == nullptr || size < ICO_BITMAP_HEADER_SIZE) return ICON_ERR_FORMAT;
    const uint32_t header_size = get_u32(bytes);
    const int32_t width = get_i32(bytes + kOffWidth);
    const int32_t stored_height = get_i32(bytes + kOffHeight);
    const int bits = get_u16(bytes + kOffBitCount);
    const uint32_t compression = get_u32(bytes + kOffCompression);
    const uint32_t clr_used = get_u32(bytes + kOffClrUsed);

    // biHeight covers the colour and the mask plane: the picture is half.
    if (header_size < ICO_BITMAP_HEADER_SIZE || stored_height < 0) return ICON_ERR_FORMAT;
    const int32_t height = stored_height / 2;
    if (width < 1 || width > kMaxKeptSide || height < 1 || height > kMaxKeptSide)
        return ICON_ERR_FORMAT;
    if (!is_palette_depth(bits) && !is_true_colour_depth(bits)) return ICON_ERR_FORMAT;

    uint32_t after_header = 0;
    if (compression == kBiBitfields || compression == kBiAlphaBitfields) {
        if (bits != 16 && bits != 32) return ICON_ERR_FORMAT;
        uint32_t offset = 0;
        int count = 0;
        if (!place_fields(header_size, compression, &offset, &count, &after_header))
            return ICON_ERR_FORMAT;
        if (static_cast<uint64_t>(offset) + 4u * static_cast<uint64_t>(count) > size) {
            layout->fields_cut = true;
        } else {
            for (int i = 0; i < count; ++i) layout->masks[i] = get_u32(bytes + offset + 4 * i);
        }
    } else if (compression == kBiRgb) {
        if (bits == 16) std::memcpy(layout->masks, kRgb555, sizeof kRgb555);
        if (bits == 32) std::memcpy(layout->masks, kBgra8888, sizeof kBgra8888);
    } else {
        return ICON_ERR_FORMAT;
    }

    layout->width = width;
    layout->height = height;
    layout->bits = bits;
    layout->palette_offset = static_cast<uint64_t>(header_size) + after_header;
    if (clr_used != 0)
        layout->palette_count = clr_used;
    else if (is_palette_depth(bits))
        layout->palette_count = 1u << bits;
    layout->pixel_offset = layout->palette_offset + 4u * layout->palette_count;
    layout->pixel_stride = ico::row_stride(width, bits);
    const auto rows = static_cast<uint64_t>(height);
    layout->mask_offset = layout->pixel_offset + rows * layout->pixel_stride;
    layout->mask_stride = ico::row_stride(width, 1);
    layout->whole_size =
        bits == 32 ? layout->mask_offset : layout->mask_offset + rows * layout->mask_stride;
    return ICON_OK;
}

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kChunkHead = 8;  // length and type
constexpr uint32_t kChunkCrc = 4;
constexpr uint32_t kIhdrLength = 13;
// A chunk length is a 31-bit number in the format.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;

uint32_t get_u32_be(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Channels of a colour type and whether the bit depth is one the format
// allows with it: grey 1-16, RGB 8/16, palette 1-8, grey+alpha 8/16, RGBA
// 8/16. 0 channels for anything else.
int png_channels(int colour_type, int depth) {
    const bool small = depth == 1 || depth == 2 || depth == 4 || depth == 8;
    const bool wide = depth == 8 || depth == 16;
    switch (colour_type) {
        case 0:
            return small || depth == 16 ? 1 : 0;
        case 2:
            return wide ? 3 : 0;
        case 3:
            return small ? 1 : 0;
        case 4:
            return wide ? 2 : 0;
        case 6:
            return wide ? 4 : 0;
        default:
            return 0;
    }
}

// True when the chunks from the signature on run whole through an IEND chunk
// inside the block.
bool png_chunks_whole(const uint8_t *bytes, uint32_t size) {
    uint64_t at = sizeof kPngSignature;
    while (at + kChunkHead <= size) {
        const uint32_t length = get_u32_be(bytes + at);
        if (length > kMaxChunkLength) return false;
        const bool end = std::memcmp(bytes + at + 4, "IEND", 4) == 0;
        at += kChunkHead + static_cast<uint64_t>(length) + kChunkCrc;
        if (at > size) return false;
        if (end) return true;
    }
    return false;
}

}  // namespace

int read_png_layout(const uint8_t *bytes, uint32_t size, PngLayout *layout) {
    *layout = PngLayout{};
    constexpr uint32_t kIhdrEnd = sizeof kPngSignature + kChunkHead + kIhdrLength;
    if (bytes == nullptr || size < kIhdrEnd) return ICON_ERR_FORMAT;
    if (std::memcmp(bytes, kPngSignature, sizeof kPngSignature) != 0) return ICON_ERR_FORMAT;
    const uint8_t *chunk = bytes + sizeof kPngSignature;
    if (get_u32_be(chunk) != kIhdrLength || std::memcmp(chunk + 4, "IHDR", 4) != 0)
        return ICON_ERR_FORMAT;
    const uint8_t *ihdr = chunk + kChunkHead;
    const uint32_t width = get_u32_be(ihdr);
    const uint32_t height = get_u32_be(ihdr + 4);
    const int channels = png_channels(ihdr[9], ihdr[8]);
    if (width < 1 || width > kMaxKeptSide || height < 1 || height > kMaxKeptSide || channels == 0)
        return ICON_ERR_FORMAT;
    layout->width = static_cast<int32_t>(width);
    layout->height = static_cast<int32_t>(height);
    layout->bits = ihdr[8] * channels;
    layout->whole = png_chunks_whole(bytes, size);
    return ICON_OK;
}

}  // namespace iconlib::picture

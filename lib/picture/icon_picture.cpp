// Rendering any image into a picture of RGBA bytes.
//
// A palette image is drawn from its matrix. A kept bitmap is drawn from its
// block as the format lays it out (ico_kept.hpp, kept_bitmap.hpp): each
// pixel is read only when all its bytes lie inside the block, so a block cut
// short draws the rows it holds (the bottom rows, stored first) and leaves
// the rest transparent. A kept PNG goes to the caller's codec.
#include <cstring>

#include "../ico/ico_kept.hpp"
#include "../image/rgba_cells.hpp"
#include "../records/byte_order.hpp"
#include "iconlib/icon_image.h"
#include "iconlib/icon_picture.h"
#include "kept_bitmap.hpp"

using iconlib::picture::KeptBitmap;
using iconlib::picture::read_kept_bitmap;

namespace {

constexpr uint8_t kOpaque = 255;

void put(uint8_t *px, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    px[0] = r;
    px[1] = g;
    px[2] = b;
    px[3] = a;
}

void render_palette_image(const IconImage *image, uint8_t *rgba) {
    const PixelMatrix &m = image->pixel;
    const Palette &p = image->palette;
    for (int32_t y = 0; y < m.height; ++y) {
        uint8_t *row = rgba + static_cast<std::size_t>(y) * m.width * 4;
        for (int32_t x = 0; x < m.width; ++x) {
            const int32_t v = m.cols[x][y];
            uint8_t *px = row + 4 * x;
            if (v < 0) {
                put(px, 0, 0, 0, 0);
            } else if (v >= p.count) {
                put(px, 0, 0, 0, kOpaque);  // an index past the palette
            } else {
                const PaletteEntry &c = p.entries[v];
                put(px, c.red, c.green, c.blue, kOpaque);
            }
        }
    }
}

// A true-colour image's cells as they are, colour bits of transparent cells
// included, so a picture taken from a rendering comes back exactly.
void render_rgba_image(const IconImage *image, uint8_t *rgba) {
    const PixelMatrix &m = image->pixel;
    for (int32_t y = 0; y < m.height; ++y) {
        uint8_t *px = rgba + static_cast<std::size_t>(y) * m.width * 4;
        for (int32_t x = 0; x < m.width; ++x, px += 4) iconlib::put_rgba(m.cols[x][y], px);
    }
}

// One channel of a bit-field pixel scaled to 0..255. The mask's lowest run of
// set bits gives the channel; a channel of 8 bits or more keeps its top 8, a
// narrower one repeats its bits from the top (5 bits abcde: abcdeabc), which
// maps 0 to 0 and the largest value to 255 and keeps the levels evenly apart.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int width = 0;
    uint8_t level[256] = {};  // widths below 8: the scaled value of each code

    explicit Channel(uint32_t m) {
        if (m == 0) return;
        while (((m >> shift) & 1u) == 0) ++shift;
        while (shift + width < 32 && ((m >> (shift + width)) & 1u) != 0) ++width;
        mask = (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u) << shift;
        if (width >= 8) return;
        for (uint32_t v = 0; v < (1u << width); ++v) {
            uint32_t out = 0;
            for (int at = 8 - width; at > -width; at -= width) out |= at >= 0 ? v << at : v >> -at;
            level[v] = static_cast<uint8_t>(out);
        }
    }
    uint8_t operator()(uint32_t pixel) const {
        if (width == 0) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        return width >= 8 ? static_cast<uint8_t>(v >> (width - 8)) : level[v];
    }
};

// How many whole pixels of a row that starts at `row_start` the block holds.
int32_t pixels_in_row(const iconlib::ico::BitmapLayout &l, uint64_t row_start, uint32_t size) {
    if (row_start >= size) return 0;
    const uint64_t bytes = size - row_start;
    if (bytes >= l.colour_stride) return l.width;
    const uint64_t whole = bytes * 8u / static_cast<uint64_t>(l.bits);
    return whole < static_cast<uint64_t>(l.width) ? static_cast<int32_t>(whole) : l.width;
}

// Draws the colour plane; returns true when some pixel has a non-zero alpha
// value (only a layout with an alpha mask can give one). Pixels the block
// does not hold stay 0, 0, 0, 0.
bool render_colour_plane(const KeptBitmap &kept, const uint8_t *block, uint32_t size,
                         uint8_t *rgba) {
    const iconlib::ico::BitmapLayout &l = kept.layout;
    const uint32_t *masks = kept.masks;
    bool any_alpha = false;
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    const bool bgra = l.bits == 32 && masks[0] == 0x00FF0000u && masks[1] == 0x0000FF00u &&
                      masks[2] == 0x000000FFu && masks[3] == 0xFF000000u;
    // The colour table: entries past its end, or past the block, are black.
    const uint64_t table_count = l.bits <= 8 ? l.palette_entries : 0;
    for (int32_t r = 0; r < l.height; ++r) {
        const uint64_t start = l.colour_offset + static_cast<uint64_t>(r) * l.colour_stride;
        const int32_t n = pixels_in_row(l, start, size);
        if (n == 0) break;  // rows are stored in order: none after this one either
        const uint8_t *src = block + start;
        uint8_t *dst = rgba + static_cast<std::size_t>(l.height - 1 - r) * l.width * 4;
        if (bgra) {
            for (int32_t x = 0; x < n; ++x, src += 4, dst += 4) {
                put(dst, src[2], src[1], src[0], src[3]);
                any_alpha |= src[3] != 0;
            }
        } else if (l.bits == 24) {
            for (int32_t x = 0; x < n; ++x, src += 3, dst += 4)
                put(dst, src[2], src[1], src[0], kOpaque);
        } else if (l.bits == 16 || l.bits == 32) {
            for (int32_t x = 0; x < n; ++x, dst += 4) {
                const uint32_t v =
                    l.bits == 16 ? iconlib::get_u16(src + 2 * x) : iconlib::get_u32(src + 4 * x);
                const uint8_t a = alpha(v);
                put(dst, red(v), green(v), blue(v), a);
                any_alpha |= a != 0;
            }
        } else {
            // Indices of b bits, the leftmost pixel in the most significant
            // bits; a depth that does not divide 8 runs across byte bounds.
            const auto b = static_cast<uint32_t>(l.bits);
            const uint32_t top = (1u << b) - 1u;
            for (int32_t x = 0; x < n; ++x, dst += 4) {
                const uint32_t first = static_cast<uint32_t>(x) * b;
                // Two bytes cover any index of at most 8 bits; the second may
                // lie past the row's last pixel, so it is read only when held.
                const uint32_t hi = src[first / 8];
                const uint64_t lo_at = start + first / 8 + 1;
                const uint32_t lo = lo_at < size ? src[first / 8 + 1] : 0;
                const uint32_t word = (hi << 8) | lo;
                const uint32_t index = (word >> (16 - b - first % 8)) & top;
                const uint64_t entry = l.palette_offset + 4u * static_cast<uint64_t>(index);
                if (index < table_count && entry + 4 <= size) {
                    const uint8_t *c = block + entry;
                    put(dst, c[2], c[1], c[0], kOpaque);
                } else {
                    put(dst, 0, 0, 0, kOpaque);
                }
            }
        }
    }
    return any_alpha;
}

// Alpha from the AND mask: every pixel the block held becomes opaque, or
// 0, 0, 0, 0 where its mask bit is 1. Mask bits the block does not hold read
// as 0.
void apply_and_mask(const iconlib::ico::BitmapLayout &l, const uint8_t *block, uint32_t size,
                    uint8_t *rgba) {
    for (int32_t r = 0; r < l.height; ++r) {
        const uint64_t start = l.colour_offset + static_cast<uint64_t>(r) * l.colour_stride;
        const int32_t n = pixels_in_row(l, start, size);
        if (n == 0) break;
        const uint64_t mask_row = l.mask_offset + static_cast<uint64_t>(r) * l.mask_stride;
        uint8_t *dst = rgba + static_cast<std::size_t>(l.height - 1 - r) * l.width * 4;
        for (int32_t x = 0; x < n; ++x, dst += 4) {
            const uint64_t at = mask_row + static_cast<uint64_t>(x) / 8;
            const bool masked = at < size && ((block[at] >> (7 - x % 8)) & 1) != 0;
            if (masked)
                put(dst, 0, 0, 0, 0);
            else
                dst[3] = kOpaque;
        }
    }
}

int render_bitmap(const IconImage *image, uint8_t *rgba) {
    KeptBitmap kept;
    const int status = read_kept_bitmap(image->kept.bytes, image->kept.size, &kept);
    const iconlib::ico::BitmapLayout &l = kept.layout;
    // A picture of a coding not drawn here is left transparent.
    if (l.picture) std::memset(rgba, 0, static_cast<std::size_t>(l.width) * l.height * 4);
    if (status != ICON_OK) return status;
    if (kept.masks_cut) return ICON_ERR_READ;
    const uint32_t size = image->kept.size;
    const bool any_alpha = render_colour_plane(kept, image->kept.bytes, size, rgba);
    // The alpha values stand when any of them is non-zero; a picture whose
    // alpha is 0 throughout was written for the mask (as the format's own
    // platform reads it).
    if (!any_alpha) apply_and_mask(l, image->kept.bytes, size, rgba);
    return size >= kept.whole_size ? ICON_OK : ICON_ERR_READ;
}

int render_png(const IconImage *image, uint8_t *rgba, const IconPngCodec *codec) {
    const iconlib::ico::PngHeader header =
        iconlib::ico::inspect_png_header(image->kept.bytes, image->kept.size);
    if (!header.readable) return ICON_ERR_FORMAT;
    if (codec == nullptr || codec->decode == nullptr) return ICON_ERR_FORMAT;
    std::memset(rgba, 0, static_cast<std::size_t>(header.width) * header.height * 4);
    const int decoded =
        codec->decode(image->kept.bytes, image->kept.size, rgba, header.width, header.height);
    // What the codec made of a stream cut short is kept, but the image is
    // not whole whatever it says.
    if (iconlib::ico::walk_png(image->kept.bytes, image->kept.size).cut_short) return ICON_ERR_READ;
    return decoded;
}

}  // namespace

extern "C" {

IconSize icon_picture_size(const IconImage *image) {
    switch (icon_kind(image)) {
        case ICON_KIND_BITMAP: {
            // The header's picture, whether or not its coding can be drawn.
            const iconlib::ico::BitmapLayout l =
                iconlib::ico::inspect_bitmap(image->kept.bytes, image->kept.size, image->kept.size);
            return l.picture ? IconSize{l.width, l.height} : IconSize{0, 0};
        }
        case ICON_KIND_PNG: {
            const iconlib::ico::PngHeader header =
                iconlib::ico::inspect_png_header(image->kept.bytes, image->kept.size);
            return IconSize{header.width, header.height};  // 0, 0 when unreadable
        }
        default:
            return IconSize{image->pixel.width, image->pixel.height};
    }
}

int32_t icon_picture_bits(const IconImage *image) {
    switch (icon_kind(image)) {
        case ICON_KIND_BITMAP: {
            const iconlib::ico::BitmapLayout l =
                iconlib::ico::inspect_bitmap(image->kept.bytes, image->kept.size, image->kept.size);
            return l.picture ? l.bits : 0;
        }
        case ICON_KIND_PNG:
            return iconlib::ico::inspect_png_header(image->kept.bytes, image->kept.size).bits;
        default:
            return image->bmih.biBitCount;
    }
}

int icon_render_rgba(const IconImage *image, uint8_t *rgba, const IconPngCodec *png) {
    if (image == nullptr || rgba == nullptr) return ICON_ERR_FORMAT;
    switch (icon_kind(image)) {
        case ICON_KIND_BITMAP:
            return render_bitmap(image, rgba);
        case ICON_KIND_PNG:
            return render_png(image, rgba, png);
        default:
            if (image->pixel.width < 1 || image->pixel.height < 1 || image->pixel.cols == nullptr)
                return ICON_ERR_FORMAT;
            if (iconlib::is_rgba(image))
                render_rgba_image(image, rgba);
            else
                render_palette_image(image, rgba);
            return ICON_OK;
    }
}

}  // extern "C"

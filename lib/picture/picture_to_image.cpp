// Images made from pictures: a palette image, a kept 32-bit bitmap, a kept
// PNG. Each is a new unlinked image; a failure leaves nothing allocated.
#include <algorithm>
#include <cstring>
#include <utility>

#include "../ico/ico_bytes.hpp"
#include "../ico/ico_kept.hpp"
#include "../image/c_resources.hpp"
#include "../image/rgba_cells.hpp"
#include "../records/ico_record_sizes.hpp"
#include "iconlib/ico_layout.h"
#include "iconlib/icon_image.h"
#include "iconlib/icon_picture.h"
#include "iconlib/image_records.hpp"
#include "median_cut.hpp"

using iconlib::c_calloc;
using iconlib::CPtr;
using iconlib::ico::kMaxKeptSide;
using iconlib::ico::kMaxLargeSide;
using iconlib::picture::median_cut;
using iconlib::picture::WeightedColour;

namespace {

// Below this alpha a pixel is transparent in a palette image or an AND mask:
// both hold one bit of transparency.
constexpr uint8_t kAlphaOpaqueFrom = 128;
constexpr uint16_t kTrueColourBits = 32;
constexpr uint16_t kIconPlanes = 1;

using iconlib::ImagePtr;

bool side_ok(int32_t side, int32_t largest) {
    return side >= 1 && side <= largest;
}

uint32_t rgb_of(const uint8_t *px) {
    return (uint32_t{px[0]} << 16) | (uint32_t{px[1]} << 8) | px[2];
}

PaletteEntry entry_of(uint32_t rgb) {
    return PaletteEntry{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8),
                        static_cast<uint8_t>(rgb >> 16), 0};
}

// Index of rgb in colours[0, n), sorted by rgb and distinct; n when absent.
std::size_t find_colour(const WeightedColour *colours, std::size_t n, uint32_t rgb) {
    const WeightedColour *end = colours + n;
    const WeightedColour *at = std::lower_bound(
        colours, end, rgb, [](const WeightedColour &c, uint32_t v) { return c.rgb < v; });
    return at != end && at->rgb == rgb ? static_cast<std::size_t>(at - colours) : n;
}

// A directory byte holds a side of 1 to 255; 256 is stored as 0, and so is
// a larger side (a PNG entry's), whose size readers take from the stream.
uint8_t directory_side(int32_t side) {
    return static_cast<uint8_t>(side >= kMaxKeptSide ? 0 : side);
}

// A new kept image owning `block` (a bitmap or PNG stream of `size` bytes)
// with the directory entry a writer gives it. Null without storage; the block
// is then freed.
IconImage *kept_image(CPtr<uint8_t> block, uint32_t size, int32_t width, int32_t height) {
    IconImage *image = icon_new(0, 0, 0);
    if (image == nullptr) return nullptr;
    image->ih.Width = directory_side(width);
    image->ih.Height = directory_side(height);
    // In an icon's entry the two hotspot words are the plane count and the
    // bit count. Readers such as Pillow take a 32-bit picture's alpha bytes
    // only when the entry says 32 bits (else they apply the AND mask alone).
    image->ih.hs = IconHotspot{kIconPlanes, kTrueColourBits};
    image->ih.BytesInRes = size;
    image->kept = IconData{block.release(), size};
    return image;
}

}  // namespace

extern "C" {

IconImage *icon_palette_from_rgba(const uint8_t *rgba, int32_t width, int32_t height,
                                  int32_t colours) {
    if (rgba == nullptr || !side_ok(width, PIXEL_MATRIX_MAX_SIDE) ||
        !side_ok(height, PIXEL_MATRIX_MAX_SIDE) || colours < 1 || colours > PALETTE_MAX_COLOURS)
        return nullptr;
    const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

    // The opaque colours, sorted and merged with their pixel counts.
    CPtr<WeightedColour> list = c_calloc<WeightedColour>(pixels);
    if (!list) return nullptr;
    WeightedColour *c = list.get();
    std::size_t n = 0;
    bool any_masked = false;
    for (std::size_t i = 0; i < pixels; ++i) {
        const uint8_t *px = rgba + 4 * i;
        if (px[3] < kAlphaOpaqueFrom)
            any_masked = true;
        else
            c[n++] = WeightedColour{rgb_of(px), 1};
    }
    std::sort(c, c + n,
              [](const WeightedColour &a, const WeightedColour &b) { return a.rgb < b.rgb; });
    std::size_t distinct = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (distinct > 0 && c[distinct - 1].rgb == c[i].rgb)
            ++c[distinct - 1].weight;
        else
            c[distinct++] = c[i];
    }

    ImagePtr image(icon_new(width, height, colours));
    if (!image) return nullptr;
    Palette palette = image->palette;
    const auto room = static_cast<std::size_t>(colours);
    // The colour-plane index of a masked pixel: an exactly black entry where
    // there is one or room for one (the format draws a masked pixel by XOR
    // with its colour, which black leaves unchanged), else the nearest.
    int32_t masked_index = 0;
    const PaletteEntry black{0, 0, 0, 0};
    if (distinct <= room) {
        // Every colour fits: the palette is the colours in order, entries
        // after them stay black; each pixel takes its own colour.
        for (std::size_t i = 0; i < distinct; ++i) palette.entries[i] = entry_of(c[i].rgb);
        const std::size_t own_black = find_colour(c, distinct, 0);
        if (own_black < distinct)
            masked_index = static_cast<int32_t>(own_black);
        else if (distinct < room)
            masked_index = static_cast<int32_t>(distinct);
        else
            masked_index = palette_nearest(palette, black);
        for (std::size_t i = 0; i < distinct; ++i) c[i].weight = static_cast<uint32_t>(i);
    } else {
        // Too many colours: a black entry is set aside for masked pixels
        // (when there are any and the palette has more than one entry), the
        // rest comes from the quantizer, and each colour takes its nearest
        // entry.
        const int32_t reserved = any_masked && colours > 1 ? 1 : 0;
        const int32_t made = median_cut(c, distinct, colours - reserved, palette.entries);
        masked_index = reserved != 0 ? made : palette_nearest(palette, black);
        std::sort(c, c + distinct,
                  [](const WeightedColour &a, const WeightedColour &b) { return a.rgb < b.rgb; });
        for (std::size_t i = 0; i < distinct; ++i)
            c[i].weight = static_cast<uint32_t>(palette_nearest(palette, entry_of(c[i].rgb)));
    }

    PixelMatrix &m = image->pixel;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *px = rgba + 4 * (static_cast<std::size_t>(y) * width + x);
            if (px[3] < kAlphaOpaqueFrom) {
                m.cols[x][y] = ~masked_index;
            } else {
                const std::size_t at = find_colour(c, distinct, rgb_of(px));
                m.cols[x][y] = static_cast<int32_t>(c[at].weight);
            }
        }
    }
    ico_refresh_headers(image.get(), 0);
    return image.release();
}

IconImage *icon_bitmap_from_rgba(const uint8_t *rgba, int32_t width, int32_t height) {
    if (rgba == nullptr || !side_ok(width, kMaxKeptSide) || !side_ok(height, kMaxKeptSide))
        return nullptr;
    using iconlib::ico::row_stride;
    // Header, colour plane of 4 bytes per pixel, mask plane; no colour table.
    const uint32_t colour_stride = row_stride(width, kTrueColourBits);
    const uint32_t mask_stride = row_stride(width, 1);
    const auto rows = static_cast<uint32_t>(height);
    const uint32_t size = ICO_BITMAP_HEADER_SIZE + rows * (colour_stride + mask_stride);
    CPtr<uint8_t> block = c_calloc<uint8_t>(size);
    if (!block) return nullptr;

    // The header other writers give a 32-bit icon image: one plane, no
    // compression, biHeight counting both planes, biSizeImage the colour
    // plane; the resolutions are 0.
    BitmapInfoHeader h{};
    h.biSize = ICO_BITMAP_HEADER_SIZE;
    h.biWidth = width;
    h.biHeight = 2 * height;
    h.biPlanes = kIconPlanes;
    h.biBitCount = kTrueColourBits;
    h.biSizeImage = rows * colour_stride;
    iconlib::ico::encode_bitmap_header(h, block.get());

    // Rows bottom first: the colours as blue, green, red, alpha, and the mask
    // bit set where the picture is transparent. A picture whose alpha is 0
    // throughout is drawn by its mask alone (readers take such alpha for
    // none at all), which lets the colour under a set mask bit invert the
    // screen: its colours are written as 0, so nothing shows.
    uint8_t *colour_plane = block.get() + ICO_BITMAP_HEADER_SIZE;
    uint8_t *mask_plane = colour_plane + rows * colour_stride;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    bool any_alpha = false;
    for (std::size_t p = 0; p < pixels && !any_alpha; ++p) any_alpha = rgba[4 * p + 3] != 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *src = rgba + static_cast<std::size_t>(y) * width * 4;
        const auto r = static_cast<uint32_t>(height - 1 - y);
        uint8_t *dst = colour_plane + r * colour_stride;
        uint8_t *mask = mask_plane + r * mask_stride;
        for (int32_t x = 0; x < width; ++x, src += 4, dst += 4) {
            if (any_alpha) {
                dst[0] = src[2];
                dst[1] = src[1];
                dst[2] = src[0];
                dst[3] = src[3];
            }
            if (src[3] < kAlphaOpaqueFrom) mask[x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
        }
    }
    IconImage *image = kept_image(std::move(block), size, width, height);
    if (image != nullptr) image->bmih = h;
    return image;
}

IconImage *icon_rgba_from_rgba(const uint8_t *rgba, int32_t width, int32_t height) {
    if (rgba == nullptr) return nullptr;
    IconImage *image = icon_new_rgba(width, height);
    if (image == nullptr) return nullptr;
    PixelMatrix &m = image->pixel;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *px = rgba + static_cast<std::size_t>(y) * width * 4;
        for (int32_t x = 0; x < width; ++x, px += 4)
            m.cols[x][y] = iconlib::rgba_cell(px[0], px[1], px[2], px[3]);
    }
    return image;
}

IconImage *icon_png_from_rgba(const uint8_t *rgba, int32_t width, int32_t height,
                              const IconPngCodec *png) {
    if (rgba == nullptr || !side_ok(width, kMaxLargeSide) || !side_ok(height, kMaxLargeSide) ||
        png == nullptr || png->encode == nullptr)
        return nullptr;
    uint8_t *bytes = nullptr;
    uint32_t size = 0;
    const int status = png->encode(rgba, width, height, &bytes, &size);
    CPtr<uint8_t> stream(bytes);
    if (status != ICON_OK || !stream) return nullptr;
    // The stream must describe this picture, or the image would not show it.
    const iconlib::ico::PngHeader header = iconlib::ico::inspect_png_header(stream.get(), size);
    if (!header.readable || header.width != width || header.height != height ||
        iconlib::ico::walk_png(stream.get(), size).cut_short)
        return nullptr;
    return kept_image(std::move(stream), size, width, height);
}

}  // extern "C"

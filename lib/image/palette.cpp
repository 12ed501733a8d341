/*
 * Allocates, resizes, copies and searches colour palettes that are handed around by value as a
 * pointer and a count. Copies of that pair share the same entries, so a change through one shows
 * in the others, and only one of them may be released. Storage comes from the C allocator and
 * belongs to the caller; a failed allocation comes back as the empty palette. The bit-depth
 * conversions at the end touch no palette.
 */
#include "iconlib/palette.h"

#include <cstdlib>
#include <cstring>

#include "iconlib/image_records.hpp"

namespace {
using iconlib::kEmptyPalette;

// The sign vanishes in the square, so argument order is irrelevant: 10 and 250 give -240, then
// 57600.
int32_t channel_distance(uint8_t a, uint8_t b) {
    const int32_t d = static_cast<int32_t>(a) - static_cast<int32_t>(b);
    return d * d;
}

// Squared RGB distance; the reserved byte takes no part. At most 3 x 255^2.
int32_t colour_distance(const PaletteEntry &a, const PaletteEntry &b) {
    return channel_distance(a.red, b.red) + channel_distance(a.green, b.green) +
           channel_distance(a.blue, b.blue);
}
}  // namespace

extern "C" {

Palette palette_new(int32_t count) {
    if (count < 1 || count > PALETTE_MAX_COLOURS) return kEmptyPalette;
    auto *entries = static_cast<PaletteEntry *>(
        std::calloc(static_cast<std::size_t>(count), sizeof(PaletteEntry)));
    if (entries == nullptr) return kEmptyPalette;
    return Palette{entries, count};
}

// On success the passed palette is used up, since realloc may move the entries; only the returned
// one may be used afterwards.
Palette palette_resize(Palette palette, int32_t count) {
    if (count <= 0) {
        // Releasing is the resize to nothing; a negative count asks for less.
        std::free(palette.entries);
        return kEmptyPalette;
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(PaletteEntry);
    auto *entries = static_cast<PaletteEntry *>(std::realloc(palette.entries, bytes));
    if (entries == nullptr) return kEmptyPalette;  // the old storage is untouched
    // realloc leaves added entries uninitialised, so they are cleared: growing from 2 to 5 zeroes
    // three, starting at index 2.
    const int32_t old_count = palette.entries == nullptr ? 0 : palette.count;
    if (count > old_count && old_count >= 0)
        std::memset(entries + old_count, 0,
                    static_cast<std::size_t>(count - old_count) * sizeof(PaletteEntry));
    return Palette{entries, count};
}

void palette_free(Palette palette) {
    std::free(palette.entries);
}

Palette palette_copy_into(Palette destination, Palette source) {
    // The source must not share storage with the destination, which may be moved or released here
    // before the copy.
    Palette result = palette_resize(destination, source.count);
    if (result.entries != nullptr && source.entries != nullptr)
        std::memcpy(result.entries, source.entries,
                    static_cast<std::size_t>(result.count) * sizeof(PaletteEntry));
    return result;
}

Palette palette_dup(Palette source) {
    // A copy into a palette of the source's own size: no resize is needed,
    // so the one allocation is the only way this can fail.
    Palette copy = palette_new(source.count);
    if (copy.entries == nullptr || source.entries == nullptr) {
        palette_free(copy);
        return kEmptyPalette;
    }
    std::memcpy(copy.entries, source.entries,
                static_cast<std::size_t>(copy.count) * sizeof(PaletteEntry));
    return copy;
}

Palette palette_grayscale(Palette palette) {
    if (palette.count < 1 || palette.entries == nullptr) return palette;
    for (int32_t i = 0; i < palette.count; ++i) {
        // Spreads the greys evenly from 0 to 255: four entries give 0, 85, 170, 255. A single
        // entry would divide by zero, so it becomes black.
        const uint8_t grey =
            palette.count == 1 ? 0 : static_cast<uint8_t>(i * 255 / (palette.count - 1));
        palette.entries[i] = PaletteEntry{grey, grey, grey, 0};
    }
    return palette;
}

int32_t palette_nearest(Palette palette, PaletteEntry colour) {
    if (palette.count < 1 || palette.entries == nullptr) return 0;
    int32_t best = 0;
    int32_t best_distance = colour_distance(palette.entries[0], colour);
    // An exact match ends the scan, and the strict comparison keeps the lowest index on ties,
    // which NearestColour must reproduce.
    for (int32_t i = 1; i < palette.count && best_distance != 0; ++i) {
        const int32_t d = colour_distance(palette.entries[i], colour);
        if (d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

int32_t bits_for_colours(int32_t colours) {
    // Without this, 0 - 1 would wrap to 32 set bits. Otherwise the highest index is measured: 16
    // colours give 15, so 4 bits; 17 give 5.
    if (colours == 0) return 0;
    uint32_t v = static_cast<uint32_t>(colours) - 1u;
    int32_t bits = 0;
    while (v != 0) {
        ++bits;
        v >>= 1;
    }
    return bits;
}

int32_t colours_for_bits(int32_t bits) {
    // 30 is the largest shift whose result fits a positive int32_t.
    if (bits < 0 || bits > 30) return 0;
    return static_cast<int32_t>(1) << bits;
}

}  // extern "C"

// Area-averaging resampler.
//
// Each target cell covers a rectangle of the source measured in source pixels.
// Its colour is the average of the source cells under that rectangle, each
// weighted by the area it shares with the rectangle; its mask is set when more
// than half of that area is masked. The arithmetic is fixed to the bit so that
// every build gives the same pixels:
//
//   - spans, factors, cell weights, the masked weight and the area are single
//     precision (float), each rounded where it is stored;
//   - the channel sums are integers, each addition formed in extended
//     precision (long double, 64-bit significand on x86-64) and truncated;
//   - the quotients are formed in extended precision; a channel quotient is
//     rounded to double before it is truncated.
//
// Because the masked weight is rounded after every addition, the order in
// which the cells of one target cell are added is part of the result.
// Fused multiply-adds would skip roundings, so this file is built with
// floating-point contraction off.

#include "colour_grid.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "../edit/undo.h"
#include "../image/c_resources.hpp"
#include "../image/palette.h"
#include "../image/pixel_matrix.h"

using iconlib::c_calloc;
using iconlib::CPtr;

// Every single-precision value is rounded where it is stored; a platform that
// evaluates float expressions in a wider format (x87 without SSE) would not.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in single precision");

namespace {

constexpr ColourGrid kEmptyGrid = {0, 0, nullptr, nullptr};

// A kept image holds its block as stored: it is neither read nor written by
// the resampler.
[[nodiscard]] bool is_kept(const IconImage *image) {
    return image->kept.bytes != nullptr;
}

// The complement of a colour: red, green and blue each become 255 minus the
// value; the reserved byte stays. Masked pixels enter the averages this way.
[[nodiscard]] PaletteEntry complement(PaletteEntry c) {
    return PaletteEntry{static_cast<uint8_t>(255 - c.blue), static_cast<uint8_t>(255 - c.green),
                        static_cast<uint8_t>(255 - c.red), c.reserved};
}

// A grid colour is laid out like a PaletteEntry (byte 0 blue ... byte 3
// reserved) whatever the byte order of the machine.
[[nodiscard]] uint32_t pack(PaletteEntry c) {
    uint32_t v;
    std::memcpy(&v, &c, sizeof v);
    return v;
}

[[nodiscard]] PaletteEntry unpack(uint32_t v) {
    PaletteEntry c;
    std::memcpy(&c, &v, sizeof c);
    return c;
}

// Truncation toward zero into 32 bits. The resampler's own values stay far
// inside the range; a value outside it (possible only through absurd factors
// given to colour_grid_add_cell) saturates, and NaN gives 0, instead of being
// an undefined conversion.
template <class Real>
[[nodiscard]] int32_t truncate_int32(Real v) {
    if (!(v == v)) return 0;
    if (v >= static_cast<Real>(2147483648.0)) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<Real>(-2147483649.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// One channel sum plus colour x weight, formed in extended precision and
// truncated: trunc(sum + channel * w).
//
// For a sum of 0 or more (always so inside the resampler) the same integer
// comes out of exact arithmetic, which is much cheaper than converting an
// extended value (each x87 conversion switches the rounding mode twice):
// channel * w has at most 8 + 24 = 32 significant bits, so it is exact in
// double, and its fraction is 0 or lies at least 2^-32 below 1. Below 2^31
// the extended format resolves 2^-33, so rounding sum + channel * w to it can
// never reach the next integer, and the truncation is sum + trunc(channel * w).
[[nodiscard]] int32_t add_weighted(int32_t sum, uint8_t channel, float w) {
    const double product = static_cast<double>(channel) * static_cast<double>(w);
    if (sum >= 0 && product < 2147483647.0 - static_cast<double>(sum))
        return sum + static_cast<int32_t>(product);
    return truncate_int32(static_cast<long double>(sum) +
                          static_cast<long double>(channel) * static_cast<long double>(w));
}

// One table of a grid: the column array and its one entry block, in the
// layout of a pixel matrix.
template <class T>
[[nodiscard]] bool make_table(int32_t width, int32_t height, CPtr<T *> &cols, CPtr<T> &block) {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    cols = c_calloc<T *>(w);
    if (!cols) return false;
    block = c_calloc<T>(w * h);
    if (!block) return false;
    for (std::size_t x = 0; x < w; ++x) cols.get()[x] = block.get() + x * h;
    return true;
}

// The running sums and masked weight of one target cell.
struct CellAccumulator {
    ColourSums sums{0, 0, 0};
    float masked = 0.0f;
};

// Adds source cell (i, j) with factors a and b; the result is the cell's
// weight when it is masked, else 0. Zero-width edges (factor 0) and cells
// outside the grid add nothing and are not read.
[[nodiscard]] float add_cell(const ColourGrid &grid, int32_t i, int32_t j, float a, float b,
                             ColourSums &sums) {
    // Written as "not greater" so that a NaN factor adds nothing either.
    if (!(b > 0.0f) || !(a > 0.0f)) return 0.0f;
    if (i < 0 || i >= grid.width || j < 0 || j >= grid.height) return 0.0f;
    const float w = b * a;
    const PaletteEntry c = unpack(grid.colour[i][j]);
    sums.red = add_weighted(sums.red, c.red, w);
    sums.green = add_weighted(sums.green, c.green, w);
    sums.blue = add_weighted(sums.blue, c.blue, w);
    return grid.mask[i][j] != 0 ? w : 0.0f;
}

// Adds one cell to the accumulator, rounding the masked weight to single
// precision after the addition.
void accumulate(const ColourGrid &grid, int32_t i, int32_t j, float a, float b,
                CellAccumulator &acc) {
    const float w = add_cell(grid, i, j, a, b, acc.sums);
    acc.masked = acc.masked + w;
}

// One channel of a target cell: sum / area in extended precision, rounded to
// double, truncated, low 8 bits kept.
[[nodiscard]] uint8_t channel(int32_t sum, float area) {
    const long double q = static_cast<long double>(sum) / static_cast<long double>(area);
    const double rounded = static_cast<double>(q);
    return static_cast<uint8_t>(truncate_int32(rounded) & 0xFF);
}

// A span of one target column or row in source coordinates, with the whole
// source cells it covers from `first` to `last` - 1, the partial cells
// first - 1 and last, and their factors.
struct Span {
    float lo, hi;     // start and end, single precision
    int32_t first;    // ceil(lo): first whole cell
    int32_t last;     // floor(hi): the partial cell at the far edge
    float near_edge;  // factor of cell first - 1
    float far_edge;   // factor of cell last
};

[[nodiscard]] Span make_span(int32_t index, float scale) {
    Span s;
    s.lo = static_cast<float>(index) * scale;
    s.hi = static_cast<float>(index + 1) * scale;
    s.first = static_cast<int32_t>(std::ceil(s.lo));
    if (static_cast<int32_t>(std::ceil(s.hi)) == s.first) {
        // The span lies inside one source cell: move it, keeping its length,
        // to that cell's near edge, so the cell is the far partial one.
        s.first = s.first - 1;
        const float first = static_cast<float>(s.first);
        const float offset = s.lo - first;
        s.hi = s.hi - offset;
        s.lo = first;
    }
    s.last = static_cast<int32_t>(std::floor(s.hi));
    s.near_edge = static_cast<float>(s.first) - s.lo;
    s.far_edge = s.hi - static_cast<float>(s.last);
    return s;
}

// Averages the source cells under target cell (sx span, sy span) into
// target cell (x, y), adding the cells in the fixed order: the whole columns
// (each with its whole rows, then its top and bottom partial cells), then the
// left and right partial cells of the whole rows, then the four corners.
void resample_cell(const ColourGrid &src, const Span &sx, const Span &sy, ColourGrid &dst,
                   int32_t x, int32_t y) {
    CellAccumulator acc;
    const int32_t left = sx.first - 1, right = sx.last;
    const int32_t top = sy.first - 1, bottom = sy.last;
    const float wl = sx.near_edge, wr = sx.far_edge;
    const float wt = sy.near_edge, wb = sy.far_edge;

    for (int32_t i = sx.first; i < sx.last; ++i) {
        for (int32_t j = sy.first; j < sy.last; ++j) accumulate(src, i, j, 1.0f, 1.0f, acc);
        accumulate(src, i, top, 1.0f, wt, acc);
        accumulate(src, i, bottom, 1.0f, wb, acc);
    }
    for (int32_t j = sy.first; j < sy.last; ++j) {
        accumulate(src, left, j, wl, 1.0f, acc);
        accumulate(src, right, j, wr, 1.0f, acc);
    }
    accumulate(src, left, top, wl, wt, acc);
    accumulate(src, left, bottom, wl, wb, acc);
    accumulate(src, right, top, wr, wt, acc);
    accumulate(src, right, bottom, wr, wb, acc);

    const long double dx = static_cast<long double>(sx.hi) - static_cast<long double>(sx.lo);
    const long double dy = static_cast<long double>(sy.hi) - static_cast<long double>(sy.lo);
    const long double product = dx * dy;
    const float area = static_cast<float>(product);

    if (!(area > 0.0f)) {
        // No source cell under the target cell (an empty source): black and
        // masked, so the pixel becomes the transparent complement of the
        // colour nearest to white. Dividing by the zero area would give NaN.
        dst.colour[x][y] = pack(PaletteEntry{0, 0, 0, 0});
        dst.mask[x][y] = 1;
        return;
    }
    const PaletteEntry c{channel(acc.sums.blue, area), channel(acc.sums.green, area),
                         channel(acc.sums.red, area), 0};
    dst.colour[x][y] = pack(c);
    const long double ratio = static_cast<long double>(acc.masked) / static_cast<long double>(area);
    // Exactly half masked stays opaque.
    dst.mask[x][y] = ratio > 0.5 ? 1 : 0;
}

// The source colour of a pixel value: palette entry v for v >= 0, the
// complement of entry ~v for v < 0. An index outside the palette reads as
// {0, 0, 0, 0}, so a damaged picture cannot make the resampler read past it.
[[nodiscard]] PaletteEntry source_colour(const Palette &palette, int32_t v) {
    const int32_t index = v >= 0 ? v : ~v;
    PaletteEntry c{0, 0, 0, 0};
    if (palette.entries != nullptr && index < palette.count) c = palette.entries[index];
    return v >= 0 ? c : complement(c);
}

// Remembers colours already matched against a palette, in a small table
// indexed by a hash of the colour (a newer colour takes the slot of an older
// one). Neighbouring and repeated target cells often average to the same
// colour, above all when enlarging, and the search is the inner cost of the
// conversion. palette_nearest depends on nothing but its arguments, so each
// result is the one a fresh search gives.
class NearestCache {
  public:
    explicit NearestCache(Palette palette) : palette_(palette) {
        for (uint32_t &key : keys_) key = kNoKey;
    }
    [[nodiscard]] int32_t nearest(PaletteEntry colour) {
        colour.reserved = 0;  // takes no part in the search
        const uint32_t key = pack(colour);
        const uint32_t slot = (key * 2654435761u) >> (32 - kSlotBits);
        if (keys_[slot] != key) {
            keys_[slot] = key;
            index_[slot] = palette_nearest(palette_, colour);
        }
        return index_[slot];
    }

  private:
    static constexpr int kSlotBits = 8;
    // No packed colour with a reserved byte of 0 has all bits set.
    static constexpr uint32_t kNoKey = 0xFFFFFFFFu;
    Palette palette_;
    uint32_t keys_[1u << kSlotBits];
    int32_t index_[1u << kSlotBits] = {};
};

}  // namespace

extern "C" {

ColourGrid colour_grid_new(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return kEmptyGrid;
    CPtr<uint32_t *> colour_cols;
    CPtr<uint32_t> colour_block;
    CPtr<int32_t *> mask_cols;
    CPtr<int32_t> mask_block;
    if (!make_table(width, height, colour_cols, colour_block)) return kEmptyGrid;
    if (!make_table(width, height, mask_cols, mask_block)) return kEmptyGrid;
    colour_block.release();
    mask_block.release();
    return ColourGrid{height, width, colour_cols.release(), mask_cols.release()};
}

void colour_grid_free(ColourGrid grid) {
    if (grid.colour != nullptr) {
        std::free(grid.colour[0]);
        std::free(grid.colour);
    }
    if (grid.mask != nullptr) {
        std::free(grid.mask[0]);
        std::free(grid.mask);
    }
}

ColourGrid colour_grid_from_image(const IconImage *image) {
    if (image == nullptr || is_kept(image)) return kEmptyGrid;
    const PixelMatrix &pixel = image->pixel;
    ColourGrid grid = colour_grid_new(pixel.width, pixel.height);
    if (grid.colour == nullptr) return grid;
    for (int32_t x = 0; x < grid.width; ++x) {
        for (int32_t y = 0; y < grid.height; ++y) {
            const int32_t v = pixel.cols[x][y];
            grid.colour[x][y] = pack(source_colour(image->palette, v));
            grid.mask[x][y] = v < 0 ? 1 : 0;
        }
    }
    return grid;
}

ColourGrid colour_grid_resample(ColourGrid grid, int32_t width, int32_t height) {
    if (grid.width == width && grid.height == height) return grid;
    ColourGrid result = colour_grid_new(width, height);
    if (result.colour == nullptr) {
        // An empty target, or no storage: nothing to fill.
        colour_grid_free(grid);
        return result;
    }
    // Source pixels per target pixel; both quotients of exact integers,
    // rounded once to single precision.
    const float sx = static_cast<float>(grid.width) / static_cast<float>(width);
    const float sy = static_cast<float>(grid.height) / static_cast<float>(height);
    for (int32_t x = 0; x < width; ++x) {
        const Span span_x = make_span(x, sx);
        for (int32_t y = 0; y < height; ++y) {
            const Span span_y = make_span(y, sy);
            resample_cell(grid, span_x, span_y, result, x, y);
        }
    }
    colour_grid_free(grid);
    return result;
}

float colour_grid_add_cell(ColourGrid grid, int32_t i, int32_t j, float a, float b,
                           ColourSums *sums) {
    if (sums == nullptr || grid.colour == nullptr || grid.mask == nullptr) return 0.0f;
    return add_cell(grid, i, j, a, b, *sums);
}

IconImage *colour_grid_to_image(ColourGrid grid, IconImage *image) {
    if (image == nullptr || is_kept(image)) return nullptr;
    PixelMatrix &pixel = image->pixel;
    if (grid.width != pixel.width || grid.height != pixel.height) return nullptr;
    if (grid.width > 0 && grid.height > 0 &&
        (grid.colour == nullptr || grid.mask == nullptr || pixel.cols == nullptr))
        return nullptr;
    NearestCache cache(image->palette);
    for (int32_t x = 0; x < grid.width; ++x) {
        for (int32_t y = 0; y < grid.height; ++y) {
            const PaletteEntry c = unpack(grid.colour[x][y]);
            // A masked cell holds its colour's complement; it is matched by
            // the colour itself and stored as the complement of the index.
            pixel.cols[x][y] =
                grid.mask[x][y] != 0 ? ~cache.nearest(complement(c)) : cache.nearest(c);
        }
    }
    colour_grid_free(grid);
    return image;
}

IconImage *icon_resample(IconImage *target, const IconImage *source) {
    if (target == nullptr || source == nullptr) return target;
    if (is_kept(target) || is_kept(source)) return target;
    // The whole source is read into a grid before anything is written, so
    // the source may be the target itself.
    ColourGrid grid = colour_grid_from_image(source);
    if (grid.width != source->pixel.width || grid.height != source->pixel.height) {
        // No storage for the source's grid: leave the target as it is rather
        // than resample a picture that was never read.
        colour_grid_free(grid);
        return target;
    }
    grid = colour_grid_resample(grid, target->pixel.width, target->pixel.height);
    // A failed allocation gives the empty grid, whose size differs from a
    // target that has cells: then nothing is written.
    if (colour_grid_to_image(grid, target) == nullptr) colour_grid_free(grid);
    return target;
}

int undo_resample(UndoStep *history, IconImage *target, const IconImage *source, const char *name) {
    if (target != nullptr && source != nullptr && (is_kept(target) || is_kept(source))) return 0;
    if (undo_record(history, target, UNDO_CHANGE, name) == 0) return 0;
    icon_resample(target, source);
    return 1;
}

}  // extern "C"

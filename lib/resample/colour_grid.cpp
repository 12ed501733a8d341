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
//   - the channel sums are doubles, each addition formed in extended
//     precision (long double, 64-bit significand on x86-64) and rounded to
//     double; nothing is truncated before the quotient, so weighted colours
//     below 1 (the cells of an enlargement) keep their whole value;
//   - the quotients are formed in extended precision; a channel quotient is
//     rounded to double before it is truncated.
//
// Because the sums and the masked weight are rounded after every addition,
// the order in which the cells of one target cell are added is part of the
// result.
// Fused multiply-adds would skip roundings, so this file is built with
// floating-point contraction off.

#include "iconlib/colour_grid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "../image/c_resources.hpp"
#include "../image/column_table.hpp"
#include "../image/palette_search.hpp"
#include "../image/rgba_cells.hpp"
#include "iconlib/palette.h"
#include "iconlib/pixel_matrix.h"
#include "iconlib/undo.h"
#include "rgba_resample.hpp"

using iconlib::CPtr;

// Every single-precision value is rounded where it is stored; a platform that
// evaluates float expressions in a wider format (x87 without SSE) would not.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in single precision");

namespace {

constexpr ColourGrid kEmptyGrid = {0, 0, nullptr, nullptr};

// A kept image holds its block as stored: it is neither read nor written by
// the resampler of palette images (a true-colour target takes its picture).
[[nodiscard]] bool is_kept(const IconImage *image) {
    return image->kept.bytes != nullptr;
}

using iconlib::is_rgba;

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

// One channel sum plus a weighted colour: sum + product formed in extended
// precision and rounded to double, where product = channel x w is exact in
// double (at most 8 + 24 significant bits), so only the sum is rounded in
// extended precision, once.
//
// Most of the time the double sum s itself is the answer. With e the exact
// remainder sum + product - s (Knuth's two-sum), the rounding through
// extended precision can part from s only where the extended value lands on
// a midpoint between s and a neighbour, that is where |e| comes within one
// extended unit (2^-11 of a unit of s) of half a unit of s. If s + e x (1 +
// 2^-8) still rounds to s, then |e| x (1 + 2^-9) is at most that half unit
// (on the side of e, which for a power of two below it is the smaller one),
// far enough from it. Otherwise, and for NaN or overflow, the extended sum is
// formed.
[[nodiscard]] double add_weighted(double sum, double product) {
    const double s = sum + product;
    const double v = s - sum;
    const double e = (sum - (s - v)) + (product - v);
    if (e == 0.0 || s + e * (1.0 + 0x1p-8) == s) return s;
    return static_cast<double>(static_cast<long double>(sum) + static_cast<long double>(product));
}

[[nodiscard]] double add_weighted(double sum, uint8_t channel, float w) {
    return add_weighted(sum, static_cast<double>(channel) * static_cast<double>(w));
}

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

// One channel of a target cell: sum / area in extended precision, rounded to
// double, truncated, low 8 bits kept.
//
// q = sum x inverse, with inverse = 1 / area rounded to double (one division
// serves the three channels), lies within three units in the last place of
// the exact quotient, and the extended quotient rounded to double within one.
// Below 1024 a unit is at most 2^-43, so where q is more than 2^-40 away
// from every integer both truncate alike. Where q is an integer whose product
// with the area gives back the sum (exact in double: 10 + 24 bits), the
// quotient is exactly that integer. The remaining cases take the extended
// quotient itself.
[[nodiscard]] uint8_t channel(double sum, float area, double inverse) {
    const double q = sum * inverse;
    if (q >= 0.0 && q < 1024.0) {
        const double whole = static_cast<double>(static_cast<int32_t>(q));
        const double fraction = q - whole;
        if ((fraction > 0x1p-40 && fraction < 1.0 - 0x1p-40) ||
            (fraction == 0.0 && whole * static_cast<double>(area) == sum))
            return static_cast<uint8_t>(static_cast<int32_t>(whole) & 0xFF);
    }
    const long double exact = static_cast<long double>(sum) / static_cast<long double>(area);
    return static_cast<uint8_t>(truncate_int32(static_cast<double>(exact)) & 0xFF);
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

// The exponent of the lowest bit a positive float can have set: a normal
// float in [2^e, 2^(e+1)) is a multiple of 2^(e - 23); a subnormal one of
// 2^-149.
[[nodiscard]] int32_t lowest_bit(float w) {
    uint32_t bits;
    std::memcpy(&bits, &w, sizeof bits);
    const auto biased = static_cast<int32_t>((bits >> 23) & 0xFFu);
    return biased == 0 ? -149 : biased - 150;
}

// A span reduced to the source cells that add something: the whole cells
// inside the grid, and each partial cell only when its factor is above 0 and
// it lies inside the grid. Leaving the others out changes nothing: they add
// nothing to the sums and 0 to the masked weight.
struct Reach {
    int32_t first, last;  // whole cells first .. last - 1
    int32_t near, far;    // the partial cells, or -1 when they add nothing
    float near_factor, far_factor;
    long double length;  // hi - lo, exact in extended precision
    int32_t cells;       // the cells that add something
    int32_t lowest;      // the least lowest_bit of their factors and of 1
};

[[nodiscard]] Reach make_reach(int32_t index, float scale, int32_t cells) {
    const Span s = make_span(index, scale);
    Reach r;
    r.first = s.first < 0 ? 0 : s.first;
    r.last = s.last > cells ? cells : s.last;
    const int32_t near = s.first - 1, far = s.last;
    r.near = s.near_edge > 0.0f && near >= 0 && near < cells ? near : -1;
    r.far = s.far_edge > 0.0f && far >= 0 && far < cells ? far : -1;
    r.near_factor = s.near_edge;
    r.far_factor = s.far_edge;
    r.length = static_cast<long double>(s.hi) - static_cast<long double>(s.lo);
    r.cells =
        (r.last > r.first ? r.last - r.first : 0) + (r.near >= 0 ? 1 : 0) + (r.far >= 0 ? 1 : 0);
    r.lowest = -23;  // the factor 1 of a whole cell
    if (r.near >= 0) r.lowest = std::min(r.lowest, lowest_bit(r.near_factor));
    if (r.far >= 0) r.lowest = std::min(r.lowest, lowest_bit(r.far_factor));
    return r;
}

// The running sums and masked weight of one target cell. With Exact, every
// partial sum is known to be exact in double (see sums_are_exact), so a plain
// double addition gives what the extended-precision one rounds to.
template <bool Exact>
struct CellAccumulator {
    double red = 0.0, green = 0.0, blue = 0.0;
    float masked = 0.0f;

    // Adds a source cell with weight w, rounding the masked weight to single
    // precision after the addition.
    void add(uint32_t colour, int32_t mask, float w) {
        const PaletteEntry c = unpack(colour);
        const double weight = static_cast<double>(w);
        if (Exact) {
            red = red + static_cast<double>(c.red) * weight;
            green = green + static_cast<double>(c.green) * weight;
            blue = blue + static_cast<double>(c.blue) * weight;
        } else {
            red = add_weighted(red, static_cast<double>(c.red) * weight);
            green = add_weighted(green, static_cast<double>(c.green) * weight);
            blue = add_weighted(blue, static_cast<double>(c.blue) * weight);
        }
        // Adding 0 leaves the (never negative) masked weight as it is; the
        // choice is made without a branch, masks being unpredictable.
        const float masked_part = mask != 0 ? w : 0.0f;
        masked = masked + masked_part;
    }
};

// Whether every channel sum of a target cell is exact in double whatever the
// order of its additions. Each product channel x w is a multiple of w's lowest
// bit 2^q, so every partial sum is a multiple of the least such 2^q over the
// weights; no weight is above 1, so with n cells a partial sum is below 256 x
// n. Below 2^53 x 2^q it is then a double exactly, and rounding the extended
// sum to double gives that same value: the plain double addition is the
// result. Only weights that add something (factor above 0, cell inside the
// grid) count.
[[nodiscard]] bool sums_are_exact(const Reach &rx, const Reach &ry) {
    // One cell: its one product is the sum.
    const int64_t n = static_cast<int64_t>(rx.cells) * ry.cells;
    if (n <= 1) return true;
    int32_t q = rx.lowest < ry.lowest ? rx.lowest : ry.lowest;
    const auto take = [&q](float w) {
        const int32_t b = lowest_bit(w);
        q = b < q ? b : q;
    };
    if (rx.near >= 0) {
        if (ry.near >= 0) take(ry.near_factor * rx.near_factor);
        if (ry.far >= 0) take(ry.far_factor * rx.near_factor);
    }
    if (rx.far >= 0) {
        if (ry.near >= 0) take(ry.near_factor * rx.far_factor);
        if (ry.far >= 0) take(ry.far_factor * rx.far_factor);
    }
    // 256 x n <= 2^(53 + q), that is n <= 2^(45 + q).
    const int32_t room = 45 + q;
    if (room < 0) return false;
    if (room >= 62) return true;
    return n <= (int64_t{1} << room);
}

// Averages the source cells under target cell (column span rx, row span ry)
// into target cell (x, y), adding the cells in the fixed order: the whole
// columns (each with its whole rows, then its top and bottom partial cells),
// then the left and right partial cells of the whole rows, then the four
// corners. A cell's weight is b x a, vertical factor times horizontal one.
template <bool Exact, class Source, class Sink>
void resample_cell(const Source &src, const Reach &rx, const Reach &ry, float area, double inverse,
                   Sink &dst, int32_t x, int32_t y) {
    CellAccumulator<Exact> acc;
    for (int32_t i = rx.first; i < rx.last; ++i) {
        const typename Source::Column column = src.column(i);
        for (int32_t j = ry.first; j < ry.last; ++j)
            acc.add(column.colour(j), column.mask(j), 1.0f);
        if (ry.near >= 0)
            acc.add(column.colour(ry.near), column.mask(ry.near), ry.near_factor * 1.0f);
        if (ry.far >= 0) acc.add(column.colour(ry.far), column.mask(ry.far), ry.far_factor * 1.0f);
    }
    if (ry.last > ry.first) {
        const typename Source::Column near = src.column(rx.near >= 0 ? rx.near : 0);
        const typename Source::Column far = src.column(rx.far >= 0 ? rx.far : 0);
        for (int32_t j = ry.first; j < ry.last; ++j) {
            if (rx.near >= 0) acc.add(near.colour(j), near.mask(j), 1.0f * rx.near_factor);
            if (rx.far >= 0) acc.add(far.colour(j), far.mask(j), 1.0f * rx.far_factor);
        }
    }
    if (rx.near >= 0) {
        const typename Source::Column column = src.column(rx.near);
        if (ry.near >= 0)
            acc.add(column.colour(ry.near), column.mask(ry.near), ry.near_factor * rx.near_factor);
        if (ry.far >= 0)
            acc.add(column.colour(ry.far), column.mask(ry.far), ry.far_factor * rx.near_factor);
    }
    if (rx.far >= 0) {
        const typename Source::Column column = src.column(rx.far);
        if (ry.near >= 0)
            acc.add(column.colour(ry.near), column.mask(ry.near), ry.near_factor * rx.far_factor);
        if (ry.far >= 0)
            acc.add(column.colour(ry.far), column.mask(ry.far), ry.far_factor * rx.far_factor);
    }

    if (!(area > 0.0f)) {
        // No source cell under the target cell (an empty source): black and
        // masked, so the pixel becomes the transparent complement of the
        // colour nearest to white. Dividing by the zero area would give NaN.
        dst.put(x, y, pack(PaletteEntry{0, 0, 0, 0}), 1);
        return;
    }
    const PaletteEntry c{channel(acc.blue, area, inverse), channel(acc.green, area, inverse),
                         channel(acc.red, area, inverse), 0};

    // masked / area > 0.5, the quotient in extended precision, is the same as
    // masked > area / 2 exactly: both are floats, so a quotient that is not
    // exactly 0.5 differs from it by far more than an extended rounding can
    // cover, and the comparison in double of two exact values is exact.
    // Exactly half masked stays opaque.
    dst.put(x, y, pack(c),
            static_cast<double>(acc.masked) > 0.5 * static_cast<double>(area) ? 1 : 0);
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

// The cells a target cell averages, a column at a time: a colour grid's, or
// a palette image's pixel values read through a table of their colours (the
// same colours and flags colour_grid_from_image gives, without a grid of
// them).
struct GridSource {
    const ColourGrid &grid;
    struct Column {
        const uint32_t *c;
        const int32_t *m;
        [[nodiscard]] uint32_t colour(int32_t j) const { return c[j]; }
        [[nodiscard]] int32_t mask(int32_t j) const { return m[j]; }
    };
    [[nodiscard]] Column column(int32_t i) const { return Column{grid.colour[i], grid.mask[i]}; }
};

class PixelSource {
  public:
    explicit PixelSource(const IconImage &image) : pixel_(image.pixel), palette_(image.palette) {
        for (int32_t v = -256; v < 256; ++v) colours_[v + 256] = pack(source_colour(palette_, v));
    }
    struct Column {
        const int32_t *values;
        const PixelSource *source;
        [[nodiscard]] uint32_t colour(int32_t j) const { return source->colour_of(values[j]); }
        [[nodiscard]] int32_t mask(int32_t j) const { return values[j] < 0 ? 1 : 0; }
    };
    [[nodiscard]] Column column(int32_t i) const { return Column{pixel_.cols[i], this}; }
    [[nodiscard]] uint32_t colour_of(int32_t v) const {
        const uint32_t slot = static_cast<uint32_t>(v) + 256u;
        return slot < 512u ? colours_[slot] : pack(source_colour(palette_, v));
    }

  private:
    const PixelMatrix &pixel_;
    const Palette &palette_;
    uint32_t colours_[512];  // value v at v + 256
};

// Where the averaged cells go: a colour grid, or a palette image's pixels
// through its nearest colours, a column at a time (the column's cells are
// kept until it is done, then matched).
struct GridSink {
    ColourGrid &grid;
    void put(int32_t x, int32_t y, uint32_t colour, int32_t mask) {
        grid.colour[x][y] = colour;
        grid.mask[x][y] = mask;
    }
    void column_done(int32_t) {}
};

class PixelSink {
  public:
    explicit PixelSink(IconImage &image) : pixel_(image.pixel), search_(image.palette) {}
    void put(int32_t, int32_t y, uint32_t colour, int32_t mask) {
        colour_[y] = colour;
        mask_[y] = mask;
    }
    // As colour_grid_to_image: a masked cell holds its colour's complement,
    // is matched by the colour itself and stored as the index's complement.
    void column_done(int32_t x) {
        int32_t *out = pixel_.cols[x];
        for (int32_t y = 0; y < pixel_.height; ++y) {
            const PaletteEntry c = unpack(colour_[y]);
            out[y] = mask_[y] != 0 ? ~search_.nearest(complement(c)) : search_.nearest(c);
        }
    }

  private:
    PixelMatrix &pixel_;
    iconlib::NearestColour search_;
    uint32_t colour_[PIXEL_MATRIX_MAX_SIDE];
    int32_t mask_[PIXEL_MATRIX_MAX_SIDE];
};

// Fills the sink's width x height cells (both at least 1) from a source of
// sw x sh cells; false without storage, before any cell is put.
template <class Source, class Sink>
[[nodiscard]] bool resample_into(const Source &source, int32_t sw, int32_t sh, int32_t width,
                                 int32_t height, Sink &result) {
    // Source pixels per target pixel; both quotients of exact integers,
    // rounded once to single precision.
    const float sx = static_cast<float>(sw) / static_cast<float>(width);
    const float sy = static_cast<float>(sh) / static_cast<float>(height);
    // The row spans are the same in every column: worked out once. Beside
    // each, room for the area and its inverse of the row's cell in the
    // column at hand, worked out for the whole column first in a loop of its
    // own, so that the extended-precision products (x87 on x86-64) and the
    // divisions do not stand in the way of the cells' sums.
    struct Row {
        Reach reach;
        float area;
        double inverse;
    };
    CPtr<Row> rows = iconlib::c_calloc<Row>(static_cast<std::size_t>(height));
    if (!rows) return false;
    for (int32_t y = 0; y < height; ++y) rows.get()[y].reach = make_reach(y, sy, sh);
    for (int32_t x = 0; x < width; ++x) {
        const Reach column = make_reach(x, sx, sw);
        for (int32_t y = 0; y < height; ++y) {
            Row &row = rows.get()[y];
            row.area = static_cast<float>(column.length * row.reach.length);
            row.inverse = row.area > 0.0f ? 1.0 / static_cast<double>(row.area) : 0.0;
        }
        for (int32_t y = 0; y < height; ++y) {
            const Row &row = rows.get()[y];
            if (sums_are_exact(column, row.reach))
                resample_cell<true>(source, column, row.reach, row.area, row.inverse, result, x, y);
            else
                resample_cell<false>(source, column, row.reach, row.area, row.inverse, result, x,
                                     y);
        }
        result.column_done(x);
    }
    return true;
}

}  // namespace

extern "C" {

ColourGrid colour_grid_new(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return kEmptyGrid;
    CPtr<uint32_t *> colour_cols;
    CPtr<uint32_t> colour_block;
    CPtr<int32_t *> mask_cols;
    CPtr<int32_t> mask_block;
    if (!iconlib::make_column_table(width, height, colour_cols, colour_block)) return kEmptyGrid;
    if (!iconlib::make_column_table(width, height, mask_cols, mask_block)) return kEmptyGrid;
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
    if (is_rgba(image)) {
        // A true-colour cell is its colour, masked where alpha is below
        // half (as a picture becomes a palette image); a masked cell takes
        // part with its colour's complement, as a masked palette pixel does.
        for (int32_t x = 0; x < grid.width; ++x) {
            for (int32_t y = 0; y < grid.height; ++y) {
                const auto v = static_cast<uint32_t>(pixel.cols[x][y]);
                const PaletteEntry c{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                     static_cast<uint8_t>(v >> 16), 0};
                const bool masked = (v >> 24) < 128u;
                grid.colour[x][y] = pack(masked ? complement(c) : c);
                grid.mask[x][y] = masked ? 1 : 0;
            }
        }
        return grid;
    }
    // The grid colours of the values -256 .. 255 (value v at v + 256), so
    // that most pixels take one look-up; others go through source_colour.
    uint32_t colours[512];
    for (int32_t v = -256; v < 256; ++v) colours[v + 256] = pack(source_colour(image->palette, v));
    for (int32_t x = 0; x < grid.width; ++x) {
        const int32_t *values = pixel.cols[x];
        uint32_t *colour = grid.colour[x];
        int32_t *mask = grid.mask[x];
        for (int32_t y = 0; y < grid.height; ++y) {
            const int32_t v = values[y];
            const uint32_t slot = static_cast<uint32_t>(v) + 256u;
            colour[y] = slot < 512u ? colours[slot] : pack(source_colour(image->palette, v));
            mask[y] = v < 0 ? 1 : 0;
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
    GridSink sink{result};
    if (!resample_into(GridSource{grid}, grid.width, grid.height, width, height, sink)) {
        colour_grid_free(result);
        colour_grid_free(grid);
        return kEmptyGrid;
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
    if (image == nullptr || is_kept(image) || is_rgba(image)) return nullptr;
    PixelMatrix &pixel = image->pixel;
    if (grid.width != pixel.width || grid.height != pixel.height) return nullptr;
    if (grid.width > 0 && grid.height > 0 &&
        (grid.colour == nullptr || grid.mask == nullptr || pixel.cols == nullptr))
        return nullptr;
    // One search structure for the whole grid: the same answers as
    // palette_nearest, without a scan of the palette per cell.
    iconlib::NearestColour palette(image->palette);
    for (int32_t x = 0; x < grid.width; ++x) {
        for (int32_t y = 0; y < grid.height; ++y) {
            const PaletteEntry c = unpack(grid.colour[x][y]);
            // A masked cell holds its colour's complement; it is matched by
            // the colour itself and stored as the complement of the index.
            pixel.cols[x][y] =
                grid.mask[x][y] != 0 ? ~palette.nearest(complement(c)) : palette.nearest(c);
        }
    }
    colour_grid_free(grid);
    return image;
}

IconImage *icon_resample(IconImage *target, const IconImage *source) {
    if (target == nullptr || source == nullptr) return nullptr;
    if (is_rgba(target)) {
        // The new cells are complete before the old ones go, so the source
        // may be the target, and a failure leaves the target as it was.
        const PixelMatrix cells = iconlib::rgba_resampled(target, source);
        if (cells.cols == nullptr) return nullptr;
        pixel_matrix_free(target->pixel);
        target->pixel = cells;
        return target;
    }
    if (is_kept(target) || is_kept(source)) return nullptr;
    const int32_t tw = target->pixel.width, th = target->pixel.height;
    const bool resized = tw != source->pixel.width || th != source->pixel.height;
    if (resized && !is_rgba(source) && tw > 0 && th > 0 && source->pixel.cols != nullptr) {
        // A palette image's cells are averaged straight from its pixels into
        // the target's, a column at a time, without a grid of either. The
        // sides differ, so the source is another image; nothing is written
        // unless every cell can be (the nearest-colour search has no
        // failure: without storage it scans the palette).
        PixelSink sink(*target);
        if (!resample_into(PixelSource(*source), source->pixel.width, source->pixel.height, tw, th,
                           sink))
            return nullptr;
        return target;
    }
    // The whole source is read into a grid before anything is written, so
    // the source may be the target itself.
    ColourGrid grid = colour_grid_from_image(source);
    if (grid.width != source->pixel.width || grid.height != source->pixel.height) {
        // No storage for the source's grid: leave the target as it is rather
        // than resample a picture that was never read.
        colour_grid_free(grid);
        return nullptr;
    }
    grid = colour_grid_resample(grid, target->pixel.width, target->pixel.height);
    // A failed allocation gives the empty grid, whose size differs from a
    // target that has cells: then nothing is written.
    if (colour_grid_to_image(grid, target) == nullptr) {
        colour_grid_free(grid);
        return nullptr;
    }
    return target;
}

int undo_resample(UndoStep *history, IconImage *target, const IconImage *source, const char *name) {
    if (target != nullptr && source != nullptr && is_rgba(target)) {
        // Resampled first, recorded next: a failure of either leaves the
        // target and the history as they were.
        const PixelMatrix cells = iconlib::rgba_resampled(target, source);
        if (cells.cols == nullptr) return 0;
        if (undo_record(history, target, UNDO_CHANGE, name) == 0) {
            pixel_matrix_free(cells);
            return 0;
        }
        pixel_matrix_free(target->pixel);
        target->pixel = cells;
        return 1;
    }
    if (target != nullptr && source != nullptr && (is_kept(target) || is_kept(source))) return 0;
    if (undo_record(history, target, UNDO_CHANGE, name) == 0) return 0;
    icon_resample(target, source);
    return 1;
}

}  // extern "C"

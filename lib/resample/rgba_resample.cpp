// Area averaging on premultiplied alpha into a true-colour image; the
// arithmetic is set out in rgba_resample.hpp.
#include "rgba_resample.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../image/c_resources.hpp"
#include "../image/rgba_cells.hpp"
#include "iconlib/icon_picture.h"
#include "iconlib/image_records.hpp"

namespace iconlib {

namespace {

// Which source cells one target column (or row) covers, with their weights:
// target t of n covers [t x s, (t + 1) x s) in units of 1 / n of a source
// cell, source cell j covers [j x n, (j + 1) x n), and the weight is the
// length they share, 1 to min(s, n). The weights of a target sum to s.
class Axis {
  public:
    [[nodiscard]] bool make(int32_t source, int32_t target) noexcept {
        const auto s = static_cast<uint32_t>(source);
        const auto n = static_cast<uint32_t>(target);
        // first[n], start[n + 1], then at most s + n weights in all.
        block_ = c_calloc<uint32_t>(n + (n + 1) + (s + n));
        if (!block_) return false;
        first_ = block_.get();
        start_ = first_ + n;
        weight_ = start_ + n + 1;
        uint32_t at = 0;
        for (uint32_t t = 0; t < n; ++t) {
            const uint32_t lo = t * s, hi = (t + 1) * s;
            const uint32_t f = lo / n, l = (hi - 1) / n;
            first_[t] = f;
            start_[t] = at;
            for (uint32_t j = f; j <= l; ++j) {
                const uint32_t a = lo > j * n ? lo : j * n;
                const uint32_t b = hi < (j + 1) * n ? hi : (j + 1) * n;
                weight_[at++] = b - a;
            }
        }
        start_[n] = at;
        return true;
    }
    [[nodiscard]] uint32_t first(int32_t t) const noexcept { return first_[t]; }
    [[nodiscard]] const uint32_t *weights(int32_t t) const noexcept { return weight_ + start_[t]; }
    [[nodiscard]] uint32_t taps(int32_t t) const noexcept { return start_[t + 1] - start_[t]; }

  private:
    CPtr<uint32_t> block_;
    uint32_t *first_ = nullptr;
    uint32_t *start_ = nullptr;
    uint32_t *weight_ = nullptr;
};

// Premultiplied sums of one cell: red, green and blue each times alpha, and
// alpha.
struct Sums {
    uint32_t r, g, b, a;
};

// The source's cells, 0xAARRGGBB: a true-colour image's matrix, or a picture
// of R, G, B, A bytes, rows top first.
struct MatrixCells {
    const PixelMatrix &m;
    [[nodiscard]] uint32_t at(int32_t x, int32_t y) const noexcept {
        return static_cast<uint32_t>(m.cols[x][y]);
    }
};
struct PictureCells {
    const uint8_t *rgba;
    int32_t width;
    [[nodiscard]] uint32_t at(int32_t x, int32_t y) const noexcept {
        const uint8_t *p = rgba + (static_cast<std::size_t>(y) * width + x) * 4;
        return static_cast<uint32_t>(rgba_cell(p[0], p[1], p[2], p[3]));
    }
};

// round(n / d), halves up, for d > 0: from the double quotient (within one
// of the answer, n being below 2^32), then set right in integers.
[[nodiscard]] inline uint32_t round_div(uint32_t n, uint32_t d, double inverse) noexcept {
    auto k = static_cast<uint32_t>(static_cast<double>(n) * inverse + 0.5);
    const uint64_t twice = 2 * uint64_t{n} + d;  // k is right when 2kd <= twice < 2(k + 1)d
    const uint64_t low = 2 * uint64_t{k} * d;
    if (twice < low)
        --k;
    else if (twice >= low + 2 * uint64_t{d})
        ++k;
    return k;
}

template <class Cells>
[[nodiscard]] PixelMatrix resample(const Cells &cells, int32_t sw, int32_t sh, int32_t tw,
                                   int32_t th) noexcept {
    Axis columns, rows;
    if (!columns.make(sw, tw) || !rows.make(sh, th)) return kEmptyMatrix;
    const auto rows_out = static_cast<std::size_t>(th);
    // Every source column averaged down to the target's rows, then the
    // target's columns from those; one source column's premultiplied cells
    // and one target column's sums on the side.
    CPtr<Sums> down = c_calloc<Sums>(static_cast<std::size_t>(sw) * rows_out);
    CPtr<Sums> column = c_calloc<Sums>(static_cast<std::size_t>(sh));
    CPtr<Sums> across = c_calloc<Sums>(rows_out);
    if (!down || !column || !across) return kEmptyMatrix;
    PixelMatrix out = matrix_new(tw, th, kRgbaMaxSide);
    if (out.cols == nullptr) return kEmptyMatrix;

    for (int32_t i = 0; i < sw; ++i) {
        Sums *c = column.get();
        for (int32_t j = 0; j < sh; ++j) {
            const uint32_t v = cells.at(i, j);
            const uint32_t a = v >> 24;
            c[j] = Sums{((v >> 16) & 0xFFu) * a, ((v >> 8) & 0xFFu) * a, (v & 0xFFu) * a, a};
        }
        Sums *d = down.get() + static_cast<std::size_t>(i) * rows_out;
        for (int32_t y = 0; y < th; ++y) {
            const Sums *src = c + rows.first(y);
            const uint32_t *w = rows.weights(y);
            Sums s{0, 0, 0, 0};
            for (uint32_t k = 0, n = rows.taps(y); k < n; ++k) {
                s.r += w[k] * src[k].r;
                s.g += w[k] * src[k].g;
                s.b += w[k] * src[k].b;
                s.a += w[k] * src[k].a;
            }
            d[y] = s;
        }
    }

    const auto area = static_cast<uint32_t>(sw) * static_cast<uint32_t>(sh);
    const double per_area = 1.0 / static_cast<double>(area);
    for (int32_t x = 0; x < tw; ++x) {
        Sums *acc = across.get();
        std::memset(acc, 0, rows_out * sizeof(Sums));
        const uint32_t *w = columns.weights(x);
        for (uint32_t k = 0, n = columns.taps(x); k < n; ++k) {
            const Sums *d = down.get() + (columns.first(x) + k) * rows_out;
            const uint32_t wk = w[k];
            for (std::size_t y = 0; y < rows_out; ++y) {
                acc[y].r += wk * d[y].r;
                acc[y].g += wk * d[y].g;
                acc[y].b += wk * d[y].b;
                acc[y].a += wk * d[y].a;
            }
        }
        int32_t *cell = out.cols[x];
        for (std::size_t y = 0; y < rows_out; ++y) {
            const Sums &s = acc[y];
            const uint32_t alpha = s.a == 0 ? 0 : round_div(s.a, area, per_area);
            if (alpha == 0) {
                cell[y] = 0;
                continue;
            }
            const double per_alpha = 1.0 / static_cast<double>(s.a);
            cell[y] = rgba_cell(static_cast<uint8_t>(round_div(s.r, s.a, per_alpha)),
                                static_cast<uint8_t>(round_div(s.g, s.a, per_alpha)),
                                static_cast<uint8_t>(round_div(s.b, s.a, per_alpha)),
                                static_cast<uint8_t>(alpha));
        }
    }
    return out;
}

// At equal sides the cells are the picture's, exactly.
template <class Cells>
[[nodiscard]] PixelMatrix copied(const Cells &cells, int32_t w, int32_t h) noexcept {
    PixelMatrix out = matrix_new(w, h, kRgbaMaxSide);
    if (out.cols == nullptr) return out;
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) out.cols[x][y] = static_cast<int32_t>(cells.at(x, y));
    return out;
}

template <class Cells>
[[nodiscard]] PixelMatrix resample_or_copy(const Cells &cells, int32_t sw, int32_t sh, int32_t tw,
                                           int32_t th) noexcept {
    if (sw == tw && sh == th) return copied(cells, sw, sh);
    return resample(cells, sw, sh, tw, th);
}

}  // namespace

PixelMatrix rgba_resampled(const IconImage *target, const IconImage *source) noexcept {
    const int32_t tw = target->pixel.width, th = target->pixel.height;
    if (tw < 1 || th < 1 || tw > kRgbaMaxSide || th > kRgbaMaxSide) return kEmptyMatrix;
    if (is_rgba(source)) {
        const PixelMatrix &m = source->pixel;
        if (m.cols == nullptr || m.width < 1 || m.height < 1) return kEmptyMatrix;
        return resample_or_copy(MatrixCells{m}, m.width, m.height, tw, th);
    }
    // Any other source through its picture; a PNG needs a codec, which the
    // resampler does not have, and a picture cut short is not taken.
    const IconSize size = icon_picture_size(source);
    if (size.width < 1 || size.height < 1) return kEmptyMatrix;
    CPtr<uint8_t> picture =
        c_calloc<uint8_t>(static_cast<std::size_t>(size.width) * size.height * 4);
    if (!picture) return kEmptyMatrix;
    if (icon_render_rgba(source, picture.get(), nullptr) != ICON_OK) return kEmptyMatrix;
    return resample_or_copy(PictureCells{picture.get(), size.width}, size.width, size.height, tw,
                            th);
}

}  // namespace iconlib

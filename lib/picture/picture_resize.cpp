// The true-colour resampler: pictures of any size to image sizes.
//
// A separable Lanczos-3 filter, computed the way the common resamplers compute
// it so that a picture made here can be compared with theirs value by value:
//
// - Colours are premultiplied by alpha first and divided out last, so the
//   colour of a fully transparent pixel (which shows nothing) never bleeds
//   into its visible neighbours.
// - Output pixel o of n_out covers the input around (o + 0.5) * n_in / n_out,
//   input pixel i sits at i + 0.5. When reducing, the kernel is stretched by
//   n_in / n_out so that every input pixel contributes (an antialiasing
//   filter); when enlarging it keeps its width of 3 pixels each side.
// - The weights of each output pixel are normalised to sum 1 and held as
//   fixed-point integers whose sum is exactly one, so a uniformly coloured
//   picture stays exactly its colour, at every size.
// - Rows are filtered first; the intermediate is rounded and clamped to
//   0..255, then the columns are filtered.
//
// Each axis's weights are computed once per call (once in all when both axes
// scale alike), and the inner loops are integer multiply-adds over them.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../image/c_resources.hpp"
#include "iconlib/icon_picture.h"

// The filter loops are plain integer multiply-adds that compilers vectorise;
// where the processor has wider vectors than the baseline of its family, a
// second build of them is chosen when the program is loaded.
#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && defined(__GLIBC__)
#define ICONLIB_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ICONLIB_VECTOR_CLONES
#endif

namespace iconlib {
namespace {

// Pictures come from .png files of up to 8192 pixels a side; targets are icon
// entries (256 at most) but also the larger pictures of Apple icon files
// (1024) and of web sites (512), so they may be as large.
constexpr int32_t kMaxSourceSide = 8192;
constexpr int32_t kMaxTargetSide = 8192;
constexpr int kChannels = 4;  // R, G, B, A
constexpr int32_t kChannelMax = 255;

// Fractional bits of a weight. The negative lobes of the kernel make the
// positive weights of a pixel sum to more than one: at most about 1.29 (the
// sum of |weight| stays below 1.58, its worst where the picture's edge cuts
// the kernel of an enlargement). 255 x 1.29 x 2^22 plus the rounding term
// stays below 2^31, so every sum fits an int32.
constexpr int kWeightBits = 22;
constexpr int32_t kWeightOne = int32_t{1} << kWeightBits;
constexpr int32_t kWeightHalf = kWeightOne / 2;

constexpr double kLanczosRadius = 3.0;
constexpr double kPi = 3.14159265358979323846;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    x *= kPi;
    return std::sin(x) / x;
}

double lanczos3(double x) {
    if (-kLanczosRadius <= x && x < kLanczosRadius) return sinc(x) * sinc(x / kLanczosRadius);
    return 0.0;
}

// The fixed-point filter of one axis: for output pixel o, count[o] input
// pixels from first[o] on, weighted by weights[o * taps ...]. spread holds
// the same weights each four times over, one for every channel of a pixel,
// so that the row pass multiplies whole pixels by whole weight groups.
struct AxisFilter {
    int32_t taps = 0;
    CPtr<int32_t> storage;  // first, count (n_out each), weights, spread
    const int32_t *first = nullptr;
    const int32_t *count = nullptr;
    const int32_t *weights = nullptr;
    const int32_t *spread = nullptr;
};

// Builds the filter taking n_in pixels to n_out; false for want of storage.
[[nodiscard]] bool build_axis(int32_t n_in, int32_t n_out, AxisFilter *axis) {
    const double scale = static_cast<double>(n_in) / n_out;
    const double stretch = scale < 1.0 ? 1.0 : scale;
    const double support = kLanczosRadius * stretch;
    const double inverse_stretch = 1.0 / stretch;
    // No output pixel reaches more than 2 * support + 1 input pixels, nor
    // more than the axis holds.
    int64_t taps = static_cast<int64_t>(std::ceil(support)) * 2 + 1;
    if (taps > n_in) taps = n_in;
    const auto taps32 = static_cast<int32_t>(taps);

    const size_t n = static_cast<size_t>(n_out);
    const size_t table = n * static_cast<size_t>(taps32);
    CPtr<int32_t> storage = c_calloc<int32_t>(2 * n + table + table * kChannels);
    CPtr<double> exact_storage = c_calloc<double>(static_cast<size_t>(taps32));
    if (!storage || !exact_storage) return false;
    double *exact = exact_storage.get();
    int32_t *first = storage.get();
    int32_t *count = first + n;
    int32_t *weights = count + n;
    int32_t *spread = weights + table;

    for (int32_t o = 0; o < n_out; ++o) {
        const double centre = (o + 0.5) * scale;
        // The taps whose centres lie within the support, the ends rounded to
        // the nearest pixel boundary and kept inside the axis.
        auto lo = static_cast<int32_t>(centre - support + 0.5);
        auto hi = static_cast<int32_t>(centre + support + 0.5);
        if (lo < 0) lo = 0;
        if (hi > n_in) hi = n_in;
        if (hi - lo > taps32) hi = lo + taps32;
        const int32_t taken = hi - lo;

        double sum = 0.0;
        for (int32_t t = 0; t < taken; ++t) {
            exact[t] = lanczos3((t + lo - centre + 0.5) * inverse_stretch);
            sum += exact[t];
        }
        int32_t *w = weights + static_cast<size_t>(o) * taps32;
        int32_t fixed_sum = 0;
        int32_t largest = 0;
        for (int32_t t = 0; t < taken; ++t) {
            const double normal = sum != 0.0 ? exact[t] / sum : 0.0;
            const double scaled = normal * kWeightOne;
            w[t] = static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
            fixed_sum += w[t];
            if (w[t] > w[largest]) largest = t;
        }
        // Rounding each weight leaves the sum a few units off one; the
        // largest weight takes the difference, where it changes the filter
        // least.
        w[largest] += kWeightOne - fixed_sum;
        int32_t *ws = spread + static_cast<size_t>(o) * taps32 * kChannels;
        for (int32_t t = 0; t < taken; ++t)
            for (int c = 0; c < kChannels; ++c) ws[t * kChannels + c] = w[t];
        first[o] = lo;
        count[o] = taken;
    }
    axis->taps = taps32;
    axis->first = first;
    axis->count = count;
    axis->weights = weights;
    axis->spread = spread;
    axis->storage = std::move(storage);
    return true;
}

// A weighted sum with its rounding term back to 0..255.
inline uint8_t clamp_sample(int32_t sum) {
    if (sum <= 0) return 0;
    if (sum >= (kChannelMax + 1) << kWeightBits) return kChannelMax;
    return static_cast<uint8_t>(sum >> kWeightBits);
}

// c * a / 255, rounded to nearest, in integers (exact for every c and a).
inline uint8_t premultiply(uint32_t c, uint32_t a) {
    const uint32_t t = c * a + 128;
    return static_cast<uint8_t>(((t >> 8) + t) >> 8);
}

// Most pixels of an icon's picture are opaque: those are copied whole. Four
// pixels at a time where SSE2 is there: the same integers (the rounding
// above in 16-bit lanes: c * a + 128 stays below 2^16), with the alpha
// byte of each pixel put back as it was; an opaque pixel comes out as it
// went in, since c * 255 / 255 is c.
ICONLIB_VECTOR_CLONES
void premultiply_row(const uint8_t *src, int32_t width, uint8_t *out) {
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi16(128);
    const __m128i alpha_bytes = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    for (; x + 4 <= width; x += 4, src += 4 * kChannels, out += 4 * kChannels) {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        // Each pixel's alpha in all four of its bytes.
        __m128i a = _mm_srli_epi32(px, 24);
        a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
        a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        const auto scale = [&](__m128i c, __m128i k) {
            const __m128i t = _mm_add_epi16(_mm_mullo_epi16(c, k), half);
            return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        };
        const __m128i lo = scale(_mm_unpacklo_epi8(px, zero), _mm_unpacklo_epi8(a, zero));
        const __m128i hi = scale(_mm_unpackhi_epi8(px, zero), _mm_unpackhi_epi8(a, zero));
        const __m128i colours = _mm_andnot_si128(alpha_bytes, _mm_packus_epi16(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm_or_si128(colours, _mm_and_si128(px, alpha_bytes)));
    }
#endif
    for (; x < width; ++x, src += kChannels, out += kChannels) {
        const uint32_t a = src[3];
        if (a == kChannelMax) {
            std::memcpy(out, src, kChannels);
        } else {
            out[0] = premultiply(src[0], a);
            out[1] = premultiply(src[1], a);
            out[2] = premultiply(src[2], a);
            out[3] = static_cast<uint8_t>(a);
        }
    }
}

// One row through the horizontal filter: premultiplied pixels in, premultiplied
// pixels of the target width out. Two source pixels at a time, their eight
// channels against two spread weights: one vector multiply-add where the
// compiler has 8-lane integer vectors, two where it has 4.
ICONLIB_VECTOR_CLONES
void filter_row(const uint8_t *row, const AxisFilter &axis, int32_t width, uint8_t *out) {
    for (int32_t o = 0; o < width; ++o, out += kChannels) {
        const uint8_t *p = row + static_cast<size_t>(axis.first[o]) * kChannels;
        const int32_t *w = axis.spread + static_cast<size_t>(o) * axis.taps * kChannels;
        const int32_t taken = axis.count[o];
        int32_t sum[kChannels] = {kWeightHalf, kWeightHalf, kWeightHalf, kWeightHalf};
        int32_t t = 0;
#if defined(__GNUC__)
        typedef int32_t Lanes __attribute__((vector_size(8 * sizeof(int32_t))));
        Lanes pair_sum = {0, 0, 0, 0, 0, 0, 0, 0};
        for (; t + 2 <= taken; t += 2, p += 2 * kChannels, w += 2 * kChannels) {
            const Lanes pixels = {p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
            Lanes weights;
            std::memcpy(&weights, w, sizeof weights);
            pair_sum += pixels * weights;
        }
        for (int c = 0; c < kChannels; ++c) sum[c] += pair_sum[c] + pair_sum[c + kChannels];
#endif
        for (; t < taken; ++t, p += kChannels, w += kChannels)
            for (int c = 0; c < kChannels; ++c) sum[c] += p[c] * w[c];
        for (int c = 0; c < kChannels; ++c) out[c] = clamp_sample(sum[c]);
    }
}

// A premultiplied colour back to a plain one: rounded, and at most 255 where
// the filter's overshoot left a colour above its alpha. A fully transparent
// pixel has no colour.
inline void unpremultiply(const int32_t *sums, uint8_t *out) {
    const uint32_t a = clamp_sample(sums[3]);
    out[3] = static_cast<uint8_t>(a);
    for (int c = 0; c < 3; ++c) {
        const uint32_t v = clamp_sample(sums[c]);
        if (a == 0) {
            out[c] = 0;
        } else if (a == kChannelMax) {
            out[c] = static_cast<uint8_t>(v);
        } else {
            const uint32_t plain = (v * kChannelMax + a / 2) / a;
            out[c] = static_cast<uint8_t>(plain > kChannelMax ? kChannelMax : plain);
        }
    }
}

// The columns, from the rows of the first pass (the first of them source row
// row_lo) into the target: whole rows of the intermediate at a time, so the
// inner loop runs along memory over every channel of the row, summing into
// acc (width x 4).
ICONLIB_VECTOR_CLONES
void filter_columns(const uint8_t *mid, int32_t row_lo, const AxisFilter &axis, int32_t width,
                    int32_t height, int32_t *acc, uint8_t *dst) {
    const size_t stride = static_cast<size_t>(width) * kChannels;
    for (int32_t o = 0; o < height; ++o) {
        const int32_t *w = axis.weights + static_cast<size_t>(o) * axis.taps;
        const int32_t taken = axis.count[o];
        const uint8_t *in = mid + static_cast<size_t>(axis.first[o] - row_lo) * stride;
        for (size_t i = 0; i < stride; ++i) acc[i] = kWeightHalf;
        for (int32_t t = 0; t < taken; ++t, in += stride) {
            const int32_t weight = w[t];
            for (size_t i = 0; i < stride; ++i) acc[i] += in[i] * weight;
        }
        uint8_t *out = dst + static_cast<size_t>(o) * stride;
        for (int32_t x = 0; x < width; ++x) unpremultiply(acc + x * kChannels, out + x * kChannels);
    }
}

// Same size: the picture itself, except that fully transparent pixels lose
// their colour as they do in every resized picture.
void copy_picture(const uint8_t *src, size_t pixels, uint8_t *dst) {
    for (size_t i = 0; i < pixels; ++i, src += kChannels, dst += kChannels) {
        if (src[3] == 0) {
            std::memset(dst, 0, kChannels);
        } else {
            std::memcpy(dst, src, kChannels);
        }
    }
}

bool side_in(int32_t side, int32_t max) {
    return side >= 1 && side <= max;
}

// The picture src (sw x sh) placed at (x0, y0) on a transparent canvas of
// vw x vh, resized into dst (dw x dh). The canvas is never built: a row
// outside the picture is all zeros once premultiplied, and filters to zeros,
// and a row inside it is the picture's row with zeros on either side, so
// only one canvas row is ever held.
[[nodiscard]] int resize_placed(const uint8_t *src, int32_t sw, int32_t sh, int32_t x0, int32_t y0,
                                int32_t vw, int32_t vh, uint8_t *dst, int32_t dw, int32_t dh) {
    const size_t src_stride = static_cast<size_t>(sw) * kChannels;
    const size_t canvas_stride = static_cast<size_t>(vw) * kChannels;
    const size_t left = static_cast<size_t>(x0) * kChannels;
    if (vw == dw && vh == dh) {
        std::memset(dst, 0, canvas_stride * static_cast<size_t>(vh));
        for (int32_t y = 0; y < sh; ++y)
            copy_picture(src + static_cast<size_t>(y) * src_stride, static_cast<size_t>(sw),
                         dst + static_cast<size_t>(y0 + y) * canvas_stride + left);
        return ICON_OK;
    }

    // Both axes alike (a square canvas to a square target) share one table.
    AxisFilter horizontal, vertical_own;
    const bool shared = vw == vh && dw == dh;
    if (!build_axis(vw, dw, &horizontal)) return ICON_ERR_MEMORY;
    if (!shared && !build_axis(vh, dh, &vertical_own)) return ICON_ERR_MEMORY;
    const AxisFilter &vertical = shared ? horizontal : vertical_own;

    // Only the canvas rows some output row reads go through the first pass.
    const int32_t row_lo = vertical.first[0];
    const int32_t row_hi = vertical.first[dh - 1] + vertical.count[dh - 1];
    const size_t mid_stride = static_cast<size_t>(dw) * kChannels;
    CPtr<uint8_t> row = c_calloc<uint8_t>(canvas_stride);
    CPtr<uint8_t> mid = c_calloc<uint8_t>(mid_stride * static_cast<size_t>(row_hi - row_lo));
    CPtr<int32_t> sums = c_calloc<int32_t>(mid_stride);
    if (!row || !mid || !sums) return ICON_ERR_MEMORY;

    const int32_t first_row = row_lo > y0 ? row_lo : y0;
    const int32_t end_row = row_hi < y0 + sh ? row_hi : y0 + sh;
    for (int32_t y = first_row; y < end_row; ++y) {
        uint8_t *out = mid.get() + static_cast<size_t>(y - row_lo) * mid_stride;
        const uint8_t *in = src + static_cast<size_t>(y - y0) * src_stride;
        if (vw == dw) {
            premultiply_row(in, sw, out + left);
        } else {
            // The zeros either side of the picture stay from the allocation.
            premultiply_row(in, sw, row.get() + left);
            filter_row(row.get(), horizontal, dw, out);
        }
    }

    filter_columns(mid.get(), row_lo, vertical, dw, dh, sums.get(), dst);
    return ICON_OK;
}

}  // namespace
}  // namespace iconlib

using namespace iconlib;

extern "C" int icon_picture_resize(const uint8_t *src, int32_t sw, int32_t sh, uint8_t *dst,
                                   int32_t dw, int32_t dh) {
    if (!src || !dst || !side_in(sw, kMaxSourceSide) || !side_in(sh, kMaxSourceSide) ||
        !side_in(dw, kMaxTargetSide) || !side_in(dh, kMaxTargetSide))
        return ICON_ERR_FORMAT;
    return resize_placed(src, sw, sh, 0, 0, sw, sh, dst, dw, dh);
}

extern "C" int icon_picture_resize_square(const uint8_t *src, int32_t sw, int32_t sh, uint8_t *dst,
                                          int32_t side) {
    if (!src || !dst || !side_in(sw, kMaxSourceSide) || !side_in(sh, kMaxSourceSide) ||
        !side_in(side, kMaxTargetSide))
        return ICON_ERR_FORMAT;
    const int32_t canvas = sw > sh ? sw : sh;
    return resize_placed(src, sw, sh, (canvas - sw) / 2, (canvas - sh) / 2, canvas, canvas, dst,
                         side, side);
}

#include "iconlib/ico_planes.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#define ICONLIB_PLANES_SSE2 1
#endif

#include "../image/c_resources.hpp"
#include "ico_bytes.hpp"
#include "ico_planes_internal.hpp"
#include "iconlib/ico_records.h"

using iconlib::CPtr;
using iconlib::ico::kMaxDepth;
using iconlib::ico::row_stride;
using iconlib::ico::row_words;

namespace {

[[nodiscard]] CPtr<uint8_t> c_malloc_bytes(std::size_t n) {
    return CPtr<uint8_t>(static_cast<uint8_t *>(std::malloc(n)));
}

[[nodiscard]] bool depth_in_range(int b) {
    return b >= 0 && b <= kMaxDepth;
}

// What the colour plane stores for a pixel: its index, or for a masked pixel
// the complement that holds its index, cut to the low b bits.
[[nodiscard]] inline unsigned colour_index(int32_t v, unsigned low_bits) {
    return static_cast<unsigned>(v < 0 ? ~v : v) & low_bits;
}

[[nodiscard]] bool has_pixels(const PixelMatrix &m) {
    return m.cols != nullptr && m.width > 0 && m.height > 0;
}

// Where pixel x of a line lies: it takes the b bits from bit x * b, most
// significant first, so it starts in byte x * b / 8 at bit offset x * b % 8
// and reaches into the next byte when offset + b exceeds 8 (depths 3, 5, 6
// and 7 only; that byte then still lies inside the line).
struct BitSpot {
    std::size_t byte;
    unsigned shift;  // of the pixel's bits within the 16-bit window at `byte`
    bool straddles;
};

template <int B>
[[nodiscard]] inline BitSpot spot_of(int32_t x) {
    const auto bit = static_cast<uint32_t>(x) * static_cast<uint32_t>(B);
    const unsigned offset = bit & 7u;
    return BitSpot{bit >> 3, 16u - static_cast<unsigned>(B) - offset, offset + B > 8u};
}

template <int B>
[[nodiscard]] inline unsigned get_bits(const uint8_t *line, const BitSpot &at) {
    constexpr unsigned kLow = (1u << B) - 1u;
    const uint8_t *p = line + at.byte;
    if constexpr (B == 8) return p[0];
    if constexpr (8 % B == 0) return (p[0] >> (at.shift - 8u)) & kLow;  // never straddles
    unsigned window = static_cast<unsigned>(p[0]) << 8;
    if (at.straddles) window |= p[1];
    return (window >> at.shift) & kLow;
}

template <int B>
inline void put_bits(uint8_t *line, const BitSpot &at, unsigned value) {
    uint8_t *p = line + at.byte;
    if constexpr (B == 8) {
        p[0] = static_cast<uint8_t>(value);
    } else if constexpr (8 % B == 0) {
        p[0] |= static_cast<uint8_t>(value << (at.shift - 8u));
    } else {
        const unsigned window = value << at.shift;
        p[0] |= static_cast<uint8_t>(window >> 8);
        if (at.straddles) p[1] |= static_cast<uint8_t>(window);
    }
}

// The plane routines place bits directly: one step per pixel, where pushing
// or popping every pixel through the row primitives walks the whole line per
// pixel. They give exactly the bytes and pixels the primitives give.
//
// The matrix is column-major and the plane row-major, so the work goes in
// tiles of kTile matrix rows: within a tile, each column's kTile cells lie
// side by side and the tile's lines stay in the cache while the columns go by.
constexpr int32_t kTile = 8;

// The tile of matrix rows y0 to y0 + rows - 1 in a plane buffer. Buffer row
// r holds matrix row height - 1 - r (planes are stored bottom-up), so the
// tile's line k, for matrix row y0 + k, lies k strides before its first line.
template <class Byte>
struct Tile {
    Byte *first;          // the line of matrix row y0
    std::ptrdiff_t step;  // minus the stride
    int32_t rows;
    Byte *line(int32_t k) const { return first + k * step; }
};

template <class Byte>
[[nodiscard]] Tile<Byte> tile_at(Byte *buffer, const PixelMatrix &m, uint32_t stride, int32_t y0) {
    const int32_t rows = m.height - y0 < kTile ? m.height - y0 : kTile;
    return Tile<Byte>{buffer + static_cast<std::size_t>(m.height - 1 - y0) * stride,
                      -static_cast<std::ptrdiff_t>(stride), rows};
}

// One tile's columns. Full tiles take the fixed count N, which the compiler
// unrolls; the last, partial tile (N = 0) the runtime count.
template <int B, int32_t N>
void pack_tile(const Tile<uint8_t> &t, const PixelMatrix &m, int32_t y0) {
    constexpr unsigned kLow = (1u << B) - 1u;
    const int32_t count = N > 0 ? N : t.rows;
    for (int32_t x = 0; x < m.width; ++x) {
        const int32_t *cells = m.cols[x] + y0;
        const BitSpot at = spot_of<B>(x);
        unsigned values[kTile];
        for (int32_t k = 0; k < count; ++k) values[k] = colour_index(cells[k], kLow);
        for (int32_t k = 0; k < count; ++k) put_bits<B>(t.line(k), at, values[k]);
    }
}

template <int B, int32_t N>
void unpack_tile(const Tile<const uint8_t> &t, const PixelMatrix &m, int32_t y0) {
    const int32_t count = N > 0 ? N : t.rows;
    for (int32_t x = 0; x < m.width; ++x) {
        const BitSpot at = spot_of<B>(x);
        // Gather the tile's values before storing any: a store through an
        // int32_t pointer could otherwise alias the bytes still to be read.
        int32_t values[kTile];
        for (int32_t k = 0; k < count; ++k)
            values[k] = static_cast<int32_t>(get_bits<B>(t.line(k), at));
        int32_t *cells = m.cols[x] + y0;
        for (int32_t k = 0; k < count; ++k) cells[k] = values[k];
    }
}

template <int B>
void pack_colour(uint8_t *buffer, const PixelMatrix &m, uint32_t stride) {
    for (int32_t y0 = 0; y0 < m.height; y0 += kTile) {
        const Tile<uint8_t> t = tile_at(buffer, m, stride, y0);
        if (t.rows == kTile)
            pack_tile<B, kTile>(t, m, y0);
        else
            pack_tile<B, 0>(t, m, y0);
    }
}

template <int B>
void unpack_colour(const uint8_t *buffer, const PixelMatrix &m, uint32_t stride) {
    for (int32_t y0 = 0; y0 < m.height; y0 += kTile) {
        const Tile<const uint8_t> t = tile_at(buffer, m, stride, y0);
        if (t.rows == kTile)
            unpack_tile<B, kTile>(t, m, y0);
        else
            unpack_tile<B, 0>(t, m, y0);
    }
}

// The mask plane: one bit per pixel, the sign of the cell.
template <int32_t N>
void pack_mask_tile(const Tile<uint8_t> &t, const PixelMatrix &m, int32_t y0) {
    const int32_t count = N > 0 ? N : t.rows;
    for (int32_t x = 0; x < m.width; ++x) {
        const int32_t *cells = m.cols[x] + y0;
        const auto byte = static_cast<std::size_t>(x) >> 3;
        const unsigned shift = 7u - static_cast<unsigned>(x & 7);
        unsigned bits[kTile];
        for (int32_t k = 0; k < count; ++k)
            bits[k] = (static_cast<uint32_t>(cells[k]) >> 31) << shift;
        for (int32_t k = 0; k < count; ++k) t.line(k)[byte] |= static_cast<uint8_t>(bits[k]);
    }
}

template <int32_t N>
void unpack_mask_tile(const Tile<const uint8_t> &t, const PixelMatrix &m, int32_t y0) {
    const int32_t count = N > 0 ? N : t.rows;
    for (int32_t x = 0; x < m.width; ++x) {
        const auto byte = static_cast<std::size_t>(x) >> 3;
        const unsigned shift = 7u - static_cast<unsigned>(x & 7);
        // A mask bit of 1 turns index i into the masked value ~i: an
        // exclusive or with all ones; a bit of 0 leaves the cell.
        int32_t flips[kTile];
        for (int32_t k = 0; k < count; ++k)
            flips[k] = -static_cast<int32_t>((t.line(k)[byte] >> shift) & 1u);
        int32_t *cells = m.cols[x] + y0;
        for (int32_t k = 0; k < count; ++k) cells[k] ^= flips[k];
    }
}

// Both planes in one pass: the colour index with the mask's flip applied,
// exactly what unpacking the colour plane and then the mask plane gives.
// Columns x_begin onwards of a tile.
template <int B, int32_t N>
void unpack_both_tile(const Tile<const uint8_t> &colour, const Tile<const uint8_t> &mask,
                      const PixelMatrix &m, int32_t y0, int32_t x_begin) {
    const int32_t count = N > 0 ? N : colour.rows;
    for (int32_t x = x_begin; x < m.width; ++x) {
        const BitSpot at = spot_of<B>(x);
        const auto byte = static_cast<std::size_t>(x) >> 3;
        const unsigned shift = 7u - static_cast<unsigned>(x & 7);
        int32_t values[kTile];
        for (int32_t k = 0; k < count; ++k)
            values[k] = static_cast<int32_t>(get_bits<B>(colour.line(k), at)) ^
                        -static_cast<int32_t>((mask.line(k)[byte] >> shift) & 1u);
        int32_t *cells = m.cols[x] + y0;
        for (int32_t k = 0; k < count; ++k) cells[k] = values[k];
    }
}

#if ICONLIB_PLANES_SSE2
// Lane j holds 0x80 >> j: the bit of pixel x0 + j in the byte that holds
// pixels x0 to x0 + 7 of a 1-bit line (x0 a multiple of 8).
[[nodiscard]] inline __m128i bit_lanes() {
    return _mm_set_epi16(0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80);
}

// Lane j all ones where bit 7 - j of the byte is set, else zero.
[[nodiscard]] inline __m128i bits_of_byte(uint8_t byte) {
    const __m128i each = _mm_and_si128(_mm_set1_epi16(static_cast<short>(byte)), bit_lanes());
    return _mm_cmpeq_epi16(each, bit_lanes());
}

// Pixels x0 to x0 + 7 of a line of depth B (1, 2, 4 or 8), where x0 is a
// multiple of 8 and x0 + 8 at most the width, so that they fill B whole bytes
// inside the line: eight 16-bit indices, pixel x0 + j in lane j.
template <int B>
[[nodiscard]] inline __m128i indices_of_eight(const uint8_t *line, int32_t x0) {
    static_assert(8 % B == 0, "a byte holds whole pixels");
    const uint8_t *at = line + static_cast<std::size_t>(x0) / 8 * B;
    const __m128i zero = _mm_setzero_si128();
    if constexpr (B == 8) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(at)), zero);
    } else if constexpr (B == 1) {
        return _mm_srli_epi16(bits_of_byte(at[0]), 15);
    } else {
        // Each byte into the lanes of the pixels it holds (2 for 4 bits, 4
        // for 2 bits); each lane multiplied so that its pixel's bits (the
        // most significant are the first pixel's) reach bits 8 - B to 7,
        // then shifted down and cut to B bits. Products stay below 2^14.
        uint32_t packed = 0;
        for (int i = 0; i < B; ++i) packed |= static_cast<uint32_t>(at[i]) << (8 * i);
        __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(packed));
        bytes = _mm_unpacklo_epi8(bytes, bytes);
        if constexpr (B == 2) bytes = _mm_unpacklo_epi8(bytes, bytes);
        const __m128i scale = B == 4 ? _mm_set_epi16(16, 1, 16, 1, 16, 1, 16, 1)
                                     : _mm_set_epi16(64, 16, 4, 1, 64, 16, 4, 1);
        const __m128i raised = _mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), scale);
        return _mm_and_si128(_mm_srli_epi16(raised, 8 - B), _mm_set1_epi16((1 << B) - 1));
    }
}

// A block of 8 x 8 pixels of a colour plane of depth B (1, 2, 4 or 8) and
// its mask, with vector instructions: the 8 matrix rows of a whole tile by
// the 8 columns from x0 (as for indices_of_eight). Every cell value fits in
// 16 bits: an index 0 to 255, or a masked ~i, -256 to -1. So each line's 8
// pixels become 8 16-bit values (the index, exclusive-or all ones where the
// mask bit is set), the 8 x 8 block of them is transposed so that each
// vector holds one column's 8 cells, and each column is widened with its
// sign into the matrix: the same values as the pixel-by-pixel path.
template <int B>
inline void unpack_both_block(const Tile<const uint8_t> &colour, const Tile<const uint8_t> &mask,
                              const PixelMatrix &m, int32_t y0, int32_t x0) {
    static_assert(kTile == 8, "the block is one tile of 8 rows");
    __m128i r[kTile];
    for (int32_t k = 0; k < kTile; ++k)
        r[k] = _mm_xor_si128(indices_of_eight<B>(colour.line(k), x0),
                             bits_of_byte(mask.line(k)[x0 >> 3]));
    // Transpose: after the three steps, column j's rows 0-3 and 4-7 lie in
    // the halves of one vector.
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i columns[kTile] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4),
                                    _mm_unpacklo_epi64(b1, b5), _mm_unpackhi_epi64(b1, b5),
                                    _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                                    _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    for (int32_t j = 0; j < kTile; ++j) {
        const __m128i sign = _mm_srai_epi16(columns[j], 15);
        auto *cells = reinterpret_cast<__m128i *>(m.cols[x0 + j] + y0);
        _mm_storeu_si128(cells, _mm_unpacklo_epi16(columns[j], sign));
        _mm_storeu_si128(cells + 1, _mm_unpackhi_epi16(columns[j], sign));
    }
}
#endif

template <int B>
void unpack_both(const uint8_t *colour, const uint8_t *mask, const PixelMatrix &m) {
    const uint32_t colour_stride = row_stride(m.width, B), mask_stride = row_stride(m.width, 1);
    for (int32_t y0 = 0; y0 < m.height; y0 += kTile) {
        const Tile<const uint8_t> c = tile_at(colour, m, colour_stride, y0);
        const Tile<const uint8_t> k = tile_at(mask, m, mask_stride, y0);
        if (c.rows == kTile) {
            int32_t x = 0;
#if ICONLIB_PLANES_SSE2
            if constexpr (8 % B == 0)
                for (; x + 8 <= m.width; x += 8) unpack_both_block<B>(c, k, m, y0, x);
#endif
            unpack_both_tile<B, kTile>(c, k, m, y0, x);
        } else {
            unpack_both_tile<B, 0>(c, k, m, y0, 0);
        }
    }
}

// Calls fn with the depth b (1 to 8) as a compile-time constant, so each
// depth gets its own unrolled routines; b is checked by the callers.
template <class Fn>
void with_depth(int b, Fn &&fn) {
    switch (b) {
        case 1:
            return fn(std::integral_constant<int, 1>{});
        case 2:
            return fn(std::integral_constant<int, 2>{});
        case 3:
            return fn(std::integral_constant<int, 3>{});
        case 4:
            return fn(std::integral_constant<int, 4>{});
        case 5:
            return fn(std::integral_constant<int, 5>{});
        case 6:
            return fn(std::integral_constant<int, 6>{});
        case 7:
            return fn(std::integral_constant<int, 7>{});
        default:
            return fn(std::integral_constant<int, 8>{});
    }
}

void pack_colour_any(uint8_t *buffer, const PixelMatrix &m, int b, uint32_t stride) {
    with_depth(b, [&](auto depth) { pack_colour<decltype(depth)::value>(buffer, m, stride); });
}

void unpack_colour_any(const uint8_t *buffer, const PixelMatrix &m, int b, uint32_t stride) {
    with_depth(b, [&](auto depth) { unpack_colour<decltype(depth)::value>(buffer, m, stride); });
}

void unpack_mask(const uint8_t *bytes, const PixelMatrix &m) {
    const uint32_t stride = row_stride(m.width, 1);
    for (int32_t y0 = 0; y0 < m.height; y0 += kTile) {
        const Tile<const uint8_t> t = tile_at(bytes, m, stride, y0);
        if (t.rows == kTile)
            unpack_mask_tile<kTile>(t, m, y0);
        else
            unpack_mask_tile<0>(t, m, y0);
    }
}

}  // namespace

extern "C" {

void row_push_front(uint8_t *row, uint32_t words, int b, int value) {
    // Depth 0 moves nothing; a depth above 8 has no meaning for a byte line.
    if (b < 0 || b > kMaxDepth) return;
    const std::size_t n = 4u * static_cast<std::size_t>(words);
    auto carry = static_cast<uint8_t>((static_cast<unsigned>(value) & 0xFFu) << (8 - b));
    for (std::size_t i = 0; i < n; ++i) {
        const auto out = static_cast<uint8_t>(row[i] << (8 - b));
        row[i] = static_cast<uint8_t>((row[i] >> b) | carry);
        carry = out;
    }
}

int row_pop_front(uint8_t *row, uint32_t words, int b) {
    if (b < 0 || b > kMaxDepth || words == 0) return 0;
    const std::size_t n = 4u * static_cast<std::size_t>(words);
    uint8_t carry = 0;
    uint8_t out = 0;
    for (std::size_t i = n; i-- > 0;) {
        out = static_cast<uint8_t>(row[i] >> (8 - b));
        row[i] = static_cast<uint8_t>((row[i] << b) | carry);
        carry = out;
    }
    return out;
}

void pack_colour_plane(uint8_t *buffer, PixelMatrix matrix, int b) {
    if (b < 1 || b > kMaxDepth || !has_pixels(matrix)) return;
    const uint32_t stride = row_stride(matrix.width, b);
    // Every bit after the last pixel of a line is 0.
    std::memset(buffer, 0, static_cast<std::size_t>(matrix.height) * stride);
    pack_colour_any(buffer, matrix, b, stride);
}

void pack_mask_plane(uint8_t *buffer, PixelMatrix matrix) {
    if (!has_pixels(matrix)) return;
    const uint32_t stride = row_stride(matrix.width, 1);
    std::memset(buffer, 0, static_cast<std::size_t>(matrix.height) * stride);
    for (int32_t y0 = 0; y0 < matrix.height; y0 += kTile) {
        const Tile<uint8_t> t = tile_at(buffer, matrix, stride, y0);
        if (t.rows == kTile)
            pack_mask_tile<kTile>(t, matrix, y0);
        else
            pack_mask_tile<0>(t, matrix, y0);
    }
}

void unpack_colour_plane(uint8_t *buffer, PixelMatrix matrix, int b) {
    if (b < 0 || b > kMaxDepth || !has_pixels(matrix)) return;
    if (b == 0) {
        // A colour plane of no bits holds index 0 for every pixel.
        pixel_matrix_fill(matrix, 0);
        return;
    }
    unpack_colour_any(buffer, matrix, b, row_stride(matrix.width, b));
}

void unpack_mask_plane(uint8_t *buffer, PixelMatrix matrix) {
    if (has_pixels(matrix)) unpack_mask(buffer, matrix);
}

int ico_write_plane(FILE *file, PixelMatrix matrix, int b, int is_mask) {
    if (is_mask) b = 1;
    // No image holds more than 256 colours; a deeper plane cannot be written.
    if (!depth_in_range(b)) return ICON_ERR_MEMORY;
    if (!has_pixels(matrix)) return ICON_OK;
    const uint32_t stride = row_stride(matrix.width, b);
    const auto rows = static_cast<std::size_t>(matrix.height);
    if (stride == 0) return ICON_OK;
    // The pack clears the whole buffer before it places any bit.
    auto buffer = c_malloc_bytes(rows * stride);
    if (!buffer) return ICON_ERR_MEMORY;
    if (is_mask)
        pack_mask_plane(buffer.get(), matrix);
    else
        pack_colour_plane(buffer.get(), matrix, b);
    if (std::fwrite(buffer.get(), stride, rows, file) < rows) return ICON_ERR_WRITE;
    return ICON_OK;
}

int ico_read_plane(FILE *file, PixelMatrix matrix, int b, int is_mask) {
    if (is_mask) b = 1;
    if (!depth_in_range(b)) return ICON_ERR_MEMORY;
    const uint32_t words = has_pixels(matrix) ? row_words(matrix.width, b) : 0;
    if (words == 0) {
        // Nothing stored: a depth-0 colour plane, or a matrix without pixels.
        pixel_matrix_fill(matrix, 0);
        return ICON_OK;
    }
    const uint32_t stride = 4u * words;
    const auto rows = static_cast<std::size_t>(matrix.height);
    // Every byte is read before it is used: a short read discards the buffer.
    auto buffer = c_malloc_bytes(rows * stride);
    if (!buffer) return ICON_ERR_MEMORY;
    // A plane is taken whole or not at all: a short read leaves the matrix.
    if (std::fread(buffer.get(), stride, rows, file) < rows) return ICON_ERR_READ;
    if (is_mask)
        unpack_mask_plane(buffer.get(), matrix);
    else
        unpack_colour_plane(buffer.get(), matrix, b);
    return ICON_OK;
}

}  // extern "C"

namespace iconlib::ico {

int read_planes(const uint8_t *bytes, uint64_t size, PixelMatrix matrix, int b) {
    if (!depth_in_range(b)) return ICON_ERR_MEMORY;
    if (!has_pixels(matrix)) {
        pixel_matrix_fill(matrix, 0);
        return ICON_OK;
    }
    const auto rows = static_cast<uint64_t>(matrix.height);
    const uint64_t colour_size = rows * row_stride(matrix.width, b);
    const uint64_t mask_size = rows * row_stride(matrix.width, 1);
    // A plane is taken whole or not at all: a colour plane cut short leaves
    // the matrix as it was.
    if (size < colour_size) return ICON_ERR_READ;
    if (size - colour_size < mask_size) {
        // Without the mask the colour plane still counts: opaque indices.
        if (b == 0)
            pixel_matrix_fill(matrix, 0);
        else
            unpack_colour_any(bytes, matrix, b, row_stride(matrix.width, b));
        return ICON_ERR_READ;
    }
    const uint8_t *mask = bytes + colour_size;
    if (b == 0) {
        // A colour plane of no bits holds index 0 for every pixel.
        pixel_matrix_fill(matrix, 0);
        unpack_mask(mask, matrix);
        return ICON_OK;
    }
    with_depth(b, [&](auto depth) { unpack_both<decltype(depth)::value>(bytes, mask, matrix); });
    return ICON_OK;
}

}  // namespace iconlib::ico

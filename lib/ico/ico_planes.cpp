#include "ico_planes.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "../image/c_resources.hpp"
#include "../records/ico_records.h"
#include "ico_bytes.hpp"

using iconlib::c_calloc;
using iconlib::ico::kMaxDepth;
using iconlib::ico::row_stride;
using iconlib::ico::row_words;

namespace {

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

// Buffer row r holds matrix row height - 1 - r: a plane is stored bottom-up.
[[nodiscard]] inline int32_t matrix_row(const PixelMatrix &m, int32_t r) {
    return m.height - 1 - r;
}

// Each line is built by direct bit placement: pixel x takes the b bits from
// bit x * b, most significant first. This gives exactly the bytes that
// pushing every pixel in front with row_push_front gives on a zero-filled
// line, at the cost of one step per pixel instead of one pass over the line.
void pack_colour_row(uint8_t *row, const PixelMatrix &m, int32_t y, int b) {
    const unsigned low_bits = (1u << b) - 1u;
    switch (b) {
        case 8:
            for (int32_t x = 0; x < m.width; ++x)
                row[x] = static_cast<uint8_t>(colour_index(m.cols[x][y], low_bits));
            return;
        case 4:
            for (int32_t x = 0; x < m.width; ++x)
                row[x >> 1] |=
                    static_cast<uint8_t>(colour_index(m.cols[x][y], low_bits) << ((x & 1) ? 0 : 4));
            return;
        case 1:
            for (int32_t x = 0; x < m.width; ++x)
                row[x >> 3] |=
                    static_cast<uint8_t>(colour_index(m.cols[x][y], low_bits) << (7 - (x & 7)));
            return;
        default: {
            // Depths 2, 3, 5, 6 and 7: a pixel may straddle two bytes, so
            // place it in a 16-bit big-endian window over bytes i and i + 1.
            // The second byte is touched only when the pixel reaches into it,
            // and then it lies inside the line.
            uint32_t bit = 0;
            for (int32_t x = 0; x < m.width; ++x, bit += static_cast<uint32_t>(b)) {
                const unsigned offset = bit & 7u;
                const unsigned window = colour_index(m.cols[x][y], low_bits)
                                        << (16u - static_cast<unsigned>(b) - offset);
                uint8_t *p = row + (bit >> 3);
                p[0] |= static_cast<uint8_t>(window >> 8);
                if (offset + static_cast<unsigned>(b) > 8u) p[1] |= static_cast<uint8_t>(window);
            }
            return;
        }
    }
}

void unpack_colour_row(const uint8_t *row, const PixelMatrix &m, int32_t y, int b) {
    const unsigned low_bits = (1u << b) - 1u;
    switch (b) {
        case 8:
            for (int32_t x = 0; x < m.width; ++x) m.cols[x][y] = row[x];
            return;
        case 4:
            for (int32_t x = 0; x < m.width; ++x)
                m.cols[x][y] = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
            return;
        case 1:
            for (int32_t x = 0; x < m.width; ++x) m.cols[x][y] = (row[x >> 3] >> (7 - (x & 7))) & 1;
            return;
        default: {
            uint32_t bit = 0;
            for (int32_t x = 0; x < m.width; ++x, bit += static_cast<uint32_t>(b)) {
                const unsigned offset = bit & 7u;
                const uint8_t *p = row + (bit >> 3);
                unsigned window = static_cast<unsigned>(p[0]) << 8;
                if (offset + static_cast<unsigned>(b) > 8u) window |= p[1];
                m.cols[x][y] = static_cast<int32_t>(
                    (window >> (16u - static_cast<unsigned>(b) - offset)) & low_bits);
            }
            return;
        }
    }
}

// Unpacking goes by tiles of 16 columns over all rows: the matrix keeps each
// column in one run, so row-by-row writing would step a whole column's length
// per pixel; a tile writes 16 short sequential runs and reads the plane's rows
// in order.
constexpr int32_t kTileColumns = 16;

template <int B>
void unpack_colour_tiles(const uint8_t *buffer, const PixelMatrix &m, uint32_t stride) {
    constexpr unsigned kPerByte = 8 / B;
    constexpr unsigned kLow = (1u << B) - 1u;
    for (int32_t x0 = 0; x0 < m.width; x0 += kTileColumns) {
        const int32_t n = std::min(kTileColumns, m.width - x0);
        int32_t *const *columns = m.cols + x0;
        const uint8_t *row = buffer + static_cast<std::size_t>(x0) / kPerByte;
        for (int32_t r = 0; r < m.height; ++r, row += stride) {
            const int32_t y = matrix_row(m, r);
            for (int32_t i = 0; i < n; ++i) {
                const unsigned byte = row[static_cast<unsigned>(i) / kPerByte];
                const unsigned shift = 8u - B - (static_cast<unsigned>(i) % kPerByte) * B;
                columns[i][y] = static_cast<int32_t>((byte >> shift) & kLow);
            }
        }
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
    for (int32_t r = 0; r < matrix.height; ++r) {
        uint8_t *row = buffer + static_cast<std::size_t>(r) * stride;
        std::memset(row, 0, stride);  // the bits after the last pixel are 0
        pack_colour_row(row, matrix, matrix_row(matrix, r), b);
    }
}

void pack_mask_plane(uint8_t *buffer, PixelMatrix matrix) {
    if (!has_pixels(matrix)) return;
    const uint32_t stride = row_stride(matrix.width, 1);
    for (int32_t r = 0; r < matrix.height; ++r) {
        uint8_t *row = buffer + static_cast<std::size_t>(r) * stride;
        std::memset(row, 0, stride);
        const int32_t y = matrix_row(matrix, r);
        for (int32_t x = 0; x < matrix.width; ++x)
            if (matrix.cols[x][y] < 0) row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
    }
}

void unpack_colour_plane(uint8_t *buffer, PixelMatrix matrix, int b) {
    if (b < 0 || b > kMaxDepth || !has_pixels(matrix)) return;
    if (b == 0) {
        // A colour plane of no bits holds index 0 for every pixel.
        pixel_matrix_fill(matrix, 0);
        return;
    }
    const uint32_t stride = row_stride(matrix.width, b);
    switch (b) {
        case 8:
            unpack_colour_tiles<8>(buffer, matrix, stride);
            return;
        case 4:
            unpack_colour_tiles<4>(buffer, matrix, stride);
            return;
        case 1:
            unpack_colour_tiles<1>(buffer, matrix, stride);
            return;
        default:
            for (int32_t r = 0; r < matrix.height; ++r)
                unpack_colour_row(buffer + static_cast<std::size_t>(r) * stride, matrix,
                                  matrix_row(matrix, r), b);
    }
}

void unpack_mask_plane(uint8_t *buffer, PixelMatrix matrix) {
    if (!has_pixels(matrix)) return;
    const uint32_t stride = row_stride(matrix.width, 1);
    // A tile of 16 columns is two bytes of every row. A set mask bit turns v
    // into ~v, which is v ^ -1: no branch per pixel.
    for (int32_t x0 = 0; x0 < matrix.width; x0 += kTileColumns) {
        const int32_t n = std::min(kTileColumns, matrix.width - x0);
        int32_t *const *columns = matrix.cols + x0;
        const uint8_t *row = buffer + static_cast<std::size_t>(x0 >> 3);
        for (int32_t r = 0; r < matrix.height; ++r, row += stride) {
            const int32_t y = matrix_row(matrix, r);
            // The second byte lies inside the line whenever a column needs it.
            const unsigned bits = (static_cast<unsigned>(row[0]) << 8) | (n > 8 ? row[1] : 0u);
            for (int32_t i = 0; i < n; ++i)
                columns[i][y] ^= -static_cast<int32_t>((bits >> (15 - i)) & 1u);
        }
    }
}

int ico_write_plane(FILE *file, PixelMatrix matrix, int b, int is_mask) {
    if (is_mask) b = 1;
    // No image holds more than 256 colours; a deeper plane cannot be written.
    if (!depth_in_range(b)) return ICON_ERR_MEMORY;
    if (!has_pixels(matrix)) return ICON_OK;
    const uint32_t stride = row_stride(matrix.width, b);
    const auto rows = static_cast<std::size_t>(matrix.height);
    if (stride == 0) return ICON_OK;
    auto buffer = c_calloc<uint8_t>(rows * stride);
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
    auto buffer = c_calloc<uint8_t>(rows * stride);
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

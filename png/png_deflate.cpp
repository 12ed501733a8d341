// Filtering, deflating and framing the rows of the PNG streams the codec
// writes.
#include "png_deflate.hpp"

#include <cstring>

#include "iconlib_png.h"
#include "png_stream.hpp"

#if ICONLIB_PNG_LIBDEFLATE
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace iconlib::png {

namespace {

constexpr std::size_t kChannels = 4;  // R, G, B, A
enum : uint8_t { kNone = 0, kSub = 1, kUp = 2 };

// Level 6 of libdeflate, measured on icon pictures against levels 1 to 12
// (bench/README.md): its streams are smaller than zlib's default level's,
// and it deflates several times as fast; the levels above it took much
// longer for a percent or two. Without libdeflate, zlib's default level 6.
constexpr int kLevel = 6;

// The sums of a row's bytes as signed values under None, Sub and Up.
struct Sums {
    uint64_t none = 0, sub = 0, up = 0;
};

[[nodiscard]] uint64_t magnitude(uint8_t b) noexcept {
    const auto s = static_cast<int8_t>(b);
    return static_cast<uint64_t>(s < 0 ? -s : s);
}

#if defined(__SSE2__)
// |b| of each byte taken as a signed value, summed in two 64-bit lanes.
[[nodiscard]] inline __m128i magnitude_sums(__m128i b) noexcept {
    const __m128i negative = _mm_cmpgt_epi8(_mm_setzero_si128(), b);
    const __m128i abs = _mm_sub_epi8(_mm_xor_si128(b, negative), negative);
    return _mm_sad_epu8(abs, _mm_setzero_si128());
}

[[nodiscard]] inline uint64_t lanes(__m128i v) noexcept {
    uint64_t two[2];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(two), v);
    return two[0] + two[1];
}
#endif

[[nodiscard]] Sums row_sums(const uint8_t *row, const uint8_t *previous,
                            std::size_t stride) noexcept {
    Sums sums;
    std::size_t i = 0;
    // The first pixel has no left neighbour (Sub takes 0 there).
    for (; i < kChannels && i < stride; ++i) {
        const uint8_t above = previous != nullptr ? previous[i] : 0;
        sums.none += magnitude(row[i]);
        sums.sub += magnitude(row[i]);
        sums.up += magnitude(static_cast<uint8_t>(row[i] - above));
    }
#if defined(__SSE2__)
    __m128i none = _mm_setzero_si128(), sub = none, up = none;
    for (; i + 16 <= stride; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i - 4));
        const __m128i above = previous != nullptr
                                  ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(previous + i))
                                  : _mm_setzero_si128();
        none = _mm_add_epi64(none, magnitude_sums(x));
        sub = _mm_add_epi64(sub, magnitude_sums(_mm_sub_epi8(x, left)));
        up = _mm_add_epi64(up, magnitude_sums(_mm_sub_epi8(x, above)));
    }
    sums.none += lanes(none);
    sums.sub += lanes(sub);
    sums.up += lanes(up);
#endif
    for (; i < stride; ++i) {
        const uint8_t above = previous != nullptr ? previous[i] : 0;
        sums.none += magnitude(row[i]);
        sums.sub += magnitude(static_cast<uint8_t>(row[i] - row[i - kChannels]));
        sums.up += magnitude(static_cast<uint8_t>(row[i] - above));
    }
    return sums;
}

void put_filtered(uint8_t type, const uint8_t *row, const uint8_t *previous, std::size_t stride,
                  uint8_t *out) noexcept {
    if (type == kNone || (type == kUp && previous == nullptr)) {
        std::memcpy(out, row, stride);
        return;
    }
    std::size_t i = 0;
    if (type == kSub) {
        for (; i < kChannels && i < stride; ++i) out[i] = row[i];
#if defined(__SSE2__)
        for (; i + 16 <= stride; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i - 4));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi8(x, left));
        }
#endif
        for (; i < stride; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - kChannels]);
        return;
    }
#if defined(__SSE2__)
    for (; i + 16 <= stride; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + i));
        const __m128i above = _mm_loadu_si128(reinterpret_cast<const __m128i *>(previous + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_sub_epi8(x, above));
    }
#endif
    for (; i < stride; ++i) out[i] = static_cast<uint8_t>(row[i] - previous[i]);
}

}  // namespace

// Average and Paeth are left out: on icon art (flat areas, hard edges, much
// transparency) they seldom win, and trying them for every row took more
// time than deflating the rows (the streams come out about 1 % larger on
// real icons, smaller on gradients).
void filter_rgba_rows(const uint8_t *rgba, uint32_t width, uint32_t height, uint8_t *out) noexcept {
    const std::size_t stride = std::size_t{width} * kChannels;
    const uint8_t *previous = nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *row = rgba + stride * y;
        const Sums s = row_sums(row, previous, stride);
        const uint8_t type = s.none <= s.sub && s.none <= s.up ? kNone : s.sub <= s.up ? kSub : kUp;
        *out = type;
        put_filtered(type, row, previous, stride, out + 1);
        out += 1 + stride;
        previous = row;
    }
}

int deflate_zlib(const uint8_t *bytes, std::size_t size, std::size_t before, std::size_t after,
                 CPtr<uint8_t> *out, std::size_t *stream_size) noexcept {
#if ICONLIB_PNG_LIBDEFLATE
    struct CompressorFree {
        void operator()(libdeflate_compressor *c) const noexcept { libdeflate_free_compressor(c); }
    };
    const std::unique_ptr<libdeflate_compressor, CompressorFree> compressor(
        libdeflate_alloc_compressor(kLevel));
    if (!compressor) return ICON_ERR_MEMORY;
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor.get(), size);
    CPtr<uint8_t> room(static_cast<uint8_t *>(std::malloc(before + bound + after)));
    if (!room) return ICON_ERR_MEMORY;
    const std::size_t produced =
        libdeflate_zlib_compress(compressor.get(), bytes, size, room.get() + before, bound);
    // The bound always suffices; a zero would be a fault of the library.
    if (produced == 0) return ICON_ERR_MEMORY;
#else
    const uLong bound = compressBound(static_cast<uLong>(size));
    CPtr<uint8_t> room(static_cast<uint8_t *>(std::malloc(before + bound + after)));
    if (!room) return ICON_ERR_MEMORY;
    uLongf produced = bound;
    if (compress2(room.get() + before, &produced, bytes, static_cast<uLong>(size), kLevel) != Z_OK)
        return ICON_ERR_MEMORY;
#endif
    // The bound is far above what real pictures need: the rest goes back.
    if (void *fitted = std::realloc(room.get(), before + produced + after)) {
        room.release();
        room.reset(static_cast<uint8_t *>(fitted));
    }
    *out = std::move(room);
    *stream_size = produced;
    return ICON_OK;
}

int deflate_rgba_rows(const uint8_t *rgba, uint32_t width, uint32_t height, std::size_t before,
                      std::size_t after, CPtr<uint8_t> *out, std::size_t *stream_size) noexcept {
    const std::size_t size = filtered_size(width, height);
    // Every byte is written by the filter.
    const CPtr<uint8_t> rows(static_cast<uint8_t *>(std::malloc(size)));
    if (!rows) return ICON_ERR_MEMORY;
    filter_rgba_rows(rgba, width, height, rows.get());
    return deflate_zlib(rows.get(), size, before, after, out, stream_size);
}

uint32_t chunk_crc(uint32_t crc, const uint8_t *bytes, std::size_t size) noexcept {
#if ICONLIB_PNG_LIBDEFLATE
    return libdeflate_crc32(crc, bytes, size);
#else
    // zlib takes the length in pieces of what its type holds.
    while (size > 0) {
        const std::size_t n = size > 0x40000000u ? 0x40000000u : size;
        crc = static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(n)));
        bytes += n;
        size -= n;
    }
    return crc;
#endif
}

uint8_t *put_chunk(uint8_t *out, const char type[4], const uint8_t *data,
                   std::size_t size) noexcept {
    store_be32(out, static_cast<uint32_t>(size));
    std::memcpy(out + 4, type, 4);
    if (size > 0) std::memcpy(out + 8, data, size);
    store_be32(out + 8 + size, chunk_crc(0, out + 4, 4 + size));
    return out + kChunkFrame + size;
}

void rgba_header(uint32_t width, uint32_t height, uint8_t out[13]) noexcept {
    store_be32(out, width);
    store_be32(out + 4, height);
    out[8] = 8;   // bits per channel
    out[9] = 6;   // colour type: RGB with alpha
    out[10] = 0;  // deflate
    out[11] = 0;  // the five row filters
    out[12] = 0;  // not interlaced
}

}  // namespace iconlib::png

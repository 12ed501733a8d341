// The codec's own decoder for the PNG streams that are whole and plain: the
// chunks walked and their CRCs checked here, the image data inflated in one
// go (libdeflate where the build found it, else zlib, both checking the
// Adler-32 and the length), the filters undone and the samples converted
// straight into the RGBA target, row after row, with no zero-fill first
// (every byte of the target is written).
//
// It takes every colour type and bit depth, not interlaced, with at most a
// palette and a transparency chunk besides the image data and ancillary
// chunks (which are passed over: no gamma, colour profile or text is used).
// Anything it does not take whole (a chunk cut short or of a wrong CRC, a
// broken or short or overlong zlib stream, a filter type past Paeth, a
// palette index past the palette, an interlaced or unusual stream) is left
// to libspng, which decodes as far as the stream goes and gives the status:
// damage is reported exactly as before, only the whole streams go faster.
#include <cstring>

#include "iconlib_png.h"
#include "image/c_resources.hpp"
#include "png_deflate.hpp"
#include "png_spng.hpp"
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

constexpr std::size_t kHeaderEnd = sizeof kSignature + kChunkFrame + 13;
// Ancillary chunks longer than this are refused by the libspng decoder
// (its chunk limit): such a stream is left to it.
constexpr uint32_t kAncillaryLimit = 16u * 1024u * 1024u;
// Deflate codes at best 258 repeated bytes in 2 bits.
constexpr uint64_t kDeflateBestRatio = 1032;

enum ColourType : uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

[[nodiscard]] bool is_type(const uint8_t *chunk, const char *type) noexcept {
    return std::memcmp(chunk + 4, type, 4) == 0;
}

[[nodiscard]] bool letters(const uint8_t *type) noexcept {
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = static_cast<uint8_t>(type[i] | 0x20);
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

[[nodiscard]] unsigned channels_of(uint8_t type) noexcept {
    switch (type) {
        case kGrey:
        case kPalette:
            return 1;
        case kGreyAlpha:
            return 2;
        case kRgb:
            return 3;
        case kRgba:
            return 4;
        default:
            return 0;
    }
}

[[nodiscard]] bool depth_allowed(uint8_t type, uint8_t depth) noexcept {
    switch (type) {
        case kGrey:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case kPalette:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case kRgb:
        case kGreyAlpha:
        case kRgba:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

// What the chunk walk found.
struct Layout {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, type = 0;
    const uint8_t *palette = nullptr;
    uint32_t palette_entries = 0;
    const uint8_t *trns = nullptr;
    uint32_t trns_length = 0;
    std::size_t data_begin = 0, data_end = 0;  // the run of image data chunks
    std::size_t data_bytes = 0;
    int data_chunks = 0;
};

// The header, checked: true when it is one this decoder takes.
[[nodiscard]] bool read_header(const uint8_t *png, std::size_t size, Layout *out) noexcept {
    if (size < kHeaderEnd || std::memcmp(png, kSignature, sizeof kSignature) != 0) return false;
    const uint8_t *chunk = png + sizeof kSignature;
    if (load_be32(chunk) != 13 || !is_type(chunk, "IHDR")) return false;
    if (chunk_crc(0, chunk + 4, 17) != load_be32(chunk + 21)) return false;
    const uint8_t *h = chunk + 8;
    out->width = load_be32(h);
    out->height = load_be32(h + 4);
    out->depth = h[8];
    out->type = h[9];
    return out->width >= 1 && out->width <= ICON_PNG_MAX_SIDE && out->height >= 1 &&
           out->height <= ICON_PNG_MAX_SIDE && depth_allowed(out->type, out->depth) && h[10] == 0 &&
           h[11] == 0 && h[12] == 0;
}

// Walks every chunk through IEND, checking each CRC and the places and
// lengths of the critical chunks and of the transparency chunk.
[[nodiscard]] bool walk_chunks(const uint8_t *png, std::size_t size, Layout *out) noexcept {
    const uint32_t max_sample = (1u << out->depth) - 1;
    bool data_seen = false, data_done = false;
    std::size_t pos = kHeaderEnd;
    for (;;) {
        if (size - pos < kChunkFrame) return false;
        const uint8_t *chunk = png + pos;
        const uint32_t length = load_be32(chunk);
        if (length > kMaxChunkLength || length > size - pos - kChunkFrame) return false;
        if (!letters(chunk + 4)) return false;
        if (chunk_crc(0, chunk + 4, std::size_t{4} + length) != load_be32(chunk + 8 + length))
            return false;
        const uint8_t *data = chunk + 8;
        if (is_type(chunk, "IEND")) return length == 0 && data_seen;
        if (is_type(chunk, "IDAT")) {
            if (data_done) return false;
            if (!data_seen) out->data_begin = pos;
            data_seen = true;
            out->data_end = pos + kChunkFrame + length;
            out->data_bytes += length;
            ++out->data_chunks;
        } else {
            if (data_seen) data_done = true;
            if (is_type(chunk, "PLTE")) {
                if (data_seen || out->palette != nullptr || out->trns != nullptr) return false;
                if (out->type == kGrey || out->type == kGreyAlpha) return false;
                if (length == 0 || length % 3 != 0 || length > 3 * 256) return false;
                const uint32_t entries = length / 3;
                if (out->type == kPalette && entries > (1u << out->depth)) return false;
                out->palette = data;
                out->palette_entries = entries;
            } else if (is_type(chunk, "tRNS")) {
                if (data_seen || out->trns != nullptr) return false;
                if (out->type == kPalette) {
                    if (out->palette == nullptr || length > out->palette_entries) return false;
                } else if (out->type == kGrey) {
                    if (length != 2 || (uint32_t{data[0]} << 8 | data[1]) > max_sample)
                        return false;
                } else if (out->type == kRgb) {
                    if (length != 6) return false;
                    for (int c = 0; c < 3; ++c)
                        if ((uint32_t{data[2 * c]} << 8 | data[2 * c + 1]) > max_sample)
                            return false;
                } else {
                    return false;  // a colour type with alpha of its own
                }
                out->trns = data;
                out->trns_length = length;
            } else if ((chunk[4] & 0x20) == 0) {
                return false;  // a critical chunk of another kind (or a second header)
            } else if (length > kAncillaryLimit) {
                return false;
            }
        }
        pos += kChunkFrame + length;
    }
}

// ---- undoing the row filters --------------------------------------------

enum : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

[[nodiscard]] inline uint8_t paeth(uint8_t a, uint8_t b, uint8_t c) noexcept {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// out = the row unfiltered from in (n bytes, bpp bytes a pixel; out may be
// in), previous the row above unfiltered or null for the first row.
void unfilter_scalar(uint8_t type, const uint8_t *in, const uint8_t *previous, uint8_t *out,
                     std::size_t n, std::size_t bpp) noexcept {
    std::size_t i = 0;
    switch (type) {
        case kNone:
            if (out != in) std::memcpy(out, in, n);
            return;
        case kSub:
            for (; i < bpp && i < n; ++i) out[i] = in[i];
            for (; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + out[i - bpp]);
            return;
        case kUp:
            if (previous == nullptr) {
                if (out != in) std::memcpy(out, in, n);
                return;
            }
            for (; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + previous[i]);
            return;
        case kAverage:
            for (; i < bpp && i < n; ++i)
                out[i] = static_cast<uint8_t>(in[i] + (previous != nullptr ? previous[i] >> 1 : 0));
            if (previous == nullptr) {
                for (; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + (out[i - bpp] >> 1));
                return;
            }
            for (; i < n; ++i)
                out[i] = static_cast<uint8_t>(in[i] + ((out[i - bpp] + previous[i]) >> 1));
            return;
        default:  // Paeth
            if (previous == nullptr) {
                // Above and above-left are 0: the predictor is the left byte.
                for (; i < bpp && i < n; ++i) out[i] = in[i];
                for (; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + out[i - bpp]);
                return;
            }
            for (; i < bpp && i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + previous[i]);
            for (; i < n; ++i)
                out[i] = static_cast<uint8_t>(in[i] +
                                              paeth(out[i - bpp], previous[i], previous[i - bpp]));
            return;
    }
}

#if defined(__SSE2__)
[[nodiscard]] inline __m128i load4(const uint8_t *p) noexcept {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void store4(uint8_t *p, __m128i v) noexcept {
    const int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

// Rows of four-byte pixels (8-bit RGBA): the serial filters take a whole
// pixel a step.
void unfilter_rgba8(uint8_t type, const uint8_t *in, const uint8_t *previous, uint8_t *out,
                    std::size_t n) noexcept {
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    if (type == kUp && previous != nullptr) {
        for (; i + 16 <= n; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(previous + i));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_add_epi8(x, b));
        }
        for (; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + previous[i]);
        return;
    }
    if (type == kSub || (type == kPaeth && previous == nullptr)) {
        __m128i a = zero;
        for (; i < n; i += 4) {
            a = _mm_add_epi8(a, load4(in + i));
            store4(out + i, a);
        }
        return;
    }
    if (type == kAverage) {
        const __m128i one = _mm_set1_epi8(1);
        __m128i a = zero;
        for (; i < n; i += 4) {
            const __m128i b = previous != nullptr ? load4(previous + i) : zero;
            // The rounded-up average less the rounding: (a + b) >> 1.
            const __m128i average =
                _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
            a = _mm_add_epi8(load4(in + i), average);
            store4(out + i, a);
        }
        return;
    }
    if (type == kPaeth) {
        const __m128i low = _mm_set1_epi16(0xFF);
        __m128i a = zero, c = zero;  // 16-bit lanes
        for (; i < n; i += 4) {
            const __m128i b = _mm_unpacklo_epi8(load4(previous + i), zero);
            const __m128i x = _mm_unpacklo_epi8(load4(in + i), zero);
            __m128i pa = _mm_sub_epi16(b, c);  // p - a
            __m128i pb = _mm_sub_epi16(a, c);  // p - b
            __m128i pc = _mm_add_epi16(pa, pb);
            pa = _mm_max_epi16(pa, _mm_sub_epi16(zero, pa));
            pb = _mm_max_epi16(pb, _mm_sub_epi16(zero, pb));
            pc = _mm_max_epi16(pc, _mm_sub_epi16(zero, pc));
            const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
            const __m128i take_a = _mm_cmpeq_epi16(least, pa);
            const __m128i take_b = _mm_andnot_si128(take_a, _mm_cmpeq_epi16(least, pb));
            const __m128i take_c =
                _mm_andnot_si128(_mm_or_si128(take_a, take_b), _mm_set1_epi16(-1));
            const __m128i predicted =
                _mm_or_si128(_mm_or_si128(_mm_and_si128(take_a, a), _mm_and_si128(take_b, b)),
                             _mm_and_si128(take_c, c));
            a = _mm_and_si128(_mm_add_epi16(x, predicted), low);
            store4(out + i, _mm_packus_epi16(a, a));
            c = b;
        }
        return;
    }
    unfilter_scalar(type, in, previous, out, n, 4);
}
#endif

void unfilter(uint8_t type, const uint8_t *in, const uint8_t *previous, uint8_t *out, std::size_t n,
              std::size_t bpp) noexcept {
#if defined(__SSE2__)
    if (bpp == 4) {
        unfilter_rgba8(type, in, previous, out, n);
        return;
    }
#endif
    unfilter_scalar(type, in, previous, out, n, bpp);
}

// ---- samples to RGBA ----------------------------------------------------

[[nodiscard]] inline uint32_t sample16(const uint8_t *p) noexcept {
    return uint32_t{p[0]} << 8 | p[1];
}

// The k-th sample of a row of samples of depth bits (1, 2, 4 or 8).
[[nodiscard]] inline uint32_t packed_sample(const uint8_t *row, uint32_t k,
                                            unsigned depth) noexcept {
    const uint32_t bit = k * depth;
    return (row[bit >> 3] >> (8 - depth - (bit & 7))) & ((1u << depth) - 1);
}

// Converts one unfiltered row of another layout than 8-bit RGBA. False for
// a palette index past the palette.
[[nodiscard]] bool convert_row(const Layout &l, const uint8_t *row, const uint8_t (*palette)[4],
                               uint8_t *out) noexcept {
    const uint32_t w = l.width;
    const unsigned d = l.depth;
    const bool trns = l.trns != nullptr;
    switch (l.type) {
        case kGrey: {
            const uint32_t key = trns ? sample16(l.trns) : 0x10000;
            if (d == 16) {
                for (uint32_t x = 0; x < w; ++x, out += 4) {
                    const uint32_t v = sample16(row + 2 * x);
                    out[0] = out[1] = out[2] = row[2 * x];
                    out[3] = v == key ? 0 : 255;
                }
                return true;
            }
            const uint32_t scale = 255 / ((1u << d) - 1);
            for (uint32_t x = 0; x < w; ++x, out += 4) {
                const uint32_t v = d == 8 ? row[x] : packed_sample(row, x, d);
                out[0] = out[1] = out[2] = static_cast<uint8_t>(v * scale);
                out[3] = v == key ? 0 : 255;
            }
            return true;
        }
        case kRgb: {
            if (d == 16) {
                for (uint32_t x = 0; x < w; ++x, out += 4, row += 6) {
                    out[0] = row[0], out[1] = row[2], out[2] = row[4];
                    out[3] = trns && std::memcmp(row, l.trns, 6) == 0 ? 0 : 255;
                }
                return true;
            }
            const uint8_t kr = trns ? l.trns[1] : 0, kg = trns ? l.trns[3] : 0,
                          kb = trns ? l.trns[5] : 0;
            for (uint32_t x = 0; x < w; ++x, out += 4, row += 3) {
                out[0] = row[0], out[1] = row[1], out[2] = row[2];
                out[3] = trns && row[0] == kr && row[1] == kg && row[2] == kb ? 0 : 255;
            }
            return true;
        }
        case kPalette: {
            const uint32_t entries = l.palette_entries;
            for (uint32_t x = 0; x < w; ++x, out += 4) {
                const uint32_t v = d == 8 ? row[x] : packed_sample(row, x, d);
                if (v >= entries) return false;
                std::memcpy(out, palette[v], 4);
            }
            return true;
        }
        case kGreyAlpha: {
            const unsigned step = d == 16 ? 4 : 2, alpha = d == 16 ? 2 : 1;
            for (uint32_t x = 0; x < w; ++x, out += 4, row += step) {
                out[0] = out[1] = out[2] = row[0];
                out[3] = row[alpha];
            }
            return true;
        }
        default:  // 16-bit RGBA: the high bytes
            for (uint32_t x = 0; x < w; ++x, out += 4, row += 8)
                out[0] = row[0], out[1] = row[2], out[2] = row[4], out[3] = row[6];
            return true;
    }
}

}  // namespace

int inflate_whole(const uint8_t *in, std::size_t in_size, uint8_t *out,
                  std::size_t out_size) noexcept {
#if ICONLIB_PNG_LIBDEFLATE
    struct DecompressorFree {
        void operator()(libdeflate_decompressor *d) const noexcept {
            libdeflate_free_decompressor(d);
        }
    };
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(
        libdeflate_alloc_decompressor());
    if (!inflater) return ICON_ERR_MEMORY;
    std::size_t used = 0;
    const libdeflate_result r =
        libdeflate_zlib_decompress_ex(inflater.get(), in, in_size, out, out_size, &used, nullptr);
    return r == LIBDEFLATE_SUCCESS && used == in_size ? ICON_OK : kNotTaken;
#else
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return ICON_ERR_MEMORY;
    z.next_in = const_cast<Bytef *>(in);
    z.avail_in = static_cast<uInt>(in_size);
    z.next_out = out;
    z.avail_out = static_cast<uInt>(out_size);
    const int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    if (r == Z_MEM_ERROR) return ICON_ERR_MEMORY;
    return r == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 0 ? ICON_OK : kNotTaken;
#endif
}

int read_plain_size(const uint8_t *png, std::size_t size, int32_t *width,
                    int32_t *height) noexcept {
    Layout l;
    if (png == nullptr || !read_header(png, size, &l)) return kNotTaken;
    *width = static_cast<int32_t>(l.width);
    *height = static_cast<int32_t>(l.height);
    return ICON_OK;
}

int decode_plain(const uint8_t *png, std::size_t size, uint8_t *rgba, int32_t width,
                 int32_t height) noexcept {
    Layout l;
    if (!read_header(png, size, &l) || l.width != static_cast<uint32_t>(width) ||
        l.height != static_cast<uint32_t>(height) || !walk_chunks(png, size, &l))
        return kNotTaken;
    const std::size_t bpp_bits = std::size_t{channels_of(l.type)} * l.depth;
    const std::size_t bpp = bpp_bits < 8 ? 1 : bpp_bits / 8;
    const std::size_t row_bytes = (bpp_bits * l.width + 7) / 8;
    const std::size_t filtered = (1 + row_bytes) * l.height;
    // Image data too short to inflate to the rows is cut short or broken:
    // no storage is taken for it.
    if (static_cast<uint64_t>(l.data_bytes) * kDeflateBestRatio < filtered) return kNotTaken;

    // The image data in one piece: the one chunk's own, or the chunks'
    // data joined.
    const uint8_t *data = png + l.data_begin + 8;
    CPtr<uint8_t> joined;
    if (l.data_chunks > 1) {
        joined.reset(static_cast<uint8_t *>(std::malloc(l.data_bytes)));
        if (!joined) return ICON_ERR_MEMORY;
        std::size_t at = 0;
        for (std::size_t pos = l.data_begin; pos < l.data_end;) {
            const uint32_t length = load_be32(png + pos);
            std::memcpy(joined.get() + at, png + pos + 8, length);
            at += length;
            pos += kChunkFrame + length;
        }
        data = joined.get();
    }
    // Written whole by the inflate, so not cleared.
    const CPtr<uint8_t> rows(static_cast<uint8_t *>(std::malloc(filtered)));
    if (!rows) return ICON_ERR_MEMORY;
    const int inflated = inflate_whole(data, l.data_bytes, rows.get(), filtered);
    if (inflated != ICON_OK) return inflated;
    joined.reset();

    const std::size_t stride = std::size_t{4} * l.width;
    if (l.type == kRgba && l.depth == 8) {
        // The rows are undone straight into the picture, each on the one
        // above it there.
        for (uint32_t y = 0; y < l.height; ++y) {
            const uint8_t *in = rows.get() + (1 + row_bytes) * y;
            if (in[0] > kPaeth) return kNotTaken;
            uint8_t *out = rgba + stride * y;
            unfilter(in[0], in + 1, y > 0 ? out - stride : nullptr, out, row_bytes, bpp);
        }
        return ICON_OK;
    }
    uint8_t palette[256][4] = {};
    if (l.type == kPalette) {
        for (uint32_t i = 0; i < l.palette_entries; ++i) {
            std::memcpy(palette[i], l.palette + 3 * i, 3);
            palette[i][3] = i < l.trns_length ? l.trns[i] : 255;
        }
    }
    // Every other layout: each row is undone in place, then converted.
    for (uint32_t y = 0; y < l.height; ++y) {
        uint8_t *row = rows.get() + (1 + row_bytes) * y;
        if (row[0] > kPaeth) return kNotTaken;
        unfilter(row[0], row + 1, y > 0 ? row + 1 - (1 + row_bytes) : nullptr, row + 1, row_bytes,
                 bpp);
        if (!convert_row(l, row + 1, palette, rgba + stride * y)) return kNotTaken;
    }
    return ICON_OK;
}

}  // namespace iconlib::png

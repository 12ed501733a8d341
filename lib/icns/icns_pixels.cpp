// Pictures in and out of Apple icon chunks: the run coding of the 24-bit and
// ARGB planes, the old 1-, 4- and 8-bit pictures in the system palettes, and
// PNG streams through the caller's codec.
//
// The run coding (a variant of PackBits): a control byte c below 128 is
// followed by c + 1 bytes as they are; c of 128 or more by one byte that
// stands c - 125 times (3 to 130). The planes of a picture follow one another
// in one stream, each exactly width x height bytes: a run that passes the
// end of its plane is damage, not a run to cut, since the plane after it
// would start in the wrong place.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "../image/c_resources.hpp"
#include "icns_types.hpp"
#include "iconlib/icon_icns.h"

using namespace iconlib::icns;

namespace {

constexpr int kChannels = 4;  // R, G, B, A
constexpr uint8_t kOpaque = 255;
constexpr size_t kLiteralMax = 128;
constexpr size_t kRepeatMin = 3;
constexpr size_t kRepeatMax = 130;
constexpr unsigned kRepeatBias = 125;  // a control byte c >= 128 repeats c - 125 times

// The 16 colours of the system's 4-bit palette, 0xRRGGBB.
constexpr uint32_t kPalette4[16] = {
    0xFFFFFF, 0xFCF305, 0xFF6402, 0xDD0806, 0xF20884, 0x4600A5, 0x0000D4, 0x02ABEA,
    0x1FB714, 0x006411, 0x562C05, 0x90713A, 0xC0C0C0, 0x808080, 0x404040, 0x000000,
};

// The system's 8-bit palette: the 6 x 6 x 6 cube of 0xFF, 0xCC, ... 0x00 per
// channel (red slowest, each from light to dark) without its black, then ten
// shades each of red, green, blue and grey (0xEE, 0xDD, 0xBB, 0xAA, 0x88,
// 0x77, 0x55, 0x44, 0x22, 0x11: the values the cube does not have), then
// black.
struct Palette8 {
    uint32_t colour[256];
};
constexpr Palette8 make_palette8() {
    Palette8 p{};
    int k = 0;
    for (int r = 5; r >= 0; --r)
        for (int g = 5; g >= 0; --g)
            for (int b = 5; b >= 0; --b)
                if (r + g + b > 0)
                    p.colour[k++] = static_cast<uint32_t>(r * 0x33) << 16 |
                                    static_cast<uint32_t>(g * 0x33) << 8 |
                                    static_cast<uint32_t>(b * 0x33);
    constexpr uint32_t kShades[10] = {0xEE, 0xDD, 0xBB, 0xAA, 0x88, 0x77, 0x55, 0x44, 0x22, 0x11};
    for (int shift : {16, 8, 0})
        for (uint32_t s : kShades) p.colour[k++] = s << shift;
    for (uint32_t s : kShades) p.colour[k++] = s << 16 | s << 8 | s;
    p.colour[k++] = 0x000000;
    return p;
}
constexpr Palette8 kPalette8 = make_palette8();
static_assert(kPalette8.colour[0] == 0xFFFFFF && kPalette8.colour[214] == 0x000033 &&
                  kPalette8.colour[215] == 0xEE0000 && kPalette8.colour[245] == 0xEEEEEE &&
                  kPalette8.colour[255] == 0x000000,
              "the 8-bit system palette");

// One plane's decode: the status, the bytes of src read and the bytes of
// the plane written.
struct PlaneResult {
    int status;
    size_t used;
    size_t written;
};

PlaneResult decode_plane(const uint8_t *src, size_t size, uint8_t *dst, size_t count, size_t step) {
    size_t in = 0, out = 0;
    while (out < count) {
        if (in >= size) return {ICON_ERR_READ, in, out};
        const unsigned c = src[in++];
        if (c < 0x80) {
            const size_t n = c + 1;
            if (n > count - out) return {ICON_ERR_FORMAT, in - 1, out};
            const size_t have = size - in < n ? size - in : n;
            for (size_t k = 0; k < have; ++k) dst[(out + k) * step] = src[in + k];
            in += have;
            out += have;
            if (have < n) return {ICON_ERR_READ, in, out};
        } else {
            const size_t n = c - kRepeatBias;
            if (n > count - out) return {ICON_ERR_FORMAT, in - 1, out};
            if (in >= size) return {ICON_ERR_READ, in, out};
            const uint8_t v = src[in++];
            for (size_t k = 0; k < n; ++k) dst[(out + k) * step] = v;
            out += n;
        }
    }
    return {ICON_OK, in, out};
}

// Decodes consecutive planes into the channels given (indices into an RGBA
// pixel). Gives the status and the number of leading pixels every plane
// reached.
struct PlanesResult {
    int status;
    size_t complete;
};
PlanesResult decode_planes(const uint8_t *src, size_t size, uint8_t *rgba, size_t pixels,
                           const int *channels, int planes) {
    size_t complete = pixels;
    for (int p = 0; p < planes; ++p) {
        const PlaneResult r = decode_plane(src, size, rgba + channels[p], pixels, kChannels);
        src += r.used;
        size -= r.used;
        if (r.status != ICON_OK) return {r.status, r.written < complete ? r.written : complete};
    }
    return {ICON_OK, complete};
}

// The first chunk of a type, or null.
const IconIcnsChunk *find_chunk(const IconIcns *icns, uint32_t type) {
    for (uint32_t k = 0; k < icns->count; ++k)
        if (icns->chunks[k].type == type) return &icns->chunks[k];
    return nullptr;
}

void set_colour(uint8_t *pixel, uint32_t rgb) {
    pixel[0] = static_cast<uint8_t>(rgb >> 16);
    pixel[1] = static_cast<uint8_t>(rgb >> 8);
    pixel[2] = static_cast<uint8_t>(rgb);
}

// Alpha from an 8-bit mask chunk: opaque without one; a mask cut short
// leaves the pixels it does not reach transparent (ICON_ERR_READ).
int apply_mask8(const IconIcnsChunk *mask, uint8_t *rgba, size_t pixels) {
    if (mask == nullptr) {
        for (size_t k = 0; k < pixels; ++k) rgba[k * kChannels + 3] = kOpaque;
        return ICON_OK;
    }
    const size_t have = mask->data.size < pixels ? mask->data.size : pixels;
    for (size_t k = 0; k < pixels; ++k)
        rgba[k * kChannels + 3] = k < have ? mask->data.bytes[k] : 0;
    return have < pixels ? ICON_ERR_READ : ICON_OK;
}

// Alpha from a 1-bit mask plane (bit set: opaque), which starts at offset
// in data; pixels past the data are transparent (ICON_ERR_READ).
int apply_mask1(const IconData &data, size_t offset, uint8_t *rgba, int32_t width, int32_t height) {
    const size_t row_bytes = (static_cast<size_t>(width) + 7) / 8;
    int status = ICON_OK;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t at =
                offset + static_cast<size_t>(y) * row_bytes + static_cast<size_t>(x) / 8;
            uint8_t &alpha = rgba[(static_cast<size_t>(y) * width + x) * kChannels + 3];
            if (at >= data.size) {
                alpha = 0;
                status = ICON_ERR_READ;
            } else {
                alpha = (data.bytes[at] >> (7 - x % 8) & 1) ? kOpaque : 0;
            }
        }
    return status;
}

// The 1-, 4- and 8-bit pictures: rows top first, each packed to whole
// bytes, high bits first. A 1-bit pixel set is black; a 4- or 8-bit one is
// an index into the system palette. Pixels past the data are transparent.
int render_indexed(const IconData &data, int bits, uint8_t *rgba, int32_t width, int32_t height) {
    const size_t row_bytes = (static_cast<size_t>(width) * bits + 7) / 8;
    int status = ICON_OK;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t bit = static_cast<size_t>(x) * bits;
            const size_t at = static_cast<size_t>(y) * row_bytes + bit / 8;
            uint8_t *pixel = &rgba[(static_cast<size_t>(y) * width + x) * kChannels];
            if (at >= data.size) {
                status = ICON_ERR_READ;
                continue;
            }
            const unsigned index = data.bytes[at] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
            set_colour(pixel, bits == 1   ? (index ? 0x000000 : 0xFFFFFF)
                              : bits == 4 ? kPalette4[index]
                                          : kPalette8.colour[index]);
            pixel[3] = kOpaque;
        }
    return status;
}

int render_rle24(const IconIcns *icns, const IconIcnsChunk &chunk, const TypeInfo &info,
                 uint8_t *rgba) {
    const size_t pixels = static_cast<size_t>(chunk.width) * chunk.height;
    const IconData &data = chunk.data;
    if (data.size < info.skip) return ICON_ERR_READ;
    for (uint32_t k = 0; k < info.skip; ++k)
        if (data.bytes[k] != 0) return ICON_ERR_FORMAT;
    const uint8_t *src = data.bytes + info.skip;
    const size_t size = data.size - info.skip;
    // Data of exactly three bytes a pixel is the colour unpacked, red, green
    // and blue a pixel: writers store small pictures so, and Pillow reads
    // them so. Runs could come to that length too, but a writer that packs
    // makes them one byte longer when they would (ours does), and the other
    // reading turns every unpacked picture into noise.
    if (size == pixels * 3) {
        for (size_t k = 0; k < pixels; ++k) {
            std::memcpy(&rgba[k * kChannels], &src[k * 3], 3);
        }
        return apply_mask8(find_chunk(icns, info.mask), rgba, pixels);
    }
    static constexpr int kRgb[3] = {0, 1, 2};
    const PlanesResult r = decode_planes(src, size, rgba, pixels, kRgb, 3);
    const int masked = apply_mask8(find_chunk(icns, info.mask), rgba, pixels);
    for (size_t k = r.complete; k < pixels; ++k) std::memset(&rgba[k * kChannels], 0, kChannels);
    return r.status != ICON_OK ? r.status : masked;
}

int render_argb(const IconIcnsChunk &chunk, uint8_t *rgba) {
    const size_t pixels = static_cast<size_t>(chunk.width) * chunk.height;
    static constexpr int kArgb[4] = {3, 0, 1, 2};
    constexpr size_t kMagicSize = 4;
    const PlanesResult r = decode_planes(chunk.data.bytes + kMagicSize,
                                         chunk.data.size - kMagicSize, rgba, pixels, kArgb, 4);
    for (size_t k = r.complete; k < pixels; ++k) std::memset(&rgba[k * kChannels], 0, kChannels);
    return r.status;
}

// Packs one plane (as icon_icns_rle_encode).
size_t encode_plane(const uint8_t *src, size_t count, size_t step, uint8_t *dst) {
    auto at = [&](size_t k) { return src[k * step]; };
    size_t out = 0, i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < kRepeatMax && at(i + run) == at(i)) ++run;
        if (run >= kRepeatMin) {
            dst[out++] = static_cast<uint8_t>(run + kRepeatBias);
            dst[out++] = at(i);
            i += run;
            continue;
        }
        // Bytes as they are, up to the next run of three or more.
        const size_t start = i;
        while (i < count && i - start < kLiteralMax &&
               !(i + 2 < count && at(i) == at(i + 1) && at(i) == at(i + 2)))
            ++i;
        dst[out++] = static_cast<uint8_t>(i - start - 1);
        for (size_t k = start; k < i; ++k) dst[out++] = at(k);
    }
    return out;
}

// Runs exactly three bytes a pixel long would be read as unpacked colour:
// the first repeat run is written as bytes as they are instead, which makes
// the data two or more bytes longer. (Such data holds a repeat run: without
// one every byte is written with control bytes beside it.)
size_t lengthen_runs(uint8_t *runs, size_t size, size_t capacity) {
    size_t in = 0;
    while (in < size) {
        const unsigned c = runs[in];
        if (c < 0x80) {
            in += 1 + c + 1;
            continue;
        }
        const size_t n = c - kRepeatBias;
        const uint8_t v = runs[in + 1];
        const size_t first = n < kLiteralMax ? n : kLiteralMax;
        const size_t rest = n - first;
        const size_t grown = 1 + first + (rest > 0 ? 1 + rest : 0);
        if (size - 2 + grown > capacity) return size;
        std::memmove(runs + in + grown, runs + in + 2, size - in - 2);
        size_t out = in;
        runs[out++] = static_cast<uint8_t>(first - 1);
        for (size_t k = 0; k < first; ++k) runs[out++] = v;
        if (rest > 0) {
            runs[out++] = static_cast<uint8_t>(rest - 1);
            for (size_t k = 0; k < rest; ++k) runs[out++] = v;
        }
        return size - 2 + grown;
    }
    return size;
}

}  // namespace

int icon_icns_rle_decode(const uint8_t *src, size_t size, uint8_t *dst, size_t count, size_t step,
                         size_t *used) {
    const PlaneResult r = decode_plane(src, size, dst, count, step == 0 ? 1 : step);
    if (used != nullptr) *used = r.used;
    return r.status;
}

size_t icon_icns_rle_encode(const uint8_t *src, size_t count, size_t step, uint8_t *dst) {
    return encode_plane(src, count, step == 0 ? 1 : step, dst);
}

int icon_icns_render_rgba(const IconIcns *icns, uint32_t index, uint8_t *rgba,
                          const IconPngCodec *png) {
    if (icns == nullptr || index >= icns->count || rgba == nullptr) return ICON_ERR_FORMAT;
    const IconIcnsChunk &chunk = icns->chunks[index];
    if (chunk.width < 1 || chunk.height < 1) return ICON_ERR_FORMAT;
    const size_t pixels = static_cast<size_t>(chunk.width) * chunk.height;
    std::memset(rgba, 0, pixels * kChannels);
    const TypeInfo *info = type_info(chunk.type);
    switch (chunk.kind) {
        case ICON_ICNS_PNG:
            if (png == nullptr || png->decode == nullptr) return ICON_ERR_FORMAT;
            return png->decode(chunk.data.bytes, chunk.data.size, rgba, chunk.width, chunk.height);
        case ICON_ICNS_RLE24:
            return render_rle24(icns, chunk, *info, rgba);
        case ICON_ICNS_ARGB:
            return render_argb(chunk, rgba);
        case ICON_ICNS_MONO: {
            const int drawn = render_indexed(chunk.data, 1, rgba, chunk.width, chunk.height);
            const size_t plane = (static_cast<size_t>(chunk.width) + 7) / 8 * chunk.height;
            const int masked = apply_mask1(chunk.data, plane, rgba, chunk.width, chunk.height);
            return drawn != ICON_OK ? drawn : masked;
        }
        case ICON_ICNS_PALETTE4:
        case ICON_ICNS_PALETTE8: {
            const int bits = chunk.kind == ICON_ICNS_PALETTE4 ? 4 : 8;
            int status = render_indexed(chunk.data, bits, rgba, chunk.width, chunk.height);
            const IconIcnsChunk *mask = find_chunk(icns, info->mask);
            if (mask != nullptr) {
                const size_t plane = (static_cast<size_t>(chunk.width) + 7) / 8 * chunk.height;
                const int masked = apply_mask1(mask->data, plane, rgba, chunk.width, chunk.height);
                if (status == ICON_OK) status = masked;
            }
            // Pixels past the picture's data stay transparent.
            if (status != ICON_OK)
                for (size_t k = 0; k < pixels; ++k) {
                    const size_t at = (k % chunk.width * bits) / 8 +
                                      k / chunk.width * ((chunk.width * bits + 7) / 8);
                    if (at >= chunk.data.size) rgba[k * kChannels + 3] = 0;
                }
            return status;
        }
        default:
            return ICON_ERR_FORMAT;
    }
}

int icon_icns_append_picture(IconIcns *icns, uint32_t type, const uint8_t *rgba, int32_t width,
                             int32_t height, const IconPngCodec *png) {
    const TypeInfo *info = type_info(type);
    if (icns == nullptr || rgba == nullptr || info == nullptr || width != info->width ||
        height != info->height)
        return ICON_ERR_FORMAT;
    const size_t pixels = static_cast<size_t>(width) * height;
    switch (info->coding) {
        case Coding::Stream: {
            if (png == nullptr || png->encode == nullptr) return ICON_ERR_FORMAT;
            uint8_t *stream = nullptr;
            uint32_t size = 0;
            const int encoded = png->encode(rgba, width, height, &stream, &size);
            if (encoded != ICON_OK) return encoded;
            return append_owned(icns, type, stream, size);
        }
        case Coding::Rle24: {
            const size_t capacity = info->skip + 3 * ICON_ICNS_RLE_BOUND(pixels) + 2 * kLiteralMax;
            auto *runs = static_cast<uint8_t *>(std::malloc(capacity));
            if (runs == nullptr) return ICON_ERR_MEMORY;
            size_t size = info->skip;
            std::memset(runs, 0, info->skip);
            for (int c = 0; c < 3; ++c)
                size += encode_plane(rgba + c, pixels, kChannels, runs + size);
            if (size - info->skip == pixels * 3)
                size = info->skip +
                       lengthen_runs(runs + info->skip, size - info->skip, capacity - info->skip);
            return append_owned(icns, type, runs, size);
        }
        case Coding::Mask8: {
            auto *alpha = static_cast<uint8_t *>(std::malloc(pixels));
            if (alpha == nullptr) return ICON_ERR_MEMORY;
            for (size_t k = 0; k < pixels; ++k) alpha[k] = rgba[k * kChannels + 3];
            return append_owned(icns, type, alpha, pixels);
        }
        case Coding::Argb: {
            constexpr size_t kMagicSize = 4;
            const size_t capacity = kMagicSize + 4 * ICON_ICNS_RLE_BOUND(pixels);
            auto *runs = static_cast<uint8_t *>(std::malloc(capacity));
            if (runs == nullptr) return ICON_ERR_MEMORY;
            std::memcpy(runs, "ARGB", kMagicSize);
            size_t size = kMagicSize;
            for (int c : {3, 0, 1, 2})
                size += encode_plane(rgba + c, pixels, kChannels, runs + size);
            return append_owned(icns, type, runs, size);
        }
        default:
            return ICON_ERR_FORMAT;
    }
}

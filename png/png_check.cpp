// A quick check that a PNG stream of plain 8-bit RGBA rows is whole, for a
// stream that is to be copied as it stands: every chunk's CRC, the header,
// the order of the critical chunks, and the image data inflated whole (the
// filters are not undone) to exactly the rows the header describes, each
// with a filter type a reader knows. Undoing the filters cannot fail, so a
// stream that passes decodes whole.
#include <cstdlib>
#include <cstring>

#include "iconlib_png.h"
#include "image/c_resources.hpp"
#include "png_deflate.hpp"
#include "png_spng.hpp"
#include "png_stream.hpp"

namespace {

using iconlib::png::chunk_crc;
using iconlib::png::kChunkFrame;
using iconlib::png::kMaxChunkLength;
using iconlib::png::kSignature;
using iconlib::png::load_be32;

constexpr uint32_t kHeaderLength = 13;
constexpr uint8_t kDepth8 = 8, kColourRgba = 6;
constexpr uint8_t kLastFilterType = 4;  // None, Sub, Up, Average, Paeth

bool is_type(const uint8_t *chunk, const char *type) {
    return std::memcmp(chunk + 4, type, 4) == 0;
}

// The run of image data chunks, inflated whole once it is complete (at the
// first other chunk): exactly the rows of the header, each with a known
// filter type. ICON_OK, ICON_ERR_FORMAT or ICON_ERR_MEMORY.
[[nodiscard]] int check_rows(const uint8_t *png, std::size_t begin, std::size_t end,
                             std::size_t data_bytes, int chunks, uint64_t row_bytes,
                             uint64_t rows_total) {
    // Deflate codes at best 258 repeated bytes in 2 bits: shorter data
    // cannot hold the rows, and no storage is taken for them.
    if (static_cast<uint64_t>(data_bytes) * 1032 < rows_total) return ICON_ERR_FORMAT;
    const uint8_t *data = png + begin + 8;
    iconlib::CPtr<uint8_t> joined;
    if (chunks > 1) {
        joined.reset(static_cast<uint8_t *>(std::malloc(data_bytes)));
        if (!joined) return ICON_ERR_MEMORY;
        std::size_t at = 0;
        for (std::size_t pos = begin; pos < end;) {
            const uint32_t length = load_be32(png + pos);
            std::memcpy(joined.get() + at, png + pos + 8, length);
            at += length;
            pos += kChunkFrame + length;
        }
        data = joined.get();
    }
    const iconlib::CPtr<uint8_t> rows(
        static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(rows_total))));
    if (!rows) return ICON_ERR_MEMORY;
    const int inflated = iconlib::png::inflate_whole(data, data_bytes, rows.get(),
                                                     static_cast<std::size_t>(rows_total));
    if (inflated == ICON_ERR_MEMORY) return ICON_ERR_MEMORY;
    if (inflated != ICON_OK) return ICON_ERR_FORMAT;
    for (uint64_t at = 0; at < rows_total; at += row_bytes)
        if (rows.get()[at] > kLastFilterType) return ICON_ERR_FORMAT;
    return ICON_OK;
}

}  // namespace

extern "C" int icon_png_check_plain_stream(const uint8_t *png, uint32_t size, int32_t *width,
                                           int32_t *height) {
    if (png == nullptr || size < sizeof kSignature + kChunkFrame + kHeaderLength ||
        std::memcmp(png, kSignature, sizeof kSignature) != 0)
        return ICON_ERR_FORMAT;
    const uint8_t *ihdr = png + sizeof kSignature;
    if (load_be32(ihdr) != kHeaderLength || !is_type(ihdr, "IHDR")) return ICON_ERR_FORMAT;
    const uint8_t *h = ihdr + 8;
    const uint32_t w = load_be32(h), ht = load_be32(h + 4);
    if (w < 1 || w > ICON_PNG_MAX_SIDE || ht < 1 || ht > ICON_PNG_MAX_SIDE || h[8] != kDepth8 ||
        h[9] != kColourRgba || h[10] != 0 || h[11] != 0 || h[12] != 0)
        return ICON_ERR_FORMAT;

    const uint64_t row_bytes = 1 + uint64_t{4} * w;
    const uint64_t rows_total = row_bytes * ht;
    bool data_seen = false, data_done = false;
    std::size_t data_begin = 0, data_end = 0, data_bytes = 0;
    int data_chunks = 0;

    std::size_t pos = sizeof kSignature;
    for (;;) {
        if (size - pos < kChunkFrame) return ICON_ERR_READ;
        const uint8_t *chunk = png + pos;
        const uint32_t length = load_be32(chunk);
        if (length > kMaxChunkLength) return ICON_ERR_FORMAT;
        if (length > size - pos - kChunkFrame) return ICON_ERR_READ;
        const uint8_t *data = chunk + 8;
        if (chunk_crc(0, chunk + 4, std::size_t{4} + length) != load_be32(data + length))
            return ICON_ERR_FORMAT;
        const bool header = pos == sizeof kSignature;
        const bool image_data = !header && is_type(chunk, "IDAT");
        if (data_seen && !data_done && !image_data) {
            // The run of image data ends here.
            data_done = true;
            const int rows = check_rows(png, data_begin, data_end, data_bytes, data_chunks,
                                        row_bytes, rows_total);
            if (rows != ICON_OK) return rows;
        }
        pos += kChunkFrame + length;
        if (header) continue;  // checked above
        if (is_type(chunk, "IEND")) break;
        const bool critical = (chunk[4] & 0x20) == 0;
        if (image_data) {
            if (data_done) return ICON_ERR_FORMAT;  // image data chunks come in one run
            if (!data_seen) data_begin = pos - kChunkFrame - length;
            data_seen = true;
            data_end = pos;
            data_bytes += length;
            ++data_chunks;
        } else {
            // A critical chunk other than the palette (a suggestion for a
            // true-colour picture) is one a reader must understand.
            if (critical && !is_type(chunk, "PLTE")) return ICON_ERR_FORMAT;
            if (is_type(chunk, "PLTE") && data_seen) return ICON_ERR_FORMAT;
        }
    }
    if (!data_seen) return ICON_ERR_FORMAT;
    if (width != nullptr) *width = static_cast<int32_t>(w);
    if (height != nullptr) *height = static_cast<int32_t>(ht);
    return ICON_OK;
}

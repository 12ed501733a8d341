// A quick check that a PNG stream of plain 8-bit RGBA rows is whole, for a
// stream that is to be copied as it stands: every chunk's CRC, the header,
// the order of the critical chunks, and the image data inflated (into a small
// buffer, not into a picture) to exactly the rows the header describes, each
// with a filter type a reader knows. Undoing the filters cannot fail, so a
// stream that passes decodes whole; the check costs a third of a decode.
#include <zlib.h>

#include <cstring>

#include "iconlib_png.h"
#include "png_stream.hpp"

namespace {

using iconlib::png::kChunkFrame;
using iconlib::png::kMaxChunkLength;
using iconlib::png::kSignature;
using iconlib::png::load_be32;

constexpr uint32_t kHeaderLength = 13;
constexpr uint8_t kDepth8 = 8, kColourRgba = 6;
constexpr uint8_t kLastFilterType = 4;  // None, Sub, Up, Average, Paeth
constexpr std::size_t kScratch = 16384;

bool is_type(const uint8_t *chunk, const char *type) {
    return std::memcmp(chunk + 4, type, 4) == 0;
}

// The inflated image data as it arrives: its length so far against the
// rows' total, and the filter type byte that starts each row.
struct Rows {
    uint64_t row_bytes = 0;  // 1 + 4 * width
    uint64_t total = 0;
    uint64_t seen = 0;
    bool bad_filter = false;
    void take(const uint8_t *bytes, std::size_t n) {
        // The first row starts at 0; each following one row_bytes later.
        uint64_t next = (seen + row_bytes - 1) / row_bytes * row_bytes;
        for (; next < seen + n; next += row_bytes)
            if (bytes[next - seen] > kLastFilterType) bad_filter = true;
        seen += n;
    }
};

struct Inflater {
    z_stream z{};
    bool open = false;
    ~Inflater() {
        if (open) inflateEnd(&z);
    }
};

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

    Rows rows;
    rows.row_bytes = 1 + uint64_t{4} * w;
    rows.total = rows.row_bytes * ht;
    Inflater inflater;
    if (inflateInit(&inflater.z) != Z_OK) return ICON_ERR_MEMORY;
    inflater.open = true;
    uint8_t scratch[kScratch];
    bool data_seen = false, data_done = false, stream_end = false;

    std::size_t pos = sizeof kSignature;
    for (;;) {
        if (size - pos < kChunkFrame) return ICON_ERR_READ;
        const uint8_t *chunk = png + pos;
        const uint32_t length = load_be32(chunk);
        if (length > kMaxChunkLength) return ICON_ERR_FORMAT;
        if (length > size - pos - kChunkFrame) return ICON_ERR_READ;
        const uint8_t *data = chunk + 8;
        const auto crc = static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), chunk + 4, length + 4));
        if (crc != load_be32(data + length)) return ICON_ERR_FORMAT;
        const bool header = pos == sizeof kSignature;
        pos += kChunkFrame + length;
        if (header) continue;  // checked above
        if (is_type(chunk, "IEND")) break;
        const bool critical = (chunk[4] & 0x20) == 0;
        if (is_type(chunk, "IDAT")) {
            if (data_done) return ICON_ERR_FORMAT;  // image data chunks come in one run
            data_seen = true;
            if (stream_end && length > 0) return ICON_ERR_FORMAT;  // data after the end
            inflater.z.next_in = const_cast<Bytef *>(data);
            inflater.z.avail_in = length;
            // Until the chunk is used up and zlib holds nothing more back.
            while (!stream_end) {
                inflater.z.next_out = scratch;
                inflater.z.avail_out = sizeof scratch;
                const int z = inflate(&inflater.z, Z_NO_FLUSH);
                if (z == Z_MEM_ERROR) return ICON_ERR_MEMORY;
                if (z != Z_OK && z != Z_STREAM_END && z != Z_BUF_ERROR) return ICON_ERR_FORMAT;
                const std::size_t produced = sizeof scratch - inflater.z.avail_out;
                if (produced > rows.total - rows.seen) return ICON_ERR_FORMAT;
                rows.take(scratch, produced);
                if (z == Z_STREAM_END) {
                    stream_end = true;
                    if (inflater.z.avail_in > 0) return ICON_ERR_FORMAT;
                }
                if (inflater.z.avail_in == 0 && inflater.z.avail_out > 0) break;
                if (z == Z_BUF_ERROR) break;
            }
        } else {
            if (data_seen) data_done = true;
            // A critical chunk other than the palette (a suggestion for a
            // true-colour picture) is one a reader must understand.
            if (critical && !is_type(chunk, "PLTE")) return ICON_ERR_FORMAT;
            if (is_type(chunk, "PLTE") && data_seen) return ICON_ERR_FORMAT;
        }
    }
    if (!data_seen || !stream_end || rows.seen != rows.total) return ICON_ERR_FORMAT;
    if (rows.bad_filter) return ICON_ERR_FORMAT;
    if (width != nullptr) *width = static_cast<int32_t>(w);
    if (height != nullptr) *height = static_cast<int32_t>(ht);
    return ICON_OK;
}

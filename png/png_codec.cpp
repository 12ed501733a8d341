// The PNG codec record over libspng.
#include <cstring>
#include <limits>

#include "iconlib_png.h"
#include "image/c_resources.hpp"
#include "png_deflate.hpp"
#include "png_spng.hpp"
#include "png_stream.hpp"

namespace iconlib::png {

namespace {

using iconlib::CPtr;

constexpr std::size_t kChannels = 4;  // R, G, B, A

// Whether the bytes start like a PNG stream: ICON_OK when the signature is
// there, ICON_ERR_READ when they are a proper beginning of it, else
// ICON_ERR_FORMAT (libspng reads the signature and the header together, so
// a short file that is no PNG at all would otherwise count as cut short).
[[nodiscard]] int signature_status(const uint8_t *png, std::size_t size) noexcept {
    const std::size_t n = size < sizeof kSignature ? size : sizeof kSignature;
    if (n == 0 || std::memcmp(png, kSignature, n) != 0) return ICON_ERR_FORMAT;
    return size < sizeof kSignature ? ICON_ERR_READ : ICON_OK;
}

// A stream that ends inside a chunk, closed so that its image data can be
// read as far as it goes: the whole chunks, then the cut chunk with its
// length set to the data bytes present and a CRC of 0 (CRCs of critical
// chunks are then not checked). Null when the stream ends on a chunk
// boundary or no storage is had.
[[nodiscard]] CPtr<uint8_t> close_cut_stream(const uint8_t *png, std::size_t size,
                                             std::size_t *closed_size) noexcept {
    if (size <= sizeof kSignature) return CPtr<uint8_t>();
    std::size_t pos = sizeof kSignature;
    while (size - pos >= kChunkFrame) {
        const uint32_t length = load_be32(png + pos);
        if (length > kMaxChunkLength || length > size - pos - kChunkFrame) break;
        pos += kChunkFrame + length;
    }
    if (pos == size) return CPtr<uint8_t>();
    // From pos: a chunk cut short, or a frame of fewer than 12 bytes.
    const std::size_t data = size - pos > 8 ? size - pos - 8 : 0;
    CPtr<uint8_t> closed(static_cast<uint8_t *>(std::malloc(pos + kChunkFrame + data)));
    if (!closed) return closed;
    std::memcpy(closed.get(), png, pos);
    if (data == 0) {
        *closed_size = pos;
        return closed;
    }
    std::memcpy(closed.get() + pos, png + pos, 8 + data);
    store_be32(closed.get() + pos, static_cast<uint32_t>(data));
    store_be32(closed.get() + pos + 8 + data, 0);
    *closed_size = pos + kChunkFrame + data;
    return closed;
}

// Ancillary chunks (text, profiles, unknown chunks) are limited to what an
// icon could reasonably carry; the image data is bounded by the picture.
constexpr std::size_t kChunkLimit = 16u * 1024u * 1024u;
constexpr std::size_t kChunkCacheLimit = 64u * 1024u * 1024u;

[[nodiscard]] bool side_ok(int64_t side) noexcept {
    return side >= 1 && side <= ICON_PNG_MAX_SIDE;
}

// A decoder on the stream with the limits set.
[[nodiscard]] int open_decoder(const uint8_t *png, std::size_t size, Context *out) noexcept {
    const int start = signature_status(png, size);
    if (start != ICON_OK) return start;
    Context ctx = new_context(0);
    if (!ctx) return ICON_ERR_MEMORY;
    int e = spng_set_png_buffer(ctx.get(), png, size);
    if (e == 0) e = spng_set_image_limits(ctx.get(), ICON_PNG_MAX_SIDE, ICON_PNG_MAX_SIDE);
    if (e == 0) e = spng_set_chunk_limits(ctx.get(), kChunkLimit, kChunkCacheLimit);
    if (e != 0) return status_of(e);
    *out = std::move(ctx);
    return ICON_OK;
}

extern "C" int codec_decode(const uint8_t *png, uint32_t size, uint8_t *rgba, int32_t width,
                            int32_t height) {
    return decode(png, size, rgba, width, height);
}

// The stream: signature, header, one image data chunk holding the whole
// zlib stream of the filtered rows (png_deflate.cpp), end. The rows are
// deflated straight into the stream's storage, the frames written around
// them.
extern "C" int codec_encode(const uint8_t *rgba, int32_t width, int32_t height, uint8_t **png,
                            uint32_t *size) {
    if (rgba == nullptr || png == nullptr || size == nullptr || !side_ok(width) || !side_ok(height))
        return ICON_ERR_FORMAT;
    constexpr std::size_t kHeaderChunk = kChunkFrame + 13;
    constexpr std::size_t kBefore = sizeof kSignature + kHeaderChunk + 8;  // + IDAT length, type
    constexpr std::size_t kAfter = 4 + kChunkFrame;                        // IDAT CRC, IEND
    CPtr<uint8_t> out;
    std::size_t data = 0;
    const int status =
        deflate_rgba_rows(rgba, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                          kBefore, kAfter, &out, &data);
    if (status != ICON_OK) return status;
    const std::size_t total = kBefore + data + kAfter;
    if (data > kMaxChunkLength || total > std::numeric_limits<uint32_t>::max())
        return ICON_ERR_MEMORY;
    uint8_t *p = out.get();
    std::memcpy(p, kSignature, sizeof kSignature);
    uint8_t header[13];
    rgba_header(static_cast<uint32_t>(width), static_cast<uint32_t>(height), header);
    p = put_chunk(p + sizeof kSignature, "IHDR", header, sizeof header);
    store_be32(p, static_cast<uint32_t>(data));
    std::memcpy(p + 4, "IDAT", 4);
    store_be32(p + 8 + data, chunk_crc(0, p + 4, 4 + data));
    put_chunk(p + 8 + data + 4, "IEND", nullptr, 0);
    *png = out.release();
    *size = static_cast<uint32_t>(total);
    return ICON_OK;
}

constexpr IconPngCodec kCodec = {&codec_decode, &codec_encode};

}  // namespace

int status_of(int spng_error) noexcept {
    switch (spng_error) {
        case SPNG_OK:
            return ICON_OK;
        case SPNG_EMEM:
            return ICON_ERR_MEMORY;
        case SPNG_IO_EOF:
        case SPNG_EOF:
            return ICON_ERR_READ;
        default:
            return ICON_ERR_FORMAT;
    }
}

int read_size(const uint8_t *png, std::size_t size, int32_t *width, int32_t *height) noexcept {
    if (png == nullptr) return ICON_ERR_FORMAT;
    if (read_plain_size(png, size, width, height) == ICON_OK) return ICON_OK;
    Context ctx;
    int status = open_decoder(png, size, &ctx);
    if (status != ICON_OK) return status;
    spng_ihdr ihdr{};
    status = status_of(spng_get_ihdr(ctx.get(), &ihdr));
    if (status != ICON_OK) return status;
    if (!side_ok(ihdr.width) || !side_ok(ihdr.height)) return ICON_ERR_FORMAT;
    *width = static_cast<int32_t>(ihdr.width);
    *height = static_cast<int32_t>(ihdr.height);
    return ICON_OK;
}

namespace {

// Decodes into rgba (already cleared); rows decoded before a failure stay.
[[nodiscard]] int decode_rows(const uint8_t *png, std::size_t size, uint8_t *rgba, int32_t width,
                              int32_t height, bool unchecked_crc) noexcept {
    const std::size_t stride = static_cast<std::size_t>(width) * kChannels;
    const std::size_t length = stride * static_cast<std::size_t>(height);
    Context ctx;
    int status = open_decoder(png, size, &ctx);
    if (status != ICON_OK) return status;
    if (unchecked_crc) {
        status = status_of(spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE));
        if (status != ICON_OK) return status;
    }
    spng_ihdr ihdr{};
    status = status_of(spng_get_ihdr(ctx.get(), &ihdr));
    if (status != ICON_OK) return status;
    if (ihdr.width != static_cast<uint32_t>(width) || ihdr.height != static_cast<uint32_t>(height))
        return ICON_ERR_FORMAT;
    std::size_t needed = 0;
    status = status_of(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &needed));
    if (status != ICON_OK) return status;
    if (needed != length) return ICON_ERR_FORMAT;

    // Gamma is not applied: icon readers show the stored values as they are.
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        // Interlaced rows arrive pass by pass; the whole picture is decoded
        // at once, and a failure leaves nothing half drawn.
        const int e = spng_decode_image(ctx.get(), rgba, length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        if (e != 0) std::memset(rgba, 0, length);
        return status_of(e);
    }
    int e = spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8,
                              SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE);
    if (e != 0) return status_of(e);
    for (int32_t row = 0; row < height; ++row) {
        e = spng_decode_row(ctx.get(), rgba + stride * static_cast<std::size_t>(row), stride);
        if (e == SPNG_EOI) break;
        if (e != 0) return status_of(e);
    }
    return ICON_OK;
}

}  // namespace

int decode(const uint8_t *png, std::size_t size, uint8_t *rgba, int32_t width,
           int32_t height) noexcept {
    if (png == nullptr || rgba == nullptr || !side_ok(width) || !side_ok(height))
        return ICON_ERR_FORMAT;
    const int plain = decode_plain(png, size, rgba, width, height);
    if (plain == ICON_OK) return ICON_OK;
    if (plain == ICON_ERR_MEMORY) {
        std::memset(rgba, 0,
                    static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        return ICON_ERR_MEMORY;
    }
    return decode_with_libspng(png, size, rgba, width, height);
}

int decode_with_libspng(const uint8_t *png, std::size_t size, uint8_t *rgba, int32_t width,
                        int32_t height) noexcept {
    if (png == nullptr || rgba == nullptr || !side_ok(width) || !side_ok(height))
        return ICON_ERR_FORMAT;
    const std::size_t length =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * kChannels;
    std::memset(rgba, 0, length);
    const int status = decode_rows(png, size, rgba, width, height, false);
    if (status != ICON_ERR_READ) return status;
    // Cut short: libspng wants each chunk whole before it inflates any of
    // it, so the rows the stream does hold are read from a closed copy.
    std::size_t closed_size = 0;
    const CPtr<uint8_t> closed = close_cut_stream(png, size, &closed_size);
    if (closed) {
        std::memset(rgba, 0, length);
        if (decode_rows(closed.get(), closed_size, rgba, width, height, true) == ICON_ERR_MEMORY)
            std::memset(rgba, 0, length);
    }
    return ICON_ERR_READ;
}

}  // namespace iconlib::png

extern "C" const IconPngCodec *icon_png_codec(void) {
    return &iconlib::png::kCodec;
}

// Test support for pictures: kept images built from byte arrays, a builder of
// bitmap blocks whose planes are packed here (not by the code under test),
// pictures as vectors, and a stand-in PNG codec.
#ifndef ICONLIB_TESTS_PICTURE_PICTURE_SUPPORT_HPP
#define ICONLIB_TESTS_PICTURE_PICTURE_SUPPORT_HPP

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iconlib.h"

namespace pictures {

using Bytes = std::vector<uint8_t>;

struct ImageFree {
    void operator()(IconImage *image) const { icon_free(image); }
};
using ImagePtr = std::unique_ptr<IconImage, ImageFree>;

// A new kept image holding a copy of bytes, as the reader would give it.
inline ImagePtr kept_image(const Bytes &bytes) {
    ImagePtr image(icon_new(0, 0, 0));
    image->kept.bytes = static_cast<uint8_t *>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(image->kept.bytes, bytes.data(), bytes.size());
    image->kept.size = static_cast<uint32_t>(bytes.size());
    return image;
}

inline void put_u16(Bytes &b, std::size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put_u32(Bytes &b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline void append_u32(Bytes &b, uint32_t v) {
    b.resize(b.size() + 4);
    put_u32(b, b.size() - 4, v);
}

// A bitmap header of header_size bytes (at least 40; the rest zero).
inline Bytes bitmap_header(int32_t width, int32_t bi_height, uint16_t bits,
                           uint32_t compression = 0, uint32_t header_size = 40,
                           uint32_t clr_used = 0) {
    Bytes b(header_size < 40 ? 40 : header_size, 0);
    put_u32(b, 0, header_size);
    put_u32(b, 4, uint32_t(width));
    put_u32(b, 8, uint32_t(bi_height));
    put_u16(b, 12, 1);
    put_u16(b, 14, bits);
    put_u32(b, 16, compression);
    put_u32(b, 32, clr_used);
    return b;
}

// Appends height rows of width stored values of `bits` each, bottom row first,
// each row padded to whole 32-bit words: depths up to 8 packed from the most
// significant bit, 16/24/32 as little-endian numbers. value(x, y) with y = 0
// the top row of the picture.
inline void append_rows(Bytes &b, int width, int height, int bits,
                        const std::function<uint32_t(int, int)> &value) {
    const std::size_t stride = 4 * ((std::size_t(width) * bits + 31) / 32);
    for (int y = height - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = value(x, y);
            if (bits >= 16) {
                for (int i = 0; i < bits / 8; ++i) row[x * (bits / 8) + i] = uint8_t(v >> (8 * i));
            } else {
                for (int i = 0; i < bits; ++i) {
                    const std::size_t bit = std::size_t(x) * bits + i;
                    if ((v >> (bits - 1 - i)) & 1) row[bit / 8] |= uint8_t(0x80 >> (bit % 8));
                }
            }
        }
        b.insert(b.end(), row.begin(), row.end());
    }
}

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::string text(Rgba p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02x%02x%02x/%02x", p.r, p.g, p.b, p.a);
    return buffer;
}

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Rgba at(int x, int y) const {
        const uint8_t *p = &rgba[(std::size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    void set(int x, int y, Rgba c) {
        uint8_t *p = &rgba[(std::size_t(y) * width + x) * 4];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = c.a;
    }
};

inline Picture blank(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.assign(std::size_t(width) * height * 4, 0);
    return p;
}

inline Picture make_picture(int width, int height, const std::function<Rgba(int, int)> &pixel) {
    Picture p = blank(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p.set(x, y, pixel(x, y));
    return p;
}

// The image rendered into a picture of icon_picture_size, and the status.
inline Picture render(const IconImage *image, int *status, const IconPngCodec *png = nullptr) {
    const IconSize size = icon_picture_size(image);
    Picture p = blank(size.width, size.height);
    // One spare byte past the picture, so that an empty size still has storage.
    p.rgba.push_back(0xA5);
    *status = icon_render_rgba(image, p.rgba.data(), png);
    EXPECT_EQ(p.rgba.back(), 0xA5) << "wrote past the picture";
    p.rgba.pop_back();
    return p;
}

// "" when the pictures are identical; else the first difference.
inline std::string differ(const Picture &expected, const Picture &actual) {
    if (expected.width != actual.width || expected.height != actual.height)
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
               ", expected " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height);
    for (int y = 0; y < expected.height; ++y)
        for (int x = 0; x < expected.width; ++x)
            if (!(expected.at(x, y) == actual.at(x, y)))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                       text(actual.at(x, y)) + ", expected " + text(expected.at(x, y));
    return "";
}

// A stand-in PNG codec for the core's tests: its "PNG" is the signature, a
// real IHDR chunk (8-bit RGBA), one private chunk "tEST" holding the RGBA
// bytes as they are, and IEND; CRCs are zero (nothing here checks them).
inline void put_be(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline Bytes fake_png(const uint8_t *rgba, int32_t width, int32_t height) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const uint32_t data = uint32_t(width) * uint32_t(height) * 4;
    Bytes b(signature, signature + 8);
    auto chunk = [&b](const char *type, const uint8_t *bytes, uint32_t length) {
        const std::size_t at = b.size();
        b.resize(at + 12 + length, 0);
        put_be(&b[at], length);
        std::memcpy(&b[at + 4], type, 4);
        if (length > 0) std::memcpy(&b[at + 8], bytes, length);
    };
    uint8_t ihdr[13] = {};
    put_be(ihdr, uint32_t(width));
    put_be(ihdr + 4, uint32_t(height));
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 6;  // RGBA
    chunk("IHDR", ihdr, 13);
    chunk("tEST", rgba, data);
    chunk("IEND", nullptr, 0);
    return b;
}

inline int fake_decode(const uint8_t *png, uint32_t size, uint8_t *rgba, int32_t width,
                       int32_t height) {
    const uint32_t data = uint32_t(width) * uint32_t(height) * 4;
    const uint32_t at = 8 + 25 + 8;  // signature, IHDR chunk, tEST head
    if (size < at || std::memcmp(png + at - 4, "tEST", 4) != 0) return ICON_ERR_FORMAT;
    const uint32_t held = size - at < data ? size - at : data;
    std::memcpy(rgba, png + at, held);
    return held == data ? ICON_OK : ICON_ERR_READ;
}

inline int fake_encode(const uint8_t *rgba, int32_t width, int32_t height, uint8_t **png,
                       uint32_t *size) {
    const Bytes b = fake_png(rgba, width, height);
    *png = static_cast<uint8_t *>(std::malloc(b.size()));
    if (*png == nullptr) return ICON_ERR_MEMORY;
    std::memcpy(*png, b.data(), b.size());
    *size = uint32_t(b.size());
    return ICON_OK;
}

inline const IconPngCodec *fake_codec() {
    static const IconPngCodec codec = {fake_decode, fake_encode};
    return &codec;
}

}  // namespace pictures

#endif

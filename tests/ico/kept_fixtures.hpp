// Test support for kept entries: true-colour bitmap blocks and valid PNG
// streams built byte by byte, and ICO files that hold any blocks at all.
#ifndef ICONLIB_TESTS_ICO_KEPT_FIXTURES_HPP
#define ICONLIB_TESTS_ICO_KEPT_FIXTURES_HPP

#include <cstdint>
#include <vector>

#include "chunk_crc.hpp"
#include "ico_fixtures.hpp"

namespace fixtures {

// A bitmap block: 40-byte header, colour_table entries, the colour plane of
// deterministic bytes and (with_mask) an AND mask with every fifth pixel set.
inline Bytes bitmap_block(int width, int height, uint16_t bits, bool with_mask = true,
                          uint32_t compression = 0, uint32_t colour_table = 0) {
    Bytes b;
    append_u32(b, 40);
    append_u32(b, uint32_t(width));
    append_u32(b, uint32_t(2 * height));
    append_u16(b, 1);
    append_u16(b, bits);
    append_u32(b, compression);
    for (int i = 0; i < 5; ++i) append_u32(b, 0);
    const uint32_t masks = compression == 3 ? 3 : compression == 6 ? 4 : 0;
    const uint32_t masks_value[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    for (uint32_t i = 0; i < masks; ++i) append_u32(b, masks_value[i]);
    const uint32_t entries = colour_table != 0 ? colour_table : bits <= 8 ? (1u << bits) : 0;
    put_u32(b, 32, colour_table);
    for (uint32_t i = 0; i < entries; ++i) append_u32(b, 0x00102030u * (i + 1));
    const std::size_t colour = std::size_t(height) * stride(width, bits);
    for (std::size_t i = 0; i < colour; ++i) b.push_back(uint8_t(i * 37 + 11));
    if (with_mask)
        for (int y = 0; y < height; ++y) {
            Bytes row(stride(width, 1), 0);
            for (int x = 0; x < width; ++x)
                if ((x + y) % 5 == 0) row[std::size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
            b.insert(b.end(), row.begin(), row.end());
        }
    return b;
}

// ---- PNG ----------------------------------------------------------------------

inline void append_be32(Bytes &b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

inline void append_png_chunk(Bytes &png, const char *type, const Bytes &data) {
    append_be32(png, uint32_t(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    append_be32(png, test_support::chunk_crc32(png.data() + start, png.size() - start));
}

// A valid PNG stream of an 8-bit RGBA picture (rows top first), its image
// data stored uncompressed in a zlib stream.
inline Bytes png_stream(int width, int height, const Bytes &rgba) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes png(signature, signature + 8);
    Bytes ihdr;
    append_be32(ihdr, uint32_t(width));
    append_be32(ihdr, uint32_t(height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    append_png_chunk(png, "IHDR", ihdr);
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        const auto row = rgba.begin() + long(std::size_t(y) * width * 4);
        raw.insert(raw.end(), row, row + long(width) * 4);
    }
    Bytes z = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back(uint8_t(n));
        z.push_back(uint8_t(n >> 8));
        z.push_back(uint8_t(~n));
        z.push_back(uint8_t(~n >> 8));
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
        at += n;
    } while (at < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    append_be32(z, (b << 16) | a);
    append_png_chunk(png, "IDAT", z);
    append_png_chunk(png, "IEND", {});
    return png;
}

// A deterministic RGBA picture with some transparent pixels.
inline Bytes rgba_pattern(int width, int height) {
    Bytes rgba(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 29 + 3);
    for (std::size_t p = 0; p < rgba.size() / 4; p += 3) rgba[4 * p + 3] = 0;
    return rgba;
}

inline Bytes small_png(int width = 2, int height = 2) {
    return png_stream(width, height, rgba_pattern(width, height));
}

// ---- files of raw blocks ----------------------------------------------------------

struct RawEntry {
    Bytes block;
    IconDirEntry entry{};        // Location and BytesInRes filled in unless kept below
    bool keep_size = false;      // leave entry.BytesInRes as set
    bool keep_location = false;  // leave entry.Location as set
};

// A file whose blocks lie back to back after the directory, in entry order.
inline Bytes raw_ico(uint16_t res_type, std::vector<RawEntry> entries) {
    Bytes out;
    append_u16(out, 0);
    append_u16(out, res_type);
    append_u16(out, uint16_t(entries.size()));
    uint32_t location = 6 + 16 * uint32_t(entries.size());
    for (RawEntry &r : entries) {
        if (!r.keep_size) r.entry.BytesInRes = uint32_t(r.block.size());
        if (!r.keep_location) r.entry.Location = location;
        location += uint32_t(r.block.size());
        const IconDirEntry &e = r.entry;
        out.insert(out.end(), {e.Width, e.Height, e.ColourCount, e.Reserved});
        append_u16(out, e.hs.x);
        append_u16(out, e.hs.y);
        append_u32(out, e.BytesInRes);
        append_u32(out, e.Location);
    }
    for (const RawEntry &r : entries) out.insert(out.end(), r.block.begin(), r.block.end());
    return out;
}

// A directory entry for a picture of w x h (256 stored as 0).
inline IconDirEntry entry_for(int w, int h, uint8_t colours = 0) {
    IconDirEntry e{};
    e.Width = uint8_t(w);
    e.Height = uint8_t(h);
    e.ColourCount = colours;
    return e;
}

inline RawEntry raw_entry(Bytes block, int w, int h) {
    RawEntry r;
    r.block = std::move(block);
    r.entry = entry_for(w, h);
    return r;
}

// The block of a FixtureImage as a raw entry with its own directory entry.
inline RawEntry raw_of(const FixtureImage &img) {
    RawEntry r;
    r.block = img.block();
    r.entry = img.entry;
    return r;
}

inline Bytes kept_bytes(const IconImage *image) {
    return Bytes(image->kept.bytes, image->kept.bytes + image->kept.size);
}

inline Bytes file_slice(const Bytes &file, std::size_t at, std::size_t n) {
    if (at >= file.size()) return {};
    return Bytes(file.begin() + long(at), file.begin() + long(std::min(file.size(), at + n)));
}

}  // namespace fixtures

#endif

// ICO files built byte by byte for tests: whole files of bytes and the open
// descriptor count, little-endian fields, planes packed with the row
// primitives (not with the plane routines that tests check), a directory and
// data blocks laid out as the file format has them, and a few standard
// pictures and files.
#ifndef ICONLIB_TESTS_ICO_BUILDER_HPP
#define ICONLIB_TESTS_ICO_BUILDER_HPP

#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "iconlib.h"

namespace ico_builder {

using Bytes = std::vector<uint8_t>;

// ---- files of bytes ------------------------------------------------------------

inline void write_file(const std::string &path, const Bytes &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

inline Bytes read_file(const std::string &path) {
    Bytes bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

// Open file descriptors of this process.
inline int open_fds() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
        --n;  // the directory stream itself
    }
    return n;
}

// ---- little-endian bytes ---------------------------------------------------

inline void put_u16(Bytes &b, std::size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put_u32(Bytes &b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
inline uint16_t get_u16(const Bytes &b, std::size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}
inline uint32_t get_u32(const Bytes &b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
inline void append_u16(Bytes &b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void append_u32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

inline uint32_t stride(int width, int bits) {
    return 4 * ((uint32_t(width) * bits + 31) / 32);
}

// ---- planes through the row primitives ---------------------------------------

// Pixels of one picture, column-major like a PixelMatrix: at(x, y).
struct Picture {
    int width = 0, height = 0;
    std::vector<int32_t> cells;
    Picture() = default;
    Picture(int w, int h) : width(w), height(h), cells(std::size_t(w) * h, 0) {}
    int32_t &at(int x, int y) { return cells[std::size_t(x) * height + y]; }
    int32_t at(int x, int y) const { return cells[std::size_t(x) * height + y]; }
};

// The colour (or mask) plane of a picture, packed pixel by pixel with
// row_push_front from the last pixel of each row to the first, rows bottom-up.
inline Bytes primitive_plane(const Picture &p, int bits, bool mask) {
    if (mask) bits = 1;
    const uint32_t words = (uint32_t(p.width) * bits + 31) / 32;
    Bytes plane(std::size_t(p.height) * words * 4, 0);
    if (words == 0) return plane;
    for (int y = p.height - 1, r = 0; y >= 0; --y, ++r)
        for (int x = p.width - 1; x >= 0; --x) {
            const int32_t v = p.at(x, y);
            const int value = mask ? (v < 0 ? 1 : 0) : (v < 0 ? ~v : v);
            row_push_front(plane.data() + std::size_t(r) * words * 4, words, bits, value);
        }
    return plane;
}

// Unpacks through row_pop_front: the colour plane into fresh indices, or the
// mask plane over the indices already in the picture.
inline void primitive_unpack(Bytes plane, Picture &p, int bits, bool mask) {
    if (mask) bits = 1;
    const uint32_t words = (uint32_t(p.width) * bits + 31) / 32;
    if (words == 0) {
        for (auto &c : p.cells) c = 0;
        return;
    }
    for (int y = p.height - 1, r = 0; y >= 0; --y, ++r)
        for (int x = 0; x < p.width; ++x) {
            const int v = row_pop_front(plane.data() + std::size_t(r) * words * 4, words, bits);
            if (!mask)
                p.at(x, y) = v;
            else if (v == 1)
                p.at(x, y) = ~p.at(x, y);
        }
}

// ---- ICO files built byte by byte -------------------------------------------

struct FixtureImage {
    IconDirEntry entry{};               // BytesInRes and Location set by build_ico
    BitmapInfoHeader header{};          // the standard header of the picture
    std::vector<PaletteEntry> palette;  // as many entries as are stored
    Bytes colour, mask;                 // the stored planes
    bool keep_location = false;         // leave entry.Location as set
    bool keep_size = false;             // leave entry.BytesInRes as set
    Bytes block() const {
        Bytes b;
        append_u32(b, header.biSize);
        append_u32(b, uint32_t(header.biWidth));
        append_u32(b, uint32_t(header.biHeight));
        append_u16(b, header.biPlanes);
        append_u16(b, header.biBitCount);
        append_u32(b, header.biCompression);
        append_u32(b, header.biSizeImage);
        append_u32(b, uint32_t(header.biXPelsPerMeter));
        append_u32(b, uint32_t(header.biYPelsPerMeter));
        append_u32(b, header.biClrUsed);
        append_u32(b, header.biClrImportant);
        for (const PaletteEntry &e : palette) {
            b.push_back(e.blue);
            b.push_back(e.green);
            b.push_back(e.red);
            b.push_back(e.reserved);
        }
        b.insert(b.end(), colour.begin(), colour.end());
        b.insert(b.end(), mask.begin(), mask.end());
        return b;
    }
};

// A standard image of the picture at `bits`, with 2^bits palette entries of
// distinct colours; the planes come from the row primitives.
inline FixtureImage standard_image(const Picture &p, int bits) {
    FixtureImage img;
    const int colours = 1 << bits;
    img.entry.Width = uint8_t(p.width);
    img.entry.Height = uint8_t(p.height);
    img.entry.ColourCount = uint8_t(colours);
    img.header = BitmapInfoHeader{40, p.width, 2 * p.height, 1, uint16_t(bits), 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < colours; ++i)
        img.palette.push_back(PaletteEntry{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0});
    img.colour = primitive_plane(p, bits, false);
    img.mask = primitive_plane(p, bits, true);
    return img;
}

// The header, the directory and the blocks back to back after it.
inline Bytes build_ico(uint16_t res_type, std::vector<FixtureImage> images,
                       uint16_t count_override = 0, bool use_override = false) {
    Bytes out;
    append_u16(out, 0);
    append_u16(out, res_type);
    append_u16(out, use_override ? count_override : uint16_t(images.size()));
    uint32_t location = 6 + 16 * uint32_t(images.size());
    std::vector<Bytes> blocks;
    for (FixtureImage &img : images) {
        blocks.push_back(img.block());
        if (!img.keep_size) img.entry.BytesInRes = uint32_t(blocks.back().size());
        if (!img.keep_location) img.entry.Location = location;
        location += uint32_t(blocks.back().size());
        const IconDirEntry &e = img.entry;
        out.push_back(e.Width);
        out.push_back(e.Height);
        out.push_back(e.ColourCount);
        out.push_back(e.Reserved);
        append_u16(out, e.hs.x);
        append_u16(out, e.hs.y);
        append_u32(out, e.BytesInRes);
        append_u32(out, e.Location);
    }
    for (const Bytes &b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A picture with a deterministic pattern of indices below 2^bits, every
// third pixel masked.
inline Picture pattern(int width, int height, int bits, unsigned seed = 1) {
    Picture p(width, height);
    const unsigned colours = 1u << bits;
    unsigned s = seed;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            s = s * 1103515245u + 12345u;
            const int32_t index = int32_t((s >> 16) % colours);
            p.at(x, y) = ((x + 2 * y) % 3 == 0) ? ~index : index;
        }
    return p;
}

// The reference file: one 32 x 32 icon of 16 colours, 766 bytes.
inline Bytes reference_file() {
    return build_ico(1, {standard_image(pattern(32, 32, 4), 4)});
}

// Three images at depths 1, 3 and 8, widths 7, 32 and 33.
inline Bytes three_image_file() {
    return build_ico(
        1, {standard_image(pattern(7, 5, 1, 2), 1), standard_image(pattern(32, 4, 3, 3), 3),
            standard_image(pattern(33, 3, 8, 4), 8)});
}

}  // namespace ico_builder

#endif

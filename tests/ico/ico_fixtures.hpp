// Test support for the ICO tests: files in a scratch directory, open-file
// counting, the byte-level ICO builder of tests/support, the scoped document,
// and a reference model of the reader that works on bytes in memory.
#ifndef ICONLIB_TESTS_ICO_FIXTURES_HPP
#define ICONLIB_TESTS_ICO_FIXTURES_HPP

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ico_builder.hpp"
#include "iconlib.h"
#include "scoped_document.hpp"
#include "scratch_dir.hpp"

namespace fixtures {

// The byte-level builder (tests/support/ico_builder.hpp) is part of the
// fixtures.
using namespace ico_builder;

// ---- files -----------------------------------------------------------------

// A scratch directory, removed with its files at the end of its scope.
struct TempDir : test_support::ScratchDir {
    TempDir() : ScratchDir("iconlib-ico") {}
};

// ---- documents -----------------------------------------------------------------

// The scoped document, which also adds pictures as images.
struct Doc : test_support::ScopedDocument {
    using ScopedDocument::add;
    using ScopedDocument::ScopedDocument;
    // Appends a new image of the picture with `colours` palette entries.
    IconImage *add(const Picture &p, int colours) {
        IconImage *img = icon_new(p.width, p.height, colours);
        if (!img) return nullptr;
        for (int i = 0; i < colours; ++i)
            img->palette.entries[i] =
                PaletteEntry{uint8_t(i * 3), uint8_t(i * 5), uint8_t(255 - i), 0};
        for (int x = 0; x < p.width; ++x)
            for (int y = 0; y < p.height; ++y) img->pixel.cols[x][y] = p.at(x, y);
        return append(img);
    }
};

inline Picture picture_of(const IconImage *img) {
    Picture p(img->pixel.width, img->pixel.height);
    for (int x = 0; x < p.width; ++x)
        for (int y = 0; y < p.height; ++y) p.at(x, y) = img->pixel.cols[x][y];
    return p;
}

// ---- the reader, as a reference model on bytes in memory -----------------------

struct ModelImage {
    IconDirEntry ih{};
    BitmapInfoHeader bmih{};
    int status = ICON_OK;
    std::vector<PaletteEntry> palette;
    Picture pixels;
};
struct ModelLoad {
    int status = ICON_OK;
    std::vector<ModelImage> images;
};

// Reads the file the straightforward way: one record at a time from a byte
// array, short reads counted in whole records as a stream read counts them,
// planes unpacked with row_pop_front. New storage is zero.
inline ModelLoad model_load(const Bytes &file) {
    ModelLoad out;
    std::size_t pos = 0;
    // Whole records of `size` bytes that a read of `count` of them gets.
    auto read = [&](std::size_t size, std::size_t count, Bytes *into) {
        const std::size_t avail = pos < file.size() ? file.size() - pos : 0;
        const std::size_t whole = std::min(count, avail / size);
        if (into) into->assign(file.begin() + long(pos), file.begin() + long(pos + whole * size));
        pos += std::min(avail, size * count);
        return whole;
    };
    auto fail = [&](int status) {
        out.status = status;
        out.images.clear();
        return out;
    };
    if (file.size() >= 2 && file[0] == 0x4D && file[1] == 0x5A) return fail(ICON_ERR_EXECUTABLE);
    Bytes b;
    if (read(6, 1, &b) != 1) return fail(ICON_ERR_READ);
    const uint16_t reserved = get_u16(b, 0), type = get_u16(b, 2), count = get_u16(b, 4);
    if (reserved != 0 || (type != 1 && type != 2)) return fail(ICON_ERR_FORMAT);
    Bytes dir;
    if (read(16, count, &dir) != count) return fail(ICON_ERR_READ);
    for (std::size_t i = 0; i < count; ++i) {
        IconDirEntry e{dir[16 * i],
                       dir[16 * i + 1],
                       dir[16 * i + 2],
                       dir[16 * i + 3],
                       {get_u16(dir, 16 * i + 4), get_u16(dir, 16 * i + 6)},
                       get_u32(dir, 16 * i + 8),
                       get_u32(dir, 16 * i + 12)};
        pos = e.Location;
        if (read(40, 1, &b) != 1) return fail(ICON_ERR_READ);
        BitmapInfoHeader h{get_u32(b, 0),  int32_t(get_u32(b, 4)),  int32_t(get_u32(b, 8)),
                           get_u16(b, 12), get_u16(b, 14),          get_u32(b, 16),
                           get_u32(b, 20), int32_t(get_u32(b, 24)), int32_t(get_u32(b, 28)),
                           get_u32(b, 32), get_u32(b, 36)};
        if (h.biBitCount > 8) return fail(ICON_ERR_MEMORY);
        if ((e.Width == 0) != (e.Height == 0)) return fail(ICON_ERR_MEMORY);
        if (out.images.size() == 126) return fail(ICON_ERR_FORMAT);
        ModelImage img;
        img.ih = e;
        img.bmih = h;
        const int bits = h.biBitCount;
        const std::size_t colours = std::size_t(1) << bits;
        img.palette.assign(colours, PaletteEntry{0, 0, 0, 0});
        img.pixels = Picture(e.Width, e.Height);
        const std::size_t got = read(4, colours, &b);
        for (std::size_t k = 0; k < got; ++k)
            img.palette[k] = PaletteEntry{b[4 * k], b[4 * k + 1], b[4 * k + 2], b[4 * k + 3]};
        if (got != colours) {
            img.status = ICON_ERR_READ;
        } else {
            if (h.biSize != 40 || h.biPlanes != 1 || h.biCompression != 0 || h.biWidth != e.Width ||
                h.biHeight != 2 * e.Height)
                img.status = ICON_WARN_HEADER;
            for (const PaletteEntry &pe : img.palette)
                if (pe.reserved != 0) {
                    img.status = ICON_WARN_PALETTE;
                    break;
                }
            for (int mask = 0; mask < 2; ++mask) {
                const int pb = mask ? 1 : bits;
                const uint32_t s = stride(e.Width, pb);
                if (s * e.Height == 0) {
                    for (auto &c : img.pixels.cells) c = 0;
                    continue;
                }
                if (read(s, e.Height, &b) != e.Height) {
                    img.status = ICON_ERR_READ;
                    break;
                }
                primitive_unpack(b, img.pixels, pb, mask != 0);
            }
        }
        out.images.push_back(img);
    }
    return out;
}

}  // namespace fixtures

#endif

// Helpers for the iconconv tests: running the program, pictures written as
// PNG files, icon files loaded and rendered back.
#ifndef ICONLIB_TESTS_TOOLS_ICONCONV_SUPPORT_HPP
#define ICONLIB_TESTS_TOOLS_ICONCONV_SUPPORT_HPP

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "chunk_crc.hpp"
#include "iconlib.h"
#include "iconlib_png.h"
#include "scoped_document.hpp"
#include "tool_run.h"

namespace iconconv_test {

using Bytes = std::vector<uint8_t>;

struct Picture {
    int width = 0, height = 0;
    Bytes rgba;
};

inline tool_test::ProcessResult iconconv(const std::vector<std::string> &args,
                                         const std::string &cwd = "") {
    return tool_test::run_process(ICONCONV_PATH, args, "", cwd);
}

// A picture of the given sides whose opaque pixels take `colours` distinct
// colours (0: random colours and random alpha), every seventh pixel fully
// transparent when `holes`.
inline Picture make_picture(int w, int h, int colours, bool holes, unsigned seed) {
    std::mt19937 gen(seed);
    Picture p{w, h, Bytes(std::size_t(w) * h * 4)};
    for (int i = 0; i < w * h; ++i) {
        uint8_t *px = &p.rgba[std::size_t(i) * 4];
        if (colours == 0) {
            for (int c = 0; c < 4; ++c) px[c] = uint8_t(gen());
            continue;
        }
        const int k = i % colours;
        px[0] = uint8_t(k * 97 + 13), px[1] = uint8_t(k * 57 + 200), px[2] = uint8_t(k / 3 * 31);
        px[3] = 255;
        if (holes && i % 7 == 3) px[0] = px[1] = px[2] = px[3] = 0;
    }
    return p;
}

// The names in a directory.
inline std::vector<std::string> names_in(const std::string &path) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path))
        names.push_back(e.path().filename().string());
    return names;
}

inline void write_png(const std::string &path, const Picture &p) {
    if (icon_png_write_file(path.c_str(), p.rgba.data(), p.width, p.height) != ICON_OK)
        std::abort();
}

inline bool read_png(const std::string &path, Picture *p) {
    uint8_t *rgba = nullptr;
    int32_t w = 0, h = 0;
    if (icon_png_read_file(path.c_str(), &rgba, &w, &h) != ICON_OK) return false;
    p->width = w, p->height = h;
    p->rgba.assign(rgba, rgba + std::size_t(w) * h * 4);
    std::free(rgba);
    return true;
}

// Every fully transparent pixel as 0, 0, 0, 0: what an icon's masked pixel shows.
inline Bytes clear_transparent(Bytes rgba) {
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
        if (rgba[i + 3] == 0) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
    return rgba;
}

// A loaded file: each image's kind, bits, picture and kept bytes.
struct LoadedImage {
    int kind = -1, bits = -1, status = -1;
    IconHotspot hotspot{0, 0};
    Picture picture;
    Bytes kept;
    // A palette image's palette and matrix, column by column.
    std::vector<uint32_t> palette;
    std::vector<int32_t> matrix;
};

inline bool load(const std::string &path, std::vector<LoadedImage> *images,
                 int *res_type = nullptr) {
    test_support::ScopedDocument scoped(0);
    IconDocument &doc = scoped.doc;
    if (ico_load(&doc, path.c_str()) != ICON_OK) return false;
    if (res_type != nullptr) *res_type = doc.nh.ResType;
    images->clear();
    for (IconImage *im = doc.head.next; im != nullptr && im != &doc.head; im = im->next) {
        LoadedImage l;
        l.kind = icon_kind(im);
        l.bits = icon_picture_bits(im);
        l.status = im->status;
        l.hotspot = im->ih.hs;
        const IconSize size = icon_picture_size(im);
        l.picture.width = size.width, l.picture.height = size.height;
        l.picture.rgba.assign(std::size_t(size.width) * size.height * 4, 0);
        if (!l.picture.rgba.empty() &&
            icon_render_rgba(im, l.picture.rgba.data(), icon_png_codec()) != ICON_OK)
            l.picture.rgba.clear();
        if (im->kept.bytes != nullptr)
            l.kept.assign(im->kept.bytes, im->kept.bytes + im->kept.size);
        for (int32_t i = 0; im->palette.entries != nullptr && i < im->palette.count; ++i) {
            const PaletteEntry e = im->palette.entries[i];
            l.palette.push_back(uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue);
        }
        for (int32_t x = 0; im->pixel.cols != nullptr && x < im->pixel.width; ++x)
            for (int32_t y = 0; y < im->pixel.height; ++y) l.matrix.push_back(im->pixel.cols[x][y]);
        images->push_back(std::move(l));
    }
    return true;
}

// A PNG stream with the width and height in its header changed and the
// header's CRC made right again, so that a reader takes the new sides.
inline std::string with_png_sides(std::string s, uint32_t width, uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        s[16 + i] = char(width >> (24 - 8 * i));
        s[20 + i] = char(height >> (24 - 8 * i));
    }
    // The header chunk's type and data: bytes 12 to 28.
    const uint32_t c =
        test_support::chunk_crc32(reinterpret_cast<const uint8_t *>(s.data()) + 12, 17);
    for (int i = 0; i < 4; ++i) s[29 + i] = char(c >> (24 - 8 * i));
    return s;
}

// The file at path is a cursor file of `count` images, each with the hotspot
// (x, y).
inline void expect_cursor_hotspots(const std::string &path, std::size_t count, int x, int y) {
    std::vector<LoadedImage> images;
    int res_type = 0;
    ASSERT_TRUE(load(path, &images, &res_type));
    EXPECT_EQ(res_type, 2);
    ASSERT_EQ(images.size(), count);
    for (const LoadedImage &image : images) {
        EXPECT_EQ(image.hotspot.x, x);
        EXPECT_EQ(image.hotspot.y, y);
    }
}

}  // namespace iconconv_test

#endif

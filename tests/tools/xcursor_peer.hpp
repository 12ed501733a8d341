// Xcursor output beside libXcursor, for the iconconv tests: what
// libXcursor reads from a file (through xcursor_dump, a small C program) and
// what an Xcursor file made of a .cur or .ani file must hold.
#ifndef ICONLIB_TESTS_TOOLS_XCURSOR_PEER_HPP
#define ICONLIB_TESTS_TOOLS_XCURSOR_PEER_HPP

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../ani/ani_builder.hpp"
#include "iconlib.h"
#include "iconlib_png.h"
#include "peer_support.hpp"
#include "scoped_document.hpp"
#include "tool_run.h"

namespace xcursor_peer {

using ani_builder::Bytes;

inline bool exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

inline void write_file(const std::string &path, const Bytes &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<long>(bytes.size()));
}

inline Bytes read_bytes(const std::string &path) {
    const std::string s = peers::read_file(path);
    return Bytes(s.begin(), s.end());
}

// One image as libXcursor reads it.
struct XImage {
    unsigned size = 0, width = 0, height = 0, xhot = 0, yhot = 0, delay = 0;
    std::vector<uint32_t> pixels;  // premultiplied ARGB
    bool operator==(const XImage &o) const {
        return size == o.size && width == o.width && height == o.height && xhot == o.xhot &&
               yhot == o.yhot && delay == o.delay && pixels == o.pixels;
    }
};

inline std::ostream &operator<<(std::ostream &os, const XImage &x) {
    return os << x.size << " " << x.width << "x" << x.height << " at " << x.xhot << "," << x.yhot
              << " " << x.delay << " ms";
}

// libXcursor's reading of the file; false when it refuses it.
inline bool libxcursor_images(const std::string &path, std::vector<XImage> *images) {
    const tool_test::ProcessResult r = tool_test::run_process(XCURSOR_DUMP_PATH, {path}, "");
    if (r.status != 0) return false;
    std::istringstream in(r.out);
    XImage x;
    while (in >> x.size >> x.width >> x.height >> x.xhot >> x.yhot >> x.delay) {
        std::string hex;
        in >> hex;
        x.pixels.clear();
        for (std::size_t i = 0; i + 8 <= hex.size(); i += 8)
            x.pixels.push_back(static_cast<uint32_t>(std::stoul(hex.substr(i, 8), nullptr, 16)));
        images->push_back(x);
    }
    return true;
}

inline uint32_t premultiplied(const uint8_t *px) {
    const uint32_t a = px[3];
    const auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (pre(px[0]) << 16) | (pre(px[1]) << 8) | pre(px[2]);
}

// A palette cursor's pixels as an Xcursor image shows them: a masked pixel
// whose colour is not black (which Windows draws by inverting the screen)
// opaque black, and a transparent pixel with such a pixel left, right,
// above or below it opaque white.
inline void show_inverted(const IconImage *image, Bytes *rgba) {
    if (icon_kind(image) != ICON_KIND_PALETTE || image->pixel.cols == nullptr) return;
    const int w = image->pixel.width, h = image->pixel.height;
    const auto inverted = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= w || y >= h) return false;
        const int32_t v = image->pixel.cols[x][y];
        if (v >= 0 || ~v >= image->palette.count) return false;
        const PaletteEntry e = image->palette.entries[~v];
        return e.red != 0 || e.green != 0 || e.blue != 0;
    };
    const Bytes before = *rgba;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *px = &(*rgba)[(std::size_t(y) * w + x) * 4];
            if (inverted(x, y)) {
                px[0] = px[1] = px[2] = 0, px[3] = 255;
            } else if (before[(std::size_t(y) * w + x) * 4 + 3] == 0 &&
                       (inverted(x - 1, y) || inverted(x + 1, y) || inverted(x, y - 1) ||
                        inverted(x, y + 1))) {
                px[0] = px[1] = px[2] = px[3] = 255;
            }
        }
}

// What an Xcursor file made of the .ani or .cur file must hold: for each
// nominal size (increasing), for each step, the best image of that size in
// the step's frame (most bits, first of equals), its hotspot, and the step's
// time rounded to milliseconds.
inline std::vector<XImage> expected_images(const std::string &path) {
    ani_builder::ScopedAnimation a;
    const Bytes bytes = read_bytes(path);
    std::vector<std::vector<const IconImage *>> frames;
    std::vector<std::pair<uint32_t, uint32_t>> steps;
    test_support::ScopedDocument single(0);
    bool cursor = true;
    if (icon_ani_load_memory(a.get(), bytes.data(), bytes.size()) == ICON_OK) {
        for (uint32_t f = 0; f < a->frame_count; ++f) {
            frames.emplace_back();
            for (const IconImage *i = a->frames[f].document->head.next; i->index != -1; i = i->next)
                frames.back().push_back(i);
        }
        steps = ani_builder::steps_of(a.a);
        cursor = true;
    } else {
        EXPECT_EQ(ico_load_memory(single.get(), bytes.data(), bytes.size()), ICON_OK);
        cursor = single->nh.ResType == 2;
        frames.emplace_back();
        for (const IconImage *i = single->head.next; i->index != -1; i = i->next)
            frames.back().push_back(i);
        steps.emplace_back(0, 0);
    }
    std::map<unsigned, std::vector<XImage>> by_size;
    for (const auto &[frame, jiffies] : steps) {
        std::map<unsigned, std::pair<int, const IconImage *>> best;
        for (const IconImage *i : frames[frame]) {
            const IconSize s = icon_picture_size(i);
            const unsigned nominal = static_cast<unsigned>(std::max(s.width, s.height));
            const auto found = best.find(nominal);
            if (found == best.end() || found->second.first < icon_picture_bits(i))
                best[nominal] = {icon_picture_bits(i), i};
        }
        for (const auto &[nominal, chosen] : best) {
            const IconImage *i = chosen.second;
            const IconSize s = icon_picture_size(i);
            Bytes rgba(static_cast<std::size_t>(s.width) * s.height * 4);
            EXPECT_EQ(icon_render_rgba(i, rgba.data(), icon_png_codec()), ICON_OK);
            show_inverted(i, &rgba);
            XImage x;
            x.size = nominal;
            x.width = static_cast<unsigned>(s.width);
            x.height = static_cast<unsigned>(s.height);
            x.xhot = cursor ? i->ih.hs.x : 0;
            x.yhot = cursor ? i->ih.hs.y : 0;
            x.delay = static_cast<unsigned>((uint64_t{jiffies} * 1000 + 30) / 60);
            for (std::size_t p = 0; p < rgba.size(); p += 4)
                x.pixels.push_back(premultiplied(&rgba[p]));
            by_size[nominal].push_back(x);
        }
    }
    std::vector<XImage> all;
    for (auto &[nominal, images] : by_size) all.insert(all.end(), images.begin(), images.end());
    return all;
}

// An .ani of frames holding two sizes each (16 and 24, hotspots per frame),
// stepping forwards and back at varied rates.
inline Bytes two_size_animation() {
    using namespace ani_builder;
    std::vector<Bytes> icons;
    for (int f = 0; f < 4; ++f) {
        std::vector<CursorPicture> pictures;
        for (int side : {16, 24}) {
            Bytes rgba = pattern(side, side, f + side);
            // Partial alpha in one corner, so premultiplication shows.
            for (int k = 0; k < 8; ++k) rgba[(std::size_t(side) * (side - 1) + k) * 4 + 3] = 100;
            pictures.push_back(
                {rgba, side,
                 IconHotspot{static_cast<uint16_t>(f + 1), static_cast<uint16_t>(side / 2)}});
        }
        const Bytes file = cursor_file_of_bitmaps(pictures);
        EXPECT_FALSE(file.empty());
        icons.push_back(chunk("icon", file));
    }
    return riff({anih(4, 6, 5, 3), numbers("rate", {1, 2, 3, 7, 11, 60}),
                 numbers("seq ", {0, 1, 2, 3, 2, 1}), list("LIST", "fram", icons)});
}

// A 16 x 16 cursor of one bit, drawn as Windows draws its text cursors: a
// bar and two serifs of pixels that invert the screen (mask 1, colour
// white), one opaque black pixel at (0, 0), the rest transparent (mask 1,
// colour black). Hotspot 7, 8.
inline Bytes inverting_cursor() {
    const int side = 16, stride = 4;  // a row of 16 bits, padded to 4 bytes
    const auto inverted = [](int x, int y) {
        return ((x == 7 || x == 8) && y >= 2 && y <= 13) ||
               ((y == 2 || y == 13) && x >= 5 && x <= 10);
    };
    Bytes xor_bits(std::size_t(side) * stride, 0), and_bits(std::size_t(side) * stride, 0);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const std::size_t row = std::size_t(side - 1 - y) * stride;  // bottom row first
            const uint8_t bit = uint8_t(0x80 >> (x % 8));
            const bool black = x == 0 && y == 0;
            if (!black) and_bits[row + std::size_t(x / 8)] |= bit;
            if (inverted(x, y)) xor_bits[row + std::size_t(x / 8)] |= bit;
        }
    Bytes file;
    const auto u16 = [&file](uint32_t v) {
        file.push_back(uint8_t(v)), file.push_back(uint8_t(v >> 8));
    };
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const uint32_t bytes = 40 + 8 + uint32_t(xor_bits.size() + and_bits.size());
    u16(0), u16(2), u16(1);  // a cursor file of one image
    file.push_back(side), file.push_back(side), file.push_back(2), file.push_back(0);
    u16(7), u16(8), u32(bytes), u32(22);                // hotspot, size, offset
    u32(40), u32(side), u32(side * 2), u16(1), u16(1);  // the bitmap header
    for (int k = 0; k < 6; ++k) u32(0);
    u32(0), u32(0x00FFFFFF);  // black, white
    file.insert(file.end(), xor_bits.begin(), xor_bits.end());
    file.insert(file.end(), and_bits.begin(), and_bits.end());
    return file;
}

}  // namespace xcursor_peer

#endif

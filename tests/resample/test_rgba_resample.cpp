// Resampling into true-colour images against a model of area averaging on
// premultiplied alpha in real numbers: each target cell the overlap-weighted
// mean of alpha, and of colour weighted by alpha as well. Every cell within 1
// of the model; a uniform picture keeps its colour exactly; equal sides copy.
// And a true-colour source into a palette image, through its colours.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.hpp"

namespace {

using ImagePtr = iconlib::Image;

// The source as 0xAARRGGBB cells, column-major like a matrix.
struct Cells {
    int32_t w, h;
    std::vector<uint32_t> v;
    uint32_t at(int32_t x, int32_t y) const { return v[std::size_t(x) * h + y]; }
};

Cells cells_of(const IconImage *image) {
    const IconSize s = icon_picture_size(image);
    std::vector<uint8_t> rgba(std::size_t(s.width) * s.height * 4);
    EXPECT_EQ(icon_render_rgba(image, rgba.data(), nullptr), ICON_OK);
    Cells c{s.width, s.height, std::vector<uint32_t>(std::size_t(s.width) * s.height)};
    for (int32_t x = 0; x < s.width; ++x)
        for (int32_t y = 0; y < s.height; ++y) {
            const uint8_t *p = &rgba[(std::size_t(y) * s.width + x) * 4];
            c.v[std::size_t(x) * s.height + y] =
                uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    return c;
}

// Where [lo, hi) and [a, a + 1) overlap, and by how much.
double overlap(double lo, double hi, int32_t a) {
    const double l = lo > a ? lo : a, r = hi < a + 1 ? hi : a + 1;
    return r > l ? r - l : 0;
}

// The model's cell (X, Y) of a tw x th target: alpha, red, green, blue as
// real numbers 0 to 255.
std::vector<double> model_cell(const Cells &s, int32_t tw, int32_t th, int32_t X, int32_t Y) {
    const double x0 = double(X) * s.w / tw, x1 = double(X + 1) * s.w / tw;
    const double y0 = double(Y) * s.h / th, y1 = double(Y + 1) * s.h / th;
    double area = 0, alpha = 0, r = 0, g = 0, b = 0;
    for (int32_t i = int32_t(x0); i < s.w && i < x1; ++i)
        for (int32_t j = int32_t(y0); j < s.h && j < y1; ++j) {
            const double w = overlap(x0, x1, i) * overlap(y0, y1, j);
            const uint32_t c = s.at(i, j);
            const double a = c >> 24;
            area += w;
            alpha += w * a;
            r += w * a * ((c >> 16) & 0xFF);
            g += w * a * ((c >> 8) & 0xFF);
            b += w * a * (c & 0xFF);
        }
    if (alpha == 0) return {0, 0, 0, 0};
    return {alpha / area, r / alpha, g / alpha, b / alpha};
}

// Checks every cell of the target against the model of the source; gives
// the number of cells with some alpha.
int expect_model(const Cells &source, const IconImage *target) {
    int shown = 0;
    const int32_t tw = target->pixel.width, th = target->pixel.height;
    for (int32_t X = 0; X < tw; ++X)
        for (int32_t Y = 0; Y < th; ++Y) {
            const std::vector<double> m = model_cell(source, tw, th, X, Y);
            const auto c = uint32_t(target->pixel.cols[X][Y]);
            const double a = c >> 24;
            EXPECT_NEAR(a, m[0], 1.0) << X << "," << Y;
            if (a == 0) {
                EXPECT_EQ(c, 0u) << "a transparent cell is 0 throughout";
                continue;
            }
            ++shown;
            EXPECT_NEAR((c >> 16) & 0xFF, m[1], 1.0) << X << "," << Y;
            EXPECT_NEAR((c >> 8) & 0xFF, m[2], 1.0) << X << "," << Y;
            EXPECT_NEAR(c & 0xFF, m[3], 1.0) << X << "," << Y;
        }
    return shown;
}

ImagePtr random_rgba(std::mt19937 &rng, int32_t w, int32_t h) {
    ImagePtr image(icon_new_rgba(w, h));
    std::uniform_int_distribution<uint32_t> word;
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) {
            uint32_t v = word(rng);
            const uint32_t kind = v % 5;
            if (kind == 0) v &= 0x00FFFFFFu;  // transparent, with colour bits
            if (kind == 1) v |= 0xFF000000u;
            image->pixel.cols[x][y] = int32_t(v);
        }
    return image;
}

TEST(RgbaResample, SeededRandomPicturesMatchThePremultipliedAreaModel) {
    std::mt19937 rng(19);
    std::uniform_int_distribution<int32_t> side(1, 40);
    const int32_t sizes[][4] = {{255, 255, 254, 254}, {256, 256, 16, 16}, {3, 1, 256, 2},
                                {1, 1, 5, 7},         {17, 17, 255, 255}, {256, 1, 1, 256}};
    for (int n = 0; n < 60; ++n) {
        int32_t sw, sh, tw, th;
        if (n < 6) {
            sw = sizes[n][0], sh = sizes[n][1], tw = sizes[n][2], th = sizes[n][3];
        } else {
            sw = side(rng), sh = side(rng), tw = side(rng), th = side(rng);
        }
        SCOPED_TRACE(std::to_string(sw) + "x" + std::to_string(sh) + " to " + std::to_string(tw) +
                     "x" + std::to_string(th));
        ImagePtr source = random_rgba(rng, sw, sh);
        ImagePtr target(icon_new_rgba(tw, th));
        ASSERT_EQ(icon_resample(target.get(), source.get()), target.get());
        const Cells cells = cells_of(source.get());
        if (sw == tw && sh == th) {
            EXPECT_EQ(cells_of(target.get()).v, cells.v) << "equal sides copy";
        } else {
            expect_model(cells, target.get());
        }
    }
}

TEST(RgbaResample, AUniformPictureKeepsItsColourExactlyAtEverySize) {
    const uint32_t colours[] = {0xFF7F3A01u, 0x807F3A01u, 0x01FFFFFFu, 0x00000000u};
    for (const uint32_t colour : colours) {
        for (int32_t s = 1; s <= 256; s += 15) {
            ImagePtr source(icon_new_rgba(s, 257 - s));
            for (int32_t x = 0; x < s; ++x)
                for (int32_t y = 0; y < 257 - s; ++y) source->pixel.cols[x][y] = int32_t(colour);
            for (const int32_t t : {1, 7, 100, 256}) {
                ImagePtr target(icon_new_rgba(t, 300 - t > 256 ? 256 : 300 - t));
                icon_resample(target.get(), source.get());
                for (int32_t x = 0; x < target->pixel.width; ++x)
                    for (int32_t y = 0; y < target->pixel.height; ++y)
                        ASSERT_EQ(uint32_t(target->pixel.cols[x][y]), colour)
                            << s << " to " << t << " at " << x << "," << y;
            }
        }
    }
}

TEST(RgbaResample, AnySourceThroughItsPicture) {
    // A palette image (masked pixels transparent, an index past the palette
    // opaque black) and a kept 32-bit bitmap; the target itself at equal
    // sides stays as it is.
    ImagePtr palette(icon_new(7, 5, 3));
    palette->palette.entries[1] = PaletteEntry{10, 200, 30, 0};
    palette->palette.entries[2] = PaletteEntry{255, 255, 255, 0};
    for (int32_t x = 0; x < 7; ++x)
        for (int32_t y = 0; y < 5; ++y) palette->pixel.cols[x][y] = (x + y) % 5 - 1;
    std::mt19937 rng(3);
    ImagePtr made = random_rgba(rng, 9, 6);
    std::vector<uint8_t> rgba(9 * 6 * 4);
    ASSERT_EQ(icon_render_rgba(made.get(), rgba.data(), nullptr), ICON_OK);
    ImagePtr bitmap(icon_bitmap_from_rgba(rgba.data(), 9, 6));
    for (const IconImage *source : {palette.get(), bitmap.get()}) {
        ImagePtr target(icon_new_rgba(4, 11));
        icon_resample(target.get(), source);
        EXPECT_GT(expect_model(cells_of(source), target.get()), 0);
    }
    ImagePtr self = random_rgba(rng, 20, 20);
    const Cells before = cells_of(self.get());
    icon_resample(self.get(), self.get());
    EXPECT_EQ(cells_of(self.get()).v, before.v);
}

TEST(RgbaResample, WithoutAPictureOrStorageTheTargetStaysAsItWas) {
    std::mt19937 rng(5);
    ImagePtr source = random_rgba(rng, 30, 20);
    ImagePtr target = random_rgba(rng, 13, 17);
    const Cells before = cells_of(target.get());
    // A kept PNG needs a codec, which the resampler does not have.
    ImagePtr png(icon_new(0, 0, 0));
    static const uint8_t stream[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png->kept.bytes = static_cast<uint8_t *>(std::malloc(sizeof stream));
    std::memcpy(png->kept.bytes, stream, sizeof stream);
    png->kept.size = sizeof stream;
    EXPECT_EQ(icon_resample(target.get(), png.get()), nullptr);
    EXPECT_EQ(cells_of(target.get()).v, before.v);
    const long live = seam::live();
    IconImage *given = target.get();
    const long allocations =
        seam::for_each_failure([&] { given = icon_resample(target.get(), source.get()); },
                               [&](long k) {
                                   EXPECT_EQ(given, nullptr) << k;
                                   EXPECT_EQ(cells_of(target.get()).v, before.v) << k;
                                   EXPECT_EQ(seam::live(), live) << k;
                               });
    EXPECT_GT(allocations, 0);
    EXPECT_GT(expect_model(cells_of(source.get()), target.get()), 0);
}

// Into a palette image, a true-colour source counts as its colours, masked
// where alpha is below half, as a picture becomes a palette image.
TEST(RgbaResample, ATrueColourSourceIntoAPaletteImageGoesByItsColours) {
    ImagePtr source(icon_new_rgba(2, 1));
    source->pixel.cols[0][0] = int32_t(0x80FF0000u);  // red, alpha 128: opaque
    source->pixel.cols[1][0] = int32_t(0x7F0000FFu);  // blue, alpha 127: masked
    ImagePtr target(icon_new(2, 1, 3));
    target->palette.entries[0] = PaletteEntry{0, 0, 0, 0};
    target->palette.entries[1] = PaletteEntry{0, 0, 255, 0};  // red
    target->palette.entries[2] = PaletteEntry{255, 0, 0, 0};  // blue
    icon_resample(target.get(), source.get());
    EXPECT_EQ(target->pixel.cols[0][0], 1);
    EXPECT_EQ(target->pixel.cols[1][0], ~2);
    // Averaged: both into one cell, half masked, so opaque; the colour the
    // mean of red and the complement of blue (255, 255, 0) / 2.
    ImagePtr one(icon_new(1, 1, 4));
    one->palette.entries[3] = PaletteEntry{0, 127, 255, 0};
    icon_resample(one.get(), source.get());
    EXPECT_EQ(one->pixel.cols[0][0], 3);
}

}  // namespace

// The true-colour resampler: beside Pillow's Lanczos resize on pictures of
// every kind, exact on uniform pictures, blind to the colour of transparent
// pixels, safe on random sizes, and clean when storage runs out.
//
// Pillow (/usr/bin/python3 with PIL) runs through tests/picture/pillow_resize.py;
// ImageMagick (/usr/bin/convert) makes icons from its built-in pictures. Cases
// that need either skip where it is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"
#include "scratch_dir.hpp"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), rgba(static_cast<size_t>(w) * h * 4) {}
    uint8_t *at(int x, int y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    void set(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        uint8_t *p = at(x, y);
        p[0] = r, p[1] = g, p[2] = b, p[3] = a;
    }
};

using Size = std::pair<int, int>;

const std::vector<int> kTargetSides = {1, 7, 16, 24, 32, 48, 64, 100, 128, 256};

std::vector<Size> square_targets() {
    std::vector<Size> sizes;
    for (int s : kTargetSides) sizes.emplace_back(s, s);
    return sizes;
}

// ---- pictures ----

// Squares of 5 pixels in four opaque colours, with fully transparent squares
// whose colour is left as garbage: every edge a step.
Picture hard_edges(int side) {
    Picture p(side, side);
    const uint8_t colours[5][4] = {
        {255, 0, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {0, 255, 0, 0}};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint8_t *c = colours[(x / 5 + 2 * (y / 5)) % 5];
            p.set(x, y, c[0], c[1], c[2], c[3]);
        }
    return p;
}

// Colour ramps across, alpha ramp down (opaque when `opaque`).
Picture gradient(int width, int height, bool opaque) {
    Picture p(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.set(x, y, static_cast<uint8_t>(255 * x / std::max(1, width - 1)),
                  static_cast<uint8_t>(255 * y / std::max(1, height - 1)),
                  static_cast<uint8_t>(255 * (x + y) / std::max(1, width + height - 2)),
                  opaque ? 255 : static_cast<uint8_t>(255 - 255 * y / std::max(1, height - 1)));
    return p;
}

// Every channel random (alpha too unless `opaque`).
Picture noise(int width, int height, bool opaque, uint32_t seed) {
    Picture p(width, height);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < p.rgba.size(); ++i)
        p.rgba[i] = (opaque && i % 4 == 3) ? 255 : static_cast<uint8_t>(rng());
    return p;
}

// An opaque orange disc whose alpha falls to 0 over 20 pixels; the
// transparent surround holds random colours.
Picture soft_alpha(int side) {
    Picture p = noise(side, side, false, 7);
    const double r = side * 0.35, c = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
            double a = std::clamp((r - d) / 20.0, 0.0, 1.0);
            uint8_t *px = p.at(x, y);
            if (a > 0) px[0] = 250, px[1] = 140, px[2] = 20;
            px[3] = static_cast<uint8_t>(std::lround(a * 255));
        }
    return p;
}

// The picture centred on a transparent square, at ((side - w) / 2,
// (side - h) / 2) rounded down.
Picture squared(const Picture &p) {
    const int side = std::max(p.width, p.height);
    Picture s(side, side);
    const int x0 = (side - p.width) / 2, y0 = (side - p.height) / 2;
    for (int y = 0; y < p.height; ++y)
        std::copy_n(&p.rgba[static_cast<size_t>(y) * p.width * 4], p.width * 4, s.at(x0, y0 + y));
    return s;
}

// ---- running things ----

std::string quote(const std::string &word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a /bin/sh command line (its standard output redirected by the caller
// where it matters), errors silenced; true when it exits with 0.
bool shell_ok(const std::string &command) {
    return std::system(("exec 2>/dev/null; " + command).c_str()) == 0;
}

bool have_pillow() {
    static const bool ok = shell_ok("/usr/bin/python3 -c 'import PIL.Image'");
    return ok;
}

bool have_imagemagick() {
    static const bool ok = access("/usr/bin/convert", X_OK) == 0;
    return ok;
}

std::string helper() {
    return std::string(ICONLIB_SOURCE_DIR) + "/tests/picture/pillow_resize.py";
}

// The picture of an image file as Pillow reads it (an icon: its largest frame).
bool pillow_picture(const std::string &path, const test_support::ScratchDir &dir, Picture *out) {
    const std::string file = dir.file("picture.rgba");
    if (!shell_ok("/usr/bin/python3 " + quote(helper()) + " picture " + quote(path) + " >" +
                  quote(file)))
        return false;
    std::string bytes = test_support::read_file(file);
    size_t eol = bytes.find('\n');
    if (eol == std::string::npos) return false;
    std::istringstream head(bytes.substr(0, eol));
    int w = 0, h = 0;
    head >> w >> h;
    if (w <= 0 || h <= 0 || bytes.size() - eol - 1 != static_cast<size_t>(w) * h * 4) return false;
    *out = Picture(w, h);
    std::copy(bytes.begin() + static_cast<long>(eol) + 1, bytes.end(), out->rgba.begin());
    return true;
}

struct Request {
    const Picture *picture;
    std::vector<Size> sizes;
};

// Pillow's resize(size, LANCZOS) of every request at every size, in order;
// empty when the helper failed.
std::vector<Picture> pillow_resize(const std::vector<Request> &requests,
                                   const test_support::ScratchDir &dir) {
    std::string input;
    for (const Request &r : requests) {
        input += std::to_string(r.picture->width) + " " + std::to_string(r.picture->height) + " " +
                 std::to_string(r.sizes.size());
        for (const Size &s : r.sizes)
            input += " " + std::to_string(s.first) + " " + std::to_string(s.second);
        input += "\n";
        input.append(r.picture->rgba.begin(), r.picture->rgba.end());
    }
    test_support::write_file(dir.file("requests"), input);
    if (!shell_ok("/usr/bin/python3 " + quote(helper()) + " resize <" +
                  quote(dir.file("requests")) + " >" + quote(dir.file("results"))))
        return {};
    const std::string out = test_support::read_file(dir.file("results"));
    std::vector<Picture> results;
    size_t pos = 0;
    for (const Request &r : requests)
        for (const Size &s : r.sizes) {
            Picture p(s.first, s.second);
            if (out.size() - pos < p.rgba.size()) return {};
            std::copy_n(out.begin() + static_cast<long>(pos), p.rgba.size(), p.rgba.begin());
            pos += p.rgba.size();
            results.push_back(std::move(p));
        }
    return pos == out.size() ? results : std::vector<Picture>{};
}

Picture resize(const Picture &p, Size size) {
    Picture out(size.first, size.second);
    EXPECT_EQ(icon_picture_resize(p.rgba.data(), p.width, p.height, out.rgba.data(), size.first,
                                  size.second),
              ICON_OK)
        << p.width << "x" << p.height << " to " << size.first << "x" << size.second;
    return out;
}

uint8_t premultiplied(const uint8_t *px, int channel) {
    if (channel == 3) return px[3];
    return static_cast<uint8_t>((px[channel] * px[3] + 127) / 255);
}

// "" when every premultiplied channel of ours is within `tolerance` of
// theirs; else the worst difference and where it first occurs. *worst gets
// the largest difference seen.
std::string compare_premultiplied(Picture &ours, Picture &theirs, int tolerance, int *worst) {
    int max_diff = 0;
    std::string first;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            for (int c = 0; c < 4; ++c) {
                int d =
                    std::abs(premultiplied(ours.at(x, y), c) - premultiplied(theirs.at(x, y), c));
                if (d > tolerance && first.empty()) {
                    const uint8_t *o = ours.at(x, y), *t = theirs.at(x, y);
                    std::ostringstream s;
                    s << "at (" << x << ", " << y << ") channel " << c << ": ours " << int(o[0])
                      << "," << int(o[1]) << "," << int(o[2]) << "," << int(o[3]) << " Pillow "
                      << int(t[0]) << "," << int(t[1]) << "," << int(t[2]) << "," << int(t[3]);
                    first = s.str();
                }
                max_diff = std::max(max_diff, d);
            }
    *worst = std::max(*worst, max_diff);
    return first.empty() ? ""
                         : "largest difference " + std::to_string(max_diff) + ", first " + first;
}

// ---- beside Pillow ----

struct Source {
    const char *name;
    std::function<bool(const test_support::ScratchDir &, Picture *)> make;
};

Source made(const char *name, std::function<Picture()> f) {
    return {name, [f](const test_support::ScratchDir &, Picture *p) {
                *p = f();
                return true;
            }};
}

// An icon made by ImageMagick from one of its built-in pictures, read back at
// its largest frame.
Source imagemagick_icon(const char *name, std::string builtin, std::string options) {
    return {name, [builtin, options](const test_support::ScratchDir &dir, Picture *p) {
                if (!have_imagemagick()) return false;
                const std::string ico = dir.file("made.ico");
                return shell_ok("/usr/bin/convert " + builtin + " " + options + " " + quote(ico) +
                                " >/dev/null") &&
                       pillow_picture(ico, dir, p);
            }};
}

const Source kSources[] = {
    made("hard_edges_40", [] { return hard_edges(40); }),
    made("hard_edges_1024", [] { return hard_edges(1024); }),
    made("gradient_opaque_100", [] { return gradient(100, 100, true); }),
    made("gradient_alpha_256", [] { return gradient(256, 256, false); }),
    made("gradient_alpha_1024", [] { return gradient(1024, 1024, false); }),
    made("noise_173", [] { return noise(173, 173, false, 1); }),
    made("noise_opaque_1024", [] { return noise(1024, 1024, true, 2); }),
    made("soft_alpha_300", [] { return soft_alpha(300); }),
    made("non_square_333x200", [] { return squared(gradient(333, 200, false)); }),
    made("non_square_noise_41x97", [] { return squared(noise(41, 97, false, 3)); }),
    // Python's own program icon (four frames, the largest a 256-pixel PNG).
    {"idle_ico",
     [](const test_support::ScratchDir &dir, Picture *p) {
         return pillow_picture(std::string(ICONLIB_TEST_DATA_DIR) + "/picture/idle.ico", dir, p);
     }},
    imagemagick_icon("imagemagick_rose_64", "rose:", "-define icon:auto-resize=64,48,16"),
    imagemagick_icon("imagemagick_logo_256", "logo:", "-define icon:auto-resize=256,32"),
    // Kept in proportion: a 211 x 256 frame, squared for the comparison.
    imagemagick_icon("imagemagick_wizard_211x256", "wizard:", "-resize 256x256"),
};

void PrintTo(const Source &source, std::ostream *os) {
    *os << source.name;
}

class BesidePillow : public ::testing::TestWithParam<Source> {};

TEST_P(BesidePillow, EveryPremultipliedChannelWithinTwo) {
    if (!have_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3";
    test_support::ScratchDir dir("iconlib-resize");
    Picture source;
    if (!GetParam().make(dir, &source)) GTEST_SKIP() << "cannot make the picture";
    source = squared(source);
    ASSERT_GE(source.width, 40);
    ASSERT_LE(source.width, 1024);

    const std::vector<Size> sizes = square_targets();
    std::vector<Picture> theirs = pillow_resize({{&source, sizes}}, dir);
    ASSERT_EQ(theirs.size(), sizes.size());
    int worst = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        Picture ours = resize(source, sizes[i]);
        EXPECT_EQ(compare_premultiplied(ours, theirs[i], 2, &worst), "")
            << source.width << " to " << sizes[i].first;
    }
    RecordProperty("largest_difference", worst);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BesidePillow, ::testing::ValuesIn(kSources),
                         [](const auto &info) { return std::string(info.param.name); });

// Unequal axes (no squaring): rows and columns take their own tables.
TEST(PictureResize, NonSquareTargetsBesidePillow) {
    if (!have_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3";
    test_support::ScratchDir dir("iconlib-resize");
    const Picture wide = soft_alpha(300), tall = noise(37, 500, false, 9);
    const Picture strip = gradient(8192, 3, false);
    std::vector<Request> requests = {
        {&wide, {{64, 40}, {7, 1}, {256, 100}, {256, 16}, {1, 256}}},
        {&tall, {{37, 48}, {2, 256}, {100, 33}}},
        {&strip, {{256, 3}, {16, 1}, {1, 7}}},
    };
    std::vector<Picture> theirs = pillow_resize(requests, dir);
    size_t k = 0;
    int worst = 0;
    ASSERT_EQ(theirs.size(), 11u);
    for (const Request &r : requests)
        for (const Size &s : r.sizes) {
            Picture ours = resize(*r.picture, s);
            EXPECT_EQ(compare_premultiplied(ours, theirs[k++], 2, &worst), "")
                << r.picture->width << "x" << r.picture->height << " to " << s.first << "x"
                << s.second;
        }
}

// ---- exact properties ----

const std::vector<Size> kUniformSources = {{1, 1},     {3, 5},       {40, 40},  {255, 17},
                                           {256, 256}, {1000, 1000}, {8192, 1}, {2, 8192}};

std::vector<Size> every_target() {
    std::vector<Size> sizes = square_targets();
    sizes.insert(sizes.end(), {{1, 256}, {256, 1}, {7, 100}, {33, 2}});
    return sizes;
}

Picture uniform(Size size, const uint8_t colour[4]) {
    Picture p(size.first, size.second);
    for (size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = colour[i % 4];
    return p;
}

// Every pixel of p is `colour`; "" or the first that is not.
std::string all_pixels(Picture &p, const uint8_t colour[4]) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (!std::equal(colour, colour + 4, p.at(x, y))) {
                const uint8_t *q = p.at(x, y);
                std::ostringstream s;
                s << "(" << x << ", " << y << ") is " << int(q[0]) << "," << int(q[1]) << ","
                  << int(q[2]) << "," << int(q[3]);
                return s.str();
            }
    return "";
}

TEST(PictureResize, UniformPictureStaysExactlyItsColour) {
    const uint8_t colours[][4] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {12, 200, 99, 255}};
    for (const auto &colour : colours)
        for (Size from : kUniformSources) {
            const Picture p = uniform(from, colour);
            for (Size to : every_target()) {
                Picture out = resize(p, to);
                ASSERT_EQ(all_pixels(out, colour), "")
                    << from.first << "x" << from.second << " to " << to.first << "x" << to.second;
            }
        }
}

// Translucent colours pass through premultiplied 8-bit samples: the result is
// still uniform, its alpha exact and its colour what that round trip gives.
TEST(PictureResize, UniformTranslucentPictureStaysUniform) {
    const uint8_t colour[4] = {12, 200, 99, 77};
    const Picture p = uniform({300, 200}, colour);
    Picture first = resize(p, {1, 1});
    EXPECT_EQ(first.rgba[3], 77);
    for (int c = 0; c < 3; ++c) EXPECT_LE(std::abs(first.rgba[c] - colour[c]), 2);
    for (Size to : every_target()) {
        Picture out = resize(p, to);
        ASSERT_EQ(all_pixels(out, first.rgba.data()), "") << to.first << "x" << to.second;
    }
}

// Colour that lives only in fully transparent pixels leaves no trace: the
// result does not depend on it at all, and a fully transparent result pixel
// is 0, 0, 0, 0.
TEST(PictureResize, TransparentColourLeavesNoTrace) {
    const uint8_t magenta_hidden[4] = {255, 0, 255, 0}, none[4] = {0, 0, 0, 0};
    for (Size from : {Size{64, 64}, Size{97, 61}, Size{5, 300}}) {
        Picture hidden = uniform(from, magenta_hidden);
        for (Size to : every_target()) {
            Picture out = resize(hidden, to);
            ASSERT_EQ(all_pixels(out, none), "") << to.first << "x" << to.second;
        }
        // Opaque black squares among transparent magenta ones.
        Picture checker = hidden;
        for (int y = 0; y < from.second; ++y)
            for (int x = 0; x < from.first; ++x)
                if ((x / 4 + y / 4) % 2) checker.set(x, y, 0, 0, 0, 255);
        for (Size to : every_target()) {
            Picture out = resize(checker, to);
            for (size_t i = 0; i < out.rgba.size(); i += 4)
                ASSERT_TRUE(out.rgba[i] == 0 && out.rgba[i + 1] == 0 && out.rgba[i + 2] == 0)
                    << "colour at pixel " << i / 4 << " of " << to.first << "x" << to.second;
        }
    }
}

TEST(PictureResize, SameSizeIsThePictureWithTransparentColourDropped) {
    Picture p = noise(50, 30, false, 5);
    p.set(3, 4, 9, 9, 9, 0);
    p.set(4, 4, 9, 9, 9, 1);
    Picture out = resize(p, {50, 30});
    Picture expected = p;
    for (size_t i = 0; i < expected.rgba.size(); i += 4)
        if (expected.rgba[i + 3] == 0) std::fill_n(&expected.rgba[i], 4, 0);
    EXPECT_EQ(out.rgba, expected.rgba);
}

TEST(PictureResize, RefusesBadArgumentsAndLeavesTargetAlone) {
    const Picture p = noise(8, 8, false, 4);
    std::vector<uint8_t> dst(256 * 256 * 4, 0xA5);
    struct Case {
        bool null_src, null_dst;
        int sw, sh, dw, dh;
    } cases[] = {
        {true, false, 8, 8, 4, 4},   {false, true, 8, 8, 4, 4},     {false, false, 0, 8, 4, 4},
        {false, false, 8, -1, 4, 4}, {false, false, 8193, 1, 4, 4}, {false, false, 1, 8193, 4, 4},
        {false, false, 8, 8, 0, 4},  {false, false, 8, 8, 4, 8193}, {false, false, 8, 8, -4, 4},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(icon_picture_resize(c.null_src ? nullptr : p.rgba.data(), c.sw, c.sh,
                                      c.null_dst ? nullptr : dst.data(), c.dw, c.dh),
                  ICON_ERR_FORMAT)
            << c.sw << "x" << c.sh << " to " << c.dw << "x" << c.dh;
        ASSERT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xA5; }));
    }
}

// Every allocation the resampler makes, refused in turn: ICON_ERR_MEMORY, the
// target untouched, nothing left allocated. Square-to-square (one table
// shared) and unequal axes (two tables).
TEST(PictureResize, AllocationFailureGivesStatusAndNoOutput) {
    for (auto [from, to] :
         {std::pair<Size, Size>{{300, 300}, {48, 48}}, std::pair<Size, Size>{{300, 200}, {50, 60}},
          std::pair<Size, Size>{{30, 20}, {30, 256}}}) {
        const Picture p = noise(from.first, from.second, false, 6);
        std::vector<uint8_t> dst(static_cast<size_t>(to.first) * to.second * 4, 0xA5);
        const long live = seam::live();
        int status = ICON_OK;
        long allocations = seam::for_each_failure(
            [&] {
                status = icon_picture_resize(p.rgba.data(), from.first, from.second, dst.data(),
                                             to.first, to.second);
            },
            [&](long k) {
                EXPECT_EQ(status, ICON_ERR_MEMORY) << "allocation " << k;
                EXPECT_TRUE(
                    std::all_of(dst.begin(), dst.end(), [](uint8_t b) { return b == 0xA5; }))
                    << "allocation " << k;
                EXPECT_EQ(seam::live(), live) << "allocation " << k;
            });
        EXPECT_GE(allocations, 4);
        EXPECT_EQ(status, ICON_OK);
        EXPECT_EQ(seam::live(), live);
    }
}

// Random sizes (thin, tiny, enlarged, reduced) and random pixels: the call
// succeeds within its buffers (the sanitize build checks that), a fully
// transparent result pixel has no colour, the colour under transparent source
// pixels changes nothing, and where Pillow is present every premultiplied
// channel is within 2 of its result.
TEST(PictureResize, RandomSizesAndPixels) {
    std::mt19937 rng(20261224);
    auto side = [&rng](int max) {
        switch (rng() % 4) {
            case 0:
                return 1 + static_cast<int>(rng() % 4);
            case 1:
                return 1 + static_cast<int>(rng() % 40);
            default:
                return 1 + static_cast<int>(rng() % static_cast<uint32_t>(max));
        }
    };
    std::vector<Picture> sources;
    std::vector<Request> requests;
    std::vector<Picture> ours;
    constexpr int kCases = 120;
    sources.reserve(kCases);
    for (int n = 0; n < kCases; ++n) {
        Picture p = noise(side(700), side(700), false, rng());
        // About a third fully transparent, a third opaque.
        for (size_t i = 3; i < p.rgba.size(); i += 4) {
            uint32_t r = rng() % 3;
            if (r == 0) p.rgba[i] = 0;
            if (r == 1) p.rgba[i] = 255;
        }
        const Size to{side(256), side(256)};
        Picture out = resize(p, to);
        for (size_t i = 0; i < out.rgba.size(); i += 4) {
            if (out.rgba[i + 3] == 0) {
                ASSERT_TRUE(out.rgba[i] == 0 && out.rgba[i + 1] == 0 && out.rgba[i + 2] == 0);
            }
        }
        Picture recoloured = p;
        for (size_t i = 0; i < recoloured.rgba.size(); i += 4)
            if (recoloured.rgba[i + 3] == 0)
                for (int c = 0; c < 3; ++c) recoloured.rgba[i + c] = static_cast<uint8_t>(rng());
        ASSERT_EQ(resize(recoloured, to).rgba, out.rgba)
            << p.width << "x" << p.height << " to " << to.first << "x" << to.second;
        sources.push_back(std::move(p));
        requests.push_back({&sources.back(), {to}});
        ours.push_back(std::move(out));
    }
    if (!have_pillow()) GTEST_SKIP() << "no Pillow for /usr/bin/python3";
    test_support::ScratchDir dir("iconlib-resize");
    std::vector<Picture> theirs = pillow_resize(requests, dir);
    ASSERT_EQ(theirs.size(), ours.size());
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(compare_premultiplied(ours[i], theirs[i], 2, &worst), "")
            << sources[i].width << "x" << sources[i].height << " to " << ours[i].width << "x"
            << ours[i].height;
    RecordProperty("largest_difference", worst);
}

}  // namespace

namespace {

// Resizing into the square without building it gives exactly what resizing
// the built square gives: wide and tall, odd margins, a target of the
// square's own side, enlargement, and a margin of one row.
TEST(PictureResize, SquareOfANonSquarePictureEqualsResizingTheBuiltSquare) {
    const struct {
        int w, h, side;
    } cases[] = {{300, 7, 16}, {7, 300, 48}, {257, 256, 256}, {256, 100, 256}, {100, 3, 100},
                 {1, 2, 5},    {33, 64, 16}, {640, 1, 1},     {20, 20, 7},     {9, 2, 256}};
    for (const auto &c : cases) {
        const Picture p = noise(c.w, c.h, false, static_cast<uint32_t>(c.w * 31 + c.h));
        const Picture expected = resize(squared(p), {c.side, c.side});
        std::vector<uint8_t> got(static_cast<size_t>(c.side) * c.side * 4, 0xA5);
        ASSERT_EQ(icon_picture_resize_square(p.rgba.data(), c.w, c.h, got.data(), c.side), ICON_OK);
        EXPECT_EQ(got, expected.rgba) << c.w << "x" << c.h << " to " << c.side;
    }
    const Picture p = noise(4, 2, false, 1);
    std::vector<uint8_t> dst(4, 0xA5);
    EXPECT_EQ(icon_picture_resize_square(p.rgba.data(), 8193, 2, dst.data(), 1), ICON_ERR_FORMAT);
    EXPECT_EQ(icon_picture_resize_square(p.rgba.data(), 4, 2, dst.data(), 8193), ICON_ERR_FORMAT);
    EXPECT_EQ(icon_picture_resize_square(nullptr, 4, 2, dst.data(), 1), ICON_ERR_FORMAT);
    EXPECT_EQ(dst, std::vector<uint8_t>(4, 0xA5));
}

}  // namespace

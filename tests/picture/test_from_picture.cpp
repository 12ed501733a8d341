// Images made from pictures: palette images exact at every depth where the
// colours fit, the quantizer where they do not, kept 32-bit bitmaps and PNG
// images; each renders back to its picture, and a failed allocation leaves
// nothing behind.
#include <gtest/gtest.h>

#include <set>

#include "alloc_seam.h"
#include "picture_support.hpp"

using namespace pictures;

namespace {

// A picture of exactly `colours` opaque colours (distinct, spread), with the
// pixels where (x + 2y) % 7 == 0 transparent black when `masked`.
Picture coloured(int width, int height, int colours, bool masked, bool with_black) {
    // The factor 97 is odd, so the red values of indices 0 to 255 all differ and no two indices
    // share a colour. Index 0 gives 13, 200, 77; index 1 gives 110, 1, 108, its green wrapping
    // from 257.
    return make_picture(width, height, [=](int x, int y) {
        if (masked && (x + 2 * y) % 7 == 0) return Rgba{0, 0, 0, 0};
        const int i = (x + y * width) % colours;
        if (with_black && i == 0) return Rgba{0, 0, 0, 255};
        return Rgba{uint8_t(i * 97 + 13), uint8_t(i * 57 + 200), uint8_t(i * 31 + 77), 255};
    });
}

// Each row is a round trip: make a palette image, check its kind, sizes and saved depth, then
// render it and demand the same picture, alpha included.
TEST(PaletteFromPicture, ExactAtEveryDepthWhenTheColoursFit) {
    struct Row {
        int bits, colours;
        bool masked, with_black;
    };
    // Full palettes with and without black, with a mask taking black or (no
    // room left) the nearest entry; fewer colours than entries.
    const Row rows[] = {{1, 2, false, false},  {1, 2, true, false},   {1, 1, true, false},
                        {2, 4, true, true},    {4, 16, true, false},  {4, 9, true, false},
                        {8, 256, true, false}, {8, 256, false, true}, {8, 200, true, true}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.colours) + " colours at " + std::to_string(r.bits) + " bits" +
                     (r.masked ? ", masked" : "") + (r.with_black ? ", black" : ""));
        // The colour index runs on from row to row, so there must be at least as many pixels as
        // colours: 17 x 16 is 272 for up to 256 colours, 13 x 7 is 91 for up to 16.
        const int w = r.colours > 16 ? 17 : 13, h = r.colours > 16 ? 16 : 7;
        const Picture picture = coloured(w, h, r.colours, r.masked, r.with_black);
        // The last argument is a number of entries, not a depth: 1, 2, 4 and 8 bits ask for 2, 4,
        // 16 and 256.
        ImagePtr image(icon_palette_from_rgba(picture.rgba.data(), w, h, 1 << r.bits));
        ASSERT_TRUE(image);
        EXPECT_EQ(icon_kind(image.get()), ICON_KIND_PALETTE);
        EXPECT_EQ(image->palette.count, 1 << r.bits);
        // Saved at 1, 4 or 8 bits (2 colours take 4 bits).
        EXPECT_EQ(image->bmih.biBitCount, ico_palette_bits(1 << r.bits));
        EXPECT_EQ(image->ih.Width, w);
        int status = -1;
        EXPECT_EQ(differ(picture, render(image.get(), &status)), "");
        EXPECT_EQ(status, ICON_OK);
        // A masked pixel's colour-plane entry is black where there was room.
        const bool room = r.with_black || r.colours < (1 << r.bits);
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                // Pixels are stored by column, x first. A value of 0 or more is an entry index; a
                // masked pixel holds the complement of its index, so that entry 0 can be masked
                // too (-1 stands for entry 0, -16 for entry 15).
                const int32_t v = image->pixel.cols[x][y];
                // Without room, the colours claim every entry and none need be black, so only the
                // rendered result can be checked.
                if (v >= 0 || !room) continue;
                const PaletteEntry e = image->palette.entries[~v];
                EXPECT_EQ(e.red | e.green | e.blue, 0) << x << ", " << y;
            }
    }
}

// Alphas 127 and 128 sit on either side of the threshold. The picture has one colour, which leaves
// the second of the two entries free for the masked pixel.
TEST(PaletteFromPicture, AlphaBelowHalfIsMasked) {
    const Picture picture = make_picture(4, 1, [](int x, int) {
        return Rgba{200, 100, 50, uint8_t(x == 0 ? 127 : x == 1 ? 128 : 255)};
    });
    ImagePtr image(icon_palette_from_rgba(picture.rgba.data(), 4, 1, 2));
    ASSERT_TRUE(image);
    EXPECT_LT(image->pixel.cols[0][0], 0);
    EXPECT_GE(image->pixel.cols[1][0], 0);
    int status = -1;
    const Picture back = render(image.get(), &status);
    EXPECT_EQ(back.at(0, 0), (Rgba{0, 0, 0, 0}));
    // A palette pixel is either masked or opaque, so alpha 128 comes back as 255 while the colour
    // stays exact.
    EXPECT_EQ(back.at(1, 0), (Rgba{200, 100, 50, 255}));
}

// A smooth picture of 4096 colours with a transparent corner.
Picture gradient() {
    return make_picture(64, 64, [](int x, int y) {
        // The corner holds 6 + 5 + 4 + 3 + 2 + 1 = 21 pixels. The other 4075 each have a colour of
        // their own, since x * 4 and y * 4 reach only 252 and never wrap.
        if (x + y < 6) return Rgba{0, 0, 0, 0};
        return Rgba{uint8_t(x * 4), uint8_t(y * 4), uint8_t(255 - (x + y) * 2), 255};
    });
}

TEST(PaletteFromPicture, QuantizerIsDeterministicAndMatchesNearest) {
    const Picture picture = gradient();
    ImagePtr a(icon_palette_from_rgba(picture.rgba.data(), 64, 64, 16));
    ImagePtr b(icon_palette_from_rgba(picture.rgba.data(), 64, 64, 16));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->palette.count, 16);
    EXPECT_EQ(std::memcmp(a->palette.entries, b->palette.entries, 16 * sizeof(PaletteEntry)), 0);
    // This reads all 64 x 64 values starting at the first column, so it relies on the columns
    // lying one after another in a single block.
    EXPECT_EQ(std::memcmp(a->pixel.cols[0], b->pixel.cols[0], 64 * 64 * sizeof(int32_t)), 0);

    long error = 0;
    std::set<int32_t> used;
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y) {
            const Rgba p = picture.at(x, y);
            const int32_t v = a->pixel.cols[x][y];
            if (p.a == 0) {
                // Set aside for the mask: exactly black.
                ASSERT_LT(v, 0);
                const PaletteEntry e = a->palette.entries[~v];
                EXPECT_EQ(e.red | e.green | e.blue, 0);
                continue;
            }
            ASSERT_GE(v, 0);
            // The index itself must match, not just the distance, so equally near entries have to
            // be settled the way palette_nearest settles them. PaletteEntry lists blue first.
            EXPECT_EQ(v, palette_nearest(a->palette, PaletteEntry{p.b, p.g, p.r, 0}));
            // Only opaque pixels get this far, so the entry set aside for the mask is not counted
            // through masked pixels.
            used.insert(v);
            const PaletteEntry e = a->palette.entries[v];
            error += std::abs(e.red - p.r) + std::abs(e.green - p.g) + std::abs(e.blue - p.b);
        }
    // Fifteen entries for the colours, all in use; on this gradient median
    // cut stays within about 20 levels per channel on average.
    EXPECT_EQ(used.size(), 15u);
    // The 21 clear pixels are left out of the mean: 3 channels of 4075 pixels make 12225
    // differences, so their sum must stay below 244500.
    EXPECT_LT(double(error) / (3.0 * (64 * 64 - 21)), 20.0);
}

TEST(PaletteFromPicture, BadArgumentsGiveNull) {
    // The buffer really holds 256 pixels, so the first call below is refused for its width and not
    // for want of data.
    const Picture p = blank(256, 1);
    EXPECT_EQ(icon_palette_from_rgba(p.rgba.data(), 256, 1, 16), nullptr);  // 256 is kept only
    EXPECT_EQ(icon_palette_from_rgba(p.rgba.data(), 0, 1, 16), nullptr);
    EXPECT_EQ(icon_palette_from_rgba(p.rgba.data(), 1, 1, 0), nullptr);
    EXPECT_EQ(icon_palette_from_rgba(p.rgba.data(), 1, 1, 257), nullptr);
    EXPECT_EQ(icon_palette_from_rgba(nullptr, 1, 1, 2), nullptr);
}

Picture mixed_alpha(int w, int h) {
    return make_picture(w, h, [](int x, int y) {
        // Red and green wrap past 255, which is harmless here. Pixel (0, 0) is 0, 0, 0, 0, so the
        // 1 x 1 picture is wholly clear and still has to render back identical.
        return Rgba{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x ^ y),
                    uint8_t((x * 7 + y * 13) % 256)};
    });
}

TEST(BitmapFromPicture, RendersBackIdenticalWithWriterHeaders) {
    for (int side : {1, 13, 256}) {
        SCOPED_TRACE(side);
        // 13 x 7 gives unequal sides and mask rows that end inside a byte; 256 is the largest side
        // accepted.
        const int w = side, h = side == 13 ? 7 : side;
        const Picture picture = mixed_alpha(w, h);
        ImagePtr image(icon_bitmap_from_rgba(picture.rgba.data(), w, h));
        ASSERT_TRUE(image);
        EXPECT_EQ(icon_kind(image.get()), ICON_KIND_BITMAP);
        EXPECT_EQ(icon_picture_bits(image.get()), 32);
        int status = -1;
        EXPECT_EQ(differ(picture, render(image.get(), &status)), "");
        EXPECT_EQ(status, ICON_OK);

        // The directory entry has one byte for each side, so 256 is stored as 0.
        EXPECT_EQ(image->ih.Width, side == 256 ? 0 : w);
        EXPECT_EQ(image->ih.Height, side == 256 ? 0 : h);
        EXPECT_EQ(image->ih.BytesInRes, image->kept.size);
        const uint32_t mask_stride = 4 * ((uint32_t(w) + 31) / 32);
        // Header, colour rows and mask rows, nothing more. For 13 x 7 the mask stride is 4, giving
        // 40 + 7 * (52 + 4) = 432 bytes.
        EXPECT_EQ(image->kept.size, 40 + uint32_t(h) * (4 * uint32_t(w) + mask_stride));
        EXPECT_EQ(image->bmih.biSize, 40u);
        // The height in an icon's bitmap header counts the colour rows and the mask rows together.
        EXPECT_EQ(image->bmih.biHeight, 2 * h);
        EXPECT_EQ(image->bmih.biPlanes, 1);
        EXPECT_EQ(image->bmih.biCompression, 0u);
        // The stored header says the same as bmih.
        EXPECT_EQ(image->kept.bytes[0], 40);
        // Two bytes are needed, low one first: at side 256 the doubled height is 512.
        EXPECT_EQ(image->kept.bytes[8] | image->kept.bytes[9] << 8, 2 * h);
        EXPECT_EQ(image->kept.bytes[14], 32);
        // The AND mask: set exactly where alpha is below 128 (rows bottom first).
        const uint8_t *mask = image->kept.bytes + 40 + 4 * w * h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel is the highest bit of its byte: x = 9 is bit 6 of byte 1.
                const bool bit = (mask[(h - 1 - y) * mask_stride + x / 8] >> (7 - x % 8)) & 1;
                ASSERT_EQ(bit, picture.at(x, y).a < 128) << x << ", " << y;
            }
    }
    const Picture p = blank(257, 1);
    EXPECT_EQ(icon_bitmap_from_rgba(p.rgba.data(), 257, 1), nullptr);
    EXPECT_EQ(icon_bitmap_from_rgba(p.rgba.data(), 1, 0), nullptr);
}

// Alpha 0 throughout is drawn by the mask alone, whose set bits XOR the
// colour into the screen: the colours are written as 0 so that nothing
// shows. One pixel of alpha 1 keeps every colour as it is.
TEST(BitmapFromPicture, AClearPictureHasNoColourUnderItsMask) {
    for (const bool one_visible : {false, true}) {
        SCOPED_TRACE(one_visible ? "one pixel of alpha 1" : "alpha 0 throughout");
        const Picture picture = make_picture(9, 4, [=](int x, int y) {
            return Rgba{200, uint8_t(10 * x), uint8_t(50 + y),
                        uint8_t(one_visible && x == 3 && y == 2 ? 1 : 0)};
        });
        ImagePtr image(icon_bitmap_from_rgba(picture.rgba.data(), 9, 4));
        ASSERT_TRUE(image);
        const uint8_t *colours = image->kept.bytes + 40;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 9; ++x) {
                // Rows are stored bottom first, and at 4 bytes a pixel they need no padding. Pixel
                // (3, 2) is number (3 - 2) * 9 + 3 = 12, at byte 48.
                const uint8_t *px = colours + 4 * ((3 - y) * 9 + x);
                const Rgba want = one_visible ? picture.at(x, y) : Rgba{0, 0, 0, 0};
                EXPECT_EQ(px[0], want.b) << x << ", " << y;
                EXPECT_EQ(px[1], want.g) << x << ", " << y;
                EXPECT_EQ(px[2], want.r) << x << ", " << y;
                EXPECT_EQ(px[3], want.a) << x << ", " << y;
            }
        const uint8_t *mask = colours + 4 * 9 * 4;
        // Alpha 1 is below 128 as well, so the mask is the same in both runs: nine set bits, eight
        // in the first byte and the top one of the second, in rows padded to 4 bytes.
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(mask[row * 4], 0xFF);
            EXPECT_EQ(mask[row * 4 + 1], 0x80);
        }
    }
}

int failing_encode(const uint8_t *, int32_t, int32_t, uint8_t **, uint32_t *) {
    return ICON_ERR_MEMORY;
}
// Encodes a picture of other sides than asked.
int lying_encode(const uint8_t *rgba, int32_t, int32_t, uint8_t **png, uint32_t *size) {
    // The result is a well-formed 1 x 1 stream reported as a success, so only comparing its sides
    // with those asked for can expose it.
    return fake_encode(rgba, 1, 1, png, size);
}

TEST(PngFromPicture, ThroughTheCodec) {
    const Picture picture = mixed_alpha(5, 3);
    ImagePtr image(icon_png_from_rgba(picture.rgba.data(), 5, 3, fake_codec()));
    ASSERT_TRUE(image);
    EXPECT_EQ(icon_kind(image.get()), ICON_KIND_PNG);
    EXPECT_EQ(image->ih.BytesInRes, image->kept.size);
    int status = -1;
    EXPECT_EQ(differ(picture, render(image.get(), &status, fake_codec())), "");

    // Counted while the good image is still held, so the refused calls must bring the count back
    // to exactly this value.
    const long live = seam::live();
    const IconPngCodec failing = {fake_decode, failing_encode};
    const IconPngCodec lying = {fake_decode, lying_encode};
    EXPECT_EQ(icon_png_from_rgba(picture.rgba.data(), 5, 3, nullptr), nullptr);
    EXPECT_EQ(icon_png_from_rgba(picture.rgba.data(), 5, 3, &failing), nullptr);
    // Here the encoder has already handed over an allocated stream, which must be released when it
    // is refused.
    EXPECT_EQ(icon_png_from_rgba(picture.rgba.data(), 5, 3, &lying), nullptr);
    EXPECT_EQ(seam::live(), live) << "a refused stream was not freed";
}

TEST(FromPicture, EveryAllocationFailureLeavesNothing) {
    const Picture small = coloured(13, 7, 9, true, false);
    const Picture many = gradient();
    // The first two entries take different paths: nine colours and black fit in 16 entries, while
    // the gradient has far too many colours and goes through the quantizer.
    const std::vector<std::pair<const char *, std::function<IconImage *()>>> ops = {
        {"palette, exact", [&] { return icon_palette_from_rgba(small.rgba.data(), 13, 7, 16); }},
        {"palette, quantized",
         [&] { return icon_palette_from_rgba(many.rgba.data(), 64, 64, 16); }},
        {"bitmap", [&] { return icon_bitmap_from_rgba(small.rgba.data(), 13, 7); }},
        {"png", [&] { return icon_png_from_rgba(small.rgba.data(), 13, 7, fake_codec()); }},
    };
    for (const auto &[name, op] : ops) {
        SCOPED_TRACE(name);
        const long live = seam::live();
        IconImage *made = nullptr;
        const long allocations = seam::for_each_failure([&] { made = op(); },
                                                        [&](long k) {
                                                            EXPECT_EQ(made, nullptr) << k;
                                                            // Should a failed run return an image after all,
                                                            // freeing it keeps that error from also upsetting
                                                            // the count below.
                                                            icon_free(made);
                                                            EXPECT_EQ(seam::live(), live) << k;
                                                        });
        // At least one allocation must have been refused, or the checks in the callback would
        // never have run.
        EXPECT_GT(allocations, 0);
        // The last run has no refused allocation and must succeed; its image belongs to the test
        // and is freed here.
        ASSERT_NE(made, nullptr);
        icon_free(made);
        EXPECT_EQ(seam::live(), live);
    }
}

}  // namespace

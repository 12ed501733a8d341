// Rendering small hand-built kept blocks of every depth and coding, and
// palette images, against the picture each block was built to show.
#include <gtest/gtest.h>

#include "picture_support.hpp"

using namespace pictures;

namespace {

// Colour-table entry i, and the opaque colour it shows.
Rgba table_colour(int i) {
    // Each channel wraps at 256. Because 37 is odd, red differs for all 256 possible entries, so a
    // wrong index cannot yield the right colour. Entry 2, for example, is 79, 209, 22.
    return {uint8_t(i * 37 + 5), uint8_t(255 - i * 23), uint8_t(i * 11), 255};
}
void append_table(Bytes &b, int entries) {
    for (int i = 0; i < entries; ++i) {
        const Rgba c = table_colour(i);
        // Stored blue first with a reserved zero byte, the reverse of the order in Rgba; swapping
        // red and blue here would break every palette case.
        b.insert(b.end(), {c.b, c.g, c.r, 0});
    }
}
void append_mask(Bytes &b, int width, int height, const std::function<bool(int, int)> &masked) {
    // One bit per pixel, 1 meaning masked. Callers append this after the colour rows, since the
    // mask plane follows them in the block.
    append_rows(b, width, height, 1, [&](int x, int y) { return masked(x, y) ? 1u : 0u; });
}

// One block to render, with what must come out of it: the expected pixels and the depth
// icon_picture_bits has to report. The name labels failures in the test loop.
struct Case {
    std::string name;
    Bytes block;
    Picture expected;
    int bits;
};

// Depths 1 to 8 index a colour table; a masked pixel is 0, 0, 0, 0. Width 5
// leaves padding bits in every row.
Case palette_depth(int bits) {
    const int w = 5, h = 3, entries = 1 << bits;
    // The remainder keeps every index inside the table. The largest raw value is 4 * 3 + 2 = 14,
    // so it wraps only at 1, 2 and 3 bits, where the table has 2, 4 or 8 entries.
    auto index = [&](int x, int y) { return uint32_t(x * 3 + y) % uint32_t(entries); };
    auto masked = [](int x, int y) { return (x + 2 * y) % 4 == 1; };
    Case c{
        std::to_string(bits) + "-bit palette", bitmap_header(w, 2 * h, uint16_t(bits)), {}, bits};
    // The order is fixed by the format: header, colour table, colour rows, mask rows. The header
    // is given 2 * h because its height counts both planes.
    append_table(c.block, entries);
    append_rows(c.block, w, h, bits, index);
    append_mask(c.block, w, h, masked);
    c.expected = make_picture(w, h, [&](int x, int y) {
        return masked(x, y) ? Rgba{0, 0, 0, 0} : table_colour(int(index(x, y)));
    });
    return c;
}

// biClrUsed 3: indices 3 and 4 lie past the table and show opaque black.
Case short_table() {
    const int w = 5, h = 2;
    // Row 0 uses indices 0 to 4 and row 1 uses 1, 2, 3, 4, 0, so both rows reach past the three
    // entries.
    auto index = [](int x, int y) { return uint32_t(x + y) % 5u; };
    Case c{"8-bit, 3-entry table", bitmap_header(w, 2 * h, 8, 0, 40, 3), {}, 8};
    append_table(c.block, 3);
    append_rows(c.block, w, h, 8, index);
    // Nothing is masked, so the black pixels can come only from the missing entries; a masked
    // pixel would have alpha 0 instead of 255.
    append_mask(c.block, w, h, [](int, int) { return false; });
    c.expected = make_picture(w, h, [&](int x, int y) {
        const int i = int(index(x, y));
        return i < 3 ? table_colour(i) : Rgba{0, 0, 0, 255};
    });
    return c;
}

Case bgr24() {
    const int w = 3, h = 2;  // 9 bytes a row, padded to 12
    auto colour = [](int x, int y) {
        return Rgba{uint8_t(x * 80), uint8_t(y * 100 + 20), uint8_t(x + y * 50), 255};
    };
    auto masked = [](int x, int y) { return x == y; };
    Case c{"24-bit", bitmap_header(w, 2 * h, 24), {}, 24};
    append_rows(c.block, w, h, 24, [&](int x, int y) {
        const Rgba p = colour(x, y);
        // Blue goes in the low byte. Pixel (2, 1) is red 160, green 120, blue 52 and packs to
        // 0xA07834.
        return uint32_t(p.b) | uint32_t(p.g) << 8 | uint32_t(p.r) << 16;
    });
    append_mask(c.block, w, h, masked);
    c.expected = make_picture(w, h, [&](int x, int y) {
        return masked(x, y) ? Rgba{0, 0, 0, 0} : colour(x, y);
    });
    return c;
}

// Narrow channels widen by repeating their bits: the levels ImageMagick
// decodes (5 bits: 1 -> 8, 4 -> 33, 16 -> 132, 24 -> 198; 6 bits: 8 -> 32,
// 32 -> 130; 4 bits: v x 17).
struct Level {
    // The raw channel bits as stored in a pixel; value below is the 8-bit level they must widen
    // to.
    uint32_t code;
    uint8_t value;
};
// Code 4 is 00100, and repeating its top bits gives 00100001 = 33. Code 3 tells this apart from
// rounded scaling: repeating gives 24, while 3 * 255 / 31 rounds to 25.
constexpr Level kFive[] = {{0, 0}, {1, 8}, {3, 24}, {4, 33}, {16, 132}, {24, 198}, {31, 255}};
constexpr Level kSix[] = {{0, 0}, {8, 32}, {32, 130}, {63, 255}};
constexpr Level kFour[] = {{0, 0}, {1, 17}, {8, 136}, {15, 255}};

// Wraps k round the table so that pixel formulas may run past its end: pick(kSix, 5) is entry 1,
// code 8 and value 32. Callers keep k at 0 or above.
template <std::size_t N>
Level pick(const Level (&levels)[N], int k) {
    return levels[std::size_t(k) % N];
}

// A 16-bit block: 5-5-5 without compression, or 5-6-5 by bit fields after
// the 40-byte header or inside a 108-byte one.
Case sixteen(const std::string &name, uint32_t compression, uint32_t header_size) {
    const int w = 3, h = 3;  // 6 bytes a row, padded to 8
    const bool six = compression != 0;
    // x + 2 * y runs from 0 to 6 over the 3 x 3 picture, so red meets every entry of kFive.
    auto red = [](int x, int y) { return pick(kFive, x + 2 * y); };
    auto green = [&](int x, int y) { return six ? pick(kSix, x * y + 1) : pick(kFive, x + y + 3); };
    auto blue = [](int x, int y) { return pick(kFive, 6 - x - y); };
    auto masked = [](int x, int y) { return x == 1 && y != 1; };
    Case c{name, bitmap_header(w, 2 * h, 16, compression, header_size), {}, 16};
    if (six) {
        // Both layouts put the masks at offset 40. After a 40-byte header they need 12 new bytes;
        // in the 108-byte one that offset is already inside the header. The offset is taken before
        // the resize, which changes size(), and the resize comes before the writes, which fill
        // existing bytes.
        const std::size_t at = header_size == 40 ? c.block.size() : 40;
        c.block.resize(std::max<std::size_t>(c.block.size(), 40) + (header_size == 40 ? 12 : 0));
        put_u32(c.block, at, 0xF800);
        put_u32(c.block, at + 4, 0x07E0);
        put_u32(c.block, at + 8, 0x001F);
    }
    append_rows(c.block, w, h, 16, [&](int x, int y) {
        // The shifts must agree with the masks above. Pixel (2, 2) in 5-6-5 has codes 31, 8 and 3,
        // packs to 0xF903 and must show 255, 32, 24.
        return six ? red(x, y).code << 11 | green(x, y).code << 5 | blue(x, y).code
                   : red(x, y).code << 10 | green(x, y).code << 5 | blue(x, y).code;
    });
    append_mask(c.block, w, h, masked);
    c.expected = make_picture(w, h, [&](int x, int y) {
        if (masked(x, y)) return Rgba{0, 0, 0, 0};
        return Rgba{red(x, y).value, green(x, y).value, blue(x, y).value, 255};
    });
    return c;
}

// 4-4-4-4 with an alpha mask (compression 6): alpha comes from the pixels, so
// the AND mask, all set, changes nothing.
Case sixteen_alpha() {
    const int w = 2, h = 2;
    // k shifts the level per channel, so the four channels of a pixel always differ. Pixel (0, 0)
    // has codes 0, 1, 8, 15, packs to 0xF018 and must show 0, 17, 136, 255.
    auto level = [](int x, int y, int k) { return pick(kFour, x + 2 * y + k); };
    Case c{"16-bit 4-4-4-4 alpha bit fields", bitmap_header(w, 2 * h, 16, 6), {}, 16};
    // The masks are stored in the order red, green, blue, alpha, although alpha holds the highest
    // bits of the pixel.
    for (uint32_t m : {0x0F00u, 0x00F0u, 0x000Fu, 0xF000u}) append_u32(c.block, m);
    append_rows(c.block, w, h, 16, [&](int x, int y) {
        return level(x, y, 0).code << 8 | level(x, y, 1).code << 4 | level(x, y, 2).code |
               level(x, y, 3).code << 12;
    });
    append_mask(c.block, w, h, [](int, int) { return true; });
    c.expected = make_picture(w, h, [&](int x, int y) {
        return Rgba{level(x, y, 0).value, level(x, y, 1).value, level(x, y, 2).value,
                    level(x, y, 3).value};
    });
    return c;
}

// 32 bits: with some alpha byte non-zero the alpha bytes stand as they are
// (colour kept under alpha 0) and the mask is ignored; with every alpha byte
// 0 the mask decides.
Case thirty_two(bool alpha, bool with_mask) {
    const int w = 3, h = 2;
    // One alpha per pixel, row by row. The leading 0 sits on a pixel with colour 10, 200, 3, which
    // must survive although it is fully transparent.
    const uint8_t alphas[] = {0, 1, 128, 255, 77, 255};
    auto colour = [&](int x, int y) {
        return Rgba{uint8_t(10 + x * 60), uint8_t(200 - y * 90), uint8_t(x * y * 40 + 3),
                    alpha ? alphas[y * w + x] : uint8_t{0}};
    };
    auto masked = [](int x, int y) { return (x + y) % 2 == 0; };
    std::string name = alpha ? "32-bit with alpha" : "32-bit, alpha all 0";
    if (!with_mask) name += ", no mask plane";
    Case c{name, bitmap_header(w, 2 * h, 32), {}, 32};
    append_rows(c.block, w, h, 32, [&](int x, int y) {
        const Rgba p = colour(x, y);
        return uint32_t(p.b) | uint32_t(p.g) << 8 | uint32_t(p.r) << 16 | uint32_t(p.a) << 24;
    });
    // Without the plane the block ends after the colour rows, while the header still states twice
    // the height.
    if (with_mask) append_mask(c.block, w, h, masked);
    c.expected = make_picture(w, h, [&](int x, int y) {
        Rgba p = colour(x, y);
        // Alpha is tested before the mask because it overrides it: pixel (2, 0) is marked in the
        // mask yet must show 130, 200, 3, 128.
        if (alpha) return p;
        if (with_mask && masked(x, y)) return Rgba{0, 0, 0, 0};
        // With all alpha bytes 0, an unmasked pixel is opaque, not transparent. This also holds
        // for every pixel when there is no mask plane.
        p.a = 255;
        return p;
    });
    return c;
}

// Bit fields that put red in the low byte: the masks, not the byte order,
// say where each channel is; no alpha mask, so the AND mask decides.
Case thirty_two_fields() {
    const int w = 2, h = 2;
    auto colour = [](int x, int y) {
        return Rgba{uint8_t(x * 100 + 1), uint8_t(y * 100 + 2), uint8_t(x * y * 50 + 3), 255};
    };
    auto masked = [](int x, int y) { return x == 1 && y == 0; };
    Case c{"32-bit bit fields", bitmap_header(w, 2 * h, 32, 3), {}, 32};
    for (uint32_t m : {0x000000FFu, 0x0000FF00u, 0x00FF0000u}) append_u32(c.block, m);
    append_rows(c.block, w, h, 32, [&](int x, int y) {
        const Rgba p = colour(x, y);
        // The top byte 0xEE belongs to no channel mask and must be ignored: the expected alpha is
        // 255, not 238. Pixel (1, 1) packs to 0xEE356665 and shows 101, 102, 53.
        return uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16 | 0xEE000000u;
    });
    append_mask(c.block, w, h, masked);
    c.expected = make_picture(w, h, [&](int x, int y) {
        return masked(x, y) ? Rgba{0, 0, 0, 0} : colour(x, y);
    });
    return c;
}

// The largest picture: 256 x 256 at 8 bits (kept, as no palette image holds it).
Case side_256() {
    const int w = 256, h = 256;
    // Every row runs through all 256 indices. Index 0 falls only where x equals y, exactly the
    // masked diagonal, so table entry 0 never shows.
    auto index = [](int x, int y) { return uint32_t(x ^ y) & 255u; };
    auto masked = [](int x, int y) { return x == y; };
    Case c{"256 x 256, 8-bit", bitmap_header(w, 2 * h, 8), {}, 8};
    append_table(c.block, 256);
    append_rows(c.block, w, h, 8, index);
    append_mask(c.block, w, h, masked);
    c.expected = make_picture(w, h, [&](int x, int y) {
        return masked(x, y) ? Rgba{0, 0, 0, 0} : table_colour(int(index(x, y)));
    });
    return c;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (int bits : {1, 2, 3, 4, 8}) all.push_back(palette_depth(bits));
    all.push_back(short_table());
    all.push_back(bgr24());
    all.push_back(sixteen("16-bit 5-5-5", 0, 40));
    all.push_back(sixteen("16-bit 5-6-5 bit fields after the header", 3, 40));
    all.push_back(sixteen("16-bit 5-6-5 bit fields in a 108-byte header", 3, 108));
    all.push_back(sixteen_alpha());
    all.push_back(thirty_two(true, true));
    all.push_back(thirty_two(false, true));
    all.push_back(thirty_two(false, false));
    all.push_back(thirty_two_fields());
    all.push_back(side_256());
    return all;
}

TEST(Render, EveryDepthAndCodingShowsItsPicture) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        ImagePtr image = kept_image(c.block);
        // A failed ASSERT leaves the whole test, so later cases do not run; the EXPECT checks
        // below let the loop go on.
        ASSERT_EQ(icon_kind(image.get()), ICON_KIND_BITMAP);
        const IconSize size = icon_picture_size(image.get());
        EXPECT_EQ(size.width, c.expected.width);
        // The size must be that of the picture, half the height written in the block's header.
        EXPECT_EQ(size.height, c.expected.height);
        EXPECT_EQ(icon_picture_bits(image.get()), c.bits);
        int status = -1;
        const Picture got = render(image.get(), &status);
        EXPECT_EQ(status, ICON_OK);
        EXPECT_EQ(differ(c.expected, got), "");
    }
}

TEST(Render, PaletteImage) {
    ImagePtr image(icon_new(4, 1, 2));
    image->palette.entries[0] = PaletteEntry{3, 2, 1, 0};
    image->palette.entries[1] = PaletteEntry{30, 20, 10, 9};  // reserved byte plays no part
    // A masked pixel holds the complement of its index, so ~1 is -2 and the negative sign marks
    // it. It must come out as 0, 0, 0, 0 and not as entry 1.
    const int32_t values[] = {0, 1, 5, ~1};                   // 5: past the palette; ~1: masked
    // Pixels are addressed column first, then row.
    for (int x = 0; x < 4; ++x) image->pixel.cols[x][0] = values[x];
    const Picture expected = make_picture(4, 1, [](int x, int) {
        const Rgba shown[] = {{1, 2, 3, 255}, {10, 20, 30, 255}, {0, 0, 0, 255}, {0, 0, 0, 0}};
        return shown[x];
    });
    int status = -1;
    EXPECT_EQ(differ(expected, render(image.get(), &status)), "");
    EXPECT_EQ(status, ICON_OK);

    ImagePtr empty(icon_new(0, 0, 0));
    // The sevens are a marker: a refused render must not write to the caller's buffer.
    uint8_t untouched[4] = {7, 7, 7, 7};
    EXPECT_EQ(icon_render_rgba(empty.get(), untouched, nullptr), ICON_ERR_FORMAT);
    EXPECT_EQ(untouched[0], 7);
}

TEST(Render, PngGoesThroughTheCodec) {
    const Picture picture = make_picture(3, 2, [](int x, int y) {
        return Rgba{uint8_t(x), uint8_t(y), 9, 200};
    });
    const Bytes png = fake_png(picture.rgba.data(), 3, 2);
    ImagePtr image = kept_image(png);
    ASSERT_EQ(icon_kind(image.get()), ICON_KIND_PNG);
    EXPECT_EQ(icon_picture_bits(image.get()), 32);
    int status = -1;
    EXPECT_EQ(differ(picture, render(image.get(), &status, fake_codec())), "");
    EXPECT_EQ(status, ICON_OK);
    // Without a codec a PNG image cannot be drawn; its size is still known.
    render(image.get(), &status, nullptr);
    // status still held ICON_OK from the drawing above, so this also shows that a failed render
    // overwrites it.
    EXPECT_EQ(status, ICON_ERR_FORMAT);
    EXPECT_EQ(icon_picture_size(image.get()).width, 3);

    // Cut inside the data: whatever the codec says, the image is not whole.
    ImagePtr cut = kept_image(Bytes(png.begin(), png.end() - 20));
    render(cut.get(), &status, fake_codec());
    EXPECT_EQ(status, ICON_ERR_READ);
}

TEST(Render, PngHeaderTable) {
    struct Row {
        uint32_t width, height;
        uint8_t depth, colour_type;
        int bits;  // 0: unreadable, size {0, 0}
    };
    // Bits are depth times channels: colour type 6 has four, 2 has three, 4 has two, 0 and 3 have
    // one, so depth 16 with type 6 gives 64. The rows with 0 cover a zero side, sides that are too
    // large (8192 passes, 8193 does not), an unknown colour type, and depths that are invalid or
    // not allowed for their type.
    const Row rows[] = {
        {16, 16, 8, 6, 32}, {256, 1, 16, 6, 64}, {1, 256, 1, 0, 1},  {4, 4, 16, 0, 16},
        {4, 4, 8, 2, 24},   {4, 4, 4, 3, 4},     {4, 4, 8, 4, 16},   {0, 4, 8, 6, 0},
        {257, 4, 8, 6, 32}, {4, 8192, 8, 6, 32}, {8193, 4, 8, 6, 0}, {4, 0x80000000u, 8, 6, 0},
        {4, 4, 16, 3, 0},   {4, 4, 4, 2, 0},     {4, 4, 8, 5, 0},    {4, 4, 3, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.width) + "x" + std::to_string(r.height) + " depth " +
                     std::to_string(r.depth) + " type " + std::to_string(r.colour_type));
        uint8_t none[4] = {};
        Bytes png = fake_png(none, 1, 1);
        // These offsets follow from the PNG layout: 8 signature bytes, 4 of chunk length and 4 of
        // chunk type put the width at 16, height at 20, depth at 24 and colour type at 25. Numbers
        // are big-endian.
        put_be(&png[16], r.width);
        put_be(&png[20], r.height);
        png[24] = r.depth;
        png[25] = r.colour_type;
        ImagePtr image = kept_image(png);
        EXPECT_EQ(icon_picture_bits(image.get()), r.bits);
        const IconSize size = icon_picture_size(image.get());
        // An unreadable header must give 0 for both sides, even when only one field is bad.
        EXPECT_EQ(size.width, r.bits ? int32_t(r.width) : 0);
        EXPECT_EQ(size.height, r.bits ? int32_t(r.height) : 0);
        // Only refused headers are rendered; in the other rows the data still holds a single pixel
        // and does not match the size written over it.
        if (r.bits == 0) {
            int status = -1;
            render(image.get(), &status, fake_codec());
            EXPECT_EQ(status, ICON_ERR_FORMAT);
        }
    }
}

}  // namespace

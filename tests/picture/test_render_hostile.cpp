// Hostile kept blocks through the renderer: every truncation, odd headers, and
// sizes and counts that point far past the block. Under the sanitizers a read
// past the block or a leak fails the run; here each case must also give its
// clear status and never draw outside the picture.
#include <gtest/gtest.h>

#include "alloc_seam.h"
#include "picture_support.hpp"

using namespace pictures;

namespace {

// A 3 x 2 32-bit block whose every alpha byte is non-zero, so that any part of
// it that survives a cut still takes its alpha from the pixels.
Bytes block32() {
    Bytes b = bitmap_header(3, 4, 32);
    append_rows(b, 3, 2, 32, [](int x, int y) {
        return uint32_t(x * 40 + 1) | uint32_t(y * 70 + 2) << 8 | 0x330000u |
               uint32_t(100 + x + 3 * y) << 24;
    });
    append_rows(b, 3, 2, 1, [](int x, int) { return x == 1 ? 1u : 0u; });
    return b;
}

// A 5 x 3 4-bit block: table, colour plane, mask.
Bytes block4() {
    Bytes b = bitmap_header(5, 6, 4);
    for (int i = 0; i < 16; ++i) b.insert(b.end(), {uint8_t(i * 16), uint8_t(i), 0x80, 0});
    append_rows(b, 5, 3, 4, [](int x, int y) { return uint32_t(x * 3 + y + 1) & 15u; });
    append_rows(b, 5, 3, 1, [](int x, int y) { return (x + y) % 3 == 0 ? 1u : 0u; });
    return b;
}

// Every cut of the block: under 40 bytes no header, so no picture; beyond
// that the status says cut short until the block is whole, and every pixel
// is one the block does not hold (0, 0, 0, 0) or the pixel of the whole block,
// drawn with its mask or, where the cut took its mask bit, opaque.
void check_every_cut(const Bytes &whole, std::size_t mask_offset, std::size_t whole_from) {
    ImagePtr full = kept_image(whole);
    Bytes unmasked_bytes = whole;
    std::fill(unmasked_bytes.begin() + long(mask_offset), unmasked_bytes.end(), 0);
    ImagePtr unmasked = kept_image(unmasked_bytes);
    int status = -1;
    const Picture reference = render(full.get(), &status);
    ASSERT_EQ(status, ICON_OK);
    const Picture opaque = render(unmasked.get(), &status);
    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        ImagePtr image = kept_image(Bytes(whole.begin(), whole.begin() + long(size)));
        const Picture got = render(image.get(), &status);
        if (size < 40) {
            EXPECT_EQ(status, ICON_ERR_FORMAT);
            EXPECT_EQ(got.width, 0);
            continue;
        }
        EXPECT_EQ(status, size >= whole_from ? ICON_OK : ICON_ERR_READ);
        ASSERT_EQ(got.width, reference.width);
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) {
                const Rgba p = got.at(x, y);
                EXPECT_TRUE(p == (Rgba{0, 0, 0, 0}) || p == reference.at(x, y) ||
                            p == opaque.at(x, y))
                    << "(" << x << ", " << y << ") " << text(p);
            }
    }
}

TEST(RenderHostile, EveryTruncation) {
    // The 32-bit block is whole without its mask plane (some writers leave
    // it out); the 4-bit block needs both planes.
    check_every_cut(block32(), 40 + 2 * 12, 40 + 2 * 12);
    const Bytes b4 = block4();
    check_every_cut(b4, 40 + 16 * 4 + 3 * 4, b4.size());
}

TEST(RenderHostile, CutRowsAreTheTopRows) {
    // Rows are stored bottom first: a cut after the first stored row leaves
    // the picture's bottom row drawn and the top row transparent.
    Bytes b = block32();
    b.resize(40 + 12);
    ImagePtr image = kept_image(b);
    int status = -1;
    const Picture got = render(image.get(), &status);
    EXPECT_EQ(status, ICON_ERR_READ);
    EXPECT_EQ(got.at(0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(got.at(0, 1), (Rgba{0x33, 72, 1, 103}));  // stored row 0 holds y = 1
}

// Header fields changed in a whole 32-bit block: the status each gives, and
// {0, 0} for the size exactly when the header describes no picture (a depth
// not drawn still has its size).
TEST(RenderHostile, OddHeaders) {
    struct Row {
        const char *name;
        std::size_t at;
        int width;  // 2 or 4 bytes
        uint32_t value;
        int status;
        bool sized = status != ICON_ERR_FORMAT;
    };
    const Row rows[] = {
        {"biSize 12", 0, 4, 12, ICON_ERR_FORMAT},
        {"biSize 39", 0, 4, 39, ICON_ERR_FORMAT},
        {"biSize 108 (planes shift past the block)", 0, 4, 108, ICON_ERR_READ},
        {"biSize 124", 0, 4, 124, ICON_ERR_READ},
        {"biSize 2^32 - 1", 0, 4, 0xFFFFFFFFu, ICON_ERR_READ},
        {"biWidth 0", 4, 4, 0, ICON_ERR_FORMAT},
        {"biWidth -3", 4, 4, uint32_t(-3), ICON_ERR_FORMAT},
        {"biWidth 257", 4, 4, 257, ICON_ERR_FORMAT},
        {"biWidth 2^31 - 1", 4, 4, 0x7FFFFFFFu, ICON_ERR_FORMAT},
        {"biWidth 256 (planes past the block)", 4, 4, 256, ICON_ERR_READ},
        {"biHeight 0", 8, 4, 0, ICON_ERR_FORMAT},
        {"biHeight 1", 8, 4, 1, ICON_ERR_FORMAT},
        {"biHeight -4 (rows top first)", 8, 4, uint32_t(-4), ICON_ERR_FORMAT},
        {"biHeight 514", 8, 4, 514, ICON_ERR_FORMAT},
        {"biHeight 2^31 - 1", 8, 4, 0x7FFFFFFFu, ICON_ERR_FORMAT},
        {"biHeight 5 (2 rows)", 8, 4, 5, ICON_OK},
        {"biBitCount 0", 14, 2, 0, ICON_ERR_FORMAT, true},
        {"biBitCount 9", 14, 2, 9, ICON_ERR_FORMAT, true},
        {"biBitCount 64", 14, 2, 64, ICON_ERR_FORMAT, true},
        {"biClrUsed 2^32 - 1", 32, 4, 0xFFFFFFFFu, ICON_ERR_READ},
        {"biClrUsed 3 (a table before the planes)", 32, 4, 3, ICON_ERR_READ},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Bytes b = block32();
        if (r.width == 2)
            put_u16(b, r.at, uint16_t(r.value));
        else
            put_u32(b, r.at, r.value);
        ImagePtr image = kept_image(b);
        int status = -1;
        const Picture got = render(image.get(), &status);
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(got.width != 0, r.sized);
        if (r.sized && r.status == ICON_ERR_FORMAT) {
            EXPECT_EQ(differ(blank(3, 2), got), "");
        }
    }
}

TEST(RenderHostile, EveryCompressionAtTrueColourDepths) {
    // Uncompressed at every depth, bit fields at 16 and 32 bits; run-length
    // and embedded streams (1, 2, 4, 5) and anything else describe nothing
    // this library draws.
    for (uint16_t bits : {16, 24, 32}) {
        for (uint32_t compression = 0; compression <= 7; ++compression) {
            SCOPED_TRACE(std::to_string(bits) + " bits, compression " +
                         std::to_string(compression));
            Bytes b = bitmap_header(2, 4, bits, compression);
            for (uint32_t m : {0xF800u, 0x07E0u, 0x001Fu, 0u}) append_u32(b, m);
            append_rows(b, 2, 2, bits, [](int x, int y) { return uint32_t(x * 0x1234 + y); });
            append_rows(b, 2, 2, 1, [](int, int) { return 0u; });
            ImagePtr image = kept_image(b);
            int status = -1;
            render(image.get(), &status);
            const bool drawn =
                compression == 0 || ((compression == 3 || compression == 6) && bits != 24);
            if (drawn)
                EXPECT_TRUE(status == ICON_OK || status == ICON_ERR_READ) << status;
            else
                EXPECT_EQ(status, ICON_ERR_FORMAT);
            EXPECT_EQ(icon_picture_size(image.get()).width, 2);
        }
    }
}

TEST(RenderHostile, BitFieldsWithNowhereToLive) {
    // A header longer than 40 bytes but too short for its masks; masks cut
    // off by the end of the block; masks of 0 and of all bits.
    Bytes b = bitmap_header(1, 2, 16, 6, 52);
    b.resize(64, 0);
    ImagePtr between = kept_image(b);
    int status = -1;
    render(between.get(), &status);
    EXPECT_EQ(status, ICON_ERR_FORMAT);

    Bytes cut = bitmap_header(1, 2, 32, 3);
    cut.resize(46, 0xFF);
    ImagePtr no_masks = kept_image(cut);
    const Picture got = render(no_masks.get(), &status);
    EXPECT_EQ(status, ICON_ERR_READ);
    EXPECT_EQ(got.at(0, 0), (Rgba{0, 0, 0, 0}));

    Bytes odd = bitmap_header(1, 2, 32, 6);
    for (uint32_t m : {0u, 0xFFFFFFFFu, 0x80000001u, 0x00000100u}) append_u32(odd, m);
    append_u32(odd, 0xDEADBEEFu);
    append_u32(odd, 0);
    ImagePtr strange = kept_image(odd);
    render(strange.get(), &status);
    EXPECT_EQ(status, ICON_OK);
}

TEST(RenderHostile, RenderAllocatesNothing) {
    ImagePtr image = kept_image(block32());
    uint8_t rgba[3 * 2 * 4];
    seam::FailAfter none(0);
    EXPECT_EQ(icon_render_rgba(image.get(), rgba, nullptr), ICON_OK);
    EXPECT_FALSE(seam::fired());
}

}  // namespace

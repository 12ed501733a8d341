// True-colour images: made blank or from a picture, rendered, saved as 32-bit
// bitmaps with an AND mask from alpha, loaded back as kept bitmaps, dumped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "alloc_seam.h"
#include "document_fixture.hpp"
#include "picture_support.hpp"
#include "scratch_dir.hpp"
#include "stream_capture.hpp"

using namespace pictures;

namespace {

// The cast matters to callers that shift: cells are signed, so 0x80ABCDEF >> 24 would drag the
// sign bit down, where the unsigned value gives 0x80. The column index comes first.
uint32_t cell(const IconImage *image, int x, int y) {
    return static_cast<uint32_t>(image->pixel.cols[x][y]);
}

// Each char passes through uint8_t before widening, because plain char may be signed and 0xFF
// would then become 0xFFFFFFFF and swamp the other bytes. There is no bounds check, so callers
// assert the file size first.
uint32_t le32(const std::string &b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string &b, std::size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// A picture whose every pixel differs, alpha running through 0, translucent
// values and 255; a transparent pixel keeps colour bits.
Picture varied(int w, int h) {
    // The products wrap modulo 256 in the casts. Alpha is 0 at (0, 0), 246 at (0, 2) and, from 7 *
    // 41 = 287, 31 at (1, 2). The clear pixel at (0, 0) still has green 1.
    return make_picture(w, h, [](int x, int y) {
        return Rgba{uint8_t(x * 37 + y), uint8_t(y * 53 + 1), uint8_t(x ^ y),
                    uint8_t((x + 3 * y) * 41)};
    });
}

TEST(RgbaImage, NewIsBlankAndTransparentWithinItsSides) {
    struct Row {
        int32_t w, h;
        bool made;
    };
    // Sides run from 1 to 256. 257 is tried on the width alone and on the height alone, so a check
    // that covers just one side fails here.
    const Row rows[] = {{1, 1, true},    {256, 256, true}, {256, 1, true},
                        {3, 255, true},  {0, 0, false},    {0, 5, false},
                        {257, 1, false}, {1, 257, false},  {-1, -1, false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        IconImage *image = icon_new_rgba(r.w, r.h);
        ASSERT_EQ(image != nullptr, r.made);
        // A refused size gave null, as asserted above, so there is nothing to inspect or free.
        if (!image) continue;
        EXPECT_EQ(icon_kind(image), ICON_KIND_RGBA);
        EXPECT_EQ(image->palette.count, 0);
        EXPECT_EQ(image->kept.bytes, nullptr);
        EXPECT_EQ(image->status, ICON_OK);
        EXPECT_EQ(image->index, 0);
        EXPECT_EQ(image->next, nullptr);
        const IconSize size = icon_picture_size(image);
        EXPECT_EQ(size.width, r.w);
        EXPECT_EQ(size.height, r.h);
        EXPECT_EQ(icon_picture_bits(image), 32);
        // The directory field holds a side of 256 as 0, so the real side has to come from
        // icon_picture_size, not from ih.
        EXPECT_EQ(image->ih.Width, r.w == 256 ? 0 : r.w);
        int status = -1;
        const Picture p = render(image, &status);
        EXPECT_EQ(status, ICON_OK);
        EXPECT_EQ(differ(blank(r.w, r.h), p), "");
        icon_free(image);
    }
}

TEST(RgbaImage, APictureIsHeldAndRenderedExactly) {
    const Picture p = varied(7, 5);
    iconlib::Image image(icon_rgba_from_rgba(p.rgba.data(), 7, 5));
    ASSERT_TRUE(image);
    EXPECT_EQ(icon_kind(image.get()), ICON_KIND_RGBA);
    // Cells are 0xAARRGGBB.
    const Rgba c = p.at(4, 3);
    // At (4, 3) the channels are red 151, green 160, blue 7 and alpha 21, so the cell must be
    // 0x1597A007. Four different values show up any swapped channels, and x differing from y shows
    // up swapped indexes.
    EXPECT_EQ(cell(image.get(), 4, 3),
              uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b);
    int status = -1;
    EXPECT_EQ(differ(p, render(image.get(), &status)), "");
    EXPECT_EQ(status, ICON_OK);
    EXPECT_EQ(icon_rgba_from_rgba(nullptr, 7, 5), nullptr);
    EXPECT_EQ(icon_rgba_from_rgba(p.rgba.data(), 0, 5), nullptr);
    // A copy (as an undo step holds one) keeps the kind and the cells.
    iconlib::Image copy(icon_dup(image.get()));
    // The copy is rendered while the first image is still alive, and both have their own owner, so
    // a cell block shared between them would be freed twice at the end.
    ASSERT_TRUE(copy);
    EXPECT_EQ(icon_kind(copy.get()), ICON_KIND_RGBA);
    EXPECT_EQ(differ(p, render(copy.get(), &status)), "");
}

TEST(RgbaImage, EveryAllocationFailureGivesNullAndLeavesNothing) {
    // The picture is made outside the body below, which leaves only the library's own two calls to
    // be run again with an allocation refused.
    const Picture p = varied(256, 3);
    const long before = seam::live();
    const long made = seam::for_each_failure(
        [&] {
            IconImage *a = icon_new_rgba(256, 3);
            IconImage *b = icon_rgba_from_rgba(p.rgba.data(), 256, 3);
            // Both calls run even when the first is refused. The refusal strikes one of them, so
            // the test asks for at least one null and not for both.
            if (seam::fired()) {
                EXPECT_TRUE(a == nullptr || b == nullptr);
            }
            // Either pointer may be null here, so this relies on icon_free accepting null. The
            // image that was made must go too, or the live count checked after the run would be
            // off.
            icon_free(a);
            icon_free(b);
        },
        [&](long) { EXPECT_EQ(seam::live(), before); });
    // A count of 0 would mean that no allocation was ever refused and that the checks above proved
    // nothing.
    EXPECT_GT(made, 0);
}

class RgbaSave : public test_support::DocumentTest {
  protected:
    test_support::ScratchDir dir_;
};

// The block of a saved true-colour image, checked field by field against
// the cells: header, blue-green-red-alpha rows bottom first, AND mask rows
// set where alpha is 0.
void expect_block(const std::string &file, uint32_t at, const IconImage *image) {
    // The ASSERTs below leave only this function, and the calling test goes on. The block must be
    // the last thing in the file, since its end is compared with the file's size.
    const int w = image->pixel.width, h = image->pixel.height;
    ASSERT_GE(file.size(), at + 40u);
    EXPECT_EQ(le32(file, at), 40u);
    EXPECT_EQ(int32_t(le32(file, at + 4)), w);
    // The header's height counts the colour rows and the mask rows together, hence twice the
    // picture's height.
    EXPECT_EQ(int32_t(le32(file, at + 8)), 2 * h);
    EXPECT_EQ(le16(file, at + 12), 1);
    EXPECT_EQ(le16(file, at + 14), 32);
    EXPECT_EQ(le32(file, at + 16), 0u);
    // Mask rows hold one bit a pixel, padded to whole 4-byte words: 5 pixels take 4 bytes, 40 take
    // 8 and 256 take 32.
    const std::size_t mask_stride = 4 * ((std::size_t(w) + 31) / 32);
    // This has to be an ASSERT, as the loops below index the file without further checks. For 5 x
    // 5 at offset 22 the size is 22 + 40 + 5 * (20 + 4) = 182.
    ASSERT_EQ(file.size(), at + 40 + std::size_t(h) * (4 * w + mask_stride));
    for (int r = 0; r < h; ++r) {
        const int y = h - 1 - r;
        for (int x = 0; x < w; ++x) {
            const std::size_t px = at + 40 + (std::size_t(r) * w + x) * 4;
            // The bytes blue, green, red, alpha read as a little-endian number give 0xAARRGGBB,
            // the cell's own layout, so the two compare directly.
            EXPECT_EQ(le32(file, px), cell(image, x, y)) << x << "," << y;
            const std::size_t m = at + 40 + std::size_t(h) * w * 4 + r * mask_stride + x / 8;
            // The leftmost pixel is the top bit of its byte: x = 10 is in byte 1, bit 5.
            const bool bit = (uint8_t(file[m]) >> (7 - x % 8)) & 1;
            EXPECT_EQ(bit, (cell(image, x, y) >> 24) == 0) << x << "," << y;
        }
    }
}

TEST_F(RgbaSave, SavedAsA32BitBitmapAndLoadedAsAKeptOneThatRendersTheCells) {
    for (const bool cursor : {false, true}) {
        // 5 needs padding in its mask row, 40 needs a second mask word, and 256 is written as 0 in
        // the directory.
        for (const int side : {5, 40, 256}) {
            SCOPED_TRACE(std::string(cursor ? "cursor " : "icon ") + std::to_string(side));
            scoped_.reset(cursor ? 2 : 1);
            const Picture p = varied(side, side == 256 ? 3 : side);
            IconImage *image =
                scoped_.append(icon_rgba_from_rgba(p.rgba.data(), p.width, p.height));
            ASSERT_TRUE(image);
            // The hotspot is set for icons as well. The checks on offsets 10 and 12 then show that
            // an icon still gets planes 1 and bits 32 there, and only a cursor gets 3 and 2.
            image->ih.hs = IconHotspot{3, 2};
            const std::string path = dir_.file("t.ico");
            ASSERT_EQ(ico_save(&doc_, path.c_str()), ICON_OK);
            const std::string file = test_support::read_file(path);
            // 22 bytes are the 6-byte file header and one 16-byte directory entry. The block
            // follows at once.
            ASSERT_GE(file.size(), 22u);
            EXPECT_EQ(uint8_t(file[6]), side == 256 ? 0 : side);
            EXPECT_EQ(uint8_t(file[8]), 0);              // no colour count
            EXPECT_EQ(le16(file, 10), cursor ? 3 : 1);   // planes, or the hotspot
            EXPECT_EQ(le16(file, 12), cursor ? 2 : 32);  // bits, or the hotspot
            EXPECT_EQ(le32(file, 14), file.size() - 22);
            expect_block(file, 22, image);

            test_support::ScopedDocument loaded;
            ASSERT_EQ(ico_load(loaded.get(), path.c_str()), ICON_OK);
            IconImage *back = loaded.at(0);
            ASSERT_TRUE(back);
            EXPECT_EQ(icon_kind(back), ICON_KIND_BITMAP);
            EXPECT_EQ(icon_picture_bits(back), 32);
            int status = -1;
            EXPECT_EQ(differ(p, render(back, &status)), "");
            EXPECT_EQ(status, ICON_OK);
            // Untouched, it saves back byte for byte.
            const std::string again = dir_.file("again.ico");
            ASSERT_EQ(ico_save(loaded.get(), again.c_str()), ICON_OK);
            EXPECT_EQ(test_support::read_file(again), file);
        }
    }
}

// A true-colour image whose alpha is 0 throughout is drawn by its mask, all
// of it set, and the colour under a set bit inverts the screen: it is
// written as 0. It still renders as the clear picture it is.
TEST_F(RgbaSave, AClearImageIsWrittenWithNoColourUnderItsMask) {
    scoped_.reset(1);
    const Picture p = make_picture(5, 3, [](int x, int y) {
        return Rgba{uint8_t(40 * x), 200, uint8_t(y), 0};
    });
    ASSERT_TRUE(scoped_.append(icon_rgba_from_rgba(p.rgba.data(), p.width, p.height)));
    const std::string path = dir_.file("clear.ico");
    ASSERT_EQ(ico_save(&doc_, path.c_str()), ICON_OK);
    const std::string file = test_support::read_file(path);
    // The colour rows begin after the 22 bytes of directory and the 40-byte header. With rows of
    // 20 bytes and mask rows of 4, the file is 62 + 3 * 24 = 134 bytes long.
    const std::size_t at = 22 + 40, mask_stride = 4;
    ASSERT_EQ(file.size(), at + 3 * (5 * 4 + mask_stride));
    for (std::size_t k = 0; k < 5 * 3 * 4; ++k) EXPECT_EQ(file[at + k], 0) << k;
    // Five set bits from the top of the byte are 11111000, or 0xF8; the padding bits stay 0. The
    // mask starts 60 bytes after the colour rows do.
    for (std::size_t row = 0; row < 3; ++row)
        EXPECT_EQ(uint8_t(file[at + 60 + row * mask_stride]), 0xF8) << row;
    test_support::ScopedDocument loaded;
    ASSERT_EQ(ico_load(loaded.get(), path.c_str()), ICON_OK);
    int status = -1;
    EXPECT_EQ(differ(blank(5, 3), render(loaded.at(0), &status)), "");
}

TEST_F(RgbaSave, TheDumpShowsEightDigitsACellBottomRowFirst) {
    IconImage *image = scoped_.append(icon_new_rgba(3, 2));
    ASSERT_TRUE(image);
    image->pixel.cols[0][0] = int32_t(0xFF102030u);
    image->pixel.cols[2][0] = int32_t(0x0000000Au);
    image->pixel.cols[1][1] = int32_t(0x80ABCDEFu);
    image->index = 0;
    const std::string dump = test_support::capture([&](std::FILE *s) { icon_dump(&doc_, s); });
    // The line for y = 1 comes before the one for y = 0, so cols[1][1] is in the middle of the
    // first line and cols[0][0] and cols[2][0] are at the ends of the last. biSizeImage is 3 * 2 *
    // 4 = 24. The spelling of the field names is part of the expected text.
    const std::string tail =
        "\nicons[0].bmih.biBitCount = 32\n"
        "icons[0].bmih.biCompresssion = 0\n"
        "icons[0].bmih.biSizeImage = 24\n"
        "icons[0].bmih.biXPelsPerMeter = 0\n"
        "icons[0].bmih.biYPelsPerMeter = 0\n"
        "icons[0].bmih.biClrUsed = 0\n"
        "icons[0].bmih.biClrImportant = 0\n"
        "\ndump of icons[0].palette"
        "\n\ndump of icons[0].pixel"
        "\n 00000000 80abcdef 00000000"
        "\n ff102030 00000000 0000000a";
    // Without this, a shorter dump would make the subtraction below wrap, and substr would throw.
    ASSERT_GE(dump.size(), tail.size());
    EXPECT_EQ(dump.substr(dump.size() - tail.size()), tail);
}

}  // namespace

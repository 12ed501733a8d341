// The text dump, byte for byte, on documents built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"

namespace {

// Runs writer on a memory stream and gives back what it wrote.
template <class Writer>
std::string capture(Writer writer) {
    char *text = nullptr;
    size_t size = 0;
    std::FILE *stream = open_memstream(&text, &size);
    if (stream == nullptr) return "<no stream>";
    writer(stream);
    std::fclose(stream);
    std::string result(text, size);
    std::free(text);
    return result;
}

std::string dump_of(const IconDocument &doc) {
    return capture([&](std::FILE *s) { icon_dump(&doc, s); });
}

std::string lines(const std::vector<std::string> &parts) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) s += '\n';
        s += parts[i];
    }
    return s;
}

// A document that resets itself, with a helper to append images.
struct Doc {
    IconDocument doc;
    explicit Doc(uint16_t res_type = 1) {
        icon_doc_init(&doc, res_type);
        doc.nh.ResCount = 0;
    }
    ~Doc() { icon_doc_reset(&doc, 0); }
    Doc(const Doc &) = delete;
    Doc &operator=(const Doc &) = delete;

    IconImage *add(int w, int h, int colours) {
        IconImage *image = icon_new(w, h, colours);
        if (image == nullptr) return nullptr;
        if (!icon_insert_after(image, doc.head.prev)) {
            icon_free(image);
            return nullptr;
        }
        return image;
    }
};

// The 2 x 2 black-and-white image of the reference example: headers as a
// save would leave them, pixels 0, -2 in row 1 and 1, -1 in row 0.
IconImage *add_reference_image(Doc &d) {
    d.doc.nh = {0, 1, 1};
    IconImage *image = d.add(2, 2, 2);
    if (image == nullptr) return nullptr;
    image->ih = {2, 2, 2, 0, {0, 0}, 64, 22};
    image->bmih = {40, 2, 4, 1, 1, 0, 0, 0, 0, 0, 0};
    image->palette.entries[0] = {0, 0, 0, 0};
    image->palette.entries[1] = {255, 255, 255, 0};
    image->pixel.cols[0][1] = 0;
    image->pixel.cols[1][1] = -2;
    image->pixel.cols[0][0] = 1;
    image->pixel.cols[1][0] = -1;
    return image;
}

// The five lines of an icon file header with `count` images.
std::vector<std::string> header_lines(int count) {
    char bytes[32];
    std::snprintf(bytes, sizeof bytes, "00 00 01 00 %02x 00", count);
    return {"nh dump", bytes, "nh.Reserved = 0", "nh.ResType = 1",
            "nh.ResCount = " + std::to_string(count)};
}

// The reference image's block, from the empty line after the previous block
// (one more empty line after the file header) to its last grid row.
const std::vector<std::string> kReferenceImage = {
    "",
    "dump of icons[0].ih",
    "02 02 02 00 00 00 00 00",
    "40 00 00 00 16 00 00 00",
    "",
    "icons[0].ih.Width = 2",
    "icons[0].ih.Height = 2",
    "icons[0].ih.ColourCount = 2",
    "icons[0].ih.Reserved = 0",
    "icons[0].ih.hs.x = 0",
    "icons[0].ih.hs.y = 0",
    "icons[0].ih.BytesInRes = 64",
    "icons[0].ih.Location = 22",
    "",
    "dump of icons[0].bmih",
    "28 00 00 00 02 00 00 00",
    "04 00 00 00 01 00 01 00",
    "00 00 00 00 00 00 00 00",
    "00 00 00 00 00 00 00 00",
    "00 00 00 00 00 00 00 00",
    "",
    "icons[0].bmih.biSize = 40",
    "icons[0].bmih.biWidth = 2",
    "icons[0].bmih.biHeight = 4",
    "icons[0].bmih.biPlanes = 1",
    "icons[0].bmih.biBitCount = 1",
    "icons[0].bmih.biCompresssion = 0",
    "icons[0].bmih.biSizeImage = 0",
    "icons[0].bmih.biXPelsPerMeter = 0",
    "icons[0].bmih.biYPelsPerMeter = 0",
    "icons[0].bmih.biClrUsed = 0",
    "icons[0].bmih.biClrImportant = 0",
    "",
    "dump of icons[0].palette",
    "icons[0].palette[0]\t 00 00 00 00\tRGB = (0, 0, 0)",
    "icons[0].palette[1]\t ff ff ff 00\tRGB = (255, 255, 255)",
    "",
    "dump of icons[0].pixel",
    "   0 ~ 1",
    "   1   .",
};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The grid part of an image's dump: everything after its pixel heading.
std::string grid_of(const std::string &dump) {
    const std::string heading = ".pixel";
    const size_t at = dump.rfind(heading);
    return at == std::string::npos ? "<no grid>" : dump.substr(at + heading.size());
}

TEST(DumpBytes, SeparatorsFollowPerLine) {
    const uint8_t bytes[10] = {0, 1, 0x0f, 0x10, 0xab, 0xff, 6, 7, 8, 9};
    EXPECT_EQ(capture([&](std::FILE *s) { dump_bytes(s, bytes, 10, 8); }),
              "\n00 01 0f 10 ab ff 06 07\n08 09");
    EXPECT_EQ(capture([&](std::FILE *s) { dump_bytes(s, bytes, 4, 0); }), " 00 01 0f 10");
    EXPECT_EQ(capture([&](std::FILE *s) { dump_bytes(s, bytes, 5, 2); }), "\n00 01\n0f 10\nab");
    EXPECT_EQ(capture([&](std::FILE *s) { dump_bytes(s, bytes, 0, 8); }), "");
}

TEST(Dump, ReferenceExampleIsExactToTheByte) {
    Doc d;
    ASSERT_NE(add_reference_image(d), nullptr);
    const std::string expected = lines(concat(concat(header_lines(1), {""}), kReferenceImage));
    // 46 lines, the last without a newline.
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 45);
    EXPECT_EQ(dump_of(d.doc), expected);
}

TEST(Dump, NoImagesGivesFiveLines) {
    Doc d;
    EXPECT_EQ(dump_of(d.doc), lines(header_lines(0)) + "\n");
    Doc cursor(2);
    cursor.doc.nh.ResCount = 0x1234;
    cursor.doc.nh.Reserved = 0xfffe;
    EXPECT_EQ(dump_of(cursor.doc),
              "nh dump\nfe ff 02 00 34 12\nnh.Reserved = 65534\nnh.ResType = 2\n"
              "nh.ResCount = 4660\n");
}

TEST(Dump, SecondImageFollowsAfterOneEmptyLineAndShowsItsIndex) {
    Doc d;
    ASSERT_NE(add_reference_image(d), nullptr);
    IconImage *second = add_reference_image(d);
    ASSERT_NE(second, nullptr);
    second->index = 7;  // the dump shows the member, whatever it holds
    d.doc.nh.ResCount = 2;
    std::vector<std::string> second_block = kReferenceImage;
    for (std::string &line : second_block) {
        const size_t at = line.find("icons[0]");
        if (at != std::string::npos) line.replace(at, 8, "icons[7]");
    }
    const std::vector<std::string> expected =
        concat(concat(concat(header_lines(2), {""}), kReferenceImage), second_block);
    EXPECT_EQ(dump_of(d.doc), lines(expected));
}

TEST(Dump, EmptyPaletteShowsHeadingEmptyLineAndPixelHeading) {
    Doc d;
    IconImage *image = d.add(1, 1, 0);
    ASSERT_NE(image, nullptr);
    image->ih.Width = 1;
    image->ih.Height = 1;
    pixel_matrix_fill(image->pixel, -1);
    const std::string dump = dump_of(d.doc);
    EXPECT_NE(dump.find("\ndump of icons[0].palette\n\ndump of icons[0].pixel\n   ."),
              std::string::npos)
        << dump;
    EXPECT_EQ(grid_of(dump), "\n   .");
}

// One row of four cells, each case a palette and the four pixel values.
struct GridCase {
    const char *name;
    std::vector<PaletteEntry> palette;
    std::vector<int32_t> row;
    const char *expected;
};

// Names the case in test listings (the default would print its bytes).
void PrintTo(const GridCase &c, std::ostream *os) {
    *os << c.name;
}

class DumpGrid : public testing::TestWithParam<GridCase> {};

TEST_P(DumpGrid, CellsAreFourCharactersWide) {
    const GridCase &c = GetParam();
    Doc d;
    IconImage *image = d.add(static_cast<int>(c.row.size()), 1, static_cast<int>(c.palette.size()));
    ASSERT_NE(image, nullptr);
    image->ih.Width = static_cast<uint8_t>(c.row.size());
    image->ih.Height = 1;
    for (size_t i = 0; i < c.palette.size(); ++i) image->palette.entries[i] = c.palette[i];
    for (size_t x = 0; x < c.row.size(); ++x) image->pixel.cols[x][0] = c.row[x];
    EXPECT_EQ(grid_of(dump_of(d.doc)), std::string("\n") + c.expected);
}

const PaletteEntry kBlack = {0, 0, 0, 0};
const PaletteEntry kWhite = {255, 255, 255, 0};
const PaletteEntry kGrey = {128, 128, 128, 0};

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpGrid,
    testing::Values(
        // Black first: -1 is the transparent value, -2 a masked white.
        GridCase{"BlackFirst", {kBlack, kWhite}, {0, 1, -1, -2}, "   0   1   . ~ 1"},
        // White then black: the entry nearest to black is 1, so -2 is the
        // transparent value and -1 is a masked entry 0.
        GridCase{"WhiteThenBlack", {kWhite, kBlack}, {-2, -1, 0, 1}, "   . ~ 0   0   1"},
        // Nearest to black is the grey when there is no black.
        GridCase{"GreyNearest", {kWhite, kGrey}, {-2, -1, -3, 1}, "   . ~ 0 ~ 2   1"},
        // No colours: the transparent value is -1.
        GridCase{"NoColours", {}, {-1, -2, 0, 3}, "   . ~ 1   0   3"},
        // Opaque indices below 16 take one digit, 16 to 255 two.
        GridCase{"OpaqueWidths", {kBlack}, {5, 15, 16, 31}, "   5   f  10  1f"},
        GridCase{"OpaqueTop", {kBlack}, {0xff, 0xa0, -0x100, -0x11}, "  ff  a0 ~ff ~10"}),
    [](const testing::TestParamInfo<GridCase> &info) { return info.param.name; });

TEST(Dump, RowsComeBottomFirst) {
    Doc d;
    IconImage *image = d.add(2, 3, 16);
    ASSERT_NE(image, nullptr);
    image->ih.Width = 2;
    image->ih.Height = 3;
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y) image->pixel.cols[x][y] = 10 * y + x;
    EXPECT_EQ(grid_of(dump_of(d.doc)), "\n  14  15\n   a   b\n   0   1");
}

TEST(Dump, FieldsPrintedByWidthAndSign) {
    Doc d;
    IconImage *image = d.add(0, 0, 256);
    ASSERT_NE(image, nullptr);
    // A 256-colour image stores ColourCount 0; BytesInRes and Location of
    // 2^31 or more print as negative numbers, like every 32-bit field but
    // the 16-bit ones.
    image->ih = {0, 0, 0, 0xff, {0xffff, 0x8000}, 0x80000000u, 0xffffffffu};
    image->bmih = {0xfffffff0u, -3, INT32_MIN, 0xffff, 8, 0x80000001u, 7, -1, 2, 256, 0x90000000u};
    const std::string dump = dump_of(d.doc);
    for (const char *field : {
             "\nicons[0].ih.Width = 0\n",
             "\nicons[0].ih.Height = 0\n",
             "\nicons[0].ih.ColourCount = 0\n",
             "\nicons[0].ih.Reserved = 255\n",
             "\nicons[0].ih.hs.x = 65535\n",
             "\nicons[0].ih.hs.y = 32768\n",
             "\nicons[0].ih.BytesInRes = -2147483648\n",
             "\nicons[0].ih.Location = -1\n",
             "\n00 00 00 ff ff ff 00 80\n00 00 00 80 ff ff ff ff\n",
             "\nicons[0].bmih.biSize = -16\n",
             "\nicons[0].bmih.biWidth = -3\n",
             "\nicons[0].bmih.biHeight = -2147483648\n",
             "\nicons[0].bmih.biPlanes = 65535\n",
             "\nicons[0].bmih.biBitCount = 8\n",
             "\nicons[0].bmih.biCompresssion = -2147483647\n",
             "\nicons[0].bmih.biSizeImage = 7\n",
             "\nicons[0].bmih.biXPelsPerMeter = -1\n",
             "\nicons[0].bmih.biYPelsPerMeter = 2\n",
             "\nicons[0].bmih.biClrUsed = 256\n",
             "\nicons[0].bmih.biClrImportant = -1879048192\n",
             "\nf0 ff ff ff fd ff ff ff\n00 00 00 80 ff ff 08 00\n"
             "01 00 00 80 07 00 00 00\nff ff ff ff 02 00 00 00\n00 01 00 00 00 00 00 90\n",
             "\nicons[0].palette[255]\t 00 00 00 00\tRGB = (0, 0, 0)\n\n",
         })
        EXPECT_NE(dump.find(field), std::string::npos) << field;
    EXPECT_EQ(grid_of(dump), "");
}

TEST(Dump, PaletteShowsRawBytesThenRedGreenBlue) {
    Doc d;
    IconImage *image = d.add(0, 0, 1);
    ASSERT_NE(image, nullptr);
    image->palette.entries[0] = {0x01, 0x80, 0xfe, 0x7f};  // blue, green, red, reserved
    EXPECT_NE(dump_of(d.doc).find("\nicons[0].palette[0]\t 01 80 fe 7f\tRGB = (254, 128, 1)\n"),
              std::string::npos);
}

TEST(Dump, ZeroHeightPrintsNoRowsZeroWidthPrintsEmptyRows) {
    Doc d;
    IconImage *image = d.add(3, 2, 2);
    ASSERT_NE(image, nullptr);
    pixel_matrix_fill(image->pixel, 0);
    image->ih.Width = 3;
    image->ih.Height = 0;
    EXPECT_EQ(grid_of(dump_of(d.doc)), "");
    image->ih.Width = 0;
    image->ih.Height = 2;
    EXPECT_EQ(grid_of(dump_of(d.doc)), "\n\n");
}

// The directory entry may name more cells than the matrix holds (an edited
// header, or a hand-made record): those cells print as "   ?" and the matrix
// is never read outside its bounds.
TEST(Dump, CellsOutsideTheMatrixPrintAsQuestionMarks) {
    Doc d;
    IconImage *image = d.add(2, 1, 2);
    ASSERT_NE(image, nullptr);
    image->pixel.cols[0][0] = 1;
    image->pixel.cols[1][0] = -1;
    image->ih.Width = 3;
    image->ih.Height = 2;
    EXPECT_EQ(grid_of(dump_of(d.doc)), "\n   ?   ?   ?\n   1   .   ?");

    IconImage *empty = d.add(0, 0, 0);  // the empty matrix
    ASSERT_NE(empty, nullptr);
    empty->ih.Width = 2;
    empty->ih.Height = 255;
    std::string expected;
    for (int y = 0; y < 255; ++y) expected += "\n   ?   ?";
    EXPECT_EQ(grid_of(dump_of(d.doc)), expected);
}

// Indices of 256 and more (only in damaged or hand-made pictures) print in
// full, wherever they stand in a row, and the cells after them as usual.
TEST(Dump, IndicesPast255PrintInFull) {
    Doc d;
    IconImage *image = d.add(6, 1, 2);
    ASSERT_NE(image, nullptr);
    image->ih.Width = 6;
    image->ih.Height = 1;
    const int32_t row[] = {0x100, 1, ~0x1234, -1, INT32_MAX, INT32_MIN};
    for (int x = 0; x < 6; ++x) image->pixel.cols[x][0] = row[x];
    EXPECT_EQ(grid_of(dump_of(d.doc)), "\n  100   1 ~1234   .  7fffffff ~7fffffff");
}

// A grid larger than the dump's own buffer, of every kind of cell, is the
// same text as printing cell by cell gives.
TEST(Dump, LargeGridMatchesCellByCellPrinting) {
    Doc d;
    IconImage *image = d.add(255, 255, 256);
    ASSERT_NE(image, nullptr);
    image->ih.Width = 255;
    image->ih.Height = 255;
    for (int i = 0; i < 256; ++i)
        image->palette.entries[i] = {static_cast<uint8_t>(255 - i), 0, 0, 0};
    uint32_t state = 12345;
    for (int x = 0; x < 255; ++x)
        for (int y = 0; y < 255; ++y) {
            state = state * 1103515245u + 12345u;
            const int32_t index = static_cast<int32_t>((state >> 8) % 300);
            image->pixel.cols[x][y] = (state >> 20) % 3 == 0 ? ~index : index;
        }
    const int32_t transparent = ~palette_nearest(image->palette, PaletteEntry{0, 0, 0, 0});
    std::string expected;
    char cell[16];
    for (int y = 254; y >= 0; --y) {
        expected += '\n';
        for (int x = 0; x < 255; ++x) {
            const int32_t v = image->pixel.cols[x][y];
            if (v >= 0)
                std::snprintf(cell, sizeof cell, "  %2x", static_cast<unsigned>(v));
            else if (v == transparent)
                std::snprintf(cell, sizeof cell, "   .");
            else
                std::snprintf(cell, sizeof cell, " ~%2x", static_cast<unsigned>(~v));
            expected += cell;
        }
    }
    EXPECT_EQ(grid_of(dump_of(d.doc)), expected);
}

// Kept images: the directory entry as for every image, the bitmap header for
// a bitmap (a PNG has none), then the kept block instead of palette and grid.
// The picture's sides and bits are what the picture layer reads from the
// block.
TEST(Dump, KeptImagesShowKindSizeAndPicture) {
    static const uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0,
                                   13,   'I', 'H', 'D', 'R',  0,    0,    1,    0, 0, 0,
                                   0,    48,  8,   6,   0,    0,    0,    1,    2, 3, 4};
    uint8_t bitmap[40 + 8 + 8] = {40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0};
    Doc d;
    d.doc.nh = {0, 1, 3};
    IconImage *png = d.add(0, 0, 0);
    IconImage *bmp = d.add(0, 0, 0);
    IconImage *palette = d.add(1, 1, 1);
    ASSERT_TRUE(png && bmp && palette);
    std::vector<uint8_t> png_bytes(kPng, kPng + sizeof kPng);
    std::vector<uint8_t> bmp_bytes(bitmap, bitmap + sizeof bitmap);
    png->kept = {png_bytes.data(), static_cast<uint32_t>(png_bytes.size())};
    png->ih = {0, 48, 0, 0, {1, 0}, static_cast<uint32_t>(sizeof kPng), 54};
    bmp->kept = {bmp_bytes.data(), static_cast<uint32_t>(bmp_bytes.size())};
    bmp->ih = {2, 2, 0, 0, {1, 32}, static_cast<uint32_t>(sizeof bitmap), 87};
    bmp->bmih = {40, 2, 4, 1, 32, 0, 0, 0, 0, 0, 0};
    bmp->index = 1;
    palette->ih.Width = 1;
    palette->ih.Height = 1;
    ASSERT_EQ(icon_kind(png), ICON_KIND_PNG);
    ASSERT_EQ(icon_kind(bmp), ICON_KIND_BITMAP);

    const std::string dump = dump_of(d.doc);
    auto kept_block = [](const IconImage *image, const char *kind) {
        const IconSize size = icon_picture_size(image);
        const std::string n = std::to_string(image->index);
        return "\ndump of icons[" + n + "].kept\nicons[" + n + "].kept.kind = " + kind +
               "\nicons[" + n + "].kept.size = " + std::to_string(image->kept.size) + "\nicons[" +
               n + "].kept.width = " + std::to_string(size.width) + "\nicons[" + n +
               "].kept.height = " + std::to_string(size.height) + "\nicons[" + n +
               "].kept.bits = " + std::to_string(icon_picture_bits(image));
    };
    // The PNG: ih straight into the kept block, and one empty line before
    // the next image.
    const std::string png_part =
        "icons[0].ih.Location = 54\n" + kept_block(png, "png") + "\n\ndump of icons[1].ih";
    EXPECT_NE(dump.find(png_part), std::string::npos) << dump;
    EXPECT_NE(dump.find("\nicons[0].kept.size = 33\nicons[0].kept.width = 256\n"
                        "icons[0].kept.height = 48\nicons[0].kept.bits = 32"),
              std::string::npos);
    EXPECT_NE(dump.find("\nicons[1].kept.size = 56\nicons[1].kept.width = 2\n"
                        "icons[1].kept.height = 2\nicons[1].kept.bits = 32"),
              std::string::npos);
    // The bitmap: its bmih block, then the kept block.
    const std::string bmp_part = "icons[1].bmih.biClrImportant = 0\n" + kept_block(bmp, "bitmap") +
                                 "\n\ndump of icons[0].ih";
    EXPECT_NE(dump.find(bmp_part), std::string::npos) << dump;
    // Exactly one bmih block and one palette block for the three images,
    // and the palette image's grid last.
    EXPECT_EQ(dump.find("dump of icons[0].bmih"), dump.rfind("dump of icons[0].bmih"));
    EXPECT_EQ(dump.find("dump of icons[0].palette"), dump.rfind("dump of icons[0].palette"));
    EXPECT_EQ(dump.find("dump of icons[1].palette"), std::string::npos);
    EXPECT_EQ(dump.find(".pixel"), dump.rfind(".pixel"));
    EXPECT_EQ(grid_of(dump), "\n   0");
    // The blocks belong to the vectors here.
    png->kept = {nullptr, 0};
    bmp->kept = {nullptr, 0};
}

TEST(Dump, LeavesTheDocumentUnchangedAndRepeats) {
    Doc d;
    IconImage *image = add_reference_image(d);
    ASSERT_NE(image, nullptr);
    ASSERT_NE(d.add(4, 4, 16), nullptr);
    pixel_matrix_fill(d.doc.head.prev->pixel, -5);
    IconDocument before;
    std::memcpy(&before, &d.doc, sizeof before);
    const std::vector<int32_t> pixels(image->pixel.cols[0], image->pixel.cols[0] + 4);
    const std::vector<uint8_t> colours(reinterpret_cast<uint8_t *>(image->palette.entries),
                                       reinterpret_cast<uint8_t *>(image->palette.entries) + 8);
    IconImage image_before;
    std::memcpy(&image_before, image, sizeof image_before);

    long live_before = 0, live_after = 0;
    const std::string first = dump_of(d.doc);
    const std::string second = capture([&](std::FILE *s) {
        live_before = seam::live();
        icon_dump(&d.doc, s);
        live_after = seam::live();
    });
    EXPECT_EQ(first, second);
    EXPECT_EQ(live_after, live_before);

    EXPECT_EQ(std::memcmp(&before, &d.doc, sizeof before), 0);
    EXPECT_EQ(std::memcmp(&image_before, image, sizeof image_before), 0);
    EXPECT_EQ(std::vector<int32_t>(image->pixel.cols[0], image->pixel.cols[0] + 4), pixels);
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t *>(image->palette.entries),
                                   reinterpret_cast<uint8_t *>(image->palette.entries) + 8),
              colours);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) EXPECT_EQ(d.doc.head.prev->pixel.cols[x][y], -5);
}

}  // namespace

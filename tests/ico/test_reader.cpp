// The ICO reader: whole-file and per-image statuses from small fixtures,
// hostile values, allocation failure, and exhaustive sweeps of two files
// against a reference model of the reader.
#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>

#include "alloc_seam.h"
#include "ico/ico_validate.hpp"
#include "ico_fixtures.hpp"

using namespace fixtures;

namespace {

// Loads bytes through a file in a scratch directory.
class ReaderTest : public testing::Test {
  protected:
    // Declared before path, because members are initialised in declaration order and path's
    // initialiser calls dir.file().
    TempDir dir;
    std::string path = dir.file("in.ico");
    // Each call overwrites the same in.ico, so one test can load many variants in turn. The result
    // is ico_load's own status; the statuses of single images stay in the document.
    int load(IconDocument *doc, const Bytes &bytes) {
        write_file(path, bytes);
        return ico_load(doc, path.c_str());
    }
};

// One image of the picture, built by `edit` from the standard fixture.
Bytes one_image(const Picture &p, int bits,
                const std::function<void(FixtureImage &)> &edit = nullptr, uint16_t type = 1) {
    // The edit runs between filling in the image and laying out the bytes, so whatever it changes
    // in the entry, header or palette reaches the file. A null edit leaves the standard image as
    // it is.
    FixtureImage img = standard_image(p, bits);
    if (edit) edit(img);
    return build_ico(type, {img});
}

// Copies entries[0] up to entries[count - 1] into a vector; a count of 0 gives an empty one.
std::vector<PaletteEntry> palette_of(const IconImage *img) {
    return std::vector<PaletteEntry>(img->palette.entries,
                                     img->palette.entries + img->palette.count);
}

// The sizes are compared first because this form of std::equal takes no end for b and would read
// past a shorter one. Entries are compared as raw bytes, so a difference in the reserved byte
// counts too.
bool same_entries(const std::vector<PaletteEntry> &a, const std::vector<PaletteEntry> &b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](const PaletteEntry &x, const PaletteEntry &y) {
                                                  return std::memcmp(&x, &y, sizeof x) == 0;
                                              });
}

// The colour-plane indices of a picture: what a reader holds when the mask
// plane is missing.
Picture opaque(Picture p) {
    // A masked pixel is held as the complement of its colour index, so ~c gives the index back: -1
    // becomes 0 and -4 becomes 3. Values that are not negative are unmasked already.
    for (auto &c : p.cells) c = c < 0 ? ~c : c;
    return p;
}

// ---- the validators ---------------------------------------------------------

TEST(Validators, JudgeEachRecord) {
    using namespace iconlib::ico;
    // The three values are Reserved, ResType and ResCount. Reserved must be 0 and ResType 1 or 2;
    // a count of 0 is accepted.
    EXPECT_EQ(check_file_header({0, 1, 0}), ICON_OK);
    EXPECT_EQ(check_file_header({0, 2, 126}), ICON_OK);
    EXPECT_EQ(check_file_header({1, 1, 1}), ICON_ERR_FORMAT);
    EXPECT_EQ(check_file_header({0, 0, 1}), ICON_ERR_FORMAT);
    EXPECT_EQ(check_file_header({0, 3, 1}), ICON_ERR_FORMAT);

    // The pair that passes: a 16 x 8 entry goes with biWidth 16 and biHeight 16, because the
    // header's height counts the colour rows and the mask rows together, 2 * 8.
    const IconDirEntry e{16, 8, 0, 0, {0, 0}, 0, 0};
    const BitmapInfoHeader ok{40, 16, 16, 1, 8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(check_image_shape(e, ok), ICON_OK);
    // 8 is the deepest depth this check takes, and 9 is the first past it. The refusal is
    // ICON_ERR_MEMORY, the same status a failed allocation gives.
    for (uint16_t bits : {9, 16, 24, 32, 0xFFFF, 0x5244}) {
        BitmapInfoHeader h = ok;
        h.biBitCount = bits;
        EXPECT_EQ(check_image_shape(e, h), ICON_ERR_MEMORY) << bits;
    }
    // A size with just one side 0 is refused, whichever side it is, while 0 x 0 is accepted as an
    // empty image.
    EXPECT_EQ(check_image_shape({0, 8, 0, 0, {0, 0}, 0, 0}, ok), ICON_ERR_MEMORY);
    EXPECT_EQ(check_image_shape({8, 0, 0, 0, {0, 0}, 0, 0}, ok), ICON_ERR_MEMORY);
    EXPECT_EQ(check_image_shape({0, 0, 0, 0, {0, 0}, 0, 0}, ok), ICON_OK);

    EXPECT_EQ(check_bitmap_header(e, ok), ICON_OK);
    // Each edit breaks one field of a header that otherwise passes, so a failure points to one
    // rule. The height of 8 is the entry's own height without the doubling, and 0x80000000 is the
    // lowest int32_t, whose negation does not fit the type.
    const std::function<void(BitmapInfoHeader &)> bad[] = {
        [](BitmapInfoHeader &h) { h.biSize = 108; },
        [](BitmapInfoHeader &h) { h.biSize = 12; },
        [](BitmapInfoHeader &h) { h.biPlanes = 2; },
        [](BitmapInfoHeader &h) { h.biCompression = 1; },
        [](BitmapInfoHeader &h) { h.biWidth = 17; },
        [](BitmapInfoHeader &h) { h.biHeight = 8; },
        [](BitmapInfoHeader &h) { h.biHeight = int32_t(0x80000000u); },
        [](BitmapInfoHeader &h) { h.biHeight = -16; },
    };
    for (const auto &edit : bad) {
        // A fresh copy for each edit, so that no two faults are ever combined.
        BitmapInfoHeader h = ok;
        edit(h);
        EXPECT_EQ(check_bitmap_header(e, h), ICON_WARN_HEADER);
    }
    PaletteEntry entries[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
    EXPECT_EQ(check_palette(Palette{entries, 3}), ICON_OK);
    // The last entry is the one changed, so a check that stopped before the end of the palette
    // would miss it.
    entries[2].reserved = 1;
    EXPECT_EQ(check_palette(Palette{entries, 3}), ICON_WARN_PALETTE);
    // With a count of 0 there are no entries to look at, and the null pointer is accepted.
    EXPECT_EQ(check_palette(Palette{nullptr, 0}), ICON_OK);
}

// ---- whole-file results -------------------------------------------------------

struct WholeFileCase {
    const char *name;
    Bytes file;
    int status;
};

TEST_F(ReaderTest, WholeFileStatuses) {
    const Picture p = pattern(4, 4, 1);
    // Keeps the 6-byte file header and 15 of the 16 bytes of the only directory entry.
    Bytes short_dir = one_image(p, 1);
    short_dir.resize(6 + 15);
    // The bitmap header starts at 22, after 6 + 16 bytes; 39 of its 40 bytes are kept.
    Bytes short_header = one_image(p, 1);
    short_header.resize(22 + 39);
    // Two good images come before the refused one, so the load has storage for them to give back
    // when it fails. The depth of 12 is set after standard_image has made the planes, so only the
    // header field differs from a 1-bit image.
    const Bytes deep =
        build_ico(1, {standard_image(pattern(7, 5, 1), 1), standard_image(pattern(3, 3, 4), 4), [] {
                          FixtureImage img = standard_image(pattern(2, 2, 1), 1);
                          img.header.biBitCount = 12;
                          return img;
                      }()});
    // The fields are 16-bit and little-endian, so {0, 1} reads as Reserved 256 and {0, 0, 1, 1} as
    // ResType 257. The executable is recognised although its four bytes are fewer than an icon
    // header needs.
    const WholeFileCase cases[] = {
        {"empty file", {}, ICON_ERR_READ},
        // A file shorter than the header is cut short only while its bytes
        // could still begin one (Reserved 0, ResType 1 or 2); bytes that rule
        // that out make it no icon file, however few they are.
        {"one zero byte", {0}, ICON_ERR_READ},
        {"one byte M", {0x4D}, ICON_ERR_FORMAT},
        {"three bytes of text", {'h', 'i', '\n'}, ICON_ERR_FORMAT},
        {"Reserved 256, two bytes", {0, 1}, ICON_ERR_FORMAT},
        {"ResType 3, three bytes", {0, 0, 3}, ICON_ERR_FORMAT},
        {"ResType 0, three bytes", {0, 0, 0}, ICON_ERR_FORMAT},
        {"ResType 257, four bytes", {0, 0, 1, 1}, ICON_ERR_FORMAT},
        {"an icon header, three bytes", {0, 0, 1}, ICON_ERR_READ},
        {"a cursor header, four bytes", {0, 0, 2, 0}, ICON_ERR_READ},
        {"header cut short", {0, 0, 1, 0, 0}, ICON_ERR_READ},
        {"no images", {0, 0, 1, 0, 0, 0}, ICON_OK},
        {"Reserved 1", {1, 0, 1, 0, 0, 0}, ICON_ERR_FORMAT},
        {"ResType 0", {0, 0, 0, 0, 0, 0}, ICON_ERR_FORMAT},
        {"ResType 3", {0, 0, 3, 0, 0, 0}, ICON_ERR_FORMAT},
        {"directory cut short", short_dir, ICON_ERR_READ},
        {"ResCount 65535 in a 6-byte file", {0, 0, 1, 0, 0xFF, 0xFF}, ICON_ERR_READ},
        {"bitmap header cut short", short_header, ICON_ERR_READ},
        {"12-bit third image", deep, ICON_ERR_MEMORY},
        {"width 0, height 4", one_image(p, 1, [](FixtureImage &i) { i.entry.Width = 0; }),
         ICON_ERR_MEMORY},
        {"width 4, height 0", one_image(p, 1, [](FixtureImage &i) { i.entry.Height = 0; }),
         ICON_ERR_MEMORY},
        {"executable", {0x4D, 0x5A, 0x90, 0}, ICON_ERR_EXECUTABLE},
    };
    for (const WholeFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        // Counted after the document is made, so the comparison at the end of the loop covers just
        // what the load allocated.
        const long live = seam::live();
        const int fds = open_fds();
        EXPECT_EQ(load(doc.get(), c.file), c.status);
        // Both loaders must agree on the status. The empty file is left to the path loader, since
        // an empty vector's data() may be null.
        if (!c.file.empty()) {
            Doc in_memory;
            EXPECT_EQ(ico_load_memory(in_memory.get(), c.file.data(), c.file.size()), c.status);
        }
        // An executable is the one failure that does not reset the document, so it is kept out of
        // these checks.
        if (c.status != ICON_OK && c.status != ICON_ERR_EXECUTABLE) {
            // Failed loads leave the document empty, reset as an icon document.
            EXPECT_TRUE(doc.images().empty());
            EXPECT_EQ(doc->nh.ResType, 1);
            EXPECT_STREQ(doc->filename, "");
        }
        EXPECT_EQ(open_fds(), fds);
        // Releases the images of a successful load before the live count is compared; after a
        // failed load there are none to release.
        icon_doc_reset(doc.get(), 1);
        EXPECT_EQ(seam::live(), live);
    }
}

// A directory is taken only once the bytes are seen to hold it: a header
// that claims 65535 entries in a file of 6 bytes (or of one entry) is
// refused as cut short without asking for storage beyond the file's own
// bytes (which a header alone does not even need), and a header that is no
// icon's is refused by its 6 bytes, however long the file.
TEST_F(ReaderTest, ADirectoryTheFileDoesNotHoldIsNotAllocated) {
    // Bytes 4 and 5 are ResCount, so this file claims 65535 entries while it holds one entry and
    // its image.
    Bytes one_entry = one_image(pattern(4, 4, 1), 1);
    one_entry[4] = 0xFF;
    one_entry[5] = 0xFF;
    for (const Bytes &file : {Bytes{0, 0, 1, 0, 0xFF, 0xFF}, one_entry}) {
        Doc doc;
        {
            // With 0 allocations allowed, the first one asked for would fail and set fired(). A
            // false fired() therefore shows that the memory loader asked for none.
            seam::FailAfter none(0);
            EXPECT_EQ(ico_load_memory(doc.get(), file.data(), file.size()), ICON_ERR_READ);
            EXPECT_FALSE(seam::fired());
        }
        // Loading by path may make one allocation, for the file's bytes. A second one, such as
        // storage for the claimed directory, would fail and set fired().
        seam::FailAfter the_file(1);
        EXPECT_EQ(load(doc.get(), file), ICON_ERR_READ);
        EXPECT_FALSE(seam::fired());
    }
    // ResType is 0 in these zero bytes. No allocation is allowed here, not even the one for the
    // file's bytes, so the refusal has to come before the file is taken into memory.
    Bytes not_an_icon(100000, 0);
    Doc doc;
    seam::FailAfter none(0);
    EXPECT_EQ(load(doc.get(), not_an_icon), ICON_ERR_FORMAT);
    EXPECT_FALSE(seam::fired());
}

TEST_F(ReaderTest, OpenFailuresResetTheDocument) {
    Doc doc(2);
    // The document is filled before each failing open, so the checks that follow show a reset and
    // not merely a document that was empty from the start.
    ASSERT_EQ(load(doc.get(), reference_file()), ICON_OK);
    EXPECT_EQ(ico_load(doc.get(), dir.file("missing.ico").c_str()), ICON_ERR_OPEN);
    EXPECT_TRUE(doc.images().empty());
    EXPECT_EQ(doc->nh.ResType, 1);

    ASSERT_EQ(load(doc.get(), reference_file()), ICON_OK);
    // A path of 1025 characters gives the same status as a missing file, and no part of it is left
    // in filename.
    const std::string too_long(1025, 'a');
    EXPECT_EQ(ico_load(doc.get(), too_long.c_str()), ICON_ERR_OPEN);
    EXPECT_TRUE(doc.images().empty());
    EXPECT_STREQ(doc->filename, "");
}

TEST_F(ReaderTest, AnExecutableLeavesTheDocumentUntouched) {
    Doc doc;
    ASSERT_EQ(load(doc.get(), reference_file()), ICON_OK);
    // The pointer is kept, not a copy of the image: finding the same record afterwards shows that
    // the list was not emptied and rebuilt.
    IconImage *before = doc.images().at(0);
    const std::string loaded = doc->filename;
    const std::string exe = dir.file("prog.exe");
    write_file(exe, {'M', 'Z', 0x90, 0, 3, 0, 0, 0});
    const int fds = open_fds();
    EXPECT_EQ(ico_load(doc.get(), exe.c_str()), ICON_ERR_EXECUTABLE);
    EXPECT_EQ(open_fds(), fds);
    ASSERT_EQ(doc.images().size(), 1u);
    EXPECT_EQ(doc.images()[0], before);
    EXPECT_EQ(doc->filename, loaded);
}

TEST_F(ReaderTest, AtMost126Images) {
    const Picture p = pattern(1, 1, 1);
    // The last count accepted, the first refused, and one well past the limit. The file really
    // holds all its images, so the refusal is ICON_ERR_FORMAT and not a read error.
    for (std::size_t n : {126u, 127u, 200u}) {
        SCOPED_TRACE(n);
        std::vector<FixtureImage> images(n, standard_image(p, 1));
        Doc doc;
        const long live = seam::live();
        const int status = load(doc.get(), build_ico(1, images));
        if (n == 126) {
            EXPECT_EQ(status, ICON_OK);
            EXPECT_EQ(icon_count(&doc->head), 126);
        } else {
            EXPECT_EQ(status, ICON_ERR_FORMAT);
            EXPECT_TRUE(doc.images().empty());
        }
        icon_doc_reset(doc.get(), 1);
        EXPECT_EQ(seam::live(), live);
    }
}

// A hostile directory: 126 entries of 255 x 255 at 8 bits all point at one
// bitmap header at the end of a file of about 2 KB. Each image is cut short
// in its palette; the load holds what 126 such images need and no more.
TEST_F(ReaderTest, ManyEntriesOnOneHeaderStayBounded) {
    Bytes file = {0, 0, 1, 0, 126, 0};
    // 6 + 126 * 16 = 2022, or 0x07E6: the entries below store 0xE6 and 0x07 as the low bytes of
    // Location and 0 for the two high ones.
    const uint32_t header_at = 6 + 126 * 16;
    for (int i = 0; i < 126; ++i) {
        // Width and height come first, the four 0xFF bytes are BytesInRes, and the last four are
        // Location. The claimed size of 0xFFFFFFFF has no effect on the load.
        const uint8_t e[16] = {255,
                               255,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0,
                               0xFF,
                               0xFF,
                               0xFF,
                               0xFF,
                               uint8_t(header_at),
                               uint8_t(header_at >> 8),
                               0,
                               0};
        file.insert(file.end(), e, e + 16);
    }
    FixtureImage img = standard_image(Picture(255, 255), 8);
    Bytes block = img.block();
    // 48 bytes of the block: the 40-byte header, then two palette entries of 4 bytes out of the
    // 256 that the depth calls for.
    file.insert(file.end(), block.begin(), block.begin() + 40 + 8);  // header, two colours
#if !defined(__SANITIZE_ADDRESS__)
    // uordblks counts the bytes in use in the heap and hblkhd the blocks mapped on their own. Both
    // are needed because glibc may map large blocks, such as the cells of these images,
    // separately. The figures are skipped under AddressSanitizer, which replaces the allocator.
    const std::size_t before = mallinfo2().uordblks + mallinfo2().hblkhd;
#endif
    Doc doc;
    ASSERT_EQ(load(doc.get(), file), ICON_OK);
    ASSERT_EQ(doc.images().size(), 126u);
    // The matrix and palette have their full size although the data ran out: the sizes come from
    // the entry and the depth, not from how much arrived.
    for (IconImage *i : doc.images()) {
        EXPECT_EQ(i->status, ICON_ERR_READ);
        EXPECT_EQ(i->pixel.width, 255);
        EXPECT_EQ(i->palette.count, 256);
    }
    // Two colours arrived in the first image's palette, the rest are zero.
    EXPECT_EQ(doc.images()[0]->palette.entries[1].blue, 1);
    EXPECT_EQ(doc.images()[0]->palette.entries[2].blue, 0);
#if !defined(__SANITIZE_ADDRESS__)
    const std::size_t held = mallinfo2().uordblks + mallinfo2().hblkhd - before;
    // 260100 bytes of cells, 2040 of column pointers with 8-byte pointers, and 1024 of palette:
    // 263164 an image. The check below adds 4096 to each for its record and the allocator's
    // rounding, about 33.7 million bytes for all 126.
    const std::size_t image_bytes = 255 * 255 * 4 + 255 * sizeof(int32_t *) + 256 * 4;
    EXPECT_LE(held, 126 * (image_bytes + 4096));
#endif
}

// ---- per-image results ---------------------------------------------------------

TEST_F(ReaderTest, ImagesCutShortHoldWhatArrived) {
    const Picture p = pattern(9, 6, 4);
    const Bytes full = one_image(p, 4);
    // The palette ends at 22 + 40 + 64 = 126. A row of nine 4-bit pixels takes 36 bits, padded to
    // 8 bytes, so the colour plane ends at 126 + 48 = 174. Six mask rows of 4 bytes make the full
    // file 198 bytes.
    const std::size_t block = 22, palette_end = block + 40 + 64,
                      colour_end = palette_end + 6 * stride(9, 4);
    ASSERT_EQ(full.size(), colour_end + 6 * stride(9, 1));
    const Bytes expected_palette = Bytes(full.begin() + 62, full.begin() + long(palette_end));

    struct Cut {
        const char *name;
        std::size_t length;
        int palette_entries;  // that arrived
        Picture pixels;
    };
    // Palettes are kept by whole entries: the first cut leaves 5 entries and 2 bytes, and the
    // sixth entry reads as zero. Planes are kept whole or not at all: 7 bytes of colour give zero
    // pixels, and 3 bytes of mask mask nothing.
    const Cut cuts[] = {
        {"palette cut short", block + 40 + 4 * 5 + 2, 5, Picture(9, 6)},
        {"colour plane cut short", palette_end + 7, 16, Picture(9, 6)},
        {"mask plane cut short", colour_end + 3, 16, opaque(p)},
    };
    for (const Cut &c : cuts) {
        SCOPED_TRACE(c.name);
        Doc doc;
        // The load itself succeeds, because the directory and the bitmap header are complete; the
        // missing data shows only in the image's status.
        ASSERT_EQ(load(doc.get(), Bytes(full.begin(), full.begin() + long(c.length))), ICON_OK);
        ASSERT_EQ(doc.images().size(), 1u);
        const IconImage *img = doc.images()[0];
        EXPECT_EQ(img->status, ICON_ERR_READ);
        EXPECT_EQ(img->ih.Location, 22u);
        EXPECT_EQ(img->bmih.biBitCount, 4);
        ASSERT_EQ(img->palette.count, 16);
        for (int i = 0; i < 16; ++i) {
            const uint8_t *e = expected_palette.data() + 4 * i;
            const PaletteEntry want =
                i < c.palette_entries ? PaletteEntry{e[0], e[1], e[2], e[3]} : PaletteEntry{};
            EXPECT_EQ(std::memcmp(&img->palette.entries[i], &want, 4), 0) << i;
        }
        EXPECT_EQ(picture_of(img).cells, c.pixels.cells);
    }
}

// The status here is the image's. The load returns ICON_OK in every one of these cases.
struct ImageCase {
    const char *name;
    std::function<void(FixtureImage &)> edit;
    int status;
};

TEST_F(ReaderTest, HeaderAndPaletteWarnings) {
    // An 8 x 4 picture at depth 2: the matching header says biWidth 8 and biHeight 8, and the
    // palette has 4 entries. That is why a biHeight of 4 is among the warnings below.
    const Picture p = pattern(8, 4, 2);
    const ImageCase cases[] = {
        {"standard", nullptr, ICON_OK},
        {"biSize 108", [](FixtureImage &i) { i.header.biSize = 108; }, ICON_WARN_HEADER},
        {"biSize 12", [](FixtureImage &i) { i.header.biSize = 12; }, ICON_WARN_HEADER},
        {"biSize 0xFFFFFFFF", [](FixtureImage &i) { i.header.biSize = 0xFFFFFFFF; },
         ICON_WARN_HEADER},
        {"biPlanes 2", [](FixtureImage &i) { i.header.biPlanes = 2; }, ICON_WARN_HEADER},
        {"biCompression 1", [](FixtureImage &i) { i.header.biCompression = 1; }, ICON_WARN_HEADER},
        {"biWidth 9", [](FixtureImage &i) { i.header.biWidth = 9; }, ICON_WARN_HEADER},
        {"biHeight 4", [](FixtureImage &i) { i.header.biHeight = 4; }, ICON_WARN_HEADER},
        {"biHeight 0", [](FixtureImage &i) { i.header.biHeight = 0; }, ICON_WARN_HEADER},
        {"biHeight -32", [](FixtureImage &i) { i.header.biHeight = -32; }, ICON_WARN_HEADER},
        {"biHeight 0x80000000", [](FixtureImage &i) { i.header.biHeight = int32_t(0x80000000u); },
         ICON_WARN_HEADER},
        {"reserved byte 1", [](FixtureImage &i) { i.palette[3].reserved = 1; }, ICON_WARN_PALETTE},
        {"reserved 1 and biPlanes 2",
         [](FixtureImage &i) {
             // An image has one status, so with both faults present the palette warning is
             // reported and the header warning is not.
             i.palette[0].reserved = 1;
             i.header.biPlanes = 2;
         },
         ICON_WARN_PALETTE},
        // Not examined: the entry's colour count, reserved byte, hotspot and
        // size, and the header's image size, resolution and colour counts.
        {"fields not examined",
         [](FixtureImage &i) {
             i.entry.ColourCount = 99;
             i.entry.Reserved = 7;
             // One byte is far less than the image takes, yet its pixels must still be read whole.
             i.entry.BytesInRes = 1;
             i.keep_size = true;
             i.header.biSizeImage = 12345;
             // More colours than a 2-bit image can have; the palette still gets 1 << 2 = 4
             // entries.
             i.header.biClrUsed = 300;
             i.header.biXPelsPerMeter = -1;
         },
         ICON_OK},
    };
    for (const ImageCase &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        ASSERT_EQ(load(doc.get(), one_image(p, 2, c.edit)), ICON_OK);
        ASSERT_EQ(doc.images().size(), 1u);
        const IconImage *img = doc.images()[0];
        EXPECT_EQ(img->status, c.status);
        // Whatever the header says, the image is read whole from Location + 40
        // and laid out by the directory entry.
        EXPECT_EQ(picture_of(img).cells, p.cells);
        EXPECT_EQ(img->palette.count, 4);
    }
}

TEST_F(ReaderTest, DepthZeroAndEmptyImages) {
    // One colour: one palette entry, no colour plane, pixels 0 or -1.
    Picture p(5, 3);
    // -1 is the complement of index 0, a masked pixel of the only colour. At depth 0 a pixel can
    // hold no other values than 0 and -1.
    p.at(1, 1) = -1;
    p.at(4, 0) = -1;
    Doc doc;
    ASSERT_EQ(load(doc.get(), one_image(p, 0)), ICON_OK);
    IconImage *img = doc.images().at(0);
    EXPECT_EQ(img->status, ICON_OK);
    EXPECT_EQ(img->palette.count, 1);
    EXPECT_EQ(picture_of(img).cells, p.cells);

    // 0 x 0: the empty matrix; the header warns unless it says 0 x 0 too.
    const Picture none(0, 0);
    // The second header, 16 wide and 32 high, would be right for a 16 x 16 image. It warns only
    // because it disagrees with the 0 x 0 entry.
    for (bool zero_header : {true, false}) {
        Doc d;
        ASSERT_EQ(load(d.get(), one_image(none, 1,
                                          [&](FixtureImage &i) {
                                              if (!zero_header) {
                                                  i.header.biWidth = 16;
                                                  i.header.biHeight = 32;
                                              }
                                          })),
                  ICON_OK);
        IconImage *e = d.images().at(0);
        // No pixels means no column array, so cols is null. The palette does not depend on the
        // size and still has the 2 entries of depth 1.
        EXPECT_EQ(e->pixel.cols, nullptr);
        EXPECT_EQ(e->palette.count, 2);
        EXPECT_EQ(e->status, zero_header ? ICON_OK : ICON_WARN_HEADER);
    }
}

TEST_F(ReaderTest, ShapesAndHotspots) {
    // A 32-wide, 16-high cursor: 32 columns of 16 rows, the file's hotspot.
    const Picture p = pattern(32, 16, 4);
    Doc doc;
    ASSERT_EQ(load(doc.get(), one_image(
                                  p, 4,
                                  [](FixtureImage &i) {
                                      // The y of 300 lies outside the 16 rows and does not fit in
                                      // one byte: the hotspot is kept as a 16-bit value, neither
                                      // cut down nor clamped to the image.
                                      i.entry.hs = IconHotspot{5, 300};
                                  },
                                  2)),
              ICON_OK);
    EXPECT_EQ(doc->nh.ResType, 2);
    IconImage *img = doc.images().at(0);
    // With unequal sides, a reader that swapped columns and rows would fail here.
    EXPECT_EQ(img->pixel.width, 32);
    EXPECT_EQ(img->pixel.height, 16);
    EXPECT_EQ(img->ih.hs.x, 5);
    EXPECT_EQ(img->ih.hs.y, 300);
    EXPECT_EQ(picture_of(img).cells, p.cells);
}

// ---- hostile locations -------------------------------------------------------

TEST_F(ReaderTest, LocationsOutsideTheFileFailTheLoad) {
    const Bytes base = reference_file();
    const uint32_t size = uint32_t(base.size());
    // Nothing remains at size, and at size - 39 one byte of the 40-byte header is missing. The
    // others sit at the edge of the signed range and at the top of the unsigned one, where adding
    // 40 in 32 bits would wrap round to 39.
    for (uint32_t location : {size, size - 39, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(location);
        Bytes file = base;
        // Offset 18 is the first entry's Location: 6 bytes of file header and 12 into the entry.
        put_u32(file, 18, location);
        Doc doc;
        const int fds = open_fds();
        EXPECT_EQ(load(doc.get(), file), ICON_ERR_READ);
        EXPECT_EQ(open_fds(), fds);
    }
    // A bitmap header in the last 40 bytes: it arrives, the palette does not.
    Bytes file = base;
    // Appends a copy of the first bitmap header, bytes 22 to 61, and points Location at it. The
    // header ends exactly where the file does, so the load succeeds and the image lacks everything
    // after its header.
    file.insert(file.end(), base.begin() + 22, base.begin() + 62);
    put_u32(file, 18, uint32_t(file.size()) - 40);
    Doc doc;
    ASSERT_EQ(load(doc.get(), file), ICON_OK);
    EXPECT_EQ(doc.images().at(0)->status, ICON_ERR_READ);
}

TEST_F(ReaderTest, DepthNoImageTakesRefusedBeforeAnyPowerOfTwo) {
    // 0x5244 is what a PNG entry's bytes give as a depth: "DR" of its IHDR
    // chunk. The signature is tested first, so such an entry is kept whole.
    Bytes png = {0x89, 'P',  'N',  'G',  '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H',
                 'D',  'R',  0,    0,    1,    0,    0,    0,    1, 0, 8, 6,  0,   0,
                 0,    0x1F, 0x15, 0xC4, 0x89, 0,    0,    0,    0, 0, 0, 0};
    // The file header and the first 8 bytes of the entry, whose width and height are both 0. The
    // size and the Location of 22 are appended after it, which completes the 16-byte entry.
    Bytes with_png = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    append_u32(with_png, uint32_t(png.size()));
    append_u32(with_png, 22);
    with_png.insert(with_png.end(), png.begin(), png.end());
    // biBitCount lies 14 bytes into a bitmap header. Read there, 'D' (0x44) and 'R' (0x52) give
    // 0x5244 in little-endian order.
    ASSERT_EQ(get_u16(with_png, 22 + 14), 0x5244);
    {
        Doc doc;
        ASSERT_EQ(load(doc.get(), with_png), ICON_OK);
        EXPECT_EQ(icon_kind(doc.images().at(0)), ICON_KIND_PNG);
    }
    // Depths between and above the ones a bitmap has still refuse the file.
    for (uint16_t bits : {9, 15, 17, 23, 25, 31, 33, 0xFFFF}) {
        SCOPED_TRACE(bits);
        Doc doc;
        const long live = seam::live();
        EXPECT_EQ(load(doc.get(), one_image(pattern(4, 4, 1), 1,
                                            [&](FixtureImage &i) { i.header.biBitCount = bits; })),
                  ICON_ERR_MEMORY);
        // There is no reset before this count, so the failed load must itself have given back what
        // it allocated.
        EXPECT_EQ(seam::live(), live);
    }
}

// ---- allocation failure -------------------------------------------------------

TEST_F(ReaderTest, AllocationFailureAtEveryStep) {
    const Bytes file = three_image_file();
    write_file(path, file);
    const int fds = open_fds();
    const long live = seam::live();
    // Each allocation of a load (the file's bytes for a path; then each
    // image's record, columns, cells and palette) fails the whole load with
    // ICON_ERR_MEMORY, leaving the document empty and nothing allocated: the
    // planes are read straight from the bytes, so no image is ever left
    // half read for want of memory.
    for (const bool from_memory : {false, true}) {
        SCOPED_TRACE(from_memory ? "ico_load_memory" : "ico_load");
        // Counted apart from the seam's own total, so that the two can be compared: equal numbers
        // mean that not one failed allocation went unreported.
        int failures = 0;
        const long allocations = seam::for_each_failure(
            [&] {
                Doc doc;
                const int status = from_memory
                                       ? ico_load_memory(doc.get(), file.data(), file.size())
                                       : ico_load(doc.get(), path.c_str());
                // The outcome is saved first and the seam then disarmed, so the checks and the
                // document's destructor run with no forced failures.
                const bool refused = seam::fired();
                seam::disarm();
                if (refused) {
                    EXPECT_EQ(status, ICON_ERR_MEMORY);
                    EXPECT_TRUE(doc.images().empty());
                    EXPECT_STREQ(doc->filename, "");
                    ++failures;
                } else {
                    ASSERT_EQ(status, ICON_OK);
                    for (IconImage *i : doc.images()) EXPECT_EQ(i->status, ICON_OK);
                }
            },
            [&](long) {
                // The document is local to the first function and is already destroyed here, so
                // the counts cover its cleanup as well as the load's.
                EXPECT_EQ(seam::live(), live);
                EXPECT_EQ(open_fds(), fds);
            });
        EXPECT_EQ(failures, allocations);
        // Three images with four allocations each (record, columns, cells, palette) make 12;
        // loading by path adds one for the file's bytes. A change in how the reader allocates has
        // to be matched here.
        EXPECT_EQ(allocations, from_memory ? 12 : 13);
    }
}

// ---- exhaustive sweeps -------------------------------------------------------

void expect_matches_model(IconDocument *doc, int status, const Bytes &file) {
    // The model works out the expected result from the same bytes, so the sweeps need no table of
    // expected statuses for their variants.
    const ModelLoad model = model_load(file);
    ASSERT_EQ(status, model.status);
    std::vector<IconImage *> images;
    // Follows the list from the node after head and stops at the node with index -1, which marks
    // the end and is no image.
    for (IconImage *i = doc->head.next; i && i->index != -1; i = i->next) images.push_back(i);
    ASSERT_EQ(images.size(), model.images.size());
    for (std::size_t k = 0; k < images.size(); ++k) {
        const IconImage *img = images[k];
        const ModelImage &m = model.images[k];
        // The records are compared as raw bytes, so fields the reader does not examine must come
        // through unchanged too.
        EXPECT_EQ(std::memcmp(&img->ih, &m.ih, sizeof m.ih), 0);
        EXPECT_EQ(std::memcmp(&img->bmih, &m.bmih, sizeof m.bmih), 0);
        EXPECT_EQ(img->status, m.status);
        // Each matrix has its directory entry's size.
        EXPECT_EQ(img->pixel.width, img->ih.Width);
        EXPECT_EQ(img->pixel.height, img->ih.Height);
        EXPECT_TRUE(same_entries(palette_of(img), m.palette));
        EXPECT_EQ(picture_of(img).cells, m.pixels.cells);
    }
}

// Loads one variant and checks everything the sweep promises.
void sweep_one(const Bytes &file, const std::string &path, const std::string &copy) {
    write_file(path, file);
    // Taken before the document exists. The block below destroys both documents before the count
    // is compared again.
    const long live = seam::live();
    const int fds = open_fds();
    {
        Doc doc;
        const int status = ico_load(doc.get(), path.c_str());
        // Checked while the document is still alive: the file has to be closed by the time the
        // load returns.
        EXPECT_EQ(open_fds(), fds);
        expect_matches_model(doc.get(), status, file);
        // Only a load with no error and no warning goes on to the save and reload. A valid file
        // with no images passes too, since the loop then has nothing to turn down.
        bool all_ok = status == ICON_OK;
        for (IconImage *i : doc.images()) all_ok = all_ok && i->status == ICON_OK;
        if (all_ok) {
            ASSERT_EQ(ico_save(doc.get(), copy.c_str()), ICON_OK);
            Doc again;
            ASSERT_EQ(ico_load(again.get(), copy.c_str()), ICON_OK);
            const auto a = doc.images(), b = again.images();
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t k = 0; k < a.size(); ++k) {
                EXPECT_EQ(b[k]->status, ICON_OK);
                EXPECT_EQ(picture_of(b[k]).cells, picture_of(a[k]).cells);
                // The palette comes back whole, padded with zero entries to
                // the 2, 16 or 256 of the depth it was saved at.
                const auto back = palette_of(b[k]), loaded = palette_of(a[k]);
                // This must stop the function on failure: the ranges below start at back.begin() +
                // loaded.size(), which would lie past the end of a shorter palette.
                ASSERT_GE(back.size(), loaded.size());
                // A palette of one colour, for example, comes back with 2 entries, the second of
                // them zero.
                EXPECT_EQ(back.size(), std::size_t(1) << ico_palette_bits(int32_t(loaded.size())));
                EXPECT_TRUE(same_entries(
                    std::vector<PaletteEntry>(back.begin(), back.begin() + long(loaded.size())),
                    loaded));
                EXPECT_TRUE(std::all_of(back.begin() + long(loaded.size()), back.end(),
                                        [](const PaletteEntry &e) {
                                            // The OR of the four bytes is 0 only when each of them
                                            // is 0.
                                            return (e.blue | e.green | e.red | e.reserved) == 0;
                                        }));
            }
        }
    }
    EXPECT_EQ(seam::live(), live);
    EXPECT_EQ(open_fds(), fds);
}

// Runs each sweep once for every parameter: 0 is the reference file, any other value the file of
// three images.
class Sweep : public ReaderTest, public testing::WithParamInterface<int> {
  protected:
    Bytes file() const { return GetParam() == 0 ? reference_file() : three_image_file(); }
    // A name other than in.ico, so that saving does not overwrite the variant under test. The base
    // class, and with it dir, is constructed before this member.
    std::string copy = dir.file("copy.ico");
};

TEST_P(Sweep, EveryTruncation) {
    const Bytes whole = file();
    // The bound is inclusive, so the last pass loads the whole, uncut file.
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        SCOPED_TRACE(n);
        sweep_one(Bytes(whole.begin(), whole.begin() + long(n)), path, copy);
        // A failed ASSERT leaves only sweep_one, not this loop. Without the return, one fault
        // could be reported again for every later length.
        if (HasFailure()) return;
    }
}

TEST_P(Sweep, EveryByteSetToEachValue) {
    const Bytes whole = file();
    for (std::size_t at = 0; at < whole.size(); ++at)
        for (uint8_t value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            SCOPED_TRACE(testing::Message() << "offset " << at << " value " << int(value));
            // Starts from the whole file each time, so a variant differs from it in one byte at
            // most, and not at all where the byte already had that value.
            Bytes variant = whole;
            variant[at] = value;
            sweep_one(variant, path, copy);
            if (HasFailure()) return;
        }
}

// The function gives each run a readable suffix in place of its number. GoogleTest allows only
// letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Files, Sweep, testing::Values(0, 1), [](const auto &info) {
    return info.param == 0 ? std::string("Reference766") : std::string("ThreeImages");
});

// The documented statuses at the cut points of the reference file.
TEST_F(ReaderTest, CutPointsOfTheReferenceFile) {
    const Bytes whole = reference_file();
    // The parts add up to 6 + 16 + 40 + 64 + 512 + 128 = 766; the cut points below hold only for
    // this layout.
    ASSERT_EQ(whole.size(), 766u);
    // The lengths come in pairs around the end of each part: one byte short of it, then complete.
    // An image value of -1 means that the load fails and there is no image to look at.
    struct Point {
        std::size_t length;
        int load, image;
    };
    // Header 0-5, directory 6-21, bitmap header 22-61, palette 62-125,
    // colour plane 126-637, mask plane 638-765.
    const Point points[] = {
        {0, ICON_ERR_READ, -1},        {5, ICON_ERR_READ, -1},        {6, ICON_ERR_READ, -1},
        {21, ICON_ERR_READ, -1},       {22, ICON_ERR_READ, -1},       {61, ICON_ERR_READ, -1},
        {62, ICON_OK, ICON_ERR_READ},  {125, ICON_OK, ICON_ERR_READ}, {126, ICON_OK, ICON_ERR_READ},
        {637, ICON_OK, ICON_ERR_READ}, {638, ICON_OK, ICON_ERR_READ}, {765, ICON_OK, ICON_ERR_READ},
        {766, ICON_OK, ICON_OK}};
    for (const Point &pt : points) {
        SCOPED_TRACE(pt.length);
        Doc doc;
        ASSERT_EQ(load(doc.get(), Bytes(whole.begin(), whole.begin() + long(pt.length))), pt.load);
        if (pt.image >= 0) {
            EXPECT_EQ(doc.images().at(0)->status, pt.image);
        }
        // At 638 no mask byte is present and at 765 only the last is missing. Both must give the
        // same pixels, since an incomplete mask is not applied in part.
        if (pt.length == 638 || pt.length == 765) {  // mask missing: no pixel masked
            EXPECT_EQ(picture_of(doc.images()[0]).cells, opaque(pattern(32, 32, 4)).cells);
        }
    }
}

}  // namespace

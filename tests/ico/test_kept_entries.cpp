// Entries kept as stored: true-colour bitmaps, PNG streams and 256-pixel
// bitmaps. How the reader tells them apart and measures them, how they go
// through copies, undo, edits and saves, and what hostile blocks give.
#include <gtest/gtest.h>

#include <functional>

#include "alloc_seam.h"
#include "ico_fixtures.hpp"
#include "kept_fixtures.hpp"

using namespace fixtures;

namespace {

// Fixture for tests that build ICO or CUR bytes in memory, write them to a temporary file and load
// that file. The tests then compare each image's kept block, header records and status with the
// bytes they built, and many save to a second file to compare again. The load goes through a path
// on disk, so reading the file is part of what is tested.
class KeptTest : public testing::Test {
  protected:
    // Must stay declared before path and out: members are initialised in declaration order, and
    // both names come from dir.
    TempDir dir;
    std::string path = dir.file("in.ico");
    std::string out = dir.file("out.ico");
    // Each call overwrites the same in.ico, so a test that loads twice has only the latest bytes
    // on disk. The images must not depend on the file after the load returns.
    int load(IconDocument *doc, const Bytes &bytes) {
        write_file(path, bytes);
        return ico_load(doc, path.c_str());
    }
};

// Reads the eleven BITMAPINFOHEADER fields from their offsets in the block, in the order the
// struct declares them, since this is a positional initialiser. The block must hold at least 40
// bytes. biWidth and biHeight go through int32_t, so stored negative values stay negative.
BitmapInfoHeader header_of(const Bytes &block) {
    return BitmapInfoHeader{
        get_u32(block, 0),  int32_t(get_u32(block, 4)),  int32_t(get_u32(block, 8)),
        get_u16(block, 12), get_u16(block, 14),          get_u32(block, 16),
        get_u32(block, 20), int32_t(get_u32(block, 24)), int32_t(get_u32(block, 28)),
        get_u32(block, 32), get_u32(block, 36)};
}

// Compares raw bytes rather than fields, so one call covers a whole record. Both pointers must
// reach n bytes of the same type.
bool same_record(const void *a, const void *b, std::size_t n) {
    return std::memcmp(a, b, n) == 0;
}

// Every kept image of a loaded document holds the file's bytes at its
// Location, no more than the file has.
void expect_kept_from_file(IconDocument *doc, const Bytes &file) {
    // The list ends at the node whose index is -1, not at a null pointer.
    for (IconImage *i = doc->head.next; i->index != -1; i = i->next) {
        if (icon_kind(i) == ICON_KIND_PALETTE) continue;
        ASSERT_GT(i->kept.size, 0u);
        EXPECT_EQ(kept_bytes(i), file_slice(file, i->ih.Location, i->kept.size));
        // The offset is widened before the addition, so a Location near 2^32 cannot wrap round to
        // a small sum and pass.
        EXPECT_LE(std::size_t(i->ih.Location) + i->kept.size, file.size());
        // A kept image has its stored bytes and no decoded form, so its palette and pixel sizes
        // are 0 even when the picture in the block is large.
        EXPECT_EQ(i->palette.count, 0);
        EXPECT_EQ(i->pixel.width, 0);
        EXPECT_EQ(i->pixel.height, 0);
    }
}

// A 32-bit bitmap block with an 8-byte colour plane row: 2 x 2 pixels.
Bytes small_bitmap_file() {
    // The block is 40 header bytes, 2 x 8 colour bytes and 2 x 4 mask bytes, 64 in all. After the
    // 6-byte file header and one 16-byte entry the file is 86 bytes long.
    return raw_ico(1, {raw_entry(bitmap_block(2, 2, 32), 2, 2)});
}

Bytes small_png_file() {
    return raw_ico(1, {raw_entry(small_png(), 2, 2)});
}

// ---- classification and extents ---------------------------------------------

TEST_F(KeptTest, EntriesAreClassifiedByTheirData) {
    const Bytes png = small_png(3, 2);
    // The 8 signature bytes are enough to make the entry a PNG. With no chunk after them the
    // stream is incomplete, which shows in the image's status while the load as a whole still
    // succeeds.
    Bytes png_signature_only(png.begin(), png.begin() + 8);
    struct Case {
        const char *name;
        RawEntry entry;
        int kind;
        int status;
    };
    // Three things decide the kind: a PNG signature, a depth of 16 bits or more, or a side of 256,
    // which the directory stores as 0. The 4-bit 8 x 8 entry has none of them and is the only one
    // decoded to a palette image.
    const Case cases[] = {
        {"png", raw_entry(png, 3, 2), ICON_KIND_PNG, ICON_OK},
        {"png signature alone", raw_entry(png_signature_only, 3, 2), ICON_KIND_PNG, ICON_ERR_READ},
        {"32-bit", raw_entry(bitmap_block(16, 16, 32), 16, 16), ICON_KIND_BITMAP, ICON_OK},
        {"24-bit", raw_entry(bitmap_block(5, 3, 24), 5, 3), ICON_KIND_BITMAP, ICON_OK},
        {"16-bit", raw_entry(bitmap_block(3, 3, 16), 3, 3), ICON_KIND_BITMAP, ICON_OK},
        {"8-bit 256 x 256", raw_entry(bitmap_block(256, 256, 8), 0, 0), ICON_KIND_BITMAP, ICON_OK},
        {"1-bit 256 wide", raw_entry(bitmap_block(256, 2, 1), 0, 2), ICON_KIND_BITMAP, ICON_OK},
        {"4-bit 256 high", raw_entry(bitmap_block(4, 256, 4), 4, 0), ICON_KIND_BITMAP, ICON_OK},
        {"0-bit 256 x 256", raw_entry(bitmap_block(256, 256, 0), 0, 0), ICON_KIND_BITMAP, ICON_OK},
        {"4-bit", raw_of(standard_image(pattern(8, 8, 4), 4)), ICON_KIND_PALETTE, ICON_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        const Bytes file = raw_ico(2, {c.entry});
        ASSERT_EQ(load(doc.get(), file), ICON_OK);
        ASSERT_EQ(doc.images().size(), 1u);
        IconImage *image = doc.images()[0];
        EXPECT_EQ(icon_kind(image), c.kind);
        EXPECT_EQ(image->status, c.status);
        IconDirEntry entry = c.entry.entry;
        // The size and offset are settled when the file is put together, so the expected entry
        // needs them filled in here. With one entry the block starts at 6 + 16 = 22.
        entry.BytesInRes = uint32_t(c.entry.block.size());
        entry.Location = 22;
        EXPECT_TRUE(same_record(&image->ih, &entry, sizeof entry));
        if (c.kind == ICON_KIND_PALETTE) {
            EXPECT_EQ(image->kept.bytes, nullptr);
            EXPECT_EQ(image->kept.size, 0u);
            EXPECT_EQ(image->pixel.width, 8);
            continue;
        }
        EXPECT_EQ(kept_bytes(image), c.entry.block);
        // A PNG stream has no BITMAPINFOHEADER, so its image is expected to have an all-zero one.
        // For a bitmap the record must match the block's own first 40 bytes.
        const BitmapInfoHeader zero{};
        const BitmapInfoHeader expected = c.kind == ICON_KIND_PNG ? zero : header_of(c.entry.block);
        EXPECT_TRUE(same_record(&image->bmih, &expected, sizeof expected));
        expect_kept_from_file(doc.get(), file);
    }
}

// Pictures past 256 a side, which a directory entry cannot describe (its 0
// then means "see the image"): a PNG stream's IHDR up to 8192, a bitmap's
// header up to 8192 as far as the bytes the entry is given hold its colour
// plane (at palette depths too, which no palette image can hold). Each is
// kept with its own size, drawn whole and saved back byte for byte.
TEST_F(KeptTest, PicturesPast256AreKeptWithTheirOwnSize) {
    Bytes short_plane = bitmap_block(300, 300, 8);
    // Header, 256 palette entries of 4 bytes and only 100 bytes of a colour plane that needs 300 x
    // 300 = 90000.
    short_plane.resize(40 + 1024 + 100);
    // Bytes after the mask plane that the directory counts stay with the
    // block, as they did before such a picture was read.
    Bytes padded = bitmap_block(300, 300, 32);
    padded.insert(padded.end(), 6, 0xA5);
    // An entry that claims the whole plane where the file holds less.
    RawEntry cut_by_file = raw_entry(short_plane, 0, 0);
    // The directory claims 40 + 1024 + 90000 + 300 x 40 = 103064 bytes, while the file ends after
    // the 1164 that short_plane has.
    cut_by_file.entry.BytesInRes = uint32_t(bitmap_block(300, 300, 8).size());
    // Makes raw_ico leave the BytesInRes set above in place of the block's real length.
    cut_by_file.keep_size = true;
    RawEntry cut_by_directory = raw_entry(bitmap_block(300, 300, 32), 0, 0);
    // A 32-bit row is 300 x 4 = 1200 bytes, so the entry stops 1200 bytes before the end of the
    // colour plane although the file holds all of it. The image stays a kept bitmap but has no
    // picture size.
    cut_by_directory.entry.BytesInRes = 40 + 300 * 4 * 299;  // one row short
    cut_by_directory.keep_size = true;
    struct Case {
        const char *name;
        RawEntry entry;
        int kind;
        int32_t width, height, bits;
        // Off for the three entries whose colour plane is larger than the bytes they are given.
        // For these only the loaded state is checked, not a byte-for-byte save.
        bool saves_back = true;
    };
    // Width, height and bits are what the picture functions must report, with 0 for no picture. In
    // the 194 x 313 case the directory's height byte is 57, which is 313 - 256, and it must
    // survive the load unchanged while the picture reports 313. The limit is tried from both
    // sides, at 8192 and 8193.
    const Case cases[] = {
        {"32-bit 300 x 300", raw_entry(bitmap_block(300, 300, 32), 0, 0), ICON_KIND_BITMAP, 300,
         300, 32},
        {"8-bit 300 x 300", raw_entry(bitmap_block(300, 300, 8), 0, 0), ICON_KIND_BITMAP, 300, 300,
         8},
        {"4-bit 194 x 313, the directory's pair kept",
         raw_entry(bitmap_block(194, 313, 4), 194, 57), ICON_KIND_BITMAP, 194, 313, 4},
        {"32-bit 300 x 300 and 6 bytes more", raw_entry(padded, 0, 0), ICON_KIND_BITMAP, 300, 300,
         32},
        {"24-bit 257 x 3", raw_entry(bitmap_block(257, 3, 24), 0, 3), ICON_KIND_BITMAP, 257, 3, 24},
        {"1-bit 8192 x 1", raw_entry(bitmap_block(8192, 1, 1), 0, 1), ICON_KIND_BITMAP, 8192, 1, 1},
        {"png 512 x 512", raw_entry(small_png(512, 512), 0, 0), ICON_KIND_PNG, 512, 512, 32},
        {"png 1024 x 3", raw_entry(small_png(1024, 3), 0, 3), ICON_KIND_PNG, 1024, 3, 32},
        // Beyond: the block is kept as before, with no picture.
        {"32-bit 8193 x 1", raw_entry(bitmap_block(8193, 1, 32), 0, 1), ICON_KIND_BITMAP, 0, 0, 0},
        {"png 8193 x 1", raw_entry(small_png(8193, 1), 0, 1), ICON_KIND_PNG, 0, 0, 0},
        {"32-bit 300 x 300 whose entry stops inside the colour plane", cut_by_directory,
         ICON_KIND_BITMAP, 0, 0, 0, false},
        // A palette depth whose colours the bytes do not hold stays the palette
        // image the directory describes.
        {"8-bit 300 x 300 cut short", raw_entry(short_plane, 0, 0), ICON_KIND_PALETTE, 0, 0, 8,
         false},
        {"8-bit 300 x 300 cut short by the file", cut_by_file, ICON_KIND_PALETTE, 0, 0, 8, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Doc doc;
        const Bytes file = raw_ico(1, {c.entry});
        ASSERT_EQ(load(doc.get(), file), ICON_OK);
        ASSERT_EQ(doc.images().size(), 1u);
        const IconImage *image = doc.images()[0];
        EXPECT_EQ(icon_kind(image), c.kind);
        const IconSize size = icon_picture_size(image);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
        EXPECT_EQ(icon_picture_bits(image), c.bits);
        // The directory entry as the file gives it.
        EXPECT_EQ(image->ih.Width, c.entry.entry.Width);
        EXPECT_EQ(image->ih.Height, c.entry.entry.Height);
        // Only bitmaps with a picture are drawn here. PNG cases are checked for size and depth
        // alone.
        if (c.kind == ICON_KIND_BITMAP && c.width > 0) {
            EXPECT_EQ(image->status, ICON_OK);
            EXPECT_EQ(kept_bytes(image), c.entry.block);
            // Four bytes a pixel, filled with a value that makes pixels the renderer leaves
            // unwritten stand out when a check fails.
            std::vector<uint8_t> rgba(std::size_t(c.width) * c.height * 4, 0xEE);
            EXPECT_EQ(icon_render_rgba(image, rgba.data(), nullptr), ICON_OK);
            // The bottom row is stored first: its first pixel is the plane's
            // first bytes (a 32-bit one's blue, green, red, alpha).
            if (c.bits == 32) {
                // Start of the last output row, since the output runs top down. For 300 x 300 that
                // is byte 299 x 300 x 4 = 358800.
                const uint8_t *px = &rgba[std::size_t(c.height - 1) * c.width * 4];
                const Bytes &b = c.entry.block;
                // The plane starts at byte 40, right after the header. Output is red first and
                // storage is blue first, so output byte 0 matches stored byte 42 and output byte 2
                // matches stored byte 40.
                EXPECT_EQ(px[0], b[42]);
                EXPECT_EQ(px[2], b[40]);
            }
        }
        if (!c.saves_back) continue;
        ASSERT_EQ(ico_save(doc.get(), out.c_str()), ICON_OK);
        EXPECT_EQ(read_file(out), file);
    }
}

TEST_F(KeptTest, ABlockRunsAsFarAsItsOwnHeadersSay) {
    const Bytes png = small_png();
    // This block is 40 + 16 x 64 + 16 x 4 = 1128 bytes. Without its mask it is 1064, and the case
    // with half the mask gives the entry 1096.
    Bytes bitmap = bitmap_block(16, 16, 32);
    Bytes no_mask = bitmap_block(16, 16, 32, false);
    Bytes not_a_picture = bitmap_block(4, 4, 32);
    put_u32(not_a_picture, 4, 0);  // biWidth 0
    // A PNG whose IDAT length points past the end of the file, and one whose
    // length is above 2^31 - 1.
    Bytes png_past_end = png;
    // put_u32 stores the low byte first, so the file gets 00 00 10 00. PNG lengths are read high
    // byte first, which makes this 4096, more than the rest of the file holds. Byte 33 follows the
    // 8-byte signature and the 25-byte IHDR chunk.
    put_u32(png_past_end, 33, 0x00100000);  // big-endian length of the second chunk
    Bytes png_huge = png;
    png_huge[33] = 0x80;

    // A follower after each block shows where the reader stopped.
    const Bytes follower = bitmap_block(2, 2, 32);
    struct Case {
        const char *name;
        Bytes block;
        uint32_t bytes_in_res;  // 0: the block's size
        // 0 stands for everything up to the end of the file, because the file's size is known only
        // once it has been built.
        std::size_t expected;   // kept size
        int status;
        bool followed = true;
    };
    // The headers decide the extent of a picture: directory sizes of 5000 and 100 both give 1128
    // bytes. The directory counts only for the mask, so an entry of 1064 or 1096 that covers the
    // colour plane keeps exactly that much. Where the header describes no picture the directory's
    // size is used, raised to 40 if smaller and cut at the end of the file. The cut-short cases
    // have no follower, as its bytes would supply the missing ones.
    const Case cases[] = {
        {"bitmap, directory larger", bitmap, 5000, bitmap.size(), ICON_OK},
        {"bitmap, directory smaller than its colour plane", bitmap, 100, bitmap.size(), ICON_OK},
        {"32-bit without its mask", no_mask, 0, no_mask.size(), ICON_OK},
        {"32-bit with half its mask", bitmap, uint32_t(bitmap.size() - 32), bitmap.size() - 32,
         ICON_OK},
        {"no picture: the directory's size", not_a_picture, 100, 100, ICON_OK},
        {"no picture, directory under 40", not_a_picture, 3, 40, ICON_OK},
        {"png with bytes after IEND", png, 0, png.size(), ICON_OK},
        {"png, chunk past the end", png_past_end, 0, 0, ICON_ERR_READ},
        {"png, chunk length over 2^31 - 1", png_huge, 0, 0, ICON_ERR_READ},
        {"bitmap cut short by the file", Bytes(bitmap.begin(), bitmap.begin() + 300), 0, 300,
         ICON_ERR_READ, false},
        {"png without IEND", Bytes(png.begin(), png.end() - 12), 0, png.size() - 12, ICON_ERR_READ,
         false},
        {"no picture, directory past the end", not_a_picture, 100000, not_a_picture.size(),
         ICON_ERR_READ, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawEntry first = raw_entry(c.block, 16, 16);
        if (c.bytes_in_res != 0) {
            first.entry.BytesInRes = c.bytes_in_res;
            first.keep_size = true;
        }
        std::vector<RawEntry> entries = {first};
        if (c.followed) entries.push_back(raw_entry(follower, 2, 2));
        const Bytes file = raw_ico(1, entries);
        Doc doc;
        ASSERT_EQ(load(doc.get(), file), ICON_OK);
        // The load reports success even for a block that was cut short. The failure shows only in
        // that image's status.
        IconImage *image = doc.images().at(0);
        // A block cut short runs to the end of the file.
        const std::size_t expected = c.expected != 0 ? c.expected : file.size() - 38;
        EXPECT_EQ(image->kept.size, expected);
        EXPECT_EQ(image->status, c.status);
        expect_kept_from_file(doc.get(), file);
        if (c.followed) {
            EXPECT_EQ(kept_bytes(doc.images().at(1)), follower);
        }
    }
}

TEST_F(KeptTest, HeaderFieldsOutOfRangeKeepTheDirectorySize) {
    struct Case {
        const char *name;
        std::size_t at;
        uint32_t value;
    };
    // Each value makes the header unusable for measuring this block. biHeight counts the colour
    // and mask rows together, so 1 halves to no rows. 257 and 514 would be valid larger pictures,
    // but each needs 16448 colour bytes (16 x 1028 or 257 x 64) and the entry gives 1000.
    const Case cases[] = {
        {"biWidth 0", 4, 0},
        {"biWidth -16", 4, uint32_t(-16)},
        {"biWidth 257", 4, 257},
        {"biWidth 2^31 - 1", 4, 0x7FFFFFFF},
        {"biHeight 0", 8, 0},
        {"biHeight 1", 8, 1},
        {"biHeight -32", 8, uint32_t(-32)},
        {"biHeight 514", 8, 514},
        {"biHeight 2^31 - 1", 8, 0x7FFFFFFF},
        {"biSize 12", 0, 12},
        {"biSize 39", 0, 39},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes block = bitmap_block(16, 16, 32);
        put_u32(block, c.at, c.value);
        RawEntry e = raw_entry(block, 16, 16);
        // Chosen below the 1128 bytes the unchanged header would give, so a kept size of 1000
        // proves that the directory was used. The file holds the full block, so those 1000 bytes
        // can be read and the status is ICON_OK.
        e.entry.BytesInRes = 1000;
        e.keep_size = true;
        const Bytes file = raw_ico(1, {e, raw_entry(bitmap_block(2, 2, 24), 2, 2)});
        Doc doc;
        ASSERT_EQ(load(doc.get(), file), ICON_OK);
        IconImage *image = doc.images().at(0);
        EXPECT_EQ(icon_kind(image), ICON_KIND_BITMAP);
        EXPECT_EQ(image->kept.size, 1000u);
        EXPECT_EQ(image->status, ICON_OK);
        expect_kept_from_file(doc.get(), file);
    }
}

TEST_F(KeptTest, CompressionAndLargerHeadersPlaceTheirPlanes) {
    for (uint16_t bits : {16, 24, 32}) {
        for (uint32_t compression = 0; compression <= 6; ++compression) {
            SCOPED_TRACE(testing::Message() << bits << " bits, compression " << compression);
            const Bytes block = bitmap_block(3, 3, bits, true, compression);
            // With a 40-byte header, compression 3 puts three 4-byte colour masks before the plane
            // and compression 6 puts four. The other values add nothing.
            const std::size_t masks = compression == 3 ? 12 : compression == 6 ? 16 : 0;
            // Checks the fixture before the reader. At 24 bits with compression 3 the block is 40
            // + 12 + 3 x 12 + 3 x 4 = 100 bytes, as each 9-byte row is padded to 12.
            ASSERT_EQ(block.size(), 40 + masks + 3 * stride(3, bits) + 3 * stride(3, 1));
            const Bytes file = raw_ico(1, {raw_entry(block, 3, 3), raw_entry(small_png(), 2, 2)});
            Doc doc;
            ASSERT_EQ(load(doc.get(), file), ICON_OK);
            EXPECT_EQ(kept_bytes(doc.images().at(0)), block);
            EXPECT_EQ(icon_kind(doc.images().at(1)), ICON_KIND_PNG);
        }
    }
    // Version 4 and 5 headers: their masks are inside, nothing is added.
    for (uint32_t size : {108u, 124u}) {
        SCOPED_TRACE(size);
        Bytes block = bitmap_block(4, 4, 32, true, 3);
        // The 12 mask bytes go first, while they still sit at offset 40. The longer header's zero
        // bytes then go in at the same place. For size 108 this gives 108 + 4 x 16 + 4 x 4 = 188
        // bytes, and a reader that still added 12 for compression 3 would run into the PNG that
        // follows.
        block.erase(block.begin() + 40, block.begin() + 52);  // masks as after a 40-byte header
        put_u32(block, 0, size);
        block.insert(block.begin() + 40, size - 40, 0);
        const Bytes file = raw_ico(1, {raw_entry(block, 4, 4), raw_entry(small_png(), 2, 2)});
        Doc doc;
        ASSERT_EQ(load(doc.get(), file), ICON_OK);
        EXPECT_EQ(kept_bytes(doc.images().at(0)), block);
    }
}

TEST_F(KeptTest, EntriesSharingOneBlockEachKeepItAndA127thRefusesTheFile) {
    for (const Bytes &block : {small_png(), bitmap_block(4, 4, 32)}) {
        // 126 is the largest number of entries a load accepts and 127 the first it refuses, which
        // must leave the document with no images.
        for (int n : {126, 127}) {
            SCOPED_TRACE(n);
            std::vector<RawEntry> entries(std::size_t(n), raw_entry(block, 4, 4));
            // The first byte after the directory, 6 + 16 x 126 = 2022 for the accepted file.
            const uint32_t at = 6 + 16 * uint32_t(n);
            for (RawEntry &e : entries) {
                e.entry.Location = at;
                e.keep_location = true;
            }
            Bytes file = raw_ico(1, entries);
            file.resize(at + block.size());  // one copy of the block, all entries on it
            const long live = seam::live();
            {
                // The inner scope destroys the document before the count of live allocations is
                // compared, so both the accepted and the refused load must release everything.
                Doc doc;
                const int status = load(doc.get(), file);
                if (n == 127) {
                    EXPECT_EQ(status, ICON_ERR_FORMAT);
                    EXPECT_TRUE(doc.images().empty());
                } else {
                    ASSERT_EQ(status, ICON_OK);
                    ASSERT_EQ(doc.images().size(), 126u);
                    for (IconImage *i : doc.images()) EXPECT_EQ(kept_bytes(i), block);
                }
            }
            EXPECT_EQ(seam::live(), live);
        }
    }
}

// ---- saving ----------------------------------------------------------------------

TEST_F(KeptTest, AFileOfBackToBackBlocksSavesByteForByte) {
    FixtureImage palette = standard_image(pattern(8, 8, 4), 4);
    // Mixes palette and kept images, a 256 x 256 side stored as 0 and a 24-bit block with no mask.
    // Equality holds only if saving adds no mask, corrects no directory field and leaves no gap.
    const Bytes file =
        raw_ico(1, {raw_of(palette), raw_entry(bitmap_block(16, 16, 32), 16, 16),
                    raw_entry(small_png(4, 4), 4, 4), raw_entry(bitmap_block(256, 256, 8), 0, 0),
                    raw_entry(bitmap_block(5, 3, 24, false), 5, 3),
                    raw_of(standard_image(pattern(3, 5, 1), 1))});
    Doc doc;
    ASSERT_EQ(load(doc.get(), file), ICON_OK);
    ASSERT_EQ(ico_save(doc.get(), out.c_str()), ICON_OK);
    EXPECT_EQ(read_file(out), file);
}

TEST_F(KeptTest, SaveWritesEveryKeptBlockVerbatimBackToBack) {
    // Blocks out of order, with gaps and a directory that overstates a size.
    const Bytes bitmap = bitmap_block(16, 16, 32);
    const Bytes png = small_png(3, 3);
    Bytes file = raw_ico(2, {raw_entry(bitmap, 16, 16), raw_entry(png, 3, 3)});
    // Taken before the insertions, so it points just past the 7 filler bytes. The PNG's first copy
    // stays in the file, but no entry refers to it any more.
    const uint32_t png_at = uint32_t(file.size()) + 7;
    file.insert(file.end(), 7, 0xEE);
    file.insert(file.end(), png.begin(), png.end());
    file.insert(file.end(), 9, 0xDD);
    // Patches the second directory entry, which starts at 6 + 16: its offset field is at +12 and
    // its size field at +8.
    put_u32(file, 6 + 16 + 12, png_at);
    put_u32(file, 6 + 16 + 8, 4000);
    Doc doc;
    ASSERT_EQ(load(doc.get(), file), ICON_OK);
    // The hotspot shares bytes 4 to 7 of the directory entry, so a change made in memory must turn
    // up at offset 6 + 4 of the saved file.
    doc.images().at(0)->ih.hs = IconHotspot{3, 4};
    ASSERT_EQ(ico_save(doc.get(), out.c_str()), ICON_OK);
    const Bytes saved = read_file(out);
    // Only the headers and the two kept blocks are left. The fillers, the unused PNG copy and the
    // overstated 4000 bytes must not come through.
    ASSERT_EQ(saved.size(), 6 + 32 + bitmap.size() + png.size());
    EXPECT_EQ(file_slice(saved, 38, bitmap.size()), bitmap);
    EXPECT_EQ(file_slice(saved, 38 + bitmap.size(), png.size()), png);
    // The directory: ih as loaded, BytesInRes the kept size, and the hotspot
    // of a cursor kept.
    EXPECT_EQ(get_u16(saved, 6 + 4), 3);
    EXPECT_EQ(get_u32(saved, 6 + 8), bitmap.size());
    EXPECT_EQ(get_u32(saved, 6 + 16 + 8), png.size());
    EXPECT_EQ(get_u32(saved, 6 + 16 + 12), 38 + bitmap.size());
    Doc again;
    ASSERT_EQ(ico_load(again.get(), out.c_str()), ICON_OK);
    EXPECT_EQ(kept_bytes(again.images().at(0)), bitmap);
    EXPECT_EQ(kept_bytes(again.images().at(1)), png);
}

// ---- operations ------------------------------------------------------------------

TEST_F(KeptTest, EditsTransformsAndResamplingLeaveAKeptImageAlone) {
    const Bytes file =
        raw_ico(1, {raw_entry(bitmap_block(4, 4, 32), 4, 4), raw_entry(small_png(4, 4), 4, 4)});
    Doc doc;
    ASSERT_EQ(load(doc.get(), file), ICON_OK);
    // A palette image to act as the other side of each resample, tried as source and as target.
    // Its cells are compared at the end to show that it was not changed either.
    IconImage *palette = doc.add(pattern(4, 4, 2), 4);
    ASSERT_NE(palette, nullptr);
    const Picture before = picture_of(palette);
    for (IconImage *kept : {doc.images()[0], doc.images()[1]}) {
        SCOPED_TRACE(icon_kind(kept));
        const Bytes bytes = kept_bytes(kept);
        // A shallow copy, good for comparing ih and bmih. It shares the kept pointer, so the
        // block's bytes are copied separately and this record must not be freed.
        const IconImage record = *kept;
        UndoStep *history = &doc->history;
        // Calls that report a count or a recorded step give 0 for a kept image, while flood and
        // colour replacement give ICON_ERR_FORMAT. None of them may add an undo step.
        EXPECT_EQ(icon_draw(kept, 0, 0, 1, history), 0);
        EXPECT_EQ(icon_draw(kept, 0, 0, 1, nullptr), 0);
        EXPECT_EQ(undo_draw(history, kept, 1, 1, 1), 0);
        EXPECT_EQ(icon_flood(kept, 0, 0, 1, 1, history), ICON_ERR_FORMAT);
        EXPECT_EQ(icon_replace_colour(kept, 0, 1, history), ICON_ERR_FORMAT);
        EXPECT_EQ(undo_palette_colour(history, kept, 0, 0xFFFFFF), 0);
        EXPECT_EQ(icon_translate(kept, 1, 1, 1, history), 0);
        EXPECT_EQ(icon_reflect(kept, REFLECT_LEFT_RIGHT, 1, history), 0);
        EXPECT_EQ(icon_rotate(kept, 2, 1, history), 0);
        EXPECT_EQ(icon_rotate(kept, 0, 1, history), 0);
        EXPECT_EQ(undo_resample(history, kept, palette, "resample"), 0);
        EXPECT_EQ(undo_resample(history, palette, kept, "resample"), 0);
        // Nothing resampled: no target given back.
        EXPECT_EQ(icon_resample(kept, palette), nullptr);
        EXPECT_EQ(icon_resample(palette, kept), nullptr);
        EXPECT_EQ(icon_resample(kept, kept), nullptr);
        EXPECT_EQ(history->next, nullptr);
        EXPECT_EQ(kept_bytes(kept), bytes);
        EXPECT_TRUE(same_record(&kept->ih, &record.ih, sizeof record.ih));
        EXPECT_TRUE(same_record(&kept->bmih, &record.bmih, sizeof record.bmih));
        EXPECT_EQ(kept->pixel.cols, nullptr);
        EXPECT_EQ(kept->palette.entries, nullptr);
        const ColourGrid grid = colour_grid_from_image(kept);
        EXPECT_EQ(grid.colour, nullptr);
        EXPECT_EQ(colour_grid_to_image(colour_grid_new(0, 0), kept), nullptr);
    }
    EXPECT_EQ(picture_of(palette).cells, before.cells);
}

TEST_F(KeptTest, CopiesFreesAndUndoStepsCarryTheKeptBlock) {
    const Bytes file =
        raw_ico(1, {raw_entry(bitmap_block(8, 8, 24), 8, 8), raw_entry(small_png(2, 2), 2, 2)});
    Doc doc;
    ASSERT_EQ(load(doc.get(), file), ICON_OK);
    // Counted after the load, so the copies made and freed in the block below must bring it back
    // to this value.
    const long live = seam::live();
    IconImage *bitmap = doc.images()[0];
    const Bytes bitmap_bytes = kept_bytes(bitmap);
    {
        IconImage *copy = icon_dup(bitmap);
        ASSERT_NE(copy, nullptr);
        // The copy has its own block. With a shared one, freeing the copy would leave the original
        // pointing at released memory.
        EXPECT_NE(copy->kept.bytes, bitmap->kept.bytes);
        EXPECT_EQ(kept_bytes(copy), bitmap_bytes);
        EXPECT_EQ(icon_kind(copy), ICON_KIND_BITMAP);
        // Assigning a palette image over a kept one releases its block.
        IconImage *palette = icon_new(3, 3, 2);
        icon_assign(copy, palette);
        EXPECT_EQ(copy->kept.bytes, nullptr);
        EXPECT_EQ(icon_kind(copy), ICON_KIND_PALETTE);
        // The other direction: the palette image must drop its pixels and take a copy of the
        // block, as bitmap is still used afterwards.
        icon_assign(palette, bitmap);
        EXPECT_EQ(kept_bytes(palette), bitmap_bytes);
        EXPECT_EQ(palette->pixel.cols, nullptr);
        icon_free(palette);
        icon_free(copy);
    }
    EXPECT_EQ(seam::live(), live);

    // Contents replaced both ways, each undone to the exact block.
    UndoStep *history = &doc->history;
    IconImage *png = doc.images()[1];
    const Bytes png_bytes = kept_bytes(png);
    IconImage *replacement = icon_new(5, 5, 4);
    // The image object stays the same and only its contents change, so pointers held elsewhere
    // remain valid. The replacement is handed over on success and is not freed here.
    ASSERT_EQ(icon_replace_contents(png, replacement, history, "replace"), png);
    EXPECT_EQ(icon_kind(png), ICON_KIND_PALETTE);
    EXPECT_EQ(png->pixel.width, 5);
    EXPECT_EQ(undo_revert(history, 1), png);
    EXPECT_EQ(kept_bytes(png), png_bytes);
    EXPECT_EQ(png->pixel.cols, nullptr);

    IconImage *palette = doc.add(pattern(4, 4, 1), 2);
    // A copy is passed because the replacement is consumed, while bitmap has to stay in the
    // document.
    ASSERT_EQ(icon_replace_contents(palette, icon_dup(bitmap), history, "replace"), palette);
    EXPECT_EQ(kept_bytes(palette), bitmap_bytes);
    EXPECT_EQ(undo_revert(history, 1), palette);
    EXPECT_EQ(icon_kind(palette), ICON_KIND_PALETTE);
    EXPECT_EQ(palette->pixel.width, 4);

    // Removal and its undo, and a list move of the kept image.
    ASSERT_EQ(icon_delete(bitmap, history, "delete"), 1);
    EXPECT_EQ(doc.images().size(), 2u);
    // Undoing the removal brings back the same object at its old place in the list, not a copy at
    // the end.
    EXPECT_EQ(undo_revert(history, 1), bitmap);
    ASSERT_EQ(doc.images().size(), 3u);
    EXPECT_EQ(doc.images()[0], bitmap);
    EXPECT_EQ(kept_bytes(bitmap), bitmap_bytes);
    ASSERT_EQ(icon_delete(png, nullptr, "delete"), 1);
    EXPECT_EQ(doc.images().size(), 2u);
}

TEST_F(KeptTest, AStepThatCannotCopyTheKeptBlockIsNotRecorded) {
    const Bytes file = raw_ico(1, {raw_entry(bitmap_block(16, 16, 32), 16, 16)});
    Doc doc;
    ASSERT_EQ(load(doc.get(), file), ICON_OK);
    IconImage *kept = doc.images()[0];
    const Bytes bytes = kept_bytes(kept);
    IconImage *replacement = icon_new(2, 2, 2);
    // Taken after the replacement exists, so it is part of the baseline for each failed attempt.
    const long live = seam::live();
    int recorded = 0;
    // Runs the first function with one allocation after another failing, and the second after each
    // failure, until a run gets through. That last run is the one that leaves recorded at 1 and a
    // step in the history.
    const long allocations = seam::for_each_failure(
        [&] { recorded = undo_record(&doc->history, kept, UNDO_CHANGE, "change"); },
        [&](long k) {
            EXPECT_EQ(recorded, 0);
            EXPECT_EQ(doc->history.next, nullptr);
            EXPECT_EQ(seam::live(), live);
            // Replacing contents when the step cannot be recorded does nothing.
            seam::fail_after(k);
            // A refused replacement stays with the caller. The same object is offered again for
            // each failure and freed once at the end.
            EXPECT_EQ(icon_replace_contents(kept, replacement, &doc->history, "x"), nullptr);
            // Switched off before the bytes are compared, so the check does not itself meet a
            // failing allocation.
            seam::disarm();
            EXPECT_EQ(kept_bytes(kept), bytes);
        });
    EXPECT_GE(allocations, 2);  // the step and the copy of the block
    ASSERT_EQ(recorded, 1);
    ASSERT_NE(doc->history.next, nullptr);
    EXPECT_EQ(kept_bytes(doc->history.next->saved), bytes);
    icon_free(replacement);
}

TEST_F(KeptTest, AllocationFailureWhileLoadingLeavesNothingBehind) {
    const Bytes file =
        raw_ico(1, {raw_of(standard_image(pattern(4, 4, 2), 2)),
                    raw_entry(bitmap_block(16, 16, 32), 16, 16), raw_entry(small_png(), 2, 2)});
    // Written once, outside the failing runs, so that they cover the load and not the preparation
    // of the file.
    write_file(path, file);
    const long live = seam::live();
    // A load that fails halfway must close its file as well as free its memory, so open
    // descriptors are counted too.
    const int fds = open_fds();
    int whole_failures = 0;
    seam::for_each_failure(
        [&] {
            Doc doc;
            const int status = ico_load(doc.get(), path.c_str());
            // The failure is meant for the load alone. The checks and the document's destruction
            // run with allocation working again.
            seam::disarm();
            if (status == ICON_ERR_MEMORY) {
                EXPECT_TRUE(doc.images().empty());
                ++whole_failures;
            } else {
                ASSERT_EQ(status, ICON_OK);
            }
        },
        [&](long) {
            EXPECT_EQ(seam::live(), live);
            EXPECT_EQ(open_fds(), fds);
        });
    // Guards against a test that passes because no allocation ever failed inside the load.
    EXPECT_GT(whole_failures, 0);
}

// ---- hostile blocks --------------------------------------------------------------

// Loads a file the sweep made, checks what a load must always give, and
// saves and reloads a successful one.
class KeptSweep : public KeptTest {
  protected:
    // Takes whatever bytes it is given and does not know whether they should load. An accepted
    // file has to save, reload and give the same number and kinds of images. A failing ASSERT
    // leaves this function at once, so the count of live allocations at the end is then not
    // compared.
    void check(const Bytes &file) {
        const long live = seam::live();
        {
            Doc doc;
            const int status = load(doc.get(), file);
            EXPECT_TRUE(status == ICON_OK || status == ICON_ERR_READ || status == ICON_ERR_FORMAT ||
                        status == ICON_ERR_MEMORY)
                << status;
            if (status == ICON_OK) {
                expect_kept_from_file(doc.get(), file);
                for (IconImage *i : doc.images())
                    if (icon_kind(i) != ICON_KIND_PALETTE) {
                        EXPECT_TRUE(i->status == ICON_OK || i->status == ICON_ERR_READ);
                    }
                ASSERT_EQ(ico_save(doc.get(), out.c_str()), ICON_OK);
                Doc again;
                ASSERT_EQ(ico_load(again.get(), out.c_str()), ICON_OK);
                const auto a = doc.images(), b = again.images();
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t k = 0; k < a.size(); ++k) {
                    EXPECT_EQ(icon_kind(a[k]), icon_kind(b[k]));
                    // Equal bytes are asked only of blocks that were read in full. One that ended
                    // with the file still has headers asking for more than was saved, so its
                    // reload is not compared here.
                    if (a[k]->status == ICON_OK && icon_kind(a[k]) != ICON_KIND_PALETTE) {
                        EXPECT_EQ(kept_bytes(a[k]), kept_bytes(b[k]));
                    }
                }
            }
        }
        EXPECT_EQ(seam::live(), live);
    }
};

TEST_F(KeptSweep, TruncationAtEveryOffset) {
    for (const Bytes &whole : {small_bitmap_file(), small_png_file()}) {
        // Runs up to and including the full length, so the intact file goes through the same
        // checks.
        for (std::size_t n = 0; n <= whole.size(); ++n) {
            SCOPED_TRACE(n);
            const Bytes file(whole.begin(), whole.begin() + long(n));
            check(file);
            // From byte 30 on a PNG's signature is complete and the file loads, however short the
            // stream. A bitmap needs its whole 40-byte header, so lengths 30 to 61 give
            // ICON_ERR_READ and 62 to 85 load. Shorter files get only the general checks above.
            if (n >= 22 + 8 && n < whole.size()) {
                Doc doc;
                ASSERT_EQ(load(doc.get(), file),
                          n >= 22 + 40 || whole == small_png_file() ? ICON_OK : ICON_ERR_READ);
            }
        }
    }
}

TEST_F(KeptSweep, EveryByteSubstituted) {
    for (const Bytes &whole : {small_bitmap_file(), small_png_file()}) {
        for (std::size_t at = 0; at < whole.size(); ++at) {
            // The fixed values try zero, the extremes and the sign bit, and may equal the byte
            // already there. The last flips a single bit, so each position gets at least one real
            // change.
            for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01),
                                  uint8_t(whole[at] ^ 0x10)}) {
                SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(value));
                Bytes file = whole;
                file[at] = value;
                check(file);
            }
        }
    }
}

}  // namespace

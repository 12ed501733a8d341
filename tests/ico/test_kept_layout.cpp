// The layouts of kept blocks: where a bitmap block's parts lie and how far it
// runs, and how far a PNG stream runs and what its IHDR says.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ico/ico_kept.hpp"

using namespace iconlib::ico;
using Bytes = std::vector<uint8_t>;

namespace {

// Writes v low byte first, the byte order of bitmap headers. Indexing is unchecked, so the caller
// must leave four bytes from at onwards.
void put32(Bytes &b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(Bytes &b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A bitmap header (and room after it) with the fields that matter here.
Bytes bitmap_header(uint32_t size, int32_t w, int32_t h2, uint16_t bits, uint32_t compression = 0,
                    uint32_t clr_used = 0, std::size_t room = 0) {
    // The vector holds 40 bytes plus room whatever size claims, so a test can declare a header
    // longer or shorter than its bytes. Fields not set below stay zero.
    Bytes b(40 + room, 0);
    put32(b, 0, size);
    // The cast keeps the bit pattern of a negative side: -16 is stored as F0 FF FF FF.
    put32(b, 4, static_cast<uint32_t>(w));
    // h2 is twice the picture's height, because the field counts the colour rows and the mask rows
    // together: a picture 16 high passes 32.
    put32(b, 8, static_cast<uint32_t>(h2));
    put16(b, 12, 1);
    put16(b, 14, bits);
    put32(b, 16, compression);
    put32(b, 32, clr_used);
    return b;
}

// The length is written as given and never compared with data, so a caller can declare more or
// less than follows. PNG numbers go high byte first, the reverse of put32.
void append_chunk(Bytes &png, const char *type, uint32_t length, const Bytes &data = {}) {
    for (int i = 3; i >= 0; --i) png.push_back(static_cast<uint8_t>(length >> (8 * i)));
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    for (int i = 0; i < 4; ++i) png.push_back(0);  // CRC: not checked here
}

// Both sides are stored high byte first: a width of 256 becomes 00 00 01 00. The last three bytes
// (compression, filter and interlace) stay zero.
Bytes ihdr_data(uint32_t w, uint32_t h, uint8_t depth, uint8_t type) {
    Bytes d(13, 0);
    for (int i = 0; i < 4; ++i) {
        d[3 - i] = static_cast<uint8_t>(w >> (8 * i));
        d[7 - i] = static_cast<uint8_t>(h >> (8 * i));
    }
    d[8] = depth;
    d[9] = type;
    return d;
}

// Gives 60 bytes: 8 of signature, 25 of IHDR, 15 of IDAT and 12 of IEND. The IDAT bytes are no
// real compressed data, which is enough where only the chunk layout and the IHDR are read.
Bytes png_stream(uint32_t w, uint32_t h, uint8_t depth, uint8_t type) {
    Bytes png(kPngSignature, kPngSignature + kPngSignatureSize);
    append_chunk(png, "IHDR", 13, ihdr_data(w, h, depth, type));
    append_chunk(png, "IDAT", 3, Bytes{1, 2, 3});
    append_chunk(png, "IEND", 0);
    return png;
}

}  // namespace

TEST(BitmapLayoutTest, PlacesEveryPartOfCommonBlocks) {
    struct Case {
        const char *name;
        uint16_t bits;
        int32_t w;
        uint32_t compression, clr_used;
        uint64_t header, palette, colour_stride, mask_stride;
    };
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16
    // bytes, and their 1-bit mask row takes 4. Bit fields after a 40-byte header lengthen it by 4
    // bytes a mask: three give 52, four give 56. A nonzero clr_used replaces the count that
    // follows from the depth, and counts at 32 bits too.
    const Case cases[] = {
        {"1-bit 256", 1, 256, 0, 0, 40, 2, 32, 32},
        {"4-bit 256", 4, 256, 0, 0, 40, 16, 128, 32},
        {"8-bit 256 with 20 colours used", 8, 256, 0, 20, 40, 20, 256, 32},
        {"16-bit 5-5-5", 16, 3, 0, 0, 40, 0, 8, 4},
        {"16-bit bit fields", 16, 3, 3, 0, 52, 0, 8, 4},
        {"24-bit odd width", 24, 5, 0, 0, 40, 0, 16, 4},
        {"32-bit", 32, 48, 0, 0, 40, 0, 192, 8},
        {"32-bit alpha bit fields", 32, 48, 6, 0, 56, 0, 192, 8},
        {"32-bit with a colour table", 32, 16, 0, 7, 40, 7, 64, 4},
        {"0-bit", 0, 256, 0, 0, 40, 1, 0, 32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t h = c.w;
        // Only the 40 header bytes are passed, with a directory size of 0, so the offsets must
        // come from the header's fields and not from the data behind it.
        const Bytes b = bitmap_header(40, c.w, 2 * h, c.bits, c.compression, c.clr_used);
        const BitmapLayout l = inspect_bitmap(b.data(), b.size(), 0);
        ASSERT_TRUE(l.picture);
        EXPECT_EQ(l.width, c.w);
        EXPECT_EQ(l.height, h);
        EXPECT_EQ(l.bits, c.bits);
        EXPECT_EQ(l.header_size, c.header);
        EXPECT_EQ(l.palette_offset, c.header);
        EXPECT_EQ(l.palette_entries, c.palette);
        // A palette entry takes 4 bytes: 20 colours put the colour plane at 40 + 80 = 120.
        EXPECT_EQ(l.colour_offset, c.header + 4 * c.palette);
        EXPECT_EQ(l.colour_stride, c.colour_stride);
        EXPECT_EQ(l.mask_offset, l.colour_offset + h * c.colour_stride);
        EXPECT_EQ(l.mask_stride, c.mask_stride);
        EXPECT_EQ(l.extent, l.mask_offset + h * c.mask_stride);
    }
}

TEST(BitmapLayoutTest, ExtentOfABlockWithoutItsMaskIsTheDirectorySize) {
    const Bytes b = bitmap_header(40, 16, 32, 32);
    const uint64_t before_mask = 40 + 16 * 64;
    // For this 16 by 16 picture the mask would start at 1064 and end at 1128. A directory size
    // beyond that, such as 1 << 40, does not stretch the extent.
    const uint64_t whole = before_mask + 16 * 4;
    // Short of the colour plane, the block is cut short: the whole extent stands.
    for (uint64_t res : {uint64_t{0}, before_mask - 1, uint64_t{1} << 40})
        EXPECT_EQ(inspect_bitmap(b.data(), b.size(), res).extent, whole) << res;
    // From 1064 to 1127 the colour plane is complete and only the mask is missing or partial, so
    // the directory size is believed.
    for (uint64_t res : {before_mask, before_mask + 1, whole - 1})
        EXPECT_EQ(inspect_bitmap(b.data(), b.size(), res).extent, res) << res;
    EXPECT_EQ(inspect_bitmap(b.data(), b.size(), whole).extent, whole);
}

TEST(BitmapLayoutTest, HeaderThatDescribesNoPictureRunsToTheDirectorySize) {
    struct Case {
        uint32_t size;
        int32_t w, h2;
    };
    // Each row spoils one field of a good 16 by 16 header. A doubled height of 1 halves to 0, 514
    // halves to 257, one past the largest side, and INT32_MIN has no positive counterpart in 32
    // bits.
    const Case cases[] = {
        {40, 0, 32},   {40, 16, 0},   {40, 16, 1},          {40, -16, 32},        {40, 16, -32},
        {40, 257, 32}, {40, 16, 514}, {40, 0x7FFFFFFF, 32}, {40, 16, 0x7FFFFFFF}, {39, 16, 32},
        {12, 16, 32},  {0, 16, 32},   {40, INT32_MIN, 32},  {40, 16, INT32_MIN},
    };
    for (const Case &c : cases) {
        const Bytes b = bitmap_header(c.size, c.w, c.h2, 32);
        const BitmapLayout l = inspect_bitmap(b.data(), b.size(), 1234);
        // Reading depends on 40 bytes being there, not on the size field, so this holds for
        // declared sizes of 39, 12 and 0 too.
        EXPECT_TRUE(l.header_read);
        EXPECT_FALSE(l.picture) << c.size << " " << c.w << " " << c.h2;
        EXPECT_EQ(l.width, 0);
        EXPECT_EQ(l.height, 0);
        EXPECT_EQ(l.extent, 1234u);
    }
    // Fewer than 40 bytes: nothing read.
    const Bytes b = bitmap_header(40, 16, 32, 32);
    const BitmapLayout l = inspect_bitmap(b.data(), 39, 77);
    EXPECT_FALSE(l.header_read);
    EXPECT_FALSE(l.picture);
    EXPECT_EQ(l.extent, 77u);
}

TEST(BitmapLayoutTest, LargerHeadersAndHostileCountsStayIn64Bits) {
    // Version 4 and 5 headers hold their masks inside: nothing is added.
    for (uint32_t size : {108u, 124u}) {
        // The room makes the buffer as long as the declared header, so the four masks at offsets
        // 40 to 55 can be read.
        Bytes b = bitmap_header(size, 2, 4, 32, 3, 0, size - 40);
        put32(b, 40, 0x00FF0000);
        put32(b, 44, 0x0000FF00);
        put32(b, 48, 0x000000FF);
        put32(b, 52, 0xFF000000);
        const BitmapLayout l = inspect_bitmap(b.data(), b.size(), 0);
        EXPECT_EQ(l.header_size, size);
        EXPECT_EQ(l.masks_count, 4);
        ASSERT_TRUE(l.masks_read);
        EXPECT_EQ(l.masks[0], 0x00FF0000u);
        EXPECT_EQ(l.masks[3], 0xFF000000u);
        // Two rows of 8 colour bytes and two of 4 mask bytes follow the header: 108 + 24 = 132.
        EXPECT_EQ(l.extent, size + 2 * 8u + 2 * 4u);
    }
    // Masks beyond the bytes given are not read.
    const Bytes b = bitmap_header(40, 2, 4, 32, 6);
    const BitmapLayout masks = inspect_bitmap(b.data(), b.size(), 0);
    // The count comes from the compression field alone; the masks would lie at 40 to 55, past the
    // end of this buffer.
    EXPECT_EQ(masks.masks_count, 4);
    EXPECT_FALSE(masks.masks_read);

    // biSize and biClrUsed at their largest, the widest biBitCount.
    const Bytes huge = bitmap_header(0xFFFFFFFF, 256, 512, 0xFFFF, 0, 0xFFFFFFFF);
    const BitmapLayout l = inspect_bitmap(huge.data(), huge.size(), 0);
    ASSERT_TRUE(l.picture);
    // The sum is 21474836475, which would wrap in 32 bits.
    EXPECT_EQ(l.colour_offset, 0xFFFFFFFFull + 4ull * 0xFFFFFFFFull);
    // 256 * 65535 bits fill 524280 words, a stride of 2097120 bytes.
    EXPECT_EQ(l.colour_stride, 4ull * ((256ull * 0xFFFF + 31) / 32));
    EXPECT_EQ(l.extent, l.colour_offset + 256 * l.colour_stride + 256 * 32ull);
}

TEST(PngLayoutTest, WalksChunksThroughTheFirstIend) {
    Bytes png = png_stream(16, 16, 8, 6);
    const uint64_t whole = png.size();
    png.insert(png.end(), 20, 0xAB);  // what follows the stream is not part of it
    const PngExtent e = walk_png(png.data(), png.size());
    EXPECT_FALSE(e.cut_short);
    EXPECT_EQ(e.extent, whole);

    // Cut at every length short of the end: cut short, the extent all there is.
    for (uint64_t n = 0; n < whole; ++n) {
        // The buffer still holds the rest of the stream, so the walk has to stop at n. At 59 only
        // the last CRC byte of IEND is missing.
        const PngExtent cut = walk_png(png.data(), n);
        EXPECT_TRUE(cut.cut_short) << n;
        EXPECT_EQ(cut.extent, n);
    }
}

TEST(PngLayoutTest, ChunkLengthsPastTheEndOrOverTheLimitCutTheStreamShort) {
    // The limit is 0x7FFFFFFF, the largest length PNG allows; that value and 1000 fail for running
    // past the end. Added up in 32 bits, 0xFFFFFFFF and the 12 bytes around the data would wrap to
    // 11.
    for (uint32_t length : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 1000u}) {
        Bytes png(kPngSignature, kPngSignature + kPngSignatureSize);
        append_chunk(png, "IHDR", 13, ihdr_data(1, 1, 8, 0));
        const std::size_t at = png.size();
        append_chunk(png, "IDAT", 0);
        append_chunk(png, "IEND", 0);
        // Overwrites the length of IDAT, high byte first. The IEND behind it stays intact but must
        // not be reached.
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(length >> (8 * (3 - i)));
        const PngExtent e = walk_png(png.data(), png.size());
        EXPECT_TRUE(e.cut_short) << length;
        EXPECT_EQ(e.extent, png.size());
    }
    // A stream with no IEND at all.
    Bytes png(kPngSignature, kPngSignature + kPngSignatureSize);
    append_chunk(png, "IHDR", 13, ihdr_data(1, 1, 8, 0));
    EXPECT_TRUE(walk_png(png.data(), png.size()).cut_short);
}

TEST(PngLayoutTest, HeaderGivesSidesAndBits) {
    struct Case {
        uint32_t w, h;
        uint8_t depth, type;
        int bits;  // 0: unreadable
    };
    // Bits are the depth times the channels of the colour type: four for 6, three for 2, two for
    // 4, one for 0 and 3. So 16 bits of type 6 give 64. The last rows hold undefined types and
    // depths that their type does not allow.
    const Case cases[] = {
        {16, 16, 8, 6, 32},
        {256, 256, 8, 6, 32},
        {32, 48, 16, 6, 64},
        {1, 1, 8, 2, 24},
        {1, 1, 16, 2, 48},
        {1, 1, 1, 0, 1},
        {1, 1, 16, 0, 16},
        {1, 1, 4, 3, 4},
        {1, 1, 8, 4, 16},
        {0, 16, 8, 6, 0},
        {16, 0, 8, 6, 0},
        // Past 256 (the directory's 0 then means "see the stream") up to 8192.
        {257, 16, 8, 6, 32},
        {1024, 1024, 8, 6, 32},
        {8192, 1, 8, 0, 8},
        {8193, 16, 8, 6, 0},
        {16, 8193, 8, 6, 0},
        {16, 0x80000000u, 8, 6, 0},
        {1, 1, 8, 1, 0},
        {1, 1, 8, 5, 0},
        {1, 1, 8, 7, 0},
        {1, 1, 3, 0, 0},
        {1, 1, 16, 3, 0},
        {1, 1, 4, 6, 0},
        {1, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        const Bytes png = png_stream(c.w, c.h, c.depth, c.type);
        const PngHeader h = inspect_png_header(png.data(), png.size());
        // The int casts print depth and type as numbers; a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(testing::Message()
                     << c.w << "x" << c.h << " depth " << int(c.depth) << " type " << int(c.type));
        EXPECT_EQ(h.readable, c.bits != 0);
        EXPECT_EQ(h.bits, c.bits);
        // A refused header reports zero sides, even where one of them was fine by itself.
        EXPECT_EQ(h.width, c.bits ? static_cast<int32_t>(c.w) : 0);
        EXPECT_EQ(h.height, c.bits ? static_cast<int32_t>(c.h) : 0);
    }
}

TEST(PngLayoutTest, HeaderMustBeTheFirstChunkAndWhole) {
    const Bytes good = png_stream(16, 16, 8, 6);
    EXPECT_TRUE(is_png_block(good.data(), good.size()));
    EXPECT_FALSE(is_png_block(good.data(), 7));
    // 29 bytes are the signature, the chunk's length and type, and the 13 data bytes; the CRC
    // after them is not needed.
    for (uint64_t n = 0; n < 8 + 8 + 13; ++n)
        EXPECT_FALSE(inspect_png_header(good.data(), n).readable) << n;
    EXPECT_TRUE(inspect_png_header(good.data(), 8 + 8 + 13).readable);

    Bytes wrong_length = good;
    // Byte 11 is the low byte of the first chunk's length, so 13 becomes 14.
    wrong_length[11] = 14;
    EXPECT_FALSE(inspect_png_header(wrong_length.data(), wrong_length.size()).readable);
    Bytes wrong_type = good;
    // Chunk types are case-sensitive: iHDR is not IHDR.
    wrong_type[12] = 'i';
    EXPECT_FALSE(inspect_png_header(wrong_type.data(), wrong_type.size()).readable);
    Bytes no_signature = good;
    no_signature[0] = 0;
    EXPECT_FALSE(inspect_png_header(no_signature.data(), no_signature.size()).readable);
}

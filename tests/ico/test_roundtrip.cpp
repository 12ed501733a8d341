// Seeded property test: any document the library builds saves and loads back
// with the same pixels, the same leading palette entries and every image
// ICON_OK.
#include <gtest/gtest.h>

#include <random>

#include "alloc_seam.h"
#include "ico_fixtures.hpp"

using namespace fixtures;

namespace {

// Each round builds a document of one to four random images, saves it, loads the file into a
// second document and compares the two image by image. The comparison runs after the save because
// saving also refreshes the headers of the source images. All randomness comes from one fixed-seed
// generator, so adding or reordering a draw changes every later document.
TEST(RoundTrip, RandomDocumentsComeBackWhole) {
    TempDir dir;
    const std::string path = dir.file("doc.ico");
    std::mt19937 rng(0x1C0FF);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Taken before any Doc exists; each round's documents are destroyed with the loop body, so the
    // final count must match this one.
    const long live = seam::live();

    int next_colours = 0;  // every count 0 to 256 comes round, then random ones
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const uint16_t type = pick(0, 1) ? 2 : 1;
        Doc doc(type);
        const int images = pick(1, 4);
        for (int k = 0; k < images; ++k) {
            // The counter runs on across rounds: 300 rounds give at least 300 images, enough for
            // all 257 counts.
            const int colours = next_colours <= 256 ? next_colours++ : pick(0, 256);
            int width = 0, height = 0;
            switch (pick(0, 5)) {
                case 0:
                    break;  // 0 x 0
                case 1:
                    width = height = 255;
                    break;
                case 2:
                    width = pick(1, 255), height = pick(1, 8);
                    break;
                default:
                    width = pick(1, 40), height = pick(1, 40);
                    break;
            }
            IconImage *img = icon_new(width, height, colours);
            ASSERT_NE(img, nullptr);
            for (int i = 0; i < colours; ++i)
                img->palette.entries[i] =
                    PaletteEntry{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
            // Masked and opaque pixels whose index fits the palette (index 0
            // for a palette without colours).
            for (int x = 0; x < width; ++x)
                for (int y = 0; y < height; ++y) {
                    const int32_t index = colours > 0 ? pick(0, colours - 1) : 0;
                    // The complement is negative yet keeps the index: 0 becomes -1 and 5 becomes
                    // -6.
                    img->pixel.cols[x][y] = pick(0, 3) == 0 ? ~index : index;
                }
            img->ih.hs = IconHotspot{uint16_t(pick(0, 65535)), uint16_t(pick(0, 255))};
            ASSERT_TRUE(icon_insert_after(img, doc->head.prev));
        }
        ASSERT_EQ(ico_save(doc.get(), path.c_str()), ICON_OK);
        Doc back;
        ASSERT_EQ(ico_load(back.get(), path.c_str()), ICON_OK);
        EXPECT_EQ(back->nh.ResType, type);
        const auto a = doc.images(), b = back.images();
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t k = 0; k < a.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(b[k]->status, ICON_OK);
            EXPECT_EQ(picture_of(b[k]).cells, picture_of(a[k]).cells);
            const int count = a[k]->palette.count;
            // Loading yields the padded size, not the original count: 5 colours need 4 bits, so 16
            // entries return.
            ASSERT_EQ(b[k]->palette.count, 1 << ico_palette_bits(count));
            if (count > 0) {
                EXPECT_EQ(std::memcmp(b[k]->palette.entries, a[k]->palette.entries,
                                      sizeof(PaletteEntry) * std::size_t(count)),
                          0);
            }
            for (int i = count; i < b[k]->palette.count; ++i)  // the padding
                EXPECT_EQ(b[k]->palette.entries[i].red | b[k]->palette.entries[i].reserved, 0);
            // Only type 2 keeps its hotspot; type 1 loads as 0, 0 despite the random one set
            // above.
            EXPECT_EQ(b[k]->ih.hs.x, type == 2 ? a[k]->ih.hs.x : 0);
            EXPECT_EQ(b[k]->ih.hs.y, type == 2 ? a[k]->ih.hs.y : 0);
            EXPECT_EQ(std::memcmp(&b[k]->bmih, &a[k]->bmih, sizeof a[k]->bmih), 0);
        }
        // EXPECT failures don't leave the test, so this stops at the first bad round.
        if (HasFailure()) break;
    }
    EXPECT_EQ(seam::live(), live);
}

}  // namespace

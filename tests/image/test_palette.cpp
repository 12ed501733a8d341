/*
 * Checks palettes as plain values that hold a pointer and a count, with no destructor, so each one
 * must be handed to palette_free by whoever holds it last. Resizing returns a new value that
 * replaces the old one on success, while a failure returns an empty palette and leaves the old one
 * valid. The later tests cover grey ramps, the nearest-colour search and the conversion between
 * colour counts and bit depths.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "alloc_seam.h"
#include "iconlib.h"

namespace {

// Takes red first, but PaletteEntry stores blue, green, red, reserved, so the arguments are
// swapped here.
PaletteEntry rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t reserved = 0) {
    return PaletteEntry{b, g, r, reserved};
}

// Needs 1 to 256 entries to get storage from palette_new. The caller frees the result.
Palette make(std::initializer_list<PaletteEntry> entries) {
    Palette p = palette_new(static_cast<int32_t>(entries.size()));
    int32_t i = 0;
    for (const PaletteEntry &e : entries) p.entries[i++] = e;
    return p;
}

TEST(Palette, NewAcceptsOneTo256ZeroFilled) {
    for (int32_t count : {0, -1, 257, INT32_MIN}) {
        Palette p = palette_new(count);
        EXPECT_EQ(p.entries, nullptr) << count;
        EXPECT_EQ(p.count, 0) << count;
    }
    Palette p = palette_new(256);
    ASSERT_EQ(p.count, 256);
    for (int32_t i = 0; i < 256; ++i) {
        const PaletteEntry &e = p.entries[i];
        ASSERT_EQ(e.blue | e.green | e.red | e.reserved, 0) << i;
    }
    palette_free(p);
}

TEST(Palette, ResizeKeepsLeadingEntriesAndZeroFillsNewOnes) {
    Palette p = make({rgb(1, 2, 3, 4), rgb(5, 6, 7, 8), rgb(9, 9, 9), rgb(10, 10, 10)});
    // The result must be assigned back, since a successful resize ends the use of the old value.
    p = palette_resize(p, 2);
    ASSERT_EQ(p.count, 2);
    EXPECT_EQ(p.entries[1].red, 5);
    p = palette_resize(p, 4);
    ASSERT_EQ(p.count, 4);
    EXPECT_EQ(p.entries[0].reserved, 4);
    EXPECT_EQ(p.entries[1].blue, 7);
    // Going from 4 entries to 2 and back must not bring back the old 9s and 10s. The 8 bytes are
    // the two new entries of 4 bytes each.
    EXPECT_EQ(std::memcmp(&p.entries[2], "\0\0\0\0\0\0\0\0", 8), 0);
    const long before = seam::live();
    p = palette_resize(p, 0);
    EXPECT_EQ(p.entries, nullptr);
    EXPECT_EQ(p.count, 0);
    // Resizing to 0 releases the storage, so there is nothing left to free.
    EXPECT_EQ(seam::live(), before - 1);
}

TEST(Palette, FailedResizeKeepsTheOldStorage) {
    Palette p = make({rgb(1, 2, 3), rgb(4, 5, 6)});
    Palette big = palette_new(200);
    {
        seam::FailAfter fail(0);
        // Both calls need room for 200 entries where p has 2, so they must allocate and fail. The
        // results go into separate variables because assigning them to p would lose its storage.
        Palette r = palette_resize(p, 200);
        EXPECT_EQ(r.entries, nullptr);
        EXPECT_EQ(r.count, 0);
        Palette c = palette_copy_into(p, big);
        EXPECT_EQ(c.entries, nullptr);
    }
    palette_free(big);
    // Still ours, still intact.
    EXPECT_EQ(p.entries[1].red, 4);
    palette_free(p);
}

TEST(Palette, DupIsIndependentAndFailsWithoutLeaking) {
    const long before = seam::live();
    Palette empty = palette_dup(Palette{nullptr, 0});
    EXPECT_EQ(empty.entries, nullptr);
    EXPECT_EQ(seam::live(), before);

    Palette p = make({rgb(1, 2, 3), rgb(4, 5, 6)});
    Palette d = palette_dup(p);
    ASSERT_EQ(d.count, 2);
    EXPECT_NE(d.entries, p.entries);
    d.entries[0].red = 99;
    EXPECT_EQ(p.entries[0].red, 1);
    palette_free(d);

    seam::for_each_failure(
        [&] {
            Palette q = palette_dup(p);
            if (q.entries == nullptr) {
                EXPECT_EQ(q.count, 0);
            }
            palette_free(q);
        },
        [&](long) { EXPECT_EQ(seam::live(), before + 1); });
    palette_free(p);
    EXPECT_EQ(seam::live(), before);
}

TEST(Palette, GrayscaleRamps) {
    struct Case {
        int32_t count;
        std::vector<int> greys;
    };
    // Entry i is 255 * i / (count - 1) rounded down: with 5 entries the steps 63.75, 127.5 and
    // 191.25 become 63, 127 and 191. A single entry has no step to divide by and is black.
    const Case cases[] = {{1, {0}}, {2, {0, 255}}, {3, {0, 127, 255}}, {5, {0, 63, 127, 191, 255}}};
    for (const Case &c : cases) {
        Palette p = palette_new(c.count);
        // Starting from non-zero values shows that the ramp also clears reserved.
        for (int32_t i = 0; i < c.count; ++i) p.entries[i] = rgb(1, 2, 3, 4);
        palette_grayscale(p);
        for (int32_t i = 0; i < c.count; ++i) {
            const PaletteEntry &e = p.entries[i];
            EXPECT_EQ(e.red, c.greys[i]);
            EXPECT_EQ(e.green, c.greys[i]);
            EXPECT_EQ(e.blue, c.greys[i]);
            EXPECT_EQ(e.reserved, 0);
        }
        palette_free(p);
    }
    Palette p16 = palette_grayscale(palette_new(16));
    // With 16 entries the step is 255 / 15 = 17, with no rounding.
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(p16.entries[i].red, 17 * i);
    EXPECT_EQ(palette_nearest(p16, rgb(0, 0, 0)), 0);
    EXPECT_EQ(palette_nearest(p16, rgb(255, 255, 255)), 15);
    palette_free(p16);
    Palette p256 = palette_grayscale(palette_new(256));
    for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(p256.entries[i].green, i);
    palette_free(p256);
    Palette none = palette_grayscale(Palette{nullptr, 0});
    EXPECT_EQ(none.count, 0);
}

TEST(Palette, NearestTakesTheLowestIndexAndIgnoresReserved) {
    // An empty palette also answers 0, so the index alone does not prove that an entry exists.
    EXPECT_EQ(palette_nearest(Palette{nullptr, 0}, rgb(1, 2, 3)), 0);
    Palette one = make({rgb(200, 0, 0)});
    EXPECT_EQ(palette_nearest(one, rgb(0, 255, 0)), 0);
    Palette tie = make({rgb(10, 10, 10), rgb(20, 20, 20)});
    // 15 is 5 away from both greys in each channel, so both distances are 75 and the lower index
    // wins.
    EXPECT_EQ(palette_nearest(tie, rgb(15, 15, 15)), 0);
    Palette wbb = make({rgb(255, 255, 255), rgb(0, 0, 0), rgb(0, 0, 0)});
    EXPECT_EQ(palette_nearest(wbb, rgb(0, 0, 0)), 1);
    Palette res = make({rgb(9, 9, 9, 0), rgb(0, 0, 0, 7)});
    // If reserved counted, the 7 would add to the distance; black still matches entry 1 exactly.
    EXPECT_EQ(palette_nearest(res, rgb(0, 0, 0, 0)), 1);
    EXPECT_EQ(palette_nearest(res, rgb(9, 9, 9, 200)), 0);
    // Each channel counts squared: blue far off loses to a small red miss.
    Palette ch = make({rgb(0, 0, 100), rgb(30, 0, 0)});
    // The distances are 100 * 100 = 10000 for entry 0 and 30 * 30 = 900 for entry 1.
    EXPECT_EQ(palette_nearest(ch, rgb(0, 0, 0)), 1);
    for (Palette p : {one, tie, wbb, res, ch}) palette_free(p);
}

TEST(Palette, BitsAndColours) {
    // The result is the smallest number of bits b with 1 << b at least n: 4 colours need 2 bits, 5
    // need 3. Each power of two is paired with the next count up, where the result changes; 0 and
    // 1 both give 0.
    const int32_t n[] = {0, 1, 2, 3, 4, 5, 8, 9, 16, 17, 32, 33, 64, 65, 128, 129, 256};
    const int32_t bits[] = {0, 0, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8};
    for (size_t i = 0; i < sizeof n / sizeof n[0]; ++i)
        EXPECT_EQ(bits_for_colours(n[i]), bits[i]) << n[i];
    for (int32_t b = 0; b <= 8; ++b) EXPECT_EQ(colours_for_bits(b), 1 << b);
}

}  // namespace

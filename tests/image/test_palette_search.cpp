// The many-colour nearest search against palette_nearest itself: the same
// index for every colour asked, on palettes that make ties and duplicates
// likely, on palettes of every size, and without storage.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"
#include "image/palette_search.hpp"

namespace {

struct Entries {
    std::vector<PaletteEntry> entries;
    Palette palette() { return Palette{entries.data(), static_cast<int32_t>(entries.size())}; }
};

PaletteEntry random_colour(std::mt19937 &engine, int levels) {
    // Few levels per channel make equal distances and duplicates common.
    auto channel = [&] {
        const int v = static_cast<int>(engine() % static_cast<unsigned>(levels));
        return static_cast<uint8_t>(levels == 256 ? v : v * 255 / (levels - 1));
    };
    return PaletteEntry{channel(), channel(), channel(), static_cast<uint8_t>(engine())};
}

Entries random_palette(std::mt19937 &engine, int count, int levels) {
    Entries p;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && engine() % 8 == 0)
            p.entries.push_back(p.entries[engine() % p.entries.size()]);  // a duplicate
        else
            p.entries.push_back(random_colour(engine, levels));
        p.entries.back().reserved = static_cast<uint8_t>(engine());
    }
    return p;
}

// Every colour of the cube is too many for a unit test (16.7 million per
// palette); random colours, colours at every cell corner and colours on the
// palette's own entries (and beside them) cover the search's cases.
std::vector<PaletteEntry> probe_colours(std::mt19937 &engine, const Entries &p) {
    std::vector<PaletteEntry> colours;
    for (int i = 0; i < 20000; ++i) colours.push_back(random_colour(engine, 256));
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 15)
            for (int b = 0; b < 256; b += 15)
                colours.push_back(PaletteEntry{static_cast<uint8_t>(b), static_cast<uint8_t>(g),
                                               static_cast<uint8_t>(r), 0});
    for (const PaletteEntry &e : p.entries)
        for (int d : {-1, 0, 1}) {
            PaletteEntry c = e;
            c.red = static_cast<uint8_t>(c.red + d);
            c.reserved = static_cast<uint8_t>(engine());
            colours.push_back(c);
        }
    return colours;
}

}  // namespace

TEST(PaletteSearch, GivesPaletteNearestForEveryColour) {
    std::mt19937 engine(0x9a1e77eu);
    const int counts[] = {1, 2, 3, 16, 17, 100, 255, 256};
    const int level_choices[] = {2, 3, 5, 256};
    for (int count : counts)
        for (int levels : level_choices) {
            Entries p = random_palette(engine, count, levels);
            iconlib::NearestColour search(p.palette());
            // Each colour twice: the second answer comes from the memo.
            for (int pass = 0; pass < 2; ++pass) {
                std::mt19937 probes(static_cast<unsigned>(count * 1000 + levels));
                for (const PaletteEntry &c : probe_colours(probes, p))
                    ASSERT_EQ(search.nearest(c), palette_nearest(p.palette(), c))
                        << count << " entries, " << levels << " levels, colour " << int(c.red)
                        << "," << int(c.green) << "," << int(c.blue) << ", pass " << pass;
            }
        }
}

// Entries all in one corner of the cube and colours in the far one: every
// entry is a candidate there, and every one ties with its duplicates.
TEST(PaletteSearch, FarCornerAndAllEqualPalettes) {
    Entries corner;
    for (int i = 0; i < 256; ++i)
        corner.entries.push_back(PaletteEntry{
            static_cast<uint8_t>(i % 4), static_cast<uint8_t>(i % 3), 0, static_cast<uint8_t>(i)});
    Entries same;
    same.entries.assign(256, PaletteEntry{40, 40, 40, 0});
    for (Entries *p : {&corner, &same}) {
        iconlib::NearestColour search(p->palette());
        for (int v = 0; v < 256; v += 3) {
            const PaletteEntry c{static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), 255, 0};
            ASSERT_EQ(search.nearest(c), palette_nearest(p->palette(), c)) << v;
        }
    }
}

// Palettes the search does not take apart: no entries, and more than 256
// (possible through palette_resize).
TEST(PaletteSearch, EmptyAndOversizedPalettesAnswerAsPaletteNearest) {
    iconlib::NearestColour none(Palette{nullptr, 0});
    EXPECT_EQ(none.nearest(PaletteEntry{1, 2, 3, 4}), 0);
    std::mt19937 engine(3);
    Entries big = random_palette(engine, 300, 256);
    big.entries[280] = PaletteEntry{9, 9, 9, 0};
    iconlib::NearestColour search(big.palette());
    EXPECT_EQ(search.nearest(PaletteEntry{9, 9, 9, 0}),
              palette_nearest(big.palette(), {9, 9, 9, 0}));
    for (int i = 0; i < 2000; ++i) {
        const PaletteEntry c = random_colour(engine, 256);
        ASSERT_EQ(search.nearest(c), palette_nearest(big.palette(), c));
    }
}

// Whichever allocation fails, the answers stay those of palette_nearest and
// nothing is left allocated.
TEST(PaletteSearch, WithoutStorageAnswersTheSame) {
    std::mt19937 engine(11);
    Entries p = random_palette(engine, 200, 256);
    std::vector<PaletteEntry> colours;
    for (int i = 0; i < 3000; ++i) colours.push_back(random_colour(engine, 256));
    const long before = seam::live();
    const long allocations = seam::for_each_failure(
        [&] {
            iconlib::NearestColour search(p.palette());
            for (const PaletteEntry &c : colours)
                ASSERT_EQ(search.nearest(c), palette_nearest(p.palette(), c));
        },
        [&](long k) { EXPECT_EQ(seam::live(), before) << k; });
    EXPECT_GE(allocations, 2);
}

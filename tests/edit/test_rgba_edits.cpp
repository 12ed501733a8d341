// Edits of true-colour images against the same edits of palette images. A
// palette image whose values stand for colours (each value v its own colour
// f(v), f one-to-one) and a true-colour image holding f of every value take
// the same seeded random edits: draws, fills of both neighbourhoods, colour
// replacements and every transform with its hotspot. After each the true-
// colour cells must be f of the palette values, with the same results and
// hotspots; undoing the whole run gives back the start. Then what only
// true-colour images have: 256 a side, no palette, and pasting.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "edit_support.h"
#include "iconlib.h"

using edit_test::Doc;
using edit_test::history_length;
using edit_test::ImageState;
using edit_test::state_of;

namespace {

// One-to-one on 32 bits: an odd multiplier. So the cells tell apart exactly
// the values the palette image tells apart, alpha bits included.
int32_t colour_of(int32_t v) {
    // The sum and product are taken in uint32_t, where overflow wraps modulo 2^32; in int32_t it
    // would be undefined. An odd factor has an inverse modulo 2^32, so no two values meet. Worked:
    // 0 gives 0x01000000, 1 gives 0x9F3779B1 and -1 gives 0x62C8864F.
    return static_cast<int32_t>(static_cast<uint32_t>(v) * 2654435761u + 0x01000000u);
}

// Holds the two images in step: the constructor fills both from one random sequence, and
// expect_same compares them after an edit. Each image has a document of its own, so the two
// histories can be compared and undone separately.
struct Pair {
    Doc palette_doc, rgba_doc;
    IconImage *palette = nullptr, *rgba = nullptr;

    Pair(int32_t w, int32_t h, std::mt19937 &rng) {
        palette = palette_doc.append(icon_new(w, h, 4));
        rgba = rgba_doc.append(icon_new_rgba(w, h));
        // Seven values for up to 144 cells: neighbours often share a value, which gives fills and
        // replacements something to work on.
        std::uniform_int_distribution<int32_t> value(-3, 3);
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y) {
                palette->pixel.cols[x][y] = value(rng);
                rgba->pixel.cols[x][y] = colour_of(palette->pixel.cols[x][y]);
            }
        // The hotspot starts inside the image, as w / 3 < w and h - 1 < h. For 12 x 5 it is (4,
        // 4).
        palette->ih.hs = rgba->ih.hs =
            IconHotspot{static_cast<uint16_t>(w / 3), static_cast<uint16_t>(h - 1)};
    }

    // The sizes are asserted first because the loop indexes both images by the palette image's
    // size. A failed ASSERT returns from this method alone, so a caller that loops has to look for
    // the fatal failure itself.
    void expect_same(const std::string &what) const {
        ASSERT_EQ(rgba->pixel.width, palette->pixel.width) << what;
        ASSERT_EQ(rgba->pixel.height, palette->pixel.height) << what;
        for (int32_t x = 0; x < palette->pixel.width; ++x)
            for (int32_t y = 0; y < palette->pixel.height; ++y)
                ASSERT_EQ(rgba->pixel.cols[x][y], colour_of(palette->pixel.cols[x][y]))
                    << what << " at " << x << "," << y;
        EXPECT_EQ(rgba->ih.hs.x, palette->ih.hs.x) << what;
        EXPECT_EQ(rgba->ih.hs.y, palette->ih.hs.y) << what;
        EXPECT_EQ(icon_kind(rgba), ICON_KIND_RGBA) << what;
    }
};

// Each random argument is drawn once and given to both images, the colour passing through
// colour_of for the true-colour one. The seed is in the trace, so a failing run can be repeated
// with the same standard library; another library may turn the same generator output into other
// edits.
TEST(RgbaEdits, TheSameCellsChangeAsInAPaletteImageAndUndoGivesTheStartBack) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        // Both bounds are inclusive. The distribution is built anew at each call, so the generator
        // is the one thing that carries state from pick to pick.
        auto pick = [&rng](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        const int32_t w = pick(1, 12);
        // About half the images are made square, since diagonal reflections and quarter turns are
        // refused on other shapes and would otherwise rarely change a cell.
        const int32_t h = pick(0, 1) ? w : pick(1, 12);
        Pair p(w, h, rng);
        const ImageState start = state_of(p.rgba);
        // Steps in the history after the latest edit. It cannot be taken from n, because some
        // refused edits record a step and others do not.
        int recorded = 0;
        // Stops after the first fatal mismatch in expect_same: once the images differ, later
        // comparisons would only repeat the failure.
        for (int n = 0; n < 60 && !::testing::Test::HasFatalFailure(); ++n) {
            // Separate declarators are evaluated in order, so x, y and v take their numbers from
            // the generator in a fixed sequence. As arguments of one function call their order
            // would be unspecified.
            const int32_t x = pick(0, w - 1), y = pick(0, h - 1), v = pick(-3, 3);
            const int hs = pick(0, 1);
            std::string what;
            int a = 0, b = 0;
            // Seven outcomes for six cases: 5 and 6 both reach default, so rotation comes up twice
            // as often as any other edit.
            switch (pick(0, 6)) {
                case 0:
                    what = "draw";
                    a = icon_draw(p.palette, x, y, v, p.palette_doc.history());
                    b = icon_draw(p.rgba, x, y, colour_of(v), p.rgba_doc.history());
                    break;
                case 1: {
                    const int eight = pick(0, 1);
                    what = eight ? "flood 8" : "flood 4";
                    icon_flood(p.palette, x, y, v, eight, p.palette_doc.history());
                    icon_flood(p.rgba, x, y, colour_of(v), eight, p.rgba_doc.history());
                    // No result is taken from the fills, so a and b are set equal and the check
                    // rests on the cells and the history lengths.
                    a = b = 1;
                    break;
                }
                case 2: {
                    const int32_t from = pick(-3, 3);
                    what = "replace";
                    icon_replace_colour(p.palette, from, v, p.palette_doc.history());
                    icon_replace_colour(p.rgba, colour_of(from), colour_of(v),
                                        p.rgba_doc.history());
                    a = b = 1;
                    break;
                }
                case 3: {
                    // Offsets go beyond the longest side, 12, so a move can wrap more than once
                    // round: 20 on a side of 5 is four full rounds, on 12 it comes to 8.
                    const int32_t dx = pick(-20, 20), dy = pick(-20, 20);
                    what = "translate";
                    a = icon_translate(p.palette, dx, dy, hs, p.palette_doc.history());
                    b = icon_translate(p.rgba, dx, dy, hs, p.rgba_doc.history());
                    break;
                }
                case 4: {
                    // All four reflection modes, also on non-square images. There the two
                    // diagonals are refused, and both images must refuse alike.
                    const int mode = pick(1, 4);
                    what = "reflect " + std::to_string(mode);
                    a = icon_reflect(p.palette, mode, hs, p.palette_doc.history());
                    b = icon_reflect(p.rgba, mode, hs, p.rgba_doc.history());
                    break;
                }
                default: {
                    // Covers no turn, negative counts and counts past a full turn. Odd counts on a
                    // non-square image are refused, which must also agree.
                    const int32_t turns = pick(-5, 5);
                    what = "rotate " + std::to_string(turns);
                    a = icon_rotate(p.palette, turns, hs, p.palette_doc.history());
                    b = icon_rotate(p.rgba, turns, hs, p.rgba_doc.history());
                    break;
                }
            }
            EXPECT_EQ(a, b) << what;
            // Catches an edit that is recorded for one kind of image and not for the other even
            // though cells and results agree.
            EXPECT_EQ(history_length(p.rgba_doc.history()), history_length(p.palette_doc.history()))
                << what;
            p.expect_same(what);
            recorded = history_length(p.rgba_doc.history());
        }
        // All recorded steps are undone in one call, so the state compared next is the one from
        // before the first edit, hotspot included.
        undo_revert(p.rgba_doc.history(), static_cast<uint32_t>(recorded));
        EXPECT_TRUE(state_of(p.rgba) == start);
        EXPECT_EQ(history_length(p.rgba_doc.history()), 0);
    }
}

// A fill compares whole values: the same colour at another alpha is another
// value, and so is a transparent cell with other colour bits.
TEST(RgbaEdits, AFillJoinsExactlyEqualCellsOnly) {
    Doc d;
    IconImage *image = d.append(icon_new_rgba(4, 1));
    // Cell 1 differs from cell 0 in alpha alone (FE against FF), cell 2 has the same colour bits
    // at alpha 0, and cell 3 is transparent like cell 2 but has other colour bits.
    const int32_t row[4] = {int32_t(0xFF112233u), int32_t(0xFE112233u), int32_t(0x00112233u),
                            int32_t(0x00000000u)};
    for (int32_t x = 0; x < 4; ++x) image->pixel.cols[x][0] = row[x];
    // The fill starts at cell 0 and meets cell 1 straight away. If it compared colours without
    // alpha it would run on through cells 1 and 2.
    icon_flood(image, 0, 0, int32_t(0x80FFFFFFu), 1, d.history());
    EXPECT_EQ(image->pixel.cols[0][0], int32_t(0x80FFFFFFu));
    for (int32_t x = 1; x < 4; ++x) EXPECT_EQ(image->pixel.cols[x][0], row[x]);
    EXPECT_EQ(history_length(d.history()), 1);
}

TEST(RgbaEdits, SidesOf256TurnAndMoveWithTheirHotspot) {
    Doc d(2);
    IconImage *image = d.append(icon_new_rgba(256, 256));
    ASSERT_TRUE(image);
    // The shift binds before the or, so the value is x * 256 + y, which is distinct for each of
    // the 65536 cells. A cell that lands in the wrong place therefore shows.
    for (int32_t x = 0; x < 256; ++x)
        for (int32_t y = 0; y < 256; ++y) image->pixel.cols[x][y] = x << 8 | y;
    image->ih.hs = IconHotspot{10, 250};
    const ImageState start = state_of(image);
    ASSERT_EQ(icon_rotate(image, 1, 1, d.history()), 1);
    // A quarter turn clockwise: (x, y) goes to (255 - y, x).
    EXPECT_EQ(image->pixel.cols[255 - 3][7], 7 << 8 | 3);
    // The hotspot follows the same mapping as the cells: (10, 250) goes to (5, 10).
    EXPECT_EQ(image->ih.hs.x, 255 - 250);
    EXPECT_EQ(image->ih.hs.y, 10);
    // From (5, 10) the hotspot goes to (255 - 10, 255 - 5) = (245, 250). The translation then
    // takes it to (244, 38), since 250 + 300 = 550 and 550 - 2 * 256 = 38.
    ASSERT_EQ(icon_reflect(image, REFLECT_ANTIDIAGONAL, 1, d.history()), 1);
    ASSERT_EQ(icon_translate(image, -1, 300, 1, d.history()), 1);
    IconImage *copy = icon_dup(image);
    // Adding an image is a step too, the fourth after rotate, reflect and translate. Reverting
    // four steps must therefore also take the copy out of the list, which the count of 1 confirms.
    ASSERT_EQ(undo_add(d.history(), copy, image), 1);
    EXPECT_EQ(icon_kind(copy), ICON_KIND_RGBA);
    EXPECT_EQ(undo_revert(d.history(), 4), image);
    EXPECT_TRUE(state_of(image) == start);
    EXPECT_EQ(icon_count(d.head()), 1);
}

// The true-colour edits record ordinary change steps: undone and redone in
// turn, each gives back exactly the state it left.
TEST(RgbaEdits, UndoAndRedoOfEveryTrueColourEditGiveBackEachState) {
    Doc d;
    IconImage *image = d.append(icon_new_rgba(6, 6));
    IconImage *source = d.append(icon_new_rgba(11, 3));
    for (int32_t x = 0; x < 11; ++x)
        for (int32_t y = 0; y < 3; ++y)
            source->pixel.cols[x][y] = int32_t(0xC0000000u) | x << 12 | y;
    // Two rows of two pixels, bytes in the order red, green, blue, alpha: half-transparent red and
    // opaque green, then fully transparent blue and a faint grey.
    const uint8_t stamp[2 * 2 * 4] = {255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0, 9, 9, 9, 64};
    // states[n] is the image after the n-th edit, with states[0] the start. The two walks below
    // rely on this order.
    std::vector<ImageState> states{state_of(image)};
    ASSERT_EQ(icon_draw(image, 1, 1, int32_t(0x80102030u), d.history()), 1);
    states.push_back(state_of(image));
    // Offset (4, -1) puts the top row above the image. The bottom row lands on (4, 0) and (5, 0);
    // the pixel for (4, 0) has alpha 0 and leaves its cell, so the grey one is what gets blended.
    ASSERT_EQ(icon_paste_rgba(image, 4, -1, stamp, 2, 2, d.history()), 1);
    states.push_back(state_of(image));
    ASSERT_EQ(undo_resample(d.history(), image, source, "resample"), 1);
    states.push_back(state_of(image));
    // Two steps but one saved state: the bitmap in between is not kept. That is why the walks
    // below undo and redo two steps at this end of the list and one elsewhere.
    ASSERT_EQ(icon_change_kind(image, ICON_KIND_BITMAP, 0, nullptr, d.history()), ICON_OK);
    ASSERT_EQ(icon_change_kind(image, ICON_KIND_RGBA, 0, nullptr, d.history()), ICON_OK);
    states.push_back(state_of(image));
    // With five states n runs from 4 to 1: the first undo takes back both kind changes and lands
    // on states[3], then single steps lead to states[0].
    for (std::size_t n = states.size() - 1; n > 0; --n) {
        undo_revert(d.history(), n == states.size() - 1 ? 2 : 1);
        EXPECT_TRUE(state_of(image) == states[n - 1]) << "undo to " << n - 1;
    }
    // The same way forward; here the double step comes last, from states[3] to states[4].
    for (std::size_t n = 1; n < states.size(); ++n) {
        undo_redo(d.history(), n == states.size() - 1 ? 2 : 1);
        EXPECT_TRUE(state_of(image) == states[n]) << "redo to " << n;
    }
}

// A true-colour image has no palette entry to set, so the call must give 0 and leave both image
// and history untouched.
TEST(RgbaEdits, PaletteCallsRefuseItAndRecordNothing) {
    Doc d;
    IconImage *image = d.append(icon_new_rgba(3, 3));
    const ImageState before = state_of(image);
    EXPECT_EQ(undo_palette_colour(d.history(), image, 0, 0x00FF0000u), 0);
    EXPECT_TRUE(state_of(image) == before);
    EXPECT_EQ(history_length(d.history()), 0);
}

// Every allocation of a true-colour edit failing in turn: the image and the
// history stay exactly as they were, and nothing is left allocated.
TEST(RgbaEdits, EveryAllocationFailureLeavesImageAndHistoryAlone) {
    // 5 x 4 pixels with all four bytes 0x90, so alpha is 144: neither opaque nor transparent,
    // which makes the paste blend. One lambda below holds this by reference, so it must outlive
    // ops.
    const std::vector<uint8_t> stamp(5 * 4 * 4, 0x90);
    struct Op {
        const char *name;
        // Gives 1 when the edit was done and 0 when it was refused or failed, so one check fits
        // all operations.
        std::function<int(IconImage *, IconImage *, UndoStep *)> run;
    };
    const Op ops[] = {
        {"draw", [](IconImage *i, IconImage *, UndoStep *h) { return icon_draw(i, 1, 2, 7, h); }},
        {"rotate", [](IconImage *i, IconImage *, UndoStep *h) { return icon_rotate(i, 1, 1, h); }},
        {"paste",
         [&stamp](IconImage *i, IconImage *, UndoStep *h) {
             // Clipped on the left: at x = -2 the five columns reach from -2 to 2, so columns 0 to
             // 2 of rows 3 to 6 are touched.
             return icon_paste_rgba(i, -2, 3, stamp.data(), 5, 4, h);
         }},
        {"resample",
         [](IconImage *i, IconImage *s, UndoStep *h) { return undo_resample(h, i, s, "r"); }},
        {"resample into itself",
         [](IconImage *i, IconImage *, UndoStep *h) { return undo_resample(h, i, i, "r"); }},
        {"change kind",
         [](IconImage *i, IconImage *, UndoStep *h) {
             // This call returns a status code, unlike its neighbours, and is turned into their 1
             // or 0.
             return icon_change_kind(i, ICON_KIND_BITMAP, 0, nullptr, h) == ICON_OK ? 1 : 0;
         }},
    };
    for (const Op &op : ops) {
        SCOPED_TRACE(op.name);
        // A fresh document for each operation, so the history length and the live count start from
        // the same setup.
        Doc d;
        IconImage *image = d.append(icon_new_rgba(9, 9));
        IconImage *source = d.append(icon_new_rgba(17, 5));
        for (int32_t x = 0; x < 9; ++x)
            for (int32_t y = 0; y < 9; ++y) image->pixel.cols[x][y] = x * 0x01030507 + y;
        for (int32_t x = 0; x < 17; ++x)
            for (int32_t y = 0; y < 5; ++y)
                source->pixel.cols[x][y] = int32_t(0x80u << 24) | x << 8 | y;
        ASSERT_EQ(icon_draw(image, 0, 0, 1, d.history()), 1);  // an older step
        const ImageState before = state_of(image);
        // Counted after the images and the older step exist, so the baseline includes them and any
        // difference later comes from the failed edit.
        const long live = seam::live();
        // Neither 0 nor 1, so the checks would fail if the operation were not run at all.
        int result = -1;
        seam::for_each_failure([&] { result = op.run(image, source, d.history()); },
                               [&](long k) {
                                   EXPECT_EQ(result, 0) << k;
                                   EXPECT_TRUE(state_of(image) == before) << k;
                                   EXPECT_EQ(history_length(d.history()), 1) << k;
                                   EXPECT_EQ(seam::live(), live) << k;
                               });
        // The last run must be one that got all its memory: it succeeds and adds one step to the
        // older one. This also shows that the earlier failures left the image usable.
        EXPECT_EQ(result, 1);
        EXPECT_EQ(history_length(d.history()), 2);
    }
}

// "Over" in real numbers, channels and alpha as fractions of 255: the model
// the integer blend is held to (within 1).
struct Over {
    // All four run from 0 to 255, alpha too, so they compare directly with the bytes of a cell.
    double r, g, b, a;
};
// s is four bytes in the order red, green, blue, alpha; d is a packed cell with alpha in the top
// byte, then red, green and blue. Worked: {255, 0, 0, 128} over 0x800000FF gives alpha 0.502 +
// 0.502 * 0.498 = 0.752, so red is 170.2, green 0, blue 84.8 and alpha 191.7.
Over over_model(const uint8_t *s, uint32_t d) {
    const double sa = s[3] / 255.0, da = (d >> 24) / 255.0;
    const double a = sa + da * (1 - sa);
    // The colours are weighted by their alphas and divided by the resulting alpha, since cells
    // hold colour not multiplied by alpha. Two transparent inputs would give 0 / 0, hence the test
    // for zero.
    auto c = [&](double sc, double dc) { return a == 0 ? 0 : (sc * sa + dc * da * (1 - sa)) / a; };
    return {c(s[0], (d >> 16) & 0xFF), c(s[1], (d >> 8) & 0xFF), c(s[2], d & 0xFF), a * 255};
}

TEST(RgbaPaste, BlendsOverAsTheArithmeticSaysAndClipsAtEveryEdge) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<uint32_t> word;
    // Drawn as int32_t and narrowed later, because the standard does not allow
    // uniform_int_distribution on 8-bit types.
    std::uniform_int_distribution<int32_t> byte(0, 255);
    int blended = 0;
    for (int round = 0; round < 200; ++round) {
        Doc d;
        // Image, picture and offset sizes cycle with different periods, so the rounds combine
        // pictures smaller and larger than the image with all four ways of overhanging it.
        const int32_t w = 1 + round % 9, h = 1 + round % 7;
        IconImage *image = d.append(icon_new_rgba(w, h));
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y) {
                uint32_t v = word(rng);
                if (round % 4 == 0) v &= 0x00FFFFFFu;  // transparent cells with colour bits
                image->pixel.cols[x][y] = int32_t(v);
            }
        // Reads the cells as one block starting at cols[0], column after column, so cell (x, y) is
        // at x * h + y. The lookup and the comparison after the undo depend on this layout.
        const std::vector<int32_t> before(image->pixel.cols[0], image->pixel.cols[0] + w * h);
        const int32_t pw = 1 + round % 11, ph = 1 + round % 5;
        std::vector<uint8_t> picture(std::size_t(pw) * ph * 4);
        // Index i % 4 == 3 is an alpha byte. In each group of three pixels the first becomes
        // opaque (i = 3), the second transparent (i = 7) and the third keeps its random alpha (i =
        // 11).
        for (std::size_t i = 0; i < picture.size(); ++i) {
            picture[i] = uint8_t(byte(rng));
            // Many pixels opaque or transparent: those must be exact.
            if (i % 4 == 3 && i % 12 == 3) picture[i] = 255;
            if (i % 4 == 3 && i % 12 == 7) picture[i] = 0;
        }
        // px runs from -6 to 6 and py from -4 to 4, so some pictures miss the image altogether. In
        // round 0 a 1 x 1 picture goes to (-6, -4); the call must still give 1 and record a step.
        const int32_t px = int32_t(round % 13) - 6, py = int32_t(round % 9) - 4;
        ASSERT_EQ(icon_paste_rgba(image, px, py, picture.data(), pw, ph, d.history()), 1);
        EXPECT_EQ(history_length(d.history()), 1);
        EXPECT_STREQ(d.newest()->name, "paste");
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y) {
                const auto was = uint32_t(before[std::size_t(x) * h + y]);
                const auto now = uint32_t(image->pixel.cols[x][y]);
                const int32_t sx = x - px, sy = y - py;
                if (sx < 0 || sx >= pw || sy < 0 || sy >= ph) {
                    EXPECT_EQ(now, was) << "outside the picture";
                    continue;
                }
                // The picture is stored row by row, unlike the image: pixel (sx, sy) starts at
                // byte (sy * pw + sx) * 4.
                const uint8_t *s = &picture[(std::size_t(sy) * pw + sx) * 4];
                // Tested before the exact case because both can hold: a transparent pixel on a
                // transparent cell must keep the cell's hidden colour bits instead of replacing
                // them.
                if (s[3] == 0) {
                    EXPECT_EQ(now, was) << "a transparent pixel leaves the cell";
                } else if (s[3] == 255 || (was >> 24) == 0) {
                    // No tolerance here: with an opaque pixel or an empty cell the old colour has
                    // weight 0, so the formula gives the pixel's own four bytes.
                    EXPECT_EQ(now, uint32_t(s[3]) << 24 | uint32_t(s[0]) << 16 |
                                       uint32_t(s[1]) << 8 | s[2])
                        << "exactly the pixel";
                } else {
                    // What is left is partial alpha over a cell that is not fully transparent,
                    // where the integer result may differ from the model by rounding.
                    const Over m = over_model(s, was);
                    EXPECT_NEAR((now >> 16) & 0xFF, m.r, 1.0);
                    EXPECT_NEAR((now >> 8) & 0xFF, m.g, 1.0);
                    EXPECT_NEAR(now & 0xFF, m.b, 1.0);
                    EXPECT_NEAR(now >> 24, m.a, 1.0);
                    ++blended;
                }
            }
        undo_revert(d.history(), 1);
        EXPECT_EQ(std::vector<int32_t>(image->pixel.cols[0], image->pixel.cols[0] + w * h), before);
    }
    // Guards the test itself: if the data stopped reaching the blend branch, the rounds would pass
    // without checking any blending.
    EXPECT_GT(blended, 100);
}

TEST(RgbaPaste, FarOffsetsLandNothingAndTheRefusalsRecordNothing) {
    Doc d;
    IconImage *image = d.append(icon_new_rgba(4, 4));
    const uint8_t red[4] = {255, 0, 0, 255};
    const ImageState before = state_of(image);
    // The first four are extremes at which px + pw can overflow 32 bits (INT32_MAX + 1); the last
    // four put the pixel just one cell outside each edge.
    const int32_t far[][2] = {{INT32_MIN, 0}, {INT32_MAX, 0}, {0, INT32_MIN}, {0, INT32_MAX},
                              {-1, 0},        {4, 0},         {0, -1},        {0, 4}};
    for (const auto &o : far) {
        EXPECT_EQ(icon_paste_rgba(image, o[0], o[1], red, 1, 1, d.history()), 1);
        EXPECT_TRUE(state_of(image) == before);
    }
    // One step for each of the eight offsets, although no cell changed.
    EXPECT_EQ(history_length(d.history()), 8);
    // A picture much larger than the image, far up and left: only the
    // overlap is read, the image's corner takes the picture's pixel there.
    std::vector<uint8_t> big(std::size_t(300) * 300 * 4, 0);
    // Sets the alpha byte of the last pixel, (299, 299), which makes it opaque black; the rest
    // stay transparent. At offset -299 this pixel falls on cell (0, 0), the one cell of overlap.
    big[(std::size_t(299) * 300 + 299) * 4 + 3] = 255;
    // Without a history the paste still works and records nothing, so the count stays at 8 to the
    // end of the test.
    EXPECT_EQ(icon_paste_rgba(image, -299, -299, big.data(), 300, 300, nullptr), 1);
    EXPECT_EQ(uint32_t(image->pixel.cols[0][0]), 0xFF000000u);

    IconImage *palette = d.append(icon_new(4, 4, 2));
    const ImageState palette_before = state_of(palette);
    // Each of the five calls has one reason to be refused: a palette image, no picture, zero
    // width, negative height, no image.
    EXPECT_EQ(icon_paste_rgba(palette, 0, 0, red, 1, 1, d.history()), 0);
    EXPECT_EQ(icon_paste_rgba(image, 0, 0, nullptr, 1, 1, d.history()), 0);
    EXPECT_EQ(icon_paste_rgba(image, 0, 0, red, 0, 1, d.history()), 0);
    EXPECT_EQ(icon_paste_rgba(image, 0, 0, red, 1, -1, d.history()), 0);
    EXPECT_EQ(icon_paste_rgba(nullptr, 0, 0, red, 1, 1, d.history()), 0);
    EXPECT_TRUE(state_of(palette) == palette_before);
    EXPECT_EQ(history_length(d.history()), 8);
}

}  // namespace

// Translation, reflection and rotation: the mappings checked against a direct
// formula, the reductions of offsets and turn counts, refusals with the step
// recorded or not, hotspots stored modulo 2^16, undo, and round-trip
// properties over random images.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "edit_support.h"
#include "iconlib.h"

using edit_test::Doc;
using edit_test::history_length;
using edit_test::numbered_image;
using edit_test::state_of;

namespace {

// A remainder from 0 to b - 1 for positive b. C++ lets % take the sign of the left side: -7 % 5 is
// -2, and adding 5 gives 3; the second % brings back results that were not negative. The 64-bit
// type lets callers add a coordinate to an extreme offset first.
int64_t mod(int64_t a, int64_t b) {
    return ((a % b) + b) % b;
}

// Where pixel (x, y) of a w x h image goes: {new x, new y}.
using Mapping = std::function<std::pair<int32_t, int32_t>(int32_t x, int32_t y)>;

// Every new pixel holds the numbered old pixel that the mapping sends there.
void expect_mapped(const IconImage *image, int32_t w, int32_t h, const Mapping &to) {
    // Sizes come first, since the cells are then indexed by mapped coordinates. The mapping must
    // stay inside w x h; its result is used as an index without a check.
    ASSERT_EQ(image->pixel.width, w);
    ASSERT_EQ(image->pixel.height, h);
    for (int32_t x = 0; x < w; ++x) {
        for (int32_t y = 0; y < h; ++y) {
            const auto [nx, ny] = to(x, y);
            // A numbered image holds x * 1000 + y, so the value names the old cell, as long as the
            // height is at most 1000.
            ASSERT_EQ(image->pixel.cols[nx][ny], x * 1000 + y)
                << "old (" << x << "," << y << ") should be at (" << nx << "," << ny << ")";
        }
    }
}

TEST(Translate, WrapsAroundForAnyOffset) {
    const int32_t w = 5, h = 3;
    // No move, whole turns of the image, small moves, and offsets near the ends of int32_t. For
    // {-7, 11} on 5 x 3 the reduced move is (3, 2), so cell (0, 0) goes to (3, 2).
    const int32_t offsets[][2] = {{0, 0},
                                  {w, h},
                                  {-w, -2 * h},
                                  {-1, 0},
                                  {1, 2},
                                  {-7, 11},
                                  {INT32_MAX, INT32_MIN},
                                  {INT32_MIN, INT32_MAX},
                                  {1000003, -999999}};
    for (const auto &o : offsets) {
        const int32_t dx = o[0], dy = o[1];
        SCOPED_TRACE(testing::Message() << "dx " << dx << " dy " << dy);
        Doc d;
        IconImage *image = d.append(numbered_image(w, h, 1, 2));
        ASSERT_EQ(icon_translate(image, dx, dy, 1, d.history()), 1);
        expect_mapped(image, w, h, [&](int32_t x, int32_t y) {
            // Widened before adding: x + INT32_MAX would overflow in 32 bits as soon as x is 1.
            return std::pair<int32_t, int32_t>(static_cast<int32_t>(mod(int64_t{x} + dx, w)),
                                               static_cast<int32_t>(mod(int64_t{y} + dy, h)));
        });
        // The hotspot wraps like a cell. From (1, 2) with {-7, 11}: 1 - 7 = -6 gives 4 modulo 5,
        // and 2 + 11 = 13 gives 1 modulo 3.
        EXPECT_EQ(image->ih.hs.x, mod(1 + int64_t{dx}, w));
        EXPECT_EQ(image->ih.hs.y, mod(2 + int64_t{dy}, h));
        ASSERT_EQ(history_length(d.history()), 1) << "a step even when nothing moves";
        EXPECT_STREQ(d.newest()->name, "translate");
    }
}

TEST(Translate, MinusOneMovesTheLeftColumnToTheRightEdgeAndTheHotspotOnRequest) {
    for (int move : {0, 1}) {
        Doc d;
        IconImage *image = d.append(numbered_image(4, 2, 0, 1));
        // The null history also shows that a transform can run without recording.
        ASSERT_EQ(icon_translate(image, -1, 0, move, nullptr), 1);
        EXPECT_EQ(image->pixel.cols[3][0], 0) << "old column 0";
        EXPECT_EQ(image->pixel.cols[0][1], 1001) << "old column 1";
        // Moved, x goes from 0 to -1 and wraps to 3; otherwise the hotspot stays on its old
        // coordinates although the cells under it have changed.
        EXPECT_EQ(image->ih.hs.x, move ? 3 : 0);
        EXPECT_EQ(image->ih.hs.y, 1);
    }
}

// One row of the table: a mode with its expected effect on cells and on the hotspot. Both are
// given as formulas independent of the library, so the test does not repeat the code it checks.
struct ReflectCase {
    int mode;
    // Builds the cell mapping for one size. A plain function pointer is enough, because the outer
    // lambdas in the table capture nothing.
    Mapping (*mapping)(int32_t w, int32_t h);
    // new hotspot from (w, h, hs.x, hs.y), before truncation to 16 bits
    std::pair<int32_t, int32_t> (*hotspot)(int32_t w, int32_t h, int32_t x, int32_t y);
};

// The outer lambdas name Mapping as their return type; without it they would return their own
// closure type and not convert to the pointer in ReflectCase. The inner ones capture sizes by
// value, since they are called after the outer call has returned.
const ReflectCase kReflections[] = {
    {REFLECT_LEFT_RIGHT,
     [](int32_t w, int32_t) -> Mapping {
         return [w](int32_t x, int32_t y) { return std::pair<int32_t, int32_t>(w - 1 - x, y); };
     },
     [](int32_t w, int32_t, int32_t x, int32_t y) {
         return std::pair<int32_t, int32_t>(w - 1 - x, y);
     }},
    {REFLECT_TOP_BOTTOM,
     [](int32_t, int32_t h) -> Mapping {
         return [h](int32_t x, int32_t y) { return std::pair<int32_t, int32_t>(x, h - 1 - y); };
     },
     [](int32_t, int32_t h, int32_t x, int32_t y) {
         return std::pair<int32_t, int32_t>(x, h - 1 - y);
     }},
    {REFLECT_DIAGONAL,
     [](int32_t, int32_t) -> Mapping {
         return [](int32_t x, int32_t y) { return std::pair<int32_t, int32_t>(y, x); };
     },
     [](int32_t, int32_t, int32_t x, int32_t y) { return std::pair<int32_t, int32_t>(y, x); }},
    {REFLECT_ANTIDIAGONAL,
     [](int32_t w, int32_t h) -> Mapping {
         // Swaps the axes and mirrors both. In 4 x 4 the hotspot (1, 2) lies on the mirror line
         // and stays put; in 5 x 5 it goes to (2, 3).
         return [w, h](int32_t x, int32_t y) {
             return std::pair<int32_t, int32_t>(h - 1 - y, w - 1 - x);
         };
     },
     [](int32_t w, int32_t h, int32_t x, int32_t y) {
         return std::pair<int32_t, int32_t>(h - 1 - y, w - 1 - x);
     }},
};

TEST(Reflect, EachModeMapsPixelsAndHotspot) {
    for (const ReflectCase &c : kReflections) {
        // The centre-line modes on a non-square image as well.
        for (auto [w, h] : {std::pair<int32_t, int32_t>{4, 4}, {5, 5}, {6, 3}}) {
            // The diagonals are refused unless the image is square. The comparison relies on both
            // diagonal modes having higher values than the centre-line modes.
            if (c.mode >= REFLECT_DIAGONAL && w != h) continue;
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << w << "x" << h);
            Doc d;
            IconImage *image = d.append(numbered_image(w, h, 1, 2));
            // A copy from before the edit, used to check that the entry's Width survives when the
            // hotspot in the same entry is rewritten.
            const IconDirEntry ih = image->ih;
            ASSERT_EQ(icon_reflect(image, c.mode, 1, d.history()), 1);
            expect_mapped(image, w, h, c.mapping(w, h));
            const auto [hx, hy] = c.hotspot(w, h, 1, 2);
            EXPECT_EQ(image->ih.hs.x, hx);
            EXPECT_EQ(image->ih.hs.y, hy);
            EXPECT_EQ(image->ih.Width, ih.Width);
            EXPECT_EQ(history_length(d.history()), 1);
            EXPECT_STREQ(d.newest()->name, "reflect");
        }
    }
}

// The hotspot is computed in signed integers and stored in 16 bits: x = 40 in
// an image 32 wide goes to 31 - 40 = -9, stored as 65527.
TEST(Reflect, HotspotOutsideTheImageIsStoredModulo65536) {
    Doc d;
    IconImage *image = d.append(numbered_image(32, 32, 40, 50));
    ASSERT_EQ(icon_reflect(image, REFLECT_LEFT_RIGHT, 1, nullptr), 1);
    EXPECT_EQ(image->ih.hs.x, 65527);
    EXPECT_EQ(image->ih.hs.y, 50);
    ASSERT_EQ(icon_reflect(image, REFLECT_ANTIDIAGONAL, 1, nullptr), 1);
    // Starts from the stored values (65527, 50). The new x is 31 - 50 = -19, stored as 65517. The
    // new y is 31 - 65527 = -65496, stored as 40, the same as 31 - (-9): the wrapped value still
    // counts as -9.
    EXPECT_EQ(image->ih.hs.x, (31 - 50) & 0xFFFF);
    EXPECT_EQ(image->ih.hs.y, (31 - 65527) & 0xFFFF);
}

// A bad mode, or a diagonal of a non-square image, gives 0 and leaves the
// image as it was, with the step already recorded.
TEST(Reflect, RefusedModesLeaveTheRecordedStep) {
    // The modes just outside 1 to 4 on both shapes, a negative one, and the two diagonals on 32 x
    // 16.
    struct {
        int mode;
        int32_t w, h;
    } const cases[] = {{REFLECT_DIAGONAL, 32, 16},
                       {REFLECT_ANTIDIAGONAL, 32, 16},
                       {0, 32, 16},
                       {5, 32, 16},
                       {0, 8, 8},
                       {5, 8, 8},
                       {-1, 8, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.w << "x" << c.h);
        Doc d;
        IconImage *image = d.append(numbered_image(c.w, c.h, 3, 4));
        const auto before = state_of(image);
        EXPECT_EQ(icon_reflect(image, c.mode, 1, d.history()), 0);
        EXPECT_EQ(state_of(image), before);
        // Reflect records before it finds the mode unusable, so a refusal still costs one undo
        // step. Rotate behaves differently, as its own test shows.
        EXPECT_EQ(history_length(d.history()), 1);
    }
}

// Expected mapping for turn quarter turns clockwise, with turn already reduced to 0..3; 0 falls to
// the default. Cases 1 and 3 undo each other on a square: in 5 x 5, (1, 3) goes to (1, 1) by one
// turn and back to (1, 3) by three.
Mapping turn_mapping(int32_t turn, int32_t w, int32_t h) {
    switch (turn) {
        case 1:
            return [h](int32_t x, int32_t y) { return std::pair<int32_t, int32_t>(h - 1 - y, x); };
        case 2:
            return [w, h](int32_t x, int32_t y) {
                return std::pair<int32_t, int32_t>(w - 1 - x, h - 1 - y);
            };
        case 3:
            return [w](int32_t x, int32_t y) { return std::pair<int32_t, int32_t>(y, w - 1 - x); };
        default:
            return [](int32_t x, int32_t y) { return std::pair<int32_t, int32_t>(x, y); };
    }
}

// Counts reduce to 0..3 with negatives counting back: -1 is 3, -4 is 0, 5 is
// 1; the extreme counts reduce without overflow or a long loop.
TEST(Rotate, AnyCountTurnsByItsRemainderModuloFour) {
    // The large counts cover different remainders: 400000001 gives 1, INT32_MAX 3, INT32_MIN 0 and
    // INT32_MIN + 1 gives 1.
    const int32_t counts[] = {0,  1,  2,         3,         4,         -4,           5, -1, -2,
                              -3, -5, 400000001, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (int32_t count : counts) {
        const auto turn = static_cast<int32_t>(mod(count, 4));
        SCOPED_TRACE(testing::Message() << "count " << count << " turn " << turn);
        Doc d;
        const int32_t n = 5;
        IconImage *image = d.append(numbered_image(n, n, 1, 3));
        ASSERT_EQ(icon_rotate(image, count, 1, d.history()), 1);
        expect_mapped(image, n, n, turn_mapping(turn, n, n));
        // Where (1, 3) ends up, indexed by the reduced turn: (1, 3), (1, 1), (3, 1), (3, 3).
        const std::pair<int32_t, int32_t> hotspots[] = {
            {1, 3}, {n - 1 - 3, 1}, {n - 1 - 1, n - 1 - 3}, {3, n - 1 - 1}};
        EXPECT_EQ(image->ih.hs.x, hotspots[turn].first);
        EXPECT_EQ(image->ih.hs.y, hotspots[turn].second);
        ASSERT_EQ(history_length(d.history()), 1) << "one step, also for no turn";
        EXPECT_STREQ(d.newest()->name, "rotate");
    }
}

TEST(Rotate, HalfTurnWorksOnNonSquareImagesQuarterTurnsAreRefusedUnrecorded) {
    Doc d;
    IconImage *image = d.append(numbered_image(32, 16, 5, 6));
    ASSERT_EQ(icon_rotate(image, 2, 1, d.history()), 1);
    expect_mapped(image, 32, 16, turn_mapping(2, 32, 16));
    // 31 - 5 = 26 and 15 - 6 = 9.
    EXPECT_EQ(image->ih.hs.x, 26);
    EXPECT_EQ(image->ih.hs.y, 9);
    ASSERT_EQ(history_length(d.history()), 1);
    const auto before = state_of(image);
    // All odd after reduction: 1, -3 and 5 come to one turn; 3, -1 and INT32_MAX to three. The
    // history keeps the one step of the half turn before them.
    for (int32_t count : {1, 3, -1, -3, 5, INT32_MAX}) {
        EXPECT_EQ(icon_rotate(image, count, 1, d.history()), 0) << count;
        EXPECT_EQ(state_of(image), before) << count;
    }
    EXPECT_EQ(history_length(d.history()), 1) << "refused turns record nothing";
}

TEST(Rotate, UndoRestoresPixelsAndHotspot) {
    Doc d;
    IconImage *image = d.append(numbered_image(6, 6, 1, 4));
    const auto before = state_of(image);
    ASSERT_EQ(icon_rotate(image, 1, 1, d.history()), 1);
    // With side 6, (1, 4) goes to (5 - 4, 1) = (1, 1), so the undo has a changed hotspot to
    // restore as well as the cells.
    EXPECT_EQ(image->ih.hs.x, 1);
    EXPECT_EQ(image->ih.hs.y, 1);
    EXPECT_EQ(undo_revert(d.history(), 1), image);
    EXPECT_EQ(state_of(image), before);
}

TEST(Transforms, NullAndTheListHeadAreRefusedBeforeRecording) {
    Doc d;
    // The list head is an IconImage pointer too but is no image to edit, so it must be refused
    // just like null.
    for (IconImage *image : {static_cast<IconImage *>(nullptr), d.head()}) {
        EXPECT_EQ(icon_translate(image, 1, 1, 1, d.history()), 0);
        EXPECT_EQ(icon_reflect(image, REFLECT_LEFT_RIGHT, 1, d.history()), 0);
        EXPECT_EQ(icon_rotate(image, 2, 1, d.history()), 0);
        // A count of 0 moves nothing, yet the image must be checked first: returning 1 early for
        // no turn would fail here.
        EXPECT_EQ(icon_rotate(image, 0, 1, d.history()), 0);
    }
    EXPECT_EQ(d.newest(), nullptr);
}

// An image with the empty matrix has no side to build a new matrix from:
// translate and reflect have recorded their step, rotate has not.
TEST(Transforms, AnImageWithoutPixelsIsRefused) {
    Doc d;
    IconImage *image = d.append(icon_new(0, 0, 0));
    EXPECT_EQ(icon_translate(image, -3, 7, 1, d.history()), 0);
    EXPECT_EQ(icon_reflect(image, REFLECT_TOP_BOTTOM, 1, d.history()), 0);
    // One step each from translate and reflect, though both gave 0. The count is checked again
    // after the two rotations to show that they added none.
    EXPECT_EQ(history_length(d.history()), 2);
    EXPECT_EQ(icon_rotate(image, 2, 1, d.history()), 0);
    EXPECT_EQ(icon_rotate(image, 0, 1, d.history()), 0);
    EXPECT_EQ(history_length(d.history()), 2);
    EXPECT_EQ(image->pixel.cols, nullptr);
}

// Round trips over random images, sizes and hotspots: each pair of transforms
// gives back the starting pixels and hotspot.
TEST(TransformProperties, InversePairsGiveBackTheStart) {
    // A fixed seed, so each run goes through the same 300 rounds with a given standard library.
    std::mt19937 rng(20240611);
    auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 300; ++round) {
        const int32_t w = pick(1, 40);
        // Even rounds are square, which opens the diagonals and quarter turns; odd rounds mostly
        // have unequal sides and keep to what those allow.
        const bool square = round % 2 == 0;
        const int32_t h = square ? w : pick(1, 40);
        Doc d;
        IconImage *image = icon_new(w, h, 4);
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y) image->pixel.cols[x][y] = pick(-5, 5);
        d.append(image);
        // Reflections and turns keep any hotspot (the arithmetic is modulo
        // 2^16); a translation reduces it into the image, so start inside.
        image->ih.hs = IconHotspot{static_cast<uint16_t>(pick(0, 65535)),
                                   static_cast<uint16_t>(pick(0, 65535))};
        SCOPED_TRACE(testing::Message() << "round " << round << " " << w << "x" << h);
        auto start = state_of(image);

        const int mode = square ? pick(1, 4) : pick(1, 2);
        // A reflection is its own inverse. For the hotspot w - 1 - (w - 1 - x) = x also holds
        // modulo 2^16, so values far outside the image come back.
        ASSERT_EQ(icon_reflect(image, mode, 1, nullptr), 1);
        ASSERT_EQ(icon_reflect(image, mode, 1, nullptr), 1);
        EXPECT_EQ(state_of(image), start) << "reflect twice, mode " << mode;

        if (square) {
            // 1 + 3 and -1 - 3 are both whole turns, reached through different reductions: -1 acts
            // as 3 and -3 as 1.
            ASSERT_EQ(icon_rotate(image, 1, 1, nullptr), 1);
            ASSERT_EQ(icon_rotate(image, 3, 1, nullptr), 1);
            EXPECT_EQ(state_of(image), start) << "rotate by 1 then 3";
            ASSERT_EQ(icon_rotate(image, -1, 1, nullptr), 1);
            ASSERT_EQ(icon_rotate(image, -3, 1, nullptr), 1);
            EXPECT_EQ(state_of(image), start) << "rotate by -1 then -3";
        }
        // A multiple of 4 from -400 to 400 on square images, 0 on the others. Adding 4 below keeps
        // it a multiple of 4, so no cell may move.
        const int32_t turns = square ? pick(-100, 100) * 4 + 0 : 0;
        ASSERT_EQ(icon_rotate(image, 4 + turns, 1, nullptr), 1);
        EXPECT_EQ(state_of(image), start) << "rotate by a multiple of 4";
        ASSERT_EQ(icon_rotate(image, 2, 1, nullptr), 1);
        ASSERT_EQ(icon_rotate(image, 2, 1, nullptr), 1);
        EXPECT_EQ(state_of(image), start) << "two half turns";

        image->ih.hs = IconHotspot{static_cast<uint16_t>(pick(0, w - 1)),
                                   static_cast<uint16_t>(pick(0, h - 1))};
        // Taken again because the hotspot was just replaced; the earlier state would no longer
        // match.
        start = state_of(image);
        // Each third round draws from nearly the whole int32_t range. INT32_MIN is left out
        // because the way back uses -dx, and negating INT32_MIN overflows.
        const int32_t dx = round % 3 == 0 ? pick(INT32_MIN + 1, INT32_MAX) : pick(-100, 100);
        const int32_t dy = round % 3 == 0 ? pick(INT32_MIN + 1, INT32_MAX) : pick(-100, 100);
        ASSERT_EQ(icon_translate(image, dx, dy, 1, nullptr), 1);
        ASSERT_EQ(icon_translate(image, -dx, -dy, 1, nullptr), 1);
        EXPECT_EQ(state_of(image), start) << "translate by " << dx << "," << dy << " and back";
    }
}

}  // namespace

// The resampler's arithmetic, cell by cell, and its path through images.
//
// Expected colours are exact: the values of the worked examples below follow
// by hand from the rounding rules; the longer tables were produced by
// reference_model.py (exact rationals, each rounding explicit), which shares
// no code with the library.

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"
#include "resample_support.hpp"

using namespace resample_test;

namespace {

// One grid cell as the tables give it: the colour as it stands in the grid
// (masked cells already complemented) and the mask flag.
struct Cell {
    int r, g, b, mask;
};

bool operator==(const Cell &a, const Cell &b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.mask == b.mask;
}

std::ostream &operator<<(std::ostream &os, const Cell &c) {
    return os << "(" << c.r << "," << c.g << "," << c.b << (c.mask ? " masked)" : ")");
}

Cell grey(int v, int mask = 0) {
    return Cell{v, v, v, mask};
}

ColourGrid grid_of(int32_t width, int32_t height, const std::vector<Cell> &cells) {
    ColourGrid grid = colour_grid_new(width, height);
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) {
            const Cell &c = cells[static_cast<std::size_t>(x * height + y)];
            set_cell(grid, x, y, rgb(c.r, c.g, c.b), c.mask);
        }
    return grid;
}

std::vector<Cell> cells_of(const ColourGrid &grid) {
    std::vector<Cell> cells;
    for (int32_t x = 0; x < grid.width; ++x)
        for (int32_t y = 0; y < grid.height; ++y) {
            const PaletteEntry c = colour_at(grid, x, y);
            cells.push_back(Cell{c.red, c.green, c.blue, grid.mask[x][y]});
        }
    return cells;
}

struct ResampleCase {
    const char *name;
    int32_t width, height;
    std::vector<Cell> source;  // column order: x outer, y inner
    int32_t target_width, target_height;
    std::vector<Cell> expected;
};

const std::vector<ResampleCase> &resample_cases() {
    static const std::vector<ResampleCase> cases = {
        // Each target cell covers a quarter of the white pixel: the sum keeps
        // 255 x 0.25 = 63.75 whole, and 63.75 / 0.25 = 255.
        {"white_1x1_to_2x2", 1, 1, {grey(255)}, 2, 2, {grey(255), grey(255), grey(255), grey(255)}},
        // Masked weight 0.25 over an area of 0.25; the grid holds the
        // complement of white, black.
        {"masked_1x1_to_2x2",
         1,
         1,
         {grey(0, 1)},
         2,
         2,
         {grey(0, 1), grey(0, 1), grey(0, 1), grey(0, 1)}},
        // Four cells of weight 1 over an area of 4: (255 + 0 + 0 + 255) / 4.
        {"2x2_to_1x1_red",
         2,
         2,
         {{255, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {255, 0, 0, 0}},
         1,
         1,
         {{127, 0, 0, 0}}},
        // Exactly half masked stays opaque; three of four is masked.
        {"2x2_two_masked", 2, 2, {grey(8, 1), grey(8, 1), grey(8), grey(8)}, 1, 1, {grey(8)}},
        {"2x2_three_masked",
         2,
         2,
         {grey(8, 1), grey(8, 1), grey(8, 1), grey(8)},
         1,
         1,
         {grey(8, 1)}},
        // sx = 1.5: column 0 takes 90 + 30 x 0.5 = 105 over 1.5, column 1
        // takes 30 x 0.5 + 200 = 215 over 1.5 = 143.33.
        {"greys_3x1_to_2x1", 3, 1, {grey(90), grey(30), grey(200)}, 2, 1, {grey(70), grey(143)}},
        // The second and third masked (complemented colours 225 and 55):
        // column 0 has masked weight 0.5 of 1.5 and stays opaque, (90 +
        // 112.5) / 1.5 = 135; column 1 is all masked, (112.5 + 55) / 1.5 =
        // 111.67.
        {"greys_3x1_to_2x1_masked",
         3,
         1,
         {grey(90), grey(225, 1), grey(55, 1)},
         2,
         1,
         {grey(135), grey(111, 1)}},
        // Seven target columns per source column, each a seventh of a source
        // cell whose colour comes back whole. The last column ends at
        // 3.0000002, past the source, so its area exceeds what it covers and
        // its grey comes out one lower.
        {"greys_3x1_to_21x1",
         3,
         1,
         {grey(90), grey(30), grey(200)},
         21,
         1,
         {grey(90),  grey(90),  grey(90),  grey(90),  grey(90),  grey(90),  grey(90),
          grey(30),  grey(30),  grey(30),  grey(30),  grey(30),  grey(30),  grey(30),
          grey(200), grey(200), grey(200), grey(200), grey(200), grey(200), grey(199)}},
        // Partial cells on every side, masks mixed: from reference_model.py.
        {"mixed_5x3_to_2x2",
         5,
         3,
         {{0, 200, 0, 1},
          {11, 200, 17, 0},
          {22, 200, 34, 0},
          {37, 200, 17, 0},
          {48, 187, 34, 1},
          {59, 174, 51, 0},
          {74, 200, 34, 0},
          {85, 174, 51, 0},
          {96, 148, 68, 1},
          {111, 200, 51, 1},
          {122, 161, 68, 0},
          {133, 122, 85, 0},
          {148, 200, 68, 0},
          {159, 148, 85, 1},
          {170, 96, 102, 0}},
         2,
         2,
         {{33, 196, 19, 0}, {47, 182, 41, 0}, {122, 186, 60, 0}, {136, 130, 82, 0}}},
        // Upscaling in both directions (spans inside one cell are shifted to
        // its edge): from reference_model.py.
        {"mixed_2x2_to_3x5",
         2,
         2,
         {{60, 250, 0, 0}, {60, 180, 90, 0}, {160, 250, 40, 0}, {160, 180, 130, 1}},
         3,
         5,
         {{60, 250, 0, 0},
          {60, 250, 0, 0},
          {59, 214, 45, 0},
          {60, 180, 90, 0},
          {60, 180, 90, 0},
          {110, 250, 20, 0},
          {110, 250, 20, 0},
          {109, 214, 65, 0},
          {110, 180, 110, 1},
          {110, 180, 110, 1},
          {160, 250, 40, 0},
          {160, 250, 40, 0},
          {159, 214, 85, 1},
          {160, 180, 130, 1},
          {160, 180, 130, 1}}},
    };
    return cases;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const ResampleCase &c, std::ostream *os) {
    *os << c.name;
}

class ResampleTable : public ::testing::TestWithParam<ResampleCase> {};

}  // namespace

// The exact figures rely on these two properties of the platform.
TEST(ResamplePlatform, SinglePrecisionStaysSingleAndExtendedHas64Bits) {
    EXPECT_EQ(FLT_EVAL_METHOD, 0);
    EXPECT_EQ(std::numeric_limits<long double>::digits, 64);
}

TEST_P(ResampleTable, GivesTheExactColoursAndMasks) {
    const ResampleCase &c = GetParam();
    ColourGrid result =
        colour_grid_resample(grid_of(c.width, c.height, c.source), c.target_width, c.target_height);
    ASSERT_EQ(result.width, c.target_width);
    ASSERT_EQ(result.height, c.target_height);
    EXPECT_EQ(cells_of(result), c.expected);
    for (int32_t x = 0; x < result.width; ++x)
        for (int32_t y = 0; y < result.height; ++y) EXPECT_EQ(colour_at(result, x, y).reserved, 0);
    colour_grid_free(result);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, ResampleTable, ::testing::ValuesIn(resample_cases()),
                         [](const ::testing::TestParamInfo<ResampleCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(ColourGrid, NewLaysEachTableOutInOneBlock) {
    const long before = seam::live();
    ColourGrid grid = colour_grid_new(3, 5);
    ASSERT_NE(grid.colour, nullptr);
    ASSERT_NE(grid.mask, nullptr);
    EXPECT_EQ(grid.width, 3);
    EXPECT_EQ(grid.height, 5);
    for (int32_t x = 1; x < 3; ++x) {
        EXPECT_EQ(grid.colour[x] - grid.colour[x - 1], 5);
        EXPECT_EQ(grid.mask[x] - grid.mask[x - 1], 5);
    }
    EXPECT_EQ(seam::live(), before + 4);
    colour_grid_free(grid);
    EXPECT_EQ(seam::live(), before);

    for (auto sides : {std::pair<int32_t, int32_t>{0, 0}, {0, 4}, {4, 0}, {-1, 3}}) {
        ColourGrid empty = colour_grid_new(sides.first, sides.second);
        EXPECT_EQ(empty.width, 0);
        EXPECT_EQ(empty.height, 0);
        EXPECT_EQ(empty.colour, nullptr);
        EXPECT_EQ(empty.mask, nullptr);
    }
    EXPECT_EQ(seam::live(), before);
    colour_grid_free(ColourGrid{0, 0, nullptr, nullptr});
}

TEST(ColourGrid, NewWithoutStorageGivesTheEmptyGridAndLeaksNothing) {
    const long before = seam::live();
    const long allocations = seam::for_each_failure(
        [] {
            ColourGrid grid = colour_grid_new(4, 4);
            if (seam::fired()) {
                EXPECT_EQ(grid.width, 0);
                EXPECT_EQ(grid.height, 0);
                EXPECT_EQ(grid.colour, nullptr);
                EXPECT_EQ(grid.mask, nullptr);
            }
            colour_grid_free(grid);
        },
        [&](long) { EXPECT_EQ(seam::live(), before); });
    EXPECT_EQ(allocations, 4);
}

TEST(ColourGrid, FromImageComplementsMaskedColours) {
    ImagePtr image = make_image(2, 2, {rgb(10, 20, 30, 7), rgb(200, 0, 255, 9)});
    set_pixels(*image, {0, ~0, 1, ~1});
    ColourGrid grid = colour_grid_from_image(image.get());
    ASSERT_EQ(grid.width, 2);
    ASSERT_EQ(grid.height, 2);
    struct Expect {
        int x, y;
        PaletteEntry colour;
        int mask;
    };
    const Expect expected[] = {{0, 0, rgb(10, 20, 30, 7), 0},
                               {0, 1, rgb(245, 235, 225, 7), 1},  // reserved copied as it is
                               {1, 0, rgb(200, 0, 255, 9), 0},
                               {1, 1, rgb(55, 255, 0, 9), 1}};
    for (const Expect &e : expected) {
        const PaletteEntry c = colour_at(grid, e.x, e.y);
        EXPECT_EQ(std::memcmp(&c, &e.colour, sizeof c), 0) << e.x << "," << e.y;
        EXPECT_EQ(grid.mask[e.x][e.y], e.mask) << e.x << "," << e.y;
    }
    colour_grid_free(grid);
}

// Indices past the palette read as {0, 0, 0, 0}, complemented when masked.
TEST(ColourGrid, FromImageReadsIndicesOutsideThePaletteAsBlack) {
    ImagePtr image = make_image(6, 1, {rgb(1, 2, 3), rgb(4, 5, 6)});
    set_pixels(*image, {2, ~2, INT32_MAX, INT32_MIN, 1000, ~1000});
    ColourGrid grid = colour_grid_from_image(image.get());
    ASSERT_EQ(grid.width, 6);
    const PaletteEntry black = rgb(0, 0, 0), white = rgb(255, 255, 255);
    const PaletteEntry expected[] = {black, white, black, white, black, white};
    for (int32_t x = 0; x < 6; ++x) {
        const PaletteEntry c = colour_at(grid, x, 0);
        EXPECT_EQ(std::memcmp(&c, &expected[x], sizeof c), 0) << x;
        EXPECT_EQ(grid.mask[x][0], x % 2 == 1 ? 1 : 0) << x;
    }
    colour_grid_free(grid);

    // A palette without colours: every index is outside it.
    ImagePtr bare = make_image(2, 1, {});
    set_pixels(*bare, {0, -1});
    grid = colour_grid_from_image(bare.get());
    ASSERT_EQ(grid.width, 2);
    EXPECT_TRUE(same_rgb(colour_at(grid, 0, 0), black));
    EXPECT_TRUE(same_rgb(colour_at(grid, 1, 0), white));
    colour_grid_free(grid);
}

TEST(ColourGrid, AddCellKeepsFractionsAndReportsMaskedWeight) {
    ColourGrid grid = grid_of(2, 1, {{255, 100, 3, 0}, {255, 255, 255, 1}});
    ColourSums sums{0.0, 0.0, 0.0};
    // Opaque: weight 0.25 gives 63.75, 25 and 0.75, nothing cut off; returns 0.
    EXPECT_EQ(colour_grid_add_cell(grid, 0, 0, 0.5f, 0.5f, &sums), 0.0f);
    EXPECT_EQ(sums.red, 63.75);
    EXPECT_EQ(sums.green, 25.0);
    EXPECT_EQ(sums.blue, 0.75);
    EXPECT_EQ(colour_grid_add_cell(grid, 0, 0, 0.25f, 1.0f, &sums), 0.0f);
    EXPECT_EQ(sums.red, 127.5);
    EXPECT_EQ(sums.blue, 1.5);
    // Masked: returns the weight b x a in single precision.
    EXPECT_EQ(colour_grid_add_cell(grid, 1, 0, 0.1f, 0.3f, &sums), 0.3f * 0.1f);

    // Factors of 0 or below, and cells outside the grid, add nothing.
    const ColourSums kept = sums;
    const struct {
        int32_t i, j;
        float a, b;
    } nothing[] = {{1, 0, 0.0f, 1.0f},  {1, 0, 1.0f, 0.0f},  {1, 0, -1.0f, 1.0f},
                   {1, 0, 1.0f, -0.5f}, {2, 0, 1.0f, 1.0f},  {-1, 0, 1.0f, 1.0f},
                   {0, 1, 1.0f, 1.0f},  {0, -1, 1.0f, 1.0f}, {1, 0, NAN, 1.0f}};
    for (const auto &n : nothing) {
        EXPECT_EQ(colour_grid_add_cell(grid, n.i, n.j, n.a, n.b, &sums), 0.0f) << n.i << "," << n.j;
        EXPECT_EQ(sums.red, kept.red);
        EXPECT_EQ(sums.green, kept.green);
        EXPECT_EQ(sums.blue, kept.blue);
    }
    colour_grid_free(grid);
}

// The sums must be exactly sum + channel x weight formed in extended
// precision and rounded to double, whatever shortcut the implementation
// takes: compared here with that formula over random and edge-case sums,
// channels and factors, tiny weights (whose products land far below the
// sum's last bit) included.
TEST(ColourGrid, AddCellSumsMatchTheExtendedPrecisionFormula) {
    ColourGrid grid = colour_grid_new(1, 1);
    std::mt19937 engine(7);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(engine);
    };
    const float edge_factors[] = {
        1.0f, std::nextafter(1.0f, 0.0f), 0.5f, 2.4e-7f, 1e-30f, FLT_MIN, 3.0f, 255.0f};
    const double edge_sums[] = {0.0,    1.0,        255.0,         16777216.0, 2147483000.5,
                                0x1p53, 0x1p53 - 1, 1.0 + 0x1p-52, 63.75,      1e300};
    for (int n = 0; n < 200000; ++n) {
        const int channel = n < 256 ? n : static_cast<int>(engine() % 256);
        const float a = n % 7 == 0 ? edge_factors[engine() % 8]
                                   : static_cast<float>(uniform(0.0, n % 3 == 0 ? 300.0 : 1.0));
        const float b =
            n % 5 == 0 ? edge_factors[engine() % 8] : static_cast<float>(uniform(0.0, 1.0));
        const double start = n % 11 == 0  ? edge_sums[engine() % 10]
                             : n % 2 == 0 ? uniform(0.0, 70000.0)
                                          : static_cast<double>(engine() % 70000u);
        set_cell(grid, 0, 0, rgb(channel, 255 - channel, channel / 2), 0);
        ColourSums sums{start, start, start};
        if (colour_grid_add_cell(grid, 0, 0, a, b, &sums) != 0.0f) FAIL() << "opaque cell";
        if (!(a > 0.0f && b > 0.0f)) continue;
        const float w = b * a;
        const int channels[] = {channel, 255 - channel, channel / 2};
        const double got[] = {sums.red, sums.green, sums.blue};
        for (int k = 0; k < 3; ++k) {
            const long double exact =
                static_cast<long double>(start) +
                static_cast<long double>(channels[k]) * static_cast<long double>(w);
            ASSERT_EQ(got[k], static_cast<double>(exact))
                << "sum " << start << " channel " << channels[k] << " weight " << w;
        }
    }

    // Products of half a unit in the sum's last place, and a few float steps
    // beside it: there the sum rounded once to double and the extended sum
    // rounded to double part (the extended rounding lands on the midpoint,
    // and ties go to even), so a shortcut that ignores it shows here.
    for (int n = 0; n < 20000; ++n) {
        const int exponent = static_cast<int>(engine() % 24);
        const double start =
            std::ldexp(1.0 + std::ldexp(static_cast<double>(engine() % 4096), -12) +
                           std::ldexp(static_cast<double>(engine() % 2), -52),
                       exponent);
        const int channel = 1 << (engine() % 8);
        const float w =
            static_cast<float>(std::ldexp(1.0, exponent - 53) / channel *
                               (1.0 + std::ldexp(static_cast<int>(engine() % 7) - 3, -23)));
        set_cell(grid, 0, 0, rgb(channel, channel, channel), 0);
        ColourSums sums{start, start, start};
        colour_grid_add_cell(grid, 0, 0, w, 1.0f, &sums);
        const long double exact = static_cast<long double>(start) +
                                  static_cast<long double>(channel) * static_cast<long double>(w);
        ASSERT_EQ(sums.red, static_cast<double>(exact)) << "sum " << start << " weight " << w;
    }
    colour_grid_free(grid);
}

// A 4 x 4 source kept inside 5 x 5 storage whose extra column and row are
// masked white: any read past the source would change a result.
TEST(Resample, WholeFactorDownscaleReadsOnlyTheSource) {
    ColourGrid grid = colour_grid_new(5, 5);
    for (int32_t x = 0; x < 5; ++x)
        for (int32_t y = 0; y < 5; ++y) {
            if (x == 4 || y == 4)
                set_cell(grid, x, y, rgb(255, 255, 255), 1);
            else
                set_cell(grid, x, y, rgb(10 * x + y, 3 * y, 60 - x), 0);
        }
    grid.width = 4;
    grid.height = 4;
    ColourGrid result = colour_grid_resample(grid, 2, 2);
    ASSERT_EQ(result.width, 2);
    ASSERT_EQ(result.height, 2);
    for (int32_t x = 0; x < 2; ++x)
        for (int32_t y = 0; y < 2; ++y) {
            int r = 0, g = 0, b = 0;
            for (int32_t i = 2 * x; i < 2 * x + 2; ++i)
                for (int32_t j = 2 * y; j < 2 * y + 2; ++j) {
                    r += 10 * i + j;
                    g += 3 * j;
                    b += 60 - i;
                }
            const PaletteEntry c = colour_at(result, x, y);
            EXPECT_EQ(c.red, r / 4);
            EXPECT_EQ(c.green, g / 4);
            EXPECT_EQ(c.blue, b / 4);
            EXPECT_EQ(result.mask[x][y], 0);
        }
    colour_grid_free(result);
}

// With a source width of 3 and a target width of 21 the last span ends at
// 3.0000002 in single precision: column 3 gets a tiny factor but lies outside
// the source and adds nothing, even when storage for it exists.
TEST(Resample, SpanPastTheFarEdgeAddsNothingFromOutside) {
    const float sx = 3.0f / 21.0f;
    const float x1 = 21.0f * sx;
    ASSERT_GT(x1, 3.0f);  // the edge case really happens

    ColourGrid grid = colour_grid_new(4, 1);
    set_cell(grid, 0, 0, rgb(90, 90, 90), 0);
    set_cell(grid, 1, 0, rgb(30, 30, 30), 0);
    set_cell(grid, 2, 0, rgb(200, 200, 200), 0);
    set_cell(grid, 3, 0, rgb(255, 255, 255), 1);
    grid.width = 3;
    ColourSums sums{0.0, 0.0, 0.0};
    EXPECT_EQ(colour_grid_add_cell(grid, 3, 0, x1 - 3.0f, 1.0f, &sums), 0.0f);
    EXPECT_EQ(sums.red, 0.0);

    ColourGrid result = colour_grid_resample(grid, 21, 1);
    ASSERT_EQ(result.width, 21);
    EXPECT_EQ(cells_of(result).back(), grey(199));
    colour_grid_free(result);
}

TEST(Resample, EmptySourceGivesBlackMaskedCells) {
    ColourGrid result = colour_grid_resample(colour_grid_new(0, 0), 3, 2);
    ASSERT_EQ(result.width, 3);
    ASSERT_EQ(result.height, 2);
    for (const Cell &c : cells_of(result)) EXPECT_EQ(c, grey(0, 1));
    colour_grid_free(result);

    // Through the palette: the complement of the index nearest to white.
    ImagePtr source = make_image(0, 0, {rgb(1, 1, 1)});
    ImagePtr target = make_image(3, 2,
                                 {rgb(0, 0, 0), rgb(128, 128, 128), rgb(250, 250, 250),
                                  rgb(255, 255, 255), rgb(255, 255, 255)});
    EXPECT_EQ(icon_resample(target.get(), source.get()), target.get());
    EXPECT_EQ(pixels(*target), std::vector<int32_t>(6, ~3));
}

TEST(Resample, EmptyTargetWritesNothing) {
    ImagePtr source = make_image(3, 3, {rgb(9, 9, 9)});
    ImagePtr target = make_image(0, 0, {rgb(0, 0, 0)});
    const long before = seam::live();
    EXPECT_EQ(icon_resample(target.get(), source.get()), target.get());
    EXPECT_EQ(target->pixel.cols, nullptr);
    EXPECT_EQ(target->pixel.width, 0);
    EXPECT_EQ(seam::live(), before);

    ColourGrid empty = colour_grid_resample(colour_grid_from_image(source.get()), 0, 0);
    EXPECT_EQ(empty.colour, nullptr);
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(seam::live(), before);
}

// Same size: no averaging; each pixel keeps its mask state and takes the
// lowest index of the same red, green and blue (reserved plays no part).
TEST(Resample, IntoItselfMapsEachPixelToTheLowestIndexOfItsColour) {
    const PaletteEntry a = rgb(40, 50, 60, 1), b = rgb(200, 10, 10), a_again = rgb(40, 50, 60, 0),
                       c = rgb(0, 0, 255);
    ImagePtr image = make_image(3, 2, {a, b, a_again, c, b});
    set_pixels(*image, {2, ~2, 4, ~4, 3, ~1});
    EXPECT_EQ(icon_resample(image.get(), image.get()), image.get());
    EXPECT_EQ(pixels(*image), (std::vector<int32_t>{0, ~0, 1, ~1, 3, ~1}));
}

TEST(Resample, SameSizeIntoAnotherPaletteTakesTheNearestColours) {
    ImagePtr source = make_image(2, 1, {rgb(250, 0, 0), rgb(10, 10, 10)});
    set_pixels(*source, {0, ~1});
    ImagePtr target = make_image(2, 1, {rgb(0, 0, 0), rgb(255, 0, 0), rgb(0, 0, 255)});
    icon_resample(target.get(), source.get());
    EXPECT_EQ(pixels(*target), (std::vector<int32_t>{1, ~0}));
}

// The 3 x 1 greys end to end: the masked target pixel is matched by its
// colour (the complement of the grid's 111) and stored complemented.
TEST(Resample, GreysThroughTheirPalettes) {
    ImagePtr source = make_image(3, 1, grey_ramp());
    ImagePtr target = make_image(2, 1, grey_ramp());
    set_pixels(*source, {90, 30, 200});
    icon_resample(target.get(), source.get());
    EXPECT_EQ(pixels(*target), (std::vector<int32_t>{70, 143}));

    set_pixels(*source, {90, ~30, ~200});
    icon_resample(target.get(), source.get());
    EXPECT_EQ(pixels(*target), (std::vector<int32_t>{135, ~144}));
    EXPECT_EQ(pixels(*source), (std::vector<int32_t>{90, ~30, ~200}));
}

TEST(Resample, ToImageRefusesANullImageOrAnotherSize) {
    ImagePtr image = make_image(2, 2, {rgb(0, 0, 0)});
    ColourGrid grid = colour_grid_new(2, 3);
    EXPECT_EQ(colour_grid_to_image(grid, nullptr), nullptr);
    EXPECT_EQ(colour_grid_to_image(grid, image.get()), nullptr);
    colour_grid_free(grid);  // kept by both refusals
    ColourGrid fits = colour_grid_new(2, 2);
    const long before = seam::live();
    EXPECT_EQ(colour_grid_to_image(fits, image.get()), image.get());
    EXPECT_EQ(seam::live(), before - 4);  // released once written
}

// Whichever allocation fails, nothing leaks and the target is either left
// as it was or fully resampled (never half written): without the grids'
// storage nothing is written; without the nearest-colour search's, each
// colour is matched against the whole palette and the result is the same.
TEST(Resample, WithoutStorageLeavesTheTargetUnchanged) {
    ImagePtr source = make_image(5, 4, grey_ramp());
    std::vector<int32_t> values;
    for (int32_t i = 0; i < 20; ++i) values.push_back(i % 3 == 0 ? ~(i * 12) : i * 12);
    set_pixels(*source, values);

    for (auto size : {std::pair<int32_t, int32_t>{3, 7}, {5, 4}}) {
        ImagePtr target = make_image(size.first, size.second, grey_ramp());
        const std::vector<int32_t> old_pixels(static_cast<std::size_t>(size.first * size.second),
                                              ~0);
        set_pixels(*target, old_pixels);
        ImagePtr reference = make_image(size.first, size.second, grey_ramp());
        icon_resample(reference.get(), source.get());
        const std::vector<int32_t> resampled = pixels(*reference);
        ASSERT_NE(resampled, old_pixels);

        const long before = seam::live();
        int unchanged = 0;
        IconImage *given = nullptr;
        const long allocations = seam::for_each_failure(
            [&] {
                set_pixels(*target, old_pixels);
                given = icon_resample(target.get(), source.get());
            },
            [&](long k) {
                EXPECT_EQ(seam::live(), before) << k;
                const std::vector<int32_t> now = pixels(*target);
                EXPECT_TRUE(now == old_pixels || now == resampled) << k;
                unchanged += now == old_pixels ? 1 : 0;
                // Null exactly when the target was left as it was.
                EXPECT_EQ(given, now == old_pixels ? nullptr : target.get()) << k;
            });
        EXPECT_EQ(given, target.get());
        EXPECT_EQ(pixels(*target), resampled);
        // At equal sides the source's grid, then the search's tables,
        // candidate pool and cell groups. Resized, no grid: the search's
        // tables, the row spans, the pool and the groups (the pixels are
        // read and written directly); only the row spans, taken before any
        // cell, are needed, the search scans the palette without its own.
        EXPECT_EQ(allocations, size.first == 5 ? 7 : 4);
        EXPECT_EQ(unchanged, size.first == 5 ? 4 : 2);
    }
}

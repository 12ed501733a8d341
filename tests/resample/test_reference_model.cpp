// The resampler beside its exact model, reference_model.py, on seeded random
// grids: every colour and mask flag of every result must agree. The model
// works in exact rationals with each rounding written out and shares no code
// with the library, so this checks the floating-point handling as well as the
// order in which cells are added. Skipped without /usr/bin/python3.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "iconlib.h"
#include "resample_support.hpp"
#include "scratch_dir.hpp"

using namespace resample_test;

namespace {

struct Case {
    int32_t width, height, target_width, target_height;
    std::vector<std::vector<int>> cells;  // r g b mask, column order
};

// Sizes from 1 to 14 with targets from 1 to 24: shrinking, enlarging, one
// direction each way, whole and fractional factors, the pairs whose last
// span ends just past the source (3 to 21, 7 to 13), and pairs where a span
// edge lands a rounding away from a cell edge (4 to 28, 5 to 35, 26 to 22,
// 14 to 26), so that a weight is tiny beside the others and the channel sums
// need their rounding. Colours are mostly
// random, now and then all one extreme, so sums meet both ends of the range.
std::vector<Case> random_cases(unsigned seed, int count) {
    std::mt19937 engine(seed);
    auto between = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(engine);
    };
    std::vector<Case> cases;
    const int32_t fixed[][4] = {{3, 1, 21, 1},    {1, 7, 1, 13},  {3, 7, 21, 13},
                                {14, 14, 24, 24}, {4, 5, 28, 35}, {26, 14, 22, 26}};
    for (const auto &f : fixed) cases.push_back(Case{f[0], f[1], f[2], f[3], {}});
    while (static_cast<int>(cases.size()) < count)
        cases.push_back(Case{between(1, 14), between(1, 14), between(1, 24), between(1, 24), {}});
    for (Case &c : cases) {
        const int style = between(0, 5);
        for (int32_t i = 0; i < c.width * c.height; ++i) {
            const int mask = between(0, 3) == 0 ? 1 : 0;
            if (style == 0)
                c.cells.push_back({255, 255, 255, mask});
            else
                c.cells.push_back({between(0, 255), between(0, 255), between(0, 255), mask});
        }
    }
    return cases;
}

std::vector<std::vector<int>> library_result(const Case &c) {
    ColourGrid grid = colour_grid_new(c.width, c.height);
    for (int32_t x = 0; x < c.width; ++x)
        for (int32_t y = 0; y < c.height; ++y) {
            const std::vector<int> &v = c.cells[static_cast<std::size_t>(x * c.height + y)];
            set_cell(grid, x, y, rgb(v[0], v[1], v[2]), v[3]);
        }
    ColourGrid result = colour_grid_resample(grid, c.target_width, c.target_height);
    std::vector<std::vector<int>> cells;
    for (int32_t x = 0; x < result.width; ++x)
        for (int32_t y = 0; y < result.height; ++y) {
            const PaletteEntry p = colour_at(result, x, y);
            cells.push_back({p.red, p.green, p.blue, result.mask[x][y]});
        }
    colour_grid_free(result);
    return cells;
}

// Runs the model on every case at once; one result per case, empty when the
// model could not be run.
std::vector<std::vector<std::vector<int>>> model_results(const std::vector<Case> &cases) {
    test_support::ScratchDir dir("iconlib-model");
    {
        std::ofstream in(dir.file("cases"));
        for (const Case &c : cases) {
            in << c.width << ' ' << c.height << ' ' << c.target_width << ' ' << c.target_height
               << '\n';
            for (const auto &v : c.cells)
                in << v[0] << ' ' << v[1] << ' ' << v[2] << ' ' << v[3] << '\n';
        }
    }
    const std::string command = std::string("/usr/bin/python3 '") + ICONLIB_SOURCE_DIR +
                                "/tests/resample/reference_model.py' < '" + dir.file("cases") +
                                "' > '" + dir.file("results") + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream out(dir.file("results"));
    std::vector<std::vector<std::vector<int>>> results;
    std::string line;
    while (std::getline(out, line)) {
        if (line.rfind("case", 0) == 0) {
            results.emplace_back();
            continue;
        }
        if (results.empty()) return {};
        std::istringstream fields(line);
        std::vector<int> v(4);
        fields >> v[0] >> v[1] >> v[2] >> v[3];
        results.back().push_back(v);
    }
    return results;
}

}  // namespace

TEST(ResampleModel, SeededRandomGridsMatchTheExactModelCellForCell) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    const std::vector<Case> cases = random_cases(0x5eedu, 60);
    const auto expected = model_results(cases);
    ASSERT_EQ(expected.size(), cases.size()) << "the model did not run";
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case &c = cases[n];
        const auto got = library_result(c);
        ASSERT_EQ(got.size(), expected[n].size()) << "case " << n;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[n][i])
                << "case " << n << ": " << c.width << "x" << c.height << " to " << c.target_width
                << "x" << c.target_height << ", cell " << i / c.target_height << ","
                << i % c.target_height;
    }
}

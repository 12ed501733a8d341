// A picture of one colour keeps that colour at every size: each target cell
// averages cells of that one colour, so whatever the spans, the weights and
// the roundings, the result may differ from it by the last unit at most.
// Before the sums kept their fractions, every weighted colour below 1 counted
// as 0 and enlargements went dark, then black.

#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "iconlib.h"
#include "resample_support.hpp"

using namespace resample_test;

namespace {

// One axis of a resampling: source side to target side.
using Axis = std::pair<int32_t, int32_t>;

// Axes that each make a distinct kind of span along the other direction: an
// identity, whole-factor shrinking and growing, fractional factors both ways,
// and two pairs whose last span ends past the source in single precision (3
// to 21 ends at 3.0000002, 7 to 13 likewise), so its far cell lies outside
// and adds nothing.
const Axis kPartners[] = {{1, 1}, {32, 1}, {7, 3}, {2, 5}, {3, 21}, {7, 13}};

bool last_span_overruns(Axis a) {
    const float scale = static_cast<float>(a.first) / static_cast<float>(a.second);
    return static_cast<float>(a.second) * scale > static_cast<float>(a.first);
}

struct Failure {
    int32_t sw, sh, tw, th, x, y;
    PaletteEntry got;
};

// Resamples a sw x sh grid of `colour` (opaque) to tw x th; the first cell
// more than 1 away from the colour in a channel, or masked, if any.
bool resample_is_uniform(int32_t sw, int32_t sh, int32_t tw, int32_t th, PaletteEntry colour,
                         Failure &failure) {
    ColourGrid grid = colour_grid_new(sw, sh);
    for (int32_t x = 0; x < sw; ++x)
        for (int32_t y = 0; y < sh; ++y) set_cell(grid, x, y, colour, 0);
    ColourGrid result = colour_grid_resample(grid, tw, th);
    bool uniform = result.width == tw && result.height == th;
    for (int32_t x = 0; uniform && x < tw; ++x)
        for (int32_t y = 0; uniform && y < th; ++y) {
            const PaletteEntry c = colour_at(result, x, y);
            if (std::abs(c.red - colour.red) > 1 || std::abs(c.green - colour.green) > 1 ||
                std::abs(c.blue - colour.blue) > 1 || result.mask[x][y] != 0) {
                failure = Failure{sw, sh, tw, th, x, y, c};
                uniform = false;
            }
        }
    colour_grid_free(result);
    return uniform;
}

}  // namespace

// Every source side 1 to 32 to every target side 1 to 255, in each direction,
// crossed with the partner axes in the other direction: each column span
// (and each row span) that any of these resamplings makes meets every kind of
// span across it. The whole cross product of both directions (about 10^9
// target cells for each of the 1024 source sizes) would take hours; a
// target cell depends only on its own column span and row span, which is what
// makes this selection representative.
TEST(ResampleUniform, EverySideOneToThirtyTwoToEverySideUpTo255KeepsTheColour) {
    const PaletteEntry colour = rgb(255, 128, 1);
    ASSERT_TRUE(last_span_overruns(kPartners[4]) && last_span_overruns(kPartners[5]));
    Failure f{};
    for (int32_t s = 1; s <= 32; ++s)
        for (int32_t t = 1; t <= 255; ++t)
            for (const Axis &p : kPartners) {
                ASSERT_TRUE(resample_is_uniform(s, p.first, t, p.second, colour, f) &&
                            resample_is_uniform(p.first, s, p.second, t, colour, f))
                    << f.sw << "x" << f.sh << " to " << f.tw << "x" << f.th << ": cell " << f.x
                    << "," << f.y << " is (" << int(f.got.red) << "," << int(f.got.green) << ","
                    << int(f.got.blue) << ")";
            }
}

// Both directions at once over whole pictures, and other colours: square and
// oblong sources to the sizes that matter most (the largest, one less,
// halves, odd enlargements).
TEST(ResampleUniform, SquareAndOblongPicturesKeepTheirColour) {
    const PaletteEntry colours[] = {rgb(255, 255, 255), rgb(0, 0, 0), rgb(1, 254, 77)};
    const Axis sources[] = {{1, 1}, {2, 2}, {3, 3}, {16, 16}, {17, 5}, {31, 32}, {32, 32}};
    const int32_t targets[] = {1, 2, 15, 64, 127, 128, 200, 254, 255};
    Failure f{};
    for (const PaletteEntry &colour : colours)
        for (const Axis &s : sources)
            for (int32_t tw : targets)
                for (int32_t th : {1, 33, 255}) {
                    ASSERT_TRUE(resample_is_uniform(s.first, s.second, tw, th, colour, f))
                        << f.sw << "x" << f.sh << " to " << f.tw << "x" << f.th << ": cell " << f.x
                        << "," << f.y;
                }
}

// Through the images: a 16 x 16 white icon enlarged to 255 x 255 into a grey
// ramp stays white (each pixel the ramp's 255, or 254 at worst).
TEST(ResampleUniform, WhiteIconEnlargedToFullSizeStaysWhite) {
    ImagePtr source = make_image(16, 16, grey_ramp());
    set_pixels(*source, std::vector<int32_t>(16 * 16, 255));
    ImagePtr target = make_image(255, 255, grey_ramp());
    icon_resample(target.get(), source.get());
    int off = 0;
    for (int32_t v : pixels(*target)) off += (v != 255 && v != 254) ? 1 : 0;
    EXPECT_EQ(off, 0);
}

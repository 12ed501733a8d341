// Seeded random resampling between all sizes from 0 to 255, with random
// palettes and pixel values that include indices outside the palette. Run
// under the sanitizers this shows the absence of undefined behaviour (no
// division by zero, no NaN converted, no read outside a palette or a grid);
// in every build it checks that each result is a valid pixel of the target.

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"
#include "resample_support.hpp"

using namespace resample_test;

namespace {

struct Random {
    std::mt19937 engine;
    explicit Random(unsigned seed) : engine(seed) {}
    int32_t between(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(engine);
    }
    bool one_in(int32_t n) { return between(1, n) == 1; }
};

// Both sides 0 (the empty matrix) now and then, else each side 1 to 255.
std::pair<int32_t, int32_t> random_size(Random &random) {
    if (random.one_in(8)) return {0, 0};
    return {random.between(1, 255), random.between(1, 255)};
}

ImagePtr random_image(Random &random) {
    const auto size = random_size(random);
    const int32_t count = random.one_in(10) ? 0 : random.between(1, 256);
    std::vector<PaletteEntry> colours;
    for (int32_t i = 0; i < count; ++i)
        colours.push_back(rgb(random.between(0, 255), random.between(0, 255),
                              random.between(0, 255), random.between(0, 255)));
    ImagePtr image = make_image(size.first, size.second, colours);
    std::vector<int32_t> values;
    for (int32_t i = 0; i < size.first * size.second; ++i) {
        // Mostly in range, some just past the palette, a few extremes.
        int32_t v = random.between(-(count + 4), count + 3);
        if (random.one_in(64)) v = random.one_in(2) ? INT32_MIN : INT32_MAX;
        values.push_back(v);
    }
    if (!values.empty()) set_pixels(*image, values);
    return image;
}

bool valid_pixel(int32_t v, const Palette &palette) {
    const int32_t index = v >= 0 ? v : ~v;
    // An empty palette matches every colour with index 0.
    return index < (palette.count > 0 ? palette.count : 1);
}

}  // namespace

TEST(ResampleRandom, SeededImagesOfAllSizesGiveValidPixels) {
    Random random(0x1c0u);
    const long before = seam::live();
    for (int iteration = 0; iteration < 40; ++iteration) {
        ImagePtr source = random_image(random);
        ImagePtr other = random_image(random);
        const bool into_itself = random.one_in(10);
        IconImage *target = into_itself ? source.get() : other.get();
        const std::vector<int32_t> source_pixels = pixels(*source);

        ASSERT_EQ(icon_resample(target, source.get()), target);

        SCOPED_TRACE(::testing::Message()
                     << "iteration " << iteration << ": " << source->pixel.width << "x"
                     << source->pixel.height << " to " << target->pixel.width << "x"
                     << target->pixel.height);
        const std::vector<int32_t> result = pixels(*target);
        for (int32_t v : result) ASSERT_TRUE(valid_pixel(v, target->palette)) << v;
        if (!into_itself) {
            EXPECT_EQ(pixels(*source), source_pixels);
        }
        if (source->pixel.width == target->pixel.width &&
            source->pixel.height == target->pixel.height) {
            // Same size: every pixel keeps its mask state.
            for (std::size_t i = 0; i < result.size(); ++i)
                ASSERT_EQ(result[i] < 0, source_pixels[i] < 0) << i;
        }
    }
    EXPECT_EQ(seam::live(), before);
}

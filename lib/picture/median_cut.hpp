// Colour reduction for pictures that hold more colours than a palette: a
// median-cut quantizer. It is deterministic (the same colours give the same
// palette on every run and platform) and allocates nothing.
#ifndef ICONLIB_PICTURE_MEDIAN_CUT_HPP
#define ICONLIB_PICTURE_MEDIAN_CUT_HPP

#include <cstddef>
#include <cstdint>

#include "iconlib/palette.h"

namespace iconlib::picture {

// A distinct colour (0xRRGGBB) and how many pixels have it.
struct WeightedColour {
    uint32_t rgb;
    uint32_t weight;
};

// Splits the n colours (each weight at least 1) into at most `count` boxes
// (1 to 256) and writes each box's weighted mean colour to out[0..]; gives
// the number of entries written (n when n <= count). The colours are
// reordered.
//
// Each step splits the box whose longest side, times the pixels it holds, is
// largest, across that side at the weighted median, so that busy regions of
// colour get more entries than sparse outliers.
[[nodiscard]] int32_t median_cut(WeightedColour *colours, std::size_t n, int32_t count,
                                 PaletteEntry *out);

}  // namespace iconlib::picture

#endif

/*
 * Reduces distinct colours to a palette by partitioning one array in place. Each box is a
 * half-open index range with its pixel weight and longest side cached; a split sorts that range
 * alone and replaces the box by two adjacent ones, so the boxes cover the array without overlap.
 * Means are taken once splitting ends.
 */
#include "median_cut.hpp"

#include <algorithm>

namespace iconlib::picture {

namespace {

uint32_t channel(uint32_t rgb, int axis) {
    return (rgb >> (16 - 8 * axis)) & 0xFFu;  // axis 0 red, 1 green, 2 blue
}

struct Box {
    std::size_t lo = 0, hi = 0;  // colours[lo, hi)
    uint64_t weight = 0;
    int axis = 0;        // the longest side
    uint32_t range = 0;  // its length

    // A single colour scores zero and cannot be split; widening to 64 bits first keeps range times
    // weight from wrapping.
    uint64_t score() const { return hi - lo < 2 ? 0 : static_cast<uint64_t>(range) * weight; }
};

Box make_box(const WeightedColour *colours, std::size_t lo, std::size_t hi) {
    Box box;
    box.lo = lo;
    box.hi = hi;
    uint32_t low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (std::size_t i = lo; i < hi; ++i) {
        box.weight += colours[i].weight;
        for (int a = 0; a < 3; ++a) {
            low[a] = std::min(low[a], channel(colours[i].rgb, a));
            high[a] = std::max(high[a], channel(colours[i].rgb, a));
        }
    }
    for (int a = 0; a < 3; ++a) {
        // The strict comparison leaves ties with the earlier axis, red before green before blue.
        if (hi > lo && high[a] - low[a] > box.range) {
            box.range = high[a] - low[a];
            box.axis = a;
        }
    }
    return box;
}

PaletteEntry mean_of(const WeightedColour *colours, const Box &box) {
    uint64_t sum[3] = {0, 0, 0};
    for (std::size_t i = box.lo; i < box.hi; ++i)
        for (int a = 0; a < 3; ++a)
            sum[a] += uint64_t{channel(colours[i].rgb, a)} * colours[i].weight;
    // Adding half the weight rounds to nearest: channel values 10 and 13, weight 1 each, give (23
    // + 1) / 2 = 12.
    auto mean = [&](int a) { return static_cast<uint8_t>((sum[a] + box.weight / 2) / box.weight); };
    return PaletteEntry{mean(2), mean(1), mean(0), 0};
}

}  // namespace

int32_t median_cut(WeightedColour *colours, std::size_t n, int32_t count, PaletteEntry *out) {
    if (n == 0 || count < 1) return 0;
    Box boxes[PALETTE_MAX_COLOURS];
    int32_t used = 1;
    boxes[0] = make_box(colours, 0, n);
    const int32_t limit = std::min<int32_t>(count, PALETTE_MAX_COLOURS);
    while (used < limit) {
        int32_t pick = 0;
        for (int32_t i = 1; i < used; ++i)
            if (boxes[i].score() > boxes[pick].score()) pick = i;
        // A copy, since boxes[pick] is overwritten below while box.hi is still needed.
        const Box box = boxes[pick];
        if (box.score() == 0) break;  // every box is one colour (or all alike)
        // Colours are distinct, so ordering by the axis and then by the whole
        // value is a total order: the split does not depend on the sort.
        const int axis = box.axis;
        std::sort(colours + box.lo, colours + box.hi,
                  [axis](const WeightedColour &a, const WeightedColour &b) {
                      const uint32_t ca = channel(a.rgb, axis), cb = channel(b.rgb, axis);
                      return ca != cb ? ca < cb : a.rgb < b.rgb;
                  });
        uint64_t below = 0;
        std::size_t cut = box.lo + 1;
        // Stopping before the last colour leaves the upper part at least one. Weights 1, 1, 6
        // never reach half of 8 in the loop, so the cut falls before the 6.
        for (std::size_t i = box.lo; i + 1 < box.hi; ++i) {
            below += colours[i].weight;
            cut = i + 1;
            if (2 * below >= box.weight) break;
        }
        boxes[pick] = make_box(colours, box.lo, cut);
        boxes[used++] = make_box(colours, cut, box.hi);
    }
    for (int32_t i = 0; i < used; ++i) out[i] = mean_of(colours, boxes[i]);
    return used;
}

}  // namespace iconlib::picture

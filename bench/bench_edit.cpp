// Flood fill and whole-image transforms. Each flood iteration is one
// icon_flood call, so it includes recording its step (a full copy of the
// image); the step is discarded again inside the loop so the history stays
// at one step.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "iconlib.h"

namespace {

// A document with one side x side image of pixel value 0.
struct OneImage {
    IconDocument doc;
    IconImage *image;
    explicit OneImage(int32_t side) {
        icon_doc_init(&doc, 1);
        image = icon_new(side, side, 2);
        icon_insert_after(image, &doc.head);
    }
    ~OneImage() { icon_doc_reset(&doc, 1); }
};

// One colour everywhere: the fill reaches every pixel from the centre; the
// value alternates so every iteration fills the whole image again.
void flood_one_colour(benchmark::State &state, int eight_connected) {
    const auto side = static_cast<int32_t>(state.range(0));
    OneImage one(side);
    int32_t value = 1;
    for (auto _ : state) {
        icon_flood(one.image, side / 2, side / 2, value, eight_connected, &one.doc.history);
        undo_discard(&one.doc.history, 0);
        value = value == 1 ? 0 : 1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
    state.SetComplexityN(static_cast<int64_t>(side) * side);
}

void BM_FloodOneColour4(benchmark::State &state) {
    flood_one_colour(state, 0);
}
void BM_FloodOneColour8(benchmark::State &state) {
    flood_one_colour(state, 1);
}
BENCHMARK(BM_FloodOneColour4)->Arg(32)->Arg(64)->Arg(128)->Arg(255)->Complexity(benchmark::oN);
BENCHMARK(BM_FloodOneColour8)->Arg(32)->Arg(64)->Arg(128)->Arg(255)->Complexity(benchmark::oN);

// A serpentine corridor one pixel wide: about side^2 / 2 generations of one
// or two points each, the case where frontier storage is taken and released
// most often per pixel filled.
void BM_FloodSerpentine(benchmark::State &state) {
    const auto side = static_cast<int32_t>(state.range(0));
    OneImage one(side);
    PixelMatrix m = one.image->pixel;
    for (int32_t x = 1; x < side; x += 2) {
        const bool gap_at_top = (x / 2) % 2 == 1;
        for (int32_t y = gap_at_top ? 1 : 0; y < (gap_at_top ? side : side - 1); ++y)
            m.cols[x][y] = 5;
    }
    int32_t value = 1;
    for (auto _ : state) {
        icon_flood(one.image, 0, 0, value, 0, &one.doc.history);
        undo_discard(&one.doc.history, 0);
        value = value == 1 ? 0 : 1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * side * side);
    state.SetComplexityN(static_cast<int64_t>(side) * side);
}
BENCHMARK(BM_FloodSerpentine)->Arg(32)->Arg(64)->Arg(128)->Arg(255)->Complexity(benchmark::oN);

// The transforms without a history: new matrix, one pass, old matrix freed.
void BM_Rotate(benchmark::State &state) {
    OneImage one(255);
    for (auto _ : state) benchmark::DoNotOptimize(icon_rotate(one.image, 1, 1, nullptr));
    state.SetItemsProcessed(state.iterations() * 255 * 255);
}
BENCHMARK(BM_Rotate);

void BM_Reflect(benchmark::State &state) {
    OneImage one(255);
    for (auto _ : state)
        benchmark::DoNotOptimize(icon_reflect(one.image, REFLECT_DIAGONAL, 1, nullptr));
    state.SetItemsProcessed(state.iterations() * 255 * 255);
}
BENCHMARK(BM_Reflect);

void BM_Translate(benchmark::State &state) {
    OneImage one(255);
    for (auto _ : state) benchmark::DoNotOptimize(icon_translate(one.image, 7, -3, 1, nullptr));
    state.SetItemsProcessed(state.iterations() * 255 * 255);
}
BENCHMARK(BM_Translate);

}  // namespace

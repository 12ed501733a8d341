// Resampling a full-size 256-colour image: downscaling by about half, a
// near-identity resize (every target cell straddles up to four source cells)
// and upscaling a small image to full size. The target has the source's
// palette, so each target pixel costs up to one nearest-colour search over
// 256 entries (none when its colour was matched shortly before).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "iconlib.h"

namespace {

// A side x side image of 256 seeded random colours with seeded random
// pixels, about one in eight masked.
IconImage *random_image(int32_t side, unsigned seed) {
    std::mt19937 engine(seed);
    IconImage *image = icon_new(side, side, 256);
    for (int32_t i = 0; i < 256; ++i) {
        const uint32_t bits = engine();
        image->palette.entries[i] =
            PaletteEntry{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                         static_cast<uint8_t>(bits >> 16), 0};
    }
    int32_t *cell = image->pixel.cols[0];
    for (int32_t i = 0; i < side * side; ++i) {
        const uint32_t bits = engine();
        const int32_t index = static_cast<int32_t>(bits & 0xFF);
        cell[i] = (bits >> 8) % 8 == 0 ? ~index : index;
    }
    return image;
}

void resample(benchmark::State &state, int32_t source_side, int32_t target_side) {
    IconImage *source = random_image(source_side, 1);
    IconImage *target = icon_new(target_side, target_side, 256);
    std::memcpy(target->palette.entries, source->palette.entries, 256 * sizeof(PaletteEntry));
    for (auto _ : state) {
        benchmark::DoNotOptimize(icon_resample(target, source));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * target_side * target_side);
    icon_free(target);
    icon_free(source);
}

void BM_Resample255To128(benchmark::State &state) {
    resample(state, 255, 128);
}
void BM_Resample255To254(benchmark::State &state) {
    resample(state, 255, 254);
}
void BM_Resample17To255(benchmark::State &state) {
    resample(state, 17, 255);
}

}  // namespace

BENCHMARK(BM_Resample255To128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample255To254)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Resample17To255)->Unit(benchmark::kMillisecond);

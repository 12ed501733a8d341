// Resampling a full-size 256-colour image: downscaling by about half, a
// near-identity resize (every target cell straddles up to four source cells)
// and upscaling a small image to full size. The target has the source's
// palette, so each target pixel needs a nearest colour among 256 entries.
//
// With ICONLIB_RESAMPLE_PICTURES naming a directory, the source images are
// also written there as pictures (SIDE.rgba: SIDE x SIDE x 4 bytes, R, G, B,
// A, rows top first; masked pixels transparent), so that
// bench/resample_compare.sh can give Pillow the same pictures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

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

void write_picture(const IconImage *image) {
    const char *dir = std::getenv("ICONLIB_RESAMPLE_PICTURES");
    if (dir == nullptr || *dir == '\0') return;
    const int32_t side = image->pixel.width;
    std::vector<uint8_t> rgba;
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            const int32_t v = image->pixel.cols[x][y];
            const PaletteEntry c = image->palette.entries[v >= 0 ? v : ~v];
            rgba.insert(rgba.end(),
                        {c.red, c.green, c.blue, static_cast<uint8_t>(v >= 0 ? 255 : 0)});
        }
    const std::string path = std::string(dir) + "/" + std::to_string(side) + ".rgba";
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(rgba.data(), 1, rgba.size(), f);
        std::fclose(f);
    }
}

void resample(benchmark::State &state, int32_t source_side, int32_t target_side) {
    IconImage *source = random_image(source_side, 1);
    write_picture(source);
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

// The true-colour resampler on the two reductions an icon maker does most:
// a 1024-pixel logo to the 256-pixel image, and a 256-pixel picture to the
// 16-pixel one. The picture (the same formula as Pillow's side in
// bench/picture_resize_compare.sh) mixes ramps, a pattern and translucent
// squares, so every path of the premultiplication is taken.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "iconlib.h"

namespace {

std::vector<uint8_t> bench_picture(int32_t side) {
    std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
    uint8_t *p = rgba.data();
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x, p += 4) {
            p[0] = static_cast<uint8_t>(x * 7 + y * 3);
            p[1] = static_cast<uint8_t>(x ^ y);
            p[2] = static_cast<uint8_t>((x * y) >> 4);
            p[3] = ((x >> 5) + (y >> 5)) % 3 ? 255 : static_cast<uint8_t>(x + y);
        }
    return rgba;
}

void BM_PictureResize(benchmark::State &state) {
    const auto from = static_cast<int32_t>(state.range(0));
    const auto to = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t> src = bench_picture(from);
    std::vector<uint8_t> dst(static_cast<size_t>(to) * to * 4);
    for (auto _ : state) {
        int status = icon_picture_resize(src.data(), from, from, dst.data(), to, to);
        benchmark::DoNotOptimize(status);
        benchmark::DoNotOptimize(dst.data());
        if (status != ICON_OK) {
            state.SkipWithError("icon_picture_resize failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * from * from);
}
BENCHMARK(BM_PictureResize)->Args({1024, 256})->Args({256, 16})->Unit(benchmark::kMicrosecond);

}  // namespace

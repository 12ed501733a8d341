// True-colour edits beside the same edits of palette images on the same
// grid (255 x 255, the largest side both kinds have): a 4-connected fill of
// the whole one-colour image from its centre (one icon_flood call, its step
// included and discarded in the loop), a quarter turn without a history, and
// resampling 255 -> 254 (every target cell straddles up to four source
// cells). bench/rgba_compare.sh times Pillow beside them.
//
// With ICONLIB_RGBA_PICTURES naming a directory, the resampler's source is
// written there as a picture (rgba255.rgba: R, G, B, A, rows top first), so
// that Pillow resizes the same pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "iconlib.h"

namespace {

constexpr int32_t kSide = 255;

struct OneImage {
    IconDocument doc;
    IconImage *image;
    explicit OneImage(IconImage *made) : image(made) {
        icon_doc_init(&doc, 1);
        icon_insert_after(image, &doc.head);
    }
    ~OneImage() { icon_doc_reset(&doc, 1); }
    OneImage(const OneImage &) = delete;
    OneImage &operator=(const OneImage &) = delete;
};

void flood(benchmark::State &state, IconImage *made, int32_t a, int32_t b) {
    OneImage one(made);
    int32_t value = a;
    for (auto _ : state) {
        icon_flood(one.image, kSide / 2, kSide / 2, value, 0, &one.doc.history);
        undo_discard(&one.doc.history, 0);
        value = value == a ? b : a;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_FloodRgba(benchmark::State &state) {
    flood(state, icon_new_rgba(kSide, kSide), int32_t(0xFF2040C0u), 0);
}
BENCHMARK(BM_FloodRgba);

void BM_FloodPalette(benchmark::State &state) {
    flood(state, icon_new(kSide, kSide, 2), 1, 0);
}
BENCHMARK(BM_FloodPalette);

void rotate(benchmark::State &state, IconImage *made) {
    OneImage one(made);
    for (auto _ : state) benchmark::DoNotOptimize(icon_rotate(one.image, 1, 1, nullptr));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

void BM_RotateRgba(benchmark::State &state) {
    rotate(state, icon_new_rgba(kSide, kSide));
}
BENCHMARK(BM_RotateRgba);

void BM_RotatePalette(benchmark::State &state) {
    rotate(state, icon_new(kSide, kSide, 2));
}
BENCHMARK(BM_RotatePalette);

// Seeded random colours and alpha, about one pixel in eight transparent and
// one in four opaque.
IconImage *random_rgba(int32_t side) {
    std::mt19937 engine(1);
    IconImage *image = icon_new_rgba(side, side);
    for (int32_t x = 0; x < side; ++x)
        for (int32_t y = 0; y < side; ++y) {
            uint32_t v = engine();
            if (v % 8 == 0) v &= 0x00FFFFFFu;
            if (v % 4 == 1) v |= 0xFF000000u;
            image->pixel.cols[x][y] = static_cast<int32_t>(v);
        }
    return image;
}

void write_picture(const IconImage *image) {
    const char *dir = std::getenv("ICONLIB_RGBA_PICTURES");
    if (dir == nullptr || *dir == '\0') return;
    const int32_t side = image->pixel.width;
    std::vector<uint8_t> rgba(static_cast<std::size_t>(side) * side * 4);
    if (icon_render_rgba(image, rgba.data(), nullptr) != ICON_OK) return;
    const std::string path = std::string(dir) + "/rgba" + std::to_string(side) + ".rgba";
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(rgba.data(), 1, rgba.size(), f);
        std::fclose(f);
    }
}

void BM_ResampleRgba255To254(benchmark::State &state) {
    IconImage *source = random_rgba(kSide);
    write_picture(source);
    IconImage *target = icon_new_rgba(kSide - 1, kSide - 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(icon_resample(target, source));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kSide - 1) * (kSide - 1));
    icon_free(target);
    icon_free(source);
}
BENCHMARK(BM_ResampleRgba255To254);

}  // namespace

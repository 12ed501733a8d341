// icon_render_rgba of every entry of a file of 32-bit entries from 16 to 256
// pixels a side, for the side-by-side measurement with Pillow in
// bench/picture_compare.sh.
//
// The file holds 32-bit bitmaps of 16, 24, 32, 48, 64, 128 and 256 pixels a
// side (pixels and alpha from a fixed pseudo-random sequence), made with
// icon_bitmap_from_rgba and written by ico_save: 373 KB. It is taken from
// $ICONLIB_PICTURE_BENCH_FILE, and written there first when no such file
// exists; without the variable, a file in the temporary directory is used the
// same way.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "iconlib.h"

namespace {

constexpr int kSides[] = {16, 24, 32, 48, 64, 128, 256};

std::string picture_file() {
    const char *path = std::getenv("ICONLIB_PICTURE_BENCH_FILE");
    if (path && *path) return path;
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/iconlib_bench_32bit.ico";
}

int write_picture_file(const std::string &path) {
    IconDocument doc;
    icon_doc_init(&doc, 1);
    uint32_t state = 2463534242u;  // xorshift32: the same file on every run
    int status = ICON_OK;
    for (int side : kSides) {
        std::vector<uint8_t> rgba(std::size_t(side) * side * 4);
        for (uint8_t &byte : rgba) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = uint8_t(state >> 11);
        }
        IconImage *image = icon_bitmap_from_rgba(rgba.data(), side, side);
        if (!image || !icon_insert_after(image, doc.head.prev)) {
            icon_free(image);
            status = ICON_ERR_MEMORY;
            break;
        }
    }
    if (status == ICON_OK) status = ico_save(&doc, path.c_str());
    icon_doc_clear(&doc);
    return status;
}

// The file, written on first use; false (with the benchmark told) if it
// cannot be had.
bool load_picture_file(benchmark::State &state, IconDocument *doc) {
    const std::string path = picture_file();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && write_picture_file(path) != ICON_OK) {
        state.SkipWithError("cannot write the picture file");
        return false;
    }
    icon_doc_init(doc, 1);
    if (ico_load(doc, path.c_str()) != ICON_OK) {
        state.SkipWithError("cannot load the picture file");
        return false;
    }
    return true;
}

// Renders every image of doc into rgba; the pixels rendered.
int64_t render_all(IconDocument *doc, std::vector<uint8_t> &rgba) {
    int64_t pixels = 0;
    for (IconImage *image = doc->head.next; image != &doc->head; image = image->next) {
        const IconSize size = icon_picture_size(image);
        rgba.resize(std::size_t(size.width) * size.height * 4);
        benchmark::DoNotOptimize(icon_render_rgba(image, rgba.data(), nullptr));
        benchmark::ClobberMemory();
        pixels += int64_t(size.width) * size.height;
    }
    return pixels;
}

// The images loaded once; every iteration renders each of them.
void BM_RenderEveryEntry(benchmark::State &state) {
    IconDocument doc;
    if (!load_picture_file(state, &doc)) return;
    std::vector<uint8_t> rgba(256 * 256 * 4);
    int64_t pixels = 0;
    for (auto _ : state) pixels += render_all(&doc, rgba);
    state.SetItemsProcessed(pixels);
    icon_doc_clear(&doc);
}
BENCHMARK(BM_RenderEveryEntry)->Unit(benchmark::kMicrosecond);

// What Pillow's side does too: open and read the file, then render every
// image.
void BM_LoadAndRenderEveryEntry(benchmark::State &state) {
    IconDocument doc;
    if (!load_picture_file(state, &doc)) return;
    const std::string path = picture_file();
    std::vector<uint8_t> rgba(256 * 256 * 4);
    int64_t pixels = 0;
    for (auto _ : state) {
        if (ico_load(&doc, path.c_str()) != ICON_OK) {
            state.SkipWithError("load failed");
            break;
        }
        pixels += render_all(&doc, rgba);
    }
    state.SetItemsProcessed(pixels);
    icon_doc_clear(&doc);
}
BENCHMARK(BM_LoadAndRenderEveryEntry)->Unit(benchmark::kMicrosecond);

}  // namespace

// ico_load of the largest file the library deals in, for the side-by-side
// measurement with Pillow in bench/pillow_compare.sh.
//
// The file is 126 images of 255 x 255 at 8 bits (256 colours, pixels and
// mask bits from a fixed pseudo-random sequence), about 9.4 MB. It is taken
// from $ICONLIB_PILLOW_COMPARE_FILE, and written there with ico_save first
// when no such file exists; without the variable, a file in the temporary
// directory is used the same way.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "iconlib.h"

namespace {

constexpr int kImages = ICON_MAX_IMAGES;
constexpr int kSide = PIXEL_MATRIX_MAX_SIDE;
constexpr int kColours = PALETTE_MAX_COLOURS;

std::string target_path() {
    const char *path = std::getenv("ICONLIB_PILLOW_COMPARE_FILE");
    if (path && *path) return path;
    const char *dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/iconlib_worst_case.ico";
}

// Writes the worst-case document to path; ICON_OK or the failing status.
int write_worst_case(const std::string &path) {
    IconDocument doc;
    icon_doc_init(&doc, 1);
    uint32_t state = 2463534242u;  // xorshift32: the same file on every run
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int status = ICON_OK;
    for (int n = 0; n < kImages && status == ICON_OK; ++n) {
        IconImage *image = icon_new(kSide, kSide, kColours);
        if (!image) {
            status = ICON_ERR_MEMORY;
            break;
        }
        for (int i = 0; i < kColours; ++i) {
            uint32_t c = next();
            image->palette.entries[i] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0};
        }
        for (int x = 0; x < kSide; ++x) {
            for (int y = 0; y < kSide; ++y) {
                uint32_t r = next();
                int32_t v = static_cast<int32_t>(r & 0xFF);
                image->pixel.cols[x][y] = (r >> 8) % 5 == 0 ? ~v : v;
            }
        }
        if (!icon_insert_after(image, doc.head.prev)) {
            icon_free(image);
            status = ICON_ERR_FORMAT;
        }
    }
    if (status == ICON_OK) status = ico_save(&doc, path.c_str());
    icon_doc_clear(&doc);
    return status;
}

void BM_IcoLoadBesidePillow(benchmark::State &state) {
    const std::string path = target_path();
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (write_worst_case(path) != ICON_OK) {
            state.SkipWithError("cannot write the worst-case file");
            return;
        }
        stat(path.c_str(), &info);
    }
    IconDocument doc;
    icon_doc_init(&doc, 1);
    for (auto _ : state) {
        int status = ico_load(&doc, path.c_str());
        benchmark::DoNotOptimize(status);
        if (status != ICON_OK) {
            state.SkipWithError("ico_load failed");
            break;
        }
    }
    state.counters["images"] = icon_count(&doc.head);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * info.st_size);
    icon_doc_clear(&doc);
}
BENCHMARK(BM_IcoLoadBesidePillow)->Unit(benchmark::kMillisecond);

}  // namespace

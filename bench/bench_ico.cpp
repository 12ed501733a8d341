// ICO files: plane packing and unpacking, and load and save of the largest
// document (126 images of 255 x 255 at 8 bits, 9.4 MB), each beside the same
// work done pixel by pixel through row_push_front / row_pop_front.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iconlib.h"

namespace {

// Times two routes over the same plane data: the library's whole-plane routines and loops that
// push or pop one pixel at a time. pattern_matrix supplies the pixels for both the plane and the
// file benchmarks, and words_for fixes the row stride that each buffer and row offset depends on.
// The file benchmarks build one document in memory, save it to a scratch file, and then either
// repeat the library call or redo its plane work through the primitives. Setup and cleanup stay
// outside the timed loops.
constexpr int kSide = 255;
constexpr int kImages = 126;

// Rounds a row up to whole 32-bit words. At width 255, 1 bit gives (255 + 31) / 32 = 8 words, 4
// bits give 32 and 8 bits give 64, so callers multiply by 4 for the stride in bytes.
uint32_t words_for(int width, int bits) {
    return (uint32_t(width) * uint32_t(bits) + 31) / 32;
}

// A matrix of the largest size with a pattern of indices below 2^bits, every
// fifth pixel masked.
PixelMatrix pattern_matrix(int bits) {
    PixelMatrix m = pixel_matrix_new(kSide, kSide);
    for (int x = 0; x < kSide; ++x)
        for (int y = 0; y < kSide; ++y) {
            const int32_t index = (x * 7 + y * 13) & ((1 << bits) - 1);
            // A masked pixel is stored as the complement of its index, which is negative even for
            // index 0 (~0 is -1), so the colour survives under the mask. At 4 bits, x = 1 and y =
            // 4 give 59 & 15 = 11, and as 1 + 4 is divisible by 5 the cell holds -12.
            m.cols[x][y] = (x + y) % 5 == 0 ? ~index : index;
        }
    return m;
}

// Matrix row height - 1 goes to buffer row 0, the bottom-up order of ICO bitmaps. Columns are
// pushed from right to left, so column 0 is pushed last and ends up at the front. Masked cells are
// complemented back, because this plane carries only the colour index.
void primitive_pack(uint8_t *buffer, PixelMatrix m, int bits) {
    const uint32_t words = words_for(m.width, bits);
    for (int y = m.height - 1, r = 0; y >= 0; --y, ++r)
        for (int x = m.width - 1; x >= 0; --x) {
            const int32_t v = m.cols[x][y];
            row_push_front(buffer + std::size_t(r) * words * 4, words, bits, v < 0 ? ~v : v);
        }
}

// Mirrors primitive_pack: pixels come off the front starting at column 0. Each cell is overwritten
// with a plain index, so earlier mask marks are lost and a mask has to be applied afterwards.
void primitive_unpack(uint8_t *buffer, PixelMatrix m, int bits) {
    const uint32_t words = words_for(m.width, bits);
    for (int y = m.height - 1, r = 0; y >= 0; --y, ++r)
        for (int x = 0; x < m.width; ++x)
            m.cols[x][y] = row_pop_front(buffer + std::size_t(r) * words * 4, words, bits);
}

void BM_PackPlane(benchmark::State &state) {
    const int bits = int(state.range(0));
    const bool primitive = state.range(1) != 0;
    PixelMatrix m = pattern_matrix(bits);
    std::vector<uint8_t> buffer(std::size_t(kSide) * words_for(kSide, bits) * 4);
    for (auto _ : state) {
        // Clearing is timed on both routes, so it adds the same cost to each.
        std::memset(buffer.data(), 0, buffer.size());  // a fresh zero-filled buffer
        if (primitive)
            primitive_pack(buffer.data(), m, bits);
        else
            pack_colour_plane(buffer.data(), m, bits);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buffer.size()));
    pixel_matrix_free(m);
}

void BM_UnpackPlane(benchmark::State &state) {
    const int bits = int(state.range(0));
    const bool primitive = state.range(1) != 0;
    // The matrix supplies the packed input and is then reused as the destination of every unpack.
    PixelMatrix m = pattern_matrix(bits);
    std::vector<uint8_t> packed(std::size_t(kSide) * words_for(kSide, bits) * 4);
    pack_colour_plane(packed.data(), m, bits);
    std::vector<uint8_t> buffer(packed.size());
    for (auto _ : state) {
        // The primitives use the buffer up, so both paths start from a copy.
        std::memcpy(buffer.data(), packed.data(), packed.size());
        if (primitive)
            primitive_unpack(buffer.data(), m, bits);
        else
            unpack_colour_plane(buffer.data(), m, bits);
        benchmark::DoNotOptimize(m.cols[0]);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packed.size()));
    pixel_matrix_free(m);
}

// Arguments: depth, then 0 for the plane routine or 1 for the primitives.
BENCHMARK(BM_PackPlane)->ArgsProduct({{1, 4, 8}, {0, 1}})->ArgNames({"bits", "primitive"});
BENCHMARK(BM_UnpackPlane)->ArgsProduct({{1, 4, 8}, {0, 1}})->ArgNames({"bits", "primitive"});

// ---- the largest document -------------------------------------------------------

std::string scratch(const char *name) {
    // /dev/shm is memory-backed on Linux, which keeps disk speed out of the timings. The process
    // id separates concurrent runs, and the caller's prefix separates the benchmarks.
    return (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm/") : std::string("/tmp/")) +
           name + std::to_string(getpid());
}

void build_largest(IconDocument *doc) {
    icon_doc_init(doc, 1);
    for (int i = 0; i < kImages; ++i) {
        IconImage *img = icon_new(kSide, kSide, 256);
        palette_grayscale(img->palette);
        PixelMatrix m = pattern_matrix(8);
        // Copies all 255 * 255 cells in one go, which relies on the columns lying one after
        // another in a single block starting at cols[0].
        std::memcpy(img->pixel.cols[0], m.cols[0], sizeof(int32_t) * kSide * kSide);
        pixel_matrix_free(m);
        // Inserting after head.prev appends at the tail of the circular list, so images keep their
        // creation order.
        icon_insert_after(img, doc->head.prev);
    }
}

void BM_SaveLargest(benchmark::State &state) {
    IconDocument doc;
    build_largest(&doc);
    const std::string path = scratch("bench_save_");
    for (auto _ : state)
        if (ico_save(&doc, path.c_str()) != ICON_OK) state.SkipWithError("save failed");
    icon_doc_reset(&doc, 1);
    unlink(path.c_str());
}

void BM_LoadLargest(benchmark::State &state) {
    IconDocument doc;
    build_largest(&doc);
    const std::string path = scratch("bench_load_");
    if (ico_save(&doc, path.c_str()) != ICON_OK) state.SkipWithError("save failed");
    for (auto _ : state)
        if (ico_load(&doc, path.c_str()) != ICON_OK) state.SkipWithError("load failed");
    icon_doc_reset(&doc, 1);
    unlink(path.c_str());
}

// The same save with planes packed through row_push_front: headers and
// palette written as the writer writes them, then the two planes.
void BM_SaveLargestPrimitive(benchmark::State &state) {
    IconDocument doc;
    build_largest(&doc);
    const std::string path = scratch("bench_psave_");
    if (ico_save(&doc, path.c_str()) != ICON_OK) state.SkipWithError("save failed");
    // A 6-byte file header plus a 16-byte directory entry per image: 6 + 16 * 126 = 2022 bytes.
    // They stay zero, since only the amount written matters to the timing.
    std::vector<uint8_t> head(6 + 16 * kImages);
    std::vector<uint8_t> colour(std::size_t(kSide) * words_for(kSide, 8) * 4);
    std::vector<uint8_t> mask(std::size_t(kSide) * words_for(kSide, 1) * 4);
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "wb");
        std::fwrite(head.data(), 1, head.size(), f);
        // The list is circular, and its head, marked by index -1, ends the walk.
        for (IconImage *img = doc.head.next; img->index != -1; img = img->next) {
            uint8_t header[40 + 1024] = {};
            std::fwrite(header, 1, sizeof header, f);
            // Both buffers are reused for each image. A row of 255 8-bit pixels fills 2040 of its
            // 2048 bits, so without clearing, bits of the previous image could remain in the
            // padding.
            std::memset(colour.data(), 0, colour.size());
            std::memset(mask.data(), 0, mask.size());
            primitive_pack(colour.data(), img->pixel, 8);
            const uint32_t words = words_for(kSide, 1);
            for (int y = kSide - 1, r = 0; y >= 0; --y, ++r)
                for (int x = kSide - 1; x >= 0; --x)
                    row_push_front(mask.data() + std::size_t(r) * words * 4, words, 1,
                                   img->pixel.cols[x][y] < 0);
            std::fwrite(colour.data(), 1, colour.size(), f);
            std::fwrite(mask.data(), 1, mask.size(), f);
        }
        std::fclose(f);
    }
    icon_doc_reset(&doc, 1);
    unlink(path.c_str());
}

// The same load with planes unpacked through row_pop_front: each image's
// palette and planes read at its location and unpacked pixel by pixel.
void BM_LoadLargestPrimitive(benchmark::State &state) {
    IconDocument doc;
    build_largest(&doc);
    const std::string path = scratch("bench_pload_");
    if (ico_save(&doc, path.c_str()) != ICON_OK) state.SkipWithError("save failed");
    std::vector<uint8_t> colour(std::size_t(kSide) * words_for(kSide, 8) * 4);
    std::vector<uint8_t> mask(std::size_t(kSide) * words_for(kSide, 1) * 4);
    uint8_t block_head[40 + 1024];
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        for (IconImage *img = doc.head.next; img->index != -1; img = img->next) {
            // Relies on ih.Location matching the file just written, so the ico_save above must
            // come first.
            std::fseek(f, long(img->ih.Location), SEEK_SET);
            // The three reads run in file order from that one seek: 1064 bytes of header and
            // palette, 65280 of colour and 8160 of mask. The header and palette are read for their
            // cost and not interpreted.
            if (std::fread(block_head, 1, sizeof block_head, f) != sizeof block_head ||
                std::fread(colour.data(), 1, colour.size(), f) != colour.size() ||
                std::fread(mask.data(), 1, mask.size(), f) != mask.size())
                state.SkipWithError("short read");
            // Colour must be unpacked before the mask, because the mask step complements the fresh
            // indices: a set bit turns 11 into -12.
            primitive_unpack(colour.data(), img->pixel, 8);
            const uint32_t words = words_for(kSide, 1);
            for (int y = kSide - 1, r = 0; y >= 0; --y, ++r)
                for (int x = 0; x < kSide; ++x)
                    if (row_pop_front(mask.data() + std::size_t(r) * words * 4, words, 1))
                        img->pixel.cols[x][y] = ~img->pixel.cols[x][y];
        }
        std::fclose(f);
    }
    icon_doc_reset(&doc, 1);
    unlink(path.c_str());
}

BENCHMARK(BM_SaveLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveLargestPrimitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLargest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadLargestPrimitive)->Unit(benchmark::kMillisecond);

}  // namespace

// Reading every frame of the real animated cursors of Debian packages,
// beside gdk-pixbuf in the same run: each iteration reads one file from
// memory and makes the picture of every frame.
//   iconlib:    icon_ani_load_memory, then icon_render_rgba of each frame's
//               largest image (what a cursor shows at its size);
//   gdk-pixbuf: a GdkPixbufLoader fed the bytes (its ANI loader decodes
//               every frame to a pixbuf as it reads), then the animation
//               taken, as an application that opens the file does.
// Files missing from this machine are left out; see bench/README.md.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "iconlib.h"
#include "iconlib_png.h"

namespace {

const char *const kFiles[] = {
    "/usr/share/doc/wx3.2-examples/examples/samples/animate/hourglass.ani",
    "/usr/share/doc/wx3.2-examples/examples/samples/image/horse3.ani",
    "/usr/libexec/installed-tests/gdk-pixbuf/test-animation.ani",
    "/usr/lib/python3/dist-packages/scipy/io/tests/data/Transparent Busy.ani",
};

std::vector<uint8_t> read_all(const char *path) {
    std::vector<uint8_t> bytes;
    if (std::FILE *f = std::fopen(path, "rb")) {
        uint8_t block[65536];
        std::size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    return bytes;
}

void iconlib_frames(benchmark::State &state, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> rgba(256 * 256 * 4);
    for (auto _ : state) {
        IconAnimation a{};
        if (icon_ani_load_memory(&a, bytes.data(), bytes.size()) != ICON_OK) {
            state.SkipWithError("iconlib refused the file");
            break;
        }
        for (uint32_t f = 0; f < a.frame_count; ++f) {
            const IconImage *best = nullptr;
            int32_t area = 0;
            for (const IconImage *i = a.frames[f].document->head.next; i->index != -1;
                 i = i->next) {
                const IconSize s = icon_picture_size(i);
                if (s.width * s.height > area) area = s.width * s.height, best = i;
            }
            if (best != nullptr)
                benchmark::DoNotOptimize(icon_render_rgba(best, rgba.data(), icon_png_codec()));
        }
        icon_ani_free(&a);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}

void gdk_frames(benchmark::State &state, std::vector<uint8_t> bytes) {
    for (auto _ : state) {
        GdkPixbufLoader *loader = gdk_pixbuf_loader_new_with_type("ani", nullptr);
        const bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr) &&
                        gdk_pixbuf_loader_close(loader, nullptr);
        GdkPixbufAnimation *animation = ok ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
        benchmark::DoNotOptimize(animation);
        g_object_unref(loader);
        if (animation == nullptr) {
            state.SkipWithError("gdk-pixbuf refused the file");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
}

// One pair of benchmarks per file found; a file gdk-pixbuf refuses (an
// INFO list before the header) is measured for iconlib alone.
const bool kRegistered = [] {
    for (const char *path : kFiles) {
        std::vector<uint8_t> bytes = read_all(path);
        if (bytes.empty()) continue;
        std::string name = path;
        name = name.substr(name.rfind('/') + 1);
        for (char &c : name)
            if (c == ' ') c = '_';
        benchmark::RegisterBenchmark(("AniFrames/iconlib/" + name).c_str(), iconlib_frames, bytes);
        GdkPixbufLoader *probe = gdk_pixbuf_loader_new_with_type("ani", nullptr);
        const bool gdk_reads =
            gdk_pixbuf_loader_write(probe, bytes.data(), bytes.size(), nullptr) &&
            gdk_pixbuf_loader_close(probe, nullptr);
        g_object_unref(probe);
        if (gdk_reads)
            benchmark::RegisterBenchmark(("AniFrames/gdk-pixbuf/" + name).c_str(), gdk_frames,
                                         bytes);
    }
    return true;
}();

}  // namespace

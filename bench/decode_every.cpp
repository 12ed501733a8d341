// iconlib_decode_every ROUNDS FILE...: every FILE is read into memory, then
// ROUNDS times each is loaded from memory (ico_load_memory) and every image
// rendered to RGBA (icon_render_rgba, PNG entries through the codec). Prints,
// per kind of entry (png, bitmap: palette images and kept bitmaps), the
// number of images, their pixels and the best round's time in microseconds,
// as "kind images pixels microseconds". For bench/decode_compare.sh, which
// gives it one-entry files, so that each file's time is one entry's.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "iconlib.h"
#include "iconlib_png.h"

namespace {

struct Totals {
    long images = 0, pixels = 0;
    double best = 1e300;
};

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fputs("usage: iconlib_decode_every ROUNDS FILE...\n", stderr);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    std::vector<std::vector<uint8_t>> files;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    Totals kinds[2];  // png, bitmap
    std::vector<uint8_t> rgba;
    for (int round = 0; round < rounds; ++round) {
        double spent[2] = {0, 0};
        long images[2] = {0, 0}, pixels[2] = {0, 0};
        for (const std::vector<uint8_t> &file : files) {
            const auto start = std::chrono::steady_clock::now();
            IconDocument doc;
            icon_doc_init(&doc, 1);
            if (ico_load_memory(&doc, file.data(), file.size()) != ICON_OK) {
                std::fputs("iconlib_decode_every: a file does not load\n", stderr);
                return 1;
            }
            int kind = 1;
            for (IconImage *x = doc.head.next; x->index != -1; x = x->next) {
                const IconSize size = icon_picture_size(x);
                const std::size_t bytes = std::size_t(size.width) * std::size_t(size.height) * 4;
                if (rgba.size() < bytes) rgba.resize(bytes);
                if (icon_kind(x) == ICON_KIND_PNG) kind = 0;
                if (icon_render_rgba(x, rgba.data(), icon_png_codec()) != ICON_OK) {
                    std::fputs("iconlib_decode_every: an image does not render\n", stderr);
                    return 1;
                }
                ++images[kind];
                pixels[kind] += long(size.width) * size.height;
            }
            icon_doc_reset(&doc, 1);
            spent[kind] +=
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count();
        }
        for (int k = 0; k < 2; ++k) {
            kinds[k].images = images[k];
            kinds[k].pixels = pixels[k];
            if (spent[k] < kinds[k].best) kinds[k].best = spent[k];
        }
    }
    const char *names[2] = {"png", "bitmap"};
    for (int k = 0; k < 2; ++k)
        std::printf("%s %ld %ld %.1f\n", names[k], kinds[k].images, kinds[k].pixels, kinds[k].best);
    return 0;
}

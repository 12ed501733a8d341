// Fuzz target for ico_load: any bytes as an ICO file. After a successful load
// the document is saved, loaded again and compared (same images, sizes,
// palettes and pixels), then reset; the sanitizers catch leaks and bad reads.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "iconlib.h"

namespace {

// One scratch file pair per process, removed at exit.
struct Scratch {
    std::string in, out;
    Scratch() {
        char tmpl[] = "/tmp/fuzz_ico_load-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) std::abort();
        close(fd);
        in = tmpl;
        out = in + ".out.ico";
    }
    ~Scratch() {
        unlink(in.c_str());
        unlink(out.c_str());
    }
};

bool same_images(IconDocument *a, IconDocument *b) {
    IconImage *x = a->head.next, *y = b->head.next;
    for (; x->index != -1 && y->index != -1; x = x->next, y = y->next) {
        if (x->pixel.width != y->pixel.width || x->pixel.height != y->pixel.height) return false;
        if (x->palette.count != y->palette.count) return false;
        if (x->palette.count > 0 &&
            std::memcmp(x->palette.entries, y->palette.entries,
                        sizeof(PaletteEntry) * static_cast<std::size_t>(x->palette.count)) != 0)
            return false;
        if (x->pixel.cols != nullptr &&
            std::memcmp(x->pixel.cols[0], y->pixel.cols[0],
                        sizeof(int32_t) * static_cast<std::size_t>(x->pixel.width) *
                            static_cast<std::size_t>(x->pixel.height)) != 0)
            return false;
    }
    return x->index == -1 && y->index == -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Scratch scratch;
    FILE *f = std::fopen(scratch.in.c_str(), "wb");
    if (f == nullptr) return 0;
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    IconDocument doc;
    icon_doc_init(&doc, 1);
    if (ico_load(&doc, scratch.in.c_str()) == ICON_OK) {
        if (ico_save(&doc, scratch.out.c_str()) != ICON_OK) std::abort();
        IconDocument again;
        icon_doc_init(&again, 1);
        if (ico_load(&again, scratch.out.c_str()) != ICON_OK) std::abort();
        if (!same_images(&doc, &again)) std::abort();
        icon_doc_reset(&again, 1);
    }
    icon_doc_reset(&doc, 1);
    return 0;
}

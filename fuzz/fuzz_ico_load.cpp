// Fuzz target for ico_load: any bytes as an ICO file. After a successful load
// the document is saved, loaded again and compared (same images, sizes,
// palettes and pixels), then reset; the sanitizers catch leaks and bad reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_scratch.hpp"
#include "iconlib.h"

namespace {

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
    static FuzzScratch scratch("fuzz_ico_load", ".out.ico");
    if (!scratch.write_input(data, size)) return 0;

    IconDocument doc;
    icon_doc_init(&doc, 1);
    if (ico_load(&doc, scratch.in()) == ICON_OK) {
        if (ico_save(&doc, scratch.out()) != ICON_OK) std::abort();
        IconDocument again;
        icon_doc_init(&again, 1);
        if (ico_load(&again, scratch.out()) != ICON_OK) std::abort();
        if (!same_images(&doc, &again)) std::abort();
        icon_doc_reset(&again, 1);
    }
    icon_doc_reset(&doc, 1);
    return 0;
}

// Fuzz target for the ICO reader: any bytes as an ICO file, loaded from
// memory. After a successful load every image is rendered to a picture (PNG
// entries without a codec), the document is saved to memory, loaded again
// and compared (same images, sizes, palettes and pixels, and every kept block
// byte for byte), then reset; the sanitizers catch leaks and bad reads.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "iconlib.h"

namespace {

// A kept block read whole comes back whole. One the file cut short is
// written as far as it went, so it comes back starting with the same bytes
// (its own headers may claim more, which the blocks after it now supply).
bool same_kept(const IconImage *x, const IconImage *y) {
    if (icon_kind(x) != icon_kind(y)) return false;
    if (x->kept.bytes == nullptr) return true;
    if (x->status == ICON_OK && (y->status != ICON_OK || x->kept.size != y->kept.size))
        return false;
    return y->kept.size >= x->kept.size &&
           std::memcmp(x->kept.bytes, y->kept.bytes, x->kept.size) == 0;
}

// Renders every image into a picture of its size; any result is fine, the
// sanitizers judge the reads.
void render_all(IconDocument *doc) {
    for (IconImage *x = doc->head.next; x->index != -1; x = x->next) {
        const IconSize size = icon_picture_size(x);
        if (size.width <= 0 || size.height <= 0) continue;
        const std::size_t bytes =
            static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4;
        auto *rgba = static_cast<uint8_t *>(std::malloc(bytes));
        if (rgba == nullptr) continue;
        static_cast<void>(icon_render_rgba(x, rgba, nullptr));
        std::free(rgba);
    }
}

bool same_images(IconDocument *a, IconDocument *b) {
    IconImage *x = a->head.next, *y = b->head.next;
    for (; x->index != -1 && y->index != -1; x = x->next, y = y->next) {
        if (!same_kept(x, y)) return false;
        if (x->pixel.width != y->pixel.width || x->pixel.height != y->pixel.height) return false;
        // A palette comes back whole, padded with zero entries to the 2, 16
        // or 256 of the depth it was saved at.
        if (y->palette.count < x->palette.count) return false;
        if (x->palette.count > 0 &&
            std::memcmp(x->palette.entries, y->palette.entries,
                        sizeof(PaletteEntry) * static_cast<std::size_t>(x->palette.count)) != 0)
            return false;
        for (int32_t i = x->palette.count; i < y->palette.count; ++i) {
            const PaletteEntry &e = y->palette.entries[i];
            if ((e.blue | e.green | e.red | e.reserved) != 0) return false;
        }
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
    IconDocument doc;
    icon_doc_init(&doc, 1);
    if (ico_load_memory(&doc, data, size) == ICON_OK) {
        render_all(&doc);
        uint8_t *saved = nullptr;
        size_t saved_size = 0;
        if (ico_save_memory(&doc, &saved, &saved_size) != ICON_OK) std::abort();
        IconDocument again;
        icon_doc_init(&again, 1);
        if (ico_load_memory(&again, saved, saved_size) != ICON_OK) std::abort();
        icon_bytes_free(saved);
        if (!same_images(&doc, &again)) std::abort();
        icon_doc_reset(&again, 1);
    }
    icon_doc_reset(&doc, 1);
    return 0;
}

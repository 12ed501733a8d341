// Fuzz target for icon_ani_load_memory: any bytes as an animated cursor.
// After a successful load every frame's images are rendered (PNG entries
// without a codec), the animation is saved to memory, read again and
// compared (the same steps, texts and frame bytes), then saved again, which
// must give the same bytes; the sanitizers catch leaks and bad reads.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "iconlib.h"

namespace {

void render_all(const IconAnimation &a) {
    for (uint32_t f = 0; f < a.frame_count; ++f) {
        IconDocument *doc = a.frames[f].document;
        for (IconImage *x = doc->head.next; x->index != -1; x = x->next) {
            const IconSize size = icon_picture_size(x);
            if (size.width <= 0 || size.height <= 0) continue;
            auto *rgba = static_cast<uint8_t *>(
                std::malloc(static_cast<std::size_t>(size.width) * size.height * 4));
            if (rgba == nullptr) continue;
            static_cast<void>(icon_render_rgba(x, rgba, nullptr));
            std::free(rgba);
        }
    }
}

bool same_text(const char *x, const char *y) {
    return (x == nullptr && y == nullptr) ||
           (x != nullptr && y != nullptr && std::strcmp(x, y) == 0);
}

bool same(const IconAnimation &a, const IconAnimation &b) {
    if (a.frame_count != b.frame_count || a.step_count != b.step_count) return false;
    if (std::memcmp(a.steps, b.steps, sizeof(IconAniStep) * a.step_count) != 0) return false;
    if (!same_text(a.title, b.title) || !same_text(a.author, b.author)) return false;
    for (uint32_t f = 0; f < a.frame_count; ++f) {
        const IconData &x = a.frames[f].stored, &y = b.frames[f].stored;
        if (x.size != y.size || std::memcmp(x.bytes, y.bytes, x.size) != 0) return false;
        if (a.frames[f].status != b.frames[f].status) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    IconAnimation a{};
    if (icon_ani_load_memory(&a, data, size) == ICON_OK) {
        render_all(a);
        uint8_t *bytes = nullptr, *again = nullptr;
        std::size_t length = 0, again_length = 0;
        if (icon_ani_save_memory(&a, &bytes, &length) != ICON_OK) std::abort();
        IconAnimation b{};
        if (icon_ani_load_memory(&b, bytes, length) != ICON_OK) std::abort();
        if (!same(a, b)) std::abort();
        if (icon_ani_save_memory(&b, &again, &again_length) != ICON_OK) std::abort();
        if (again_length != length || std::memcmp(bytes, again, length) != 0) std::abort();
        icon_bytes_free(bytes);
        icon_bytes_free(again);
        icon_ani_free(&b);
    }
    icon_ani_free(&a);
    return 0;
}

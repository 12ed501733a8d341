// Fuzz target for the Apple icon reader: any bytes as an .icns file, read
// from memory. Every chunk with sides is rendered (PNG chunks through the
// PNG codec). A file read whole saves back to exactly its own bytes; any
// other load saves to a file that reads back whole with the same chunks. A
// 24-bit or ARGB chunk that renders whole is written again from its picture
// and must render back to it. The sanitizers judge the reads and the leaks.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iconlib.h"
#include "iconlib_png.h"

namespace {

void check_rewrite(const IconIcns &icns, uint32_t k, const std::vector<uint8_t> &rgba) {
    const IconIcnsChunk &c = icns.chunks[k];
    if (c.kind != ICON_ICNS_RLE24 && c.kind != ICON_ICNS_ARGB) return;
    IconIcns again;
    icon_icns_init(&again);
    std::vector<uint8_t> picture = rgba;
    // A 24-bit chunk holds no alpha of its own: written and read without its
    // mask, the picture is opaque.
    if (c.kind == ICON_ICNS_RLE24)
        for (size_t i = 3; i < picture.size(); i += 4) picture[i] = 255;
    if (icon_icns_append_picture(&again, c.type, picture.data(), c.width, c.height, nullptr) ==
        ICON_OK) {
        std::vector<uint8_t> back(picture.size());
        if (icon_icns_render_rgba(&again, 0, back.data(), nullptr) != ICON_OK || back != picture)
            std::abort();
    }
    icon_icns_free(&again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    IconIcns icns;
    icon_icns_init(&icns);
    const int status = icon_icns_load_memory(&icns, data, size);
    for (uint32_t k = 0; k < icns.count; ++k) {
        const IconIcnsChunk &c = icns.chunks[k];
        if (c.width < 1 || c.height < 1) continue;
        if (c.width > ICON_ICNS_MAX_SIDE || c.height > ICON_ICNS_MAX_SIDE) std::abort();
        std::vector<uint8_t> rgba(static_cast<size_t>(c.width) * c.height * 4);
        if (icon_icns_render_rgba(&icns, k, rgba.data(), icon_png_codec()) == ICON_OK)
            check_rewrite(icns, k, rgba);
    }
    uint8_t *saved = nullptr;
    size_t saved_size = 0;
    if (icon_icns_save_memory(&icns, &saved, &saved_size) == ICON_OK) {
        if (status == ICON_OK && (saved_size != size || std::memcmp(saved, data, size) != 0))
            std::abort();
        IconIcns back;
        icon_icns_init(&back);
        if (icon_icns_load_memory(&back, saved, saved_size) != ICON_OK || back.count != icns.count)
            std::abort();
        for (uint32_t k = 0; k < icns.count; ++k)
            if (back.chunks[k].type != icns.chunks[k].type ||
                back.chunks[k].data.size != icns.chunks[k].data.size ||
                (icns.chunks[k].data.size > 0 &&
                 std::memcmp(back.chunks[k].data.bytes, icns.chunks[k].data.bytes,
                             icns.chunks[k].data.size) != 0))
                std::abort();
        icon_icns_free(&back);
        std::free(saved);
    }
    icon_icns_free(&icns);
    return 0;
}

// Fuzz target for PNG entries: any bytes as the data block of the one entry
// of an icon file. After the load, the entry is rendered through the PNG
// codec; a picture that renders whole is made into a new PNG entry, which
// must render back to exactly the same picture; a stream the quick
// whole-stream check passes must render whole. The sanitizers judge the
// reads, the leaks and the decoder's handling of the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iconlib.h"
#include "iconlib_png.h"

namespace {

// A one-entry icon file around the block: header, directory entry (sides
// from the stream's header when it has one, 0 standing for 256), the block.
std::vector<uint8_t> icon_file(const uint8_t *data, size_t size) {
    const uint8_t header[6] = {0, 0, 1, 0, 1, 0};
    uint8_t entry[16] = {};
    if (size >= 24) {
        entry[0] = data[19];  // low byte of the IHDR width
        entry[1] = data[23];  // and height
    }
    const auto bytes = static_cast<uint32_t>(size);
    const uint32_t location = 22;
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = static_cast<uint8_t>(bytes >> (8 * i));
        entry[12 + i] = static_cast<uint8_t>(location >> (8 * i));
    }
    std::vector<uint8_t> file(header, header + 6);
    file.insert(file.end(), entry, entry + 16);
    file.insert(file.end(), data, data + size);
    return file;
}

void check_round_trip(const uint8_t *rgba, int32_t w, int32_t h) {
    IconImage *again = icon_png_from_rgba(rgba, w, h, icon_png_codec());
    if (again == nullptr) return;  // storage
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    auto *back = static_cast<uint8_t *>(std::malloc(bytes));
    if (back != nullptr) {
        const int status = icon_render_rgba(again, back, icon_png_codec());
        if (status == ICON_OK && std::memcmp(rgba, back, bytes) != 0) std::abort();
        std::free(back);
    }
    icon_free(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::vector<uint8_t> file = icon_file(data, size);
    IconDocument doc;
    icon_doc_init(&doc, 1);
    if (ico_load_memory(&doc, file.data(), file.size()) == ICON_OK) {
        for (IconImage *x = doc.head.next; x->index != -1; x = x->next) {
            const IconSize size2 = icon_picture_size(x);
            if (size2.width <= 0 || size2.height <= 0) continue;
            const std::size_t bytes =
                static_cast<std::size_t>(size2.width) * static_cast<std::size_t>(size2.height) * 4;
            auto *rgba = static_cast<uint8_t *>(std::malloc(bytes));
            if (rgba == nullptr) continue;
            const int rendered = icon_render_rgba(x, rgba, icon_png_codec());
            if (rendered == ICON_OK) check_round_trip(rgba, size2.width, size2.height);
            // The quick whole-stream check never passes what does not decode.
            if (x->kept.bytes != nullptr &&
                icon_png_check_plain_stream(x->kept.bytes, x->kept.size, nullptr, nullptr) ==
                    ICON_OK &&
                rendered != ICON_OK && rendered != ICON_ERR_MEMORY)
                std::abort();
            std::free(rgba);
        }
    }
    icon_doc_reset(&doc, 1);
    return 0;
}

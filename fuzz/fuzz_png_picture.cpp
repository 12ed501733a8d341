// Fuzz target for create's picture input: any bytes as the one PNG file of
// `iconconv create -o OUT PICTURE.png`, run in-process. When create
// succeeds, the icon it wrote must load, hold one image, and render back the
// picture read from the file (a fully transparent pixel's colour aside, which
// a palette image does not keep); when it fails, it must leave no file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_scratch.hpp"
#include "iconconv.hpp"
#include "iconlib.h"
#include "iconlib_png.h"

namespace {

void clear_transparent(uint8_t *rgba, std::size_t bytes) {
    for (std::size_t i = 0; i + 3 < bytes; i += 4)
        if (rgba[i + 3] == 0) rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static FuzzScratch scratch("fuzz_png_picture", ".ico");
    if (!scratch.write_input(data, size)) return 0;
    ::unlink(scratch.out());

    const int status = iconconv::run_create({"-o", scratch.out(), scratch.in()});
    if (status != 0) {
        if (::access(scratch.out(), F_OK) == 0) std::abort();  // left a file behind
        return 0;
    }
    uint8_t *picture = nullptr;
    int32_t w = 0, h = 0;
    if (icon_png_read_file(scratch.in(), &picture, &w, &h) != ICON_OK) std::abort();
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;

    IconDocument doc;
    icon_doc_init(&doc, 1);
    if (ico_load(&doc, scratch.out()) != ICON_OK) std::abort();
    IconImage *image = doc.head.next;
    if (image->index == -1 || image->next->index != -1) std::abort();
    const IconSize got = icon_picture_size(image);
    if (got.width != w || got.height != h) std::abort();
    std::vector<uint8_t> back(bytes);
    if (icon_render_rgba(image, back.data(), icon_png_codec()) != ICON_OK) std::abort();
    clear_transparent(picture, bytes);
    clear_transparent(back.data(), bytes);
    if (std::memcmp(picture, back.data(), bytes) != 0) std::abort();
    std::free(picture);
    icon_doc_reset(&doc, 1);
    return 0;
}

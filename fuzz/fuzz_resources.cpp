// Fuzz target for the resource reader: any bytes as a PE or NE program.
// The tree's leaves must lie inside the input; every group assembled must be
// a well-formed ICO or CUR file (its directory inside it, blocks back to back
// from the end of the directory to the end of the file); a damaged group has
// no file. Each group's file is then loaded as an icon document.
#include <cstdint>
#include <cstdlib>

#include "iconlib.h"
#include "resources/pe_image.hpp"

namespace {

uint32_t u32(const uint8_t *p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void check_tree(const uint8_t *data, size_t size) {
    iconlib::resources::PeImage pe;
    iconlib::resources::ResourceTree tree;
    if (iconlib::resources::read_resources(data, size, &pe, &tree) != ICON_OK) return;
    for (size_t i = 0; i < tree.leaf_count(); ++i) {
        const iconlib::resources::ResourceLeaf &l = tree.leaves()[i];
        if (l.file_offset > size || l.available > size - l.file_offset) std::abort();
        if (l.status == ICON_OK && l.available != l.size) std::abort();
        (void)tree.text(l.name);
    }
}

void check_group(const IconResourceGroup &g) {
    if (g.name == nullptr) std::abort();
    if (g.status != ICON_OK) {
        if (g.file != nullptr || g.file_size != 0) std::abort();
        return;
    }
    if (g.file_size < 6 || g.file[0] != 0 || g.file[1] != 0 || g.file[2] != g.kind) std::abort();
    const size_t count = g.file[4] | (g.file[5] << 8);
    size_t at = 6 + 16 * count;
    if (at > g.file_size) std::abort();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *e = g.file + 6 + 16 * i;
        if (u32(e + 12) != at || u32(e + 8) == 0 || u32(e + 8) > g.file_size - at) std::abort();
        at += u32(e + 8);
    }
    if (at != g.file_size) std::abort();
    IconDocument doc;
    icon_doc_init(&doc, 1);
    (void)ico_load_memory(&doc, g.file, g.file_size);
    icon_doc_clear(&doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    check_tree(data, size);
    IconResourceGroup *groups = nullptr;
    size_t count = 0;
    if (icon_resources_read(data, size, &groups, &count) == ICON_OK) {
        for (size_t i = 0; i < count; ++i) check_group(groups[i]);
    } else if (groups != nullptr || count != 0) {
        std::abort();
    }
    icon_resources_free(groups, count);
    return 0;
}

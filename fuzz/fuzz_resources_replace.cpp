// Fuzz target for putting an icon file into a program: any bytes as the
// program, a fixed one-image icon file as group 1 (the signature dropped, so
// signed inputs go all the way). A program written is read back: the group
// must hold the icon's image byte for byte, and the new program must take
// the same icon file a second time (or lack the room to).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "iconlib.h"

namespace {

// A 1 x 1 icon: header, one directory entry, a 32-bit bitmap block (40-byte
// header, one BGRA pixel, one mask row of 4 bytes).
constexpr uint8_t kIcon[] = {
    0,    0,    1,    0,    1,  0,  // header: icon, one image
    1,    1,    0,    0,    1,  0, 32, 0,
    48,   0,    0,    0,    22, 0, 0,  0,  // 1 x 1, 32 bits, 48 bytes at 22
    40,   0,    0,    0,    1,  0, 0,  0,
    2,    0,    0,    0,    1,  0, 32, 0,  // biSize, 1 x (1 * 2), planes, bits
    0,    0,    0,    0,    8,  0, 0,  0,
    0,    0,    0,    0,    0,  0, 0,  0,  // no compression, image size
    0,    0,    0,    0,    0,  0, 0,  0,  // colours
    0x20, 0x40, 0x80, 0xff,                // the pixel
    0,    0,    0,    0,                   // the mask row
};
constexpr std::size_t kBlockOffset = 22, kBlockSize = 48;

// Group 1 of what icon_resources_read finds in a written program holds the
// icon's one image.
bool holds_icon(const uint8_t *program, std::size_t size) {
    IconResourceGroup *groups = nullptr;
    std::size_t count = 0;
    if (icon_resources_read(program, size, &groups, &count) != ICON_OK) return false;
    bool found = false;
    for (std::size_t i = 0; i < count; ++i) {
        const IconResourceGroup &g = groups[i];
        if (g.kind != ICON_GROUP_ICON || g.id != 1 || g.status != ICON_OK) continue;
        found = g.file_size == kBlockOffset + kBlockSize &&
                std::memcmp(g.file + kBlockOffset, kIcon + kBlockOffset, kBlockSize) == 0;
    }
    icon_resources_free(groups, count);
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    uint8_t *out = nullptr;
    std::size_t out_size = 0;
    int32_t reason = -1;
    const int status =
        icon_resources_replace(data, size, kIcon, sizeof kIcon, "1", ICON_LANGUAGE_ANY,
                               ICON_REPLACE_DROP_SIGNATURE, &out, &out_size, &reason);
    if (status != ICON_OK) {
        if (out != nullptr || out_size != 0 || reason == ICON_REPLACE_DONE) std::abort();
        return 0;
    }
    // A group of several languages was refused above, so group 1 is one
    // group now, whatever the input held.
    if (!holds_icon(out, out_size)) std::abort();
    // The second time the tree may have to move again (a data directory
    // claims the first new section's range), and the room or the address
    // space for that may be gone; anything else must go as before.
    uint8_t *again = nullptr;
    std::size_t again_size = 0;
    const int second = icon_resources_replace(out, out_size, kIcon, sizeof kIcon, "1",
                                              ICON_LANGUAGE_ANY, 0, &again, &again_size, &reason);
    if (second == ICON_OK ? !holds_icon(again, again_size)
                          : reason != ICON_REPLACE_NO_ROOM && reason != ICON_REPLACE_TOO_LARGE)
        std::abort();
    icon_bytes_free(again);
    icon_bytes_free(out);
    return 0;
}

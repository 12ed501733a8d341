// Fuzz target for putting an icon file into a program: any bytes as the
// program, a fixed one-image icon file as group 1 and as each of the first
// string-named icon groups under the name and language the reader gives it,
// and a cursor file as cursor group 1 (the signature dropped, so signed
// inputs go all the way). A program written
// is read back: the group must be there once (no other group may read the
// same), holding the icon's image byte for byte, the program must keep to the
// loader's rules where the input did (and its checksum be right where the
// input had one), and it must take the same icon file a second time (or lack
// the room to).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../tests/support/pe_rules.hpp"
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

// The same picture as a cursor, its hotspot at (1, 0).
constexpr uint8_t kCursor[] = {
    0,  0, 2, 0, 1, 0,                                   // header: cursor, one image
    1,  1, 0, 0, 1, 0, 0, 0, 48, 0, 0, 0, 22, 0, 0,  0,  // 1 x 1, hotspot 1,0, 48 bytes at 22
    40, 0, 0, 0, 1, 0, 0, 0, 2,  0, 0, 0, 1,  0, 32, 0, 0,    0,    0,    0,    8, 0, 0, 0,
    0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0,  0, 0x20, 0x40, 0x80, 0xff, 0, 0, 0, 0,
};

// What is put in: the file, the group kind it becomes, the options.
struct Put {
    const uint8_t *file;
    std::size_t size;
    int32_t kind;
    uint32_t options;
};
constexpr Put kIconPut{kIcon, sizeof kIcon, ICON_GROUP_ICON, ICON_REPLACE_DROP_SIGNATURE};
constexpr Put kCursorPut{kCursor, sizeof kCursor, ICON_GROUP_CURSOR,
                         ICON_REPLACE_DROP_SIGNATURE | ICON_REPLACE_CURSOR};

// The groups of a program as the reader gives them (empty when it refuses).
struct Groups {
    IconResourceGroup *list = nullptr;
    std::size_t count = 0;
    Groups(const uint8_t *program, std::size_t size) {
        if (icon_resources_read(program, size, &list, &count) != ICON_OK) list = nullptr, count = 0;
    }
    ~Groups() { icon_resources_free(list, count); }
    Groups(const Groups &) = delete;
    Groups &operator=(const Groups &) = delete;
};

// The group asked for (id, or name and language; language -1 for any) is in
// the written program once (no other group reads the same), holding the
// file's one image.
bool holds_icon(const uint8_t *program, std::size_t size, const Put &put, int32_t id,
                const char *name, int32_t language) {
    const Groups groups(program, size);
    std::size_t found = 0;
    bool whole = false;
    for (std::size_t i = 0; i < groups.count; ++i) {
        const IconResourceGroup &g = groups.list[i];
        if (g.kind != put.kind || g.id != id || std::strcmp(g.name, name) != 0) continue;
        if (language >= 0 && g.language != language) continue;
        ++found;
        // The block, and a cursor's hotspot (where an icon's planes and bit
        // count stand).
        whole = g.status == ICON_OK && g.file_size == kBlockOffset + kBlockSize &&
                std::memcmp(g.file + kBlockOffset, put.file + kBlockOffset, kBlockSize) == 0 &&
                (put.kind != ICON_GROUP_CURSOR || std::memcmp(g.file + 10, put.file + 10, 4) == 0);
    }
    return found == 1 && whole;
}

// What a program written from input must be: as loadable as the input was,
// its checksum right where the input had one.
bool loads_as_well(const uint8_t *input, std::size_t input_size, const uint8_t *out,
                   std::size_t out_size) {
    if (!test_support::loader_faults(input, input_size).empty()) return true;
    if (!test_support::loader_faults(out, out_size).empty()) return false;
    return !test_support::has_checksum(input, input_size) ||
           test_support::checksum_fault(out, out_size).empty();
}

// Puts the icon in as group name (language, or any); aborts when a written
// program breaks a rule.
void put_in(const uint8_t *data, std::size_t size, const Put &put, const char *name,
            int32_t language) {
    uint8_t *out = nullptr;
    std::size_t out_size = 0;
    int32_t reason = -1;
    const int status = icon_resources_replace(data, size, put.file, put.size, name, language,
                                              put.options, &out, &out_size, &reason);
    if (status != ICON_OK) {
        if (out != nullptr || out_size != 0 || reason == ICON_REPLACE_DONE) std::abort();
        return;
    }
    const bool digits = name[0] >= '0' && name[0] <= '9';
    const int32_t id = digits ? std::atoi(name) : -1;
    const char *text = digits ? "" : name;
    // A group of several languages was refused when none was named, so the
    // group is one group now, whatever the input held.
    if (!holds_icon(out, out_size, put, id, text, language)) std::abort();
    if (!loads_as_well(data, size, out, out_size)) std::abort();
    // The second time the tree may have to move again (a data directory
    // claims the first new section's range), and the room or the address
    // space for that may be gone; anything else must go as before.
    uint8_t *again = nullptr;
    std::size_t again_size = 0;
    const int second =
        icon_resources_replace(out, out_size, put.file, put.size, name, language,
                               put.options & ICON_REPLACE_CURSOR, &again, &again_size, &reason);
    if (second == ICON_OK ? !holds_icon(again, again_size, put, id, text, language) ||
                                !loads_as_well(out, out_size, again, again_size)
                          : reason != ICON_REPLACE_NO_ROOM && reason != ICON_REPLACE_TOO_LARGE)
        std::abort();
    icon_bytes_free(again);
    icon_bytes_free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    put_in(data, size, kIconPut, "1", ICON_LANGUAGE_ANY);
    put_in(data, size, kCursorPut, "1", ICON_LANGUAGE_ANY);
    // Each string-named icon group (the first few) by the name and language
    // the reader gives it: the group replaced, never one more beside it.
    const Groups groups(data, size);
    int named = 0;
    for (std::size_t i = 0; i < groups.count && named < 4; ++i) {
        const IconResourceGroup &g = groups.list[i];
        if (g.kind != ICON_GROUP_ICON || g.id >= 0) continue;
        ++named;
        put_in(data, size, kIconPut, g.name, g.language);
    }
    return 0;
}

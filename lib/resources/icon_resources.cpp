// Icon and cursor groups of a program, assembled into ICO and CUR files.
//
// A group resource is a 6-byte header {0, 1 or 2, count} and count entries
// of 14 bytes:
//   icon:   Width, Height, ColourCount, Reserved (bytes), Planes, BitCount
//           (words), BytesInRes (dword), image id (word);
//   cursor: Width, Height (words; what Height holds differs between resource
//           compilers: the picture's height or twice it), Planes, BitCount,
//           BytesInRes, image id.
// Each id names an RT_ICON or RT_CURSOR resource holding the image block as
// a file stores it; a cursor's resource starts with its hotspot (two words),
// which a CUR file keeps in the directory entry instead.
//
// Bounds: a group's entries are read only as far as its data holds them, and
// each entry copies at most its image's bytes, so one group's file is at most
// its images' size plus 16 bytes an entry. Groups may name the same image
// many times, so the whole output is held to a budget of kOutputFactor times
// the input (a file's own groups use each image about once); a group that
// would pass it is refused as damaged.
#include "iconlib/icon_resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "../image/c_resources.hpp"
#include "../records/byte_order.hpp"
#include "../records/ico_record_sizes.hpp"
#include "c_array.hpp"
#include "iconlib/ico_records.h"
#include "pe_image.hpp"

using namespace iconlib;
using namespace iconlib::resources;

namespace {

constexpr std::size_t kGroupHeaderSize = 6;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::size_t kHotspotSize = 4;
constexpr uint64_t kOutputFactor = 16;
constexpr uint64_t kOutputSlack = 1u << 20;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t kPngWidthAt = 16, kPngHeightAt = 20;  // in IHDR, big-endian

[[nodiscard]] uint32_t get_u32_be(const uint8_t *p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A directory entry's side: 1..255 as itself, 256 (and anything larger,
// which a byte cannot hold) as 0.
constexpr uint64_t kMaxSide = 256;
[[nodiscard]] uint8_t side_byte(uint64_t side) {
    return side >= 1 && side <= 255 ? static_cast<uint8_t>(side) : 0;
}

// The picture's size as the block itself gives it; false when the block is
// neither a PNG stream nor a bitmap with a header of at least 12 bytes.
[[nodiscard]] bool block_size(const uint8_t *block, std::size_t size, uint64_t *width,
                              uint64_t *height) {
    if (size >= kPngHeightAt + 4 && std::memcmp(block, kPngSignature, 8) == 0) {
        *width = get_u32_be(block + kPngWidthAt);
        *height = get_u32_be(block + kPngHeightAt);
        return true;
    }
    if (size >= ICO_BITMAP_HEADER_SIZE && get_u32(block) >= ICO_BITMAP_HEADER_SIZE) {
        const int32_t w = get_i32(block + 4), h = get_i32(block + 8);
        *width = w < 0 ? 0 : static_cast<uint64_t>(w);
        *height = h < 0 ? 0 : static_cast<uint64_t>(h) / 2;
        return true;
    }
    return false;
}

// An image resource's place in a sorted index: (type, id, language).
struct ImageKey {
    uint16_t type, id, language;
    uint32_t leaf;
};

[[nodiscard]] bool key_less(const ImageKey &a, const ImageKey &b) {
    if (a.type != b.type) return a.type < b.type;
    if (a.id != b.id) return a.id < b.id;
    if (a.language != b.language) return a.language < b.language;
    return a.leaf < b.leaf;
}

[[nodiscard]] uint16_t language_of(const ResourceLeaf &leaf) {
    return leaf.language.id >= 0 ? static_cast<uint16_t>(leaf.language.id) : 0;
}

class Assembler {
  public:
    Assembler(const uint8_t *data, std::size_t size, const ResourceTree &tree)
        : data_(data), tree_(tree), budget_(kOutputFactor * size + kOutputSlack) {}

    [[nodiscard]] bool index_images() {
        for (std::size_t i = 0; i < tree_.leaf_count(); ++i) {
            const ResourceLeaf &l = tree_.leaves()[i];
            if ((l.type.id != kTypeIcon && l.type.id != kTypeCursor) || l.name.id < 0) continue;
            if (!images_.push_back(ImageKey{static_cast<uint16_t>(l.type.id),
                                            static_cast<uint16_t>(l.name.id), language_of(l),
                                            static_cast<uint32_t>(i)}))
                return false;
        }
        std::sort(images_.begin(), images_.end(), key_less);
        return true;
    }

    // The image resource a group entry names: the one in the group's
    // language, else the language-neutral one, else the first of that id.
    [[nodiscard]] const ResourceLeaf *find_image(uint16_t type, uint16_t id,
                                                 uint16_t language) const {
        const ImageKey low{type, id, 0, 0};
        const ImageKey *first = std::lower_bound(images_.begin(), images_.end(), low, key_less);
        const ImageKey *neutral = nullptr;
        const ImageKey *any = nullptr;
        for (const ImageKey *k = first; k != images_.end() && k->type == type && k->id == id; ++k) {
            if (k->language == language) return &tree_.leaves()[k->leaf];
            if (!any) any = k;
            if (k->language == 0 && !neutral) neutral = k;
        }
        const ImageKey *pick = neutral ? neutral : any;
        return pick ? &tree_.leaves()[pick->leaf] : nullptr;
    }

    // Builds the group's file into *group: its status and, with ICON_OK, the
    // bytes. ICON_ERR_MEMORY is the caller's to pass on.
    [[nodiscard]] int assemble(const ResourceLeaf &leaf, IconResourceGroup *group) {
        if (leaf.status != ICON_OK) return leaf.status;
        const bool cursor = group->kind == ICON_GROUP_CURSOR;
        const uint8_t *g = data_ + leaf.file_offset;
        if (leaf.size < kGroupHeaderSize) return ICON_ERR_FORMAT;
        if (get_u16(g) != 0 || get_u16(g + 2) != group->kind) return ICON_ERR_FORMAT;
        const uint16_t count = get_u16(g + 4);
        if (leaf.size < kGroupHeaderSize + uint64_t{count} * kGroupEntrySize)
            return ICON_ERR_FORMAT;

        // First pass: each entry's image and block, and the file's size.
        struct Part {
            IconDirEntry entry;
            const uint8_t *block;
        };
        CArray<Part> parts;
        if (!parts.reserve(count)) return ICON_ERR_MEMORY;
        uint64_t total = kGroupHeaderSize;
        for (uint16_t i = 0; i < count; ++i) {
            const uint8_t *e = g + kGroupHeaderSize + i * kGroupEntrySize;
            const uint32_t stated = get_u32(e + 8);
            const uint16_t id = get_u16(e + 12);
            const ResourceLeaf *image =
                find_image(cursor ? kTypeCursor : kTypeIcon, id, group->language);
            if (!image) return ICON_ERR_FORMAT;
            if (image->status != ICON_OK) return image->status;
            const uint8_t *block = data_ + image->file_offset;
            // A stated size of 0 states nothing (the image's own size holds).
            std::size_t length = stated ? std::min(image->size, stated) : image->size;
            IconDirEntry d{};
            if (cursor) {
                if (length <= kHotspotSize) continue;  // no picture after the hotspot
                d.hs = IconHotspot{get_u16(block), get_u16(block + 2)};
                block += kHotspotSize;
                length -= kHotspotSize;
            } else {
                if (length == 0) continue;
                d.ColourCount = e[2];
                d.hs = IconHotspot{get_u16(e + 4), get_u16(e + 6)};  // planes, bit count
            }
            // The group's own sides: an icon's bytes; a cursor's words, the
            // height halved when it is twice the width, as most compilers
            // store it.
            uint8_t group_width = e[0], group_height = e[1];
            if (cursor) {
                const uint16_t w = get_u16(e), h = get_u16(e + 2);
                group_width = side_byte(w);
                group_height = side_byte(h == 2u * w ? w : h);
            }
            // The block's sides where it has them and bytes can say them; a
            // picture with a side past 256 keeps the group's pair (commonly
            // 0 x 0), which no reader takes for one side of it.
            uint64_t width = 0, height = 0;
            const bool sized = block_size(block, length, &width, &height) && width <= kMaxSide &&
                               height <= kMaxSide;
            d.Width = sized ? side_byte(width) : group_width;
            d.Height = sized ? side_byte(height) : group_height;
            d.BytesInRes = static_cast<uint32_t>(length);
            total += ICO_DIR_ENTRY_SIZE + length;
            (void)parts.push_back(Part{d, block});
        }
        if (total > budget_ || total > UINT32_MAX) return ICON_ERR_FORMAT;
        budget_ -= total;

        CPtr<uint8_t> file(static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(total))));
        if (!file) return ICON_ERR_MEMORY;
        uint8_t *out = file.get();
        put_u16(out, 0);
        put_u16(out + 2, static_cast<uint16_t>(group->kind));
        put_u16(out + 4, static_cast<uint16_t>(parts.size()));
        uint32_t at = static_cast<uint32_t>(kGroupHeaderSize + parts.size() * ICO_DIR_ENTRY_SIZE);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            IconDirEntry d = parts[i].entry;
            d.Location = at;
            uint8_t *p = out + kGroupHeaderSize + i * ICO_DIR_ENTRY_SIZE;
            p[0] = d.Width;
            p[1] = d.Height;
            p[2] = d.ColourCount;
            p[3] = 0;
            put_u16(p + 4, d.hs.x);
            put_u16(p + 6, d.hs.y);
            put_u32(p + 8, d.BytesInRes);
            put_u32(p + 12, d.Location);
            std::memcpy(out + at, parts[i].block, d.BytesInRes);
            at += d.BytesInRes;
        }
        group->file = file.release();
        group->file_size = static_cast<std::size_t>(total);
        return ICON_OK;
    }

  private:
    const uint8_t *data_;
    const ResourceTree &tree_;
    uint64_t budget_;
    CArray<ImageKey> images_;
};

[[nodiscard]] char *copy_text(const char *text) {
    const std::size_t n = std::strlen(text);
    char *copy = static_cast<char *>(std::malloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Owns the groups until they are handed to the caller.
struct GroupsOwner {
    CArray<IconResourceGroup> groups;
    ~GroupsOwner() {
        for (IconResourceGroup &g : groups) {
            std::free(g.name);
            std::free(g.file);
        }
    }
};

}  // namespace

extern "C" int icon_resources_read(const uint8_t *data, size_t size, IconResourceGroup **groups,
                                   size_t *count) {
    *groups = nullptr;
    *count = 0;
    PeImage pe;
    ResourceTree tree;
    int status = read_resources(data, size, &pe, &tree);
    if (status != ICON_OK) return status;

    Assembler assembler(data, size, tree);
    if (!assembler.index_images()) return ICON_ERR_MEMORY;
    GroupsOwner owner;
    for (std::size_t i = 0; i < tree.leaf_count(); ++i) {
        const ResourceLeaf &leaf = tree.leaves()[i];
        if (leaf.type.id != kTypeIconGroup && leaf.type.id != kTypeCursorGroup) continue;
        IconResourceGroup g{};
        g.kind = leaf.type.id == kTypeIconGroup ? ICON_GROUP_ICON : ICON_GROUP_CURSOR;
        g.id = leaf.name.id;
        g.language = language_of(leaf);
        g.name = copy_text(tree.text(leaf.name));
        if (!g.name || !owner.groups.push_back(g)) {
            std::free(g.name);
            return ICON_ERR_MEMORY;
        }
        IconResourceGroup &placed = owner.groups[owner.groups.size() - 1];
        // A name not whole names no group one could find again.
        const int named = leaf.name.status != ICON_OK ? leaf.name.status : leaf.language.status;
        placed.status = named != ICON_OK ? named : assembler.assemble(leaf, &placed);
        if (placed.status == ICON_ERR_MEMORY) return ICON_ERR_MEMORY;
    }
    *count = owner.groups.size();
    *groups = owner.groups.release();
    return ICON_OK;
}

extern "C" void icon_resources_free(IconResourceGroup *groups, size_t count) {
    if (!groups) return;
    for (size_t i = 0; i < count; ++i) {
        std::free(groups[i].name);
        std::free(groups[i].file);
    }
    std::free(groups);
}

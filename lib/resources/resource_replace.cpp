// icon_resources_replace: an icon file put into a PE image as an icon group.
//
// The steps: read the program's headers and resource tree (pe_image), load
// the icon file (the ICO reader is the judge of its damage), turn the tree
// into a flat list of resources with the group and its images swapped, lay
// the list out as a new resource section (resource_section), decide where
// that section goes, and copy the program around it.
//
// Where the section goes. The old resource section is rebuilt in place when
// it is a section of its own (named ".rsrc", the resource directory at its
// start, no other data directory inside it) and the new tree fits: in its
// raw data (or it is the last section in the file, which may grow) and below
// the next section's address (or it is the last in memory, and SizeOfImage
// grows). A rebuilt section never shrinks: a smaller tree leaves its
// VirtualSize and raw size as they were, the tail zero, because the loader
// takes the sections as one run of adjacent address ranges (each section's
// address the one before it plus its VirtualSize rounded up to
// SectionAlignment, SizeOfImage the last one's end) and refuses an image with
// a gap. Otherwise the tree becomes a new section after the last one, in
// file and in memory; the old section stays as it was, its bytes and address
// range untouched, so nothing that may point into it breaks. A new section
// needs 40 unused (zero) bytes after the section table, inside SizeOfHeaders
// and before the first section's data.
//
// The bytes after the last section's raw data (an overlay: COFF symbols,
// installer payloads, the certificate table) move by as much as the sections
// before them grew; PointerToSymbolTable follows them.
#include "iconlib/icon_resources_replace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "../records/byte_order.hpp"
#include "../records/ico_record_sizes.hpp"
#include "iconlib/ico_file.h"
#include "iconlib/ico_records.h"
#include "iconlib/icon_document.h"
#include "iconlib/icon_image.h"
#include "pe_checksum.hpp"
#include "pe_image.hpp"
#include "resource_section.hpp"

namespace iconlib::resources {
namespace {

// Optional header fields this writer changes, from the optional header's start
// (the same in PE32 and PE32+).
constexpr std::size_t kOptSizeOfInitializedData = 8;
constexpr std::size_t kOptSizeOfImage = 56;
// COFF header fields, from the "PE\0\0" signature.
constexpr std::size_t kCoffNumberOfSections = 4 + 2;
constexpr std::size_t kCoffPointerToSymbolTable = 4 + 8;
// Section header fields.
constexpr std::size_t kSecVirtualSize = 8, kSecVirtualAddress = 12, kSecSizeOfRawData = 16,
                      kSecPointerToRawData = 20, kSecCharacteristics = 36;
// The flags of a resource section: initialised data, readable.
constexpr uint32_t kScnInitializedData = 0x00000040u;
constexpr uint32_t kScnRead = 0x40000000u;
constexpr uint8_t kRsrcName[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
// The bound import table may live in the headers after the section table
// (its "RVA" is a header offset): a new section header must not cover it.
constexpr unsigned kDirectoryBoundImport = 11;

// An icon group's data: a 6-byte header {0, 1, count}, then 14 bytes per
// image: width, height, colour count, reserved (bytes), planes, bit count
// (u16), bytes in resource (u32), the image's resource id (u16).
constexpr std::size_t kGroupHeaderSize = 6;
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::size_t kGroupIdOffset = 12;
constexpr uint16_t kGroupTypeIcon = 1;
constexpr uint16_t kGroupTypeCursor = 2;
// A cursor image resource starts with its hotspot: x and y (u16 each).
constexpr std::size_t kHotspotSize = 4;

// What is put in: an icon group (RT_GROUP_ICON naming RT_ICON images) or a
// cursor group (RT_GROUP_CURSOR naming RT_CURSOR images).
struct GroupKind {
    uint16_t file_type;   // the ICO/CUR header's type and the group's
    uint32_t group_type;  // resource types
    uint32_t image_type;
    [[nodiscard]] bool cursor() const noexcept { return file_type == kGroupTypeCursor; }
};
constexpr GroupKind kIconGroup{kGroupTypeIcon, kTypeIconGroup, kTypeIcon};
constexpr GroupKind kCursorGroup{kGroupTypeCursor, kTypeCursorGroup, kTypeCursor};

constexpr uint32_t kMaxId = 0xffff;
constexpr std::size_t kIdBitmapBytes = (kMaxId + 1) / 8;

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// A PNG stream's IHDR chunk follows the signature: length, "IHDR", then the
// big-endian width and height.
constexpr std::size_t kPngWidthOffset = 16, kPngHeaderEnd = 24;
// An icon's picture side is stored in a byte; 0 stands for 256.
constexpr int64_t kSideInByte = 256;

[[nodiscard]] uint64_t align_up(uint64_t value, uint32_t alignment) noexcept {
    return (value + alignment - 1) / alignment * alignment;
}
[[nodiscard]] bool power_of_two(uint32_t value) noexcept {
    return value != 0 && (value & (value - 1)) == 0;
}
[[nodiscard]] uint32_t get_u32_be(const uint8_t *p) noexcept {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A failure: the status and the reason.
struct Failure {
    int status;
    int32_t reason;
};
constexpr Failure kDone{ICON_OK, ICON_REPLACE_DONE};
constexpr Failure kNoMemory{ICON_ERR_MEMORY, ICON_REPLACE_NO_MEMORY};
[[nodiscard]] Failure damaged_program(int status) noexcept {
    return {status == ICON_ERR_MEMORY ? ICON_ERR_MEMORY : status,
            status == ICON_ERR_MEMORY ? ICON_REPLACE_NO_MEMORY : ICON_REPLACE_PROGRAM_DAMAGED};
}
[[nodiscard]] Failure refused(int32_t reason) noexcept {
    return {ICON_ERR_FORMAT, reason};
}

// A set of 16-bit ids.
class IdSet {
  public:
    [[nodiscard]] bool allocate() noexcept {
        bits_ = c_calloc<uint8_t>(kIdBitmapBytes);
        return bits_ != nullptr;
    }
    void add(uint32_t id) noexcept {
        if (id <= kMaxId) bits_.get()[id / 8] |= static_cast<uint8_t>(1u << (id % 8));
    }
    [[nodiscard]] bool has(uint32_t id) const noexcept {
        return id <= kMaxId && (bits_.get()[id / 8] & (1u << (id % 8))) != 0;
    }

  private:
    CPtr<uint8_t> bits_;
};

// The group name asked for: an id, or UTF-16LE units in owned storage.
struct AskedName {
    WriteName name;
    CPtr<uint8_t> units;
};

// Decimal digits give an id; anything else is a name as the reader shows it
// (UTF-8, "\\0" for U+0000, "\\\\" for a backslash, "\\uXXXX" for any unit)
// turned into its UTF-16 units.
[[nodiscard]] Failure parse_name(const char *text, AskedName *asked) noexcept {
    const std::size_t length = std::strlen(text);
    if (length == 0) return refused(ICON_REPLACE_BAD_NAME);
    bool digits = true;
    for (std::size_t i = 0; i < length; ++i) digits = digits && text[i] >= '0' && text[i] <= '9';
    if (digits) {
        uint32_t id = 0;
        for (std::size_t i = 0; i < length && id <= kMaxId; ++i)
            id = id * 10 + static_cast<uint32_t>(text[i] - '0');
        if (id == 0 || id > kMaxId) return refused(ICON_REPLACE_BAD_NAME);
        asked->name.id = id;
        return kDone;
    }
    CArray<uint8_t> units;
    if (const int parsed = name_units_from_text(text, &units); parsed != ICON_OK)
        return parsed == ICON_ERR_MEMORY ? kNoMemory : refused(ICON_REPLACE_BAD_NAME);
    asked->units = c_calloc<uint8_t>(units.size() + 1);
    if (!asked->units) return kNoMemory;
    std::memcpy(asked->units.get(), units.data(), units.size());
    asked->name.units = asked->units.get();
    asked->name.length = static_cast<uint16_t>(units.size() / 2);
    return kDone;
}

// The system looks names up with the letters a to z made capitals (and
// resource compilers store them so): two names it cannot tell apart.
[[nodiscard]] bool same_to_the_system(const WriteName &a, const WriteName &b) noexcept {
    if (a.named() != b.named()) return false;
    if (!a.named()) return a.id == b.id;
    if (a.length != b.length) return false;
    for (uint16_t i = 0; i < a.length; ++i) {
        uint16_t x = get_u16(a.units + 2 * i), y = get_u16(b.units + 2 * i);
        if (x >= 'a' && x <= 'z') x = static_cast<uint16_t>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<uint16_t>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The program read: headers, tree, and the tree as resources to write.
struct Program {
    const uint8_t *data = nullptr;
    std::size_t size = 0;
    PeImage pe;
    ResourceTree tree;
    CPtr<WriteLeaf> leaves;  // one per tree leaf, same order
};

// A tree name in the writer's form: a string name's units as the file stores
// them.
[[nodiscard]] WriteName write_name(const uint8_t *data, const ResourceName &name) noexcept {
    WriteName out;
    if (name.id >= 0) {
        out.id = static_cast<uint32_t>(name.id);
        return out;
    }
    out.units = data + name.units_offset;
    out.length = name.units;
    return out;
}

[[nodiscard]] Failure read_program(const uint8_t *data, std::size_t size, Program *program) {
    program->data = data;
    program->size = size;
    ExecutableKind kind{};
    std::size_t header = 0;
    const int sniffed = sniff_executable(data, size, &kind, &header);
    if (sniffed == ICON_ERR_FORMAT) return refused(ICON_REPLACE_NOT_PE);
    if (sniffed != ICON_OK) return damaged_program(sniffed);
    if (kind == ExecutableKind::Ne) return refused(ICON_REPLACE_NOT_PE);
    if (const int parsed = program->pe.parse(data, size); parsed != ICON_OK)
        return damaged_program(parsed);
    if (const int read = program->tree.read_pe(data, size, program->pe); read != ICON_OK)
        return damaged_program(read);

    const ResourceLeaf *leaves = program->tree.leaves();
    const std::size_t count = program->tree.leaf_count();
    for (std::size_t i = 0; i < count; ++i) {
        // Every resource is carried over: one whose bytes are not all there
        // cannot be.
        if (leaves[i].status != ICON_OK) return damaged_program(leaves[i].status);
        // Nor one whose name is not whole (its count runs past its bytes).
        for (const ResourceName *n : {&leaves[i].type, &leaves[i].name, &leaves[i].language})
            if (n->status != ICON_OK) return damaged_program(n->status);
    }
    // +1: this array must exist even for an empty tree.
    program->leaves = c_calloc<WriteLeaf>(count + 1);
    if (!program->leaves) return kNoMemory;
    for (std::size_t i = 0; i < count; ++i) {
        WriteLeaf &leaf = program->leaves.get()[i];
        leaf.type = write_name(data, leaves[i].type);
        leaf.name = write_name(data, leaves[i].name);
        leaf.language = write_name(data, leaves[i].language);
        leaf.data = data + leaves[i].file_offset;
        leaf.size = leaves[i].size;
        leaf.code_page = leaves[i].codepage;
        leaf.reserved = leaves[i].reserved;
        leaf.order = static_cast<uint32_t>(i);
    }
    return kDone;
}

// The icon file, loaded to judge it, and its directory.
struct IconFile {
    const uint8_t *data = nullptr;
    std::size_t size = 0;
    uint16_t count = 0;
};

[[nodiscard]] Failure read_icon(const uint8_t *data, std::size_t size, const GroupKind &kind,
                                IconFile *icon) noexcept {
    IconDocument document;
    icon_doc_init(&document, kind.file_type);
    const int loaded = ico_load_memory(&document, data, size);
    Failure failure = kDone;
    if (loaded != ICON_OK) {
        failure = {loaded,
                   loaded == ICON_ERR_MEMORY ? ICON_REPLACE_NO_MEMORY : ICON_REPLACE_ICON_DAMAGED};
    } else if (document.nh.ResType != kind.file_type || document.nh.ResCount == 0) {
        failure = refused(kind.cursor() ? ICON_REPLACE_NOT_CURSOR : ICON_REPLACE_NOT_ICON);
    } else if (icon_count(&document.head) != document.nh.ResCount) {
        failure = refused(ICON_REPLACE_ICON_DAMAGED);
    } else {
        for (IconImage *image = document.head.next; image != nullptr && image != &document.head;
             image = image->next) {
            const int status = image->status;
            if (status == ICON_ERR_READ || status == ICON_ERR_FORMAT) {
                failure = {status, ICON_REPLACE_ICON_DAMAGED};
                break;
            }
            if (status == ICON_ERR_MEMORY) {
                failure = kNoMemory;
                break;
            }
        }
    }
    icon->count = document.nh.ResCount;
    icon_doc_reset(&document, 0);
    if (failure.status != ICON_OK) return failure;
    // The reader checked the directory; its blocks are taken from the bytes.
    for (uint16_t i = 0; i < icon->count; ++i) {
        const uint8_t *entry = data + ICO_FILE_HEADER_SIZE + ICO_DIR_ENTRY_SIZE * i;
        const uint64_t bytes = get_u32(entry + 8), location = get_u32(entry + 12);
        if (location > size || bytes > size - location || bytes == 0)
            return {ICON_ERR_READ, ICON_REPLACE_ICON_DAMAGED};
    }
    icon->data = data;
    icon->size = size;
    return kDone;
}

// The icon file's image i: its block, and its entry in a group.
[[nodiscard]] const uint8_t *icon_entry(const IconFile &icon, uint16_t i) noexcept {
    return icon.data + ICO_FILE_HEADER_SIZE + ICO_DIR_ENTRY_SIZE * static_cast<std::size_t>(i);
}

void write_group_entry(const IconFile &icon, const GroupKind &kind, uint16_t i, uint16_t id,
                       uint8_t *out) noexcept {
    const uint8_t *entry = icon_entry(icon, i);
    const uint32_t bytes = get_u32(entry + 8);
    const uint8_t *block = icon.data + get_u32(entry + 12);
    int64_t width = entry[0], height = entry[1];
    uint16_t planes = get_u16(entry + 4), bits = get_u16(entry + 6);
    if (bytes >= kPngHeaderEnd && std::memcmp(block, kPngSignature, sizeof kPngSignature) == 0) {
        width = get_u32_be(block + kPngWidthOffset);
        height = get_u32_be(block + kPngWidthOffset + 4);
        // A PNG entry is true colour with alpha by convention.
        if (planes == 0) planes = 1;
        if (bits == 0) bits = 32;
    } else if (bytes >= ICO_BITMAP_HEADER_SIZE) {
        // The bitmap's height counts the colour and the mask planes.
        width = get_i32(block + 4);
        const int64_t both = get_i32(block + 8);
        height = (both < 0 ? -both : both) / 2;
        planes = get_u16(block + 12);
        bits = get_u16(block + 14);
    }
    const auto side = [](int64_t value, uint8_t fallback) -> uint8_t {
        if (value == kSideInByte) return 0;
        return value > 0 && value < kSideInByte ? static_cast<uint8_t>(value) : fallback;
    };
    if (kind.cursor()) {
        // A cursor's entry: width and height as 16-bit words, the height
        // counting the colour and the mask planes as resource compilers
        // write it; the bytes count the hotspot in front of the block. The
        // directory entry's planes and bit count words were the hotspot.
        const bool png =
            bytes >= kPngHeaderEnd && std::memcmp(block, kPngSignature, sizeof kPngSignature) == 0;
        if (png || bytes < ICO_BITMAP_HEADER_SIZE) planes = 1, bits = png ? 32 : 0;
        const auto word = [](int64_t value, uint8_t fallback) -> uint16_t {
            if (value > 0 && value <= UINT16_MAX / 2) return static_cast<uint16_t>(value);
            return fallback == 0 ? static_cast<uint16_t>(kSideInByte) : fallback;
        };
        const uint16_t w = word(width, entry[0]), h = word(height, entry[1]);
        put_u16(out, w);
        put_u16(out + 2, static_cast<uint16_t>(2 * h));
        put_u16(out + 4, planes);
        put_u16(out + 6, bits);
        put_u32(out + 8, bytes + static_cast<uint32_t>(kHotspotSize));
        put_u16(out + kGroupIdOffset, id);
        return;
    }
    out[0] = side(width, entry[0]);
    out[1] = side(height, entry[1]);
    out[2] = entry[2];  // colour count
    out[3] = entry[3];  // reserved
    put_u16(out + 4, planes);
    put_u16(out + 6, bits);
    put_u32(out + 8, bytes);
    put_u16(out + kGroupIdOffset, id);
}

// Calls f(id) for each image id a group's data names.
template <class F>
void group_ids(const WriteLeaf &group, F f) {
    if (group.size < kGroupHeaderSize) return;
    const std::size_t count = get_u16(group.data + 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kGroupHeaderSize + kGroupEntrySize * i;
        if (at + kGroupEntrySize > group.size) return;
        f(get_u16(group.data + at + kGroupIdOffset));
    }
}

[[nodiscard]] bool is_type(const WriteLeaf &leaf, uint32_t type) noexcept {
    return !leaf.type.named() && leaf.type.id == type;
}

// The resources of the new tree: the program's, less the replaced group and
// the images only it named, plus the new group and its images.
struct NewTree {
    CPtr<WriteLeaf> leaves;
    std::size_t count = 0;
    CPtr<uint8_t> group;   // the new group's data
    CPtr<uint8_t> images;  // a cursor's image resources: hotspot and block each
};

[[nodiscard]] Failure plan_tree(Program &program, const IconFile &icon, const GroupKind &kind,
                                const WriteName &asked, int32_t language, NewTree *tree) noexcept {
    const std::size_t count = program.tree.leaf_count();
    WriteLeaf *leaves = program.leaves.get();

    // The group: the versions of the name asked for, an exact match first.
    std::size_t chosen = count, versions = 0;
    const WriteName *stored = nullptr;
    for (int pass = 0; pass < 2 && stored == nullptr; ++pass) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!is_type(leaves[i], kind.group_type)) continue;
            const bool match = pass == 0 ? names_equal(leaves[i].name, asked)
                                         : same_to_the_system(leaves[i].name, asked);
            if (!match) continue;
            // Two stored names the system cannot tell apart: which one is
            // meant cannot be told either.
            if (stored != nullptr && !names_equal(*stored, leaves[i].name))
                return refused(ICON_REPLACE_BAD_NAME);
            stored = &leaves[i].name;
            ++versions;
            if (language == ICON_LANGUAGE_ANY ||
                (!leaves[i].language.named() &&
                 leaves[i].language.id == static_cast<uint32_t>(language))) {
                // The same name twice in one language: a damaged tree (the
                // system finds one of them), and replacing one would leave
                // the other reading the same.
                if (chosen != count && language != ICON_LANGUAGE_ANY)
                    return {ICON_ERR_FORMAT, ICON_REPLACE_PROGRAM_DAMAGED};
                chosen = i;
            }
        }
    }
    if (language == ICON_LANGUAGE_ANY && versions > 1) return refused(ICON_REPLACE_LANGUAGE_NEEDED);
    const bool replacing = chosen < count;
    WriteName group_language;
    if (replacing)
        group_language = leaves[chosen].language;
    else
        group_language.id = language == ICON_LANGUAGE_ANY ? 0 : static_cast<uint32_t>(language);

    // Ids: the replaced group's images go unless another group names them;
    // new ids avoid every image kept and every id any group names.
    IdSet old_ids, named_elsewhere, taken;
    if (!old_ids.allocate() || !named_elsewhere.allocate() || !taken.allocate()) return kNoMemory;
    for (std::size_t i = 0; i < count; ++i) {
        if (!is_type(leaves[i], kind.group_type)) continue;
        IdSet &set = i == chosen ? old_ids : named_elsewhere;
        group_ids(leaves[i], [&set](uint16_t id) { set.add(id); });
    }
    const auto removed = [&](std::size_t i) {
        return i == chosen ||
               (is_type(leaves[i], kind.image_type) && !leaves[i].name.named() &&
                old_ids.has(leaves[i].name.id) && !named_elsewhere.has(leaves[i].name.id));
    };
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (removed(i)) continue;
        ++kept;
        if (is_type(leaves[i], kind.image_type) && !leaves[i].name.named())
            taken.add(leaves[i].name.id);
    }
    for (std::size_t i = 0; i < count; ++i)
        if (is_type(leaves[i], kind.group_type) && i != chosen)
            group_ids(leaves[i], [&taken](uint16_t id) { taken.add(id); });

    tree->count = kept + 1 + icon.count;
    tree->leaves = c_calloc<WriteLeaf>(tree->count);
    tree->group = c_calloc<uint8_t>(kGroupHeaderSize + kGroupEntrySize * icon.count);
    if (!tree->leaves || !tree->group) return kNoMemory;
    uint8_t *cursor_images = nullptr;
    if (kind.cursor()) {
        std::size_t bytes = 0;
        for (uint16_t i = 0; i < icon.count; ++i)
            bytes += kHotspotSize + get_u32(icon_entry(icon, i) + 8);
        tree->images = c_calloc<uint8_t>(bytes);
        if (!tree->images) return kNoMemory;
        cursor_images = tree->images.get();
    }
    WriteLeaf *out = tree->leaves.get();
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!removed(i)) out[n++] = leaves[i];

    WriteLeaf group{};
    group.type.id = kind.group_type;
    group.name = stored != nullptr ? *stored : asked;
    group.language = group_language;
    group.data = tree->group.get();
    group.size = static_cast<uint32_t>(kGroupHeaderSize + kGroupEntrySize * icon.count);
    if (replacing) {
        group.code_page = leaves[chosen].code_page;
        group.order = leaves[chosen].order;
    } else {
        group.order = static_cast<uint32_t>(count);
    }
    uint8_t *g = tree->group.get();
    put_u16(g, 0);
    put_u16(g + 2, kind.file_type);
    put_u16(g + 4, icon.count);
    uint32_t next_id = 1;
    for (uint16_t i = 0; i < icon.count; ++i) {
        while (next_id <= kMaxId && taken.has(next_id)) ++next_id;
        if (next_id > kMaxId) return refused(ICON_REPLACE_TOO_LARGE);
        write_group_entry(icon, kind, i, static_cast<uint16_t>(next_id),
                          g + kGroupHeaderSize + kGroupEntrySize * i);
        const uint8_t *entry = icon_entry(icon, i);
        WriteLeaf image{};
        image.type.id = kind.image_type;
        image.name.id = next_id;
        image.language = group_language;
        image.data = icon.data + get_u32(entry + 12);
        image.size = get_u32(entry + 8);
        if (cursor_images != nullptr) {
            // The hotspot (the directory entry's planes and bit count words
            // in a cursor file) goes in front of the block.
            std::memcpy(cursor_images, entry + 4, kHotspotSize);
            std::memcpy(cursor_images + kHotspotSize, image.data, image.size);
            image.data = cursor_images;
            image.size += static_cast<uint32_t>(kHotspotSize);
            cursor_images += image.size;
        }
        image.order = static_cast<uint32_t>(count + 1 + i);
        out[n++] = image;
        ++next_id;
    }
    out[n++] = group;
    return kDone;
}

// A section's span in memory: its VirtualSize, or its raw size where a
// linker left VirtualSize 0.
[[nodiscard]] uint64_t memory_span(const PeSection &s) noexcept {
    return s.virtual_size != 0 ? s.virtual_size : s.raw_size;
}

[[nodiscard]] bool ranges_meet(uint64_t a, uint64_t a_size, uint64_t b, uint64_t b_size) noexcept {
    return a < b + b_size && b < a + a_size;
}

// Where the new section goes and what it costs the file.
struct Layout {
    bool in_place = false;
    const PeSection *section = nullptr;             // in place: the section rebuilt
    uint32_t rva = 0;                               // where the section starts in memory
    uint32_t virtual_size = 0;                      // in place: its new VirtualSize
    uint32_t image_size = 0;                        // the new SizeOfImage
    uint64_t raw_offset = 0;                        // ... and in the file
    uint64_t raw_size = 0;                          // its raw size in the new file
    uint64_t replaced_begin = 0, replaced_end = 0;  // the old bytes it takes the place of
};

// Facts of the old file the layout needs.
struct FileFacts {
    uint64_t raw_end = 0;     // end of the last section's raw data
    uint64_t memory_end = 0;  // end of the highest section in memory
    uint64_t first_raw = 0;   // start of the first section's raw data
};

[[nodiscard]] Failure file_facts(const Program &program, FileFacts *facts) noexcept {
    const PeHeaders &h = program.pe.headers();
    facts->raw_end = h.size_of_headers;
    facts->first_raw = UINT64_MAX;
    facts->memory_end = h.size_of_headers;
    for (std::size_t i = 0; i < program.pe.section_count(); ++i) {
        const PeSection &s = program.pe.sections()[i];
        if (s.raw_size != 0) {
            const uint64_t end = static_cast<uint64_t>(s.raw_offset) + s.raw_size;
            // A section whose raw data the file does not hold cannot be
            // carried over.
            if (end > program.size) return {ICON_ERR_READ, ICON_REPLACE_PROGRAM_DAMAGED};
            if (end > facts->raw_end) facts->raw_end = end;
            if (s.raw_offset < facts->first_raw) facts->first_raw = s.raw_offset;
        }
        const uint64_t top = static_cast<uint64_t>(s.virtual_address) + memory_span(s);
        if (top > facts->memory_end) facts->memory_end = top;
    }
    if (facts->raw_end > program.size) return {ICON_ERR_READ, ICON_REPLACE_PROGRAM_DAMAGED};
    if (facts->first_raw == UINT64_MAX) facts->first_raw = facts->raw_end;
    return kDone;
}

// The old resource section when the tree may be rebuilt in it, else null.
[[nodiscard]] const PeSection *own_resource_section(const Program &program) noexcept {
    const PeDataDirectory resources = program.pe.directory(kDirectoryResource);
    if (resources.rva == 0) return nullptr;
    const PeSection *s = program.pe.section_of(resources.rva);
    if (s == nullptr || s->virtual_address != resources.rva || s->raw_size == 0 ||
        std::memcmp(s->name, kRsrcName, sizeof kRsrcName) != 0)
        return nullptr;
    // Its file bytes must be its own: not the headers', not another
    // section's (a linker never overlaps them, a hostile file may).
    const PeHeaders &h = program.pe.headers();
    const uint64_t table_end = h.section_table_offset + kSectionHeaderSize * h.section_count;
    if (s->raw_offset < h.size_of_headers || s->raw_offset < table_end) return nullptr;
    // A section whose PointerToRawData the loader rounds down (to 512) is
    // read from before where it says it starts; a tree rebuilt there would be
    // written where nobody reads it, so such a tree moves instead.
    if (program.pe.stored_at(*s) != s->raw_offset) return nullptr;
    for (std::size_t i = 0; i < program.pe.section_count(); ++i) {
        const PeSection &o = program.pe.sections()[i];
        if (&o != s && o.raw_size != 0 &&
            ranges_meet(o.raw_offset, o.raw_size, s->raw_offset, s->raw_size))
            return nullptr;
    }
    const uint64_t span = align_up(memory_span(*s), h.section_alignment);
    for (unsigned d = 0; d < h.directories_present; ++d) {
        if (d == kDirectoryResource || d == kDirectorySecurity) continue;
        const PeDataDirectory other = program.pe.directory(d);
        if (other.rva != 0 && other.size != 0 &&
            ranges_meet(other.rva, other.size, s->virtual_address, span))
            return nullptr;
    }
    return s;
}

[[nodiscard]] bool is_last_in_file(const PeSection &s, const FileFacts &facts) noexcept {
    return static_cast<uint64_t>(s.raw_offset) + s.raw_size == facts.raw_end;
}

// The address of the section after s in memory, or none (UINT64_MAX).
[[nodiscard]] uint64_t next_address(const Program &program, const PeSection &s) noexcept {
    uint64_t next = UINT64_MAX;
    for (std::size_t i = 0; i < program.pe.section_count(); ++i) {
        const PeSection &o = program.pe.sections()[i];
        if (o.virtual_address > s.virtual_address && o.virtual_address < next)
            next = o.virtual_address;
    }
    return next;
}

[[nodiscard]] bool fits_in_place(const Program &program, const PeSection &s, const FileFacts &facts,
                                 uint32_t size) noexcept {
    const uint32_t file_alignment = program.pe.headers().file_alignment;
    const bool fits_file =
        align_up(size, file_alignment) <= s.raw_size || is_last_in_file(s, facts);
    // The next section must still start where this one ends, rounded up.
    const bool fits_memory =
        align_up(static_cast<uint64_t>(s.virtual_address) + size,
                 program.pe.headers().section_alignment) <= next_address(program, s);
    return fits_file && fits_memory;
}

// Whether 40 more bytes of section table fit: inside SizeOfHeaders, before the
// first section's data, unused (zero) and outside the bound import table.
[[nodiscard]] bool header_room(const Program &program, const FileFacts &facts) noexcept {
    const PeHeaders &h = program.pe.headers();
    if (h.section_count >= UINT16_MAX) return false;
    const uint64_t begin = h.section_table_offset + kSectionHeaderSize * h.section_count;
    const uint64_t end = begin + kSectionHeaderSize;
    if (end > h.size_of_headers || end > facts.first_raw || end > program.size) return false;
    for (uint64_t i = begin; i < end; ++i)
        if (program.data[i] != 0) return false;
    const PeDataDirectory bound = program.pe.directory(kDirectoryBoundImport);
    return bound.size == 0 || !ranges_meet(bound.rva, bound.size, begin, kSectionHeaderSize);
}

// Lays the tree out: in place when it fits, else as a new section.
[[nodiscard]] Failure place_tree(const Program &program, NewTree &tree, const FileFacts &facts,
                                 Layout *layout, SectionBytes *section) noexcept {
    const PeHeaders &h = program.pe.headers();
    const DirectoryStamp root{program.tree.root.characteristics, program.tree.root.time_date_stamp,
                              program.tree.root.major_version, program.tree.root.minor_version};
    const auto build = [&](uint32_t rva) -> Failure {
        const int written =
            write_resource_section(tree.leaves.get(), tree.count, root, rva, section);
        if (written == ICON_ERR_MEMORY) return kNoMemory;
        if (written != ICON_OK) return refused(ICON_REPLACE_TOO_LARGE);
        return kDone;
    };
    if (const PeSection *s = own_resource_section(program); s != nullptr) {
        if (const Failure f = build(s->virtual_address); f.status != ICON_OK) return f;
        if (fits_in_place(program, *s, facts, section->size)) {
            layout->in_place = true;
            layout->section = s;
            layout->rva = s->virtual_address;
            layout->raw_offset = s->raw_offset;
            layout->raw_size =
                std::max<uint64_t>(s->raw_size, align_up(section->size, h.file_alignment));
            // A smaller tree leaves the section its old extent (the tail
            // zero): the loader wants each section to start where the one
            // before it ends, rounded up to SectionAlignment, so the section
            // after it must not be left behind a gap.
            layout->virtual_size =
                static_cast<uint32_t>(std::max<uint64_t>(memory_span(*s), section->size));
            layout->replaced_begin = s->raw_offset;
            layout->replaced_end = static_cast<uint64_t>(s->raw_offset) + s->raw_size;
            // The image ends where its last section does, rounded up: the
            // loader maps SizeOfImage bytes, the sections back to back.
            uint64_t top = 0;
            for (std::size_t i = 0; i < program.pe.section_count(); ++i) {
                const PeSection &o = program.pe.sections()[i];
                const uint64_t span = &o == s ? layout->virtual_size : memory_span(o);
                top = std::max(top, align_up(o.virtual_address + span, h.section_alignment));
            }
            if (top > UINT32_MAX) return refused(ICON_REPLACE_TOO_LARGE);
            layout->image_size = static_cast<uint32_t>(top);
            return kDone;
        }
    }
    if (program.pe.headers().directories_present <= kDirectoryResource ||
        !header_room(program, facts))
        return refused(ICON_REPLACE_NO_ROOM);
    const uint64_t rva =
        align_up(std::max<uint64_t>(facts.memory_end, h.size_of_image), h.section_alignment);
    if (rva > UINT32_MAX) return refused(ICON_REPLACE_TOO_LARGE);
    if (const Failure f = build(static_cast<uint32_t>(rva)); f.status != ICON_OK) return f;
    layout->rva = static_cast<uint32_t>(rva);
    layout->raw_offset = align_up(facts.raw_end, h.file_alignment);
    layout->raw_size = align_up(section->size, h.file_alignment);
    layout->replaced_begin = layout->replaced_end = facts.raw_end;
    const uint64_t top = align_up(rva + section->size, h.section_alignment);
    if (top > UINT32_MAX) return refused(ICON_REPLACE_TOO_LARGE);
    layout->image_size = static_cast<uint32_t>(top);
    return kDone;
}

// The certificate table to leave out: [begin, end) of the old file, when it
// lies after the last section (where it belongs); else nothing.
struct Cut {
    uint64_t begin = 0, end = 0;
};

[[nodiscard]] Cut certificate_cut(const Program &program, const FileFacts &facts) noexcept {
    const PeDataDirectory security = program.pe.directory(kDirectorySecurity);
    Cut cut;
    if (security.size == 0 || security.rva < facts.raw_end) return cut;
    if (security.rva > program.size || security.size > program.size - security.rva) return cut;
    cut.begin = security.rva;
    cut.end = static_cast<uint64_t>(security.rva) + security.size;
    return cut;
}

// The new file's bytes: the old up to the replaced part, the section (zero
// padded to its raw size, after padding to its offset), the rest of the
// sections, the overlay without the cut.
[[nodiscard]] Failure assemble(const Program &program, const Layout &layout,
                               const SectionBytes &section, const FileFacts &facts, Cut cut,
                               bool drop_signature, uint8_t **out, std::size_t *out_size) noexcept {
    const uint8_t *in = program.data;
    const uint64_t head = layout.replaced_begin;
    const uint64_t middle = layout.raw_offset - layout.replaced_begin + layout.raw_size;
    const uint64_t tail = program.size - layout.replaced_end - (cut.end - cut.begin);
    const uint64_t total = head + middle + tail;
    if (total > SIZE_MAX || total > UINT32_MAX) return refused(ICON_REPLACE_TOO_LARGE);
    auto *bytes = static_cast<uint8_t *>(std::calloc(static_cast<std::size_t>(total), 1));
    if (bytes == nullptr) return kNoMemory;
    std::memcpy(bytes, in, static_cast<std::size_t>(head));
    std::memcpy(bytes + layout.raw_offset, section.bytes.get(), section.size);
    uint8_t *at = bytes + head + middle;
    // What followed the replaced part, in two pieces around the cut.
    const uint64_t after = layout.replaced_end;
    const uint64_t cut_begin = cut.end > cut.begin ? cut.begin : program.size;
    std::memcpy(at, in + after, static_cast<std::size_t>(cut_begin - after));
    at += cut_begin - after;
    if (cut.end > cut.begin)
        std::memcpy(at, in + cut.end, static_cast<std::size_t>(program.size - cut.end));
    const int64_t shift = static_cast<int64_t>(middle) -
                          static_cast<int64_t>(layout.replaced_end - layout.replaced_begin);

    const PeHeaders &h = program.pe.headers();
    uint8_t *coff = bytes + h.pe_offset;
    uint8_t *optional = bytes + h.optional_offset;
    uint32_t initialized = h.size_of_initialized_data;
    if (layout.in_place) {
        const PeSection &s = *layout.section;
        uint8_t *header = bytes + s.header_offset;
        put_u32(header + kSecVirtualSize, layout.virtual_size);
        put_u32(header + kSecSizeOfRawData, static_cast<uint32_t>(layout.raw_size));
        if ((s.characteristics & kScnInitializedData) != 0)
            initialized += static_cast<uint32_t>(layout.raw_size - s.raw_size);
    } else {
        uint8_t *header = bytes + h.section_table_offset + kSectionHeaderSize * h.section_count;
        std::memcpy(header, kRsrcName, sizeof kRsrcName);
        put_u32(header + kSecVirtualSize, section.size);
        put_u32(header + kSecVirtualAddress, layout.rva);
        put_u32(header + kSecSizeOfRawData, static_cast<uint32_t>(layout.raw_size));
        put_u32(header + kSecPointerToRawData, static_cast<uint32_t>(layout.raw_offset));
        put_u32(header + kSecCharacteristics, kScnInitializedData | kScnRead);
        put_u16(coff + kCoffNumberOfSections, static_cast<uint16_t>(h.section_count + 1));
        initialized += static_cast<uint32_t>(layout.raw_size);
    }
    put_u32(optional + kOptSizeOfInitializedData, initialized);
    put_u32(optional + kOptSizeOfImage, layout.image_size);
    uint8_t *directories = bytes + h.directories_offset;
    put_u32(directories + kDataDirectorySize * kDirectoryResource, layout.rva);
    put_u32(directories + kDataDirectorySize * kDirectoryResource + 4, section.size);
    if (drop_signature && h.directories_present > kDirectorySecurity)
        std::memset(directories + kDataDirectorySize * kDirectorySecurity, 0, kDataDirectorySize);
    // The symbol table moves with the bytes it lies in.
    const uint64_t symbols = h.symbol_table_offset;
    if (symbols != 0 && symbols >= facts.raw_end) {
        uint64_t moved = static_cast<uint64_t>(static_cast<int64_t>(symbols) + shift);
        if (cut.end > cut.begin && symbols >= cut.end) moved -= cut.end - cut.begin;
        put_u32(coff + kCoffPointerToSymbolTable, static_cast<uint32_t>(moved));
    }
    if (h.checksum != 0)
        put_u32(bytes + h.checksum_offset,
                pe_checksum(bytes, static_cast<std::size_t>(total), h.checksum_offset));
    *out = bytes;
    *out_size = static_cast<std::size_t>(total);
    return kDone;
}

[[nodiscard]] Failure replace(const uint8_t *program_data, std::size_t program_size,
                              const uint8_t *icon_data, std::size_t icon_size, const char *name,
                              int32_t language, uint32_t options, uint8_t **out,
                              std::size_t *out_size) noexcept {
    if (program_data == nullptr) program_size = 0;
    if (icon_data == nullptr) icon_size = 0;
    if (name == nullptr) return refused(ICON_REPLACE_BAD_NAME);
    if (language != ICON_LANGUAGE_ANY && (language < 0 || language > static_cast<int32_t>(kMaxId)))
        return refused(ICON_REPLACE_BAD_LANGUAGE);
    AskedName asked;
    if (const Failure f = parse_name(name, &asked); f.status != ICON_OK) return f;

    Program program;
    if (const Failure f = read_program(program_data, program_size, &program); f.status != ICON_OK)
        return f;
    const PeHeaders &h = program.pe.headers();
    if (!power_of_two(h.file_alignment) || !power_of_two(h.section_alignment))
        return {ICON_ERR_FORMAT, ICON_REPLACE_PROGRAM_DAMAGED};
    const bool drop_signature = (options & ICON_REPLACE_DROP_SIGNATURE) != 0;
    const bool signed_program = program.pe.directory(kDirectorySecurity).size != 0;
    if (signed_program && !drop_signature) return refused(ICON_REPLACE_SIGNED);
    FileFacts facts;
    if (const Failure f = file_facts(program, &facts); f.status != ICON_OK) return f;

    IconFile icon;
    const GroupKind &kind = (options & ICON_REPLACE_CURSOR) != 0 ? kCursorGroup : kIconGroup;
    if (const Failure f = read_icon(icon_data, icon_size, kind, &icon); f.status != ICON_OK)
        return f;

    NewTree tree;
    if (const Failure f = plan_tree(program, icon, kind, asked.name, language, &tree);
        f.status != ICON_OK)
        return f;
    Layout layout;
    SectionBytes section;
    if (const Failure f = place_tree(program, tree, facts, &layout, &section); f.status != ICON_OK)
        return f;
    const Cut cut = signed_program ? certificate_cut(program, facts) : Cut{};
    return assemble(program, layout, section, facts, cut, signed_program, out, out_size);
}

}  // namespace
}  // namespace iconlib::resources

extern "C" {

const char *icon_replace_reason_text(int reason) {
    switch (reason) {
        case ICON_REPLACE_DONE:
            return "done";
        case ICON_REPLACE_NOT_PE:
            return "not a PE program (16-bit and other files are not written)";
        case ICON_REPLACE_PROGRAM_DAMAGED:
            return "the program is damaged";
        case ICON_REPLACE_ICON_DAMAGED:
            return "the icon file is damaged";
        case ICON_REPLACE_NOT_ICON:
            return "not an icon file with images (a cursor file, or empty)";
        case ICON_REPLACE_BAD_NAME:
            return "not a group name (1 to 65535, or a UTF-8 name)";
        case ICON_REPLACE_BAD_LANGUAGE:
            return "not a language (0 to 65535)";
        case ICON_REPLACE_SIGNED:
            return "the program is signed";
        case ICON_REPLACE_LANGUAGE_NEEDED:
            return "the group has several languages";
        case ICON_REPLACE_NO_ROOM:
            return "no room in the program's headers for another section";
        case ICON_REPLACE_TOO_LARGE:
            return "the program would grow past the format's limits";
        case ICON_REPLACE_NO_MEMORY:
            return "out of memory";
        case ICON_REPLACE_NOT_CURSOR:
            return "not a cursor file with images (an icon file, or empty)";
        default:
            return "unknown reason";
    }
}

int icon_resources_replace(const uint8_t *program, size_t program_size, const uint8_t *icon,
                           size_t icon_size, const char *name, int32_t language, uint32_t options,
                           uint8_t **out, size_t *out_size, int32_t *reason) {
    uint8_t *bytes = nullptr;
    std::size_t size = 0;
    const iconlib::resources::Failure result = iconlib::resources::replace(
        program, program_size, icon, icon_size, name, language, options, &bytes, &size);
    if (out != nullptr) *out = bytes;
    if (out_size != nullptr) *out_size = size;
    if (out == nullptr || out_size == nullptr) std::free(bytes);
    if (reason != nullptr) *reason = result.reason;
    return result.status;
}

}  // extern "C"

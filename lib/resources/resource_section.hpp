// Writing a resource section: a flat list of resources (type, name,
// language, data) laid out as the three-level directory tree a Windows
// program carries.
//
// The on-disk form, all offsets relative to the start of the section:
//   directory table: Characteristics, TimeDateStamp (u32 each), MajorVersion,
//     MinorVersion, NumberOfNamedEntries, NumberOfIdEntries (u16 each), then
//     the entries: named ones first, then the integer ones;
//   entry: Name (u32: an id, or 0x80000000 | offset of a string) and
//     OffsetToData (u32: 0x80000000 | offset of a table one level down, or at
//     the third level the offset of a data entry);
//   string: a u16 count of UTF-16 code units and the units, not terminated;
//   data entry: OffsetToData (an RVA, not a section offset), Size, CodePage,
//     Reserved (u32 each).
// The system finds a resource by binary search in each table, so the order is
// part of the format: named entries by their code units (a prefix before the
// longer name), then ids from the smallest up.
#ifndef ICONLIB_RESOURCES_RESOURCE_SECTION_HPP
#define ICONLIB_RESOURCES_RESOURCE_SECTION_HPP

#include <cstddef>
#include <cstdint>

#include "../image/c_resources.hpp"

namespace iconlib::resources {

// A name at one level of the tree: an integer id, or a string of UTF-16LE
// code units (held by the caller; null units for an id).
struct WriteName {
    const uint8_t *units = nullptr;
    uint16_t length = 0;  // code units
    uint32_t id = 0;
    [[nodiscard]] bool named() const noexcept { return units != nullptr; }
};

// The header fields of a directory table that are not counts: the root's are
// kept from the old tree, the tables below it have them 0 (as resource
// compilers and linkers write them).
struct DirectoryStamp {
    uint32_t characteristics = 0;
    uint32_t time_date_stamp = 0;
    uint16_t major_version = 0;
    uint16_t minor_version = 0;
};

// One resource; data is held by the caller.
struct WriteLeaf {
    WriteName type;
    WriteName name;
    WriteName language;
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    uint32_t code_page = 0;
    uint32_t reserved = 0;
    uint32_t order = 0;  // breaks ties between equal keys: the earlier first
};

// The table order of two names: negative, 0 or positive.
[[nodiscard]] int compare_names(const WriteName &a, const WriteName &b) noexcept;
[[nodiscard]] bool names_equal(const WriteName &a, const WriteName &b) noexcept;

// Resource data starts at a multiple of this within the section (what
// resource compilers and linkers use; the system needs 4 for its u32 reads).
inline constexpr uint32_t kDataAlignment = 8;

// A laid-out section in storage of the C allocator.
struct SectionBytes {
    CPtr<uint8_t> bytes;
    uint32_t size = 0;
};

// Sorts leaves into table order and writes the section that starts at
// base_rva: directory tables breadth first (root, every type's table, every
// name's table), the data entries, the strings, then the data, each block at
// a multiple of kDataAlignment. ICON_OK, ICON_ERR_MEMORY, or ICON_ERR_FORMAT
// when the section would not fit the format's 31-bit offsets or would run
// past the 32-bit address space.
[[nodiscard]] int write_resource_section(WriteLeaf *leaves, std::size_t count,
                                         const DirectoryStamp &root, uint32_t base_rva,
                                         SectionBytes *out) noexcept;

}  // namespace iconlib::resources

#endif

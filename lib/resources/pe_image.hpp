// The inside of a Windows program or library as far as its resources need
// it: the headers and section table of a PE image (PE32 or PE32+, any machine
// type), and the resource tree of a PE or a 16-bit NE file read into a flat
// list of leaves (type, name, language, and where the data lies).
//
// Everything is read from bytes in memory that the caller keeps while these
// records are in use; nothing here points into them. Every offset and size the
// file gives is checked against the file before it is used, in 64-bit
// arithmetic. Statuses:
//   ICON_ERR_FORMAT  not such a file, or its structures contradict each other
//                    (a directory outside its section, a loop, a data entry
//                    where a directory must be, a fourth level);
//   ICON_ERR_READ    a structure the headers place inside the file is cut
//                    short by the end of the file;
//   ICON_ERR_MEMORY  no memory for the records.
#ifndef ICONLIB_RESOURCES_PE_IMAGE_HPP
#define ICONLIB_RESOURCES_PE_IMAGE_HPP

#include <cstddef>
#include <cstdint>

#include "../image/c_resources.hpp"
#include "c_array.hpp"

namespace iconlib::resources {

// Resource types that hold icons and cursors.
constexpr uint16_t kTypeCursor = 1;        // RT_CURSOR: one cursor image
constexpr uint16_t kTypeIcon = 3;          // RT_ICON: one icon image
constexpr uint16_t kTypeCursorGroup = 12;  // RT_GROUP_CURSOR: a cursor's directory
constexpr uint16_t kTypeIconGroup = 14;    // RT_GROUP_ICON: an icon's directory

// Optional header magic numbers.
constexpr uint16_t kMagicPe32 = 0x10b;
constexpr uint16_t kMagicPe32Plus = 0x20b;

// Data directory slots.
constexpr unsigned kDirectoryResource = 2;
constexpr unsigned kDirectorySecurity = 4;  // its "RVA" is a file offset

// Sizes of the file records.
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kDataDirectorySize = 8;
constexpr std::size_t kResourceDirectorySize = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::size_t kResourceDataEntrySize = 16;

enum class ExecutableKind { Pe32, Pe32Plus, Ne };

// One section header, decoded; header_offset is where its 40 bytes lie.
struct PeSection {
    uint8_t name[8];
    uint32_t virtual_size, virtual_address, raw_size, raw_offset;
    uint32_t relocations_offset, line_numbers_offset;
    uint16_t relocation_count, line_number_count;
    uint32_t characteristics;
    std::size_t header_offset;
};

struct PeDataDirectory {
    uint32_t rva, size;
};

// The PE headers: each value as stored, and the file offset of the fields a
// writer changes in place.
struct PeHeaders {
    uint32_t pe_offset;  // e_lfanew: where "PE\0\0" stands
    // COFF file header, at pe_offset + 4.
    uint16_t machine, section_count;
    uint32_t time_date_stamp, symbol_table_offset, symbol_count;
    uint16_t optional_size, characteristics;
    // Optional header, at optional_offset.
    std::size_t optional_offset;
    uint16_t magic;  // kMagicPe32 or kMagicPe32Plus
    uint32_t size_of_code, size_of_initialized_data, size_of_uninitialized_data;
    uint32_t section_alignment, file_alignment, size_of_image, size_of_headers;
    uint32_t checksum;
    std::size_t checksum_offset;  // file offset of CheckSum (optional header + 64)
    uint32_t directory_count;     // NumberOfRvaAndSizes as stored
    // Directories the optional header really holds: min(directory_count,
    // room in optional_size), from directories_offset.
    uint32_t directories_present;
    std::size_t directories_offset;
    std::size_t section_table_offset;  // optional_offset + optional_size
};

class PeImage {
  public:
    // Reads the DOS header, the PE headers and the section table. ICON_OK;
    // ICON_ERR_FORMAT when this is no PE image (no "MZ", no "PE\0\0", an
    // unknown optional header magic, an optional header too small for its
    // kind); ICON_ERR_READ when the headers or the section table run past the
    // end of the file; ICON_ERR_MEMORY.
    [[nodiscard]] int parse(const uint8_t *data, std::size_t size) noexcept;

    [[nodiscard]] const PeHeaders &headers() const noexcept { return headers_; }
    [[nodiscard]] ExecutableKind kind() const noexcept {
        return headers_.magic == kMagicPe32Plus ? ExecutableKind::Pe32Plus : ExecutableKind::Pe32;
    }
    [[nodiscard]] const PeSection *sections() const noexcept { return sections_.data(); }
    [[nodiscard]] std::size_t section_count() const noexcept { return sections_.size(); }
    // {0, 0} for a slot the optional header does not hold.
    [[nodiscard]] PeDataDirectory directory(unsigned index) const noexcept;

    // The section whose address range holds rva (its VirtualSize, or its raw
    // size when VirtualSize is 0), or null.
    [[nodiscard]] const PeSection *section_of(uint32_t rva) const noexcept;
    // Maps rva to a file offset: *offset, and in *in_section the bytes from
    // there to the end of what the section stores in the file (its raw data,
    // no further than its address range), and in *in_file as many of those as
    // the file really holds. An rva inside the headers (below SizeOfHeaders and
    // no section's) maps to itself. False when no section holds rva.
    [[nodiscard]] bool map(uint32_t rva, std::size_t *offset, uint64_t *in_section,
                           uint64_t *in_file) const noexcept;
    // Where a section's bytes start in the file: PointerToRawData, rounded
    // down to a multiple of 512 when FileAlignment is 512 or more, as the
    // loader (and pefile) read it.
    [[nodiscard]] uint32_t stored_at(const PeSection &section) const noexcept;

  private:
    std::size_t file_size_ = 0;
    PeHeaders headers_{};
    CArray<PeDataDirectory> directories_;
    CArray<PeSection> sections_;
    CArray<uint32_t> by_address_;  // section indices in address order
};

// A resource's type, name or language: an integer id, or a string (held in
// the tree's text pool at text, text_size bytes before its NUL, as UTF-8 with
// every code unit shown: U+0000 as "\0", a backslash as "\\", a surrogate
// left unpaired as "\uXXXX", so that two names differ in their text exactly
// when they differ in their units, and each can be typed back).
struct ResourceName {
    int32_t id;  // 0..65535, or -1 for a string
    uint32_t text, text_size;
    // A PE string name as stored: the file offset of its UTF-16LE code units
    // and their count (0 and 0 otherwise), so a writer keeps it unchanged.
    std::size_t units_offset;
    uint16_t units;
    // ICON_OK, or why the string is not whole: ICON_ERR_FORMAT when its count
    // runs past the resource section or into the tree's own tables (its
    // directories and data entries), ICON_ERR_READ when the file ends first.
    // The text then holds the units before that point.
    int status = 0;
};

// One resource: the path to it in the tree and where its bytes lie.
struct ResourceLeaf {
    ResourceName type, name, language;
    // PE: the file offset of its 16-byte data entry, and the entry's fields.
    // NE: the file offset of its 12-byte name record, data_rva 0, codepage 0.
    std::size_t entry_offset;
    uint32_t data_rva, size, codepage, reserved;
    // ICON_OK: the size bytes lie at file_offset. ICON_ERR_READ: the file
    // ends first; available bytes lie at file_offset. ICON_ERR_FORMAT: the
    // data lies outside every section (available 0).
    int status;
    std::size_t file_offset;
    uint32_t available;
};

// The resource directory header fields of the PE root directory.
struct ResourceRoot {
    uint32_t characteristics, time_date_stamp;
    uint16_t major_version, minor_version;
};

class ResourceTree {
  public:
    // The tree of a PE image whose headers pe has parsed from the same bytes.
    // No resource directory gives an empty tree and ICON_OK.
    [[nodiscard]] int read_pe(const uint8_t *data, std::size_t size, const PeImage &pe) noexcept;
    // The resource table of a 16-bit NE file: ne_offset is where "NE" stands.
    // Every resource has language 0.
    [[nodiscard]] int read_ne(const uint8_t *data, std::size_t size,
                              std::size_t ne_offset) noexcept;

    [[nodiscard]] const ResourceLeaf *leaves() const noexcept { return leaves_.data(); }
    [[nodiscard]] std::size_t leaf_count() const noexcept { return leaves_.size(); }
    // The UTF-8 text of a string name; "" for an integer one.
    [[nodiscard]] const char *text(const ResourceName &name) const noexcept;

    // PE: the root directory's file offset and RVA, its header fields, and the
    // bytes of the section from there (what directories may occupy).
    // NE: the resource table's offset, with rva 0, and the alignment shift.
    std::size_t root_offset = 0;
    uint32_t root_rva = 0;
    uint64_t area_size = 0;
    ResourceRoot root{};
    unsigned alignment_shift = 0;

  private:
    [[nodiscard]] bool add_text(const uint8_t *text, std::size_t units, bool wide,
                                ResourceName *name) noexcept;
    CArray<ResourceLeaf> leaves_;
    CArray<char> texts_;
};

// "MZ" at the start, and which kind of header e_lfanew leads to: ICON_OK with
// *kind and *header_offset, ICON_ERR_FORMAT (no MZ, or neither "PE\0\0" nor
// "NE" there) or ICON_ERR_READ (e_lfanew or the signature past the end).
[[nodiscard]] int sniff_executable(const uint8_t *data, std::size_t size, ExecutableKind *kind,
                                   std::size_t *header_offset) noexcept;

// Reads the resources of a PE or NE file: sniffs it, parses the PE headers
// into *pe (left empty for NE) and the tree into *tree.
[[nodiscard]] int read_resources(const uint8_t *data, std::size_t size, PeImage *pe,
                                 ResourceTree *tree) noexcept;

// UTF-16LE code units (unpaired surrogates become U+FFFD) appended as UTF-8.
[[nodiscard]] bool append_utf8_from_utf16(const uint8_t *units, std::size_t count,
                                          CArray<char> *out) noexcept;

// A resource name's UTF-16LE code units appended as ResourceName shows them:
// UTF-8, with "\0" for U+0000, "\\" for a backslash and "\uXXXX" (four
// lower-case hex digits) for an unpaired surrogate.
[[nodiscard]] bool append_name_from_utf16(const uint8_t *units, std::size_t count,
                                          CArray<char> *out) noexcept;

// The code units a name shown that way stands for, into out (UTF-16LE, at
// most 65535 units): the inverse of append_name_from_utf16. A backslash
// followed by anything else stands for itself. ICON_OK; ICON_ERR_FORMAT when
// text is not UTF-8 (or holds a surrogate in UTF-8) or gives more than 65535
// units; ICON_ERR_MEMORY.
[[nodiscard]] int name_units_from_text(const char *text, CArray<uint8_t> *out) noexcept;

}  // namespace iconlib::resources

#endif

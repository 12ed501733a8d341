// PE headers, the section table and the resource trees of PE and NE files.
//
// The PE resource tree has three levels of directories: types, names within
// a type, languages within a name; a language entry leads to a 16-byte data
// entry giving the data's RVA and size. Directory and string offsets count
// from the root directory; data RVAs go through the section table.
//
// What keeps a hostile tree linear and finite: every directory, with its
// entries, claims its bytes in a bitmap over the resource area, and a byte
// claimed twice (a directory reached a second time, or two directories that
// overlap) is damage. So the walk reads each byte of the area as a directory
// at most once, whatever the entry counts claim, and a loop ends at once. The
// depth is fixed: levels one and two must lead to directories, level three to
// data entries. String names are decoded once per distinct offset (entries
// may share a string), after the walk.
#include "pe_image.hpp"

#include <algorithm>
#include <cstring>

#include "../records/byte_order.hpp"
#include "iconlib/ico_records.h"

namespace iconlib::resources {
namespace {

constexpr uint8_t kMz[2] = {'M', 'Z'};
constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kLfanewOffset = 0x3c;
constexpr uint8_t kPeSignature[4] = {'P', 'E', 0, 0};
constexpr uint8_t kNeSignature[2] = {'N', 'E'};

// Where the optional header's fields stand (the two kinds differ from the
// 64-bit image base on).
constexpr std::size_t kOptSizeOfCode = 4, kOptSizeOfInitializedData = 8,
                      kOptSizeOfUninitializedData = 12, kOptSectionAlignment = 32,
                      kOptFileAlignment = 36, kOptSizeOfImage = 56, kOptSizeOfHeaders = 60,
                      kOptCheckSum = 64;
constexpr std::size_t kOptRvaCountPe32 = 92, kOptRvaCountPe32Plus = 108;

// The unit of the loader's rounding of a section's file offset.
constexpr uint32_t kSectorSize = 512;

// Entries with this bit set in their name word name a string; in their data
// word, a subdirectory.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr unsigned kLevels = 3;

// NE header: offsets of the resource table and of the resident-name table
// (which follows it), both from the NE header.
constexpr std::size_t kNeResourceTable = 0x24, kNeResidentNames = 0x26, kNeHeaderSize = 0x40;
constexpr std::size_t kNeTypeRecordSize = 8, kNeNameRecordSize = 12;
constexpr uint16_t kNeIntegerId = 0x8000;
// A larger alignment shift would move every resource past 4 GB.
constexpr unsigned kNeMaxShift = 31;

[[nodiscard]] bool fits(uint64_t offset, uint64_t length, uint64_t limit) {
    return offset <= limit && length <= limit - offset;
}

}  // namespace

int sniff_executable(const uint8_t *data, std::size_t size, ExecutableKind *kind,
                     std::size_t *header_offset) noexcept {
    if (size < 2 || std::memcmp(data, kMz, 2) != 0) return ICON_ERR_FORMAT;
    if (size < kDosHeaderSize) return ICON_ERR_READ;
    uint32_t lfanew = get_u32(data + kLfanewOffset);
    if (!fits(lfanew, 2, size)) return ICON_ERR_READ;
    const uint8_t *sig = data + lfanew;
    if (std::memcmp(sig, kNeSignature, 2) == 0) {
        *kind = ExecutableKind::Ne;
        *header_offset = lfanew;
        return ICON_OK;
    }
    if (std::memcmp(sig, kPeSignature, 2) != 0) return ICON_ERR_FORMAT;
    if (!fits(lfanew, 4, size)) return ICON_ERR_READ;
    if (std::memcmp(sig, kPeSignature, 4) != 0) return ICON_ERR_FORMAT;
    *kind = ExecutableKind::Pe32;  // PeImage::parse tells PE32 from PE32+
    *header_offset = lfanew;
    return ICON_OK;
}

int PeImage::parse(const uint8_t *data, std::size_t size) noexcept {
    headers_ = PeHeaders{};
    sections_.clear();
    directories_.clear();
    by_address_.clear();
    file_size_ = size;
    ExecutableKind sniffed;
    std::size_t pe_offset = 0;
    int status = sniff_executable(data, size, &sniffed, &pe_offset);
    if (status != ICON_OK) return status;
    if (sniffed != ExecutableKind::Pe32) return ICON_ERR_FORMAT;

    PeHeaders h{};
    h.pe_offset = static_cast<uint32_t>(pe_offset);
    const uint64_t coff = uint64_t{pe_offset} + 4;
    if (!fits(coff, kCoffHeaderSize, size)) return ICON_ERR_READ;
    const uint8_t *c = data + coff;
    h.machine = get_u16(c);
    h.section_count = get_u16(c + 2);
    h.time_date_stamp = get_u32(c + 4);
    h.symbol_table_offset = get_u32(c + 8);
    h.symbol_count = get_u32(c + 12);
    h.optional_size = get_u16(c + 16);
    h.characteristics = get_u16(c + 18);

    h.optional_offset = static_cast<std::size_t>(coff + kCoffHeaderSize);
    if (h.optional_size < 2) return ICON_ERR_FORMAT;
    if (!fits(h.optional_offset, 2, size)) return ICON_ERR_READ;
    const uint8_t *o = data + h.optional_offset;
    h.magic = get_u16(o);
    std::size_t count_at;
    if (h.magic == kMagicPe32) {
        count_at = kOptRvaCountPe32;
    } else if (h.magic == kMagicPe32Plus) {
        count_at = kOptRvaCountPe32Plus;
    } else {
        return ICON_ERR_FORMAT;
    }
    if (h.optional_size < count_at + 4) return ICON_ERR_FORMAT;
    if (!fits(h.optional_offset, h.optional_size, size)) return ICON_ERR_READ;
    h.size_of_code = get_u32(o + kOptSizeOfCode);
    h.size_of_initialized_data = get_u32(o + kOptSizeOfInitializedData);
    h.size_of_uninitialized_data = get_u32(o + kOptSizeOfUninitializedData);
    h.section_alignment = get_u32(o + kOptSectionAlignment);
    h.file_alignment = get_u32(o + kOptFileAlignment);
    h.size_of_image = get_u32(o + kOptSizeOfImage);
    h.size_of_headers = get_u32(o + kOptSizeOfHeaders);
    h.checksum = get_u32(o + kOptCheckSum);
    h.checksum_offset = h.optional_offset + kOptCheckSum;
    h.directory_count = get_u32(o + count_at);
    h.directories_offset = h.optional_offset + count_at + 4;
    const std::size_t room = (h.optional_size - (count_at + 4)) / kDataDirectorySize;
    h.directories_present =
        h.directory_count < room ? h.directory_count : static_cast<uint32_t>(room);
    if (!directories_.reserve(h.directories_present)) return ICON_ERR_MEMORY;
    for (uint32_t i = 0; i < h.directories_present; ++i) {
        const uint8_t *d = data + h.directories_offset + i * kDataDirectorySize;
        (void)directories_.push_back(PeDataDirectory{get_u32(d), get_u32(d + 4)});
    }

    h.section_table_offset = h.optional_offset + h.optional_size;
    if (!fits(h.section_table_offset, uint64_t{h.section_count} * kSectionHeaderSize, size))
        return ICON_ERR_READ;
    if (!sections_.reserve(h.section_count)) return ICON_ERR_MEMORY;
    for (uint32_t i = 0; i < h.section_count; ++i) {
        PeSection s{};
        s.header_offset = h.section_table_offset + i * kSectionHeaderSize;
        const uint8_t *p = data + s.header_offset;
        std::memcpy(s.name, p, sizeof s.name);
        s.virtual_size = get_u32(p + 8);
        s.virtual_address = get_u32(p + 12);
        s.raw_size = get_u32(p + 16);
        s.raw_offset = get_u32(p + 20);
        s.relocations_offset = get_u32(p + 24);
        s.line_numbers_offset = get_u32(p + 28);
        s.relocation_count = get_u16(p + 32);
        s.line_number_count = get_u16(p + 34);
        s.characteristics = get_u32(p + 36);
        (void)sections_.push_back(s);
    }
    // Lookups go by address: an index of the sections in address order, so a
    // lookup costs a binary search however many sections a file declares.
    if (!by_address_.reserve(sections_.size())) return ICON_ERR_MEMORY;
    for (uint32_t i = 0; i < sections_.size(); ++i) (void)by_address_.push_back(i);
    // (std::sort with the index as tie-break: stable without a buffer.)
    std::sort(by_address_.begin(), by_address_.end(), [this](uint32_t a, uint32_t b) {
        const uint32_t va = sections_[a].virtual_address, vb = sections_[b].virtual_address;
        return va != vb ? va < vb : a < b;
    });
    headers_ = h;
    return ICON_OK;
}

PeDataDirectory PeImage::directory(unsigned index) const noexcept {
    if (index >= directories_.size()) return PeDataDirectory{0, 0};
    return directories_[index];
}

const PeSection *PeImage::section_of(uint32_t rva) const noexcept {
    // The last section (in address order) that starts at or before rva; in a
    // well-formed image sections do not overlap, so it is the only candidate.
    const uint32_t *first = by_address_.begin();
    const uint32_t *last = by_address_.end();
    const uint32_t *after = std::upper_bound(first, last, rva, [this](uint32_t value, uint32_t i) {
        return value < sections_[i].virtual_address;
    });
    if (after == first) return nullptr;
    const PeSection &s = sections_[*(after - 1)];
    const uint32_t span = s.virtual_size ? s.virtual_size : s.raw_size;
    if (uint64_t{rva} - s.virtual_address >= span) return nullptr;
    return &s;
}

uint32_t PeImage::stored_at(const PeSection &s) const noexcept {
    // The loader reads a section from PointerToRawData rounded down to a
    // multiple of 512 whenever the file alignment is at least that.
    return headers_.file_alignment >= kSectorSize ? s.raw_offset & ~(kSectorSize - 1)
                                                  : s.raw_offset;
}

bool PeImage::map(uint32_t rva, std::size_t *offset, uint64_t *in_section,
                  uint64_t *in_file) const noexcept {
    uint64_t start = 0, stored = 0;
    if (const PeSection *s = section_of(rva)) {
        const uint32_t delta = rva - s->virtual_address;
        const uint32_t span = s->virtual_size ? s->virtual_size : s->raw_size;
        const uint32_t kept = std::min(span, s->raw_size);
        start = uint64_t{stored_at(*s)} + delta;
        stored = delta < kept ? kept - delta : 0;
    } else if (rva < headers_.size_of_headers) {
        start = rva;
        stored = headers_.size_of_headers - rva;
    } else {
        return false;
    }
    *offset = start < file_size_ ? static_cast<std::size_t>(start) : file_size_;
    *in_section = stored;
    *in_file = start < file_size_ ? std::min<uint64_t>(stored, file_size_ - start) : 0;
    return true;
}

bool append_utf8_from_utf16(const uint8_t *units, std::size_t count, CArray<char> *out) noexcept {
    char buffer[4];
    for (std::size_t i = 0; i < count; ++i) {
        uint32_t c = get_u16(units + 2 * i);
        if (c >= 0xd800 && c < 0xdc00 && i + 1 < count) {
            const uint32_t low = get_u16(units + 2 * (i + 1));
            if (low >= 0xdc00 && low < 0xe000) {
                c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                ++i;
            }
        }
        if (c >= 0xd800 && c < 0xe000) c = 0xfffd;  // a surrogate left unpaired
        std::size_t n;
        if (c < 0x80) {
            buffer[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            buffer[0] = static_cast<char>(0xc0 | (c >> 6));
            buffer[1] = static_cast<char>(0x80 | (c & 0x3f));
            n = 2;
        } else if (c < 0x10000) {
            buffer[0] = static_cast<char>(0xe0 | (c >> 12));
            buffer[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            buffer[2] = static_cast<char>(0x80 | (c & 0x3f));
            n = 3;
        } else {
            buffer[0] = static_cast<char>(0xf0 | (c >> 18));
            buffer[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            buffer[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            buffer[3] = static_cast<char>(0x80 | (c & 0x3f));
            n = 4;
        }
        if (!out->append(buffer, n)) return false;
    }
    return true;
}

bool append_name_from_utf16(const uint8_t *units, std::size_t count, CArray<char> *out) noexcept {
    constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < count;) {
        const uint32_t c = get_u16(units + 2 * i);
        bool ok = true;
        if (c == 0) {
            ok = out->append("\\0", 2);
        } else if (c == '\\') {
            ok = out->append("\\\\", 2);
        } else if (c >= 0xd800 && c < 0xdc00 && i + 1 < count &&
                   get_u16(units + 2 * (i + 1)) >= 0xdc00 &&
                   get_u16(units + 2 * (i + 1)) < 0xe000) {
            ok = append_utf8_from_utf16(units + 2 * i, 2, out);
            i += 2;
            if (!ok) return false;
            continue;
        } else if (c >= 0xd800 && c < 0xe000) {
            const char escape[6] = {
                '\\', 'u', kHex[c >> 12], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15], kHex[c & 15]};
            ok = out->append(escape, sizeof escape);
        } else {
            ok = append_utf8_from_utf16(units + 2 * i, 1, out);
        }
        if (!ok) return false;
        ++i;
    }
    return true;
}

namespace {

[[nodiscard]] int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int name_units_from_text(const char *text, CArray<uint8_t> *out) noexcept {
    const auto *in = reinterpret_cast<const uint8_t *>(text);
    const std::size_t length = std::strlen(text);
    std::size_t units = 0;
    int status = ICON_OK;
    const auto unit = [&](uint32_t u) {
        if (units == UINT16_MAX) {
            status = ICON_ERR_FORMAT;
            return false;
        }
        ++units;
        const uint8_t two[2] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)};
        if (!out->append(two, 2)) status = ICON_ERR_MEMORY;
        return status == ICON_OK;
    };
    for (std::size_t i = 0; i < length;) {
        const uint8_t lead = in[i];
        if (lead == '\\' && i + 1 < length) {
            const char next = text[i + 1];
            if (next == '\\' || next == '0') {
                if (!unit(next == '0' ? 0 : '\\')) return status;
                i += 2;
                continue;
            }
            if (next == 'u' && i + 6 <= length) {
                int value = 0;
                for (std::size_t k = 2; k < 6 && value >= 0; ++k) {
                    const int d = hex_digit(text[i + k]);
                    value = d < 0 ? -1 : value * 16 + d;
                }
                if (value >= 0) {
                    if (!unit(static_cast<uint32_t>(value))) return status;
                    i += 6;
                    continue;
                }
            }
        }
        uint32_t code = 0;
        std::size_t extra = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            code = lead;
        } else if (lead >= 0xc2 && lead < 0xe0) {
            code = lead & 0x1fu, extra = 1, least = 0x80;
        } else if (lead >= 0xe0 && lead < 0xf0) {
            code = lead & 0x0fu, extra = 2, least = 0x800;
        } else if (lead >= 0xf0 && lead < 0xf5) {
            code = lead & 0x07u, extra = 3, least = 0x10000;
        } else {
            return ICON_ERR_FORMAT;
        }
        if (extra > length - i - 1) return ICON_ERR_FORMAT;
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((in[i + k] & 0xc0u) != 0x80u) return ICON_ERR_FORMAT;
            code = code << 6 | (in[i + k] & 0x3fu);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code < 0xe000))
            return ICON_ERR_FORMAT;
        i += 1 + extra;
        if (code >= 0x10000) {
            code -= 0x10000;
            if (!unit(0xd800 + (code >> 10)) || !unit(0xdc00 + (code & 0x3ffu))) return status;
        } else if (!unit(code)) {
            return status;
        }
    }
    return ICON_OK;
}

const char *ResourceTree::text(const ResourceName &name) const noexcept {
    if (name.id >= 0 || texts_.empty()) return "";
    return texts_.data() + name.text;
}

// Appends a name's text (UTF-16LE units, or 8-bit Latin-1 characters when
// not wide) and its NUL to the pool, and points name at it.
bool ResourceTree::add_text(const uint8_t *text, std::size_t units, bool wide,
                            ResourceName *name) noexcept {
    const std::size_t start = texts_.size();
    if (wide) {
        if (!append_name_from_utf16(text, units, &texts_)) return false;
    } else {
        for (std::size_t i = 0; i < units; ++i) {
            const uint8_t c = text[i];
            // Shown as a wide name's units are.
            if (c == 0 || c == '\\') {
                if (!texts_.append(c == 0 ? "\\0" : "\\\\", 2)) return false;
                continue;
            }
            const char two[2] = {static_cast<char>(0xc0 | (c >> 6)),
                                 static_cast<char>(0x80 | (c & 0x3f))};
            if (c < 0x80 ? !texts_.push_back(static_cast<char>(c)) : !texts_.append(two, 2))
                return false;
        }
    }
    if (!texts_.push_back('\0')) return false;
    if (texts_.size() - 1 - start > UINT32_MAX || start > UINT32_MAX) return false;
    name->id = -1;
    name->text = static_cast<uint32_t>(start);
    name->text_size = static_cast<uint32_t>(texts_.size() - 1 - start);
    return true;
}

namespace {

// The walk over a PE resource tree. Offsets are from the root directory;
// section_bytes is how far the resource section's stored data runs from
// there, file_bytes how much of it the file holds.
class TreeWalk {
  public:
    TreeWalk(const uint8_t *area, uint64_t section_bytes, uint64_t file_bytes)
        : area_(area), section_bytes_(section_bytes), file_bytes_(file_bytes) {}

    [[nodiscard]] bool init() noexcept {
        claimed_ = c_calloc<uint8_t>(static_cast<std::size_t>(file_bytes_ / 8 + 1));
        return claimed_ != nullptr;
    }

    // ICON_OK when length bytes at offset lie in the area, else why not.
    [[nodiscard]] int check(uint64_t offset, uint64_t length) const noexcept {
        if (!fits(offset, length, section_bytes_)) return ICON_ERR_FORMAT;
        if (!fits(offset, length, file_bytes_)) return ICON_ERR_READ;
        return ICON_OK;
    }

    // Marks bytes as a directory's; a byte marked before means a loop or two
    // directories sharing bytes.
    [[nodiscard]] bool claim(uint64_t offset, uint64_t length) noexcept {
        uint8_t *bits = claimed_.get();
        for (uint64_t i = offset; i < offset + length; ++i) {
            const uint8_t bit = static_cast<uint8_t>(1u << (i & 7));
            if (bits[i >> 3] & bit) return false;
            bits[i >> 3] |= bit;
        }
        return true;
    }

    const uint8_t *area_;
    uint64_t section_bytes_, file_bytes_;
    CPtr<uint8_t> claimed_;
};

// A string name met in the walk: where its text stands, and which name of
// which leaf (leaf index times three plus the level) it is.
struct PendingName {
    uint32_t offset;
    std::size_t slot;
};

// Bytes of the area the tree's own tables take: a directory with its
// entries, or a data entry.
struct TableSpan {
    uint64_t begin, end;
};

struct PeWalkState {
    TreeWalk walk;
    const PeImage &pe;
    std::size_t area_offset;  // file offset of the root directory
    CArray<ResourceLeaf> *leaves;
    CArray<PendingName> pending;
    CArray<TableSpan> tables;
};

[[nodiscard]] int walk_directory(PeWalkState &st, uint32_t offset, unsigned level,
                                 ResourceName path[kLevels]) noexcept {
    int status = st.walk.check(offset, kResourceDirectorySize);
    if (status != ICON_OK) return status;
    const uint8_t *d = st.walk.area_ + offset;
    const uint32_t entries = uint32_t{get_u16(d + 12)} + get_u16(d + 14);
    const uint64_t length = kResourceDirectorySize + uint64_t{entries} * kResourceEntrySize;
    status = st.walk.check(offset, length);
    if (status != ICON_OK) return status;
    if (!st.walk.claim(offset, length)) return ICON_ERR_FORMAT;
    if (!st.tables.push_back(TableSpan{offset, offset + length})) return ICON_ERR_MEMORY;

    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t *e = d + kResourceDirectorySize + i * kResourceEntrySize;
        const uint32_t name_word = get_u32(e);
        const uint32_t data_word = get_u32(e + 4);
        ResourceName name{};
        if (name_word & kHighBit) {
            name.id = -2;  // a string, decoded after the walk
            name.text = name_word & ~kHighBit;
        } else {
            name.id = static_cast<int32_t>(name_word & 0xffffu);
        }
        path[level] = name;
        const bool to_directory = (data_word & kHighBit) != 0;
        if (level + 1 < kLevels) {
            if (!to_directory) return ICON_ERR_FORMAT;
            status = walk_directory(st, data_word & ~kHighBit, level + 1, path);
            if (status != ICON_OK) return status;
            continue;
        }
        if (to_directory) return ICON_ERR_FORMAT;  // a fourth level
        status = st.walk.check(data_word, kResourceDataEntrySize);
        if (status != ICON_OK) return status;
        if (!st.tables.push_back(
                TableSpan{data_word, uint64_t{data_word} + kResourceDataEntrySize}))
            return ICON_ERR_MEMORY;
        const uint8_t *de = st.walk.area_ + data_word;
        ResourceLeaf leaf{};
        leaf.type = path[0];
        leaf.name = path[1];
        leaf.language = path[2];
        leaf.entry_offset = st.area_offset + data_word;
        leaf.data_rva = get_u32(de);
        leaf.size = get_u32(de + 4);
        leaf.codepage = get_u32(de + 8);
        leaf.reserved = get_u32(de + 12);
        std::size_t at = 0;
        uint64_t in_section = 0, in_file = 0;
        if (!st.pe.map(leaf.data_rva, &at, &in_section, &in_file)) {
            leaf.status = ICON_ERR_FORMAT;
        } else if (leaf.size <= in_file) {
            leaf.status = ICON_OK;
            leaf.file_offset = at;
            leaf.available = leaf.size;
        } else {
            // Cut short by the end of the file, or running past its section.
            leaf.status = in_file < in_section ? ICON_ERR_READ : ICON_ERR_FORMAT;
            leaf.file_offset = at;
            leaf.available = static_cast<uint32_t>(in_file);
        }
        const std::size_t index = st.leaves->size();
        if (!st.leaves->push_back(leaf)) return ICON_ERR_MEMORY;
        for (unsigned l = 0; l < kLevels; ++l) {
            if (path[l].id == -2 && !st.pending.push_back(PendingName{path[l].text, index * 3 + l}))
                return ICON_ERR_MEMORY;
        }
    }
    return ICON_OK;
}

[[nodiscard]] ResourceName &name_slot(ResourceLeaf &leaf, std::size_t level) {
    return level == 0 ? leaf.type : level == 1 ? leaf.name : leaf.language;
}

}  // namespace

int ResourceTree::read_pe(const uint8_t *data, std::size_t, const PeImage &pe) noexcept {
    leaves_.clear();
    texts_.clear();
    const PeDataDirectory dir = pe.directory(kDirectoryResource);
    if (dir.rva == 0 || dir.size == 0) return ICON_OK;
    std::size_t area_offset = 0;
    uint64_t in_section = 0, in_file = 0;
    if (!pe.map(dir.rva, &area_offset, &in_section, &in_file)) return ICON_ERR_FORMAT;
    root_offset = area_offset;
    root_rva = dir.rva;
    area_size = in_section;

    PeWalkState st{TreeWalk(data + area_offset, in_section, in_file),
                   pe,
                   area_offset,
                   &leaves_,
                   CArray<PendingName>(),
                   CArray<TableSpan>()};
    if (!st.walk.init()) return ICON_ERR_MEMORY;
    int status = st.walk.check(0, kResourceDirectorySize);
    if (status != ICON_OK) return status;
    const uint8_t *r = data + area_offset;
    root = ResourceRoot{get_u32(r), get_u32(r + 4), get_u16(r + 8), get_u16(r + 10)};
    ResourceName path[kLevels] = {};
    status = walk_directory(st, 0, 0, path);
    if (status != ICON_OK) return status;

    // The tables by where they start, each end made the furthest any table
    // before it reaches: a string runs into a table when one starts inside
    // it or one before it reaches past its start.
    std::sort(st.tables.begin(), st.tables.end(),
              [](const TableSpan &a, const TableSpan &b) { return a.begin < b.begin; });
    for (std::size_t i = 1; i < st.tables.size(); ++i)
        st.tables[i].end = std::max(st.tables[i].end, st.tables[i - 1].end);
    // Where the bytes from begin to end first meet a table (end if nowhere).
    const auto first_table_byte = [&st](uint64_t begin, uint64_t end) -> uint64_t {
        const TableSpan *first =
            std::lower_bound(st.tables.begin(), st.tables.end(), begin,
                             [](const TableSpan &t, uint64_t at) { return t.begin < at; });
        if (first != st.tables.begin() && (first - 1)->end > begin) return begin;
        if (first != st.tables.end() && first->begin < end) return first->begin;
        return end;
    };

    // Each distinct string once: a u16 count of UTF-16 units, then the units.
    // The count word must lie in the area (else the entry points nowhere and
    // the tree is damaged); units that run past the section, the file or into
    // the tables leave the name damaged, its units up to there kept.
    std::sort(st.pending.begin(), st.pending.end(),
              [](const PendingName &a, const PendingName &b) { return a.offset < b.offset; });
    ResourceName decoded{};
    for (std::size_t i = 0; i < st.pending.size(); ++i) {
        const PendingName &p = st.pending[i];
        if (i == 0 || p.offset != st.pending[i - 1].offset) {
            status = st.walk.check(p.offset, 2);
            if (status != ICON_OK) return status;
            const uint16_t units = get_u16(st.walk.area_ + p.offset);
            const uint64_t begin = uint64_t{p.offset} + 2, end = begin + uint64_t{units} * 2;
            const uint64_t table = first_table_byte(p.offset, end);
            uint64_t whole_end = std::min({end, table, in_section, in_file});
            int name_status = ICON_OK;
            if (table < end || in_section < end)
                name_status = ICON_ERR_FORMAT;
            else if (in_file < end)
                name_status = ICON_ERR_READ;
            const uint64_t whole = whole_end > begin ? (whole_end - begin) / 2 : 0;
            if (!add_text(st.walk.area_ + begin, static_cast<std::size_t>(whole), true, &decoded))
                return ICON_ERR_MEMORY;
            decoded.units_offset = root_offset + p.offset + 2;
            decoded.units = static_cast<uint16_t>(whole);
            decoded.status = name_status;
        }
        name_slot(leaves_[p.slot / 3], p.slot % 3) = decoded;
    }
    return ICON_OK;
}

int ResourceTree::read_ne(const uint8_t *data, std::size_t size, std::size_t ne_offset) noexcept {
    leaves_.clear();
    texts_.clear();
    if (!fits(ne_offset, kNeHeaderSize, size)) return ICON_ERR_READ;
    const uint8_t *ne = data + ne_offset;
    const uint16_t table_at = get_u16(ne + kNeResourceTable);
    const uint16_t names_at = get_u16(ne + kNeResidentNames);
    if (table_at == names_at) return ICON_OK;  // no resource table
    if (names_at < table_at) return ICON_ERR_FORMAT;
    const uint64_t table = uint64_t{ne_offset} + table_at;
    const uint64_t table_size = names_at - table_at;
    root_offset = static_cast<std::size_t>(std::min<uint64_t>(table, size));
    area_size = table_size;
    // ICON_OK when length bytes at offset (from the table) lie in the table.
    auto check = [&](uint64_t offset, uint64_t length) -> int {
        if (!fits(offset, length, table_size)) return ICON_ERR_FORMAT;
        if (!fits(table + offset, length, size)) return ICON_ERR_READ;
        return ICON_OK;
    };
    int status = check(0, 2);
    if (status != ICON_OK) return status;
    const uint8_t *t = data + table;
    alignment_shift = get_u16(t);
    if (alignment_shift > kNeMaxShift) return ICON_ERR_FORMAT;

    // A type or name word: an integer id with the top bit, else the offset of a
    // counted 8-bit string in the table.
    auto read_name = [&](uint16_t word, ResourceName *name) -> int {
        if (word & kNeIntegerId) {
            *name = ResourceName{static_cast<int32_t>(word & ~kNeIntegerId), 0, 0, 0, 0};
            return ICON_OK;
        }
        int s = check(word, 1);
        if (s != ICON_OK) return s;
        const uint8_t length = t[word];
        s = check(uint64_t{word} + 1, length);
        if (s != ICON_OK) return s;
        return add_text(t + word + 1, length, false, name) ? ICON_OK : ICON_ERR_MEMORY;
    };

    // Type records follow the shift: id, count, 4 reserved bytes, then count
    // name records of 12 bytes; a type id of 0 ends the list. Each record is
    // read once, in order, so the cost is the table's size.
    uint64_t at = 2;
    for (;;) {
        status = check(at, 2);
        if (status != ICON_OK) return status;
        const uint16_t type_word = get_u16(t + at);
        if (type_word == 0) break;
        status = check(at, kNeTypeRecordSize);
        if (status != ICON_OK) return status;
        const uint16_t count = get_u16(t + at + 2);
        at += kNeTypeRecordSize;
        status = check(at, uint64_t{count} * kNeNameRecordSize);
        if (status != ICON_OK) return status;
        ResourceName type{};
        status = read_name(type_word, &type);
        if (status != ICON_OK) return status;
        for (uint16_t i = 0; i < count; ++i, at += kNeNameRecordSize) {
            const uint8_t *r = t + at;
            ResourceLeaf leaf{};
            leaf.type = type;
            status = read_name(get_u16(r + 6), &leaf.name);
            if (status != ICON_OK) return status;
            leaf.language = ResourceName{0, 0, 0, 0, 0};
            leaf.entry_offset = static_cast<std::size_t>(table + at);
            const uint64_t offset = uint64_t{get_u16(r)} << alignment_shift;
            const uint64_t length = uint64_t{get_u16(r + 2)} << alignment_shift;
            if (length > UINT32_MAX || offset > SIZE_MAX) {
                leaf.status = ICON_ERR_FORMAT;
            } else if (fits(offset, length, size)) {
                leaf.status = ICON_OK;
                leaf.file_offset = static_cast<std::size_t>(offset);
                leaf.size = leaf.available = static_cast<uint32_t>(length);
            } else {
                leaf.status = ICON_ERR_READ;
                leaf.size = static_cast<uint32_t>(length);
                leaf.file_offset = static_cast<std::size_t>(std::min<uint64_t>(offset, size));
                leaf.available = static_cast<uint32_t>(size - leaf.file_offset);
            }
            if (!leaves_.push_back(leaf)) return ICON_ERR_MEMORY;
        }
    }
    return ICON_OK;
}

int read_resources(const uint8_t *data, std::size_t size, PeImage *pe,
                   ResourceTree *tree) noexcept {
    ExecutableKind kind;
    std::size_t header_offset = 0;
    int status = sniff_executable(data, size, &kind, &header_offset);
    if (status != ICON_OK) return status;
    if (kind == ExecutableKind::Ne) return tree->read_ne(data, size, header_offset);
    status = pe->parse(data, size);
    if (status != ICON_OK) return status;
    return tree->read_pe(data, size, *pe);
}

}  // namespace iconlib::resources

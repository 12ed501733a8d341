// The rules the Windows loader holds a PE image to before it maps it, checked
// on the bytes alone (no part of the library is used), for every program the
// tests and the fuzz target write.
//
// The loader maps the headers and then each section at its VirtualAddress,
// one after the other with no gap, and refuses an image that breaks any of:
//   - SectionAlignment and FileAlignment are powers of two, FileAlignment at
//     most SectionAlignment; below a page (4096) both are equal and every
//     section's file offset is its address; else FileAlignment is 512 to 64K;
//   - SizeOfHeaders is a multiple of FileAlignment, holds the section table
//     and ends before the first section's raw data;
//   - the first section starts at SizeOfHeaders rounded up to
//     SectionAlignment, each other one where the one before it ends (its
//     VirtualAddress plus its VirtualSize, or its SizeOfRawData where
//     VirtualSize is 0, rounded up to SectionAlignment);
//   - SizeOfImage is where the last section ends, so rounded;
//   - each section's raw data starts at a multiple of FileAlignment, is a
//     multiple of it long, and lies inside the file;
//   - each data directory lies whole inside one section's range or the
//     headers (the security directory, a file offset, inside the file).
// checksum_fault checks the CheckSum field on its own.
#ifndef ICONLIB_TESTS_SUPPORT_PE_RULES_HPP
#define ICONLIB_TESTS_SUPPORT_PE_RULES_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace test_support {

namespace pe_rules_detail {

inline uint32_t u16(const uint8_t *p) {
    return static_cast<uint32_t>(p[0] | p[1] << 8);
}
inline uint32_t u32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t round_up(uint64_t value, uint64_t to) {
    return (value + to - 1) / to * to;
}
inline bool power_of_two(uint64_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}
inline std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(v));
    return text;
}

// The PE checksum: the file as 16-bit words (the CheckSum field read as 0)
// summed with the carries folded back in, plus the file's length.
inline uint32_t checksum(const uint8_t *data, std::size_t size, std::size_t field) {
    uint64_t sum = 0;
    for (std::size_t i = 0; i < size; i += 2) {
        uint32_t word = data[i] | (i + 1 < size ? data[i + 1] << 8 : 0);
        if (i >= field && i < field + 4) word = 0;
        sum += word;
        sum = (sum & 0xffff) + (sum >> 16);
    }
    sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint32_t>(sum + size);
}

}  // namespace pe_rules_detail

// Every rule the image in data (size bytes) breaks, one text each; empty when
// the loader would map it. An image whose headers cannot be read at all gives
// one fault saying so.
inline std::vector<std::string> loader_faults(const uint8_t *data, std::size_t size) {
    using namespace pe_rules_detail;
    std::vector<std::string> faults;
    const auto fault = [&faults](std::string text) { faults.push_back(std::move(text)); };
    if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return {"no MZ header"};
    const uint64_t pe = u32(data + 0x3c);
    if (pe + 24 > size || u32(data + pe) != 0x4550) return {"no PE header"};
    const uint32_t sections = u16(data + pe + 6);
    const uint32_t optional_size = u16(data + pe + 20);
    const uint64_t opt = pe + 24;
    if (opt + optional_size > size || optional_size < 2) return {"optional header cut short"};
    const uint32_t magic = u16(data + opt);
    const bool plus = magic == 0x20b;
    if (magic != 0x10b && !plus) return {"unknown optional header magic " + hex(magic)};
    const uint64_t directories_at = opt + (plus ? 112 : 96);
    if (optional_size < (plus ? 112u : 96u)) return {"optional header too small"};
    const uint32_t section_alignment = u32(data + opt + 32);
    const uint32_t file_alignment = u32(data + opt + 36);
    const uint32_t size_of_image = u32(data + opt + 56);
    const uint32_t size_of_headers = u32(data + opt + 60);
    const uint32_t directory_count = u32(data + opt + (plus ? 108 : 92));
    const uint64_t table = opt + optional_size;
    const uint64_t table_end = table + 40ull * sections;
    if (table_end > size) return {"section table past the end of the file"};

    if (!power_of_two(section_alignment) || !power_of_two(file_alignment)) {
        fault("SectionAlignment " + hex(section_alignment) + " or FileAlignment " +
              hex(file_alignment) + " not a power of two");
        return faults;
    }
    const bool low = section_alignment < 4096;
    if (file_alignment > section_alignment)
        fault("FileAlignment " + hex(file_alignment) + " above SectionAlignment");
    else if (low && file_alignment != section_alignment)
        fault("SectionAlignment below a page but FileAlignment differs");
    else if (!low && (file_alignment < 512 || file_alignment > 65536))
        fault("FileAlignment " + hex(file_alignment) + " outside 512 to 64K");
    if (size_of_headers % file_alignment != 0)
        fault("SizeOfHeaders " + hex(size_of_headers) + " not a multiple of FileAlignment");
    if (size_of_headers < table_end) fault("SizeOfHeaders ends inside the section table");

    struct Range {
        uint64_t begin, end;
    };
    std::vector<Range> ranges;
    uint64_t expected = round_up(size_of_headers, section_alignment);
    for (uint32_t i = 0; i < sections; ++i) {
        const uint8_t *s = data + table + 40ull * i;
        std::string name = "section " + std::to_string(i) + " ";
        for (int k = 0; k < 8 && s[k] != 0; ++k) name += static_cast<char>(s[k]);
        const uint64_t virtual_size = u32(s + 8), address = u32(s + 12);
        const uint64_t raw_size = u32(s + 16), raw_offset = u32(s + 20);
        const uint64_t span = virtual_size != 0 ? virtual_size : raw_size;
        if (address != expected)
            fault(name + " at " + hex(address) + ", where the one before it ends at " +
                  hex(expected));
        expected = round_up(address + span, section_alignment);
        ranges.push_back({address, address + span});
        if (raw_size == 0) continue;
        if (raw_offset % file_alignment != 0)
            fault(name + " raw data at " + hex(raw_offset) + ", not a multiple of FileAlignment");
        if (raw_size % file_alignment != 0)
            fault(name + " SizeOfRawData " + hex(raw_size) + " not a multiple of FileAlignment");
        if (raw_offset + raw_size > size)
            fault(name + " raw data " + hex(raw_offset) + " + " + hex(raw_size) +
                  " past the end of the file (" + hex(size) + ")");
        if (raw_offset < size_of_headers) fault(name + " raw data inside the headers");
        if (low && raw_offset != address)
            fault(name + " below a page of alignment but stored away from its address");
    }
    if (size_of_image != expected)
        fault("SizeOfImage " + hex(size_of_image) + ", the last section ends at " + hex(expected));

    const uint32_t present = std::min<uint32_t>(
        directory_count, static_cast<uint32_t>((opt + optional_size - directories_at) / 8));
    for (uint32_t d = 0; d < present; ++d) {
        const uint64_t rva = u32(data + directories_at + 8 * d);
        const uint64_t length = u32(data + directories_at + 8 * d + 4);
        if (length == 0) continue;
        const std::string name = "data directory " + std::to_string(d);
        if (d == 4) {  // the certificate table: a file offset
            if (rva + length > size) fault(name + " past the end of the file");
            continue;
        }
        bool inside = rva + length <= size_of_headers;
        for (const Range &r : ranges) inside = inside || (rva >= r.begin && rva + length <= r.end);
        if (!inside) fault(name + " " + hex(rva) + " + " + hex(length) + " not inside one section");
    }
    return faults;
}

// The checksum rule apart, as the loader checks it only for drivers and boot
// images (Wine's own programs carry stale ones): "" when CheckSum is 0 or
// the image's checksum, else what it is and should be.
inline std::string checksum_fault(const uint8_t *data, std::size_t size) {
    using namespace pe_rules_detail;
    if (size < 0x40) return "no MZ header";
    const uint64_t pe = u32(data + 0x3c);
    if (pe + 24 + 68 > size) return "no optional header";
    const uint64_t field = pe + 24 + 64;
    const uint32_t stored = u32(data + field);
    if (stored == 0) return "";
    const uint32_t sum = checksum(data, size, static_cast<std::size_t>(field));
    return sum == stored ? "" : "CheckSum " + hex(stored) + ", the image sums to " + hex(sum);
}
// Whether the image has a CheckSum other than 0.
inline bool has_checksum(const uint8_t *data, std::size_t size) {
    using namespace pe_rules_detail;
    if (size < 0x40) return false;
    const uint64_t pe = u32(data + 0x3c);
    return pe + 24 + 68 <= size && u32(data + pe + 24 + 64) != 0;
}
inline std::string checksum_fault(const std::vector<uint8_t> &image) {
    return checksum_fault(image.data(), image.size());
}

inline std::vector<std::string> loader_faults(const std::vector<uint8_t> &image) {
    return loader_faults(image.data(), image.size());
}

// The faults as one text, a line each (for a test's failure message).
inline std::string faults_text(const std::vector<std::string> &faults) {
    std::string text;
    for (const std::string &f : faults) text += f + "\n";
    return text;
}

}  // namespace test_support

#endif

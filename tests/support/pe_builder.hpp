// Small PE and NE files built in a test, for damage no linker makes.
//
// pe_file() wraps the bytes of a resource section in the least PE32+ (or
// PE32) image a reader accepts: DOS header, "PE\0\0", COFF header, optional
// header with 16 data directories, one section ".rsrc" at RVA 0x1000 stored
// at file offset 0x200. ResourceTreeBuilder lays out a well-formed three-level
// tree (directories, then strings, then data entries, then data) from a list
// of resources, so a test can build a sound file and then break one field.
#ifndef ICONLIB_TESTS_SUPPORT_PE_BUILDER_HPP
#define ICONLIB_TESTS_SUPPORT_PE_BUILDER_HPP

#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace test_support {

using Bytes = std::vector<uint8_t>;

// The whole content of a file (empty when it cannot be read).
inline Bytes read_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void put16(Bytes &b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Bytes &b, size_t at, uint32_t v) {
    put16(b, at, v & 0xffff);
    put16(b, at + 2, v >> 16);
}
inline uint32_t get32(const Bytes &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

constexpr uint32_t kRsrcRva = 0x1000;
constexpr uint32_t kRsrcFileOffset = 0x200;
constexpr size_t kPeOffset = 0x40;
constexpr size_t kOptionalOffset = kPeOffset + 24;

// Where the fields of pe_file()'s image stand, for tests that break them.
struct PeLayout {
    size_t section_count_at = kPeOffset + 6;
    size_t resource_directory_at;  // RVA, then size
    size_t section_header_at;      // 40 bytes: name, vsize, va, raw size, raw offset...
};

inline PeLayout pe_layout(bool plus = true) {
    PeLayout l;
    const size_t optional_size = plus ? 240 : 224;
    const size_t directories = kOptionalOffset + (plus ? 112 : 96);
    l.resource_directory_at = directories + 2 * 8;
    l.section_header_at = kOptionalOffset + optional_size;
    return l;
}

// A PE image whose only section holds rsrc (at kRsrcRva, file offset
// kRsrcFileOffset), with the resource directory pointing at its start.
inline Bytes pe_file(const Bytes &rsrc, bool plus = true) {
    Bytes f(kRsrcFileOffset, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put32(f, 0x3c, kPeOffset);
    f[kPeOffset] = 'P';
    f[kPeOffset + 1] = 'E';
    const size_t coff = kPeOffset + 4;
    put16(f, coff, plus ? 0x8664 : 0x14c);  // machine
    put16(f, coff + 2, 1);                  // sections
    const size_t optional_size = plus ? 240 : 224;
    put16(f, coff + 16, static_cast<uint32_t>(optional_size));
    put16(f, coff + 18, 0x2022);  // DLL, executable, large address aware
    const size_t o = kOptionalOffset;
    put16(f, o, plus ? 0x20b : 0x10b);
    put32(f, o + 32, 0x1000);  // section alignment
    put32(f, o + 36, 0x200);   // file alignment
    const uint32_t raw = static_cast<uint32_t>((rsrc.size() + 0x1ff) & ~size_t{0x1ff});
    put32(f, o + 56, kRsrcRva + ((raw + 0xfff) & ~0xfffu));  // size of image
    put32(f, o + 60, kRsrcFileOffset);                       // size of headers
    put32(f, o + (plus ? 108 : 92), 16);                     // data directories
    const PeLayout l = pe_layout(plus);
    put32(f, l.resource_directory_at, kRsrcRva);
    put32(f, l.resource_directory_at + 4, static_cast<uint32_t>(rsrc.size()));
    const size_t s = l.section_header_at;
    const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    for (int i = 0; i < 8; ++i) f[s + i] = static_cast<uint8_t>(name[i]);
    put32(f, s + 8, static_cast<uint32_t>(rsrc.size()));  // virtual size
    put32(f, s + 12, kRsrcRva);
    put32(f, s + 16, raw);
    put32(f, s + 20, kRsrcFileOffset);
    put32(f, s + 36, 0x40000040);  // initialised data, readable
    f.insert(f.end(), rsrc.begin(), rsrc.end());
    f.resize(kRsrcFileOffset + raw, 0);
    return f;
}

// A resource's type, name or language: an integer, or a string when text is set.
struct ResName {
    uint32_t id = 0;
    std::string text;                                 // ASCII, stored as UTF-16LE
    ResName(uint32_t i) : id(i) {}                    // NOLINT: ids read as numbers in tables
    ResName(int i) : id(static_cast<uint32_t>(i)) {}  // NOLINT: a literal 0 too
    ResName(const char *t) : text(t) {}
    bool operator<(const ResName &o) const {
        // Strings come first in a directory, then ids, each in order.
        if (text.empty() != o.text.empty()) return !text.empty();
        return text.empty() ? id < o.id : text < o.text;
    }
};

struct Resource {
    ResName type, name, language;
    Bytes data;
};

// Lays out a sound resource section for resources, placed at rva.
inline Bytes resource_section(const std::vector<Resource> &resources, uint32_t rva = kRsrcRva) {
    using Names = std::map<ResName, std::map<ResName, std::map<ResName, const Resource *>>>;
    Names tree;
    for (const Resource &r : resources) tree[r.type][r.name][r.language] = &r;
    // Directories first (breadth first), then strings, data entries, data.
    size_t dir_bytes = 16 + 8 * tree.size();
    size_t leaf_count = 0;
    for (auto &[t, names] : tree) {
        dir_bytes += 16 + 8 * names.size();
        for (auto &[n, langs] : names) {
            dir_bytes += 16 + 8 * langs.size();
            leaf_count += langs.size();
        }
    }
    Bytes b(dir_bytes, 0);
    std::vector<std::pair<size_t, std::string>> strings;  // entry offset, text
    std::vector<std::pair<size_t, const Resource *>> leaves;
    size_t next_dir = 0;
    auto directory = [&](auto &children, auto &&child_offset) {
        const size_t at = next_dir;
        uint32_t named = 0, ids = 0;
        for (auto &c : children) (c.first.text.empty() ? ids : named)++;
        put16(b, at + 12, named);
        put16(b, at + 14, ids);
        next_dir += 16 + 8 * children.size();
        size_t e = at + 16;
        for (auto &c : children) {
            if (c.first.text.empty()) {
                put32(b, e, c.first.id);
            } else {
                strings.emplace_back(e, c.first.text);
            }
            child_offset(e + 4, c.second);
            e += 8;
        }
        return at;
    };
    // Root, then each type's name directory, then each name's language one.
    std::vector<std::pair<size_t, const void *>> fix_names, fix_langs;
    directory(tree, [&](size_t slot, auto &names) { fix_names.emplace_back(slot, &names); });
    for (auto &[slot, p] : fix_names) {
        auto &names =
            *static_cast<const std::map<ResName, std::map<ResName, const Resource *>> *>(p);
        put32(b, slot, 0x80000000u | static_cast<uint32_t>(next_dir));
        directory(names, [&](size_t s, auto &langs) { fix_langs.emplace_back(s, &langs); });
    }
    for (auto &[slot, p] : fix_langs) {
        auto &langs = *static_cast<const std::map<ResName, const Resource *> *>(p);
        put32(b, slot, 0x80000000u | static_cast<uint32_t>(next_dir));
        directory(langs, [&](size_t s, const Resource *r) { leaves.emplace_back(s, r); });
    }
    for (auto &[slot, text] : strings) {
        put32(b, slot, 0x80000000u | static_cast<uint32_t>(b.size()));
        const size_t at = b.size();
        put16(b, at, static_cast<uint32_t>(text.size()));
        for (size_t i = 0; i < text.size(); ++i) put16(b, at + 2 + 2 * i, uint8_t(text[i]));
    }
    b.resize((b.size() + 3) & ~size_t{3}, 0);
    std::vector<size_t> entries;
    for (auto &[slot, r] : leaves) {
        put32(b, slot, static_cast<uint32_t>(b.size()));
        entries.push_back(b.size());
        b.resize(b.size() + 16, 0);
    }
    for (size_t i = 0; i < leaves.size(); ++i) {
        const Resource *r = leaves[i].second;
        put32(b, entries[i], rva + static_cast<uint32_t>(b.size()));
        put32(b, entries[i] + 4, static_cast<uint32_t>(r->data.size()));
        b.insert(b.end(), r->data.begin(), r->data.end());
        b.resize((b.size() + 7) & ~size_t{7}, 0);
    }
    (void)leaf_count;
    return b;
}

// A 16-bit NE file holding resources (type and name ids, or names as 8-bit
// strings; languages are ignored): DOS header, the NE header at 0x40, the
// resource table right after it, then each resource's data at a multiple of
// 1 << shift, padded to one.
struct NeLayout {
    size_t table_at;                 // the resource table (its shift word)
    std::vector<size_t> records_at;  // each resource's 12-byte name record
};

inline Bytes ne_file(const std::vector<Resource> &resources, unsigned shift = 4,
                     NeLayout *layout = nullptr) {
    const size_t ne = 0x40, table = ne + 0x40;
    Bytes f(table, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put32(f, 0x3c, static_cast<uint32_t>(ne));
    f[ne] = 'N';
    f[ne + 1] = 'E';
    // Type records, grouped by type in order of first appearance.
    std::vector<const ResName *> types;
    for (const Resource &r : resources) {
        bool seen = false;
        for (const ResName *t : types) seen |= t->id == r.type.id && t->text == r.type.text;
        if (!seen) types.push_back(&r.type);
    }
    size_t at = table + 2;
    std::vector<std::pair<size_t, std::string>> strings;  // word offset, text
    std::vector<std::pair<size_t, const Resource *>> records;
    for (const ResName *t : types) {
        if (t->text.empty())
            put16(f, at, 0x8000u | t->id);
        else
            strings.emplace_back(at, t->text);
        uint32_t count = 0;
        for (const Resource &r : resources) count += r.type.id == t->id && r.type.text == t->text;
        put16(f, at + 2, count);
        at += 8;
        for (const Resource &r : resources) {
            if (r.type.id != t->id || r.type.text != t->text) continue;
            records.emplace_back(at, &r);
            if (r.name.text.empty())
                put16(f, at + 6, 0x8000u | r.name.id);
            else
                strings.emplace_back(at + 6, r.name.text);
            put16(f, at + 4, 0x1c30);  // moveable, pure, discardable
            at += 12;
        }
    }
    put16(f, at, 0);
    at += 2;
    for (auto &[word, text] : strings) {
        put16(f, word, static_cast<uint32_t>(at - table));
        f.resize(at + 1 + text.size());
        f[at] = static_cast<uint8_t>(text.size());
        for (size_t i = 0; i < text.size(); ++i) f[at + 1 + i] = static_cast<uint8_t>(text[i]);
        at += 1 + text.size();
    }
    f.resize(at + 1, 0);  // an empty resident-name table
    put16(f, table, shift);
    put16(f, ne + 0x24, static_cast<uint32_t>(table - ne));
    put16(f, ne + 0x26, static_cast<uint32_t>(at - ne));
    const size_t unit = size_t{1} << shift;
    if (layout) {
        layout->table_at = table;
        layout->records_at.clear();
    }
    for (auto &[record, r] : records) {
        f.resize((f.size() + unit - 1) & ~(unit - 1), 0);
        put16(f, record, static_cast<uint32_t>(f.size() >> shift));
        put16(f, record + 2, static_cast<uint32_t>((r->data.size() + unit - 1) >> shift));
        f.insert(f.end(), r->data.begin(), r->data.end());
        f.resize((f.size() + unit - 1) & ~(unit - 1), 0);
        if (layout) layout->records_at.push_back(record);
    }
    return f;
}

}  // namespace test_support

#endif

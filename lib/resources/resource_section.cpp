#include "resource_section.hpp"

#include <algorithm>
#include <cstring>

#include "../records/byte_order.hpp"
#include "iconlib/ico_records.h"

namespace iconlib::resources {
namespace {

constexpr uint32_t kTableHeaderSize = 16;
constexpr uint32_t kTableEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;
// Set in an entry's Name for a string name, in its OffsetToData for a table
// one level down; the other 31 bits are the offset in the section.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint64_t kMaxSectionOffset = kHighBit - 1;

[[nodiscard]] uint64_t align_up(uint64_t value, uint32_t alignment) noexcept {
    return (value + alignment - 1) / alignment * alignment;
}

[[nodiscard]] uint64_t string_size(const WriteName &name) noexcept {
    return name.named() ? 2 + 2 * static_cast<uint64_t>(name.length) : 0;
}

[[nodiscard]] int compare_leaves(const WriteLeaf &a, const WriteLeaf &b) noexcept {
    if (const int c = compare_names(a.type, b.type); c != 0) return c;
    if (const int c = compare_names(a.name, b.name); c != 0) return c;
    return compare_names(a.language, b.language);
}

// Where each part of the section goes, found by a first pass over the sorted
// leaves.
struct Plan {
    uint64_t types = 0, names = 0;  // tables at the second and third level
    uint64_t strings_size = 0;
    uint64_t data_size = 0;  // with the padding before each block
    // Offsets of the parts.
    uint64_t type_tables = 0, name_tables = 0, data_entries = 0, strings = 0, data = 0, end = 0;
};

[[nodiscard]] Plan plan_section(const WriteLeaf *leaves, std::size_t count) noexcept {
    Plan plan;
    for (std::size_t i = 0; i < count; ++i) {
        const bool new_type = i == 0 || !names_equal(leaves[i].type, leaves[i - 1].type);
        const bool new_name = new_type || !names_equal(leaves[i].name, leaves[i - 1].name);
        if (new_type) {
            ++plan.types;
            plan.strings_size += string_size(leaves[i].type);
        }
        if (new_name) {
            ++plan.names;
            plan.strings_size += string_size(leaves[i].name);
        }
        plan.strings_size += string_size(leaves[i].language);
        plan.data_size = align_up(plan.data_size, kDataAlignment) + leaves[i].size;
        // An empty resource's address must still lie inside the section.
        if (leaves[i].size == 0) plan.data_size += 1;
    }
    const uint64_t entries = count;
    plan.type_tables = kTableHeaderSize + kTableEntrySize * plan.types;
    plan.name_tables =
        plan.type_tables + kTableHeaderSize * plan.types + kTableEntrySize * plan.names;
    plan.data_entries =
        plan.name_tables + kTableHeaderSize * plan.names + kTableEntrySize * entries;
    plan.strings = plan.data_entries + kDataEntrySize * entries;
    plan.data = align_up(plan.strings + plan.strings_size, kDataAlignment);
    plan.end = plan.data + plan.data_size;
    return plan;
}

// Writes the tables and data of a planned section into out (zero-filled).
class SectionWriter {
  public:
    SectionWriter(uint8_t *out, const Plan &plan, uint32_t base_rva) noexcept
        : out_(out),
          base_rva_(base_rva),
          type_table_(static_cast<uint32_t>(plan.type_tables)),
          name_table_(static_cast<uint32_t>(plan.name_tables)),
          data_entry_(static_cast<uint32_t>(plan.data_entries)),
          string_(static_cast<uint32_t>(plan.strings)),
          data_(static_cast<uint32_t>(plan.data)) {}

    // A table header at offset, with its counts.
    void table(uint32_t offset, const DirectoryStamp &stamp, uint16_t named, uint16_t ids) {
        put_u32(out_ + offset, stamp.characteristics);
        put_u32(out_ + offset + 4, stamp.time_date_stamp);
        put_u16(out_ + offset + 8, stamp.major_version);
        put_u16(out_ + offset + 10, stamp.minor_version);
        put_u16(out_ + offset + 12, named);
        put_u16(out_ + offset + 14, ids);
    }
    // An entry at offset: its name (a string written now) and its target.
    void entry(uint32_t offset, const WriteName &name, uint32_t target) {
        put_u32(out_ + offset, name.named() ? kHighBit | string(name) : name.id);
        put_u32(out_ + offset + 4, target);
    }
    // The next table of the second level, of the third level, the next data
    // entry (with its data): their offsets.
    uint32_t take_type_table(uint64_t entries) { return take(&type_table_, entries); }
    uint32_t take_name_table(uint64_t entries) { return take(&name_table_, entries); }
    uint32_t data_entry(const WriteLeaf &leaf) {
        data_ = static_cast<uint32_t>(align_up(data_, kDataAlignment));
        if (leaf.size != 0) std::memcpy(out_ + data_, leaf.data, leaf.size);
        const uint32_t at = data_entry_;
        put_u32(out_ + at, base_rva_ + data_);
        put_u32(out_ + at + 4, leaf.size);
        put_u32(out_ + at + 8, leaf.code_page);
        put_u32(out_ + at + 12, leaf.reserved);
        data_ += leaf.size == 0 ? 1 : leaf.size;  // as planned
        data_entry_ += kDataEntrySize;
        return at;
    }

  private:
    static uint32_t take(uint32_t *cursor, uint64_t entries) {
        const uint32_t at = *cursor;
        *cursor += kTableHeaderSize + kTableEntrySize * static_cast<uint32_t>(entries);
        return at;
    }
    uint32_t string(const WriteName &name) {
        const uint32_t at = string_;
        put_u16(out_ + at, name.length);
        std::memcpy(out_ + at + 2, name.units, 2 * static_cast<std::size_t>(name.length));
        string_ += 2 + 2 * static_cast<uint32_t>(name.length);
        return at;
    }

    uint8_t *out_;
    uint32_t base_rva_;
    uint32_t type_table_, name_table_, data_entry_, string_, data_;
};

// The run [begin, end) of leaves that share a name at one level, and the
// entries of the table one level down: one per distinct name there, named
// ones apart (at the language level one per leaf).
struct Run {
    std::size_t end = 0;
    uint64_t named = 0, ids = 0;
};

template <class Same, class Next>
[[nodiscard]] Run run_from(const WriteLeaf *leaves, std::size_t count, std::size_t begin, Same same,
                           Next next, bool per_leaf) noexcept {
    Run run;
    run.end = begin;
    const WriteName *previous = nullptr;
    while (run.end < count && same(leaves[begin], leaves[run.end])) {
        const WriteName &name = next(leaves[run.end]);
        if (per_leaf || previous == nullptr || !names_equal(*previous, name))
            (name.named() ? run.named : run.ids) += 1;
        previous = &name;
        ++run.end;
    }
    return run;
}

[[nodiscard]] bool same_type(const WriteLeaf &a, const WriteLeaf &b) noexcept {
    return names_equal(a.type, b.type);
}
[[nodiscard]] bool same_name(const WriteLeaf &a, const WriteLeaf &b) noexcept {
    return same_type(a, b) && names_equal(a.name, b.name);
}
[[nodiscard]] bool same_tree(const WriteLeaf &, const WriteLeaf &) noexcept {
    return true;
}
[[nodiscard]] const WriteName &type_of(const WriteLeaf &l) noexcept {
    return l.type;
}
[[nodiscard]] const WriteName &name_of(const WriteLeaf &l) noexcept {
    return l.name;
}
[[nodiscard]] const WriteName &language_of(const WriteLeaf &l) noexcept {
    return l.language;
}

// Walks the tables of sorted leaves: visit(level, first leaf, run) for the
// root (level 0), each type's table (1) and each name's table (2), each
// before the tables below it, then leaf(index) for each resource in order.
template <class Table, class Leaf>
void walk(const WriteLeaf *leaves, std::size_t count, Table visit, Leaf leaf) {
    visit(0, std::size_t{0}, run_from(leaves, count, 0, same_tree, type_of, false));
    for (std::size_t t = 0; t < count;) {
        const Run names = run_from(leaves, count, t, same_type, name_of, false);
        visit(1, t, names);
        for (std::size_t n = t; n < names.end;) {
            const Run languages = run_from(leaves, count, n, same_name, language_of, true);
            visit(2, n, languages);
            for (std::size_t l = n; l < languages.end; ++l) leaf(l);
            n = languages.end;
        }
        t = names.end;
    }
}

}  // namespace

int compare_names(const WriteName &a, const WriteName &b) noexcept {
    if (a.named() != b.named()) return a.named() ? -1 : 1;
    if (!a.named()) return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
    const uint16_t common = std::min(a.length, b.length);
    for (uint16_t i = 0; i < common; ++i) {
        const uint16_t x = get_u16(a.units + 2 * i), y = get_u16(b.units + 2 * i);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
}

bool names_equal(const WriteName &a, const WriteName &b) noexcept {
    return compare_names(a, b) == 0;
}

int write_resource_section(WriteLeaf *leaves, std::size_t count, const DirectoryStamp &root,
                           uint32_t base_rva, SectionBytes *out) noexcept {
    out->bytes.reset();
    out->size = 0;
    // Introsort: no storage of its own, n log n whatever the input.
    std::sort(leaves, leaves + count, [](const WriteLeaf &a, const WriteLeaf &b) {
        const int c = compare_leaves(a, b);
        return c != 0 ? c < 0 : a.order < b.order;
    });
    const Plan plan = plan_section(leaves, count);
    // A table counts its named and its id entries in a u16 each.
    bool counts_fit = true;
    walk(
        leaves, count,
        [&counts_fit](int, std::size_t, const Run &run) {
            counts_fit = counts_fit && run.named <= UINT16_MAX && run.ids <= UINT16_MAX;
        },
        [](std::size_t) {});
    if (plan.end > kMaxSectionOffset || base_rva + plan.end > UINT32_MAX || !counts_fit)
        return ICON_ERR_FORMAT;
    CPtr<uint8_t> bytes = c_calloc<uint8_t>(static_cast<std::size_t>(plan.end));
    if (!bytes) return ICON_ERR_MEMORY;

    // Each table is written when it is reached; its entries are filled in
    // as the tables and data entries below it are placed.
    SectionWriter writer(bytes.get(), plan, base_rva);
    uint32_t next_entry[3] = {kTableHeaderSize, 0, 0};  // in the current table of each level
    walk(
        leaves, count,
        [&](int level, std::size_t first, const Run &run) {
            const WriteLeaf &leaf = leaves[first];
            const uint16_t named = static_cast<uint16_t>(run.named);
            const uint16_t ids = static_cast<uint16_t>(run.ids);
            if (level == 0) {
                writer.table(0, root, named, ids);
                return;
            }
            const uint32_t table = level == 1 ? writer.take_type_table(run.named + run.ids)
                                              : writer.take_name_table(run.named + run.ids);
            writer.table(table, DirectoryStamp{}, named, ids);
            writer.entry(next_entry[level - 1], level == 1 ? leaf.type : leaf.name,
                         kHighBit | table);
            next_entry[level - 1] += kTableEntrySize;
            next_entry[level] = table + kTableHeaderSize;
        },
        [&](std::size_t l) {
            writer.entry(next_entry[2], leaves[l].language, writer.data_entry(leaves[l]));
            next_entry[2] += kTableEntrySize;
        });
    out->bytes = std::move(bytes);
    out->size = static_cast<uint32_t>(plan.end);
    return ICON_OK;
}

}  // namespace iconlib::resources

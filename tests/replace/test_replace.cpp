// Putting an icon file into a program: the new group and its images as the
// resource reader reads them back, everything else of the program kept, the
// layout (in place, grown at the end, a new section), signatures, checksums,
// names and languages, and damaged programs and icon files refused with
// nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"
#include "pe_builder.hpp"
#include "pe_rules.hpp"
#include "resources/pe_checksum.hpp"
#include "resources/pe_image.hpp"
#include "resources/resource_section.hpp"
#include "scratch_dir.hpp"

using namespace iconlib::resources;
using test_support::Bytes;
using test_support::get32;
using test_support::pe_file;
using test_support::put16;
using test_support::put32;
using test_support::Resource;
using test_support::resource_section;

namespace {

const std::string kPrograms = ICONLIB_PROGRAMS_DIR;
const std::string kIcons = ICONLIB_PROGRAMS_SRC;
const std::string kWine = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/";
const std::string kCorpus = ICONLIB_REPLACE_CORPUS;

Bytes read_bytes(const std::string &path) {
    const std::string s = test_support::read_file(path);
    return Bytes(s.begin(), s.end());
}

uint16_t get16(const Bytes &b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

struct Result {
    int status = -1;
    int32_t reason = -1;
    Bytes bytes;
    bool out_null = true;  // on failure the call must leave *out null
};

// Every program written here is held to the loader's rules: where the
// program given kept them, the one written keeps them too, and its checksum
// is right where the given one had a checksum.
void expect_loads_as_well(const Bytes &program, const Bytes &written) {
    if (!test_support::loader_faults(program).empty()) return;
    EXPECT_EQ(test_support::faults_text(test_support::loader_faults(written)), "");
    if (test_support::has_checksum(program.data(), program.size())) {
        EXPECT_EQ(test_support::checksum_fault(written), "");
    }
}

Result replace(const Bytes &program, const Bytes &icon, const char *name,
               int32_t language = ICON_LANGUAGE_ANY, uint32_t options = 0) {
    Result r;
    uint8_t *out = reinterpret_cast<uint8_t *>(&r);  // must be overwritten
    size_t size = 1;
    r.status = icon_resources_replace(program.data(), program.size(), icon.data(), icon.size(),
                                      name, language, options, &out, &size, &r.reason);
    r.out_null = out == nullptr && size == 0;
    if (out != nullptr && r.status == ICON_OK) r.bytes.assign(out, out + size);
    if (r.status == ICON_OK) icon_bytes_free(out);
    if (r.status == ICON_OK) expect_loads_as_well(program, r.bytes);
    return r;
}

// The groups the reader gives, as (kind, id, name, language, status).
using GroupKey = std::tuple<int32_t, int32_t, std::string, int, int>;
std::vector<GroupKey> groups_of(const Bytes &program) {
    IconResourceGroup *groups = nullptr;
    size_t count = 0;
    std::vector<GroupKey> out;
    if (icon_resources_read(program.data(), program.size(), &groups, &count) != ICON_OK) return out;
    for (size_t i = 0; i < count; ++i)
        out.emplace_back(groups[i].kind, groups[i].id, groups[i].name, groups[i].language,
                         groups[i].status);
    icon_resources_free(groups, count);
    return out;
}

// No two groups the reader gives read the same (kind, id, name, language).
void expect_groups_apart(const Bytes &program) {
    const std::vector<GroupKey> groups = groups_of(program);
    for (size_t i = 0; i < groups.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            EXPECT_FALSE(std::get<0>(groups[i]) == std::get<0>(groups[k]) &&
                         std::get<1>(groups[i]) == std::get<1>(groups[k]) &&
                         std::get<2>(groups[i]) == std::get<2>(groups[k]) &&
                         std::get<3>(groups[i]) == std::get<3>(groups[k]))
                << "two groups read " << std::get<2>(groups[i]) << "@" << std::get<3>(groups[i]);
}

// An icon (or cursor, with a hotspot) file of one 32-bit bitmap image of
// side x side pixels.
Bytes one_image_file(uint32_t side, bool cursor = false, uint16_t x = 0, uint16_t y = 0) {
    const uint32_t mask_row = (side + 31) / 32 * 4;
    const uint32_t block = 40 + side * side * 4 + mask_row * side;
    Bytes f(6 + 16, 0);
    put16(f, 2, cursor ? 2 : 1);
    put16(f, 4, 1);
    f[6] = static_cast<uint8_t>(side);  // 256 is 0
    f[7] = static_cast<uint8_t>(side);
    put16(f, 6 + 4, cursor ? x : 1);
    put16(f, 6 + 6, cursor ? y : 32);
    put32(f, 6 + 8, block);
    put32(f, 6 + 12, 22);
    Bytes b(block, 0);
    put32(b, 0, 40);
    put32(b, 4, side);
    put32(b, 8, 2 * side);
    put16(b, 12, 1);
    put16(b, 14, 32);
    for (uint32_t i = 0; i < side * side; ++i)
        put32(b, 40 + 4 * i, 0xff000000u | (i * 2654435761u >> 8));
    f.insert(f.end(), b.begin(), b.end());
    return f;
}

// A resource as the reader gives it, keyed by its names.
using Key = std::tuple<std::string, std::string, std::string>;
struct Data {
    Bytes bytes;
    uint32_t codepage;
};

std::string key_text(const ResourceTree &tree, const ResourceName &n) {
    return n.id >= 0 ? std::to_string(n.id) : std::string("s:") + tree.text(n);
}

struct Read {
    int status = -1;
    PeImage pe;
    ResourceTree tree;
    std::map<Key, Data> resources;
};

void read(const Bytes &file, Read *r) {
    r->status = read_resources(file.data(), file.size(), &r->pe, &r->tree);
    for (size_t i = 0; r->status == ICON_OK && i < r->tree.leaf_count(); ++i) {
        const ResourceLeaf &l = r->tree.leaves()[i];
        ASSERT_EQ(l.status, ICON_OK);
        r->resources[{key_text(r->tree, l.type), key_text(r->tree, l.name),
                      key_text(r->tree, l.language)}] =
            Data{Bytes(file.begin() + static_cast<long>(l.file_offset),
                       file.begin() + static_cast<long>(l.file_offset + l.size)),
                 l.codepage};
    }
}

// The image ids a group's data names.
std::vector<uint16_t> group_ids(const Bytes &group) {
    std::vector<uint16_t> ids;
    for (size_t i = 0; i < get16(group, 4); ++i) ids.push_back(get16(group, 6 + 14 * i + 12));
    return ids;
}

struct Ico {
    struct Image {
        uint8_t width, height, colours;
        uint16_t planes, bits;
        Bytes block;
    };
    std::vector<Image> images;
};

Ico parse_ico(const Bytes &b) {
    Ico ico;
    for (size_t i = 0; i < get16(b, 4); ++i) {
        const size_t e = 6 + 16 * i;
        const uint32_t size = get32(b, e + 8), at = get32(b, e + 12);
        ico.images.push_back({b[e], b[e + 1], b[e + 2], get16(b, e + 4), get16(b, e + 6),
                              Bytes(b.begin() + at, b.begin() + at + size)});
    }
    return ico;
}

// What must hold after a replacement of group key (type 14) with icon:
// the group's entries and images, every other resource, every other section.
void expect_replaced(const Bytes &old_file, const Bytes &new_file, const Bytes &icon,
                     const Key &group_key) {
    Read before, after;
    read(old_file, &before);
    read(new_file, &after);
    ASSERT_EQ(after.status, ICON_OK);
    ASSERT_TRUE(after.resources.count(group_key)) << "no group " << std::get<1>(group_key);
    const Bytes &group = after.resources[group_key].bytes;
    const Ico ico = parse_ico(icon);
    ASSERT_EQ(group.size(), 6 + 14 * ico.images.size());
    EXPECT_EQ(get16(group, 0), 0);
    EXPECT_EQ(get16(group, 2), 1);
    const std::vector<uint16_t> ids = group_ids(group);
    ASSERT_EQ(ids.size(), ico.images.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const Key image{"3", std::to_string(ids[i]), std::get<2>(group_key)};
        ASSERT_TRUE(after.resources.count(image)) << "image " << ids[i];
        EXPECT_EQ(after.resources[image].bytes, ico.images[i].block) << "image " << i;
        EXPECT_EQ(get32(group, 6 + 14 * i + 8), ico.images[i].block.size());
        EXPECT_EQ(group[6 + 14 * i + 2], ico.images[i].colours);
    }
    // Every old resource is there unchanged, but the group and images only it
    // named; nothing else is new.
    std::vector<uint16_t> old_ids, other_ids;
    for (const auto &[key, data] : before.resources) {
        if (std::get<0>(key) != "14") continue;
        for (uint16_t id : group_ids(data.bytes))
            (key == group_key ? old_ids : other_ids).push_back(id);
    }
    for (const auto &[key, data] : before.resources) {
        if (key == group_key) continue;
        const bool only_old =
            std::get<0>(key) == "3" &&
            std::count(old_ids.begin(), old_ids.end(), std::stoi(std::get<1>(key))) &&
            !std::count(other_ids.begin(), other_ids.end(), std::stoi(std::get<1>(key)));
        if (only_old) continue;
        ASSERT_TRUE(after.resources.count(key)) << "lost " << std::get<1>(key);
        EXPECT_EQ(after.resources[key].bytes, data.bytes) << "changed " << std::get<1>(key);
        EXPECT_EQ(after.resources[key].codepage, data.codepage);
    }
    for (const auto &[key, data] : after.resources) {
        const bool new_image = std::get<0>(key) == "3" &&
                               std::count(ids.begin(), ids.end(), std::stoi(std::get<1>(key)));
        if (key != group_key && !new_image) {
            EXPECT_TRUE(before.resources.count(key));
        }
    }
    // Sections: all old ones but the rebuilt one keep header and bytes.
    const uint32_t new_rva = after.pe.directory(kDirectoryResource).rva;
    ASSERT_GE(after.pe.section_count(), before.pe.section_count());
    for (size_t i = 0; i < before.pe.section_count(); ++i) {
        const PeSection &s = before.pe.sections()[i], &n = after.pe.sections()[i];
        EXPECT_EQ(s.virtual_address, n.virtual_address);
        EXPECT_EQ(s.raw_offset, n.raw_offset);
        if (s.virtual_address == new_rva) continue;
        EXPECT_EQ(s.virtual_size, n.virtual_size);
        EXPECT_EQ(s.raw_size, n.raw_size);
        EXPECT_TRUE(std::equal(old_file.begin() + s.raw_offset,
                               old_file.begin() + s.raw_offset + s.raw_size,
                               new_file.begin() + n.raw_offset))
            << "section " << i << " changed";
    }
    const PeHeaders &h = after.pe.headers();
    if (before.pe.headers().checksum == 0)
        EXPECT_EQ(h.checksum, 0u);
    else
        EXPECT_EQ(h.checksum, pe_checksum(new_file.data(), new_file.size(), h.checksum_offset));
}

// A small sound program: group 1 of two images (ids 1 and 2), group NAMED
// naming image 2 too, image 9 that no group names, a string resource; and
// optional padding so the rebuilt tree fits in place.
std::vector<Resource> base_resources() {
    auto group = [](std::vector<uint16_t> ids) {
        Bytes g(6 + 14 * ids.size(), 0);
        put16(g, 2, 1);
        put16(g, 4, static_cast<uint32_t>(ids.size()));
        for (size_t i = 0; i < ids.size(); ++i) put16(g, 6 + 14 * i + 12, ids[i]);
        return g;
    };
    return {
        {14, 1, 1033, group({1, 2})}, {14, "NAMED", 1033, group({2})},
        {3, 1, 1033, Bytes(40, 1)},   {3, 2, 1033, Bytes(44, 2)},
        {3, 9, 1033, Bytes(8, 9)},    {6, 1, 1033, Bytes{'s', 0, 't', 0}},
    };
}

Bytes base_program(size_t pad = 0, bool plus = true) {
    Bytes rsrc = resource_section(base_resources());
    rsrc.resize(rsrc.size() + pad, 0);
    return pe_file(rsrc, plus);
}

Bytes icon(const char *name) {
    return read_bytes(kIcons + "/" + name);
}

TEST(Replace, GroupReplacedImagesOnlyItNamedGoAndFreeIdsAreTaken) {
    const Bytes program = base_program();
    const Bytes ico = icon("flag_de.ico");  // two images
    const Result r = replace(program, ico, "1");
    ASSERT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
    EXPECT_EQ(r.reason, ICON_REPLACE_DONE);
    expect_replaced(program, r.bytes, ico, {"14", "1", "1033"});
    Read after;
    read(r.bytes, &after);
    // Image 1 was the old group's alone: gone, its id free again. Image 2 is
    // NAMED's too and 9 is no group's: kept. The new ones take 1 and 3.
    EXPECT_EQ(group_ids(after.resources[{"14", "1", "1033"}].bytes), (std::vector<uint16_t>{1, 3}));
    EXPECT_TRUE(after.resources.count({"3", "2", "1033"}));
    EXPECT_TRUE(after.resources.count({"3", "9", "1033"}));
}

TEST(Replace, NewGroupsTakeTheLanguageGivenOrZero) {
    const Bytes program = base_program();
    const Bytes ico = icon("flag_en.ico");
    Result r = replace(program, ico, "7");
    ASSERT_EQ(r.status, ICON_OK);
    expect_replaced(program, r.bytes, ico, {"14", "7", "0"});
    r = replace(program, ico, "MyIcon", 1031);
    ASSERT_EQ(r.status, ICON_OK);
    expect_replaced(program, r.bytes, ico, {"14", "s:MyIcon", "1031"});  // kept as given
    // A second language of an existing group: the first stays as it was.
    r = replace(program, ico, "1", 1036);
    ASSERT_EQ(r.status, ICON_OK);
    expect_replaced(program, r.bytes, ico, {"14", "1", "1036"});
}

TEST(Replace, StringNamesMatchAsTheSystemLooksThemUpAndKeepTheirStoredForm) {
    const Bytes program = base_program();
    const Bytes ico = icon("flag_fr.ico");
    const Result r = replace(program, ico, "named");
    ASSERT_EQ(r.status, ICON_OK);
    expect_replaced(program, r.bytes, ico, {"14", "s:NAMED", "1033"});
    Read after;
    read(r.bytes, &after);
    EXPECT_FALSE(after.resources.count({"14", "s:named", "1033"}));
}

TEST(Replace, SeveralLanguagesNeedOne) {
    std::vector<Resource> resources = base_resources();
    resources.push_back({14, 1, 1031, resources[0].data});
    const Bytes program = pe_file(resource_section(resources));
    const Bytes ico = icon("flag_de.ico");
    Result r = replace(program, ico, "1");
    EXPECT_EQ(r.status, ICON_ERR_FORMAT);
    EXPECT_EQ(r.reason, ICON_REPLACE_LANGUAGE_NEEDED);
    EXPECT_TRUE(r.out_null);
    r = replace(program, ico, "1", 1031);
    ASSERT_EQ(r.status, ICON_OK);
    expect_replaced(program, r.bytes, ico, {"14", "1", "1031"});
}

// A string name is carried over as its UTF-16 units, even ones no UTF-8
// can hold (an unpaired surrogate).
TEST(Replace, OtherNamesKeepTheirUnits) {
    const uint8_t odd[] = {'X', 0, 0x00, 0xd8, 'Y', 0};  // X, U+D800 alone, Y
    const uint8_t data[] = {1, 2, 3, 4};
    WriteLeaf leaf{};
    leaf.type.id = 10;  // RT_RCDATA
    leaf.name = WriteName{odd, 3, 0};
    leaf.language.id = 1033;
    leaf.data = data;
    leaf.size = sizeof data;
    SectionBytes section;
    ASSERT_EQ(write_resource_section(&leaf, 1, DirectoryStamp{}, test_support::kRsrcRva, &section),
              ICON_OK);
    const Bytes program = pe_file(Bytes(section.bytes.get(), section.bytes.get() + section.size));
    const Result r = replace(program, icon("flag_en.ico"), "1");
    ASSERT_EQ(r.status, ICON_OK);
    Read after;
    read(r.bytes, &after);
    bool found = false;
    for (size_t i = 0; i < after.tree.leaf_count(); ++i) {
        const ResourceName &n = after.tree.leaves()[i].name;
        if (n.id >= 0) continue;
        found = true;
        ASSERT_EQ(n.units, 3);
        EXPECT_TRUE(std::equal(odd, odd + sizeof odd, r.bytes.begin() + n.units_offset));
    }
    EXPECT_TRUE(found);
}

// An empty resource last in the tree still points inside the section (the
// system and the reader take an address at the section's end as outside it).
TEST(Replace, EmptyResourcesLastInTheTree) {
    const std::vector<Resource> resources = base_resources();
    std::vector<WriteLeaf> leaves;
    for (const Resource &r : resources) {
        WriteLeaf leaf{};
        leaf.type.id = r.type.id;
        leaf.name.id = r.name.text.empty() ? r.name.id : 77;
        leaf.language.id = r.language.id;
        leaf.data = r.data.data();
        leaf.size = static_cast<uint32_t>(r.data.size());
        leaves.push_back(leaf);
    }
    WriteLeaf empty{};
    empty.type.id = 24;
    empty.name.id = 1;
    leaves.push_back(empty);
    SectionBytes section;
    ASSERT_EQ(write_resource_section(leaves.data(), leaves.size(), DirectoryStamp{},
                                     test_support::kRsrcRva, &section),
              ICON_OK);
    const Bytes program = pe_file(Bytes(section.bytes.get(), section.bytes.get() + section.size));
    const Bytes ico = icon("flag_en.ico");
    const Result r = replace(program, ico, "1");
    ASSERT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
    expect_replaced(program, r.bytes, ico, {"14", "1", "1033"});  // every leaf reads whole
    const Result again = replace(r.bytes, ico, "1");
    EXPECT_EQ(again.status, ICON_OK) << icon_replace_reason_text(again.reason);
}

// The order the system's binary search needs: named entries first by code
// units (a prefix before the longer name), then ids upwards.
TEST(ResourceSection, TablesAreInTheSystemsOrder) {
    const uint8_t a[] = {'A', 0}, ab[] = {'A', 0, 'B', 0}, b[] = {'B', 0}, lower[] = {'a', 0};
    WriteLeaf leaves[6]{};
    const WriteName names[6] = {{nullptr, 0, 9}, {lower, 1, 0}, {ab, 2, 0},
                                {nullptr, 0, 2}, {b, 1, 0},     {a, 1, 0}};
    for (int i = 0; i < 6; ++i) {
        leaves[i].type = names[i];
        leaves[i].order = static_cast<uint32_t>(i);
    }
    SectionBytes out;
    ASSERT_EQ(write_resource_section(leaves, 6, DirectoryStamp{}, 0x5000, &out), ICON_OK);
    const Bytes s(out.bytes.get(), out.bytes.get() + out.size);
    EXPECT_EQ(get16(s, 12), 4);  // named
    EXPECT_EQ(get16(s, 14), 2);  // ids
    std::vector<std::string> order;
    for (int i = 0; i < 6; ++i) {
        const uint32_t name = get32(s, 16 + 8 * i);
        if (name & 0x80000000u) {
            const uint32_t at = name & 0x7fffffffu;
            std::string text;
            for (uint16_t k = 0; k < get16(s, at); ++k)
                text += static_cast<char>(s[at + 2 + 2 * k]);
            order.push_back(text);
        } else {
            order.push_back(std::to_string(name));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"A", "AB", "B", "a", "2", "9"}));
}

TEST(Checksum, WordsWithCarriesFoldedTheFieldAsZeroAndTheLength) {
    const struct {
        Bytes data;
        size_t field;
        uint32_t sum;
    } cases[] = {
        // An odd last byte is a word of its own.
        {{0x01, 0x02, 0x03}, 100, 0x0201 + 0x0003 + 3},
        // 0xffff + 0xffff folds to 0xffff (the field's two words count 0).
        {Bytes(8, 0xff), 2, 0xffff + 8},
        // A field at an odd offset: bytes 3 to 6 count as 0, leaving 0xffff,
        // 0x00ff, 0x0000, 0xff00, whose sum 0x1fffe folds to 0xffff.
        {Bytes(8, 0xff), 3, 0xffff + 8},
        {{}, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pe_checksum(c.data.data(), c.data.size(), c.field), c.sum) << c.field;
}

// Where the tree goes: in place when it fits, grown at the end when the
// section is last, else a new section with the old one left alone.
TEST(Layout, InPlaceWhenItFits) {
    const Bytes program = base_program(4096);
    const Result r = replace(program, icon("flag_en.ico"), "1");
    ASSERT_EQ(r.status, ICON_OK);
    Read after;
    read(r.bytes, &after);
    EXPECT_EQ(after.pe.section_count(), 1u);
    EXPECT_EQ(r.bytes.size(), program.size());
    EXPECT_EQ(after.pe.directory(kDirectoryResource).rva, test_support::kRsrcRva);
}

// The loader reads a section from PointerToRawData rounded down to 512 (with
// a file alignment of 512 or more), and so does the reader: a tree rebuilt in
// place at the offset the header states would lie where nobody reads it.
TEST(Layout, ASectionOffsetTheLoaderRoundsDownMovesTheTree) {
    Bytes program = base_program(4096);
    const uint8_t name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
    const auto header = std::search(program.begin(), program.end(), name, name + sizeof name);
    ASSERT_NE(header, program.end());
    const size_t pointer = static_cast<size_t>(header - program.begin()) + 20;
    put32(program, pointer, get32(program, pointer) + 9);
    put32(program, pointer - 4, get32(program, pointer - 4) - 9);  // SizeOfRawData
    const Bytes ico = icon("flag_en.ico");
    const Result r = replace(program, ico, "1");
    ASSERT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
    expect_replaced(program, r.bytes, ico, {"14", "1", "1033"});
}

TEST(Layout, TheLastSectionGrowsInPlaceAndTheOverlayFollows) {
    Bytes program = base_program();
    const size_t end = program.size();
    const Bytes overlay = {'s', 'y', 'm', 'b', 'o', 'l', 's', 0, 1, 2, 3};
    program.insert(program.end(), overlay.begin(), overlay.end());
    put32(program, test_support::kPeOffset + 4 + 8, static_cast<uint32_t>(end));  // symbols
    put32(program, test_support::kOptionalOffset + 64, 1);                        // a checksum
    const Bytes ico = icon("app.ico");  // 13 KB: more than the section holds
    const Result r = replace(program, ico, "1");
    ASSERT_EQ(r.status, ICON_OK);
    expect_replaced(program, r.bytes, ico, {"14", "1", "1033"});
    Read after;
    read(r.bytes, &after);
    ASSERT_EQ(after.pe.section_count(), 1u);
    const PeSection &s = after.pe.sections()[0];
    EXPECT_GT(s.raw_size, end - test_support::kRsrcFileOffset);
    EXPECT_EQ(s.raw_size % 0x200, 0u);
    EXPECT_EQ(after.pe.headers().size_of_image % 0x1000, 0u);
    EXPECT_GE(after.pe.headers().size_of_image, s.virtual_address + s.virtual_size);
    const size_t moved = s.raw_offset + s.raw_size;
    EXPECT_EQ(Bytes(r.bytes.begin() + static_cast<long>(moved), r.bytes.end()), overlay);
    EXPECT_EQ(after.pe.headers().symbol_table_offset, moved);
}

// A section after the resource section: the tree cannot grow in place.
Bytes program_with_section_after(size_t extra_raw) {
    Bytes program = base_program();
    const test_support::PeLayout l = test_support::pe_layout();
    const size_t header = l.section_header_at + 40;
    const char name[8] = {'.', 'd', 'a', 't', 'a', 0, 0, 0};
    for (int i = 0; i < 8; ++i) program[header + i] = static_cast<uint8_t>(name[i]);
    const uint32_t raw_at = static_cast<uint32_t>(program.size());
    const uint32_t va = test_support::kRsrcRva + 0x1000;
    put32(program, header + 8, 0x200);
    put32(program, header + 12, va);
    put32(program, header + 16, 0x200);
    put32(program, header + 20, raw_at);
    put32(program, header + 36, 0xc0000040);
    program.resize(raw_at + 0x200 + extra_raw, 0xd5);
    put16(program, test_support::kPeOffset + 6, 2);
    put32(program, test_support::kOptionalOffset + 56, va + 0x1000);
    return program;
}

TEST(Layout, ANewSectionWhenTheTreeOutgrowsItsPlace) {
    const Bytes program = program_with_section_after(0);
    const Bytes ico = icon("app.ico");
    const Result r = replace(program, ico, "1");
    ASSERT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
    expect_replaced(program, r.bytes, ico, {"14", "1", "1033"});
    Read after;
    read(r.bytes, &after);
    ASSERT_EQ(after.pe.section_count(), 3u);
    const PeSection &s = after.pe.sections()[2];
    EXPECT_EQ(after.pe.directory(kDirectoryResource).rva, s.virtual_address);
    EXPECT_EQ(s.virtual_address, test_support::kRsrcRva + 0x2000);
    EXPECT_EQ(s.raw_offset, program.size());
    EXPECT_EQ(after.pe.headers().size_of_image,
              s.virtual_address + ((s.virtual_size + 0xfff) & ~0xfffu));
    // The old resource section is untouched, bytes and header.
    EXPECT_TRUE(std::equal(program.begin() + test_support::kRsrcFileOffset,
                           program.begin() + test_support::kRsrcFileOffset + 0x200,
                           r.bytes.begin() + test_support::kRsrcFileOffset));
}

TEST(Layout, NoRoomForAnotherSectionHeaderIsRefused) {
    Bytes program = program_with_section_after(0);
    // Something (a bound import table, say) after the section table.
    const size_t after_table = test_support::pe_layout().section_header_at + 80;
    program[after_table + 3] = 1;
    const Result r = replace(program, icon("app.ico"), "1");
    EXPECT_EQ(r.status, ICON_ERR_FORMAT);
    EXPECT_EQ(r.reason, ICON_REPLACE_NO_ROOM);
    EXPECT_TRUE(r.out_null);
}

// A program without resources gets its first tree in a new section.
TEST(Layout, AProgramWithoutResources) {
    Bytes program = program_with_section_after(0);
    const test_support::PeLayout l = test_support::pe_layout();
    put32(program, l.resource_directory_at, 0);
    put32(program, l.resource_directory_at + 4, 0);
    const Bytes ico = icon("flag_en.ico");
    const Result r = replace(program, ico, "1");
    ASSERT_EQ(r.status, ICON_OK);
    Read after;
    read(r.bytes, &after);
    EXPECT_EQ(after.pe.section_count(), 3u);
    EXPECT_EQ(after.resources.size(), 3u);  // the group and its two images
}

// A signed program: refused, or its certificate dropped on request.
TEST(Signature, RefusedUnlessDropped) {
    Bytes program = base_program(0, false);
    const size_t end = program.size();
    Bytes certificate(24, 0x5c);
    put32(certificate, 0, 24);
    program.insert(program.end(), certificate.begin(), certificate.end());
    const size_t security = test_support::kOptionalOffset + 96 + 8 * 4;
    put32(program, security, static_cast<uint32_t>(end));
    put32(program, security + 4, 24);
    const Bytes ico = icon("flag_en.ico");
    Result r = replace(program, ico, "1");
    EXPECT_EQ(r.status, ICON_ERR_FORMAT);
    EXPECT_EQ(r.reason, ICON_REPLACE_SIGNED);
    EXPECT_TRUE(r.out_null);
    r = replace(program, ico, "1", ICON_LANGUAGE_ANY, ICON_REPLACE_DROP_SIGNATURE);
    ASSERT_EQ(r.status, ICON_OK);
    expect_replaced(program, r.bytes, ico, {"14", "1", "1033"});
    EXPECT_EQ(get32(r.bytes, security), 0u);
    EXPECT_EQ(get32(r.bytes, security + 4), 0u);
    Read after;
    read(r.bytes, &after);
    const PeSection &s = after.pe.sections()[0];
    EXPECT_EQ(r.bytes.size(), s.raw_offset + s.raw_size);  // no certificate left
}

// Names and languages that are no names or languages.
TEST(Arguments, BadNamesAndLanguages) {
    const Bytes program = base_program();
    const Bytes ico = icon("flag_en.ico");
    const struct {
        const char *name;
        int32_t language;
        int32_t reason;
    } cases[] = {
        {"", ICON_LANGUAGE_ANY, ICON_REPLACE_BAD_NAME},
        {"0", ICON_LANGUAGE_ANY, ICON_REPLACE_BAD_NAME},
        {"65536", ICON_LANGUAGE_ANY, ICON_REPLACE_BAD_NAME},
        {"99999999999999999999", ICON_LANGUAGE_ANY, ICON_REPLACE_BAD_NAME},
        {"bad\xff", ICON_LANGUAGE_ANY, ICON_REPLACE_BAD_NAME},
        {"half\xc3", ICON_LANGUAGE_ANY, ICON_REPLACE_BAD_NAME},
        {"\xed\xa0\x80", ICON_LANGUAGE_ANY, ICON_REPLACE_BAD_NAME},  // a surrogate
        {"1", -2, ICON_REPLACE_BAD_LANGUAGE},
        {"1", 65536, ICON_REPLACE_BAD_LANGUAGE},
    };
    for (const auto &c : cases) {
        const Result r = replace(program, ico, c.name, c.language);
        EXPECT_EQ(r.status, ICON_ERR_FORMAT) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
        EXPECT_TRUE(r.out_null);
    }
    // Leading zeros are digits too; a name outside ASCII is kept as UTF-16.
    Result r = replace(program, ico, "00012");
    ASSERT_EQ(r.status, ICON_OK);
    expect_replaced(program, r.bytes, ico, {"14", "12", "0"});
    r = replace(program, ico, "Ic\xc3\xb4ne\xf0\x9f\x99\x82");
    ASSERT_EQ(r.status, ICON_OK);
    expect_replaced(program, r.bytes, ico, {"14", "s:Ic\xc3\xb4ne\xf0\x9f\x99\x82", "0"});
}

// Damaged programs and icon files: a status and a reason, nothing written.
TEST(Damage, EveryTruncationOfTheProgram) {
    const Bytes program = base_program();
    const Bytes ico = icon("flag_en.ico");
    for (size_t size = 0; size < program.size(); ++size) {
        const Bytes cut(program.begin(), program.begin() + static_cast<long>(size));
        const Result r = replace(cut, ico, "1");
        ASSERT_NE(r.status, ICON_OK) << size;
        ASSERT_TRUE(r.out_null) << size;
        ASSERT_TRUE(r.reason == ICON_REPLACE_PROGRAM_DAMAGED || r.reason == ICON_REPLACE_NOT_PE)
            << size << ": " << icon_replace_reason_text(r.reason);
    }
}

TEST(Damage, EveryTruncationOfTheIconFile) {
    const Bytes program = base_program();
    const Bytes ico = icon("flag_en.ico");
    for (size_t size = 0; size < ico.size(); ++size) {
        const Bytes cut(ico.begin(), ico.begin() + static_cast<long>(size));
        const Result r = replace(program, cut, "1");
        ASSERT_NE(r.status, ICON_OK) << size;
        ASSERT_TRUE(r.out_null) << size;
        ASSERT_TRUE(r.reason == ICON_REPLACE_ICON_DAMAGED || r.reason == ICON_REPLACE_NOT_ICON)
            << size << ": " << icon_replace_reason_text(r.reason);
    }
}

TEST(Damage, ProgramsAndFilesThatAreRefused) {
    const Bytes program = base_program();
    const Bytes ico = icon("flag_en.ico");
    Bytes loop = program;  // the root's first entry points back at the root
    put32(loop, test_support::kRsrcFileOffset + 16 + 4, 0x80000000u);
    Bytes outside = program;  // a data entry past the end of the file
    {
        Read r;
        read(program, &r);
        put32(outside, r.tree.leaves()[0].entry_offset, 0x7fff0000u);
    }
    const Bytes ne = test_support::ne_file({{14u, 1u, 0u, Bytes(20, 0)}});
    Bytes header(6, 0);
    put16(header, 2, 1);  // an icon file of no image
    const struct {
        const char *what;
        Bytes program, icon;
        int status;
        int32_t reason;
    } cases[] = {
        {"a loop in the tree", loop, ico, ICON_ERR_FORMAT, ICON_REPLACE_PROGRAM_DAMAGED},
        {"data outside the file", outside, ico, ICON_ERR_FORMAT, ICON_REPLACE_PROGRAM_DAMAGED},
        {"an NE file", ne, ico, ICON_ERR_FORMAT, ICON_REPLACE_NOT_PE},
        {"an icon file for a program", ico, ico, ICON_ERR_FORMAT, ICON_REPLACE_NOT_PE},
        {"a cursor file", program, icon("arrow.cur"), ICON_ERR_FORMAT, ICON_REPLACE_NOT_ICON},
        {"an icon file of no image", program, header, ICON_ERR_FORMAT, ICON_REPLACE_NOT_ICON},
        {"a program for an icon file", program, program, ICON_ERR_EXECUTABLE,
         ICON_REPLACE_ICON_DAMAGED},
    };
    for (const auto &c : cases) {
        const Result r = replace(c.program, c.icon, "1");
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what << ": " << icon_replace_reason_text(r.reason);
        EXPECT_TRUE(r.out_null) << c.what;
    }
}

TEST(Memory, EveryAllocationFailureIsMemoryAndLeavesNothing) {
    const Bytes program = program_with_section_after(0);
    const Bytes ico = icon("flag_en.ico");
    const long before = seam::live();
    const long allocations = seam::for_each_failure(
        [&] {
            const Result r = replace(program, ico, "NAMED");
            if (seam::fired()) {
                EXPECT_EQ(r.status, ICON_ERR_MEMORY);
                EXPECT_EQ(r.reason, ICON_REPLACE_NO_MEMORY);
                EXPECT_TRUE(r.out_null);
            }
        },
        [&](long) { EXPECT_EQ(seam::live(), before); });
    EXPECT_GT(allocations, 8);  // the tree, the icon file, the new tree, the output
}

// The test programs made with mingw-w64 and copies of Wine's files: every
// kind of group name, in place or moved.
struct RealCase {
    std::string file, name;
    int32_t language;
    Key group;
};

std::vector<RealCase> real_cases() {
    std::vector<RealCase> cases;
    for (const char *dll : {"icons_x86_64.dll", "icons_i686.dll", "app_x86_64.exe"}) {
        const std::string f = kPrograms + "/" + dll;
        cases.push_back({f, "1", ICON_LANGUAGE_ANY, {"14", "1", "1033"}});
        cases.push_back({f, "logo", ICON_LANGUAGE_ANY, {"14", "s:LOGO", "1033"}});
        cases.push_back({f, "FLAG", 1031, {"14", "s:FLAG", "1031"}});
        cases.push_back({f, "NEW", ICON_LANGUAGE_ANY, {"14", "s:NEW", "0"}});
    }
    for (const char *file : {"shell32.dll", "user32.dll", "notepad.exe", "winecfg.exe"}) {
        cases.push_back({kWine + file, "1", 0, {"14", "1", "0"}});
        cases.push_back({kWine + file, "ICONLIB", ICON_LANGUAGE_ANY, {"14", "s:ICONLIB", "0"}});
    }
    return cases;
}

// Shown by name: GoogleTest would otherwise print the record's bytes,
// padding and all, which valgrind rightly calls uninitialised.
void PrintTo(const RealCase &c, std::ostream *out) {
    *out << c.file << " as " << c.name;
}

class RealFiles : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealFiles, GroupReplacedEverythingElseKept) {
    const RealCase &c = GetParam();
    if (!std::filesystem::exists(c.file)) GTEST_SKIP() << c.file << " is not here";
    const Bytes program = read_bytes(c.file);
    const Bytes ico = icon("app.ico");
    const Result r = replace(program, ico, c.name.c_str(), c.language);
    ASSERT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
    expect_replaced(program, r.bytes, ico, c.group);
}

INSTANTIATE_TEST_SUITE_P(Programs, RealFiles, ::testing::ValuesIn(real_cases()),
                         [](const ::testing::TestParamInfo<RealCase> &info) {
                             std::string label =
                                 std::filesystem::path(info.param.file).filename().string() + "_" +
                                 info.param.name + "_" + std::to_string(info.index);
                             for (char &ch : label)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return label;
                         });

// The resource section rebuilt in place keeps the sections as the loader maps
// them, whatever the new tree's size: each section where the one before it
// ends, SizeOfImage the last one's end. Smaller, equal and larger trees, the
// resource section followed by another or last, and a section added at the
// end rewritten smaller.
TEST(Layout, SectionsStayAdjacentForEverySizeOfTree) {
    const Bytes tiny = one_image_file(1), big = one_image_file(64);
    struct Case {
        const char *what;
        Bytes program;
        Bytes first, second;  // put in one after the other, as group 1
    };
    const Case cases[] = {
        {"smaller, a section after it", program_with_section_after(0), tiny, tiny},
        {"smaller, last", base_program(4096), tiny, tiny},
        {"equal, last", base_program(4096), big, big},
        {"larger, last", base_program(), big, big},
        {"larger then smaller, a section after it", program_with_section_after(0), big, tiny},
        {"larger then smaller, last", base_program(), big, tiny},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(test_support::faults_text(test_support::loader_faults(c.program)), "");
        const Result first = replace(c.program, c.first, "1");
        ASSERT_EQ(first.status, ICON_OK) << icon_replace_reason_text(first.reason);
        const Result second = replace(first.bytes, c.second, "1");
        ASSERT_EQ(second.status, ICON_OK) << icon_replace_reason_text(second.reason);
        EXPECT_EQ(test_support::faults_text(test_support::loader_faults(second.bytes)), "");
        expect_replaced(first.bytes, second.bytes, c.second, {"14", "1", "1033"});
        // A smaller tree leaves every section where it was, in memory and in
        // the file.
        Read a, b;
        read(first.bytes, &a);
        read(second.bytes, &b);
        ASSERT_EQ(a.pe.section_count(), b.pe.section_count());
        for (size_t i = 0; i < a.pe.section_count(); ++i) {
            EXPECT_GE(b.pe.sections()[i].virtual_size, a.pe.sections()[i].virtual_size);
            EXPECT_EQ(b.pe.sections()[i].raw_offset, a.pe.sections()[i].raw_offset);
        }
        EXPECT_GE(b.pe.headers().size_of_image, a.pe.headers().size_of_image);
    }
}

// A section that a first replace added at the end (the tree outgrew its
// place), then rewritten with a smaller tree: SizeOfImage stays that
// section's end.
TEST(Layout, AnAddedSectionRewrittenSmallerKeepsSizeOfImage) {
    const Bytes program = program_with_section_after(0);
    const Result grown = replace(program, icon("app.ico"), "1");
    ASSERT_EQ(grown.status, ICON_OK);
    Read after;
    read(grown.bytes, &after);
    ASSERT_EQ(after.pe.section_count(), 3u);
    const Result smaller = replace(grown.bytes, one_image_file(1), "1");
    ASSERT_EQ(smaller.status, ICON_OK);
    EXPECT_EQ(test_support::faults_text(test_support::loader_faults(smaller.bytes)), "");
    Read last;
    read(smaller.bytes, &last);
    EXPECT_EQ(last.pe.section_count(), 3u);
    EXPECT_EQ(last.pe.headers().size_of_image, after.pe.headers().size_of_image);
}

// The checker itself: it finds the gap and the SizeOfImage a shrunk section
// left (the faults replace once made), and the other rules on built images.
TEST(LoaderRules, TheCheckerFindsEachBrokenRule) {
    const Bytes sound = program_with_section_after(0);
    ASSERT_EQ(test_support::faults_text(test_support::loader_faults(sound)), "");
    const size_t table = test_support::pe_layout().section_header_at;
    const size_t opt = test_support::kOptionalOffset;
    const struct {
        const char *what, *fault;
        void (*damage)(Bytes &, size_t table, size_t opt);
    } cases[] = {
        {"a gap before the next section", "where the one before it ends",
         [](Bytes &b, size_t t, size_t) {
             put32(b, t + 8, 0x10);
             put32(b, t + 40 + 12, 0x3000);
         }},
        {"SizeOfImage past the last section", "SizeOfImage",
         [](Bytes &b, size_t, size_t o) { put32(b, o + 56, get32(b, o + 56) + 0x1000); }},
        {"SizeOfImage short of it", "SizeOfImage",
         [](Bytes &b, size_t, size_t o) { put32(b, o + 56, get32(b, o + 56) - 0x1000); }},
        {"raw data past the end", "past the end of the file",
         [](Bytes &b, size_t t, size_t) { put32(b, t + 40 + 16, 0x400); }},
        {"raw data unaligned", "not a multiple of FileAlignment",
         [](Bytes &b, size_t t, size_t) { put32(b, t + 40 + 20, get32(b, t + 40 + 20) + 4); }},
        {"SizeOfHeaders unaligned", "SizeOfHeaders",
         [](Bytes &b, size_t, size_t o) { put32(b, o + 60, 0x1f0); }},
        {"a file alignment of 256", "FileAlignment",
         [](Bytes &b, size_t, size_t o) { put32(b, o + 36, 0x100); }},
        {"a resource directory past its section", "data directory 2",
         [](Bytes &b, size_t, size_t) {
             put32(b, test_support::pe_layout().resource_directory_at + 4, 0x2000);
         }},
    };
    for (const auto &c : cases) {
        Bytes broken = sound;
        c.damage(broken, table, opt);
        const std::string faults = test_support::faults_text(test_support::loader_faults(broken));
        EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ": " << faults;
    }
    Bytes summed = sound;
    put32(summed, opt + 64, 1);
    EXPECT_NE(test_support::checksum_fault(summed), "");
}

// Programs on which replace once wrote what the loader refuses, or a group
// the reader could not tell from another (kept as fuzz seeds too).
TEST(Findings, ASmallerTreeLeavesNoGapAndSizeOfImageRight) {
    for (const char *file : {"smaller_tree_before_reloc.exe", "smaller_tree_in_last_section.exe"}) {
        SCOPED_TRACE(file);
        const Bytes program = read_bytes(kCorpus + "/" + file);
        ASSERT_FALSE(program.empty());
        ASSERT_EQ(test_support::faults_text(test_support::loader_faults(program)), "");
        const Bytes ico = icon("flag_en.ico");
        const Result r = replace(program, ico, "A/B..C");
        ASSERT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
        EXPECT_EQ(test_support::faults_text(test_support::loader_faults(r.bytes)), "");
        expect_replaced(program, r.bytes, ico, {"14", "s:A/B..C", "0"});
    }
}

TEST(Findings, NamesHoldingNulUnitsAreReadWholeAndNeverDoubled) {
    const Bytes program = read_bytes(kCorpus + "/group_name_with_nul_units.exe");
    ASSERT_FALSE(program.empty());
    std::vector<GroupKey> before = groups_of(program);
    const auto count_named = [](const std::vector<GroupKey> &groups, const std::string &name,
                                int language) {
        return std::count_if(groups.begin(), groups.end(), [&](const GroupKey &g) {
            return std::get<0>(g) == ICON_GROUP_ICON && std::get<2>(g) == name &&
                   std::get<3>(g) == language;
        });
    };
    // The stored name is "APPI" and three U+0000 units, in three languages.
    EXPECT_EQ(count_named(before, "APPI\\0\\0\\0", 1036), 1);
    EXPECT_EQ(count_named(before, "APPI", 1036), 0);
    const Bytes ico = icon("flag_en.ico");
    // "APPI" is another name: added beside it, and told apart.
    Result r = replace(program, ico, "APPI", 1036);
    ASSERT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
    expect_groups_apart(r.bytes);
    EXPECT_EQ(count_named(groups_of(r.bytes), "APPI", 1036), 1);
    EXPECT_EQ(count_named(groups_of(r.bytes), "APPI\\0\\0\\0", 1036), 1);
    // The name as read is the name: the group replaced, none added.
    r = replace(program, ico, "APPI\\0\\0\\0", 1036);
    ASSERT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
    expect_groups_apart(r.bytes);
    const std::vector<GroupKey> after = groups_of(r.bytes);
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(count_named(after, "APPI\\0\\0\\0", 1036), 1);
}

TEST(Findings, ANameWhoseCountRunsPastItsBytesIsDamage) {
    const Bytes program = read_bytes(kCorpus + "/group_name_count_past_its_bytes.exe");
    ASSERT_FALSE(program.empty());
    const std::vector<GroupKey> groups = groups_of(program);
    ASSERT_FALSE(groups.empty());
    // The icon type's first named entry: a count of 18432 units from an odd
    // offset, running into the data entries after it.
    const auto damaged = std::find_if(groups.begin(), groups.end(), [](const GroupKey &g) {
        return std::get<0>(g) == ICON_GROUP_ICON && std::get<1>(g) < 0 &&
               std::get<2>(g) != "APPICON";
    });
    ASSERT_NE(damaged, groups.end());
    EXPECT_EQ(std::get<4>(*damaged), ICON_ERR_FORMAT);
    // Such a name cannot be carried over: the program is refused.
    const Result r =
        replace(program, icon("flag_en.ico"), std::get<2>(*damaged).c_str(), std::get<3>(*damaged));
    EXPECT_EQ(r.status, ICON_ERR_FORMAT);
    EXPECT_EQ(r.reason, ICON_REPLACE_PROGRAM_DAMAGED);
}

// A tree holding one name twice in one language (found by the fuzz target):
// replacing either would leave the other reading the same, so the program
// is refused as damaged.
TEST(Findings, ANameTwiceInOneLanguageIsRefused) {
    const Bytes program = read_bytes(kCorpus + "/same_name_twice_in_one_language.exe");
    ASSERT_FALSE(program.empty());
    const std::vector<GroupKey> groups = groups_of(program);
    const auto twice = std::count_if(groups.begin(), groups.end(), [](const GroupKey &g) {
        return std::get<2>(g) == "APPICON" && std::get<3>(g) == 1036;
    });
    ASSERT_EQ(twice, 2);
    Result r = replace(program, icon("flag_en.ico"), "APPICON", 1036);
    EXPECT_EQ(r.status, ICON_ERR_FORMAT);
    EXPECT_EQ(r.reason, ICON_REPLACE_PROGRAM_DAMAGED);
    EXPECT_TRUE(r.out_null);
    // Its other language is one group, replaced as ever.
    r = replace(program, icon("flag_en.ico"), "APPICON", 1031);
    EXPECT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
}

// Names no UTF-8 text holds, read and given back: U+0000, a backslash, an
// unpaired surrogate. The reader's name replaces that very group.
TEST(Names, EveryNameReadIsTheNameGivenBack) {
    const uint8_t nul[] = {'A', 0, 0, 0, 'B', 0};         // A, U+0000, B
    const uint8_t slash[] = {'C', 0, '\\', 0, '0', 0};    // C\0 (backslash, zero)
    const uint8_t lone[] = {'D', 0, 0x00, 0xd8, 'E', 0};  // D, U+D800, E
    const uint8_t plain[] = {'A', 0};                     // A: a prefix of the first
    const uint8_t group[6 + 14] = {0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 32, 0, 8, 0, 0, 0, 1, 0};
    const uint8_t image[8] = {};
    std::vector<WriteLeaf> leaves;
    for (const auto &[units, length] :
         {std::pair<const uint8_t *, uint16_t>{nul, 3}, {slash, 3}, {lone, 3}, {plain, 1}}) {
        WriteLeaf leaf{};
        leaf.type.id = 14;
        leaf.name = WriteName{units, length, 0};
        leaf.language.id = 1033;
        leaf.data = group;
        leaf.size = sizeof group;
        leaves.push_back(leaf);
    }
    WriteLeaf img{};
    img.type.id = 3;
    img.name.id = 1;
    img.language.id = 1033;
    img.data = image;
    img.size = sizeof image;
    leaves.push_back(img);
    for (size_t i = 0; i < leaves.size(); ++i) leaves[i].order = static_cast<uint32_t>(i);
    SectionBytes section;
    ASSERT_EQ(write_resource_section(leaves.data(), leaves.size(), DirectoryStamp{},
                                     test_support::kRsrcRva, &section),
              ICON_OK);
    const Bytes program = pe_file(Bytes(section.bytes.get(), section.bytes.get() + section.size));
    const std::vector<GroupKey> before = groups_of(program);
    std::vector<std::string> names;
    for (const GroupKey &g : before) names.push_back(std::get<2>(g));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A\\0B", "C\\\\0", "D\\ud800E"}));
    const Bytes ico = icon("flag_en.ico");
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        const Result r = replace(program, ico, name.c_str());
        ASSERT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
        expect_groups_apart(r.bytes);
        EXPECT_EQ(groups_of(r.bytes).size(), before.size());  // replaced, none added
    }
    // The escapes typed by hand, in either case of hex digits.
    const Result r = replace(program, ico, "d\\uD800e");
    ASSERT_EQ(r.status, ICON_OK);
    EXPECT_EQ(groups_of(r.bytes).size(), before.size());
}

// Cursor groups: the cursor file's images go in as RT_CURSOR resources with
// their hotspots in front, under an RT_GROUP_CURSOR directory, and read back
// as the same cursor file.
TEST(Cursor, ACursorFileGoesInAsACursorGroupHotspotsKept) {
    const Bytes program = base_program();
    const Bytes cur = icon("arrow.cur");  // two images, hotspots 5,7 and 10,20
    const Result r = replace(program, cur, "ARROW", ICON_LANGUAGE_ANY, ICON_REPLACE_CURSOR);
    ASSERT_EQ(r.status, ICON_OK) << icon_replace_reason_text(r.reason);
    IconResourceGroup *groups = nullptr;
    size_t count = 0;
    ASSERT_EQ(icon_resources_read(r.bytes.data(), r.bytes.size(), &groups, &count), ICON_OK);
    const IconResourceGroup *arrow = nullptr;
    for (size_t i = 0; i < count; ++i)
        if (groups[i].kind == ICON_GROUP_CURSOR && std::string(groups[i].name) == "ARROW")
            arrow = &groups[i];
    ASSERT_NE(arrow, nullptr);
    ASSERT_EQ(arrow->status, ICON_OK);
    const Bytes back(arrow->file, arrow->file + arrow->file_size);
    icon_resources_free(groups, count);
    const Ico want = parse_ico(cur), got = parse_ico(back);
    ASSERT_EQ(got.images.size(), want.images.size());
    for (size_t i = 0; i < want.images.size(); ++i) {
        EXPECT_EQ(got.images[i].block, want.images[i].block);
        EXPECT_EQ(got.images[i].planes, want.images[i].planes) << "hotspot x";
        EXPECT_EQ(got.images[i].bits, want.images[i].bits) << "hotspot y";
    }
    // The resources as stored: type 12 {0, 2, n}, entries of 16-bit sides
    // (the height doubled) and the resource's size; type 1 hotspot + block.
    Read after;
    read(r.bytes, &after);
    const Key key{"12", "s:ARROW", "0"};
    ASSERT_TRUE(after.resources.count(key));
    const Bytes &g = after.resources[key].bytes;
    EXPECT_EQ(get16(g, 2), 2);
    for (size_t i = 0; i < want.images.size(); ++i) {
        const size_t e = 6 + 14 * i;
        const Bytes &block = want.images[i].block;
        EXPECT_EQ(get16(g, e), get32(block, 4));
        EXPECT_EQ(get16(g, e + 2), get32(block, 8));
        EXPECT_EQ(get16(g, e + 6), get16(block, 14));
        EXPECT_EQ(get32(g, e + 8), block.size() + 4);
        const Bytes &stored = after.resources[{"1", std::to_string(get16(g, e + 12)), "0"}].bytes;
        ASSERT_EQ(stored.size(), block.size() + 4);
        EXPECT_EQ(get16(stored, 0), want.images[i].planes);
        EXPECT_EQ(get16(stored, 2), want.images[i].bits);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), stored.begin() + 4));
    }
    // Replaced again: the old cursor images go, the icon groups stay.
    const Result again = replace(r.bytes, one_image_file(8, true, 3, 4), "arrow", ICON_LANGUAGE_ANY,
                                 ICON_REPLACE_CURSOR);
    ASSERT_EQ(again.status, ICON_OK);
    Read last;
    read(again.bytes, &last);
    size_t cursor_images = 0;
    for (const auto &[k, d] : last.resources) cursor_images += std::get<0>(k) == "1";
    EXPECT_EQ(cursor_images, 1u);
    EXPECT_TRUE(last.resources.count({"14", "1", "1033"}));
    // An icon file is no cursor file.
    const Result refused =
        replace(program, icon("flag_en.ico"), "ARROW", ICON_LANGUAGE_ANY, ICON_REPLACE_CURSOR);
    EXPECT_EQ(refused.reason, ICON_REPLACE_NOT_CURSOR);
    EXPECT_TRUE(refused.out_null);
}

// Wine's programs with a smaller, an equal and a larger icon group: the
// loader's rules hold after each.
TEST(RealFiles, WineProgramsTakeSmallerEqualAndLargerIcons) {
    const struct {
        const char *file, *name;
    } programs[] = {{"notepad.exe", "768"}, {"cmd.exe", "1"}, {"winemine.exe", "1"}};
    for (const auto &p : programs) {
        const std::string path = kWine + p.file;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(p.file);
        const Bytes program = read_bytes(path);
        Bytes own;
        for (size_t i = 0; own.empty(); ++i) {
            IconResourceGroup *groups = nullptr;
            size_t count = 0;
            ASSERT_EQ(icon_resources_read(program.data(), program.size(), &groups, &count),
                      ICON_OK);
            ASSERT_LT(i, count);
            if (groups[i].kind == ICON_GROUP_ICON && std::to_string(groups[i].id) == p.name)
                own.assign(groups[i].file, groups[i].file + groups[i].file_size);
            icon_resources_free(groups, count);
        }
        const Bytes larger = one_image_file(256);
        ASSERT_GT(larger.size(), own.size());
        for (const Bytes *ico : {&larger, static_cast<const Bytes *>(&own)}) {
            const Result r = replace(program, one_image_file(1), p.name);
            ASSERT_EQ(r.status, ICON_OK);
            EXPECT_EQ(test_support::faults_text(test_support::loader_faults(r.bytes)), "");
            const Result r2 = replace(program, *ico, p.name);
            ASSERT_EQ(r2.status, ICON_OK);
            EXPECT_EQ(test_support::faults_text(test_support::loader_faults(r2.bytes)), "");
            expect_replaced(program, r2.bytes, *ico, {"14", p.name, "0"});
        }
    }
}

}  // namespace

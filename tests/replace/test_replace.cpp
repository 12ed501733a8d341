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
    return r;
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

}  // namespace

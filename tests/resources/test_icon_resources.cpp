// Icon and cursor groups assembled into ICO and CUR files: the test programs
// against the icon files they were built from, and damaged groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"
#include "pe_builder.hpp"
#include "scratch_dir.hpp"

using test_support::Bytes;
using test_support::pe_file;
using test_support::put16;
using test_support::put32;
using test_support::read_bytes;
using test_support::Resource;
using test_support::resource_section;

namespace {

const std::string kPrograms = ICONLIB_PROGRAMS_DIR;
const std::string kIcons = ICONLIB_SOURCE_DIR "/tests/resources/programs/";

// The groups of a file, released at the end of the scope.
struct Groups {
    IconResourceGroup *groups = nullptr;
    size_t count = 0;
    int status = -1;
    explicit Groups(const Bytes &file) {
        status = icon_resources_read(file.data(), file.size(), &groups, &count);
    }
    ~Groups() { icon_resources_free(groups, count); }
    Groups(const Groups &) = delete;
    Groups &operator=(const Groups &) = delete;
    const IconResourceGroup &operator[](size_t i) const { return groups[i]; }
    Bytes file(size_t i) const {
        return Bytes(groups[i].file, groups[i].file + groups[i].file_size);
    }
};

std::string label(const IconResourceGroup &g) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %s %x", g.kind == ICON_GROUP_ICON ? "icon" : "cursor",
                  g.id >= 0 ? std::to_string(g.id).c_str() : g.name, g.language);
    return buffer;
}

// A CUR file's directory with each entry's ColourCount set to 0: a cursor
// group has no colour count to carry.
Bytes without_cursor_colours(Bytes cur) {
    for (size_t i = 0; i < size_t{cur[4]} + 256u * cur[5]; ++i) cur[6 + 16 * i + 2] = 0;
    return cur;
}

// Every group of the test programs, in tree order, is the icon file it was
// built from, byte for byte (cursors: but for the colour count).
TEST(Groups, TestProgramsGiveBackTheirIconFiles) {
    struct Expected {
        const char *label, *source;
    };
    const Expected expected[] = {
        {"cursor POINTER 409", "hand.cur"}, {"cursor 100 409", "arrow.cur"},
        {"icon FLAG 407", "flag_de.ico"},   {"icon FLAG 409", "flag_en.ico"},
        {"icon FLAG 40c", "flag_fr.ico"},   {"icon LOGO 409", "flag_en.ico"},
        {"icon 1 409", "app.ico"},          {"icon 100 409", "flag_fr.ico"},
    };
    for (const char *program : {"icons_x86_64.dll", "icons_i686.dll", "app_x86_64.exe"}) {
        const std::string path = kPrograms + "/" + program;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "mingw-w64 is not installed";
        Groups g(read_bytes(path));
        ASSERT_EQ(g.status, ICON_OK);
        ASSERT_EQ(g.count, std::size(expected)) << program;
        for (size_t i = 0; i < g.count; ++i) {
            SCOPED_TRACE(std::string(program) + " " + expected[i].label);
            EXPECT_EQ(label(g[i]), expected[i].label);
            ASSERT_EQ(g[i].status, ICON_OK);
            Bytes source = read_bytes(kIcons + expected[i].source);
            if (g[i].kind == ICON_GROUP_CURSOR) source = without_cursor_colours(source);
            EXPECT_TRUE(g.file(i) == source);
        }
        EXPECT_STREQ(g[1].name, "");
        EXPECT_EQ(g[1].id, 100);
        EXPECT_EQ(g[0].id, -1);
    }
}

// A group's file loads as an icon document with the group's images.
TEST(Groups, FilesLoadAsDocuments) {
    const std::string path = kPrograms + "/icons_x86_64.dll";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "mingw-w64 is not installed";
    Groups g(read_bytes(path));
    ASSERT_EQ(g.status, ICON_OK);
    for (size_t i = 0; i < g.count; ++i) {
        IconDocument doc;
        icon_doc_init(&doc, 1);
        EXPECT_EQ(ico_load_memory(&doc, g[i].file, g[i].file_size), ICON_OK) << label(g[i]);
        EXPECT_EQ(doc.nh.ResType, g[i].kind);
        for (IconImage *im = doc.head.next; im && im != &doc.head; im = im->next)
            EXPECT_EQ(im->status, ICON_OK) << label(g[i]);
        icon_doc_clear(&doc);
    }
}

// Builders for one-group files. An icon group entry: sides, colours, planes,
// bits, BytesInRes, id.
Bytes icon_group(const std::vector<std::vector<uint32_t>> &entries, uint16_t type = 1) {
    Bytes g;
    put16(g, 0, 0);
    put16(g, 2, type);
    put16(g, 4, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto &e = entries[i];
        const size_t at = 6 + 14 * i;
        g.resize(at + 14);
        g[at] = static_cast<uint8_t>(e[0]);
        g[at + 1] = static_cast<uint8_t>(e[0]);
        g[at + 2] = static_cast<uint8_t>(e[1]);
        put16(g, at + 4, e[2]);
        put16(g, at + 6, e[3]);
        put32(g, at + 8, e[4]);
        put16(g, at + 12, e[5]);
    }
    return g;
}

// A 40-byte bitmap header of w x h (biHeight 2h), then body bytes of 0x55.
Bytes bitmap(int32_t w, int32_t h, size_t body) {
    Bytes b(40 + body, 0x55);
    put32(b, 0, 40);
    put32(b, 4, static_cast<uint32_t>(w));
    put32(b, 8, static_cast<uint32_t>(2 * h));
    put16(b, 12, 1);
    put16(b, 14, 32);
    return b;
}

uint32_t field32(const Bytes &b, size_t at) {
    return test_support::get32(b, at);
}

TEST(Groups, SizesFromTheBlockAndBlocksBackToBack) {
    // The group says 99 x 99 and 7 colours; the blocks say 48 and 256.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    put32(png, 16, 0x00010000);  // 256, big-endian
    put32(png, 20, 0x00010000);
    png.resize(40, 0);
    Bytes bmp = bitmap(48, 48, 10);
    Groups g(pe_file(resource_section({
        {14, 1, 0x409, icon_group({{99, 7, 1, 32, 50, 1}, {99, 0, 1, 32, 40, 2}})},
        {3, 1, 0x409, bmp},
        {3, 2, 0x409, png},
    })));
    ASSERT_EQ(g.status, ICON_OK);
    ASSERT_EQ(g.count, 1u);
    ASSERT_EQ(g[0].status, ICON_OK);
    const Bytes f = g.file(0);
    ASSERT_EQ(f.size(), 6 + 2 * 16 + 50 + 40u);
    EXPECT_EQ(f[6], 48);
    EXPECT_EQ(f[7], 48);
    EXPECT_EQ(f[8], 7);   // colours from the group
    EXPECT_EQ(f[22], 0);  // 256 stored as 0
    EXPECT_EQ(f[23], 0);
    EXPECT_EQ(field32(f, 6 + 8), 50u);    // BytesInRes
    EXPECT_EQ(field32(f, 6 + 12), 38u);   // Location
    EXPECT_EQ(field32(f, 22 + 12), 88u);  // the next block right after
    EXPECT_TRUE(Bytes(f.begin() + 38, f.begin() + 88) == bmp);
}

// A picture past 256 a side (Wine's winecfg has a 194 x 313 logo) cannot be
// described by directory bytes: the entry keeps the group's pair rather than
// one side of the picture beside a 0 that readers take for 256.
TEST(Groups, SidesPast256KeepTheGroupsPair) {
    const Bytes bmp = bitmap(194, 313, 8);
    Groups g(pe_file(resource_section({
        {14, 1, 0u, icon_group({{0, 16, 1, 4, static_cast<uint32_t>(bmp.size()), 1}})},
        {3, 1, 0u, bmp},
    })));
    ASSERT_EQ(g.status, ICON_OK);
    ASSERT_EQ(g[0].status, ICON_OK);
    EXPECT_EQ(g[0].file[6], 0);
    EXPECT_EQ(g[0].file[7], 0);
}

TEST(Groups, CursorHotspotComesOutOfTheImage) {
    Bytes image;
    put16(image, 0, 3);  // hotspot x
    put16(image, 2, 9);  // hotspot y
    const Bytes bmp = bitmap(32, 32, 8);
    image.insert(image.end(), bmp.begin(), bmp.end());
    Bytes group = icon_group({{0, 0, 1, 1, static_cast<uint32_t>(image.size()), 5}}, 2);
    put16(group, 6, 32);  // Width word
    put16(group, 8, 32);  // Height word: a compiler that writes the height itself
    Groups g(pe_file(resource_section({{12, "HAND", 0, group}, {1, 5, 0, image}})));
    ASSERT_EQ(g.status, ICON_OK);
    ASSERT_EQ(g[0].status, ICON_OK);
    EXPECT_EQ(g[0].kind, ICON_GROUP_CURSOR);
    EXPECT_STREQ(g[0].name, "HAND");
    const Bytes f = g.file(0);
    EXPECT_EQ(f[2], 2);
    EXPECT_EQ(f[6], 32);
    EXPECT_EQ(f[7], 32);
    EXPECT_EQ(f[10] | f[11] << 8, 3);
    EXPECT_EQ(f[12] | f[13] << 8, 9);
    EXPECT_EQ(field32(f, 6 + 8), bmp.size());  // the block without the hotspot
    EXPECT_EQ(f.size(), 22 + bmp.size());
}

// Each case: a group and its images, and the group's status.
struct GroupCase {
    const char *what;
    std::vector<Resource> resources;
    int status;
    size_t images;  // in the file, with ICON_OK
};

void PrintTo(const GroupCase &c, std::ostream *os) {
    *os << c.what;
}

const Bytes kBmp = bitmap(16, 16, 4);

const GroupCase kGroupCases[] = {
    {"an image id the file lacks",
     {{14, 1, 0u, icon_group({{16, 0, 1, 32, 44, 1}, {16, 0, 1, 32, 44, 2}})}, {3, 1, 0u, kBmp}},
     ICON_ERR_FORMAT,
     0},
    {"a count past the group's data",
     {{14, 1, 0u, Bytes{0, 0, 1, 0, 9, 0}}, {3, 1, 0u, kBmp}},
     ICON_ERR_FORMAT,
     0},
    {"a group shorter than its header", {{14, 1, 0u, Bytes{0, 0, 1}}}, ICON_ERR_FORMAT, 0},
    {"an icon group saying it is a cursor's",
     {{14, 1, 0u, icon_group({{16, 0, 1, 32, 44, 1}}, 2)}, {3, 1, 0u, kBmp}},
     ICON_ERR_FORMAT,
     0},
    {"an empty image is left out",
     {{14, 1, 0u, icon_group({{16, 0, 1, 32, 0, 1}, {16, 0, 1, 32, 44, 2}})},
      {3, 1, 0u, Bytes()},
      {3, 2, 0u, kBmp}},
     ICON_OK,
     1},
    {"no images at all", {{14, 1, 0u, icon_group({})}}, ICON_OK, 0},
    {"an image in another language is taken",
     {{14, 1, 0x409u, icon_group({{16, 0, 1, 32, 44, 1}})}, {3, 1, 0x407u, kBmp}},
     ICON_OK,
     1},
};

class GroupDamage : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupDamage, GivesTheGroupItsStatus) {
    const GroupCase &c = GetParam();
    Groups g(pe_file(resource_section(c.resources)));
    ASSERT_EQ(g.status, ICON_OK);
    ASSERT_EQ(g.count, 1u);
    EXPECT_EQ(g[0].status, c.status);
    if (c.status != ICON_OK) {
        EXPECT_EQ(g[0].file, nullptr);
        EXPECT_EQ(g[0].file_size, 0u);
    } else {
        ASSERT_NE(g[0].file, nullptr);
        EXPECT_EQ(g[0].file[4], c.images);
    }
}

INSTANTIATE_TEST_SUITE_P(Built, GroupDamage, ::testing::ValuesIn(kGroupCases));

// The image in the group's own language wins over the others.
TEST(Groups, ImageOfTheGroupsLanguage) {
    Groups g(pe_file(resource_section({
        {14, 1, 0x407u, icon_group({{16, 0, 1, 32, 44, 1}})},
        {3, 1, 0x409u, bitmap(16, 16, 4)},
        {3, 1, 0x407u, bitmap(20, 20, 4)},
        {3, 1, 0u, bitmap(24, 24, 4)},
    })));
    ASSERT_EQ(g.status, ICON_OK);
    ASSERT_EQ(g[0].status, ICON_OK);
    EXPECT_EQ(g[0].file[6], 20);
}

// NE resources are padded to the alignment unit; the group's BytesInRes
// gives the block's true end.
TEST(Groups, NePaddingIsCutToTheEntrysSize) {
    const Bytes bmp = bitmap(16, 16, 5);  // 45 bytes, padded to 64
    Groups g(test_support::ne_file(
        {{14, "APP", 0u, icon_group({{16, 0, 1, 4, 45, 1}})}, {3, 1, 0u, bmp}}, 5));
    ASSERT_EQ(g.status, ICON_OK);
    ASSERT_EQ(g.count, 1u);
    ASSERT_EQ(g[0].status, ICON_OK);
    EXPECT_STREQ(g[0].name, "APP");
    EXPECT_EQ(g[0].language, 0);
    EXPECT_EQ(g[0].file_size, 22 + 45u);
    EXPECT_TRUE(Bytes(g[0].file + 22, g[0].file + 67) == bmp);
}

// Groups naming one large image many times cannot make the output grow past
// a fixed multiple of the file: the first group is built, those past the
// budget are refused.
TEST(Groups, RepeatedImagesAreHeldToABudget) {
    std::vector<std::vector<uint32_t>> entries(10, {16, 0, 1, 32, 300000, 1});
    std::vector<Resource> resources = {{3, 1, 0u, bitmap(16, 16, 300000 - 40)}};
    for (uint32_t i = 1; i <= 20; ++i) resources.push_back({14, i, 0u, icon_group(entries)});
    const Bytes file = pe_file(resource_section(resources));
    Groups g(file);
    ASSERT_EQ(g.status, ICON_OK);
    ASSERT_EQ(g.count, 20u);
    size_t total = 0;
    for (size_t i = 0; i < g.count; ++i) total += g[i].file_size;
    EXPECT_EQ(g[0].status, ICON_OK);
    EXPECT_EQ(g[19].status, ICON_ERR_FORMAT);
    EXPECT_LE(total, 16 * file.size() + (1u << 20));
}

TEST(Groups, NotAProgram) {
    const Bytes ico = read_bytes(kIcons + "flag_en.ico");
    Groups g(ico);
    EXPECT_EQ(g.status, ICON_ERR_FORMAT);
    EXPECT_EQ(g.groups, nullptr);
    EXPECT_EQ(g.count, 0u);
    Groups empty(Bytes{});
    EXPECT_EQ(empty.status, ICON_ERR_FORMAT);
}

// Cut at every length, a program gives a clear status and never a group
// file with bytes the cut took away.
TEST(Groups, TruncatedAtEveryLength) {
    const std::string path = kPrograms + "/small_x86_64.dll";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "mingw-w64 is not installed";
    const Bytes whole = read_bytes(path);
    for (size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        Groups g(cut);
        if (g.status != ICON_OK) {
            EXPECT_TRUE(g.status == ICON_ERR_READ || g.status == ICON_ERR_FORMAT) << n;
            continue;
        }
        for (size_t i = 0; i < g.count; ++i) {
            EXPECT_TRUE(g[i].status == ICON_OK || g[i].status == ICON_ERR_READ ||
                        g[i].status == ICON_ERR_FORMAT)
                << n;
            EXPECT_EQ(g[i].file == nullptr, g[i].status != ICON_OK);
        }
    }
}

TEST(Groups, EveryAllocationFailureIsMemoryAndLeavesNothing) {
    const std::string path = kPrograms + "/small_x86_64.dll";
    const Bytes file =
        std::filesystem::exists(path)
            ? read_bytes(path)
            : pe_file(resource_section(
                  {{14, "A", 0u, icon_group({{16, 0, 1, 32, 44, 1}})}, {3, 1, 0u, kBmp}}));
    const long before = seam::live();
    const long allocations = seam::for_each_failure(
        [&] {
            IconResourceGroup *groups = nullptr;
            size_t count = 0;
            const int status = icon_resources_read(file.data(), file.size(), &groups, &count);
            if (seam::fired()) {
                EXPECT_EQ(status, ICON_ERR_MEMORY);
                EXPECT_EQ(groups, nullptr);
            }
            icon_resources_free(groups, count);
        },
        [&](long k) { EXPECT_EQ(seam::live(), before) << k; });
    EXPECT_GT(allocations, 3);
}

}  // namespace

namespace {

// The NE seed of the fuzz corpus: a cursor group whose height word is twice
// the picture, and an icon group with a string name, both padded to 16.
TEST(Groups, NeProgram) {
    Groups g(read_bytes(ICONLIB_SOURCE_DIR "/fuzz/corpus/resources/ne_groups.exe"));
    ASSERT_EQ(g.status, ICON_OK);
    ASSERT_EQ(g.count, 2u);
    EXPECT_EQ(label(g[0]), "icon APP 0");
    EXPECT_EQ(label(g[1]), "cursor 5 0");
    for (size_t i = 0; i < 2; ++i) ASSERT_EQ(g[i].status, ICON_OK) << i;
    const Bytes cur = g.file(1);
    EXPECT_EQ(cur[6], 32);
    EXPECT_EQ(cur[7], 32);
    EXPECT_EQ(cur[10], 3);
    EXPECT_EQ(cur[12], 4);
    EXPECT_EQ(cur.size(), 22 + 40 + 8 + 128 + 128u);
    EXPECT_EQ(g.file(0).size(), 22 + 40 + 8 + 64 + 64u);
}

// String names whole: every UTF-16 unit given (U+0000 as \0, a backslash as
// \\, an unpaired surrogate as \uXXXX), and a name whose count runs past its
// bytes the damage of its group alone.
TEST(Groups, StringNamesAreGivenWholeAndCountsPastTheirBytesAreDamage) {
    Bytes group(6 + 14, 0);
    put16(group, 2, 1);
    put16(group, 4, 1);
    put32(group, 6 + 8, 40);
    put16(group, 6 + 12, 1);
    Bytes image(40, 0);
    put32(image, 0, 40);
    put32(image, 4, 1);
    put32(image, 8, 2);
    put16(image, 12, 1);
    put16(image, 14, 32);
    const auto units_at = [](const Bytes &rsrc, const std::string &text) {
        Bytes wide;
        for (char c : text) wide.insert(wide.end(), {static_cast<uint8_t>(c), 0});
        const auto at = std::search(rsrc.begin(), rsrc.end(), wide.begin(), wide.end());
        EXPECT_NE(at, rsrc.end()) << text;
        return static_cast<size_t>(at - rsrc.begin());
    };
    struct Case {
        const char *what;
        std::string stored;               // as built, then changed by change
        void (*change)(Bytes &, size_t);  // at: the first unit of stored
        std::string name;
        int status;
    };
    const Case cases[] = {
        {"three U+0000 units", "APPIXYZ",
         [](Bytes &b, size_t at) { put32(b, at + 8, 0), put16(b, at + 12, 0); }, "APPI\\0\\0\\0",
         ICON_OK},
        {"a backslash", "AXB", [](Bytes &b, size_t at) { put16(b, at + 2, '\\'); }, "A\\\\B",
         ICON_OK},
        {"an unpaired surrogate", "AXB", [](Bytes &b, size_t at) { put16(b, at + 2, 0xdc01); },
         "A\\udc01B", ICON_OK},
        {"a count past the section", "NAME", [](Bytes &b, size_t at) { put16(b, at - 2, 0x7fff); },
         "", ICON_ERR_FORMAT},
        {"a count into the data entries", "NAME", [](Bytes &b, size_t at) { put16(b, at - 2, 40); },
         "", ICON_ERR_FORMAT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes rsrc = resource_section({{14u, c.stored.c_str(), 1033u, group},
                                       {14u, 5u, 1033u, group},
                                       {3u, 1u, 1033u, image}});
        c.change(rsrc, units_at(rsrc, c.stored));
        Groups g(pe_file(rsrc));
        ASSERT_EQ(g.status, ICON_OK);
        ASSERT_EQ(g.count, 2u);
        EXPECT_EQ(g[0].id, -1);
        EXPECT_EQ(g[0].status, c.status);
        if (c.status == ICON_OK) {
            EXPECT_EQ(std::string(g[0].name), c.name);
        } else {
            EXPECT_EQ(g[0].file, nullptr);
        }
        EXPECT_EQ(g[1].status, ICON_OK);  // the other group is whole
    }
}

}  // namespace

// The PE image layer and the resource trees of PE and NE files: real files
// read as pefile reads them, the test programs' trees, and damaged trees
// built byte by byte.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "iconlib.h"
#include "pe_builder.hpp"
#include "resources/pe_image.hpp"
#include "scratch_dir.hpp"

using namespace iconlib::resources;
using test_support::Bytes;
using test_support::get32;
using test_support::pe_file;
using test_support::put16;
using test_support::put32;
using test_support::read_bytes;
using test_support::Resource;
using test_support::resource_section;

namespace {

const std::string kPrograms = ICONLIB_PROGRAMS_DIR;
const std::string kWine = "/usr/lib/x86_64-linux-gnu/wine/";

struct Read {
    int status;
    PeImage pe;
    ResourceTree tree;
};

void read(const Bytes &file, Read *r) {
    r->status = read_resources(file.data(), file.size(), &r->pe, &r->tree);
}

std::string name_text(const ResourceTree &tree, const ResourceName &n) {
    char buffer[16];
    if (n.id >= 0) {
        std::snprintf(buffer, sizeof buffer, "%x", static_cast<unsigned>(n.id));
        return buffer;
    }
    return std::string("s:") + tree.text(n);
}

// The library's reading in pe_tree.py's text.
std::string dump(const PeImage &pe, const ResourceTree &tree) {
    std::ostringstream out;
    out << std::hex;
    const PeHeaders &h = pe.headers();
    out << "pe " << h.machine << ' ' << h.magic << ' ' << h.checksum << ' ' << h.size_of_image
        << ' ' << h.size_of_headers << ' ' << h.section_count << '\n';
    for (size_t i = 0; i < pe.section_count(); ++i) {
        const PeSection &s = pe.sections()[i];
        std::string name(reinterpret_cast<const char *>(s.name), 8);
        name.resize(name.find('\0') == std::string::npos ? 8 : name.find('\0'));
        out << "section " << name << ' ' << s.virtual_address << ' ' << s.virtual_size << ' '
            << s.raw_size << ' ' << s.raw_offset << '\n';
    }
    for (size_t i = 0; i < tree.leaf_count(); ++i) {
        const ResourceLeaf &l = tree.leaves()[i];
        out << "leaf " << name_text(tree, l.type) << ' ' << name_text(tree, l.name) << ' '
            << name_text(tree, l.language) << ' ' << l.data_rva << ' ' << l.size << ' '
            << l.file_offset << '\n';
    }
    return out.str();
}

bool have_pefile() {
    return std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") == 0;
}

// Files read beside pefile: the test programs (when mingw-w64 built them) and
// Wine's (when Debian's libwine is installed).
std::vector<std::string> pe_files() {
    return {kPrograms + "/icons_x86_64.dll",       kPrograms + "/icons_i686.dll",
            kPrograms + "/small_x86_64.dll",       kPrograms + "/app_x86_64.exe",
            kWine + "x86_64-windows/user32.dll",   kWine + "x86_64-windows/shell32.dll",
            kWine + "x86_64-windows/comctl32.dll", kWine + "x86_64-windows/notepad.exe",
            kWine + "x86_64-windows/winemine.exe", kWine + "i386-windows/zlib1.dll"};
}

class PeFiles : public ::testing::TestWithParam<std::string> {};

TEST_P(PeFiles, HeadersSectionsAndEveryLeafAsPefileReadsThem) {
    const std::string path = GetParam();
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not here";
    if (!have_pefile()) GTEST_SKIP() << "python3-pefile is not installed";
    test_support::ScratchDir dir;
    const std::string out = dir.file("pefile.txt");
    const std::string command = "/usr/bin/python3 '" ICONLIB_SOURCE_DIR
                                "/tests/resources/pe_tree.py' '" +
                                path + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Read r;
    read(read_bytes(path), &r);
    ASSERT_EQ(r.status, ICON_OK);
    EXPECT_EQ(dump(r.pe, r.tree), test_support::read_file(out));
    for (size_t i = 0; i < r.tree.leaf_count(); ++i)
        EXPECT_EQ(r.tree.leaves()[i].status, ICON_OK) << i;
}

std::string file_label(const ::testing::TestParamInfo<std::string> &info) {
    std::string name = std::filesystem::path(info.param).filename().string();
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name + (info.param.find("i386") != std::string::npos ? "_32" : "");
}

INSTANTIATE_TEST_SUITE_P(Real, PeFiles, ::testing::ValuesIn(pe_files()), file_label);

// The test programs hold what icons.rc says, in both image kinds.
TEST(TestPrograms, TreeOfIconsRc) {
    for (const char *name : {"icons_x86_64.dll", "icons_i686.dll"}) {
        const std::string path = kPrograms + "/" + name;
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "mingw-w64 is not installed";
        Read r;
        read(read_bytes(path), &r);
        ASSERT_EQ(r.status, ICON_OK);
        EXPECT_EQ(r.pe.kind(), std::string(name).find("x86_64") != std::string::npos
                                   ? ExecutableKind::Pe32Plus
                                   : ExecutableKind::Pe32);
        int icons = 0, cursors = 0, icon_groups = 0, cursor_groups = 0;
        std::vector<std::string> flags;
        for (size_t i = 0; i < r.tree.leaf_count(); ++i) {
            const ResourceLeaf &l = r.tree.leaves()[i];
            icons += l.type.id == kTypeIcon;
            cursors += l.type.id == kTypeCursor;
            icon_groups += l.type.id == kTypeIconGroup;
            cursor_groups += l.type.id == kTypeCursorGroup;
            if (l.type.id == kTypeIconGroup && l.name.id < 0 &&
                std::string(r.tree.text(l.name)) == "FLAG")
                flags.push_back(name_text(r.tree, l.language));
        }
        EXPECT_EQ(icons, 14);
        EXPECT_EQ(cursors, 3);
        EXPECT_EQ(icon_groups, 6);
        EXPECT_EQ(cursor_groups, 2);
        EXPECT_EQ(flags, (std::vector<std::string>{"407", "409", "40c"}));
    }
}

// A sound tree from the builder, to break.
Bytes sound_rsrc() {
    return resource_section({
        {14, 1, 0x409, Bytes(20, 1)},
        {14, "NAMED", 0x409, Bytes(20, 2)},
        {3, 1, 0x409, Bytes(40, 3)},
    });
}

TEST(BuiltTree, SoundTreeReadsWhole) {
    for (bool plus : {true, false}) {
        Read r;
        read(pe_file(sound_rsrc(), plus), &r);
        ASSERT_EQ(r.status, ICON_OK);
        ASSERT_EQ(r.tree.leaf_count(), 3u);
        // Directory order: types ascending; within a type, strings first.
        EXPECT_EQ(r.tree.leaves()[0].type.id, 3);
        EXPECT_EQ(r.tree.leaves()[1].name.id, -1);
        EXPECT_STREQ(r.tree.text(r.tree.leaves()[1].name), "NAMED");
        EXPECT_EQ(r.tree.leaves()[2].name.id, 1);
        EXPECT_EQ(r.tree.leaves()[0].size, 40u);
        EXPECT_EQ(r.tree.leaves()[0].status, ICON_OK);
    }
}

// Offsets into sound_rsrc()'s layout: the root's first entry's data word, and
// the first name directory's.
constexpr size_t kRootFirstData = 16 + 4;
constexpr size_t kFirstNameDir = 16 + 2 * 8;

struct DamageCase {
    const char *what;
    // Breaks the resource section (file empty) or, called again with the
    // image built from it, the image's headers; each case acts on one.
    void (*damage)(Bytes &rsrc, Bytes &file);
    int status;
};

// Each case breaks one thing of the sound tree or of its image.
const DamageCase kDamage[] = {
    {"root entry leads back to the root",
     [](Bytes &rsrc, Bytes &) { put32(rsrc, kRootFirstData, 0x80000000u); }, ICON_ERR_FORMAT},
    {"name entry leads back to the root",
     [](Bytes &rsrc, Bytes &) { put32(rsrc, kFirstNameDir + 16 + 4, 0x80000000u); },
     ICON_ERR_FORMAT},
    {"two types share one name directory",
     [](Bytes &rsrc, Bytes &) { put32(rsrc, kRootFirstData + 8, get32(rsrc, kRootFirstData)); },
     ICON_ERR_FORMAT},
    {"a directory overlapping another",
     [](Bytes &rsrc, Bytes &) {
         put32(rsrc, kRootFirstData, 0x80000000u | (get32(rsrc, kRootFirstData) - 8));
     },
     ICON_ERR_FORMAT},
    {"a data entry where a name directory must be",
     [](Bytes &rsrc, Bytes &) {
         put32(rsrc, kRootFirstData, get32(rsrc, kRootFirstData) & 0xffff);
     },
     ICON_ERR_FORMAT},
    {"a fourth level",
     [](Bytes &rsrc, Bytes &) {
         // the first language directory's entry leads to a directory
         const size_t lang_dir = get32(rsrc, kFirstNameDir + 16 + 4) & 0x7fffffff;
         put32(rsrc, lang_dir + 16 + 4, 0x80000000u);
     },
     ICON_ERR_FORMAT},
    {"65535 + 65535 root entries in a tiny file",
     [](Bytes &rsrc, Bytes &) {
         put16(rsrc, 12, 0xffff);
         put16(rsrc, 14, 0xffff);
     },
     ICON_ERR_FORMAT},
    {"a string name past the section",
     [](Bytes &rsrc, Bytes &) {
         // the string-named entry of the group type's name directory
         const size_t names = get32(rsrc, kRootFirstData + 8) & 0x7fffffff;
         put32(rsrc, names + 16, 0x80000000u | 0x7ffff000u);
     },
     ICON_ERR_FORMAT},
    {"a data entry past the section",
     [](Bytes &rsrc, Bytes &) {
         const size_t lang_dir = get32(rsrc, kFirstNameDir + 16 + 4) & 0x7fffffff;
         put32(rsrc, lang_dir + 16 + 4, 0x7ffffff0u);
     },
     ICON_ERR_FORMAT},
    {"a section table past the end of the file",
     [](Bytes &, Bytes &file) { put16(file, test_support::pe_layout().section_count_at, 2000); },
     ICON_ERR_READ},
    {"a resource directory in no section",
     [](Bytes &, Bytes &file) {
         put32(file, test_support::pe_layout().resource_directory_at, 0x900000);
     },
     ICON_ERR_FORMAT},
    {"a section stored past the end of the file",
     [](Bytes &, Bytes &file) {
         put32(file, test_support::pe_layout().section_header_at + 20, 0x10000);
     },
     ICON_ERR_READ},
    {"an optional header of an unknown kind",
     [](Bytes &, Bytes &file) { put16(file, test_support::kOptionalOffset, 0x107); },
     ICON_ERR_FORMAT},
    {"e_lfanew past the end of the file",
     [](Bytes &, Bytes &file) { put32(file, 0x3c, 0x7fffffff); }, ICON_ERR_READ},
    {"neither PE nor NE at e_lfanew",
     [](Bytes &, Bytes &file) { put16(file, test_support::kPeOffset, 'L' | 'E' << 8); },
     ICON_ERR_FORMAT},
};

void PrintTo(const DamageCase &c, std::ostream *os) {
    *os << c.what;
}

class Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damage, GivesItsStatus) {
    const DamageCase &c = GetParam();
    Bytes rsrc = sound_rsrc();
    Bytes none;
    c.damage(rsrc, none);
    Bytes file = pe_file(rsrc);
    Bytes untouched = rsrc;
    c.damage(untouched, file);
    Read r;
    read(file, &r);
    EXPECT_EQ(r.status, c.status) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Tree, Damage, ::testing::ValuesIn(kDamage));

// Data past the end of its section or of the file is the leaf's own status;
// the rest of the tree reads.
TEST(BuiltTree, DataOutsideTheFileIsTheLeafsStatus) {
    Bytes rsrc = sound_rsrc();
    // The last leaf's data entry (the icon type's, laid out first).
    Read r;
    read(pe_file(rsrc), &r);
    ASSERT_EQ(r.status, ICON_OK);
    const size_t entry = r.tree.leaves()[0].entry_offset - test_support::kRsrcFileOffset;
    put32(rsrc, entry + 4, 0x100000);  // size past the section
    Bytes file = pe_file(rsrc);
    Read past;
    read(file, &past);
    ASSERT_EQ(past.status, ICON_OK);
    EXPECT_EQ(past.tree.leaves()[0].status, ICON_ERR_FORMAT);
    EXPECT_EQ(past.tree.leaves()[1].status, ICON_OK);
    put32(rsrc, entry, 0x5000);  // an RVA no section holds
    read(pe_file(rsrc), &past);
    ASSERT_EQ(past.status, ICON_OK);
    EXPECT_EQ(past.tree.leaves()[0].status, ICON_ERR_FORMAT);
    EXPECT_EQ(past.tree.leaves()[0].available, 0u);
}

// A section's file offset is read rounded down to 512 when the file
// alignment is 512 or more, as the loader reads it.
TEST(BuiltTree, SectionOffsetRoundedAsTheLoaderReadsIt) {
    Bytes file = pe_file(sound_rsrc());
    put32(file, test_support::pe_layout().section_header_at + 20,
          test_support::kRsrcFileOffset + 0x10);
    Read r;
    read(file, &r);
    ASSERT_EQ(r.status, ICON_OK);
    EXPECT_EQ(r.tree.root_offset, test_support::kRsrcFileOffset);
    EXPECT_EQ(r.tree.leaf_count(), 3u);
    put32(file, test_support::kOptionalOffset + 36, 0x10);  // a file alignment of 16
    read(file, &r);
    EXPECT_NE(r.status == ICON_OK ? r.tree.root_offset : 0, test_support::kRsrcFileOffset);
}

// Cut at every length, the small program never reads out of bounds, and
// whatever it reports stays inside what it was given.
TEST(Truncation, EveryLengthOfTheSmallProgram) {
    const std::string path = kPrograms + "/small_x86_64.dll";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "mingw-w64 is not installed";
    const Bytes whole = read_bytes(path);
    Read full;
    read(whole, &full);
    ASSERT_EQ(full.status, ICON_OK);
    for (size_t n = 0; n < whole.size(); ++n) {
        // A copy of exactly n bytes, so the sanitizers see a read past it.
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
        Read r;
        r.status = read_resources(cut.data(), cut.size(), &r.pe, &r.tree);
        if (r.status != ICON_OK) {
            EXPECT_TRUE(r.status == ICON_ERR_READ || r.status == ICON_ERR_FORMAT) << n;
            continue;
        }
        ASSERT_EQ(r.tree.leaf_count(), full.tree.leaf_count()) << n;
        for (size_t i = 0; i < r.tree.leaf_count(); ++i) {
            const ResourceLeaf &l = r.tree.leaves()[i];
            EXPECT_LE(l.file_offset + l.available, n);
            if (l.status == ICON_OK) {
                EXPECT_EQ(l.available, l.size);
            }
        }
    }
}

// Ten thousand leaves under one shared long string name: the string is
// decoded once, not once per entry.
TEST(BuiltTree, SharedStringNamesAreDecodedOnce) {
    std::vector<Resource> resources;
    for (uint32_t i = 0; i < 10000; ++i) resources.push_back({14, i + 1, 0x409, Bytes(4, 0)});
    Bytes rsrc = resource_section(resources);
    // Point every type-level name of the one type at one 30000-unit string.
    const size_t text_at = rsrc.size();
    put16(rsrc, text_at, 30000);
    for (size_t i = 0; i < 30000; ++i) put16(rsrc, text_at + 2 + 2 * i, 'A');
    put32(rsrc, 16, 0x80000000u | static_cast<uint32_t>(text_at));
    put16(rsrc, 12, 1);  // one named entry
    put16(rsrc, 14, 0);
    Read r;
    read(pe_file(rsrc), &r);
    ASSERT_EQ(r.status, ICON_OK);
    ASSERT_EQ(r.tree.leaf_count(), 10000u);
    EXPECT_EQ(r.tree.leaves()[9999].type.text, r.tree.leaves()[0].type.text);
    EXPECT_EQ(r.tree.leaves()[0].type.text_size, 30000u);
}

TEST(BuiltTree, EveryAllocationFailureIsMemory) {
    const Bytes file = pe_file(sound_rsrc());
    seam::for_each_failure(
        [&] {
            Read r;
            read(file, &r);
            if (seam::fired()) {
                EXPECT_EQ(r.status, ICON_ERR_MEMORY);
            }
        },
        [](long) {});
}

TEST(NeTree, ReadsTypesNamesAndShiftedData) {
    test_support::NeLayout layout;
    const Bytes file = test_support::ne_file(
        {{14, 1, 0u, Bytes(20, 1)}, {3, 7, 0u, Bytes(40, 2)}, {14, "APP\xe9", 0u, Bytes(20, 3)}}, 5,
        &layout);
    Read r;
    read(file, &r);
    ASSERT_EQ(r.status, ICON_OK);
    EXPECT_EQ(r.tree.alignment_shift, 5u);
    ASSERT_EQ(r.tree.leaf_count(), 3u);
    const ResourceLeaf &named = r.tree.leaves()[1];
    EXPECT_EQ(named.type.id, 14);
    EXPECT_STREQ(r.tree.text(named.name), "APP\xc3\xa9");  // 8-bit names read as Latin-1
    EXPECT_EQ(named.language.id, 0);
    const ResourceLeaf &icon = r.tree.leaves()[2];
    EXPECT_EQ(icon.name.id, 7);
    EXPECT_EQ(icon.file_offset % 32, 0u);
    EXPECT_EQ(icon.size, 64u);  // padded to whole units of 32 bytes
    EXPECT_EQ(file[icon.file_offset], 2);
}

TEST(NeTree, DamageAndTruncation) {
    test_support::NeLayout layout;
    const Bytes sound =
        test_support::ne_file({{14, 1, 0u, Bytes(20, 1)}, {14, "X", 0u, Bytes(20, 3)}}, 4, &layout);
    {  // a count that runs past the table
        Bytes f = sound;
        put16(f, layout.table_at + 2 + 2, 60000);
        Read r;
        read(f, &r);
        EXPECT_EQ(r.status, ICON_ERR_FORMAT);
    }
    {  // a shift past 31
        Bytes f = sound;
        put16(f, layout.table_at, 40);
        Read r;
        read(f, &r);
        EXPECT_EQ(r.status, ICON_ERR_FORMAT);
    }
    {  // data past the end of the file is the leaf's status
        Bytes f = sound;
        put16(f, layout.records_at[1], 0xfff0);
        Read r;
        read(f, &r);
        ASSERT_EQ(r.status, ICON_OK);
        EXPECT_EQ(r.tree.leaves()[0].status, ICON_OK);
        EXPECT_EQ(r.tree.leaves()[1].status, ICON_ERR_READ);
        EXPECT_EQ(r.tree.leaves()[1].available, 0u);
    }
    for (size_t n = 0; n < sound.size(); ++n) {
        std::vector<uint8_t> cut(sound.begin(), sound.begin() + static_cast<long>(n));
        Read r;
        r.status = read_resources(cut.data(), cut.size(), &r.pe, &r.tree);
        for (size_t i = 0; r.status == ICON_OK && i < r.tree.leaf_count(); ++i)
            EXPECT_LE(r.tree.leaves()[i].file_offset + r.tree.leaves()[i].available, n);
    }
}

TEST(Utf8, FromUtf16) {
    struct Case {
        std::vector<uint16_t> units;
        const char *utf8;
    };
    const Case cases[] = {
        {{'A', 'b'}, "Ab"},
        {{0xe9, 0x20ac}, "\xc3\xa9\xe2\x82\xac"},
        {{0xd83d, 0xde00}, "\xf0\x9f\x98\x80"},  // a pair
        {{0xd83d, 'x'}, "\xef\xbf\xbdx"},        // a high surrogate alone
        {{0xde00}, "\xef\xbf\xbd"},              // a low surrogate alone
        {{'a', 0xd83d}, "a\xef\xbf\xbd"},        // the units end inside a pair
    };
    for (const Case &c : cases) {
        Bytes raw;
        for (size_t i = 0; i < c.units.size(); ++i) put16(raw, 2 * i, c.units[i]);
        iconlib::CArray<char> out;
        ASSERT_TRUE(append_utf8_from_utf16(raw.data(), c.units.size(), &out));
        EXPECT_EQ(std::string(out.data(), out.size()), c.utf8);
    }
}

}  // namespace

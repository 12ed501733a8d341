// iconconv on Windows programs, end to end: extract --groups (whole groups),
// and the names it gives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "iconlib.h"
#include "pe_builder.hpp"
#include "tool_run.h"

using test_support::Bytes;
using test_support::pe_file;
using test_support::put16;
using test_support::put32;
using test_support::read_bytes;
using test_support::resource_section;

namespace {

// The tests that read a prebuilt program from here check that it exists first and skip if it does
// not; the others build their programs byte by byte in a scratch directory.
const std::string kPrograms = ICONLIB_PROGRAMS_DIR;

// Runs the real executable at ICONCONV_PATH, so the tests judge what a user sees: exit status,
// standard output and standard error.
tool_test::ProcessResult iconconv(const std::vector<std::string> &args) {
    return tool_test::run_process(ICONCONV_PATH, args, "");
}

// directory_iterator gives entries in no fixed order, so the names are sorted bytewise to compare
// with a literal list. Expected lists must follow that order: "-1.ico" precedes "-100.cur" because
// '.' sorts before '0', and '_' sorts after capital letters. Subdirectories are listed by name but
// not entered.
std::vector<std::string> sorted_names(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The string is built from a range, not from a C string, so zero bytes inside the image are kept.
void write_bytes(const std::string &path, const Bytes &bytes) {
    test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// An icon group of one entry naming image id.
Bytes one_entry_group(uint16_t id, uint16_t type = 1) {
    Bytes g;
    put16(g, 2, type);
    put16(g, 4, 1);
    // A 6-byte header and one 14-byte entry make 20 bytes. The resize must come before g[6] and
    // g[7] are indexed, since the writes above only reach offset 5.
    g.resize(20, 0);
    g[6] = g[7] = 16;
    put16(g, 10, 1);
    put16(g, 12, 32);
    // The image size the entry declares: 1128 is exactly what bitmap16() returns, so the two must
    // change together.
    put32(g, 14, 1128);
    put16(g, 18, id);
    return g;
}

// A whole 32-bit bitmap of 16 x 16: header, pixels, mask.
Bytes bitmap16() {
    // 40 header bytes + 1024 of pixels + 64 of mask = 1128. A mask row of 16 bits takes 2 bytes
    // but is padded to 4, hence 16 * 4.
    Bytes b(40 + 16 * 16 * 4 + 16 * 4, 0);
    put32(b, 0, 40);
    put32(b, 4, 16);
    // An icon's bitmap header counts the pixel and mask rows together, so 16 rows of picture are
    // stated as 32.
    put32(b, 8, 32);
    put16(b, 12, 1);
    put16(b, 14, 32);
    return b;
}

// Every group is a member: list's file column is FILE:NAME (FILE:NAME@LANG
// for a name of several languages, NAME-cursor for the cursor group whose
// name an icon group has too), with the ten columns of an icon file.
TEST(ProgramMembers, ListGivesEachGroupsImages) {
    const std::string program = kPrograms + "/icons_x86_64.dll";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "mingw-w64 is not installed";
    const auto r = iconconv({"list", program});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string p = program + ":";
    // Cursor groups come before icon groups, and within each kind string names come before
    // numbers. The two columns before the size are the cursor's hotspot, 0 0 for icons. Sizes
    // follow from the format: 24 x 24 at 1 bit is 40 + 8 of palette + 96 of pixels + 96 of mask =
    // 240.
    EXPECT_EQ(r.out, p + "POINTER\t0\tpalette\t32\t32\t1\t31\t0\t304\tok\n" +  //
                         p + "100-cursor\t0\tpalette\t32\t32\t1\t5\t7\t304\tok\n" + p +
                         "100-cursor\t1\tbitmap\t48\t48\t32\t10\t20\t9640\tok\n" + p +
                         "FLAG@1031\t0\tbitmap\t16\t16\t32\t0\t0\t1128\tok\n" + p +
                         "FLAG@1031\t1\tpalette\t24\t24\t1\t0\t0\t240\tok\n" + p +
                         "FLAG@1033\t0\tbitmap\t16\t16\t32\t0\t0\t1128\tok\n" + p +
                         "FLAG@1033\t1\tpalette\t24\t24\t1\t0\t0\t240\tok\n" + p +
                         "FLAG@1036\t0\tbitmap\t16\t16\t32\t0\t0\t1128\tok\n" + p +
                         "FLAG@1036\t1\tpalette\t24\t24\t1\t0\t0\t240\tok\n" + p +
                         "LOGO\t0\tbitmap\t16\t16\t32\t0\t0\t1128\tok\n" + p +
                         "LOGO\t1\tpalette\t24\t24\t1\t0\t0\t240\tok\n" + p +
                         "1\t0\tpalette\t16\t16\t4\t0\t0\t296\tok\n" + p +
                         "1\t1\tpalette\t32\t32\t8\t0\t0\t2216\tok\n" + p +
                         "1\t2\tbitmap\t48\t48\t32\t0\t0\t9640\tok\n" + p +
                         "1\t3\tpng\t256\t256\t32\t0\t0\t1514\tok\n" + p +
                         "100\t0\tbitmap\t16\t16\t32\t0\t0\t1128\tok\n" + p +
                         "100\t1\tpalette\t24\t24\t1\t0\t0\t240\tok\n");
}

TEST(ProgramMembers, ExtractNamesPicturesAfterTheirGroups) {
    const std::string program = kPrograms + "/icons_i686.dll";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "mingw-w64 is not installed";
    tool_test::ScratchDir dir;
    const auto r = iconconv({"extract", "-o", dir.path(), program});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> names = sorted_names(dir.path());
    // One file for each of the 17 images that list reports for the x86_64 build. Two pictures
    // given the same name would lower the count; without @LANG, the three FLAG groups would clash
    // that way.
    EXPECT_EQ(names.size(), 17u);
    // The pattern is PROGRAM-GROUP-INDEX-WIDTHxHEIGHT.png with the index from 0. These six samples
    // cover a cursor, a language suffix, a string name and the PNG image.
    for (const char *name :
         {"icons_i686-100-cursor-0-32x32.png", "icons_i686-100-cursor-1-48x48.png",
          "icons_i686-100-1-24x24.png", "icons_i686-FLAG@1036-0-16x16.png",
          "icons_i686-1-3-256x256.png", "icons_i686-POINTER-0-32x32.png"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

TEST(ProgramMembers, ShowHeadsEachGroupWithItsMember) {
    const std::string program = kPrograms + "/small_x86_64.dll";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "mingw-w64 is not installed";
    ::setenv("NO_COLOR", "1", 1);
    // NO_COLOR has to be in the environment while the tool runs, because colour codes would break
    // the exact text searched for below. It is removed right after, so later tests run without it.
    const auto r = iconconv({"show", program});
    ::unsetenv("NO_COLOR");
    EXPECT_EQ(r.status, 0) << r.err;
    // The search spans the line break, so it also proves that image 0 follows directly under its
    // group's heading.
    const size_t cursor = r.out.find(program + ":POINTER\n0: palette 32x32, 1 bit\n");
    const size_t icon = r.out.find(program + ":1\n0: bitmap 16x16, 32 bits\n");
    EXPECT_NE(cursor, std::string::npos) << r.out;
    EXPECT_NE(icon, std::string::npos) << r.out;
    // This order check relies on the two above it: npos is the largest size_t, so a missing icon
    // heading alone would still compare as greater.
    EXPECT_LT(cursor, icon);
}

// A group that cannot be assembled is a member with its status: named on
// standard error, the others listed, exit 1. A damaged tree: nothing.
TEST(ProgramMembers, DamagedGroupsAndPrograms) {
    tool_test::ScratchDir dir;
    const std::string program = dir.file("mixed.dll");
    // Group 1 finds its image, while group 2 names image 9, which the program does not hold.
    // Language 0 is the sole language of each name, so the members are plain 1 and 2.
    write_bytes(program, pe_file(resource_section({
                             {14, 1, 0u, one_entry_group(1)},
                             {14, 2, 0u, one_entry_group(9)},
                             {3, 1, 0u, bitmap16()},
                         })));
    const auto r = iconconv({"list", program});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, program + ":1\t0\tbitmap\t16\t16\t32\t0\t0\t1128\tok\n");
    EXPECT_EQ(r.err, "iconconv: " + program + ":2: not an icon file\n");
    Bytes loop = resource_section({{14, 1, 0u, one_entry_group(1)}, {3, 1, 0u, bitmap16()}});
    // The root directory's header takes 16 bytes, and the second word of its first entry is 4
    // bytes further on. The high bit marks a subdirectory and the low 31 bits give its offset,
    // here 0, which is the root itself.
    put32(loop, 16 + 4, 0x80000000u);
    const std::string looped = dir.file("loop.dll");
    write_bytes(looped, pe_file(loop));
    for (const char *command : {"list", "show", "extract"}) {
        const auto l = iconconv({command, "-o", dir.path(), looped});
        // list and show run a second time without -o, and that plain run is the one checked.
        // extract keeps its first result, so it never runs without a scratch directory to write
        // to.
        const auto plain = std::string(command) == "extract" ? l : iconconv({command, looped});
        EXPECT_EQ(plain.status, 1) << command;
        EXPECT_EQ(plain.out, "") << command;
        EXPECT_EQ(plain.err, "iconconv: " + looped + ": not an icon file\n") << command;
    }
    // Only the two programs written by the test remain, so none of the runs given -o left a file
    // behind.
    EXPECT_EQ(sorted_names(dir.path()), (std::vector<std::string>{"loop.dll", "mixed.dll"}));
}

TEST(ExtractGroups, TestProgramEveryGroupWhole) {
    const std::string program = kPrograms + "/icons_x86_64.dll";
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "mingw-w64 is not installed";
    tool_test::ScratchDir dir;
    const auto r = iconconv({"extract", "--groups", "-o", dir.path(), program});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // An icon and a cursor group share the name 100: their extensions keep
    // them apart. FLAG has three languages.
    EXPECT_EQ(sorted_names(dir.path()),
              (std::vector<std::string>{"icons_x86_64-1.ico", "icons_x86_64-100.cur",
                                        "icons_x86_64-100.ico", "icons_x86_64-FLAG@1031.ico",
                                        "icons_x86_64-FLAG@1033.ico", "icons_x86_64-FLAG@1036.ico",
                                        "icons_x86_64-LOGO.ico", "icons_x86_64-POINTER.cur"}));
    const std::string icons = ICONLIB_SOURCE_DIR "/tests/resources/programs/";
    // The group directory and its images, stored apart in the program, must come back together as
    // the source icon byte for byte. EXPECT_TRUE around == keeps a mismatch from printing both
    // buffers.
    EXPECT_TRUE(read_bytes(dir.file("icons_x86_64-1.ico")) == read_bytes(icons + "app.ico"));
    EXPECT_TRUE(read_bytes(dir.file("icons_x86_64-FLAG@1031.ico")) ==
                read_bytes(icons + "flag_de.ico"));
}

// A damaged group is named with its reason and writes no file; the sound
// groups beside it are written, and the exit status says something failed.
TEST(ExtractGroups, DamagedGroupWritesNothing) {
    tool_test::ScratchDir dir;
    const std::string program = dir.file("mixed.dll");
    write_bytes(program, pe_file(resource_section({
                             {14, 1, 0u, one_entry_group(1)},
                             {14, 2, 0u, one_entry_group(9)},  // no image 9
                             {3, 1, 0u, bitmap16()},
                         })));
    // A separate output directory keeps mixed.dll itself out of the listing checked below.
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    const auto r = iconconv({"extract", "--groups", "-o", out, program});
    EXPECT_EQ(r.status, 1);
    // The reason matches the one list gives for such a group, with "not written" added by extract
    // --groups.
    EXPECT_EQ(r.err, "iconconv: " + program + ":2: not an icon file, not written\n");
    EXPECT_EQ(sorted_names(out), (std::vector<std::string>{"mixed-1.ico"}));
}

// Hostile files: a clear message, exit 1, no file at all.
TEST(ExtractGroups, HostileProgramsWriteNothing) {
    tool_test::ScratchDir dir;
    Bytes loop = resource_section({{14, 1, 0u, one_entry_group(1)}, {3, 1, 0u, bitmap16()}});
    put32(loop, 16 + 4, 0x80000000u);  // the root's first entry leads to the root
    Bytes cut = pe_file(resource_section({{14, 1, 0u, one_entry_group(1)}}));
    cut.resize(0x210);
    Bytes sections = pe_file(loop);
    // At 40 bytes a header, 60000 sections would need 2,400,000 bytes of table, far more than the
    // file has. The tree inside is the looped one too, yet "cut short" is expected: the headers
    // must fail before the tree is walked.
    put16(sections, test_support::pe_layout().section_count_at, 60000);
    // Each case pairs a file with the exact reason expected. dos.exe is the shortest: its 4 bytes
    // end long before offset 0x3c, where the position of the PE header is stored.
    const struct {
        const char *name;
        Bytes bytes;
        const char *reason;
    } cases[] = {
        {"loop.dll", pe_file(loop), "not an icon file"},
        {"cut.dll", cut, "cut short"},
        {"sections.dll", sections, "cut short"},
        {"dos.exe", Bytes{'M', 'Z', 0, 0}, "cut short"},
    };
    for (const auto &c : cases) {
        const std::string program = dir.file(c.name);
        write_bytes(program, c.bytes);
        // Every case gets its own empty directory, so a stray file is blamed on the program that
        // caused it.
        const std::string out = dir.file(std::string(c.name) + ".out");
        std::filesystem::create_directory(out);
        const auto r = iconconv({"extract", "--groups", "-o", out, program});
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "iconconv: " + program + ": " + c.reason + "\n") << c.name;
        EXPECT_TRUE(sorted_names(out).empty()) << c.name;
    }
}

// Group names become file names without leaving the directory or hiding.
TEST(ExtractGroups, NamesAreMadeSafe) {
    tool_test::ScratchDir dir;
    const std::string program = dir.file("names.dll");
    // All four groups name image 1, which is allowed, so only their names differ.
    write_bytes(program, pe_file(resource_section({
                             {14, "../UP", 0u, one_entry_group(1)},
                             {14, ".HIDDEN", 0u, one_entry_group(1)},
                             {14, "TAB\tBELL\x07", 0u, one_entry_group(1)},
                             {14, "A.B", 0u, one_entry_group(1)},
                             {3, 1, 0u, bitmap16()},
                         })));
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    const auto r = iconconv({"extract", "--groups", "-o", out, program});
    EXPECT_EQ(r.status, 0) << r.err;
    // Leading dots, slashes and control characters each become one underscore: "../UP" gives
    // "___UP". The dot inside "A.B" stays, since it neither hides the file nor leaves the
    // directory.
    EXPECT_EQ(sorted_names(out),
              (std::vector<std::string>{"names-A.B.ico", "names-TAB_BELL_.ico", "names-_HIDDEN.ico",
                                        "names-___UP.ico"}));
}

TEST(ExtractGroups, OnlyPrograms) {
    tool_test::ScratchDir dir;
    const std::string icon = ICONLIB_SOURCE_DIR "/tests/resources/programs/app.ico";
    // app.ico is a sound icon file, so the refusal is about its kind and not about damage.
    const auto r = iconconv({"extract", "--groups", "-o", dir.path(), icon});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "iconconv: " + icon + ": not a program (--groups takes .exe and .dll files)\n");
    // The same icon file now draws the complaint about combining options. Only part of the message
    // is matched, so the text around it may change.
    const auto i = iconconv({"extract", "--groups", "-i", "0", icon});
    EXPECT_EQ(i.status, 1);
    EXPECT_NE(i.err.find("--groups writes whole groups, not -i N"), std::string::npos) << i.err;
}

}  // namespace

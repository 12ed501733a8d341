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

const std::string kPrograms = ICONLIB_PROGRAMS_DIR;

tool_test::ProcessResult iconconv(const std::vector<std::string> &args) {
    return tool_test::run_process(ICONCONV_PATH, args, "");
}

std::vector<std::string> sorted_names(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void write_bytes(const std::string &path, const Bytes &bytes) {
    test_support::write_file(path, std::string(bytes.begin(), bytes.end()));
}

// An icon group entry naming image id, and a bitmap of 16 x 16 for it.
Bytes one_entry_group(uint16_t id, uint16_t type = 1) {
    Bytes g;
    put16(g, 2, type);
    put16(g, 4, 1);
    g.resize(20, 0);
    g[6] = g[7] = 16;
    put16(g, 10, 1);
    put16(g, 12, 32);
    put32(g, 14, 44);
    put16(g, 18, id);
    return g;
}

Bytes bitmap16() {
    Bytes b(44, 0);
    put32(b, 0, 40);
    put32(b, 4, 16);
    put32(b, 8, 32);
    put16(b, 12, 1);
    put16(b, 14, 32);
    return b;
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
    const std::string out = dir.file("out");
    std::filesystem::create_directory(out);
    const auto r = iconconv({"extract", "--groups", "-o", out, program});
    EXPECT_EQ(r.status, 1);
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
    put16(sections, test_support::pe_layout().section_count_at, 60000);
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
    EXPECT_EQ(sorted_names(out),
              (std::vector<std::string>{"names-A.B.ico", "names-TAB_BELL_.ico", "names-_HIDDEN.ico",
                                        "names-___UP.ico"}));
}

TEST(ExtractGroups, OnlyPrograms) {
    tool_test::ScratchDir dir;
    const std::string icon = ICONLIB_SOURCE_DIR "/tests/resources/programs/app.ico";
    const auto r = iconconv({"extract", "--groups", "-o", dir.path(), icon});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "iconconv: " + icon + ": not a program (--groups takes .exe and .dll files)\n");
    const auto i = iconconv({"extract", "--groups", "-i", "0", icon});
    EXPECT_EQ(i.status, 1);
    EXPECT_NE(i.err.find("--groups writes whole groups, not -i N"), std::string::npos) << i.err;
}

}  // namespace

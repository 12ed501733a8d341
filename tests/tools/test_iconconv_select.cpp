// The selections of iconconv list and extract (--width, --height, --bits,
// --colours, --kind, --icon, --cursor, --largest, with -i), end to end: each
// chooses exactly the images whose list columns pass it, combined ones all
// of them; list with a selection prints the rows of what extract with it
// writes; no match in one file is no failure, no match at all is, and said.
// Beside icotool's matches on real files: compare_select_icotool.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "iconconv_support.hpp"
#include "scratch_dir.hpp"

namespace {

using iconconv_test::iconconv;

const std::string kExamples = std::string(ICONLIB_SOURCE_DIR) + "/examples/";
const std::string kMixed = std::string(ICONLIB_SOURCE_DIR) + "/tests/data/picture/mixed.ico";

// mixed.ico: 0 palette 13x7 8 bits, 1 bitmap 16x16 32, 2 bitmap 13x7 24.
// logo.ico: bitmaps of 16, 24, 32, 48, 64 at 32 bits, 5 a 256 PNG.
// grey16.ico: one 16x16 4-bit palette image. arrow.cur: one 16x16 1-bit.
std::vector<std::string> files() {
    return {kMixed, kExamples + "logo.ico", kExamples + "grey16.ico", kExamples + "arrow.cur"};
}

std::string short_name(const std::string &path) {
    return path.substr(path.rfind('/') + 1);
}

// "NAME:INDEX" of every row list prints.
std::set<std::string> rows(const std::string &out) {
    std::set<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        const std::size_t next = line.find('\t', tab + 1);
        found.insert(short_name(line.substr(0, tab)) + ":" + line.substr(tab + 1, next - tab - 1));
    }
    return found;
}

// "NAME.ico:INDEX" of every BASE-INDEX-WxH.png in the directory (BASE the
// file's name without .ico or .cur, told apart by the table's names).
std::set<std::string> written(const std::string &dir) {
    std::set<std::string> found;
    for (const std::string &name : iconconv_test::names_in(dir)) {
        const std::size_t size_dash = name.rfind('-');
        const std::size_t index_dash = name.rfind('-', size_dash - 1);
        const std::string base = name.substr(0, index_dash);
        found.insert(base + (base == "arrow" ? ".cur" : ".ico") + ":" +
                     name.substr(index_dash + 1, size_dash - index_dash - 1));
    }
    return found;
}

struct SelectCase {
    const char *what;
    std::vector<std::string> selection;
    std::set<std::string> chosen;
};

void PrintTo(const SelectCase &c, std::ostream *os) {
    *os << c.what;
}

const SelectCase kSelectCases[] = {
    {"WidthRange",
     {"--width", "13-16"},
     {"mixed.ico:0", "mixed.ico:1", "mixed.ico:2", "logo.ico:0", "grey16.ico:0", "arrow.cur:0"}},
    {"WidthAndBits", {"--width", "32", "--bits", "32"}, {"logo.ico:2"}},
    {"HeightAndBits", {"--height=7", "--bits=24"}, {"mixed.ico:2"}},
    {"KindPng", {"--kind", "png"}, {"logo.ico:5"}},
    {"KindPaletteIconsOnly", {"--kind", "palette", "--icon"}, {"mixed.ico:0", "grey16.ico:0"}},
    {"Cursors", {"--cursor"}, {"arrow.cur:0"}},
    {"Colours16", {"--colours", "16"}, {"grey16.ico:0"}},
    {"Colours2", {"--colors", "2"}, {"arrow.cur:0"}},
    {"ColoursNone", {"--colours", "0", "--width", "16"}, {"mixed.ico:1", "logo.ico:0"}},
    {"LargestOfEachFile",
     {"--largest"},
     {"mixed.ico:1", "logo.ico:5", "grey16.ico:0", "arrow.cur:0"}},
    {"LargestOfTheOthers", {"--largest", "--kind", "bitmap"}, {"mixed.ico:1", "logo.ico:4"}},
    // mixed.ico's 0 and 2 are both 13 x 7: the deeper one.
    {"LargestDeepestAmongEquals", {"--height", "7", "--largest"}, {"mixed.ico:2"}},
    {"IndexAndSelection", {"-i", "1", "--bits", "32"}, {"mixed.ico:1", "logo.ico:1"}},
};

class IconconvSelect : public testing::TestWithParam<SelectCase> {};

TEST_P(IconconvSelect, ListAndExtractChooseTheSameImages) {
    const SelectCase &c = GetParam();
    std::vector<std::string> list_args = {"list"};
    list_args.insert(list_args.end(), c.selection.begin(), c.selection.end());
    const std::vector<std::string> inputs = files();
    list_args.insert(list_args.end(), inputs.begin(), inputs.end());
    const auto listed = iconconv(list_args);
    EXPECT_EQ(rows(listed.out), c.chosen) << listed.err;

    test_support::ScratchDir dir("iconconv-select");
    std::vector<std::string> extract_args = {"extract", "-o", dir.path()};
    extract_args.insert(extract_args.end(), c.selection.begin(), c.selection.end());
    extract_args.insert(extract_args.end(), inputs.begin(), inputs.end());
    const auto extracted = iconconv(extract_args);
    EXPECT_EQ(written(dir.path()), c.chosen) << extracted.err;
    // A file that holds no image -i names is said (the index is the file's
    // count to check); one where nothing matches is not.
    const bool index = c.selection[0] == "-i";
    EXPECT_EQ(extracted.status, index ? 1 : 0) << extracted.err;
    EXPECT_EQ(listed.status, index ? 1 : 0) << listed.err;
    if (!index) {
        EXPECT_EQ(extracted.err, "");
        EXPECT_EQ(listed.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Selections, IconconvSelect, testing::ValuesIn(kSelectCases),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(IconconvSelectNothing, NoMatchAtAllIsSaidAndFails) {
    test_support::ScratchDir dir("iconconv-select");
    for (const char *command : {"list", "extract"}) {
        std::vector<std::string> args = {command, "--width", "100-200", "--icon"};
        if (std::string(command) == "extract") args.insert(args.begin() + 1, {"-o", dir.path()});
        for (const std::string &f : files()) args.push_back(f);
        const auto r = iconconv(args);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.out, "") << command;
        EXPECT_EQ(r.err, "iconconv: no image matches the selection\n") << command;
    }
    EXPECT_TRUE(iconconv_test::names_in(dir.path()).empty());
}

TEST(IconconvSelectNothing, ValuesOutsideWhatEachOptionTakesAreUsageErrors) {
    const std::vector<std::vector<std::string>> bad = {
        {"--width", "32-16"}, {"--width", "x"},       {"--height", "-3"},
        {"--bits", ""},       {"--bits", "4x"},       {"--colours", "99999999999"},
        {"--kind", "jpeg"},   {"--icon", "--cursor"}, {"--width"},
    };
    for (const char *command : {"list", "extract"}) {
        for (const auto &selection : bad) {
            std::vector<std::string> args = {command};
            args.insert(args.end(), selection.begin(), selection.end());
            args.push_back(kMixed);
            const auto r = iconconv(args);
            EXPECT_EQ(r.status, 1) << command << " " << selection[0];
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find("iconconv: " + std::string(command) + ": "), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find("Try 'iconconv --help'"), std::string::npos) << r.err;
        }
    }
    // Whole groups and an animation's steps are not images to choose from.
    EXPECT_EQ(iconconv({"extract", "--groups", "--largest", kMixed}).status, 1);
    EXPECT_EQ(iconconv({"list", "--steps", "--bits", "4", kMixed}).status, 1);
}

// An Apple icon file's chunks by the same columns: the PNG kinds are png,
// is32/il32 bitmap; masks and the table of contents are never chosen.
TEST(IconconvSelectNothing, AppleIconChunksAreChosenByTheirColumns) {
    test_support::ScratchDir dir("iconconv-select");
    iconconv_test::write_png(dir.file("p.png"), iconconv_test::make_picture(64, 64, 0, false, 5));
    const std::string icns = dir.file("a.icns");
    ASSERT_EQ(iconconv({"create", "--sizes", "16,32", "-o", icns, dir.file("p.png")}).status, 0);
    const auto kinds = [&](const std::vector<std::string> &selection) {
        std::vector<std::string> args = {"list"};
        args.insert(args.end(), selection.begin(), selection.end());
        args.push_back(icns);
        const std::vector<std::string> found = tool_test::tab_fields(iconconv(args).out, 2);
        return std::multiset<std::string>(found.begin(), found.end());
    };
    EXPECT_EQ(kinds({"--width", "32", "--kind", "png"}),
              (std::multiset<std::string>{"icp5", "ic11"}));
    EXPECT_EQ(kinds({"--kind", "bitmap"}), (std::multiset<std::string>{"is32", "il32"}));
    EXPECT_EQ(kinds({"--bits", "8"}), std::multiset<std::string>{});
    EXPECT_EQ(kinds({"--cursor"}), std::multiset<std::string>{});
    // 32 x 32 at 32 bits twice: the first of them in the file.
    EXPECT_EQ(kinds({"--largest"}), (std::multiset<std::string>{"ic11"}));
    const auto extracted = iconconv({"extract", "--largest", "-o", dir.path(), icns});
    EXPECT_EQ(extracted.status, 0) << extracted.err;
    std::vector<std::string> pictures;
    for (const std::string &name : iconconv_test::names_in(dir.path()))
        if (name.rfind("a-", 0) == 0) pictures.push_back(name);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_NE(pictures[0].find("-32x32.png"), std::string::npos) << pictures[0];
}

}  // namespace

// iconconv show: the shipped examples drawn as their golden transcripts, with
// and without colour; a wide image resized to the terminal's width; damaged
// images shown with their status; bad arguments refused.
//
// ICONLIB_WRITE_GOLDEN=1 writes the transcripts afresh instead of comparing
// (look at them in a terminal before committing them).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "iconconv_support.hpp"

namespace {

using namespace iconconv_test;

const std::string kSource = ICONLIB_SOURCE_DIR;
const std::string kGoldenDir = kSource + "/tests/data/iconconv_show/";

// Sets (or, with no value, removes) an environment variable for one scope.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, std::optional<std::string> value) : name_(name) {
        if (const char *old = getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    const char *name_;
    std::optional<std::string> old_;
};

tool_test::ProcessResult show(const std::vector<std::string> &args, bool colour,
                              std::optional<std::string> columns) {
    ScopedEnv no_color("NO_COLOR", colour ? std::nullopt : std::optional<std::string>("1"));
    ScopedEnv width("COLUMNS", std::move(columns));
    // The tests read standard output through a pipe: colour is asked for.
    std::vector<std::string> all = {"show"};
    if (colour) all.push_back("--color=always");
    all.insert(all.end(), args.begin(), args.end());
    return iconconv(all, kSource);
}

// The lines of text, and each line's width in terminal columns: escape
// sequences take none, every other UTF-8 character one.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

int columns_of(const std::string &line) {
    int columns = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
            i = line.find('m', i);
            if (i == std::string::npos) return -1;
            continue;
        }
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++columns;
    }
    return columns;
}

struct Golden {
    const char *name;  // the transcript file in tests/data/iconconv_show/
    std::vector<std::string> args;
    bool colour;
    const char *columns;
};

const Golden kGoldens[] = {
    {"arrow_cur_colour", {"examples/arrow.cur"}, true, "80"},
    {"arrow_cur_plain", {"examples/arrow.cur"}, false, "80"},
    {"grey16_ico_colour", {"examples/grey16.ico"}, true, "80"},
    {"logo_ico_32_colour", {"-i", "2", "examples/logo.ico"}, true, "80"},
    {"logo_ico_plain_at_40", {"examples/logo.ico"}, false, "40"},
    {"two_files_plain", {"examples/grey16.ico", "examples/arrow.cur", "-i", "0"}, false, "80"},
};

class ShowGolden : public testing::TestWithParam<Golden> {};

TEST_P(ShowGolden, MatchesTranscript) {
    const Golden &g = GetParam();
    const auto r = show(g.args, g.colour, std::string(g.columns));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string path = kGoldenDir + g.name + ".txt";
    if (getenv("ICONLIB_WRITE_GOLDEN") != nullptr) {
        tool_test::write_file(path, r.out);
        return;
    }
    EXPECT_EQ(r.out, tool_test::read_file(path)) << path;
    if (!g.colour) {
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ShowGolden, testing::ValuesIn(kGoldens),
                         [](const testing::TestParamInfo<Golden> &info) {
                             return std::string(info.param.name);
                         });

// The 256-pixel image at COLUMNS=40 is drawn 40 cells wide (20 rows), and no
// line is wider, with or without colour; a COLUMNS that is not a number
// falls back to the terminal's width, and here, with none, to 80.
TEST(IconconvShow, WideImageFitsTheTerminal) {
    for (bool colour : {true, false}) {
        SCOPED_TRACE(colour ? "colour" : "plain");
        const auto r = show({"-i", "5", "examples/logo.ico"}, colour, std::string("40"));
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 2u + 20u);
        EXPECT_EQ(lines[1], "5: png 256x256, 32 bits, shown at 40x40");
        for (std::size_t k = 2; k < lines.size(); ++k) EXPECT_EQ(columns_of(lines[k]), 40) << k;
        for (const std::string &line : lines) EXPECT_LE(columns_of(line), 40) << line;
    }
    for (const char *columns : {"wide", "0", "-3", ""}) {
        const auto r = show({"-i", "5", "examples/logo.ico"}, false, std::string(columns));
        EXPECT_EQ(lines_of(r.out).at(1), "5: png 256x256, 32 bits, shown at 80x80") << columns;
    }
    const auto unset = show({"-i", "5", "examples/logo.ico"}, false, std::nullopt);
    EXPECT_EQ(lines_of(unset.out).at(1), "5: png 256x256, 32 bits, shown at 80x80");
}

// Directory entry n of an icon file: where its block starts.
uint32_t entry_offset(const std::string &bytes, int n) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data()) + 6 + 16 * n + 12;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

TEST(IconconvShow, DamagedImagesShowTheirStatus) {
    tool_test::ScratchDir dir;
    const std::string logo = tool_test::read_file(kSource + "/examples/logo.ico");
    const uint32_t png = entry_offset(logo, 5);
    // The PNG stream of the last image cut in the middle of its pixel data:
    // what it holds is drawn, the rest transparent, the heading says so.
    tool_test::write_file(dir.file("cut.ico"), logo.substr(0, png + (logo.size() - png) / 2));
    // The PNG stream's header giving a width of 0: no picture to draw.
    std::string broken = logo;
    broken[png + 16] = broken[png + 17] = broken[png + 18] = broken[png + 19] = 0;
    tool_test::write_file(dir.file("broken.ico"), broken);

    const auto cut = show({"-i", "5", dir.file("cut.ico")}, false, std::string("40"));
    EXPECT_EQ(cut.status, 0) << cut.err;
    std::vector<std::string> lines = lines_of(cut.out);
    ASSERT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines[1], "5: png 256x256, 32 bits, shown at 40x40: cut short");
    // The upper part of the picture is drawn, the lower rows are blank.
    EXPECT_NE(lines[2 + 8].find_first_not_of(' '), std::string::npos);
    for (std::size_t k = 2 + 12; k < lines.size(); ++k) EXPECT_EQ(lines[k], std::string(40, ' '));

    const auto no_picture = show({dir.file("broken.ico")}, false, std::string("40"));
    EXPECT_EQ(no_picture.status, 0) << no_picture.err;
    lines = lines_of(no_picture.out);
    EXPECT_EQ(lines.back(), "5: png: no readable picture");
    EXPECT_EQ(lines[1], "0: bitmap 16x16, 32 bits");
}

TEST(IconconvShow, RefusesWhatItCannotShow) {
    tool_test::ScratchDir dir;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "iconconv: show: no FILE given\n"},
        {{"-x", "examples/arrow.cur"}, "iconconv: show: unknown option -x\n"},
        {{"-i", "one", "examples/arrow.cur"}, "iconconv: show: -i takes an image index"},
        {{"-i", "1", "examples/arrow.cur"},
         "iconconv: examples/arrow.cur: no image 1 (the file holds 1)\n"},
        {{"examples/README.md"}, "iconconv: examples/README.md: not an icon file\n"},
        {{dir.file("missing.ico")},
         "iconconv: " + dir.file("missing.ico") + ": cannot read: No such file or directory\n"},
    };
    for (const Case &c : cases) {
        const auto r = show(c.args, false, std::string("80"));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
    }
    // Files that can be shown still are, beside one that cannot.
    const auto r = show({"examples/README.md", "examples/arrow.cur"}, false, std::string("80"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, tool_test::read_file(kGoldenDir + "arrow_cur_plain.txt"));
}

}  // namespace

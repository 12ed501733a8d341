// The shipped examples are what the project's own tools make today: the icon
// is iconmaker's answer to a scripted session, the cursor is saved from the
// document built below. With ICONLIB_WRITE_EXAMPLES=1 in the environment the
// tests write the files into examples/ instead of comparing (see
// examples/README.md).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "iconlib.h"
#include "scoped_document.hpp"
#include "tool_banner.h"
#include "tool_run.h"

namespace {

using namespace tool_test;

const std::string kExamples = std::string(ICONLIB_SOURCE_DIR) + "/examples/";

bool writing_examples() {
    const char *flag = std::getenv("ICONLIB_WRITE_EXAMPLES");
    return flag != nullptr && std::string(flag) == "1";
}

// Compares a freshly made file with the shipped one, or replaces it.
void check_example(const std::string &made, const std::string &name) {
    const std::string bytes = read_file(made);
    ASSERT_FALSE(bytes.empty());
    if (writing_examples()) {
        write_file(kExamples + name, bytes);
        return;
    }
    EXPECT_EQ(read_file(kExamples + name), bytes) << name << " is out of date";
}

// A 16 x 16 arrow pointer: X black outline, W white inside, . transparent.
// The hotspot is the arrow's tip at column 0, row 0.
constexpr const char *kArrow[16] = {
    "X...............", "XX..............", "XWX.............", "XWWX............",
    "XWWWX...........", "XWWWWX..........", "XWWWWWX.........", "XWWWWWWX........",
    "XWWWWWWWX.......", "XWWWWWXXXX......", "XWWXWWX.........", "XWX.XWWX........",
    "XX..XWWX........", "X....XWWX.......", ".....XWWX.......", "......XX........",
};

TEST(Examples, IconIsIconmakersGrey16) {
    ScratchDir dir;
    const ProcessResult r =
        run_process(ICONMAKER_PATH, {}, "16\n16\n#16\nn\ngrey16.ico\n", dir.path());
    ASSERT_EQ(r.status, 0);
    check_example(dir.file("grey16.ico"), "grey16.ico");
}

TEST(Examples, CursorIsTheArrow) {
    ScratchDir dir;
    test_support::ScopedDocument scoped(2);
    IconDocument &doc = scoped.doc;
    IconImage *image = icon_new(16, 16, 2);
    ASSERT_NE(image, nullptr);
    image->palette.entries[0] = {0, 0, 0, 0};
    image->palette.entries[1] = {255, 255, 255, 0};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image->pixel.cols[x][y] = kArrow[y][x] == 'X' ? 0 : kArrow[y][x] == 'W' ? 1 : -1;
    image->ih.hs = {0, 0};
    ASSERT_EQ(icon_insert_after(image, doc.head.prev), 1);
    const std::string made = dir.file("arrow.cur");
    ASSERT_EQ(ico_save(&doc, made.c_str()), ICON_OK);
    scoped.reset(0);
    check_example(made, "arrow.cur");
}

// Both examples dump cleanly; the cursor's dump shows its type and grid.
TEST(Examples, DumpWithoutComplaint) {
    if (writing_examples()) GTEST_SKIP() << "writing the examples";
    for (const char *name : {"grey16.ico", "arrow.cur"}) {
        const ProcessResult r = run_process(ICONDUMP_PATH, {kExamples + name}, "");
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.out.rfind(iconlib_tools::kBanner, 0), 0u) << name;
    }
    const ProcessResult r = run_process(ICONDUMP_PATH, {kExamples + "arrow.cur"}, "");
    EXPECT_NE(r.out.find("\nnh.ResType = 2\n"), std::string::npos);
    // The bottom row comes first.
    EXPECT_NE(r.out.find("dump of icons[0].pixel\n   .   .   .   .   .   .   0   0   .   ."),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n   0   .   .   .   .   .   .   .   .   .   .   .   .   .   .   ."),
              std::string::npos);
}

// The session shown in docs/iconmaker.md is what the programs print: the dialogue as
// a terminal shows it (each answer echoed after its prompt), then the start
// of the dump.
TEST(Examples, ReadmeSessionIsReal) {
    ScratchDir dir;
    const std::vector<std::string> answers = {"16", "16", "#16", "n", "grey16.ico"};
    std::string input;
    for (const std::string &a : answers) input += a + "\n";
    const ProcessResult made = run_process(ICONMAKER_PATH, {}, input, dir.path());
    ASSERT_EQ(made.status, 0);
    std::string terminal = made.out;
    size_t at = 0;
    const char *prompts[] = {kWidth, kHeight, kPalette, kAnother, kSaveAs};
    for (size_t i = 0; i < answers.size(); ++i) {
        at = terminal.find(prompts[i], at);
        ASSERT_NE(at, std::string::npos) << prompts[i];
        at += std::string(prompts[i]).size();
        terminal.insert(at, answers[i] + "\n");
    }
    const ProcessResult dump = run_process(ICONDUMP_PATH, {"grey16.ico"}, "", dir.path());
    ASSERT_EQ(dump.status, 0);
    at = 0;
    for (int line = 0; line < 20; ++line) at = dump.out.find('\n', at) + 1;
    const std::string session = "$ build/default/tools/iconmaker/iconmaker\n" + terminal +
                                "$ build/default/tools/icondump/icondump grey16.ico\n" +
                                dump.out.substr(0, at) + "...\n";
    EXPECT_NE(read_file(std::string(ICONLIB_SOURCE_DIR) + "/docs/iconmaker.md").find(session),
              std::string::npos)
        << session;
}

}  // namespace

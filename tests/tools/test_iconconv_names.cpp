// iconconv and the names it is given: a file's name goes to a terminal only
// with its control characters made visible, and extract's output names, made
// from input names, stay inside the output directory and never overwrite one
// another within a run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "iconconv_support.hpp"

namespace {

using namespace iconconv_test;
using tool_test::ScratchDir;

const std::string kExamples = std::string(ICONLIB_SOURCE_DIR) + "/examples/";

void copy(const std::string &from, const std::string &to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// A name that, printed raw, would set the terminal's title, ring its bell
// and start a line of its own.
const std::string kHostile =
    "a\x1b]0;owned\x07\nb\x9b"
    "31m.ico";
const std::string kShown = "a\\x1b]0;owned\\x07\\x0ab\\x9b31m.ico";

TEST(IconconvNames, ControlCharactersInNamesAreShownEscaped) {
    ScratchDir dir;
    const std::string path = dir.path() + "/" + kHostile;
    copy(kExamples + "grey16.ico", path);
    const std::string missing = kHostile + ".gone";

    const auto listed = iconconv({"list", kHostile, missing}, dir.path());
    EXPECT_EQ(listed.out, kShown + "\t0\tpalette\t16\t16\t4\t0\t0\t296\tok\n");
    EXPECT_EQ(listed.err,
              "iconconv: " + kShown + ".gone: cannot read: No such file or directory\n");

    ::setenv("NO_COLOR", "1", 1);
    const auto plain = iconconv({"show", kHostile}, dir.path());
    ::unsetenv("NO_COLOR");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out.rfind(kShown + "\n", 0), 0u) << plain.out;
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);

    const auto coloured = iconconv({"show", "--color=always", kHostile, missing}, dir.path());
    EXPECT_EQ(coloured.out.rfind(kShown + "\n", 0), 0u);
    for (const std::string *text : {&coloured.out, &coloured.err}) {
        EXPECT_EQ(text->find("\x1b]"), std::string::npos);
        EXPECT_EQ(text->find('\a'), std::string::npos);
        EXPECT_EQ(text->find('\x9b'), std::string::npos);
    }
    EXPECT_EQ(coloured.err,
              "iconconv: " + kShown + ".gone: cannot read: No such file or directory\n");

    const auto option = iconconv({"list", "--\x1b[2J"});
    EXPECT_EQ(option.err.find('\x1b'), std::string::npos) << option.err;
    EXPECT_EQ(option.status, 1);
}

TEST(IconconvNames, ExtractKeepsOutputsInsideItsDirectoryAndApart) {
    ScratchDir dir;
    const std::string root = dir.path();
    for (const char *sub : {"/a", "/b", "/out", "/own"})
        std::filesystem::create_directory(root + sub);
    copy(kExamples + "grey16.ico", root + "/a/x.ico");
    copy(kExamples + "arrow.cur", root + "/b/x.ico");
    copy(kExamples + "arrow.cur", root + "/-y.ico");

    // The same base name from two directories: the first file's picture is
    // kept, the second is refused with a message.
    const auto r = iconconv({"extract", "-o", "out", "a/x.ico", "b/x.ico", "a/../a/x.ico", "--",
                             "-y.ico", "a/../-y.ico"},
                            root);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "iconconv: b/x.ico: image 0: out/x-0-16x16.png was already written from a/x.ico in "
              "this run, skipped\n");
    std::vector<std::string> names = names_in(root + "/out");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"-y-0-16x16.png", "x-0-16x16.png"}));
    EXPECT_EQ((std::vector<std::string>{"-y.ico", "a", "b", "out", "own"}), [&] {
        std::vector<std::string> top = names_in(root);
        std::sort(top.begin(), top.end());
        return top;
    }()) << "nothing written beside the output directory";

    Picture got;
    ASSERT_TRUE(read_png(root + "/out/x-0-16x16.png", &got));
    const auto own = iconconv({"extract", "-o", "own", "a/x.ico"}, root);
    ASSERT_EQ(own.status, 0) << own.err;
    Picture expected;
    ASSERT_TRUE(read_png(root + "/own/x-0-16x16.png", &expected));
    EXPECT_EQ(got.rgba, expected.rgba) << "b/x.ico overwrote a/x.ico's picture";
}

// Every picture is written to a temporary file and renamed over the old one,
// also where the output's name is near the longest a directory holds (a
// temporary name made longer than it would not be allowed, and writing in
// place could leave half a file): the old file's inode is gone.
TEST(IconconvNames, LongOutputNamesAreStillReplacedWhole) {
    ScratchDir dir;
    const std::string stem(240, 'n');  // + "-0-16x16.png": 252 of the 255 allowed
    copy(kExamples + "grey16.ico", dir.path() + "/" + stem + ".ico");
    const std::string out = dir.path() + "/" + stem + "-0-16x16.png";
    tool_test::write_file(out, "old contents");
    struct stat before {};
    ASSERT_EQ(::stat(out.c_str(), &before), 0);
    const auto r = iconconv({"extract", stem + ".ico"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat after {};
    ASSERT_EQ(::stat(out.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "written in place";
    Picture got;
    EXPECT_TRUE(read_png(out, &got));
    EXPECT_EQ(names_in(dir.path()).size(), 2u) << "a temporary file left behind";
}

}  // namespace

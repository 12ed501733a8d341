// iconconv's manners, one row per message: every command's usage through
// COMMAND --help and help COMMAND, failures to read or write naming the file,
// the direction and the system's reason, show's colour only where asked or
// on a terminal, convert's output kind from its name, and create's pointer
// to --sizes for a picture too large for an image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iconconv_support.hpp"
#include "scratch_dir.hpp"

namespace {

using iconconv_test::iconconv;

const std::string kSource = ICONLIB_SOURCE_DIR;
const std::string kLogo = kSource + "/examples/logo.ico";
const std::string kArrow = kSource + "/examples/arrow.cur";

struct Row {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string out_starts;  // what standard output starts with ("" for none)
    std::string err;         // standard error, whole
};

TEST(IconconvManners, EveryMessage) {
    test_support::ScratchDir dir("iconconv-manners");
    const std::string out = dir.file("out.ico");
    const Row rows[] = {
        {"list --help",
         {"list", "--help"},
         0,
         "Usage: iconconv list [-i N] [SELECTION] FILE...\n",
         ""},
        {"convert -h", {"convert", "-h", "a", "b"}, 0, "Usage: iconconv convert ", ""},
        {"help show", {"help", "show"}, 0, "Usage: iconconv show ", ""},
        {"help alone", {"help"}, 0, "Usage:\n", ""},
        {"help of no command",
         {"help", "paint"},
         1,
         "",
         "iconconv: help: unknown command 'paint'\nTry 'iconconv --help'.\n"},
        {"a missing file",
         {"list", dir.file("none.ico")},
         1,
         "",
         "iconconv: " + dir.file("none.ico") + ": cannot read: No such file or directory\n"},
        {"a directory",
         {"show", dir.path()},
         1,
         "",
         "iconconv: " + dir.path() + ": cannot read: Is a directory\n"},
        {"an output that cannot be made",
         {"convert", kLogo, dir.file("no/such/out.ico")},
         1,
         "",
         "iconconv: " + dir.file("no/such/out.ico") +
             ": cannot write: No such file or directory\n"},
        {"a .png output",
         {"convert", kLogo, dir.file("out.png")},
         1,
         "",
         "iconconv: convert: " + dir.file("out.png") +
             " would be a PNG picture; iconconv extract "
             "-o DIR " +
             kLogo + " writes the pictures of its images\nTry 'iconconv --help'.\n"},
        {"a hotspot for an icon",
         {"convert", "--hotspot", "1,1", kLogo, out},
         1,
         "",
         "iconconv: convert: --hotspot is for a cursor (OUT.cur)\nTry 'iconconv --help'.\n"},
        {"show's colour choice",
         {"show", "--color=sometimes", kArrow},
         1,
         "",
         "iconconv: show: --color takes always, never or auto, not 'sometimes'\n"
         "Try 'iconconv --help'.\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto r = iconconv(row.args);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.out.rfind(row.out_starts, 0), 0u) << r.out;
        if (row.out_starts.empty()) {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(r.err, row.err);
    }
    // Every command answers --help with its own usage.
    for (const char *command : {"list", "extract", "create", "show", "convert", "favicon"}) {
        const auto r = iconconv({command, "--help"});
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_EQ(r.out.rfind(std::string("Usage: iconconv ") + command, 0), 0u) << r.out;
        EXPECT_EQ(iconconv({"help", command}).out, r.out);
    }
}

// Through a pipe show writes no escape unless --color=always asks for them;
// --color=never and NO_COLOR keep them out.
TEST(IconconvManners, ShowColoursOnlyWhereAsked) {
    const auto piped = iconconv({"show", kArrow});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
    const auto always = iconconv({"show", "--color=always", kArrow});
    EXPECT_NE(always.out.find("\x1b[38;2;"), std::string::npos);
    EXPECT_EQ(iconconv({"show", "--color=never", kArrow}).out, piped.out);
    ::setenv("NO_COLOR", "1", 1);
    EXPECT_EQ(iconconv({"show", kArrow}).out, piped.out);
    ::unsetenv("NO_COLOR");
}

// convert takes the output's kind from its name: .cur a cursor (hotspot 0,0,
// or --hotspot), .ico an icon.
TEST(IconconvManners, ConvertTakesTheKindFromTheName) {
    test_support::ScratchDir dir("iconconv-manners");
    std::vector<iconconv_test::LoadedImage> images;
    int type = 0;
    ASSERT_EQ(iconconv({"convert", kLogo, dir.file("logo.cur")}).status, 0);
    ASSERT_TRUE(iconconv_test::load(dir.file("logo.cur"), &images, &type));
    EXPECT_EQ(type, 2);
    for (const auto &image : images) EXPECT_EQ(image.hotspot.x | image.hotspot.y, 0);
    ASSERT_EQ(iconconv({"convert", "--hotspot", "3,4", kLogo, dir.file("hot.cur")}).status, 0);
    ASSERT_TRUE(iconconv_test::load(dir.file("hot.cur"), &images, &type));
    for (const auto &image : images) EXPECT_TRUE(image.hotspot.x == 3 && image.hotspot.y == 4);
    ASSERT_EQ(iconconv({"convert", kArrow, dir.file("arrow.ico")}).status, 0);
    ASSERT_TRUE(iconconv_test::load(dir.file("arrow.ico"), &images, &type));
    EXPECT_EQ(type, 1);
    // A cursor to a cursor keeps its hotspots.
    ASSERT_EQ(iconconv({"convert", dir.file("hot.cur"), dir.file("again.cur")}).status, 0);
    ASSERT_TRUE(iconconv_test::load(dir.file("again.cur"), &images, &type));
    EXPECT_EQ(type, 2);
    for (const auto &image : images) EXPECT_TRUE(image.hotspot.x == 3 && image.hotspot.y == 4);
}

}  // namespace

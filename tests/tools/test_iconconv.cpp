// iconconv as a process: its commands, messages and exit statuses; pictures
// into icons and back; what a failed run leaves behind (nothing).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "iconconv_support.hpp"

namespace {

using namespace iconconv_test;
using tool_test::ScratchDir;

// Runs the converter as a child process and checks its exit status, its two output streams and the
// files it leaves. A typical test makes a scratch directory, writes generated pictures into it as
// PNG files, runs a command on them, then loads the result through the library and compares kinds,
// depths and pixels with what went in. The tests share no scratch files, but within one test later
// steps often read what earlier steps made, so their order matters. The helper here sorts a copy
// of a name list, because directory iteration gives names in no fixed order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Iconconv, HelpVersionAndUsageErrors) {
    const auto help = iconconv({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char *command :
         {"list [-i N] [SELECTION] FILE", "extract [-o DIR] [-i N] [SELECTION] FILE",
          "create -o OUT", "convert [--depth", "--version"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
    EXPECT_EQ(help.err, "");
    const auto version = iconconv({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 can match only at the start, so this is a "starts with" test that
    // leaves the version number after the prefix open.
    EXPECT_EQ(version.out.rfind("iconconv (iconlib) ", 0), 0u) << version.out;

    // A command line that must be refused, and the text its error output must begin with. Some
    // messages stop before the line's end, so the wording after that point is free.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    };
    const Case cases[] = {
        {{}, "iconconv: no command given\n"},
        {{"shrink"}, "iconconv: unknown command 'shrink'\n"},
        {{"list"}, "iconconv: list: no FILE given\n"},
        {{"list", "-x", "a.ico"}, "iconconv: list: unknown option -x\n"},
        {{"extract", "-i", "two", "a.ico"}, "iconconv: extract: -i takes an image index"},
        {{"extract", "-o"}, "iconconv: extract: option -o needs a value\n"},
        {{"create", "a.png"}, "iconconv: create: no output file given (-o OUT)\n"},
        {{"create", "-o", "x.ico"}, "iconconv: create: no PICTURE.png given\n"},
        {{"create", "-o", "x.ico", "--depth", "2", "a.png"},
         "iconconv: create: --depth takes auto, 1, 4, 8, 32 or png, not '2'\n"},
        {{"create", "-o", "x.ico", "--hotspot", "1,2", "a.png"},
         "iconconv: create: --hotspot needs --cursor\n"},
        {{"create", "-o", "x.ico", "--cursor", "--hotspot", "1;2", "a.png"},
         "iconconv: create: --hotspot takes X,Y"},
        {{"create", "-o", "x.ico", "--cursor", "--hotspot", "65536,0", "a.png"},
         "iconconv: create: --hotspot takes X,Y"},
        {{"convert", "in.ico"}, "iconconv: convert: takes IN and OUT\n"},
    };
    // The runs use this directory as their working directory, since the arguments name relative
    // files such as x.ico. Neither a.png nor in.ico exists there, so a complaint about a missing
    // file in place of the usage message would fail the test.
    ScratchDir dir;
    for (const Case &c : cases) {
        std::string line;
        for (const std::string &a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const auto r = iconconv(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        // Checks the start of the text only; the next check looks for the hint to --help anywhere
        // after it.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Try 'iconconv --help'."), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
    // Holds after the whole table has run: no refused command line created its output file, not
    // even those that named one with -o.
    EXPECT_TRUE(dir.entries().empty());
}

// The program runs in the source directory, so the relative names come back in the output as they
// were given. The missing file stands between two good ones to show that listing goes on after a
// failure.
TEST(Iconconv, ListGivesOneLinePerImage) {
    const auto r =
        iconconv({"list", "examples/grey16.ico", "examples/missing.ico", "examples/arrow.cur"},
                 ICONLIB_SOURCE_DIR);
    // The tab-separated columns are file, index, kind, width, height, bits, hotspot x and y, bytes
    // and state. The byte counts can be worked out: 16 x 16 at 4 bits is a 40-byte header, 16 x 4
    // of palette, 16 rows of 8 bytes and 16 mask rows of 4, so 40 + 64 + 128 + 64 = 296. At 1 bit
    // it is 40 + 8 + 64 + 64 = 176.
    EXPECT_EQ(r.out,
              "examples/grey16.ico\t0\tpalette\t16\t16\t4\t0\t0\t296\tok\n"
              "examples/arrow.cur\t0\tpalette\t16\t16\t1\t0\t0\t176\tok\n");
    EXPECT_EQ(r.err, "iconconv: examples/missing.ico: cannot read: No such file or directory\n");
    EXPECT_EQ(r.status, 1) << "a file that cannot be listed is a failure";
}

// --depth auto: the smallest exact palette, else 32 bits, PNG at 256 pixels;
// each picture renders back as it was (a transparent pixel's colour aside,
// which a palette image does not hold).
TEST(Iconconv, CreateAutoPicksTheSmallestExactDepthAndRendersBackIdentical) {
    // One picture to generate and the entry that auto must choose for it. Holes cost one palette
    // place, so 15 colours with holes make 16 entries and fit 4 bits, while 16 with holes make 17
    // and need 8. In the same way 255 with holes still fit 8 bits and 256 with holes go to 32.
    struct Case {
        int w, h, colours;
        bool holes;
        int kind, bits;
    };
    // The colours here are never black: holes (a mask bit over a black
    // entry, as Windows draws them) take a place of their own.
    const Case cases[] = {
        {16, 16, 1, true, ICON_KIND_PALETTE, 1},    {16, 16, 2, true, ICON_KIND_PALETTE, 4},
        {16, 16, 2, false, ICON_KIND_PALETTE, 1},   {13, 7, 3, false, ICON_KIND_PALETTE, 4},
        {32, 32, 15, true, ICON_KIND_PALETTE, 4},   {32, 32, 16, true, ICON_KIND_PALETTE, 8},
        {32, 32, 17, false, ICON_KIND_PALETTE, 8},  {48, 48, 255, true, ICON_KIND_PALETTE, 8},
        {48, 48, 256, true, ICON_KIND_BITMAP, 32},  {48, 48, 256, false, ICON_KIND_PALETTE, 8},
        {48, 48, 257, false, ICON_KIND_BITMAP, 32}, {24, 24, 0, false, ICON_KIND_BITMAP, 32},
        {255, 3, 5, true, ICON_KIND_PALETTE, 4},    {256, 256, 4, true, ICON_KIND_PNG, 32},
        {1, 256, 2, false, ICON_KIND_PNG, 32},
    };
    ScratchDir dir;
    std::vector<std::string> args = {"create", "-o", dir.file("auto.ico")};
    std::vector<Picture> pictures;
    // Pictures are passed in table order, which is also the order of the images in the file, so
    // index i means the same row in cases, pictures and images below. The seed affects only the
    // rows with 0 colours, as make_picture draws random numbers for no others.
    for (const Case &c : cases) {
        pictures.push_back(make_picture(c.w, c.h, c.colours, c.holes, unsigned(c.w + c.colours)));
        const std::string name = dir.file("p" + std::to_string(pictures.size()) + ".png");
        write_png(name, pictures.back());
        args.push_back(name);
    }
    const auto r = iconconv(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<LoadedImage> images;
    int res_type = 0;
    ASSERT_TRUE(load(dir.file("auto.ico"), &images, &res_type));
    EXPECT_EQ(res_type, 1);
    // Must stop the test on a mismatch, because the loop below indexes cases and pictures by the
    // image's position.
    ASSERT_EQ(images.size(), std::size(cases));
    for (std::size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].w) + "x" + std::to_string(cases[i].h) + ", " +
                     std::to_string(cases[i].colours) + " colours");
        EXPECT_EQ(images[i].kind, cases[i].kind);
        EXPECT_EQ(images[i].bits, cases[i].bits);
        EXPECT_EQ(images[i].status, ICON_OK);
        // The height needs no check of its own: with the width equal, the pixel comparison that
        // follows fails if the number of rows differs.
        EXPECT_EQ(images[i].picture.width, cases[i].w);
        EXPECT_EQ(clear_transparent(images[i].picture.rgba), clear_transparent(pictures[i].rgba));
    }

    // extract gives the same pictures back, one file per image.
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
    // The output directory is made beforehand because extract does not create it;
    // BadInputFailsCleanlyAndLeavesNothing checks the message for one that is absent.
    const auto x = iconconv({"extract", "-o", dir.file("out"), dir.file("auto.ico")});
    ASSERT_EQ(x.status, 0) << x.err;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < images.size(); ++i) {
        // The file name is the icon's base name, the image index from 0 and the size, so the first
        // is auto-0-16x16.png.
        const std::string name = "auto-" + std::to_string(i) + "-" + std::to_string(cases[i].w) +
                                 "x" + std::to_string(cases[i].h) + ".png";
        expected.push_back(name);
        Picture back;
        ASSERT_TRUE(read_png(dir.file("out/" + name), &back)) << name;
        // Compared without clear_transparent: the extracted picture must match the library's own
        // rendering in its transparent pixels as well.
        EXPECT_EQ(back.rgba, images[i].picture.rgba) << name;
    }
    // Comparing the whole listing also catches a surplus file, which the loop above would miss.
    EXPECT_EQ(sorted(names_in(dir.file("out"))), sorted(expected));
}

TEST(Iconconv, Depth32AndPngKeepAnyPictureExactly) {
    ScratchDir dir;
    // Random alpha means the picture can hold pixels with alpha 0 and a colour beneath. The
    // comparisons in this test do not clear those, so both depths must keep hidden colours too.
    const Picture soft = make_picture(40, 30, 0, false, 5);  // random colour and alpha
    Picture big = make_picture(256, 256, 0, false, 6);
    write_png(dir.file("soft.png"), soft);
    write_png(dir.file("big.png"), big);
    for (const char *depth : {"32", "png"}) {
        SCOPED_TRACE(depth);
        // Gives d32.ico and dpng.ico; the checks after the loop read dpng.ico, so they depend on
        // the "png" round having run.
        const std::string out = dir.file(std::string("d") + depth + ".ico");
        const auto r = iconconv(
            {"create", "--depth", depth, "-o", out, dir.file("soft.png"), dir.file("big.png")});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<LoadedImage> images;
        ASSERT_TRUE(load(out, &images));
        ASSERT_EQ(images.size(), 2u);
        // An explicit depth applies to both sizes: with 32 even the 256-pixel picture is a bitmap,
        // where auto would make it a PNG entry.
        const int kind = std::string(depth) == "png" ? ICON_KIND_PNG : ICON_KIND_BITMAP;
        EXPECT_EQ(images[0].kind, kind);
        EXPECT_EQ(images[1].kind, kind);
        EXPECT_EQ(images[0].picture.rgba, soft.rgba);
        EXPECT_EQ(images[1].picture.rgba, big.rgba);
    }
    // A picture that is already an 8-bit RGBA stream becomes the PNG entry as
    // it stands, and extract writes that entry back out as it stands.
    std::vector<LoadedImage> images;
    ASSERT_TRUE(load(dir.file("dpng.ico"), &images));
    const std::string stream = tool_test::read_file(dir.file("soft.png"));
    // Compares the entry's stored bytes rather than its pixels, so decoding and encoding the
    // picture again would fail here even if it looked the same.
    EXPECT_EQ(std::string(images.at(0).kept.begin(), images.at(0).kept.end()), stream);
    ASSERT_EQ(iconconv({"extract", "-i", "0", "-o", dir.path(), dir.file("dpng.ico")}).status, 0);
    EXPECT_EQ(tool_test::read_file(dir.file("dpng-0-40x30.png")), stream);
    // Palette depths reduce the colours; a 256-pixel side does not fit them.
    const auto four =
        iconconv({"create", "--depth", "4", "-o", dir.file("d4.ico"), dir.file("soft.png")});
    // The 1200 random pixels cannot be held exactly in 16 colours, so only success and the
    // resulting depth are checked, not the pixels.
    EXPECT_EQ(four.status, 0) << four.err;
    ASSERT_TRUE(load(dir.file("d4.ico"), &images));
    EXPECT_EQ(images.at(0).bits, 4);
    const auto wide =
        iconconv({"create", "--depth", "8", "-o", dir.file("d8.ico"), dir.file("big.png")});
    EXPECT_EQ(wide.status, 1);
    EXPECT_EQ(wide.err, "iconconv: " + dir.file("big.png") +
                            ": a palette image is at most 255 pixels a side: use --depth 32 or "
                            "png\n");
    // access returns 0 when the file exists, so a non-zero result proves that the refused command
    // left no output.
    EXPECT_NE(::access(dir.file("d8.ico").c_str(), F_OK), 0);
}

TEST(Iconconv, CursorHotspotIsWritten) {
    ScratchDir dir;
    // The two pictures are chosen to land on different depths under auto: two colours plus holes
    // take 4 bits, random alpha takes 32. The list checks below tell the two lines apart by that
    // column.
    write_png(dir.file("a.png"), make_picture(16, 16, 2, true, 1));
    write_png(dir.file("b.png"), make_picture(32, 32, 0, false, 2));
    // One --hotspot serves both pictures. Row 15 is the last row of the 16 x 16 picture, so this
    // is the edge of what is accepted; column 16, tried further down, is the first value outside.
    const auto r = iconconv({"create", "--cursor", "--hotspot", "3,15", "-o", dir.file("c.cur"),
                             dir.file("a.png"), dir.file("b.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    // An ASSERT inside the helper returns only from the helper. This wrapper ends the test as
    // well, so the list checks do not run on a file already known to be wrong.
    ASSERT_NO_FATAL_FAILURE(expect_cursor_hotspots(dir.file("c.cur"), 2, 3, 15));
    const auto listed = iconconv({"list", dir.file("c.cur")});
    EXPECT_NE(listed.out.find("\t4\t3\t15\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\t32\t3\t15\t"), std::string::npos) << listed.out;

    const auto outside = iconconv(
        {"create", "--cursor", "--hotspot", "16,0", "-o", dir.file("d.cur"), dir.file("a.png")});
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(outside.err, "iconconv: " + dir.file("a.png") +
                               ": the hotspot 16,0 lies outside the 16x16 picture\n");
}

// Bad input: a clear message, exit status 1, and no file (or temporary file)
// left where the output would have gone.
TEST(Iconconv, BadInputFailsCleanlyAndLeavesNothing) {
    ScratchDir dir;
    const Picture good = make_picture(16, 16, 3, false, 3);
    write_png(dir.file("good.png"), good);
    const std::string stream = tool_test::read_file(dir.file("good.png"));
    std::string bad_crc = stream;
    // A PNG begins with an 8-byte signature, then 4 bytes of length, 4 of type and 13 of header
    // data, so the CRC starts at 8 + 4 + 4 + 13 = 29. Flipping one bit there leaves the sides
    // readable but the checksum wrong.
    bad_crc[29] = char(bad_crc[29] ^ 1);  // the header chunk's CRC
    tool_test::write_file(dir.file("crc.png"), bad_crc);
    // The closing chunk of a PNG is 12 bytes long, so dropping 20 also removes the tail of the
    // chunk before it.
    tool_test::write_file(dir.file("cut.png"), stream.substr(0, stream.size() - 20));
    tool_test::write_file(dir.file("notpng.png"), "GIF89a, not a PNG at all");
    // Hand-made headers: 0 x 0 and 100000 x 1 (CRCs computed by the encoder
    // would refuse these sides, so the header is patched and its CRC redone).
    tool_test::write_file(dir.file("zero.png"), with_png_sides(stream, 0, 0));
    // The CRC is right here, so it is the width, beyond the limit of 8192, that has to be refused.
    tool_test::write_file(dir.file("wide.png"), with_png_sides(stream, 100000, 1));
    // A valid PNG within the 8192 limit but past the 256 of an icon image, so it reaches a later
    // check with a message of its own.
    write_png(dir.file("big.png"), make_picture(300, 300, 2, false, 4));
    // Three bytes are fewer than the 6 of an icon file's header.
    tool_test::write_file(dir.file("short.txt"), "hi\n");

    const std::string out = dir.file("out.ico");
    const std::string not_png = "not a PNG picture of 1 to 8192 pixels a side";
    // A failing command and its message without the leading "iconconv: " and the final newline,
    // which the loop adds. The whole error text is compared, so a second line of complaint would
    // fail too.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string message;
    };
    // The truncated row puts a good picture first: a failure on the second must keep the first
    // from being written as well.
    const Case cases[] = {
        {"rejected by libspng",
         {"create", "-o", out, dir.file("crc.png")},
         dir.file("crc.png") + ": " + not_png},
        {"truncated",
         {"create", "-o", out, dir.file("good.png"), dir.file("cut.png")},
         dir.file("cut.png") + ": cut short"},
        {"not a PNG",
         {"create", "-o", out, dir.file("notpng.png")},
         dir.file("notpng.png") + ": " + not_png},
        {"0 x 0",
         {"create", "-o", out, dir.file("zero.png")},
         dir.file("zero.png") + ": " + not_png},
        {"100000 x 1",
         {"create", "-o", out, dir.file("wide.png")},
         dir.file("wide.png") + ": " + not_png},
        {"300 x 300",
         {"create", "-o", out, dir.file("big.png")},
         dir.file("big.png") + ": 300x300 is too large: an image is 1 to 256 pixels a side; use "
                               "--sizes to make smaller images from it (or --allow-large for a "
                               "PNG entry past 256, which Windows skips)"},
        {"missing picture",
         {"create", "-o", out, dir.file("none.png")},
         dir.file("none.png") + ": cannot read: No such file or directory"},
        {"unwritable output",
         {"create", "-o", dir.file("no/such/dir.ico"), dir.file("good.png")},
         dir.file("no/such/dir.ico") + ": cannot write: No such file or directory"},
        {"missing icon for convert",
         {"convert", dir.file("none.ico"), out},
         dir.file("none.ico") + ": cannot read: No such file or directory"},
        {"a PNG is no icon",
         {"convert", dir.file("good.png"), out},
         dir.file("good.png") + ": not an icon file"},
        {"three bytes of text are no icon",
         {"convert", dir.file("short.txt"), out},
         dir.file("short.txt") + ": not an icon file"},
        {"three bytes of text listed",
         {"list", dir.file("short.txt")},
         dir.file("short.txt") + ": not an icon file"},
        {"missing icon for extract",
         {"extract", "-o", dir.path(), dir.file("none.ico")},
         dir.file("none.ico") + ": cannot read: No such file or directory"},
        {"a directory for list",
         {"list", dir.path()},
         dir.path() + ": cannot read: Is a directory"},
    };
    // Taken after the inputs are written and before the first run. Each round compares against it,
    // so a leftover is caught at the command that made it.
    const std::vector<std::string> before = sorted(dir.entries());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = iconconv(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "iconconv: " + c.message + "\n");
        EXPECT_EQ(sorted(dir.entries()), before) << "nothing is left behind";
    }
    // On Linux, writes to /dev/full fail with "no space left", which tests an output that can be
    // opened but not written. Systems without the device pass over this step.
    if (::access("/dev/full", W_OK) == 0) {
        const auto full = iconconv({"create", "-o", "/dev/full", dir.file("good.png")});
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "iconconv: /dev/full: cannot write: No space left on device\n");
    }
    // extract into a directory that is not there names the file it could not write.
    const auto ok_ico = iconconv({"create", "-o", out, dir.file("good.png")});
    // This run creates out.ico, so it has to come after the loop, whose listings would otherwise
    // differ from the one taken before it. The two extract checks below need the file.
    ASSERT_EQ(ok_ico.status, 0) << ok_ico.err;
    const auto x = iconconv({"extract", "-o", dir.file("gone"), out});
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(x.err, "iconconv: " + dir.file("gone") +
                         "/out-0-16x16.png: cannot write: No such file or directory\n");
    // Indexes count from 0, so 1 is the first one past the end of a file holding a single image.
    const auto index = iconconv({"extract", "-i", "1", "-o", dir.path(), out});
    EXPECT_EQ(index.status, 1);
    EXPECT_EQ(index.err, "iconconv: " + out + ": no image 1 (the file holds 1)\n");
}

// Damaged entries: list shows them, extract writes what a cut entry holds and
// skips one with no picture, each with a message and exit status 1; convert
// refuses to pass the damage on.
TEST(Iconconv, DamagedEntriesAreReportedNotHidden) {
    ScratchDir dir;
    write_png(dir.file("soft.png"), make_picture(40, 30, 0, false, 8));
    ASSERT_EQ(iconconv({"create", "--depth", "png", "-o", dir.file("p.ico"), dir.file("soft.png")})
                  .status,
              0);
    ASSERT_EQ(
        iconconv({"create", "--depth", "32", "-o", dir.file("b.ico"), dir.file("soft.png")}).status,
        0);
    std::string cut = tool_test::read_file(dir.file("p.ico"));
    // Only the end is lost, so the PNG header survives and list can still give the sides, 40 and
    // 30, beside the "cut short" state.
    cut.resize(cut.size() - 40);  // into the image data
    tool_test::write_file(dir.file("cut.ico"), cut);
    std::string blank = tool_test::read_file(dir.file("b.ico"));
    // The bitmap starts at byte 22, after the 6-byte file header and one 16-byte directory entry.
    // Its first 4 bytes are the header's size, so the width is bytes 26 to 29.
    for (int i = 0; i < 4; ++i) blank[22 + 4 + i] = 0;  // biWidth 0: no picture
    tool_test::write_file(dir.file("blank.ico"), blank);

    const auto listed = iconconv({"list", dir.file("cut.ico"), dir.file("blank.ico")});
    // Damage inside a file that can be read is shown in the state column and is no failure of
    // list, unlike the missing file in ListGivesOneLinePerImage.
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("\tpng\t40\t30\t32\t0\t0\t"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\tcut short\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\tbitmap\t0\t0\t0\t"), std::string::npos) << listed.out;

    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
    const auto x =
        iconconv({"extract", "-o", dir.file("out"), dir.file("cut.ico"), dir.file("blank.ico")});
    // The status is 1 although one picture is written: a partial result still counts as a failure.
    EXPECT_EQ(x.status, 1);
    EXPECT_EQ(x.err, "iconconv: " + dir.file("cut.ico") +
                         ": image 0: cut short, the missing part left transparent\n"
                         "iconconv: " +
                         dir.file("blank.ico") + ": image 0: no readable picture, skipped\n");
    EXPECT_EQ(names_in(dir.file("out")), std::vector<std::string>{"cut-0-40x30.png"});
    Picture part;
    ASSERT_TRUE(read_png(dir.file("out/cut-0-40x30.png"), &part));
    // The cut picture keeps its full width, as the missing part is filled with transparent pixels
    // rather than trimmed.
    EXPECT_EQ(part.width, 40);

    // Here convert is stricter than extract, which saves what it can from the same file.
    const auto c = iconconv({"convert", dir.file("cut.ico"), dir.file("again.ico")});
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err,
              "iconconv: " + dir.file("cut.ico") + ": image 0: cut short, nothing written\n");
    EXPECT_NE(::access(dir.file("again.ico").c_str(), F_OK), 0);
}

// convert without --depth keeps kept entries byte for byte and palette images
// pixel for pixel; with a depth every image changes kind, pictures kept.
TEST(Iconconv, ConvertKeepsEveryImageOrChangesItsKind) {
    ScratchDir dir;
    // Chosen so that auto gives one entry of each kind: five colours plus holes fit a palette,
    // random alpha needs 32 bits, and a 256-pixel side becomes PNG however few colours it has.
    write_png(dir.file("pal.png"), make_picture(16, 16, 5, true, 1));
    write_png(dir.file("soft.png"), make_picture(32, 32, 0, false, 2));
    write_png(dir.file("big.png"), make_picture(256, 256, 3, true, 3));
    // One file with a palette image, a 32-bit bitmap and a PNG entry: auto
    // gives them, and the grey icon of the examples is added by convert of
    // its own file below.
    ASSERT_EQ(iconconv({"create", "-o", dir.file("mixed.ico"), dir.file("pal.png"),
                        dir.file("soft.png"), dir.file("big.png")})
                  .status,
              0);
    std::vector<LoadedImage> in;
    ASSERT_TRUE(load(dir.file("mixed.ico"), &in));
    ASSERT_EQ(in.size(), 3u);
    // Confirms the starting point. If the file did not hold all three kinds, the conversions below
    // would pass without testing them.
    EXPECT_EQ(in[0].kind, ICON_KIND_PALETTE);
    EXPECT_EQ(in[1].kind, ICON_KIND_BITMAP);
    EXPECT_EQ(in[2].kind, ICON_KIND_PNG);

    for (const std::string &file :
         {dir.file("mixed.ico"), std::string(ICONLIB_SOURCE_DIR "/examples/arrow.cur")}) {
        SCOPED_TRACE(file);
        // The output's extension names its kind: a cursor goes to a .cur.
        const bool cursor = file.size() > 4 && file.compare(file.size() - 4, 4, ".cur") == 0;
        // The kind of file must follow the source, so that the type comparison below tests a
        // conversion that changes nothing.
        const std::string same = dir.file(cursor ? "same.cur" : "same.ico");
        const auto r = iconconv({"convert", file, same});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<LoadedImage> a, b;
        int type_a = 0, type_b = 0;
        ASSERT_TRUE(load(file, &a, &type_a));
        ASSERT_TRUE(load(same, &b, &type_b));
        EXPECT_EQ(type_a, type_b);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(b[i].kind, a[i].kind);
            EXPECT_EQ(b[i].kept, a[i].kept) << "image " << i;
            // Palette and matrix are compared as well as the rendering, because a palette
            // reordered together with its indexes would look the same. The matrix also covers the
            // negative values of masked pixels.
            EXPECT_EQ(b[i].palette, a[i].palette) << "image " << i;
            EXPECT_EQ(b[i].matrix, a[i].matrix) << "image " << i;
            EXPECT_EQ(b[i].picture.rgba, a[i].picture.rgba) << "image " << i;
            EXPECT_EQ(b[i].hotspot.x, a[i].hotspot.x);
            EXPECT_EQ(b[i].hotspot.y, a[i].hotspot.y);
        }
    }

    // A depth and the kind expected of each image, in the order of mixed.ico: palette, bitmap,
    // PNG.
    struct Case {
        const char *depth;
        std::vector<int> kinds;
        bool exact;
    };
    const Case cases[] = {
        {"32", {ICON_KIND_BITMAP, ICON_KIND_BITMAP, ICON_KIND_BITMAP}, true},
        {"png", {ICON_KIND_PNG, ICON_KIND_PNG, ICON_KIND_PNG}, true},
        {"auto", {ICON_KIND_PALETTE, ICON_KIND_BITMAP, ICON_KIND_PNG}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.depth);
        const std::string out = dir.file(std::string("to-") + c.depth + ".ico");
        const auto r = iconconv({"convert", "--depth", c.depth, dir.file("mixed.ico"), out});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<LoadedImage> images;
        ASSERT_TRUE(load(out, &images));
        ASSERT_EQ(images.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(images[i].kind, c.kinds[i]) << "image " << i;
            // Colours under transparent pixels are set to 0 on both sides, since a palette image
            // does not keep them and so they may differ between kinds.
            EXPECT_EQ(clear_transparent(images[i].picture.rgba),
                      clear_transparent(in[i].picture.rgba))
                << "image " << i;
        }
    }
    // A 256-pixel image cannot become a palette image: nothing is written.
    const auto r = iconconv({"convert", "--depth", "8", dir.file("mixed.ico"), dir.file("p.ico")});
    // Images 0 and 1 would fit a palette, but one image that cannot is enough to refuse the whole
    // file.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "iconconv: " + dir.file("mixed.ico") +
                         ": image 2: a palette image is at most 255 pixels a side\n");
    EXPECT_NE(::access(dir.file("p.ico").c_str(), F_OK), 0);
}

// convert -o DIR: every FILE in one process to DIR/BASE.EXT, each as the
// single conversion of it writes it; a FILE that fails is named, nothing is
// written for it, the others are done, and the status is 1.
TEST(Iconconv, ConvertIntoADirectoryDoesEveryFile) {
    ScratchDir dir;
    write_png(dir.file("pal.png"), make_picture(16, 16, 5, true, 1));
    write_png(dir.file("big.png"), make_picture(256, 256, 3, true, 3));
    ASSERT_EQ(
        iconconv({"create", "-o", dir.file("two.ico"), dir.file("pal.png"), dir.file("big.png")})
            .status,
        0);
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("other").c_str(), 0755), 0);
    // Same base name as the first icon but with one image instead of two, so the contents show
    // which of them was written to out/two.ico.
    ASSERT_EQ(iconconv({"create", "-o", dir.file("other/two.ico"), dir.file("pal.png")}).status, 0);
    const std::string arrow = ICONLIB_SOURCE_DIR "/examples/arrow.cur";
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    // The six bytes are a file header of type 1 announcing one image, with no directory entry
    // after it.
    tool_test::write_file(dir.file("broken.ico"), std::string("\0\0\1\0\1\0", 6));

    // One conversion done both ways: single_out is the path given to the IN OUT form, batch_name
    // the name that -o DIR must derive from the source.
    struct Case {
        std::vector<std::string> options;
        std::string file, single_out, batch_name;
    };
    // Row order matters. The ani row reads the Xcursor file made by the row before it, and the
    // checks after the loop reuse single.ico and single.cur. The names show the extension being
    // replaced: arrow.cur becomes arrow for xcursor, and two.ico becomes two.cur.
    const Case cases[] = {
        {{}, dir.file("two.ico"), dir.file("single.ico"), "two.ico"},
        {{}, arrow, dir.file("single.cur"), "arrow.cur"},
        {{"--depth", "32"}, dir.file("two.ico"), dir.file("single32.ico"), "two.ico"},
        {{"--to", "xcursor"}, arrow, dir.file("single-xcursor"), "arrow"},
        // From the Xcursor file the row above made.
        {{"--to", "ani"}, dir.file("single-xcursor"), dir.file("single.ani"), "single-xcursor.ani"},
        {{"--to", "cur", "--hotspot", "3,4"}, dir.file("two.ico"), dir.file("hot.cur"), "two.cur"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.batch_name);
        std::vector<std::string> single = {"convert"};
        single.insert(single.end(), c.options.begin(), c.options.end());
        single.insert(single.end(), {c.file, c.single_out});
        ASSERT_EQ(iconconv(single).status, 0);
        std::vector<std::string> batch = {"convert", "-o", dir.file("out")};
        batch.insert(batch.end(), c.options.begin(), c.options.end());
        batch.push_back(c.file);
        const auto r = iconconv(batch);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Byte-for-byte equality, so the batch form may not differ from the single one even in
        // layout.
        EXPECT_EQ(tool_test::read_file(dir.file("out/" + c.batch_name)),
                  tool_test::read_file(c.single_out));
        // Several rows write the same name, so each must start without it, and the listing after
        // the loop must hold only what the combined run wrote.
        std::filesystem::remove(dir.file("out/" + c.batch_name));
    }

    // Several at once, one of them broken and one of a base name already
    // written in this run from another file.
    const auto r =
        iconconv({"convert", "-o", dir.file("out"), dir.file("two.ico"), dir.file("broken.ico"),
                  arrow, dir.file("other/two.ico"), dir.file("two.ico")});
    // Two sources fail here, the broken file and the second base name two, yet the files around
    // them must still be converted.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("iconconv: " + dir.file("broken.ico") + ": "), std::string::npos) << r.err;
    EXPECT_NE(
        r.err.find("iconconv: " + dir.file("other/two.ico") + ": " + dir.file("out/two.ico") +
                   " was already written from " + dir.file("two.ico") + " in this run, skipped\n"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(sorted(names_in(dir.file("out"))),
              (std::vector<std::string>{"arrow.cur", "two.ico"}));
    // The two-image file came first and must stay: had other/two.ico replaced it, the bytes would
    // differ from the single conversion.
    EXPECT_EQ(tool_test::read_file(dir.file("out/two.ico")),
              tool_test::read_file(dir.file("single.ico")));
    EXPECT_EQ(tool_test::read_file(dir.file("out/arrow.cur")),
              tool_test::read_file(dir.file("single.cur")));

    struct Usage {
        std::vector<std::string> args;
        const char *message;
    };
    const Usage usages[] = {
        {{"convert", "-o", dir.file("out")}, "iconconv: convert: -o DIR takes one FILE or more\n"},
        {{"convert", "--to", "ico", dir.file("two.ico"), dir.file("x.ico")},
         "iconconv: convert: --to takes xcursor, ani or cur (or ico with -o DIR), not 'ico'\n"},
    };
    for (const Usage &u : usages) {
        const auto e = iconconv(u.args);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err.rfind(u.message, 0), 0u) << e.err;
    }
    // A directory that is not there: every file named with the reason.
    const auto missing = iconconv({"convert", "-o", dir.file("none"), dir.file("two.ico"), arrow});
    // Both outputs must appear in the messages, which shows that the run goes on to the second
    // file after the first cannot be written.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find(dir.file("none/two.ico")), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find(dir.file("none/arrow.cur")), std::string::npos) << missing.err;
}

TEST(Iconconv, ManualPagesRenderWithoutWarnings) {
    if (::access("/usr/bin/groff", X_OK) != 0) GTEST_SKIP() << "needs groff";
    for (const char *page :
         {"iconconv/iconconv.1", "icondump/icondump.1", "iconmaker/iconmaker.1"}) {
        SCOPED_TRACE(page);
        const std::string path = std::string(ICONLIB_SOURCE_DIR "/tools/") + page;
        // The order of the redirections matters: standard error is first joined to the captured
        // output, then the rendered page is discarded. So r.out holds just the warnings, and empty
        // means none.
        const auto r = tool_test::run_process(
            "/bin/sh", {"-c", "groff -ww -man -Tutf8 '" + path + "' 2>&1 >/dev/null"}, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "") << "groff warnings";
        // man is optional even where groff is present. MANWIDTH fixes the line length, so warnings
        // about lines that do not fit cannot depend on the terminal.
        if (::access("/usr/bin/man", X_OK) == 0) {
            const auto m = tool_test::run_process(
                "/bin/sh", {"-c", "MANWIDTH=80 man --warnings -l '" + path + "' 2>&1 >/dev/null"},
                "");
            EXPECT_EQ(m.out, "") << "man warnings";
        }
    }
}

}  // namespace

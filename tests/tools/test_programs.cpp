// Both programs run end to end as processes: standard output, standard error
// and the exit status checked separately, scripted answers on iconmaker's
// standard input, and the files iconmaker saves loaded back and opened by the
// peer ICO tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ico_builder.hpp"
#include "iconlib.h"
#include "scoped_document.hpp"
#include "stream_capture.hpp"
#include "tool_banner.h"
#include "tool_run.h"

namespace {

using namespace tool_test;

const std::string kBanner = iconlib_tools::kBanner;

std::string dump_text(const IconDocument &doc) {
    return test_support::capture([&](std::FILE *f) { icon_dump(&doc, f); });
}

// A document for the scope, of no file type until something is loaded.
struct Doc : test_support::ScopedDocument {
    Doc() : ScopedDocument(0) {}
};

// What icondump should print for a file that loads: the banner and the dump
// of the document the library reads from it.
std::string expected_dump(const std::string &path) {
    Doc d;
    if (ico_load(&d.doc, path.c_str()) != ICON_OK) return "<load failed>";
    return kBanner + dump_text(d.doc);
}

// A one-image icon file built with the shared builder: 2 x 2 at the given
// depth, a grey palette, the pixels a colour plane of 0x01 bytes holds, the
// first pixel of the file's first row and the second of its second masked,
// biSize given; `cut` bytes removed
// from the end.
std::string tiny_icon(int bits, uint32_t bi_size = 40, size_t cut = 0) {
    ico_builder::Picture picture(2, 2);
    for (int x = 0; x < 2; ++x) {
        const int shift = 8 - (x * bits) % 8 - bits;
        const int32_t index = (0x01 >> shift) & ((1 << bits) - 1);
        picture.at(x, 1) = x == 0 ? ~index : index;  // the file's first row
        picture.at(x, 0) = x == 1 ? ~index : index;
    }
    ico_builder::FixtureImage image = ico_builder::standard_image(picture, bits);
    for (std::size_t i = 0; i < image.palette.size(); ++i)
        image.palette[i] = PaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    image.header.biSize = bi_size;
    const ico_builder::Bytes bytes = ico_builder::build_ico(1, {image});
    return std::string(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(cut));
}

TEST(Icondump, DumpsTheFileAndExitsZero) {
    ScratchDir dir;
    const std::string path = dir.file("tiny.ico");
    write_file(path, tiny_icon(4));
    const ProcessResult r = run_process(ICONDUMP_PATH, {path}, "");
    EXPECT_EQ(r.out, expected_dump(path));
    EXPECT_NE(r.out.find("\n\ndump of icons[0].pixel\n   .   1\n   0 ~ 1"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Icondump, WithoutArgumentReportsOnStandardError) {
    const ProcessResult r = run_process(ICONDUMP_PATH, {}, "");
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "No file on command line\n");
    EXPECT_EQ(r.status, 1);
}

// Every file the reader refuses gives the same one message.
TEST(Icondump, FileThatCannotBeLoadedReportsCouldNotOpen) {
    ScratchDir dir;
    std::string bad_type = tiny_icon(1);
    bad_type[2] = 3;  // ResType 3
    std::string deep = tiny_icon(1);
    deep[22 + 14] = 9;  // biBitCount 9: no kind of image has it
    const std::vector<std::pair<std::string, std::string>> files = {
        {"empty.ico", ""},
        {"executable.ico", "MZ\x90\0\3\0\0\0"},
        {"short-header.ico", std::string("\0\0\1\0", 4)},
        {"short-directory.ico", tiny_icon(1).substr(0, 14)},
        {"short-bitmap-header.ico", tiny_icon(1).substr(0, 40)},
        {"bad-type.ico", bad_type},
        {"deep.ico", deep},
    };
    for (const auto &[name, bytes] : files) {
        const std::string path = dir.file(name);
        write_file(path, bytes);
        const ProcessResult r = run_process(ICONDUMP_PATH, {path}, "");
        EXPECT_EQ(r.out, kBanner) << name;
        EXPECT_EQ(r.err, "Could not open " + path + "\n") << name;
        EXPECT_EQ(r.status, 1) << name;
    }
    const std::string missing = dir.file("no such file.ico");
    const ProcessResult r = run_process(ICONDUMP_PATH, {missing}, "");
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "Could not open " + missing + "\n");
    EXPECT_EQ(r.status, 1);
}

TEST(Icondump, OnlyTheFirstArgumentCounts) {
    ScratchDir dir;
    const std::string good = dir.file("good.ico");
    write_file(good, tiny_icon(1));
    const std::string missing = dir.file("missing.ico");
    ProcessResult r = run_process(ICONDUMP_PATH, {good, missing, "--help"}, "");
    EXPECT_EQ(r.out, expected_dump(good));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    r = run_process(ICONDUMP_PATH, {missing, good}, "");
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, "Could not open " + missing + "\n");
    EXPECT_EQ(r.status, 1);
}

// Images that keep a status of their own (a non-standard bitmap header, a
// reserved palette byte, a plane cut short) still count as loaded.
TEST(Icondump, ImagesWithTheirOwnStatusAreDumpedInFull) {
    ScratchDir dir;
    std::string reserved = tiny_icon(1);
    reserved[62 + 3] = 9;  // palette entry 0, reserved byte
    const std::vector<std::pair<std::string, std::string>> files = {
        {"header-warning.ico", tiny_icon(4, 108)},
        {"palette-warning.ico", reserved},
        {"short-mask.ico", tiny_icon(4, 40, 3)},
        {"short-palette.ico", tiny_icon(8, 40, 900)},
    };
    for (const auto &[name, bytes] : files) {
        const std::string path = dir.file(name);
        write_file(path, bytes);
        const ProcessResult r = run_process(ICONDUMP_PATH, {path}, "");
        EXPECT_EQ(r.out, expected_dump(path)) << name;
        EXPECT_NE(r.out.find("dump of icons[0].pixel"), std::string::npos) << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.status, 0) << name;
    }
}

// The basic session: 16, 16, #16, n and a file name give one 16 x 16 icon
// with a 16-step grey ramp whose every pixel is -1.
TEST(Iconmaker, BasicSessionSavesOneTransparentGreyIcon) {
    ScratchDir dir;
    const ProcessResult r =
        run_process(ICONMAKER_PATH, {}, "16\n16\n#16\nn\nicon.ico\n", dir.path());
    EXPECT_EQ(r.out,
              kBanner + created(16, 16, 16) + kAnother + kSaveAs + "icon.ico saved sucessfully\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    // 6 + 16 + 40 + 16 x 4 palette + 16 rows of 8 colour bytes + 16 of 4.
    const std::string bytes = read_file(dir.file("icon.ico"));
    EXPECT_EQ(bytes.size(), 318u);
    Doc d;
    ASSERT_EQ(ico_load(&d.doc, dir.file("icon.ico").c_str()), ICON_OK);
    EXPECT_EQ(d.doc.nh.ResType, 1);
    ASSERT_EQ(icon_count(&d.doc.head), 1);
    const IconImage *image = d.doc.head.next;
    EXPECT_EQ(image->status, ICON_OK);
    ASSERT_EQ(image->pixel.width, 16);
    ASSERT_EQ(image->pixel.height, 16);
    ASSERT_EQ(image->palette.count, 16);
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry e = image->palette.entries[i];
        EXPECT_TRUE(e.red == 17 * i && e.green == 17 * i && e.blue == 17 * i && e.reserved == 0)
            << i;
    }
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y) EXPECT_EQ(image->pixel.cols[x][y], -1);
}

TEST(Iconmaker, ArgumentsAreIgnored) {
    ScratchDir dir;
    const ProcessResult r =
        run_process(ICONMAKER_PATH, {"other.ico", "-x"}, "2 2\n#2\nn\na.ico\n", dir.path());
    EXPECT_EQ(r.out, kBanner + created(2, 2, 2) + kAnother + kSaveAs + "a.ico saved sucessfully\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(access(dir.file("a.ico").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir.file("other.ico").c_str(), F_OK), -1);
}

TEST(Iconmaker, ReadsPaletteFiles) {
    ScratchDir dir;
    PaletteEntry colours[4] = {{200, 0, 0, 0}, {0, 0, 0, 0}, {0, 200, 0, 0}, {1, 2, 3, 4}};
    ASSERT_EQ(palette_file_write(dir.file("four.pal").c_str(), Palette{colours, 4}), 1);
    ASSERT_EQ(palette_file_write(dir.file("none.pal").c_str(), Palette{nullptr, 0}), 1);
    write_file(dir.file("junk.pal"), "not a palette file at all, no");
    const ProcessResult r = run_process(ICONMAKER_PATH, {},
                                        "3 5\nmissing.pal\n3 5\nnone.pal\n3 5\njunk.pal\n"
                                        "3 5\n\n3 5\nfour.pal\nn\np.ico\n",
                                        dir.path());
    const std::string again = std::string(kWidth) + kHeight + kPalette;
    EXPECT_EQ(r.out, kBanner + again + "missing.pal not found\n" + again + "none.pal not found\n" +
                         again + "junk.pal not found\n" + again + " not found\n" +
                         created(3, 5, 4) + kAnother + kSaveAs + "p.ico saved sucessfully\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    Doc d;
    ASSERT_EQ(ico_load(&d.doc, dir.file("p.ico").c_str()), ICON_OK);
    ASSERT_EQ(icon_count(&d.doc.head), 1);
    const IconImage *image = d.doc.head.next;
    // The reserved byte of the last colour comes from the palette file.
    EXPECT_EQ(image->status, ICON_WARN_PALETTE);
    // Four colours are saved at 4 bits: the palette comes back padded to 16.
    ASSERT_EQ(image->palette.count, 16);
    EXPECT_EQ(std::memcmp(image->palette.entries, colours, sizeof colours), 0);
    for (int i = 4; i < 16; ++i) EXPECT_EQ(image->palette.entries[i].red, 0) << i;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 5; ++y) EXPECT_EQ(image->pixel.cols[x][y], ~1);  // black is entry 1
}

// A failed save is reported and ends the run with status 1, so that a script
// can tell.
TEST(Iconmaker, FailedSaveExitsOne) {
    ScratchDir dir;
    for (const std::string &name :
         {dir.file("no/such/dir/x.ico"), std::string(""), std::string("/dev/full"), dir.path()}) {
        const ProcessResult r = run_process(ICONMAKER_PATH, {}, "1 1\n#2\nn\n" + name + "\n");
        EXPECT_EQ(r.out,
                  kBanner + created(1, 1, 2) + kAnother + kSaveAs + "Could not save " + name + "\n")
            << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.status, 1) << name;
    }
}

TEST(Iconmaker, EndOfInputSavesNothingAndExitsOne) {
    ScratchDir dir;
    for (const std::string input : {"", "16", "16 16\n#2\n", "16 16\n#2\nn\n"}) {
        const ProcessResult r = run_process(ICONMAKER_PATH, {}, input, dir.path());
        EXPECT_EQ(r.out.substr(r.out.size() - std::strlen(kEnded)), kEnded) << input;
        EXPECT_EQ(r.err, "") << input;
        EXPECT_EQ(r.status, 1) << input;
    }
    const ProcessResult r = run_process(ICONMAKER_PATH, {}, "abc\n", dir.path());
    EXPECT_EQ(r.out, kBanner + kWidth + "not a number\n" + kWidth + kEnded);
    EXPECT_EQ(r.status, 1);
}

TEST(Iconmaker, The127thIconIsReportedAndLeftOut) {
    ScratchDir dir;
    std::string input;
    for (int i = 0; i < 127; ++i) input += std::to_string(i % 3 + 1) + " 2\n#2\ny\n";
    const ProcessResult r = run_process(
        ICONMAKER_PATH, {}, input.substr(0, input.size() - 2) + "n\nall.ico\n", dir.path());
    const std::string tail = created(1, 2, 2) + "icon not added: a file holds at most 126 icons\n" +
                             kAnother + kSaveAs + "all.ico saved sucessfully\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.status, 0);
    Doc d;
    ASSERT_EQ(ico_load(&d.doc, dir.file("all.ico").c_str()), ICON_OK);
    EXPECT_EQ(icon_count(&d.doc.head), 126);
    EXPECT_EQ(d.doc.head.prev->pixel.width, 3);  // the 126th icon typed
}

// Grey ramps of every size from 0 to 256 colours, saved by iconmaker in
// files of up to 126 icons, load back with every image ICON_OK, the ramp in
// front of the palette padding and every pixel transparent.
TEST(Iconmaker, EveryGreyRampLoadsBackWhole) {
    ScratchDir dir;
    for (int first = 0; first <= 256; first += 126) {
        const int last = std::min(first + 125, 256);
        std::string input;
        for (int n = first; n <= last; ++n)
            input += "5 3\n#" + std::to_string(n) + (n == last ? "\nn\n" : "\ny\n");
        const std::string name = "ramps" + std::to_string(first) + ".ico";
        const ProcessResult r = run_process(ICONMAKER_PATH, {}, input + name + "\n", dir.path());
        ASSERT_EQ(r.status, 0);
        ASSERT_NE(r.out.find(name + " saved sucessfully\n"), std::string::npos);

        Doc d;
        ASSERT_EQ(ico_load(&d.doc, dir.file(name).c_str()), ICON_OK);
        ASSERT_EQ(icon_count(&d.doc.head), last - first + 1);
        int n = first;
        for (const IconImage *image = d.doc.head.next; image->index != -1;
             image = image->next, ++n) {
            EXPECT_EQ(image->status, ICON_OK) << n;
            EXPECT_EQ(image->ih.ColourCount, n & 0xff) << n;
            ASSERT_EQ(image->palette.count, colours_for_bits(ico_palette_bits(n))) << n;
            for (int i = 0; i < image->palette.count; ++i) {
                const PaletteEntry e = image->palette.entries[i];
                const int g = i >= n ? 0 : n == 1 ? 0 : i * 255 / (n - 1);
                ASSERT_TRUE(e.red == g && e.green == g && e.blue == g && e.reserved == 0)
                    << n << " entry " << i;
            }
            for (int x = 0; x < 5; ++x)
                for (int y = 0; y < 3; ++y) ASSERT_EQ(image->pixel.cols[x][y], -1) << n;
        }
        const ProcessResult dump = run_process(ICONDUMP_PATH, {dir.file(name)}, "");
        EXPECT_EQ(dump.status, 0);
        EXPECT_EQ(dump.out, expected_dump(dir.file(name)));
    }
}

// Peers: iconmaker's 1-, 4- and 8-bit files (the portable depths) open in
// ImageMagick, icoutils, netpbm and Pillow at the right size, fully
// transparent. A peer that is not installed is skipped.
class PeerOpens : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        const std::string colours = std::to_string(GetParam());
        const ProcessResult r = run_process(
            ICONMAKER_PATH, {}, "16 16\n#" + colours + "\ny\n32 24\n#" + colours + "\nn\nx.ico\n",
            dir_.path());
        ASSERT_EQ(r.status, 0);
        path_ = dir_.file("x.ico");
    }
    static bool have(const char *tool) { return access(tool, X_OK) == 0; }
    static int bits() { return GetParam() == 2 ? 1 : GetParam() == 16 ? 4 : 8; }

    ScratchDir dir_;
    std::string path_;
};

TEST_P(PeerOpens, ImageMagick) {
    if (!have("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick not installed";
    const ProcessResult r = run_process(
        "/usr/bin/convert", {path_, "-format", "%w %h %[opaque] %[fx:maxima.a]\n", "info:"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "16 16 false 0\n32 24 false 0\n");
}

TEST_P(PeerOpens, Icoutils) {
    if (!have("/usr/bin/icotool")) GTEST_SKIP() << "icoutils not installed";
    const ProcessResult r = run_process("/usr/bin/icotool", {"-l", path_}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string depth = " --bit-depth=" + std::to_string(bits()) +
                              " --palette-size=" + std::to_string(GetParam()) + "\n";
    EXPECT_EQ(r.out, "--icon --index=1 --width=16 --height=16" + depth +
                         "--icon --index=2 --width=32 --height=24" + depth);
}

TEST_P(PeerOpens, Netpbm) {
    if (!have("/usr/bin/winicontopam")) GTEST_SKIP() << "netpbm not installed";
    const ProcessResult r = run_process("/usr/bin/winicontopam", {"-image=1", path_}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string header =
        "P7\nWIDTH 32\nHEIGHT 24\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(r.out.substr(0, header.size()), header);
    const std::string raster = r.out.substr(header.size());
    ASSERT_EQ(raster.size(), 32u * 24 * 4);
    for (size_t i = 3; i < raster.size(); i += 4) ASSERT_EQ(raster[i], 0) << "alpha at " << i;
}

TEST_P(PeerOpens, Pillow) {
    if (!have("/usr/bin/python3") ||
        run_process("/usr/bin/python3", {"-c", "import PIL"}, "").status != 0)
        GTEST_SKIP() << "Pillow not installed";
    const char *script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print(sorted(im.info['sizes']))\n"
        "for size in sorted(im.info['sizes']):\n"
        "    im.size = size\n"
        "    print(im.convert('RGBA').getextrema()[3])\n";
    const ProcessResult r = run_process("/usr/bin/python3", {"-c", script, path_}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[(16, 16), (32, 24)]\n(0, 0)\n(0, 0)\n");
}

INSTANTIATE_TEST_SUITE_P(Depths, PeerOpens, testing::Values(2, 16, 256),
                         [](const testing::TestParamInfo<int> &info) {
                             return std::to_string(info.param) + "Colours";
                         });

}  // namespace

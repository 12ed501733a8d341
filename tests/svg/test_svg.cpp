// SVG pictures drawn at each size from the vector: through the library and
// through iconconv create (icon files and Apple icon files), each size
// within 1 per channel of rsvg-convert -w N -h N of the same document.
// Beside that: the document's own size, a document that is not square, and
// documents librsvg refuses.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iconlib.h"
#include "iconlib_png.h"
#include "iconlib_svg.h"
#include "tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Strokes, a translucent fill and a diagonal: edges at every angle, and
// alpha between 0 and 255, so that rounding shows.
const std::string kSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" viewBox=\"0 0 64 64\">"
    "<rect x=\"4\" y=\"4\" width=\"56\" height=\"56\" rx=\"12\" fill=\"#2a6fdb\"/>"
    "<circle cx=\"32\" cy=\"32\" r=\"18\" fill=\"none\" stroke=\"#fff\" stroke-width=\"5\" "
    "opacity=\"0.85\"/><path d=\"M20 44 L44 20\" stroke=\"#ffcc00\" stroke-width=\"3.3\"/></svg>";

// command -v exits with 0 when the shell finds the program; the tests that need rsvg-convert as
// their reference skip themselves otherwise.
bool have_rsvg_convert() {
    return std::system("command -v rsvg-convert >/dev/null 2>&1") == 0;
}

// The temporary stream is closed at the end of the statement, so the file is complete before
// another program opens it.
void write_text(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Copies the pixels, four bytes each, into a vector and frees the library's buffer. A file that
// cannot be read marks the test as failed and gives an empty vector, but the caller runs on.
Bytes read_png(const std::string &path, int32_t *w, int32_t *h) {
    uint8_t *rgba = nullptr;
    if (icon_png_read_file(path.c_str(), &rgba, w, h) != ICON_OK) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    Bytes out(rgba, rgba + static_cast<size_t>(*w) * *h * 4);
    std::free(rgba);
    return out;
}

// rsvg-convert's drawing of the document at side x side.
Bytes rsvg_convert(const std::string &svg, int side, const tool_test::ScratchDir &dir) {
    const std::string out = dir.path() + "/rsvg-" + std::to_string(side) + ".png";
    const std::string command = "rsvg-convert -w " + std::to_string(side) + " -h " +
                                std::to_string(side) + " '" + svg + "' -o '" + out + "'";
    // EXPECT, not ASSERT, because a function that returns a value cannot use ASSERT. After a
    // failed command the code still goes on to read_png().
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    int32_t w = 0, h = 0;
    return read_png(out, &w, &h);
}

// The worst difference of the bytes compared, 0 to 255; buffers of unequal length give 256, more
// than two bytes can differ by. Two empty buffers give 0, so a test must check separately that
// drawing worked.
int largest_difference(const Bytes &a, const Bytes &b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (size_t k = 0; k < a.size(); k += 4) {
        // Under a fully transparent pixel no colour is compared.
        const int channels = a[k + 3] == 0 && b[k + 3] == 0 ? 0 : 4;
        // Bytes are promoted to int, so 3 - 5 is -2 and abs gives 2. If just one of the two pixels
        // is transparent, all four channels count.
        for (int c = 0; c < channels; ++c) worst = std::max(worst, std::abs(a[k + c] - b[k + c]));
        worst = std::max(worst, std::abs(a[k + 3] - b[k + 3]));
    }
    return worst;
}

// Sets *status on each call; the vector is empty unless it is ICON_OK, so check status before
// indexing the pixels.
Bytes render(const std::string &svg, int32_t side, int *status) {
    uint8_t *rgba = nullptr;
    *status = icon_svg_render_memory(reinterpret_cast<const uint8_t *>(svg.data()), svg.size(),
                                     side, &rgba);
    if (*status != ICON_OK) return {};
    Bytes out(rgba, rgba + static_cast<size_t>(side) * side * 4);
    std::free(rgba);
    return out;
}

TEST(Svg, EachSizeDrawnAsRsvgConvertDrawsIt) {
    if (!have_rsvg_convert()) GTEST_SKIP() << "rsvg-convert is not installed";
    tool_test::ScratchDir dir;
    const std::string svg = dir.path() + "/logo.svg";
    write_text(svg, kSquare);
    // 64 is the document's own size; the other sides shrink or enlarge it. The library draws from
    // memory while rsvg-convert reads the file, both with the same text.
    for (int side : {1, 7, 16, 24, 32, 48, 64, 100, 256, 1024}) {
        int status = -1;
        const Bytes ours = render(kSquare, side, &status);
        ASSERT_EQ(status, ICON_OK) << side;
        EXPECT_LE(largest_difference(ours, rsvg_convert(svg, side, dir)), 1) << side;
    }
}

TEST(Svg, SizeOfTheDocumentAndANonSquareOneCentred) {
    // 25.4 mm is one inch, 96 px in CSS units, and 12.7 mm is half of that, 48. The zeros of the
    // refused documents are not compared.
    const struct {
        const char *what;
        std::string svg;
        int status, width, height;
    } cases[] = {
        {"width and height", kSquare, ICON_OK, 64, 64},
        {"viewBox only",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 30 10\"><rect width=\"30\" "
         "height=\"10\"/></svg>",
         ICON_OK, 30, 10},
        {"in millimetres",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"25.4mm\" height=\"12.7mm\"/>", ICON_OK,
         96, 48},
        {"no size at all", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", ICON_ERR_FORMAT, 0, 0},
        {"not SVG", "<html></html>", ICON_ERR_FORMAT, 0, 0},
        {"not XML", "\x89PNG\r\n", ICON_ERR_FORMAT, 0, 0},
        {"too large", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"9000\" height=\"10\"/>",
         ICON_ERR_FORMAT, 0, 0},
    };
    for (const auto &c : cases) {
        int32_t w = 0, h = 0;
        EXPECT_EQ(icon_svg_size_memory(reinterpret_cast<const uint8_t *>(c.svg.data()),
                                       c.svg.size(), &w, &h),
                  c.status)
            << c.what;
        if (c.status == ICON_OK) {
            EXPECT_EQ(w, c.width) << c.what;
            EXPECT_EQ(h, c.height) << c.what;
        }
    }
    // 30 x 10 of black drawn on a 30 x 30 square: rows 10 to 19 black.
    int status = -1;
    // cases[1] is the document with a viewBox only, so its place in the table matters.
    const Bytes wide = render(cases[1].svg, 30, &status);
    ASSERT_EQ(status, ICON_OK);
    // A 30 x 10 drawing leaves 20 rows over, 10 above and 10 below. The index picks the alpha byte
    // of column 15: at y = 10 it is (10 * 30 + 15) * 4 + 3 = 1263. The colour is not tested.
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(wide[(static_cast<size_t>(y) * 30 + 15) * 4 + 3], y >= 10 && y < 20 ? 255 : 0)
            << y;
    // Sides below 1 and one above the limit; the vector is dropped, as only status counts here.
    for (int32_t side : {0, -1, ICON_SVG_MAX_SIDE + 1}) {
        render(kSquare, side, &status);
        EXPECT_EQ(status, ICON_ERR_FORMAT) << side;
    }
}

// iconconv create draws every size from the vector, for an icon file and
// for an Apple icon file (up to 1024).
TEST(Svg, IconconvCreateDrawsEachSizeFromTheVector) {
    if (!have_rsvg_convert()) GTEST_SKIP() << "rsvg-convert is not installed";
    tool_test::ScratchDir dir;
    const std::string svg = dir.path() + "/logo.svg";
    write_text(svg, kSquare);
    const auto ico = tool_test::run_process(ICONCONV_PATH,
                                            {"create", "--sizes", "16,24,32,48,256", "--depth",
                                             "32", "-o", dir.path() + "/logo.ico", svg},
                                            "");
    ASSERT_EQ(ico.status, 0) << ico.err;
    const auto icns = tool_test::run_process(
        ICONCONV_PATH, {"create", "--sizes", "mac", "-o", dir.path() + "/logo.icns", svg}, "");
    ASSERT_EQ(icns.status, 0) << icns.err;
    ASSERT_EQ(std::system(("mkdir -p '" + dir.path() + "/x'").c_str()), 0);
    for (const char *file : {"logo.ico", "logo.icns"}) {
        const auto extracted = tool_test::run_process(
            ICONCONV_PATH, {"extract", "-o", dir.path() + "/x", dir.path() + "/" + file}, "");
        ASSERT_EQ(extracted.status, 0) << extracted.err;
    }
    int compared = 0;
    // The names carry an index and the size. 64, 128 and 1024 were not asked of logo.ico, so those
    // three entries come from logo.icns.
    for (const auto &entry :
         std::vector<std::pair<std::string, int>>{{"logo-0-16x16.png", 16},
                                                  {"logo-1-24x24.png", 24},
                                                  {"logo-2-32x32.png", 32},
                                                  {"logo-3-48x48.png", 48},
                                                  {"logo-4-256x256.png", 256},
                                                  {"logo-9-64x64.png", 64},
                                                  {"logo-10-128x128.png", 128},
                                                  {"logo-15-1024x1024.png", 1024}}) {
        int32_t w = 0, h = 0;
        const Bytes ours = read_png(dir.path() + "/x/" + entry.first, &w, &h);
        // A picture of the wrong size fails here too, since buffers of different length count as
        // 256.
        EXPECT_LE(largest_difference(ours, rsvg_convert(svg, entry.second, dir)), 1) << entry.first;
        ++compared;
    }
    EXPECT_EQ(compared, 8);

    // An animated cursor's frame may be an SVG document too, drawn at its
    // own size (64).
    const auto ani = tool_test::run_process(
        ICONCONV_PATH, {"create", "--ani", "--hotspot", "3,4", "-o", dir.path() + "/a.ani", svg},
        "");
    ASSERT_EQ(ani.status, 0) << ani.err;
    const auto shown =
        tool_test::run_process(ICONCONV_PATH, {"show", "--frames", dir.path() + "/a.ani"}, "");
    // The text is searched for within the output, so other text may stand around it; on failure
    // the whole output is shown.
    EXPECT_NE(shown.out.find("0: bitmap 64x64, 32 bits"), std::string::npos) << shown.out;
}

}  // namespace

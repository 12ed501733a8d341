// iconconv favicon: every file of the set at its size, the touch icon
// opaque on the background, the maskable picture inside the central 80 %,
// the manifest valid JSON naming each file with its size, type and purpose,
// the HTML lines; the SVG document copied as it is.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "iconlib.h"
#include "iconlib_png.h"
#include "tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Png {
    int32_t width = 0, height = 0;
    Bytes rgba;
    const uint8_t *at(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

Png read_png(const std::string &path) {
    Png p;
    uint8_t *rgba = nullptr;
    if (icon_png_read_file(path.c_str(), &rgba, &p.width, &p.height) != ICON_OK) {
        ADD_FAILURE() << "cannot read " << path;
        return p;
    }
    p.rgba.assign(rgba, rgba + static_cast<size_t>(p.width) * p.height * 4);
    std::free(rgba);
    return p;
}

std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 64 x 64 picture that fills its whole square with a half-transparent
// red, so that every edge and the alpha show in each file.
std::string write_source(const std::string &dir) {
    const std::string path = dir + "/logo.png";
    Bytes rgba(64 * 64 * 4);
    for (size_t k = 0; k < 64 * 64; ++k) {
        rgba[k * 4] = 200;
        rgba[k * 4 + 1] = static_cast<uint8_t>(k % 64 * 4);
        rgba[k * 4 + 2] = 10;
        rgba[k * 4 + 3] = k % 64 < 32 ? 128 : 255;
    }
    EXPECT_EQ(icon_png_write_file(path.c_str(), rgba.data(), 64, 64), ICON_OK);
    return path;
}

TEST(Favicon, WritesEveryFileAtItsSize) {
    tool_test::ScratchDir dir;
    const std::string source = write_source(dir.path());
    const std::string out = dir.path() + "/site";
    const auto run = tool_test::run_process(
        ICONCONV_PATH,
        {"favicon", "--background", "#204080", "--name", "Shop \"A\"", "-o", out, source}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "<link rel=\"icon\" href=\"/favicon.ico\" sizes=\"16x16 32x32 48x48\">\n"
              "<link rel=\"apple-touch-icon\" href=\"/apple-touch-icon.png\">\n"
              "<link rel=\"manifest\" href=\"/site.webmanifest\">\n");

    IconDocument doc;
    icon_doc_init(&doc, 0);
    ASSERT_EQ(ico_load(&doc, (out + "/favicon.ico").c_str()), ICON_OK);
    std::vector<int> sides;
    for (IconImage *i = doc.head.next; i != &doc.head; i = i->next) {
        const IconSize s = icon_picture_size(i);
        EXPECT_EQ(s.width, s.height);
        sides.push_back(s.width);
    }
    icon_doc_reset(&doc, 0);
    EXPECT_EQ(sides, (std::vector<int>{16, 32, 48}));

    const struct {
        const char *file;
        int side;
    } pngs[] = {{"apple-touch-icon.png", 180},
                {"icon-192.png", 192},
                {"icon-512.png", 512},
                {"icon-mask-512.png", 512}};
    for (const auto &p : pngs) {
        const Png png = read_png(out + "/" + p.file);
        EXPECT_EQ(png.width, p.side) << p.file;
        EXPECT_EQ(png.height, p.side) << p.file;
    }
    // The app icon keeps the picture's alpha; the touch icon is opaque, the
    // half-transparent red over the background.
    EXPECT_EQ(read_png(out + "/icon-192.png").at(10, 96)[3], 128);
    const Png touch = read_png(out + "/apple-touch-icon.png");
    for (size_t k = 3; k < touch.rgba.size(); k += 4) ASSERT_EQ(touch.rgba[k], 255) << k / 4;
    const uint8_t *left = touch.at(10, 90);
    EXPECT_NEAR(left[0], (200 * 128 + 0x20 * 127) / 255, 1);
    EXPECT_NEAR(left[2], (10 * 128 + 0x80 * 127) / 255, 1);
    // Maskable: opaque; outside the central 80 % only the background.
    const Png mask = read_png(out + "/icon-mask-512.png");
    int inside = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            const uint8_t *px = mask.at(x, y);
            ASSERT_EQ(px[3], 255);
            const bool central = x >= 51 && x < 461 && y >= 51 && y < 461;
            const bool background = px[0] == 0x20 && px[1] == 0x40 && px[2] == 0x80;
            if (!central) {
                ASSERT_TRUE(background) << x << "," << y;
            } else if (!background) {
                ++inside;
            }
        }
    EXPECT_GT(inside, 400 * 400);

    // The manifest: valid JSON (read by Python's json), each icon a file of
    // the set at its size, with its type and purpose.
    const std::string manifest = out + "/site.webmanifest";
    const std::string check =
        "/usr/bin/python3 -c \"import json, sys; m = json.load(open(sys.argv[1])); "
        "assert m['name'] == 'Shop \\\"A\\\"', m['name']; "
        "got = [(i['src'], i['sizes'], i['type'], i['purpose']) for i in m['icons']]; "
        "want = [('icon-192.png', '192x192', 'image/png', 'any'), "
        "('icon-512.png', '512x512', 'image/png', 'any'), "
        "('icon-mask-512.png', '512x512', 'image/png', 'maskable')]; "
        "assert got == want, got\" '" +
        manifest + "'";
    if (std::system("/usr/bin/python3 -c '' 2>/dev/null") == 0) {
        EXPECT_EQ(std::system(check.c_str()), 0) << read_text(manifest);
    }
    struct stat st;
    EXPECT_NE(stat((out + "/favicon.svg").c_str(), &st), 0);  // the picture is no SVG
}

TEST(Favicon, AnSvgPictureIsDrawnAtEachSizeAndLinked) {
#ifndef ICONLIB_TEST_SVG
    GTEST_SKIP() << "built without librsvg";
#else
    tool_test::ScratchDir dir;
    const std::string svg = dir.path() + "/logo.svg";
    const std::string text =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><circle cx=\"5\" "
        "cy=\"5\" r=\"5\" fill=\"#0a0\"/></svg>";
    std::ofstream(svg) << text;
    const std::string out = dir.path() + "/site";
    const auto run = tool_test::run_process(ICONCONV_PATH, {"favicon", "-o", out, svg}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n"),
              std::string::npos);
    EXPECT_EQ(read_text(out + "/favicon.svg"), text);
    // The circle drawn at 512: its centre green and opaque, its corner clear.
    const Png big = read_png(out + "/icon-512.png");
    EXPECT_EQ(big.at(256, 256)[1], 0xAA);
    EXPECT_EQ(big.at(256, 256)[3], 255);
    EXPECT_EQ(big.at(2, 2)[3], 0);
    // The touch icon's corner is the default background, white.
    const Png touch = read_png(out + "/apple-touch-icon.png");
    EXPECT_EQ(touch.at(1, 1)[0], 255);
    EXPECT_EQ(touch.at(1, 1)[3], 255);
#endif
}

TEST(Favicon, RefusesBadArguments) {
    tool_test::ScratchDir dir;
    const std::string source = write_source(dir.path());
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {"favicon", source},
             {"favicon", "-o", dir.path() + "/a"},
             {"favicon", "--background", "#12345", "-o", dir.path() + "/a", source},
             {"favicon", "--background", "red", "-o", dir.path() + "/a", source},
             {"favicon", "-o", dir.path() + "/a", dir.path() + "/missing.png"},
         }) {
        const auto run = tool_test::run_process(ICONCONV_PATH, args, "");
        EXPECT_EQ(run.status, 1) << args.back();
        EXPECT_FALSE(run.err.empty());
    }
}

}  // namespace

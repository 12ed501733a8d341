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

// A decoded picture: four bytes a pixel in the order red, green, blue, alpha, rows from the top
// with no padding between them. The tests read channels through at() as [0] to [3], so x and y
// must lie inside width and height; nothing here checks them.
struct Png {
    int32_t width = 0, height = 0;
    Bytes rgba;
    const uint8_t *at(int x, int y) const {
        // The cast makes the whole product size_t before it is scaled to bytes. For at(10, 96) in
        // a picture 192 wide, the offset is (96 * 192 + 10) * 4 = 73768.
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// Decodes through the library's own reader. A file that cannot be read is recorded with
// ADD_FAILURE and not with an ASSERT, because a fatal assertion can only return from a function
// that returns void; the test fails but goes on with the returned value.
Png read_png(const std::string &path) {
    Png p;
    uint8_t *rgba = nullptr;
    if (icon_png_read_file(path.c_str(), &rgba, &p.width, &p.height) != ICON_OK) {
        ADD_FAILURE() << "cannot read " << path;
        return p;
    }
    // The pixels are copied into the vector so that the reader's buffer can be released at once;
    // it is the caller's to release, with free and not delete.
    p.rgba.assign(rgba, rgba + static_cast<size_t>(p.width) * p.height * 4);
    std::free(rgba);
    return p;
}

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparison of the SVG
// copy relies on. A file that cannot be opened reads as an empty string.
std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A 64 x 64 picture that fills its whole square with a half-transparent
// red, so that every edge and the alpha show in each file.
std::string write_source(const std::string &dir) {
    // The file's stem matters: without --name the manifest tests expect the name "logo".
    const std::string path = dir + "/logo.png";
    Bytes rgba(64 * 64 * 4);
    for (size_t k = 0; k < 64 * 64; ++k) {
        // Red and blue are constant, so blended values can be worked out for them at any place.
        // Green climbs by 4 a column, from 0 to 252 at column 63, which still fits a byte. Alpha
        // is 128 in columns 0 to 31 and 255 from column 32 on, so only the left half shows what
        // lies behind it.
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
    // The background has three different channels, so that a swapped order would show in the pixel
    // checks below, and the quotes in the name must be escaped in the manifest.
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
    // The images form a ring through the document's head, which is no image itself, so the walk
    // ends when it comes back to the head.
    for (IconImage *i = doc.head.next; i != &doc.head; i = i->next) {
        const IconSize s = icon_picture_size(i);
        EXPECT_EQ(s.width, s.height);
        sides.push_back(s.width);
    }
    icon_doc_reset(&doc, 0);
    // Comparing whole vectors checks the order of the images as well as their number and sizes.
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
    // Starts at 3 and steps by 4 to visit just the alpha bytes; k / 4 names the pixel. ASSERT
    // stops at the first bad one and does not report thousands.
    for (size_t k = 3; k < touch.rgba.size(); k += 4) ASSERT_EQ(touch.rgba[k], 255) << k / 4;
    // Column 10 of 180 comes from about column 3 of the 64, well inside the half whose alpha is
    // 128. Red should be (200 * 128 + 32 * 127) / 255 = 116 and blue (10 * 128 + 128 * 127) / 255
    // = 68, give or take 1 for rounding. Green is left out because it changes with the column.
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
            // A tenth of 512 is 51.2, so the central square is taken as pixels 51 to 460, 410 on a
            // side.
            const bool central = x >= 51 && x < 461 && y >= 51 && y < 461;
            const bool background = px[0] == 0x20 && px[1] == 0x40 && px[2] == 0x80;
            if (!central) {
                ASSERT_TRUE(background) << x << "," << y;
            } else if (!background) {
                ++inside;
            }
        }
    // Without this a plain background would pass the loop above. The central square has 410 * 410
    // = 168100 pixels, and more than 160000 of them must differ from the background, so the
    // picture has to fill nearly all of it.
    EXPECT_GT(inside, 400 * 400);

    // The manifest: valid JSON (read by Python's json), each icon a file of
    // the set at its size, with its type and purpose.
    const std::string manifest = out + "/site.webmanifest";
    // The text passes through three layers of quoting: C++ leaves \" in the command, the shell
    // turns that into a plain quote inside its double quotes, and Python then compares the name
    // with Shop "A". The lists are compared whole, so the order of the icons counts too.
    const std::string check =
        "/usr/bin/python3 -c \"import json, sys; m = json.load(open(sys.argv[1])); "
        "assert m['name'] == 'Shop \\\"A\\\"', m['name']; "
        "got = [(i['src'], i['sizes'], i['type'], i['purpose']) for i in m['icons']]; "
        "want = [('icon-192.png', '192x192', 'image/png', 'any'), "
        "('icon-512.png', '512x512', 'image/png', 'any'), "
        "('icon-mask-512.png', '512x512', 'image/png', 'maskable')]; "
        "assert got == want, got\" '" +
        manifest + "'";
    // Without a working python3 just this check is left out; the rest of the test still counts.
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
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the tool reads it.
    std::ofstream(svg) << text;
    const std::string out = dir.path() + "/site";
    const auto run = tool_test::run_process(ICONCONV_PATH, {"favicon", "-o", out, svg}, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("<link rel=\"icon\" href=\"/favicon.svg\" type=\"image/svg+xml\">\n"),
              std::string::npos);
    EXPECT_EQ(read_text(out + "/favicon.svg"), text);
    // The circle drawn at 512: its centre green and opaque, its corner clear.
    const Png big = read_png(out + "/icon-512.png");
    // The fill #0a0 is short for #00aa00, hence 0xAA. Pixel (2, 2) lies about 359 from the centre,
    // beyond the circle's radius of 256, so it must stay clear.
    EXPECT_EQ(big.at(256, 256)[1], 0xAA);
    EXPECT_EQ(big.at(256, 256)[3], 255);
    EXPECT_EQ(big.at(2, 2)[3], 0);
    // The touch icon's corner is the default background, white.
    const Png touch = read_png(out + "/apple-touch-icon.png");
    EXPECT_EQ(touch.at(1, 1)[0], 255);
    EXPECT_EQ(touch.at(1, 1)[3], 255);
#endif
}

// The manifest's members and the printed lines under each combination of
// options: the manifest checked against the Web App Manifest rules of the
// members it uses (tests/favicon/check_manifest.py) where the site serves
// it, then member by member; every href under --base, the icons' sources
// relative to the manifest.
TEST(Favicon, ManifestMembersAndBase) {
    // Every case below hands its manifest to a Python script, so the whole test is skipped without
    // python3.
    if (std::system("/usr/bin/python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "no python3";
    tool_test::ScratchDir dir;
    const std::string source = write_source(dir.path());
    // The same for every case: the sources stay bare file names whatever --base says.
    const std::string icons =
        "\"icons\": [{\"src\": \"icon-192.png\", \"sizes\": \"192x192\", \"type\": \"image/png\", "
        "\"purpose\": \"any\"}, {\"src\": \"icon-512.png\", \"sizes\": \"512x512\", \"type\": "
        "\"image/png\", \"purpose\": \"any\"}, {\"src\": \"icon-mask-512.png\", \"sizes\": "
        "\"512x512\", \"type\": \"image/png\", \"purpose\": \"maskable\"}]";
    // Takes the base as it should appear in the HTML, already escaped and ending in a slash. The
    // case given --base /static therefore passes "/static/", while a base that ends in a slash
    // must not gain a second one.
    const auto links = [](const std::string &base) {
        return "<link rel=\"icon\" href=\"" + base +
               "favicon.ico\" sizes=\"16x16 32x32 48x48\">\n" +
               "<link rel=\"apple-touch-icon\" href=\"" + base + "apple-touch-icon.png\">\n" +
               "<link rel=\"manifest\" href=\"" + base + "site.webmanifest\">\n";
    };
    struct Case {
        const char *name;
        std::vector<std::string> options;
        std::string printed;
        std::string manifest_url;  // where the site serves the manifest
        std::string members;       // every member but icons, as JSON
    };
    // The defaults case shows which members are left out when not asked for: no short_name,
    // start_url or theme_color, and no theme-color line in the HTML. The second case puts a quote,
    // a backslash, control characters and U+2028 in the name, and expects short colours written
    // out, #0af as #00aaff and black as #000000.
    const std::vector<Case> cases = {
        {"defaults",
         {},
         links("/"),
         "https://example.com/site.webmanifest",
         "\"name\": \"logo\", \"display\": \"standalone\", \"background_color\": \"#ffffff\""},
        {"every member, under a path",
         {"--name", "Caf\xc3\xa9 \"\xc3\x9c\" \\ tab\t line\n del\x7f \xe2\x80\xa8", "--short-name",
          "Caf\xc3\xa9", "--theme-color", "#0af", "--background", "black", "--display",
          "minimal-ui", "--start-url", "/app/?source=pwa", "--base", "/static"},
         links("/static/") + "<meta name=\"theme-color\" content=\"#00aaff\">\n",
         "https://example.com/static/site.webmanifest",
         "\"name\": \"Caf\\u00e9 \\\"\\u00dc\\\" \\\\ tab\\t line\\n del\\u007f \\u2028\", "
         "\"short_name\": \"Caf\\u00e9\", \"start_url\": \"/app/?source=pwa\", \"display\": "
         "\"minimal-ui\", \"theme_color\": \"#00aaff\", \"background_color\": \"#000000\""},
        {"a base on another host, a start URL of its origin",
         {"--base", "https://cdn.example.com/assets/v2/", "--display", "fullscreen", "--start-url",
          "https://cdn.example.com/", "--theme-color", "white"},
         links("https://cdn.example.com/assets/v2/") +
             "<meta name=\"theme-color\" content=\"#ffffff\">\n",
         "https://cdn.example.com/assets/v2/site.webmanifest",
         "\"name\": \"logo\", \"start_url\": \"https://cdn.example.com/\", \"display\": "
         "\"fullscreen\", \"theme_color\": \"#ffffff\", \"background_color\": \"#ffffff\""},
        {"a base that HTML must escape, a start URL relative to the manifest",
         {"--base", "/a&b\"<c>", "--display", "browser", "--start-url", "../", "--name", "S"},
         links("/a&amp;b&quot;&lt;c&gt;/"),
         "https://example.com/a&b\"<c>/site.webmanifest",
         "\"name\": \"S\", \"start_url\": \"../\", \"display\": \"browser\", "
         "\"background_color\": \"#ffffff\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases write to the same directory, so each run after the first must replace the
        // files of the one before it.
        const std::string out = dir.path() + "/site";
        std::vector<std::string> args = {"favicon", "-o", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(source);
        const auto run = tool_test::run_process(ICONCONV_PATH, args, "");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.printed);
        // The manifest is served beside the other files, at the printed href.
        EXPECT_NE(c.printed.find("site.webmanifest"), std::string::npos);
        const std::string expected = "{" + c.members + ", " + icons + "}";
        const tool_test::ProcessResult checked = tool_test::run_process(
            "/usr/bin/python3",
            {std::string(ICONLIB_SOURCE_DIR) + "/tests/favicon/check_manifest.py",
             out + "/site.webmanifest", c.manifest_url, expected},
            "");
        EXPECT_EQ(checked.status, 0)
            << checked.out << checked.err << read_text(out + "/site.webmanifest");
    }
}

// Two groups of failing runs: the first asks for exit status 1 and some message, the second also
// for the message's wording, an empty standard output and no output directory.
TEST(Favicon, RefusesBadArguments) {
    tool_test::ScratchDir dir;
    const std::string source = write_source(dir.path());
    // In turn: no output directory, no picture, a colour of five digits, a colour name other than
    // white or black, and a picture that does not exist.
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
    // Values the manifest or the HTML could not hold: usage errors, nothing
    // written.
    const std::vector<std::pair<std::vector<std::string>, std::string>> options = {
        {{"--display", "window"}, "--display takes fullscreen, standalone, minimal-ui or browser"},
        {{"--display", ""}, "--display takes"},
        {{"--theme-color", "red"}, "--theme-color takes #RGB, #RRGGBB, white or black"},
        {{"--theme-color", "#12"}, "--theme-color takes"},
        {{"--start-url", "/a b"}, "--start-url takes a path or an http(s) URL"},
        {{"--start-url", "javascript:alert(1)"}, "--start-url takes"},
        {{"--start-url", ""}, "--start-url takes"},
        {{"--base", ""}, "--base takes a path or an http(s) URL"},
        {{"--base", "/static\n/"}, "--base takes"},
        {{"--base", "data:text/html,x"}, "--base takes"},
        {{"--name", ""}, "--name takes a name in UTF-8"},
        {{"--name", "\xff"}, "--name takes"},
        {{"--short-name", "caf\xc3"}, "--short-name takes a name in UTF-8"},
        {{"--short-name", "\xed\xa0\x80"}, "--short-name takes"},  // a surrogate
        {{"--display"}, "--display"},
    };
    for (const auto &[given, message] : options) {
        std::vector<std::string> args = {"favicon", "-o", dir.path() + "/b", source};
        // The options go straight after the subcommand, so the lone --display of the last case is
        // followed by -o, which is no display mode.
        args.insert(args.begin() + 1, given.begin(), given.end());
        const auto run = tool_test::run_process(ICONCONV_PATH, args, "");
        EXPECT_EQ(run.status, 1) << message;
        // Only a part of the error text is looked for, so a case may give just the start of a
        // message that another case spells out.
        EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        struct stat st;
        // The directory is shared by all the cases, and since each must leave it absent, a failure
        // here names the first case that created it.
        EXPECT_NE(stat((dir.path() + "/b").c_str(), &st), 0) << message;
    }
}

}  // namespace

// What Windows draws for the icon, cursor and animated cursor files iconconv
// writes, against the pictures the files hold. Wine's user32 draws them
// (draw_icons.exe, DrawIconEx over black and over white), as it follows the
// documented rules: a 32-bit image whose alpha is 0 throughout is drawn by
// its mask (its colours XOR the screen where a mask bit is set), every other
// image by its alpha or its mask; a frame of an animated cursor is read as a
// cursor file, its hotspot from the directory's planes and bit-count words.
// Every pixel must agree within 1 per channel with the picture laid over the
// same background, and every cursor's hotspot with the one it was given.
// Skipped where Wine or mingw-w64 is missing, or Wine cannot run here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "iconlib.h"
#include "iconlib_png.h"
#include "scoped_document.hpp"
#include "tool_run.h"

namespace {

using tool_test::ProcessResult;
using tool_test::ScratchDir;

ProcessResult iconconv(const std::vector<std::string> &args) {
    return tool_test::run_process(ICONCONV_PATH, args, "");
}

// Wine's loader for 64-bit programs: wine64 on the path, or where Debian
// puts it.
std::string find_wine() {
    for (const std::string dir : {"/usr/bin", "/usr/local/bin"})
        if (::access((dir + "/wine64").c_str(), X_OK) == 0) return dir + "/wine64";
    if (::access("/usr/lib/wine/wine64", X_OK) == 0) return "/usr/lib/wine/wine64";
    return "";
}

std::string find_wineserver() {
    for (const char *path :
         {"/usr/bin/wineserver", "/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver"})
        if (::access(path, X_OK) == 0) return path;
    return "";
}

// One image or animation step as Wine drew it: pixels 0xRRGGBB.
struct Drawn {
    int width = 0, height = 0, hot_x = 0, hot_y = 0;
    std::vector<uint32_t> black, white;
};

struct DrawnFile {
    std::vector<Drawn> images;
    std::vector<std::string> failures;
};

std::vector<uint32_t> parse_pixels(const std::string &hex) {
    std::vector<uint32_t> pixels;
    for (std::size_t i = 0; i + 6 <= hex.size(); i += 6)
        pixels.push_back(
            static_cast<uint32_t>(std::strtoul(hex.substr(i, 6).c_str(), nullptr, 16)));
    return pixels;
}

// draw_icons' output, by the name each file was given as.
std::map<std::string, DrawnFile> parse_drawn(const std::string &out) {
    std::map<std::string, DrawnFile> files;
    std::istringstream in(out);
    std::string line;
    DrawnFile *file = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "FILE") {
            std::string name;
            std::getline(words >> std::ws, name);
            file = &files[name];
        } else if (file == nullptr) {
            continue;
        } else if (word == "IMAGE") {
            Drawn d;
            int index = 0;
            words >> index >> d.width >> d.height >> d.hot_x >> d.hot_y;
            file->images.push_back(d);
        } else if (word == "FAILED") {
            file->failures.push_back(line);
        } else if ((word == "BLACK" || word == "WHITE") && !file->images.empty()) {
            std::string hex;
            words >> hex;
            (word == "BLACK" ? file->images.back().black : file->images.back().white) =
                parse_pixels(hex);
        }
    }
    return files;
}

// A picture, R, G, B, A bytes, rows top first.
struct Picture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

bool render(const IconImage *image, Picture *p) {
    const IconSize size = icon_picture_size(image);
    p->width = size.width, p->height = size.height;
    p->rgba.assign(std::size_t(size.width) * size.height * 4, 0);
    return !p->rgba.empty() && icon_render_rgba(image, p->rgba.data(), icon_png_codec()) == ICON_OK;
}

// The picture laid over a background of one grey level, as 0xRRGGBB.
std::vector<uint32_t> over(const Picture &p, int background) {
    std::vector<uint32_t> out;
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
        const int a = p.rgba[i + 3];
        uint32_t pixel = 0;
        for (int c = 0; c < 3; ++c)
            pixel = pixel << 8 |
                    static_cast<uint32_t>((p.rgba[i + c] * a + background * (255 - a) + 127) / 255);
        out.push_back(pixel);
    }
    return out;
}

// How far the drawing is from the picture: the pixels more than 1 off in a
// channel, and the first of them described.
std::string compare(const Picture &p, const std::vector<uint32_t> &drawn, int background) {
    const std::vector<uint32_t> expected = over(p, background);
    if (drawn.size() != expected.size())
        return std::to_string(drawn.size()) + " pixels drawn for " +
               std::to_string(expected.size());
    std::size_t off = 0, first = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = static_cast<int>(drawn[i] >> shift & 0xFF),
                      e = static_cast<int>(expected[i] >> shift & 0xFF);
            if (std::abs(d - e) > 1) {
                if (off++ == 0) first = i;
                break;
            }
        }
    }
    if (off == 0) return "";
    char text[160];
    std::snprintf(text, sizeof text,
                  "%zu pixels off over %s, the first at (%zu, %zu): drawn %06x, picture %06x", off,
                  background == 0 ? "black" : "white", first % std::size_t(p.width),
                  first / std::size_t(p.width), drawn[first], expected[first]);
    return text;
}

// One file the tests write, and the hotspots a cursor or animation must
// have (per image or step; empty for an icon file, whose are not looked at).
struct Case {
    std::string name;
    std::vector<std::string> make;  // the iconconv arguments that write it
    std::vector<IconHotspot> hotspots;
};

void write_picture(const std::string &path, int32_t w, int32_t h, int colours, int alpha) {
    // alpha: 255 opaque, -1 a ramp of every level, otherwise that level; a
    // hole of alpha 0 on every fifth pixel for an opaque picture.
    std::vector<uint8_t> rgba(std::size_t(w) * h * 4);
    for (int32_t i = 0; i < w * h; ++i) {
        uint8_t *px = &rgba[std::size_t(i) * 4];
        const int k = colours > 0 ? i % colours : i;
        px[0] = uint8_t(k * 97 + 13), px[1] = uint8_t(k * 57 + 200), px[2] = uint8_t(k * 31);
        px[3] = alpha >= 0 ? uint8_t(alpha) : uint8_t(i * 255 / (w * h - 1));
        if (alpha == 255 && i % 5 == 2) px[3] = 0;
    }
    ASSERT_EQ(icon_png_write_file(path.c_str(), rgba.data(), w, h), ICON_OK) << path;
}

// An animated cursor whose frame is an icon file as it stands: written by
// the library from a document of ResType 1, as older writers did.
void write_icon_frame_animation(const std::string &icon, const std::string &out) {
    IconAnimation a{};
    IconDocument *doc = icon_doc_new(0);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(ico_load(doc, icon.c_str()), ICON_OK);
    ASSERT_EQ(doc->nh.ResType, 1);
    ASSERT_EQ(icon_ani_add_frame(&a, doc), ICON_OK);
    ASSERT_EQ(icon_ani_add_step(&a, 0, 10), ICON_OK);
    a.jiffies = 10;
    a.flags = ICON_ANI_FLAG_ICON;
    EXPECT_EQ(icon_ani_save(&a, out.c_str()), ICON_OK);
    icon_ani_free(&a);
}

// Without Wine: an icon file given as a frame goes in as a cursor file, its
// images byte for byte, every entry's hotspot words the --hotspot given
// (else 0,0), by create --ani and by convert; a hotspot outside an image,
// or one for cursor frames only (which keep their own), is refused.
TEST(DrawnByWindows, AnIconFrameIsStoredAsACursorFileWithItsImagesKept) {
    ScratchDir dir;
    const auto in = [&dir](const std::string &name) { return dir.file(name); };
    write_picture(in("a.png"), 16, 16, 3, 255);
    write_picture(in("b.png"), 32, 32, 0, -1);
    ASSERT_EQ(iconconv({"create", "-o", in("two.ico"), in("a.png"), in("b.png")}).status, 0);
    ASSERT_EQ(iconconv({"create", "--cursor", "-o", in("c.cur"), in("a.png")}).status, 0);
    write_icon_frame_animation(in("two.ico"), in("old.ani"));
    const std::string icon = tool_test::read_file(in("two.ico"));
    const struct {
        std::vector<std::string> make;
        std::string out;
        IconHotspot hotspot;
    } rows[] = {
        {{"create", "--ani", "-o", in("a.ani"), in("two.ico")}, in("a.ani"), {0, 0}},
        {{"create", "--ani", "--hotspot", "15,1", "-o", in("b.ani"), in("two.ico")},
         in("b.ani"),
         {15, 1}},
        {{"convert", in("old.ani"), in("c.ani")}, in("c.ani"), {0, 0}},
        {{"convert", "--hotspot", "2,3", in("old.ani"), in("d.ani")}, in("d.ani"), {2, 3}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.out);
        const ProcessResult made = iconconv(row.make);
        ASSERT_EQ(made.status, 0) << made.err;
        IconAnimation a{};
        ASSERT_EQ(icon_ani_load(&a, row.out.c_str()), ICON_OK);
        ASSERT_EQ(a.frame_count, 1u);
        const IconData &stored = a.frames[0].stored;
        const std::string frame(reinterpret_cast<const char *>(stored.bytes), stored.size);
        icon_ani_free(&a);
        ASSERT_EQ(frame.size(), icon.size());
        EXPECT_EQ(frame.substr(0, 2), icon.substr(0, 2));
        EXPECT_EQ(frame[2], 2);
        EXPECT_EQ(frame.substr(4, 2), icon.substr(4, 2));
        for (int k = 0; k < 2; ++k) {
            const std::string e = frame.substr(6 + 16 * k, 16), was = icon.substr(6 + 16 * k, 16);
            EXPECT_EQ(e.substr(0, 4), was.substr(0, 4));
            EXPECT_EQ(uint8_t(e[4]) | uint8_t(e[5]) << 8, row.hotspot.x);
            EXPECT_EQ(uint8_t(e[6]) | uint8_t(e[7]) << 8, row.hotspot.y);
            EXPECT_EQ(e.substr(8), was.substr(8));
        }
        EXPECT_EQ(frame.substr(6 + 32), icon.substr(6 + 32)) << "the images as they were";
    }
    const ProcessResult outside =
        iconconv({"create", "--ani", "--hotspot", "16,0", "-o", in("e.ani"), in("two.ico")});
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(outside.err,
              "iconconv: " + in("two.ico") + ": the hotspot 16,0 lies outside image 0 (16x16)\n");
    const ProcessResult cursors =
        iconconv({"create", "--ani", "--hotspot", "1,1", "-o", in("f.ani"), in("c.cur")});
    EXPECT_EQ(cursors.status, 1);
    EXPECT_EQ(cursors.err,
              "iconconv: create: --hotspot is for PNG and icon frames (a cursor keeps its "
              "own)\nTry 'iconconv --help'.\n");
    EXPECT_NE(::access(in("e.ani").c_str(), F_OK), 0);
    EXPECT_NE(::access(in("f.ani").c_str(), F_OK), 0);
}

TEST(DrawnByWindows, EveryFileIconconvWritesLooksAsItsPicture) {
    const std::string wine = find_wine();
    if (wine.empty()) GTEST_SKIP() << "wine64 is not installed";
    if (std::string(DRAW_ICONS_EXE).empty() || ::access(DRAW_ICONS_EXE, R_OK) != 0)
        GTEST_SKIP() << "draw_icons.exe was not built (no mingw-w64)";
    ScratchDir dir;
    const auto in = [&dir](const std::string &name) { return dir.file(name); };
    write_picture(in("two.png"), 16, 16, 2, 255);     // 1 bit
    write_picture(in("holes.png"), 32, 32, 9, 255);   // 4 bits
    write_picture(in("many.png"), 48, 48, 200, 255);  // 8 bits
    write_picture(in("soft.png"), 32, 32, 0, -1);     // translucent: 32 bits
    write_picture(in("soft64.png"), 64, 64, 0, -1);
    write_picture(in("clear.png"), 32, 32, 1, 0);  // alpha 0 throughout, colour (13, 200, 0)
    const std::vector<Case> cases = {
        {"auto.ico",
         {"create", "-o", in("auto.ico"), in("two.png"), in("holes.png"), in("many.png"),
          in("soft.png")},
         {}},
        {"clear32.ico", {"create", "--depth", "32", "-o", in("clear32.ico"), in("clear.png")}, {}},
        {"clear8.ico", {"create", "--depth", "8", "-o", in("clear8.ico"), in("clear.png")}, {}},
        {"clear8to32.ico",
         {"convert", "--depth", "32", in("clear8.ico"), in("clear8to32.ico")},
         {}},
        {"bits32.ico",
         {"create", "--depth", "32", "-o", in("bits32.ico"), in("soft.png"), in("holes.png")},
         {}},
        {"png.ico", {"create", "--depth", "png", "-o", in("png.ico"), in("soft64.png")}, {}},
        {"sizes.ico",
         {"create", "--sizes", "16,24,32,48", "-o", in("sizes.ico"), in("soft64.png")},
         {}},
        {"pointer.cur",
         {"create", "--cursor", "--hotspot", "3,4", "-o", in("pointer.cur"), in("soft.png"),
          in("holes.png")},
         {{3, 4}, {3, 4}}},
        {"one.ico", {"create", "-o", in("one.ico"), in("soft.png")}, {}},
        {"one.cur",
         {"create", "--cursor", "--hotspot", "5,6", "-o", in("one.cur"), in("holes.png")},
         {{5, 6}}},
        {"frames.ani",
         {"create", "--ani", "-o", in("frames.ani"), in("one.ico"), in("one.cur"), in("clear.png")},
         {{0, 0}, {5, 6}, {0, 0}}},
        {"hotspot.ani",
         {"create", "--ani", "--hotspot", "2,9", "-o", in("hotspot.ani"), in("one.ico"),
          in("holes.png"), in("one.cur")},
         {{2, 9}, {2, 9}, {5, 6}}},
        {"converted.ani", {"convert", in("old.ani"), in("converted.ani")}, {{0, 0}}},
        {"converted78.ani",
         {"convert", "--hotspot", "7,8", in("old.ani"), in("converted78.ani")},
         {{7, 8}}},
        {"one.xcur", {"convert", "--to", "xcursor", in("one.cur"), in("one.xcur")}, {}},
        {"fromx.ani", {"convert", in("one.xcur"), in("fromx.ani")}, {{5, 6}}},
        {"fromx.cur", {"convert", in("one.xcur"), in("fromx.cur")}, {{5, 6}}},
    };
    std::vector<std::string> drawn_args = {"120", wine, DRAW_ICONS_EXE};
    for (const Case &c : cases) {
        if (c.name == "converted.ani") write_icon_frame_animation(in("one.ico"), in("old.ani"));
        const ProcessResult made = iconconv(c.make);
        ASSERT_EQ(made.status, 0) << c.name << ": " << made.err;
        if (c.name.size() > 5 && c.name.compare(c.name.size() - 5, 5, ".xcur") == 0) continue;
        drawn_args.push_back("Z:" + in(c.name));
    }

    // A prefix of its own, its server stopped at the end.
    ::setenv("WINEPREFIX", in("prefix").c_str(), 1);
    ::setenv("WINEDEBUG", "-all", 1);
    ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    const ProcessResult run = tool_test::run_process("/usr/bin/timeout", drawn_args, "");
    const std::string wineserver = find_wineserver();
    if (!wineserver.empty()) tool_test::run_process(wineserver, {"-k"}, "");
    if (run.out.find("END") == std::string::npos)
        GTEST_SKIP() << "Wine cannot run draw_icons.exe here (status " << run.status
                     << "): " << run.err.substr(0, 400);

    const std::map<std::string, DrawnFile> drawn = parse_drawn(run.out);
    for (const Case &c : cases) {
        if (c.name.size() > 5 && c.name.compare(c.name.size() - 5, 5, ".xcur") == 0) continue;
        SCOPED_TRACE(c.name);
        const auto found = drawn.find("Z:" + in(c.name));
        ASSERT_NE(found, drawn.end());
        const DrawnFile &file = found->second;
        EXPECT_TRUE(file.failures.empty()) << file.failures.front();
        // The pictures the file holds: each image, or each step's frame.
        std::vector<Picture> pictures;
        const bool animation = c.name.compare(c.name.size() - 4, 4, ".ani") == 0;
        if (animation) {
            IconAnimation a{};
            ASSERT_EQ(icon_ani_load(&a, in(c.name).c_str()), ICON_OK);
            for (uint32_t s = 0; s < a.step_count; ++s) {
                const IconDocument *doc = a.frames[a.steps[s].frame].document;
                EXPECT_EQ(doc->nh.ResType, 2) << "step " << s << ": a cursor file";
                Picture p;
                EXPECT_TRUE(render(doc->head.next, &p));
                pictures.push_back(p);
            }
            icon_ani_free(&a);
        } else {
            test_support::ScopedDocument doc(0);
            ASSERT_EQ(ico_load(&doc.doc, in(c.name).c_str()), ICON_OK);
            for (const IconImage *im = doc.doc.head.next; im != &doc.doc.head; im = im->next) {
                Picture p;
                EXPECT_TRUE(render(im, &p));
                pictures.push_back(p);
            }
        }
        ASSERT_EQ(file.images.size(), pictures.size());
        ASSERT_TRUE(c.hotspots.empty() || c.hotspots.size() == pictures.size());
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            SCOPED_TRACE("image or step " + std::to_string(k));
            const Drawn &d = file.images[k];
            const Picture &p = pictures[k];
            ASSERT_EQ(d.width, p.width);
            ASSERT_EQ(d.height, p.height);
            if (!c.hotspots.empty()) {
                EXPECT_EQ(d.hot_x, c.hotspots[k].x);
                EXPECT_EQ(d.hot_y, c.hotspots[k].y);
            }
            EXPECT_EQ(compare(p, d.black, 0), "");
            EXPECT_EQ(compare(p, d.white, 255), "");
        }
    }
}

}  // namespace

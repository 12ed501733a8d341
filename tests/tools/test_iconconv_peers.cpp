// iconconv beside the peer tools. Files the peers write, in every kind they
// write: `iconconv list` gives the sizes and depths `icotool -l` gives, and
// `iconconv extract` writes each image as Pillow and ImageMagick decode it,
// wherever the two agree. Files iconconv writes open in Pillow, ImageMagick,
// icotool and gdk-pixbuf with the pictures they were made from. Each case
// skips where a peer it needs is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "iconconv_support.hpp"
#include "peer_support.hpp"
#include "png_reference.hpp"

namespace {

using namespace iconconv_test;

bool executable(const char *path) {
    return ::access(path, X_OK) == 0;
}

// A picture with partial alpha everywhere and a fully transparent corner.
Picture soft_picture(int side) {
    Picture p{side, side, Bytes(std::size_t(side) * side * 4)};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t *px = &p.rgba[(std::size_t(y) * side + x) * 4];
            px[0] = uint8_t(x * 255 / side), px[1] = uint8_t(y * 255 / side);
            px[2] = uint8_t((x * y) & 0xFF);
            px[3] = x < side / 4 && y < side / 4 ? 0 : uint8_t(64 + (x + y) % 192);
        }
    return p;
}

// An opaque picture of four colours, which the peers write as a palette image.
Picture flat_picture(int side) {
    static const uint8_t colours[4][3] = {{255, 0, 0}, {0, 128, 0}, {0, 0, 255}, {250, 250, 0}};
    Picture p{side, side, Bytes(std::size_t(side) * side * 4)};
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            uint8_t *px = &p.rgba[(std::size_t(y) * side + x) * 4];
            const uint8_t *c = colours[(x / 4 + y / 4) % 4];
            px[0] = c[0], px[1] = c[1], px[2] = c[2], px[3] = 255;
        }
    return p;
}

void write_pam(const std::string &path, const Picture &p) {
    std::string s = "P7\nWIDTH " + std::to_string(p.width) + "\nHEIGHT " +
                    std::to_string(p.height) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    s.append(p.rgba.begin(), p.rgba.end());
    tool_test::write_file(path, s);
}

Bytes bytes_of(const peers::Picture &p) {
    Bytes out;
    for (const peers::Rgba &c : p.pixels) out.insert(out.end(), {c.r, c.g, c.b, c.a});
    return out;
}

peers::Picture peer_picture(const Picture &p) {
    peers::Picture out;
    out.width = p.width, out.height = p.height;
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4)
        out.pixels.push_back({p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]});
    return out;
}

struct Maker {
    const char *name;
    const char *needs;    // the program that must be installed
    const char *command;  // /bin/sh, in the scratch directory, writing out.ico
    int res_type;
};

void PrintTo(const Maker &m, std::ostream *os) {
    *os << m.name;
}

// The pictures: soft16/32/48/256 and flat16 (.png and .pam), and the PNG
// files of every colour type and bit depth in pngs/.
const Maker kMakers[] = {
    {"ImageMagick32BitAndPng", "/usr/bin/convert",
     "/usr/bin/convert soft16.png soft32.png soft256.png out.ico", 1},
    {"ImageMagickPng256", "/usr/bin/convert", "/usr/bin/convert soft256.png out.ico", 1},
    {"ImageMagickPaletteBeside32Bit", "/usr/bin/convert",
     "/usr/bin/convert \\( flat16.png -alpha off -type Palette \\) soft32.png out.ico", 1},
    {"Icotool24Bit", "/usr/bin/icotool",
     "/usr/bin/icotool -c -b 24 -o out.ico soft16.png soft32.png", 1},
    {"Icotool32Bit", "/usr/bin/icotool",
     "/usr/bin/icotool -c -b 32 -o out.ico soft16.png soft48.png", 1},
    {"IcotoolRawPng", "/usr/bin/icotool",
     "/usr/bin/icotool -c -o out.ico -r soft16.png -r soft256.png", 1},
    {"IcotoolMixed", "/usr/bin/icotool",
     "/usr/bin/icotool -c -o out.ico -b 4 flat16.png -b 24 soft16.png -b 32 soft32.png -r "
     "soft256.png",
     1},
    {"Icotool32BitCursor", "/usr/bin/icotool",
     "/usr/bin/icotool -c --cursor --hotspot-x=3 --hotspot-y=5 -b 32 -o out.ico soft32.png", 2},
    {"PillowDefault", "/usr/bin/python3",
     "/usr/bin/python3 -c \"from PIL import Image; Image.open('soft256.png').save('out.ico', "
     "sizes=[(16, 16), (32, 32), (48, 48), (256, 256)])\"",
     1},
    {"PamtowiniconPngThreshold", "/usr/bin/pamtowinicon",
     "cat soft16.pam soft32.pam soft256.pam | /usr/bin/pamtowinicon -pngthreshold 32 > out.ico", 1},
    {"PamtowiniconPaletteBeside32Bit", "/usr/bin/pamtowinicon",
     "cat flat16.pam soft48.pam | /usr/bin/pamtowinicon > out.ico", 1},
    {"PngEntriesOfEveryColourTypeAndDepth", "/usr/bin/icotool",
     "/usr/bin/icotool -c -o out.ico $(for f in pngs/*.png; do printf -- '-r %s ' \"$f\"; done)",
     1},
};

class PeerFiles : public testing::TestWithParam<Maker> {
  protected:
    peers::TempDir dir;
    void SetUp() override {
        for (int side : {16, 32, 48, 256}) {
            const Picture p = soft_picture(side);
            write_png(dir.file("soft" + std::to_string(side) + ".png"), p);
            write_pam(dir.file("soft" + std::to_string(side) + ".pam"), p);
        }
        write_png(dir.file("flat16.png"), flat_picture(16));
        write_pam(dir.file("flat16.pam"), flat_picture(16));
        std::string out;
        png_reference::run("/usr/bin/python3 " +
                               peers::quote(ICONLIB_SOURCE_DIR "/tests/png/make_pngs.py") + " " +
                               peers::quote(dir.file("pngs")),
                           &out);
    }
};

TEST_P(PeerFiles, ListAgreesWithIcotoolAndExtractWithPillowAndImageMagick) {
    const Maker &m = GetParam();
    if (!executable(m.needs)) GTEST_SKIP() << "needs " << m.needs;
    const peers::RunResult made =
        peers::run("cd " + peers::quote(dir.path()) + " && " + m.command, dir);
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const std::string file = dir.file("out.ico");

    // list: one line per image, sizes and depths as icotool -l gives them.
    const auto listed = iconconv({"list", file});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(listed.out);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream f(line);
        for (std::string field; std::getline(f, field, '\t');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 10u) << line;
        EXPECT_EQ(fields[0], file);
        EXPECT_EQ(fields[1], std::to_string(lines.size()));
        EXPECT_EQ(fields[9], "ok");
        lines.push_back(fields);
    }
    if (peers::available(peers::Peer::Icotool)) {
        std::vector<peers::ListedImage> icotool;
        std::string error;
        ASSERT_TRUE(peers::icotool_list(file, dir, &icotool, &error)) << error;
        ASSERT_EQ(icotool.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE("image " + std::to_string(i));
            EXPECT_EQ(lines[i][3], std::to_string(icotool[i].width));
            EXPECT_EQ(lines[i][4], std::to_string(icotool[i].height));
            EXPECT_EQ(lines[i][5], std::to_string(icotool[i].bit_depth));
            if (m.res_type == 2) {
                EXPECT_EQ(lines[i][6], std::to_string(icotool[i].hotspot_x));
                EXPECT_EQ(lines[i][7], std::to_string(icotool[i].hotspot_y));
            }
        }
    }

    // extract: each image as the two references decode it where they agree.
    const auto extracted = iconconv({"extract", "-o", dir.path(), file});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    if (!peers::available(peers::Peer::ImageMagick) || !peers::available(peers::Peer::Pillow))
        GTEST_SKIP() << "needs Pillow and ImageMagick to compare";
    std::vector<peers::Picture> magick, pillow;
    std::string error;
    const int count = int(lines.size());
    ASSERT_TRUE(
        peers::decode(peers::Peer::ImageMagick, file, m.res_type, count, dir, &magick, &error))
        << error;
    ASSERT_TRUE(peers::decode(peers::Peer::Pillow, file, m.res_type, count, dir, &pillow, &error))
        << error;
    ASSERT_EQ(int(magick.size()), count);
    long compared = 0, pixels = 0;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("image " + std::to_string(i));
        Picture ours;
        const std::string name = dir.file("out-" + std::to_string(i) + "-" + lines[size_t(i)][3] +
                                          "x" + lines[size_t(i)][4] + ".png");
        ASSERT_TRUE(read_png(name, &ours)) << name;
        ASSERT_EQ(ours.width, magick[size_t(i)].width);
        ASSERT_EQ(ours.height, magick[size_t(i)].height);
        // Pillow's cursor reader takes one image and ignores the AND mask:
        // a cursor is compared with ImageMagick alone.
        const Bytes im = bytes_of(magick[size_t(i)]);
        const Bytes pil = m.res_type == 2 ? im : bytes_of(pillow.at(size_t(i)));
        const png_reference::Agreement a =
            png_reference::compare(ours.rgba, pil, im, ours.width, true);
        EXPECT_EQ(a.first_difference, "");
        compared += a.compared;
        pixels += long(ours.width) * ours.height;
    }
    // The references part only over 16-bit channels (rounding against taking
    // the high byte, and Pillow clipping 16-bit grey).
    EXPECT_GT(compared, pixels * 3 / 4) << "the references agree on too little to tell";
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerFiles, testing::ValuesIn(kMakers),
                         [](const testing::TestParamInfo<Maker> &info) {
                             return std::string(info.param.name);
                         });

// gdk-pixbuf's decoding of a one-image file (it shows the one image it
// chooses), or false.
bool gdk_pixbuf_decode(const std::string &path, const peers::TempDir &dir, peers::Picture *out,
                       std::string *error) {
    const std::string script =
        "import sys, gi\n"
        "gi.require_version('GdkPixbuf', '2.0')\n"
        "from gi.repository import GdkPixbuf\n"
        "pb = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1])\n"
        "w, h, n, stride = pb.get_width(), pb.get_height(), pb.get_n_channels(), "
        "pb.get_rowstride()\n"
        "data = pb.get_pixels()\n"
        "out = bytearray()\n"
        "for y in range(h):\n"
        "    for x in range(w):\n"
        "        p = data[y * stride + x * n: y * stride + x * n + n]\n"
        "        out += bytes(p) if n == 4 else bytes(p) + b'\\xff'\n"
        "sys.stdout.buffer.write(b'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH 4\\nMAXVAL 255\\n"
        "TUPLTYPE RGB_ALPHA\\nENDHDR\\n' % (w, h) + bytes(out))\n";
    tool_test::write_file(dir.file("gdk.py"), script);
    const peers::RunResult r = peers::run(
        "/usr/bin/python3 " + peers::quote(dir.file("gdk.py")) + " " + peers::quote(path), dir);
    if (r.exit_status != 0) {
        *error = r.err;
        return false;
    }
    std::vector<peers::Picture> pictures;
    if (!peers::parse_pam_stream(r.out, &pictures, error)) return false;
    if (pictures.size() != 1) {
        *error = "expected one picture";
        return false;
    }
    *out = pictures[0];
    return true;
}

bool gdk_pixbuf_available() {
    std::string out;
    return png_reference::run(
               "/usr/bin/python3 -c \"import gi; gi.require_version('GdkPixbuf', "
               "'2.0'); from gi.repository import GdkPixbuf\"",
               &out) == 0;
}

// What iconconv writes opens in every peer with the picture it came from.
TEST(IconconvFilesInPeers, OpenWithTheirPictures) {
    peers::TempDir dir;
    // Black and white for the 1-bit image (gdk-pixbuf draws 1-bit images in
    // black and white whatever the palette).
    Picture bw = make_picture(16, 16, 1, true, 1);
    for (std::size_t i = 0; i < bw.rgba.size(); i += 4)
        if (bw.rgba[i + 3] != 0)
            bw.rgba[i] = bw.rgba[i + 1] = bw.rgba[i + 2] = uint8_t((i / 4) % 3 ? 255 : 0);
    struct Case {
        const char *name;
        Picture picture;
        const char *depth;
        int kind, bits;
    };
    const Case cases[] = {
        {"one-bit", bw, "auto", ICON_KIND_PALETTE, 1},
        {"four-bit", make_picture(32, 32, 11, true, 2), "auto", ICON_KIND_PALETTE, 4},
        {"eight-bit", make_picture(48, 48, 200, true, 3), "auto", ICON_KIND_PALETTE, 8},
        {"soft-32", soft_picture(32), "auto", ICON_KIND_BITMAP, 32},
        {"soft-png", soft_picture(48), "png", ICON_KIND_PNG, 32},
        {"big", soft_picture(256), "auto", ICON_KIND_PNG, 32},
    };
    std::vector<std::string> all = {"create", "-o", dir.file("all.ico")};
    for (const Case &c : cases) {
        const std::string png = dir.file(std::string(c.name) + ".png");
        write_png(png, c.picture);
        all.push_back(png);
        const auto r = iconconv(
            {"create", "--depth", c.depth, "-o", dir.file(std::string(c.name) + ".ico"), png});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<LoadedImage> images;
        ASSERT_TRUE(load(dir.file(std::string(c.name) + ".ico"), &images));
        EXPECT_EQ(images.at(0).kind, c.kind) << c.name;
        EXPECT_EQ(images.at(0).bits, c.bits) << c.name;
    }
    // Everything but the PNG-forced one at auto, in one file.
    all.erase(all.begin() + 3 + 4);
    const auto r = iconconv(all);
    ASSERT_EQ(r.status, 0) << r.err;

    const int count = 5;
    // The peer decodes every image of the file; each is the picture it was
    // made from, the PNG-forced case left out.
    const auto expect_pictures = [&](peers::Peer peer, const char *name) {
        std::vector<peers::Picture> decoded;
        std::string error;
        ASSERT_TRUE(peers::decode(peer, dir.file(name), 1, count, dir, &decoded, &error)) << error;
        ASSERT_EQ(int(decoded.size()), count);
        int k = 0;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            if (std::string(cases[i].depth) == "png") continue;
            EXPECT_EQ(peers::compare(peer_picture(cases[i].picture), decoded[size_t(k)]), "")
                << cases[i].name;
            ++k;
        }
    };
    for (peers::Peer peer : {peers::Peer::Pillow, peers::Peer::ImageMagick, peers::Peer::Icotool}) {
        SCOPED_TRACE(peers::peer_name(peer));
        if (!peers::available(peer)) continue;
        ASSERT_NO_FATAL_FAILURE(expect_pictures(peer, "all.ico"));
    }
    // Every image changed to 32 bits: the peers take each one's alpha.
    ASSERT_EQ(
        iconconv({"convert", "--depth", "32", dir.file("all.ico"), dir.file("all32.ico")}).status,
        0);
    for (peers::Peer peer : {peers::Peer::Pillow, peers::Peer::ImageMagick}) {
        SCOPED_TRACE(std::string("32 bits, ") + peers::peer_name(peer));
        if (!peers::available(peer)) continue;
        ASSERT_NO_FATAL_FAILURE(expect_pictures(peer, "all32.ico"));
    }
    if (gdk_pixbuf_available()) {
        for (const Case &c : cases) {
            // gdk-pixbuf 2.42 refuses PNG entries ("Compressed icons are not
            // supported").
            if (c.kind == ICON_KIND_PNG) continue;
            SCOPED_TRACE(std::string("gdk-pixbuf ") + c.name);
            peers::Picture decoded;
            std::string error;
            ASSERT_TRUE(
                gdk_pixbuf_decode(dir.file(std::string(c.name) + ".ico"), dir, &decoded, &error))
                << error;
            EXPECT_EQ(peers::compare(peer_picture(c.picture), decoded), "");
        }
    }

    // A cursor: icotool finds the hotspot, ImageMagick the picture.
    const auto cur = iconconv({"create", "--cursor", "--hotspot", "5,9", "-o", dir.file("c.cur"),
                               dir.file("four-bit.png"), dir.file("soft-32.png")});
    ASSERT_EQ(cur.status, 0) << cur.err;
    if (peers::available(peers::Peer::Icotool)) {
        std::vector<peers::ListedImage> listed;
        std::string error;
        ASSERT_TRUE(peers::icotool_list(dir.file("c.cur"), dir, &listed, &error)) << error;
        ASSERT_EQ(listed.size(), 2u);
        for (const peers::ListedImage &l : listed) {
            EXPECT_TRUE(l.cursor);
            EXPECT_EQ(l.hotspot_x, 5);
            EXPECT_EQ(l.hotspot_y, 9);
        }
    }
    if (peers::available(peers::Peer::ImageMagick)) {
        std::vector<peers::Picture> decoded;
        std::string error;
        ASSERT_TRUE(
            peers::decode(peers::Peer::ImageMagick, dir.file("c.cur"), 2, 2, dir, &decoded, &error))
            << error;
        ASSERT_EQ(decoded.size(), 2u);
        EXPECT_EQ(peers::compare(peer_picture(cases[1].picture), decoded[0]), "");
        EXPECT_EQ(peers::compare(peer_picture(cases[3].picture), decoded[1]), "");
    }
}

}  // namespace

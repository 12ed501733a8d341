// Files that iconlib writes at 1, 4 and 8 bits per pixel open in other tools
// with the right sizes, colours and transparency.
//
// Each case builds a document in memory (palettes of distinct colours, opaque
// and masked pixels, masked pixels keeping a nonzero colour index), saves it
// with ico_save into a private temporary directory, has every installed peer
// decode the file, and compares what the peer shows with what the document
// holds. Palette counts that are not powers of two (10, 200, 129) are padded
// on save to 2^depth entries, which the peers need to find the planes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "iconlib.h"
#include "peer_support.hpp"
#include "scoped_document.hpp"

using peers::Peer;

namespace {

enum class Mask { Opaque, Pattern, All };

struct Shape {
    int width, height, colours;
    Mask mask;
    uint16_t hs_x, hs_y;  // kept only in a cursor file
};

struct WriteCase {
    const char *name;
    uint16_t res_type;
    std::vector<Shape> shapes;
};

// A cursor's first image is its largest: Pillow's cursor reader shows the
// first image unless a later one is larger both ways.
const std::vector<WriteCase> kCases = {
    {"icon_1bit",
     1,
     {{16, 16, 2, Mask::Pattern, 0, 0},
      {13, 7, 2, Mask::Pattern, 0, 0},
      {32, 32, 2, Mask::Opaque, 0, 0}}},
    {"icon_4bit",
     1,
     {{32, 32, 16, Mask::Pattern, 0, 0},
      {7, 5, 10, Mask::Pattern, 0, 0},
      {1, 1, 16, Mask::Opaque, 0, 0}}},
    {"icon_8bit",
     1,
     {{48, 48, 256, Mask::Pattern, 0, 0},
      {33, 17, 200, Mask::Pattern, 0, 0},
      {255, 3, 129, Mask::Pattern, 0, 0}}},
    {"icon_mixed",
     1,
     {{31, 9, 2, Mask::Pattern, 0, 0},
      {31, 9, 16, Mask::All, 0, 0},
      {255, 255, 256, Mask::Pattern, 0, 0},
      {3, 250, 9, Mask::Pattern, 0, 0}}},
    {"cursor_1bit", 2, {{32, 32, 2, Mask::Pattern, 5, 7}, {16, 16, 2, Mask::Opaque, 1, 2}}},
    {"cursor_4bit", 2, {{32, 32, 16, Mask::Pattern, 31, 0}, {15, 16, 12, Mask::Pattern, 0, 15}}},
    {"cursor_8bit", 2, {{48, 48, 256, Mask::Pattern, 20, 21}, {17, 16, 150, Mask::Pattern, 3, 3}}},
};

// Distinct colours for all 256 indices (the blue byte alone tells them apart).
PaletteEntry colour(int index, int salt) {
    return {uint8_t(index * 113 + 40 + salt), uint8_t(index * 29 + 150), uint8_t(index * 71 + 5),
            0};
}

IconImage *make_image(const Shape &shape, int salt) {
    IconImage *image = icon_new(shape.width, shape.height, shape.colours);
    if (!image) return nullptr;
    for (int i = 0; i < shape.colours; ++i) image->palette.entries[i] = colour(i, salt);
    for (int x = 0; x < shape.width; ++x) {
        for (int y = 0; y < shape.height; ++y) {
            int32_t v = (x * 7 + y * 13 + x * y * 3 + salt) % shape.colours;
            bool masked = shape.mask == Mask::All ||
                          (shape.mask == Mask::Pattern && (x * 5 + y * 3 + salt) % 4 == 0);
            image->pixel.cols[x][y] = masked ? ~v : v;
        }
    }
    image->ih.hs.x = shape.hs_x;
    image->ih.hs.y = shape.hs_y;
    return image;
}

using Document = test_support::ScopedDocument;

// For test names and failure messages.
void PrintTo(const WriteCase &c, std::ostream *os) {
    *os << c.name;
}

using Param = std::tuple<WriteCase, Peer>;

class PeerOpensOurFile : public ::testing::TestWithParam<Param> {};

TEST_P(PeerOpensOurFile, WithTheRightSizesColoursAndTransparency) {
    const WriteCase &c = std::get<0>(GetParam());
    const Peer peer = std::get<1>(GetParam());
    if (!peers::available(peer)) GTEST_SKIP() << peers::peer_name(peer) << " missing";
    peers::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // A name that needs quoting for the shell.
    const std::string path =
        dir.file(std::string("it's ") + c.name + (c.res_type == 2 ? ".cur" : ".ico"));

    Document d(c.res_type);
    for (size_t i = 0; i < c.shapes.size(); ++i) {
        IconImage *image = make_image(c.shapes[i], static_cast<int>(i));
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(icon_insert_after(image, d.doc.head.prev), 1);
    }
    ASSERT_EQ(ico_save(&d.doc, path.c_str()), ICON_OK);
    std::vector<peers::Picture> ours;
    for (const IconImage *image : peers::images_of(d.doc))
        ours.push_back(peers::picture_of(*image));

    std::vector<peers::Picture> theirs;
    std::string error;
    ASSERT_TRUE(
        peers::decode(peer, path, c.res_type, static_cast<int>(ours.size()), dir, &theirs, &error))
        << error;
    if (peer == Peer::Pillow && c.res_type == 2) {
        // Pillow's cursor reader shows one image and ignores the AND mask:
        // masked pixels come out opaque in their colour-plane colour. So only
        // the colours of the first image can be compared.
        ASSERT_EQ(theirs.size(), 1u);
        EXPECT_EQ(peers::compare(ours[0], theirs[0], false), "");
    } else {
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            EXPECT_EQ(peers::compare(ours[i], theirs[i]), "") << "image " << i;
        }
    }

    if (peer == Peer::Icotool) {
        // The directory as icotool lists it: sizes, depths, kind and hotspots.
        std::vector<peers::ListedImage> listed;
        ASSERT_TRUE(peers::icotool_list(path, dir, &listed, &error)) << error;
        ASSERT_EQ(listed.size(), c.shapes.size());
        for (size_t i = 0; i < listed.size(); ++i) {
            const Shape &s = c.shapes[i];
            SCOPED_TRACE("image " + std::to_string(i));
            EXPECT_EQ(listed[i].width, s.width);
            EXPECT_EQ(listed[i].height, s.height);
            EXPECT_EQ(listed[i].bit_depth, ico_palette_bits(s.colours));
            EXPECT_EQ(listed[i].cursor, c.res_type == 2);
            if (c.res_type == 2) {
                EXPECT_EQ(listed[i].hotspot_x, s.hs_x);
                EXPECT_EQ(listed[i].hotspot_y, s.hs_y);
            }
        }
    }
}

std::string param_name(const ::testing::TestParamInfo<Param> &info) {
    return std::string(std::get<0>(info.param).name) + "_" +
           peers::peer_name(std::get<1>(info.param));
}

// Every case with every peer, except cursors with netpbm: winicontopam
// refuses any file whose ResType is not 1.
std::vector<Param> all_params() {
    std::vector<Param> params;
    for (const WriteCase &c : kCases) {
        for (Peer peer : {Peer::ImageMagick, Peer::Icotool, Peer::Netpbm, Peer::Pillow}) {
            if (peer == Peer::Netpbm && c.res_type == 2) continue;
            params.emplace_back(c, peer);
        }
    }
    return params;
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerOpensOurFile, ::testing::ValuesIn(all_params()), param_name);

}  // namespace

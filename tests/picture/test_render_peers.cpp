// Rendering against the peers, both directions: every 16/24/32-bit entry of
// files that ImageMagick, icotool and Pillow wrote renders as Pillow and
// ImageMagick decode it, wherever those two agree; and a 32-bit bitmap made
// from a picture, saved, decodes to that picture in the peers.
#include <gtest/gtest.h>

#include <cstdio>

#include "peer_support.hpp"
#include "picture_support.hpp"

namespace {

using peers::Peer;

std::string fixture(const std::string &name) {
    return std::string(ICONLIB_TEST_DATA_DIR) + "/picture/" + name;
}

// Same pixel, where a transparent pixel's colour does not count.
bool same(const peers::Rgba &a, const peers::Rgba &b) {
    // If either pixel is transparent, both must be: 9, 9, 9, 0 matches 0, 0, 0, 0, but alpha 0
    // against alpha 1 is a difference even when the colours are equal.
    if (a.a == 0 || b.a == 0) return a.a == b.a;
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// The renderer's pictures and the peers' have separate Rgba types. This converts one pixel so that
// same can compare across them.
peers::Rgba at(const pictures::Picture &p, int x, int y) {
    const pictures::Rgba c = p.at(x, y);
    return {c.r, c.g, c.b, c.a};
}

// The parameter is the name of a fixture file, which fixture turns into a path.
class RenderPeers : public ::testing::TestWithParam<const char *> {};

TEST_P(RenderPeers, TrueColourEntriesRenderAsThePeersDecodeThem) {
    // Both decoders are needed, because a pixel counts as a reference just where the two agree.
    if (!peers::available(Peer::Pillow) || !peers::available(Peer::ImageMagick))
        GTEST_SKIP() << "needs Pillow and ImageMagick";
    const std::string path = fixture(GetParam());
    IconDocument doc;
    icon_doc_init(&doc, 1);
    ASSERT_EQ(ico_load(&doc, path.c_str()), ICON_OK);
    // These pointers refer to images held by doc, so they are used before icon_doc_clear at the
    // end.
    const std::vector<const IconImage *> images = peers::images_of(doc);

    peers::TempDir dir;
    std::vector<peers::Picture> pil, im;
    std::string error;
    ASSERT_TRUE(peers::decode(Peer::Pillow, path, 1, int(images.size()), dir, &pil, &error))
        << error;
    ASSERT_TRUE(peers::decode(Peer::ImageMagick, path, 1, int(images.size()), dir, &im, &error))
        << error;
    // Equal counts let index i stand for the same entry in all three lists.
    ASSERT_EQ(pil.size(), images.size());
    ASSERT_EQ(im.size(), images.size());

    int compared = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        const IconImage *image = images[i];
        const int32_t bits = icon_picture_bits(image);
        // PNG entries and bitmaps below 16 bits are passed over, so mixed.ico can hold them
        // without affecting the result.
        if (icon_kind(image) != ICON_KIND_BITMAP || bits < 16) continue;
        SCOPED_TRACE("image " + std::to_string(i) + ", " + std::to_string(bits) + " bits");
        int status = -1;
        const pictures::Picture mine = pictures::render(image, &status);
        ASSERT_EQ(status, ICON_OK);
        ASSERT_EQ(mine.width, pil[i].width);
        ASSERT_EQ(mine.height, pil[i].height);
        ASSERT_EQ(mine.width, im[i].width);
        int agreed = 0, disagreed = 0;
        for (int y = 0; y < mine.height; ++y)
            for (int x = 0; x < mine.width; ++x) {
                // A pixel on which the peers differ gives no reference, so it is counted and left
                // out. Where they agree, comparing with one of them is enough.
                if (!same(pil[i].at(x, y), im[i].at(x, y))) {
                    ++disagreed;
                    continue;
                }
                ++agreed;
                EXPECT_TRUE(same(at(mine, x, y), pil[i].at(x, y)))
                    << "(" << x << ", " << y << ") " << pictures::text(mine.at(x, y));
            }
        // The peers agree on these files; a disagreement is worth a look.
        EXPECT_EQ(disagreed, 0);
        // Without this check and the one on compared, a file with nothing to compare would pass.
        EXPECT_GT(agreed, 0);
        ++compared;
    }
    EXPECT_GT(compared, 0);
    icon_doc_clear(&doc);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RenderPeers,
                         ::testing::Values("im_32.ico", "im_32_opaque.ico", "it_32.ico",
                                           "it_24.ico", "it_24_opaque.ico", "pil_32.ico",
                                           "mixed.ico"),
                         [](const auto &info) {
                             // Test names may hold letters, digits and underscores but no dots, so
                             // im_32.ico becomes im_32_ico.
                             std::string name = info.param;
                             for (char &c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

// A 32-bit bitmap made here reads back in every peer as the picture itself.
TEST(BitmapForPeers, PeersDecodeTheSavedPicture) {
    const pictures::Picture picture = pictures::make_picture(13, 7, [](int x, int y) {
        // The seven alphas run along the diagonals and mix 0, 255 and values between. The colour
        // products stay below 256 (at most 12 * 19 = 228), so none wraps.
        const uint8_t alpha[] = {0, 255, 128, 40, 255, 200, 255};
        return pictures::Rgba{uint8_t(x * 19), uint8_t(y * 36), uint8_t(x * y), alpha[(x + y) % 7]};
    });
    IconDocument doc;
    icon_doc_init(&doc, 1);
    IconImage *image = icon_bitmap_from_rgba(picture.rgba.data(), 13, 7);
    ASSERT_NE(image, nullptr);
    // Inserting after head.prev puts the image at the end of the document's list, which is empty
    // here.
    ASSERT_TRUE(icon_insert_after(image, doc.head.prev));
    peers::TempDir dir;
    const std::string path = dir.file("made.ico");
    ASSERT_EQ(ico_save(&doc, path.c_str()), ICON_OK);
    // From here on the peers work from the saved file alone, so the document can go before they
    // run.
    icon_doc_clear(&doc);

    for (Peer peer : {Peer::Pillow, Peer::ImageMagick, Peer::Icotool}) {
        SCOPED_TRACE(peers::peer_name(peer));
        // A peer that is not installed is passed over by itself, so the others are still checked.
        if (!peers::available(peer)) continue;
        std::vector<peers::Picture> decoded;
        std::string error;
        ASSERT_TRUE(peers::decode(peer, path, 1, 1, dir, &decoded, &error)) << error;
        ASSERT_EQ(decoded.size(), 1u);
        ASSERT_EQ(decoded[0].width, 13);
        ASSERT_EQ(decoded[0].height, 7);
        // Where (x + y) % 7 is 0 the alpha is 0, and a peer may return any colour there; the other
        // pixels must match in all four channels.
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x)
                EXPECT_TRUE(same(decoded[0].at(x, y), at(picture, x, y)))
                    << x << ", " << y << ": " << int(decoded[0].at(x, y).r) << " "
                    << int(decoded[0].at(x, y).g) << " " << int(decoded[0].at(x, y).b) << " "
                    << int(decoded[0].at(x, y).a) << " for " << pictures::text(picture.at(x, y));
    }
}

}  // namespace

// Files other tools wrote (ImageMagick, icotool, netpbm, Pillow; every kind
// of entry: palette images, 24- and 32-bit bitmaps, 256-pixel PNGs), each
// image in turn changed to a true-colour image and drawn on: it renders as
// before, the drawing survives a save and a load, every other entry is saved
// as it was, and undo gives back the exact bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iconlib.h"
#include "iconlib_png.h"
#include "scoped_document.hpp"
#include "scratch_dir.hpp"

namespace {

struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
};

Picture render(const IconImage *image, int *status) {
    const IconSize size = icon_picture_size(image);
    Picture p{size.width, size.height,
              std::vector<uint8_t>(std::size_t(size.width) * size.height * 4)};
    *status = icon_render_rgba(image, p.rgba.data(), icon_png_codec());
    return p;
}

uint32_t le32(const std::string &b, std::size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// The data blocks of a saved file, in directory order.
std::vector<std::string> blocks(const std::string &file) {
    std::vector<std::string> out;
    const std::size_t count = uint8_t(file.at(4)) | uint8_t(file.at(5)) << 8;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t entry = 6 + 16 * k;
        out.push_back(file.substr(le32(file, entry + 12), le32(file, entry + 8)));
    }
    return out;
}

std::string save(IconDocument *doc, const std::string &path) {
    EXPECT_EQ(ico_save(doc, path.c_str()), ICON_OK);
    return test_support::read_file(path);
}

std::string kept_bytes(const IconImage *image) {
    return image->kept.bytes
               ? std::string(reinterpret_cast<const char *>(image->kept.bytes), image->kept.size)
               : std::string();
}

const char *const kFiles[] = {
    "tests/data/picture/idle.ico",
    "tests/data/picture/im_32.ico",
    "tests/data/picture/it_24.ico",
    "tests/data/picture/it_32.ico",
    "tests/data/picture/mixed.ico",
    "tests/data/picture/pil_32.ico",
    "tests/data/peers/im_4.ico",
    "tests/data/peers/it_8.cur",
    "tests/data/peers/nb_1.ico",
    "tests/data/peers/pil_8.ico",
    "examples/logo.ico",
};

class RgbaPeers : public ::testing::TestWithParam<const char *> {};

TEST_P(RgbaPeers, EveryImageChangedDrawnSavedAndUndone) {
    const std::string path = std::string(ICONLIB_SOURCE_DIR) + "/" + GetParam();
    test_support::ScratchDir dir;
    test_support::ScopedDocument original;
    ASSERT_EQ(ico_load(original.get(), path.c_str()), ICON_OK);
    // The untouched document as this library saves it: the reference for
    // every entry that is not changed.
    const std::string plain = save(original.get(), dir.file("plain.ico"));
    const std::vector<std::string> plain_blocks = blocks(plain);
    const int n = icon_count(&original->head);
    ASSERT_GT(n, 0);

    for (int k = 0; k < n; ++k) {
        SCOPED_TRACE("image " + std::to_string(k));
        test_support::ScopedDocument doc;
        ASSERT_EQ(ico_load(doc.get(), path.c_str()), ICON_OK);
        IconImage *image = doc.at(k);
        const std::string kept = kept_bytes(image);
        int status = -1;
        const Picture before = render(image, &status);
        ASSERT_EQ(status, ICON_OK);

        ASSERT_EQ(icon_change_kind(image, ICON_KIND_RGBA, 0, icon_png_codec(), doc.history()),
                  ICON_OK);
        ASSERT_EQ(icon_kind(image), ICON_KIND_RGBA);
        const Picture changed = render(image, &status);
        EXPECT_EQ(changed.rgba, before.rgba) << "renders as before";

        // A translucent pixel, an opaque one and a transparent one.
        const int32_t translucent = int32_t(0x80C02040u), opaque = int32_t(0xFF0A0B0Cu);
        const int w = before.w, h = before.h;
        ASSERT_EQ(icon_draw(image, 0, 0, translucent, doc.history()), 1);
        ASSERT_EQ(icon_draw(image, w - 1, h - 1, opaque, doc.history()), 1);
        ASSERT_EQ(icon_draw(image, w / 2, h / 2, 0, doc.history()), 1);
        Picture drawn = before;
        const auto put = [&](int x, int y, uint32_t v) {
            uint8_t *p = &drawn.rgba[(std::size_t(y) * w + x) * 4];
            p[0] = uint8_t(v >> 16), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v),
            p[3] = uint8_t(v >> 24);
        };
        put(0, 0, uint32_t(translucent));
        put(w - 1, h - 1, uint32_t(opaque));
        put(w / 2, h / 2, 0);

        const std::string file = save(doc.get(), dir.file("drawn.ico"));
        const std::vector<std::string> saved = blocks(file);
        ASSERT_EQ(saved.size(), plain_blocks.size());
        for (int j = 0; j < n; ++j)
            if (j != k) {
                EXPECT_EQ(saved[j], plain_blocks[j]) << "entry " << j << " as it was";
            }
        test_support::ScopedDocument back;
        ASSERT_EQ(ico_load(back.get(), dir.file("drawn.ico").c_str()), ICON_OK);
        const Picture reloaded = render(back.at(k), &status);
        EXPECT_EQ(status, ICON_OK);
        EXPECT_EQ(reloaded.rgba, drawn.rgba) << "the drawing came back";

        // Undo of the three draws and the change: the exact bytes again.
        EXPECT_EQ(undo_revert(doc.history(), 4), image);
        EXPECT_EQ(kept_bytes(image), kept);
        EXPECT_EQ(icon_kind(image), icon_kind(original.at(k)));
        EXPECT_EQ(save(doc.get(), dir.file("undone.ico")), plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RgbaPeers, ::testing::ValuesIn(kFiles));

}  // namespace

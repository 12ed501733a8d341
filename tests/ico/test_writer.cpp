// The ICO writer: byte-exact layout, palette padding, hotspots, and saves
// that fail safely.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "alloc_seam.h"
#include "ico_fixtures.hpp"

using namespace fixtures;

namespace {

TEST(Writer, OneIconOfSixteenColoursIs766Bytes) {
    TempDir dir;
    Doc doc;
    IconImage *img = doc.add(pattern(32, 32, 4), 16);
    ASSERT_NE(img, nullptr);
    const std::string path = dir.file("one.ico");
    ASSERT_EQ(ico_save(doc.get(), path.c_str()), ICON_OK);
    const Bytes file = read_file(path);
    ASSERT_EQ(file.size(), 766u);
    EXPECT_EQ(get_u16(file, 0), 0);
    EXPECT_EQ(get_u16(file, 2), 1);
    EXPECT_EQ(get_u16(file, 4), 1);
    EXPECT_EQ(file[6], 32);
    EXPECT_EQ(file[7], 32);
    EXPECT_EQ(file[8], 16);
    EXPECT_EQ(get_u32(file, 14), 744u);  // BytesInRes
    EXPECT_EQ(get_u32(file, 18), 22u);   // Location
    EXPECT_EQ(get_u32(file, 22), 40u);   // biSize
    EXPECT_EQ(get_u32(file, 30), 64u);   // biHeight
    EXPECT_EQ(get_u16(file, 36), 4);     // biBitCount
    // The whole file is what the byte-level builder makes of the same image.
    FixtureImage expected = standard_image(pattern(32, 32, 4), 4);
    expected.palette.clear();
    for (int i = 0; i < 16; ++i)
        expected.palette.push_back(
            PaletteEntry{uint8_t(i * 3), uint8_t(i * 5), uint8_t(255 - i), 0});
    EXPECT_EQ(file, build_ico(1, {expected}));
    EXPECT_EQ(img->ih.Location, 22u);
    EXPECT_EQ(doc->modified, 0);
    EXPECT_STREQ(doc->filename, path.c_str());
}

}  // namespace

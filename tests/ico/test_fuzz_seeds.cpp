// The fuzz targets' seed corpora are what the fixture builders make today:
// each seed file is compared with a fresh build of it. With
// ICONLIB_WRITE_FUZZ_SEEDS=1 in the environment the test writes the files
// into fuzz/corpus/ instead (after a change to the fixtures),
//   ICONLIB_WRITE_FUZZ_SEEDS=1 build/default/tests/ico/test_ico
//       --gtest_filter='FuzzSeeds.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ico_fixtures.hpp"
#include "kept_fixtures.hpp"

using namespace fixtures;

namespace {

bool writing_seeds() {
    const char *flag = std::getenv("ICONLIB_WRITE_FUZZ_SEEDS");
    return flag != nullptr && std::string(flag) == "1";
}

// Compares a seed with the committed file, or replaces the file.
void check_seed(const std::string &path, const Bytes &bytes) {
    ASSERT_FALSE(bytes.empty()) << path;
    if (writing_seeds()) {
        write_file(path, bytes);
        return;
    }
    EXPECT_EQ(read_file(path), bytes) << path << " is out of date (see the top of this file)";
}

TEST(FuzzSeeds, CorporaMatchTheFixtureBuilders) {
    const std::string ico = std::string(ICONLIB_SOURCE_DIR) + "/fuzz/corpus/ico_load/";
    const std::string pal = std::string(ICONLIB_SOURCE_DIR) + "/fuzz/corpus/palette_file/";
    check_seed(ico + "reference_766.ico", reference_file());
    check_seed(ico + "three_images.ico", three_image_file());
    check_seed(ico + "no_images.ico", {0, 0, 1, 0, 0, 0});
    check_seed(ico + "executable.ico", {'M', 'Z', 0x90, 0});
    FixtureImage hot = standard_image(pattern(16, 8, 2), 2);
    hot.entry.hs = IconHotspot{3, 4};
    check_seed(ico + "cursor_2bit.cur", build_ico(2, {hot}));
    check_seed(ico + "one_colour_and_empty.ico", build_ico(1, {standard_image(pattern(5, 3, 0), 0),
                                                               standard_image(Picture(0, 0), 1)}));
    Bytes cut = three_image_file();
    cut.resize(cut.size() - 20);
    check_seed(ico + "cut_in_mask.ico", cut);
    {
        TempDir dir;
        Doc doc;
        doc.add(pattern(9, 4, 3), 5);
        doc.add(pattern(7, 7, 7), 100);
        ASSERT_EQ(ico_save(doc.get(), dir.file("p.ico").c_str()), ICON_OK);
        check_seed(ico + "padded_palettes.ico", read_file(dir.file("p.ico")));
    }
    // Kept entries: true-colour bitmaps, PNG streams, a 256-pixel side.
    check_seed(ico + "kept_32bit_and_palette.ico",
               raw_ico(1, {raw_entry(bitmap_block(2, 2, 32), 2, 2),
                           raw_of(standard_image(pattern(3, 3, 1), 1))}));
    check_seed(ico + "kept_png.ico", raw_ico(1, {raw_entry(small_png(), 2, 2)}));
    check_seed(ico + "kept_mixed.cur", raw_ico(2, {raw_entry(bitmap_block(3, 2, 24, false), 3, 2),
                                                   raw_entry(bitmap_block(256, 2, 1), 0, 2),
                                                   raw_entry(bitmap_block(2, 2, 16, true, 3), 2, 2),
                                                   raw_entry(small_png(1, 1), 1, 1)}));
    {
        Bytes png = small_png();
        png.resize(png.size() - 12);  // no IEND
        check_seed(ico + "kept_png_cut_short.ico",
                   raw_ico(1, {raw_entry(bitmap_block(1, 1, 32), 1, 1), raw_entry(png, 2, 2)}));
    }
    const char magic[] = "Glyphsmith Palette File";
    for (int count : {16, 0, 2, 256}) {
        Bytes b(magic, magic + 24);
        append_u32(b, uint32_t(count));
        for (int i = 0; i < (count == 2 ? 3 : count); ++i)
            for (int k = 0; k < 4; ++k) b.push_back(uint8_t(i * 4 + k));
        check_seed(pal + "count_" + std::to_string(count) + ".pal", b);
    }
}

}  // namespace

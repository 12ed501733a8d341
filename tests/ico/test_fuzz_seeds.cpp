// Writes the fuzz targets' seed corpora from the fixture builders. Disabled:
// run it by hand when the fixtures change,
//   build/default/tests/ico/test_ico --gtest_also_run_disabled_tests
//       --gtest_filter='*WriteFuzzSeeds*'
#include <gtest/gtest.h>

#include "ico_fixtures.hpp"
#include "kept_fixtures.hpp"

using namespace fixtures;

namespace {

// Each seed is assembled in memory and written whole to one of two corpus directories, one for
// icon files and one for palette files. Most bytes come straight from the builders, which can also
// express files that a save would not produce.
TEST(FuzzSeeds, DISABLED_WriteFuzzSeeds) {
    const std::string ico = std::string(ICONLIB_SOURCE_DIR) + "/fuzz/corpus/ico_load/";
    const std::string pal = std::string(ICONLIB_SOURCE_DIR) + "/fuzz/corpus/palette_file/";
    write_file(ico + "reference_766.ico", reference_file());
    write_file(ico + "three_images.ico", three_image_file());
    write_file(ico + "no_images.ico", {0, 0, 1, 0, 0, 0});
    // These two letters are 0x4D 0x5A, which model_load tests before it reads the 6-byte header,
    // so four bytes are enough.
    write_file(ico + "executable.ico", {'M', 'Z', 0x90, 0});
    FixtureImage hot = standard_image(pattern(16, 8, 2), 2);
    hot.entry.hs = IconHotspot{3, 4};
    write_file(ico + "cursor_2bit.cur", build_ico(2, {hot}));
    write_file(ico + "one_colour_and_empty.ico", build_ico(1, {standard_image(pattern(5, 3, 0), 0),
                                                               standard_image(Picture(0, 0), 1)}));
    Bytes cut = three_image_file();
    // Only the tail goes, so the directory at the front still describes the full length.
    cut.resize(cut.size() - 20);
    write_file(ico + "cut_in_mask.ico", cut);
    {
        TempDir dir;
        Doc doc;
        // A palette on file has 1 << biBitCount entries, so 5 colours at 3 bits take 8 entries and
        // 100 at 7 bits take 128.
        doc.add(pattern(9, 4, 3), 5);
        doc.add(pattern(7, 7, 7), 100);
        ASSERT_EQ(ico_save(doc.get(), dir.file("p.ico").c_str()), ICON_OK);
        write_file(ico + "padded_palettes.ico", read_file(dir.file("p.ico")));
    }
    // Kept entries: true-colour bitmaps, PNG streams, a 256-pixel side.
    write_file(ico + "kept_32bit_and_palette.ico",
               raw_ico(1, {raw_entry(bitmap_block(2, 2, 32), 2, 2),
                           raw_of(standard_image(pattern(3, 3, 1), 1))}));
    write_file(ico + "kept_png.ico", raw_ico(1, {raw_entry(small_png(), 2, 2)}));
    // The 256-pixel width is entered as 0 because the directory has one byte per side.
    write_file(ico + "kept_mixed.cur", raw_ico(2, {raw_entry(bitmap_block(3, 2, 24, false), 3, 2),
                                                   raw_entry(bitmap_block(256, 2, 1), 0, 2),
                                                   raw_entry(bitmap_block(2, 2, 16, true, 3), 2, 2),
                                                   raw_entry(small_png(1, 1), 1, 1)}));
    {
        Bytes png = small_png();
        // An empty chunk takes 12 bytes: length, type and CRC, 4 each. raw_ico then records the
        // shortened size.
        png.resize(png.size() - 12);  // no IEND
        write_file(ico + "kept_png_cut_short.ico",
                   raw_ico(1, {raw_entry(bitmap_block(1, 1, 32), 1, 1), raw_entry(png, 2, 2)}));
    }
    const char magic[] = "Glyphsmith Palette File";
    for (int count : {16, 0, 2, 256}) {
        // The 23 characters and their terminating NUL make 24 bytes.
        Bytes b(magic, magic + 24);
        append_u32(b, uint32_t(count));
        // Count 2 is followed by three entries, 4 bytes more than it announces.
        for (int i = 0; i < (count == 2 ? 3 : count); ++i)
            for (int k = 0; k < 4; ++k) b.push_back(uint8_t(i * 4 + k));
        write_file(pal + "count_" + std::to_string(count) + ".pal", b);
    }
}

}  // namespace

// The fuzz targets' seed corpora are what the fixture builders make today:
// each seed file is compared with a fresh build of it. With
// ICONLIB_WRITE_FUZZ_SEEDS=1 in the environment the test writes the files
// into fuzz/corpus/ instead (after a change to the fixtures),
//   ICONLIB_WRITE_FUZZ_SEEDS=1 build/default/tests/ico/test_ico
//       --gtest_filter='FuzzSeeds.*'
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// The ICO reader's fuzz target holds every input to this: a file that loads
// saves, and what was saved loads back with the same images (kind, kept
// block, size, palette, pixels). Every seed of its corpus is run through it
// here, so that each input the fuzzer once found stays mended in an ordinary
// test run.
struct Image {
    int kind;
    int status;
    Bytes kept;
    int32_t width, height;
    std::vector<PaletteEntry> palette;
    std::vector<int32_t> pixels;
};

std::vector<Image> images_of(const IconDocument *doc) {
    std::vector<Image> out;
    for (const IconImage *x = doc->head.next; x->index != -1; x = x->next) {
        Image i{icon_kind(x), x->status, {}, x->pixel.width, x->pixel.height, {}, {}};
        if (x->kept.bytes) i.kept.assign(x->kept.bytes, x->kept.bytes + x->kept.size);
        if (x->palette.count > 0)
            i.palette.assign(x->palette.entries, x->palette.entries + x->palette.count);
        if (x->pixel.cols)
            i.pixels.assign(x->pixel.cols[0],
                            x->pixel.cols[0] + std::size_t(x->pixel.width) * x->pixel.height);
        out.push_back(i);
    }
    return out;
}

// The images loaded back from a save of `before`: a palette comes back padded
// with zero entries to its depth's count; a kept block the file cut short is
// written as far as it went and comes back starting with those bytes.
void expect_same_images(const std::vector<Image> &before, const std::vector<Image> &after) {
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t k = 0; k < before.size(); ++k) {
        SCOPED_TRACE("image " + std::to_string(k));
        const Image &x = before[k], &y = after[k];
        EXPECT_EQ(y.kind, x.kind);
        if (x.status == ICON_OK && !x.kept.empty()) {
            EXPECT_EQ(y.kept, x.kept);
        }
        ASSERT_GE(y.kept.size(), x.kept.size());
        EXPECT_TRUE(std::equal(x.kept.begin(), x.kept.end(), y.kept.begin()));
        EXPECT_EQ(y.width, x.width);
        EXPECT_EQ(y.height, x.height);
        ASSERT_GE(y.palette.size(), x.palette.size());
        for (std::size_t e = 0; e < y.palette.size(); ++e) {
            const PaletteEntry want = e < x.palette.size() ? x.palette[e] : PaletteEntry{};
            EXPECT_EQ(std::memcmp(&y.palette[e], &want, sizeof want), 0) << "entry " << e;
        }
        EXPECT_EQ(y.pixels, x.pixels);
    }
}

TEST(FuzzSeeds, EveryIcoSeedLoadsBackAsSaved) {
    const std::filesystem::path dir = std::string(ICONLIB_SOURCE_DIR) + "/fuzz/corpus/ico_load";
    std::vector<std::filesystem::path> seeds;
    for (const auto &f : std::filesystem::directory_iterator(dir)) seeds.push_back(f.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_FALSE(seeds.empty());
    int loaded = 0;
    for (const auto &path : seeds) {
        SCOPED_TRACE(path.filename().string());
        const Bytes file = read_file(path.string());
        Doc doc;
        if (ico_load_memory(doc.get(), file.data(), file.size()) != ICON_OK) continue;
        ++loaded;
        uint8_t *saved = nullptr;
        std::size_t saved_size = 0;
        ASSERT_EQ(ico_save_memory(doc.get(), &saved, &saved_size), ICON_OK);
        const Bytes again_file(saved, saved + saved_size);
        icon_bytes_free(saved);
        Doc again;
        ASSERT_EQ(ico_load_memory(again.get(), again_file.data(), again_file.size()), ICON_OK);
        expect_same_images(images_of(doc.get()), images_of(again.get()));
    }
    EXPECT_GT(loaded, 0);
}

// A bitmap past 256 a side whose entry claims its whole colour plane while
// the file ends long before it, with a directory height of 0: it is not kept
// (the bytes do not hold its picture), so the file is refused as a palette
// entry of that shape, rather than kept, saved with the size there was and
// then refused.
TEST(FuzzSeeds, LargeBitmapCutByTheFileIsNotKept) {
    const Bytes file =
        read_file(std::string(ICONLIB_SOURCE_DIR) +
                  "/fuzz/corpus/ico_load/large_bitmap_cut_by_file_height_byte_0.ico");
    ASSERT_EQ(file.size(), 188u);
    Doc doc;
    EXPECT_EQ(ico_load_memory(doc.get(), file.data(), file.size()), ICON_ERR_MEMORY);
}

}  // namespace

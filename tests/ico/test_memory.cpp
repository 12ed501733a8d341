// Loading and saving bytes in memory against loading and saving paths: every
// icon file the repository holds (fixtures, peers' files, examples, the fuzz
// seeds) and every cut of two small files load the same from memory as from
// a path, image for image, and save to the same bytes; every allocation
// failure of the memory calls is a status with nothing left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "alloc_seam.h"
#include "ico_fixtures.hpp"

using namespace fixtures;

namespace {

namespace fs = std::filesystem;

// Every file of the repository that a reader of icons may be given: the
// fixtures under tests/data, the examples, the page's own icon and every
// seed of the fuzz targets that read icon files.
std::vector<std::string> icon_files() {
    std::vector<std::string> files;
    const fs::path root(ICONLIB_SOURCE_DIR);
    for (const char *dir : {"tests/data", "examples", "fuzz/corpus/ico_load",
                            "fuzz/corpus/iconmaker", "fuzz/corpus/png_entry"}) {
        if (!fs::exists(root / dir)) continue;
        for (const auto &entry : fs::recursive_directory_iterator(root / dir)) {
            if (!entry.is_regular_file()) continue;
            const std::string ext = entry.path().extension().string();
            const bool seed = entry.path().string().find("fuzz/corpus") != std::string::npos;
            if (seed || ext == ".ico" || ext == ".cur") files.push_back(entry.path().string());
        }
    }
    files.push_back((root / "web/favicon.ico").string());
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<PaletteEntry> entries(const Palette &p) {
    return p.entries ? std::vector<PaletteEntry>(p.entries, p.entries + p.count)
                     : std::vector<PaletteEntry>();
}

// Two loaded documents hold the same images: headers, statuses, palettes,
// pixels and kept bytes.
void expect_same_documents(IconDocument *a, IconDocument *b) {
    EXPECT_EQ(std::memcmp(&a->nh, &b->nh, sizeof a->nh), 0);
    IconImage *x = a->head.next, *y = b->head.next;
    for (int n = 0; x != &a->head && y != &b->head; x = x->next, y = y->next, ++n) {
        SCOPED_TRACE(testing::Message() << "image " << n);
        EXPECT_EQ(std::memcmp(&x->ih, &y->ih, sizeof x->ih), 0);
        EXPECT_EQ(std::memcmp(&x->bmih, &y->bmih, sizeof x->bmih), 0);
        EXPECT_EQ(x->status, y->status);
        const auto px = entries(x->palette), py = entries(y->palette);
        ASSERT_EQ(px.size(), py.size());
        if (!px.empty()) {
            EXPECT_EQ(std::memcmp(px.data(), py.data(), px.size() * sizeof(PaletteEntry)), 0);
        }
        ASSERT_EQ(x->pixel.width, y->pixel.width);
        ASSERT_EQ(x->pixel.height, y->pixel.height);
        if (x->pixel.cols != nullptr) {
            EXPECT_EQ(picture_of(x).cells, picture_of(y).cells);
        }
        ASSERT_EQ(x->kept.size, y->kept.size);
        EXPECT_EQ(x->kept.bytes == nullptr, y->kept.bytes == nullptr);
        if (x->kept.size > 0) {
            EXPECT_EQ(std::memcmp(x->kept.bytes, y->kept.bytes, x->kept.size), 0);
        }
    }
    EXPECT_EQ(x, &a->head);
    EXPECT_EQ(y, &b->head);
}

Bytes saved_bytes(IconDocument *doc) {
    uint8_t *data = nullptr;
    size_t size = 0;
    EXPECT_EQ(ico_save_memory(doc, &data, &size), ICON_OK);
    Bytes out(data, data + size);
    icon_bytes_free(data);
    return out;
}

// The path and the memory load of the same bytes, and their saves.
void expect_memory_as_path(const std::string &path, const Bytes &bytes, TempDir &dir) {
    Doc by_path, by_memory;
    const int path_status = ico_load(by_path.get(), path.c_str());
    const int memory_status = ico_load_memory(by_memory.get(), bytes.data(), bytes.size());
    ASSERT_EQ(memory_status, path_status);
    EXPECT_STREQ(by_memory->filename, "");
    if (path_status == ICON_OK) {
        EXPECT_STREQ(by_path->filename, path.c_str());
    }
    expect_same_documents(by_path.get(), by_memory.get());
    if (path_status != ICON_OK) return;

    const std::string out = dir.file("saved.ico");
    ASSERT_EQ(ico_save(by_path.get(), out.c_str()), ICON_OK);
    const Bytes from_memory = saved_bytes(by_memory.get());
    EXPECT_EQ(read_file(out), from_memory);
    // Both saves refresh the headers alike.
    expect_same_documents(by_path.get(), by_memory.get());
}

TEST(MemoryCalls, EveryFileLoadsAndSavesAsFromItsPath) {
    TempDir dir;
    const std::vector<std::string> files = icon_files();
    ASSERT_GT(files.size(), 30u);
    int loaded = 0;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        const Bytes bytes = read_file(path);
        expect_memory_as_path(path, bytes, dir);
        Doc doc;
        loaded += ico_load_memory(doc.get(), bytes.data(), bytes.size()) == ICON_OK;
    }
    EXPECT_GT(loaded, 20);
}

// Every cut of a palette file and of a file with kept entries (statuses of
// every kind: cut in a header, a directory, a palette, a plane, a kept
// block).
TEST(MemoryCalls, EveryCutLoadsAsFromItsPath) {
    TempDir dir;
    const std::string path = dir.file("cut.ico");
    for (const Bytes &whole : {three_image_file(), read_file(std::string(ICONLIB_SOURCE_DIR) +
                                                             "/tests/data/picture/mixed.ico")}) {
        for (std::size_t size = 0; size <= whole.size(); ++size) {
            SCOPED_TRACE(testing::Message() << "first " << size << " bytes");
            const Bytes cut(whole.begin(), whole.begin() + long(size));
            write_file(path, cut);
            expect_memory_as_path(path, cut, dir);
        }
    }
}

// The caller's bytes are only read during the call: a document loaded from
// a buffer that is then overwritten is unchanged, and null with no bytes is
// an empty input.
TEST(MemoryCalls, NothingRefersToTheCallersBytes) {
    Bytes bytes = read_file(std::string(ICONLIB_SOURCE_DIR) + "/tests/data/picture/mixed.ico");
    Doc doc, again;
    ASSERT_EQ(ico_load_memory(doc.get(), bytes.data(), bytes.size()), ICON_OK);
    const Bytes before = saved_bytes(doc.get());
    std::fill(bytes.begin(), bytes.end(), 0xA5);
    bytes.clear();
    bytes.shrink_to_fit();
    EXPECT_EQ(saved_bytes(doc.get()), before);
    EXPECT_EQ(ico_load_memory(again.get(), nullptr, 0), ICON_ERR_READ);
    // An executable leaves the document as it was, as from a path.
    const uint8_t mz[] = {'M', 'Z', 0x90, 0};
    EXPECT_EQ(ico_load_memory(doc.get(), mz, sizeof mz), ICON_ERR_EXECUTABLE);
    EXPECT_EQ(saved_bytes(doc.get()), before);
}

// Each allocation of ico_load_memory and ico_save_memory, failing: the load
// gives ICON_ERR_MEMORY with the document empty; the save ICON_ERR_MEMORY
// with null bytes, size 0 and the document as it was (headers not
// refreshed); nothing is left allocated.
TEST(MemoryCalls, EveryAllocationFailureIsAStatus) {
    const std::vector<Bytes> files = {
        three_image_file(),
        read_file(std::string(ICONLIB_SOURCE_DIR) + "/tests/data/picture/mixed.ico")};
    for (const Bytes &file : files) {
        const long live = seam::live();
        long load_failures = 0;
        const long loads = seam::for_each_failure(
            [&] {
                Doc doc;
                const int status = ico_load_memory(doc.get(), file.data(), file.size());
                const bool refused = seam::fired();
                seam::disarm();
                EXPECT_EQ(status, refused ? ICON_ERR_MEMORY : ICON_OK);
                if (refused) {
                    EXPECT_TRUE(doc.images().empty());
                }
                load_failures += refused;
            },
            [&](long) { EXPECT_EQ(seam::live(), live); });
        EXPECT_GT(loads, 0);
        EXPECT_EQ(load_failures, loads);

        Doc doc;
        ASSERT_EQ(ico_load_memory(doc.get(), file.data(), file.size()), ICON_OK);
        // A header the save would refresh, to see that a failed save does not.
        doc.at(0)->ih.BytesInRes = 9;
        doc->nh.ResCount = 77;
        const long saves = seam::for_each_failure(
            [&] {
                uint8_t *data = reinterpret_cast<uint8_t *>(&doc);
                size_t size = 5;
                const int status = ico_save_memory(doc.get(), &data, &size);
                const bool refused = seam::fired();
                seam::disarm();
                if (refused) {
                    EXPECT_EQ(status, ICON_ERR_MEMORY);
                    EXPECT_EQ(data, nullptr);
                    EXPECT_EQ(size, 0u);
                    EXPECT_EQ(doc.at(0)->ih.BytesInRes, 9u);
                    EXPECT_EQ(doc->nh.ResCount, 77);
                } else {
                    EXPECT_EQ(status, ICON_OK);
                    EXPECT_GT(size, 0u);
                }
                icon_bytes_free(data);
            },
            [&](long) {});
        EXPECT_EQ(saves, 1);  // the file's bytes, laid out whole
        icon_bytes_free(nullptr);
    }
}

}  // namespace

// Palette files are replaced whole or not at all: a write that fails part way
// (here at a file-size limit) leaves the old file byte for byte as it was and
// no temporary file beside it; a save that succeeds puts a new file in place
// with the old one's permission bits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "bounded_child.hpp"
#include "iconlib.h"
#include "scratch_dir.hpp"

namespace {

using test_support::read_file;
using test_support::run_in_child_within;
using test_support::ScratchDir;

// 28 + 4 x 256 = 1052 bytes: more than the limit below.
Palette ramp(int count, uint8_t reserved) {
    Palette palette = palette_new(count);
    palette_grayscale(palette);
    for (int i = 0; i < palette.count; ++i) palette.entries[i].reserved = reserved;
    return palette;
}

TEST(PaletteFileSave, AFailedWriteLeavesTheOldFileWhole) {
    ScratchDir dir("iconlib-palette");
    const std::string path = dir.file("old.pal");
    Palette old_palette = ramp(200, 1);
    ASSERT_EQ(palette_file_write(path.c_str(), old_palette), 1);
    palette_free(old_palette);
    const std::string old_bytes = read_file(path);
    ASSERT_EQ(old_bytes.size(), 28u + 4 * 200);

    Palette new_palette = ramp(256, 2);
    // A file may not grow past 1 KB in the child: the 1052-byte file fails
    // at its last buffer (with EFBIG once the signal is ignored).
    const int result = run_in_child_within(std::chrono::seconds(10), [&] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit = {1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 255;
        return palette_file_write(path.c_str(), new_palette);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(path), old_bytes);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.pal"});  // nothing left beside it

    // Without the limit the new palette replaces the old file, which keeps
    // its permission bits.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    EXPECT_EQ(palette_file_write(path.c_str(), new_palette), 1);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_EQ(read_file(path).size(), 28u + 4 * 256);
    EXPECT_EQ(dir.entries().size(), 1u);
    Palette back = palette_file_read(path.c_str());
    EXPECT_EQ(back.count, 256);
    palette_free(back);
    palette_free(new_palette);
}

}  // namespace

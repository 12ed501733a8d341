// Palette files: exact bytes, bounded counts, short files, failed writes.
#include <gtest/gtest.h>

#include <cstring>

#include "alloc_seam.h"
#include "ico_builder.hpp"
#include "scratch_dir.hpp"

using namespace ico_builder;

namespace {

// These are 23 characters; the terminating zero is the 24th byte and part of the file format.
const char kMagic[] = "Glyphsmith Palette File";

// Builds the 24 magic bytes, the count in 4 bytes and then 4 bytes per entry in the order blue,
// green, red, reserved. The count and the number of entries are separate arguments so that a
// header can disagree with what follows it.
Bytes palette_bytes(int32_t count, int entries) {
    Bytes b(kMagic, kMagic + 24);
    append_u32(b, uint32_t(count));
    for (int i = 0; i < entries; ++i) {
        b.push_back(uint8_t(i));
        b.push_back(uint8_t(i + 1));
        b.push_back(uint8_t(i + 2));
        b.push_back(uint8_t(i % 3));  // reserved bytes are kept as they are
    }
    return b;
}

class PaletteFileTest : public testing::Test {
  protected:
    test_support::ScratchDir dir;
    // Uses dir, so it must stay declared after it: members are initialised in that order.
    std::string path = dir.file("grey.pal");
    // Reads bytes through a file; checks nothing stays open.
    Palette read(const Bytes &bytes) {
        write_file(path, bytes);
        // Counted after the file is written, so the comparison covers the reader alone. It holds
        // for refused files as well, where an early return could leave the file open.
        const int fds = open_fds();
        Palette p = palette_file_read(path.c_str());
        EXPECT_EQ(open_fds(), fds);
        return p;
    }
};

TEST_F(PaletteFileTest, WritesAndReadsBack) {
    Palette p = palette_new(16);
    for (int i = 0; i < 16; ++i)
        p.entries[i] = PaletteEntry{uint8_t(i), uint8_t(i + 1), uint8_t(i + 2), uint8_t(i % 3)};
    ASSERT_EQ(palette_file_write(path.c_str(), p), 1);
    const Bytes file = read_file(path);
    EXPECT_EQ(file, palette_bytes(16, 16));
    // 24 + 4 + 16 * 4 = 92. The next check fixes the count as little-endian, with 16 stored as 10
    // 00 00 00 in hexadecimal.
    ASSERT_EQ(file.size(), 92u);
    EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 28), (Bytes{0x10, 0, 0, 0}));
    Palette back = palette_file_read(path.c_str());
    ASSERT_EQ(back.count, 16);
    EXPECT_EQ(std::memcmp(back.entries, p.entries, 64), 0);
    palette_free(back);
    palette_free(p);

    // The empty palette: 28 bytes with count 0, which reads as no colours.
    ASSERT_EQ(palette_file_write(path.c_str(), Palette{nullptr, 0}), 1);
    EXPECT_EQ(read_file(path), palette_bytes(0, 0));
    EXPECT_EQ(palette_file_read(path.c_str()).entries, nullptr);
}

TEST_F(PaletteFileTest, RefusesWhatIsNotAPalette) {
    Bytes bad_zero = palette_bytes(2, 2);
    bad_zero[23] = ' ';  // 23 characters match, the zero does not
    Bytes bad_magic = palette_bytes(2, 2);
    bad_magic[0] = 'g';
    // Each file breaks one rule. The one with count 257 really has 257 entries, so only the upper
    // bound can refuse it. 0x80000000 is negative as int32_t, and 0x7FFFFFFF times 4 does not fit
    // in 32 bits, so the count has to be checked before a size is computed from it. The last file
    // is 4 bytes short.
    const struct {
        const char *name;
        Bytes file;
    } cases[] = {
        {"24th byte not zero", bad_zero},
        {"wrong magic", bad_magic},
        {"count 0", palette_bytes(0, 4)},
        {"count 257", palette_bytes(257, 257)},
        {"count -1", palette_bytes(-1, 4)},
        {"count 0x7FFFFFFF", palette_bytes(0x7FFFFFFF, 4)},
        {"count 0x80000000", palette_bytes(int32_t(0x80000000u), 4)},
        {"count 4, three entries", palette_bytes(4, 3)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const long live = seam::live();
        const Palette p = read(c.file);
        EXPECT_EQ(p.entries, nullptr);
        EXPECT_EQ(p.count, 0);
        EXPECT_EQ(seam::live(), live);
    }
    EXPECT_EQ(palette_file_read(dir.file("missing.pal").c_str()).entries, nullptr);
}

TEST_F(PaletteFileTest, EveryCutIsRefusedAndTrailingBytesIgnored) {
    const Bytes whole = palette_bytes(16, 16);
    const long live = seam::live();
    // The cuts run from 0 to 91 bytes and so fall inside the magic, the count and every entry; the
    // longest lacks a single byte.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(read(Bytes(whole.begin(), whole.begin() + long(n))).entries, nullptr);
    }
    EXPECT_EQ(seam::live(), live);
    // This file has 28 + 12 = 40 bytes, of which a count of 2 uses the first 36.
    Palette two = read(palette_bytes(2, 3));
    ASSERT_EQ(two.count, 2);
    EXPECT_EQ(two.entries[1].blue, 1);
    palette_free(two);
}

TEST_F(PaletteFileTest, FailuresReportNothingLeft) {
    write_file(path, palette_bytes(8, 8));
    const long live = seam::live();
    const int fds = open_fds();
    // Declared outside the loop because the run without a failure leaves its palette here, for the
    // write checks below and the final free.
    Palette p{};
    seam::for_each_failure([&] { p = palette_file_read(path.c_str()); },
                           [&](long) {
                               EXPECT_EQ(p.entries, nullptr);
                               EXPECT_EQ(seam::live(), live);
                               EXPECT_EQ(open_fds(), fds);
                           });
    ASSERT_EQ(p.count, 8);
    // A write that fails only when flushed or closed is a failed write.
    if (::access("/dev/full", W_OK) == 0) {
        // On Linux /dev/full can be opened, but writing to it fails for lack of space. This
        // palette file has only 60 bytes, few enough to wait in a stream's buffer until then.
        EXPECT_EQ(palette_file_write("/dev/full", p), 0);
    }
    // The directory "no" does not exist, so this write fails before any data is written.
    EXPECT_EQ(palette_file_write(dir.file("no/dir.pal").c_str(), p), 0);
    palette_free(p);
    EXPECT_EQ(open_fds(), fds);
}

}  // namespace

// The ICO writer: byte-exact layout, header refresh, palette padding,
// hotspots, and saves that fail safely.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "alloc_seam.h"
#include "ico_fixtures.hpp"

using namespace fixtures;

namespace {

class WriterTest : public testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("out.ico");
    Bytes save(IconDocument *doc) {
        EXPECT_EQ(ico_save(doc, path.c_str()), ICON_OK);
        return read_file(path);
    }
};

std::vector<PaletteEntry> doc_palette(int colours) {
    std::vector<PaletteEntry> p;
    for (int i = 0; i < colours; ++i)
        p.push_back(PaletteEntry{uint8_t(i * 3), uint8_t(i * 5), uint8_t(255 - i), 0});
    return p;
}

ino_t inode_of(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(WriterTest, OneIconOfSixteenColoursIs766Bytes) {
    Doc doc;
    IconImage *img = doc.add(pattern(32, 32, 4), 16);
    ASSERT_NE(img, nullptr);
    const Bytes file = save(doc.get());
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
    expected.palette = doc_palette(16);
    EXPECT_EQ(file, build_ico(1, {expected}));
    EXPECT_EQ(img->ih.Location, 22u);
    EXPECT_EQ(doc->modified, 0);
    EXPECT_STREQ(doc->filename, path.c_str());
}

TEST_F(WriterTest, BlocksLieBackToBack) {
    Doc doc;
    ASSERT_NE(doc.add(pattern(16, 16, 1), 2), nullptr);
    ASSERT_NE(doc.add(pattern(7, 3, 3), 5), nullptr);
    ASSERT_NE(doc.add(pattern(48, 48, 8), 256), nullptr);
    const Bytes file = save(doc.get());
    EXPECT_EQ(get_u16(file, 4), 3);
    uint32_t expected = 6 + 3 * 16;
    for (int i = 0; i < 3; ++i) {
        const std::size_t e = 6 + 16 * std::size_t(i);
        EXPECT_EQ(get_u32(file, e + 12), expected) << i;
        expected += get_u32(file, e + 8);
    }
    EXPECT_EQ(get_u32(file, 6 + 12), 54u);
    EXPECT_EQ(get_u32(file, 6 + 16 + 12), 54u + 176u);  // 16 x 16 x 2 colours: 176 bytes
    EXPECT_EQ(file.size(), expected);

    Doc two;
    ASSERT_NE(two.add(pattern(32, 32, 4), 16), nullptr);
    ASSERT_NE(two.add(pattern(16, 16, 1), 2), nullptr);
    const Bytes f2 = save(two.get());
    EXPECT_EQ(get_u32(f2, 6 + 12), 38u);
    EXPECT_EQ(get_u32(f2, 6 + 16 + 12), 38u + get_u32(f2, 6 + 8));
}

TEST_F(WriterTest, ATransparentImageIsAllMask) {
    for (int width : {16, 32}) {
        Picture p(width, 4);
        for (auto &c : p.cells) c = -1;
        Doc doc;
        ASSERT_NE(doc.add(p, 2), nullptr);
        const Bytes file = save(doc.get());
        const std::size_t colour = 22 + 40 + 8, mask = colour + 4 * 4;
        ASSERT_EQ(file.size(), mask + 4 * 4);
        EXPECT_TRUE(std::all_of(file.begin() + long(colour), file.begin() + long(mask),
                                [](uint8_t b) { return b == 0; }));
        const Bytes row = width == 16 ? Bytes{0xFF, 0xFF, 0, 0} : Bytes{0xFF, 0xFF, 0xFF, 0xFF};
        for (int r = 0; r < 4; ++r)
            EXPECT_TRUE(std::equal(row.begin(), row.end(), file.begin() + long(mask + 4 * r)));
    }
}

struct RefreshCase {
    int width, height, colours;
    int bits;
    uint32_t bytes_in_res;
    uint8_t colour_count;
};

TEST(RefreshHeaders, DerivesEveryFieldFromThePicture) {
    // BytesInRes counts the palette padded to 2^bits entries; the depth is
    // 1, 4 or 8 bits, the smallest that holds the count.
    const RefreshCase cases[] = {
        {32, 32, 16, 4, 40 + 64 + 512 + 128, 16},
        {16, 16, 2, 1, 40 + 8 + 64 + 64, 2},
        {48, 48, 256, 8, 40 + 1024 + 48 * 48 + 48 * 8, 0},
        {20, 4, 5, 4, 40 + 64 + 4 * 12 + 4 * 4, 5},
        {20, 4, 1, 1, 40 + 8 + 4 * 4 + 4 * 4, 1},
        {20, 4, 0, 1, 40 + 8 + 4 * 4 + 4 * 4, 0},
        {3, 2, 3, 4, 40 + 64 + 2 * 4 + 2 * 4, 3},
        {20, 4, 17, 8, 40 + 1024 + 4 * 20 + 4 * 4, 17},
        {20, 4, 128, 8, 40 + 1024 + 4 * 20 + 4 * 4, 128},
        {255, 255, 129, 8, 40 + 1024 + 255 * 256 + 255 * 32, 129},
        {0, 0, 4, 4, 40 + 64, 4},
    };
    for (int32_t colours = 0; colours <= 256; ++colours)
        EXPECT_EQ(ico_palette_bits(colours), colours <= 2 ? 1 : colours <= 16 ? 4 : 8) << colours;
    for (const RefreshCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.colours);
        IconImage *img = icon_new(c.width, c.height, c.colours);
        ASSERT_NE(img, nullptr);
        img->ih.hs = IconHotspot{3, 4};
        img->ih.Reserved = 9;
        img->ih.Location = 1234;
        img->bmih.biSizeImage = 77;
        img->bmih.biClrUsed = 5;
        IconImage cursor = *img;
        EXPECT_EQ(ico_refresh_headers(img, 0), c.bits);
        EXPECT_EQ(img->ih.Width, c.width);
        EXPECT_EQ(img->ih.Height, c.height);
        EXPECT_EQ(img->ih.ColourCount, c.colour_count);
        EXPECT_EQ(img->ih.BytesInRes, c.bytes_in_res);
        EXPECT_EQ(img->ih.hs.x, 0);
        EXPECT_EQ(img->ih.hs.y, 0);
        EXPECT_EQ(img->ih.Reserved, 9);
        EXPECT_EQ(img->ih.Location, 1234u);
        EXPECT_EQ(img->bmih.biSize, 40u);
        EXPECT_EQ(img->bmih.biWidth, c.width);
        EXPECT_EQ(img->bmih.biHeight, 2 * c.height);
        EXPECT_EQ(img->bmih.biPlanes, 1);
        EXPECT_EQ(img->bmih.biBitCount, c.bits);
        EXPECT_EQ(img->bmih.biCompression, 0u);
        EXPECT_EQ(img->bmih.biSizeImage, 77u);
        EXPECT_EQ(img->bmih.biClrUsed, 5u);
        EXPECT_EQ(ico_refresh_headers(&cursor, 1), c.bits);
        EXPECT_EQ(cursor.ih.hs.x, 3);
        EXPECT_EQ(cursor.ih.hs.y, 4);
        icon_free(img);
    }
    const PixelMatrix m3x2 = {nullptr, 2, 3};
    EXPECT_EQ(ico_plane_size(m3x2, 1), 8u);
    EXPECT_EQ(ico_plane_size(m3x2, 0), 0u);
    EXPECT_EQ(ico_plane_size(PixelMatrix{nullptr, 32, 32}, 4), 512u);
}

// Palettes are saved at 1, 4 or 8 bits, padded with zero entries up to
// 2^depth, so any reader finds the planes where they are.
TEST_F(WriterTest, PalettesArePaddedToThePowerOfTwo) {
    for (int colours : {0, 3, 5, 9, 129}) {
        SCOPED_TRACE(colours);
        Picture p(5, 2);  // all index 0
        p.at(1, 1) = -1;
        Doc doc;
        ASSERT_NE(doc.add(p, colours), nullptr);
        const Bytes file = save(doc.get());
        const int bits = ico_palette_bits(colours);
        const std::size_t stored = std::size_t(1) << bits;
        EXPECT_EQ(file[8], uint8_t(colours));  // ColourCount is the palette's own count
        EXPECT_EQ(file.size(), 22 + get_u32(file, 14));
        EXPECT_EQ(get_u32(file, 14), 40 + 4 * stored + 2 * stride(5, bits) + 2 * stride(5, 1));
        const auto expect = doc_palette(colours);
        for (std::size_t i = 0; i < stored; ++i) {
            const uint8_t *e = file.data() + 62 + 4 * i;
            const PaletteEntry want = i < expect.size() ? expect[i] : PaletteEntry{};
            EXPECT_EQ(std::memcmp(e, &want, 4), 0) << i;
        }
        Doc back;
        ASSERT_EQ(ico_load(back.get(), path.c_str()), ICON_OK);
        EXPECT_EQ(back.images().at(0)->status, ICON_OK);
        EXPECT_EQ(picture_of(back.images()[0]).cells, p.cells);
    }
}

TEST_F(WriterTest, HotspotsAndResourceTypes) {
    for (uint16_t type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        Doc doc(type);
        IconImage *img = doc.add(pattern(8, 8, 1), 2);
        img->ih.hs = IconHotspot{3, 7};
        const Bytes file = save(doc.get());
        EXPECT_EQ(get_u16(file, 2), type);
        EXPECT_EQ(get_u16(file, 10), type == 2 ? 3 : 0);
        EXPECT_EQ(get_u16(file, 12), type == 2 ? 7 : 0);
        Doc back;
        // Resource type 0 is saved as it is, and refused on loading.
        EXPECT_EQ(ico_load(back.get(), path.c_str()), type == 0 ? ICON_ERR_FORMAT : ICON_OK);
    }
    Doc empty(2);
    EXPECT_EQ(save(empty.get()), (Bytes{0, 0, 2, 0, 0, 0}));
}

TEST_F(WriterTest, SavingTwiceGivesIdenticalFiles) {
    Doc doc(2);
    doc.add(pattern(33, 7, 3), 6)->ih.hs = IconHotspot{1, 2};
    doc.add(pattern(1, 1, 1), 1);
    doc.add(Picture(0, 0), 0);
    const Bytes first = save(doc.get());
    EXPECT_EQ(save(doc.get()), first);
    // A loaded file saves back to the same bytes when its palettes hold 2,
    // 16 or 256 entries (a loaded palette holds the 2^depth entries it was
    // saved with, and the depths saved are 1, 4 and 8 bits).
    Doc full(2);
    full.add(pattern(33, 7, 3), 16)->ih.hs = IconHotspot{1, 2};
    full.add(pattern(1, 1, 1), 2);
    full.add(Picture(0, 0), 256);
    const Bytes original = save(full.get());
    Doc back;
    ASSERT_EQ(ico_load(back.get(), path.c_str()), ICON_OK);
    EXPECT_EQ(save(back.get()), original);
    // Any other count comes back padded to the next of those, and from then
    // on saves to the same bytes.
    ASSERT_EQ(ico_save(doc.get(), path.c_str()), ICON_OK);
    Doc padded;
    ASSERT_EQ(ico_load(padded.get(), path.c_str()), ICON_OK);
    EXPECT_EQ(padded.images()[0]->palette.count, 16);
    EXPECT_EQ(padded.images()[1]->palette.count, 2);
    const Bytes settled = save(padded.get());
    Doc settled_back;
    ASSERT_EQ(ico_load(settled_back.get(), path.c_str()), ICON_OK);
    EXPECT_EQ(save(settled_back.get()), settled);
}

TEST_F(WriterTest, PathLengths) {
    Doc doc;
    doc.add(pattern(4, 4, 1), 2);
    doc->modified = 1;
    std::string long_name = dir.path() + "/";
    long_name += std::string(1024 - long_name.size(), 'a');
    ASSERT_EQ(long_name.size(), 1024u);
    // 1024 characters are tried (this one fails at the file system: a name
    // part over 255 characters); 1025 are refused before anything is touched.
    EXPECT_EQ(ico_save(doc.get(), long_name.c_str()), ICON_ERR_OPEN);
    const std::string too_long = long_name + "a";
    EXPECT_EQ(ico_save(doc.get(), too_long.c_str()), ICON_ERR_OPEN);
    EXPECT_STREQ(doc->filename, "");
    EXPECT_EQ(doc->modified, 1);
    EXPECT_EQ(doc.images()[0]->ih.Width, 0);  // not even refreshed
    // A name of exactly 1024 characters that the file system takes.
    std::string deep = dir.path();
    while (deep.size() + 2 + 250 < 1024) deep += "/.";
    std::string name = deep + "/" + std::string(1024 - deep.size() - 1, 'c');
    ASSERT_EQ(name.size(), 1024u);
    EXPECT_EQ(ico_save(doc.get(), name.c_str()), ICON_OK);
    EXPECT_STREQ(doc->filename, name.c_str());
}

// ---- failed saves -------------------------------------------------------------

TEST_F(WriterTest, AFullDeviceFailsTheSaveAndStaysADevice) {
    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no writable /dev/full";
    struct stat before {};
    ASSERT_EQ(::stat("/dev/full", &before), 0);
    Doc doc;
    doc.add(pattern(32, 32, 4), 16);
    doc->modified = 1;
    const int fds = open_fds();
    EXPECT_EQ(ico_save(doc.get(), "/dev/full"), ICON_ERR_WRITE);
    EXPECT_EQ(open_fds(), fds);
    EXPECT_EQ(doc->modified, 1);  // still unsaved
    EXPECT_STREQ(doc->filename, "/dev/full");
    struct stat after {};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Even an empty document: its 6 bytes fail only at the flush.
    Doc empty;
    EXPECT_EQ(ico_save(empty.get(), "/dev/full"), ICON_ERR_WRITE);
}

TEST_F(WriterTest, ReplacesAnOldFileOnlyWhenTheNewOneIsComplete) {
    const Bytes old_bytes = {1, 2, 3, 4, 5};
    write_file(path, old_bytes);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const ino_t old_inode = inode_of(path);
    Doc doc;
    doc.add(pattern(20, 20, 4), 16);
    doc.add(pattern(255, 3, 8), 256);

    // Out of memory for the file's bytes: the old file stays as it was and
    // no temporary file is left beside it.
    const long live = seam::live();
    const int fds = open_fds();
    int status = ICON_OK;
    long runs = seam::for_each_failure([&] { status = ico_save(doc.get(), path.c_str()); },
                                       [&](long) {
                                           EXPECT_EQ(status, ICON_ERR_MEMORY);
                                           EXPECT_EQ(read_file(path), old_bytes);
                                           EXPECT_EQ(dir.entries().size(), 1u);
                                           EXPECT_EQ(seam::live(), live);
                                           EXPECT_EQ(open_fds(), fds);
                                       });
    EXPECT_EQ(runs, 1);  // the whole file is laid out in one block of storage
    EXPECT_EQ(status, ICON_OK);

    // A successful save replaces the file and keeps its permission bits.
    const Bytes file = read_file(path);
    EXPECT_NE(file, old_bytes);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(st.st_ino, old_inode);  // a new file, renamed into place
    EXPECT_EQ(dir.entries().size(), 1u);

    // A new name gets the permissions creating it would give.
    const std::string fresh = dir.file("fresh.ico");
    const mode_t mask = ::umask(022);
    EXPECT_EQ(ico_save(doc.get(), fresh.c_str()), ICON_OK);
    ::umask(mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(read_file(fresh), file);
}

TEST_F(WriterTest, LinksAreWrittenInPlace) {
    Doc doc;
    doc.add(pattern(8, 8, 1), 2);
    const Bytes old_bytes = {9, 9, 9};

    // A symbolic link stays a link; its target gets the new contents.
    const std::string target = dir.file("target.ico"), link = dir.file("link.ico");
    write_file(target, old_bytes);
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const ino_t target_inode = inode_of(target);
    EXPECT_EQ(ico_save(doc.get(), link.c_str()), ICON_OK);
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(inode_of(target), target_inode);
    const Bytes saved = read_file(target);
    EXPECT_EQ(saved.size(), 22u + 40 + 8 + 32 + 32);

    // Both names of a hard-linked file see the new contents.
    const std::string a = dir.file("a.ico"), b = dir.file("b.ico");
    write_file(a, old_bytes);
    ASSERT_EQ(::link(a.c_str(), b.c_str()), 0);
    EXPECT_EQ(ico_save(doc.get(), a.c_str()), ICON_OK);
    EXPECT_EQ(read_file(b), saved);
    EXPECT_EQ(inode_of(a), inode_of(b));

    // A read-only file is not replaced behind its owner's back.
    const std::string locked = dir.file("locked.ico");
    write_file(locked, old_bytes);
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    if (::geteuid() != 0) {  // root may write anything in place
        EXPECT_EQ(ico_save(doc.get(), locked.c_str()), ICON_ERR_OPEN);
        EXPECT_EQ(read_file(locked), old_bytes);
    }
}

// A rename can be refused where writing in place is allowed: in a sticky
// directory only a file's owner may replace it, yet anyone may write a
// world-writable file there. Such a save still succeeds, in place.
TEST_F(WriterTest, AFileThatMayBeWrittenButNotReplaced) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const Bytes old_bytes = {7, 7, 7};
    write_file(path, old_bytes);  // owned by root
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const ino_t inode = inode_of(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
        Doc doc;
        doc.add(pattern(8, 8, 1), 2);
        ::_exit(ico_save(doc.get(), path.c_str()));
    }
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    ASSERT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), ICON_OK);
    EXPECT_EQ(read_file(path).size(), 22u + 40 + 8 + 32 + 32);
    EXPECT_EQ(inode_of(path), inode);
    EXPECT_EQ(dir.entries().size(), 1u);  // no temporary file left
}

TEST_F(WriterTest, AFifoIsWrittenInPlace) {
    const std::string fifo = dir.file("pipe.ico");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Bytes received;
    std::thread reader([&] { received = read_file(fifo); });
    Doc doc;
    doc.add(pattern(8, 8, 1), 2);
    // The file is laid out whole before it is written, so a pipe, which has
    // no position to go back to, receives all of it.
    EXPECT_EQ(ico_save(doc.get(), fifo.c_str()), ICON_OK);
    reader.join();
    uint8_t *bytes = nullptr;
    size_t size = 0;
    ASSERT_EQ(ico_save_memory(doc.get(), &bytes, &size), ICON_OK);
    EXPECT_EQ(received, Bytes(bytes, bytes + size));
    icon_bytes_free(bytes);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.entries().size(), 1u);
}

TEST_F(WriterTest, NothingCanBeCreated) {
    Doc doc;
    doc.add(pattern(4, 4, 1), 2);
    EXPECT_EQ(ico_save(doc.get(), dir.file("no/such/dir.ico").c_str()), ICON_ERR_OPEN);
    EXPECT_EQ(ico_save(doc.get(), dir.path().c_str()), ICON_ERR_OPEN);  // a directory
    EXPECT_STREQ(doc->filename, "");
    // An empty name names no file that could be created: the document is
    // left as it was, headers not even refreshed.
    std::strcpy(doc->filename, "kept.ico");
    doc->modified = 1;
    EXPECT_EQ(ico_save(doc.get(), ""), ICON_ERR_OPEN);
    EXPECT_STREQ(doc->filename, "kept.ico");
    EXPECT_EQ(doc->modified, 1);
    EXPECT_EQ(doc.images()[0]->ih.Width, 0);
}

// The empty name names no file: the save is refused as one that could not
// create anything, and no temporary file is written in the working directory
// (run from a writable one, where a temporary file could be made).
TEST_F(WriterTest, EmptyNameCreatesNothing) {
    Doc doc;
    doc.add(pattern(4, 4, 1), 2);
    doc->modified = 1;
    char *cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const int status = ico_save(doc.get(), "");
    EXPECT_EQ(::chdir(cwd), 0);
    std::free(cwd);
    EXPECT_EQ(status, ICON_ERR_OPEN);
    EXPECT_STREQ(doc->filename, "");
    EXPECT_EQ(doc->modified, 1);
}

}  // namespace

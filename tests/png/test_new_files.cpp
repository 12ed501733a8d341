// New files are named once whole, in one change of their directory, where
// the system has unnamed files: watched with inotify, a save under a new
// name creates that name and nothing else (no temporary name, no rename); a
// save over an existing file still goes through a temporary file renamed
// over it; and the way through a temporary file, taken where unnamed files
// are missing, gives the same file.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "iconlib.h"
#include "iconlib_png.h"
#include "image/file_access.hpp"
#include "image/new_file.hpp"
#include "scratch_dir.hpp"

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::read_file;
using test_support::write_file;

struct Scratch : test_support::ScratchDir {
    Scratch() : ScratchDir("iconlib-new-files") {}
};

// The changes of one directory's entries, as "create NAME", "from NAME",
// "to NAME" and "delete NAME".
class Changes {
  public:
    explicit Changes(const std::string &dir) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, dir.c_str(),
                                IN_CREATE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE);
    }
    ~Changes() {
        if (fd_ >= 0) ::close(fd_);
    }
    Changes(const Changes &) = delete;
    Changes &operator=(const Changes &) = delete;
    [[nodiscard]] bool watching() const { return fd_ >= 0; }

    std::vector<std::string> take() {
        std::vector<std::string> seen;
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                const std::string name = e->len > 0 ? e->name : "";
                if (e->mask & IN_CREATE) seen.push_back("create " + name);
                if (e->mask & IN_MOVED_FROM) seen.push_back("from " + name);
                if (e->mask & IN_MOVED_TO) seen.push_back("to " + name);
                if (e->mask & IN_DELETE) seen.push_back("delete " + name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return seen;
    }

  private:
    int fd_ = -1;
};

bool has_unnamed_files(const std::string &dir) {
    const int fd = iconlib::open_unnamed((dir + "/x").c_str());
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

mode_t created_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

Bytes picture(int w, int h) {
    Bytes rgba(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 7 + i / 13);
    return rgba;
}

// A small icon document: one 16 x 16 image of 16 colours.
struct Doc {
    IconDocument doc{};
    Doc() {
        icon_doc_init(&doc, 1);
        IconImage *image = icon_new(16, 16, 16);
        for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 16; ++y) image->pixel.cols[x][y] = (x + y) % 16;
        EXPECT_NE(icon_insert_after(image, &doc.head), 0);
    }
    ~Doc() { icon_doc_reset(&doc, 1); }
};

std::string mode_of(const std::string &path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "none";
    char text[8];
    std::snprintf(text, sizeof text, "%o", unsigned(st.st_mode & 07777));
    return text;
}

std::string expected_mode() {
    char text[8];
    std::snprintf(text, sizeof text, "%o", unsigned(created_mode()));
    return text;
}

TEST(NewFiles, ANewNameIsOneChangeOfItsDirectory) {
    Scratch dir;
    if (!has_unnamed_files(dir.path())) GTEST_SKIP() << "no unnamed files here";
    Changes changes(dir.path());
    ASSERT_TRUE(changes.watching());

    const Bytes rgba = picture(20, 12);
    ASSERT_EQ(icon_png_write_file(dir.file("p.png").c_str(), rgba.data(), 20, 12), ICON_OK);
    EXPECT_EQ(changes.take(), std::vector<std::string>{"create p.png"});
    uint8_t *back = nullptr;
    int32_t w = 0, h = 0;
    ASSERT_EQ(icon_png_read_file(dir.file("p.png").c_str(), &back, &w, &h), ICON_OK);
    EXPECT_EQ(Bytes(back, back + rgba.size()), rgba);
    std::free(back);
    EXPECT_EQ(mode_of(dir.file("p.png")), expected_mode());

    const uint8_t stream[] = {1, 2, 3};
    ASSERT_EQ(icon_png_write_stream(dir.file("s.png").c_str(), stream, 3), ICON_OK);
    EXPECT_EQ(changes.take(), std::vector<std::string>{"create s.png"});
    EXPECT_EQ(read_file(dir.file("s.png")), "\x01\x02\x03");

    Doc doc;
    ASSERT_EQ(ico_save(&doc.doc, dir.file("d.ico").c_str()), ICON_OK);
    EXPECT_EQ(changes.take(), std::vector<std::string>{"create d.ico"});
    EXPECT_EQ(mode_of(dir.file("d.ico")), expected_mode());
    IconDocument loaded;
    icon_doc_init(&loaded, 1);
    EXPECT_EQ(ico_load(&loaded, dir.file("d.ico").c_str()), ICON_OK);
    icon_doc_reset(&loaded, 1);

    // Over an existing file: a temporary file, renamed over it.
    ASSERT_EQ(icon_png_write_file(dir.file("p.png").c_str(), rgba.data(), 20, 12), ICON_OK);
    const std::vector<std::string> replaced = changes.take();
    ASSERT_EQ(replaced.size(), 3u);
    EXPECT_EQ(replaced[0].rfind("create .iconlib-", 0), 0u) << replaced[0];
    EXPECT_EQ(replaced.back(), "to p.png");
    EXPECT_EQ(dir.entries().size(), 3u);
}

// The way through a temporary file, which a new name takes where the system
// has no unnamed files: the same file, the same mode, nothing left beside it.
TEST(NewFiles, TheWayThroughATemporaryFileGivesTheSameFile) {
    Scratch dir;
    Changes changes(dir.path());
    const std::string contents = "the whole contents\n";
    const auto writer = [&contents](std::FILE *file) {
        return std::fwrite(contents.data(), 1, contents.size(), file) == contents.size() ? 0 : 9;
    };
    auto write = writer;
    for (const auto how : {iconlib::NewName::Temporary, iconlib::NewName::Unnamed}) {
        const std::string name = how == iconlib::NewName::Temporary ? "temporary" : "unnamed";
        SCOPED_TRACE(name);
        ASSERT_EQ(iconlib::save_replacing(dir.file(name).c_str(), write, {1, 2}, how), 0);
        EXPECT_EQ(read_file(dir.file(name)), contents);
        EXPECT_EQ(mode_of(dir.file(name)), expected_mode());
        const std::vector<std::string> seen = changes.take();
        if (how == iconlib::NewName::Temporary || !has_unnamed_files(dir.path())) {
            if (changes.watching()) {
                ASSERT_EQ(seen.size(), 3u);
                EXPECT_EQ(seen.back(), "to " + name);
            }
        } else {
            EXPECT_EQ(seen, std::vector<std::string>{"create " + name});
        }
    }
    EXPECT_EQ(dir.entries().size(), 2u) << "no temporary file left";

    // A writer that fails leaves nothing under the name, either way.
    const auto failing = [](std::FILE *file) {
        std::fputs("part", file);
        return 7;
    };
    auto fail = failing;
    for (const auto how : {iconlib::NewName::Temporary, iconlib::NewName::Unnamed}) {
        EXPECT_EQ(iconlib::save_replacing(dir.file("failed").c_str(), fail, {1, 2}, how), 7);
        EXPECT_EQ(mode_of(dir.file("failed")), "none");
    }
    EXPECT_EQ(dir.entries().size(), 2u);
}

// An unnamed file cannot be given a name that came into being meanwhile:
// the old file stays as it was and nothing else is made.
TEST(NewFiles, AnUnnamedFileNeverReplacesAName) {
    Scratch dir;
    if (!has_unnamed_files(dir.path())) GTEST_SKIP() << "no unnamed files here";
    write_file(dir.file("there"), "old");
    const uint8_t bytes[] = {'n', 'e', 'w'};
    EXPECT_EQ(iconlib::write_unnamed(dir.file("there").c_str(), bytes, 3, false),
              iconlib::UnnamedEnd::Unavailable);
    EXPECT_EQ(read_file(dir.file("there")), "old");
    EXPECT_EQ(iconlib::write_unnamed(dir.file("no/such/dir").c_str(), bytes, 3, false),
              iconlib::UnnamedEnd::Unavailable);
    EXPECT_EQ(dir.entries().size(), 1u);
    EXPECT_EQ(iconlib::write_unnamed(dir.file("fresh").c_str(), bytes, 3, true),
              iconlib::UnnamedEnd::Done);
    EXPECT_EQ(read_file(dir.file("fresh")), "new");

    // Named through /proc, the way of a process without the privilege to
    // link a descriptor itself.
    const int fd = iconlib::open_unnamed(dir.file("x").c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "proc", 4), 4);
    EXPECT_FALSE(iconlib::name_unnamed_through_proc(fd, dir.file("there").c_str()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(iconlib::name_unnamed_through_proc(fd, dir.file("by-proc").c_str()));
    ::close(fd);
    EXPECT_EQ(read_file(dir.file("by-proc")), "proc");
    EXPECT_EQ(read_file(dir.file("there")), "old");
}

}  // namespace

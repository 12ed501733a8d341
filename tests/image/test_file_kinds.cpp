// Both readers (ICO files and palette files) on every kind of path: what is
// not a file (a FIFO with no writer, a directory, a socket) is refused at
// once, never waited on; every way of naming a file (the file, a symbolic
// link to it, /dev/stdin redirected from it) loads; character devices are
// read like files. Each read runs in a child that must end within a second.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "bounded_child.hpp"
#include "iconlib.h"
#include "scratch_dir.hpp"

namespace {

using test_support::run_in_child_within;
using test_support::ScratchDir;

constexpr std::chrono::milliseconds kLimit{1000};
// An ICO load that succeeds gives this plus the number of images.
constexpr int kLoaded = 100;

// The children's results: the ICO reader's status (kLoaded + images when it
// is ICON_OK), the palette reader's colour count.
int load_ico(const char *path) {
    IconDocument doc;
    icon_doc_init(&doc, 0);
    const int status = ico_load(&doc, path);
    const int result = status == ICON_OK ? kLoaded + icon_count(&doc.head) : status;
    icon_doc_reset(&doc, 0);
    return result;
}

int load_palette(const char *path) {
    const Palette palette = palette_file_read(path);
    const int count = palette.count;
    palette_free(palette);
    return count;
}

// Runs reader(path) in a child whose standard input reads stdin_from (when
// given), so that /dev/stdin names that file.
int read_in_child(int (*reader)(const char *), const std::string &path,
                  const std::string &stdin_from = "") {
    return run_in_child_within(kLimit, [&] {
        if (!stdin_from.empty()) {
            const int fd = ::open(stdin_from.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, 0) < 0) return 255;
        }
        return reader(path.c_str());
    });
}

// A socket bound to a name in the file system, open for the fixture's life.
class BoundSocket {
  public:
    explicit BoundSocket(const std::string &path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        bound_ =
            fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    ~BoundSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    BoundSocket(const BoundSocket &) = delete;
    BoundSocket &operator=(const BoundSocket &) = delete;
    [[nodiscard]] bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

class FileKinds : public testing::Test {
  protected:
    void SetUp() override {
        IconDocument doc;
        icon_doc_init(&doc, 1);
        IconImage *image = icon_new(4, 4, 16);
        ASSERT_NE(image, nullptr);
        palette_grayscale(image->palette);
        ASSERT_EQ(icon_insert_after(image, doc.head.prev), 1);
        const int saved = ico_save(&doc, ico_.c_str());
        icon_doc_reset(&doc, 0);
        ASSERT_EQ(saved, ICON_OK);
        Palette palette = palette_new(16);
        palette_grayscale(palette);
        ASSERT_EQ(palette_file_write(palette_.c_str(), palette), 1);
        palette_free(palette);
    }

    ScratchDir dir_{"iconlib-kinds"};
    std::string ico_ = dir_.file("grey.ico");
    std::string palette_ = dir_.file("grey.pal");
};

TEST_F(FileKinds, WhatIsNotAFileIsRefusedAtOnce) {
    const std::string fifo = dir_.file("fifo"), socket = dir_.file("socket");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    BoundSocket bound(socket);
    ASSERT_TRUE(bound.bound());
    for (const auto &[what, path] : std::vector<std::pair<std::string, std::string>>{
             {"FIFO with no writer", fifo}, {"directory", dir_.path()}, {"socket", socket}}) {
        EXPECT_EQ(read_in_child(load_ico, path), ICON_ERR_OPEN) << what;
        EXPECT_EQ(read_in_child(load_palette, path), 0) << what;
    }
}

TEST_F(FileKinds, EveryNameOfAFileLoads) {
    for (const auto &[reader, file, expected] :
         std::vector<std::tuple<int (*)(const char *), std::string, int>>{
             {load_ico, ico_, kLoaded + 1}, {load_palette, palette_, 16}}) {
        const std::string link = file + ".link";
        ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
        EXPECT_EQ(read_in_child(reader, file), expected) << file;
        EXPECT_EQ(read_in_child(reader, link), expected) << link;
        EXPECT_EQ(read_in_child(reader, "/dev/stdin", file), expected) << "/dev/stdin < " << file;
    }
}

// A character device is read as the stream it is: the ones that end or give
// zeros at once give the result their bytes call for, without waiting.
TEST_F(FileKinds, CharacterDevicesAreRead) {
    if (::access("/dev/null", R_OK) != 0 || ::access("/dev/zero", R_OK) != 0)
        GTEST_SKIP() << "no /dev/null or /dev/zero";
    EXPECT_EQ(read_in_child(load_ico, "/dev/null"), ICON_ERR_READ);    // no header
    EXPECT_EQ(read_in_child(load_ico, "/dev/zero"), ICON_ERR_FORMAT);  // resource type 0
    EXPECT_EQ(read_in_child(load_palette, "/dev/null"), 0);
    EXPECT_EQ(read_in_child(load_palette, "/dev/zero"), 0);
}

}  // namespace

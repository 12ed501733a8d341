// .png files as pictures: reading whole files through the codec's decoder,
// and writing them the way the library saves icon files, so that a failed
// write never destroys the file it was replacing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "iconlib_png.h"
#include "image/c_resources.hpp"
#include "image/new_file.hpp"
#include "png_spng.hpp"

namespace {

using iconlib::CPtr;

constexpr std::size_t kChannels = 4;  // R, G, B, A

// Deflate codes at best 258 repeated bytes in 2 bits: no stream is shorter
// than its inflated data divided by this.
constexpr uint64_t kDeflateBestRatio = 1032;

// True when the file is too short to hold the image data its header
// describes (whose rows inflate to h x (1 + the bytes of w pixels)), so that
// a few bytes claiming 8192 x 8192 pixels are known to be cut short before
// 256 MB is set aside for the picture. The header was read and checked.
[[nodiscard]] bool shorter_than_its_rows(const uint8_t *png, std::size_t size, int32_t width,
                                         int32_t height) {
    constexpr std::size_t kDepth = 24, kColourType = 25;  // in IHDR, after the signature
    static constexpr uint8_t kChannelsOfType[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint8_t type = png[kColourType];
    const uint64_t channels = type < sizeof kChannelsOfType ? kChannelsOfType[type] : 4;
    const uint64_t row_bits = uint64_t{png[kDepth]} * channels * static_cast<uint64_t>(width);
    const uint64_t rows = static_cast<uint64_t>(height) * (1 + (row_bits + 7) / 8);
    return static_cast<uint64_t>(size) < rows / kDeflateBestRatio;
}

// A temporary file is ".iconlib-PID-N.tmp" in the target's directory: a
// short name whatever the length of the target's own (a name made longer
// than the target's could pass the longest a directory allows, and the file
// would then be written in place), easy to recognise if a killed run leaves
// one behind.
constexpr std::size_t kTempNameSize = 4096 + 48;
constexpr int kTempAttempts = 16;

struct FdClose {
    int fd = -1;
    ~FdClose() {
        if (fd >= 0) ::close(fd);
    }
};

// The whole of a regular file, at most ICON_PNG_MAX_FILE_BYTES. The file is
// opened without blocking so that a FIFO with no writer cannot hang us; only
// a regular file is read.
[[nodiscard]] int read_whole(const char *path, CPtr<uint8_t> *bytes, std::size_t *size) {
    FdClose file;
    file.fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file.fd < 0) return ICON_ERR_OPEN;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return ICON_ERR_OPEN;
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > ICON_PNG_MAX_FILE_BYTES)
        return ICON_ERR_FORMAT;
    const auto expected = static_cast<std::size_t>(st.st_size);
    // One byte more than the file is said to hold, so that an empty file
    // still gets storage and growth while reading is seen.
    CPtr<uint8_t> buffer(static_cast<uint8_t *>(std::malloc(expected + 1)));
    if (!buffer) return ICON_ERR_MEMORY;
    std::size_t got = 0;
    while (got < expected) {
        const ssize_t n = ::read(file.fd, buffer.get() + got, expected - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return ICON_ERR_READ;
        if (n == 0) break;  // shrank while we read: what is there is the file
        got += static_cast<std::size_t>(n);
    }
    *bytes = std::move(buffer);
    *size = got;
    return ICON_OK;
}

// Writes the whole of bytes with plain write calls, no stdio stream: a
// stream would ask the descriptor for its flags and its block size and
// split a large picture into a buffer's worth and the rest.
[[nodiscard]] bool write_all(int fd, const uint8_t *bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes and closes; both results count (a full disk may show only at close).
[[nodiscard]] int write_and_close(int fd, const uint8_t *bytes, std::size_t size) {
    int status = write_all(fd, bytes, size) ? ICON_OK : ICON_ERR_WRITE;
    if (::close(fd) != 0) status = ICON_ERR_WRITE;
    return status;
}

// True when path may be replaced by renaming a new file over it: it names
// nothing yet, or a regular file with one link that we could write anyway.
// A rename over a device node, a FIFO or a symbolic link would replace the
// node itself, and one over a multi-link file would split its links.
[[nodiscard]] bool replaceable(const char *path, struct stat *existing, bool *exists) {
    *exists = false;
    if (path[0] == '\0') return false;
    if (::lstat(path, existing) != 0) return errno == ENOENT;
    *exists = true;
    if (!S_ISREG(existing->st_mode) || existing->st_nlink != 1) return false;
    return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// A new temporary file beside path, carrying the old file's permission bits;
// -1 when none could be made.
[[nodiscard]] int open_temporary(const char *path, const struct stat *existing, bool exists,
                                 char *name) {
    const char *slash = std::strrchr(path, '/');
    const int directory = slash == nullptr ? 0 : static_cast<int>(slash - path) + 1;
    const long pid = static_cast<long>(::getpid());
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        const int n = std::snprintf(name, kTempNameSize, "%.*s.iconlib-%ld-%d.tmp", directory, path,
                                    pid, attempt);
        if (n < 0 || static_cast<std::size_t>(n) >= kTempNameSize) return -1;
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (exists && ::fchmod(fd, existing->st_mode & 07777) != 0) { /* keep the default */
        }
        return fd;
    }
    return -1;
}

// The name of a temporary file beside path for the given attempt; false
// when it does not fit.
[[nodiscard]] bool temporary_name(const char *path, int attempt, char *name) {
    const char *slash = std::strrchr(path, '/');
    const int directory = slash == nullptr ? 0 : static_cast<int>(slash - path) + 1;
    const int n = std::snprintf(name, kTempNameSize, "%.*s.iconlib-%ld-%d.tmp", directory, path,
                                static_cast<long>(::getpid()), attempt);
    return n >= 0 && static_cast<std::size_t>(n) < kTempNameSize;
}

// The picture written whole into an unnamed file beside path, then named:
// a new name in one change of the directory, with no look-up before it (a
// look-up of a name not yet there waits on the directory's lock like a
// change, and many processes writing into one directory meet there). A name
// that is taken is replaced as below, by the same file linked under a
// temporary name and renamed over it, when the old file may be replaced.
// ICON_OK or ICON_ERR_WRITE when that settled it; -1 when the file must be
// written the other way (no unnamed files here, a name that may not be
// replaced, a rename refused).
[[nodiscard]] int save_unnamed(const char *path, const uint8_t *bytes, std::size_t size) {
    FdClose file;
    file.fd = iconlib::open_unnamed(path);
    if (file.fd < 0) return -1;
    if (!write_all(file.fd, bytes, size)) return ICON_ERR_WRITE;
    if (iconlib::name_unnamed(file.fd, path)) return ICON_OK;
    if (errno != EEXIST) return -1;
    struct stat existing {};
    bool exists = false;
    if (!replaceable(path, &existing, &exists) || !exists) return -1;
    if (::fchmod(file.fd, existing.st_mode & 07777) != 0) { /* keep the default */
    }
    char temp_name[kTempNameSize];
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        if (!temporary_name(path, attempt, temp_name)) return -1;
        if (iconlib::name_unnamed(file.fd, temp_name)) {
            if (std::rename(temp_name, path) == 0) return ICON_OK;
            ::unlink(temp_name);
            return -1;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

[[nodiscard]] int save_bytes(const char *path, const uint8_t *bytes, std::size_t size) {
    if (path[0] != '\0') {
        const int unnamed = save_unnamed(path, bytes, size);
        if (unnamed != -1) return unnamed;
    }
    struct stat existing {};
    bool exists = false;
    char temp_name[kTempNameSize];
    if (replaceable(path, &existing, &exists)) {
        const int fd = open_temporary(path, &existing, exists, temp_name);
        if (fd >= 0) {
            const int status = write_and_close(fd, bytes, size);
            if (status == ICON_OK && std::rename(temp_name, path) == 0) return ICON_OK;
            ::unlink(temp_name);
            if (status != ICON_OK) return status;
            // The rename was refused where writing in place may be allowed.
        }
    }
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return ICON_ERR_OPEN;
    return write_and_close(fd, bytes, size);
}

}  // namespace

extern "C" {

int icon_png_read_file(const char *path, uint8_t **rgba, int32_t *width, int32_t *height) {
    return icon_png_read_file_stream(path, rgba, width, height, nullptr, nullptr);
}

int icon_png_read_file_stream(const char *path, uint8_t **rgba, int32_t *width, int32_t *height,
                              uint8_t **png, uint32_t *png_size) {
    if (path == nullptr || rgba == nullptr || width == nullptr || height == nullptr ||
        (png != nullptr && png_size == nullptr))
        return ICON_ERR_OPEN;
    CPtr<uint8_t> bytes;
    std::size_t size = 0;
    int status = read_whole(path, &bytes, &size);
    if (status != ICON_OK) return status;
    int32_t w = 0, h = 0;
    status = iconlib::png::read_size(bytes.get(), size, &w, &h);
    if (status != ICON_OK) return status;
    if (shorter_than_its_rows(bytes.get(), size, w, h)) return ICON_ERR_READ;
    CPtr<uint8_t> picture(static_cast<uint8_t *>(
        std::malloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * kChannels)));
    if (!picture) return ICON_ERR_MEMORY;
    status = iconlib::png::decode(bytes.get(), size, picture.get(), w, h);
    if (status != ICON_OK) return status;
    if (png != nullptr) {
        // At most ICON_PNG_MAX_FILE_BYTES, so the size fits.
        *png = bytes.release();
        *png_size = static_cast<uint32_t>(size);
    }
    *rgba = picture.release();
    *width = w;
    *height = h;
    return ICON_OK;
}

int icon_png_write_stream(const char *path, const uint8_t *png, uint32_t size) {
    if (path == nullptr || (png == nullptr && size > 0)) return ICON_ERR_OPEN;
    return save_bytes(path, png, size);
}

int icon_png_write_file(const char *path, const uint8_t *rgba, int32_t width, int32_t height) {
    if (path == nullptr) return ICON_ERR_OPEN;
    uint8_t *stream = nullptr;
    uint32_t size = 0;
    const int status = icon_png_codec()->encode(rgba, width, height, &stream, &size);
    if (status != ICON_OK) return status;
    const CPtr<uint8_t> owned(stream);
    return save_bytes(path, owned.get(), size);
}

const char *icon_png_status_text(int status) {
    switch (status) {
        case ICON_OK:
            return "ok";
        case ICON_ERR_OPEN:
            return "cannot open";
        case ICON_ERR_WRITE:
            return "cannot write";
        case ICON_ERR_READ:
            return "cut short";
        case ICON_ERR_FORMAT:
            return "not a PNG picture of 1 to 8192 pixels a side";
        case ICON_ERR_MEMORY:
            return "out of memory";
        default:
            return icon_status_text(status);
    }
}

}  // extern "C"

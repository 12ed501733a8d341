// A new file written whole before it gets its name, in one change of its
// directory: the system's unnamed files (O_TMPFILE, Linux 3.11 and later, on
// the file systems that have them) are made in the target's directory,
// written, and only then linked under the target's name, which must name
// nothing. The way round, a temporary file created beside the target and
// renamed over it, changes the directory twice, and many processes writing
// into one directory wait on its lock for each change.
//
// Header-only, so that the PNG library and the programs use the same code
// whether the core library is static or shared.
#ifndef ICONLIB_IMAGE_NEW_FILE_HPP
#define ICONLIB_IMAGE_NEW_FILE_HPP

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace iconlib {

// An unnamed file open for writing in the directory of path (everything up
// to its last '/', or the working directory), with the permission bits a
// plain create gives (0666 less the umask); -1 where the system or the file
// system has none (the caller then goes the other way).
[[nodiscard]] inline int open_unnamed(const char *path) noexcept {
#if defined(O_TMPFILE) && defined(__linux__)
    const char *slash = std::strrchr(path, '/');
    char directory[PATH_MAX];
    if (slash == nullptr) {
        std::memcpy(directory, ".", 2);
    } else if (slash == path) {
        std::memcpy(directory, "/", 2);
    } else {
        const auto length = static_cast<std::size_t>(slash - path);
        if (length >= sizeof directory) return -1;
        std::memcpy(directory, path, length);
        directory[length] = '\0';
    }
    return ::open(directory, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
#else
    static_cast<void>(path);
    return -1;
#endif
}

// Gives the unnamed file fd the name path through its name under /proc,
// which any process may link; false when refused (errno says why).
[[nodiscard]] inline bool name_unnamed_through_proc(int fd, const char *path) noexcept {
#if defined(O_TMPFILE) && defined(__linux__)
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    return ::linkat(AT_FDCWD, self, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0;
#else
    static_cast<void>(fd);
    static_cast<void>(path);
    errno = ENOSYS;
    return false;
#endif
}

// Gives the unnamed file fd the name path, which must name nothing: false
// when that is refused (the name came into being meanwhile, EEXIST, or the
// process cannot see its descriptors under /proc); the file then stays
// unnamed and goes away with its descriptor. Linking the descriptor itself
// (AT_EMPTY_PATH) takes a privilege (CAP_DAC_READ_SEARCH) and is tried
// first: it saves a walk through /proc.
[[nodiscard]] inline bool name_unnamed(int fd, const char *path) noexcept {
#if defined(O_TMPFILE) && defined(__linux__)
    if (::linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
#endif
    return name_unnamed_through_proc(fd, path);
}

// How write_unnamed ended.
enum class UnnamedEnd {
    Done,         // the file is whole under path
    Failed,       // a write or the sync failed: nothing was made
    Unavailable,  // no unnamed file, or it could not be named: nothing was made
};

// Writes size bytes as a new file under path (which names nothing) through
// an unnamed file, synced first when sync is set.
[[nodiscard]] inline UnnamedEnd write_unnamed(const char *path, const uint8_t *bytes,
                                              std::size_t size, bool sync) noexcept {
    const int fd = open_unnamed(path);
    if (fd < 0) return UnnamedEnd::Unavailable;
    bool written = true;
    while (written && size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        written = n > 0;
        if (written) {
            bytes += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    if (written && sync && ::fsync(fd) != 0) written = false;
    UnnamedEnd end = UnnamedEnd::Failed;
    if (written) end = name_unnamed(fd, path) ? UnnamedEnd::Done : UnnamedEnd::Unavailable;
    // Everything was written before the name was given. The file systems
    // with unnamed files are local ones, where a close reports nothing the
    // writes did not (network file systems, whose close may, have none).
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return end;
}

}  // namespace iconlib

#endif

#include "file_access.hpp"

#include "new_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace iconlib {
namespace {

#ifdef PATH_MAX
constexpr std::size_t kPathMax = PATH_MAX;
#else
constexpr std::size_t kPathMax = 4096;
#endif

// Temporary files are ".iconlib-" + six letters + ".tmp" in the target's
// directory: 19 characters whatever the target is called, well inside the
// 255 that one name in a directory may have.
constexpr char kTempPrefix[] = ".iconlib-";
constexpr char kTempSuffix[] = ".tmp";
constexpr std::size_t kTempLetters = 6;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kAlphabetSize = sizeof kAlphabet - 1;
// The target's directory part (shorter than any path the system opens) and
// the temporary name with its terminating zero.
constexpr std::size_t kTempNameSize =
    kPathMax + sizeof kTempPrefix + kTempLetters + sizeof kTempSuffix;
// Names are picked at random and created exclusively; a clash picks again.
constexpr int kTempAttempts = 64;

// One step of the splitmix64 generator: spreads the bits of a seed that
// differs little between calls (time, process, attempt) over all 64.
[[nodiscard]] uint64_t mix(uint64_t x) noexcept {
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

[[nodiscard]] uint64_t seed_for(const void *where, int attempt) noexcept {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed =
        static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    seed ^= static_cast<uint64_t>(::getpid()) << 40;
    seed ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(where));
    return mix(seed + static_cast<uint64_t>(attempt));
}

// A temporary file being written, and its name.
struct TempFile {
    std::FILE *file = nullptr;
    char name[kTempNameSize] = {};
};

// Puts the name of a fresh temporary file beside path into temp->name:
// path's directory part (everything up to its last '/'), then the short
// name. False when the directory part leaves no room.
[[nodiscard]] bool name_temporary(const char *path, int attempt, TempFile *temp) noexcept {
    const char *slash = std::strrchr(path, '/');
    const std::size_t directory = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    if (directory + sizeof kTempPrefix + kTempLetters + sizeof kTempSuffix > sizeof temp->name)
        return false;
    char *out = temp->name;
    std::memcpy(out, path, directory);
    out += directory;
    std::memcpy(out, kTempPrefix, sizeof kTempPrefix - 1);
    out += sizeof kTempPrefix - 1;
    uint64_t bits = seed_for(temp, attempt);
    for (std::size_t i = 0; i < kTempLetters; ++i, bits /= kAlphabetSize)
        *out++ = kAlphabet[bits % kAlphabetSize];
    std::memcpy(out, kTempSuffix, sizeof kTempSuffix);  // with its zero
    return true;
}

// True when path may be replaced by renaming a new file over it: it names
// nothing yet, or a regular file with one link that we could write anyway
// (a rename must not succeed where writing in place would be refused).
// *existing receives the old file's status when there is one. lstat, not
// stat: a symbolic link is written through, never replaced.
[[nodiscard]] bool replaceable(const char *path, struct stat *existing, bool *exists) noexcept {
    *exists = false;
    // The empty name names nothing, yet no file can be made under it: a
    // temporary file would land in the working directory and never be
    // renamed.
    if (path[0] == '\0') return false;
    if (::lstat(path, existing) != 0) return errno == ENOENT;
    *exists = true;
    if (!S_ISREG(existing->st_mode) || existing->st_nlink != 1) return false;
    return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

// A new temporary file beside path, with the old file's owner, group and
// permission bits when there is one (a new name gets what creating it in
// place would give: 0666 less the umask). False when none can be made, or
// none with the old file's owner and group.
[[nodiscard]] bool open_temporary(const char *path, const struct stat *existing,
                                  TempFile *temp) noexcept {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        if (!name_temporary(path, attempt, temp)) return false;
        const int fd = ::open(temp->name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (existing != nullptr) {
            // The new file must have the old one's owner and group, or the
            // rename would hand the file to whoever saved it (a member of a
            // shared file's group would lock its owner out of a file of mode
            // 0660). Only root, or the owner for a group of its own, may set
            // them: when the new file cannot take them, the old file is
            // written in place, which keeps them. The chown comes first
            // because it can clear set-id bits.
            static_cast<void>(::fchown(fd, existing->st_uid, existing->st_gid));
            struct stat made {};
            if (::fstat(fd, &made) != 0 || made.st_uid != existing->st_uid ||
                made.st_gid != existing->st_gid) {
                ::close(fd);
                ::unlink(temp->name);
                return false;
            }
            if (::fchmod(fd, existing->st_mode & 07777) != 0) { /* keep the default */
            }
        }
        temp->file = ::fdopen(fd, "wb");
        if (temp->file == nullptr) {
            ::close(fd);
            ::unlink(temp->name);
            return false;
        }
        return true;
    }
    return false;
}

// Writes the contents and closes the file. A write error may show only when
// the buffers reach the disk: the save is done only once the flush and the
// close succeeded. A temporary file is also synced, so that the rename can
// never put in place a file whose data is not yet on the disk.
[[nodiscard]] int write_and_close(std::FILE *file, SaveWriter write, void *context,
                                  SaveFailures failures, bool sync) noexcept {
    int status = write(context, file);
    const auto failed = [&status, &failures] {
        if (status == 0) status = failures.write_failed;
    };
    if (std::fflush(file) != 0 || std::ferror(file) != 0) failed();
    if (sync && status == 0 && ::fsync(::fileno(file)) != 0) failed();
    if (std::fclose(file) != 0) failed();
    return status;
}

[[nodiscard]] bool readable_kind(mode_t mode) noexcept {
    return S_ISREG(mode) || S_ISCHR(mode) || S_ISBLK(mode);
}

}  // namespace

std::FILE *open_for_reading(const char *path) noexcept {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer (and
    // that of a serial line from waiting for its carrier); O_NOCTTY keeps a
    // terminal from becoming the process's controlling terminal.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !readable_kind(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE *file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
}

ReadEnd read_rest(std::FILE *file, const uint8_t *head, std::size_t head_size, std::size_t limit,
                  ReadBytes *buffer) noexcept {
    // A stream of unknown size starts with this much room and doubles it.
    constexpr std::size_t kFirstRoom = 64 * 1024;
    if (head_size > limit) head_size = limit;
    // What a regular file still holds, and one byte more to see its end
    // without another allocation.
    std::size_t room = kFirstRoom;
    struct stat st {};
    const off_t at = ::ftello(file);
    if (::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode) && at >= 0)
        room = st.st_size > at && static_cast<uint64_t>(st.st_size - at) < SIZE_MAX - 1
                   ? static_cast<std::size_t>(st.st_size - at) + 1
                   : 1;
    room = head_size + room < head_size || head_size + room > limit ? limit : head_size + room;
    if (room < 1) room = 1;
    CPtr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(room)));
    if (!bytes) return ReadEnd::NoMemory;
    if (head_size > 0) std::memcpy(bytes.get(), head, head_size);
    std::size_t size = head_size;
    ReadEnd end = ReadEnd::Done;
    while (size < limit) {
        if (size == room) {
            const std::size_t grown_room = room > limit - room ? limit : 2 * room;
            void *grown = std::realloc(bytes.get(), grown_room);
            if (grown == nullptr) return ReadEnd::NoMemory;
            bytes.release();
            bytes.reset(static_cast<uint8_t *>(grown));
            room = grown_room;
        }
        const std::size_t got = std::fread(bytes.get() + size, 1, room - size, file);
        size += got;
        if (size < room) {
            if (std::ferror(file)) end = ReadEnd::Failed;
            break;
        }
    }
    buffer->bytes = std::move(bytes);
    buffer->size = size;
    buffer->capacity = room;
    return end;
}

namespace {

// Writes a new file under path, which names nothing, as an unnamed file
// named once whole and synced. True when that settled the save (*status
// says how: 0, the writer's status or failures.write_failed); false when
// the system gives no unnamed file or it could not be named, having made
// nothing.
[[nodiscard]] bool save_unnamed(const char *path, SaveWriter write, void *context,
                                SaveFailures failures, int *status) noexcept {
    const int fd = open_unnamed(path);
    if (fd < 0) return false;
    std::FILE *file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        return false;
    }
    int result = write(context, file);
    if (result == 0 &&
        (std::fflush(file) != 0 || std::ferror(file) != 0 || ::fsync(::fileno(file)) != 0))
        result = failures.write_failed;
    bool settled = true;
    if (result == 0) settled = name_unnamed(::fileno(file), path);
    std::fclose(file);  // after the sync: nothing left to lose
    *status = result;
    return settled;
}

}  // namespace

int save_replacing(const char *path, SaveWriter write, void *context, SaveFailures failures,
                   NewName new_name) noexcept {
    struct stat existing {};
    bool exists = false;
    TempFile temp;
    if (new_name == NewName::Unnamed && replaceable(path, &existing, &exists) && !exists) {
        int status = 0;
        if (save_unnamed(path, write, context, failures, &status)) return status;
    }
    if (replaceable(path, &existing, &exists) &&
        open_temporary(path, exists ? &existing : nullptr, &temp)) {
        const int status = write_and_close(temp.file, write, context, failures, true);
        if (status == 0 && std::rename(temp.name, path) == 0) return 0;
        ::unlink(temp.name);
        if (status != 0) return status;
        // A rename may be refused where writing in place is allowed (another
        // owner's file in a sticky directory, a file mounted over): the old
        // file is still whole, so it is written in place like any file that
        // cannot be replaced.
        std::FILE *file = std::fopen(path, "wb");
        if (file == nullptr) return failures.write_failed;
        return write_and_close(file, write, context, failures, false);
    }
    std::FILE *file = std::fopen(path, "wb");
    if (file == nullptr) return failures.not_created;
    return write_and_close(file, write, context, failures, false);
}

}  // namespace iconlib

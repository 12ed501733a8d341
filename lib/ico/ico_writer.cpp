// The ICO writer: header, directory, then every image's data block, then the
// header and directory once more with the blocks' real locations.
//
// A save never destroys the file it replaces when it can help it: an existing
// regular file (one link, not a symbolic link) or a new name is written as a
// temporary file beside the target and renamed over it only after every
// write, the flush and the close succeeded. Devices, FIFOs, symbolic links and
// multi-link files are written in place, as is any target beside which no
// temporary file can be made; a rename would replace the device node or the
// link, or split the hard links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "../image/c_resources.hpp"
#include "../image/icon_document.h"
#include "ico_bytes.hpp"
#include "ico_file.h"
#include "ico_layout.h"
#include "ico_planes.h"
#include "ico_validate.hpp"

using namespace iconlib::ico;

namespace {

constexpr int kTempAttempts = 64;
// Room for the target's name and a ".<pid>-<n>.tmp" suffix.
constexpr std::size_t kTempNameSize = ICON_FILENAME_MAX + 48;

[[nodiscard]] bool write_all(std::FILE *file, const void *bytes, std::size_t size) {
    return std::fwrite(bytes, size, 1, file) == 1;
}

[[nodiscard]] bool write_file_header(std::FILE *file, const IconFileHeader &nh) {
    uint8_t raw[ICO_FILE_HEADER_SIZE];
    encode_file_header(nh, raw);
    return write_all(file, raw, sizeof raw);
}

[[nodiscard]] bool write_dir_entry(std::FILE *file, const IconDirEntry &ih) {
    uint8_t raw[ICO_DIR_ENTRY_SIZE];
    encode_dir_entry(ih, raw);
    return write_all(file, raw, sizeof raw);
}

[[nodiscard]] bool is_image(const IconImage *record) {
    return record != nullptr && record->index != -1;
}

// Steps of the save after the file is open: header, directory with
// placeholder locations, the data blocks, and the header and directory again.
[[nodiscard]] int write_document(IconDocument *document, std::FILE *file) {
    IconImage *head = &document->head;
    document->nh.Reserved = 0;
    document->nh.ResCount = static_cast<uint16_t>(icon_count(head));
    const int is_cursor = document->nh.ResType == kResTypeCursor;

    if (!write_file_header(file, document->nh)) return ICON_ERR_WRITE;
    for (IconImage *image = head->next; is_image(image); image = image->next) {
        ico_refresh_headers(image, is_cursor);
        if (!write_dir_entry(file, image->ih)) return ICON_ERR_WRITE;
    }
    for (IconImage *image = head->next; is_image(image); image = image->next) {
        const int status = ico_write_image(image, file);
        if (status != ICON_OK) return status;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) return ICON_ERR_WRITE;
    if (!write_file_header(file, document->nh)) return ICON_ERR_WRITE;
    for (IconImage *image = head->next; is_image(image); image = image->next)
        if (!write_dir_entry(file, image->ih)) return ICON_ERR_WRITE;
    return ICON_OK;
}

// Writes the document and closes the file. A write error may show only when
// the buffers reach the disk: a save is done only once the flush and the
// close succeeded.
[[nodiscard]] int write_and_close(IconDocument *document, std::FILE *file) {
    int status = write_document(document, file);
    if (std::fflush(file) != 0 && status == ICON_OK) status = ICON_ERR_WRITE;
    if (std::fclose(file) != 0 && status == ICON_OK) status = ICON_ERR_WRITE;
    return status;
}

// Where the save goes: a temporary file to be renamed over path, or path
// itself written in place.
struct Target {
    std::FILE *file = nullptr;
    bool temporary = false;
    char temp_name[kTempNameSize] = {};
};

// True when path may be replaced by renaming a new file over it: it names
// nothing yet, or a regular file with one link that we could write anyway
// (a rename must not succeed where writing in place would be refused).
// *existing receives the old file's status when there is one.
[[nodiscard]] bool replaceable(const char *path, struct stat *existing, bool *exists) {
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

// A new temporary file beside path, with the old file's owner and
// permission bits when there is one (a new name gets what creating it in
// place would give: 0666 less the umask). False when none can be made.
[[nodiscard]] bool open_temporary(const char *path, const struct stat *existing, bool exists,
                                  Target *target) {
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        const int n = std::snprintf(target->temp_name, sizeof target->temp_name, "%s.%ld-%d.tmp",
                                    path, static_cast<long>(::getpid()), attempt);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof target->temp_name) return false;
        const int fd = ::open(target->temp_name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        if (exists) {
            // Best effort: only the owner or root may give the file away;
            // the chown comes first because it can clear set-id bits.
            if (::fchown(fd, existing->st_uid, existing->st_gid) != 0) { /* keep ours */
            }
            if (::fchmod(fd, existing->st_mode & 07777) != 0) { /* keep the default */
            }
        }
        target->file = ::fdopen(fd, "wb");
        if (target->file == nullptr) {
            ::close(fd);
            ::unlink(target->temp_name);
            return false;
        }
        target->temporary = true;
        return true;
    }
    return false;
}

[[nodiscard]] Target open_target(const char *path) {
    Target target;
    struct stat existing {};
    bool exists = false;
    if (replaceable(path, &existing, &exists) && open_temporary(path, &existing, exists, &target))
        return target;
    target.file = std::fopen(path, "wb");
    return target;
}

}  // namespace

extern "C" {

int ico_write_image(IconImage *image, FILE *file) {
    const long position = std::ftell(file);
    if (position < 0 || static_cast<unsigned long>(position) > UINT32_MAX) return ICON_ERR_WRITE;
    image->ih.Location = static_cast<uint32_t>(position);

    // A kept block goes out byte for byte as it was read.
    if (image->kept.bytes != nullptr) {
        const bool written =
            image->kept.size == 0 || write_all(file, image->kept.bytes, image->kept.size);
        return written ? ICON_OK : ICON_ERR_WRITE;
    }

    uint8_t header[ICO_BITMAP_HEADER_SIZE];
    encode_bitmap_header(image->bmih, header);
    if (!write_all(file, header, sizeof header)) return ICON_ERR_WRITE;

    // The palette, then zero entries up to the 2^depth that a reader takes.
    const int b = image->bmih.biBitCount;
    const int32_t count = image->palette.entries == nullptr ? 0 : image->palette.count;
    if (b > kMaxDepth || count > PALETTE_MAX_COLOURS) return ICON_ERR_MEMORY;
    const int32_t padded = colours_for_bits(b);
    const int32_t stored = count > padded ? count : padded;
    uint8_t table[PALETTE_MAX_COLOURS * kPaletteEntrySize] = {};
    for (int32_t i = 0; i < count; ++i)
        encode_palette_entry(image->palette.entries[i], table + i * kPaletteEntrySize);
    const auto entries = static_cast<std::size_t>(stored);
    if (std::fwrite(table, kPaletteEntrySize, entries, file) < entries) return ICON_ERR_WRITE;

    const int status = ico_write_plane(file, image->pixel, b, 0);
    if (status != ICON_OK) return status;
    return ico_write_plane(file, image->pixel, 1, 1);
}

int ico_save(IconDocument *document, const char *path) {
    const std::size_t length = ::strnlen(path, ICON_FILENAME_MAX + 1);
    if (length > ICON_FILENAME_MAX) return ICON_ERR_OPEN;
    Target target = open_target(path);
    if (target.file == nullptr) return ICON_ERR_OPEN;
    std::memcpy(document->filename, path, length + 1);

    int status = write_and_close(document, target.file);
    if (target.temporary) {
        const bool renamed = status == ICON_OK && std::rename(target.temp_name, path) == 0;
        if (!renamed) ::unlink(target.temp_name);
        // A rename may be refused where writing in place is allowed (another
        // owner's file in a sticky directory, a file mounted over): the old
        // file is still whole, so it is written in place like any file that
        // cannot be replaced.
        if (status == ICON_OK && !renamed) {
            std::FILE *file = std::fopen(path, "wb");
            status = file != nullptr ? write_and_close(document, file) : ICON_ERR_WRITE;
        }
    }
    if (status == ICON_OK) document->modified = 0;
    return status;
}

}  // extern "C"

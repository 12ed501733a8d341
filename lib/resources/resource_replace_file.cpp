// icon_resources_replace_file: the memory call between a bounded read of two
// files and a save that replaces the output only once it is whole.
#include <sys/stat.h>

#include <cstdint>

#include "../image/c_resources.hpp"
#include "../image/file_access.hpp"
#include "iconlib/ico_records.h"
#include "iconlib/icon_resources_replace.h"

namespace iconlib::resources {
namespace {

// A PE image addresses at most 4 GB, and so does an ICO file's directory:
// nothing past that is read.
constexpr std::size_t kReadLimit = SIZE_MAX > UINT32_MAX
                                       ? static_cast<std::size_t>(uint64_t{1} << 32)
                                       : SIZE_MAX;
// Permission bits the new program takes from the old: read, write and
// execute for its owner, group and others. Set-id bits are not handed to a
// program that was rewritten.
constexpr mode_t kPermissionBits = 0777;

struct FileBytes {
    ReadBytes read;
    mode_t mode = 0;
};

// The whole file, up to the limit; ICON_OK, ICON_ERR_OPEN or ICON_ERR_MEMORY.
[[nodiscard]] int read_whole(const char *path, FileBytes *file) noexcept {
    FilePtr in(open_for_reading(path));
    if (!in) return ICON_ERR_OPEN;
    struct stat st {};
    if (::fstat(::fileno(in.get()), &st) != 0) return ICON_ERR_OPEN;
    file->mode = st.st_mode;
    const uint8_t none[1] = {0};
    const ReadEnd end = read_rest(in.get(), none, 0, kReadLimit, &file->read);
    if (end == ReadEnd::NoMemory) return ICON_ERR_MEMORY;
    return end == ReadEnd::Done ? ICON_OK : ICON_ERR_OPEN;
}

}  // namespace
}  // namespace iconlib::resources

extern "C" int icon_resources_replace_file(const char *program, const char *icon, const char *name,
                                           int32_t language, uint32_t options, const char *out,
                                           int32_t *reason) {
    using namespace iconlib;
    using namespace iconlib::resources;
    if (reason != nullptr) *reason = ICON_REPLACE_DONE;
    if (program == nullptr || icon == nullptr) return ICON_ERR_OPEN;
    FileBytes old_program, icon_file;
    if (const int read = read_whole(program, &old_program); read != ICON_OK) {
        if (reason != nullptr && read == ICON_ERR_MEMORY) *reason = ICON_REPLACE_NO_MEMORY;
        return read;
    }
    if (const int read = read_whole(icon, &icon_file); read != ICON_OK) {
        if (reason != nullptr && read == ICON_ERR_MEMORY) *reason = ICON_REPLACE_NO_MEMORY;
        return read;
    }
    uint8_t *bytes = nullptr;
    std::size_t size = 0;
    const int replaced = icon_resources_replace(old_program.read.bytes.get(), old_program.read.size,
                                                icon_file.read.bytes.get(), icon_file.read.size,
                                                name, language, options, &bytes, &size, reason);
    if (replaced != ICON_OK) return replaced;
    CPtr<uint8_t> owned(bytes);
    const mode_t mode = old_program.mode & kPermissionBits;
    auto write = [&owned, size, mode](std::FILE *file) -> int {
        // The new file takes the program's permission bits; a device or the
        // like written in place keeps its own.
        struct stat st {};
        if (::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode))
            static_cast<void>(::fchmod(::fileno(file), mode));
        return std::fwrite(owned.get(), 1, size, file) == size ? 0 : ICON_ERR_WRITE;
    };
    return save_replacing(out != nullptr ? out : program, write,
                          SaveFailures{ICON_ERR_OPEN, ICON_ERR_WRITE});
}

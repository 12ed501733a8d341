#include "iconlib/palette_file.h"

#include <cstdio>
#include <cstring>

#include "../records/byte_order.hpp"
#include "c_resources.hpp"
#include "file_access.hpp"
#include "iconlib/image_records.hpp"
#include "palette_bytes.hpp"

using iconlib::FilePtr;

namespace {

// The 23 characters of the magic and their terminating zero, compared whole.
constexpr char kMagic[] = "Glyphsmith Palette File";
constexpr std::size_t kMagicSize = sizeof kMagic;
static_assert(kMagicSize == 24, "the magic with its zero is 24 bytes");
constexpr std::size_t kEntrySize = iconlib::kPaletteEntrySize;
using iconlib::kEmptyPalette;
// Entries are encoded through a fixed buffer of this many at a time.
constexpr std::size_t kChunk = PALETTE_MAX_COLOURS;

[[nodiscard]] bool write_entries(std::FILE *file, Palette palette) {
    if (palette.entries == nullptr || palette.count <= 0) return true;
    uint8_t raw[kChunk * kEntrySize];
    const auto total = static_cast<std::size_t>(palette.count);
    for (std::size_t done = 0; done < total;) {
        const std::size_t n = total - done < kChunk ? total - done : kChunk;
        for (std::size_t i = 0; i < n; ++i) {
            iconlib::encode_palette_entry(palette.entries[done + i], raw + i * kEntrySize);
        }
        if (std::fwrite(raw, kEntrySize, n, file) < n) return false;
        done += n;
    }
    return true;
}

}  // namespace

extern "C" {

Palette palette_file_read(const char *path) {
    // A FIFO, a directory or a socket is refused before anything is read.
    FilePtr file(iconlib::open_for_reading(path));
    if (!file) return kEmptyPalette;
    uint8_t magic[kMagicSize];
    if (std::fread(magic, 1, kMagicSize, file.get()) != kMagicSize ||
        std::memcmp(magic, kMagic, kMagicSize) != 0)
        return kEmptyPalette;
    uint8_t raw_count[4];
    if (std::fread(raw_count, 1, sizeof raw_count, file.get()) != sizeof raw_count)
        return kEmptyPalette;
    // palette_new refuses a count of 0, above 256 or negative: the count is
    // bounded before it sizes anything.
    Palette palette = palette_new(iconlib::get_i32(raw_count));
    if (palette.entries == nullptr) return kEmptyPalette;
    uint8_t raw[PALETTE_MAX_COLOURS * kEntrySize];
    const auto count = static_cast<std::size_t>(palette.count);
    if (std::fread(raw, kEntrySize, count, file.get()) != count) {
        palette_free(palette);
        return kEmptyPalette;
    }
    for (std::size_t i = 0; i < count; ++i)
        palette.entries[i] = iconlib::decode_palette_entry(raw + i * kEntrySize);
    return palette;
}

int palette_file_write(const char *path, Palette palette) {
    // Written beside the old file and renamed over it only when complete: a
    // failed write leaves the old palette as it was.
    auto write = [palette](std::FILE *file) {
        uint8_t count[4];
        iconlib::put_i32(count, palette.count);
        const bool ok = std::fwrite(kMagic, kMagicSize, 1, file) == 1 &&
                        std::fwrite(count, sizeof count, 1, file) == 1 &&
                        write_entries(file, palette);
        return ok ? 0 : 1;
    };
    return iconlib::save_replacing(path, write, iconlib::SaveFailures{1, 1}) == 0 ? 1 : 0;
}

}  // extern "C"

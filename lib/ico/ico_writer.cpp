// The ICO writer: header, directory, then every image's data block, then the
// header and directory once more with the blocks' real locations.
//
// A save never destroys the file it replaces when it can help it: it goes
// through save_replacing, which writes a temporary file beside the target and
// renames it over the target only once the whole file is written.
#include <climits>
#include <cstdio>
#include <cstring>

#include "../image/file_access.hpp"
#include "../image/icon_document.h"
#include "../image/image_records.hpp"
#include "../image/rgba_cells.hpp"
#include "ico_bytes.hpp"
#include "ico_file.h"
#include "ico_layout.h"
#include "ico_planes.h"
#include "ico_validate.hpp"

using namespace iconlib::ico;

namespace {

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

// Steps of the save after the file is open: header, directory with
// placeholder locations, the data blocks, and the header and directory again.
[[nodiscard]] int write_document(IconDocument *document, std::FILE *file) {
    IconImage *head = &document->head;
    document->nh.Reserved = 0;
    document->nh.ResCount = static_cast<uint16_t>(icon_count(head));
    const int is_cursor = document->nh.ResType == kResTypeCursor;

    if (!write_file_header(file, document->nh)) return ICON_ERR_WRITE;
    for (IconImage *image = head->next; iconlib::is_list_image(image); image = image->next) {
        ico_refresh_headers(image, is_cursor);
        if (!write_dir_entry(file, image->ih)) return ICON_ERR_WRITE;
    }
    for (IconImage *image = head->next; iconlib::is_list_image(image); image = image->next) {
        const int status = ico_write_image(image, file);
        if (status != ICON_OK) return status;
    }
    if (std::fseek(file, 0, SEEK_SET) != 0) return ICON_ERR_WRITE;
    if (!write_file_header(file, document->nh)) return ICON_ERR_WRITE;
    for (IconImage *image = head->next; iconlib::is_list_image(image); image = image->next)
        if (!write_dir_entry(file, image->ih)) return ICON_ERR_WRITE;
    return ICON_OK;
}

// A true-colour image's planes: the colour rows bottom first, each pixel as
// blue, green, red, alpha; then the AND mask rows, a bit set where alpha is 0,
// so that a reader drawing by the mask alone still sees the transparency.
[[nodiscard]] int write_rgba_planes(std::FILE *file, const PixelMatrix &m) {
    uint8_t row[4 * iconlib::kRgbaMaxSide];
    const uint32_t mask_stride = row_stride(m.width, 1);
    for (int32_t y = m.height - 1; y >= 0; --y) {
        uint8_t *px = row;
        for (int32_t x = 0; x < m.width; ++x, px += 4) {
            const auto v = static_cast<uint32_t>(m.cols[x][y]);
            put_u32(px, v);  // little-endian 0xAARRGGBB: B, G, R, A
        }
        if (!write_all(file, row, 4u * static_cast<std::size_t>(m.width))) return ICON_ERR_WRITE;
    }
    for (int32_t y = m.height - 1; y >= 0; --y) {
        std::memset(row, 0, mask_stride);
        for (int32_t x = 0; x < m.width; ++x)
            if (iconlib::cell_alpha(m.cols[x][y]) == 0)
                row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
        if (!write_all(file, row, mask_stride)) return ICON_ERR_WRITE;
    }
    return ICON_OK;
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
    if (iconlib::is_rgba(image)) return write_rgba_planes(file, image->pixel);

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
    // The name is taken once a file is open under it.
    auto write = [document, path, length](std::FILE *file) {
        std::memcpy(document->filename, path, length + 1);
        return write_document(document, file);
    };
    const int status =
        iconlib::save_replacing(path, write, iconlib::SaveFailures{ICON_ERR_OPEN, ICON_ERR_WRITE});
    if (status == ICON_OK) document->modified = 0;
    return status;
}

}  // extern "C"

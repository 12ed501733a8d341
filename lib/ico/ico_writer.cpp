// The ICO writer. A document is laid out in memory whole: header, directory
// with every block's location, then every image's data block. ico_save_memory
// gives those bytes to the caller; ico_save writes them through
// save_replacing, which writes a temporary file beside the target and renames
// it over the target only once the whole file is written, so a failed save
// never destroys the file it replaces when it can help it.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../image/c_resources.hpp"
#include "../image/file_access.hpp"
#include "../image/rgba_cells.hpp"
#include "../records/ico_record_sizes.hpp"
#include "ico_bytes.hpp"
#include "ico_validate.hpp"
#include "iconlib/ico_file.h"
#include "iconlib/ico_layout.h"
#include "iconlib/ico_planes.h"
#include "iconlib/icon_document.h"
#include "iconlib/image_records.hpp"

using iconlib::CPtr;
using iconlib::is_list_image;
using namespace iconlib::ico;

namespace {

// How a palette image's block is stored: its depth, its palette padded to
// the 2^depth entries a reader takes, and its two planes.
struct PaletteBlock {
    int bits;
    int32_t count;   // palette entries held
    int32_t stored;  // entries written
    uint64_t colour_size, mask_size;

    [[nodiscard]] uint64_t size() const {
        return ICO_BITMAP_HEADER_SIZE + uint64_t{kPaletteEntrySize} * stored + colour_size +
               mask_size;
    }
};

[[nodiscard]] bool has_matrix(const PixelMatrix &m) {
    return m.cols != nullptr && m.width > 0 && m.height > 0;
}

// The layout of a palette image's block from its bmih and palette as they
// stand; ICON_ERR_MEMORY when no block can hold them (over 8 bits, or over
// 256 colours).
[[nodiscard]] int palette_block(const IconImage &image, PaletteBlock *block) {
    const int b = image.bmih.biBitCount;
    const int32_t count = image.palette.entries == nullptr ? 0 : image.palette.count;
    if (b > kMaxDepth || count > PALETTE_MAX_COLOURS) return ICON_ERR_MEMORY;
    const int32_t padded = colours_for_bits(b);
    block->bits = b;
    block->count = count;
    block->stored = count > padded ? count : padded;
    const PixelMatrix &m = image.pixel;
    const bool sides = m.width > 0 && m.height > 0;
    block->colour_size = sides ? uint64_t{ico_plane_size(m, b)} : 0;
    block->mask_size = sides ? uint64_t{ico_plane_size(m, 1)} : 0;
    return ICON_OK;
}

// A true-colour image's block: the header, the colour rows bottom first with
// each pixel as blue, green, red, alpha, then the AND mask rows, a bit set
// where alpha is 0, so that a reader drawing by the mask alone still sees
// the transparency. No colour table.
[[nodiscard]] uint64_t rgba_block_size(const PixelMatrix &m) {
    if (!has_matrix(m)) return ICO_BITMAP_HEADER_SIZE;
    return ICO_BITMAP_HEADER_SIZE + uint64_t{ico_plane_size(m, iconlib::kRgbaBits)} +
           uint64_t{ico_plane_size(m, 1)};
}

void encode_rgba_block(const IconImage &image, uint8_t *out) {
    encode_bitmap_header(image.bmih, out);
    out += ICO_BITMAP_HEADER_SIZE;
    const PixelMatrix &m = image.pixel;
    if (!has_matrix(m)) return;
    // Alpha 0 throughout is taken for no alpha at all, and the picture drawn
    // by its mask, every bit of it set: the colour under it would invert the
    // screen, so it is written as 0 and nothing shows.
    bool any_alpha = false;
    for (int32_t x = 0; x < m.width && !any_alpha; ++x)
        for (int32_t y = 0; y < m.height && !any_alpha; ++y)
            any_alpha = iconlib::cell_alpha(m.cols[x][y]) != 0;
    for (int32_t y = m.height - 1; y >= 0; --y)
        for (int32_t x = 0; x < m.width; ++x, out += 4)
            put_u32(out, any_alpha ? static_cast<uint32_t>(m.cols[x][y])
                                   : 0u);  // 0xAARRGGBB: B, G, R, A
    const uint32_t mask_stride = row_stride(m.width, 1);
    for (int32_t y = m.height - 1; y >= 0; --y, out += mask_stride) {
        std::memset(out, 0, mask_stride);
        for (int32_t x = 0; x < m.width; ++x)
            if (iconlib::cell_alpha(m.cols[x][y]) == 0)
                out[x / 8] = static_cast<uint8_t>(out[x / 8] | (0x80u >> (x % 8)));
    }
}

// The size of an image's block as written; ICON_OK or ICON_ERR_MEMORY.
[[nodiscard]] int block_size(const IconImage &image, uint64_t *size) {
    if (image.kept.bytes != nullptr) {
        *size = image.kept.size;
        return ICON_OK;
    }
    if (iconlib::is_rgba(&image)) {
        *size = rgba_block_size(image.pixel);
        return ICON_OK;
    }
    PaletteBlock block{};
    const int status = palette_block(image, &block);
    if (status == ICON_OK) *size = block.size();
    return status;
}

// Writes an image's block at out, which has room for block_size bytes.
void encode_block(const IconImage &image, uint8_t *out) {
    // A kept block goes out byte for byte as it was read.
    if (image.kept.bytes != nullptr) {
        if (image.kept.size > 0) std::memcpy(out, image.kept.bytes, image.kept.size);
        return;
    }
    if (iconlib::is_rgba(&image)) {
        encode_rgba_block(image, out);
        return;
    }
    PaletteBlock block{};
    if (palette_block(image, &block) != ICON_OK) return;  // sized by block_size first
    encode_bitmap_header(image.bmih, out);
    out += ICO_BITMAP_HEADER_SIZE;
    // The palette, then zero entries up to the 2^depth that a reader takes.
    const std::size_t table = std::size_t{kPaletteEntrySize} * block.stored;
    std::memset(out, 0, table);
    for (int32_t i = 0; i < block.count; ++i)
        encode_palette_entry(image.palette.entries[i], out + i * kPaletteEntrySize);
    out += table;
    // Planes of a matrix without cells are zero; the pack clears its own.
    const auto colour = static_cast<std::size_t>(block.colour_size);
    const auto mask = static_cast<std::size_t>(block.mask_size);
    std::memset(out, 0, colour + mask);
    if (!has_matrix(image.pixel)) return;
    pack_colour_plane(out, image.pixel, block.bits);
    pack_mask_plane(out + colour, image.pixel);
}

// The whole file of a document: every image's headers refreshed as the save
// does it, each block placed after the directory in list order. Nothing in
// the document changes until the storage is there: the layout is worked out
// on copies of the headers first.
[[nodiscard]] int encode_document(IconDocument *document, CPtr<uint8_t> *bytes, std::size_t *size) {
    IconImage *head = &document->head;
    const int is_cursor = document->nh.ResType == kResTypeCursor;
    const auto count = static_cast<uint64_t>(icon_count(head));
    uint64_t total = ICO_FILE_HEADER_SIZE + count * ICO_DIR_ENTRY_SIZE;
    for (IconImage *image = head->next; is_list_image(image); image = image->next) {
        // A location is 32 bits.
        if (total > UINT32_MAX) return ICON_ERR_WRITE;
        IconImage refreshed = *image;
        ico_refresh_headers(&refreshed, is_cursor);
        uint64_t block = 0;
        const int status = block_size(refreshed, &block);
        if (status != ICON_OK) return status;
        total += block;
    }
    if (total > SIZE_MAX) return ICON_ERR_MEMORY;
    CPtr<uint8_t> out(static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(total))));
    if (!out) return ICON_ERR_MEMORY;

    document->nh.Reserved = 0;
    document->nh.ResCount = static_cast<uint16_t>(count);
    encode_file_header(document->nh, out.get());
    uint8_t *entry = out.get() + ICO_FILE_HEADER_SIZE;
    uint64_t at = ICO_FILE_HEADER_SIZE + count * ICO_DIR_ENTRY_SIZE;
    for (IconImage *image = head->next; is_list_image(image); image = image->next) {
        ico_refresh_headers(image, is_cursor);
        image->ih.Location = static_cast<uint32_t>(at);
        encode_dir_entry(image->ih, entry);
        entry += ICO_DIR_ENTRY_SIZE;
        encode_block(*image, out.get() + at);
        uint64_t block = 0;
        static_cast<void>(block_size(*image, &block));
        at += block;
    }
    *bytes = std::move(out);
    *size = static_cast<std::size_t>(total);
    return ICON_OK;
}

}  // namespace

extern "C" {

int ico_write_image(IconImage *image, FILE *file) {
    const long position = std::ftell(file);
    if (position < 0 || static_cast<unsigned long>(position) > UINT32_MAX) return ICON_ERR_WRITE;
    image->ih.Location = static_cast<uint32_t>(position);
    if (image->kept.bytes != nullptr) {
        const bool written =
            image->kept.size == 0 || std::fwrite(image->kept.bytes, image->kept.size, 1, file) == 1;
        return written ? ICON_OK : ICON_ERR_WRITE;
    }
    uint64_t size = 0;
    const int status = block_size(*image, &size);
    if (status != ICON_OK) return status;
    CPtr<uint8_t> block(static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(size))));
    if (!block) return ICON_ERR_MEMORY;
    encode_block(*image, block.get());
    return std::fwrite(block.get(), static_cast<std::size_t>(size), 1, file) == 1 ? ICON_OK
                                                                                  : ICON_ERR_WRITE;
}

int ico_save_memory(IconDocument *document, uint8_t **data, size_t *size) {
    *data = nullptr;
    *size = 0;
    CPtr<uint8_t> bytes;
    std::size_t length = 0;
    const int status = encode_document(document, &bytes, &length);
    if (status != ICON_OK) return status;
    *data = bytes.release();
    *size = length;
    return ICON_OK;
}

void icon_bytes_free(uint8_t *data) {
    std::free(data);
}

int ico_save(IconDocument *document, const char *path) {
    const std::size_t length = ::strnlen(path, ICON_FILENAME_MAX + 1);
    if (length > ICON_FILENAME_MAX) return ICON_ERR_OPEN;
    // The name is taken once a file is open under it.
    auto write = [document, path, length](std::FILE *file) -> int {
        std::memcpy(document->filename, path, length + 1);
        CPtr<uint8_t> bytes;
        std::size_t size = 0;
        const int status = encode_document(document, &bytes, &size);
        if (status != ICON_OK) return status;
        return std::fwrite(bytes.get(), size, 1, file) == 1 ? ICON_OK : ICON_ERR_WRITE;
    };
    const int status =
        iconlib::save_replacing(path, write, iconlib::SaveFailures{ICON_ERR_OPEN, ICON_ERR_WRITE});
    if (status == ICON_OK) document->modified = 0;
    return status;
}

}  // extern "C"

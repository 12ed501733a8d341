// The ICO reader. It reads bytes in memory: ico_load_memory takes a caller's
// buffer, ico_load reads the file whole (bounded) and hands its bytes on, and
// ico_read_image reads one entry's block from a file. Every number the bytes
// give is checked before it sizes an allocation or an offset:
//   - ResCount sizes the directory, which must lie within the bytes after the
//     header (at most 65535 x 16 bytes, 1 MB); entries are decoded in place;
//   - a palette entry's Width and Height size the image (each at most 255)
//     and biBitCount its palette, refused above 8 bits before any power of two
//     is taken; so one image never asks for more than 255 x 255 pixels and
//     256 colours;
//   - at most 126 images are kept: a 127th entry is checked as far as its
//     bitmap header and then refused without being built, so one load never
//     holds more than 126 images of 255 x 255, whatever the file claims;
//   - Location is only ever an offset into the bytes; what follows it is
//     taken in order and each part asks for exactly the bytes the headers
//     imply, so bytes that end early give a short part, never a read past
//     them;
//   - a block kept as stored (a PNG stream, a bitmap deeper than 8 bits or
//     with a side of 256 or more) is measured first, from its headers or its chunk
//     heads, and copied into storage of at most what the bytes hold after
//     Location: the bytes back every byte kept, once per entry (entries may
//     share a block, so a load holds at most 126 times the bytes).
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../image/c_resources.hpp"
#include "../image/file_access.hpp"
#include "../records/ico_record_sizes.hpp"
#include "ico_bytes.hpp"
#include "ico_kept.hpp"
#include "ico_planes_internal.hpp"
#include "ico_validate.hpp"
#include "iconlib/ico_file.h"
#include "iconlib/ico_planes.h"
#include "iconlib/icon_document.h"
#include "iconlib/icon_image.h"
#include "iconlib/image_records.hpp"

using iconlib::CPtr;
using iconlib::FilePtr;
using iconlib::ImagePtr;
using namespace iconlib::ico;

namespace {

// An executable begins with the letters M and Z.
constexpr uint8_t kExecutableMagic[2] = {0x4D, 0x5A};

// No byte past this offset can matter to a load: a Location is 32 bits and
// no block is kept longer than 2^32 - 1 bytes. A file is read this far at
// most, whatever it holds (a device may never end).
constexpr uint64_t kFurthestByte = uint64_t{UINT32_MAX} + UINT32_MAX;

// The whole input: size bytes at data.
struct Span {
    const uint8_t *data;
    std::size_t size;

    // How many bytes there are from offset on (0 past the end).
    [[nodiscard]] uint64_t from(uint64_t offset) const { return offset < size ? size - offset : 0; }
    [[nodiscard]] const uint8_t *at(uint64_t offset) const { return data + offset; }
};

// What an entry's block holds, judged by its first bytes.
enum class BlockKind { Palette, KeptBitmap, KeptPng };

// The start of an entry's block: the PNG signature, or a 40-byte bitmap
// header, whose depth and sides decide whether a palette image can hold it.
struct BlockStart {
    BlockKind kind = BlockKind::Palette;
    uint8_t raw[ICO_BITMAP_HEADER_SIZE] = {};
    BitmapInfoHeader header{};
};

// True for a bitmap the library keeps as stored rather than reading it into
// a palette image: a true-colour depth, or at a palette depth a 256-pixel
// side or a picture past 256 a side whose colours both the entry's size and
// the bytes there (available from its Location on) hold; a palette image
// can have neither. raw is the 40-byte header. Counting only what is there
// keeps a save of the image a load of the same kind.
[[nodiscard]] bool is_kept_bitmap(const BitmapInfoHeader &h, const uint8_t *raw,
                                  uint32_t bytes_in_res, uint64_t available) {
    if (h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32) return true;
    if (h.biBitCount > kMaxDepth) return false;
    if (h.biWidth == kMaxKeptSide || h.biHeight == 2 * kMaxKeptSide) return true;
    const uint64_t held = available < bytes_in_res ? available : bytes_in_res;
    const BitmapLayout l = inspect_bitmap(raw, ICO_BITMAP_HEADER_SIZE, held);
    return l.picture && (l.width > kMaxKeptSide || l.height > kMaxKeptSide);
}

// Reads the start of the entry's block. A block that starts with the PNG
// signature is a PNG stream however short it is; any other block needs its
// whole 40-byte bitmap header. A palette block is checked that an image can
// hold what entry and header describe. ICON_OK, ICON_ERR_READ or
// ICON_ERR_MEMORY (a depth that no kind of image takes).
[[nodiscard]] int read_block_start(const IconDirEntry &entry, Span bytes, BlockStart *start) {
    const uint64_t there = bytes.from(entry.Location);
    const auto got =
        static_cast<std::size_t>(there < sizeof start->raw ? there : sizeof start->raw);
    if (got > 0) std::memcpy(start->raw, bytes.at(entry.Location), got);
    if (is_png_block(start->raw, got)) {
        start->kind = BlockKind::KeptPng;
        return ICON_OK;
    }
    if (got != sizeof start->raw) return ICON_ERR_READ;
    start->header = decode_bitmap_header(start->raw);
    if (is_kept_bitmap(start->header, start->raw, entry.BytesInRes, there)) {
        start->kind = BlockKind::KeptBitmap;
        return ICON_OK;
    }
    return check_image_shape(entry, start->header);
}

// Copies a kept block into a new image: its extent as its headers give it,
// never more than the bytes hold from Location. A block that the bytes cut
// short is kept as far as it goes, with status ICON_ERR_READ. Null with
// *status ICON_ERR_MEMORY.
[[nodiscard]] IconImage *read_kept_image(const IconDirEntry &entry, Span bytes,
                                         const BlockStart &start, int *status) {
    const uint64_t available = bytes.from(entry.Location);
    uint64_t extent = 0;
    bool cut_short = false;
    // The bytes already looked at to tell the kind always belong to the
    // block, whatever the directory says of its size.
    uint64_t least = kPngSignatureSize;
    if (start.kind == BlockKind::KeptPng) {
        const PngExtent png = walk_png(bytes.at(entry.Location), available);
        extent = png.extent;
        cut_short = png.cut_short;
    } else {
        least = ICO_BITMAP_HEADER_SIZE;
        extent = inspect_bitmap(start.raw, sizeof start.raw, entry.BytesInRes).extent;
    }
    if (extent < least) extent = least;
    uint64_t take = extent;
    if (take > available) take = available;
    // The record counts a block in 32 bits.
    if (take > UINT32_MAX) take = UINT32_MAX;
    if (take < extent) cut_short = true;

    CPtr<uint8_t> kept(static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(take))));
    IconImage *image = kept ? icon_new(0, 0, 0) : nullptr;
    if (image == nullptr) {
        *status = ICON_ERR_MEMORY;
        return nullptr;
    }
    std::memcpy(kept.get(), bytes.at(entry.Location), static_cast<std::size_t>(take));
    image->ih = entry;
    if (start.kind == BlockKind::KeptBitmap) image->bmih = start.header;
    image->status = cut_short ? ICON_ERR_READ : ICON_OK;
    image->kept = IconData{kept.release(), static_cast<uint32_t>(take)};
    *status = ICON_OK;
    return image;
}

// Takes the palette's count entries from offset; the whole entries that are
// there are kept, the others stay as created (zero). True when all were.
[[nodiscard]] bool read_palette(Span bytes, uint64_t offset, Palette palette) {
    if (palette.count <= 0) return true;
    const auto wanted = static_cast<uint64_t>(palette.count);
    uint64_t got = bytes.from(offset) / kPaletteEntrySize;
    if (got > wanted) got = wanted;
    for (uint64_t i = 0; i < got; ++i)
        palette.entries[i] = decode_palette_entry(bytes.at(offset + i * kPaletteEntrySize));
    return got == wanted;
}

// The palette image of one entry whose block start has been read.
[[nodiscard]] IconImage *read_palette_image(const IconDirEntry &entry, Span bytes,
                                            const BitmapInfoHeader &header, int *status) {
    // Depth checked before: at most 8 bits, so at most 256 colours.
    const int32_t colours = colours_for_bits(header.biBitCount);
    IconImage *image = icon_new(entry.Width, entry.Height, colours);
    if (image == nullptr) {
        *status = ICON_ERR_MEMORY;
        return nullptr;
    }
    *status = ICON_OK;
    image->status = ICON_OK;
    image->ih = entry;
    image->bmih = header;

    // The parts follow in order: the palette 40 bytes after Location
    // whatever biSize says, then the colour plane, then the mask, both laid
    // out by the entry's Width and Height.
    const uint64_t palette_at = uint64_t{entry.Location} + ICO_BITMAP_HEADER_SIZE;
    if (!read_palette(bytes, palette_at, image->palette)) {
        image->status = ICON_ERR_READ;
        return image;
    }
    if (check_bitmap_header(entry, header) != ICON_OK) image->status = ICON_WARN_HEADER;
    if (check_palette(image->palette) != ICON_OK) image->status = ICON_WARN_PALETTE;

    const uint64_t planes_at = palette_at + static_cast<uint64_t>(colours) * kPaletteEntrySize;
    const uint64_t there = bytes.from(planes_at);
    const int planes = read_planes(there > 0 ? bytes.at(planes_at) : nullptr, there, image->pixel,
                                   header.biBitCount);
    if (planes != ICON_OK) image->status = planes;
    return image;
}

// The image of one entry, as ico_read_image describes it.
[[nodiscard]] IconImage *read_image(const IconDirEntry &entry, Span bytes, int *status) {
    BlockStart start;
    *status = read_block_start(entry, bytes, &start);
    if (*status != ICON_OK) return nullptr;
    if (start.kind != BlockKind::Palette) return read_kept_image(entry, bytes, start, status);
    return read_palette_image(entry, bytes, start.header, status);
}

// What a 127th entry would give: the status its reading would fail with
// before the image exists, else ICON_ERR_FORMAT (a document holds 126).
[[nodiscard]] int refuse_extra_image(const IconDirEntry &entry, Span bytes) {
    BlockStart start;
    const int status = read_block_start(entry, bytes, &start);
    return status != ICON_OK ? status : ICON_ERR_FORMAT;
}

// Whether the first bytes of a file shorter than its header already rule
// out an icon or cursor file: the Reserved word is 0 and ResType 1 or 2, so
// bytes 0, 1 and 3 are 0 and byte 2 is 1 or 2. Only bytes it has are judged:
// a file that stops inside a header that could still be one is cut short.
[[nodiscard]] bool short_header_ruled_out(Span bytes) {
    constexpr std::size_t kTypeLow = 2;
    for (std::size_t i = 0; i < bytes.size && i < 4; ++i) {
        const uint8_t b = bytes.data[i];
        if (i == kTypeLow ? b != kResTypeIcon && b != kResTypeCursor : b != 0) return true;
    }
    return false;
}

// Header, directory and images into a document that was just reset.
[[nodiscard]] int read_document(IconDocument *document, Span bytes) {
    if (bytes.size < ICO_FILE_HEADER_SIZE)
        return short_header_ruled_out(bytes) ? ICON_ERR_FORMAT : ICON_ERR_READ;
    document->nh = decode_file_header(bytes.data);
    const int header_status = check_file_header(document->nh);
    if (header_status != ICON_OK) return header_status;

    const std::size_t count = document->nh.ResCount;
    if (bytes.from(ICO_FILE_HEADER_SIZE) < uint64_t{count} * ICO_DIR_ENTRY_SIZE)
        return ICON_ERR_READ;
    int32_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const IconDirEntry entry =
            decode_dir_entry(bytes.at(ICO_FILE_HEADER_SIZE + i * ICO_DIR_ENTRY_SIZE));
        if (kept >= ICON_MAX_IMAGES) return refuse_extra_image(entry, bytes);
        int status = ICON_OK;
        ImagePtr image(read_image(entry, bytes, &status));
        if (!image) return status;
        if (!icon_insert_after(image.get(), document->head.prev)) return ICON_ERR_FORMAT;
        image.release();  // the document owns it now
        ++kept;
    }
    return ICON_OK;
}

void reset_as_icon(IconDocument *document) {
    icon_doc_reset(document, kResTypeIcon);
}

[[nodiscard]] bool is_executable(Span bytes) {
    return bytes.size >= sizeof kExecutableMagic &&
           std::memcmp(bytes.data, kExecutableMagic, sizeof kExecutableMagic) == 0;
}

// The load of bytes, the name aside: an executable leaves the document
// untouched, anything else replaces its contents (reset as an icon document
// on failure).
[[nodiscard]] int load_bytes(IconDocument *document, Span bytes) {
    if (is_executable(bytes)) return ICON_ERR_EXECUTABLE;
    icon_doc_reset(document, 0);
    const int status = read_document(document, bytes);
    if (status != ICON_OK) reset_as_icon(document);
    return status;
}

// The most a read may take: kFurthestByte, or what memory can address.
[[nodiscard]] constexpr std::size_t read_limit(uint64_t wanted) {
    return wanted < SIZE_MAX ? static_cast<std::size_t>(wanted) : SIZE_MAX;
}

// Reads a file for ico_load: its header first, and the rest only when the
// header is one that a load goes on from (so a device that never ends, such
// as /dev/zero, is refused by its first bytes), then everything up to the
// furthest byte a load can look at. A file that stops at its header leaves
// buffer empty and its bytes in head. ICON_OK, ICON_ERR_READ or
// ICON_ERR_MEMORY.
[[nodiscard]] int read_file_bytes(std::FILE *file, uint8_t (&head)[ICO_FILE_HEADER_SIZE],
                                  std::size_t *head_size, iconlib::ReadBytes *buffer) {
    *head_size = std::fread(head, 1, sizeof head, file);
    if (*head_size < sizeof head)
        return std::ferror(file) && !is_executable(Span{head, *head_size}) ? ICON_ERR_READ
                                                                           : ICON_OK;
    if (is_executable(Span{head, *head_size}) ||
        check_file_header(decode_file_header(head)) != ICON_OK)
        return ICON_OK;
    const iconlib::ReadEnd end =
        iconlib::read_rest(file, head, *head_size, read_limit(kFurthestByte), buffer);
    if (end == iconlib::ReadEnd::NoMemory) return ICON_ERR_MEMORY;
    if (end == iconlib::ReadEnd::Failed) return ICON_ERR_READ;
    return ICON_OK;
}

// The most bytes from Location that the block starting with start may use:
// a palette block's header, palette and planes, or for a kept block all
// that a kept block may hold.
[[nodiscard]] uint64_t block_reach(const IconDirEntry &entry, const uint8_t *start,
                                   std::size_t got) {
    if (is_png_block(start, got)) return UINT32_MAX;
    if (got < ICO_BITMAP_HEADER_SIZE) return ICO_BITMAP_HEADER_SIZE;
    const BitmapInfoHeader header = decode_bitmap_header(start);
    // (Whether a large picture's bytes are all there is told once they are
    // read: until then, as far as they may reach.)
    if (is_kept_bitmap(header, start, entry.BytesInRes, UINT32_MAX)) return UINT32_MAX;
    if (check_image_shape(entry, header) != ICON_OK) return ICO_BITMAP_HEADER_SIZE;
    const int b = header.biBitCount;
    return ICO_BITMAP_HEADER_SIZE + uint64_t{kPaletteEntrySize} * colours_for_bits(b) +
           uint64_t{entry.Height} * (row_stride(entry.Width, b) + row_stride(entry.Width, 1));
}

}  // namespace

extern "C" {

IconImage *ico_read_image(const IconDirEntry *entry, FILE *file, int *status) {
    int ignored = ICON_OK;
    if (status == nullptr) status = &ignored;
    // The block is read from the file (its start, then as far as it may
    // reach) and then read from memory as if it stood at offset 0.
    static_assert(sizeof(off_t) >= 8, "large-file offsets");
    if (::fseeko(file, static_cast<off_t>(entry->Location), SEEK_SET) != 0) {
        *status = ICON_ERR_READ;
        return nullptr;
    }
    uint8_t start[ICO_BITMAP_HEADER_SIZE];
    const std::size_t got = std::fread(start, 1, sizeof start, file);
    iconlib::ReadBytes block;
    const iconlib::ReadEnd end =
        iconlib::read_rest(file, start, got, read_limit(block_reach(*entry, start, got)), &block);
    if (end != iconlib::ReadEnd::Done) {
        *status = end == iconlib::ReadEnd::NoMemory ? ICON_ERR_MEMORY : ICON_ERR_READ;
        return nullptr;
    }
    IconDirEntry at_start = *entry;
    at_start.Location = 0;
    IconImage *image = read_image(at_start, Span{block.bytes.get(), block.size}, status);
    if (image != nullptr) image->ih.Location = entry->Location;
    return image;
}

int ico_load_memory(IconDocument *document, const uint8_t *data, size_t size) {
    static const uint8_t kNothing[1] = {0};
    return load_bytes(document,
                      Span{data != nullptr ? data : kNothing, data != nullptr ? size : 0});
}

int ico_load(IconDocument *document, const char *path) {
    const std::size_t length = ::strnlen(path, ICON_FILENAME_MAX + 1);
    if (length > ICON_FILENAME_MAX) {
        reset_as_icon(document);
        return ICON_ERR_OPEN;
    }
    // A FIFO, a directory or a socket is refused before anything is read: a
    // FIFO with no writer would otherwise hold the caller forever.
    FilePtr file(iconlib::open_for_reading(path));
    if (!file) {
        reset_as_icon(document);
        return ICON_ERR_OPEN;
    }
    uint8_t head[ICO_FILE_HEADER_SIZE];
    std::size_t head_size = 0;
    iconlib::ReadBytes bytes;
    const int read = read_file_bytes(file.get(), head, &head_size, &bytes);
    file.reset();
    const Span span = bytes.bytes ? Span{bytes.bytes.get(), bytes.size} : Span{head, head_size};
    if (read == ICON_OK || is_executable(span)) {
        const int status = load_bytes(document, span);
        if (status == ICON_OK) std::memcpy(document->filename, path, length + 1);
        return status;
    }
    reset_as_icon(document);
    return read;
}

}  // extern "C"

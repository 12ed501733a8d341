// The ICO reader. Every number a file gives is checked before it sizes an
// allocation, a seek or a read:
//   - ResCount sizes the directory (at most 65535 x 16 bytes, 1 MB), which is
//     allocated only when the file holds that many bytes after its header;
//   - a palette entry's Width and Height size the image (each at most 255)
//     and biBitCount its palette, refused above 8 bits before any power of two
//     is taken; so one image never asks for more than 255 x 255 pixels and
//     256 colours;
//   - at most 126 images are kept: a 127th entry is checked as far as its
//     bitmap header and then refused without being built, so one load never
//     holds more than 126 images of 255 x 255, whatever the file claims;
//   - Location is only ever a seek target; reads after it are sequential and
//     each asks for exactly the bytes the headers imply, so a short file gives
//     a short read, never a read past what was allocated;
//   - a block kept as stored (a PNG stream, a bitmap deeper than 8 bits or
//     with a 256-pixel side) is measured first, from its headers or its chunk
//     heads, and then read into storage of at most what remains of the file
//     after Location: the file backs every byte asked for, once per entry
//     (entries may share a block, so a load holds at most 126 times the file).
#include <sys/stat.h>
#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../image/c_resources.hpp"
#include "../image/file_access.hpp"
#include "../image/icon_document.h"
#include "../image/icon_image.h"
#include "ico_bytes.hpp"
#include "ico_file.h"
#include "ico_kept.hpp"
#include "ico_planes.h"
#include "ico_planes_internal.hpp"
#include "ico_validate.hpp"

using iconlib::c_calloc;
using iconlib::CPtr;
using iconlib::FilePtr;
using namespace iconlib::ico;

namespace {

// An executable begins with the letters M and Z.
constexpr uint8_t kExecutableMagic[2] = {0x4D, 0x5A};

[[nodiscard]] bool seek_to(std::FILE *file, uint32_t location) {
    // Every 32-bit location is a valid offset where off_t is 64 bits wide.
    static_assert(sizeof(off_t) >= 8, "large-file offsets");
    return ::fseeko(file, static_cast<off_t>(location), SEEK_SET) == 0;
}

struct ImageDeleter {
    void operator()(IconImage *image) const noexcept { icon_free(image); }
};
using ImagePtr = std::unique_ptr<IconImage, ImageDeleter>;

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
// a palette image: a true-colour depth, or a 256-pixel side (which no
// palette image can have) at a palette depth.
[[nodiscard]] bool is_kept_bitmap(const BitmapInfoHeader &h) {
    if (h.biBitCount == 16 || h.biBitCount == 24 || h.biBitCount == 32) return true;
    return h.biBitCount <= kMaxDepth &&
           (h.biWidth == kMaxKeptSide || h.biHeight == 2 * kMaxKeptSide);
}

// Seeks to the entry's block and reads its start. A block that starts with
// the PNG signature is a PNG stream however short it is; any other block
// needs its whole 40-byte bitmap header. A palette block is checked that an
// image can hold what entry and header describe. ICON_OK, ICON_ERR_READ or
// ICON_ERR_MEMORY (a depth that no kind of image takes).
[[nodiscard]] int read_block_start(const IconDirEntry &entry, std::FILE *file, BlockStart *start) {
    if (!seek_to(file, entry.Location)) return ICON_ERR_READ;
    const std::size_t got = std::fread(start->raw, 1, sizeof start->raw, file);
    if (is_png_block(start->raw, got)) {
        start->kind = BlockKind::KeptPng;
        return ICON_OK;
    }
    if (got != sizeof start->raw) return ICON_ERR_READ;
    start->header = decode_bitmap_header(start->raw);
    if (is_kept_bitmap(start->header)) {
        start->kind = BlockKind::KeptBitmap;
        return ICON_OK;
    }
    return check_image_shape(entry, start->header);
}

// How many bytes the file holds from location on; false when it cannot be told.
[[nodiscard]] bool bytes_from(std::FILE *file, uint32_t location, uint64_t *available) {
    if (::fseeko(file, 0, SEEK_END) != 0) return false;
    const off_t end = ::ftello(file);
    if (end < 0) return false;
    const auto size = static_cast<uint64_t>(end);
    *available = size > location ? size - location : 0;
    return true;
}

// False when the file is seen to end before `size` more bytes from where it
// is read now; the position is kept. A stream that cannot tell its size (a
// character device) is given the benefit of the doubt: its reads then say
// how much there was.
[[nodiscard]] bool file_holds(std::FILE *file, uint64_t size) {
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    const off_t at = ::ftello(file);
    if (at < 0) return true;
    const auto end = static_cast<uint64_t>(st.st_size);
    const auto here = static_cast<uint64_t>(at);
    return here <= end && end - here >= size;
}

// The extent of a PNG block, walking its chunk heads in the file.
[[nodiscard]] PngExtent measure_png(std::FILE *file, uint32_t location, uint64_t available) {
    return walk_png_chunks(
        [file, location](uint64_t offset, uint8_t *head) {
            return ::fseeko(file, static_cast<off_t>(location + offset), SEEK_SET) == 0 &&
                   std::fread(head, 8, 1, file) == 1;
        },
        available);
}

// Reads a kept block into a new image: its extent as its headers give it,
// never more than the file holds from Location. A block that the file cuts
// short is kept as far as it goes, with status ICON_ERR_READ. Null with
// *status ICON_ERR_READ or ICON_ERR_MEMORY.
[[nodiscard]] IconImage *read_kept_image(const IconDirEntry &entry, std::FILE *file,
                                         const BlockStart &start, int *status) {
    uint64_t available = 0;
    if (!bytes_from(file, entry.Location, &available)) {
        *status = ICON_ERR_READ;
        return nullptr;
    }
    uint64_t extent = 0;
    bool cut_short = false;
    // The bytes already read to tell the kind always belong to the block,
    // whatever the directory says of its size.
    uint64_t least = kPngSignatureSize;
    if (start.kind == BlockKind::KeptPng) {
        const PngExtent png = measure_png(file, entry.Location, available);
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
    if (take < least) {  // the file changed under the reader
        *status = ICON_ERR_READ;
        return nullptr;
    }

    CPtr<uint8_t> bytes(static_cast<uint8_t *>(std::malloc(static_cast<std::size_t>(take))));
    IconImage *image = bytes ? icon_new(0, 0, 0) : nullptr;
    if (image == nullptr) {
        *status = ICON_ERR_MEMORY;
        return nullptr;
    }
    ImagePtr owner(image);
    if (!seek_to(file, entry.Location)) {
        *status = ICON_ERR_READ;
        return nullptr;
    }
    const std::size_t got = std::fread(bytes.get(), 1, static_cast<std::size_t>(take), file);
    if (got < least) {  // the file changed under the reader
        *status = ICON_ERR_READ;
        return nullptr;
    }
    if (got < take) {
        cut_short = true;
        if (void *fitted = std::realloc(bytes.get(), got)) {
            bytes.release();
            bytes.reset(static_cast<uint8_t *>(fitted));
        }
    }
    image->ih = entry;
    if (start.kind == BlockKind::KeptBitmap) image->bmih = start.header;
    image->status = cut_short ? ICON_ERR_READ : ICON_OK;
    image->kept = IconData{bytes.release(), static_cast<uint32_t>(got)};
    *status = ICON_OK;
    return owner.release();
}

// Reads the palette's count entries in one request; the whole entries that
// arrive are kept, the others stay as created (zero). True when all arrived.
[[nodiscard]] bool read_palette(std::FILE *file, Palette palette) {
    if (palette.count <= 0) return true;
    uint8_t raw[PALETTE_MAX_COLOURS * kPaletteEntrySize];
    const auto wanted = static_cast<std::size_t>(palette.count);
    const std::size_t got = std::fread(raw, kPaletteEntrySize, wanted, file);
    for (std::size_t i = 0; i < got; ++i)
        palette.entries[i] = decode_palette_entry(raw + i * kPaletteEntrySize);
    return got == wanted;
}

// What a 127th entry would give: the status its reading would fail with
// before the image exists, else ICON_ERR_FORMAT (a document holds 126).
[[nodiscard]] int refuse_extra_image(const IconDirEntry &entry, std::FILE *file) {
    BlockStart start;
    const int status = read_block_start(entry, file, &start);
    return status != ICON_OK ? status : ICON_ERR_FORMAT;
}

// Reads header, directory and images into a document that was just reset.
[[nodiscard]] int read_document(IconDocument *document, std::FILE *file) {
    uint8_t raw[ICO_FILE_HEADER_SIZE];
    if (std::fread(raw, sizeof raw, 1, file) != 1) return ICON_ERR_READ;
    document->nh = decode_file_header(raw);
    const int header_status = check_file_header(document->nh);
    if (header_status != ICON_OK) return header_status;

    const std::size_t count = document->nh.ResCount;
    CPtr<uint8_t> directory;
    if (count > 0) {
        if (!file_holds(file, count * ICO_DIR_ENTRY_SIZE)) return ICON_ERR_READ;
        directory = c_calloc<uint8_t>(count * ICO_DIR_ENTRY_SIZE);
        if (!directory) return ICON_ERR_MEMORY;
        if (std::fread(directory.get(), ICO_DIR_ENTRY_SIZE, count, file) < count)
            return ICON_ERR_READ;
    }

    int32_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const IconDirEntry entry = decode_dir_entry(directory.get() + i * ICO_DIR_ENTRY_SIZE);
        if (kept >= ICON_MAX_IMAGES) return refuse_extra_image(entry, file);
        int status = ICON_OK;
        ImagePtr image(ico_read_image(&entry, file, &status));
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

}  // namespace

extern "C" {

IconImage *ico_read_image(const IconDirEntry *entry, FILE *file, int *status) {
    int ignored = ICON_OK;
    if (status == nullptr) status = &ignored;
    BlockStart start;
    *status = read_block_start(*entry, file, &start);
    if (*status != ICON_OK) return nullptr;
    if (start.kind != BlockKind::Palette) return read_kept_image(*entry, file, start, status);
    const BitmapInfoHeader &header = start.header;

    // Depth checked above: at most 8 bits, so at most 256 colours.
    const int32_t colours = colours_for_bits(header.biBitCount);
    IconImage *image = icon_new(entry->Width, entry->Height, colours);
    if (image == nullptr) {
        *status = ICON_ERR_MEMORY;
        return nullptr;
    }
    image->status = ICON_OK;
    image->ih = *entry;
    image->bmih = header;

    // From here on every read is sequential: the palette 40 bytes after
    // Location whatever biSize says, then the colour plane, then the mask,
    // both laid out by the entry's Width and Height.
    if (!read_palette(file, image->palette)) {
        image->status = ICON_ERR_READ;
        return image;
    }
    if (check_bitmap_header(*entry, header) != ICON_OK) image->status = ICON_WARN_HEADER;
    if (check_palette(image->palette) != ICON_OK) image->status = ICON_WARN_PALETTE;

    // The colour plane, then the mask plane (decoded together in one pass).
    const int planes = read_planes(file, image->pixel, header.biBitCount);
    if (planes != ICON_OK) image->status = planes;
    return image;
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
    uint8_t magic[2];
    if (std::fread(magic, 1, sizeof magic, file.get()) == sizeof magic &&
        std::memcmp(magic, kExecutableMagic, sizeof magic) == 0)
        return ICON_ERR_EXECUTABLE;  // the document is not touched
    const bool rewound = std::fseek(file.get(), 0, SEEK_SET) == 0;

    icon_doc_reset(document, 0);
    std::memcpy(document->filename, path, length + 1);
    const int status = rewound ? read_document(document, file.get()) : ICON_ERR_READ;
    if (status != ICON_OK) reset_as_icon(document);
    return status;
}

}  // extern "C"

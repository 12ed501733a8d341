// Apple icon files in and out of memory: the chunk walk, the writer and the
// table of contents. Every length a file gives is checked against the bytes
// there are before anything is copied: the walk counts the chunks first
// (each takes at least its 8-byte header, so there are at most size / 8),
// then copies each one's data, which the file backs byte for byte.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../image/c_resources.hpp"
#include "../image/file_access.hpp"
#include "icns_types.hpp"
#include "iconlib/icon_icns.h"

using namespace iconlib::icns;

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A JPEG 2000 file starts with its signature box; a bare code stream with
// the start-of-code-stream and image-size markers.
constexpr uint8_t kJp2Signature[12] = {0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
constexpr uint8_t kJ2kSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};
constexpr uint8_t kArgbMagic[4] = {'A', 'R', 'G', 'B'};

bool starts_with(const IconData &data, const uint8_t *magic, size_t n) {
    return data.size >= n && std::memcmp(data.bytes, magic, n) == 0;
}

// The sides in a PNG stream's IHDR, which must be the first chunk, 13
// bytes long; {0, 0} when they cannot be read or pass the largest side.
IconSize png_sides(const IconData &data) {
    constexpr uint32_t kIhdrEnd = 8 + 8 + 8;  // signature, chunk head, width and height
    if (data.size < kIhdrEnd) return {0, 0};
    const uint8_t *p = data.bytes + 8;
    if (get_be32(p) != 13 || std::memcmp(p + 4, "IHDR", 4) != 0) return {0, 0};
    const uint32_t w = get_be32(p + 8), h = get_be32(p + 12);
    if (w < 1 || h < 1 || w > ICON_ICNS_MAX_SIDE || h > ICON_ICNS_MAX_SIDE) return {0, 0};
    return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// Whether a PNG stream's chunks (after the signature: a 4-byte big-endian
// length, the type, the data and a 4-byte CRC each) run whole up to an IEND
// chunk within the data.
bool png_reaches_iend(const IconData &data) {
    constexpr uint64_t kChunkFrame = 12;  // length, type, CRC
    uint64_t pos = sizeof kPngSignature;
    while (pos + kChunkFrame <= data.size) {
        const uint8_t *chunk = data.bytes + pos;
        pos += kChunkFrame + get_be32(chunk);
        if (pos > data.size) return false;
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) return true;
    }
    return false;
}

// A chunk's data as a stream type holds it: PNG, JPEG 2000 or unknown.
int32_t stream_kind(const IconData &data) {
    if (starts_with(data, kPngSignature, sizeof kPngSignature)) return ICON_ICNS_PNG;
    if (starts_with(data, kJp2Signature, sizeof kJp2Signature) ||
        starts_with(data, kJ2kSignature, sizeof kJ2kSignature))
        return ICON_ICNS_JPEG2000;
    return ICON_ICNS_OTHER;
}

void release_chunks(IconIcnsChunk *chunks, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) std::free(chunks[k].data.bytes);
    std::free(chunks);
}

// A copy of n bytes in storage of the malloc family (n 0: {null, 0}); false
// for want of storage.
[[nodiscard]] bool copy_bytes(const uint8_t *bytes, size_t n, IconData *out) {
    *out = {nullptr, 0};
    if (n == 0) return true;
    auto *copy = static_cast<uint8_t *>(std::malloc(n));
    if (copy == nullptr) return false;
    std::memcpy(copy, bytes, n);
    *out = {copy, static_cast<uint32_t>(n)};
    return true;
}

// Inserts chunk at position at (0 to count), taking its data.
[[nodiscard]] bool insert_chunk(IconIcns *icns, uint32_t at, const IconIcnsChunk &chunk) {
    auto *grown = static_cast<IconIcnsChunk *>(
        std::realloc(icns->chunks, (size_t{icns->count} + 1) * sizeof(IconIcnsChunk)));
    if (grown == nullptr) return false;
    icns->chunks = grown;
    std::memmove(grown + at + 1, grown + at, (icns->count - at) * sizeof(IconIcnsChunk));
    grown[at] = chunk;
    ++icns->count;
    return true;
}

}  // namespace

namespace iconlib::icns {

void classify(IconIcnsChunk *chunk) {
    chunk->kind = ICON_ICNS_OTHER;
    chunk->width = chunk->height = 0;
    const TypeInfo *info = type_info(chunk->type);
    if (info == nullptr) return;
    int32_t kind = ICON_ICNS_OTHER;
    switch (info->coding) {
        case Coding::Stream:
            kind = stream_kind(chunk->data);
            break;
        case Coding::Argb:
            kind = starts_with(chunk->data, kArgbMagic, sizeof kArgbMagic)
                       ? ICON_ICNS_ARGB
                       : stream_kind(chunk->data);
            break;
        case Coding::Rle24:
            kind = ICON_ICNS_RLE24;
            break;
        case Coding::Mask8:
            kind = ICON_ICNS_MASK8;
            break;
        case Coding::Mono:
            kind = ICON_ICNS_MONO;
            break;
        case Coding::Palette4:
            kind = ICON_ICNS_PALETTE4;
            break;
        case Coding::Palette8:
            kind = ICON_ICNS_PALETTE8;
            break;
        case Coding::Toc:
            kind = ICON_ICNS_TOC;
            break;
        case Coding::Version:
            kind = ICON_ICNS_VERSION;
            break;
        case Coding::Name:
            kind = ICON_ICNS_NAME;
            break;
    }
    chunk->kind = kind;
    if (kind == ICON_ICNS_PNG) {
        const IconSize sides = png_sides(chunk->data);
        chunk->width = sides.width;
        chunk->height = sides.height;
        // A PNG stream is damage when it holds no picture a reader can take
        // (no IHDR of sides 1 to 1024 first), or stops before its IEND
        // chunk: such a chunk draws nothing, and is said to be damaged
        // rather than listed as a whole picture of no size.
        if (chunk->status == ICON_OK && sides.width == 0) chunk->status = ICON_ERR_FORMAT;
        if (chunk->status == ICON_OK && !png_reaches_iend(chunk->data))
            chunk->status = ICON_ERR_READ;
    } else if (kind != ICON_ICNS_OTHER) {
        chunk->width = info->width;
        chunk->height = info->height;
    }
}

int append_owned(IconIcns *icns, uint32_t type, uint8_t *bytes, size_t size) {
    if (size > UINT32_MAX - kHeaderSize) {
        std::free(bytes);
        return ICON_ERR_FORMAT;
    }
    IconIcnsChunk chunk{type, ICON_ICNS_OTHER, 0, 0, ICON_OK, {bytes, static_cast<uint32_t>(size)}};
    classify(&chunk);
    if (!insert_chunk(icns, icns->count, chunk)) {
        std::free(bytes);
        return ICON_ERR_MEMORY;
    }
    return ICON_OK;
}

}  // namespace iconlib::icns

void icon_icns_init(IconIcns *icns) {
    *icns = IconIcns{nullptr, 0, {nullptr, 0}};
}

void icon_icns_free(IconIcns *icns) {
    if (icns == nullptr) return;
    release_chunks(icns->chunks, icns->count);
    std::free(icns->trailing.bytes);
    icon_icns_init(icns);
}

int icon_icns_load_memory(IconIcns *icns, const uint8_t *data, size_t size) {
    icon_icns_free(icns);
    const uint8_t magic[4] = {'i', 'c', 'n', 's'};
    if (size == 0 || data == nullptr) return ICON_ERR_READ;
    if (size < kHeaderSize)
        return std::memcmp(data, magic, size < 4 ? size : 4) == 0 ? ICON_ERR_READ : ICON_ERR_FORMAT;
    if (get_be32(data) != kMagic) return ICON_ERR_FORMAT;
    const uint32_t length = get_be32(data + 4);
    if (length < kHeaderSize) return ICON_ERR_FORMAT;
    // The chunks lie within the length the header gives and the bytes there
    // are; what the file holds past that length is kept as it is.
    const size_t end = length < size ? length : size;

    // The walk, once to count the chunks and once to copy them.
    struct Walk {
        uint32_t count = 0;
        int result = ICON_OK;
    };
    auto walk = [&](IconIcnsChunk *out) -> Walk {
        Walk w;
        size_t pos = kHeaderSize;
        while (pos < end) {
            if (end - pos < kHeaderSize) {
                // A chunk header cut short: by the end of the file, or by a
                // header length that stops inside it.
                w.result = end == size ? ICON_ERR_READ : ICON_ERR_FORMAT;
                break;
            }
            const uint32_t type = get_be32(data + pos);
            const uint32_t chunk_length = get_be32(data + pos + 4);
            if (chunk_length < kHeaderSize) {
                w.result = ICON_ERR_FORMAT;
                break;
            }
            const size_t held = end - pos;
            const bool whole = chunk_length <= held;
            const size_t taken = whole ? chunk_length : held;
            if (out != nullptr) {
                IconIcnsChunk &c = out[w.count];
                c.type = type;
                c.status = whole ? ICON_OK : ICON_ERR_READ;
                if (!copy_bytes(data + pos + kHeaderSize, taken - kHeaderSize, &c.data)) {
                    w.result = ICON_ERR_MEMORY;
                    break;
                }
                classify(&c);
            }
            ++w.count;
            pos += taken;
            if (!whole) {
                w.result = end == size ? ICON_ERR_READ : ICON_ERR_FORMAT;
                break;
            }
        }
        if (w.result == ICON_OK && length > size) w.result = ICON_ERR_READ;
        return w;
    };

    const Walk counted = walk(nullptr);
    IconIcns loaded{nullptr, 0, {nullptr, 0}};
    if (counted.count > 0) {
        loaded.chunks =
            static_cast<IconIcnsChunk *>(std::calloc(counted.count, sizeof(IconIcnsChunk)));
        if (loaded.chunks == nullptr) return ICON_ERR_MEMORY;
        const Walk copied = walk(loaded.chunks);
        if (copied.result == ICON_ERR_MEMORY) {
            release_chunks(loaded.chunks, counted.count);  // calloc'd: unfilled data is null
            return ICON_ERR_MEMORY;
        }
        loaded.count = counted.count;
    }
    if (length < size && !copy_bytes(data + length, size - length, &loaded.trailing)) {
        icon_icns_free(&loaded);
        return ICON_ERR_MEMORY;
    }
    *icns = loaded;
    return counted.result;
}

int icon_icns_load(IconIcns *icns, const char *path) {
    icon_icns_free(icns);
    iconlib::FilePtr file(iconlib::open_for_reading(path));
    if (!file) return ICON_ERR_OPEN;
    // A file's header can give at most 2^32 - 1 bytes; what follows that is
    // read too (it is kept as trailing bytes) up to the same amount again.
    constexpr size_t kMaxRead = size_t{UINT32_MAX} * 2;
    iconlib::CPtr<uint8_t> bytes;
    size_t held = 0, capacity = 0;
    for (;;) {
        if (held == capacity) {
            if (capacity >= kMaxRead) return ICON_ERR_FORMAT;
            const size_t grown = capacity == 0 ? 65536 : capacity * 2;
            auto *more = static_cast<uint8_t *>(std::realloc(bytes.get(), grown));
            if (more == nullptr) return ICON_ERR_MEMORY;
            (void)bytes.release();
            bytes.reset(more);
            capacity = grown;
        }
        const size_t got = std::fread(bytes.get() + held, 1, capacity - held, file.get());
        held += got;
        if (got == 0) break;
    }
    if (std::ferror(file.get())) return ICON_ERR_READ;
    return icon_icns_load_memory(icns, bytes.get(), held);
}

int icon_icns_save_memory(const IconIcns *icns, uint8_t **data, size_t *size) {
    *data = nullptr;
    *size = 0;
    uint64_t length = kHeaderSize;
    for (uint32_t k = 0; k < icns->count; ++k) length += kHeaderSize + icns->chunks[k].data.size;
    if (length > UINT32_MAX) return ICON_ERR_FORMAT;
    const size_t total = static_cast<size_t>(length) + icns->trailing.size;
    auto *out = static_cast<uint8_t *>(std::malloc(total));
    if (out == nullptr) return ICON_ERR_MEMORY;
    put_be32(out, kMagic);
    put_be32(out + 4, static_cast<uint32_t>(length));
    size_t pos = kHeaderSize;
    for (uint32_t k = 0; k < icns->count; ++k) {
        const IconIcnsChunk &c = icns->chunks[k];
        put_be32(out + pos, c.type);
        put_be32(out + pos + 4, kHeaderSize + c.data.size);
        if (c.data.size > 0) std::memcpy(out + pos + kHeaderSize, c.data.bytes, c.data.size);
        pos += kHeaderSize + c.data.size;
    }
    if (icns->trailing.size > 0) std::memcpy(out + pos, icns->trailing.bytes, icns->trailing.size);
    *data = out;
    *size = total;
    return ICON_OK;
}

int icon_icns_save(const IconIcns *icns, const char *path) {
    uint8_t *bytes = nullptr;
    size_t size = 0;
    const int made = icon_icns_save_memory(icns, &bytes, &size);
    if (made != ICON_OK) return made;
    iconlib::CPtr<uint8_t> owned(bytes);
    auto write = [&](std::FILE *file) -> int {
        return std::fwrite(owned.get(), 1, size, file) == size ? 0 : ICON_ERR_WRITE;
    };
    return iconlib::save_replacing(path, write, {ICON_ERR_OPEN, ICON_ERR_WRITE});
}

int icon_icns_append(IconIcns *icns, uint32_t type, const uint8_t *bytes, uint32_t size) {
    if (size > UINT32_MAX - kHeaderSize) return ICON_ERR_FORMAT;
    IconData copy{nullptr, 0};
    if (!copy_bytes(bytes, size, &copy)) return ICON_ERR_MEMORY;
    return append_owned(icns, type, copy.bytes, copy.size);
}

int icon_icns_set_toc(IconIcns *icns) {
    const uint32_t toc_type = ICON_ICNS_TYPE('T', 'O', 'C', ' ');
    uint32_t at = icns->count;
    for (uint32_t k = 0; k < icns->count && at == icns->count; ++k)
        if (icns->chunks[k].type == toc_type) at = k;
    const uint32_t listed = icns->count - (at == icns->count ? 0 : 1);
    // Each entry is a type and the chunk's length with its header.
    IconData table{nullptr, 0};
    if (listed > 0) {
        table.bytes = static_cast<uint8_t *>(std::malloc(size_t{listed} * kHeaderSize));
        if (table.bytes == nullptr) return ICON_ERR_MEMORY;
        table.size = listed * kHeaderSize;
        size_t pos = 0;
        for (uint32_t k = 0; k < icns->count; ++k) {
            if (k == at) continue;
            put_be32(table.bytes + pos, icns->chunks[k].type);
            put_be32(table.bytes + pos + 4, kHeaderSize + icns->chunks[k].data.size);
            pos += kHeaderSize;
        }
    }
    if (at != icns->count) {
        std::free(icns->chunks[at].data.bytes);
        icns->chunks[at].data = table;
        icns->chunks[at].status = ICON_OK;
        return ICON_OK;
    }
    IconIcnsChunk chunk{toc_type, ICON_ICNS_TOC, 0, 0, ICON_OK, table};
    if (!insert_chunk(icns, 0, chunk)) {
        std::free(table.bytes);
        return ICON_ERR_MEMORY;
    }
    return ICON_OK;
}

IconSize icon_icns_type_size(uint32_t type) {
    const TypeInfo *info = type_info(type);
    return info == nullptr ? IconSize{0, 0} : IconSize{info->width, info->height};
}

void icon_icns_type_name(uint32_t type, char name[5]) {
    for (int k = 0; k < 4; ++k) {
        const auto c = static_cast<unsigned char>(type >> (24 - 8 * k));
        name[k] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    name[4] = '\0';
}

const char *icon_icns_kind_name(int32_t kind) {
    static constexpr const char *kNames[] = {"other",    "png",  "jpeg2000", "rle24",
                                             "mask8",    "argb", "mono",     "palette4",
                                             "palette8", "toc",  "version",  "name"};
    if (kind < 0 || kind >= static_cast<int32_t>(sizeof kNames / sizeof kNames[0])) return "other";
    return kNames[kind];
}

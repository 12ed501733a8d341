// Little-endian byte order and the on-disk form of the three ICO header
// records. Every record moves between memory and a file through these
// helpers, field by field, so nothing depends on the host's byte order or on
// how the compiler packs a struct.
#ifndef ICONLIB_ICO_ICO_BYTES_HPP
#define ICONLIB_ICO_ICO_BYTES_HPP

#include <cstddef>
#include <cstdint>

#include "../image/palette_bytes.hpp"
#include "../records/byte_order.hpp"
#include "../records/ico_record_sizes.hpp"
#include "iconlib/ico_records.h"
#include "iconlib/palette.h"

namespace iconlib::ico {

// The in-memory records carry exactly the fields of the file records, in file
// order and with the file's widths; these pins make a packing surprise fail
// the build rather than corrupt a file.
static_assert(sizeof(IconFileHeader) == ICO_FILE_HEADER_SIZE, "file header is 6 bytes");
static_assert(sizeof(IconDirEntry) == ICO_DIR_ENTRY_SIZE, "directory entry is 16 bytes");
static_assert(sizeof(BitmapInfoHeader) == ICO_BITMAP_HEADER_SIZE, "bitmap header is 40 bytes");
static_assert(sizeof(PaletteEntry) == 4, "a colour-table entry is 4 bytes");
static_assert(offsetof(IconDirEntry, hs) == 4 && offsetof(IconDirEntry, BytesInRes) == 8 &&
                  offsetof(IconDirEntry, Location) == 12,
              "directory entry layout");
static_assert(offsetof(BitmapInfoHeader, biPlanes) == 12 &&
                  offsetof(BitmapInfoHeader, biBitCount) == 14 &&
                  offsetof(BitmapInfoHeader, biCompression) == 16 &&
                  offsetof(BitmapInfoHeader, biClrImportant) == 36,
              "bitmap header layout");

// A colour-table entry is stored as in a palette file.
using iconlib::decode_palette_entry;
using iconlib::encode_palette_entry;
using iconlib::kPaletteEntrySize;
// The deepest colour plane a palette image can have: 2^8 = 256 colours.
constexpr int kMaxDepth = 8;

using iconlib::get_i32;
using iconlib::get_u16;
using iconlib::get_u32;
using iconlib::put_i32;
using iconlib::put_u16;
using iconlib::put_u32;

[[nodiscard]] inline IconFileHeader decode_file_header(const uint8_t *p) {
    return IconFileHeader{get_u16(p), get_u16(p + 2), get_u16(p + 4)};
}
inline void encode_file_header(const IconFileHeader &h, uint8_t *p) {
    put_u16(p, h.Reserved);
    put_u16(p + 2, h.ResType);
    put_u16(p + 4, h.ResCount);
}

[[nodiscard]] inline IconDirEntry decode_dir_entry(const uint8_t *p) {
    return IconDirEntry{
        p[0],           p[1],           p[2], p[3], IconHotspot{get_u16(p + 4), get_u16(p + 6)},
        get_u32(p + 8), get_u32(p + 12)};
}
inline void encode_dir_entry(const IconDirEntry &e, uint8_t *p) {
    p[0] = e.Width;
    p[1] = e.Height;
    p[2] = e.ColourCount;
    p[3] = e.Reserved;
    put_u16(p + 4, e.hs.x);
    put_u16(p + 6, e.hs.y);
    put_u32(p + 8, e.BytesInRes);
    put_u32(p + 12, e.Location);
}

[[nodiscard]] inline BitmapInfoHeader decode_bitmap_header(const uint8_t *p) {
    return BitmapInfoHeader{get_u32(p),      get_i32(p + 4),  get_i32(p + 8),  get_u16(p + 12),
                            get_u16(p + 14), get_u32(p + 16), get_u32(p + 20), get_i32(p + 24),
                            get_i32(p + 28), get_u32(p + 32), get_u32(p + 36)};
}
inline void encode_bitmap_header(const BitmapInfoHeader &h, uint8_t *p) {
    put_u32(p, h.biSize);
    put_i32(p + 4, h.biWidth);
    put_i32(p + 8, h.biHeight);
    put_u16(p + 12, h.biPlanes);
    put_u16(p + 14, h.biBitCount);
    put_u32(p + 16, h.biCompression);
    put_u32(p + 20, h.biSizeImage);
    put_i32(p + 24, h.biXPelsPerMeter);
    put_i32(p + 28, h.biYPelsPerMeter);
    put_u32(p + 32, h.biClrUsed);
    put_u32(p + 36, h.biClrImportant);
}

// A stored scan line is a whole number of 32-bit words: floor((w x b + 31) /
// 32), in unsigned 32-bit arithmetic as the format defines it. Row stride in
// bytes is 4 times this.
[[nodiscard]] constexpr uint32_t row_words(int32_t width, int bits) {
    return (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 31u) / 32u;
}
[[nodiscard]] constexpr uint32_t row_stride(int32_t width, int bits) {
    return 4u * row_words(width, bits);
}

}  // namespace iconlib::ico

#endif

// The chunk types of Apple icon files the library knows, in one table: what
// each holds and the sides it stands for.
#ifndef ICONLIB_ICNS_ICNS_TYPES_HPP
#define ICONLIB_ICNS_ICNS_TYPES_HPP

#include <cstddef>
#include <cstdint>

#include "iconlib/icon_icns.h"

namespace iconlib::icns {

// How a type's data is coded. Picture types that may hold one of several
// codings (ic04 holds ARGB runs or a PNG stream; ic08 a PNG or a JPEG 2000
// stream) are told apart by their first bytes.
enum class Coding {
    Stream,    // a PNG or JPEG 2000 stream
    Argb,      // "ARGB" and four planes by runs, or a stream
    Rle24,     // three planes by runs (or unpacked), alpha from the mask type
    Mask8,     // one byte of alpha a pixel
    Mono,      // 1 bit a pixel, then a 1-bit mask of the same size
    Palette4,  // 4 bits a pixel, mask from the 1-bit type of the same size
    Palette8,  // 8 bits a pixel, likewise
    Toc,
    Version,
    Name,
};

struct TypeInfo {
    uint32_t type;
    Coding coding;
    int32_t width, height;
    // The chunk that completes this one: the alpha of a 24-bit type, the
    // 1-bit mask of a 4- or 8-bit type; 0 for none.
    uint32_t mask;
    // Bytes before the planes: it32's data starts with four zero bytes.
    uint32_t skip;
};

constexpr uint32_t T(const char (&c)[5]) {
    return ICON_ICNS_TYPE(c[0], c[1], c[2], c[3]);
}

inline constexpr TypeInfo kTypes[] = {
    // PNG (or JPEG 2000) streams: plain kinds at their size, the "@2x"
    // retina kinds (ic11 to ic14, ic10) at twice the size they stand for.
    {T("icp4"), Coding::Stream, 16, 16, 0, 0},
    {T("icp5"), Coding::Stream, 32, 32, 0, 0},
    {T("icp6"), Coding::Stream, 64, 64, 0, 0},
    {T("ic07"), Coding::Stream, 128, 128, 0, 0},
    {T("ic08"), Coding::Stream, 256, 256, 0, 0},
    {T("ic09"), Coding::Stream, 512, 512, 0, 0},
    {T("ic10"), Coding::Stream, 1024, 1024, 0, 0},
    {T("ic11"), Coding::Stream, 32, 32, 0, 0},
    {T("ic12"), Coding::Stream, 64, 64, 0, 0},
    {T("ic13"), Coding::Stream, 256, 256, 0, 0},
    {T("ic14"), Coding::Stream, 512, 512, 0, 0},
    {T("icsB"), Coding::Stream, 36, 36, 0, 0},
    {T("sb24"), Coding::Stream, 24, 24, 0, 0},
    {T("SB24"), Coding::Stream, 48, 48, 0, 0},
    {T("ic04"), Coding::Argb, 16, 16, 0, 0},
    {T("ic05"), Coding::Argb, 32, 32, 0, 0},
    {T("icsb"), Coding::Argb, 18, 18, 0, 0},
    {T("is32"), Coding::Rle24, 16, 16, T("s8mk"), 0},
    {T("il32"), Coding::Rle24, 32, 32, T("l8mk"), 0},
    {T("ih32"), Coding::Rle24, 48, 48, T("h8mk"), 0},
    {T("it32"), Coding::Rle24, 128, 128, T("t8mk"), 4},
    {T("s8mk"), Coding::Mask8, 16, 16, 0, 0},
    {T("l8mk"), Coding::Mask8, 32, 32, 0, 0},
    {T("h8mk"), Coding::Mask8, 48, 48, 0, 0},
    {T("t8mk"), Coding::Mask8, 128, 128, 0, 0},
    {T("ICN#"), Coding::Mono, 32, 32, 0, 0},
    {T("ics#"), Coding::Mono, 16, 16, 0, 0},
    {T("ich#"), Coding::Mono, 48, 48, 0, 0},
    {T("icm#"), Coding::Mono, 16, 12, 0, 0},
    {T("icl4"), Coding::Palette4, 32, 32, T("ICN#"), 0},
    {T("ics4"), Coding::Palette4, 16, 16, T("ics#"), 0},
    {T("ich4"), Coding::Palette4, 48, 48, T("ich#"), 0},
    {T("icm4"), Coding::Palette4, 16, 12, T("icm#"), 0},
    {T("icl8"), Coding::Palette8, 32, 32, T("ICN#"), 0},
    {T("ics8"), Coding::Palette8, 16, 16, T("ics#"), 0},
    {T("ich8"), Coding::Palette8, 48, 48, T("ich#"), 0},
    {T("icm8"), Coding::Palette8, 16, 12, T("icm#"), 0},
    {T("TOC "), Coding::Toc, 0, 0, 0, 0},
    {T("icnV"), Coding::Version, 0, 0, 0, 0},
    {T("name"), Coding::Name, 0, 0, 0, 0},
};

// The table row of a type, or null for a type the library does not know.
[[nodiscard]] inline const TypeInfo *type_info(uint32_t type) {
    for (const TypeInfo &info : kTypes)
        if (info.type == type) return &info;
    return nullptr;
}

// Big-endian numbers, as every field of the format is stored.
[[nodiscard]] constexpr uint32_t get_be32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
           static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}
inline void put_be32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The file header and every chunk header: a type (or the magic) and a
// length that counts the header itself.
inline constexpr uint32_t kHeaderSize = 8;
inline constexpr uint32_t kMagic = ICON_ICNS_TYPE('i', 'c', 'n', 's');

// The kind, sides and status a chunk of this type and data gets.
void classify(IconIcnsChunk *chunk);

// Appends a chunk whose data is bytes (malloc family; the chunk takes it,
// and on failure it is released). ICON_OK, ICON_ERR_FORMAT (too long for a
// chunk length), ICON_ERR_MEMORY.
[[nodiscard]] int append_owned(IconIcns *icns, uint32_t type, uint8_t *bytes, size_t size);

}  // namespace iconlib::icns

#endif

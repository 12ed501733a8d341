// Animated cursors built chunk by chunk for tests: any chunks in any order,
// with or without pad bytes, and frames that are real ICO/CUR files made by
// the library from small pictures.
#ifndef ICONLIB_TESTS_ANI_BUILDER_HPP
#define ICONLIB_TESTS_ANI_BUILDER_HPP

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "iconlib.h"

namespace ani_builder {

using Bytes = std::vector<uint8_t>;

inline void append_u32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint32_t get_u32(const Bytes &b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}
inline void put_u32(Bytes &b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A chunk: id, data, and a pad byte after odd data unless told otherwise.
inline Bytes chunk(const char *id, const Bytes &data, bool pad = true) {
    Bytes out(id, id + 4);
    append_u32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (pad && (data.size() & 1) != 0) out.push_back(0);
    return out;
}

// A LIST (or RIFF) chunk of a type holding chunks back to back.
inline Bytes list(const char *id, const char *type, const std::vector<Bytes> &chunks) {
    Bytes data(type, type + 4);
    for (const Bytes &c : chunks) data.insert(data.end(), c.begin(), c.end());
    return chunk(id, data);
}

inline Bytes riff(const std::vector<Bytes> &chunks) {
    return list("RIFF", "ACON", chunks);
}

// The 36-byte header.
inline Bytes anih(uint32_t frames, uint32_t steps, uint32_t jiffies, uint32_t flags,
                  uint32_t bits = 0, uint32_t planes = 0, uint32_t size = 36) {
    Bytes data;
    for (uint32_t v : {size, frames, steps, 0u, 0u, bits, planes, jiffies, flags})
        append_u32(data, v);
    return chunk("anih", data);
}

inline Bytes numbers(const char *id, const std::vector<uint32_t> &values) {
    Bytes data;
    for (uint32_t v : values) append_u32(data, v);
    return chunk(id, data);
}

inline Bytes text(const char *id, const std::string &s, bool zero = true) {
    Bytes data(s.begin(), s.end());
    if (zero) data.push_back(0);
    return chunk(id, data);
}

// A picture of w x h with a pattern that tells frames apart by seed: opaque
// colours on a transparent border.
inline Bytes pattern(int w, int h, int seed) {
    Bytes rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            const bool border = x == 0 || y == 0;
            p[0] = static_cast<uint8_t>((seed * 37 + x * 8) & 0xFF);
            p[1] = static_cast<uint8_t>((seed * 91 + y * 8) & 0xFF);
            p[2] = static_cast<uint8_t>(((x + seed) / 4 % 2) * 255);
            p[3] = border ? 0 : 255;
            if (border) p[0] = p[1] = p[2] = 0;
        }
    return rgba;
}

// The kinds of frame image the library writes.
enum class FrameKind { Palette, Bitmap32, Png };

// A CUR file (hotspot hx, hy) of one image made from the picture, or an
// empty vector when the library could not make it. Png needs a codec.
inline Bytes cursor_file(const Bytes &rgba, int w, int h, FrameKind kind, uint16_t hx, uint16_t hy,
                         const IconPngCodec *codec = nullptr) {
    IconImage *image = nullptr;
    switch (kind) {
        case FrameKind::Palette:
            image = icon_palette_from_rgba(rgba.data(), w, h, 256);
            break;
        case FrameKind::Bitmap32:
            image = icon_bitmap_from_rgba(rgba.data(), w, h);
            break;
        case FrameKind::Png:
            image = icon_png_from_rgba(rgba.data(), w, h, codec);
            break;
    }
    if (image == nullptr) return {};
    IconDocument doc;
    icon_doc_init(&doc, 2);
    image->ih.hs = IconHotspot{hx, hy};
    icon_insert_after(image, &doc.head);
    uint8_t *data = nullptr;
    std::size_t size = 0;
    Bytes out;
    if (ico_save_memory(&doc, &data, &size) == ICON_OK) out.assign(data, data + size);
    icon_bytes_free(data);
    icon_doc_clear(&doc);
    return out;
}

// A square picture of a cursor with its hotspot, for cursor_file_of_bitmaps.
struct CursorPicture {
    Bytes rgba;
    int side;
    IconHotspot hotspot;
};

// A CUR file of 32-bit bitmaps, one per picture in order, or an empty vector
// when the library could not make it.
inline Bytes cursor_file_of_bitmaps(const std::vector<CursorPicture> &pictures) {
    IconDocument doc;
    icon_doc_init(&doc, 2);
    bool made = true;
    for (const CursorPicture &p : pictures) {
        IconImage *image = icon_bitmap_from_rgba(p.rgba.data(), p.side, p.side);
        made = made && image != nullptr;
        if (image == nullptr) continue;
        image->ih.hs = p.hotspot;
        icon_insert_after(image, doc.head.prev);
    }
    uint8_t *data = nullptr;
    std::size_t size = 0;
    Bytes out;
    if (made && ico_save_memory(&doc, &data, &size) == ICON_OK) out.assign(data, data + size);
    icon_bytes_free(data);
    icon_doc_clear(&doc);
    return out;
}

// The steps an animation record holds, as pairs for comparisons.
inline std::vector<std::pair<uint32_t, uint32_t>> steps_of(const IconAnimation &a) {
    std::vector<std::pair<uint32_t, uint32_t>> steps;
    for (uint32_t s = 0; s < a.step_count; ++s)
        steps.emplace_back(a.steps[s].frame, a.steps[s].jiffies);
    return steps;
}

// An animation record for one scope.
struct ScopedAnimation {
    IconAnimation a{};
    ~ScopedAnimation() { icon_ani_free(&a); }
    IconAnimation *operator->() { return &a; }
    IconAnimation *get() { return &a; }
};

// The animation saved to memory, or empty with *status set.
inline Bytes saved(IconAnimation *a, int *status) {
    uint8_t *data = nullptr;
    std::size_t size = 0;
    *status = icon_ani_save_memory(a, &data, &size);
    Bytes out;
    if (*status == ICON_OK) out.assign(data, data + size);
    icon_bytes_free(data);
    return out;
}

}  // namespace ani_builder

#endif

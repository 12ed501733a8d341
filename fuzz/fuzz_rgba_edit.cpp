// Fuzz target for the true-colour edits that take outside pictures:
// icon_paste_rgba and resampling into and out of a true-colour image. The
// first 20 bytes choose the sizes and the paste's place (any 32-bit offset),
// the rest are the pixels, repeated to fill the image and the picture.
// Checks what holds for every input: the paste is one step, leaves every cell
// outside the picture and under its transparent pixels as it was, puts its
// opaque pixels in exactly, and its undo gives the cells back; a resampled
// cell's alpha and colour lie within those of the source (colours among the
// cells that show), a transparent one is 0 (at equal sides the cells are the
// source's); and a resample into a palette
// image gives indices of its palette.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "iconlib.h"

namespace {

constexpr size_t kHeader = 20;
constexpr int32_t kMaxSide = 256;
constexpr int32_t kMaxPictureSide = 300;

int32_t side_of(const uint8_t *p, int32_t max) {
    return static_cast<int32_t>((p[0] | p[1] << 8) % max) + 1;
}
int32_t int_of(const uint8_t *p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}
// A small offset most of the time (so pictures land partly inside), any
// offset when the flag says so.
int32_t offset_of(const uint8_t *p, bool any) {
    const int32_t v = int_of(p);
    return any ? v : v % 400;
}

std::vector<int32_t> cells(const IconImage *image) {
    const PixelMatrix &m = image->pixel;
    return std::vector<int32_t>(m.cols[0], m.cols[0] + static_cast<size_t>(m.width) * m.height);
}

void check_paste(IconImage *image, UndoStep *history, const uint8_t *header,
                 const std::vector<uint8_t> &picture, int32_t pw, int32_t ph) {
    const bool any = (header[0] & 1) != 0;
    const int32_t x = offset_of(header + 5, any), y = offset_of(header + 9, any);
    const std::vector<int32_t> before = cells(image);
    if (icon_paste_rgba(image, x, y, picture.data(), pw, ph, history) != 1) std::abort();
    if (history->next == nullptr || std::strcmp(history->next->name, "paste") != 0) std::abort();
    const PixelMatrix &m = image->pixel;
    for (int32_t cx = 0; cx < m.width; ++cx)
        for (int32_t cy = 0; cy < m.height; ++cy) {
            const int32_t was = before[static_cast<size_t>(cx) * m.height + cy];
            const int32_t now = m.cols[cx][cy];
            const int64_t sx = int64_t{cx} - x, sy = int64_t{cy} - y;
            if (sx < 0 || sx >= pw || sy < 0 || sy >= ph) {
                if (now != was) std::abort();
                continue;
            }
            const uint8_t *s = &picture[(static_cast<size_t>(sy) * pw + sx) * 4];
            const auto exact = static_cast<int32_t>(uint32_t{s[3]} << 24 | uint32_t{s[0]} << 16 |
                                                    uint32_t{s[1]} << 8 | s[2]);
            if (s[3] == 0 && now != was) std::abort();
            if (s[3] == 255 && now != exact) std::abort();
        }
    undo_revert(history, 1);
    if (cells(image) != before) std::abort();
}

// Every cell of target within the bounds of source's cells; at equal sides
// the cells themselves.
void check_resampled(const IconImage *target, const IconImage *source) {
    if (target->pixel.width == source->pixel.width &&
        target->pixel.height == source->pixel.height) {
        if (cells(target) != cells(source)) std::abort();
        return;
    }
    uint32_t lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
    const std::vector<int32_t> s = cells(source);
    for (const int32_t c : s) {
        const auto v = static_cast<uint32_t>(c);
        const uint32_t a = v >> 24;
        lo[3] = a < lo[3] ? a : lo[3];
        hi[3] = a > hi[3] ? a : hi[3];
        if (a == 0) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t ch = (v >> (16 - 8 * k)) & 0xFFu;
            lo[k] = ch < lo[k] ? ch : lo[k];
            hi[k] = ch > hi[k] ? ch : hi[k];
        }
    }
    for (const int32_t c : cells(target)) {
        const auto v = static_cast<uint32_t>(c);
        const uint32_t a = v >> 24;
        if (a == 0) {
            if (v != 0) std::abort();
            continue;
        }
        if (a < lo[3] || a > hi[3]) std::abort();
        for (int k = 0; k < 3; ++k) {
            const uint32_t ch = (v >> (16 - 8 * k)) & 0xFFu;
            if (ch < lo[k] || ch > hi[k]) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < kHeader) return 0;
    const int32_t w = side_of(data + 1, kMaxSide), h = side_of(data + 3, kMaxSide);
    const int32_t pw = side_of(data + 13, kMaxPictureSide);
    const int32_t ph = side_of(data + 15, kMaxPictureSide);
    const int32_t tw = data[17] % kMaxSide + 1, th = data[18] % kMaxSide + 1;
    const uint8_t *pixels = data + kHeader;
    const size_t given = size - kHeader;
    auto byte = [&](size_t i) { return given ? pixels[i % given] : uint8_t{0}; };

    IconDocument doc;
    icon_doc_init(&doc, 1);
    IconImage *image = icon_new_rgba(w, h);
    if (image == nullptr || !icon_insert_after(image, &doc.head)) std::abort();
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) {
            const size_t at = (static_cast<size_t>(x) * h + y) * 4;
            image->pixel.cols[x][y] =
                static_cast<int32_t>(uint32_t{byte(at)} << 24 | uint32_t{byte(at + 1)} << 16 |
                                     uint32_t{byte(at + 2)} << 8 | byte(at + 3));
        }
    std::vector<uint8_t> picture(static_cast<size_t>(pw) * ph * 4);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = byte(i + 7);
    check_paste(image, &doc.history, data, picture, pw, ph);

    IconImage *target = icon_new_rgba(tw, th);
    if (target == nullptr) std::abort();
    if (undo_resample(&doc.history, target, image, "resample") != 1) std::abort();
    check_resampled(target, image);
    // Out again into a palette image of a few colours.
    const int32_t colours = data[19] % 16 + 1;
    IconImage *palette = icon_new(tw < 255 ? tw : 255, th < 255 ? th : 255, colours);
    if (palette == nullptr) std::abort();
    for (int32_t i = 0; i < colours; ++i)
        palette->palette.entries[i] =
            PaletteEntry{byte(3 * i), byte(3 * i + 1), byte(3 * i + 2), 0};
    icon_resample(palette, target);
    for (const int32_t v : cells(palette))
        if ((v >= 0 ? v : ~v) >= colours) std::abort();
    icon_free(palette);
    icon_free(target);
    icon_doc_clear(&doc);
    return 0;
}

// Shared helpers for the editing tests: the scoped document, images drawn
// from text rows, and snapshots of a whole document for before/after comparisons.
#ifndef ICONLIB_TESTS_EDIT_SUPPORT_H
#define ICONLIB_TESTS_EDIT_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "iconlib.h"
#include "scoped_document.hpp"

namespace edit_test {

// A document for the scope (tests/support/scoped_document.hpp).
using Doc = test_support::ScopedDocument;

inline int history_length(const UndoStep *history) {
    int n = 0;
    for (const UndoStep *s = history->next; s != nullptr; s = s->next) ++n;
    return n;
}

// Text rows for small pictures: '0' to '9' are opaque indices 0 to 9, 'a' to
// 'j' the masked values of colour 0 to 9 (~0 to ~9). Row y is picture row y.
inline int32_t value_of(char c) {
    return c >= 'a' ? ~static_cast<int32_t>(c - 'a') : c - '0';
}
inline char char_of(int32_t v) {
    if (v >= 0 && v <= 9) return static_cast<char>('0' + v);
    if (v < 0 && ~v <= 9) return static_cast<char>('a' + ~v);
    return '?';
}

// A new unlinked image holding the rows (all of one length), with `colours`
// grey palette entries.
inline IconImage *image_from_rows(const std::vector<std::string> &rows, int32_t colours = 4) {
    const auto h = static_cast<int32_t>(rows.size());
    const auto w = static_cast<int32_t>(rows.at(0).size());
    IconImage *image = icon_new(w, h, colours);
    if (image == nullptr) return nullptr;
    palette_grayscale(image->palette);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) image->pixel.cols[x][y] = value_of(rows[y].at(x));
    return image;
}

inline std::vector<std::string> rows_of(const IconImage *image) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < image->pixel.height; ++y) {
        std::string row;
        for (int32_t x = 0; x < image->pixel.width; ++x) row += char_of(image->pixel.cols[x][y]);
        rows.push_back(row);
    }
    return rows;
}

// An image whose every pixel differs: value x * 1000 + y, and a hotspot.
inline IconImage *numbered_image(int32_t w, int32_t h, uint16_t hx = 0, uint16_t hy = 0) {
    IconImage *image = icon_new(w, h, 2);
    if (image == nullptr) return nullptr;
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) image->pixel.cols[x][y] = x * 1000 + y;
    image->ih.hs = IconHotspot{hx, hy};
    return image;
}

// Everything an edit may change in one image, and where the record lives.
struct ImageState {
    const IconImage *address = nullptr;
    IconDirEntry ih{};
    BitmapInfoHeader bmih{};
    int32_t status = 0;
    std::vector<PaletteEntry> palette;
    int32_t width = 0, height = 0;
    std::vector<int32_t> pixels;
};

inline bool operator==(const ImageState &a, const ImageState &b) {
    return a.address == b.address && std::memcmp(&a.ih, &b.ih, sizeof a.ih) == 0 &&
           std::memcmp(&a.bmih, &b.bmih, sizeof a.bmih) == 0 && a.status == b.status &&
           a.palette.size() == b.palette.size() &&
           (a.palette.empty() || std::memcmp(a.palette.data(), b.palette.data(),
                                             a.palette.size() * sizeof(PaletteEntry)) == 0) &&
           a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

inline void PrintTo(const ImageState &s, std::ostream *os) {
    long long sum = 0;
    for (int32_t v : s.pixels) sum += v;
    *os << "{" << s.address << " " << s.width << "x" << s.height << " hs " << s.ih.hs.x << ","
        << s.ih.hs.y << " status " << s.status << " colours " << s.palette.size() << " pixel sum "
        << sum << "}";
}

// with_address false compares contents only (a saved copy is another record).
inline ImageState state_of(const IconImage *image, bool with_address = true) {
    ImageState s;
    s.address = with_address ? image : nullptr;
    s.ih = image->ih;
    s.bmih = image->bmih;
    s.status = image->status;
    if (image->palette.entries != nullptr)
        s.palette.assign(image->palette.entries, image->palette.entries + image->palette.count);
    s.width = image->pixel.width;
    s.height = image->pixel.height;
    for (int32_t x = 0; x < s.width; ++x)
        for (int32_t y = 0; y < s.height; ++y) s.pixels.push_back(image->pixel.cols[x][y]);
    return s;
}

// The images of a list in order. The walk back from head.prev must meet the
// same records, so a broken link shows as a difference.
inline std::vector<ImageState> snapshot(IconDocument &doc) {
    std::vector<ImageState> states;
    std::vector<const IconImage *> forward, backward;
    for (IconImage *i = doc.head.next; i != nullptr && i->index != -1; i = i->next) {
        states.push_back(state_of(i));
        forward.push_back(i);
        if (forward.size() > 200) break;  // a cycle that misses the head
    }
    for (IconImage *i = doc.head.prev; i != nullptr && i->index != -1; i = i->prev) {
        backward.insert(backward.begin(), i);
        if (backward.size() > 200) break;
    }
    EXPECT_EQ(forward, backward) << "next and prev links disagree";
    return states;
}

}  // namespace edit_test

#endif

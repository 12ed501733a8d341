// Pasting a picture into a true-colour image, blended "over" what is there.
//
// With s the picture's pixel and d the image's cell (colour channels and
// alpha 0 to 255, not premultiplied), the result is
//
//     alpha  = s.a + d.a x (255 - s.a) / 255
//     colour = (s.c x s.a + d.c x d.a x (255 - s.a) / 255) / alpha
//
// worked out in integers scaled by 255 so that both quotients are rounded
// once, to nearest (halves up): with k = d.a x (255 - s.a),
// alpha = round((255 s.a + k) / 255) and colour = round((255 s.c s.a + d.c k)
// / (255 s.a + k)). An opaque picture pixel replaces the cell exactly, a
// transparent one leaves it exactly as it is (colour bits included), and over
// a transparent cell the picture's pixel lands exactly.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "../image/rgba_cells.hpp"
#include "iconlib/icon_edit.h"
#include "iconlib/undo.h"

namespace {

constexpr const char kPasteName[] = "paste";

[[nodiscard]] uint32_t rounded_quotient(uint32_t num, uint32_t den) noexcept {
    return (num + den / 2) / den;
}

[[nodiscard]] int32_t over(const uint8_t *s, int32_t cell) noexcept {
    const uint32_t sa = s[3];
    if (sa == 255) return iconlib::rgba_cell(s[0], s[1], s[2], 255);
    if (sa == 0) return cell;
    const auto d = static_cast<uint32_t>(cell);
    const uint32_t k = (d >> 24) * (255u - sa);
    const uint32_t den = 255u * sa + k;  // above 0: sa is
    const auto channel = [&](uint32_t sc, uint32_t dc) {
        return static_cast<uint8_t>(rounded_quotient(255u * sc * sa + dc * k, den));
    };
    return iconlib::rgba_cell(channel(s[0], (d >> 16) & 0xFFu), channel(s[1], (d >> 8) & 0xFFu),
                              channel(s[2], d & 0xFFu),
                              static_cast<uint8_t>(rounded_quotient(den, 255u)));
}

}  // namespace

extern "C" int icon_paste_rgba(IconImage *image, int32_t x, int32_t y, const uint8_t *rgba,
                               int32_t width, int32_t height, UndoStep *history) {
    if (image == nullptr || !iconlib::is_rgba(image) || image->pixel.cols == nullptr ||
        rgba == nullptr || width < 1 || height < 1)
        return 0;
    if (history != nullptr && !undo_record(history, image, UNDO_CHANGE, kPasteName)) return 0;
    PixelMatrix &m = image->pixel;
    // The picture's columns and rows that land inside the image, in 64 bits
    // so that no offset overflows.
    const int64_t x0 = x < 0 ? -int64_t{x} : 0;
    const int64_t y0 = y < 0 ? -int64_t{y} : 0;
    const int64_t x1 = std::min<int64_t>(width, int64_t{m.width} - x);
    const int64_t y1 = std::min<int64_t>(height, int64_t{m.height} - y);
    for (int64_t row = y0; row < y1; ++row) {
        const uint8_t *src =
            rgba + (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x0)) *
                       4;
        const auto ty = static_cast<int32_t>(row + y);
        for (int64_t col = x0; col < x1; ++col, src += 4) {
            int32_t &cell = m.cols[static_cast<int32_t>(col + x)][ty];
            cell = over(src, cell);
        }
    }
    return 1;
}

#include "iconlib/icon_transform.h"

#include <cstdint>

#include "../image/rgba_cells.hpp"
#include "iconlib/image_records.hpp"

#include "iconlib/undo.h"

namespace {

constexpr const char kTranslateName[] = "translate";
constexpr const char kReflectName[] = "reflect";
constexpr const char kRotateName[] = "rotate";

// Owns a new matrix until it is installed in the image: the sides of the
// image's own (a true-colour image's may be 256), or empty when it has none.
// Not zero-filled: the mapping writes every cell.
class NewMatrix {
  public:
    explicit NewMatrix(const PixelMatrix &like) noexcept : m_(iconlib::matrix_like(like, false)) {}
    ~NewMatrix() { pixel_matrix_free(m_); }
    NewMatrix(const NewMatrix &) = delete;
    NewMatrix &operator=(const NewMatrix &) = delete;

    [[nodiscard]] bool empty() const noexcept { return m_.cols == nullptr; }
    [[nodiscard]] int32_t *operator[](int32_t x) const noexcept { return m_.cols[x]; }

    // Replaces the image's matrix with this one, which the image then owns.
    void install_in(IconImage *image) noexcept {
        pixel_matrix_free(image->pixel);
        image->pixel = m_;
        m_ = iconlib::kEmptyMatrix;
    }

  private:
    PixelMatrix m_;
};

// a mod b in 0 to b - 1 for b > 0, also for a negative a. a % b lies strictly
// between -b and b, so adding b cannot overflow.
[[nodiscard]] int32_t floor_mod(int32_t a, int32_t b) {
    const int32_t r = a % b;
    return r < 0 ? r + b : r;
}

// The null image and the list head are never transformed, nor a kept image,
// which holds its block as stored and has no pixels to move.
[[nodiscard]] bool refused(const IconImage *image) {
    return !iconlib::is_list_image(image) || image->kept.bytes != nullptr;
}

// The hotspot words are unsigned 16-bit; a new position is computed in signed
// integers and stored modulo 2^16, so a result below 0 wraps.
void set_hotspot(IconImage *image, int32_t x, int32_t y) {
    image->ih.hs.x = static_cast<uint16_t>(static_cast<uint32_t>(x));
    image->ih.hs.y = static_cast<uint16_t>(static_cast<uint32_t>(y));
}

// Every old pixel (x, y) goes to to(x, y) in the new matrix; the mapping is
// a bijection, so every new pixel is written once. The pixels are visited in
// tiles of 16 x 16, column by column within a tile: every motion takes a
// tile to a tile, so both matrices are read and written a few cache lines at
// a time even where one is walked across its columns.
template <class Mapping>
void remap(const PixelMatrix &old, const NewMatrix &fresh, Mapping to) {
    constexpr int32_t kTile = 16;
    for (int32_t x0 = 0; x0 < old.width; x0 += kTile) {
        const int32_t x1 = x0 + kTile < old.width ? x0 + kTile : old.width;
        for (int32_t y0 = 0; y0 < old.height; y0 += kTile) {
            const int32_t y1 = y0 + kTile < old.height ? y0 + kTile : old.height;
            for (int32_t x = x0; x < x1; ++x) {
                const int32_t *column = old.cols[x];
                for (int32_t y = y0; y < y1; ++y) {
                    int32_t nx = 0;
                    int32_t ny = 0;
                    to(x, y, nx, ny);
                    fresh[nx][ny] = column[y];
                }
            }
        }
    }
}

// The seven motions of reflecting and rotating: each maps a point (x, y) of a
// w x h image to its new place, the same map for every pixel and for the
// hotspot (a quarter turn is only made of a square, so w and h keep their
// roles). Resolved at compile time, so the pixel loop has no switch.
enum class Motion {
    kLeftRight,
    kTopBottom,
    kDiagonal,
    kAntidiagonal,
    kClockwise,
    kHalfTurn,
    kAnticlockwise
};

struct Point {
    int32_t x, y;
};

template <Motion M>
[[nodiscard]] constexpr Point moved(Point p, int32_t w, int32_t h) noexcept {
    if constexpr (M == Motion::kLeftRight) return {w - 1 - p.x, p.y};
    if constexpr (M == Motion::kTopBottom) return {p.x, h - 1 - p.y};
    if constexpr (M == Motion::kDiagonal) return {p.y, p.x};
    if constexpr (M == Motion::kAntidiagonal) return {h - 1 - p.y, w - 1 - p.x};
    if constexpr (M == Motion::kClockwise) return {h - 1 - p.y, p.x};
    if constexpr (M == Motion::kHalfTurn) return {w - 1 - p.x, h - 1 - p.y};
    if constexpr (M == Motion::kAnticlockwise) return {p.y, w - 1 - p.x};
}

// Moves the hotspot (when asked) and every pixel of image by M into fresh,
// which then becomes the image's matrix.
template <Motion M>
void move_image(IconImage *image, int move_hotspot, NewMatrix &fresh) {
    const int32_t w = image->pixel.width;
    const int32_t h = image->pixel.height;
    if (move_hotspot) {
        const Point hotspot = moved<M>(Point{image->ih.hs.x, image->ih.hs.y}, w, h);
        set_hotspot(image, hotspot.x, hotspot.y);
    }
    remap(image->pixel, fresh, [w, h](int32_t x, int32_t y, int32_t &nx, int32_t &ny) {
        const Point to = moved<M>(Point{x, y}, w, h);
        nx = to.x;
        ny = to.y;
    });
    fresh.install_in(image);
}

}  // namespace

extern "C" {

int icon_translate(IconImage *image, int32_t dx, int32_t dy, int move_hotspot, UndoStep *history) {
    if (refused(image)) return 0;
    const int32_t w = image->pixel.width;
    const int32_t h = image->pixel.height;
    // A negative offset counts from the other side: -1 is the same as w - 1.
    if (w > 0) dx = floor_mod(dx, w);
    if (h > 0) dy = floor_mod(dy, h);
    if (history != nullptr && !undo_record(history, image, UNDO_CHANGE, kTranslateName)) return 0;
    NewMatrix fresh(image->pixel);
    // The step recorded above stays: it restores the unchanged image.
    if (fresh.empty()) return 0;
    if (move_hotspot)
        set_hotspot(image, floor_mod(image->ih.hs.x + dx, w), floor_mod(image->ih.hs.y + dy, h));
    // With 0 <= dx < w, x + dx < 2w wraps with one subtraction.
    remap(image->pixel, fresh, [&](int32_t x, int32_t y, int32_t &nx, int32_t &ny) {
        nx = x + dx >= w ? x + dx - w : x + dx;
        ny = y + dy >= h ? y + dy - h : y + dy;
    });
    fresh.install_in(image);
    return 1;
}

int icon_reflect(IconImage *image, int mode, int move_hotspot, UndoStep *history) {
    if (refused(image)) return 0;
    if (history != nullptr && !undo_record(history, image, UNDO_CHANGE, kReflectName)) return 0;
    const int32_t w = image->pixel.width;
    const int32_t h = image->pixel.height;
    NewMatrix fresh(image->pixel);
    if (fresh.empty()) return 0;
    // An unknown mode, or a diagonal of a non-square image, leaves the image
    // as it was; the step already recorded stays.
    const bool diagonal = mode == REFLECT_DIAGONAL || mode == REFLECT_ANTIDIAGONAL;
    if (mode < REFLECT_LEFT_RIGHT || mode > REFLECT_ANTIDIAGONAL || (diagonal && w != h)) return 0;

    switch (mode) {
        case REFLECT_LEFT_RIGHT:
            move_image<Motion::kLeftRight>(image, move_hotspot, fresh);
            break;
        case REFLECT_TOP_BOTTOM:
            move_image<Motion::kTopBottom>(image, move_hotspot, fresh);
            break;
        case REFLECT_DIAGONAL:
            move_image<Motion::kDiagonal>(image, move_hotspot, fresh);
            break;
        default:
            move_image<Motion::kAntidiagonal>(image, move_hotspot, fresh);
            break;
    }
    return 1;
}

int icon_rotate(IconImage *image, int32_t quarter_turns, int move_hotspot, UndoStep *history) {
    if (refused(image)) return 0;
    // Counts are reduced to 0 to 3 with negatives counting anticlockwise
    // (-1 is 3); a modulo, so any count takes constant time.
    const int32_t turn = floor_mod(quarter_turns, 4);
    const int32_t w = image->pixel.width;
    const int32_t h = image->pixel.height;
    // A quarter turn swaps the sides, and the new matrix keeps them.
    if ((turn == 1 || turn == 3) && w != h) return 0;
    NewMatrix fresh(image->pixel);
    if (fresh.empty()) return 0;
    if (history != nullptr && !undo_record(history, image, UNDO_CHANGE, kRotateName)) return 0;
    if (turn == 0) return 1;

    switch (turn) {
        case 1:
            move_image<Motion::kClockwise>(image, move_hotspot, fresh);
            break;
        case 2:
            move_image<Motion::kHalfTurn>(image, move_hotspot, fresh);
            break;
        default:
            move_image<Motion::kAnticlockwise>(image, move_hotspot, fresh);
            break;
    }
    return 1;
}

}  // extern "C"

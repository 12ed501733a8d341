#include "iconlib/icon_edit.h"

#include <cstddef>
#include <cstdlib>
#include <utility>

#include "../image/c_resources.hpp"
#include "../image/rgba_cells.hpp"
#include "icon_contents.hpp"
#include "iconlib/icon_document.h"
#include "iconlib/image_records.hpp"
#include "iconlib/undo.h"

extern "C" {

// The four edge neighbours first, so that a 4-connected fill takes a prefix.
const int32_t FLOOD_NEIGHBOURS[8][2] = {
    {0, -1}, {1, 0}, {0, 1}, {-1, 0}, {-1, -1}, {1, -1}, {1, 1}, {-1, 1},
};

}  // extern "C"

namespace {

// Step names a front end shows; constant texts, so they outlive every step.
constexpr const char kDrawName[] = "freehand draw";
constexpr const char kFloodName[] = "flood";
constexpr const char kReplaceName[] = "replace";
constexpr const char kPaletteColourName[] = "change palette colour";
constexpr const char kAddName[] = "add";

struct Point {
    int32_t x, y;
};

// One generation of a flood fill: the pixels coloured last. Storage comes from
// the C allocator and grows as points are found; the capacity doubles, so
// appending stays amortised constant, but never exceeds the number of pixels,
// which bounds what any one generation can hold.
class Frontier {
  public:
    explicit Frontier(std::size_t limit) noexcept : limit_(limit) {}

    // False when storage for one more point cannot be had; nothing is lost.
    [[nodiscard]] bool push(Point point) noexcept {
        if (size_ == capacity_) {
            std::size_t grown = capacity_ == 0 ? kFirstCapacity : capacity_ * 2;
            if (grown > limit_) grown = limit_;
            if (grown <= capacity_) return false;
            void *storage = std::realloc(points_.get(), grown * sizeof(Point));
            if (storage == nullptr) return false;
            points_.release();
            points_.reset(static_cast<Point *>(storage));
            capacity_ = grown;
        }
        points_.get()[size_++] = point;
        return true;
    }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] Point operator[](std::size_t i) const noexcept { return points_.get()[i]; }

    // Takes over other's points; other ends empty, with its storage released.
    void take(Frontier &other) noexcept {
        points_ = std::move(other.points_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = 0;
        other.capacity_ = 0;
    }

  private:
    static constexpr std::size_t kFirstCapacity = 16;
    iconlib::CPtr<Point> points_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t limit_;
};

// Breadth-first fill, one generation at a time. A pixel takes the new value
// the moment it is reached, and the new value differs from `old`, so no pixel
// enters a frontier twice. Running out of frontier storage stops the fill
// where it is: the image is then partly filled, and the step recorded before
// the fill restores it.
// False when frontier memory ran out and the fill stopped where it was.
[[nodiscard]] bool flood_fill(PixelMatrix matrix, Point seed, int32_t old, int32_t value,
                              int neighbours) {
    const std::size_t pixels = static_cast<std::size_t>(matrix.width) * matrix.height;
    matrix.cols[seed.x][seed.y] = value;
    Frontier frontier(pixels);
    if (!frontier.push(seed)) return false;
    while (frontier.size() > 0) {
        Frontier next(pixels);
        for (std::size_t i = 0; i < frontier.size(); ++i) {
            const Point p = frontier[i];
            for (int k = 0; k < neighbours; ++k) {
                const Point c{p.x + FLOOD_NEIGHBOURS[k][0], p.y + FLOOD_NEIGHBOURS[k][1]};
                if (c.x < 0 || c.x > matrix.width - 1) continue;
                if (c.y < 0 || c.y > matrix.height - 1) continue;
                int32_t &cell = matrix.cols[c.x][c.y];
                if (cell != old) continue;
                if (!next.push(c)) return false;
                cell = value;
            }
        }
        frontier.take(next);
    }
    return true;
}

// A kept image holds its block as stored and has no pixels or palette to
// edit: pixel, palette and colour edits leave it alone and record nothing.
[[nodiscard]] bool is_kept(const IconImage *image) {
    return image->kept.bytes != nullptr;
}

}  // namespace

extern "C" {

int icon_draw(IconImage *image, int32_t x, int32_t y, int32_t value, UndoStep *history) {
    if (is_kept(image)) return 0;
    if (history != nullptr && !undo_record(history, image, UNDO_CHANGE, kDrawName)) return 0;
    image->pixel.cols[x][y] = value;
    return 1;
}

int undo_draw(UndoStep *history, IconImage *image, int32_t x, int32_t y, int32_t value) {
    if (is_kept(image)) return 0;
    if (!undo_record(history, image, UNDO_CHANGE, kDrawName)) return 0;
    image->pixel.cols[x][y] = value;
    return 1;
}

int icon_flood(IconImage *image, int32_t x, int32_t y, int32_t value, int eight_connected,
               UndoStep *history) {
    if (is_kept(image)) return ICON_ERR_FORMAT;
    const int32_t old = image->pixel.cols[x][y];
    if (!undo_record(history, image, UNDO_CHANGE, kFloodName)) return ICON_ERR_MEMORY;
    // The step stays recorded even when there is nothing to fill, so every
    // flood a front end asks for is one undoable step.
    if (value == old) return ICON_OK;
    const bool whole = flood_fill(image->pixel, Point{x, y}, old, value, eight_connected ? 8 : 4);
    return whole ? ICON_OK : ICON_ERR_MEMORY;
}

int icon_replace_colour(IconImage *image, int32_t from, int32_t to, UndoStep *history) {
    if (is_kept(image)) return ICON_ERR_FORMAT;
    // The replacement goes ahead without a step when recording fails.
    const int recorded = undo_record(history, image, UNDO_CHANGE, kReplaceName);
    const PixelMatrix m = image->pixel;
    for (int32_t x = 0; x < m.width; ++x)
        for (int32_t y = 0; y < m.height; ++y)
            if (m.cols[x][y] == from) m.cols[x][y] = to;
    return recorded ? ICON_OK : ICON_ERR_MEMORY;
}

int undo_palette_colour(UndoStep *history, IconImage *image, int32_t index, uint32_t colour) {
    // A true-colour image has no palette: its colours are in its cells.
    if (is_kept(image) || iconlib::is_rgba(image)) return 0;
    if (!undo_record(history, image, UNDO_CHANGE, kPaletteColourName)) return 0;
    // The colour is laid out like an entry: blue in the low byte, then green,
    // red and the reserved byte, which is stored too.
    image->palette.entries[index] =
        PaletteEntry{static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                     static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 24)};
    return 1;
}

int undo_add(UndoStep *history, IconImage *image, IconImage *after) {
    // An added image is recorded once it is linked: undoing takes it out.
    if (!icon_insert_after(image, after)) return 0;
    if (!undo_record(history, image, UNDO_ADD, kAddName)) {
        icon_unlink(image);
        return 0;
    }
    return 1;
}

int icon_delete(IconImage *image, UndoStep *history, const char *name) {
    // Refusing the head here, before anything is recorded, means the unlink
    // below cannot be refused, so a recorded step is never taken back (taking
    // it back could not return the oldest step that recording trimmed).
    if (!iconlib::is_list_image(image)) return 0;
    if (history == nullptr) {
        icon_free(icon_unlink(image));
        return 1;
    }
    if (!undo_record(history, image, UNDO_DELETE, name)) return 0;
    // From here on the image belongs to the step.
    icon_unlink(image);
    return 1;
}

IconImage *icon_replace_contents(IconImage *image, IconImage *replacement, UndoStep *history,
                                 const char *name) {
    if (history != nullptr && !undo_record(history, image, UNDO_CHANGE, name)) return nullptr;
    // Move, not copy: the image takes the replacement's storage and keeps its
    // own links and index, so steps and callers naming it stay valid.
    iconlib::move_contents(image, replacement);
    icon_free(replacement);
    return image;
}

}  // extern "C"

// Many nearest-colour searches against one palette.
//
// NearestColour gives for every colour exactly the index palette_nearest
// gives (the least squared RGB distance, the lowest index on ties, the
// reserved byte ignored), without comparing each colour with every entry.
//
// The colour cube is cut into 16 x 16 x 16 cells of 16 values a side. For a
// cell, only some entries can be nearest to any colour inside it: if n is
// the entry nearest to the cell's centre c, and every colour q of the cell
// lies within r of c, then the nearest entry e to q has |e - q| <= |n - q|
// <= |n - c| + r, so |e - c| <= |n - c| + 2r. The entries within that bound
// of the centre are the cell's candidates, kept in index order so that a
// scan of them keeps the lowest index on ties. A cell's candidates are found
// the first time a colour falls into it (a few hundred integer operations),
// and a small memo of colours already seen answers repeats without a scan.
//
// Storage comes from the C allocator. Where it cannot be had, the search
// falls back to palette_nearest itself (for the whole palette or one cell),
// so the answers never change, only their cost.
#ifndef ICONLIB_IMAGE_PALETTE_SEARCH_HPP
#define ICONLIB_IMAGE_PALETTE_SEARCH_HPP

#include <cstdint>

#include "palette.h"

namespace iconlib {

class NearestColour {
  public:
    // The palette's entries are read, not copied: they must stay as they are
    // while the search is in use.
    explicit NearestColour(Palette palette) noexcept;
    ~NearestColour();
    NearestColour(const NearestColour &) = delete;
    NearestColour &operator=(const NearestColour &) = delete;

    // palette_nearest(palette, colour).
    [[nodiscard]] int32_t nearest(PaletteEntry colour) noexcept;

  private:
    struct Tables;
    [[nodiscard]] bool build_cell(uint32_t cell) noexcept;

    Palette palette_;
    Tables *tables_;  // null: every search is palette_nearest
    uint32_t *pool_;  // every built cell's candidates, packed colour + index
    uint32_t pool_size_;
    uint32_t pool_capacity_;
};

}  // namespace iconlib

#endif

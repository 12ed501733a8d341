// Many nearest-colour searches against one palette.
//
// NearestColour gives for every colour exactly the index palette_nearest
// gives (the least squared RGB distance, the lowest index on ties, the
// reserved byte ignored), without comparing each colour with every entry.
//
// The colour cube is cut into 16 x 16 x 16 cells of 16 values a side. For a
// cell, only some entries can be nearest to any colour inside it: those whose
// least distance to the cell is no more than the smallest greatest distance
// of any entry to it (the nearest entry to a colour q of the cell is at most
// as far from q as that entry is). These are the cell's candidates, kept in
// index order so that a scan of them keeps the lowest index on ties. A cell's
// candidates are found the first time a colour falls into it, in exact
// integers, among the candidates of the block of 2 x 2 x 2 cells around it,
// whose candidates are found among those of the region of 2 x 2 x 2 blocks
// around it, whose candidates are found in the whole palette, each the first
// time it is needed: whatever is nearest to a colour of the cell is nearest
// to a colour of the block and of the region. A small memo of colours
// already seen answers repeats without a scan.
//
// Storage comes from the C allocator. Where it cannot be had, the search
// falls back to palette_nearest itself (for the whole palette or one cell),
// so the answers never change, only their cost.
#ifndef ICONLIB_IMAGE_PALETTE_SEARCH_HPP
#define ICONLIB_IMAGE_PALETTE_SEARCH_HPP

#include <cstdint>

#include "iconlib/palette.h"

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
    // Appends the candidates for the box lo .. lo + side - 1 (each channel)
    // among `count` packed entries in index order, taken from the pool at
    // `from` or, with from_pool false, from the whole palette; gives their
    // start and number. False without storage.
    [[nodiscard]] bool select(bool from_pool, uint32_t from, uint32_t count, uint32_t cell_r,
                              uint32_t cell_g, uint32_t cell_b, int32_t side, uint32_t &first,
                              uint16_t &found) noexcept;
    [[nodiscard]] bool build_cell(uint32_t cell) noexcept;

    Palette palette_;
    Tables *tables_;  // null: every search is palette_nearest
    uint32_t *pool_;  // every built region's and block's candidates, packed colour + index
    uint32_t pool_size_;
    uint32_t pool_capacity_;
    // Every built cell's candidates in groups of four: four words of red and
    // green (16 bits each), then four of blue and index.
    uint32_t *groups_;
    uint32_t groups_size_;  // in groups
    uint32_t groups_capacity_;
};

}  // namespace iconlib

#endif

// The storage of a column-major table: an array of column addresses and one
// zero-filled block of width x height entries, column x starting at entry
// x x height. Pixel matrices and the resampler's colour grids are laid out
// this way, so a whole table is copied with one block copy and released with
// two frees (the block through column 0, then the column array).
#ifndef ICONLIB_IMAGE_COLUMN_TABLE_HPP
#define ICONLIB_IMAGE_COLUMN_TABLE_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "c_resources.hpp"

namespace iconlib {

// Fills cols and block with a width x height table of T (both sides at least
// 1); false, with whatever was had released by the owners, when storage is
// short. Ownership passes on with release() of both.
// With filled false the block is not zero-filled: for a caller that writes
// every entry at once.
template <class T>
[[nodiscard]] inline bool make_column_table(int32_t width, int32_t height, CPtr<T *> &cols,
                                            CPtr<T> &block, bool filled = true) noexcept {
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    cols = c_calloc<T *>(w);
    if (!cols) return false;
    block = filled ? c_calloc<T>(w * h) : CPtr<T>(static_cast<T *>(std::malloc(w * h * sizeof(T))));
    if (!block) return false;
    for (std::size_t x = 0; x < w; ++x) cols.get()[x] = block.get() + x * h;
    return true;
}

}  // namespace iconlib

#endif

#include "iconlib/pixel_matrix.h"

#include <cstdlib>
#include <cstring>

#include "c_resources.hpp"
#include "column_table.hpp"
#include "iconlib/image_records.hpp"
#include "rgba_cells.hpp"

using iconlib::CPtr;

namespace {
using iconlib::kEmptyMatrix;
}  // namespace

namespace iconlib {

PixelMatrix matrix_new(int32_t width, int32_t height, int32_t largest_side, bool filled) noexcept {
    if (largest_side > kRgbaMaxSide) largest_side = kRgbaMaxSide;
    if (width < 1 || width > largest_side || height < 1 || height > largest_side)
        return kEmptyMatrix;
    CPtr<int32_t *> cols;
    // Zero-filled, so a partly read image never holds uninitialised pixels.
    CPtr<int32_t> block;
    if (!make_column_table(width, height, cols, block, filled)) return kEmptyMatrix;
    block.release();
    return PixelMatrix{cols.release(), height, width};
}

}  // namespace iconlib

extern "C" {

PixelMatrix pixel_matrix_new(int32_t width, int32_t height) {
    return iconlib::matrix_new(width, height, PIXEL_MATRIX_MAX_SIDE);
}

PixelMatrix pixel_matrix_fill(PixelMatrix matrix, int32_t value) {
    if (matrix.cols == nullptr) return matrix;
    // One block in storage order: column after column.
    int32_t *cell = matrix.cols[0];
    const std::size_t n = static_cast<std::size_t>(matrix.width) * matrix.height;
    for (std::size_t i = 0; i < n; ++i) cell[i] = value;
    return matrix;
}

PixelMatrix pixel_matrix_copy(PixelMatrix source) {
    if (source.cols == nullptr) return kEmptyMatrix;
    // Any matrix an image holds, a true-colour image's 256 included; every
    // entry is copied over.
    PixelMatrix copy = iconlib::matrix_like(source, false);
    if (copy.cols == nullptr) return kEmptyMatrix;
    std::memcpy(copy.cols[0], source.cols[0],
                static_cast<std::size_t>(source.width) * source.height * sizeof(int32_t));
    return copy;
}

void pixel_matrix_free(PixelMatrix matrix) {
    if (matrix.cols == nullptr) return;
    std::free(matrix.cols[0]);
    std::free(matrix.cols);
}

}  // extern "C"

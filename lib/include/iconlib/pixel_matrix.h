/* The pixel matrix: one image's grid of pixel values.
 *
 * Column-major: cell (x, y) is cols[x][y], y = 0 the top row of the picture.
 * A value v >= 0 is an opaque pixel of palette index v; v < 0 is a masked
 * pixel whose colour-plane index is ~v. All width x height entries lie in one
 * block: cols[0] starts it and cols[x] = cols[x - 1] + height. So a matrix is
 * exactly two allocations (column array, entry block), copied with one block
 * copy and released with two frees.
 *
 * Sides are 1 to 255 (the ICO directory stores each side in one byte). The
 * empty matrix {NULL, 0, 0} owns nothing and is every failure result. */
#ifndef ICONLIB_IMAGE_PIXEL_MATRIX_H
#define ICONLIB_IMAGE_PIXEL_MATRIX_H

#include <stdint.h>

#include "iconlib_decls.h"

ICONLIB_BEGIN_DECLS

typedef struct PixelMatrix {
    int32_t **cols;
    int32_t height;
    int32_t width;
} PixelMatrix;

/* The largest side of a matrix: the ICO directory keeps sides in one byte,
 * and 0 there means 256 to other readers, so 255 is the largest we store. */
enum { PIXEL_MATRIX_MAX_SIDE = 255 };

/* A new width x height matrix with every entry 0; the empty matrix when a
 * side is outside 1 to 255 or storage cannot be had (nothing then allocated). */
ICONLIB_API PixelMatrix pixel_matrix_new(int32_t width, int32_t height);

/* Sets every entry to value and returns the same matrix. */
ICONLIB_API PixelMatrix pixel_matrix_fill(PixelMatrix matrix, int32_t value);

/* An independent copy of source; the empty matrix when source is empty or
 * storage cannot be had. */
ICONLIB_API PixelMatrix pixel_matrix_copy(PixelMatrix source);

/* Releases the matrix's storage; the empty matrix does nothing. The caller's
 * record still names the old storage and must not be used again. */
ICONLIB_API void pixel_matrix_free(PixelMatrix matrix);

ICONLIB_END_DECLS

#endif

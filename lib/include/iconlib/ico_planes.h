/* Scan-line packing: between a pixel matrix and the colour and mask planes of
 * an ICO image.
 *
 * A scan line is 4 x words bytes, words = floor((b x width + 31) / 32), read
 * as one string of bits: byte 0 first, most significant bit first. Pixel x
 * takes the b bits from bit x * b. A plane is `height` scan lines, stored
 * bottom-up: buffer row r holds matrix row y = height - 1 - r. The colour
 * plane stores v for v >= 0 and ~v for v < 0 (low b bits); the mask plane
 * stores 1 for v < 0. Depths are 1 to 8; a colour plane of depth 0 is empty. */
#ifndef ICONLIB_ICO_ICO_PLANES_H
#define ICONLIB_ICO_ICO_PLANES_H

#include <stdint.h>
#include <stdio.h>

#include "iconlib_decls.h"
#include "pixel_matrix.h"

ICONLIB_BEGIN_DECLS

/* Shifts the whole line b bits towards its end (dropping what falls off) and
 * puts the low b bits of value in front. */
ICONLIB_API void row_push_front(uint8_t *row, uint32_t words, int b, int value);

/* Takes the first b bits of the line (0 to 2^b - 1) and shifts the line b
 * bits towards its start, zero bits entering at the end. */
ICONLIB_API int row_pop_front(uint8_t *row, uint32_t words, int b);

/* Fill a zero-filled plane buffer from the matrix. */
ICONLIB_API void pack_colour_plane(uint8_t *buffer, PixelMatrix matrix, int b);
ICONLIB_API void pack_mask_plane(uint8_t *buffer, PixelMatrix matrix);

/* Set the matrix's pixels from a plane buffer, whose contents are used up.
 * The colour plane makes every pixel an opaque index; the mask plane then
 * complements the pixels whose mask bit is 1. */
ICONLIB_API void unpack_colour_plane(uint8_t *buffer, PixelMatrix matrix, int b);
ICONLIB_API void unpack_mask_plane(uint8_t *buffer, PixelMatrix matrix);

/* Writes one plane at the current file position (is_mask: the mask plane, b
 * taken as 1). ICON_OK, ICON_ERR_WRITE or ICON_ERR_MEMORY. */
ICONLIB_API int ico_write_plane(FILE *file, PixelMatrix matrix, int b, int is_mask);

/* Reads one plane at the current file position into the matrix: whole or not
 * at all. ICON_OK, ICON_ERR_READ or ICON_ERR_MEMORY (matrix then unchanged).
 * A plane of no bytes sets every pixel to 0. */
ICONLIB_API int ico_read_plane(FILE *file, PixelMatrix matrix, int b, int is_mask);

ICONLIB_END_DECLS

#endif

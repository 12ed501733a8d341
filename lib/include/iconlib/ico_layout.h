/* The ICO file layout: header refresh and plane sizes.
 *
 * A file is the 6-byte header, 16-byte directory entries, then one block per
 * image: the 40-byte bitmap header, 2^biBitCount palette entries of 4 bytes,
 * the colour plane and the 1-bit mask plane. Row stride for width w and depth
 * b is 4 x floor((w x b + 31) / 32) bytes. */
#ifndef ICONLIB_ICO_ICO_LAYOUT_H
#define ICONLIB_ICO_ICO_LAYOUT_H

#include <stdint.h>

#include "icon_image.h"
#include "iconlib_decls.h"
#include "pixel_matrix.h"

ICONLIB_BEGIN_DECLS

/* Recomputes the image's ih and bmih from its matrix and palette just before
 * a save (an icon's hotspot becomes 0, a cursor's is kept) and returns the bit
 * depth set: bits_for_colours of the palette count. BytesInRes counts the
 * palette padded to 2^depth entries, as the writer stores it. A kept image
 * keeps its ih and bmih, except that BytesInRes becomes the kept block's
 * size; the result is then its bmih.biBitCount (0 for a PNG). A true-colour
 * image gets the headers of a 32-bit bitmap with its AND mask (an icon's
 * hotspot words become planes 1 and 32 bits) and the result 32. */
ICONLIB_API int ico_refresh_headers(IconImage *image, int is_cursor);

/* height x row stride for (width, bits), in bytes. */
ICONLIB_API uint32_t ico_plane_size(PixelMatrix matrix, int bits);

ICONLIB_END_DECLS

#endif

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

/* The depth a palette image of that many colours is saved at: the smallest
 * of 1, 4 and 8 bits that holds them (1 for 0, 1 and 2 colours), the depths
 * every reader of icon files takes. */
ICONLIB_API int32_t ico_palette_bits(int32_t colours);

/* Recomputes the image's ih and bmih from its matrix and palette just before
 * a save and returns the bit depth set: ico_palette_bits of the palette
 * count. BytesInRes counts the palette padded to 2^depth entries, as the
 * writer stores it; ColourCount is the count cut to 8 bits (256 gives 0).
 *
 * The writer owns the directory entry's hotspot words: in a cursor file
 * (is_cursor) they are the image's hotspot, kept as it is; in an icon file
 * they are 0 for a palette image, planes 1 and 32 bits for a true-colour
 * image, and for a kept image the words it was read with (a file's bytes
 * stay as they were), or, for a kept image not read from a file (ih.Location
 * 0: made from a picture, or changed into a kept kind), planes 1 and the
 * block's own bits (a bitmap's biBitCount, a PNG's bit depth times its
 * channels; words kept where the block does not say). Callers need not set
 * them.
 *
 * A kept image keeps its ih (but for those words) and bmih, except that
 * BytesInRes becomes the kept block's size; the result is then its
 * bmih.biBitCount (0 for a PNG). A true-colour image gets the headers of a
 * 32-bit bitmap with its AND mask and the result 32. */
ICONLIB_API int ico_refresh_headers(IconImage *image, int is_cursor);

/* height x row stride for (width, bits), in bytes. */
ICONLIB_API uint32_t ico_plane_size(PixelMatrix matrix, int bits);

ICONLIB_END_DECLS

#endif

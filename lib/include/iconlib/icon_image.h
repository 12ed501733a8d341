/* The icon image record: one image of an icon or cursor file.
 *
 * An image holds its directory entry and bitmap header as a file gave them
 * (or as the writer recomputes them before a save), a per-image status, its
 * own palette and pixel matrix, and the links of a document's circular image
 * list. `index` is -1 only in a document's list head and 0 in every image the
 * library makes; list walks stop at the head by that value.
 *
 * Ownership: an image linked into a document's list belongs to the document;
 * an image in no list belongs to whoever holds it (its creator, or an undo
 * step). Every image owns its palette and matrix. */
#ifndef ICONLIB_IMAGE_ICON_IMAGE_H
#define ICONLIB_IMAGE_ICON_IMAGE_H

#include <stdint.h>

#include "ico_records.h"
#include "iconlib_decls.h"
#include "palette.h"
#include "pixel_matrix.h"

ICONLIB_BEGIN_DECLS

typedef struct IconImage {
    IconDirEntry ih;
    BitmapInfoHeader bmih;
    int32_t status;
    Palette palette;
    PixelMatrix pixel;
    struct IconImage *next, *prev;
    int32_t index;
    /* A kept image's data block exactly as stored (a true-colour bitmap, a
     * PNG, or a 256-pixel entry): {null, 0} in a palette image. */
    IconData kept;
} IconImage;

/* The kinds of image: a palette image (palette, matrix, mask folded in), a
 * kept image whose block is a bitmap or a PNG stream, or a true-colour image
 * whose matrix holds a colour per cell. */
enum { ICON_KIND_PALETTE = 0, ICON_KIND_BITMAP = 1, ICON_KIND_PNG = 2, ICON_KIND_RGBA = 3 };

/* ICON_KIND_PNG for a kept image whose data starts with the PNG signature,
 * ICON_KIND_BITMAP for any other kept image; for an image without a kept
 * block, ICON_KIND_RGBA when its bitmap header says 32 bits (as
 * icon_new_rgba sets it: a palette image is 8 bits deep at most), else
 * ICON_KIND_PALETTE. */
ICONLIB_API int32_t icon_kind(const IconImage *image);

/* Makes the record a document's list head: header defaults of a 32 x 32,
 * 16-colour, 4-bit icon, status ICON_STATUS_HEAD, empty palette and matrix,
 * links naming the record itself, index -1. */
ICONLIB_API void icon_head_init(IconImage *head);

/* A new unlinked image: headers zero, status ICON_OK, index 0, null links, a
 * width x height matrix and a palette of colours entries (all zero). Both
 * sides 0 give the empty matrix, 0 colours the empty palette; negative values
 * count as 0. Null when a side is over 255, exactly one side is 0, colours is
 * over 256, or storage is short; nothing then stays allocated. */
ICONLIB_API IconImage *icon_new(int32_t width, int32_t height, int32_t colours);

/* A new unlinked true-colour image (ICON_KIND_RGBA) of sides 1 to 256: every
 * cell 0 (transparent), where a cell's bits read as uint32_t are 0xAARRGGBB;
 * no palette, nothing kept; status ICON_OK, index 0, null links; the bitmap
 * header of the 32-bit picture it is saved as (biHeight twice the height),
 * the directory entry's sides (0 for 256), hotspot 0, 0. Null for a side out
 * of range or without storage (nothing then allocated). */
ICONLIB_API IconImage *icon_new_rgba(int32_t width, int32_t height);

/* Frees the matrix, the palette, the kept block and the record. Does not unlink: take a
 * linked image out of its list first. Null does nothing. */
ICONLIB_API void icon_free(IconImage *image);

/* Makes destination (a record other than source) a deep copy of source,
 * links and index included; the destination's neighbours are not touched.
 * Releases the destination's own palette, matrix and kept block first. Where
 * a copy cannot be had for want of storage, destination gets the empty
 * palette, matrix or kept block instead; nothing is reported. Returns
 * destination. */
ICONLIB_API IconImage *icon_assign(IconImage *destination, const IconImage *source);

/* A new record that is a deep copy of source (links name source's
 * neighbours, but it is in no list); null only when the record cannot be had.
 * A caller that needs the picture checks the copy's palette count, matrix
 * size and kept size against the source's. */
ICONLIB_API IconImage *icon_dup(const IconImage *source);

ICONLIB_END_DECLS

#endif

/* Area-averaging resampler.
 *
 * A source image becomes a grid of colours and mask flags, the grid is
 * resampled to the target's size by averaging the source cells under each
 * target cell weighted by shared area, and the grid becomes the target's
 * pixel values through its palette's nearest colours. Masked pixels take part
 * with their colour's complement. */
#ifndef ICONLIB_RESAMPLE_COLOUR_GRID_H
#define ICONLIB_RESAMPLE_COLOUR_GRID_H

#include <stdint.h>

#include "icon_image.h"
#include "iconlib_decls.h"
#include "undo_step.h"

ICONLIB_BEGIN_DECLS

/* Column-major like a pixel matrix: cell (x, y) is colour[x][y] (a colour laid
 * out as a PaletteEntry: byte 0 blue ... byte 3 reserved) and mask[x][y]
 * (1 masked, 0 opaque). Each table is a column array and one entry block. */
typedef struct ColourGrid {
    int32_t height;
    int32_t width;
    uint32_t **colour;
    int32_t **mask;
} ColourGrid;

/* Running channel sums of one target cell, untruncated: each addition is
 * formed in extended precision and rounded to double. */
typedef struct ColourSums {
    double red, green, blue;
} ColourSums;

/* A grid of that size; the empty grid {0, 0, NULL, NULL} for a side below 1
 * or without storage. */
ICONLIB_API ColourGrid colour_grid_new(int32_t width, int32_t height);

/* Releases the grid's storage; null tables are skipped. */
ICONLIB_API void colour_grid_free(ColourGrid grid);

/* The image's pixels as colours and mask flags. */
ICONLIB_API ColourGrid colour_grid_from_image(const IconImage *image);

/* The grid resampled to width x height; consumes grid (returned as it is when
 * the sizes agree, released otherwise). */
ICONLIB_API ColourGrid colour_grid_resample(ColourGrid grid, int32_t width, int32_t height);

/* Adds cell (i, j) weighted by a x b to sums; returns the weight when the cell
 * is masked, else 0. Cells outside the grid and non-positive factors add
 * nothing. */
ICONLIB_API float colour_grid_add_cell(ColourGrid grid, int32_t i, int32_t j, float a, float b,
                                       ColourSums *sums);

/* Replaces the image's pixels from the grid and releases the grid; null (the
 * grid kept) when the image is null or its size differs from the grid's. */
ICONLIB_API IconImage *colour_grid_to_image(ColourGrid grid, IconImage *image);

/* Resamples source's picture into target's matrix and palette (source may be
 * target). Returns target once it resampled. A true-colour source counts as
 * its colours, masked where alpha is below 128. A true-colour target takes
 * any source's picture (a kept bitmap's too; a PNG needs a codec), averaged
 * by area on premultiplied alpha with exact integer weights and sums, each
 * channel rounded once; at equal sides the picture exactly. Null, the target
 * left as it is, when it could not resample: a null image, a kept target or
 * source (but a kept source whose picture a true-colour target can read), or
 * no storage. */
ICONLIB_API IconImage *icon_resample(IconImage *target, const IconImage *source);

/* Records a change of target under name, then resamples. 1, or 0 when the
 * step cannot be recorded (nothing changed). A true-colour target is
 * resampled first and recorded after: 0, target and history unchanged, also
 * when it cannot be resampled. */
ICONLIB_API int undo_resample(UndoStep *history, IconImage *target, const IconImage *source,
                              const char *name);

ICONLIB_END_DECLS

#endif
